// Commands that take long: the busy cursor, the progress dialog and its Cancel, no other input
// meanwhile, and closing the window while they run. Every work is held on its worker until
// cancelled, so that each state is reached for certain, however fast the machine.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "modal.h"
#include "platform/busy_work.h"
#include "platform/picture_view.h"
#include "res/sample.h"
#include "tests/support/picture_files.h"
#include "tiles/write/picture_writer.h"
#include "ui/about_dlg.h"
#include "ui/corvane_dlg.h"
#include "ui/two_bit_bitmap.h"

using guitest::BoxSeen;
using guitest::Control;

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A disk whose sync is slow, at the test's will: while g_syncHeld, every fsync of this program
// (the save's own, through the system's call) waits until it is released, as a sync that must
// write back much to a slow disk does. g_syncsWaiting counts the syncs waiting.
std::atomic<bool> g_syncHeld{false};
std::atomic<int> g_syncsWaiting{0};

}  // namespace

extern "C" int fsync(int fd) {
    if (g_syncHeld) {
        ++g_syncsWaiting;
        while (g_syncHeld) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --g_syncsWaiting;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

// Holds every work until it is cancelled.
void HoldUntilCancelled(platform::WorkProgress& progress) {
    while (!progress.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    progress.Check();
}

// Records what the progress dialog showed and presses its Cancel with the mouse. Before that,
// tries a command of the window: it must come to nothing.
struct ProgressSeen {
    bool shown = false;
    bool busyCursor = false;
    QString label;
    QString title;
};
void CancelProgress(ProgressSeen* seen, QWidget* window) {
    guitest::WhenOpen<QProgressDialog>([seen, window](QProgressDialog* dialog) {
        seen->shown = true;
        seen->label = dialog->labelText();
        seen->title = dialog->windowTitle();
        const QCursor* cursor = QApplication::overrideCursor();
        seen->busyCursor = cursor && cursor->shape() == Qt::WaitCursor;
        guitest::Click(Control(window, "IDC_PICK_COLOR1"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    });
}

// Whether any window of type T opened while the object lived; such a window is closed at once.
template <class T>
class Watch {
  public:
    Watch() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
                m_seen = true;
                static_cast<QDialog*>(w)->reject();
            }
        });
        m_timer.start(10);
    }
    bool Seen() const { return m_seen; }

  private:
    QTimer m_timer;
    bool m_seen = false;
};

void TypeCount(CCorvaneDlg* w, const char* box, const QString& text) {
    Control(w, box)->setFocus();
    guitest::Key(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
}

}  // namespace

class LongWorkTest : public QObject {
    Q_OBJECT
    guitest::ScratchFolder m_dir;

  private slots:
    void init() {
        guitest::StartWatchdog();
        QVERIFY(m_dir.Enter());
    }
    void cleanup() {
        platform::SetWorkStartHook({});
        m_dir.Leave();
        guitest::CloseAllModal();
        QVERIFY2(guitest::VisibleWindows().isEmpty(), "a window was left open");
    }

    // Each command shows the busy cursor and, once it has lasted, the progress dialog; the
    // window takes no command meanwhile; Cancel leaves everything as it was.
    // The dialog is titled by what it does.
    void cancelChangesNothing_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        QTest::newRow("Load Image") << "IDC_LOAD_IMAGE"
                                    << "Loading the picture";
        QTest::newRow("Load Raw Data") << "IDC_LOAD_RAW"
                                       << "Loading tile data";
        QTest::newRow("Generate") << "IDC_GENERATE"
                                  << "Converting the picture";
        QTest::newRow("Suggest Colours") << "Suggest Colours"
                                         << "Suggesting colours";
    }
    void cancelChangesNothing() {
        QFETCH(QString, command);
        QFETCH(QString, title);
        const QString picture = m_dir.filePath(QStringLiteral("picture.png"));
        tiles::Image other(40, 30);
        QVERIFY(WriteFile(picture, QByteArray::fromStdString(testing_support::EncodePng(other))));
        const QString dat = m_dir.filePath(QStringLiteral("tiles.dat"));
        QVERIFY(WriteFile(dat, QByteArray(64, '\x1b')));
        platform::SetWorkStartHook(HoldUntilCancelled);
        ProgressSeen progress;
        Watch<C2BitBitmap> dataWindow;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            TypeCount(w, "IDC_X_TILES", "1");
            TypeCount(w, "IDC_Y_TILES", "1");
            CancelProgress(&progress, w);
            if (command == "IDC_GENERATE") {
                guitest::Click(Control(w, "IDC_GENERATE"));
            } else if (command == "Suggest Colours") {
                guitest::WhenOpen<QMenu>([&](QMenu* menu) {
                    for (QAction* item : menu->actions())
                        if (item->text() == command)
                            guitest::Click(menu, Qt::LeftButton,
                                           menu->actionGeometry(item).center());
                });
                guitest::Click(w, Qt::RightButton, QPoint(400, 500));
                QCOMPARE(platform::ToColor(w->m_color2), tiles::kDefaultPalette[1]);
            } else {
                guitest::AnswerFileDialog(command == "IDC_LOAD_IMAGE" ? picture : dat);
                guitest::Click(Control(w, qPrintable(command)));
            }
            const tiles::Image sample = res::SamplePicture();
            QCOMPARE(w->m_image.Width(), sample.Width());
            QCOMPARE(w->m_image.Pixel(100, 100), sample.Pixel(100, 100));
            QCOMPARE(Control<platform::PictureView>(w, "IDC_PICTURE")->Picture().size(),
                     QSize(236, 191));
            QVERIFY(w->m_fileName.isEmpty());
            QCOMPARE(w->m_pickIndex, 0);  // the click during the work came to nothing
            QCOMPARE(QApplication::overrideCursor(), nullptr);
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(progress.shown);
        QVERIFY(progress.busyCursor);
        QVERIFY(!progress.label.isEmpty());
        QCOMPARE(progress.title, title);
        QVERIFY(!dataWindow.Seen());
    }

    // A cancelled save leaves the old file as it was and no temporary beside it.
    void saveCancelled() {
        const QString target = m_dir.filePath(QStringLiteral("old.dat"));
        QVERIFY(WriteFile(target, "old bytes"));
        ProgressSeen progress;
        BoxSeen replace;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* data) {
                platform::SetWorkStartHook(HoldUntilCancelled);
                guitest::AnswerFileDialog(target, [&](QFileDialog*) {
                    guitest::AnswerBox(&replace, QMessageBox::Yes);
                    CancelProgress(&progress, w);
                });
                guitest::Click(Control(data, "IDC_SAVE_DATA"));
                QVERIFY(guitest::StaysOpen(data));
                guitest::Key(data, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(replace.shown);
        QVERIFY(progress.shown);
        QCOMPARE(guitest::ReadAll(target), QByteArray("old bytes"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"old.dat"});
    }

    // A save whose sync is slow: Cancel, or the data window's close box, while the save syncs
    // its file before putting it in place comes too late to stop it. The save completes, is
    // reported as saved and holds the new bytes, with no temporary left; the window closed
    // closes after the report.
    void cancelDuringASlowSync_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel") << false;
        QTest::newRow("the window's close box") << true;
    }
    void cancelDuringASlowSync() {
        QFETCH(bool, closeBox);
        const QString target = m_dir.filePath(QStringLiteral("old.dat"));
        QVERIFY(WriteFile(target, "old bytes"));
        BoxSeen replace, done;
        bool waitedInSync = false, stillSaving = false, dataClosed = false;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* data) {
                guitest::AnswerFileDialog(target, [&](QFileDialog*) {
                    guitest::AnswerBox(&replace, QMessageBox::Yes);
                    g_syncHeld = true;
                    guitest::WhenOpen<QProgressDialog>([&](QProgressDialog* dialog) {
                        QTRY_VERIFY_WITH_TIMEOUT(g_syncsWaiting > 0, 10000);
                        waitedInSync = true;
                        if (closeBox)
                            data->windowHandle()->close();
                        else
                            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
                        QTest::qWait(100);
                        stillSaving = dialog->isVisible() &&
                                      dialog->labelText() == QStringLiteral("Saving tile data...");
                        guitest::AnswerBox(&done);
                        g_syncHeld = false;
                    });
                });
                guitest::Click(Control(data, "IDC_SAVE_DATA"));
                if (closeBox) {
                    QTRY_VERIFY_WITH_TIMEOUT(!data->isVisible(), 5000);
                    dataClosed = true;
                } else {
                    QVERIFY(guitest::StaysOpen(data));
                    guitest::Key(data, Qt::Key_Escape);
                }
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            guitest::Key(w, Qt::Key_Escape);
        });
        g_syncHeld = false;
        QVERIFY(replace.shown);
        QVERIFY(waitedInSync);
        QVERIFY(stillSaving);
        QVERIFY(done.shown);
        QCOMPARE(done.text, QStringLiteral("Save to file complete."));
        QCOMPARE(guitest::ReadAll(target).size(), 11520);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"old.dat"});
        QCOMPARE(dataClosed, closeBox);
    }

    // Cancel and the window's close box are one request, also once the progress dialog shows:
    // the dialog then says it is cancelling and stays until the work has stopped; nothing
    // changes, and a closed window closes once the work is over.
    void cancelWhileShowing_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel") << false;
        QTest::newRow("the window's close box") << true;
    }
    void cancelWhileShowing() {
        QFETCH(bool, closeBox);
        std::atomic<bool> release{false};
        platform::SetWorkStartHook([&release](platform::WorkProgress& progress) {
            // Slow to stop, as work blocked in a read is.
            while (!progress.Cancelled() || !release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            progress.Check();
        });
        bool stayed = false;
        Watch<C2BitBitmap> dataWindow;
        const int result = guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::WhenOpen<QProgressDialog>([&](QProgressDialog* dialog) {
                if (closeBox)
                    w->windowHandle()->close();
                else
                    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
                QTRY_COMPARE(dialog->labelText(), QStringLiteral("Cancelling..."));
                QTest::qWait(200);
                stayed =
                    dialog->isVisible() && w->isVisible() && !dialog->findChild<QPushButton*>();
                release = true;
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            if (!closeBox) {
                QVERIFY(guitest::StaysOpen(w));
                guitest::Key(w, Qt::Key_Escape);
            }
        });
        QVERIFY(stayed);
        QVERIFY(!dataWindow.Seen());
        QCOMPARE(result, platform::IDCANCEL);
    }

    // Once the work has begun its commit (a save replacing its file), Cancel no longer stops
    // it: the work completes and is reported as done.
    void cancelDuringCommit() {
        std::atomic<bool> pressed{false};
        bool done = false;
        QString label;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::WhenOpen<QProgressDialog>([&](QProgressDialog* dialog) {
                QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
                label = dialog->labelText();
                pressed = true;
            });
            done = platform::RunWork(
                w, QStringLiteral("Saving tile data..."), [&](platform::WorkProgress& progress) {
                    progress.BeginCommit();
                    while (!pressed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    progress.Check();
                });
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(done);
        QCOMPARE(label, QStringLiteral("Saving tile data..."));
    }

    // Saving to a pipe would wait for a reader with no way out: it is refused, and the window
    // goes on.
    void saveToAPipeRefused() {
        const QString pipe = m_dir.filePath(QStringLiteral("pipe.dat"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        BoxSeen replace, refused;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* data) {
                guitest::AnswerFileDialog(pipe, [&](QFileDialog*) {
                    // "Replace it?", then the refusal.
                    guitest::WhenOpen<QMessageBox>([&](QMessageBox* box) {
                        replace.shown = true;
                        guitest::AnswerBox(&refused);
                        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
                    });
                });
                guitest::Click(Control(data, "IDC_SAVE_DATA"));
                QVERIFY(guitest::StaysOpen(data));
                guitest::Key(data, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(replace.shown);
        QVERIFY(refused.shown);
        QCOMPARE(refused.text,
                 QStringLiteral("%1 is a pipe, not a file that can be saved to.").arg(pipe));
        QCOMPARE(refused.icon, QMessageBox::Critical);
    }

    // Keys and clicks during the work come to nothing; closing the window cancels the work,
    // and the window then closes.
    void closingCancels() {
        platform::SetWorkStartHook(HoldUntilCancelled);
        Watch<C2BitBitmap> dataWindow;
        Watch<CAboutDlg> about;
        const int result = guitest::RunGenerator([&](CCorvaneDlg* w) {
            QTimer::singleShot(100, w, [w] {
                guitest::Click(Control(w, "IDC_ABOUT_BUTTON"));
                guitest::Key(w, Qt::Key_Return);
                QVERIFY(w->isVisible());
                w->windowHandle()->close();
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
        });
        QCOMPARE(result, platform::IDCANCEL);
        QVERIFY(!dataWindow.Seen());
        QVERIFY(!about.Seen());
    }
};

QTEST_MAIN(LongWorkTest)
#include "long_work_test.moc"
