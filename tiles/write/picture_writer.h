// Picture files of palette colours, for the command line's preview and decode outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tiles/color.h"
#include "tiles/picture_sink.h"
#include "tiles/write/output_file.h"

namespace tiles {

// The file format a picture path asks for: BMP when it ends in ".bmp" (any case), else PNG.
enum class PictureFormat { Png, Bmp };
PictureFormat PictureFormatFor(const std::string& path);

// A picture of palette colours written a few rows at a time, as the rows are made, from packed
// 2-bit colour indexes (four pixels a byte, pixel 0 in bits 0-1: the packer's layout), so that
// no whole picture is ever held.
//
// PNG is written as an indexed picture of bit depth 2 whose palette is the four colours in
// order (equal colours stay separate entries), unfiltered and at the fastest deflate level, so
// a field k comes back as exactly palette[k]. BMP is a 24-bit picture: rows bottom-up when the
// output is seekable (each band put at its place), top-down (negative height) when it is a pipe,
// which only appends.
class PackedPictureWriter final : public PictureSink {
  public:
    // Checks that the format can hold width × height (both at least 1) and writes nothing yet.
    // Throws FileError naming the output.
    PackedPictureWriter(OutputFile& out, PictureFormat format, int width, int height,
                        const Palette& palette);
    ~PackedPictureWriter() override;
    PackedPictureWriter(const PackedPictureWriter&) = delete;
    PackedPictureWriter& operator=(const PackedPictureWriter&) = delete;

    // The next count rows, top to bottom; row i starts at packed + i · stride and holds width
    // fields. Throws FileError.
    void WriteRows(const std::uint8_t* packed, std::size_t stride, int count) override;
    // Completes the file once every row is written. Throws FileError.
    void Finish() override;

    struct Encoder;  // one per format, in the source file

  private:
    std::unique_ptr<Encoder> m_encoder;
};

}  // namespace tiles
