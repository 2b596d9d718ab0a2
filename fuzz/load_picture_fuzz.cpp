// Any bytes given to the picture loader either decode or throw LoadError: no crash, no
// sanitizer report, and no allocation beyond what the limit allows.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tiles/picture_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A small limit keeps each run quick and within the fuzzer's memory budget.
    const tiles::Limits limits{std::uint64_t{1} << 20};
    try {
        const tiles::CImage image =
            tiles::DecodePicture(std::span<const std::uint8_t>(data, size), "fuzz", limits);
        if (image.GetWidth() < 1 || image.GetHeight() < 1 ||
            static_cast<std::uint64_t>(image.GetWidth()) * image.GetHeight() > limits.maxPixels) {
            std::abort();
        }
    } catch (const tiles::LoadError&) {
    }
    return 0;
}
