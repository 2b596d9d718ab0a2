/*
 * Raises the load errors of whole-picture decoding and checks a picture's size, its plausibility
 * against the byte count and its memory need, in that order.
 */
#include "tiles/whole_decoding.h"

namespace tiles::detail {

using Cause = LoadError::Cause;

void Truncated(const std::string& name, const std::string& detail) {
    throw LoadError(Cause::Truncated, name, detail);
}

void BeyondPalette(unsigned index, std::uint64_t entries, const std::string& name) {
    throw LoadError(
        Cause::Corrupt, name,
        "pixel uses palette entry " + std::to_string(index) + " of " + std::to_string(entries));
}

void RunsOffThePicture(const std::string& name) {
    throw LoadError(Cause::Corrupt, name, "the pixel data runs off the picture");
}

void CheckWholePicture(std::int64_t width, std::int64_t height, std::uint64_t bytesPerPixel,
                       Bytes bytes, const std::string& name, const Limits& limits) {
    CheckPictureSize(width, height, name, limits);
    // Both sides are now at least 1 and their product fits the pixel limit, below 2^64.
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    CheckPlausible(width, height, bytes.size(), name, limits);
    // Dividing the budget keeps pixels · bytesPerPixel from overflowing; 0 bytes a pixel skips the
    // check. The message divides by 1024 before it multiplies for the same reason, and rounds up:
    // 20000 × 20000 pixels at 4 bytes give 1526 MiB.
    if (bytesPerPixel != 0 && pixels > limits.memoryBudget / bytesPerPixel) {
        throw LoadError(Cause::TooLarge, name,
                        "decoding it takes " +
                            std::to_string((pixels / 1024 * bytesPerPixel + 1023) / 1024) +
                            " MiB, over the memory budget of " +
                            std::to_string(limits.memoryBudget >> 20) + " MiB");
    }
}

// pixels is taken by value and moved on, so a caller that gives up its vector pays for no copy
// here.
CImage FromPixels(int width, int height, std::vector<COLORREF> pixels) {
    CImage image;
    image.Attach(width, height, 24, std::move(pixels));
    return image;
}

}  // namespace tiles::detail
