// Any bytes given to the picture loader either decode or throw LoadError: no crash, no
// sanitizer report, and no allocation beyond what the limits allow; a picture read as stored
// rows (uncompressed BMP) gives the same colours.
//
// The limits are the real defaults (2^28 pixels, a memory budget of 1 GiB), so that headers
// claiming large pictures reach the paths that allocate; run with -malloc_limit_mb a little
// over the budget (scripts/fuzz does), so that any larger allocation is a finding.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "tiles/read/open_picture.h"
#include "tiles/read/picture_loader.h"

namespace {

// A source whose rows come as stored gives the decoded picture's colours that way too, read in
// order and read anywhere.
void CheckStoredRows(std::span<const std::uint8_t> bytes, const tiles::Image& image,
                     const tiles::Limits& limits) {
    const auto source = tiles::OpenPicture(bytes, "fuzz", limits);
    const tiles::PixelLayout layout = source->StoredLayout();
    if (layout == tiles::PixelLayout::Rgba) return;
    const std::size_t pixel = tiles::BytesPerPixel(layout);
    const std::size_t rowBytes = pixel * static_cast<std::size_t>(source->Width());
    std::vector<std::uint8_t> row(rowBytes), anywhere(rowBytes);
    for (int y = 0; y < source->Height(); ++y) {
        source->ReadStoredRows(1, row.data());
        if (source->ReadsAnywhere()) {
            source->ReadStoredRowsAt(y, 1, anywhere.data());
            if (anywhere != row) std::abort();
        }
        for (int x = 0; x < source->Width(); ++x) {
            const std::uint8_t* p = row.data() + pixel * static_cast<std::size_t>(x);
            if (image.Pixel(x, y) != tiles::MakeColor(p[2], p[1], p[0])) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tiles::Limits limits;
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const tiles::Image image = tiles::DecodePicture(bytes, "fuzz", limits);
        if (image.Width() < 1 || image.Height() < 1 ||
            static_cast<std::uint64_t>(image.Width()) * image.Height() > limits.maxPixels) {
            std::abort();
        }
        CheckStoredRows(bytes, image, limits);
    } catch (const tiles::LoadError&) {
    }
    return 0;
}
