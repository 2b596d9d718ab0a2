// The data window: generation on the sample, the listing view, the preview and saving.
#include <unistd.h>

#include <optional>

#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "modal.h"
#include "platform/multi_line_edit.h"
#include "platform/picture_view.h"
#include "res/sample.h"
#include "ui/corvane_dlg.h"
#include "ui/two_bit_bitmap.h"

using guitest::AppName;
using guitest::BoxSeen;
using guitest::Control;
using platform::MultiLineEdit;
using platform::PictureView;

namespace {

// What the command line writes for the sample with the given options: the packed bytes, or
// with listing set the listing.
QByteArray CliBytes(const QStringList& options, bool listing = false) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("cli.dat"));
    const QString text = dir.filePath(QStringLiteral("cli.txt"));
    QProcess cli;
    cli.start(QStringLiteral(CORVANE_CLI),
              QStringList{QStringLiteral("generate"), QStringLiteral("--sample"),
                          QStringLiteral("-o"), out, QStringLiteral("--listing"), text} +
                  options);
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0) return "<corvane-cli failed>";
    return guitest::ReadAll(listing ? text : out);
}

// Types a tile count into the generator window as a person would.
void TypeCount(CCorvaneDlg* w, const char* box, const QString& text) {
    Control(w, box)->setFocus();
    guitest::Key(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// Runs the generator window, sets it up, presses Generate and runs inData on the data window.
void Generate(const std::function<void(CCorvaneDlg*)>& setUp,
              const std::function<void(C2BitBitmap*)>& inData) {
    guitest::RunGenerator([&](CCorvaneDlg* w) {
        if (setUp) setUp(w);
        guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* data) {
            if (!guitest::WaitActive(data))
                QTest::qFail("data window inactive", __FILE__, __LINE__);
            inData(data);
        });
        guitest::Click(Control(w, "IDC_GENERATE"));
        if (!guitest::StaysOpen(w)) QTest::qFail("the generator window closed", __FILE__, __LINE__);
        guitest::Key(w, Qt::Key_Escape);
    });
}

// Presses Save, types name into the file dialog and records the box that follows.
void Save(C2BitBitmap* data, const QString& name, BoxSeen* after) {
    guitest::AnswerFileDialog(name, [after](QFileDialog*) { guitest::AnswerBox(after); });
    guitest::Click(Control(data, "IDC_SAVE_DATA"));
}

// A data window on the sample as Generate opens it, with the picture path given.
struct SampleData {
    tiles::Image source = res::SamplePicture();
    C2BitBitmap dlg;
    explicit SampleData(const QString& fileName) {
        dlg.m_pSource = &source;
        dlg.m_color1 = platform::ToColorRef(tiles::kDefaultPalette[0]);
        dlg.m_color2 = platform::ToColorRef(tiles::kDefaultPalette[1]);
        dlg.m_color3 = platform::ToColorRef(tiles::kDefaultPalette[2]);
        dlg.m_color4 = platform::ToColorRef(tiles::kDefaultPalette[3]);
        dlg.m_xTiles = 15;
        dlg.m_yTiles = 12;
        dlg.m_fileName = fileName;
    }
};

}  // namespace

class DataWindowTest : public QObject {
    Q_OBJECT
    // A fresh folder for each test, also the current one where file dialogs open.
    guitest::ScratchFolder m_dir;

  private slots:
    void init() {
        guitest::StartWatchdog();
        QVERIFY(m_dir.Enter());
    }
    void cleanup() {
        m_dir.Leave();
        guitest::CloseAllModal();
        QVERIFY2(guitest::VisibleWindows().isEmpty(), "a window was left open");
    }

    // The main road on the sample, in both raster orders: summary, listing, preview, focus,
    // the save dialog's proposal and filters, and bytes identical to the command line's.
    void generateAndSave_data() {
        QTest::addColumn<bool>("yThenX");
        QTest::addColumn<QStringList>("cliOptions");
        QTest::newRow("X then Y") << false << QStringList{};
        QTest::newRow("Y then X") << true << QStringList{"--order", "y-then-x"};
    }
    void generateAndSave() {
        QFETCH(bool, yThenX);
        QFETCH(QStringList, cliOptions);
        const QString typed = m_dir.filePath(yThenX ? "sample-yx" : "sample-xy");
        QString proposed = "<no dialog>";
        QStringList filters;
        BoxSeen done;
        Generate(
            [&](CCorvaneDlg* w) {
                if (yThenX) guitest::Click(Control(w, "IDC_Y_THEN_X"));
            },
            [&](C2BitBitmap* d) {
                QCOMPARE(d->windowTitle(), QStringLiteral("2-Bit Bitmap Data"));
                QCOMPARE(d->size(), QSize(680, 608));                    // 453 × 374 dialog units
                QVERIFY(qobject_cast<CCorvaneDlg*>(d->parentWidget()));  // owned by the generator
                const QPoint offCentre =
                    d->frameGeometry().center() - d->parentWidget()->frameGeometry().center();
                QVERIFY(offCentre.manhattanLength() <= 2);  // centred over the generator
                QVERIFY(guitest::StaysOpen(d));
                QCOMPARE(
                    Control<QLabel>(d, "IDC_INFO")->text(),
                    QStringLiteral("Image is 15 horizontal by 12 vertical tiles using 2880 longs"));
                auto* view = Control<MultiLineEdit>(d, "IDC_QUAT_VIEW");
                QCOMPARE(QApplication::focusWidget(), view);
                QCOMPARE(view->LineCount(), 2881);  // the last line end leaves an empty line
                QVERIFY(view->Line(2880).isEmpty());
                const QRegularExpression line(
                    QStringLiteral("^     LONG %%[0-3]{4}(_[0-3]{4}){3}$"));
                QVERIFY(line.match(view->Line(0)).hasMatch());
                QVERIFY(line.match(view->Line(2879)).hasMatch());
                QCOMPARE(d->m_data.size(), size_t{11520});
                QCOMPARE(view->Text(u"\r\n").toLatin1(), CliBytes(cliOptions, true));
                QCOMPARE(Control(d, "IDC_PREVIEW")->geometry(), QRect(11, 319, 240, 192));

                guitest::AnswerFileDialog(typed, [&](QFileDialog* fd) {
                    proposed = Control<QLineEdit>(fd, "fileNameEdit")->text();
                    auto* types = Control<QComboBox>(fd, "fileTypeCombo");
                    for (int i = 0; i < types->count(); ++i) filters << types->itemText(i);
                    guitest::AnswerBox(&done);
                });
                guitest::Click(Control(d, "IDC_SAVE_DATA"));
                QVERIFY(guitest::StaysOpen(d));
                // Back in the listing, Enter is not the view's: it ends the window, adding no
                // line. (On the Save button, which has the focus now, it would save again.)
                QCOMPARE(d->focusWidget(), Control(d, "IDC_SAVE_DATA"));
                guitest::Click(view);
                guitest::Key(d, Qt::Key_Return);
                QCOMPARE(view->LineCount(), 2881);
            });
        QCOMPARE(proposed, QString());  // no picture loaded: no name to propose
        QCOMPARE(filters, (QStringList{"Bitmap Data File (*.dat)", "All Files (*.*)"}));
        QVERIFY(done.shown);
        QCOMPARE(done.text, QStringLiteral("Save to file complete."));
        QCOMPARE(done.title, AppName());
        QCOMPARE(done.icon, QMessageBox::NoIcon);
        const QByteArray saved =
            guitest::ReadAll(typed + ".dat");  // the default extension was added
        QCOMPARE(saved.size(), 11520);
        QCOMPARE(saved, CliBytes(cliOptions));
    }

    void saveCancelled() {
        Generate({}, [&](C2BitBitmap* d) {
            guitest::AnswerFileDialog(QString());
            guitest::Click(Control(d, "IDC_SAVE_DATA"));
            QVERIFY(guitest::StaysOpen(d));
            QCOMPARE(QApplication::activeModalWidget(), d);  // no box came
            guitest::Key(d, Qt::Key_Escape);
        });
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{});
    }

    // Saving over a longer file asks first: Yes leaves exactly the new bytes, No leaves the
    // old file and returns to the dialog.
    void saveOverExisting_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("replace") << true;
        QTest::newRow("keep") << false;
    }
    void saveOverExisting() {
        QFETCH(bool, replace);
        const QString path = m_dir.filePath(replace ? "replace.dat" : "keep.dat");
        const QByteArray old(20000, 'x');
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        }
        BoxSeen prompt, done;
        std::string bytes;
        Generate({}, [&](C2BitBitmap* d) {
            bytes = d->m_data;
            guitest::AnswerFileDialog(path, [&](QFileDialog* fd) {
                guitest::WhenOpen<QMessageBox>([&, fd](QMessageBox* box) {
                    prompt.shown = true;
                    prompt.text = box->text();
                    if (replace) {
                        guitest::AnswerBox(&done);
                        guitest::Click(box->button(QMessageBox::Yes));
                    } else {
                        guitest::Click(box->button(QMessageBox::No));
                        // Back in the file dialog, which a person then cancels.
                        QTimer::singleShot(50, fd, [fd] {
                            auto* buttons = Control<QDialogButtonBox>(fd, "buttonBox");
                            guitest::Click(buttons->button(QDialogButtonBox::Cancel));
                        });
                    }
                });
            });
            guitest::Click(Control(d, "IDC_SAVE_DATA"));
            QVERIFY(guitest::StaysOpen(d));
            guitest::Key(d, Qt::Key_Escape);
        });
        QVERIFY(prompt.shown);
        QVERIFY2(prompt.text.contains(QStringLiteral("already exists")), qPrintable(prompt.text));
        QCOMPARE(done.shown, replace);
        QCOMPARE(guitest::ReadAll(path), replace ? QByteArray::fromStdString(bytes) : old);
    }

    // A folder that cannot be written: the stop-icon message with the path, no file, and the
    // data window stays open. Root may write anywhere, so ctest runs this as nobody.
    void saveDenied() {
        if (geteuid() == 0) QSKIP("nothing is denied to root; ctest runs this case unprivileged");
        const QString folder = m_dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        BoxSeen error;
        bool stayed = false;
        Generate({}, [&](C2BitBitmap* d) {
            Save(d, folder + "/out", &error);
            stayed = guitest::StaysOpen(d);
            guitest::Key(d, Qt::Key_Escape);
        });
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(stayed);
        QCOMPARE(error.text, QStringLiteral("Access to %1/out.dat was denied.").arg(folder));
        QCOMPARE(error.icon, QMessageBox::Critical);
        QCOMPARE(error.title, AppName());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    // Zero tiles: the summary shows the counts, the listing is empty, and Save writes an
    // empty file and says so.
    void zeroTiles() {
        const QString typed = m_dir.filePath(QStringLiteral("empty"));
        BoxSeen done;
        Generate([](CCorvaneDlg* w) { TypeCount(w, "IDC_X_TILES", "0"); },
                 [&](C2BitBitmap* d) {
                     QCOMPARE(Control<QLabel>(d, "IDC_INFO")->text(),
                              QStringLiteral(
                                  "Image is 0 horizontal by 12 vertical tiles using 0 longs"));
                     auto* view = Control<MultiLineEdit>(d, "IDC_QUAT_VIEW");
                     QCOMPARE(view->LineCount(), 1);
                     QVERIFY(view->Line(0).isEmpty());
                     QVERIFY(Control<PictureView>(d, "IDC_PREVIEW")->Picture().isNull());
                     Save(d, typed, &done);
                     guitest::Key(d, Qt::Key_Escape);
                 });
        QCOMPARE(done.text, QStringLiteral("Save to file complete."));
        QVERIFY(QFile::exists(typed + ".dat"));
        QCOMPARE(guitest::ReadAll(typed + ".dat"), QByteArray());
    }

    // A grid too large to hold is refused with a message before any data window opens; the
    // generator window stays as it was.
    void gridTooLarge_data() {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::newRow("just over the limit") << "513"
                                             << "512";
        QTest::newRow("huge") << "99999"
                              << "99999";
        QTest::newRow("16·x beyond int") << "2147483647"
                                         << "1";
    }
    void gridTooLarge() {
        QFETCH(QString, x);
        QFETCH(QString, y);
        BoxSeen refusal;
        bool dataWindowSeen = false;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            TypeCount(w, "IDC_X_TILES", x);
            TypeCount(w, "IDC_Y_TILES", y);
            guitest::WhenOpen<QDialog>([&](QDialog* opened) {
                dataWindowSeen = qobject_cast<C2BitBitmap*>(opened) != nullptr;
                refusal.shown = true;
                if (auto* box = qobject_cast<QMessageBox*>(opened)) {
                    refusal.text = box->text();
                    refusal.icon = box->icon();
                    guitest::Click(box->button(QMessageBox::Ok));
                } else {
                    opened->reject();
                }
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            QVERIFY(guitest::StaysOpen(w));
            QCOMPARE(Control<QLineEdit>(w, "IDC_X_TILES")->text(), x);
            QCOMPARE(Control<QLineEdit>(w, "IDC_Y_TILES")->text(), y);
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(refusal.shown);
        QVERIFY(!dataWindowSeen);
        QVERIFY2(refusal.text.contains(QStringLiteral("over the limit")), qPrintable(refusal.text));
        QVERIFY2(refusal.text.startsWith(x + " × " + y + " tiles"), qPrintable(refusal.text));
        QCOMPARE(refusal.icon, QMessageBox::Warning);
    }

    // The largest picture the window loads, 8192 × 8192 pixels, generates whole: the preview
    // shows all of it, and Save writes the command line's bytes.
    void largestPictureGenerates() {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("largest.pgm"));
        const QString cliDat = dir.filePath(QStringLiteral("cli.dat"));
        const QString saved = dir.filePath(QStringLiteral("saved.dat"));
        constexpr int kSide = 8192;
        {
            QFile file(picture);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArrayLiteral("P5\n8192 8192\n255\n"));
            QByteArray row(kSide, '\0');
            for (int y = 0; y < kSide; ++y) {
                for (int x = 0; x < kSide; ++x) row[x] = char((x ^ y) * 7 + x / 64);
                file.write(row);
            }
        }
        QProcess cli;
        cli.start(QStringLiteral(CORVANE_CLI),
                  {QStringLiteral("generate"), picture, QStringLiteral("-q"), QStringLiteral("-o"),
                   cliDat});
        QVERIFY(cli.waitForFinished(120000) && cli.exitCode() == 0);
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::AnswerFileDialog(picture);
            guitest::Click(Control(w, "IDC_LOAD_IMAGE"));
            QCOMPARE(w->m_image.Width(), kSide);
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* d) {
                QVERIFY(guitest::WaitActive(d));
                QCOMPARE(Control<QLabel>(d, "IDC_INFO")->text(),
                         QStringLiteral("Image is 512 horizontal by 512 vertical tiles using "
                                        "4194304 longs"));
                QCOMPARE(Control<PictureView>(d, "IDC_PREVIEW")->Picture().size(),
                         QSize(kSide, kSide));
                BoxSeen done;
                guitest::AnswerFileDialog(saved, [&](QFileDialog*) { guitest::AnswerBox(&done); });
                guitest::Click(Control(d, "IDC_SAVE_DATA"));
                QCOMPARE(done.text, QStringLiteral("Save to file complete."));
                guitest::Key(d, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            guitest::Key(w, Qt::Key_Escape);
        });
        const QByteArray expected = guitest::ReadAll(cliDat);
        QCOMPARE(expected.size(), qsizetype{kSide} * kSide / 4);
        QVERIFY(guitest::ReadAll(saved) == expected);
    }

    // A conversion over the memory budget is refused the same way, saying what it would hold.
    void overMemoryBudget() {
        BoxSeen refusal;
        bool dataWindowSeen = false;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            w->m_memoryBudget = 256 << 10;
            guitest::WhenOpen<QDialog>([&](QDialog* opened) {
                dataWindowSeen = qobject_cast<C2BitBitmap*>(opened) != nullptr;
                refusal.shown = true;
                if (auto* box = qobject_cast<QMessageBox*>(opened)) {
                    refusal.text = box->text();
                    guitest::Click(box->button(QMessageBox::Ok));
                } else {
                    opened->reject();
                }
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            QVERIFY(guitest::StaysOpen(w));
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(refusal.shown);
        QVERIFY(!dataWindowSeen);
        QVERIFY2(refusal.text.startsWith(QStringLiteral(
                     "15 × 12 tiles are too many to show: the picture decoded whole, the outputs "
                     "held whole and a band of 15 tiles across need about 617 KiB, over the "
                     "memory budget of 256 KiB. Set fewer tiles.")),
                 qPrintable(refusal.text));
    }

    // The listing view: fixed-pitch, editable, not wrapping; Ctrl+Enter breaks a line; what is
    // typed changes nothing that is saved.
    void listingIsEditable() {
        const QString typed = m_dir.filePath(QStringLiteral("edited"));
        BoxSeen done;
        Generate({}, [&](C2BitBitmap* d) {
            auto* view = Control<MultiLineEdit>(d, "IDC_QUAT_VIEW");
            QVERIFY(QFontInfo(view->font()).fixedPitch());
            const QString first = view->Line(0);
            QTest::keyClicks(view, QStringLiteral("note "));
            QCOMPARE(view->Line(0), "note " + first);
            guitest::Key(d, Qt::Key_Return, Qt::ControlModifier);
            QCOMPARE(view->LineCount(), 2882);
            QCOMPARE(view->Line(1), first);
            QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
            QTest::keyClicks(view, QString(200, u'7'));
            QVERIFY(view->horizontalScrollBar()->maximum() > 0);  // no wrapping: it scrolls
            QCOMPARE(view->LineCount(), 2882);
            Save(d, typed, &done);
            guitest::Key(d, Qt::Key_Escape);
        });
        QCOMPARE(done.text, QStringLiteral("Save to file complete."));
        QCOMPARE(guitest::ReadAll(typed + ".dat"), CliBytes({}));
    }

    // Ctrl+A and Ctrl+C in the listing copy all of it, a line of text a line of the listing.
    void listingCopies() {
        SampleData data({});
        QApplication::clipboard()->clear();
        guitest::RunModal(data.dlg, [&] {
            guitest::Key(&data.dlg, Qt::Key_A, Qt::ControlModifier);
            guitest::Key(&data.dlg, Qt::Key_C, Qt::ControlModifier);
            guitest::Key(&data.dlg, Qt::Key_Escape);
        });
        QCOMPARE(QApplication::clipboard()->text().toLatin1(),
                 CliBytes({}, true).replace("\r\n", "\n"));
    }

    // Save proposes the last picture's path without its extension, in its folder; a name
    // accepted without an extension gets ".dat", and a name that keeps a dot is proposed
    // with ".dat" on it, so that it is saved as tile data all the same.
    void saveProposesThePicturePath_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("with extension") << "pics/sprite.png"
                                        << "sprite"
                                        << "pics/sprite.dat";
        QTest::newRow("without extension") << "pics/sprite"
                                           << "sprite"
                                           << "pics/sprite.dat";
        QTest::newRow("dotted folder") << "v1.2/sprite"
                                       << "sprite"
                                       << "v1.2/sprite.dat";
        QTest::newRow("dotted name") << "pics/sprite.v1.png"
                                     << "sprite.v1.dat"
                                     << "pics/sprite.v1.dat";
    }
    void saveProposesThePicturePath() {
        QFETCH(QString, picture);
        QFETCH(QString, proposed);
        QFETCH(QString, saved);
        const QString path = m_dir.filePath(picture);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        SampleData data(path);
        QString name, folder;
        BoxSeen done;
        guitest::RunModal(data.dlg, [&] {
            guitest::WhenOpen<QFileDialog>([&](QFileDialog* fd) {
                name = Control<QLineEdit>(fd, "fileNameEdit")->text();
                folder = fd->directory().absolutePath();
                guitest::AnswerBox(&done);
                auto* buttons = Control<QDialogButtonBox>(fd, "buttonBox");
                guitest::Click(buttons->button(QDialogButtonBox::Save));
            });
            guitest::Click(Control(&data.dlg, "IDC_SAVE_DATA"));
            guitest::Key(&data.dlg, Qt::Key_Escape);
        });
        QCOMPARE(name, proposed);
        QCOMPARE(folder, QFileInfo(path).absolutePath());
        QCOMPARE(done.text, QStringLiteral("Save to file complete."));
        QCOMPARE(guitest::ReadAll(m_dir.filePath(saved)), CliBytes({}));
    }

    // In the listing no visible push button wears the default frame, as Enter there reaches
    // the hidden OK; on "Save Binary Data to File" that button does, as Enter presses it.
    void defaultButtonFrame() {
        SampleData data({});
        const auto visibleDefaults = [&] {
            QStringList names;
            for (auto* button : data.dlg.findChildren<QPushButton*>())
                if (button->isVisible() && button->isDefault()) names << button->objectName();
            return names;
        };
        guitest::RunModal(data.dlg, [&] {
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("IDC_QUAT_VIEW"));
            QCOMPARE(visibleDefaults(), QStringList());
            guitest::Key(&data.dlg, Qt::Key_Tab);
            QCOMPARE(visibleDefaults(), QStringList{"IDC_SAVE_DATA"});
            guitest::Key(&data.dlg, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("IDC_QUAT_VIEW"));
            QCOMPARE(visibleDefaults(), QStringList());
            guitest::Key(&data.dlg, Qt::Key_Escape);
        });
    }

    // Enter reads the listing back into m_quatText, with its CRLF line ends and what was
    // typed; Escape reads nothing back.
    void listingReadBack_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter") << int(Qt::Key_Return) << 1;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 2;
    }
    void listingReadBack() {
        QFETCH(int, key);
        QFETCH(int, result);
        SampleData data({});
        QCOMPARE(guitest::RunModal(data.dlg,
                                   [&] {
                                       guitest::Key(&data.dlg, Qt::Key_X);
                                       guitest::Key(&data.dlg, Qt::Key(key));
                                   }),
                 result);
        if (result == 2) {
            QCOMPARE(data.dlg.m_quatText, QString());
            return;
        }
        QCOMPARE(data.dlg.m_quatText.toLatin1(), "x" + CliBytes({}, true));
    }

    // A preview larger than the room below "Image Preview:" fills the room and scrolls, the
    // window keeping its size; zoomed out it shows whole. The listing of 262,144 lines
    // scrolls to its end.
    void largeGrid() {
        Generate(
            [](CCorvaneDlg* w) {
                TypeCount(w, "IDC_X_TILES", "128");
                TypeCount(w, "IDC_Y_TILES", "128");
            },
            [&](C2BitBitmap* d) {
                QCOMPARE(d->size(), QSize(680, 608));
                auto* preview = Control<PictureView>(d, "IDC_PREVIEW");
                // From (11, 319) to the window's edges less the left margin.
                QCOMPARE(preview->geometry(), QRect(11, 319, 680 - 22, 608 - 319 - 11));
                QVERIFY(preview->verticalScrollBar()->isVisible());
                QCOMPARE(preview->verticalScrollBar()->maximum(),
                         2048 - preview->viewport()->height());
                guitest::Key(d, Qt::Key_Minus, Qt::ControlModifier);
                QCOMPARE(preview->Zoom(), 2.0 / 3);  // the next step down
                for (int i = 0; i < 10; ++i) guitest::Key(d, Qt::Key_Minus, Qt::ControlModifier);
                QCOMPARE(preview->Zoom(), preview->FitZoom());  // and no further
                QVERIFY(preview->geometry().height() <= 608 - 319 - 11);
                QVERIFY(!preview->verticalScrollBar()->isVisible());
                auto* view = Control<MultiLineEdit>(d, "IDC_QUAT_VIEW");
                QCOMPARE(view->LineCount(), 262145);
                guitest::Key(d, Qt::Key_End, Qt::ControlModifier);
                QCOMPARE(view->CursorLine(), 262144);
                QVERIFY(view->FirstVisibleLine() > 262100);
                guitest::Key(d, Qt::Key_Escape);
            });
    }
};

QTEST_MAIN(DataWindowTest)
#include "data_window_test.moc"
