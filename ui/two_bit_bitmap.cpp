#include "ui/two_bit_bitmap.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "platform/file_dialog.h"
#include "platform/file_kind.h"
#include "platform/message_box.h"
#include "platform/multi_line_edit.h"
#include "platform/picture_view.h"
#include "tiles/convert/dithered_choice.h"
#include "tiles/convert/engine.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/convert/unique_tiles.h"
#include "tiles/kernels/row_kernels.h"
#include "tiles/map_layout.h"
#include "tiles/paths.h"
#include "tiles/picture_sink.h"
#include "tiles/read/image_source.h"
#include "tiles/tile_layout.h"
#include "tiles/write/output_file.h"
#include "tiles/write/tile_map.h"
#include "ui/resource.h"

using namespace platform;

namespace {

constexpr ControlTemplate kControls[] = {
    {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 396, 7, 50, 14, WS_TABSTOP},
    {IDCANCEL, "IDCANCEL", ControlKind::PushButton, "Cancel", 396, 24, 50, 14, WS_TABSTOP},
    {IDC_PREVIEW, "IDC_PREVIEW", ControlKind::Picture, "", 7, 196, 15, 13, WS_VISIBLE},
    {IDC_QUAT_VIEW, "IDC_QUAT_VIEW", ControlKind::MultiLineEdit, "", 7, 55, 299, 118,
     WS_VISIBLE | WS_TABSTOP},
    {IDC_INFO, "IDC_INFO", ControlKind::Text, "Static", 14, 17, 187, 19, WS_VISIBLE | WS_GROUP},
    {IDC_SAVE_DATA, "IDC_SAVE_DATA", ControlKind::PushButton, "Save Binary Data to File", 319, 101,
     112, 28, WS_VISIBLE | WS_TABSTOP},
    {-1, "", ControlKind::Text, "Quat Data View:", 7, 42, 113, 10, WS_VISIBLE | WS_GROUP},
    {-1, "", ControlKind::Text, "Image Preview:", 7, 183, 118, 10, WS_VISIBLE | WS_GROUP},
};

constexpr DialogTemplate kTemplate{"2-Bit Bitmap Data", 453, 374, kControls, true};

// The listing view's lines, made from the packed bytes as they come into view: one line a long,
// as the listing file holds it without its line end, and the empty line that the last line end
// leaves.
MultiLineEdit::LineSource ListingLines(const std::string& packed) {
    constexpr std::size_t kLine = tiles::kListingLineBytes - 2;
    const std::size_t longs = packed.size() / tiles::kTileRowBytes;
    MultiLineEdit::LineSource source;
    source.count = static_cast<qsizetype>(longs) + 1;
    source.longest = longs > 0 ? qsizetype{kLine} : 0;
    source.line = [&packed](qsizetype index) {
        const auto n = static_cast<std::size_t>(index);
        if (n >= packed.size() / tiles::kTileRowBytes) return QString();
        char line[tiles::kListingLineBytes];
        tiles::FormatListing(
            reinterpret_cast<const std::uint8_t*>(packed.data()) + tiles::kTileRowBytes * n, 1,
            line);
        return QString::fromLatin1(line, qsizetype{kLine});
    };
    return source;
}

// The engine's preview rows into an indexed picture: each 2-bit field becomes the byte of its
// index, and the colour table holds the four palette colours, so that every pixel shows one of
// them exactly.
// With several palettes a tile's indexes count from four times its palette's number, and the
// table holds every palette's colours in turn.
class IndexedPicture final : public tiles::PictureSink {
  public:
    IndexedPicture(QImage& image, const tiles::Palette& palette) : m_image(image) {
        QList<QRgb> table;
        for (tiles::Color c : palette)
            table << qRgb(tiles::RedOf(c), tiles::GreenOf(c), tiles::BlueOf(c));
        m_image.setColorTable(table);
    }
    IndexedPicture(QImage& image, const tiles::TilePalettes& palettes, const tiles::Grid& grid)
        : m_image(image), m_several(&palettes), m_grid(grid) {
        QList<QRgb> table;
        for (const tiles::Palette& palette : palettes.palettes)
            for (tiles::Color c : palette)
                table << qRgb(tiles::RedOf(c), tiles::GreenOf(c), tiles::BlueOf(c));
        m_image.setColorTable(table);
    }
    void WriteRows(const std::uint8_t* packed, std::size_t stride, int count) override {
        if (m_rows + count > m_image.height()) throw std::out_of_range("preview rows");
        const int width = m_image.width();
        for (int i = 0; i < count; ++i, ++m_rows) {
            const std::uint8_t* in = packed + stride * static_cast<std::size_t>(i);
            uchar* out = m_image.scanLine(m_rows);
            for (int x = 0; x < width; ++x) out[x] = (in[x >> 2] >> ((x & 3) * 2)) & 3;
            if (!m_several) continue;
            const std::vector<std::uint8_t>& paletteOf = m_several->paletteOf;
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<uchar>(
                    out[x] + 4 * paletteOf[static_cast<std::size_t>(
                                     tiles::TileNumber(m_grid, x / 16, m_rows / 16))]);
        }
    }
    void Finish() override {
        if (m_rows != m_image.height()) throw std::logic_error("preview rows missing");
    }

  private:
    QImage& m_image;
    const tiles::TilePalettes* m_several = nullptr;
    tiles::Grid m_grid;
    int m_rows = 0;
};

}  // namespace

QString ReplaceExtension(const QString& path, const QString& newExtension) {
    return QFile::decodeName(tiles::ReplaceExtension(QFile::encodeName(path).toStdString(),
                                                     QFile::encodeName(newExtension).toStdString())
                                 .c_str());
}

C2BitBitmap::C2BitBitmap(QWidget* parent) : CDialog(kTemplate, parent) {
    setObjectName(QStringLiteral("IDD_2BITBITMAP"));
    OnBnClicked(IDOK, &C2BitBitmap::OnBnClickedOk);
    OnBnClicked(IDC_SAVE_DATA, &C2BitBitmap::OnBnClickedSaveData);
}

C2BitBitmap::~C2BitBitmap() {
    // The preview control reads m_image in place: a control still standing lets go of it
    // before m_image goes (DestroyWindow has usually deleted the controls already).
    if (auto* view = qobject_cast<PictureView*>(GetDlgItem(IDC_PREVIEW))) view->SetPicture({});
    // The listing view makes its lines from m_data in the same way.
    if (auto* view = qobject_cast<MultiLineEdit*>(GetDlgItem(IDC_QUAT_VIEW))) view->SetText(u"");
}

void C2BitBitmap::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PREVIEW, m_preview);
    DDX_Text(pDX, IDC_QUAT_VIEW, m_quatText);
    DDX_Text(pDX, IDC_INFO, m_info);
}

tiles::Grid C2BitBitmap::Grid() const {
    return {m_xTiles, m_yTiles, m_yThenX ? tiles::RasterOrder::YThenX : tiles::RasterOrder::XThenY};
}

tiles::Palette C2BitBitmap::Palette() const {
    return {ToColor(m_color1), ToColor(m_color2), ToColor(m_color3), ToColor(m_color4)};
}

namespace {

// The engine's progress as the window's: a band a step, and the listing one more.
tiles::StreamSettings WatchedBy(WorkProgress* progress) {
    tiles::StreamSettings settings;
    if (progress)
        settings.progress = [progress](int done, int bands) {
            progress->SetTotal(static_cast<std::uint64_t>(bands) + 1);
            progress->SetDone(static_cast<std::uint64_t>(done));
            progress->Check();
        };
    return settings;
}

}  // namespace

tiles::MemoryRequest C2BitBitmap::MemoryOf() const {
    tiles::MemoryRequest request;
    request.grid = Grid();
    request.pictureWidth = m_pSource->Width();
    request.pictureHeight = m_pSource->Height();
    request.wholePicture =
        4 * std::uint64_t(m_pSource->Width()) * std::uint64_t(m_pSource->Height());
    request.matching = m_matching;
    request.previewImage = true;
    request.dataInMemory = true;
    request.unique = m_unique;
    request.palettes = std::max<int>(1, static_cast<int>(m_palettes.size()));
    return request;
}

bool C2BitBitmap::Convert(platform::WorkProgress* progress) {
    const tiles::Grid grid = Grid();
    m_info = QString::fromStdString(tiles::FormatTileSummary(m_xTiles, m_yTiles));
    m_data.clear();
    m_map.clear();
    m_image = QImage();
    if (tiles::HasPixels(grid)) {
        try {
            tiles::CheckGrid(grid, kLimits);
        } catch (const tiles::GridError&) {
            m_converted = false;
            return false;
        }
        // Save holds no more: the preview and the bytes stay while it makes a band and unique
        // tiles of its own.
        tiles::Limits limits = kLimits;
        limits.memoryBudget = m_memoryBudget;
        if (const auto refusal = tiles::CheckMemory(MemoryOf(), limits)) {
            m_refusal = refusal->describe();
            m_converted = false;
            return false;
        }
        // The preview and the packed bytes in one run of the engine, as the command line makes
        // them; the listing is formatted from the bytes.
        m_image = QImage(static_cast<int>(tiles::GridPixels(m_xTiles)),
                         static_cast<int>(tiles::GridPixels(m_yTiles)), QImage::Format_Indexed8);
        if (m_image.isNull()) throw std::bad_alloc();
        const std::string name = QFile::encodeName(m_fileName).toStdString();
        // Each tile's palette, when none is given for this grid, by the least error.
        if (SeveralPalettes() &&
            m_paletteOf.size() != std::size_t(grid.xTiles) * std::size_t(grid.yTiles)) {
            tiles::ImageSource source(*m_pSource, name);
            m_paletteOf = tiles::ChooseTilePalettesAsDrawn(source, grid, m_palettes, {}, m_matching,
                                                           m_paletteChoice);
        }
        const tiles::TilePalettes palettes = TilePalettes();
        std::optional<IndexedPicture> preview;
        if (SeveralPalettes())
            preview.emplace(m_image, palettes, grid);
        else
            preview.emplace(m_image, Palette());
        tiles::TileOutputs outputs;
        outputs.preview = &*preview;
        outputs.dataInMemory = &m_data;
        std::optional<tiles::UniqueTiles> unique;
        if (m_unique) outputs.unique = &unique.emplace(grid, m_flips);
        tiles::ImageSource source(*m_pSource, name);
        if (SeveralPalettes())
            tiles::StreamTiles(source, grid, palettes, {}, outputs, WatchedBy(progress),
                               m_matching);
        else
            tiles::StreamTiles(source, grid, tiles::PaletteTable(Palette()), outputs,
                               WatchedBy(progress), m_matching);
        if (unique) {
            // The summary counts the longs kept; a second line how many tiles they are.
            m_map = unique->Map();
            m_info = QString::fromStdString(
                tiles::FormatTileSummary(m_xTiles, m_yTiles, 16 * std::uint64_t(unique->Count())) +
                "\n" +
                tiles::FormatUniqueSummary(unique->Count(), m_map.size(), m_flips,
                                           unique->Mirrored()));
        }
    }
    // The listing is not made here: its view formats the lines it shows from m_data.
    if (progress) progress->Advance();
    if (progress) progress->Check();
    m_converted = true;
    return true;
}

bool C2BitBitmap::OnInitDialog() {
    CDialog::OnInitDialog();

    if (!m_converted) Convert();
    if (!*m_converted) {
        // Too large to hold: say so and never show the window.
        AfxMessageBox(QStringLiteral("%1 × %2 tiles are too many to show: %3. Set fewer tiles.")
                          .arg(m_xTiles)
                          .arg(m_yTiles)
                          .arg(QString::fromStdString(
                              !m_refusal.empty() ? m_refusal
                                                 : tiles::DescribeOverLimit(
                                                       std::int64_t{16} * m_xTiles,
                                                       std::int64_t{16} * m_yTiles, kLimits))));
        EndDialog(IDCANCEL);
        return false;
    }

    if (m_unique)
        if (QMenu* menu = GetSystemMenu()) {
            AppendMenu(menu, MF_SEPARATOR);
            m_sheetItem = menu->addAction(QStringLiteral("Show Unique Tiles"));
            m_sheetItem->setData(IDM_SHOW_UNIQUE_TILES);
            m_sheetItem->setCheckable(true);
            AppendMenu(menu, MF_STRING, IDM_SAVE_MAP, QStringLiteral("Save Map…"));
        }

    m_preview.SetBitmap(m_image);
    if (QWidget* view = m_preview.View()) view->setAccessibleName(QStringLiteral("Image Preview"));
    if (QWidget* view = GetDlgItem(IDC_QUAT_VIEW))
        view->setAccessibleName(QStringLiteral("Quat Data View"));
    Invalidate(true);
    UpdateData(false);
    // The listing shows from the packed bytes; m_quatText gets it as text when OK reads the view
    // back.
    if (auto* view = qobject_cast<MultiLineEdit*>(GetDlgItem(IDC_QUAT_VIEW)))
        view->SetLines(ListingLines(m_data));
    return true;
}

void C2BitBitmap::OnBnClickedOk() {
    OnOK();
}

QString C2BitBitmap::AskSavePath(const QString& ext, const QString& filter) {
    QString mFileTitle = ReplaceExtension(m_fileName, {});
    // A name that still holds a dot would be taken as having an extension and saved without
    // ext, where the loading dialog's filter does not show it.
    if (QFileInfo(mFileTitle).fileName().contains(u'.')) mFileTitle += u'.' + ext;
    CFileDialog cfd(false, ext, mFileTitle, OFN_OVERWRITEPROMPT, filter);
    if (cfd.DoModal() != IDOK) return {};
    const QString filenameOut = cfd.GetPathName();
    // A pipe or a device would be written as the bytes come, and opening one waits for a reader
    // with no way to cancel: only files are saved to.
    if (const QString kind = SpecialFileKind(filenameOut); !kind.isEmpty()) {
        MessageBox(
            QStringLiteral("%1 is %2, not a file that can be saved to.").arg(filenameOut, kind), {},
            MB_ICONSTOP);
        return {};
    }
    return filenameOut;
}

void C2BitBitmap::OnBnClickedSaveData() {
    const QString filenameOut =
        AskSavePath(QStringLiteral("dat"),
                    QStringLiteral("Bitmap Data File (*.dat)|*.dat|All Files (*.*)|*.*||"));
    if (filenameOut.isEmpty()) return;
    const std::string path = QFile::encodeName(filenameOut).toStdString();
    // The engine writes the file as the command line's -o does. The file is replaced only once
    // all of it is written and the user has not cancelled; a cancel before that removes the
    // temporary and leaves the old file as it was. Once the replacing has begun it completes,
    // and the save is reported.
    const bool saved =
        RunWork(this, QStringLiteral("Saving tile data..."), [&](WorkProgress& progress) {
            tiles::OutputSet outputs;
            tiles::TileOutputs to;
            to.data = &outputs.Add(path);
            const tiles::Grid grid = Grid();
            std::optional<tiles::UniqueTiles> unique;
            if (m_unique) to.unique = &unique.emplace(grid, m_flips);
            if (tiles::HasPixels(grid)) {
                tiles::ImageSource source(*m_pSource, QFile::encodeName(m_fileName).toStdString());
                if (SeveralPalettes())
                    tiles::StreamTiles(source, grid, TilePalettes(), {}, to, WatchedBy(&progress),
                                       m_matching);
                else
                    tiles::StreamTiles(source, grid, tiles::PaletteTable(Palette()), to,
                                       WatchedBy(&progress), m_matching);
            }
            progress.BeginCommit();
            outputs.Commit();
        });
    if (saved) MessageBox(QStringLiteral("Save to file complete."));
}

void C2BitBitmap::OnSysCommand(unsigned id, qintptr param) {
    if ((id & 0xFFF0) == IDM_SAVE_MAP)
        OnSaveMap();
    else if ((id & 0xFFF0) == IDM_SHOW_UNIQUE_TILES)
        OnShowUniqueTiles();
    else
        CDialog::OnSysCommand(id, param);
}

QImage UniqueTileSheet(const std::string& packed, int across, const tiles::Palette& palette) {
    const std::size_t count = packed.size() / tiles::kTileBytes;
    across = std::max(1, across);
    const auto rows = static_cast<int>((count + std::size_t(across) - 1) / std::size_t(across));
    QImage sheet(16 * across, 16 * rows, QImage::Format_Indexed8);
    if (sheet.isNull() && count > 0) throw std::bad_alloc();
    QList<QRgb> table;
    for (tiles::Color c : palette)
        table << qRgb(tiles::RedOf(c), tiles::GreenOf(c), tiles::BlueOf(c));
    sheet.setColorTable(table);
    sheet.fill(0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(packed.data());
    for (std::size_t t = 0; t < count; ++t) {
        const int left = 16 * static_cast<int>(t % std::size_t(across));
        const int top = 16 * static_cast<int>(t / std::size_t(across));
        for (int r = 0; r < 16; ++r) {
            const std::uint8_t* row = bytes + t * tiles::kTileBytes + r * tiles::kTileRowBytes;
            uchar* out = sheet.scanLine(top + r) + left;
            for (int p = 0; p < 16; ++p) out[p] = (row[p >> 2] >> ((p & 3) * 2)) & 3;
        }
    }
    return sheet;
}

void C2BitBitmap::OnShowUniqueTiles() {
    m_showSheet = !m_showSheet;
    if (m_showSheet && m_sheet.isNull()) {
        m_sheet = UniqueTileSheet(m_data, m_xTiles, Palette());
        // With several palettes each tile in the palette of the cell it first appears in.
        if (SeveralPalettes() && !m_sheet.isNull()) {
            QList<QRgb> table;
            for (const tiles::Palette& palette : m_palettes)
                for (tiles::Color c : palette)
                    table << qRgb(tiles::RedOf(c), tiles::GreenOf(c), tiles::BlueOf(c));
            m_sheet.setColorTable(table);
            const std::size_t count = m_data.size() / tiles::kTileBytes;
            std::vector<int> paletteOfTile(count, -1);
            for (const tiles::MapEntry& entry : tiles::MapEntries(m_map, m_paletteOf))
                if (entry.tile < count && paletteOfTile[entry.tile] < 0)
                    paletteOfTile[entry.tile] = entry.palette;
            const int across = std::max(1, m_xTiles);
            for (std::size_t t = 0; t < count; ++t) {
                const int left = 16 * static_cast<int>(t % std::size_t(across));
                const int top = 16 * static_cast<int>(t / std::size_t(across));
                const int shift = 4 * std::max(0, paletteOfTile[t]);
                for (int r = 0; r < 16; ++r) {
                    uchar* row = m_sheet.scanLine(top + r) + left;
                    for (int p = 0; p < 16; ++p) row[p] = static_cast<uchar>(row[p] + shift);
                }
            }
        }
    }
    m_preview.SetBitmap(m_showSheet ? m_sheet : m_image);
    if (m_sheetItem) m_sheetItem->setChecked(m_showSheet);
}

void C2BitBitmap::OnSaveMap() {
    // A map entry numbers 16384 tiles: more cannot be placed by one.
    const std::size_t count = m_data.size() / tiles::kTileBytes;
    if (count > tiles::kMapTiles) {
        MessageBox(QStringLiteral("%1 unique tiles are more than a map can number (%2).")
                       .arg(count)
                       .arg(tiles::kMapTiles),
                   {}, MB_ICONSTOP);
        return;
    }
    // With several palettes each entry says its cell's palette, in the command line's default
    // layout for them.
    const tiles::MapLayout layout = tiles::DefaultMapLayout(static_cast<int>(m_palettes.size()));
    if (SeveralPalettes()) {
        const std::uint32_t highest = count > 0 ? static_cast<std::uint32_t>(count - 1) : 0;
        if (const auto shortfall = tiles::MapLayoutShortfall(
                layout, {highest, static_cast<int>(m_palettes.size()), m_flips})) {
            MessageBox(QStringLiteral("The map cannot hold these tiles: %1.")
                           .arg(QString::fromStdString(*shortfall)),
                       {}, MB_ICONSTOP);
            return;
        }
    }
    const QString filenameOut = AskSavePath(
        QStringLiteral("map"), QStringLiteral("Tile Map File (*.map)|*.map|All Files (*.*)|*.*||"));
    if (filenameOut.isEmpty()) return;
    const std::string path = QFile::encodeName(filenameOut).toStdString();
    const std::string bytes =
        SeveralPalettes() ? tiles::FormatMapBytes(tiles::MapEntries(m_map, m_paletteOf), layout)
                          : tiles::FormatMapBytes(m_map);
    const bool saved =
        RunWork(this, QStringLiteral("Saving the map..."), [&](WorkProgress& progress) {
            tiles::OutputSet outputs;
            outputs.Add(path).Write(bytes);
            progress.BeginCommit();
            outputs.Commit();
        });
    if (saved) MessageBox(QStringLiteral("Save to file complete."));
}
