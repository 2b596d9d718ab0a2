// The image surface: a picture held as rows of colour values, with the operations every
// stage uses. Rows run top to bottom, pixels left to right; x counts columns from the left
// edge, y rows from the top edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tiles/color.h"
#include "tiles/errors.h"
#include "tiles/limits.h"

namespace tiles {

class CImage {
  public:
    CImage() = default;

    // Makes a width × height surface of 24 or 32 bits per pixel, every pixel black.
    // Returns false, leaving the surface null, for a side below 1, a size over the limit,
    // or a failed allocation; nothing is allocated for a refused size.
    bool Create(int width, int height, int bitsPerPixel, unsigned flags = 0,
                const Limits& limits = {});

    // Releases the pixels; the surface is null afterwards.
    void Destroy();

    bool IsNull() const { return m_width == 0; }

    // Told how far a load has got: rows of height read, every few rows of a picture that is
    // read as it decodes, and once at the end of one decoded whole. Whatever it throws ends the
    // load there and reaches Load's caller, the surface then null (a way to cancel).
    using LoadProgress = std::function<void(int rows, int height)>;

    // Loads a picture file, recognised by its content; only a regular file is read (a FIFO
    // would wait for a writer). Returns 0 on success, with the surface
    // holding the picture at its own size; any other value is failure, after which the surface
    // is null and LastLoadError() says why.
    int Load(const std::string& path, const Limits& limits = {}, const LoadProgress& progress = {});

    // As Load, for a picture already in memory; name stands in for the path in errors.
    int LoadFromMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                       const Limits& limits = {});

    // Why the last Load or LoadFromMemory failed; empty after a success.
    const std::optional<LoadError>& LastLoadError() const { return m_lastError; }

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBPP() const { return m_bpp; }

    // The colour value at (x, y), top byte zero. Callers keep 0 <= x < width, 0 <= y < height.
    COLORREF GetPixel(int x, int y) const { return m_pixels[Index(x, y)]; }

    // Stores a colour value; a later GetPixel at that point returns exactly it (top byte
    // cleared, as colour values carry none).
    void SetPixel(int x, int y, COLORREF color) { m_pixels[Index(x, y)] = color & 0x00FFFFFF; }

    // Row y as GetWidth() colour values: the fast loops work on whole rows.
    const COLORREF* Row(int y) const { return m_pixels.data() + Index(0, y); }
    COLORREF* Row(int y) { return m_pixels.data() + Index(0, y); }

    // Takes over pixels decoded elsewhere (width × height values, top bytes zero).
    void Attach(int width, int height, int bitsPerPixel, std::vector<COLORREF> pixels);

    // Hands the pixels over (rows top to bottom); the surface is null afterwards.
    std::vector<COLORREF> TakePixels();

  private:
    // Load and LoadFromMemory are defined with the loader (picture_loader.cpp): the surface
    // itself knows nothing of file formats.

    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
               static_cast<std::size_t>(x);
    }

    int m_width = 0;
    int m_height = 0;
    int m_bpp = 0;
    std::vector<COLORREF> m_pixels;
    std::optional<LoadError> m_lastError;
};

}  // namespace tiles
