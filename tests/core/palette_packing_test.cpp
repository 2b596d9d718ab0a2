// Packing tiles' colours into palettes of four: against an exhaustive search on small random
// cases, on pictures made of K palettes (first-fit needing more included), and the refusals.
#include "tiles/convert/palette_packing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tiles/image.h"
#include "tiles/read/image_source.h"
#include "tiles/tile_layout.h"

namespace {

using tiles::Color;
using tiles::ColourSet;

ColourSet Set(std::initializer_list<unsigned> bits) {
    ColourSet set;
    for (unsigned b : bits) set.push_back(Color{b});
    std::sort(set.begin(), set.end());
    return set;
}

bool Holds(const ColourSet& palette, const ColourSet& set) {
    return std::all_of(set.begin(), set.end(), [&](Color c) {
        return std::find(palette.begin(), palette.end(), c) != palette.end();
    });
}

// The fewest palettes of capacity colours for the sets, by trying every way to group them.
int FewestByExhaustion(const std::vector<ColourSet>& sets, int capacity) {
    int best = static_cast<int>(sets.size());
    std::vector<ColourSet> groups;
    std::function<void(std::size_t)> place = [&](std::size_t i) {
        if (static_cast<int>(groups.size()) >= best) return;
        if (i == sets.size()) {
            best = static_cast<int>(groups.size());
            return;
        }
        for (std::size_t g = 0; g <= groups.size(); ++g) {
            if (g == groups.size()) groups.emplace_back();
            const ColourSet saved = groups[g];
            ColourSet merged;
            std::set_union(saved.begin(), saved.end(), sets[i].begin(), sets[i].end(),
                           std::back_inserter(merged));
            if (static_cast<int>(merged.size()) <= capacity) {
                groups[g] = merged;
                place(i + 1);
            }
            groups[g] = saved;
            if (saved.empty()) groups.pop_back();
        }
    };
    place(0);
    return best;
}

// What every packing promises: each set in its palette, the lowest-numbered that holds it;
// palettes of at most capacity colours, lightest first, numbered by first use.
void ExpectSound(const std::vector<ColourSet>& sets, const tiles::ColourPacking& packing,
                 int capacity) {
    ASSERT_EQ(packing.paletteOf.size(), sets.size());
    int nextNew = 0;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const int p = packing.paletteOf[i];
        ASSERT_GE(p, 0);
        ASSERT_LT(p, static_cast<int>(packing.palettes.size()));
        EXPECT_TRUE(Holds(packing.palettes[p], sets[i]));
        for (int q = 0; q < p; ++q) EXPECT_FALSE(Holds(packing.palettes[q], sets[i]));
        EXPECT_LE(p, nextNew) << "palette " << p << " used before palette " << nextNew;
        nextNew = std::max(nextNew, p + 1);
    }
    for (const ColourSet& palette : packing.palettes) {
        EXPECT_LE(static_cast<int>(palette.size()), capacity);
        const auto light = [](Color c) {
            return 299 * tiles::RedOf(c) + 587 * tiles::GreenOf(c) + 114 * tiles::BlueOf(c);
        };
        for (std::size_t k = 1; k < palette.size(); ++k)
            EXPECT_GE(light(palette[k - 1]), light(palette[k]));
    }
}

TEST(PalettePacking, FindsTheFewestOnSmallRandomCases) {
    std::mt19937 random(2027);
    for (int round = 0; round < 400; ++round) {
        const int capacity = round % 5 == 0 ? 3 : 4;
        const int pool = 5 + static_cast<int>(random() % 5);
        std::vector<ColourSet> sets(1 + random() % 9);
        for (ColourSet& set : sets) {
            const int size = 1 + static_cast<int>(random() % capacity);
            while (static_cast<int>(set.size()) < size) {
                const Color c{static_cast<unsigned>(random() % pool) * 0x111111u};
                if (std::find(set.begin(), set.end(), c) == set.end()) set.push_back(c);
            }
            std::sort(set.begin(), set.end());
        }
        const tiles::ColourPacking packing = tiles::PackColourSets(sets, capacity);
        ExpectSound(sets, packing, capacity);
        EXPECT_EQ(static_cast<int>(packing.palettes.size()), FewestByExhaustion(sets, capacity))
            << "round " << round;
        EXPECT_TRUE(packing.fewest);
        EXPECT_LE(packing.palettes.size(),
                  static_cast<std::size_t>(tiles::FirstFitPalettes(sets, capacity)));
    }
}

TEST(PalettePacking, BeatsFirstFitWhereItNeedsAPaletteMore) {
    // First-fit puts the first two pairs together and then needs a palette for each four.
    const std::vector<ColourSet> sets = {Set({1, 2}), Set({3, 4}), Set({1, 2, 5, 6}),
                                         Set({3, 4, 7, 8})};
    EXPECT_EQ(tiles::FirstFitPalettes(sets, 4), 3);
    const tiles::ColourPacking packing = tiles::PackColourSets(sets, 4);
    ExpectSound(sets, packing, 4);
    EXPECT_EQ(packing.palettes.size(), 2u);
    EXPECT_EQ(packing.paletteOf, (std::vector<int>{0, 1, 0, 1}));
}

// Tiles drawn from K palettes that share colours, each tile a random subset of one: the packing
// finds K palettes or fewer, also where first-fit needs more.
TEST(PalettePacking, PicturesOfKPalettesPackIntoK) {
    std::mt19937 random(16);
    int firstFitNeededMore = 0;
    for (int round = 0; round < 300; ++round) {
        const int k = 2 + round % 7;
        std::vector<ColourSet> palettes(k);
        const int pool = 3 * k + 1;  // few enough that palettes share colours
        for (ColourSet& p : palettes)
            while (p.size() < 4) {
                const Color c{static_cast<unsigned>(1 + random() % pool)};
                if (std::find(p.begin(), p.end(), c) == p.end()) p.push_back(c);
            }
        std::vector<ColourSet> tiles;
        for (int t = 0; t < 40; ++t) {
            const ColourSet& p = palettes[random() % k];
            ColourSet set;
            for (Color c : p)
                if (random() % 3 != 0) set.push_back(c);
            if (set.empty()) set.push_back(p[random() % 4]);
            std::sort(set.begin(), set.end());
            tiles.push_back(set);
        }
        for (ColourSet p : palettes) {
            std::sort(p.begin(), p.end());
            tiles.push_back(p);
        }
        std::shuffle(tiles.begin(), tiles.end(), random);
        const tiles::ColourPacking packing = tiles::PackColourSets(tiles, 4);
        ExpectSound(tiles, packing, 4);
        EXPECT_LE(static_cast<int>(packing.palettes.size()), k) << "round " << round;
        if (tiles::FirstFitPalettes(tiles, 4) > k) ++firstFitNeededMore;
    }
    EXPECT_GT(firstFitNeededMore, 20);  // the cases that matter are among them
}

tiles::Image Picture(int xTiles, int yTiles, const std::function<Color(int, int)>& colour) {
    tiles::Image image(16 * xTiles, 16 * yTiles);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) image.SetPixel(x, y, colour(x, y));
    return image;
}

TEST(PalettePacking, PictureTilesGetTheirPalettesInWalkOrder) {
    // Three tiles across of greys 1-3, 4-6 and 1-3 with 7: the first and last share a palette,
    // which is palette 0 because the first tile uses it first, in either walk order.
    const auto grey = [](unsigned level) { return Color{level * 0x010101u}; };
    const tiles::Image image = Picture(3, 1, [&](int x, int y) {
        const unsigned tile = static_cast<unsigned>(x / 16);
        return tile == 0   ? grey(1 + (x + y) % 3)
               : tile == 1 ? grey(4 + (x + y) % 3)
                           : grey((x + y) % 4 == 3 ? 7 : 1 + (x + y) % 4);
    });
    for (auto order : {tiles::RasterOrder::XThenY, tiles::RasterOrder::YThenX}) {
        tiles::ImageSource source(image, "tiles");
        const tiles::Grid grid{3, 1, order};
        const tiles::TileColours read = tiles::ReadTileColours(source, grid, {}, 4);
        ASSERT_FALSE(read.crowded);
        const tiles::PicturePalettes result = tiles::PackPicturePalettes(read, grid, {}, 4);
        ASSERT_FALSE(result.refusal) << *result.refusal;
        EXPECT_EQ(result.paletteOf, (std::vector<std::uint8_t>{0, 1, 0}));
        // Lightest first, the slot left over repeating the last colour.
        EXPECT_EQ(result.palettes,
                  (std::vector<tiles::Palette>{{grey(7), grey(3), grey(2), grey(1)},
                                               {grey(6), grey(5), grey(4), grey(4)}}));
    }
}

TEST(PalettePacking, TileColoursAreNumberedInWalkOrder) {
    // Tile (x, y) of a 2 × 2 grid is grey 1 + x + 2y: walked Y then X, tile (0, 1) comes second.
    const tiles::Image image = Picture(
        2, 2, [](int x, int y) { return Color{(1u + x / 16 + 2u * (y / 16)) * 0x010101u}; });
    tiles::ImageSource source(image, "walk");
    const tiles::Grid grid{2, 2, tiles::RasterOrder::YThenX};
    const auto read = tiles::ReadTileColours(source, grid, {}, 4);
    ASSERT_EQ(read.distinct.size(), 4u);
    for (unsigned n = 0; n < 4; ++n) {
        const auto at = tiles::PositionOf(grid, n);
        EXPECT_EQ(read.setOf[n], n);
        const auto grey = static_cast<unsigned>(1 + at.tileX + 2 * at.tileY) * 0x010101u;
        EXPECT_EQ(read.distinct[n], Set({grey}));
    }
}

TEST(PalettePacking, RefusalsNameATileAndWhatItNeeds) {
    // Tile (1, 1) of a 2 × 2 grid has five colours.
    const tiles::Image crowded = Picture(2, 2, [](int x, int y) {
        return x >= 16 && y >= 16 ? Color{static_cast<unsigned>(x % 5) * 0x101010u} : Color{0};
    });
    tiles::ImageSource source(crowded, "crowded");
    const tiles::Grid grid{2, 2};
    const auto read = tiles::ReadTileColours(source, grid, {}, 4);
    const auto refused = tiles::PackPicturePalettes(read, grid, {}, 8);
    ASSERT_TRUE(refused.refusal);
    EXPECT_EQ(*refused.refusal,
              "tile (1, 1) has 5 colours (#404040, #303030, #202020, #101010, #000000), and a "
              "palette holds 4");
    EXPECT_TRUE(refused.palettes.empty());

    // Four tiles of four colours each, none shared: four palettes, and three allowed.
    const tiles::Image four = Picture(4, 1, [](int x, int y) {
        return Color{static_cast<unsigned>(16 * (x / 16) + (x + y) % 4 + 1)};
    });
    tiles::ImageSource source4(four, "four");
    const tiles::Grid row{4, 1};
    const auto read4 = tiles::ReadTileColours(source4, row, {}, 4);
    EXPECT_FALSE(tiles::PackPicturePalettes(read4, row, {}, 4).refusal);
    const auto over = tiles::PackPicturePalettes(read4, row, {}, 3);
    ASSERT_TRUE(over.refusal);
    EXPECT_EQ(*over.refusal,
              "the tiles need 4 palettes, and 3 are allowed: tile (3, 0) (#340000, #330000, "
              "#320000, #310000) is the first in palette 4");

    // With a transparent index a palette holds three: a tile of four opaque colours is refused.
    tiles::ImageSource again(four, "four");
    tiles::Transparency rule;
    rule.index = 0;
    const auto read3 = tiles::ReadTileColours(again, row, rule, 3);
    ASSERT_TRUE(read3.crowded);
    EXPECT_EQ(read3.crowded->tileX, 0);
}

}  // namespace
