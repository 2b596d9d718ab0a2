// A picture held whole in memory as rows of colours, for the callers that show or edit one (the
// windows); conversion itself streams rows and never needs one. Rows run top to bottom, pixels
// left to right; x counts columns from the left edge, y rows from the top edge.
#pragma once

#include <cstddef>
#include <memory>

#include "tiles/color.h"

namespace tiles {

class Image {
  public:
    // An empty picture: no pixels.
    Image() = default;
    // A width × height picture, every pixel black. The caller has checked the size against the
    // limits (FitsLimit or CheckGrid); throws std::bad_alloc when memory runs out. A large
    // picture's memory comes from the system already black and is touched first where its rows
    // are written, so making one costs next to nothing.
    Image(int width, int height);
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept = default;
    Image& operator=(Image&& other) noexcept = default;

    bool Empty() const { return m_width == 0; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Callers keep 0 <= x < Width(), 0 <= y < Height().
    Color Pixel(int x, int y) const { return m_pixels[Index(x, y)]; }
    void SetPixel(int x, int y, Color color) { m_pixels[Index(x, y)] = color; }

    // Row y as Width() colours: the fast loops work on whole rows.
    const Color* Row(int y) const { return m_pixels.get() + Index(0, y); }
    Color* Row(int y) { return m_pixels.get() + Index(0, y); }

  private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
               static_cast<std::size_t>(x);
    }

    struct Release {
        std::size_t mapped;  // bytes taken from the system, 0 for the heap
        void operator()(Color* pixels) const;
    };

    std::size_t Count() const { return Index(0, m_height); }

    int m_width = 0;
    int m_height = 0;
    std::unique_ptr<Color[], Release> m_pixels;
};

}  // namespace tiles
