// A picture's rows kept in memory as the first pass over them reads them, so that the passes
// after it (a palette chosen, then each tile's palette, then the conversion) read memory
// instead of decoding the picture again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tiles/picture_source.h"

namespace tiles {

// The first rows of one picture, kept as one source reads them and read again by others.
class HeldPicture : public std::enable_shared_from_this<HeldPicture> {
  public:
    // The most bytes worth keeping: a 4096² picture. A larger one is decoded again for each
    // pass, so that what a run holds stays its bands' however large the picture is.
    static constexpr std::uint64_t kMostBytes = std::uint64_t{64} << 20;

    // Bytes kept for `rows` rows of a picture `width` pixels wide, 4 a pixel.
    static std::uint64_t BytesFor(std::int64_t width, std::int64_t rows);

    // Reads through source, keeping its first `rows` rows (0 up to its height); held is set to
    // the picture they are kept in. The source returned gives what source gives, and its
    // WholeBytes counts the rows kept beside source's own. With readAhead a second thread
    // decodes the rows to be kept as fast as it can, ahead of the reads, so that the decoding
    // overlaps the reader's own work; rows past them are read from source once it is done.
    // Takes the memory now; throws std::bad_alloc.
    static std::unique_ptr<PictureSource> Record(std::unique_ptr<PictureSource> source, int rows,
                                                 bool readAhead,
                                                 std::shared_ptr<HeldPicture>& held);

    // True once every row to be kept has been read.
    bool Complete() const { return m_kept.load() == m_rows; }

    // The picture again from its start, as the recorded source gave it: its size, name, stored
    // palette and opacity, its kept rows from memory (WholeBytes counts them). Asking it for a
    // row past those kept throws std::out_of_range. The source shares the rows: they stay while
    // it is read. Complete() pictures only (std::logic_error otherwise).
    std::unique_ptr<PictureSource> Read() const;

    HeldPicture(const PictureSource& source, int rows);  // for Record

  private:
    class Recording;
    class Replay;

    const int m_width, m_height, m_rows;
    std::atomic<int> m_kept{0};  // rows read so far, at most m_rows
    std::unique_ptr<Rgba[]> m_pixels;
    const std::string m_name;
    const std::vector<Rgba> m_palette;
    const bool m_opaque;
};

}  // namespace tiles
