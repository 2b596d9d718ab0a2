// The generator window: the main window and owner of all lasting state.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QString>

#include "platform/busy_work.h"
#include "platform/colorref.h"
#include "platform/dialog.h"
#include "platform/static_control.h"
#include "tiles/color.h"
#include "tiles/convert/colour_matching.h"
#include "tiles/convert/memory_model.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/grid.h"
#include "tiles/image.h"
#include "tiles/limits.h"

// A colour as the command line's --palette writes it: six hex digits RRGGBB, upper case.
QString HexOf(platform::COLORREF colour);
// A typed colour: RRGGBB or RGB in hex, with or without a leading '#', blanks around it allowed;
// none when the text is no colour.
std::optional<platform::COLORREF> ParseHexColour(const QString& typed);

class CPalettesWnd;

// What a pass over the window's picture, or its conversion into a picture, holds: request and
// the picture itself, whole. Shows the refusal and returns true when that passes budget.
bool PictureOverBudget(tiles::MemoryRequest request, const tiles::Image& image,
                       std::uint64_t budget);

class CCorvaneDlg : public platform::CDialog {
    Q_OBJECT
  public:
    explicit CCorvaneDlg(QWidget* parent = nullptr);

    QIcon m_hIcon;
    platform::CStatic m_picture;
    tiles::Image m_image;  // the working image
    QString m_fileName;    // path of the last picture loaded; empty until one is
    int m_xTiles = 0;
    int m_yTiles = 0;
    int m_pickIndex = 0;  // 0 when no colour is being picked, k while Color #k is
    platform::COLORREF m_color1 = 0, m_color2 = 0, m_color3 = 0, m_color4 = 0;
    int m_rasterOrder = 0;  // 0 X then Y, 1 Y then X
    // The window menu's "Unique Tiles" and "Mirrored Tiles Count as One": with either, Generate
    // keeps each distinct tile once (mirrored copies too with the second) and makes a map.
    bool m_uniqueTiles = false;
    bool m_mirroredTiles = false;
    // The window menu's photo choices, for Show Result, Generate and Save; never saved.
    tiles::Matching m_matching;
    bool m_showResult = false;   // the picture area shows m_result in place of m_image
    tiles::Image m_result;       // m_image quantised by the swatches and m_matching
    tiles::Image m_resultSpare;  // where the next result is made, while m_result is shown
    // Whether a result is still being made (for the busy cursor, and for tests).
    bool ResultPending() const { return m_resultWork && m_resultWork->Busy(); }
    // The most that Generate, Show Result and Suggest Colours may hold beside the picture, by
    // the engine's count; a run over it is refused with a message before anything is taken.
    std::uint64_t m_memoryBudget = tiles::Limits{}.memoryBudget;

    // The largest picture the window holds, 2^26 pixels (8192 × 8192): it is held whole, 4 bytes
    // a pixel, and shown from that memory. Larger ones are refused before anything is allocated.
    static constexpr tiles::Limits kPictureLimits{std::uint64_t{1} << 26};

    // Where the swatches stand, in pixels of the client area: just right of their Pick Color
    // buttons, Color #1 and #2 by the first column, Color #3 and #4 by the second.
    static constexpr int kSwatchSize = 15;
    static constexpr QPoint kSwatchOrigins[4] = {{335, 15}, {335, 35}, {450, 15}, {450, 35}};

  protected:
    void DoDataExchange(platform::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnSysCommand(unsigned id, qintptr param) override;
    void paintEvent(QPaintEvent* event) override;  // the swatches
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Escape while picking ends the pick, the colour back as it was; otherwise as a dialog's.
    void keyPressEvent(QKeyEvent* event) override;
    // The pointer leaving the window while picking shows the colour the pick began with.
    void leaveEvent(QEvent* event) override;
    // The swatches' tooltips: their colour values.
    bool event(QEvent* event) override;
    // A double click on a swatch edits its colour; the menu opened on one remembers it.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A picture file dropped on the window loads as Load Image would.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // The cursor for the pick mode: the cross while picking, the arrow otherwise. Shown over
    // the window itself, the picture and the labels; buttons keep their arrow and edit boxes
    // their text cursor.
    void OnSetCursor();
    // point is in client coordinates, fractions of a window pixel kept (at a scale factor
    // they tell the device pixels apart).
    void OnMouseMove(QPointF point);
    void OnLButtonUp(QPointF point);

    void OnBnClickedLoadImage();
    void OnBnClickedLoadRaw();
    void OnBnClickedPickColor1();
    void OnBnClickedPickColor2();
    void OnBnClickedPickColor3();
    void OnBnClickedPickColor4();
    void OnBnClickedGenerate();
    void OnBnClickedAbout();
    void OnSuggestColours();
    // The palette commands of the window menu (palette_commands.cpp).
    void OnUndo();
    void OnRedo();
    // Edit Colour, with the keyboard in the field of the swatch the menu was opened on (or
    // that was double-clicked), else in Color #1's.
    void OnEditColour();
    void OnLoadPalette();
    void OnSavePalette();

  public:
    // Load Image once its dialog has given a path (also the command line's and a dropped
    // file's way in): on success the picture becomes the working image and is shown, the
    // counts follow its size and the path is remembered; on failure the box says why and
    // nothing changes.
    void LoadPicture(const QString& path);

    // A photo command of the window menu by its id (IDM_SUGGEST_COLOURS to IDM_SHOW_RESULT), as
    // choosing it there runs it (photo_commands.cpp).
    void OnPhotoCommand(unsigned id);

    // A picture to load as soon as the window is up (the command line's argument); empty for
    // none.
    QString m_openAtStart;

    // The four colours, Color #1 first, and the way to change them as one step of Edit ▸ Undo
    // (nothing is recorded when they stay the same).
    using Colours = std::array<platform::COLORREF, 4>;
    Colours GetColours() const { return {m_color1, m_color2, m_color3, m_color4}; }
    void SetColours(const Colours& colours);
    // Every palette at once (palette 1 first, 1 to 64 of them, their number the new count) as
    // one step of Edit ▸ Undo; nothing is recorded when they stay the same.
    void SetPalettes(const std::vector<tiles::Palette>& all);

    // Edit Colour on palette's swatch index (palette 0 is the four swatches, index 0 to 3),
    // starting in that swatch's field: a double click on it, or Enter on it in the Palettes
    // window.
    void EditColourOf(int palette, int index);
    // The window menu, opened at global on palette's swatch index in the Palettes window: its
    // Edit Colour starts in that swatch's field.
    void MenuOnSwatch(int palette, int index, QPoint global);

  private:
    // Stores every palette (palette 1 first) in the members and shows them: swatches, their
    // tooltips and accessible descriptions, the result, the Undo and Redo items; with another
    // number of them, the Palettes ▸ marks, Pack Picture's Colours and the Palettes window.
    // Records nothing.
    void ShowPalettes(const std::vector<tiles::Palette>& all);
    // Adds Undo, Redo, Edit Colour, Load Palette and Save Palette to the window menu, and the
    // swatches' accessible stand-ins to the window.
    void AddPaletteCommands(QMenu* menu);
    // Gives a menu item its keys: shown in the menu, taken by the window, and running the item's
    // command while the item is enabled.
    void AddShortcut(QAction* item, const QList<QKeySequence>& keys);
    // Begins picking Color #index (1 to 4) of the four swatches.
    void StartPick(int index);
    // Ends the pick mode with the colour being picked back as it was before the pick.
    void CancelPick();
    // While picking, the target colour back as it was when the pick began (the pointer has
    // left the picture).
    void RestorePickColour();
    // Every palette before (after) each step, palette 1 first.
    std::vector<std::vector<tiles::Palette>> m_undo, m_redo;
    platform::COLORREF m_pickStart = 0;  // the target colour as the pick began
    QAction* m_undoItem = nullptr;
    QAction* m_redoItem = nullptr;
    QPointer<QWidget> m_swatches[4];
    int m_editIndex = 0;    // the swatch whose field Edit Colour starts in, 0 to 3
    int m_editPalette = 0;  // the palette Edit Colour edits, 0 for palette 1
    // The swatch at point (client coordinates), 0 to 3, or -1.
    int SwatchAt(QPoint point) const;  // stand-ins that carry the swatches' names and values

    // Adds Suggest Colours, Matching, Dithering and Show Result to the window menu.
    void AddPhotoCommands(QMenu* menu);
    // The menu's check marks from the members.
    void UpdatePhotoMenu();
    // Shows the working image, or with Show Result the result made afresh on a worker (shown
    // once made, at the zoom and scroll the picture area has then), in place of any still being
    // made. The working image must not change until m_resultWork has stopped.
    void RefreshPicture();
    // Makes m_resultWork, once the window is there.
    void StartResultWork();
    QAction* m_photoActions[8] = {};  // the checkable items, by (id >> 4) - 3

    // Whether point, in client coordinates, lies on the picture shown, and if so which pixel
    // of it, through scroll and zoom. The left and top edges belong to the picture, the lines
    // of its right and bottom edges do not.
    bool InPicture(QPointF point, QPoint* imagePoint) const;
    // Stores the working image's pixel at imagePoint into the colour being picked. After a
    // failed load the working image may be empty or smaller than the picture shown: where it
    // has no pixel nothing is stored, and false is returned.
    bool TakeSample(QPoint imagePoint);

    // Makes the results of Show Result; declared after m_image, which its runs read, so that it
    // stops before the image goes.
    std::unique_ptr<platform::LatestWork> m_resultWork;

    QAction* m_uniqueItem = nullptr;
    QAction* m_mirroredItem = nullptr;

  public:
    // Palettes ▸ N (1 to 64): each tile is drawn in one of N palettes of four. Palette 1 is the
    // four swatches; m_morePalettes holds palettes 2 to N. Never saved.
    int m_paletteCount = 1;
    std::vector<tiles::Palette> m_morePalettes;
    // All N palettes, palette 1 first.
    std::vector<tiles::Palette> AllPalettes() const;
    // Each tile's palette as Suggest Colours or Pack Picture's Colours chose it, kept while the
    // palettes, the grid and (for suggested ones) the matching stay as they were; otherwise the
    // tiles take the palette that maps them with the least error when converted.
    std::vector<std::uint8_t> TileAssignment(const tiles::Grid& grid) const;
    // How the tiles take their palettes again where TileAssignment holds none: across seams, as
    // the command line's auto palettes, while the palettes are those Suggest Colours chose for
    // the grid; by the least error otherwise.
    tiles::PaletteChoice TileChoice(const tiles::Grid& grid) const;
    // The grid Generate converts: the tile counts and the order.
    tiles::Grid GeneratorGrid() const;
    // Begins picking Color #index (1 to 4) of palette (0 for palette 1, the four swatches).
    void StartPalettePick(int palette, int index);
    // The palette whose colour is being picked while m_pickIndex is not 0: 0 for palette 1.
    // m_pickStart is the colour it had when the pick began.
    int m_pickPalette = 0;
    // The Palettes window, there while there are several palettes.
    QPointer<CPalettesWnd> m_palettesWnd;

  private:
    // Palettes ▸ and Pack Picture's Colours in the window menu (several_palettes.cpp).
    void AddPalettesCommands(QMenu* menu);
    // Palettes ▸ N: palettes added start as palette 1, palettes dropped go; one step of Undo.
    void SetPaletteCount(int count);
    // The Palettes ▸ marks, Pack Picture's Colours and the Palettes window for m_paletteCount.
    void ShowPaletteCount();
    void OnPackPictureColours();
    // Suggest Colours with several palettes: as --palette auto --palettes N.
    void SuggestSeveralPalettes();
    // The assignment kept, and what it was made for.
    std::vector<std::uint8_t> m_paletteOf;
    std::vector<tiles::Palette> m_paletteOfFor;
    tiles::Grid m_paletteOfGrid;
    std::optional<tiles::Matching> m_paletteOfMatching;  // none: it holds by any (packed)
    QAction* m_packItem = nullptr;
    QAction* m_paletteCountItems[7] = {};
};
