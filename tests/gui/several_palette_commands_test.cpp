// The palette commands with several palettes: Undo and Redo, Edit Colour, Load Palette and Save
// Palette work on every palette, against what corvane-cli reads and writes with --palettes; and
// the Palettes window's swatches from the keyboard.
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "modal.h"
#include "platform/picture_view.h"
#include "ui/corvane_dlg.h"
#include "ui/palettes_wnd.h"

using guitest::BoxSeen;
using guitest::Control;

namespace {

tiles::Color Rgb(unsigned rgb) {
    return tiles::MakeColor(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

// Sixteen colours, four palettes, as --palette takes them.
const QString kSixteen = QStringLiteral(
    "102030,405060,708090,A0B0C0,112233,445566,778899,AABBCC,"
    "0F0E0D,0C0B0A,090807,060504,F00000,00F000,0000F0,F0F0F0");

std::vector<tiles::Palette> Palettes(const QStringList& items) {
    std::vector<tiles::Palette> palettes(std::size_t(items.size() / 4));
    for (int k = 0; k < items.size(); ++k)
        palettes[std::size_t(k / 4)][std::size_t(k % 4)] = Rgb(items[k].toUInt(nullptr, 16));
    return palettes;
}

// count colours: those of kSixteen, then greys.
QStringList Colours(int count) {
    QStringList items = kSixteen.split(u',');
    for (int k = int(items.size()); k < count; ++k)
        items << QStringLiteral("%1%1%1").arg(k % 256, 2, 16, QChar('0'));
    return items.mid(0, count);
}

// The colours as a .hex file, one RRGGBB a line, or as a GIMP palette that names them as several
// palettes are exported ("Palette k Color #j").
bool WritePalette(const QString& path, const QStringList& colours, bool named) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (named) file.write("GIMP Palette\nName: named\n#\n");
    for (int k = 0; k < colours.size(); ++k) {
        const unsigned rgb = colours[k].toUInt(nullptr, 16);
        file.write((named ? QStringLiteral("%1 %2 %3\tPalette %4 Color #%5")
                                .arg(rgb >> 16)
                                .arg(rgb >> 8 & 0xFF)
                                .arg(rgb & 0xFF)
                                .arg(k / 4 + 1)
                                .arg(k % 4 + 1)
                          : colours[k])
                       .toLatin1() +
                   "\n");
    }
    return true;
}

QColor QColorOf(tiles::Color c) {
    return QColor(tiles::RedOf(c), tiles::GreenOf(c), tiles::BlueOf(c));
}

QString FocusName() {
    return QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString();
}

}  // namespace

class SeveralPaletteCommandsTest : public QObject {
    Q_OBJECT
    guitest::ScratchFolder m_dir;
    QString m_photo;

    void Load(CCorvaneDlg* w, const QString& path) {
        guitest::AnswerFileDialog(path);
        guitest::Click(Control(w, "IDC_LOAD_IMAGE"));
        QCOMPARE(w->m_fileName, path);
    }
    // Where on the generator window the picture's pixel at (x, y) is shown, at 1×.
    static QPoint OnPicture(CCorvaneDlg* w, int x, int y) {
        auto* view = Control<platform::PictureView>(w, "IDC_PICTURE");
        return view->viewport()->mapTo(w, QPoint(x, y));
    }

  private slots:
    void init() {
        guitest::StartWatchdog();
        QVERIFY(m_dir.Enter());
        QImage photo(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixelColor(x, y, QColor(x * 4, y * 5, 255 - x * 3));
        m_photo = m_dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photo.save(m_photo));
    }
    void cleanup() {
        guitest::CloseAllModal();
        QVERIFY2(guitest::VisibleWindows().isEmpty(), "a window was left open");
        m_dir.Leave();
    }

    // Each change to the palettes is one step of Undo, whichever palette it touches: Palettes ▸,
    // Suggest Colours for them all, and a pick in palette 3; Redo goes forward again.
    void undoAndRedo() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            Load(w, m_photo);
            const std::vector<tiles::Palette> start = w->AllPalettes();
            guitest::ChooseFromWindowMenu(w, {"Palettes", "4"});
            const std::vector<tiles::Palette> four = w->AllPalettes();
            QCOMPARE(four, std::vector<tiles::Palette>(4, start.front()));
            guitest::ChooseFromWindowMenu(w, {"Suggest Colours"});
            const std::vector<tiles::Palette> suggested = w->AllPalettes();
            QVERIFY(suggested != four);
            CPalettesWnd* pw = w->m_palettesWnd;
            guitest::Click(pw, Qt::LeftButton, CPalettesWnd::SwatchRect(2, 1).center());
            guitest::Click(w, Qt::LeftButton, OnPicture(w, 40, 20));
            std::vector<tiles::Palette> picked = suggested;
            picked[2][1] = w->m_image.Pixel(40, 20);
            QVERIFY(picked != suggested);
            QCOMPARE(w->AllPalettes(), picked);

            const auto undo = [w] { guitest::Key(w, Qt::Key_Z, Qt::ControlModifier); };
            const auto redo = [w] { guitest::Key(w, Qt::Key_Y, Qt::ControlModifier); };
            undo();
            QCOMPARE(w->AllPalettes(), suggested);
            undo();
            QCOMPARE(w->AllPalettes(), four);
            redo();
            redo();
            QCOMPARE(w->AllPalettes(), picked);
            QVERIFY(pw->grab().toImage().pixelColor(CPalettesWnd::SwatchRect(2, 1).center()) ==
                    QColorOf(picked[2][1]));
            undo();
            undo();
            undo();
            // Back to one palette: its window goes, and the menu marks 1.
            QCOMPARE(w->AllPalettes(), start);
            QVERIFY(!pw->isVisible());
            guitest::WhenOpen<QMenu>([&](QMenu* menu) {
                QVERIFY(guitest::MenuItem(menu, "Palettes")->menu()->actions()[0]->isChecked());
                QVERIFY(!guitest::MenuItem(menu, "&Edit")->menu()->actions()[0]->isEnabled());
                guitest::Key(menu, Qt::Key_Escape);
            });
            guitest::Click(w, Qt::RightButton, QPoint(400, 500));
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // A double click on a swatch of the Palettes window, or its menu opened on one, edits that
    // palette's colours in the Edit Colour dialog, starting in that swatch's field; OK is one
    // step of Undo, and the other palettes stay as they were.
    void editColour() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::ChooseFromWindowMenu(w, {"Palettes", "2"});
            CPalettesWnd* pw = w->m_palettesWnd;
            const std::vector<tiles::Palette> before = w->AllPalettes();
            QString title, focused, shown;
            guitest::WhenOpen<QDialog>([&](QDialog* dialog) {
                QCOMPARE(dialog->objectName(), QStringLiteral("editColour"));
                title = dialog->windowTitle();
                focused = QApplication::focusWidget()->objectName();
                for (int i = 1; i <= 4; ++i)
                    shown +=
                        Control<QLineEdit>(dialog, qPrintable(QStringLiteral("colour%1").arg(i)))
                            ->text() +
                        u' ';
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("123abc"));
                QTest::keyClick(dialog, Qt::Key_Return);
            });
            QTest::mouseDClick(pw->windowHandle(), Qt::LeftButton, {},
                               CPalettesWnd::SwatchRect(1, 2).center());
            QTRY_COMPARE(focused, QStringLiteral("colour3"));
            // The button let go, as a person does, begins no pick.
            QTest::mouseRelease(pw->windowHandle(), Qt::LeftButton, {},
                                CPalettesWnd::SwatchRect(1, 2).center());
            QCOMPARE(title, QStringLiteral("Edit Colour: Palette 2"));
            QCOMPARE(shown, QStringLiteral("FFFFFF F0F420 5098D0 E09028 "));
            QCOMPARE(w->m_pickIndex, 0);
            std::vector<tiles::Palette> edited = before;
            edited[1][2] = Rgb(0x123ABC);
            QCOMPARE(w->AllPalettes(), edited);

            guitest::WhenOpen<QDialog>([&](QDialog* dialog) {
                title = dialog->windowTitle();
                focused = QApplication::focusWidget()->objectName();
                dialog->reject();
            });
            guitest::ChooseFromWindowMenu(pw, {"Edit Colour\u2026"},
                                          CPalettesWnd::SwatchRect(1, 3).center());
            QTRY_COMPARE(focused, QStringLiteral("colour4"));
            QCOMPARE(title, QStringLiteral("Edit Colour: Palette 2"));
            QCOMPARE(w->AllPalettes(), edited);
            guitest::Key(w, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(w->AllPalettes(), before);
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Save Palette writes every palette in the bytes --export-palette writes for them, in every
    // format, and Load Palette reads them back: a .gpl exported with several palettes gives
    // their number, as the command line takes it; other files fill the palettes there are.
    void saveAndLoad_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("countFirst");  // Palettes ▸ before loading, or empty
        QTest::newRow("gpl, its number of palettes") << "gpl" << QString();
        QTest::newRow("gpl, over 8 palettes") << "gpl"
                                              << "8";
        QTest::newRow("pal") << "pal"
                             << "4";
        QTest::newRow("act") << "act"
                             << "4";
        QTest::newRow("hex") << "hex"
                             << "4";
    }
    void saveAndLoad() {
        QFETCH(QString, extension);
        QFETCH(QString, countFirst);
        // The same name in folders of their own, as the formats that keep a name take the file's.
        QVERIFY(QDir(m_dir.path()).mkpath("cli"));
        const QString cliFile = m_dir.filePath("cli/palettes." + extension);
        const QString saved = m_dir.filePath("palettes." + extension);
        QVERIFY(guitest::Generate(
            QStringLiteral(CORVANE_CLI), "--sample",
            {"--palette", kSixteen, "--export-palette", cliFile, "-o", "/dev/null"}));
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            if (!countFirst.isEmpty()) guitest::ChooseFromWindowMenu(w, {"Palettes", countFirst});
            const std::vector<tiles::Palette> before = w->AllPalettes();
            guitest::AnswerFileDialog(cliFile);
            guitest::ChooseFromWindowMenu(w, {"Load Palette\u2026"});
            QCOMPARE(w->AllPalettes(), Palettes(kSixteen.split(u',')));
            QVERIFY(w->m_palettesWnd && w->m_palettesWnd->isVisible());
            BoxSeen box;
            guitest::AnswerFileDialog(saved, [&](QFileDialog*) { guitest::AnswerBox(&box); });
            guitest::ChooseFromWindowMenu(w, {"Save Palette\u2026"});
            QCOMPARE(box.text, QStringLiteral("Save to file complete."));
            guitest::Key(w, Qt::Key_Z, Qt::ControlModifier);  // the load was one step
            QCOMPARE(w->AllPalettes(), before);
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(guitest::ReadAll(saved), guitest::ReadAll(cliFile));
    }

    // A file that holds no whole number of palettes of four, or fewer than the palettes there
    // are, is refused with its count and changes nothing; one that holds more fills them with a
    // warning. With one palette a file is read as before: its first four colours. A file named
    // as several palettes are exported gives their number, up to the 64 the window draws.
    void colourCounts_data() {
        QTest::addColumn<QString>("palettes");
        QTest::addColumn<int>("colours");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("said");  // after the file's path; empty for no box
        QTest::addColumn<int>("drawn");     // the palettes then, 0 when nothing changes
        QTest::newRow("6 colours, 4 palettes")
            << "4" << 6 << false
            << "cannot be used as 4 palettes: the palette holds 6 colours, no whole number of "
               "palettes of four."
            << 0;
        QTest::newRow("8 colours, 4 palettes")
            << "4" << 8 << false
            << "cannot be used as 4 palettes: the palette holds 8 colours, and 4 "
               "palettes need 16."
            << 0;
        QTest::newRow("16 colours, 4 palettes") << "4" << 16 << false << QString() << 4;
        QTest::newRow("20 colours, 4 palettes")
            << "4" << 20 << false << "the palette holds 20 colours; the first 16 are used." << 4;
        QTest::newRow("6 colours, 1 palette")
            << "1" << 6 << false << "the palette holds 6 colours; the first four are used." << 1;
        QTest::newRow("3 palettes named") << "8" << 12 << true << QString() << 3;
        QTest::newRow("65 palettes named")
            << "2" << 260 << true
            << "holds 65 palettes, and the window draws up to 64; corvane-cli --palette-file "
               "takes them all."
            << 0;
    }
    void colourCounts() {
        QFETCH(QString, palettes);
        QFETCH(int, colours);
        QFETCH(bool, named);
        QFETCH(QString, said);
        QFETCH(int, drawn);
        // Markers in the name stay as they are in the messages.
        const QString file = m_dir.filePath(named ? "colours %1%2.gpl" : "colours %1%2.hex");
        QVERIFY(WritePalette(file, Colours(colours), named));
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::ChooseFromWindowMenu(w, {"Palettes", palettes});
            const std::vector<tiles::Palette> before = w->AllPalettes();
            // A box is answered only where one is due: an answer armed for none would wait on,
            // past this row, and record the next row's box into this one's finished frame.
            BoxSeen box;
            guitest::AnswerFileDialog(file, [&](QFileDialog*) {
                if (!said.isEmpty()) guitest::AnswerBox(&box);
            });
            guitest::ChooseFromWindowMenu(w, {"Load Palette\u2026"});
            QCOMPARE(box.shown, !said.isEmpty());
            if (box.shown) QCOMPARE(box.text, file + u' ' + said);
            if (box.shown && drawn == 0) QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(w->AllPalettes(), drawn ? Palettes(Colours(4 * drawn)) : before);
            QCOMPARE(w->m_palettesWnd && w->m_palettesWnd->isVisible(),
                     (drawn ? drawn : palettes.toInt()) > 1);
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Tab and the arrow keys walk over the swatches, the focused one framed; each has a name and
    // its value for the accessibility tree. Space begins picking its colour, Enter edits its
    // palette, Shift+F10 opens the window menu on it.
    void keyboard() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            Load(w, m_photo);
            guitest::ChooseFromWindowMenu(w, {"Palettes", "32"});
            CPalettesWnd* pw = w->m_palettesWnd;
            guitest::Key(pw, Qt::Key_Tab);  // the window takes the focus, and Tab moves it on
            QCOMPARE(FocusName(), QStringLiteral("Palette 1, Color #2"));
            const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
                {Qt::Key_Right, {}},
                {Qt::Key_Down, {}},
                {Qt::Key_Right, {}},
                {Qt::Key_Right, {}},
                {Qt::Key_Left, {}},
                {Qt::Key_Up, {}},
                {Qt::Key_Tab, Qt::ShiftModifier},
                {Qt::Key_Down, {}},
                {Qt::Key_Down, {}}};
            const char* const expected[] = {
                "Palette 1, Color #3",  "Palette 2, Color #3", "Palette 2, Color #4",
                "Palette 18, Color #1", "Palette 2, Color #4", "Palette 1, Color #4",
                "Palette 1, Color #3",  "Palette 2, Color #3", "Palette 3, Color #3"};
            for (std::size_t k = 0; k < std::size(keys); ++k) {
                guitest::Key(pw, keys[k].first, keys[k].second);
                QCOMPARE(FocusName(), QString::fromLatin1(expected[k]));
            }
            // The frame stands a pixel clear of the focused swatch, and of no other.
            const auto framed = [pw](int p, int k) {
                const QRect swatch = CPalettesWnd::SwatchRect(p, k);
                return pw->grab().toImage().pixelColor(swatch.left() - 2, swatch.center().y()) ==
                       pw->palette().color(QPalette::Highlight);
            };
            QVERIFY(framed(2, 2));
            QVERIFY(!framed(2, 1));
            QVERIFY(!framed(1, 2));

            QAccessibleInterface* focus =
                QAccessible::queryAccessibleInterface(QApplication::focusWidget());
            QVERIFY(focus);
            QCOMPARE(focus->text(QAccessible::Name), QStringLiteral("Palette 3, Color #3"));
            QCOMPARE(focus->text(QAccessible::Description), QStringLiteral("5098D0"));

            guitest::Key(pw, Qt::Key_Space);
            QCOMPARE(w->m_pickPalette, 2);
            QCOMPARE(w->m_pickIndex, 3);
            QTest::mouseMove(w->windowHandle(), OnPicture(w, 10, 10));
            QTRY_COMPARE(w->m_morePalettes[1][2], w->m_image.Pixel(10, 10));
            guitest::Key(pw, Qt::Key_Escape);
            QCOMPARE(w->m_pickIndex, 0);
            QCOMPARE(w->m_morePalettes[1][2], Rgb(0x5098D0));

            QString title, focused;
            const auto note = [&](QDialog* dialog) {
                title = dialog->windowTitle();
                focused = QApplication::focusWidget()->objectName();
                dialog->reject();
            };
            guitest::WhenOpen<QDialog>(note);
            guitest::Key(pw, Qt::Key_Return);
            QTRY_COMPARE(focused, QStringLiteral("colour3"));
            QCOMPARE(title, QStringLiteral("Edit Colour: Palette 3"));

            guitest::Key(pw, Qt::Key_Right);
            focused.clear();
            guitest::WhenOpen<QMenu>([](QMenu* menu) {
                guitest::Click(
                    menu, Qt::LeftButton,
                    menu->actionGeometry(guitest::MenuItem(menu, "Edit Colour\u2026")).center());
            });
            guitest::WhenOpen<QDialog>(note, 20000);
            guitest::Key(pw, Qt::Key_F10, Qt::ShiftModifier);
            QTRY_COMPARE(focused, QStringLiteral("colour4"));
            QCOMPARE(title, QStringLiteral("Edit Colour: Palette 3"));
            guitest::Key(w, Qt::Key_Escape);
        });
    }
};

QTEST_MAIN(SeveralPaletteCommandsTest)
#include "several_palette_commands_test.moc"
