// The engine's first stage: a picture's rows read a band (one row of tiles, 16 rows) at a time
// and packed into 2-bit colour indexes by a RowQuantizer. Rows are taken as the picture stores
// them where the kernels read that layout. With threads, the next bands are decoded on a second
// thread while this one packs; a picture whose rows can be read anywhere (a BMP file) is read
// and packed by both threads a band each instead, so that each band's rows stay in the cache of
// the thread that reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tiles/convert/colour_matching.h"
#include "tiles/convert/engine.h"
#include "tiles/kernels/palette_table.h"
#include "tiles/picture_source.h"

namespace tiles::detail {

class PackedBands {
  public:
    // Packs the first `bands` bands of source (those that hold picture rows), width pixels of
    // each row (the picture's columns within the grid), into packed rows of rowBytes. A second
    // thread takes part from threadFrom pixels on, or whenever settings ask for a number of
    // bands a read. Takes every buffer now.
    static std::unique_ptr<PackedBands> Make(PictureSource& source, const PaletteTable& table,
                                             const Matching& matching, int bands, std::size_t width,
                                             std::size_t rowBytes, std::size_t threadFrom,
                                             const StreamSettings& settings);
    virtual ~PackedBands() = default;

    // The most bytes Make's bands hold for a picture of pictureWidth × pictureHeight pixels,
    // whichever way it reads them: rows of several bands decoded ahead (or, for a picture that
    // reads anywhere, one band each for three threads), the packed bands and the quantizers'
    // rows.
    static std::uint64_t BytesFor(std::int64_t pictureWidth, std::int64_t pictureHeight,
                                  const Matching& matching, bool readsAnywhere, int bands,
                                  std::size_t width, std::size_t rowBytes);

    // Band b packed, b counting up from 0, each once: 16 rows of rowBytes, the fields right of
    // the picture and the rows below it 0 (Color #1). Valid until the next call. Throws what
    // reading the picture throws.
    virtual const std::uint8_t* Band(int b) = 0;

    // What the bands handed out so far showed of alpha.
    const ConversionStats& Stats() const { return m_stats; }

  protected:
    ConversionStats m_stats;
};

// Bands of tiles gathered for one write of the outputs (see engine.cpp).
int BandsPerBatch(const Grid& grid, bool listing, const StreamSettings& settings);

}  // namespace tiles::detail
