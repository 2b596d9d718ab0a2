// The one place where picture and grid sizes are checked before anything is allocated.
#pragma once

#include <cstdint>
#include <string>

namespace tiles {

struct Limits {
    // Largest picture or tile grid, in pixels, that any stage will allocate.
    std::uint64_t maxPixels = std::uint64_t{1} << 28;
    // Most bytes a decoder may allocate for a picture it decodes whole (GIF, TGA, PNM, and the
    // BMPs other than 24/32-bit uncompressed): checked before the allocation, refused when over.
    std::uint64_t memoryBudget = std::uint64_t{1} << 30;
    // Runs that convert at once, each within memoryBudget, its share of a budget this many
    // times as large (see WorkerBudget); only for the words of a refusal.
    std::uint32_t sharedBy = 1;
    // Refuse a picture whose header claims more pixels than its file could plausibly hold
    // (see PlausiblePixels); off when the user trusts the header.
    bool checkPlausible = true;
};

// Most pixels that a file of fileBytes bytes is taken to hold: 2^20 + 16384 per byte. Real
// encodings stay far below (deflate at its best gives about 8000 pixels a byte), so only a
// header that lies about its size goes over it.
std::uint64_t PlausiblePixels(std::uint64_t fileBytes);
// The fewest bytes whose PlausiblePixels reaches pixels.
std::uint64_t MinimumBytesFor(std::uint64_t pixels);

// True when a width × height surface fits the limit (both sides at least 1).
bool FitsLimit(std::int64_t width, std::int64_t height, const Limits& limits);

// "70000 × 70000 pixels, over the limit of 268435456 pixels": the text every size refusal uses.
std::string DescribeOverLimit(std::int64_t width, std::int64_t height, const Limits& limits);

}  // namespace tiles
