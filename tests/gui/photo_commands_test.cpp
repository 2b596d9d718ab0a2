// The window menu's photo commands: Suggest Colours, Matching, Dithering and Show Result, driven
// from the menu as a person would, against what corvane-cli makes of the same picture with
// --palette auto, --match and --dither.
#include <atomic>
#include <chrono>
#include <thread>

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "modal.h"
#include "platform/busy_work.h"
#include "platform/colorref.h"
#include "platform/picture_view.h"
#include "ui/corvane_dlg.h"
#include "ui/two_bit_bitmap.h"

using guitest::Control;

using guitest::BoxSeen;

namespace {

// Builds a palette by value from the window's four colour fields, so one taken before a command
// can be compared with the fields after it, and the test can use the library's RedOf, GreenOf and
// BlueOf on it.
tiles::Palette Colors(CCorvaneDlg* w) {
    return {platform::ToColor(w->m_color1), platform::ToColor(w->m_color2),
            platform::ToColor(w->m_color3), platform::ToColor(w->m_color4)};
}

}  // namespace

// The tests share m_dir and m_photo and otherwise stand alone. Those that compare output run the
// command line first, then do the same through the window and compare bytes or pixels. A failed
// QVERIFY or QCOMPARE returns from the function it stands in, so inside a lambda it ends that
// lambda and not the whole test.
class PhotoCommandsTest : public QObject {
    Q_OBJECT
  private:
    // Holds the photo and what the command line and the window write, and is deleted with the test
    // object. Files stay from one data row to the next, which is why the tests remove the saved
    // file before a run.
    QTemporaryDir m_dir;
    QString m_photo;  // a smooth gradient of many colours, where the choices tell

    // The dialog's answer has to be arranged before the click that opens the dialog, and the file
    // name is checked as soon as the click returns. A failed check leaves Load but not its caller.
    void Load(CCorvaneDlg* w) {
        guitest::AnswerFileDialog(m_photo);
        guitest::Click(Control(w, "IDC_LOAD_IMAGE"));
        QCOMPARE(w->m_fileName, m_photo);
    }

  private slots:
    // Qt Test runs this once, before the first test, so m_photo is set for all of them.
    void initTestCase() {
        QImage photo(70, 45, QImage::Format_RGB32);
        // Red runs from 0 at x = 0 to 69 * 255 / 69 = 255 at the right edge and green from 0 to
        // 255 down the 45 rows, while blue falls from 255 to 255 - 69 * 3 = 48. A wider picture
        // would need a new blue term: past x = 85 it would go below zero.
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixelColor(x, y, QColor(x * 255 / 69, y * 255 / 44, 255 - x * 3));
        m_photo = m_dir.filePath(QStringLiteral("photo.png"));
        // PNG is lossless, so the window and the command line start from the same pixels and their
        // outputs can be compared byte for byte.
        QVERIFY(photo.save(m_photo));
    }

    // Qt Test calls this after each test function and each data row, so a test that leaves a
    // window open fails itself and not a later one.
    void cleanup() { QVERIFY(guitest::VisibleWindows().isEmpty()); }

    // After About: Suggest Colours, the two submenus with today's rule checked, Show Result.
    void menuItems() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            // The handler is registered before the right click further down that brings up the
            // menu; the checks then run while the menu is open.
            guitest::WhenOpen<QMenu>([](QMenu* menu) {
                QStringList texts;
                for (QAction* action : menu->actions())
                    texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
                // QAction::text() keeps the mnemonic ampersands, so the list pins the access keys
                // as well as the wording and the order. Submenus appear by their titles like any
                // other entry.
                QCOMPARE(texts,
                         (QStringList{
                             "&Close", "-", "&About Corvane...", "-", "&Edit", "Edit Colour\u2026",
                             "Load Palette\u2026", "Save Palette\u2026", "-", "Suggest Colours",
                             "Pack Picture's Colours", "Palettes", "Matching", "Dithering",
                             "Show &Result", "-", "Unique Tiles", "Mirrored Tiles Count as One"}));
                // Reads a submenu's actions without opening it and marks the checked ones with a
                // star, so one comparison covers both the entries and the rule in use.
                auto checked = [&](const QString& sub) {
                    QStringList items;
                    for (QAction* a : guitest::MenuItem(menu, sub)->menu()->actions())
                        items << a->text() + (a->isChecked() ? "*" : "");
                    return items;
                };
                QCOMPARE(checked("Matching"), (QStringList{"RGB*", "Perceptual"}));
                // The empty entry is the separator before Strength: this helper adds an action's
                // text as it is, while the list of the main menu writes a separator as "-".
                QCOMPARE(checked("Dithering"),
                         (QStringList{"None*", "Floyd\u2013Steinberg", "Atkinson", "Ordered", "",
                                      "&Strength\u2026"}));
                QVERIFY(guitest::MenuItem(menu, "Show &Result")->isCheckable());
                QVERIFY(!guitest::MenuItem(menu, "Show &Result")->isChecked());
                // Closes the menu; the Escape after the right click is for the window itself.
                guitest::Key(menu, Qt::Key_Escape);
            });
            guitest::Click(w, Qt::RightButton, QPoint(400, 500));
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Over the memory budget Suggest Colours and Show Result say why and change nothing: the
    // swatches stay, the picture area shows the photo and Show Result is unchecked.
    void overMemoryBudget_data() {
        // The command must be the menu text with its ampersand, because the test looks the action
        // up by it and also picks the memory budget by it.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("detail");
        QTest::newRow("Suggest Colours")
            << "Suggest Colours"
            << "choosing a palette before the conversion: the picture decoded whole and its rows "
               "read 16 at a time need about 3.8 MiB, over the memory budget of 1 MiB";
        QTest::newRow("Show Result") << "Show &Result"
                                     << "the picture decoded whole, the outputs held whole and a "
                                        "band of 5 tiles across need about 57 KiB, over the "
                                        "memory budget of 16 KiB";
    }
    void overMemoryBudget() {
        QFETCH(QString, command);
        QFETCH(QString, detail);
        // Declared outside the lambda because AnswerBox fills it through a pointer and its text
        // and detail are read after RunGenerator returns.
        BoxSeen box;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            Load(w);
            // The budgets are 16 << 10 = 16384 bytes and 1 << 20 = 1048576 bytes, the 16 KiB and 1
            // MiB named in the expected details. Show Result needs a smaller one, since its 57 KiB
            // would fit in 1 MiB. Setting the budget after Load leaves the loading itself under
            // the window's own budget.
            w->m_memoryBudget = command == "Show &Result" ? 16 << 10 : 1 << 20;
            const tiles::Palette before = Colors(w);
            guitest::WhenOpen<QMenu>([&](QMenu* menu) {
                // The box is answered by a handler set up just before the click that causes it.
                // The click goes to the middle of the entry's rectangle in the menu, as a mouse
                // would.
                guitest::AnswerBox(&box);
                guitest::Click(menu, Qt::LeftButton,
                               menu->actionGeometry(guitest::MenuItem(menu, command)).center());
            });
            guitest::Click(w, Qt::RightButton, QPoint(400, 500));
            // The box may come after the menu click has returned, so this keeps events running
            // until it has been seen. The state checks below would prove nothing if they ran
            // before the command had failed.
            QTRY_VERIFY(box.shown);
            QVERIFY(Colors(w) == before);
            QVERIFY(!w->m_showResult);
            QVERIFY(w->m_result.Empty());
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(box.text, QStringLiteral("Failed to create image...  Aborting..."));
        // Only the start of the detail is compared, so text after the expected part does not
        // matter; on failure the whole detail is printed.
        QVERIFY2(box.detail.startsWith(detail), qPrintable(box.detail));
    }

    // The swatches become the colours --palette auto chooses for the same picture and tile
    // counts, from the pixels the counts cover (fewer tiles crop the picture, more pad it), and
    // Generate then saves the command line's bytes.
    void suggestColours_data() {
        QTest::addColumn<QString>("xTiles");  // empty: the counts the picture gives
        QTest::addColumn<QString>("yTiles");
        QTest::newRow("the picture's counts") << ""
                                              << "";
        // The memory message above gives this picture as 5 tiles across, so 2 and 3 across cut
        // columns off and 10 goes past its right edge. The last row mixes the two, to catch a
        // mix-up of the directions.
        QTest::newRow("cropped") << "2"
                                 << "2";
        QTest::newRow("padded") << "10"
                                << "7";
        QTest::newRow("cropped across, padded down") << "3"
                                                     << "9";
    }
    void suggestColours() {
        QFETCH(QString, xTiles);
        QFETCH(QString, yTiles);
        const QString hex = m_dir.filePath(QStringLiteral("auto.hex"));
        const QString cliDat = m_dir.filePath(QStringLiteral("auto.dat"));
        const QString saved = m_dir.filePath(QStringLiteral("suggested.dat"));
        // The rows share this file name. Without the removal, a save that did nothing could leave
        // the previous row's file to be compared.
        QFile::remove(saved);
        QStringList counts;
        // The two counts go together: xTiles alone decides whether either is passed, so a row has
        // to give both or neither.
        if (!xTiles.isEmpty()) counts = {"-x", xTiles, "-y", yTiles};
        // One run writes both the palette and the data, so the colours and the bytes expected from
        // the window belong to the same conversion.
        QVERIFY(guitest::Generate(
            QStringLiteral(CORVANE_CLI), m_photo,
            counts + QStringList{"--palette", "auto", "--export-palette", hex, "-o", cliDat}));
        // The file has one colour to a line. Skipping empty parts keeps the final line end from
        // adding an entry that the window's four colours could not match.
        QStringList expected =
            QString::fromLatin1(guitest::ReadAll(hex)).split('\n', Qt::SkipEmptyParts);
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            Load(w);
            if (!xTiles.isEmpty()) {
                // The first pair names its type so that the list's type can be deduced; the second
                // takes the same type. The counts are typed after Load, to replace those the
                // picture gave.
                for (auto [box, text] :
                     {std::pair{"IDC_X_TILES", xTiles}, {"IDC_Y_TILES", yTiles}}) {
                    auto* edit = Control<QLineEdit>(w, box);
                    edit->setFocus();
                    // With the old count selected, typing replaces it; otherwise the new digits
                    // would be added to the ones already there.
                    edit->selectAll();
                    QTest::keyClicks(edit, text);
                }
            }
            guitest::ChooseFromWindowMenu(w, {"Suggest Colours"});
            const tiles::Palette colors = Colors(w);
            QStringList got;
            // Writes the bytes of the colour from the lowest up, two digits each: bits 0x563412
            // become "123456", the order of the exported file. The last byte is not masked, so
            // this relies on nothing being set above bit 23.
            for (tiles::Color c : colors)
                got << QStringLiteral("%1").arg(tiles::BitsOf(c) & 0xFF, 2, 16, QChar('0')) +
                           QStringLiteral("%1").arg(tiles::BitsOf(c) >> 8 & 0xFF, 2, 16,
                                                    QChar('0')) +
                           QStringLiteral("%1").arg(tiles::BitsOf(c) >> 16, 2, 16, QChar('0'));
            QCOMPARE(got, expected);
            // And the swatch shows it.
            const QColor drawn =
                w->grab().toImage().pixelColor(CCorvaneDlg::kSwatchOrigins[3] + QPoint(7, 7));
            // Index 3 is the fourth colour in both the swatch origins and the palette. Looking at
            // a drawn pixel catches a command that sets the fields but leaves the window
            // unpainted.
            QCOMPARE(drawn, QColor(tiles::RedOf(colors[3]), tiles::GreenOf(colors[3]),
                                   tiles::BlueOf(colors[3])));
            // Registered before Generate is clicked. The data window must be active before it gets
            // input, and the message box handler is set while the file dialog is still open, so
            // that it is ready for the box that follows.
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* data) {
                QVERIFY(guitest::WaitActive(data));
                guitest::BoxSeen box;
                guitest::AnswerFileDialog(saved, [&](QFileDialog*) { guitest::AnswerBox(&box); });
                guitest::Click(Control(data, "IDC_SAVE_DATA"));
                guitest::Key(data, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(guitest::ReadAll(saved), guitest::ReadAll(cliDat));
    }

    // Show Result is made on a worker: the window takes input meanwhile, with the busy cursor,
    // and a new change cancels the result being made for one that shows the new choice.
    void showResultOffTheWindowsThread() {
        const QString preview = m_dir.filePath(QStringLiteral("atkinson.png"));
        // The command line converts its sample here because the test loads no photo and works on
        // the picture the window starts with. The data goes to /dev/null, as only the preview is
        // compared.
        QVERIFY(
            guitest::Generate(QStringLiteral(CORVANE_CLI), QStringLiteral("--sample"),
                              {"--dither", "atkinson", "--preview", preview, "-o", "/dev/null"}));
        // QImage's comparison takes the pixel format into account, so both sides are brought to
        // RGB32 before they are compared.
        const QImage expected = QImage(preview).convertToFormat(QImage::Format_RGB32);
        // The first result is held until it is cancelled; the ones after run freely.
        std::atomic<int> runs{0};
        platform::SetWorkStartHook([&runs](platform::WorkProgress& progress) {
            // runs++ yields the old value: the first run sees 0 and waits for its cancellation,
            // the second sees 1 and returns at once. The counter is atomic because the hook runs
            // on a worker while the test reads it on the window's thread.
            if (runs++ > 0) return;
            while (!progress.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            auto* view = Control<platform::PictureView>(w, "IDC_PICTURE");
            const QImage photo = view->Picture().convertToFormat(QImage::Format_RGB32);
            guitest::Key(w, Qt::Key_R, Qt::ControlModifier);  // Show Result
            QVERIFY(w->m_showResult);
            // These checks follow the key press without waiting. They can rely on the result being
            // pending because the hook holds the first run.
            QVERIFY(w->ResultPending());
            QCOMPARE(w->cursor().shape(), Qt::BusyCursor);
            // The window goes on: a pick starts and is cancelled, the photo still shown.
            guitest::Click(Control(w, "IDC_PICK_COLOR1"));
            // m_pickIndex is the number of the colour being picked, counted from 1, and 0 when no
            // pick is going on.
            QCOMPARE(w->m_pickIndex, 1);
            guitest::Key(w, Qt::Key_Escape);
            QCOMPARE(w->m_pickIndex, 0);
            QCOMPARE(view->Picture().convertToFormat(QImage::Format_RGB32), photo);
            guitest::ChooseFromWindowMenu(w, {"Dithering", "Atkinson"});
            QTRY_VERIFY(!w->ResultPending());
            // Exactly two runs: the one started by the key, now cancelled, and the one started by
            // the dithering choice. A third would mean that one choice started the work twice.
            QCOMPARE(runs.load(), 2);
            QCOMPARE(view->Picture().convertToFormat(QImage::Format_RGB32),
                     expected.copy(QRect(QPoint(0, 0), photo.size())));
            QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
            guitest::Key(w, Qt::Key_Escape);
        });
        // The hook outlives the test unless it is cleared, and it refers to the local counter. A
        // failed check in the lambda above leaves only the lambda, so this line is still reached.
        platform::SetWorkStartHook({});
    }

    // A result that takes long shows a progress dialog that leaves the window usable; its
    // Cancel shows the photo again with Show Result off.
    void showResultCancelled() {
        // Here every run waits for its cancellation, so the work cannot finish by itself before
        // the progress dialog comes up, and only a cancellation can end it.
        platform::SetWorkStartHook([](platform::WorkProgress& progress) {
            while (!progress.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            auto* view = Control<platform::PictureView>(w, "IDC_PICTURE");
            const QImage photo = view->Picture().convertToFormat(QImage::Format_RGB32);
            guitest::ChooseFromWindowMenu(w, {"Show &Result"});
            QProgressDialog* dialog = nullptr;
            // The search is repeated on each try because the dialog appears some time after the
            // command. The null check comes first, so isVisible is not called until there is a
            // dialog.
            QTRY_VERIFY((dialog = w->findChild<QProgressDialog*>("latestWorkProgress")) &&
                        dialog->isVisible());
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Showing the result"));
            QCOMPARE(QApplication::activeModalWidget(), w);  // not modal
            guitest::Click(Control(w, "IDC_PICK_COLOR2"));
            QCOMPARE(w->m_pickIndex, 2);
            // Looked up by type alone, which is enough because a QProgressDialog has the cancel
            // button as its one push button.
            auto* cancel = dialog->findChild<QPushButton*>();
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
            // Waits for the dialog to be gone as a child of the window, not merely hidden; the
            // checks after it then see the state the cancellation left.
            QTRY_VERIFY(!w->findChild<QProgressDialog*>("latestWorkProgress"));
            QVERIFY(!w->ResultPending());
            QVERIFY(!w->m_showResult);
            QCOMPARE(view->Picture().convertToFormat(QImage::Format_RGB32), photo);
            QCOMPARE(w->m_pickIndex, 2);  // the pick goes on
            // Two presses: the first ends the pick that is still going on, the second reaches the
            // window.
            guitest::Key(w, Qt::Key_Escape);
            guitest::Key(w, Qt::Key_Escape);
        });
        // Left in place, the hook would hold the work of later tests too, and their waits for a
        // finished result would time out.
        platform::SetWorkStartHook({});
    }

    // Generate shows, and Save writes, the bytes corvane-cli writes with the same choice.
    void generateAndSave_data() {
        // The first two entries are the submenu and the choice in it. A third, when there is one,
        // is the strength to type and not a menu entry.
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("Perceptual")
            << QStringList{"Matching", "Perceptual"} << QStringList{"--match", "oklab"};
        QTest::newRow("Floyd-Steinberg") << QStringList{"Dithering", "Floyd\u2013Steinberg"}
                                         << QStringList{"--dither", "floyd-steinberg"};
        QTest::newRow("Atkinson") << QStringList{"Dithering", "Atkinson"}
                                  << QStringList{"--dither", "atkinson"};
        QTest::newRow("Ordered") << QStringList{"Dithering", "Ordered"}
                                 << QStringList{"--dither", "ordered"};
        // The strength typed into Dithering ▸ Strength…, then the kind chosen.
        QTest::newRow("Floyd-Steinberg at 40 %")
            << QStringList{"Dithering", "Floyd\u2013Steinberg", "40"}
            << QStringList{"--dither", "floyd-steinberg", "--dither-strength", "40"};
    }
    void generateAndSave() {
        QFETCH(QStringList, menu);
        QFETCH(QStringList, options);
        const QString cliDat = m_dir.filePath(QStringLiteral("cli.dat"));
        const QString saved = m_dir.filePath(QStringLiteral("saved.dat"));
        QFile::remove(saved);
        QVERIFY(guitest::Generate(QStringLiteral(CORVANE_CLI), m_photo,
                                  options + QStringList{"-o", cliDat}));
        const QByteArray expected = guitest::ReadAll(cliDat);
        // The choice matters on this picture: the exact rule gives other bytes.
        const QString plain = m_dir.filePath(QStringLiteral("plain.dat"));
        QVERIFY(guitest::Generate(QStringLiteral(CORVANE_CLI), m_photo, {"-o", plain}));
        QVERIFY(expected != guitest::ReadAll(plain));
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            Load(w);
            // The strength is set before the kind is chosen. The bytes compared later therefore
            // also show that choosing a kind keeps the strength.
            if (menu.size() > 2) {
                // It starts at the strength in use, the command line's default.
                const int start = w->m_matching.strength;
                guitest::WhenOpen<QInputDialog>([&](QInputDialog* dialog) {
                    QCOMPARE(dialog->intValue(), start);
                    QCOMPARE(dialog->intMinimum(), 0);
                    QCOMPARE(dialog->intMaximum(), 100);
                    auto* spin = dialog->findChild<QSpinBox*>();
                    QVERIFY(spin);
                    // Selecting the old number first makes the typed one replace it; Return then
                    // accepts the dialog.
                    spin->selectAll();
                    QTest::keyClicks(spin, menu[2]);
                    QTest::keyClick(dialog, Qt::Key_Return);
                });
                guitest::ChooseFromWindowMenu(w, {"Dithering", "&Strength\u2026"});
                QCOMPARE(w->m_matching.strength, menu[2].toInt());
            }
            // mid(0, 2) returns a list of two whole and drops the "40" from a list of three,
            // leaving the path through the menu.
            guitest::ChooseFromWindowMenu(w, menu.mid(0, 2));
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* data) {
                QVERIFY(guitest::WaitActive(data));
                // The data window's own bytes are checked before saving, so a failure tells a
                // wrong conversion from a wrong save.
                QCOMPARE(QByteArray::fromStdString(data->m_data), expected);
                guitest::BoxSeen box;
                guitest::AnswerFileDialog(saved, [&](QFileDialog*) { guitest::AnswerBox(&box); });
                guitest::Click(Control(data, "IDC_SAVE_DATA"));
                guitest::Key(data, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            // Closing the data window must not take the main window with it.
            QVERIFY(guitest::StaysOpen(w));
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(guitest::ReadAll(saved), expected);
    }

    // Show Result shows the picture as converted, at the zoom it had; it follows a colour
    // being picked, which still takes the photo's pixel; shown again, the photo comes back.
    void showResult() {
        const QString preview = m_dir.filePath(QStringLiteral("ordered.png"));
        QVERIFY(
            guitest::Generate(QStringLiteral(CORVANE_CLI), QStringLiteral("--sample"),
                              {"--dither", "ordered", "--preview", preview, "-o", "/dev/null"}));
        const QImage expected = QImage(preview).convertToFormat(QImage::Format_RGB32);
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            auto* view = Control<platform::PictureView>(w, "IDC_PICTURE");
            const QImage photo = view->Picture().convertToFormat(QImage::Format_RGB32);
            // Set before the result is shown, so the later checks can tell whether exchanging the
            // picture resets the zoom.
            view->SetZoom(2.0);
            guitest::ChooseFromWindowMenu(w, {"Dithering", "Ordered"});
            // With Show Result off, a new dithering choice must leave the picture area alone.
            QCOMPARE(view->Picture().convertToFormat(QImage::Format_RGB32), photo);
            guitest::ChooseFromWindowMenu(w, {"Show &Result"});
            QTRY_VERIFY(!w->ResultPending());
            QCOMPARE(view->Zoom(), 2.0);
            const QImage shown = view->Picture().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(shown.size(), photo.size());
            // Compares the part of the preview that has the photo's size, taken from its top left
            // corner.
            QCOMPARE(shown, expected.copy(QRect(QPoint(0, 0), photo.size())));

            // Picking Color #1 over the result: the photo's pixel, and the result follows.
            guitest::Click(Control(w, "IDC_PICK_COLOR1"));
            // The point is in the window's coordinates: the view's corner plus (40, 30), which at
            // zoom 2 is pixel (40 / 2, 30 / 2) = (20, 15) of the picture.
            const QPoint at = view->geometry().topLeft() + QPoint(40, 30);
            // Moving the pointer is enough to take the colour; the click further down ends the
            // pick. The move goes to the window's handle, so Qt finds the receiving widget as it
            // does for a real mouse.
            QTest::mouseMove(w->windowHandle(), at);
            const QPoint pixel(20, 15);  // at 2×
            QCOMPARE(QColor(platform::GetRValue(w->m_color1), platform::GetGValue(w->m_color1),
                            platform::GetBValue(w->m_color1)),
                     photo.pixelColor(pixel));
            QTRY_VERIFY(view->Picture().convertToFormat(QImage::Format_RGB32) != shown);
            QCOMPARE(view->Zoom(), 2.0);
            guitest::Click(w, Qt::LeftButton, at);

            // Waits for the result of the last colour change, so that no run is under way when the
            // photo is asked for again.
            QTRY_VERIFY(!w->ResultPending());
            guitest::ChooseFromWindowMenu(w, {"Show &Result"});
            QCOMPARE(view->Picture().convertToFormat(QImage::Format_RGB32), photo);
            QCOMPARE(view->Zoom(), 2.0);
            guitest::Key(w, Qt::Key_Escape);
        });
    }
};

// Supplies main with a QApplication. The moc include after it is needed because the Q_OBJECT class
// is declared in a source file and not in a header.
QTEST_MAIN(PhotoCommandsTest)
#include "photo_commands_test.moc"
