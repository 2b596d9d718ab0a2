#include "tiles/limits.h"

namespace tiles {

bool FitsLimit(std::int64_t width, std::int64_t height, const Limits& limits) {
    if (width <= 0 || height <= 0) return false;
    // Each side is below 2^31, so the product cannot overflow 64 bits.
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <=
           limits.maxPixels;
}

namespace {
// What any file is taken to hold, and what each of its bytes adds.
constexpr std::uint64_t kBase = std::uint64_t{1} << 20;
constexpr std::uint64_t kPerByte = 16384;
}  // namespace

std::uint64_t PlausiblePixels(std::uint64_t fileBytes) {
    if (fileBytes > (UINT64_MAX - kBase) / kPerByte) return UINT64_MAX;
    return kBase + kPerByte * fileBytes;
}

std::uint64_t MinimumBytesFor(std::uint64_t pixels) {
    return pixels <= kBase ? 0 : (pixels - kBase + kPerByte - 1) / kPerByte;
}

std::string DescribeOverLimit(std::int64_t width, std::int64_t height, const Limits& limits) {
    return std::to_string(width) + " \u00d7 " + std::to_string(height) +
           " pixels, over the limit of " + std::to_string(limits.maxPixels) + " pixels";
}

}  // namespace tiles
