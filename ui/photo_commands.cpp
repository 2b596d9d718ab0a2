// The generator window's photo commands in its window menu: Suggest Colours (the four swatches
// as `--palette auto` chooses them), Matching, Dithering, and Show Result, which shows the
// picture as the swatches and these choices convert it.
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <QActionGroup>
#include <QFile>
#include <QInputDialog>
#include <QMenu>
#include <QTimer>

#include "platform/busy_work.h"
#include "platform/colorref.h"
#include "platform/file_error.h"
#include "platform/picture_view.h"
#include "tiles/convert/dithered_choice.h"
#include "tiles/convert/engine.h"
#include "tiles/convert/memory_model.h"
#include "tiles/convert/palette_chooser.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/read/image_source.h"
#include "tiles/tile_layout.h"
#include "tiles/write/image_picture.h"
#include "ui/corvane_dlg.h"
#include "ui/resource.h"

using namespace platform;

namespace {

// The slot of a checkable item in m_photoActions.
int Slot(unsigned id) {
    // Ids step by 0x10, so IDM_MATCH_RGB (0x0030) gives slot 0 and IDM_SHOW_RESULT (0x0090) slot
    // 6. IDM_SUGGEST_COLOURS would give -1, so it must not be passed here.
    return static_cast<int>(id >> 4) - 3;
}

// The whole picture as a grid of tiles, walked X then Y.
tiles::Grid PictureGrid(const tiles::Image& image) {
    // Suggest Colours and RefreshPicture both take this grid, so the colours are chosen over the
    // same tiles that are then converted.
    return {tiles::TilesFor(image.Width()), tiles::TilesFor(image.Height()),
            tiles::RasterOrder::XThenY};
}

}  // namespace

void CCorvaneDlg::AddPhotoCommands(QMenu* menu) {
    menu->addSeparator();
    menu->addAction(QStringLiteral("Suggest Colours"))->setData(IDM_SUGGEST_COLOURS);
    AddPalettesCommands(menu);
    auto addGroup = [&](const QString& title,
                        std::initializer_list<std::pair<const char*, unsigned>> items) {
        QMenu* sub = menu->addMenu(title);
        auto* group = new QActionGroup(sub);
        for (const auto& [text, id] : items) {
            QAction* action = sub->addAction(QString::fromUtf8(text));
            action->setData(id);
            action->setCheckable(true);
            group->addAction(action);
            m_photoActions[Slot(id)] = action;
        }
        return sub;
    };
    addGroup(QStringLiteral("Matching"), {{"RGB", IDM_MATCH_RGB}, {"Perceptual", IDM_MATCH_OKLAB}});
    QMenu* dithering =
        addGroup(QStringLiteral("Dithering"), {{"None", IDM_DITHER_NONE},
                                               {"Floyd\u2013Steinberg", IDM_DITHER_FLOYD_STEINBERG},
                                               {"Atkinson", IDM_DITHER_ATKINSON},
                                               {"Ordered", IDM_DITHER_ORDERED}});
    dithering->addSeparator();
    dithering->addAction(QStringLiteral("&Strength\u2026"))->setData(IDM_DITHER_STRENGTH);
    QAction* show = menu->addAction(QStringLiteral("Show &Result"));
    show->setData(IDM_SHOW_RESULT);
    show->setCheckable(true);
    AddShortcut(show, {QKeySequence(Qt::CTRL | Qt::Key_R)});
    m_photoActions[Slot(IDM_SHOW_RESULT)] = show;
    UpdatePhotoMenu();
}

void CCorvaneDlg::UpdatePhotoMenu() {
    // Listed in Slot order: entry 0 belongs to 0x0030 and entry 6 to 0x0090. A new checkable
    // command has to keep ids, this list and the loop in step.
    const bool checked[8] = {m_matching.match == tiles::Match::Rgb,
                             m_matching.match == tiles::Match::Oklab,
                             m_matching.dither == tiles::Dither::None,
                             m_matching.dither == tiles::Dither::FloydSteinberg,
                             m_matching.dither == tiles::Dither::Atkinson,
                             m_matching.dither == tiles::Dither::Ordered,
                             m_showResult};
    for (int i = 0; i < 7; ++i)
        if (m_photoActions[i]) m_photoActions[i]->setChecked(checked[i]);
}

bool PictureOverBudget(tiles::MemoryRequest request, const tiles::Image& image,
                       std::uint64_t budget) {
    request.pictureWidth = image.Width();
    request.pictureHeight = image.Height();
    request.wholePicture += 4 * std::uint64_t(image.Width()) * std::uint64_t(image.Height());
    tiles::Limits limits;
    limits.memoryBudget = budget;
    const auto refusal = tiles::CheckMemory(request, limits);
    if (refusal)
        AfxMessageBox(QStringLiteral("Failed to create image...  Aborting..."), MB_OK,
                      QString::fromStdString(refusal->describe()));
    return refusal.has_value();
}

void CCorvaneDlg::OnSuggestColours() {
    // From the pixels the tile counts cover, as the command line's --palette auto with the same
    // -x and -y: a count that does not read has been reported, and nothing is chosen.
    if (m_paletteCount > 1) return SuggestSeveralPalettes();
    if (!UpdateData(true)) return;
    CancelPick();
    const tiles::Grid grid{m_xTiles, m_yTiles, tiles::RasterOrder::XThenY};
    tiles::MemoryRequest request;
    request.pass = tiles::MemoryPass::ChoosePalette;
    request.grid = grid;
    if (PictureOverBudget(request, m_image, m_memoryBudget)) return;
    tiles::Palette palette{};
    if (!RunWork(this, QStringLiteral("Suggesting colours..."), [&](WorkProgress& progress) {
            progress.Check();
            tiles::ImageSource source(m_image, QFile::encodeName(m_fileName).toStdString());
            palette = tiles::ChoosePalette(source, grid, {});
        }))
        return;
    SetColours({ToColorRef(palette[0]), ToColorRef(palette[1]), ToColorRef(palette[2]),
                ToColorRef(palette[3])});
}

void CCorvaneDlg::OnPhotoCommand(unsigned id) {
    switch (id) {
        case IDM_SUGGEST_COLOURS:
            if (!m_image.Empty()) OnSuggestColours();
            return;
        case IDM_MATCH_RGB:
            m_matching.match = tiles::Match::Rgb;
            break;
        case IDM_MATCH_OKLAB:
            m_matching.match = tiles::Match::Oklab;
            break;
        case IDM_DITHER_NONE:
            m_matching.dither = tiles::Dither::None;
            break;
        case IDM_DITHER_FLOYD_STEINBERG:
            m_matching.dither = tiles::Dither::FloydSteinberg;
            break;
        case IDM_DITHER_ATKINSON:
            m_matching.dither = tiles::Dither::Atkinson;
            break;
        case IDM_DITHER_ORDERED:
            m_matching.dither = tiles::Dither::Ordered;
            break;
        case IDM_SHOW_RESULT:
            m_showResult = !m_showResult;
            break;
        case IDM_DITHER_STRENGTH: {
            bool ok = false;
            const int strength = QInputDialog::getInt(
                this, QStringLiteral("Dithering Strength"),
                QStringLiteral("Share of each pixel's error spread (or of the pattern's reach), "
                               "in per cent:"),
                m_matching.strength, 0, 100, 5, &ok);
            if (!ok || strength == m_matching.strength) return;
            m_matching.strength = strength;
            break;
        }
    }
    UpdatePhotoMenu();
    if (m_showResult || id == IDM_SHOW_RESULT) RefreshPicture();
}

void CCorvaneDlg::RefreshPicture() {
    if (!m_showResult || m_image.Empty()) {
        if (m_resultWork) m_resultWork->Stop();
        m_picture.ReplaceBitmap(DisplayView(m_image));
        m_result = tiles::Image();
        m_resultSpare = tiles::Image();
        return;
    }
    // Converted as Generate converts, over the whole picture, into a picture of its own, as the
    // one shown stays in view until this one is made; the picture area then shows the photo's
    // own width and height of it, so that every pixel stands where the photo's does.
    const tiles::Grid grid = PictureGrid(m_image);
    const tiles::Palette palette{ToColor(m_color1), ToColor(m_color2), ToColor(m_color3),
                                 ToColor(m_color4)};
    tiles::MemoryRequest request;
    request.grid = grid;
    request.matching = m_matching;
    request.previewImage = true;  // the result being made
    request.palettes = m_paletteCount;
    // The result shown stays while the next is made: held as the picture is.
    request.wholePicture = 4 * tiles::GridPixels(grid.xTiles) * tiles::GridPixels(grid.yTiles);
    if (PictureOverBudget(request, m_image, m_memoryBudget)) {
        // The photo again, and the menu says so.
        if (m_resultWork) m_resultWork->Stop();
        m_showResult = false;
        UpdatePhotoMenu();
        m_picture.ReplaceBitmap(DisplayView(m_image));
        m_result = tiles::Image();
        m_resultSpare = tiles::Image();
        return;
    }
    const tiles::Matching matching = m_matching;
    const std::string name = QFile::encodeName(m_fileName).toStdString();
    // With several palettes each tile in its own: as chosen with the palettes when they were
    // chosen for this grid, otherwise the one that maps it with the least error.
    std::vector<tiles::Palette> palettes;
    std::vector<std::uint8_t> paletteOf;
    tiles::PaletteChoice choice = tiles::PaletteChoice::LeastError;
    if (m_paletteCount > 1) {
        palettes = AllPalettes();
        paletteOf = TileAssignment(grid);
        choice = TileChoice(grid);
    }
    // Made into the spare picture, which the worker alone touches while it runs: the two are
    // swapped once it is made, so that no picture is taken or given back on the window's thread
    // while the pointer moves.
    m_resultWork->Start(
        [this, grid, palette, matching, name, choice, palettes = std::move(palettes),
         paletteOf = std::move(paletteOf)](WorkProgress& progress) {
            const int width = grid.xTiles * 16, height = grid.yTiles * 16;
            if (m_resultSpare.Width() != width || m_resultSpare.Height() != height)
                m_resultSpare = tiles::Image(width, height);
            tiles::TilePalettes several{palettes, paletteOf};
            if (!palettes.empty() && paletteOf.empty()) {
                progress.Check();
                tiles::ImageSource source(m_image, name);
                several.paletteOf =
                    tiles::ChooseTilePalettesAsDrawn(source, grid, palettes, {}, matching, choice);
            }
            tiles::ImageSource source(m_image, name);
            std::optional<tiles::ImagePicture> drawn;
            if (palettes.empty())
                drawn.emplace(m_resultSpare, palette);
            else
                drawn.emplace(m_resultSpare, several, grid);
            tiles::ImagePicture& picture = *drawn;
            tiles::TileOutputs outputs;
            outputs.preview = &picture;
            tiles::StreamSettings settings;
            settings.progress = [&progress](int done, int bands) {
                progress.SetTotal(static_cast<std::uint64_t>(bands));
                progress.SetDone(static_cast<std::uint64_t>(done));
                progress.Check();
            };
            progress.Check();
            if (palettes.empty())
                tiles::StreamTiles(source, grid, tiles::PaletteTable(palette), outputs, settings,
                                   matching);
            else
                tiles::StreamTiles(source, grid, several, {}, outputs, settings, matching);
        },
        [this](std::exception_ptr error) {
            if (error) {
                // The photo again, and the menu says so; the guard reports why.
                m_showResult = false;
                UpdatePhotoMenu();
                m_result = tiles::Image();
                m_resultSpare = tiles::Image();
                m_picture.ReplaceBitmap(DisplayView(m_image));
                RunGuarded([&] { std::rethrow_exception(error); });
                return;
            }
            std::swap(m_result, m_resultSpare);
            const QImage whole = DisplayView(m_result);
            const bool inPlace =
                whole.constBits() == reinterpret_cast<const uchar*>(m_result.Row(0));
            m_picture.ReplaceBitmap(inPlace ? QImage(whole.constBits(), m_image.Width(),
                                                     m_image.Height(), whole.bytesPerLine(),
                                                     whole.format())
                                            : whole.copy(0, 0, m_image.Width(), m_image.Height()));
        });
}

void CCorvaneDlg::StartResultWork() {
    m_resultWork = std::make_unique<LatestWork>(this, QStringLiteral("Showing the result..."));
    m_resultWork->busyChanged = [this] { OnSetCursor(); };
    // Cancel in its progress dialog: the photo again, Show Result off.
    m_resultWork->cancelled = [this] {
        m_showResult = false;
        UpdatePhotoMenu();
        RefreshPicture();
    };
}
