// Uncompressed 24- and 32-bit BMP read where its rows lie: each request reads just those rows,
// from the end of the pixel data for a picture stored bottom up. Every other BMP layout
// (palettes, bit fields, 16 bits, RLE) is left to DecodeBmp, which reads the file whole.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tiles/kernels/row_kernels.h"
#include "tiles/read/decoders.h"

namespace tiles::detail {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kBiRgb = 0;

// Rows are read in pieces of about this many bytes (at least one row).
constexpr std::size_t kReadBytes = 256 * 1024;
// Rows of a piece read straight to their places, each with its padding, by one call.
constexpr std::size_t kMaxScatteredRows = 32;

std::uint32_t Le32(Bytes b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}

class BmpSource final : public PictureSource {
  public:
    BmpSource(std::unique_ptr<PictureInput> input, int width, int height, bool bottomUp,
              int bitCount, std::uint64_t dataOffset, std::uint64_t stride)
        : PictureSource(input->Name(), width, height, true),
          m_input(std::move(input)),
          m_bottomUp(bottomUp),
          m_pixelBytes(static_cast<std::size_t>(bitCount / 8)),
          m_dataOffset(dataOffset),
          m_stride(static_cast<std::size_t>(stride)) {}

    // Read as stored a piece at a time, then widened.
    void ReadRows(int count, Rgba* out) override {
        const int first = Height() - RowsLeft();
        TakeRows(count);
        const auto width = static_cast<std::size_t>(Width());
        const std::size_t rowBytes = m_pixelBytes * width;
        const int perRead = PerRead();
        for (int done = 0; done < count;) {
            const int rows = std::min(perRead, count - done);
            m_buffer.resize(static_cast<std::size_t>(rows) * rowBytes);
            ReadStoredRowsAt(first + done, rows, m_buffer.data());
            for (int i = 0; i < rows; ++i) {
                const std::uint8_t* row = m_buffer.data() + static_cast<std::size_t>(i) * rowBytes;
                Rgba* target = out + static_cast<std::size_t>(done + i) * width;
                if (m_pixelBytes == 3)
                    ExpandBgrRow(row, width, target);
                else
                    ExpandBgrxRow(row, width, target);
            }
            done += rows;
        }
    }

    // Rows as the file holds them, without their padding.
    PixelLayout StoredLayout() const override {
        return m_pixelBytes == 3 ? PixelLayout::Bgr : PixelLayout::Bgrx;
    }
    void ReadStoredRows(int count, std::uint8_t* out) override {
        const int first = Height() - RowsLeft();
        TakeRows(count);
        ReadStoredRowsAt(first, count, out);
    }

    bool ReadsAnywhere() const override { return true; }
    // Each piece of rows is read in one call straight to where its rows go, in picture order
    // whichever way the file stores them, the padding of each row to a scratch buffer.
    void ReadStoredRowsAt(int first, int count, std::uint8_t* out) const override {
        if (first < 0 || count < 0 || count > Height() - first)
            throw std::out_of_range("rows " + std::to_string(first) + " to " +
                                    std::to_string(first + count) + " of " + Name());
        const std::size_t rowBytes = m_pixelBytes * static_cast<std::size_t>(Width());
        const std::size_t padding = m_stride - rowBytes;
        const bool inOrder = !m_bottomUp && padding == 0;
        // Rows apart, each with its padding: at most so many a call.
        const int perRead =
            inOrder ? PerRead() : std::min(PerRead(), static_cast<int>(kMaxScatteredRows));
        std::uint8_t scratch[3];
        PictureInput::Piece pieces[2 * kMaxScatteredRows];
        for (int done = 0; done < count;) {
            const int rows = std::min(perRead, count - done);
            std::size_t n = 0;
            if (inOrder) {
                pieces[n++] = {out + static_cast<std::size_t>(done) * rowBytes,
                               static_cast<std::size_t>(rows) * rowBytes};
            } else {
                // In file order: stored bottom up, the piece's last row comes first.
                for (int j = 0; j < rows; ++j) {
                    const int i = m_bottomUp ? rows - 1 - j : j;
                    pieces[n++] = {out + static_cast<std::size_t>(done + i) * rowBytes, rowBytes};
                    if (padding > 0) pieces[n++] = {scratch, padding};
                }
            }
            const std::size_t bytes = static_cast<std::size_t>(rows) * m_stride;
            if (m_input->ReadAt(m_dataOffset + FileRow(first + done, rows) * m_stride,
                                std::span(pieces, n)) != bytes)
                throw LoadError(LoadError::Cause::Truncated, Name(), "the pixel data ends early");
            done += rows;
        }
    }

    // The fourth byte of a 32-bit pixel is not alpha: BI_RGB leaves it unused.
    bool Opaque() const override { return true; }

  private:
    // Rows read at once: about kReadBytes, at least one.
    int PerRead() const {
        return static_cast<int>(std::max<std::size_t>(1, kReadBytes / m_stride));
    }

    // The file row at the lowest address of the rows top..top + rows - 1: stored bottom up, the
    // last of them.
    std::uint64_t FileRow(int top, int rows) const {
        return m_bottomUp ? static_cast<std::uint64_t>(Height() - top - rows)
                          : static_cast<std::uint64_t>(top);
    }

    std::unique_ptr<PictureInput> m_input;
    bool m_bottomUp;
    std::size_t m_pixelBytes;
    std::uint64_t m_dataOffset;
    std::size_t m_stride;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace

std::unique_ptr<PictureSource> OpenBmp(std::unique_ptr<PictureInput>& input, const Limits& limits) {
    // A stream cannot be read from its end: it is read whole.
    if (!input->Seekable()) return nullptr;
    const Bytes head = input->Peek(kFileHeader + 20);
    if (head.size() < kFileHeader + 20) return nullptr;
    const std::uint64_t dataOffset = Le32(head, 10);
    const std::uint32_t infoSize = Le32(head, 14);
    const std::int64_t width = static_cast<std::int32_t>(Le32(head, 18));
    const std::int64_t height = static_cast<std::int32_t>(Le32(head, 22));
    const int bitCount = head[28] | (head[29] << 8);
    const std::uint32_t compression = Le32(head, 30);
    // The Windows 3, 4 and 5 headers and the 52- and 56-byte variants Adobe writes.
    const bool known =
        infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
    if (!known || (bitCount != 24 && bitCount != 32) || compression != kBiRgb ||
        dataOffset < kFileHeader + infoSize) {
        return nullptr;
    }
    const std::int64_t rows = height < 0 ? -height : height;
    CheckDeclaredSize(width, rows, *input, limits);
    // Rows are padded to whole 32-bit words.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    // Rows are read into a buffer of at least one row.
    CheckMemoryBudget(stride, input->Name(), limits);
    if (const std::optional<std::uint64_t> size = input->Size();
        size &&
        (dataOffset > *size || (*size - dataOffset) / stride < static_cast<std::uint64_t>(rows))) {
        throw LoadError(LoadError::Cause::Truncated, input->Name(), "the pixel data ends early");
    }
    return std::make_unique<BmpSource>(std::move(input), static_cast<int>(width),
                                       static_cast<int>(rows), height > 0, bitCount, dataOffset,
                                       stride);
}

}  // namespace tiles::detail
