// The data window: quantises the working image, shows the preview, the summary and the quat
// listing, and saves the packed tile bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QImage>
#include <QString>

#include "platform/busy_work.h"
#include "platform/colorref.h"
#include "platform/dialog.h"
#include "platform/multi_line_edit.h"
#include "platform/static_control.h"
#include "tiles/color.h"
#include "tiles/convert/colour_matching.h"
#include "tiles/convert/memory_model.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/grid.h"
#include "tiles/image.h"
#include "tiles/limits.h"
#include "tiles/palette_grid.h"

class C2BitBitmap : public platform::CDialog {
    Q_OBJECT
  public:
    explicit C2BitBitmap(QWidget* parent = nullptr);
    ~C2BitBitmap() override;

    // The largest grid the window opens for, in pixels: the generator window's own limit, so
    // that every picture it holds converts whole. The preview costs a byte a pixel and the
    // listing's lines are made from the packed bytes as they come into view.
    static constexpr tiles::Limits kLimits{std::uint64_t{1} << 26};

    platform::CStatic m_preview;
    const tiles::Image* m_pSource = nullptr;  // the generator window's working image
    // The preview as the engine made it: a colour index a byte, with the four palette colours as
    // its colour table; the preview control reads it in place.
    QImage m_image;
    platform::COLORREF m_color1 = 0, m_color2 = 0, m_color3 = 0, m_color4 = 0;
    int m_xTiles = 0;
    int m_yTiles = 0;
    // The listing as text, lines ended by "\r\n": read back from its view when the window ends
    // with OK (the view makes the lines it shows from m_data).
    QString m_quatText;
    std::string m_data;  // the packed tile bytes, 64 a tile
    QString m_fileName;  // path of the last picture loaded into the generator window
    QString m_info;      // the summary line
    bool m_yThenX = false;
    // Unique tiles: the listing and Save hold each distinct tile once (mirrored copies counted
    // as one with m_flips), the preview still the whole picture, and Save Map writes the map.
    bool m_unique = false;
    bool m_flips = false;
    std::vector<std::uint16_t> m_map;  // made by Convert with m_unique: one entry a grid cell
    tiles::Matching m_matching;        // how pixels choose their colour (the window menu's choice)
    // Several palettes: every palette, palette 1 (the colours above) first, and each tile's
    // palette in the grid's walk order; Convert chooses each tile's, by m_paletteChoice and the
    // matching (ChooseTilePalettesAsDrawn), when m_paletteOf does not hold the grid's tiles.
    // Empty with one palette.
    std::vector<tiles::Palette> m_palettes;
    std::vector<std::uint8_t> m_paletteOf;
    tiles::PaletteChoice m_paletteChoice = tiles::PaletteChoice::LeastError;
    // The most the conversion may hold, by the engine's count (see MemoryOf).
    std::uint64_t m_memoryBudget = tiles::Limits{}.memoryBudget;

    // The conversion, without any window: runs the engine over the source into the preview
    // m_image and the packed bytes m_data, and formats m_info.
    // Touches no widget, so Generate runs it on a worker before the window opens; progress, when
    // given, hears of every band and is checked between them (WorkCancelled ends it, leaving the
    // members half made). Returns false when the grid has pixels but is too large to show, or
    // its conversion would pass m_memoryBudget. OnInitDialog runs it when nobody has.
    bool Convert(platform::WorkProgress* progress = nullptr);

  protected:
    void DoDataExchange(platform::CDataExchange* pDX) override;
    bool OnInitDialog() override;

    void OnSysCommand(unsigned id, qintptr param) override;

    void OnBnClickedOk();
    void OnBnClickedSaveData();
    void OnSaveMap();
    // Show Unique Tiles: the preview shows the unique tiles as a sheet, or the picture again.
    void OnShowUniqueTiles();
    // Asks where to save, offering the picture's name with extension ext; empty when the user
    // cancels or names a pipe or device (which is said).
    QString AskSavePath(const QString& ext, const QString& filter);

  private:
    // The grid and the palette of this conversion, from the members above.
    tiles::Grid Grid() const;
    tiles::Palette Palette() const;
    bool SeveralPalettes() const { return m_palettes.size() > 1; }
    tiles::TilePalettes TilePalettes() const { return {m_palettes, m_paletteOf}; }

    // What the conversion holds: the source, the preview and the packed bytes whole, the
    // band and the unique tiles.
    tiles::MemoryRequest MemoryOf() const;

    std::optional<bool> m_converted;  // Convert's result once it has run
    QImage m_sheet;                   // the unique tiles as a sheet, made when first shown
    bool m_showSheet = false;
    QAction* m_sheetItem = nullptr;
    std::string m_refusal;  // why Convert refused over the memory budget
};

// The unique tiles packed in tile order (64 bytes a tile) as a sheet: across tiles a row, in
// order, left to right and top to bottom, each cell 16 × 16 pixels of colour indexes with the
// palette as colour table; cells past the last tile are Color #1.
QImage UniqueTileSheet(const std::string& packed, int across, const tiles::Palette& palette);

// path with its extension replaced by newExtension ("" drops it).
QString ReplaceExtension(const QString& path, const QString& newExtension);
