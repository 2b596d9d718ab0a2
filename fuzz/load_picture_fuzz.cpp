// Any bytes given to the picture loader either decode or throw LoadError: no crash, no
// sanitizer report, and no allocation beyond what the limits allow.
//
// The limits are the real defaults (2^28 pixels, a memory budget of 1 GiB), so that headers
// claiming large pictures reach the paths that allocate; run with -malloc_limit_mb a little
// over the budget (scripts/fuzz does), so that any larger allocation is a finding.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tiles/read/picture_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tiles::Limits limits;
    try {
        const tiles::Image image =
            tiles::DecodePicture(std::span<const std::uint8_t>(data, size), "fuzz", limits);
        if (image.Width() < 1 || image.Height() < 1 ||
            static_cast<std::uint64_t>(image.Width()) * image.Height() > limits.maxPixels) {
            std::abort();
        }
    } catch (const tiles::LoadError&) {
    }
    return 0;
}
