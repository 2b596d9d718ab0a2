/*
 * Unpacks rows of 2-bit colour indexes into an image, in order over one or more WriteRows calls;
 * m_rows carries the position between them, and Finish checks that the image was filled.
 */
#include "tiles/write/image_picture.h"

#include <stdexcept>

#include "tiles/kernels/row_kernels.h"
#include "tiles/tile_layout.h"

namespace tiles {

ImagePicture::ImagePicture(Image& image, const Palette& palette)
    : m_image(image), m_palette(palette) {}

// With several palettes their address is kept, so they must outlive this object; with one,
// m_several stays null.
ImagePicture::ImagePicture(Image& image, const TilePalettes& palettes, const Grid& grid)
    : m_image(image),
      m_palette(palettes.palettes.at(0)),
      m_several(palettes.palettes.size() > 1 ? &palettes : nullptr),
      m_grid(grid) {}

void ImagePicture::WriteRows(const std::uint8_t* packed, std::size_t stride, int count) {
    // Checked before the loops, so a refused call writes nothing and leaves m_rows alone.
    if (count < 0 || count > m_image.Height() - m_rows)
        throw std::out_of_range("more rows than the picture holds");
    for (int i = 0; i < count && m_several; ++i, ++m_rows) {
        const std::uint8_t* row = packed + static_cast<std::size_t>(i) * stride;
        Color* out = m_image.Row(m_rows);
        // Pixel 5, for example, is in byte 1, shifted down by 2; its tile's column and row choose
        // the palette.
        for (int x = 0; x < m_image.Width(); ++x)
            out[x] = m_several->At(
                m_grid, x / kTileSize,
                m_rows / kTileSize)[static_cast<std::size_t>(row[x / 4] >> (2 * (x % 4)) & 3)];
    }
    for (int i = 0; i < count && !m_several; ++i, ++m_rows)
        UnpackRow(packed + static_cast<std::size_t>(i) * stride,
                  static_cast<std::size_t>(m_image.Width()), m_palette, m_image.Row(m_rows));
}

void ImagePicture::Finish() {
    if (m_rows != m_image.Height()) throw std::logic_error("the picture ends before its last row");
}

}  // namespace tiles
