// Several palettes in the desktop program: Palettes ▸ and Pack Picture's Colours in the generator
// window's menu, and Generate, Save and Save Map with them, against what corvane-cli writes with
// --palettes and the same choice of colours.
#include <algorithm>
#include <cmath>

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "modal.h"
#include "platform/colorref.h"
#include "platform/picture_view.h"
#include "ui/corvane_dlg.h"
#include "ui/palettes_wnd.h"
#include "ui/two_bit_bitmap.h"

using guitest::BoxSeen;
using guitest::Control;

namespace {

// Pixel art of 4 × 3 tiles in twelve colours: each tile draws in the four colours of one of three
// palettes (two colours shared by the first two), in stripes that differ from tile to tile.
QImage PixelArt() {
    const QRgb palettes[3][4] = {{0xff000000, 0xffffffff, 0xffd02020, 0xff701010},
                                 {0xff000000, 0xffffffff, 0xff20c020, 0xff106010},
                                 {0xff2020e0, 0xffe0e020, 0xff808080, 0xff20e0e0}};
    QImage art(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const int tx = x / 16, ty = y / 16;
            const int p = (tx + 2 * ty) % 3;
            art.setPixel(x, y, palettes[p][(x / (1 + tx) + y / (1 + ty)) % 4]);
        }
    return art;
}

// Waves of colour, whose tiles take other palettes dithered than undithered.
QImage Waves() {
    QImage waves(70, 45, QImage::Format_RGB32);
    const auto channel = [](double v) { return std::clamp(static_cast<int>(v), 0, 255); };
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 70; ++x)
            waves.setPixelColor(x, y,
                                QColor(channel(128 + 120 * std::sin(x / 11.0 + y / 13.0)),
                                       channel(100 + 80 * std::cos(y / 6.0)),
                                       channel(60 + 50 * std::sin(x / 4.0))));
    return waves;
}

// The palettes as a .hex palette file, colour by colour.
bool WriteHex(const QString& path, const std::vector<tiles::Palette>& palettes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    for (const tiles::Palette& palette : palettes)
        for (tiles::Color c : palette)
            file.write(QStringLiteral("%1%2%3\n")
                           .arg(tiles::RedOf(c), 2, 16, QChar('0'))
                           .arg(tiles::GreenOf(c), 2, 16, QChar('0'))
                           .arg(tiles::BlueOf(c), 2, 16, QChar('0'))
                           .toLatin1());
    return true;
}

}  // namespace

class SeveralPalettesTest : public QObject {
    Q_OBJECT
    guitest::ScratchFolder m_dir;
    QString m_photo, m_art;

    void Load(CCorvaneDlg* w, const QString& path) {
        guitest::AnswerFileDialog(path);
        guitest::Click(Control(w, "IDC_LOAD_IMAGE"));
        QCOMPARE(w->m_fileName, path);
    }

  private slots:
    void init() {
        guitest::StartWatchdog();
        QVERIFY(m_dir.Enter());
        QImage photo(70, 45, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixelColor(x, y, QColor(x * 255 / 69, y * 255 / 44, 255 - x * 3));
        m_photo = m_dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photo.save(m_photo));
        m_art = m_dir.filePath(QStringLiteral("art.png"));
        QVERIFY(PixelArt().save(m_art));
    }
    void cleanup() {
        guitest::CloseAllModal();
        QVERIFY2(guitest::VisibleWindows().isEmpty(), "a window was left open");
        m_dir.Leave();
    }

    // Palettes ▸ holds 1 to 64 with 1 checked; Pack Picture's Colours shows only with more.
    void menu() {
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            bool packShown = true;
            QStringList counts;
            guitest::WhenOpen<QMenu>([&](QMenu* menu) {
                packShown = guitest::MenuItem(menu, "Pack Picture's Colours")->isVisible();
                for (QAction* a : guitest::MenuItem(menu, "Palettes")->menu()->actions())
                    counts << a->text() + (a->isChecked() ? "*" : "");
                guitest::Key(menu, Qt::Key_Escape);
            });
            guitest::Click(w, Qt::RightButton, QPoint(400, 500));
            QVERIFY(!packShown);
            QCOMPARE(counts, (QStringList{"1*", "2", "4", "8", "16", "32", "64"}));
            guitest::ChooseFromWindowMenu(w, {"Palettes", "8"});
            QCOMPARE(w->m_paletteCount, 8);
            QCOMPARE(w->AllPalettes().size(), std::size_t{8});
            guitest::WhenOpen<QMenu>([&](QMenu* menu) {
                packShown = guitest::MenuItem(menu, "Pack Picture's Colours")->isVisible();
                guitest::Key(menu, Qt::Key_Escape);
            });
            guitest::Click(w, Qt::RightButton, QPoint(400, 500));
            QVERIFY(packShown);
            guitest::Key(w, Qt::Key_Escape);
        });
    }

    // Suggest Colours and Pack Picture's Colours, then Generate: Save writes the command line's
    // tile data, Save Map its map, and the preview is its preview, each tile in its palette.
    void generate_data() {
        QTest::addColumn<bool>("pack");
        QTest::addColumn<bool>("unique");
        QTest::addColumn<QString>("count");
        QTest::newRow("suggested, 4") << false << false << "4";
        QTest::newRow("suggested, 16, unique") << false << true << "16";
        QTest::newRow("packed, 4") << true << false << "4";
        QTest::newRow("packed, 4, unique") << true << true << "4";
        QTest::newRow("packed, 2, unique") << true << true << "2";
    }
    void generate() {
        QFETCH(bool, pack);
        QFETCH(bool, unique);
        QFETCH(QString, count);
        // The art needs three palettes: with two it is the photo's way.
        const QString picture = pack && count != "2" ? m_art : m_photo;
        const QString cliDat = m_dir.filePath("cli.dat"), cliMap = m_dir.filePath("cli.map"),
                      cliPreview = m_dir.filePath("cli.png");
        QStringList options{
            "--palette", pack ? "picture" : "auto", "--palettes", count, "-o", cliDat, "--preview",
            cliPreview};
        if (unique)
            options << "--unique"
                    << "--map" << cliMap;
        if (pack && picture == m_photo) {
            // Refused by the command line and the window alike: nothing changes.
            QVERIFY(!guitest::Generate(QStringLiteral(CORVANE_CLI), m_art, options));
            guitest::RunGenerator([&](CCorvaneDlg* w) {
                Load(w, m_art);
                guitest::ChooseFromWindowMenu(w, {"Palettes", count});
                const auto before = w->AllPalettes();
                BoxSeen box;
                guitest::AnswerBox(&box);
                guitest::ChooseFromWindowMenu(w, {"Pack Picture's Colours"});
                QVERIFY(box.shown);
                QVERIFY2(box.detail.contains("the tiles need 3 palettes, and 2 are allowed"),
                         qPrintable(box.detail));
                QVERIFY(w->AllPalettes() == before);
                guitest::Key(w, Qt::Key_Escape);
            });
            return;
        }
        QVERIFY(guitest::Generate(QStringLiteral(CORVANE_CLI), picture, options));
        const QString saved = m_dir.filePath("saved.dat"), savedMap = m_dir.filePath("saved.map");
        QImage shown, sheet;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            Load(w, picture);
            guitest::ChooseFromWindowMenu(w, {"Palettes", count});
            if (unique) guitest::ChooseFromWindowMenu(w, {"Unique Tiles"});
            guitest::ChooseFromWindowMenu(w, {pack ? "Pack Picture's Colours" : "Suggest Colours"});
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* d) {
                QVERIFY(guitest::WaitActive(d));
                shown = d->m_image.convertToFormat(QImage::Format_RGB32);
                BoxSeen box;
                guitest::AnswerFileDialog(saved, [&](QFileDialog*) { guitest::AnswerBox(&box); });
                guitest::Click(Control(d, "IDC_SAVE_DATA"));
                QVERIFY(box.shown);
                if (unique) {
                    BoxSeen mapBox;
                    guitest::AnswerFileDialog(savedMap,
                                              [&](QFileDialog*) { guitest::AnswerBox(&mapBox); });
                    guitest::ChooseFromWindowMenu(d, {"Save Map\u2026"},
                                                  Control(d, "IDC_INFO")->geometry().center());
                    QVERIFY(mapBox.shown);
                    guitest::ChooseFromWindowMenu(d, {"Show Unique Tiles"},
                                                  Control(d, "IDC_INFO")->geometry().center());
                    sheet = Control<platform::PictureView>(d, "IDC_PREVIEW")
                                ->Picture()
                                .convertToFormat(QImage::Format_RGB32);
                }
                guitest::Key(d, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            guitest::Key(w, Qt::Key_Escape);
        });
        QCOMPARE(guitest::ReadAll(saved), guitest::ReadAll(cliDat));
        if (unique) QCOMPARE(guitest::ReadAll(savedMap), guitest::ReadAll(cliMap));
        QCOMPARE(shown, QImage(cliPreview).convertToFormat(QImage::Format_RGB32));
        if (pack) QCOMPARE(shown, PixelArt());
        // Show Unique Tiles draws each tile in the palette of the cell it first appears in:
        // every cell of the art is its map entry's tile of the sheet.
        if (pack && unique) {
            const QByteArray map = guitest::ReadAll(cliMap);
            const int across = 4;
            for (int n = 0; n < 12; ++n) {
                const int tile =
                    (std::uint8_t(map[2 * n]) | std::uint8_t(map[2 * n + 1]) << 8) & 0x3FF;
                QCOMPARE(sheet.copy(16 * (tile % across), 16 * (tile / across), 16, 16),
                         PixelArt().copy(16 * (n % 4), 16 * (n / 4), 16, 16));
            }
        }
    }

    // With Palettes ▸ above 1 the Palettes window stands beside the generator window, each
    // palette as four swatches, palette 1 the window's own four; with Palettes ▸ 1 it goes. A
    // click on one of its swatches picks that colour from the picture as a Pick Color button
    // does (Escape gives it back), and Generate then converts by the palettes as they are, as
    // the command line does with them in a palette file.
    void palettesWindow() {
        const QString saved = m_dir.filePath("saved.dat"), cliDat = m_dir.filePath("cli.dat"),
                      hex = m_dir.filePath("palettes.hex");
        std::vector<tiles::Palette> used;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            Load(w, m_photo);
            guitest::ChooseFromWindowMenu(w, {"Palettes", "8"});
            CPalettesWnd* pw = w->m_palettesWnd;
            QVERIFY(pw && pw->isVisible());
            QCOMPARE(pw->windowTitle(), QStringLiteral("Palettes"));
            QVERIFY(pw->geometry().left() > w->frameGeometry().right());
            guitest::ChooseFromWindowMenu(w, {"Suggest Colours"});
            const auto swatchesShow = [&] {
                const QImage drawn = pw->grab().toImage();
                const std::vector<tiles::Palette> all = w->AllPalettes();
                for (int p = 0; p < 8; ++p)
                    for (int k = 0; k < 4; ++k) {
                        const tiles::Color c = all[std::size_t(p)][std::size_t(k)];
                        if (drawn.pixelColor(CPalettesWnd::SwatchRect(p, k).center()) !=
                            QColor(tiles::RedOf(c), tiles::GreenOf(c), tiles::BlueOf(c)))
                            return false;
                    }
                return true;
            };
            QVERIFY(swatchesShow());
            // Palette 3's Color #2 follows the pointer over the picture; Escape gives it back.
            const tiles::Color before = w->m_morePalettes[1][1];
            const auto mainBefore = w->GetColours();
            guitest::Click(pw, Qt::LeftButton, CPalettesWnd::SwatchRect(2, 1).center());
            QCOMPARE(w->m_pickIndex, 2);
            QCOMPARE(w->m_pickPalette, 2);
            auto* view = Control<platform::PictureView>(w, "IDC_PICTURE");
            const QPoint at = view->geometry().topLeft() + QPoint(50, 30);
            const std::optional<QPoint> pixel = view->PixelAt(view->viewport()->mapFrom(w, at));
            QVERIFY(pixel);
            const tiles::Color under = w->m_image.Pixel(pixel->x(), pixel->y());
            QVERIFY(under != before);
            QTest::mouseMove(w->windowHandle(), at);
            QTRY_COMPARE(w->m_morePalettes[1][1], under);
            guitest::Key(pw, Qt::Key_Escape);  // in the Palettes window as in the generator's
            QCOMPARE(w->m_pickIndex, 0);
            QCOMPARE(w->m_morePalettes[1][1], before);
            // Clicked on the picture, it keeps the colour; palette 1 stays as it was.
            guitest::Click(pw, Qt::LeftButton, CPalettesWnd::SwatchRect(2, 1).center());
            guitest::Click(w, Qt::LeftButton, at);
            QCOMPARE(w->m_pickIndex, 0);
            QCOMPARE(w->m_morePalettes[1][1], under);
            QVERIFY(w->GetColours() == mainBefore);
            QVERIFY(swatchesShow());
            used = w->AllPalettes();
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* d) {
                QVERIFY(guitest::WaitActive(d));
                BoxSeen box;
                guitest::AnswerFileDialog(saved, [&](QFileDialog*) { guitest::AnswerBox(&box); });
                guitest::Click(Control(d, "IDC_SAVE_DATA"));
                guitest::Key(d, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            guitest::ChooseFromWindowMenu(w, {"Palettes", "1"});
            QVERIFY(!pw->isVisible());
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(WriteHex(hex, used));
        QVERIFY(guitest::Generate(QStringLiteral(CORVANE_CLI), m_photo,
                                  {"--palette-file", hex, "--palettes", "8", "-o", cliDat}));
        QCOMPARE(guitest::ReadAll(saved), guitest::ReadAll(cliDat));
    }

    // Each tile's palette as packed holds for that picture only: another picture of the same
    // size takes, tile by tile, the palette that maps it best. The Palettes window follows the
    // generator window as it moves.
    void anotherPicture() {
        QImage moved = PixelArt();
        // The same tiles, a row of tiles lower (the last row comes first).
        const QImage art = PixelArt();
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) moved.setPixel(x, (y + 16) % 48, art.pixel(x, y));
        const QString second = m_dir.filePath("moved.png"), hex = m_dir.filePath("packed.hex");
        QVERIFY(moved.save(second));
        const QString saved = m_dir.filePath("saved.dat"), cliDat = m_dir.filePath("cli.dat");
        std::vector<tiles::Palette> packed;
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            Load(w, m_art);
            guitest::ChooseFromWindowMenu(w, {"Palettes", "4"});
            guitest::ChooseFromWindowMenu(w, {"Pack Picture's Colours"});
            packed = w->AllPalettes();
            w->move(w->pos() + QPoint(40, 30));
            QTRY_VERIFY(w->m_palettesWnd->geometry().left() > w->frameGeometry().right());
            QTRY_COMPARE(w->m_palettesWnd->frameGeometry().top(), w->frameGeometry().top());
            Load(w, second);
            guitest::WhenOpen<C2BitBitmap>([&](C2BitBitmap* d) {
                QVERIFY(guitest::WaitActive(d));
                QCOMPARE(d->m_image.convertToFormat(QImage::Format_RGB32), moved);
                BoxSeen box;
                guitest::AnswerFileDialog(saved, [&](QFileDialog*) { guitest::AnswerBox(&box); });
                guitest::Click(Control(d, "IDC_SAVE_DATA"));
                guitest::Key(d, Qt::Key_Escape);
            });
            guitest::Click(Control(w, "IDC_GENERATE"));
            guitest::Key(w, Qt::Key_Escape);
        });
        QVERIFY(WriteHex(hex, packed));
        QVERIFY(guitest::Generate(QStringLiteral(CORVANE_CLI), second,
                                  {"--palette-file", hex, "--palettes", "4", "-o", cliDat}));
        QCOMPARE(guitest::ReadAll(saved), guitest::ReadAll(cliDat));
    }

    // Show Result draws each tile in its palette, as the command line's preview; dithering chosen
    // after Suggest Colours gives each tile its palette again by the dithered tile, as the
    // command line does.
    void showResult_data() {
        QTest::addColumn<QStringList>("dithering");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("ditherAfter");
        QTest::newRow("none") << QStringList{} << QStringList{} << false;
        QTest::newRow("Floyd-Steinberg") << QStringList{"Dithering", "Floyd\u2013Steinberg"}
                                         << QStringList{"--dither", "floyd-steinberg"} << false;
        QTest::newRow("Floyd-Steinberg after Suggest Colours")
            << QStringList{"Dithering", "Floyd\u2013Steinberg"}
            << QStringList{"--dither", "floyd-steinberg"} << true;
    }
    void showResult() {
        QFETCH(QStringList, dithering);
        QFETCH(QStringList, options);
        QFETCH(bool, ditherAfter);
        const QString cliPreview = m_dir.filePath("cli.png");
        const QString picture = ditherAfter ? m_dir.filePath("waves.png") : m_photo;
        if (ditherAfter) QVERIFY(Waves().save(picture));
        QVERIFY(
            guitest::Generate(QStringLiteral(CORVANE_CLI), picture,
                              options + QStringList{"--palette", "auto", "--palettes", "4",
                                                    "--preview", cliPreview, "-o", "/dev/null"}));
        const QImage expected(cliPreview);
        guitest::RunGenerator([&](CCorvaneDlg* w) {
            Load(w, picture);
            if (!dithering.isEmpty() && !ditherAfter) guitest::ChooseFromWindowMenu(w, dithering);
            guitest::ChooseFromWindowMenu(w, {"Palettes", "4"});
            guitest::ChooseFromWindowMenu(w, {"Suggest Colours"});
            if (ditherAfter) guitest::ChooseFromWindowMenu(w, dithering);
            guitest::ChooseFromWindowMenu(w, {"Show &Result"});
            QTRY_VERIFY(w->m_showResult && !w->ResultPending() && !w->m_result.Empty());
            QCOMPARE(w->m_result.Width(), expected.width());
            QCOMPARE(w->m_result.Height(), expected.height());
            int differ = 0;
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x) {
                    const tiles::Color c = w->m_result.Pixel(x, y);
                    differ += QColor(expected.pixel(x, y)) !=
                              QColor(tiles::RedOf(c), tiles::GreenOf(c), tiles::BlueOf(c));
                }
            QCOMPARE(differ, 0);
            guitest::Key(w, Qt::Key_Escape);
        });
    }
};

QTEST_MAIN(SeveralPalettesTest)
#include "several_palettes_test.moc"
