/*
 * Turns the shared refusals into LoadError and checks a picture's declared size before its pixels
 * are allocated. FromPixels builds the opaque result at the other end of a decode.
 */
#include "tiles/read/whole_decoding.h"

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
    // This must come first: the casts below would turn a negative side into a huge unsigned
    // number.
    CheckPictureSize(width, height, name, limits);
    CheckPlausible(width, height, bytes.size(), name, limits);
    // Both sides are now at least 1 and below 2^31, so pixels stays below 2^62.
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // Dividing the limit avoids a product that wraps round to a small, acceptable number; what
    // does not fit becomes UINT64_MAX. A 100 × 50 picture at 8 bytes a pixel from a 1000-byte file
    // needs 41000.
    const std::uint64_t decoding = pixels > (UINT64_MAX - bytes.size()) / bytesPerPixel
                                       ? UINT64_MAX
                                       : pixels * bytesPerPixel + bytes.size();
    CheckMemoryBudget(decoding, name, limits);
}

// The vector is taken by value, so its alpha bytes are set in place and its storage moves into the
// result.
WholePicture FromPixels(int width, int height, std::vector<Rgba> pixels) {
    for (Rgba& pixel : pixels) pixel |= 0xFF000000u;
    return {width, height, std::move(pixels)};
}

}  // namespace tiles::detail
