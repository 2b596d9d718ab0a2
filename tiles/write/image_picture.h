// A picture of palette colours made in memory, for the windows: the preview of a conversion and
// tile data decoded back into a picture.
#pragma once

#include "tiles/color.h"
#include "tiles/grid.h"
#include "tiles/image.h"
#include "tiles/palette_grid.h"
#include "tiles/picture_sink.h"

namespace tiles {

// Fills image, top to bottom, with the palette colour of every field written to it; rows past
// the image's height are refused. Field k becomes palette[k] exactly, so the image holds only
// the four palette values.
class ImagePicture final : public PictureSink {
  public:
    // image must outlive the sink; its size is the picture's.
    ImagePicture(Image& image, const Palette& palette);
    // Tiles of grid drawn in several palettes: a tile's field k becomes colour k of its palette
    // (palettes must outlive the sink).
    ImagePicture(Image& image, const TilePalettes& palettes, const Grid& grid);

    // Throws std::out_of_range for rows past the image's height.
    void WriteRows(const std::uint8_t* packed, std::size_t stride, int count) override;
    // Throws std::logic_error when rows are missing.
    void Finish() override;

  private:
    Image& m_image;
    Palette m_palette;
    const TilePalettes* m_several = nullptr;  // set when there are several palettes
    Grid m_grid;
    int m_rows = 0;
};

}  // namespace tiles
