// Draws the benchmark pictures, the same pixels on every machine, and writes them as PNG (zlib
// level 6), JPEG (quality 90, 4:2:0, baseline) or 24-bit BMP, chosen by the extension.
// Usage: corvane_bench_picture photo|pixel-art SIDE OUT.png|OUT.jpg|OUT.bmp
//
//   photo      smooth shapes and gradients in every colour with a little grain, which PNG and
//              JPEG compress about as they compress a photograph
//   pixel-art  flat areas of 16 colours in 4 × 4-pixel blocks, as in a sprite sheet or a map
#include <spng.h>

#include <cstdio>  // before jpeglib.h, which uses FILE without including it

#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A deterministic hash of a position: the grain, the same everywhere.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return h ^ (h >> 15);
}

std::uint8_t Clamp(double v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void Photo(int side, std::vector<std::uint8_t>& row, int y) {
    const double v = static_cast<double>(y) / side;
    for (int x = 0; x < side; ++x) {
        const double u = static_cast<double>(x) / side;
        // Soft shapes at a few scales, each channel its own mix.
        const double a = std::sin(6.1 * u + 2.3 * std::sin(4.2 * v)) * std::cos(5.3 * v - 1.7 * u);
        const double b = std::sin(17.0 * u * v + 3.1 * v) * 0.5 + std::cos(11.0 * (u - v)) * 0.5;
        const double c = std::sin(29.0 * u + 1.3) * std::sin(23.0 * v + 0.7);
        const int grain = static_cast<int>(Hash(x, y, 1) % 13) - 6;
        row[3 * x] = Clamp(128 + 90 * a + 30 * c + 40 * (u - 0.5) + grain);
        row[3 * x + 1] = Clamp(120 + 70 * b + 50 * a * v + grain);
        row[3 * x + 2] = Clamp(110 + 80 * c * (1 - u) + 60 * b * u + grain);
    }
}

void PixelArt(int side, std::vector<std::uint8_t>& row, int y) {
    static const std::uint8_t kColors[16][3] = {
        {0, 0, 0},      {29, 43, 83},    {126, 37, 83},   {0, 135, 81},
        {171, 82, 54},  {95, 87, 79},    {194, 195, 199}, {255, 241, 232},
        {255, 0, 77},   {255, 163, 0},   {255, 236, 39},  {0, 228, 54},
        {41, 173, 255}, {131, 118, 156}, {255, 119, 168}, {255, 204, 170}};
    const int by = y / 4;
    for (int x = 0; x < side; ++x) {
        const int bx = x / 4;
        // Regions of one colour with shapes inside: stripes, rings and a little scatter.
        const int region = ((bx / 24) * 7 + (by / 24) * 3) % 16;
        int index = region;
        const int dx = bx % 24 - 12, dy = by % 24 - 12;
        if (dx * dx + dy * dy < 40) index = (region + 5) % 16;
        if ((bx + by) % 31 == 0) index = (region + 9) % 16;
        if (Hash(bx, by, 2) % 97 == 0) index = Hash(bx, by, 3) % 16;
        std::memcpy(&row[3 * x], kColors[index], 3);
    }
}

using DrawRow = void (*)(int side, std::vector<std::uint8_t>& row, int y);

// PNG: 8-bit RGB, zlib level 6, adaptive filters, written as the rows are drawn.
bool WritePng(FILE* out, int side, DrawRow draw) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                            spng_ctx_free);
    spng_set_png_file(ctx.get(), out);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 6);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(side);
    ihdr.height = static_cast<std::uint32_t>(side);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx.get(), &ihdr);
    if (spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0)
        return false;
    std::vector<std::uint8_t> row(std::size_t{3} * side);
    for (int y = 0; y < side; ++y) {
        draw(side, row, y);
        const int rc = spng_encode_row(ctx.get(), row.data(), row.size());
        if (rc != 0 && rc != SPNG_EOI) return false;
    }
    return true;
}

// JPEG: quality 90, 4:2:0, baseline (one scan, not progressive).
bool WriteJpeg(FILE* out, int side, DrawRow draw) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(side);
    cinfo.image_height = static_cast<JDIMENSION>(side);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(std::size_t{3} * side);
    for (int y = 0; y < side; ++y) {
        draw(side, row, y);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

void Le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> 8 * i);
}

// BMP: 24-bit, uncompressed, bottom-up, each row at its place from the end of the file.
bool WriteBmp(FILE* out, int side, DrawRow draw) {
    const std::uint32_t stride = (3u * side + 3) / 4 * 4;
    std::uint8_t header[54] = {'B', 'M'};
    Le32(header + 2, 54 + stride * side);
    Le32(header + 10, 54);
    Le32(header + 14, 40);
    Le32(header + 18, side);
    Le32(header + 22, side);
    header[26] = 1;
    header[28] = 24;
    Le32(header + 34, stride * side);
    if (std::fwrite(header, 1, 54, out) != 54) return false;
    std::vector<std::uint8_t> row(std::size_t{3} * side), bgr(stride);
    for (int y = 0; y < side; ++y) {
        draw(side, row, y);
        for (int x = 0; x < side; ++x) {
            bgr[3 * x] = row[3 * x + 2];
            bgr[3 * x + 1] = row[3 * x + 1];
            bgr[3 * x + 2] = row[3 * x];
        }
        if (std::fseek(out, 54 + static_cast<long>(stride) * (side - 1 - y), SEEK_SET) != 0 ||
            std::fwrite(bgr.data(), 1, stride, out) != stride)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage =
        "usage: corvane_bench_picture photo|pixel-art SIDE OUT.png|OUT.jpg|OUT.bmp\n";
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string kind = argv[1], path = argv[3];
    const int side = std::atoi(argv[2]);
    const DrawRow draw = kind == "photo" ? Photo : kind == "pixel-art" ? PixelArt : nullptr;
    const std::string extension = path.size() > 4 ? path.substr(path.size() - 4) : "";
    if (draw == nullptr || side <= 0 || side > 32768 ||
        (extension != ".png" && extension != ".jpg" && extension != ".bmp")) {
        std::fputs(usage, stderr);
        return 2;
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        return 1;
    }
    const bool written = extension == ".png"   ? WritePng(out, side, draw)
                         : extension == ".jpg" ? WriteJpeg(out, side, draw)
                                               : WriteBmp(out, side, draw);
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "corvane_bench_picture: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
