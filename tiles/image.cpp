#include "tiles/image.h"

#include <new>
#include <stdexcept>
#include <utility>

namespace tiles {

bool CImage::Create(int width, int height, int bitsPerPixel, unsigned /*flags*/,
                    const Limits& limits) {
    Destroy();
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return false;
    if (!FitsLimit(width, height, limits)) return false;
    try {
        m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        Destroy();
        return false;
    } catch (const std::length_error&) {  // more elements than a vector can hold
        Destroy();
        return false;
    }
    m_width = width;
    m_height = height;
    m_bpp = bitsPerPixel;
    return true;
}

void CImage::Destroy() {
    m_width = 0;
    m_height = 0;
    m_bpp = 0;
    std::vector<COLORREF>().swap(m_pixels);
}

void CImage::Attach(int width, int height, int bitsPerPixel, std::vector<COLORREF> pixels) {
    m_width = width;
    m_height = height;
    m_bpp = bitsPerPixel;
    m_pixels = std::move(pixels);
}

std::vector<COLORREF> CImage::TakePixels() {
    std::vector<COLORREF> pixels = std::move(m_pixels);
    Destroy();
    return pixels;
}

}  // namespace tiles
