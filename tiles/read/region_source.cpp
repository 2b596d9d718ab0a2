/*
 * Presents a rectangle of a wrapped picture source as a picture of its own. The source is read
 * strictly forwards, so the rows above the rectangle must be consumed once before the first wanted
 * row, and later calls carry on from there.
 */
#include "tiles/read/region_source.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tiles {

bool RegionInside(const Region& region, int width, int height) {
    // Subtracting, once the sizes are known to be positive, avoids the overflow that x + width
    // could hit: 30 columns of 100 allow x up to 70.
    return region.x >= 0 && region.y >= 0 && region.width > 0 && region.height > 0 &&
           region.x <= width - region.width && region.y <= height - region.height;
}

RegionSource::RegionSource(std::unique_ptr<PictureSource> source, const Region& region)
    : PictureSource(source->Name(), region.width, region.height, source->Streams()),
      m_source(std::move(source)),
      m_region(region) {
    // The parameter source has been moved from by now, so the check goes through m_source.
    if (!RegionInside(region, m_source->Width(), m_source->Height()))
        throw std::invalid_argument("the region lies outside the picture");
    m_palette = m_source->StoredPalette();
}

namespace {

// Rows are read in bands of at most 16, so that the buffer stays a band's size.
constexpr int kBand = 16;

}  // namespace

std::uint64_t RegionSource::DecoderBytes() const {
    return m_source->DecoderBytes() + std::uint64_t(m_source->Width()) * kBand * sizeof(Rgba);
}

void RegionSource::ReadRows(int count, Rgba* out) {
    TakeRows(count);
    const std::size_t sourceWidth = std::size_t(m_source->Width());
    if (!m_skipped) {
        m_skipped = true;
        m_buffer.resize(sourceWidth * kBand);
        // For y = 40 this reads 16, 16 and 8 rows, each band overwriting the last.
        for (int left = m_region.y; left > 0; left -= kBand)
            m_source->ReadRows(std::min(left, kBand), m_buffer.data());
    }
    if (m_region.x == 0 && m_region.width == m_source->Width()) {
        m_source->ReadRows(count, out);
        return;
    }
    m_buffer.resize(sourceWidth * kBand);
    for (int done = 0; done < count;) {
        const int rows = std::min(count - done, kBand);
        m_source->ReadRows(rows, m_buffer.data());
        // With x = 5 and width 10 in a 100-wide source, row 2 of the first band is copied from
        // pixel 205 to out + 20.
        for (int r = 0; r < rows; ++r)
            std::memcpy(out + std::size_t(done + r) * std::size_t(m_region.width),
                        m_buffer.data() + std::size_t(r) * sourceWidth + std::size_t(m_region.x),
                        std::size_t(m_region.width) * sizeof(Rgba));
        done += rows;
    }
}

}  // namespace tiles
