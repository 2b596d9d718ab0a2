// A picture already held in memory read as a row source, so that the windows convert through
// the same engine as files do.
#pragma once

#include <string>

#include "tiles/image.h"
#include "tiles/picture_source.h"

namespace tiles {

// Rows of image as opaque pixels. image must be non-empty and outlive the source.
class ImageSource final : public PictureSource {
  public:
    ImageSource(const Image& image, std::string name);
    void ReadRows(int count, Rgba* out) override;
    bool Opaque() const override { return true; }

  private:
    const Image& m_image;
};

}  // namespace tiles
