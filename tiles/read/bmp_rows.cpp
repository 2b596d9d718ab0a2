// Uncompressed 24- and 32-bit BMP read where its rows lie: each request reads just those rows,
// from the end of the pixel data for a picture stored bottom up. Every other BMP layout
// (palettes, bit fields, 16 bits, RLE) is left to DecodeBmp, which reads the file whole.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tiles/convert/row_kernels.h"
#include "tiles/read/decoders.h"

namespace tiles::detail {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kBiRgb = 0;

// Rows are read in pieces of about this many bytes (at least one row).
constexpr std::size_t kReadBytes = 256 * 1024;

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

    void ReadRows(int count, Rgba* out) override {
        const int first = Height() - RowsLeft();
        TakeRows(count);
        const int perRead = static_cast<int>(std::max<std::size_t>(1, kReadBytes / m_stride));
        for (int done = 0; done < count;) {
            const int rows = std::min(perRead, count - done);
            const int top = first + done;
            // The file row of the piece's lowest address: stored bottom up, the last row of
            // the piece comes first.
            const std::uint64_t fileRow = m_bottomUp
                                              ? static_cast<std::uint64_t>(Height() - top - rows)
                                              : static_cast<std::uint64_t>(top);
            const std::size_t bytes = static_cast<std::size_t>(rows) * m_stride;
            m_buffer.resize(bytes);
            if (m_input->ReadAt(m_dataOffset + fileRow * m_stride, m_buffer.data(), bytes) !=
                bytes) {
                throw LoadError(LoadError::Cause::Truncated, Name(), "the pixel data ends early");
            }
            for (int i = 0; i < rows; ++i) {
                const int inPiece = m_bottomUp ? rows - 1 - i : i;
                Convert(
                    m_buffer.data() + static_cast<std::size_t>(inPiece) * m_stride,
                    out + static_cast<std::size_t>(done + i) * static_cast<std::size_t>(Width()));
            }
            done += rows;
        }
    }

    // A read and a shuffle of the bytes.
    bool CheapRows() const override { return true; }

  private:
    // Blue, green, red (and a fourth byte that BI_RGB leaves unused) to opaque RGBA.
    void Convert(const std::uint8_t* p, Rgba* out) const {
        const auto width = static_cast<std::size_t>(Width());
        if (m_pixelBytes == 3)
            ExpandBgrRow(p, width, out);
        else
            ExpandBgrxRow(p, width, out);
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
