#include "tiles/convert/tile_palettes.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tiles/convert/oklab.h"
#include "tiles/convert/tile_seams.h"
#include "tiles/convert/tile_threads.h"
#include "tiles/kernels/row_kernels.h"
#include "tiles/tile_layout.h"

namespace tiles {

namespace {

// Adds the least squared RGB distance of a pixel to each palette's colours to the palette's
// sum: lanes palettes (a multiple of eight), their colours as ChooseTilePalettes lays them out.
void AddRgbNearest(const float* colours, std::size_t lanes, Rgba pixel, std::int32_t* sums) {
    const float r = static_cast<float>(RedOf(ColorOf(pixel)));
    const float g = static_cast<float>(GreenOf(ColorOf(pixel)));
    const float b = static_cast<float>(BlueOf(ColorOf(pixel)));
    for (std::size_t block = 0; block < lanes; block += 8) {
        float nearest[8];
        for (float& n : nearest) n = 1e9f;
        for (std::size_t k = 0; k < 4; ++k) {
            const float* red = colours + 3 * k * lanes + block;
            const float* green = red + lanes;
            const float* blue = green + lanes;
            for (std::size_t i = 0; i < 8; ++i) {
                const float dr = red[i] - r, dg = green[i] - g, db = blue[i] - b;
                nearest[i] = std::min(nearest[i], db * db + dg * dg + dr * dr);
            }
        }
        for (std::size_t i = 0; i < 8; ++i)
            sums[block + i] += static_cast<std::int32_t>(nearest[i]);
    }
}

}  // namespace

std::vector<std::uint8_t> ChooseTilePalettes(PictureSource& source, const Grid& grid,
                                             const std::vector<Palette>& palettes,
                                             const Transparency& transparency,
                                             const Matching& matching, PaletteChoice choice) {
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
    // Two bands: the next one is read while the last one is weighed.
    std::vector<Rgba> bands[2] = {
        std::vector<Rgba>(static_cast<std::size_t>(source.Width()) * kTileSize),
        std::vector<Rgba>(static_cast<std::size_t>(source.Width()) * kTileSize)};
    const auto bandRows = [&](int tileY) {
        return std::min(kTileSize, height - tileY * kTileSize);
    };
    if (height > 0) source.ReadRows(bandRows(0), bands[0].data());
    // By RGB the error is the least squared distance to a colour an opaque pixel may take, which
    // is the distance to the colour the rule picks (a tie is at the same distance). Each slot's
    // colour of every palette side by side (palettes counted up to a multiple of eight), the
    // transparent slot's far beyond any colour. The distances are whole numbers below 2^24, so
    // float arithmetic gives them exactly, and a tile's sum, below 2^31, is kept whole: the same
    // figures, in any order, at every instruction-set level.
    const std::size_t lanes = (palettes.size() + 7) / 8 * 8;
    std::vector<float> slotColours(4 * 3 * lanes, 0.0f);  // slot, channel, palette
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t p = 0; p < lanes; ++p) {
            const bool left = static_cast<int>(k) == transparency.index;
            const Color c = p < palettes.size() ? palettes[p][k] : Color{};
            float* at = slotColours.data() + (3 * k) * lanes + p;
            at[0] = left ? 4096.0f : static_cast<float>(RedOf(c));
            at[lanes] = left ? 4096.0f : static_cast<float>(GreenOf(c));
            at[2 * lanes] = left ? 4096.0f : static_cast<float>(BlueOf(c));
        }
    const std::size_t stride = static_cast<std::size_t>(source.Width());
    TileThreads threads(ThreadsFor(tiles, kTileSize * kTileSize * 8.0 * double(palettes.size())));
    // Per thread: the errors of its last pixel in every palette (neighbours often share a
    // colour), the distances to every slot, and the tile's sums.
    struct Scratch {
        std::vector<double> last, error;
        std::vector<std::int32_t> whole;
        Rgba lastPixel = 0;
        bool haveLast = false;
    };
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads.Count()));
    const bool seams = choice == PaletteChoice::SmoothSeams;
    std::vector<SeamTile> seamTiles(seams ? tiles : 0);
    for (Scratch& s : scratch) {
        s.last.resize(palettes.size());
        s.error.resize(palettes.size());
        s.whole.resize(lanes);
    }
    for (int tileY = 0; tileY * kTileSize < height; ++tileY) {
        const int count = std::min(kTileSize, height - tileY * kTileSize);
        const std::vector<Rgba>& rows = bands[tileY % 2];
        const auto readNext = [&] {
            if ((tileY + 1) * kTileSize < height)
                source.ReadRows(bandRows(tileY + 1), bands[(tileY + 1) % 2].data());
        };
        // Each tile's sum is taken in its own pixels' order, row by row, whichever thread.
        threads.Share(
            static_cast<std::size_t>(grid.xTiles),
            [&](int t, std::size_t from, std::size_t to) {
                Scratch& s = scratch[static_cast<std::size_t>(t)];
                for (std::size_t tileX = from; tileX < to; ++tileX) {
                    std::fill(s.error.begin(), s.error.end(), 0.0);
                    std::fill(s.whole.begin(), s.whole.end(), 0);
                    const int x0 = static_cast<int>(tileX) * kTileSize;
                    const int x1 = std::min(width, x0 + kTileSize);
                    for (int r = 0; r < count; ++r) {
                        const Rgba* row = rows.data() + static_cast<std::size_t>(r) * stride;
                        for (int x = x0; x < x1; ++x) {
                            const Rgba pixel = row[x];
                            if (transparency.IsTransparent(pixel)) continue;
                            if (!oklab) {
                                AddRgbNearest(slotColours.data(), lanes, pixel, s.whole.data());
                                continue;
                            }
                            if (!s.haveLast || pixel != s.lastPixel) {
                                const Lab lab = OklabOf(ColorOf(pixel));
                                for (std::size_t p = 0; p < palettes.size(); ++p)
                                    s.last[p] = static_cast<double>(
                                        Distance2(lab, labs[p][static_cast<std::size_t>(
                                                           quantizers[p].IndexOf(pixel))]));
                                s.lastPixel = pixel;
                                s.haveLast = true;
                            }
                            for (std::size_t p = 0; p < palettes.size(); ++p)
                                s.error[p] += s.last[p];
                        }
                    }
                    if (!oklab)
                        for (std::size_t p = 0; p < palettes.size(); ++p)
                            s.error[p] = static_cast<double>(s.whole[p]);
                    const auto best = std::min_element(s.error.begin(), s.error.end());
                    chosen[static_cast<std::size_t>(
                        TileNumber(grid, static_cast<int>(tileX), tileY))] =
                        static_cast<std::uint8_t>(best - s.error.begin());
                    if (seams)
                        seamTiles[static_cast<std::size_t>(tileY) *
                                      static_cast<std::size_t>(grid.xTiles) +
                                  tileX] = SeamTileOf(s.error, rows.data(), stride, count, x0,
                                                      width, transparency, oklab);
                }
            },
            readNext);
    }
    if (seams) ChooseAcrossSeamsInto(grid, seamTiles, palettes, transparency, oklab, chosen);
    return chosen;
}

std::uint64_t TileChoiceBytes(const Grid& grid, PaletteChoice choice) {
    if (choice != PaletteChoice::SmoothSeams) return 0;
    return std::uint64_t(std::max(grid.xTiles, 0)) * std::uint64_t(std::max(grid.yTiles, 0)) *
           kSeamTileBytes;
}

TilePaletteSurvey SurveyTilePalettes(PictureSource& source, const Grid& grid,
                                     const TilePalettes& palettes, const Transparency& transparency,
                                     const Matching& matching, std::size_t keepInexact) {
    TilePaletteSurvey survey;
    std::vector<PaletteFit>& fits = survey.fits;
    fits.resize(palettes.palettes.size());
    for (std::uint8_t p : palettes.paletteOf) ++fits[p].tiles;
    Matching plain = matching;
    plain.dither = Dither::None;
    std::vector<PaletteTable> tables;
    std::vector<RowQuantizer> quantizers;
    tables.reserve(palettes.palettes.size());
    quantizers.reserve(palettes.palettes.size());
    for (const Palette& palette : palettes.palettes) {
        tables.emplace_back(palette, transparency);
        quantizers.emplace_back(tables.back(), plain, 1);
    }
    const int width =
        static_cast<int>(std::min<std::int64_t>(source.Width(), GridPixels(grid.xTiles)));
    const int height =
        static_cast<int>(std::min<std::int64_t>(source.RowsLeft(), GridPixels(grid.yTiles)));
    std::vector<Rgba> rows(static_cast<std::size_t>(source.Width()) * kTileSize);
    for (int tileY = 0; tileY * kTileSize < height; ++tileY) {
        const int count = std::min(kTileSize, height - tileY * kTileSize);
        source.ReadRows(count, rows.data());
        for (int r = 0; r < count; ++r)
            for (int x = 0; x < width; ++x) {
                const Rgba pixel =
                    rows[static_cast<std::size_t>(r) * static_cast<std::size_t>(source.Width()) +
                         static_cast<std::size_t>(x)];
                if (transparency.IsTransparent(pixel)) continue;
                const std::size_t p = palettes.paletteOf[static_cast<std::size_t>(
                    TileNumber(grid, x / kTileSize, tileY))];
                const int d = tables[p].Distance(pixel, quantizers[p].IndexOf(pixel));
                const int y = tileY * kTileSize + r;
                if (d > fits[p].worstDistance) fits[p] = {fits[p].tiles, d, x, y, pixel};
                if (d == 0) continue;
                if (survey.firstInexact.size() < keepInexact)
                    survey.firstInexact.push_back({x, y, pixel, p});
                ++survey.inexact;
            }
    }
    return survey;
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
    // Error diffusion across tiles: each palette in linear light, the colours an opaque pixel
    // may take, and three rows of error (three floats a pixel, two pixels of margin a side).
    Matching matching;
    Transparency rule;
    std::vector<std::array<Linear, 4>> linear;
    std::vector<std::array<Lab, 4>> labs;  // the same in OKLab, for the seams
    std::vector<float> error[3];
    std::vector<std::uint8_t> indexes;  // a row's, before packing
    // For the seams: the colours drawn on the row above and on this row (in linear light), the
    // picture's row above, and the row of the band (0 to 15) that is drawn next.
    std::vector<Linear> drawnAbove, drawn;
    std::vector<Rgba> above;
    int band = -1, bandRow = 0;
    // The exact rule: each palette's tiles of the band, and a row's pixels gathered for one
    // palette with their packed bytes.
    std::vector<std::vector<int>> byPalette;
    std::vector<std::uint8_t> gather, gatherPacked;
    std::size_t row = 0;  // rows diffused so far

    void DiffuseRow(int b, const Rgba* pixels, std::uint8_t* packed);
    // The colour of palette p that a pixel of colour c, its value v with its error, takes beside
    // the colours across (those not null) with their weights; nearest is the colour nearest v,
    // at the squared distance given.
    int SeamColour(std::size_t p, const Linear& c, const float (&v)[3],
                   const Linear* const (&across)[2], const float (&weight)[2], int nearest,
                   float distance) const;
};

namespace {

constexpr std::size_t kMargin = 2;  // pixels of error margin on each side of a row

// The share of a pixel's error that goes on into a tile of another palette. That palette may
// lack the colours the error asks for, and the error then turns into texture along the border
// and a change of the tile's mean light, seen as a block.
constexpr float kIntoOtherPalette = 0.25f;

// At a tile border with another palette, a pixel's colour is chosen for its distance to the
// pixel's value with its error plus kSeamWeight times its distance to the colour drawn across
// the border (the pixel before it in the row, or above it), so that the two sides take near
// colours where the picture is smooth; the error diffused makes up the rest. Only colours within
// kSeamNear in OKLab of the pixel's own colour may be taken so, besides the nearest: a colour
// drawn across the border that its own palette cannot match draws no line of far colours along
// it. The weight is all of it while the two pixels of the picture differ by at most kSeamFrom in
// every channel (of 255), none from kSeamTo on, where the picture has an edge of its own.
constexpr float kSeamWeight = 8.0f;
constexpr int kSeamFrom = 30;
constexpr int kSeamTo = 90;
constexpr float kSeamNear = 0.25f;

// The weight of the colour across a border for two pixels of the picture.
float SeamWeight(Rgba pixel, Rgba across) {
    int contrast = 0;
    for (int shift = 0; shift < 24; shift += 8)
        contrast =
            std::max(contrast, std::abs(int(pixel >> shift & 0xFF) - int(across >> shift & 0xFF)));
    return kSeamWeight *
           std::clamp(float(kSeamTo - contrast) / float(kSeamTo - kSeamFrom), 0.0f, 1.0f);
}

}  // namespace

// Floyd–Steinberg or Atkinson over the whole row, rows walked left to right and right to left in
// turn, each pixel taking the colour of its tile's palette nearest in linear light to it and the
// error it was given; the error crosses tile borders, a quarter of it into a tile of another
// palette, and at such a border a pixel leans to the colour drawn across it (see kSeamWeight).
void TilePaletteQuantizer::Parts::DiffuseRow(int b, const Rgba* pixels, std::uint8_t* packed) {
    const bool atkinson = matching.dither == Dither::Atkinson;
    const float strength = static_cast<float>(matching.strength) / 100.0f;
    const bool rightward = row % 2 == 0;
    const auto w = static_cast<std::ptrdiff_t>(width);
    if (b != band) band = b, bandRow = 0;
    float* const here = error[0].data();
    float* const next = error[1].data();
    float* const after = error[2].data();
    const auto paletteAt = [&](std::ptrdiff_t x, int tileY) {
        return paletteOf[static_cast<std::size_t>(
            TileNumber(grid, static_cast<int>(x) / kTileSize, tileY))];
    };
    for (std::ptrdiff_t i = 0; i < w; ++i) {
        const std::ptrdiff_t x = rightward ? i : w - 1 - i;
        const std::ptrdiff_t ahead = rightward ? 1 : -1;
        const Rgba pixel = pixels[x];
        float* e = here + 3 * (x + static_cast<std::ptrdiff_t>(kMargin));
        if (rule.IsTransparent(pixel)) {
            indexes[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(rule.index);
            e[0] = e[1] = e[2] = 0;
            continue;
        }
        const std::ptrdiff_t tileX = x / kTileSize;
        const std::size_t p = paletteAt(x, b);
        const Linear c = LinearOf(ColorOf(pixel));
        const float v[3] = {std::clamp(c.r + e[0], -0.5f, 1.5f),
                            std::clamp(c.g + e[1], -0.5f, 1.5f),
                            std::clamp(c.b + e[2], -0.5f, 1.5f)};
        // The colours drawn across a border with another palette, and their weights.
        const Linear* across[2] = {nullptr, nullptr};
        float weight[2] = {0, 0};
        const std::ptrdiff_t before = x - ahead;
        if (before >= 0 && before < w && before / kTileSize != tileX &&
            !rule.IsTransparent(pixels[before]) && paletteAt(before, b) != p) {
            across[0] = &drawn[static_cast<std::size_t>(before)];
            weight[0] = SeamWeight(pixel, pixels[before]);
        }
        if (bandRow == 0 && b > 0 && !rule.IsTransparent(above[static_cast<std::size_t>(x)]) &&
            paletteAt(x, b - 1) != p) {
            across[1] = &drawnAbove[static_cast<std::size_t>(x)];
            weight[1] = SeamWeight(pixel, above[static_cast<std::size_t>(x)]);
        }
        int best = -1;
        float bestDistance = 0;
        for (int k = 0; k < 4; ++k) {
            if (k == rule.index) continue;
            const Linear& q = linear[p][static_cast<std::size_t>(k)];
            const float dr = v[0] - q.r, dg = v[1] - q.g, db = v[2] - q.b;
            const float d = dr * dr + dg * dg + db * db;
            if (best < 0 || d < bestDistance) best = k, bestDistance = d;
        }
        if (across[0] || across[1]) best = SeamColour(p, c, v, across, weight, best, bestDistance);
        indexes[static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(tables[p].StoredIndex(best));
        const Linear& q = linear[p][static_cast<std::size_t>(best)];
        drawn[static_cast<std::size_t>(x)] = q;
        const float d[3] = {(v[0] - q.r) * strength, (v[1] - q.g) * strength,
                            (v[2] - q.b) * strength};
        // Error for a pixel rowsDown below and at column to, less of it into another palette.
        const auto add = [&](float* into, std::ptrdiff_t to, int rowsDown, float share) {
            if (to >= 0 && to < w) {
                const int tileY = b + (bandRow + rowsDown) / kTileSize;
                if ((to / kTileSize != tileX || tileY != b) && tileY < grid.yTiles &&
                    paletteAt(to, tileY) != p)
                    share *= kIntoOtherPalette;
            }
            float* at = into + 3 * (to + static_cast<std::ptrdiff_t>(kMargin));
            at[0] += d[0] * share, at[1] += d[1] * share, at[2] += d[2] * share;
        };
        if (atkinson) {
            add(here, x + ahead, 0, 1.0f / 8), add(here, x + 2 * ahead, 0, 1.0f / 8);
            add(next, x - ahead, 1, 1.0f / 8), add(next, x, 1, 1.0f / 8);
            add(next, x + ahead, 1, 1.0f / 8), add(after, x, 2, 1.0f / 8);
        } else {
            add(here, x + ahead, 0, 7.0f / 16), add(next, x - ahead, 1, 3.0f / 16);
            add(next, x, 1, 5.0f / 16), add(next, x + ahead, 1, 1.0f / 16);
        }
    }
    std::swap(drawnAbove, drawn);
    std::copy(pixels, pixels + width, above.begin());
    ++bandRow;
    // The next row's error becomes this row's.
    std::rotate(std::begin(error), std::begin(error) + 1, std::end(error));
    std::fill(error[2].begin(), error[2].end(), 0.0f);
    ++row;
    const std::size_t bytes = (width + 3) / 4;
    std::fill(packed, packed + bytes, 0);
    for (std::size_t x = 0; x < width; ++x)
        packed[x / 4] = static_cast<std::uint8_t>(packed[x / 4] | indexes[x] << (2 * (x % 4)));
}

int TilePaletteQuantizer::Parts::SeamColour(std::size_t p, const Linear& c, const float (&v)[3],
                                            const Linear* const (&across)[2],
                                            const float (&weight)[2], int nearest,
                                            float distance) const {
    const auto cost = [&](int k, float d) {
        const Linear& q = linear[p][static_cast<std::size_t>(k)];
        for (int n = 0; n < 2; ++n) {
            if (!across[n]) continue;
            const float nr = across[n]->r - q.r, ng = across[n]->g - q.g, nb = across[n]->b - q.b;
            d += weight[n] * (nr * nr + ng * ng + nb * nb);
        }
        return d;
    };
    const Lab own = OklabOf(c);
    int best = nearest;
    float bestCost = cost(nearest, distance);
    for (int k = 0; k < 4; ++k) {
        if (k == rule.index || k == nearest ||
            Distance2(own, labs[p][static_cast<std::size_t>(k)]) > kSeamNear * kSeamNear)
            continue;
        const Linear& q = linear[p][static_cast<std::size_t>(k)];
        const float dr = v[0] - q.r, dg = v[1] - q.g, db = v[2] - q.b;
        const float d = cost(k, dr * dr + dg * dg + db * db);
        if (d < bestCost) best = k, bestCost = d;
    }
    return best;
}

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
    parts.matching = matching;
    parts.rule = transparency;
    if (matching.IsExactRule()) {
        parts.byPalette.resize(palettes.palettes.size());
        parts.gather.assign(width * sizeof(Rgba), 0);
        parts.gatherPacked.assign((width + 3) / 4 + kTileRowBytes, 0);
    }
    if (matching.DiffusesError()) {
        for (const Palette& palette : palettes.palettes) {
            parts.linear.push_back({LinearOf(palette[0]), LinearOf(palette[1]),
                                    LinearOf(palette[2]), LinearOf(palette[3])});
            parts.labs.push_back({OklabOf(palette[0]), OklabOf(palette[1]), OklabOf(palette[2]),
                                  OklabOf(palette[3])});
        }
        for (auto& e : parts.error) e.assign(3 * (width + 2 * kMargin), 0.0f);
        parts.indexes.assign(width, 0);
        parts.drawnAbove.assign(width, Linear{});
        parts.drawn.assign(width, Linear{});
        parts.above.assign(width, 0);
    }
}

TilePaletteQuantizer::~TilePaletteQuantizer() = default;

std::uint64_t TilePaletteQuantizer::BytesFor(std::size_t palettes, const Matching& matching,
                                             std::size_t width) {
    const bool fullRows = matching.dither == Dither::Ordered && matching.strength > 0;
    const std::uint64_t pixels = fullRows ? width : std::size_t{kTileSize};
    // A RowQuantizer holds a row of indexes, and with OKLab matching a cache of 64 Ki entries;
    // error diffusion holds the colours in linear light and in OKLab.
    const std::uint64_t each =
        sizeof(RowQuantizer) + sizeof(PaletteTable) + pixels +
        (matching.match == Match::Oklab ? (std::uint64_t{1} << 16) * sizeof(std::uint32_t) : 0) +
        (matching.DiffusesError() ? 4 * (sizeof(Linear) + sizeof(Lab)) : 0);
    // The exact rule: a row gathered and packed, each palette's tiles of a band.
    const std::uint64_t exact = matching.IsExactRule()
                                    ? width * sizeof(Rgba) + width / 4 + kTileRowBytes +
                                          palettes * 32 + width / kTileSize * sizeof(int)
                                    : 0;
    // Error diffusion: three rows of error, a row of indexes, two of colours drawn and the
    // picture's row above.
    const std::uint64_t diffusion = matching.DiffusesError()
                                        ? 3 * 3 * sizeof(float) * (width + 2 * kMargin) + width +
                                              2 * sizeof(Linear) * width + sizeof(Rgba) * width
                                        : 0;
    return palettes * each + (fullRows ? kTileSize * ((width + 3) / 4) : 0) + diffusion + exact;
}

void TilePaletteQuantizer::PackBand(int b, const std::uint8_t* rows, std::size_t rowStride,
                                    PixelLayout layout, int count, std::uint8_t* packed,
                                    std::size_t packedStride) {
    Parts& parts = *m_parts;
    const std::size_t bpp = BytesPerPixel(layout);
    if (parts.matching.IsExactRule()) {
        // The rule's kernel once a row for each palette, over its tiles' pixels gathered side by
        // side (a tile is four whole bytes packed; a narrower last tile is the last gathered),
        // the packed bytes put back in each tile's place.
        const int tiles = static_cast<int>((parts.width + kTileSize - 1) / kTileSize);
        std::vector<std::vector<int>>& byPalette = parts.byPalette;
        for (auto& list : byPalette) list.clear();
        for (int t = 0; t < tiles; ++t)
            byPalette[parts.paletteOf[static_cast<std::size_t>(TileNumber(parts.grid, t, b))]]
                .push_back(t);
        for (int r = 0; r < count; ++r) {
            const std::uint8_t* row = rows + static_cast<std::size_t>(r) * rowStride;
            std::uint8_t* out = packed + static_cast<std::size_t>(r) * packedStride;
            for (std::size_t p = 0; p < byPalette.size(); ++p) {
                if (byPalette[p].empty()) continue;
                std::size_t gathered = 0;
                for (int t : byPalette[p]) {
                    const std::size_t x = static_cast<std::size_t>(t) * kTileSize;
                    const std::size_t pixels = std::min<std::size_t>(kTileSize, parts.width - x);
                    std::memcpy(parts.gather.data() + gathered * bpp, row + x * bpp, pixels * bpp);
                    gathered += pixels;
                }
                if (layout == PixelLayout::Rgba)
                    QuantizePackRow(reinterpret_cast<const Rgba*>(parts.gather.data()), gathered,
                                    parts.tables[p], parts.gatherPacked.data());
                else
                    QuantizePackRow(parts.gather.data(), layout, gathered, parts.tables[p],
                                    parts.gatherPacked.data());
                std::size_t at = 0;
                for (int t : byPalette[p]) {
                    const std::size_t x = static_cast<std::size_t>(t) * kTileSize;
                    const std::size_t bytes =
                        (std::min<std::size_t>(kTileSize, parts.width - x) + 3) / 4;
                    std::memcpy(out + x / 4, parts.gatherPacked.data() + at, bytes);
                    at += kTileRowBytes;
                }
            }
        }
        return;
    }
    if (parts.matching.DiffusesError()) {
        for (int r = 0; r < count; ++r)
            parts.DiffuseRow(
                b, reinterpret_cast<const Rgba*>(rows + static_cast<std::size_t>(r) * rowStride),
                packed + static_cast<std::size_t>(r) * packedStride);
        return;
    }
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
