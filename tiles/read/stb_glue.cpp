// The bundled stb_image, compiled once for PNM and TGA, with its allocations counted against
// the memory budget of the decode that runs it.
#include "tiles/read/stb_glue.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "tiles/read/whole_decoding.h"

namespace {

// Bytes stb_image may still allocate on this thread; the most a decode may hold at once.
thread_local std::uint64_t t_stbAllowance = 0;
// Set when an allocation was refused for the budget rather than by the system.
thread_local bool t_stbOverBudget = false;

// Each block carries its size in front, so that freeing it gives the allowance back.
constexpr std::size_t kHead = alignof(std::max_align_t);

void* StbMalloc(std::size_t size) {
    if (size > t_stbAllowance || size > SIZE_MAX - kHead) {
        t_stbOverBudget = true;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHead));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    t_stbAllowance -= size;
    return block + kHead;
}

void StbFree(void* p) {
    if (p == nullptr) return;
    auto* block = static_cast<unsigned char*>(p) - kHead;
    t_stbAllowance += *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

[[maybe_unused]] void* StbRealloc(void* p, std::size_t size) {
    if (p == nullptr) return StbMalloc(size);
    auto* block = static_cast<unsigned char*>(p) - kHead;
    const std::size_t old = *reinterpret_cast<std::size_t*>(block);
    if ((size > old && size - old > t_stbAllowance) || size > SIZE_MAX - kHead) {
        t_stbOverBudget = true;
        return nullptr;
    }
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHead));
    if (grown == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(grown) = size;
    t_stbAllowance = t_stbAllowance + old - size;
    return grown + kHead;
}

}  // namespace

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#define STBI_MALLOC(size) StbMalloc(size)
#define STBI_REALLOC(p, size) StbRealloc(p, size)
#define STBI_FREE(p) StbFree(p)
// A side beyond this is refused by stb_image itself, as a second line behind ours.
#define STBI_MAX_DIMENSIONS (1 << 24)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace tiles::detail {

namespace {

// Gives the allowance to stb_image for one decode and takes it back afterwards.
class StbBudget {
  public:
    explicit StbBudget(std::uint64_t bytes) {
        t_stbAllowance = bytes;
        t_stbOverBudget = false;
    }
    ~StbBudget() { t_stbAllowance = 0; }
    StbBudget(const StbBudget&) = delete;
    StbBudget& operator=(const StbBudget&) = delete;
};

}  // namespace

WholePicture DecodeWithStb(Bytes bytes, const std::string& name, const Limits& limits) {
    using Cause = LoadError::Cause;
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        throw LoadError(Cause::TooLarge, name, "the file is over 2 GiB");
    }
    int width = 0, height = 0, channels = 0;
    int infoChannels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                               &infoChannels)) {
        throw LoadError(Cause::Corrupt, name, "the header cannot be read");
    }
    // The file and the surface are held beside whatever stb_image allocates.
    const std::uint64_t held =
        std::uint64_t{4} * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) +
        bytes.size();
    StbBudget budget(limits.memoryBudget > held ? limits.memoryBudget - held : 0);

    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> stored(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                              &channels, 0),
        stbi_image_free);
    if (!stored) {
        if (t_stbOverBudget) {
            throw LoadError(Cause::OverMemoryBudget, name,
                            "decoding it whole needs more than the budget of " +
                                std::to_string(limits.memoryBudget >> 20) + " MiB");
        }
        std::string_view reason = stbi_failure_reason() ? stbi_failure_reason() : "";
        if (reason == "Out of memory") throw std::bad_alloc();
        const bool unsupported = reason.find("not supported") != std::string_view::npos;
        throw LoadError(unsupported ? Cause::Unsupported : Cause::Corrupt, name,
                        std::string(reason));
    }
    std::vector<Rgba> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const stbi_uc* p = stored.get();
    const int step = channels;
    // Grey or RGB, each with or without alpha, which comes last.
    const bool hasAlpha = channels == 2 || channels == 4;
    for (Rgba& pixel : pixels) {
        const Rgba alpha = hasAlpha ? Rgba{p[channels - 1]} << 24 : 0xFF000000u;
        pixel =
            (channels <= 2 ? MakeRgba(p[0], p[0], p[0], 0) : MakeRgba(p[0], p[1], p[2], 0)) | alpha;
        p += step;
    }
    return {width, height, std::move(pixels)};
}

}  // namespace tiles::detail
