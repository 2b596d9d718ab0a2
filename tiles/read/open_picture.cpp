#include "tiles/read/open_picture.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "tiles/picture_formats.h"
#include "tiles/read/decoders.h"
#include "tiles/read/picture_input.h"

namespace tiles {

namespace detail {

void CheckPictureSize(std::int64_t width, std::int64_t height, const std::string& name,
                      const Limits& limits) {
    if (width <= 0 || height <= 0) {
        throw LoadError(LoadError::Cause::Corrupt, name,
                        "the header gives a size of " + std::to_string(width) + " \u00d7 " +
                            std::to_string(height) + " pixels");
    }
    if (!FitsLimit(width, height, limits)) {
        throw LoadError(LoadError::Cause::TooLarge, name, DescribeOverLimit(width, height, limits));
    }
}

void CheckPlausible(std::int64_t width, std::int64_t height, std::uint64_t fileBytes,
                    const std::string& name, const Limits& limits) {
    if (!limits.checkPlausible) return;
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)) *
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(height, 0));
    if (pixels > PlausiblePixels(fileBytes)) {
        throw LoadError(LoadError::Cause::Corrupt, name,
                        "the header claims " + std::to_string(width) + " \u00d7 " +
                            std::to_string(height) + " pixels, more than a file of " +
                            std::to_string(fileBytes) +
                            " bytes can hold (--trust-header reads it anyway)");
    }
}

void CheckDeclaredSize(std::int64_t width, std::int64_t height, PictureInput& input,
                       const Limits& limits) {
    CheckPictureSize(width, height, input.Name(), limits);
    if (!limits.checkPlausible) return;
    if (!input.Size()) {
        // Both sides are at least 1 and within the pixel limit here.
        const std::uint64_t pixels =
            static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        const std::uint64_t needed = MinimumBytesFor(pixels);
        // The read-ahead is held in memory too; beyond the budget it is the budget that refuses.
        CheckMemoryBudget(needed, input.Name(), limits);
        if (needed > input.Position())
            input.Peek(static_cast<std::size_t>(needed - input.Position()));
    }
    if (const std::optional<std::uint64_t> fileBytes = input.Size()) {
        CheckPlausible(width, height, *fileBytes, input.Name(), limits);
    }
}

void CheckMemoryBudget(std::uint64_t bytes, const std::string& name, const Limits& limits) {
    if (bytes > limits.memoryBudget) {
        throw LoadError(LoadError::Cause::OverMemoryBudget, name,
                        "decoding it needs " + std::to_string((bytes + (1 << 20) - 1) >> 20) +
                            " MiB, over the budget of " +
                            std::to_string(limits.memoryBudget >> 20) + " MiB");
    }
}

namespace {

// A picture decoded whole before its first row is read.
class WholeSource final : public PictureSource {
  public:
    WholeSource(std::string name, int width, int height, std::vector<Rgba> pixels,
                std::vector<Rgba> palette)
        : PictureSource(std::move(name), width, height, false), m_pixels(std::move(pixels)) {
        m_palette = std::move(palette);
    }

    void ReadRows(int count, Rgba* out) override {
        const std::size_t first =
            static_cast<std::size_t>(Height() - RowsLeft()) * static_cast<std::size_t>(Width());
        TakeRows(count);
        std::memcpy(
            out, m_pixels.data() + first,
            static_cast<std::size_t>(count) * static_cast<std::size_t>(Width()) * sizeof(Rgba));
    }

    std::vector<Rgba> ReadRest() override {
        if (RowsLeft() != Height()) return PictureSource::ReadRest();
        TakeRows(Height());
        return std::move(m_pixels);
    }

  private:
    std::vector<Rgba> m_pixels;
};

// TGA's signature only says that the bytes could start a TGA header; the header is judged with
// what follows it, up to the end of the longest colour map (an ID of 255 bytes and 65535 entries
// of 4 bytes). Text and zeros fail the signature, so the longer read only runs for bytes that
// could be a TGA header.
constexpr std::size_t kTgaProbeBytes = 18 + 255 + 65535 * 4;

// The format of the table whose signature the input starts with, or nullptr.
const InputFormat* Recognise(PictureInput& input) {
    const InputFormat* format = FormatBySignature(input.Peek(kSignatureBytes));
    if (format != nullptr && format->id == InputFormatId::Tga &&
        !LooksLikeTga(input.Peek(kTgaProbeBytes))) {
        return nullptr;
    }
    return format;
}

// A picture read whole: the file, then decode(bytes, name, limits, palette).
template <typename Decode>
std::unique_ptr<PictureSource> OpenWhole(std::unique_ptr<PictureInput> input, const Limits& limits,
                                         Decode decode) {
    const std::string& name = input->Name();
    // The decoders check the size their header claims against the limits, its plausibility
    // and the memory budget before they allocate; the file itself must fit the budget first.
    const Bytes bytes = input->All(limits.memoryBudget);
    std::vector<Rgba> palette;
    WholePicture picture = decode(bytes, name, limits, &palette);
    return WholeFromPicture(name, std::move(picture), std::move(palette));
}

// Each format's opener: the row sources, and for the formats read whole their decoder.
std::unique_ptr<PictureSource> OpenFormat(InputFormatId format, std::unique_ptr<PictureInput> input,
                                          const Limits& limits) {
    switch (format) {
        case InputFormatId::Png:
            return OpenPng(std::move(input), limits);
        case InputFormatId::Jpeg:
            return OpenJpeg(std::move(input), limits);
        case InputFormatId::Bmp:
            if (auto source = OpenBmp(input, limits)) return source;
            return OpenWhole(std::move(input), limits, DecodeBmp);
        case InputFormatId::Gif:
            return OpenWhole(std::move(input), limits, DecodeGif);
        case InputFormatId::Tga:
            return OpenWhole(std::move(input), limits, DecodeTga);
        case InputFormatId::Pnm:
            break;
    }
    return OpenWhole(std::move(input), limits,
                     [](Bytes bytes, const std::string& name, const Limits& pnmLimits,
                        std::vector<Rgba>*) { return DecodePnm(bytes, name, pnmLimits); });
}

std::unique_ptr<PictureSource> Open(std::unique_ptr<PictureInput> input, const Limits& limits) {
    const std::string name = input->Name();
    try {
        const InputFormat* format = Recognise(*input);
        if (format == nullptr) {
            throw LoadError(LoadError::Cause::UnknownType, name,
                            input->Peek(1).empty() ? "the file is empty" : "");
        }
        return OpenFormat(format->id, std::move(input), limits);
    } catch (const std::bad_alloc&) {
        // The size passed the limits but the machine could not hold it.
        throw LoadError(LoadError::Cause::OutOfMemory, name,
                        "the machine could not give the memory to decode it");
    }
}

}  // namespace

std::unique_ptr<PictureSource> WholeFromPicture(const std::string& name, WholePicture picture,
                                                std::vector<Rgba> palette) {
    return std::make_unique<WholeSource>(name, picture.width, picture.height,
                                         std::move(picture.pixels), std::move(palette));
}

}  // namespace detail

std::unique_ptr<PictureSource> OpenPicture(const std::string& path, const Limits& limits) {
    return detail::Open(detail::PictureInput::Open(path), limits);
}

std::unique_ptr<PictureSource> OpenPicture(std::span<const std::uint8_t> bytes,
                                           const std::string& name, const Limits& limits) {
    return detail::Open(std::make_unique<detail::PictureInput>(bytes, name), limits);
}

PictureFile::PictureFile(const std::string& path, int reads, const Limits& limits, std::string name)
    : m_input(detail::PictureInput::Open(path, std::move(name))) {
    if (reads < 2 || m_input->Seekable()) return;
    m_input = detail::PictureInput::Kept(std::move(m_input), limits.memoryBudget);
    m_keptBytes = *m_input->Size();
}

PictureFile::PictureFile(std::span<const std::uint8_t> bytes, const std::string& name)
    : m_input(std::make_unique<detail::PictureInput>(bytes, name)) {}

PictureFile::~PictureFile() = default;

std::unique_ptr<PictureSource> PictureFile::Read(const Limits& limits) {
    if (!m_input) throw std::logic_error("a stream read once is read again");
    CheckUnchanged();
    if (!m_input->Seekable()) return detail::Open(std::move(m_input), limits);
    return detail::Open(m_input->Again(), limits);
}

void PictureFile::CheckUnchanged() const {
    if (m_input) m_input->CheckUnchanged();
}

}  // namespace tiles
