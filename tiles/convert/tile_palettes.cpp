#include "tiles/convert/tile_palettes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

#include "tiles/convert/oklab.h"
#include "tiles/tile_layout.h"

namespace tiles {

bool DrawsSeveralPalettes(const Matching& matching) {
    return !matching.DiffusesError();
}

std::vector<std::uint8_t> ChooseTilePalettes(PictureSource& source, const Grid& grid,
                                             const std::vector<Palette>& palettes,
                                             const Transparency& transparency,
                                             const Matching& matching) {
    const std::size_t tiles =
        static_cast<std::size_t>(grid.xTiles) * static_cast<std::size_t>(grid.yTiles);
    std::vector<std::uint8_t> chosen(tiles, 0);
    if (palettes.size() <= 1) return chosen;
    const bool oklab = matching.match == Match::Oklab;
    Matching plain = matching;
    plain.dither = Dither::None;
    std::vector<PaletteTable> tables;
    std::vector<RowQuantizer> quantizers;
    std::vector<std::array<Lab, 4>> labs;
    for (const Palette& palette : palettes) {
        tables.emplace_back(palette, transparency);
        quantizers.emplace_back(tables.back(), plain, 1);
        labs.push_back(
            {OklabOf(palette[0]), OklabOf(palette[1]), OklabOf(palette[2]), OklabOf(palette[3])});
    }
    const int width =
        static_cast<int>(std::min<std::int64_t>(source.Width(), GridPixels(grid.xTiles)));
    const int height =
        static_cast<int>(std::min<std::int64_t>(source.RowsLeft(), GridPixels(grid.yTiles)));
    std::vector<Rgba> rows(static_cast<std::size_t>(source.Width()) * kTileSize);
    // The error of every palette for each tile of the band.
    std::vector<double> error(static_cast<std::size_t>(grid.xTiles) * palettes.size());
    // The errors of the last pixel in every palette: neighbours often share a colour.
    std::vector<double> last(palettes.size());
    Rgba lastPixel = 0;
    bool haveLast = false;
    // By RGB the error is the least squared distance to a colour an opaque pixel may take, which
    // is the distance to the colour the rule picks (a tie is at the same distance).
    const auto rgbError = [&](std::size_t p, Rgba pixel) {
        int best = INT_MAX;
        for (int k = 0; k < 4; ++k)
            if (k != transparency.index) best = std::min(best, tables[p].Distance(pixel, k));
        return static_cast<double>(best);
    };
    for (int tileY = 0; tileY * kTileSize < height; ++tileY) {
        const int count = std::min(kTileSize, height - tileY * kTileSize);
        source.ReadRows(count, rows.data());
        std::fill(error.begin(), error.end(), 0.0);
        for (int r = 0; r < count; ++r) {
            const Rgba* row = rows.data() + static_cast<std::size_t>(r) *
                                                static_cast<std::size_t>(source.Width());
            for (int x = 0; x < width; ++x) {
                const Rgba pixel = row[x];
                if (transparency.IsTransparent(pixel)) continue;
                double* tileError =
                    error.data() + static_cast<std::size_t>(x / kTileSize) * palettes.size();
                if (!haveLast || pixel != lastPixel) {
                    const Lab lab = oklab ? OklabOf(ColorOf(pixel)) : Lab{};
                    for (std::size_t p = 0; p < palettes.size(); ++p)
                        last[p] = oklab ? static_cast<double>(
                                              Distance2(lab, labs[p][static_cast<std::size_t>(
                                                                 quantizers[p].IndexOf(pixel))]))
                                        : rgbError(p, pixel);
                    lastPixel = pixel;
                    haveLast = true;
                }
                for (std::size_t p = 0; p < palettes.size(); ++p) tileError[p] += last[p];
            }
        }
        for (int tileX = 0; tileX < grid.xTiles; ++tileX) {
            const double* tileError =
                error.data() + static_cast<std::size_t>(tileX) * palettes.size();
            const auto best = std::min_element(tileError, tileError + palettes.size());
            chosen[static_cast<std::size_t>(TileNumber(grid, tileX, tileY))] =
                static_cast<std::uint8_t>(best - tileError);
        }
    }
    return chosen;
}

void NumberByFirstUse(TilePalettes& palettes) {
    std::vector<int> number(palettes.palettes.size(), -1);
    std::vector<Palette> used;
    for (std::uint8_t& p : palettes.paletteOf) {
        if (number[p] < 0) {
            number[p] = static_cast<int>(used.size());
            used.push_back(palettes.palettes[p]);
        }
        p = static_cast<std::uint8_t>(number[p]);
    }
    if (!used.empty()) palettes.palettes = std::move(used);
}

struct TilePaletteQuantizer::Parts {
    Grid grid;
    std::size_t width;
    bool fullRows;  // ordered dithering: each palette packs whole rows, its pattern in place
    std::vector<std::uint8_t> paletteOf;
    std::vector<PaletteTable> tables;
    std::vector<RowQuantizer> quantizers;  // a tile wide, or a row wide with fullRows
    std::vector<Rgba> segment;             // a last tile narrower than 16 pixels, widened
    std::vector<std::uint8_t> scratch;     // fullRows: a band packed in one palette
};

TilePaletteQuantizer::TilePaletteQuantizer(const TilePalettes& palettes,
                                           const Transparency& transparency,
                                           const Matching& matching, const Grid& grid,
                                           std::size_t width)
    : m_parts(std::make_unique<Parts>()) {
    Parts& parts = *m_parts;
    parts.grid = grid;
    parts.width = width;
    parts.fullRows = matching.dither == Dither::Ordered && matching.strength > 0;
    parts.paletteOf = palettes.paletteOf;
    parts.tables.reserve(palettes.palettes.size());
    parts.quantizers.reserve(palettes.palettes.size());
    for (const Palette& palette : palettes.palettes) {
        parts.tables.emplace_back(palette, transparency);
        parts.quantizers.emplace_back(parts.tables.back(), matching,
                                      parts.fullRows ? width : std::size_t{kTileSize});
    }
    parts.segment.assign(kTileSize, 0);
    if (parts.fullRows) parts.scratch.assign(kTileSize * ((width + 3) / 4), 0);
}

TilePaletteQuantizer::~TilePaletteQuantizer() = default;

std::uint64_t TilePaletteQuantizer::BytesFor(std::size_t palettes, const Matching& matching,
                                             std::size_t width) {
    const bool fullRows = matching.dither == Dither::Ordered && matching.strength > 0;
    const std::uint64_t pixels = fullRows ? width : std::size_t{kTileSize};
    // A RowQuantizer holds a row of indexes, and with OKLab matching a cache of 64 Ki entries.
    const std::uint64_t each =
        sizeof(RowQuantizer) + sizeof(PaletteTable) + pixels +
        (matching.match == Match::Oklab ? (std::uint64_t{1} << 16) * sizeof(std::uint32_t) : 0);
    return palettes * each + (fullRows ? kTileSize * ((width + 3) / 4) : 0);
}

void TilePaletteQuantizer::PackBand(int b, const std::uint8_t* rows, std::size_t rowStride,
                                    PixelLayout layout, int count, std::uint8_t* packed,
                                    std::size_t packedStride) {
    Parts& parts = *m_parts;
    const std::size_t bpp = BytesPerPixel(layout);
    const int tiles = static_cast<int>((parts.width + kTileSize - 1) / kTileSize);
    const auto paletteAt = [&](int tileX) {
        return parts.paletteOf[static_cast<std::size_t>(TileNumber(parts.grid, tileX, b))];
    };
    if (parts.fullRows) {
        // Each palette that a tile of the band takes packs the band's rows whole, so that its
        // quantizer sees every row of the bands it draws (16 rows keep the 8-row pattern).
        const std::size_t packedBytes = (parts.width + 3) / 4;
        std::vector<bool> done(parts.quantizers.size(), false);
        for (int tileX = 0; tileX < tiles; ++tileX) {
            const std::uint8_t p = paletteAt(tileX);
            if (done[p]) continue;
            done[p] = true;
            for (int r = 0; r < count; ++r)
                parts.quantizers[p].PackRow(
                    rows + static_cast<std::size_t>(r) * rowStride, layout,
                    parts.scratch.data() + static_cast<std::size_t>(r) * packedBytes);
            for (int t = tileX; t < tiles; ++t) {
                if (paletteAt(t) != p) continue;
                const std::size_t from = kTileRowBytes * static_cast<std::size_t>(t);
                const std::size_t bytes = std::min(kTileRowBytes, packedBytes - from);
                for (int r = 0; r < count; ++r)
                    std::memcpy(
                        packed + static_cast<std::size_t>(r) * packedStride + from,
                        parts.scratch.data() + static_cast<std::size_t>(r) * packedBytes + from,
                        bytes);
            }
        }
        return;
    }
    for (int r = 0; r < count; ++r) {
        const std::uint8_t* row = rows + static_cast<std::size_t>(r) * rowStride;
        std::uint8_t* out = packed + static_cast<std::size_t>(r) * packedStride;
        for (int tileX = 0; tileX < tiles; ++tileX) {
            RowQuantizer& quantizer = parts.quantizers[paletteAt(tileX)];
            const std::size_t x = static_cast<std::size_t>(tileX) * kTileSize;
            const std::size_t pixels = std::min<std::size_t>(kTileSize, parts.width - x);
            if (pixels == kTileSize) {
                quantizer.PackRow(row + x * bpp, layout,
                                  out + kTileRowBytes * static_cast<std::size_t>(tileX));
                continue;
            }
            // The last tile, narrower: widened by repeating its last pixel, the fields past
            // the picture cleared.
            std::uint8_t* widened = reinterpret_cast<std::uint8_t*>(parts.segment.data());
            std::memcpy(widened, row + x * bpp, pixels * bpp);
            for (std::size_t i = pixels; i < kTileSize; ++i)
                std::memcpy(widened + i * bpp, row + (x + pixels - 1) * bpp, bpp);
            std::uint8_t whole[kTileRowBytes];
            quantizer.PackRow(widened, layout, whole);
            const std::size_t bytes = (pixels + 3) / 4;
            if (pixels % 4 != 0)
                whole[bytes - 1] &= static_cast<std::uint8_t>((1u << (2 * (pixels % 4))) - 1);
            std::memcpy(out + kTileRowBytes * static_cast<std::size_t>(tileX), whole, bytes);
        }
    }
}

}  // namespace tiles
