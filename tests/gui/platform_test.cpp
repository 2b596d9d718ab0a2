// The platform layer on its own: dialog units, file dialog filters, message boxes, the file
// error guard and the multi-line edit.
#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <thread>

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "modal.h"
#include "platform/busy_work.h"
#include "platform/dialog.h"
#include "platform/dialog_units.h"
#include "platform/file_dialog.h"
#include "platform/file_error.h"
#include "platform/message_box.h"
#include "platform/multi_line_edit.h"
#include "platform/picture_view.h"
#include "platform/static_control.h"

using guitest::AppName;
using guitest::BoxSeen;
using platform::MultiLineEdit;

namespace {

// The names the file dialog lists in its current folder.
QStringList Listed(QFileDialog* dialog) {
    // "listView" is the object name QFileDialog gives its own list, so this works with Qt's dialog
    // and not a native one. Rows are read under the view's root index, which is the folder shown,
    // after the name filter. They come in the view's order, so callers sort before comparing.
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    return names;
}

// A key, with modifiers, or text to type.
struct Step {
    // A step is either a key or text. editKeys goes by the text: when it is empty the key is
    // pressed, otherwise the text is typed and the key is ignored.
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
};
Step K(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {key, modifiers, {}};
}
Step T(const char* text) {
    return {Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(text)};
}

}  // namespace

// Needed for QTest::addColumn to hold a list of steps in a QVariant. The macro specializes a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Step>)

class PlatformTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls init before, and cleanup after, each test function and each data row.
    void init() { guitest::StartWatchdog(); }
    void cleanup() {
        // Comes before the check, so that a dialog left by a failed test is dealt with here and
        // the check reports the windows that remain.
        guitest::CloseAllModal();
        QVERIFY2(guitest::VisibleWindows().isEmpty(), "a window was left open");
    }

    // 1.5 pixels a horizontal unit, 1.625 a vertical one, halves rounded away from zero.
    void dialogUnits_data() {
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("pixels");
        QTest::newRow("x 1 → 1.5") << true << 1 << 2;
        QTest::newRow("x 3 → 4.5") << true << 3 << 5;
        QTest::newRow("x 166") << true << 166 << 249;
        // The negative rows settle how halves round: -1.5 has to give -2, where adding a half and
        // rounding down would give -1.
        QTest::newRow("x -1 → -1.5") << true << -1 << -2;
        QTest::newRow("y 2 → 3.25") << false << 2 << 3;
        QTest::newRow("y 4 → 6.5") << false << 4 << 7;
        QTest::newRow("y 7 → 11.375") << false << 7 << 11;
        QTest::newRow("y 20 → 32.5") << false << 20 << 33;
        QTest::newRow("y -4 → -6.5") << false << -4 << -7;
    }
    void dialogUnits() {
        QFETCH(bool, horizontal);
        QFETCH(int, units);
        QFETCH(int, pixels);
        QCOMPARE(horizontal ? platform::DluToPixelsX(units) : platform::DluToPixelsY(units),
                 pixels);
    }

    // Each edge is converted on its own: a unit-wide control at x = 1 spans pixels 2 to 3.
    void dialogRectangles() {
        // The right edge is 166 + 53 = 219 units, 328.5 pixels, rounded to 329, so the width is
        // 329 - 249 = 80. The bottom is 20 units, 32.5 rounded to 33, and the top 11, so the
        // height is 22; converting 13 units by themselves would give 21.125 and so 21.
        QCOMPARE(platform::MapDialogRect(166, 7, 53, 13), QRect(249, 11, 80, 22));
        // The edges at 1 and 2 units become 2 and 3 pixels across, and 1.625 and 3.25 become 2 and
        // 3 down. A width of one unit converted by itself would give 2 pixels.
        QCOMPARE(platform::MapDialogRect(1, 1, 1, 1), QRect(2, 2, 1, 1));
    }

    void nameFilters_data() {
        // The filter is a row of texts and patterns separated by bars and closed by two bars.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // Qt takes the last parentheses of a name filter as its patterns, separated by spaces, so
        // the text keeps its own parentheses and a second pair follows. "*.*" turns into "*",
        // because in Qt it would match only names with a dot.
        QTest::newRow("pictures")
            << "Pictures (*.bmp;*.jpg;*.png)|*.bmp;*.jpg;*.png|All Files (*.*)|*.*||"
            << QStringList{"Pictures (*.bmp;*.jpg;*.png) (*.bmp *.jpg *.png)",
                           "All Files (*.*) (*)"};
        QTest::newRow("one pair") << "2 BPP image data (*.dat)|*.dat||"
                                  << QStringList{"2 BPP image data (*.dat) (*.dat)"};
        // An empty filter has to give an empty list, not a list with one empty filter in it.
        QTest::newRow("empty") << "" << QStringList{};
    }
    void nameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(platform::CFileDialog::NameFilters(filter), expected);
    }

    // The open dialog shows the filter texts as given, lists only matching files, starts in
    // the folder of the name it is given, and returns the chosen file's absolute path.
    void openDialog() {
        QTemporaryDir dir;
        for (const char* name : {"a.png", "b.jpg", "c.bmp", "d.txt"}) {
            // Opening for writing creates the file, and the QFile closes it at the end of each
            // turn. Empty files will do, since only names are looked at.
            QFile file(dir.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QStringList types, listed;
        QString proposed;
        // The callback runs while the dialog is open and copies out what the checks need, because
        // the dialog's widgets can no longer be read once DoModal has returned.
        guitest::AnswerFileDialog(QStringLiteral("b.jpg"), [&](QFileDialog* fd) {
            auto* combo = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            for (int i = 0; i < combo->count(); ++i) types << combo->itemText(i);
            proposed = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            // The dialog's file model reads the folder in the background, so the list may still be
            // empty or partly filled at first. Three is the number of files the first filter lets
            // through; d.txt is the one left out.
            QTRY_COMPARE(Listed(fd).size(), 3);
            listed = Listed(fd);
        });
        // The name given is a full path to a file that does not exist. Its folder becomes the
        // dialog's folder and its last part, "sprite", the proposed name.
        platform::CFileDialog dialog(
            true, {}, dir.filePath(QStringLiteral("sprite")), 0,
            QStringLiteral("Pictures (*.bmp;*.jpg;*.png)|*.bmp;*.jpg;*.png|All Files (*.*)|*.*||"));
        QCOMPARE(dialog.DoModal(), platform::IDOK);
        // The box shows the texts alone, without the pattern list that NameFilters adds after
        // them.
        QCOMPARE(types, (QStringList{"Pictures (*.bmp;*.jpg;*.png)", "All Files (*.*)"}));
        QCOMPARE(proposed, QStringLiteral("sprite"));
        listed.sort();
        QCOMPARE(listed, (QStringList{"a.png", "b.jpg", "c.bmp"}));
        // The answer was the bare name "b.jpg", so the folder in this path was added by the
        // dialog.
        QCOMPARE(dialog.GetPathName(), dir.filePath(QStringLiteral("b.jpg")));
    }

    // "All Files (*.*)" lists every file, those without a dot in their name too, and the
    // label stays as written.
    void allFilesListsEveryFile() {
        QTemporaryDir dir;
        for (const char* name : {"a.png", "noextension", "d.txt"}) {
            QFile file(dir.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QStringList listed;
        QString shown;
        guitest::AnswerFileDialog(QString(), [&](QFileDialog* fd) {
            auto* combo = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            // Setting the index from code does not emit activated, which Qt sends when a user
            // chooses an entry, so the signal is emitted by hand below.
            combo->setCurrentIndex(1);
            emit combo->activated(1);  // as a choice in the list does
            shown = combo->currentText();
            // None of the three files ends in .dat, so the first filter would list nothing.
            // Reaching three shows that the second filter has taken effect.
            QTRY_COMPARE(Listed(fd).size(), 3);
            listed = Listed(fd);
        });
        platform::CFileDialog dialog(true, {}, dir.filePath(QStringLiteral("a.png")), 0,
                                     QStringLiteral("2 BPP image data (*.dat)|*.dat|"
                                                    "All Files (*.*)|*.*||"));
        // The dialog ends by being cancelled; this test is about what it listed, which the
        // callback has already stored.
        QCOMPARE(dialog.DoModal(), platform::IDCANCEL);
        QCOMPARE(shown, QStringLiteral("All Files (*.*)"));
        listed.sort();
        QCOMPARE(listed, (QStringList{"a.png", "d.txt", "noextension"}));
    }

    // The application's box has the exclamation icon, a window's box none unless asked for;
    // both are captioned with the executable's name unless given a caption.
    void messageBoxes_data() {
        // Chooses between the two functions under test. The caption is passed to MessageBox only,
        // so the rows for AfxMessageBox leave it empty.
        QTest::addColumn<bool>("application");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<uint>("type");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        const QString app = AppName();
        // MB_OK asks for no icon, yet the application's box is expected to show the warning icon;
        // the row with the same type for MessageBox expects none.
        QTest::newRow("AfxMessageBox")
            << true << "" << uint(platform::MB_OK) << int(QMessageBox::Warning) << app;
        QTest::newRow("AfxMessageBox, stop")
            << true << "" << uint(platform::MB_ICONSTOP) << int(QMessageBox::Critical) << app;
        QTest::newRow("MessageBox")
            << false << "" << uint(platform::MB_OK) << int(QMessageBox::NoIcon) << app;
        QTest::newRow("MessageBox, caption")
            << false << "Own" << uint(platform::MB_OK) << int(QMessageBox::NoIcon) << "Own";
    }
    void messageBoxes() {
        QFETCH(bool, application);
        QFETCH(QString, caption);
        QFETCH(uint, type);
        QFETCH(int, icon);
        QFETCH(QString, title);
        BoxSeen seen;
        // Has to come before the call that shows the box, since that call does not return until
        // the box has been answered.
        guitest::AnswerBox(&seen);
        // The tags have to come back as ordinary characters of the text.
        const QString text = QStringLiteral("<b>not markup</b>");
        const int result = application ? platform::AfxMessageBox(text, type)
                                       : platform::MessageBox(nullptr, text, caption, type);
        QCOMPARE(result, platform::IDOK);
        QCOMPARE(seen.text, text);
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    }

    // A file error leaving a command is shown with the stop icon, worded for its cause.
    void fileErrorGuard_data() {
        // The cause travels as an int, which QVariant holds without a type registration, and is
        // turned back into the enum where the error is thrown.
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("expected");
        using Cause = tiles::FileError::Cause;
        QTest::newRow("denied") << int(Cause::AccessDenied) << "Access to /d/x.dat was denied.";
        QTest::newRow("not found") << int(Cause::NotFound) << "/d/x.dat was not found.";
        QTest::newRow("bad path") << int(Cause::BadPath) << "/d/x.dat contains an incorrect path.";
        QTest::newRow("disk full") << int(Cause::DiskFull) << "Disk full while accessing /d/x.dat.";
        // The class library has no words of its own for these two: they keep the nearest.
        QTest::newRow("a folder") << int(Cause::Folder) << "Access to /d/x.dat was denied.";
        QTest::newRow("file size limit")
            << int(Cause::FileSizeLimit) << "Disk full while accessing /d/x.dat.";
        QTest::newRow("sharing") << int(Cause::SharingViolation)
                                 << "A sharing violation occurred while accessing /d/x.dat.";
        QTest::newRow("other") << int(Cause::Generic)
                               << "An unknown error occurred while accessing /d/x.dat.";
    }
    void fileErrorGuard() {
        QFETCH(int, cause);
        QFETCH(QString, expected);
        BoxSeen seen;
        guitest::AnswerBox(&seen);
        bool after = false;
        // The error carries the path and the word "failed". The expected texts contain the path
        // but not that word, so the wording has to come from the cause. RunGuarded must return
        // normally here, or the exception would end the test.
        platform::RunGuarded([&] {
            throw tiles::FileError(tiles::FileError::Cause(cause), "/d/x.dat", 0, "failed");
            after = true;
        });
        QVERIFY(!after);
        QCOMPARE(seen.text, expected);
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }

    void guardOutOfMemoryAndSuccess() {
        BoxSeen seen;
        // Answers one box, the one for the failed allocation. The second call succeeds and must
        // show none, which the check for an active modal widget confirms.
        guitest::AnswerBox(&seen);
        platform::RunGuarded([] { throw std::bad_alloc(); });
        QCOMPARE(seen.text, QStringLiteral("Out of memory."));
        bool ran = false;
        platform::RunGuarded([&] { ran = true; });
        QVERIFY(ran);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // Text in, text out: "\r\n" and "\n" end lines, and a final line end leaves an empty line.
    void editText_data() {
        // The expected count is the number of line ends plus one: "a\r\nb\r\n" has two and gives
        // 3, and the empty text gives 1.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("crlf");
        QTest::newRow("empty") << "" << 1 << "";
        QTest::newRow("one line") << "abc" << 1 << "abc";
        QTest::newRow("listing") << "a\r\nb\r\n" << 3 << "a\r\nb\r\n";
        // Set with a bare line feed and read back with "\r\n": the kind of line end is not
        // remembered, the caller of Text chooses it.
        QTest::newRow("bare line feeds") << "a\nb" << 2 << "a\r\nb";
        QTest::newRow("empty lines") << "\r\n\r\n" << 3 << "\r\n\r\n";
    }
    void editText() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(QString, crlf);
        MultiLineEdit edit;
        edit.SetText(text);
        QCOMPARE(edit.LineCount(), lines);
        QCOMPARE(edit.Text(u"\r\n"), crlf);
    }

    // Editing by keys, from the caret at the start of "one\ntwo\nthree".
    void editKeys_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("caret");  // column, line
        using Q = QList<Step>;
        QTest::newRow("type") << Q{T("x")} << "xone\ntwo\nthree" << QPoint(1, 0);
        QTest::newRow("End, Delete joins lines")
            << Q{K(Qt::Key_End), K(Qt::Key_Delete)} << "onetwo\nthree" << QPoint(3, 0);
        QTest::newRow("Down, Backspace joins lines")
            << Q{K(Qt::Key_Down), K(Qt::Key_Backspace)} << "onetwo\nthree" << QPoint(3, 0);
        // The modifier is needed because plain Enter is left to the dialog, as
        // editLeavesEnterAndEscape checks.
        QTest::newRow("Ctrl+Enter breaks the line")
            << Q{K(Qt::Key_Right), K(Qt::Key_Return, Qt::ControlModifier)} << "o\nne\ntwo\nthree"
            << QPoint(0, 1);
        QTest::newRow("column kept across a short line")
            << Q{K(Qt::Key_Down), K(Qt::Key_Down), K(Qt::Key_End), K(Qt::Key_Up), K(Qt::Key_Up)}
            << "one\ntwo\nthree" << QPoint(3, 0);
        QTest::newRow("Right wraps to the next line")
            << Q{K(Qt::Key_End), K(Qt::Key_Right)} << "one\ntwo\nthree" << QPoint(0, 1);
        // Shift+Down from the start selects "one" together with its line end, so typing over it
        // joins the X to "two".
        QTest::newRow("select down, type over")
            << Q{K(Qt::Key_Down, Qt::ShiftModifier), T("X")} << "Xtwo\nthree" << QPoint(1, 0);
        QTest::newRow("select all, delete")
            << Q{K(Qt::Key_A, Qt::ControlModifier), K(Qt::Key_Delete)} << "" << QPoint(0, 0);
        QTest::newRow("Ctrl+End") << Q{K(Qt::Key_End, Qt::ControlModifier)} << "one\ntwo\nthree"
                                  << QPoint(5, 2);
        QTest::newRow("word left and right")
            << Q{K(Qt::Key_Right, Qt::ControlModifier), K(Qt::Key_Right, Qt::ControlModifier)}
            << "one\ntwo\nthree" << QPoint(0, 1);
        QTest::newRow("cut and paste")
            << Q{K(Qt::Key_End, Qt::ShiftModifier), K(Qt::Key_X, Qt::ControlModifier),
                 K(Qt::Key_End, Qt::ControlModifier), K(Qt::Key_V, Qt::ControlModifier)}
            << "\ntwo\nthreeone" << QPoint(8, 2);
    }
    void editKeys() {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, text);
        QFETCH(QPoint, caret);
        MultiLineEdit edit;
        edit.SetText(u"one\ntwo\nthree");
        for (const Step& step : steps) {
            if (step.text.isEmpty())
                QTest::keyClick(&edit, step.key, step.modifiers);
            else
                QTest::keyClicks(&edit, step.text);
        }
        // Without an argument Text joins the lines with "\n", which is how the expected texts are
        // written.
        QCOMPARE(edit.Text(), text);
        QCOMPARE(QPoint(int(edit.CursorColumn()), int(edit.CursorLine())), caret);
    }

    // Enter and Escape are the dialog's: the view leaves them unaccepted.
    void editLeavesEnterAndEscape() {
        MultiLineEdit edit;
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            // A QKeyEvent starts out accepted, so finding it unaccepted after delivery shows that
            // the edit let it go. That is what allows a parent dialog to act on the key.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&edit, &press);
            QVERIFY(!press.isAccepted());
        }
        // Still one line, so neither of the Enter keys added a line end on its way through.
        QCOMPARE(edit.LineCount(), 1);
    }

    // A picture control deleted with its window leaves its CStatic showing nothing, not
    // pointing at the control that was.
    void staticControlOutlivesItsControl() {
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(Qt::red);
        platform::CStatic control;
        // The view has no parent, so the test owns it and can delete it while the CStatic is still
        // attached.
        auto* view = new platform::PictureView;
        control.Attach(view);
        control.SetBitmap(picture);
        QCOMPARE(control.GetBitmap().size(), QSize(4, 3));
        delete view;
        QCOMPARE(control.View(), nullptr);
        // With the view gone, setting a picture must do no harm and store nothing, so reading it
        // back gives a null image.
        control.SetBitmap(picture);
        QVERIFY(control.GetBitmap().isNull());
    }

    // The mouse places the caret at the nearest column, drags select, and the selection
    // copies as lines.
    void editMouse() {
        MultiLineEdit edit;
        // A fixed-width font lets the test work out a column's position by multiplying, and the
        // font is set before its metrics are taken.
        edit.setFont(platform::CDialog::FixedFont());
        edit.resize(300, 200);
        edit.SetText(u"alpha beta\ngamma delta\nepsilon");
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        const QFontMetrics fm(edit.font());
        const int w = fm.horizontalAdvance(u'0');
        const int h = fm.lineSpacing();
        const auto at = [&](int column, int line) {
            return QPoint(2 + column * w + w / 4, 2 + line * h + h / 2);
        };
        // A scroll area gets its mouse events through the viewport, so they are sent there, while
        // the keys go to the edit itself.
        QWidget* vp = edit.viewport();
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(6, 1));
        QCOMPARE(QPoint(int(edit.CursorColumn()), int(edit.CursorLine())), QPoint(6, 1));
        // The drag runs from before the "p" of "alpha" to after the "eps" of "epsilon", so the
        // selection takes part of the first line, the whole second and part of the third.
        QTest::mousePress(vp, Qt::LeftButton, {}, at(2, 0));
        QTest::mouseMove(vp, at(3, 2));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(3, 2));
        QCOMPARE(edit.SelectedText(), QStringLiteral("pha beta\ngamma delta\neps"));
        QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), edit.SelectedText());
        // In "gamma delta" columns 6 to 10 are "delta", so column 8 falls inside that word, and
        // the double click must take neither the space nor the word before it.
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at(8, 1));
        QCOMPARE(edit.SelectedText(), QStringLiteral("delta"));
        edit.close();
    }

    // Lines made by a line source show, scroll, select and copy as the same text set whole;
    // only the lines in view are made, and the first edit makes them ordinary lines.
    // Work that a newer request replaces: a new Start cancels the run in progress, whose done
    // never runs; after a Stop, the stopped run's end is no news for the next run, which runs
    // to its own end without the window's thread waiting for it.
    void latestWork() {
        QWidget window;
        window.show();
        platform::LatestWork work(&window, QStringLiteral("Working..."));
        // Atomic because the worker reads it while the test sets it on the window's thread.
        std::atomic<bool> release{false};
        QStringList done;
        const auto holdUntilCancelled = [](platform::WorkProgress& progress) {
            while (!progress.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            progress.Check();
        };
        // Released by the test, or after 3 s, so that a window's thread that waited for it
        // fails the test rather than hanging it.
        const auto holdUntilReleased = [&release](platform::WorkProgress&) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!release && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        // Makes a done callback that adds its name to the list, or "error" when the run ended with
        // an exception. The list has no lock, so the test relies on the callbacks running on the
        // window's thread.
        const auto note = [&done](const char* name) {
            return [&done, name](std::exception_ptr error) { done << (error ? "error" : name); };
        };

        // This run can end only by being cancelled, so "second" alone in the list shows both that
        // the new Start cancelled it and that its callback was dropped.
        work.Start(holdUntilCancelled, note("first"));
        QVERIFY(work.Busy());
        work.Start([](platform::WorkProgress&) {}, note("second"));
        QTRY_VERIFY(!work.Busy());
        QCOMPARE(done, QStringList{"second"});

        work.Start(holdUntilCancelled, note("stopped"));
        work.Stop();
        // Stop takes effect at once as far as Busy goes, though the stopped worker may still be on
        // its way out.
        QVERIFY(!work.Busy());
        work.Start(holdUntilReleased, note("released"));
        // Waiting runs the event loop, so a late message from the stopped run is delivered while
        // the next one is held. If it were taken for the new run's end, Busy would turn false or
        // the list would grow.
        QTest::qWait(100);  // the stopped run's word arrives meanwhile
        QVERIFY(work.Busy());
        QCOMPARE(done, QStringList{"second"});
        release = true;
        QTRY_VERIFY(!work.Busy());
        QCOMPARE(done, (QStringList{"second", "released"}));

        // An exception thrown on the worker must reach the callback as an exception pointer and
        // also end the busy state.
        work.Start([](platform::WorkProgress&) { throw std::bad_alloc(); }, note("thrown"));
        QTRY_VERIFY(!work.Busy());
        QCOMPARE(done.last(), QStringLiteral("error"));
    }

    void lineSource() {
        constexpr int kLines = 500;
        const auto lineAt = [](qsizetype i) {
            return QStringLiteral("line %1 _ab").arg(i, 4, 10, QChar(u'0'));
        };
        QString text;
        // Each line gets a line end, the last too, so the text has 501 lines with an empty one at
        // the end. That is why the source is given kLines + 1 and returns an empty string for
        // index 500.
        for (int i = 0; i < kLines; ++i) text += lineAt(i) + QStringLiteral("\r\n");
        // Counts how often the edit asks the source for a line. Calls the test itself makes to
        // lineAt are not counted.
        int made = 0;
        MultiLineEdit whole, source;
        whole.SetText(text);
        source.SetLines({kLines + 1, 13, [&](qsizetype i) {
                             ++made;
                             return i < kLines ? lineAt(i) : QString();
                         }});
        // Both get the same font and size, because their drawings are compared pixel by pixel.
        for (MultiLineEdit* edit : {&whole, &source}) {
            edit->setFont(platform::CDialog::FixedFont());
            edit->resize(120, 200);
        }
        QCOMPARE(source.LineCount(), kLines + 1);
        QCOMPARE(source.Text(u"\r\n"), text);
        // Counts the lines asked for during one drawing of the source edit. Above zero shows that
        // they came from the function; below 40, out of 501, shows that the lines out of view were
        // left alone.
        const auto same = [&](const char* step) {
            made = 0;
            const QImage shown = source.grab().toImage();
            QVERIFY2(shown == whole.grab().toImage(), step);
            QVERIFY2(made > 0 && made < 40, step);
        };
        same("at the start");
        // Does the same to both edits, so that their scroll position, caret and selection stay
        // equal for the next comparison.
        const auto both = [&](const std::function<void(MultiLineEdit&)>& act) {
            act(whole);
            act(source);
        };
        both([](MultiLineEdit& e) {
            // An angle of -120 is one notch of an ordinary wheel towards the user, which scrolls
            // down.
            QWheelEvent wheel(QPointF(20, 20), QPointF(20, 20), {}, QPoint(0, -120), Qt::NoButton,
                              {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(e.viewport(), &wheel);
        });
        QVERIFY(source.FirstVisibleLine() > 0);
        same("wheel");
        // Shift makes this a selection as well as a scroll, so the comparison also covers how
        // selected lines are drawn.
        both([](MultiLineEdit& e) { QTest::keyClick(&e, Qt::Key_PageDown, Qt::ShiftModifier); });
        same("Shift+Page Down");
        both([](MultiLineEdit& e) { e.verticalScrollBar()->setValue(250); });
        both([](MultiLineEdit& e) { e.horizontalScrollBar()->setValue(30); });
        same("scroll bars");
        both([](MultiLineEdit& e) { QTest::keyClick(&e, Qt::Key_End, Qt::ControlModifier); });
        same("Ctrl+End");
        QCOMPARE(source.FirstVisibleLine(), whole.FirstVisibleLine());

        // Copying everything has to fetch lines that were not in view, and must give the same text
        // as the edit that holds it whole.
        QTest::keyClick(&source, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&source, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), whole.Text());

        QTest::keyClick(&source, Qt::Key_Up);
        QTest::keyClick(&source, Qt::Key_End);
        QTest::keyClicks(&source, QStringLiteral("!"));
        QCOMPARE(source.Text(u"\r\n"), text.chopped(2) + QStringLiteral("!\r\n"));
        QCOMPARE(source.LineCount(), kLines + 1);
        made = 0;
        QCOMPARE(source.Line(7), lineAt(7));
        QCOMPARE(made, 0);  // held as lines now
    }
};

// Gives this test a main of its own, so it is built as a program separate from the photo command
// tests.
QTEST_MAIN(PlatformTest)
#include "platform_test.moc"
