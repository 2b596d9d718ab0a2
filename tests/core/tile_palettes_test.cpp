// Tiles drawn in several palettes: each tile's indexes are those its palette alone gives it (a
// second opinion from one-palette conversions), fixed palettes chosen by least error, and a
// picture packed by its own colours comes back exactly.
#include "tiles/convert/tile_palettes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "random_pictures.h"
#include "tests/support/picture_files.h"
#include "tiles/convert/engine.h"
#include "tiles/convert/oklab.h"
#include "tiles/convert/palette_chooser.h"
#include "tiles/convert/palette_clusters.h"
#include "tiles/convert/palette_packing.h"
#include "tiles/read/image_source.h"
#include "tiles/read/open_picture.h"
#include "tiles/read/picture_loader.h"
#include "tiles/tile_layout.h"
#include "tiles/write/image_picture.h"
#include "tiles/write/output_file.h"
#include "tiles/write/picture_writer.h"

namespace {

using tiles::Color;
using tiles::Grid;
using tiles::Image;
using tiles::Palette;

// The packed bytes of source's conversion in several palettes.
std::string Convert(tiles::PictureSource& source, const Grid& grid,
                    const tiles::TilePalettes& palettes, const tiles::Matching& matching,
                    const tiles::Transparency& rule = {}) {
    std::string data;
    tiles::TileOutputs outputs;
    outputs.dataInMemory = &data;
    tiles::StreamTiles(source, grid, palettes, rule, outputs, {}, matching);
    return data;
}

// And in one palette, by the engine's one-palette path.
std::string ConvertIn(tiles::PictureSource& source, const Grid& grid, const Palette& palette,
                      const tiles::Matching& matching, const tiles::Transparency& rule = {}) {
    std::string data;
    tiles::TileOutputs outputs;
    outputs.dataInMemory = &data;
    tiles::StreamTiles(source, grid, tiles::PaletteTable(palette, rule), outputs, {}, matching);
    return data;
}

// Pictures of widths that end mid-tile and mid-byte, as decoded pixels and as a 24-bit BMP (rows
// read as stored), in every matching that draws several palettes: tile n's 64 bytes are those
// of the conversion in palette paletteOf[n] alone.
TEST(TilePalettes, EachTileIsPackedAsItsPaletteAlonePacksIt) {
    std::mt19937 random(4);
    const tiles::Matching matchings[] = {{},
                                         {tiles::Match::Oklab, tiles::Dither::None, 100},
                                         {tiles::Match::Rgb, tiles::Dither::Ordered, 70}};
    for (int round = 0; round < 12; ++round) {
        const int width = 16 * (1 + round % 3) + round % 5 * 3 + 1, height = 40 + round;
        const Image image = testing_support::RandomPicture(random, width, height, round % 2 == 0);
        const Grid grid{tiles::TilesFor(width) + round % 2, tiles::TilesFor(height),
                        round % 4 < 2 ? tiles::RasterOrder::XThenY : tiles::RasterOrder::YThenX};
        tiles::TilePalettes palettes;
        for (int p = 0; p < 3; ++p)
            palettes.palettes.push_back(testing_support::RandomPalette(random, false));
        for (int n = 0; n < grid.xTiles * grid.yTiles; ++n)
            palettes.paletteOf.push_back(static_cast<std::uint8_t>(random() % 3));
        const std::string bmp = testing_support::EncodeBmp(image);
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(bmp.data()), bmp.size());
        for (const tiles::Matching& matching : matchings) {
            tiles::Transparency rule;
            std::vector<std::string> alone;
            for (const Palette& palette : palettes.palettes) {
                tiles::ImageSource source(image, "alone");
                alone.push_back(ConvertIn(source, grid, palette, matching));
            }
            tiles::ImageSource source(image, "several");
            const std::string several = Convert(source, grid, palettes, matching);
            ASSERT_EQ(several.size(), alone[0].size());
            for (std::size_t n = 0; n < palettes.paletteOf.size(); ++n)
                ASSERT_EQ(several.substr(64 * n, 64),
                          alone[palettes.paletteOf[n]].substr(64 * n, 64))
                    << "round " << round << " tile " << n << " dither " << int(matching.dither);
            if (matching.IsExactRule()) {
                const auto stored = tiles::OpenPicture(bytes, "bmp", {});
                EXPECT_EQ(Convert(*stored, grid, palettes, matching), several) << "round " << round;
            }
        }
    }
}

TEST(TilePalettes, FixedPalettesGoToTheTilesTheyMapWithLeastError) {
    const Color white{0xFFFFFF}, black{0}, red{0x0000FF};
    // Tile 0 white and black, tile 1 red and white, tile 2 black (a tie of no error), tile 3 beyond
    // the picture.
    Image image(48, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 48; ++x)
            image.SetPixel(x, y,
                           x < 16   ? (y % 2 ? white : black)
                           : x < 32 ? (y % 2 ? red : white)
                                    : black);
    // Palette 1 has red; palettes 0 and 2 are the same, so palette 2 never wins a tie.
    const std::vector<Palette> palettes = {
        {white, black, black, black}, {white, red, black, black}, {white, black, black, black}};
    for (auto match : {tiles::Match::Rgb, tiles::Match::Oklab}) {
        tiles::ImageSource source(image, "fixed");
        const auto chosen = tiles::ChooseTilePalettes(source, {4, 1}, palettes, {}, {match});
        EXPECT_EQ(chosen, (std::vector<std::uint8_t>{0, 1, 0, 0}));
    }
}

// A picture of tiles from three palettes that share colours, packed by its own colours and
// converted: every tile decodes through its palette to the picture's own pixels.
TEST(TilePalettes, APicturePackedByItsColoursComesBackExactly) {
    std::mt19937 random(27);
    const std::vector<std::vector<Color>> sources = {
        {Color{0xFFFFFF}, Color{0}, Color{0x0000FF}, Color{0x00FF00}},
        {Color{0xFFFFFF}, Color{0}, Color{0xFF0000}, Color{0x00FFFF}},
        {Color{0x808080}, Color{0}, Color{0xFF00FF}, Color{0x404040}}};
    const Grid grid{5, 4};
    Image image(16 * grid.xTiles - 5, 16 * grid.yTiles - 3);
    std::vector<int> drawnIn;
    for (int n = 0; n < grid.xTiles * grid.yTiles; ++n)
        drawnIn.push_back(static_cast<int>(random() % 3));
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            image.SetPixel(x, y, sources[drawnIn[(y / 16) * grid.xTiles + x / 16]][random() % 4]);
    tiles::ImageSource survey(image, "pixel art");
    const auto colours = tiles::ReadTileColours(survey, grid, {}, 4);
    const auto packed = tiles::PackPicturePalettes(colours, grid, {}, 3);
    ASSERT_FALSE(packed.refusal) << *packed.refusal;
    ASSERT_EQ(packed.palettes.size(), 3u);
    EXPECT_TRUE(tiles::PackPicturePalettes(colours, grid, {}, 2).refusal);
    tiles::ImageSource source(image, "pixel art");
    const tiles::TilePalettes palettes{packed.palettes, packed.paletteOf};
    const std::string data = Convert(source, grid, palettes, {});
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const auto n = static_cast<std::size_t>(tiles::TileNumber(grid, x / 16, y / 16));
            const auto byte = static_cast<std::uint8_t>(data[64 * n + 4 * (y % 16) + (x % 16) / 4]);
            const int index = byte >> (2 * (x % 4)) & 3;
            ASSERT_EQ(palettes.palettes[palettes.paletteOf[n]][index], image.Pixel(x, y))
                << x << ", " << y;
        }
}

// The preview and picture files of several palettes: every pixel is its tile's palette colour of
// its field; PNG indexed up to 64 palettes and RGB beyond, BMP, and a picture in memory.
TEST(TilePalettes, PicturesOfSeveralPalettesShowEachTileInItsPalette) {
    char folder[] = "/tmp/corvane-palettes-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::mt19937 random(64);
    for (std::size_t count : {3u, 64u, 70u}) {
        const Grid grid{4, 3,
                        count == 64 ? tiles::RasterOrder::YThenX : tiles::RasterOrder::XThenY};
        const int width = 16 * grid.xTiles - 7, height = 16 * grid.yTiles - 2;
        tiles::TilePalettes palettes;
        for (std::size_t p = 0; p < count; ++p)
            palettes.palettes.push_back(testing_support::RandomPalette(random, false));
        for (int n = 0; n < grid.xTiles * grid.yTiles; ++n)
            palettes.paletteOf.push_back(static_cast<std::uint8_t>(random() % count));
        const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4;
        std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(height));
        for (auto& b : rows) b = static_cast<std::uint8_t>(random());
        const auto expected = [&](int x, int y) {
            const int k =
                rows[stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 4)] >>
                    (2 * (x % 4)) &
                3;
            return palettes.At(grid, x / 16, y / 16)[static_cast<std::size_t>(k)];
        };
        std::vector<Image> drawn;
        drawn.emplace_back(width, height);
        tiles::ImagePicture inMemory(drawn.back(), palettes, grid);
        inMemory.WriteRows(rows.data(), stride, height);
        inMemory.Finish();
        for (auto format : {tiles::PictureFormat::Png, tiles::PictureFormat::Bmp}) {
            const std::string path = std::string(folder) + "/out" + std::to_string(count) +
                                     (format == tiles::PictureFormat::Png ? ".png" : ".bmp");
            {
                tiles::OutputSet set;
                tiles::PackedPictureWriter writer(set.Add(path), format, width, height, palettes,
                                                  grid);
                for (int y = 0; y < height; y += 16)
                    writer.WriteRows(rows.data() + stride * static_cast<std::size_t>(y), stride,
                                     std::min(16, height - y));
                writer.Finish();
                set.Commit();
            }
            drawn.push_back(tiles::LoadPicture(path));
        }
        for (std::size_t d = 0; d < drawn.size(); ++d)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(drawn[d].Pixel(x, y), expected(x, y))
                        << count << " palettes, picture " << d << " at " << x << ", " << y;
    }
    std::filesystem::remove_all(folder);
}

// A picture of four hue families, each tile shades of one: palettes chosen with the tiles bring
// the error well below one palette's, and the same pixels give the same palettes.
TEST(TilePalettes, ChosenPalettesFitTilesOfSeveralHues) {
    std::mt19937 random(5);
    const Grid grid{8, 6};
    Image image(16 * grid.xTiles, 16 * grid.yTiles);
    std::vector<int> family(static_cast<std::size_t>(grid.xTiles * grid.yTiles));
    for (auto& f : family) f = static_cast<int>(random() % 4);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const int f = family[static_cast<std::size_t>((y / 16) * grid.xTiles + x / 16)];
            const int shade = 60 + static_cast<int>(random() % 160);
            image.SetPixel(x, y,
                           f == 0   ? tiles::MakeColor(shade, 20, 20)
                           : f == 1 ? tiles::MakeColor(20, shade, 20)
                           : f == 2 ? tiles::MakeColor(20, 20, shade)
                                    : tiles::MakeColor(shade, shade, 20));
        }
    const auto error = [&](const tiles::TilePalettes& palettes) {
        tiles::ImageSource source(image, "hues");
        Image preview(image.Width(), image.Height());
        tiles::ImagePicture sink(preview, palettes, grid);
        tiles::TileOutputs outputs;
        outputs.preview = &sink;
        tiles::StreamTiles(source, grid, palettes, {}, outputs, {}, {tiles::Match::Oklab});
        double sum = 0;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x)
                sum += std::sqrt(tiles::Distance2(tiles::OklabOf(image.Pixel(x, y)),
                                                  tiles::OklabOf(preview.Pixel(x, y))));
        return sum;
    };
    tiles::ImageSource one(image, "hues");
    const double single = error({{tiles::ChoosePalette(one, grid, {})}, {}});
    tiles::ImageSource first(image, "hues"), second(image, "hues");
    const tiles::TilePalettes four = tiles::ChooseTilePaletteSet(first, grid, 4, {});
    const tiles::TilePalettes again = tiles::ChooseTilePaletteSet(second, grid, 4, {});
    EXPECT_EQ(four.palettes, again.palettes);
    EXPECT_EQ(four.paletteOf, again.paletteOf);
    ASSERT_EQ(four.palettes.size(), 4u);
    EXPECT_EQ(four.paletteOf[0], 0);
    EXPECT_LT(error(four), 0.5 * single) << error(four) << " against " << single;
}

// Pixel art chosen for as photos are: pictures of tiles whose colours come from K palettes of
// four (sharing colours, tiles of one to four of them in random spots; a row may add tiles of
// many colours). Where the packer fits the tiles into the palettes allowed, every pixel comes
// out exact after the tiles choose again as the command line has them choose; a palette never
// holds a colour twice while its tiles have as many distinct colours as it holds, and a palette
// whose tiles have four or fewer among them holds exactly those; the same pixels give the same
// palettes.
TEST(TilePalettes, AutoPalettesDrawPixelArtExactly) {
    struct Case {
        int k;         // palettes the tiles' colours come from
        int palettes;  // asked for
        int xTiles, yTiles;
        int crowded;  // tiles of many colours added
        unsigned seed;
    };
    const Case cases[] = {
        {1, 1, 4, 3, 0, 1},
        {1, 4, 4, 3, 0, 2},
        {2, 2, 2, 1, 0, 3},
        {2, 2, 6, 4, 0, 4},
        {3, 3, 6, 4, 0, 5},
        {3, 8, 8, 4, 0, 6},
        {4, 4, 8, 6, 0, 7},
        {4, 6, 8, 6, 0, 8},
        {4, 3, 8, 6, 0, 9},
        {2, 4, 6, 4, 3, 10},
        {3, 6, 8, 4, 4, 11},
        // Fewer palettes than the art has: no exact drawing, and no colour wasted.
        {2, 1, 8, 6, 2, 106},
        {3, 2, 8, 6, 0, 125},
        {3, 2, 8, 6, 2, 131},
        {4, 2, 8, 6, 0, 149},
        {4, 3, 8, 6, 0, 161},
        {4, 3, 8, 6, 6, 169},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("K " + std::to_string(c.k) + ", --palettes " + std::to_string(c.palettes) +
                     ", seed " + std::to_string(c.seed));
        std::mt19937 random(c.seed);
        // Colours from a small pool, so that palettes share some.
        std::vector<Color> pool;
        for (int i = 0; i < 3 * c.k + 1; ++i)
            pool.push_back(tiles::MakeColor(static_cast<int>(random() % 256),
                                            static_cast<int>(random() % 256),
                                            static_cast<int>(random() % 256)));
        std::vector<std::vector<Color>> from(static_cast<std::size_t>(c.k));
        for (auto& palette : from)
            while (palette.size() < 4) {
                const Color colour = pool[random() % pool.size()];
                if (std::find(palette.begin(), palette.end(), colour) == palette.end())
                    palette.push_back(colour);
            }
        const Grid grid{c.xTiles, c.yTiles};
        const std::size_t cells = static_cast<std::size_t>(c.xTiles * c.yTiles);
        Image image(16 * c.xTiles, 16 * c.yTiles);
        std::vector<std::vector<Color>> tileColours(cells);
        std::vector<char> many(cells, 0);
        for (int t = 0; t < c.crowded; ++t) many[random() % cells] = 1;
        for (int ty = 0; ty < c.yTiles; ++ty)
            for (int tx = 0; tx < c.xTiles; ++tx) {
                const std::size_t n = static_cast<std::size_t>(ty * c.xTiles + tx);
                // Every palette whole in some tile, the rest random subsets of one.
                const auto& palette = from[n < from.size() ? n : random() % from.size()];
                std::vector<Color> colours;
                if (n < from.size()) colours = palette;
                for (const Color colour : palette)
                    if (n >= from.size() && random() % 3 != 0) colours.push_back(colour);
                if (colours.empty()) colours.push_back(palette[random() % 4]);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        // The first colour fills the tile, the others in spots.
                        Color colour = colours[0];
                        if (random() % 4 == 0) colour = colours[random() % colours.size()];
                        if (many[n]) colour = tiles::MakeColor(8 * x, 8 * y, 90);
                        image.SetPixel(16 * tx + x, 16 * ty + y, colour);
                    }
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        const Color colour = image.Pixel(16 * tx + x, 16 * ty + y);
                        auto& own = tileColours[n];
                        if (std::find(own.begin(), own.end(), colour) == own.end())
                            own.push_back(colour);
                    }
            }
        tiles::ImageSource first(image, "art"), second(image, "art");
        tiles::TilePalettes chosen = tiles::ChooseTilePaletteSet(first, grid, c.palettes, {});
        const tiles::TilePalettes again = tiles::ChooseTilePaletteSet(second, grid, c.palettes, {});
        EXPECT_EQ(chosen.palettes, again.palettes);
        EXPECT_EQ(chosen.paletteOf, again.paletteOf);
        ASSERT_EQ(chosen.paletteOf.size(), cells);
        ASSERT_LE(chosen.palettes.size(), static_cast<std::size_t>(c.palettes));

        // Each palette's tiles' colours, and whether they all have few.
        std::vector<std::vector<Color>> among(chosen.palettes.size());
        std::vector<char> anyMany(chosen.palettes.size(), 0);
        for (std::size_t n = 0; n < cells; ++n) {
            const std::size_t p = chosen.paletteOf[n];
            anyMany[p] |= many[n];
            for (const Color colour : tileColours[n])
                if (std::find(among[p].begin(), among[p].end(), colour) == among[p].end())
                    among[p].push_back(colour);
        }
        for (std::size_t p = 0; p < chosen.palettes.size(); ++p) {
            const Palette& palette = chosen.palettes[p];
            std::vector<Color> distinct(palette.begin(), palette.end());
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            if (among[p].size() >= 4) {
                EXPECT_EQ(distinct.size(), 4u) << "palette " << p;
            }
            if (!anyMany[p] && among[p].size() <= 4) {
                std::sort(among[p].begin(), among[p].end());
                EXPECT_EQ(distinct, among[p]) << "palette " << p;
            }
        }

        // Exact wherever the packer fits the tiles into the palettes asked for.
        tiles::ImageSource survey(image, "art");
        const tiles::TileColours colours = tiles::ReadTileColours(survey, grid, {}, 4);
        if (colours.crowded || tiles::PackPicturePalettes(colours, grid, {}, c.palettes).refusal)
            continue;
        tiles::ImageSource choice(image, "art");
        chosen.paletteOf =
            tiles::ChooseTilePalettes(choice, grid, chosen.palettes, {}, {tiles::Match::Oklab},
                                      tiles::PaletteChoice::SmoothSeams);
        tiles::ImageSource drawn(image, "art");
        EXPECT_EQ(tiles::SurveyTilePalettes(drawn, grid, chosen, {}, {tiles::Match::Oklab}).inexact,
                  0u);
    }
}

// Error diffusion carries its error across tiles of other palettes: a flat grey between black
// and white, in tiles whose palettes share those two, comes out as a mix of them of the grey's
// mean light in every tile (Floyd–Steinberg keeps the mean; Atkinson drops a quarter).
TEST(TilePalettes, ErrorDiffusionCrossesTilesOfOtherPalettes) {
    const Color white{0xFFFFFF}, black{0}, grey = tiles::MakeColor(0x80, 0x80, 0x80);
    const Grid grid{4, 2};
    Image image(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) image.SetPixel(x, y, grey);
    const tiles::TilePalettes palettes{
        {{white, tiles::MakeColor(255, 0, 0), black, tiles::MakeColor(0, 255, 0)},
         {tiles::MakeColor(0, 0, 255), black, tiles::MakeColor(255, 255, 0), white}},
        {0, 1, 0, 1, 1, 0, 1, 0}};
    for (auto dither : {tiles::Dither::FloydSteinberg, tiles::Dither::Atkinson}) {
        tiles::ImageSource source(image, "grey");
        Image preview(64, 32);
        tiles::ImagePicture sink(preview, palettes, grid);
        tiles::TileOutputs outputs;
        outputs.preview = &sink;
        tiles::StreamTiles(source, grid, palettes, {}, outputs, {},
                           {tiles::Match::Rgb, dither, 100});
        const float target = tiles::LinearOf(0x80);
        for (int t = 0; t < 8; ++t) {
            double sum = 0;
            for (int y = 16 * (t / 4); y < 16 * (t / 4) + 16; ++y)
                for (int x = 16 * (t % 4); x < 16 * (t % 4) + 16; ++x) {
                    const Color c = preview.Pixel(x, y);
                    ASSERT_TRUE(c == white || c == black) << "tile " << t;
                    sum += tiles::LinearOf(tiles::RedOf(c));
                }
            // Atkinson spreads three quarters of the error, and darkens a mid grey.
            if (dither == tiles::Dither::FloydSteinberg)
                EXPECT_NEAR(sum / 256, target, 0.03) << "tile " << t;
            else
                EXPECT_NEAR(sum / 256, target, 0.1) << "tile " << t;
        }
    }
}

// The picture of grid tiles of one flat colour, converted by error diffusion in palettes, and
// the preview's colours.
Image DiffusedFlat(Color colour, const Grid& grid, const tiles::TilePalettes& palettes,
                   tiles::Dither dither) {
    Image image(16 * grid.xTiles, 16 * grid.yTiles);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) image.SetPixel(x, y, colour);
    tiles::ImageSource source(image, "flat");
    Image preview(image.Width(), image.Height());
    tiles::ImagePicture sink(preview, palettes, grid);
    tiles::TileOutputs outputs;
    outputs.preview = &sink;
    tiles::StreamTiles(source, grid, palettes, {}, outputs, {}, {tiles::Match::Rgb, dither, 100});
    return preview;
}

Color Grey(int v) {
    return tiles::MakeColor(v, v, v);
}

// A tile whose palette cannot draw a flat area (all its colours darker) sends its error on; the
// tiles beside and below it that hold the area's colour still draw it flat, with no line of
// light or dark pixels along their borders.
TEST(TilePalettes, ATileThatHoldsAFlatColourDrawsItFlatBesideOneThatCannot) {
    const Color grey = Grey(0x80);
    const tiles::TilePalettes palettes{{{Grey(0x20), Grey(0x30), Grey(0x40), Grey(0x50)},
                                        {grey, Grey(0xFF), Grey(0), tiles::MakeColor(255, 0, 0)}},
                                       {0, 1, 1, 1}};
    for (auto dither : {tiles::Dither::FloydSteinberg, tiles::Dither::Atkinson}) {
        const Image preview = DiffusedFlat(grey, {2, 2}, palettes, dither);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                if (x < 16 && y < 16) continue;
                ASSERT_EQ(preview.Pixel(x, y), grey)
                    << "(" << x << ", " << y << ") dither " << int(dither);
            }
    }
}

// Where a flat area spans tiles of palettes that share no colour, each mixing it from two near
// colours of its own, the colours on either side of a tile border are nearer than those of
// neighbours inside a tile (the dither's own texture): the border shows no seam.
TEST(TilePalettes, ASmoothAreaShowsNoSeamBetweenPalettesThatShareNoColour) {
    const Color grey = Grey(0x80);
    const tiles::TilePalettes palettes{
        {{Grey(0x70), Grey(0x8C), tiles::MakeColor(255, 0, 0), tiles::MakeColor(0, 255, 0)},
         {Grey(0x68), Grey(0x94), tiles::MakeColor(0, 0, 255), tiles::MakeColor(255, 255, 0)}},
        {0, 1, 0, 1, 1, 0, 1, 0}};
    for (auto dither : {tiles::Dither::FloydSteinberg, tiles::Dither::Atkinson}) {
        const Image preview = DiffusedFlat(grey, {4, 2}, palettes, dither);
        double across = 0, inside = 0;
        int acrossCount = 0, insideCount = 0;
        const auto step = [&](int x0, int y0, int x1, int y1, bool border) {
            const double d = std::sqrt(double(tiles::Distance2(
                tiles::OklabOf(preview.Pixel(x0, y0)), tiles::OklabOf(preview.Pixel(x1, y1)))));
            (border ? across : inside) += d;
            ++(border ? acrossCount : insideCount);
        };
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                if (x + 1 < 64) step(x, y, x + 1, y, x % 16 == 15);
                if (y + 1 < 32) step(x, y, x, y + 1, y % 16 == 15);
            }
        EXPECT_LE(across / acrossCount, 0.5 * inside / insideCount) << "dither " << int(dither);
    }
}

}  // namespace
