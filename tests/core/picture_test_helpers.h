// Small helpers shared by the picture tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tiles/errors.h"
#include "tiles/image.h"

// Runs f, which must throw LoadError, and returns the error.
template <typename F>
tiles::LoadError ErrorOf(F&& f) {
    try {
        f();
    } catch (const tiles::LoadError& e) {
        return e;
    }
    ADD_FAILURE() << "no LoadError";
    return tiles::LoadError(tiles::LoadError::Cause::Corrupt, "", "");
}

// The image's pixels, rows top to bottom.
inline std::vector<tiles::COLORREF> PixelsOf(const tiles::CImage& image) {
    std::vector<tiles::COLORREF> pixels;
    for (int y = 0; y < image.GetHeight(); ++y)
        pixels.insert(pixels.end(), image.Row(y), image.Row(y) + image.GetWidth());
    return pixels;
}
