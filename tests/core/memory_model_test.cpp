// The memory model's decisions: which runs the budget refuses, and what the refusal says. How
// near its figures come to a run's measured peak is the benchmarks' matter (scripts/bench-memory).
#include "tiles/convert/memory_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tiles/convert/unique_tiles.h"
#include "tiles/read/open_picture.h"
#include "tiles/read/region_source.h"

namespace {

using tiles::MemoryPass;
using tiles::MemoryRequest;
using tiles::RasterOrder;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

tiles::Limits Budget(std::uint64_t mib) {
    tiles::Limits limits;
    limits.memoryBudget = mib * kMiB;
    return limits;
}

// A picture of width × height pixels over its own grid, read as it decodes.
MemoryRequest Picture(std::int64_t width, std::int64_t height,
                      MemoryPass pass = MemoryPass::Conversion) {
    MemoryRequest r;
    r.pass = pass;
    r.pictureWidth = width;
    r.pictureHeight = height;
    r.grid = {static_cast<int>((width + 15) / 16), static_cast<int>((height + 15) / 16),
              RasterOrder::XThenY};
    return r;
}

MemoryRequest Dithered(MemoryRequest r) {
    r.matching.dither = tiles::Dither::Atkinson;
    return r;
}

MemoryRequest DecodedWhole(MemoryRequest r) {
    r.wholePicture = 4 * static_cast<std::uint64_t>(r.pictureWidth * r.pictureHeight);
    return r;
}

MemoryRequest ListingToPipe(MemoryRequest r, RasterOrder order) {
    r.grid.order = order;
    r.listing = r.listingToPipe = true;
    return r;
}

// --unique with --c-array and --asm: the packed bytes whole, 13 characters of text a byte, two
// texts of the map, and a map's limit on the tiles.
MemoryRequest UniqueWithText(MemoryRequest r, bool map) {
    r.unique = true;
    r.dataInMemory = true;
    r.textPerTile = 64 * 13;
    r.textPerMapEntry = 24;
    r.mostTiles = map ? tiles::kMapTiles : 0;
    return r;
}

// The MiB figure the refusal gives for what is needed: the number after "about ".
double NeededMiB(const std::string& text) {
    const std::size_t at = text.find("about ");
    return at == std::string::npos ? -1 : std::stod(text.substr(at + 6));
}

struct Case {
    const char* name;
    MemoryRequest request;
    std::uint64_t budgetMiB;
    const char* said;  // nullptr: accepted
};

TEST(MemoryModel, DecisionsAndTheirWords) {
    const Case cases[] = {
        // Rows of error, 48 bytes a pixel, beside a band of 12288 pixels' rows (0.75 MiB).
        {"band", Picture(12288, 16), 1, nullptr},
        {"band and rows of error", Dithered(Picture(12288, 16)), 1,
         "a band of 768 tiles across needs about 1.5 MiB, over the memory budget of 1 MiB"},
        // A listing walked y-then-x into a pipe is held whole, 528 bytes a tile; x-then-y is not.
        {"listing x-then-y into a pipe", ListingToPipe(Picture(1600, 24000), RasterOrder::XThenY),
         64, nullptr},
        {"listing y-then-x into a pipe", ListingToPipe(Picture(1600, 24000), RasterOrder::YThenX),
         64, "the outputs held whole and a band of 100 tiles across need about"},
        // 8192² of at most 16384 distinct tiles (a map's): the text of those and of the map's
        // 262144 entries, far from the budget. Without a map every cell may be a tile of its own.
        {"unique tiles with a map", UniqueWithText(Picture(8192, 8192), true), 64, nullptr},
        {"unique tiles without a map", UniqueWithText(Picture(8192, 8192), false), 64,
         "the outputs held whole, the unique tiles and their map and a band of 512 tiles across"},
        // An interlaced 4194304 × 64 PNG is decoded whole (1 GiB): its pass holds its rows too
        // (256 MiB) and its histogram and points (3.75 MiB).
        {"a pass over a picture held whole",
         DecodedWhole(Picture(4194304, 64, MemoryPass::ChoosePalette)), 1024,
         "choosing a palette before the conversion: the picture decoded whole and its rows read 16 "
         "at a time need about 1284 MiB, over the memory budget of 1024 MiB"},
        {"the same, smaller", DecodedWhole(Picture(4096, 64, MemoryPass::Survey)), 1,
         "surveying the pixels before the conversion: the picture decoded whole and its rows read "
         "16 at a time need about 1.3 MiB, over the memory budget of 1 MiB"},
        {"the same within the budget", DecodedWhole(Picture(4096, 64, MemoryPass::Survey)), 2,
         nullptr},
        {"the picture's colours", Picture(4096, 64, MemoryPass::PictureColours), 2, "2.3 MiB"},
        // The total is what is given, not the part beside the band: 1 GiB and three bands of
        // rows decoded ahead, 1 MiB each.
        {"a picture whole beside a wide band", DecodedWhole(Picture(16384, 16384)), 1024,
         "the picture decoded whole and a band of 1024 tiles across need about 1028 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = tiles::CheckMemory(c.request, Budget(c.budgetMiB));
        EXPECT_EQ(refusal.has_value(), c.said != nullptr);
        const std::uint64_t total = tiles::MemoryNeeded(c.request).Total();
        EXPECT_EQ(total > c.budgetMiB * kMiB, c.said != nullptr);
        if (!refusal || !c.said) continue;
        const std::string text = refusal->describe();
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        // The figure said is over the budget said, never "1 MiB, over the budget of 1 MiB".
        EXPECT_GT(NeededMiB(text), static_cast<double>(c.budgetMiB)) << text;
    }
}

TEST(MemoryModel, BatchWorkersShareTheBudget) {
    const tiles::Limits share = tiles::WorkerLimits(Budget(1024), 4);
    EXPECT_EQ(share.memoryBudget, 256 * kMiB);
    EXPECT_EQ(tiles::WorkerLimits(Budget(1024), 1).memoryBudget, 1024 * kMiB);
    const MemoryRequest r = DecodedWhole(Picture(8192, 8192));  // 256 MiB and its band
    EXPECT_FALSE(tiles::CheckMemory(r, Budget(1024)));
    const auto refusal = tiles::CheckMemory(r, share);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->describe().find(
                  "over the memory budget of 256 MiB (1024 MiB shared by 4 workers)"),
              std::string::npos)
        << refusal->describe();
}

// A sprite cut from a sheet decoded whole holds the whole sheet, and rows of the sheet's width.
TEST(MemoryModel, ARegionCountsTheSheetItIsCutFrom) {
    const std::string header = "P6\n64 32\n255\n";
    std::vector<std::uint8_t> ppm(header.begin(), header.end());
    ppm.resize(ppm.size() + 64 * 32 * 3);
    auto sheet = tiles::OpenPicture(ppm, "sheet.ppm", tiles::Limits{});
    ASSERT_FALSE(sheet->Streams());
    const tiles::RegionSource sprite(std::move(sheet), {16, 0, 16, 16});
    MemoryRequest r;
    tiles::DescribeSource(sprite, r);
    EXPECT_EQ(r.pictureWidth, 16);
    EXPECT_EQ(r.wholePicture, 64u * 32 * 4);
    EXPECT_EQ(r.decoderBytes, 64u * 16 * 4);
}

TEST(MemoryModel, GridsOfNoTilesAndHugeGrids) {
    for (const MemoryRequest& empty :
         {Picture(0, 0), Picture(0, 64), ListingToPipe(Picture(64, 0), RasterOrder::YThenX)})
        EXPECT_LT(tiles::MemoryNeeded(empty).Total(), kMiB);
    MemoryRequest r = UniqueWithText(Picture(236, 191), false);
    r.grid = {134217727, 134217727, RasterOrder::YThenX};
    r.listing = r.listingToPipe = r.dataToPipe = true;
    tiles::Limits all;
    all.memoryBudget = UINT64_MAX - 1;
    EXPECT_TRUE(tiles::CheckMemory(r, all));
    EXPECT_EQ(tiles::MemoryNeeded(r).Total(), UINT64_MAX);
}

TEST(MemoryModel, MiBRoundUp) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } rows[] = {{0, "0 MiB"},
                {16 << 10, "16 KiB"},
                {(16 << 10) + 1, "17 KiB"},
                {kMiB, "1 MiB"},
                {kMiB + 1, "1.1 MiB"},
                {kMiB * 95 / 10, "9.5 MiB"},
                {10 * kMiB - 1, "10 MiB"},
                {10 * kMiB + 1, "11 MiB"},
                {2000 * kMiB, "2000 MiB"},
                {UINT64_MAX, "17592186044416 MiB"}};
    for (const auto& row : rows) EXPECT_EQ(tiles::FormatMiB(row.bytes), row.text) << row.bytes;
}

}  // namespace
