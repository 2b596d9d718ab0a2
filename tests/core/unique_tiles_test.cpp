// Unique tiles and their map through the engine, against a brute-force walk of every tile of the
// plain conversion: each tile compared pixel by pixel with the ones kept so far, in the grid's
// raster order.
#include "tiles/convert/unique_tiles.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "tiles/convert/engine.h"
#include "tiles/read/image_source.h"

namespace {

using tiles::Grid;
using tiles::Image;
using tiles::RasterOrder;

const tiles::Palette kPalette = {tiles::MakeColor(0, 0, 0), tiles::MakeColor(85, 85, 85),
                                 tiles::MakeColor(170, 170, 170), tiles::MakeColor(255, 255, 255)};

// A tile as 256 colour indexes, row by row.
using Motif = std::array<std::uint8_t, 256>;

Motif Mirrored(const Motif& m, bool leftRight, bool topBottom) {
    Motif out{};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            out[y * 16 + x] = m[(topBottom ? 15 - y : y) * 16 + (leftRight ? 15 - x : x)];
    return out;
}

// A motif from the pixels of a 64-byte record.
Motif FromRecord(const std::uint8_t* record) {
    Motif out{};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) out[y * 16 + x] = (record[4 * y + x / 4] >> (2 * (x % 4))) & 3;
    return out;
}

// The 64-byte record of a motif.
std::vector<std::uint8_t> ToRecords(const std::vector<Motif>& motifs) {
    std::vector<std::uint8_t> records(motifs.size() * 64, 0);
    for (std::size_t k = 0; k < motifs.size(); ++k)
        for (int p = 0; p < 256; ++p)
            records[k * 64 + p / 4] |= static_cast<std::uint8_t>(motifs[k][p] << (2 * (p % 4)));
    return records;
}

// The mirrorings m (bit 0 left-right, bit 1 top-bottom) that flips lets count.
bool Counts(tiles::Flips flips, int m) {
    switch (flips) {
        case tiles::Flips::None:
            return m == 0;
        case tiles::Flips::X:
            return m == 0 || m == 1;
        case tiles::Flips::Y:
            return m == 0 || m == 2;
        case tiles::Flips::Both:
            break;
    }
    return true;
}

// cells[tileY][tileX] laid out as a picture.
Image Picture(const std::vector<std::vector<Motif>>& cells) {
    Image image(static_cast<int>(cells[0].size()) * 16, static_cast<int>(cells.size()) * 16);
    for (std::size_t ty = 0; ty < cells.size(); ++ty)
        for (std::size_t tx = 0; tx < cells[ty].size(); ++tx)
            for (int p = 0; p < 256; ++p)
                image.SetPixel(int(tx) * 16 + p % 16, int(ty) * 16 + p / 16,
                               kPalette[cells[ty][tx][p]]);
    return image;
}

struct Result {
    std::vector<Motif> tiles;
    std::vector<std::uint16_t> map;
    std::uint64_t mirrored = 0;
};

Result Unique(const Image& picture, const Grid& grid, tiles::Flips flips, std::uint32_t base = 0,
              const std::vector<Motif>& loaded = {}) {
    tiles::ImageSource source(picture, "motifs");
    const std::vector<std::uint8_t> records = ToRecords(loaded);
    tiles::UniqueTiles unique(grid, flips, 0, 0, records);
    std::string data;
    tiles::TileOutputs outputs;
    outputs.unique = &unique;
    outputs.dataInMemory = &data;
    tiles::StreamTiles(source, grid, tiles::PaletteTable(kPalette), outputs);
    Result result;
    EXPECT_EQ(data.size(), unique.Count() * 64);
    for (std::size_t k = 0; k < data.size(); k += 64)
        result.tiles.push_back(FromRecord(reinterpret_cast<const std::uint8_t*>(data.data() + k)));
    result.map = unique.Map(base);
    result.mirrored = unique.Mirrored();
    return result;
}

// The brute-force answer from every tile of the plain conversion: a tile is the first kept one
// it equals, unmirrored before left-right before top-bottom before both, or else kept itself.
// Loaded tiles are kept first.
Result Expected(const Image& picture, const Grid& grid, tiles::Flips flips,
                const std::vector<Motif>& loaded = {}) {
    tiles::ImageSource source(picture, "motifs");
    std::string data;
    tiles::TileOutputs outputs;
    outputs.dataInMemory = &data;
    tiles::StreamTiles(source, grid, tiles::PaletteTable(kPalette), outputs);
    Result result;
    result.tiles = loaded;
    for (std::size_t k = 0; k < data.size(); k += 64) {
        const Motif tile = FromRecord(reinterpret_cast<const std::uint8_t*>(data.data() + k));
        std::uint16_t entry = 0xFFFF;
        for (int m = 0; m < 4 && entry == 0xFFFF; ++m)
            for (std::size_t t = 0; t < result.tiles.size() && entry == 0xFFFF && Counts(flips, m);
                 ++t)
                if (Mirrored(result.tiles[t], m & 1, m & 2) == tile)
                    entry = static_cast<std::uint16_t>(t | m << 14);
        if (entry == 0xFFFF) {
            entry = static_cast<std::uint16_t>(result.tiles.size());
            result.tiles.push_back(tile);
        }
        result.map.push_back(entry);
        if (entry >> 14) ++result.mirrored;
    }
    return result;
}

Motif RandomMotif(std::mt19937& rng) {
    Motif m{};
    for (auto& p : m) p = static_cast<std::uint8_t>(rng() & 3);
    return m;
}

// Every mirroring setting, with and without a loaded set (which repeats one of its tiles, holds
// one of the picture's motifs mirrored and later as it is, and one the picture never shows).
TEST(UniqueTiles, AgreeWithABruteForceWalkInBothOrders) {
    std::mt19937 rng(16);
    // A few motifs, one of them the same mirrored left-right and one the same every way, placed
    // at random and mirrored at random.
    std::vector<Motif> motifs{RandomMotif(rng), RandomMotif(rng), RandomMotif(rng), Motif{}};
    Motif symmetric = RandomMotif(rng);
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x) symmetric[y * 16 + x] = symmetric[y * 16 + 15 - x];
    motifs.push_back(symmetric);
    motifs.push_back(Mirrored(symmetric, false, true) == symmetric ? symmetric : Motif{});
    for (auto [xTiles, yTiles] : {std::array{1, 1}, std::array{7, 1}, std::array{1, 6},
                                  std::array{5, 4}, std::array{9, 7}}) {
        std::vector<std::vector<Motif>> cells(yTiles);
        for (auto& row : cells)
            for (int x = 0; x < xTiles; ++x)
                row.push_back(Mirrored(motifs[rng() % motifs.size()], rng() & 1, rng() & 2));
        const Image picture = Picture(cells);
        const std::vector<Motif> set{RandomMotif(rng), Mirrored(motifs[1], true, false), motifs[2],
                                     Mirrored(motifs[1], true, false), motifs[1]};
        for (RasterOrder order : {RasterOrder::XThenY, RasterOrder::YThenX})
            for (tiles::Flips flips :
                 {tiles::Flips::None, tiles::Flips::X, tiles::Flips::Y, tiles::Flips::Both})
                for (bool withSet : {false, true}) {
                    const Grid grid{xTiles, yTiles, order};
                    const std::vector<Motif> loaded = withSet ? set : std::vector<Motif>{};
                    const Result got = Unique(picture, grid, flips, 0, loaded);
                    const Result want = Expected(picture, grid, flips, loaded);
                    const std::string what = std::to_string(xTiles) + "x" + std::to_string(yTiles) +
                                             (order == RasterOrder::YThenX ? " y-then-x" : "") +
                                             " flips " + std::to_string(int(flips)) +
                                             (withSet ? " loaded" : "");
                    EXPECT_EQ(got.tiles.size(), want.tiles.size()) << what;
                    EXPECT_TRUE(got.tiles == want.tiles) << what;
                    EXPECT_EQ(got.map, want.map) << what;
                    EXPECT_EQ(got.mirrored, want.mirrored) << what;
                }
    }
}

// B A      in the first row, then H(A) and V(B) below: walked X then Y the first A found is the
// H(A) B   plain one; walked Y then X H(A) comes first and is the image kept.
TEST(UniqueTiles, KeepTheImageAtTheTilesFirstPlaceInTheOrder) {
    std::mt19937 rng(3);
    const Motif a = RandomMotif(rng), b = RandomMotif(rng);
    const Image picture = Picture({{b, a}, {Mirrored(a, true, false), Mirrored(b, false, true)}});
    struct Row {
        RasterOrder order;
        bool flips;
        std::size_t count;
        std::vector<std::uint16_t> map;
        Motif second;  // tile 1
    };
    const Motif ha = Mirrored(a, true, false);
    const std::vector<Row> rows{
        {RasterOrder::XThenY, false, 4, {0, 1, 2, 3}, a},
        {RasterOrder::XThenY, true, 2, {0, 1, 1 | 0x4000, 0x8000}, a},
        // Y then X the map runs down the columns: B, H(A), A, V(B).
        {RasterOrder::YThenX, false, 4, {0, 1, 2, 3}, ha},
        {RasterOrder::YThenX, true, 2, {0, 1, 1 | 0x4000, 0x8000}, ha},
    };
    for (const Row& row : rows) {
        const Result got =
            Unique(picture, {2, 2, row.order}, row.flips ? tiles::Flips::Both : tiles::Flips::None);
        ASSERT_EQ(got.tiles.size(), row.count);
        EXPECT_EQ(got.map, row.map);
        EXPECT_TRUE(got.tiles[0] == b);
        EXPECT_TRUE(got.tiles[1] == row.second);
    }
}

TEST(UniqueTiles, MapBaseIsAddedToEveryTileNumberAndKeepsTheMirroring) {
    std::mt19937 rng(5);
    const Motif a = RandomMotif(rng);
    const Image picture = Picture({{a, Mirrored(a, true, true)}});
    EXPECT_EQ(Unique(picture, {2, 1}, tiles::Flips::Both, 100).map,
              (std::vector<std::uint16_t>{100, 100 | 0xC000}));
}

TEST(UniqueTiles, OneTileMoreThanAllowedStopsTheRun) {
    std::mt19937 rng(7);
    std::vector<Motif> row;
    for (int k = 0; k < 5; ++k) row.push_back(RandomMotif(rng));
    const Image picture = Picture({row});
    for (std::uint64_t allowed : {4, 5}) {
        tiles::ImageSource source(picture, "motifs");
        tiles::UniqueTiles unique({5, 1}, false, allowed, 16379);
        tiles::TileOutputs outputs;
        outputs.unique = &unique;
        auto run = [&] {
            tiles::StreamTiles(source, {5, 1}, tiles::PaletteTable(kPalette), outputs);
        };
        if (allowed == 4) {
            try {
                run();
                ADD_FAILURE() << "five tiles passed a limit of four";
            } catch (const tiles::TileSetError& e) {
                EXPECT_EQ(e.cause, tiles::TileSetError::Cause::TooManyTiles);
                EXPECT_EQ(e.limit, 4u);
                EXPECT_EQ(e.base, 16379u);
                EXPECT_EQ(e.describe(),
                          "more than 4 unique tiles (tile numbers from 16379), and a map numbers "
                          "at most 16384");
            }
        } else {
            EXPECT_NO_THROW(run());
            EXPECT_EQ(unique.Count(), 5u);
        }
    }
}

}  // namespace
