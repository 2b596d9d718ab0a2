// The palette as data in the generator window: Edit Colour, Load Palette and Save Palette with
// the command line's palette files, and the swatches' values in tooltips and the accessibility
// tree, beside the names of the controls that have no text of their own.
#include <QAccessible>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include "modal.h"
#include "platform/colorref.h"
#include "ui/corvane_dlg.h"

using guitest::BoxSeen;
using guitest::Control;

namespace {

bool Cli(const QStringList& arguments) {
    QProcess cli;
    cli.start(QStringLiteral(CORVANE_CLI), arguments);
    return cli.waitForFinished(60000) && cli.exitStatus() == QProcess::NormalExit &&
           cli.exitCode() == 0;
}

// The colours as --palette writes them.
QString Hex(CCorvaneDlg* w) {
    QStringList items;
    for (platform::COLORREF c : {w->m_color1, w->m_color2, w->m_color3, w->m_color4})
        items << QStringLiteral("%1%2%3")
                     .arg(platform::GetRValue(c), 2, 16, QChar('0'))
                     .arg(platform::GetGValue(c), 2, 16, QChar('0'))
                     .arg(platform::GetBValue(c), 2, 16, QChar('0'))
                     .toUpper();
    return items.join(u',');
}

// Opens the window menu with a right click on the background and clicks the item.
void Choose(CCorvaneDlg* w, const QString& text) {
    guitest::WhenOpen<QMenu>([text](QMenu* menu) {
        for (QAction* item : menu->actions())
            if (item->text() == text) {
                guitest::Click(menu, Qt::LeftButton, menu->actionGeometry(item).center());
                return;
            }
        QTest::qFail("no such item", __FILE__, __LINE__);
        menu->close();
    });
    guitest::Click(w, Qt::RightButton, QPoint(400, 500));
}

// Types the four fields of Edit Colour (a null string leaves a field as it is) and presses OK;
// with a box to answer, the dialog stays open and is cancelled.
void EditColours(CCorvaneDlg* w, const QStringList& typed, BoxSeen* box = nullptr) {
    guitest::WhenOpen<QDialog>([typed, box](QDialog* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("editColour"));
        for (int i = 0; i < 4; ++i) {
            if (typed[i].isNull()) continue;
            auto* field =
                Control<QLineEdit>(dialog, qPrintable(QStringLiteral("colour%1").arg(i + 1)));
            field->setFocus();
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, typed[i]);
        }
        if (box) {
            guitest::AnswerBox(box);
            QTest::keyClick(dialog, Qt::Key_Return);
            // Still open: what was typed can be mended, or the dialog cancelled.
            QVERIFY(dialog->isVisible());
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    Choose(w, QStringLiteral("Edit Colour\u2026"));
}

}  // namespace

class PaletteCommandsTest : public QObject {
    Q_OBJECT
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

    // Typed values, in the forms --palette takes, change the colours as one step of Undo; a
    // value that is no colour is said and changes nothing.
    void editColour() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            const QString start = Hex(w);
            QCOMPARE(start, QStringLiteral("FFFFFF,F0F420,5098D0,E09028"));
            EditColours(w, {{}, "#123abc", {}, " f0f "});
            QCOMPARE(Hex(w), QStringLiteral("FFFFFF,123ABC,5098D0,FF00FF"));
            guitest::Key(w, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(Hex(w), start);

            for (const QString bad : {"red", "12345", "#GGGGGG", ""}) {
                BoxSeen box;
                EditColours(w, {"000000", bad, {}, {}}, &box);
                QVERIFY(box.shown);
                QCOMPARE(box.text, QStringLiteral("\u201c%1\u201d is not a colour for Color #2: "
                                                  "type six hex digits RRGGBB (or three, RGB), "
                                                  "as in FFFFFF.")
                                       .arg(bad));
                QCOMPARE(Hex(w), start);
            }
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Choose… beside a field opens a colour dialog starting at the field's colour; its choice
    // goes into the field.
    void editColourWithTheColourDialog() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::WhenOpen<QDialog>([](QDialog* dialog) {
                guitest::WhenOpen<QColorDialog>([](QColorDialog* colours) {
                    QCOMPARE(colours->currentColor(), QColor(0x50, 0x98, 0xD0));
                    colours->setCurrentColor(QColor(1, 2, 3));
                    colours->accept();
                });
                guitest::Click(Control(dialog, "choose3"));
                QCOMPARE(Control<QLineEdit>(dialog, "colour3")->text(), QStringLiteral("010203"));
                QTest::keyClick(dialog, Qt::Key_Return);
            });
            Choose(w, QStringLiteral("Edit Colour\u2026"));
            QCOMPARE(Hex(w), QStringLiteral("FFFFFF,F0F420,010203,E09028"));
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // A double click on a swatch, or the menu opened on one, starts Edit Colour in that
    // swatch's field.
    void editColourOfOneSwatch() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            QString focused;
            const auto note = [&focused](QDialog* dialog) {
                focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                      : QString();
                dialog->reject();
            };
            guitest::WhenOpen<QDialog>(note);
            QTest::mouseDClick(w->windowHandle(), Qt::LeftButton, {},
                               CCorvaneDlg::kSwatchOrigins[2] + QPoint(7, 7));
            QTRY_COMPARE(focused, QStringLiteral("colour3"));
            guitest::WhenOpen<QMenu>([](QMenu* menu) {
                for (QAction* item : menu->actions())
                    if (item->text() == QStringLiteral("Edit Colour\u2026"))
                        guitest::Click(menu, Qt::LeftButton, menu->actionGeometry(item).center());
            });
            guitest::WhenOpen<QDialog>(note, 20000);
            guitest::Click(w, Qt::RightButton, CCorvaneDlg::kSwatchOrigins[1] + QPoint(7, 7));
            QTRY_COMPARE(focused, QStringLiteral("colour2"));
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Save Palette writes the bytes --export-palette writes for the same colours, and Load
    // Palette takes the colours --palette-file takes, in every format.
    void paletteFilesAsTheCommandLine_data() {
        QTest::addColumn<QString>("extension");
        for (const char* ext : {"gpl", "pal", "act", "hex"}) QTest::newRow(ext) << QString(ext);
    }
    void paletteFilesAsTheCommandLine() {
        QFETCH(QString, extension);
        const QString colours = QStringLiteral("102030,405060,708090,A0B0C0");
        // The command line's files under the same name in folders of their own, as the formats
        // that keep a name take it from the file's.
        QVERIFY(QDir(m_dir.path()).mkpath("cli") && QDir(m_dir.path()).mkpath("back"));
        const QString cliFile = m_dir.filePath("cli/palette." + extension);
        const QString saved = m_dir.filePath("palette." + extension);
        const QString back = m_dir.filePath("back/palette." + extension);
        QVERIFY(Cli({"generate", "--sample", "-q", "--palette", colours, "--export-palette",
                     cliFile, "-o", "/dev/null"}));
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::AnswerFileDialog(cliFile);
            Choose(w, QStringLiteral("Load Palette\u2026"));
            QCOMPARE(Hex(w), colours);
            BoxSeen box;
            guitest::AnswerFileDialog(saved, [&](QFileDialog*) { guitest::AnswerBox(&box); });
            Choose(w, QStringLiteral("Save Palette\u2026"));
            QCOMPARE(box.text, QStringLiteral("Save to file complete."));
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(guitest::ReadAll(saved), guitest::ReadAll(cliFile));
        // And the command line takes the saved file as its palette.
        QVERIFY(Cli({"generate", "--sample", "-q", "--palette-file", saved, "--export-palette",
                     back, "-o", "/dev/null"}));
        QCOMPARE(guitest::ReadAll(back), guitest::ReadAll(cliFile));
    }

    // A file that is no palette, or names no format to save in, is said with the reason and
    // changes nothing.
    void unusablePaletteFiles() {
        const QString junk = m_dir.filePath(QStringLiteral("junk.gpl"));
        {
            QFile file(junk);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is no palette\n");
        }
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            const QString start = Hex(w);
            BoxSeen box;
            guitest::AnswerFileDialog(junk, [&](QFileDialog*) { guitest::AnswerBox(&box); });
            Choose(w, QStringLiteral("Load Palette\u2026"));
            QVERIFY(box.text.startsWith(junk + " cannot be used as a palette: "));
            QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(Hex(w), start);

            const QString noFormat = m_dir.filePath(QStringLiteral("colours.txt"));
            BoxSeen refused;
            guitest::AnswerFileDialog(noFormat,
                                      [&](QFileDialog*) { guitest::AnswerBox(&refused); });
            Choose(w, QStringLiteral("Save Palette\u2026"));
            QCOMPARE(refused.text, noFormat +
                                       " names no palette format: end the name in .gpl, "
                                       ".pal, .act or .hex.");
            QVERIFY(!QFile::exists(noFormat));
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Each swatch is in the accessibility tree as "Color #k" with its value as description, and
    // shows the value in its tooltip; the controls without a text of their own have names.
    void namesAndValues() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            EditColours(w, {{}, {}, "0A0B0C", {}});
            QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w);
            QVERIFY(window);
            QMap<QString, QString> seen;  // name -> description
            for (int i = 0; i < window->childCount(); ++i) {
                QAccessibleInterface* child = window->child(i);
                seen[child->text(QAccessible::Name)] = child->text(QAccessible::Description);
            }
            QCOMPARE(seen.value("Color #1"), QStringLiteral("FFFFFF"));
            QCOMPARE(seen.value("Color #3"), QStringLiteral("0A0B0C"));
            for (const char* name : {"#X Tiles", "#Y Tiles", "About Corvane", "Picture"})
                QVERIFY2(seen.contains(name), name);
            QCOMPARE(Control(w, "IDC_ABOUT_BUTTON")->toolTip(), QStringLiteral("About Corvane"));

            const QPoint swatch = CCorvaneDlg::kSwatchOrigins[2] + QPoint(7, 7);
            QHelpEvent help(QEvent::ToolTip, swatch, w->mapToGlobal(swatch));
            QApplication::sendEvent(w, &help);
            QTRY_COMPARE(QToolTip::text(), QStringLiteral("Color #3: 0A0B0C"));
            QToolTip::hideText();
            guitest::Key(w, Qt::Key_Escape);
        });
    }
};

QTEST_MAIN(PaletteCommandsTest)
#include "palette_commands_test.moc"
