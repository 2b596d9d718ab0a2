// Unique tiles in the desktop program: the generator window's menu items, the data window's
// listing, Save and Save Map, against what the command line writes for the same picture.
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "modal.h"
#include "platform/multi_line_edit.h"
#include "platform/picture_view.h"
#include "ui/corvane_dlg.h"
#include "ui/two_bit_bitmap.h"

using guitest::BoxSeen;
using guitest::Control;

namespace {

// The command line on the sample: the packed bytes and the map it writes with options.
struct CliResult {
    QByteArray data, map;
    QString summary;
};
CliResult Cli(const QStringList& options) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("cli.dat"));
    const QString map = dir.filePath(QStringLiteral("cli.map"));
    QProcess cli;
    cli.start(QStringLiteral(CORVANE_CLI),
              QStringList{QStringLiteral("generate"), QStringLiteral("--sample"),
                          QStringLiteral("-o"), out, QStringLiteral("--map"), map} +
                  options);
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0) return {"<corvane-cli failed>", {}, {}};
    return {guitest::ReadAll(out), guitest::ReadAll(map),
            QString::fromUtf8(cli.readAllStandardError()).trimmed()};
}

// Opens the window's menu with a right click at where and chooses the item named text; checked
// gets the item's check mark as it was before.
void ChooseMenuItem(QWidget* window, QPoint where, const QString& text, bool* checked = nullptr) {
    guitest::WhenOpen<QMenu>([text, checked](QMenu* menu) {
        for (QAction* item : menu->actions())
            if (item->text() == text) {
                if (checked) *checked = item->isChecked();
                guitest::Click(menu, Qt::LeftButton, menu->actionGeometry(item).center());
                return;
            }
        menu->close();
        QTest::qFail(qPrintable("no menu item " + text), __FILE__, __LINE__);
    });
    guitest::Click(window, Qt::RightButton, where);
}

}  // namespace

class UniqueTilesTest : public QObject {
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

    // Each item, chosen from the generator window's menu: the data window's listing and Save
    // hold the command line's unique tiles, the preview the whole picture, and Save Map in its
    // own menu writes the command line's map.
    void generateAndSaveMap_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("option");
        QTest::newRow("Unique Tiles") << "Unique Tiles"
                                      << "--unique";
        QTest::newRow("Mirrored Tiles") << "Mirrored Tiles Count as One"
                                        << "--flips";
    }
    void generateAndSaveMap() {
        QFETCH(QString, item);
        QFETCH(QString, option);
        const CliResult cli = Cli({option});
        QVERIFY(cli.map.size() == 15 * 12 * 2);
        const qsizetype tiles = cli.data.size() / 64;
        QVERIFY(tiles > 0 && tiles < 180);
        bool wasChecked = true, checkedAfter = false;
        BoxSeen dataSaved, mapSaved;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            ChooseMenuItem(w, QPoint(400, 500), item, &wasChecked);
            ChooseMenuItem(w, QPoint(400, 500), item, &checkedAfter);
            // Chosen twice, it is off again; a third time on.
            ChooseMenuItem(w, QPoint(400, 500), item);
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* d) {
                QVERIFY(guitest::WaitActive(d));
                // The summary counts the longs kept, the line below it the tiles.
                QCOMPARE(Control<QLabel>(d, "IDC_INFO")->text(), cli.summary);
                auto* view = Control<platform::MultiLineEdit>(d, "IDC_QUAT_VIEW");
                QCOMPARE(view->LineCount(), tiles * 16 + 1);
                QCOMPARE(d->m_image.width(), 240);
                QCOMPARE(d->m_image.height(), 192);
                guitest::AnswerFileDialog(m_dir.filePath("tiles"),
                                          [&](QFileDialog*) { guitest::AnswerBox(&dataSaved); });
                guitest::Click(Control(d, "IDC_SAVE_DATA"));
                QVERIFY(guitest::StaysOpen(d));
                QStringList filters;
                guitest::AnswerFileDialog(m_dir.filePath("tiles"), [&](QFileDialog* fd) {
                    auto* types = Control<QComboBox>(fd, "fileTypeCombo");
                    for (int i = 0; i < types->count(); ++i) filters << types->itemText(i);
                    guitest::AnswerBox(&mapSaved);
                });
                ChooseMenuItem(d, Control(d, "IDC_INFO")->geometry().center(),
                               QStringLiteral("Save Map\u2026"));
                QVERIFY(guitest::StaysOpen(d));
                QCOMPARE(filters, (QStringList{"Tile Map File (*.map)", "All Files (*.*)"}));

                // Show Unique Tiles: the preview shows the tile set, 15 tiles a row, each tile as
                // the picture shows it where the map places it unmirrored; chosen again, the
                // picture.
                auto* preview = Control<platform::PictureView>(d, "IDC_PREVIEW");
                const QImage picture = preview->Picture().convertToFormat(QImage::Format_RGB32);
                bool sheetChecked = false;
                ChooseMenuItem(d, Control(d, "IDC_INFO")->geometry().center(),
                               QStringLiteral("Show Unique Tiles"), &sheetChecked);
                QVERIFY(!sheetChecked);
                const QImage sheet = preview->Picture().convertToFormat(QImage::Format_RGB32);
                QCOMPARE(sheet.size(), QSize(240, 16 * int((tiles + 14) / 15)));
                int compared = 0;
                for (int cell = 0; cell < 15 * 12; ++cell) {
                    const int entry = quint8(cli.map[2 * cell]) | quint8(cli.map[2 * cell + 1])
                                                                      << 8;
                    if (entry & 0xC000) continue;
                    const int tile = entry & 0x3FFF;
                    QCOMPARE(sheet.copy(16 * (tile % 15), 16 * (tile / 15), 16, 16),
                             picture.copy(16 * (cell % 15), 16 * (cell / 15), 16, 16));
                    ++compared;
                }
                QVERIFY(compared > 0);
                ChooseMenuItem(d, Control(d, "IDC_INFO")->geometry().center(),
                               QStringLiteral("Show Unique Tiles"), &sheetChecked);
                QVERIFY(sheetChecked);
                // The same menu from the keyboard, with the focus in the listing.
                QStringList items;
                guitest::WhenOpen<QMenu>([&items](QMenu* menu) {
                    for (QAction* action : menu->actions()) items << action->text();
                    menu->close();
                });
                view->setFocus();
                guitest::Key(d, Qt::Key_F10, Qt::ShiftModifier);
                QTRY_VERIFY(items.contains(QStringLiteral("Save Map\u2026")));
                QVERIFY(items.contains(QStringLiteral("Show Unique Tiles")));
                QCOMPARE(preview->Picture().convertToFormat(QImage::Format_RGB32), picture);
                guitest::Key(d, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            QVERIFY(guitest::StaysOpen(w));
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(!wasChecked);  // off to begin with
        QVERIFY(checkedAfter);
        QCOMPARE(dataSaved.text, QStringLiteral("Save to file complete."));
        QCOMPARE(mapSaved.text, QStringLiteral("Save to file complete."));
        QCOMPARE(guitest::ReadAll(m_dir.filePath("tiles.dat")), cli.data);
        QCOMPARE(guitest::ReadAll(m_dir.filePath("tiles.map")), cli.map);
    }

    // Off, the data window has no Save Map: its menu holds Close alone.
    void noMapWhenOff() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* d) {
                QVERIFY(guitest::WaitActive(d));
                guitest::WhenOpen<QMenu>([](QMenu* menu) {
                    for (QAction* item : menu->actions())
                        QVERIFY(!item->text().startsWith(QStringLiteral("Save Map")));
                    menu->close();
                });
                guitest::Click(d, Qt::RightButton, Control(d, "IDC_INFO")->geometry().center());
                QTest::qWait(50);
                guitest::Key(d, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            QVERIFY(guitest::StaysOpen(w));
            guitest::Key(w, Qt::Key_Escape);
        });
    }
};

QTEST_MAIN(UniqueTilesTest)
#include "unique_tiles_test.moc"
