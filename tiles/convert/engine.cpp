#include "tiles/convert/engine.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "tiles/convert/packed_bands.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/errors.h"
#include "tiles/kernels/row_kernels.h"
#include "tiles/tile_layout.h"

namespace tiles {

using detail::PackedBands;

namespace {

// Bytes of tile records and listing gathered before they are written. Walked X then Y a batch
// is one sequential write, and 32 KiB makes a system call cost little per byte; walked Y then X
// several bands are gathered so that each tile column leaves in runs of several tiles rather
// than 64 bytes at a time. Fresh pages are slow to touch on some machines (a 1024² picture's
// -o ran 1.5 % faster with 32 KiB than with 128): the buffers are no larger than that.
constexpr std::size_t kSequentialBatchBytes = std::size_t{32} << 10;
constexpr std::size_t kScatteredBatchBytes = std::size_t{4} << 20;

}  // namespace

// Bands of tiles held before a write, for a grid xTiles wide.
int detail::BandsPerBatch(const Grid& grid, bool listing, const StreamSettings& settings) {
    if (settings.bandsPerWrite > 0) return std::min(settings.bandsPerWrite, grid.yTiles);
    const std::size_t bandBytes =
        static_cast<std::size_t>(grid.xTiles) * (kTileBytes + (listing ? kListingTileBytes : 0));
    const std::size_t batchBytes =
        grid.order == RasterOrder::XThenY ? kSequentialBatchBytes : kScatteredBatchBytes;
    return static_cast<int>(
        std::clamp<std::size_t>(batchBytes / bandBytes, 1, static_cast<std::size_t>(grid.yTiles)));
}

namespace {

// The tiles of consecutive bands laid out as the outputs hold them, written in as few pieces
// as the order allows. Walked X then Y the batch is one run of the outputs; walked Y then X each
// tile column is a run of its own, one tile per band.
class TileBatches {
  public:
    // Writes to out, or gathers everything in memory and hands it over to *memory at the end.
    TileBatches(const Grid& grid, std::size_t recordBytes, ByteSink* out,
                std::string* memory = nullptr)
        : m_grid(grid), m_recordBytes(recordBytes), m_out(out), m_memory(memory) {
        // A pipe can only be appended to: walked Y then X, it is held whole until the end.
        const bool scattered = grid.order == RasterOrder::YThenX && grid.xTiles > 1;
        m_holdWhole = memory || (out && scattered && !out->Seekable());
        if (m_holdWhole) {
            const auto tiles =
                static_cast<std::size_t>(grid.xTiles) * static_cast<std::size_t>(grid.yTiles);
            if (tiles > m_whole.max_size() / recordBytes) throw std::bad_alloc();
            m_whole.assign(tiles * recordBytes, '\0');
        }
    }

    // Writes the batch of bands firstBand.. firstBand + bands - 1, laid out as BatchPosition says.
    void Write(int firstBand, int bands, const char* batch) {
        if (!m_out && !m_holdWhole) return;
        const std::size_t tiles = static_cast<std::size_t>(m_grid.xTiles) * bands;
        if (m_grid.order == RasterOrder::XThenY || m_grid.xTiles == 1) {
            const std::size_t bytes = tiles * m_recordBytes;
            if (m_holdWhole)
                std::memcpy(m_whole.data() + TileNumber(m_grid, 0, firstBand) * m_recordBytes,
                            batch, bytes);
            else
                m_out->Write(std::string_view(batch, bytes));
            return;
        }
        const std::size_t run = static_cast<std::size_t>(bands) * m_recordBytes;
        for (int tileX = 0; tileX < m_grid.xTiles; ++tileX) {
            const auto offset =
                static_cast<std::uint64_t>(TileNumber(m_grid, tileX, firstBand)) * m_recordBytes;
            const char* from = batch + static_cast<std::size_t>(tileX) * run;
            if (m_holdWhole)
                std::memcpy(m_whole.data() + offset, from, run);
            else
                m_out->WriteAt(offset, std::string_view(from, run));
        }
    }

    void Finish() {
        if (!m_holdWhole) return;
        if (m_out) m_out->Write(m_whole);
        if (m_memory) *m_memory = std::move(m_whole);
    }

  private:
    const Grid m_grid;
    const std::size_t m_recordBytes;
    ByteSink* const m_out;
    std::string* const m_memory;
    bool m_holdWhole = false;
    std::string m_whole;
};

// Where tile column tileX of band j (0 = the batch's first) of a batch of bands lies in it, in
// records.
std::size_t BatchPosition(const Grid& grid, int bands, int tileX, int j) {
    return grid.order == RasterOrder::XThenY ? static_cast<std::size_t>(j) * grid.xTiles + tileX
                                             : static_cast<std::size_t>(tileX) * bands + j;
}

// Records from one tile column of a band to the next in a batch of bands.
std::size_t BatchStride(const Grid& grid, int bands) {
    return grid.order == RasterOrder::XThenY ? 1 : static_cast<std::size_t>(bands);
}

// The distinct tiles, numbered, to the outputs that hold tiles: they are few, so they go in
// one piece each.
void WriteUniqueTiles(UniqueTiles& unique, const TileOutputs& outputs) {
    unique.Finish();
    const std::span<const std::uint8_t> tiles = unique.Tiles();
    const std::string_view bytes(reinterpret_cast<const char*>(tiles.data()), tiles.size());
    if (outputs.data) outputs.data->Write(bytes);
    if (outputs.dataInMemory) outputs.dataInMemory->assign(bytes);
    if (outputs.listing) {
        const std::size_t longs = tiles.size() / kTileRowBytes;
        constexpr std::size_t kSliceLongs = 1024;
        std::vector<char> text(std::min(longs, kSliceLongs) * kListingLineBytes);
        for (std::size_t at = 0; at < longs; at += kSliceLongs) {
            const std::size_t count = std::min(kSliceLongs, longs - at);
            FormatListing(tiles.data() + kTileRowBytes * at, count, text.data());
            outputs.listing->Write(std::string_view(text.data(), count * kListingLineBytes));
        }
    }
}

ConversionStats Convert(PictureSource& source, const Grid& grid, const PaletteTable& table,
                        const TileOutputs& outputs, const StreamSettings& settings,
                        const Matching& matching, TilePaletteQuantizer* several = nullptr) {
    const auto xTiles = static_cast<std::size_t>(grid.xTiles);
    const std::size_t rowBytes = 4 * xTiles;  // one packed grid row
    const std::size_t gridWidth = kTileSize * xTiles;
    const std::size_t packedWidth =
        std::min<std::size_t>(static_cast<std::size_t>(source.Width()), gridWidth);
    // With unique tiles the data and the listing are written from them at the end.
    UniqueTiles* const unique = outputs.unique;
    const bool listing = outputs.listing != nullptr && !unique;
    const int batchBands = detail::BandsPerBatch(grid, listing, settings);

    // Every buffer is taken here, once, before the first row is read.
    const std::vector<std::uint8_t> blank(kTileSize * rowBytes);
    std::vector<std::uint8_t> records(static_cast<std::size_t>(batchBands) * xTiles * kTileBytes);
    std::vector<char> text(
        listing ? static_cast<std::size_t>(batchBands) * xTiles * kListingTileBytes : 0);
    TileBatches dataOut(grid, kTileBytes, unique ? nullptr : outputs.data,
                        unique ? nullptr : outputs.dataInMemory);
    TileBatches listingOut(grid, kListingTileBytes, unique ? nullptr : outputs.listing);
    const int pictureBands = std::min(grid.yTiles, TilesFor(source.Height()));
    // Decoding ahead on a second thread pays only where there is enough work to overlap with
    // the decoding: the listing (33 characters for every 16 pixels) of a large picture, or a
    // matching dearer than the exact rule (dithering a row costs about as much as decoding it,
    // so that the two overlap well; scripts/bench-quality times it). With the packed bytes or
    // the preview alone by the exact rule, handing the rows over costs more than it saves.
    const std::size_t threadFrom = !matching.IsExactRule() ? std::size_t{1} << 20
                                   : listing               ? std::size_t{1} << 24
                                             : std::numeric_limits<std::size_t>::max();
    const std::unique_ptr<PackedBands> packed =
        PackedBands::Make(source, table, matching, pictureBands, packedWidth, rowBytes, threadFrom,
                          settings, several);

    for (int first = 0; first < grid.yTiles; first += batchBands) {
        const int bands = std::min(batchBands, grid.yTiles - first);
        for (int j = 0; j < bands; ++j) {
            const int b = first + j;
            // Rows below the picture are Color #1.
            const std::uint8_t* band = b < pictureBands ? packed->Band(b) : blank.data();
            if (outputs.preview) outputs.preview->WriteRows(band, rowBytes, kTileSize);

            std::uint8_t* const bandRecords =
                records.data() + BatchPosition(grid, bands, 0, j) * kTileBytes;
            const std::size_t stride = BatchStride(grid, bands) * kTileBytes;
            BandToRecords(band, rowBytes, xTiles, bandRecords, stride);
            if (unique)
                for (std::size_t t = 0; t < xTiles; ++t)
                    unique->Add(static_cast<int>(t), b, bandRecords + t * stride);
        }
        dataOut.Write(first, bands, reinterpret_cast<const char*>(records.data()));
        if (listing) {
            const std::size_t tiles = xTiles * static_cast<std::size_t>(bands);
            FormatListing(records.data(), tiles * kTileSize, text.data());
            listingOut.Write(first, bands, text.data());
        }
        if (settings.progress) settings.progress(first + bands, grid.yTiles);
    }
    dataOut.Finish();
    listingOut.Finish();
    if (unique) WriteUniqueTiles(*unique, outputs);
    if (outputs.preview) outputs.preview->Finish();
    return packed->Stats();
}

}  // namespace

ConversionStats StreamTiles(PictureSource& source, const Grid& grid, const PaletteTable& table,
                            const TileOutputs& outputs, const StreamSettings& settings,
                            const Matching& matching) {
    return Convert(source, grid, table, outputs, settings, matching);
}

ConversionStats StreamTiles(PictureSource& source, const Grid& grid, const TilePalettes& palettes,
                            const Transparency& transparency, const TileOutputs& outputs,
                            const StreamSettings& settings, const Matching& matching) {
    const PaletteTable table(palettes.palettes.at(0), transparency);
    if (palettes.palettes.size() == 1)
        return Convert(source, grid, table, outputs, settings, matching);
    const std::size_t packedWidth =
        std::min<std::size_t>(static_cast<std::size_t>(source.Width()), GridPixels(grid.xTiles));
    TilePaletteQuantizer several(palettes, transparency, matching, grid, packedWidth);
    return Convert(source, grid, table, outputs, settings, matching, &several);
}

namespace {

void Decode(const ByteSource& input, const Grid& grid, PictureSink& picture,
            const StreamSettings& settings) {
    const auto xTiles = static_cast<std::size_t>(grid.xTiles);
    const std::size_t rowBytes = 4 * xTiles;
    const int batchBands = detail::BandsPerBatch(grid, false, settings);
    std::vector<std::uint8_t> records(static_cast<std::size_t>(batchBands) * xTiles * kTileBytes);
    std::vector<std::uint8_t> band(kTileSize * rowBytes);

    for (int first = 0; first < grid.yTiles; first += batchBands) {
        const int bands = std::min(batchBands, grid.yTiles - first);
        // The batch's records, read as the runs they form in the file.
        if (grid.order == RasterOrder::XThenY || grid.xTiles == 1) {
            input.ReadAt(static_cast<std::uint64_t>(TileNumber(grid, 0, first)) * kTileBytes,
                         std::span(records.data(), xTiles * bands * kTileBytes));
        } else {
            const std::size_t run = static_cast<std::size_t>(bands) * kTileBytes;
            for (int tileX = 0; tileX < grid.xTiles; ++tileX)
                input.ReadAt(
                    static_cast<std::uint64_t>(TileNumber(grid, tileX, first)) * kTileBytes,
                    std::span(records.data() + static_cast<std::size_t>(tileX) * run, run));
        }
        for (int j = 0; j < bands; ++j) {
            for (std::size_t t = 0; t < xTiles; ++t)
                RecordToBand(records.data() +
                                 BatchPosition(grid, bands, static_cast<int>(t), j) * kTileBytes,
                             rowBytes, t, band.data());
            picture.WriteRows(band.data(), rowBytes, kTileSize);
        }
        if (settings.progress) settings.progress(first + bands, grid.yTiles);
    }
    picture.Finish();
}

}  // namespace

void StreamPicture(const ByteSource& input, const Grid& grid, PictureSink& picture,
                   const StreamSettings& settings) {
    Decode(input, grid, picture, settings);
}

}  // namespace tiles
