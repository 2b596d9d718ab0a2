#include "tiles/grid.h"
#include "tiles/tile_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tiles/errors.h"

namespace {

using tiles::Grid;
using tiles::GridError;
using tiles::RasterOrder;

TEST(Grid, CheckRefusesEmptyAndOversizedGridsBeforeAnyArithmeticOverflows) {
    struct Row {
        Grid grid;
        std::uint64_t maxPixels;
        const char* expected;  // empty: accepted
    };
    constexpr std::uint64_t kAll = UINT64_MAX;
    const Row rows[] = {
        {{1, 1}, 256, ""},
        {{1, 1}, 255, "a grid of 1 × 1 tiles is 16 × 16 pixels, over the limit of 255 pixels"},
        {{0, 12}, kAll, "a grid of 0 × 12 tiles holds no pixels"},
        {{3, -1}, kAll, "a grid of 3 × -1 tiles holds no pixels"},
        {{100000, 100000},
         std::uint64_t{1} << 28,
         "a grid of 100000 × 100000 tiles is 1600000 × 1600000 pixels, over the limit of "
         "268435456 pixels"},
        // 16 · count just fits an int, and the product of both sides fits 64 bits.
        {{134217727, 134217727}, kAll, ""},
        // 16 · count is beyond an int: refused whatever the limit, with the true sizes.
        {{134217728, 1},
         kAll,
         "a grid of 134217728 × 1 tiles is 2147483648 × 16 pixels, over the limit of "
         "18446744073709551615 pixels"},
        {{2147483647, 2147483647},
         kAll,
         "a grid of 2147483647 × 2147483647 tiles is 34359738352 × 34359738352 pixels, over the "
         "limit of 18446744073709551615 pixels"},
    };
    for (const Row& row : rows) {
        const std::string name =
            std::to_string(row.grid.xTiles) + " x " + std::to_string(row.grid.yTiles);
        if (*row.expected == '\0') {
            EXPECT_NO_THROW(tiles::CheckGrid(row.grid, {row.maxPixels})) << name;
            continue;
        }
        try {
            tiles::CheckGrid(row.grid, {row.maxPixels});
            ADD_FAILURE() << name << " was accepted";
        } catch (const GridError& e) {
            EXPECT_EQ(e.describe(), row.expected);
        }
    }
}

TEST(Grid, TileNumbersFollowTheOrder) {
    // 3 × 2 tiles: tile (2, 0) is the third of the first row, or the first of the third column.
    EXPECT_EQ(tiles::TileNumber({3, 2, RasterOrder::XThenY}, 2, 0), 2);
    EXPECT_EQ(tiles::TileNumber({3, 2, RasterOrder::YThenX}, 2, 0), 4);
    EXPECT_EQ(tiles::TileNumber({3, 2, RasterOrder::XThenY}, 0, 1), 3);
    EXPECT_EQ(tiles::TileNumber({3, 2, RasterOrder::YThenX}, 0, 1), 1);
    // Large grids count in 64 bits.
    EXPECT_EQ(tiles::TileNumber({100000, 100000, RasterOrder::YThenX}, 99999, 99999),
              std::int64_t{10000000000} - 1);
}

}  // namespace
