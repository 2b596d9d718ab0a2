#include "tiles/image.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tiles {

namespace {

// From this size on pixels come straight from the system: its pages are zero (black) until
// written, and a picture of tens of megabytes costs no pass to clear it, only a fault on each
// page as its rows are written, in 2 MiB pages where the system gives them (a few dozen faults
// in place of thousands).
constexpr std::size_t kSystemBytes = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// count black pixels; mapped is set to the bytes taken from the system (0 from the heap).
Color* TakeBlack(std::size_t count, std::size_t& mapped) {
    mapped = 0;
    if (count == 0) return nullptr;
    if (count > (SIZE_MAX - 2 * kHugePage) / sizeof(Color)) throw std::bad_alloc();
    const std::size_t bytes = count * sizeof(Color);
    if (bytes < kSystemBytes) {
        void* pixels = std::calloc(count, sizeof(Color));
        if (!pixels) throw std::bad_alloc();
        return static_cast<Color*>(pixels);
    }
    // One huge page more than needed, so that the pixels can start on a huge-page boundary;
    // what lies before and after them goes back at once.
    const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* taken = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (taken == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(taken);
    const std::uintptr_t start = (at + kHugePage - 1) / kHugePage * kHugePage;
    if (start > at) ::munmap(taken, start - at);
    if (const std::size_t after = at + length + kHugePage - (start + length); after > 0)
        ::munmap(reinterpret_cast<void*>(start + length), after);
    ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);  // a hint only
    mapped = length;
    return reinterpret_cast<Color*>(start);
}

}  // namespace

void Image::Release::operator()(Color* pixels) const {
    if (mapped)
        ::munmap(pixels, mapped);
    else
        std::free(pixels);
}

Image::Image(int width, int height)
    : m_width(width > 0 && height > 0 ? width : 0), m_height(width > 0 && height > 0 ? height : 0) {
    std::size_t mapped = 0;
    Color* pixels = TakeBlack(Count(), mapped);
    m_pixels = std::unique_ptr<Color[], Release>(pixels, Release{mapped});
}

Image::Image(const Image& other) : Image(other.m_width, other.m_height) {
    if (other.m_pixels) std::memcpy(m_pixels.get(), other.m_pixels.get(), Count() * sizeof(Color));
}

Image& Image::operator=(const Image& other) {
    if (this != &other) *this = Image(other);
    return *this;
}

}  // namespace tiles
