// A rectangle of a picture read as a picture of its own, so that the conversion can take a
// sprite out of a sheet without holding the sheet.
#pragma once

#include <memory>
#include <vector>

#include "tiles/picture_source.h"

namespace tiles {

// A rectangle in pixels: left, top, width, height.
struct Region {
    int x = 0, y = 0, width = 0, height = 0;
};

// True when region holds at least one pixel and lies wholly inside a width × height picture.
bool RegionInside(const Region& region, int width, int height);

// Reads region of source: the rows above it are read and dropped as the first rows are asked
// for, the columns outside it cut off, and no row below it is read. An indexed picture keeps
// its stored palette. Throws std::invalid_argument when the region is not inside the picture.
class RegionSource : public PictureSource {
  public:
    RegionSource(std::unique_ptr<PictureSource> source, const Region& region);
    void ReadRows(int count, Rgba* out) override;
    bool Opaque() const override { return m_source->Opaque(); }
    // The whole picture's, and its rows read a band at a time beside its decoder's.
    std::uint64_t WholeBytes() const override { return m_source->WholeBytes(); }
    std::uint64_t DecoderBytes() const override;

  private:
    std::unique_ptr<PictureSource> m_source;
    Region m_region;
    bool m_skipped = false;      // the rows above the region are read
    std::vector<Rgba> m_buffer;  // whole rows of the source, when columns are cut off
};

}  // namespace tiles
