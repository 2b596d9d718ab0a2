// Load Image and Load Raw Data: what each outcome leaves in the working image, the picture
// control, the remembered path and the controls.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "modal.h"
#include "platform/picture_view.h"
#include "res/sample.h"
#include "tests/support/picture_files.h"
#include "tiles/picture_formats.h"
#include "tiles/tile_layout.h"
#include "tiles/write/picture_writer.h"
#include "ui/corvane_dlg.h"
#include "ui/picture_formats.h"
#include "ui/two_bit_bitmap.h"

using guitest::AppName;
using guitest::BoxSeen;
using guitest::Control;

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A picture whose every pixel is one of the four default colours, in a pattern that differs
// from tile to tile and row to row, so that any mix-up of tiles, rows or pixels shows.
tiles::Image PalettePicture(int width, int height) {
    tiles::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixel(x, y, tiles::kDefaultPalette[(x * 7 + y * 3 + (x / 16) * 5) % 4]);
    return image;
}

// A picture of arbitrary colours.
tiles::Image Picture(int width, int height) {
    tiles::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixel(x, y, tiles::MakeColor(x * 13 % 256, y * 29 % 256, (x ^ y) % 256));
    return image;
}

// Where the two differ, as "(x, y): 0xAAAAAA vs 0xBBBBBB", or empty when they agree.
QString Difference(const tiles::Image& a, const tiles::Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return QStringLiteral("%1 × %2 vs %3 × %4")
            .arg(a.Width())
            .arg(a.Height())
            .arg(b.Width())
            .arg(b.Height());
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y))
                return QStringLiteral("(%1, %2): %3 vs %4")
                    .arg(x)
                    .arg(y)
                    .arg(tiles::BitsOf(a.Pixel(x, y)), 6, 16, QChar(u'0'))
                    .arg(tiles::BitsOf(b.Pixel(x, y)), 6, 16, QChar(u'0'));
    return {};
}

// The index of a colour of the palette: the lowest that holds it.
int IndexOf(tiles::Color color, const tiles::Palette& palette) {
    int k = 0;
    while (k < 3 && palette[k] != color) ++k;
    return k;
}

// What the picture control shows, as an image surface.
tiles::Image Shown(CCorvaneDlg* w) {
    const QImage shown = Control<platform::PictureView>(w, "IDC_PICTURE")->Picture();
    if (shown.isNull()) return {};
    tiles::Image image(shown.width(), shown.height());
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            image.SetPixel(x, y, tiles::MakeColor(qRed(p), qGreen(p), qBlue(p)));
        }
    return image;
}

// The control shows the working image at one pixel per pixel, taking its size (the pictures
// here fit the window).
QString ShowsWorkingImage(CCorvaneDlg* w) {
    if (Control(w, "IDC_PICTURE")->size() != QSize(w->m_image.Width(), w->m_image.Height()))
        return QStringLiteral("the control is not the working image's size");
    return Difference(Shown(w), w->m_image);
}

void TypeCount(CCorvaneDlg* w, const char* box, const QString& text) {
    Control(w, box)->setFocus();
    guitest::Key(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// Presses a load button and answers its file dialog with path (null cancels), then the box
// that follows when box is given. inspect sees the file dialog first.
void Load(CCorvaneDlg* w, const char* button, const QString& path, BoxSeen* box = nullptr,
          std::function<void(QFileDialog*)> inspect = {}) {
    guitest::AnswerFileDialog(path, [box, inspect](QFileDialog* dialog) {
        if (inspect) inspect(dialog);
        if (box) guitest::AnswerBox(box);
    });
    guitest::Click(Control(w, button));
}

// The file name a file dialog opens with, as a path.
QString Proposed(QFileDialog* dialog) {
    const QString name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
    return name.isEmpty() ? QString() : dialog->directory().filePath(name);
}

}  // namespace

class LoadCommandsTest : public QObject {
    Q_OBJECT
    guitest::ScratchFolder m_dir;

    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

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

    // A picture becomes the working image and is shown at its size; the counts follow its
    // size, the raster order clicked since goes back to the member's, and the path is
    // remembered for both load dialogs.
    void loadImage_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("tiles");
        QTest::newRow("sample size, PNG") << "png" << QSize(236, 191) << QSize(15, 12);
        QTest::newRow("one tile, BMP") << "bmp" << QSize(16, 16) << QSize(1, 1);
        QTest::newRow("17 × 1, PNG") << "png" << QSize(17, 1) << QSize(2, 1);
        QTest::newRow("one pixel past the sample, BMP")
            << "bmp" << QSize(237, 192) << QSize(15, 12);
    }
    void loadImage() {
        QFETCH(QString, format);
        QFETCH(QSize, size);
        QFETCH(QSize, tiles);
        const tiles::Image picture = Picture(size.width(), size.height());
        const std::string bytes = format == "png" ? testing_support::EncodePng(picture)
                                                  : testing_support::EncodeBmp(picture);
        // Always named .png: the content decides the format, not the name.
        const QString path = Path("picture.png");
        QVERIFY(WriteFile(path, QByteArray::fromStdString(bytes)));

        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::Click(Control(w, "IDC_Y_THEN_X"));
            TypeCount(w, "IDC_X_TILES", "3");
            Load(w, "IDC_LOAD_IMAGE", path, nullptr, [](QFileDialog* dialog) {
                QCOMPARE(dialog->nameFilters(),
                         QStringList({"Pictures (*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.gif;"
                                      "*.tga;*.pnm;*.pgm;*.ppm) (*.bmp *.jpg *.jpeg *.jpe *.jfif "
                                      "*.png *.gif *.tga *.pnm *.pgm *.ppm)",
                                      "All Files (*.*) (*)"}));
                QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
                QCOMPARE(Proposed(dialog), QString());
            });
            QCOMPARE(Difference(w->m_image, picture), QString());
            QCOMPARE(ShowsWorkingImage(w), QString());
            QCOMPARE(w->m_fileName, path);
            QCOMPARE(QSize(w->m_xTiles, w->m_yTiles), tiles);
            QCOMPARE(Control<QLineEdit>(w, "IDC_X_TILES")->text(), QString::number(tiles.width()));
            QCOMPARE(Control<QLineEdit>(w, "IDC_Y_TILES")->text(), QString::number(tiles.height()));
            QVERIFY(Control<QRadioButton>(w, "IDC_X_THEN_Y")->isChecked());
            QVERIFY(!Control<QRadioButton>(w, "IDC_Y_THEN_X")->isChecked());
            QCOMPARE(w->m_rasterOrder, 0);

            // Both dialogs now open on the picture; cancelling them changes nothing.
            for (const char* button : {"IDC_LOAD_IMAGE", "IDC_LOAD_RAW"})
                Load(w, button, QString(), nullptr,
                     [&](QFileDialog* dialog) { QCOMPARE(Proposed(dialog), path); });
            QCOMPARE(w->m_fileName, path);
            QCOMPARE(ShowsWorkingImage(w), QString());
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Cancelling Load Image reads nothing from the controls and changes nothing.
    void loadImageCancelled() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::Click(Control(w, "IDC_Y_THEN_X"));
            TypeCount(w, "IDC_X_TILES", "3");
            Load(w, "IDC_LOAD_IMAGE", QString());
            QCOMPARE(Difference(w->m_image, res::SamplePicture()), QString());
            QCOMPARE(ShowsWorkingImage(w), QString());
            QCOMPARE(w->m_xTiles, 15);
            QCOMPARE(w->m_rasterOrder, 0);
            QCOMPARE(Control<QLineEdit>(w, "IDC_X_TILES")->text(), QStringLiteral("3"));
            QVERIFY(Control<QRadioButton>(w, "IDC_Y_THEN_X")->isChecked());
            QVERIFY(w->m_fileName.isEmpty());
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // A file that is no picture: the box says "File not found or invalid format" word for
    // word, with the reason as its detail; a good picture too large for the window is no
    // invalid format, and its box names the file and the limit itself. The working image and
    // the picture shown stay as they were, so Generate still converts the picture on screen.
    void loadImageFails_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty")
            << QByteArray() << "not a BMP, GIF, JPEG, PNG, PNM or TGA picture: the file is empty";
        QTest::newRow("text") << QByteArray("hello, world\n")
                              << "not a BMP, GIF, JPEG, PNG, PNM or TGA picture";
        const QByteArray png =
            QByteArray::fromStdString(testing_support::EncodePng(Picture(40, 30)));
        QTest::newRow("truncated PNG") << png.left(png.size() / 2) << "truncated";
        // 512 × 512, read by the loader's own PNG reader: its deflate code leaves patterns
        // unused, and it is refused in the command line's words.
        QFile damaged(QStringLiteral(CORVANE_FIXTURES "/pictures/grey-unused-codes.png"));
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QTest::newRow("damaged PNG")
            << damaged.readAll() << "corrupt: IDAT chunk: IDAT stream error";
        // The window holds at most 2^26 pixels (8192 × 8192): a picture one row and column
        // larger is refused before anything is allocated for it.
        QByteArray bmp(54, '\0');
        const auto put32 = [&bmp](int at, quint32 v) {
            for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> 8 * i);
        };
        bmp[0] = 'B', bmp[1] = 'M';
        put32(2, 54), put32(10, 54), put32(14, 40), put32(18, 8193), put32(22, 8193);
        bmp[26] = 1, bmp[28] = 24;
        QTest::newRow("over the window's limit")
            << bmp << "8193 \u00d7 8193 pixels, over the limit of 67108864 pixels";
    }
    void loadImageFails() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = Path("broken.png");
        QVERIFY(WriteFile(path, content));
        BoxSeen box;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            TypeCount(w, "IDC_Y_TILES", "2");
            Load(w, "IDC_LOAD_IMAGE", path, &box);
            QCOMPARE(Difference(w->m_image, res::SamplePicture()), QString());
            QCOMPARE(ShowsWorkingImage(w), QString());
            QVERIFY(w->m_fileName.isEmpty());
            QCOMPARE(w->m_yTiles, 12);
            QCOMPARE(Control<QLineEdit>(w, "IDC_Y_TILES")->text(), QStringLiteral("2"));
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(box.shown);
        if (QString(QTest::currentDataTag()) == "over the window's limit") {
            QCOMPARE(box.text, path + " cannot be loaded: over the pixel limit: " + reason +
                                   ". The window holds pictures of up to 67108864 pixels "
                                   "(8192 \u00d7 8192); corvane-cli converts larger ones.");
            QVERIFY(box.detail.isEmpty());
        } else {
            QCOMPARE(box.text, QStringLiteral("File not found or invalid format"));
            QVERIFY2(box.detail.contains(reason), qPrintable(box.detail));
        }
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, AppName());
        QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    }

    // A pipe or a device chosen in either load dialog is refused at once with a message that
    // says what it is; reading a pipe would hold the window until something wrote to it.
    void loadRefusesWhatIsNoFile_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("kind");
        for (const char* button : {"IDC_LOAD_IMAGE", "IDC_LOAD_RAW"}) {
            QTest::addRow("%s, pipe", button) << button << "a pipe";
            QTest::addRow("%s, device", button) << button << "a device";
        }
    }
    void loadRefusesWhatIsNoFile() {
        QFETCH(QString, button);
        QFETCH(QString, kind);
        QString path = QStringLiteral("/dev/zero");
        if (kind == "a pipe") {
            // Named as the dialog's filter wants, as a person would find it.
            path = Path(button == "IDC_LOAD_IMAGE" ? "pipe.png" : "pipe.dat");
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        BoxSeen box;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            TypeCount(w, "IDC_X_TILES", "1");
            TypeCount(w, "IDC_Y_TILES", "1");
            Load(w, qPrintable(button), path, &box);
            QCOMPARE(Difference(w->m_image, res::SamplePicture()), QString());
            QCOMPARE(ShowsWorkingImage(w), QString());
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(box.shown);
        const QString said = button == "IDC_LOAD_IMAGE" ? box.detail : box.text;
        QCOMPARE(said, QStringLiteral("%1 is %2, not a file that can be loaded.").arg(path, kind));
        if (button == "IDC_LOAD_IMAGE")
            QCOMPARE(box.text, QStringLiteral("File not found or invalid format"));
    }

    // A picture named on the command line, or dropped on the window, loads as Load Image
    // would, failure box included; a relative name is remembered as an absolute path.
    void openAtStartOrDropped_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("good");
        for (const char* how : {"command line", "dropped"}) {
            QTest::addRow("%s, picture", how) << how << true;
            QTest::addRow("%s, broken", how) << how << false;
        }
    }
    void openAtStartOrDropped() {
        QFETCH(QString, how);
        QFETCH(bool, good);
        const tiles::Image picture = Picture(40, 20);
        QVERIFY(WriteFile(
            Path("given.png"),
            good ? QByteArray::fromStdString(testing_support::EncodePng(picture)) : "broken"));
        // The box may open before the window is active: it is looked for among all windows.
        BoxSeen box;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<QMessageBox*>(top); shown && shown->isVisible()) {
                    box.shown = true;
                    box.text = shown->text();
                    box.detail = shown->detailedText();
                    QTest::mouseClick(shown->button(QMessageBox::Ok), Qt::LeftButton);
                }
        });
        watch.start(10);
        const auto check = [&](CCorvaneDlg* w) {
            if (good) {
                QTRY_COMPARE(w->m_fileName, Path("given.png"));
                QCOMPARE(Difference(w->m_image, picture), QString());
                QCOMPARE(ShowsWorkingImage(w), QString());
                QCOMPARE(QSize(w->m_xTiles, w->m_yTiles), QSize(3, 2));
            } else {
                QTRY_VERIFY(box.shown);
                QCOMPARE(Difference(w->m_image, res::SamplePicture()), QString());
            }
            guitest::Key(w, Qt::Key_Escape);
        };
        if (how == "command line") {
            // The load runs on its own once the window is up; the checks wait for its end
            // without holding it up.
            guitest::RunGenerator(
                [&](CCorvaneDlg* w) {
                    auto* done = new QTimer(w);
                    connect(done, &QTimer::timeout, w, [&, w, done] {
                        if (w->m_fileName.isEmpty() && !box.shown) return;
                        done->stop();
                        check(w);
                    });
                    done->start(20);
                },
                QStringLiteral("given.png"));  // relative to the folder
        } else {
            guitest::RunGenerator([&](CCorvaneDlg* w) {
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(Path("given.png"))});
                // Offered as a move too, as a file manager does: the file is only read, so the
                // answer is a copy, and the original stays.
                const QPoint at(300, 400);
                const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
                QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, {});
                QApplication::sendEvent(w, &enter);
                QVERIFY(enter.isAccepted());
                QCOMPARE(enter.dropAction(), Qt::CopyAction);
                QDragMoveEvent move(at, offered, &data, Qt::LeftButton, {});
                QApplication::sendEvent(w, &move);
                QVERIFY(move.isAccepted());
                QCOMPARE(move.dropAction(), Qt::CopyAction);
                QDropEvent drop(at, offered, &data, Qt::LeftButton, {});
                QApplication::sendEvent(w, &drop);
                QCOMPARE(drop.dropAction(), Qt::CopyAction);
                check(w);
                QVERIFY(QFile::exists(Path("given.png")));
            });
        }
        if (!good) {
            QCOMPARE(box.text, QStringLiteral("File not found or invalid format"));
            QVERIFY(!box.detail.isEmpty());
        }
    }

    // The Load Image filter offers every extension of the core's table of formats, the
    // desktop entry (as the build makes it) the program for every type of it, and the manual
    // page names the same formats.
    void formatsListedAlike() {
        QStringList extensions, types;
        for (const tiles::InputFormat& format : tiles::InputFormats()) {
            for (std::string_view extension : format.extensions)
                extensions << QStringLiteral("*.") + QString::fromUtf8(extension);
            for (std::string_view type : format.mimeTypes) types << QString::fromUtf8(type);
        }
        const QStringList filter = ui::PictureFilter().split(u'|');
        QCOMPARE(filter.value(1).split(u';'), extensions);
        QFile entry(QStringLiteral(CORVANE_BINARY_DIR "/res/org.example.Corvane.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QStringList offered;
        for (const QByteArray& line : entry.readAll().split('\n'))
            if (line.startsWith("MimeType="))
                offered = QString::fromLatin1(line.mid(9)).split(u';', Qt::SkipEmptyParts);
        QCOMPARE(offered, types);
        QFile manual(QStringLiteral(CORVANE_BINARY_DIR "/man/corvane.1"));
        QVERIFY(manual.open(QIODevice::ReadOnly));
        const QString names = QString::fromStdString(tiles::PictureFormatNames());
        QVERIFY2(QString::fromUtf8(manual.readAll()).contains(names),
                 qPrintable(QStringLiteral("the manual page does not say: ") + names));
    }

    // A drag of several files, or of no file, is not taken.
    void dropRefusesWhatIsNotOneFile() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            for (const QList<QUrl>& urls :
                 {QList<QUrl>{QUrl::fromLocalFile(Path("a.png")),
                              QUrl::fromLocalFile(Path("b.png"))},
                  QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.png"))}}) {
                QMimeData data;
                data.setUrls(urls);
                QDragEnterEvent enter(QPoint(300, 400), Qt::CopyAction, &data, Qt::LeftButton, {});
                enter.ignore();
                QApplication::sendEvent(w, &enter);
                QVERIFY(!enter.isAccepted());
            }
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Tile data written with given counts, order and palette comes back as the picture it was
    // made from, read with the counts, order and palette set in the window; the remembered
    // picture path stays as it was.
    void loadRaw_data() {
        QTest::addColumn<bool>("yThenX");
        QTest::newRow("X then Y") << false;
        QTest::newRow("Y then X") << true;
    }
    void loadRaw() {
        QFETCH(bool, yThenX);
        const tiles::Image picture = PalettePicture(3 * 16, 2 * 16);
        const std::string data = testing_support::PackTiles(
            picture, tiles::kDefaultPalette,
            {3, 2, yThenX ? tiles::RasterOrder::YThenX : tiles::RasterOrder::XThenY});
        const QString dat = Path("tiles.dat");
        QVERIFY(WriteFile(dat, QByteArray::fromStdString(data)));
        // A picture loaded first, so that there is a path to keep.
        const QString png = Path("first.png");
        QVERIFY(
            WriteFile(png, QByteArray::fromStdString(testing_support::EncodePng(Picture(20, 20)))));

        guitest::RunGenerator([&](CCorvaneDlg* w) {
            Load(w, "IDC_LOAD_IMAGE", png);
            QCOMPARE(w->m_fileName, png);
            TypeCount(w, "IDC_X_TILES", "3");
            TypeCount(w, "IDC_Y_TILES", "2");
            if (yThenX) guitest::Click(Control(w, "IDC_Y_THEN_X"));
            Load(w, "IDC_LOAD_RAW", dat, nullptr, [&](QFileDialog* dialog) {
                QCOMPARE(dialog->nameFilters(),
                         QStringList({"2 BPP image data (*.dat) (*.dat)", "All Files (*.*) (*)"}));
                QCOMPARE(Proposed(dialog), png);
            });
            QCOMPARE(Difference(w->m_image, picture), QString());
            QCOMPARE(ShowsWorkingImage(w), QString());
            QCOMPARE(w->m_fileName, png);
            QCOMPARE(QSize(w->m_xTiles, w->m_yTiles), QSize(3, 2));
            QCOMPARE(w->m_rasterOrder, yThenX ? 1 : 0);
            QCOMPARE(Control<QRadioButton>(w, "IDC_Y_THEN_X")->isChecked(), yThenX);
            Load(w, "IDC_LOAD_IMAGE", QString(), nullptr,
                 [&](QFileDialog* dialog) { QCOMPARE(Proposed(dialog), png); });
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // The palette set in the window colours the decoded picture: index k becomes Color #k+1.
    void loadRawUsesThePalette() {
        const tiles::Image picture = PalettePicture(16, 16);
        const std::string data = testing_support::PackTiles(picture, tiles::kDefaultPalette,
                                                            {1, 1, tiles::RasterOrder::XThenY});
        const QString dat = Path("one.dat");
        QVERIFY(WriteFile(dat, QByteArray::fromStdString(data)));
        const tiles::Palette other = {tiles::MakeColor(255, 0, 0), tiles::MakeColor(0, 255, 0),
                                      tiles::MakeColor(0, 0, 255), tiles::MakeColor(0, 0, 0)};
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            w->m_color1 = platform::ToColorRef(other[0]);
            w->m_color2 = platform::ToColorRef(other[1]);
            w->m_color3 = platform::ToColorRef(other[2]);
            w->m_color4 = platform::ToColorRef(other[3]);
            TypeCount(w, "IDC_X_TILES", "1");
            TypeCount(w, "IDC_Y_TILES", "1");
            Load(w, "IDC_LOAD_RAW", dat);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    QCOMPARE(w->m_image.Pixel(x, y),
                             other[IndexOf(picture.Pixel(x, y), tiles::kDefaultPalette)]);
            QCOMPARE(ShowsWorkingImage(w), QString());
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Counts that make no surface, and files of the wrong length: the box, and the working
    // image and the picture stay as they were, while the counts typed stay in the members.
    // The grid is checked before the file's length, and nothing is allocated for either: a
    // grid of 1000 × 1000 tiles with a small file is refused at once.
    void loadRawFails_data() {
        QTest::addColumn<QString>("xTiles");
        QTest::addColumn<QString>("yTiles");
        QTest::addColumn<int>("fileBytes");
        QTest::addColumn<QString>("message");
        const QString failed = QStringLiteral("Failed to create image...  Aborting...");
        // The counts' size and the file's, in bytes.
        const auto mismatch = [](const char* tiles, int need, int has) {
            return QStringLiteral(
                       "File size does not match X and Y settings. Aborting...\n\n"
                       "%1 tiles take %2 bytes; the file has %3 bytes.")
                .arg(QString::fromUtf8(tiles))
                .arg(need)
                .arg(has);
        };
        QTest::newRow("one byte more") << "2"
                                       << "3" << 385 << mismatch("2 × 3", 384, 385);
        QTest::newRow("one byte less") << "2"
                                       << "3" << 383 << mismatch("2 × 3", 384, 383);
        QTest::newRow("empty file") << "1"
                                    << "1" << 0 << mismatch("1 × 1", 64, 0);
        QTest::newRow("1000 × 1000 tiles, small file")
            << "1000"
            << "1000" << 64 << mismatch("1000 × 1000", 64000000, 64);
        QTest::newRow("zero X tiles") << "0"
                                      << "3" << 0 << failed;
        QTest::newRow("zero Y tiles") << "2"
                                      << "0" << 0 << failed;
        QTest::newRow("grid too large") << "100000"
                                        << "100000" << 64 << failed;
        QTest::newRow("side beyond int") << "2000000000"
                                         << "1" << 64 << failed;
    }
    void loadRawFails() {
        QFETCH(QString, xTiles);
        QFETCH(QString, yTiles);
        QFETCH(int, fileBytes);
        QFETCH(QString, message);
        const QString dat = Path("data.dat");
        QVERIFY(WriteFile(dat, QByteArray(fileBytes, '\x5a')));
        BoxSeen box;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::Click(Control(w, "IDC_Y_THEN_X"));
            TypeCount(w, "IDC_X_TILES", xTiles);
            TypeCount(w, "IDC_Y_TILES", yTiles);
            Load(w, "IDC_LOAD_RAW", dat, &box);
            QCOMPARE(Difference(w->m_image, res::SamplePicture()), QString());
            QCOMPARE(ShowsWorkingImage(w), QString());
            QCOMPARE(w->m_xTiles, xTiles.toInt());
            QCOMPARE(w->m_yTiles, yTiles.toInt());
            QCOMPARE(w->m_rasterOrder, 1);
            QVERIFY(w->m_fileName.isEmpty());
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(box.shown);
        QCOMPARE(box.text, message);
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.title, AppName());
        QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    }

    // Cancelling Load Raw Data keeps what it read from the controls and nothing else changes.
    void loadRawCancelled() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            TypeCount(w, "IDC_X_TILES", "4");
            TypeCount(w, "IDC_Y_TILES", "5");
            guitest::Click(Control(w, "IDC_Y_THEN_X"));
            Load(w, "IDC_LOAD_RAW", QString());
            QCOMPARE(QSize(w->m_xTiles, w->m_yTiles), QSize(4, 5));
            QCOMPARE(w->m_rasterOrder, 1);
            QCOMPARE(Difference(w->m_image, res::SamplePicture()), QString());
            QCOMPARE(ShowsWorkingImage(w), QString());
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // A count that does not read is reported, and the command still goes on to its dialog
    // with the member as it was.
    void loadRawWithAnEmptyCount() {
        BoxSeen box;
        bool dialogOpened = false;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            TypeCount(w, "IDC_Y_TILES", "7");
            Control<QLineEdit>(w, "IDC_X_TILES")->clear();
            guitest::AnswerBox(&box);
            guitest::AnswerFileDialog(QString(), [&](QFileDialog*) { dialogOpened = true; });
            guitest::Click(Control(w, "IDC_LOAD_RAW"));
            QCOMPARE(w->m_xTiles, 15);
            QCOMPARE(Difference(w->m_image, res::SamplePicture()), QString());
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(box.text, QStringLiteral("Enter an integer."));
        QVERIFY(dialogOpened);
    }

    // A tile data file that cannot be read: the file error is reported and the previous
    // picture stays the working image. Nothing is denied to root, so ctest also runs this
    // case unprivileged.
    void loadRawDenied() {
        if (geteuid() == 0) QSKIP("nothing is denied to root; ctest runs this case unprivileged");
        const QString dat = Path("locked.dat");
        QVERIFY(WriteFile(dat, QByteArray(64, '\0')));
        QVERIFY(QFile::setPermissions(dat, QFile::WriteOwner));
        BoxSeen box;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            TypeCount(w, "IDC_X_TILES", "1");
            TypeCount(w, "IDC_Y_TILES", "1");
            Load(w, "IDC_LOAD_RAW", dat, &box);
            QCOMPARE(Difference(w->m_image, res::SamplePicture()), QString());
            QCOMPARE(ShowsWorkingImage(w), QString());
            QVERIFY(guitest::StaysOpen(w));
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(box.text, QStringLiteral("Access to %1 was denied.").arg(dat));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, AppName());
    }
};

QTEST_MAIN(LoadCommandsTest)
#include "load_commands_test.moc"
