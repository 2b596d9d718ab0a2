// The generator window's several palettes: Palettes ▸ 1 to 64 and Pack Picture's Colours in its
// window menu, and Suggest Colours with more than one palette. Each tile is drawn in one palette
// of four; palette 1 is the four swatches.
#include <algorithm>
#include <string>
#include <utility>

#include <QActionGroup>
#include <QFile>
#include <QMenu>

#include "platform/busy_work.h"
#include "platform/colorref.h"
#include "platform/message_box.h"
#include "tiles/convert/dithered_choice.h"
#include "tiles/convert/memory_model.h"
#include "tiles/convert/palette_clusters.h"
#include "tiles/convert/palette_packing.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/read/image_source.h"
#include "ui/corvane_dlg.h"
#include "ui/palettes_wnd.h"
#include "ui/resource.h"

using namespace platform;

namespace {

// The order counts as well as the size: a stored assignment is indexed by tile number, and on a
// grid of 4 by 2 tiles the same number names different cells under the two orders.
bool SameGrid(const tiles::Grid& a, const tiles::Grid& b) {
    return a.xTiles == b.xTiles && a.yTiles == b.yTiles && a.order == b.order;
}

// Refuses, with the box Suggest Colours shows, a pass over the picture that passes budget.
bool PassOverBudget(tiles::MemoryPass pass, const tiles::Grid& grid, int palettes,
                    const tiles::Image& image, std::uint64_t budget) {
    // A true result means the caller must stop before it starts any work.
    tiles::MemoryRequest request;
    request.pass = pass;
    request.grid = grid;
    request.palettes = palettes;
    return PictureOverBudget(request, image, budget);
}

}  // namespace

// Palette 1 is rebuilt from the swatches on each call, so comparing the result with a saved list
// notices an edited swatch as well as a change in the other palettes or their number. The list is
// never empty.
std::vector<tiles::Palette> CCorvaneDlg::AllPalettes() const {
    std::vector<tiles::Palette> all{
        {ToColor(m_color1), ToColor(m_color2), ToColor(m_color3), ToColor(m_color4)}};
    all.insert(all.end(), m_morePalettes.begin(), m_morePalettes.end());
    return all;
}

tiles::Grid CCorvaneDlg::GeneratorGrid() const {
    return {m_xTiles, m_yTiles,
            m_rasterOrder != 0 ? tiles::RasterOrder::YThenX : tiles::RasterOrder::XThenY};
}

// The stored assignment holds only for the grid and the palettes it was made with and, when a
// matching was recorded, for one that chooses alike. Otherwise the result is empty, and the stored
// copy stays for when the settings agree again.
std::vector<std::uint8_t> CCorvaneDlg::TileAssignment(const tiles::Grid& grid) const {
    if (m_paletteOf.empty() || !SameGrid(grid, m_paletteOfGrid) ||
        m_paletteOfFor != AllPalettes() ||
        (m_paletteOfMatching && !tiles::ChoosesAlike(*m_paletteOfMatching, m_matching)))
        return {};
    return m_paletteOf;
}

// Unlike TileAssignment, this ignores a change of matching: the suggested palettes are still in
// use then, so tiles chosen afresh keep the seam-smoothing choice that Suggest Colours made.
// Packed palettes record no matching and get the least error.
tiles::PaletteChoice CCorvaneDlg::TileChoice(const tiles::Grid& grid) const {
    const bool suggested = !m_paletteOf.empty() && m_paletteOfMatching &&
                           SameGrid(grid, m_paletteOfGrid) && m_paletteOfFor == AllPalettes();
    return suggested ? tiles::PaletteChoice::SmoothSeams : tiles::PaletteChoice::LeastError;
}

void CCorvaneDlg::AddPalettesCommands(QMenu* menu) {
    m_packItem = menu->addAction(QStringLiteral("Pack Picture's Colours"));
    m_packItem->setData(IDM_PACK_PICTURE);
    m_packItem->setVisible(false);
    QMenu* sub = menu->addMenu(QStringLiteral("Palettes"));
    auto* group = new QActionGroup(sub);
    for (int k = 0; k < 7; ++k) {
        QAction* item = sub->addAction(QString::number(1 << k));
        // The step of 16 leaves the low four bits clear: k = 3 gives 0x0180 for 8 palettes, and k
        // = 6 gives 0x01B0, the last identifier taken.
        item->setData(IDM_PALETTES + 16 * unsigned(k));
        item->setCheckable(true);
        item->setChecked(k == 0);
        group->addAction(item);
        m_paletteCountItems[k] = item;
    }
}

void CCorvaneDlg::SetPaletteCount(int count) {
    CancelPick();
    std::vector<tiles::Palette> all = AllPalettes();
    // Going from 2 palettes to 4 adds two copies of palette 1; going from 4 to 2 drops the last
    // two.
    all.resize(std::size_t(count), all.front());
    SetPalettes(all);
}

void CCorvaneDlg::ShowPaletteCount() {
    // A count read from a palette file may be one the menu does not hold: then none is marked.
    for (int k = 0; k < 7; ++k)
        if (m_paletteCountItems[k]) m_paletteCountItems[k]->setChecked((1 << k) == m_paletteCount);
    if (m_packItem) m_packItem->setVisible(m_paletteCount > 1);
    if (m_paletteCount > 1) {
        // Made on first need and then only hidden, so the same window comes back when the count
        // rises above 1 again.
        if (!m_palettesWnd) m_palettesWnd = new CPalettesWnd(this);
        m_palettesWnd->Refresh();
        m_palettesWnd->show();
    } else if (m_palettesWnd) {
        m_palettesWnd->hide();
    }
}

void CCorvaneDlg::SuggestSeveralPalettes() {
    if (!UpdateData(true)) return;
    CancelPick();
    const tiles::Grid grid = GeneratorGrid();
    if (PassOverBudget(tiles::MemoryPass::ChoosePalette, grid, m_paletteCount, m_image,
                       m_memoryBudget))
        return;
    // The work fills only this local result, so a run that does not complete leaves the palettes
    // and the stored assignment as they were.
    tiles::TilePalettes chosen;
    const tiles::Matching matching = m_matching;
    const int count = m_paletteCount;
    // As the command line: the palettes with each tile's, then each tile's again by the
    // matching, the palettes numbered by first use.
    if (!RunWork(this, QStringLiteral("Suggesting colours..."), [&](WorkProgress& progress) {
            progress.Check();
            tiles::ImageSource source(m_image, QFile::encodeName(m_fileName).toStdString());
            chosen = tiles::ChooseTilePaletteSet(source, grid, count, {});
            progress.Check();
            tiles::ImageSource again(m_image, QFile::encodeName(m_fileName).toStdString());
            chosen.paletteOf = tiles::ChooseTilePalettesAsDrawn(
                again, grid, chosen.palettes, {}, matching, tiles::PaletteChoice::SmoothSeams);
            tiles::NumberByFirstUse(chosen);
        }))
        return;
    // Starting from the present palettes keeps their number: if 3 of 4 come back, the fourth keeps
    // its colours. The copy relies on getting no more palettes than this list holds.
    std::vector<tiles::Palette> all = AllPalettes();
    std::copy(chosen.palettes.begin(), chosen.palettes.end(), all.begin());
    SetPalettes(all);
    m_paletteOf = std::move(chosen.paletteOf);
    // Read back after SetPalettes, so that it includes palettes the suggestion left alone; the
    // shorter chosen list would never compare equal in TileAssignment.
    m_paletteOfFor = AllPalettes();
    m_paletteOfGrid = grid;
    m_paletteOfMatching = m_matching;
    if (m_showResult) RefreshPicture();
}

void CCorvaneDlg::OnPackPictureColours() {
    if (m_image.Empty() || !UpdateData(true)) return;
    CancelPick();
    const tiles::Grid grid = GeneratorGrid();
    if (PassOverBudget(tiles::MemoryPass::PictureColours, grid, m_paletteCount, m_image,
                       m_memoryBudget))
        return;
    tiles::PicturePalettes packed;
    const int count = m_paletteCount;
    if (!RunWork(
            this, QStringLiteral("Packing the picture's colours..."), [&](WorkProgress& progress) {
                progress.Check();
                tiles::ImageSource source(m_image, QFile::encodeName(m_fileName).toStdString());
                const tiles::TileColours colours = tiles::ReadTileColours(source, grid, {}, 4);
                packed = tiles::PackPicturePalettes(colours, grid, {}, count);
            }))
        return;
    // A refusal returns before SetPalettes, so the earlier assignment also stays in force.
    if (packed.refusal) {
        // Nothing changes; Suggest Colours is the way for such a picture.
        AfxMessageBox(
            QStringLiteral("The picture's colours do not fit %1 palettes of four.").arg(count),
            MB_OK | MB_ICONSTOP,
            QString::fromStdString(*packed.refusal) +
                QStringLiteral(". Suggest Colours draws it in the nearest colours."));
        return;
    }
    std::vector<tiles::Palette> all = AllPalettes();
    std::copy(packed.palettes.begin(), packed.palettes.end(), all.begin());
    SetPalettes(all);
    m_paletteOf = std::move(packed.paletteOf);
    m_paletteOfFor = AllPalettes();
    m_paletteOfGrid = grid;
    // With no matching recorded, TileAssignment skips that test, so a packed assignment outlives a
    // change of matching.
    m_paletteOfMatching.reset();
    if (m_showResult) RefreshPicture();
}
