// Seams between tiles of different palettes: in a smooth area a tile takes the palette that draws
// its border as its neighbours draw theirs, where the picture has an edge of its own it keeps the
// palette of least error, and palettes chosen for a smooth picture show its tile grid no more
// than its tiles' insides.
#include "tiles/convert/tile_seams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tiles/convert/engine.h"
#include "tiles/convert/oklab.h"
#include "tiles/convert/palette_clusters.h"
#include "tiles/convert/tile_palettes.h"
#include "tiles/read/image_source.h"
#include "tiles/write/image_picture.h"

namespace {

using tiles::Color;
using tiles::Grid;
using tiles::Image;
using tiles::MakeColor;

// Three tiles side by side, each filled with one colour; the middle one may take palette 0 (its
// neighbours', which draws the outer tiles exactly and the middle one as their colour) or
// palette 1, which draws it with less error in a colour a little beyond it: the step at its
// borders a little larger than the picture's.
struct MiddleCase {
    const char* name;
    Color outer, middle, beyond;
    int expected;
};

TEST(TileSeams, AMiddleTileTakesItsNeighboursPaletteOnlyWhereThePictureIsSmooth) {
    const tiles::Palette shared = {MakeColor(0x80, 0x80, 0x80), MakeColor(0, 0, 0xFF),
                                   MakeColor(0xFF, 0, 0), MakeColor(0, 0xFF, 0)};
    const MiddleCase cases[] = {
        // A smooth grey: palette 1 would show steps at both borders that the picture lacks.
        {"smooth", MakeColor(0x80, 0x80, 0x80), MakeColor(0x83, 0x83, 0x83),
         MakeColor(0x85, 0x85, 0x85), 0},
        // The picture steps from grey to white there itself: the error decides.
        {"edge", MakeColor(0x80, 0x80, 0x80), MakeColor(0xF0, 0xF0, 0xF0),
         MakeColor(0xF2, 0xF2, 0xF2), 1},
    };
    for (const MiddleCase& c : cases) {
        const tiles::Palette own = {c.beyond, MakeColor(0, 0, 0xFF), MakeColor(0xFF, 0, 0),
                                    MakeColor(0, 0xFF, 0)};
        const std::vector<tiles::Palette> palettes = {shared, own};
        const Grid grid{3, 1};
        std::vector<tiles::Rgba> rows(48 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 48; ++x)
                rows[std::size_t(y * 48 + x)] =
                    tiles::OpaquePixel(x / 16 == 1 ? c.middle : c.outer);
        std::vector<tiles::SeamTile> seamTiles(3);
        for (int t = 0; t < 3; ++t) {
            tiles::SeamTile& tile = seamTiles[std::size_t(t)];
            tile.border = tiles::BorderOf(rows.data(), 48, 16, 16 * t, 48, {}, true);
            // Each tile's squared error in each palette, the less first.
            const tiles::Lab middle = tiles::OklabOf(c.middle);
            const tiles::Lab outer = tiles::OklabOf(c.outer), beyond = tiles::OklabOf(c.beyond);
            tile.candidates = 2;
            if (t == 1)
                tile.palette = {1, 0}, tile.error = {256.0f * tiles::Distance2(middle, beyond),
                                                     256.0f * tiles::Distance2(middle, outer)};
            else
                tile.palette = {0, 1},
                tile.error = {0.0f, 256.0f * tiles::Distance2(outer, beyond)};
        }
        const std::vector<std::uint8_t> chosen =
            tiles::ChooseAcrossSeams(grid, seamTiles, palettes, {}, true);
        EXPECT_EQ(chosen[0], 0) << c.name;
        EXPECT_EQ(chosen[1], c.expected) << c.name;
        EXPECT_EQ(chosen[2], 0) << c.name;
    }
}

// How much the tile grid shows: the mean OKLab step between neighbouring pixels of the drawing
// beyond the picture's own, across tile borders less inside tiles.
double Blocks(const Image& picture, const Image& drawn) {
    double border = 0, inside = 0;
    long borders = 0, insides = 0;
    const auto pair = [&](int x, int y, int dx, int dy) {
        const double step =
            std::sqrt(tiles::Distance2(tiles::OklabOf(drawn.Pixel(x, y)),
                                       tiles::OklabOf(drawn.Pixel(x + dx, y + dy)))) -
            std::sqrt(tiles::Distance2(tiles::OklabOf(picture.Pixel(x, y)),
                                       tiles::OklabOf(picture.Pixel(x + dx, y + dy))));
        if ((dx ? x : y) % 16 == 15)
            border += step, ++borders;
        else
            inside += step, ++insides;
    };
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x + 1 < picture.Width(); ++x) pair(x, y, 1, 0);
    for (int y = 0; y + 1 < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) pair(x, y, 0, 1);
    return border / double(borders) - inside / double(insides);
}

// A smooth picture over many tiles (a sunset: red to violet down, yellower across) in four
// palettes chosen for it: the steps across tile borders exceed those inside tiles by less than
// a fifth of a just noticeable difference (0.01 in OKLab), and the same pixels give the same
// drawing.
TEST(TileSeams, ASmoothPictureInSeveralPalettesShowsNoTileGrid) {
    const Grid grid{16, 10};
    Image picture(16 * grid.xTiles, 16 * grid.yTiles);
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const double u = double(x) / picture.Width(), v = double(y) / picture.Height();
            picture.SetPixel(
                x, y, MakeColor(int(240 - 60 * v), int(120 + 60 * (1 - v) * u), int(60 + 120 * v)));
        }
    const tiles::Matching matching{tiles::Match::Oklab};
    const auto draw = [&] {
        tiles::ImageSource first(picture, "smooth"), second(picture, "smooth");
        tiles::TilePalettes palettes = tiles::ChooseTilePaletteSet(first, grid, 4, {});
        palettes.paletteOf = tiles::ChooseTilePalettes(second, grid, palettes.palettes, {},
                                                       matching, tiles::PaletteChoice::SmoothSeams);
        tiles::ImageSource source(picture, "smooth");
        Image drawn(picture.Width(), picture.Height());
        tiles::ImagePicture sink(drawn, palettes, grid);
        tiles::TileOutputs outputs;
        outputs.preview = &sink;
        tiles::StreamTiles(source, grid, palettes, {}, outputs, {}, matching);
        return drawn;
    };
    const Image seams = draw();
    EXPECT_LT(Blocks(picture, seams), 0.002);
    const Image again = draw();
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            ASSERT_EQ(again.Pixel(x, y), seams.Pixel(x, y)) << x << ", " << y;
}

}  // namespace
