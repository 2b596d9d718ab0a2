#include "tiles/write/image_picture.h"

#include <stdexcept>

#include "tiles/kernels/row_kernels.h"

namespace tiles {

ImagePicture::ImagePicture(Image& image, const Palette& palette)
    : m_image(image), m_palette(palette) {}

void ImagePicture::WriteRows(const std::uint8_t* packed, std::size_t stride, int count) {
    if (count < 0 || count > m_image.Height() - m_rows)
        throw std::out_of_range("more rows than the picture holds");
    for (int i = 0; i < count; ++i, ++m_rows)
        UnpackRow(packed + static_cast<std::size_t>(i) * stride,
                  static_cast<std::size_t>(m_image.Width()), m_palette, m_image.Row(m_rows));
}

void ImagePicture::Finish() {
    if (m_rows != m_image.Height()) throw std::logic_error("the picture ends before its last row");
}

}  // namespace tiles
