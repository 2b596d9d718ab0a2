// A picture read a few rows at a time: the interface every reader gives and every stage of the
// conversion takes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tiles/color.h"
#include "tiles/errors.h"
#include "tiles/limits.h"

namespace tiles {

// A picture read top to bottom, a few rows at a time. Pixels come as stored: 16-bit channels
// keep their high byte, grey and palette pictures become RGB, alpha is the stored one (255 where
// the format or the file says there is none: see whole_decoding.h for the formats read whole),
// and no colour management or rotation is applied.
class PictureSource {
  public:
    virtual ~PictureSource();
    PictureSource(const PictureSource&) = delete;
    PictureSource& operator=(const PictureSource&) = delete;

    // Both at least 1, their product within Limits::maxPixels.
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The path, or the name given for bytes in memory, as errors give it.
    const std::string& Name() const { return m_name; }

    // Reads the next count rows into out (count · Width() Rgba values). Throws LoadError for
    // damaged or missing data, std::out_of_range for more rows than are left.
    virtual void ReadRows(int count, Rgba* out) = 0;
    // Rows not read yet.
    int RowsLeft() const { return m_height - m_rowsRead; }

    // The layout ReadStoredRows gives: Rgba, but for a source whose rows are stored in a layout
    // the kernels read as they are (uncompressed 24- and 32-bit BMP), which saves widening them;
    // such a source is Opaque().
    virtual PixelLayout StoredLayout() const { return PixelLayout::Rgba; }
    // Reads the next count rows in StoredLayout(): Width() · BytesPerPixel(StoredLayout()) bytes
    // a row, one after the other; out must be aligned for Rgba. Throws as ReadRows does.
    virtual void ReadStoredRows(int count, std::uint8_t* out);

    // True when ReadStoredRowsAt works: rows read where they lie, in a file or in memory.
    virtual bool ReadsAnywhere() const { return false; }
    // Reads rows first..first + count - 1 in StoredLayout() as ReadStoredRows would, whatever was
    // read before and without counting them as read; several threads may call it at once.
    // ReadsAnywhere() sources only (std::logic_error otherwise).
    virtual void ReadStoredRowsAt(int first, int count, std::uint8_t* out) const;

    // Reads every row not read yet as one block of RowsLeft() · Width() values. A picture
    // decoded whole hands its pixels over without a copy.
    virtual std::vector<Rgba> ReadRest();

    // An indexed picture's stored palette, in stored order, with the alpha that tRNS, the
    // transparent index or a 32-bit TGA colour map gives (255 elsewhere); empty when the
    // picture is not indexed.
    const std::vector<Rgba>& StoredPalette() const { return m_palette; }

    // True when rows are decoded as they are read (non-interlaced PNG, baseline JPEG,
    // uncompressed 24- and 32-bit BMP in a file); false when the picture is decoded whole first.
    bool Streams() const { return m_streams; }

    // True when every pixel given has alpha 255: the picture stores no alpha and no transparent
    // colour or index, so nothing need look at alpha.
    virtual bool Opaque() const { return false; }

    // For the memory budget: the bytes of the picture held decoded whole (4 a pixel; 0 when it
    // Streams), and those the decoder keeps beside them that grow with the picture (a PNG's
    // few scanlines).
    virtual std::uint64_t WholeBytes() const;
    virtual std::uint64_t DecoderBytes() const { return 0; }

  protected:
    PictureSource(std::string name, int width, int height, bool streams);
    // Counts count rows as read; throws std::out_of_range when fewer are left.
    void TakeRows(int count);

    std::vector<Rgba> m_palette;

  private:
    std::string m_name;
    int m_width;
    int m_height;
    bool m_streams;
    int m_rowsRead = 0;
};

}  // namespace tiles
