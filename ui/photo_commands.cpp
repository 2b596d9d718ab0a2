// The generator window's photo commands in its window menu: Suggest Colours (the four swatches
// as `--palette auto` chooses them), Matching, Dithering, and Show Result, which shows the
// picture as the swatches and these choices convert it.
#include <new>

#include <QActionGroup>
#include <QFile>
#include <QMenu>
#include <QTimer>

#include "platform/colorref.h"
#include "platform/file_error.h"
#include "platform/picture_view.h"
#include "tiles/convert/engine.h"
#include "tiles/convert/memory_model.h"
#include "tiles/convert/palette_chooser.h"
#include "tiles/read/image_source.h"
#include "tiles/tile_layout.h"
#include "tiles/write/image_picture.h"
#include "ui/corvane_dlg.h"
#include "ui/resource.h"

using namespace platform;

namespace {

// The slot of a checkable item in m_photoActions.
int Slot(unsigned id) {
    return static_cast<int>(id >> 4) - 3;
}

// The whole picture as a grid of tiles, walked X then Y.
tiles::Grid PictureGrid(const tiles::Image& image) {
    return {tiles::TilesFor(image.Width()), tiles::TilesFor(image.Height()),
            tiles::RasterOrder::XThenY};
}

}  // namespace

void CCorvaneDlg::AddPhotoCommands(QMenu* menu) {
    menu->addSeparator();
    menu->addAction(QStringLiteral("Suggest Colours"))->setData(IDM_SUGGEST_COLOURS);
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
    };
    addGroup(QStringLiteral("Matching"), {{"RGB", IDM_MATCH_RGB}, {"Perceptual", IDM_MATCH_OKLAB}});
    addGroup(QStringLiteral("Dithering"), {{"None", IDM_DITHER_NONE},
                                           {"Floyd\u2013Steinberg", IDM_DITHER_FLOYD_STEINBERG},
                                           {"Atkinson", IDM_DITHER_ATKINSON},
                                           {"Ordered", IDM_DITHER_ORDERED}});
    QAction* show = menu->addAction(QStringLiteral("Show Result"));
    show->setData(IDM_SHOW_RESULT);
    show->setCheckable(true);
    m_photoActions[Slot(IDM_SHOW_RESULT)] = show;
    UpdatePhotoMenu();
}

void CCorvaneDlg::UpdatePhotoMenu() {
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

namespace {

// What a pass over the window's picture, or its conversion into a picture, holds: the picture
// itself, whole. Shows the refusal and returns true when that passes budget.
bool OverBudget(tiles::MemoryRequest request, const tiles::Image& image, std::uint64_t budget) {
    request.pictureWidth = image.Width();
    request.pictureHeight = image.Height();
    request.wholePicture = 4 * std::uint64_t(image.Width()) * std::uint64_t(image.Height());
    tiles::Limits limits;
    limits.memoryBudget = budget;
    const auto refusal = tiles::CheckMemory(request, limits);
    if (refusal)
        AfxMessageBox(QStringLiteral("Failed to create image...  Aborting..."), MB_OK,
                      QString::fromStdString(refusal->describe()));
    return refusal.has_value();
}

}  // namespace

void CCorvaneDlg::OnSuggestColours() {
    tiles::MemoryRequest request;
    request.pass = tiles::MemoryPass::ChoosePalette;
    request.grid = PictureGrid(m_image);
    if (OverBudget(request, m_image, m_memoryBudget)) return;
    tiles::ImageSource source(m_image, QFile::encodeName(m_fileName).toStdString());
    const tiles::Palette palette = tiles::ChoosePalette(source, PictureGrid(m_image), {});
    m_color1 = ToColorRef(palette[0]);
    m_color2 = ToColorRef(palette[1]);
    m_color3 = ToColorRef(palette[2]);
    m_color4 = ToColorRef(palette[3]);
    Invalidate(true);
    if (m_showResult) RefreshPicture();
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
    }
    UpdatePhotoMenu();
    if (m_showResult || id == IDM_SHOW_RESULT) RefreshPicture();
}

void CCorvaneDlg::RefreshPicture() {
    m_refreshPending = false;
    if (!m_showResult || m_image.Empty()) {
        m_result = tiles::Image();
        m_picture.ReplaceBitmap(DisplayView(m_image));
        return;
    }
    // Converted as Generate converts, over the whole picture; the picture area shows the
    // photo's own width and height of it, so that every pixel stands where the photo's does.
    const tiles::Grid grid = PictureGrid(m_image);
    const tiles::Palette palette{ToColor(m_color1), ToColor(m_color2), ToColor(m_color3),
                                 ToColor(m_color4)};
    tiles::MemoryRequest request;
    request.grid = grid;
    request.matching = m_matching;
    request.previewImage = true;
    if (OverBudget(request, m_image, m_memoryBudget)) {
        // The photo again, and the menu says so.
        m_showResult = false;
        UpdatePhotoMenu();
        m_result = tiles::Image();
        m_picture.ReplaceBitmap(DisplayView(m_image));
        return;
    }
    try {
        m_result = tiles::Image();
        tiles::Image result(grid.xTiles * 16, grid.yTiles * 16);
        tiles::ImageSource source(m_image, QFile::encodeName(m_fileName).toStdString());
        tiles::ImagePicture picture(result, palette);
        tiles::TileOutputs outputs;
        outputs.preview = &picture;
        tiles::StreamTiles(source, grid, tiles::PaletteTable(palette), outputs, {}, m_matching);
        m_result = std::move(result);
    } catch (const std::bad_alloc&) {
        // The photo again, and the menu says so; the caller's guard reports it.
        m_showResult = false;
        UpdatePhotoMenu();
        m_picture.ReplaceBitmap(DisplayView(m_image));
        throw;
    }
    const QImage whole = DisplayView(m_result);
    const bool inPlace = whole.constBits() == reinterpret_cast<const uchar*>(m_result.Row(0));
    m_picture.ReplaceBitmap(inPlace ? QImage(whole.constBits(), m_image.Width(), m_image.Height(),
                                             whole.bytesPerLine(), whole.format())
                                    : whole.copy(0, 0, m_image.Width(), m_image.Height()));
}

void CCorvaneDlg::RefreshPictureSoon() {
    if (m_refreshPending) return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending) RunGuarded([this] { RefreshPicture(); });
    });
}
