#include "tiles/image.h"

namespace tiles {

Image::Image(int width, int height)
    : m_width(width > 0 && height > 0 ? width : 0),
      m_height(width > 0 && height > 0 ? height : 0),
      m_pixels(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), Color{}) {}

}  // namespace tiles
