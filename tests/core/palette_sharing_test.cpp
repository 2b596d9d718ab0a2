// Palettes that meet at smooth tile borders share the colours they draw them with: the border
// pixels kept as rows are read, close colours meeting there made one, a sharp edge left alone,
// and the same palettes from the same pixels.
#include "tiles/convert/palette_sharing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tiles/convert/engine.h"
#include "tiles/convert/oklab.h"
#include "tiles/convert/palette_clusters.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/read/image_source.h"
#include "tiles/tile_layout.h"
#include "tiles/write/image_picture.h"

namespace {

using tiles::Color;
using tiles::Grid;
using tiles::Image;
using tiles::Rgba;

Rgba Opaque(int r, int g, int b) {
    return tiles::MakeRgba(r, g, b);
}

// Pixels given as decoded, alpha and all.
class Pixels final : public tiles::PictureSource {
  public:
    Pixels(int width, int height, std::vector<Rgba> pixels)
        : PictureSource("pixels", width, height, true), m_pixels(std::move(pixels)) {}
    void ReadRows(int count, Rgba* out) override {
        const std::size_t from = std::size_t(Height() - RowsLeft()) * std::size_t(Width());
        TakeRows(count);
        std::copy_n(m_pixels.begin() + std::ptrdiff_t(from),
                    std::size_t(count) * std::size_t(Width()), out);
    }

  private:
    std::vector<Rgba> m_pixels;
};

// Each pixel's colour from its place, so that a border's means are known: red is x, green y.
std::vector<Rgba> Ramp(int width, int height) {
    std::vector<Rgba> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(Opaque(x, y, 7));
    return pixels;
}

// The border pixels: a 40 × 40 picture in a 3 × 3 grid whose last column and row of tiles hold
// 8 pixels each, so that their borders' second halves lie past the picture. Read a few rows at a
// time, as the palettes' pass reads them.
TEST(SeamTap, KeepsTheMeansAlongEachBorderHalfAndPassesTheRowsThrough) {
    const std::vector<Rgba> ramp = Ramp(40, 40);
    const Grid grid{3, 3, tiles::RasterOrder::YThenX};
    Pixels source(40, 40, ramp);
    tiles::SeamTap tap(source, grid, {});
    EXPECT_EQ(tap.Width(), 40);
    EXPECT_EQ(tap.RowsLeft(), 40);
    std::vector<Rgba> rows(40 * 40);
    for (int y = 0; y < 40; y += 5) tap.ReadRows(5, rows.data() + y * 40);
    EXPECT_EQ(tap.RowsLeft(), 0);
    EXPECT_EQ(rows, ramp);
    const auto seams = [&](int tileX, int tileY) {
        return tap.Seams()[std::size_t(tiles::TileNumber(grid, tileX, tileY))].pairs;
    };
    // Tile (1, 0): its right border runs between columns 31 and 32, rows 0..7 then 8..15 (means
    // 3.5 and 11.5, rounded up); its bottom one between rows 15 and 16, columns 16..23, 24..31.
    const std::array<Rgba, 8> expected{Opaque(31, 4, 7),  Opaque(32, 4, 7),  Opaque(31, 12, 7),
                                       Opaque(32, 12, 7), Opaque(20, 15, 7), Opaque(20, 16, 7),
                                       Opaque(28, 15, 7), Opaque(28, 16, 7)};
    EXPECT_EQ(seams(1, 0), expected);
    // Tiles (1, 2) and (2, 1): the second halves of their borders reach past row or column 39.
    const std::array<Rgba, 4> right{Opaque(31, 36, 7), Opaque(32, 36, 7), 0, 0};
    const std::array<Rgba, 4> bottom{Opaque(36, 31, 7), Opaque(36, 32, 7), 0, 0};
    EXPECT_TRUE(std::equal(right.begin(), right.end(), seams(1, 2).begin()));
    EXPECT_TRUE(std::equal(bottom.begin(), bottom.end(), seams(2, 1).begin() + 4));
    // The last column and row of tiles have no right or bottom border.
    EXPECT_EQ(seams(2, 0)[0], 0u);
    EXPECT_EQ(seams(0, 2)[4], 0u);
}

// Each side of a half on its own: the side that holds a transparent pixel is left out.
TEST(SeamTap, ASideWithATransparentPixelIsLeftOut) {
    std::vector<Rgba> grey(32 * 32, Opaque(90, 90, 90));
    grey[3 * 32 + 16] = 0;  // right of the first tile's right border, in its first half
    Pixels source(32, 32, grey);
    tiles::SeamTap tap(source, {2, 2}, {0, 1});
    std::vector<Rgba> rows(32 * 32);
    tap.ReadRows(32, rows.data());
    const std::array<Rgba, 8>& first = tap.Seams()[0].pairs;
    EXPECT_EQ(first[0], Opaque(90, 90, 90));
    EXPECT_EQ(first[1], 0u);
    EXPECT_EQ(first[3], Opaque(90, 90, 90));
    EXPECT_EQ(first[5], Opaque(90, 90, 90));
}

// Two palettes, each for one half of a 64 × 32 picture, whose first colours are the halves'
// colours: the palettes' first colours after sharing, and the others.
struct Shared {
    std::vector<std::vector<tiles::Lab>> before, after;
};

Shared ShareHalves(Rgba left, Rgba right) {
    std::vector<Rgba> pixels(64 * 32);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 64 < 32 ? left : right;
    const Grid grid{4, 2};
    Pixels source(64, 32, pixels);
    tiles::SeamTap tap(source, grid, {});
    std::vector<Rgba> rows(pixels.size());
    tap.ReadRows(32, rows.data());
    const auto lab = [](Rgba c) { return tiles::OklabOf(tiles::ColorOf(c)); };
    Shared shared;
    shared.before = {{lab(left), lab(Opaque(250, 0, 0)), lab(Opaque(0, 250, 0)), lab(0)},
                     {lab(right), lab(Opaque(250, 250, 0)), lab(0xFFFFFF), lab(Opaque(90, 0, 90))}};
    shared.after = shared.before;
    std::vector<std::uint32_t> paletteOf{0, 0, 1, 1, 0, 0, 1, 1};
    const std::vector<tiles::WeightedColour> colours[2] = {{{lab(left), 256}}, {{lab(right), 256}}};
    tiles::ShareSeamColours(grid, tap.Seams(), paletteOf, shared.after, [&](std::size_t n) {
        return std::span<const tiles::WeightedColour>(colours[n % 4 < 2 ? 0 : 1]);
    });
    EXPECT_EQ(paletteOf, (std::vector<std::uint32_t>{0, 0, 1, 1, 0, 0, 1, 1}));
    return shared;
}

bool Same(const tiles::Lab& a, const tiles::Lab& b) {
    return a.L == b.L && a.a == b.a && a.b == b.b;
}

// Where the halves are close shades of one smooth area, both palettes draw it in one colour
// between the two, the same value in each; colours that no tile draws stay where they are.
TEST(PaletteSharing, CloseColoursMeetingAtSmoothBordersBecomeOne) {
    const Shared shared = ShareHalves(Opaque(100, 140, 220), Opaque(104, 143, 222));
    const std::vector<std::vector<tiles::Lab>>& after = shared.after;
    EXPECT_TRUE(Same(after[0][0], after[1][0]));
    EXPECT_GT(after[0][0].L, std::min(shared.before[0][0].L, shared.before[1][0].L));
    EXPECT_LT(after[0][0].L, std::max(shared.before[0][0].L, shared.before[1][0].L));
    for (std::size_t p = 0; p < 2; ++p)
        for (std::size_t k = 1; k < 4; ++k) EXPECT_TRUE(Same(after[p][k], shared.before[p][k]));
}

// A sharp edge between the halves is the picture's own: neither palette moves.
TEST(PaletteSharing, ColoursAcrossASharpEdgeStayApart) {
    const Shared shared = ShareHalves(Opaque(100, 140, 220), Opaque(220, 120, 40));
    for (std::size_t p = 0; p < 2; ++p)
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_TRUE(Same(shared.after[p][k], shared.before[p][k])) << p << " " << k;
}

// A smooth picture in four palettes, as the command line draws it: the palettes chosen with the
// tiles, each tile's chosen again by OKLab matching, drawn without dithering.
struct Drawing {
    tiles::TilePalettes palettes;
    Image preview;
};

Drawing Draw(const Image& picture, const Grid& grid) {
    tiles::ImageSource first(picture, "smooth"), second(picture, "smooth"),
        third(picture, "smooth");
    Drawing drawing{tiles::ChooseTilePaletteSet(first, grid, 4, {}),
                    Image(picture.Width(), picture.Height())};
    const tiles::Matching matching{tiles::Match::Oklab};
    drawing.palettes.paletteOf =
        tiles::ChooseTilePalettes(second, grid, drawing.palettes.palettes, {}, matching);
    tiles::NumberByFirstUse(drawing.palettes);
    tiles::ImagePicture sink(drawing.preview, drawing.palettes, grid);
    tiles::TileOutputs outputs;
    outputs.preview = &sink;
    tiles::StreamTiles(third, grid, drawing.palettes, {}, outputs, {}, matching);
    return drawing;
}

// A sky in a gentle gradient with coloured dots in some tiles, so that the dots' palettes meet
// the sky's and share its shades: the same pixels give the same palettes and the same tiles'
// choice, in either walk order.
TEST(PaletteSharing, TheSamePixelsGiveTheSamePalettes) {
    Image picture(320, 192);
    const Color dots[] = {tiles::MakeColor(255, 60, 40), tiles::MakeColor(40, 200, 60),
                          tiles::MakeColor(250, 220, 40), tiles::MakeColor(120, 40, 160)};
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const int tileX = x / 16, tileY = y / 16;
            const double dx = x % 16 - 7.5, dy = y % 16 - 7.5;
            const bool dot = (tileX * 7 + tileY * 3) % 5 == 0 && dx * dx + dy * dy < 25;
            picture.SetPixel(
                x, y,
                dot ? dots[(tileX + tileY) % 4] : tiles::MakeColor(90 + y / 6, 130 + y / 6, 225));
        }
    for (const auto order : {tiles::RasterOrder::XThenY, tiles::RasterOrder::YThenX}) {
        const Grid grid{20, 12, order};
        const Drawing drawing = Draw(picture, grid);
        ASSERT_EQ(drawing.palettes.palettes.size(), 4u);
        const Drawing again = Draw(picture, grid);
        EXPECT_EQ(again.palettes.palettes, drawing.palettes.palettes);
        EXPECT_EQ(again.palettes.paletteOf, drawing.palettes.paletteOf);
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                ASSERT_EQ(again.preview.Pixel(x, y), drawing.preview.Pixel(x, y));
    }
}

}  // namespace
