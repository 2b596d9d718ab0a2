/*
 * Works out from plain numbers how many bytes a run would hold at once, and refuses the run when
 * that passes the budget. A request is filled partly from the source and partly by the caller; its
 * pass then picks the formula, and the figure comes back split into band, picture, outputs and
 * unique tiles. The refusal keeps that split so that its message can name what is held. The
 * helpers for adding and multiplying stop at the top of the range, so that a huge grid reads as
 * too large instead of wrapping round to a small figure.
 */
#include "tiles/convert/memory_model.h"

#include <algorithm>
#include <vector>

#include "tiles/convert/packed_bands.h"
#include "tiles/convert/palette_chooser.h"
#include "tiles/convert/palette_clusters.h"
#include "tiles/convert/palette_packing.h"
#include "tiles/convert/pixel_survey.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/convert/unique_tiles.h"
#include "tiles/tile_layout.h"

namespace tiles {

namespace {

// Sums and products that stop at UINT64_MAX: a grid's cells times a cost can pass 2^64.
std::uint64_t Add(std::uint64_t a, std::uint64_t b) {
    // Compared as a > UINT64_MAX - b because a + b itself would already have wrapped.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
    // The test for zero guards the division. With b = 4 the quotient is 2^62 - 1, so a = 2^62
    // gives UINT64_MAX, where the plain product would wrap to 0.
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// A negative size counts as nothing; cast as it stands, -1 would become UINT64_MAX and refuse the
// run.
std::uint64_t Positive(std::int64_t n) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
}

// The band of a conversion: what PackedBands holds, a band of Color #1 for rows below the
// picture, and a batch of records and listing.
std::uint64_t ConversionBand(const MemoryRequest& r, bool listing) {
    const std::uint64_t xTiles = Positive(r.grid.xTiles);
    const std::uint64_t rowBytes = Times(4, xTiles);
    // The narrower of picture and grid: a picture 100 pixels wide in a grid of 10 tiles packs 100
    // pixels a row, not 160.
    const std::uint64_t packedWidth =
        std::min<std::uint64_t>(Positive(r.pictureWidth), Times(kTileSize, xTiles));
    // The height is cut to INT32_MAX before the cast to int, which could otherwise change its
    // value. A grid that ends above the picture's foot limits the bands too.
    const int pictureBands = static_cast<int>(std::min<std::int64_t>(
        r.grid.yTiles,
        TilesFor(static_cast<int>(std::min<std::int64_t>(r.pictureHeight, INT32_MAX)))));
    const std::uint64_t bands = detail::PackedBands::BytesFor(
        r.pictureWidth, r.pictureHeight, r.matching, r.readsAnywhere, std::max(pictureBands, 0),
        static_cast<std::size_t>(packedWidth), static_cast<std::size_t>(rowBytes));
    // An empty grid never reaches BandsPerBatch; its batch is 0 and drops out of the sum.
    const auto batch = static_cast<std::uint64_t>(
        r.grid.xTiles > 0 && r.grid.yTiles > 0 ? detail::BandsPerBatch(r.grid, listing, {}) : 0);
    const std::uint64_t perTile = kTileBytes + (listing ? kListingTileBytes : 0);
    return Add(Add(bands, Times(kTileSize, rowBytes)), Times(Times(batch, xTiles), perTile));
}

// Fills band, outputs and unique; picture stays 0 here, as MemoryNeeded sets it for every pass
// alike.
MemoryFigure Conversion(const MemoryRequest& r) {
    MemoryFigure figure;
    // With unique tiles the data and the listing are written from them at the end, not a band
    // at a time.
    figure.band = ConversionBand(r, r.listing && !r.unique);
    const std::uint64_t cells = Times(Positive(r.grid.xTiles), Positive(r.grid.yTiles));
    // Several palettes: a quantizer each, and each cell's palette number held by the caller and
    // by the quantizer.
    if (r.palettes > 1)
        figure.band =
            Add(figure.band,
                Add(TilePaletteQuantizer::BytesFor(
                        static_cast<std::size_t>(r.palettes), r.matching,
                        static_cast<std::size_t>(std::min<std::uint64_t>(
                            Positive(r.pictureWidth), Times(kTileSize, Positive(r.grid.xTiles))))),
                    Times(2, cells)));
    // Walked Y then X a band's tiles lie a column apart: a pipe, which can only be appended
    // to, gets them held whole and written at the end.
    const bool scattered = r.grid.order == RasterOrder::YThenX && r.grid.xTiles > 1;
    // Assigned, not added, so this must stay ahead of the sums below, which build on it.
    if (r.previewImage)
        figure.outputs = Times(
            Times(GridPixels(std::max(r.grid.xTiles, 0)), GridPixels(std::max(r.grid.yTiles, 0))),
            sizeof(Rgba));
    if (!r.unique) {
        // Counted once even when both reasons hold. In a grid one tile wide the two orders are the
        // same, so a pipe holds nothing back there.
        if (r.dataInMemory || (r.dataToPipe && scattered))
            figure.outputs = Add(figure.outputs, Times(cells, kTileBytes));
        if (r.listing && r.listingToPipe && scattered)
            figure.outputs = Add(figure.outputs, Times(cells, kListingTileBytes));
        figure.outputs = Add(figure.outputs, Times(cells, r.textPerTile));
        return figure;
    }
    // More distinct tiles than mostTiles are refused, so they are never held: 65536 cells with a
    // limit of 1024 count 1024 tiles. At worst every cell is a tile of its own.
    const std::uint64_t distinct = r.mostTiles > 0 ? std::min(cells, r.mostTiles) : cells;
    // Far beyond any grid's cells (2^54 at most), and small enough for BytesFor's sums.
    constexpr std::uint64_t kMost = UINT64_MAX / 512;
    figure.unique = UniqueTiles::BytesFor(std::min(cells, kMost), std::min(distinct, kMost));
    if (r.dataInMemory) figure.outputs = Add(figure.outputs, Times(distinct, kTileBytes));
    figure.outputs = Add(figure.outputs, Times(distinct, r.textPerTile));
    // By cells, not distinct tiles: the map has an entry for each cell, however often a tile
    // repeats.
    figure.outputs = Add(figure.outputs, Times(cells, r.textPerMapEntry));
    return figure;
}

// The opening words of a refusal, ending in a colon and a space so that the list of parts can
// follow directly. The last return answers a value outside the enum.
const char* PassText(MemoryPass pass) {
    switch (pass) {
        case MemoryPass::Conversion:
            return "";
        case MemoryPass::PictureColours:
            return "reading the picture's colours before the conversion: ";
        case MemoryPass::ChoosePalette:
            return "choosing a palette before the conversion: ";
        case MemoryPass::Survey:
            return "surveying the pixels before the conversion: ";
    }
    return "";
}

}  // namespace

std::uint64_t MemoryFigure::Total() const {
    return Add(Add(band, picture), Add(outputs, unique));
}

MemoryFigure MemoryNeeded(const MemoryRequest& request) {
    MemoryFigure figure;
    switch (request.pass) {
        case MemoryPass::Conversion:
            figure = Conversion(request);
            break;
        case MemoryPass::PictureColours:
            figure.band = request.palettes > 1
                              ? TileColoursBytes(request.grid, request.pictureWidth)
                              : PictureColoursBytes(request.pictureWidth);
            break;
        case MemoryPass::ChoosePalette:
            figure.band = request.palettes > 1
                              ? TilePaletteSetBytes(request.grid, request.pictureWidth)
                              : ChoosePaletteBytes(request.pictureWidth);
            break;
        case MemoryPass::Survey:
            // The second band added for several palettes is, at a width of 1920, 1920 · 16 · 4 =
            // 122880 bytes.
            figure.band = SurveyBytes(request.pictureWidth, request.grid, request.matching);
            // Several palettes weigh one band while they read the next, and palettes chosen for
            // the picture hold each tile's border and its best palettes (counted for fixed
            // palettes too, which hold less).
            if (request.palettes > 1)
                figure.band =
                    Add(Add(figure.band,
                            std::uint64_t(std::max<std::int64_t>(request.pictureWidth, 0)) *
                                kTileSize * sizeof(Rgba)),
                        TileChoiceBytes(request.grid, PaletteChoice::SmoothSeams));
            break;
    }
    figure.band = Add(figure.band, request.decoderBytes);
    figure.picture = Add(request.wholePicture, request.keptInput);
    return figure;
}

// Parts of 0 bytes are left out and the rest joined as "A", "A and B" or "A, B and C". CheckMemory
// refuses only a total above the budget, hence above 0, so there is at least one part to name.
std::string MemoryRefusal::describe() const {
    std::vector<std::string> parts;
    if (figure.picture > 0) parts.push_back("the picture decoded whole");
    if (figure.outputs > 0) parts.push_back("the outputs held whole");
    if (figure.unique > 0) parts.push_back("the unique tiles and their map");
    if (figure.band > 0)
        parts.push_back(pass == MemoryPass::Conversion
                            ? "a band of " + std::to_string(tilesAcross) + " tiles across"
                            : "its rows read 16 at a time");
    std::string text = PassText(pass);
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    // budget is one worker's share, so the product gives back the whole, less what the division
    // dropped. 8 MiB among 3 is 2796202 each, 8388606 together, which rounding up still shows as
    // "8 MiB".
    return text + (parts.size() == 1 ? " needs" : " need") + " about " + FormatMiB(figure.Total()) +
           ", over the memory budget of " + FormatMiB(budget) +
           (sharedBy > 1 ? " (" + FormatMiB(budget * sharedBy) + " shared by " +
                               std::to_string(sharedBy) + " workers)"
                         : "");
}

std::optional<MemoryRefusal> CheckMemory(const MemoryRequest& request, const Limits& limits) {
    const MemoryFigure figure = MemoryNeeded(request);
    // A total equal to the budget passes.
    if (figure.Total() <= limits.memoryBudget) return std::nullopt;
    // The wider of grid and picture, in tiles rounded up: 100 pixels give 115 / 16 = 7.
    const std::int64_t across =
        std::max<std::int64_t>(request.grid.xTiles, (request.pictureWidth + 15) / 16);
    return MemoryRefusal{request.pass, figure, across, limits.memoryBudget, limits.sharedBy};
}

// Overwrites wholePicture, so a caller that counts rows it keeps itself must set that afterwards.
// The pass, grid, keptInput and outputs are left alone.
void DescribeSource(const PictureSource& source, MemoryRequest& request) {
    request.pictureWidth = source.Width();
    request.pictureHeight = source.Height();
    request.wholePicture = source.WholeBytes();
    request.decoderBytes = source.DecoderBytes();
    request.readsAnywhere = source.ReadsAnywhere();
}

Limits WorkerLimits(const Limits& limits, std::size_t workers) {
    Limits share = limits;
    // Shares multiply when limits are already shared: 2 workers within a share of 3 make 6. The
    // clamp keeps the product within 32 bits and counts 0 workers as one.
    share.sharedBy = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(workers, 1,
                                  UINT32_MAX / std::max<std::uint32_t>(limits.sharedBy, 1)) *
        std::max<std::uint32_t>(limits.sharedBy, 1));
    // Rounded down, so the shares together never exceed the budget divided.
    share.memoryBudget = limits.memoryBudget / std::max<std::uint64_t>(workers, 1);
    return share;
}

std::string FormatMiB(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const std::uint64_t whole = bytes / kMiB, rest = bytes % kMiB;
    if (whole == 0 && rest > 0) return std::to_string((rest + 1023) / 1024) + " KiB";
    if (whole < 10) {
        // Tenths rounded up: 1100000 bytes are 1 MiB and 51424 over, giving 10 + 1 = 11, "1.1
        // MiB". A zero tenth is dropped, so just under 10 MiB reads "10 MiB", and 0 bytes "0 MiB".
        const std::uint64_t tenths = whole * 10 + (rest * 10 + kMiB - 1) / kMiB;
        return std::to_string(tenths / 10) +
               (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " MiB";
    }
    return std::to_string(whole + (rest > 0 ? 1 : 0)) + " MiB";
}

}  // namespace tiles
