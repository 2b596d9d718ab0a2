/*
 * Offers the linked-in PNG bytes as a span, without copying, and decodes them on each
 * SamplePicture call.
 */
#include "res/sample.h"

#include <cstddef>

#include "tiles/read/picture_loader.h"

namespace res {

extern const std::uint8_t kSamplePng[];
extern const std::size_t kSamplePngSize;

std::span<const std::uint8_t> SamplePictureFile() {
    return {kSamplePng, kSamplePngSize};
}

tiles::Image SamplePicture() {
    return tiles::DecodePicture(SamplePictureFile(), kSampleName);
}

}  // namespace res
