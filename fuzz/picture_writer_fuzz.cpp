// Any packed rows that the picture writer takes, as PNG or BMP, into a file or through a
// descriptor as a pipe would be written, read back with exactly their palette colours, equal
// palette colours included.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tiles/read/picture_loader.h"
#include "tiles/write/output_file.h"
#include "tiles/write/picture_writer.h"

namespace {

void Check(bool good) {
    if (!good) std::abort();
}

std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 15) return 0;
    // Sides up to 97 reach rows of every padding; a palette of two levels makes equal colours.
    const int width = data[0] % 97 + 1;
    const int height = data[1] % 97 + 1;
    const bool bmp = data[2] & 1;
    tiles::Palette palette;
    for (int k = 0; k < 4; ++k)
        palette[k] = (data[2] & 2)
                         ? tiles::MakeColor(data[3] & 0x80, 0, data[4] & k)
                         : tiles::MakeColor(data[3 + 3 * k], data[4 + 3 * k], data[5 + 3 * k]);
    const std::span<const std::uint8_t> rest(data + 15, size - 15);
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4;
    std::vector<std::uint8_t> packed(stride * static_cast<std::size_t>(height), 0);
    for (std::size_t i = 0; i < packed.size() && !rest.empty(); ++i)
        packed[i] = rest[i % rest.size()];

    // A file in memory, written through its descriptor as standard output would be.
    const int fd = ::memfd_create("picture", MFD_CLOEXEC);
    Check(fd >= 0);
    {
        tiles::OutputSet set;
        tiles::OutputFile& out = set.Add("/dev/fd/" + std::to_string(fd));
        tiles::PackedPictureWriter writer(
            out, bmp ? tiles::PictureFormat::Bmp : tiles::PictureFormat::Png, width, height,
            palette);
        // Rows in uneven runs, as bands of a conversion arrive.
        for (int y = 0; y < height;) {
            const int count = std::min(height - y, 1 + data[(y + 5) % 15] % 17);
            writer.WriteRows(packed.data() + y * stride, stride, count);
            y += count;
        }
        writer.Finish();
        set.Commit();
    }
    const std::string file = ReadAll(fd);
    ::close(fd);
    const tiles::Image back = tiles::DecodePicture(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), "fuzz");
    Check(back.Width() == width && back.Height() == height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            Check(back.Pixel(x, y) == palette[packed[y * stride + x / 4] >> 2 * (x % 4) & 3]);
    return 0;
}
