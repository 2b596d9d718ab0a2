// The check behind the warning for a picture converted with the default colours that it does
// not use: the conversion's own rows are looked at as they pass (a pixel in 8 of every fourth
// row), so that no pass is added.
#pragma once

#include <atomic>
#include <cstdint>

#include "tiles/color.h"
#include "tiles/picture_source.h"

namespace cli {

// A source that reads through another and counts, of the opaque pixels it looks at, those far
// from every colour of palette (more than kFar apart in RGB).
class FarColourCount final : public tiles::PictureSource {
  public:
    static constexpr int kFar = 96;

    FarColourCount(tiles::PictureSource& source, const tiles::Palette& palette);

    // Pixels looked at, and those far from the palette.
    std::uint64_t Looked() const { return m_looked.load(); }
    std::uint64_t Far() const { return m_far.load(); }
    // True when most pixels looked at are far from the palette.
    bool MostlyFar() const { return Looked() > 0 && 2 * Far() > Looked(); }

    void ReadRows(int count, tiles::Rgba* out) override;
    tiles::PixelLayout StoredLayout() const override { return m_source.StoredLayout(); }
    void ReadStoredRows(int count, std::uint8_t* out) override;
    bool ReadsAnywhere() const override { return m_source.ReadsAnywhere(); }
    void ReadStoredRowsAt(int first, int count, std::uint8_t* out) const override;
    std::vector<tiles::Rgba> ReadRest() override;
    bool Opaque() const override { return m_source.Opaque(); }
    std::uint64_t WholeBytes() const override { return m_source.WholeBytes(); }
    std::uint64_t DecoderBytes() const override { return m_source.DecoderBytes(); }

  private:
    // Looks at rows first.. of count rows at out, in layout.
    void Look(int first, int count, const std::uint8_t* out, tiles::PixelLayout layout) const;

    tiles::PictureSource& m_source;
    tiles::Palette m_colours;
    int m_next = 0;  // the next row read in order
    mutable std::atomic<std::uint64_t> m_looked{0}, m_far{0};
};

}  // namespace cli
