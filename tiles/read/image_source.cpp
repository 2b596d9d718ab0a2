/*
 * Serves the rows of an in-memory picture from top to bottom, turning each colour into an opaque
 * pixel as it is copied out.
 */
#include "tiles/read/image_source.h"

#include <utility>

namespace tiles {

ImageSource::ImageSource(const Image& image, std::string name)
    : PictureSource(std::move(name), image.Width(), image.Height(), true), m_image(image) {}

void ImageSource::ReadRows(int count, Rgba* out) {
    // Worked out before TakeRows counts these rows off: with 10 rows and 4 left, reading starts at
    // row 6.
    const int first = Height() - RowsLeft();
    TakeRows(count);
    const auto width = static_cast<std::size_t>(Width());
    for (int y = first; y < first + count; ++y, out += width) {
        const Color* row = m_image.Row(y);
        for (std::size_t x = 0; x < width; ++x) out[x] = OpaquePixel(row[x]);
    }
}

}  // namespace tiles
