// Small helpers shared by the picture tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tiles/errors.h"
#include "tiles/image.h"
#include "tiles/write/output_file.h"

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
inline std::vector<tiles::Color> PixelsOf(const tiles::Image& image) {
    std::vector<tiles::Color> pixels;
    for (int y = 0; y < image.Height(); ++y)
        pixels.insert(pixels.end(), image.Row(y), image.Row(y) + image.Width());
    return pixels;
}

// Replaces the file at path with exactly data, as a run's one output does.
inline void ReplaceWith(const std::string& path, std::string_view data) {
    tiles::OutputSet outputs;
    outputs.Add(path).Write(data);
    outputs.Commit();
}
