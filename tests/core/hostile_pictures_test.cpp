// Pictures made here byte by byte: the streamed decoders against pixels stated in the test,
// streamed and whole decoding of the same pixels side by side, metadata that must never refuse
// a picture, and headers and streams that lie.
#include <zlib.h>

#include <cstdio>  // jpeglib.h needs FILE declared first

#include <fcntl.h>
#include <jpeglib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "picture_test_helpers.h"
#include "tiles/read/open_picture.h"

namespace {

using tiles::LoadError;
using tiles::Rgba;
using Cause = tiles::LoadError::Cause;
using Bytes = std::vector<std::uint8_t>;

constexpr Rgba Pixel(int r, int g, int b, int a = 255) {
    return static_cast<Rgba>(r | (g << 8) | (b << 16)) | (static_cast<Rgba>(a) << 24);
}

std::vector<Rgba> RowsOf(tiles::PictureSource& source) {
    std::vector<Rgba> pixels(static_cast<std::size_t>(source.Width()) * source.Height());
    for (int y = 0; y < source.Height(); ++y)
        source.ReadRows(1, pixels.data() + static_cast<std::size_t>(y) * source.Width());
    return pixels;
}

std::vector<Rgba> Decode(const Bytes& bytes, const tiles::Limits& limits = {}) {
    return RowsOf(*tiles::OpenPicture(bytes, "made", limits));
}

// A picture stated pixel by pixel: every pixel differs, alpha included.
std::vector<Rgba> Pattern(int width, int height, bool alpha) {
    std::vector<Rgba> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(Pixel(20 * x + 3, 30 * y + 7, (x * 7 + y * 11) % 256,
                                   alpha ? (x * 40 + y * 13) % 256 : 255));
    return pixels;
}

// Reads the bytes through a pipe, as a program at the other end would write them.
std::vector<Rgba> DecodeFromPipe(const Bytes& bytes, bool* streams = nullptr) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fds[1]);
    });
    std::vector<Rgba> rows;
    try {
        const auto source = tiles::OpenPicture("/dev/fd/" + std::to_string(fds[0]), {});
        if (streams) *streams = source->Streams();
        rows = RowsOf(*source);
    } catch (const LoadError& e) {
        ADD_FAILURE() << e.what();
    }
    writer.join();
    ::close(fds[0]);
    return rows;
}

// ---- PNG made here ----

void Put32(Bytes& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes Chunk(const char* type, const Bytes& data) {
    Bytes out;
    Put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong typeCrc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    Put32(out, static_cast<std::uint32_t>(
                   data.empty() ? typeCrc
                                : crc32(typeCrc, data.data(), static_cast<uInt>(data.size()))));
    return out;
}

Bytes Deflate(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

struct PngPicture {
    int width, height;
    int bitDepth;                                                // 1, 2, 4 or 8
    int colorType;                                               // 3 palette, 6 RGBA
    std::function<std::vector<unsigned>(int x, int y)> samples;  // one pixel's samples
};

// The filtered scanlines (filter type 0) of one pass over pixels x0, x0+dx, ... of rows y0,
// y0+dy, ...; nothing for a pass with no pixels.
void AddPass(Bytes& raw, const PngPicture& p, int x0, int y0, int dx, int dy) {
    if (x0 >= p.width || y0 >= p.height) return;
    for (int y = y0; y < p.height; y += dy) {
        raw.push_back(0);
        unsigned bits = 0, filled = 0;
        for (int x = x0; x < p.width; x += dx) {
            for (unsigned sample : p.samples(x, y)) {
                bits = (bits << p.bitDepth) | sample;
                filled += static_cast<unsigned>(p.bitDepth);
                if (filled == 8) {
                    raw.push_back(static_cast<std::uint8_t>(bits));
                    bits = filled = 0;
                }
            }
        }
        if (filled > 0) raw.push_back(static_cast<std::uint8_t>(bits << (8 - filled)));
    }
}

Bytes Ihdr(int width, int height, int bitDepth, int colorType, bool interlaced) {
    Bytes data;
    Put32(data, static_cast<std::uint32_t>(width));
    Put32(data, static_cast<std::uint32_t>(height));
    data.insert(data.end(),
                {static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colorType), 0, 0,
                 static_cast<std::uint8_t>(interlaced)});
    return Chunk("IHDR", data);
}

Bytes ImageData(const PngPicture& p, bool interlaced) {
    Bytes raw;
    if (!interlaced) {
        AddPass(raw, p, 0, 0, 1, 1);
    } else {
        // Adam7: where each pass starts and its steps.
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& pass : passes) AddPass(raw, p, pass[0], pass[1], pass[2], pass[3]);
    }
    return Deflate(raw);
}

const Bytes kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The picture with `before` chunks between IHDR and IDAT and `after` chunks after it.
Bytes Png(const PngPicture& p, bool interlaced, const std::vector<Bytes>& before = {},
          const std::vector<Bytes>& after = {}) {
    Bytes out = kPngSignature;
    auto add = [&out](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    add(Ihdr(p.width, p.height, p.bitDepth, p.colorType, interlaced));
    for (const Bytes& b : before) add(b);
    add(Chunk("IDAT", ImageData(p, interlaced)));
    for (const Bytes& b : after) add(b);
    add(Chunk("IEND", {}));
    return out;
}

PngPicture RgbaPicture(int width, int height) {
    const std::vector<Rgba> pixels = Pattern(width, height, true);
    return {width, height, 8, 6, [pixels, width](int x, int y) {
                const Rgba p = pixels[static_cast<std::size_t>(y * width + x)];
                return std::vector<unsigned>{p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, p >> 24};
            }};
}

// Palette of five colours, the first three with tRNS alpha; index (x + 2y) % 5.
const std::vector<Rgba> kPalette = {Pixel(10, 20, 30, 0), Pixel(200, 100, 50, 128),
                                    Pixel(1, 2, 3, 255), Pixel(250, 240, 230), Pixel(9, 99, 199)};

Bytes PaletteChunks(std::vector<Bytes>& chunks) {
    Bytes plte, trns;
    for (Rgba c : kPalette)
        plte.insert(plte.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c >> 16)});
    for (int i = 0; i < 3; ++i) trns.push_back(static_cast<std::uint8_t>(kPalette[i] >> 24));
    chunks = {Chunk("PLTE", plte), Chunk("tRNS", trns)};
    return plte;
}

PngPicture IndexedPicture(int width, int height, int bitDepth, int indexOffset = 0) {
    return {width, height, bitDepth, 3, [=](int x, int y) {
                return std::vector<unsigned>{static_cast<unsigned>((x + 2 * y) % 5 + indexOffset)};
            }};
}

std::vector<Rgba> IndexedPixels(int width, int height) {
    std::vector<Rgba> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(kPalette[(x + 2 * y) % 5]);
    return pixels;
}

TEST(MadePng, StreamedAndInterlacedGiveTheStatedPixels) {
    std::vector<Bytes> paletteChunks;
    PaletteChunks(paletteChunks);
    // Sizes that leave some Adam7 passes empty and rows with part of a byte.
    for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {9, 9}, {17, 5}}) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) +
                         (interlaced ? " interlaced" : ""));
            const Bytes rgba = Png(RgbaPicture(w, h), interlaced);
            const auto source = tiles::OpenPicture(rgba, "rgba", {});
            EXPECT_EQ(source->Streams(), !interlaced);
            EXPECT_TRUE(source->StoredPalette().empty());
            EXPECT_EQ(RowsOf(*source), Pattern(w, h, true));
            for (int depth : {4, 8}) {
                const Bytes png = Png(IndexedPicture(w, h, depth), interlaced, paletteChunks);
                EXPECT_EQ(Decode(png), IndexedPixels(w, h)) << "depth " << depth;
            }
        }
    }
}

TEST(MadePng, StoredPaletteIsInStoredOrderWithItsAlpha) {
    std::vector<Bytes> paletteChunks;
    PaletteChunks(paletteChunks);
    const Bytes png = Png(IndexedPicture(4, 4, 8), false, paletteChunks);
    const auto source = tiles::OpenPicture(png, "palette", {});
    EXPECT_EQ(source->StoredPalette(), kPalette);
}

TEST(MadePng, AnIndexBeyondThePaletteIsRefused) {
    std::vector<Bytes> paletteChunks;
    PaletteChunks(paletteChunks);
    for (bool interlaced : {false, true}) {
        // Indexes 3 to 7 with 5 entries: the first pixel past the palette is at x 2.
        const Bytes png = Png(IndexedPicture(6, 2, 4, 3), interlaced, paletteChunks);
        const LoadError e = ErrorOf([&] { Decode(png); });
        EXPECT_EQ(e.cause, Cause::Corrupt);
        EXPECT_EQ(e.detail, "pixel uses palette entry 5 of 5");
    }
}

// ---- Metadata never refuses a picture ----

Bytes Text(int i) {
    const std::string text = "Comment" + std::string(1, '\0') + "note " + std::to_string(i);
    return Chunk("tEXt", Bytes(text.begin(), text.end()));
}

TEST(MadePngMetadata, DamagedOrHugeAncillaryChunksAreSkipped) {
    const PngPicture picture = RgbaPicture(5, 3);
    const std::vector<Rgba> pixels = Pattern(5, 3, true);

    Bytes badCrc = Text(1);
    badCrc.back() ^= 0xFF;
    EXPECT_EQ(Decode(Png(picture, false, {badCrc}, {badCrc})), pixels) << "wrong CRC";

    std::vector<Bytes> manyTexts;
    for (int i = 0; i < 100000; ++i) manyTexts.push_back(Text(i));
    EXPECT_EQ(Decode(Png(picture, false, manyTexts)), pixels) << "100 000 tEXt chunks";

    // A profile and a text that inflate to 16 MiB each, more than libspng keeps of a chunk:
    // never inflated.
    const Bytes bomb = Deflate(Bytes(std::size_t{16} << 20, 0));
    Bytes iccp = {'s', 'R', 'G', 'B', 0, 0};
    iccp.insert(iccp.end(), bomb.begin(), bomb.end());
    Bytes ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    ztxt.insert(ztxt.end(), bomb.begin(), bomb.end());
    EXPECT_EQ(Decode(Png(picture, false, {Chunk("iCCP", iccp), Chunk("zTXt", ztxt)})), pixels)
        << "compressed bombs";
}

TEST(MadePngMetadata, HundredTextsOfFourMebibytesInAFileAreSkipped) {
    // A sparse file: each zTXt claims 4 MiB that are never read.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ztxt-" + std::to_string(::getpid()) + ".png"))
            .string();
    const PngPicture picture = RgbaPicture(4, 4);
    Bytes head = kPngSignature;
    const Bytes ihdr = Ihdr(4, 4, 8, 6, false);
    head.insert(head.end(), ihdr.begin(), ihdr.end());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    constexpr std::uint32_t kLength = 4u << 20;
    for (int i = 0; i < 100; ++i) {
        Bytes header;
        Put32(header, kLength);
        header.insert(header.end(), {'z', 'T', 'X', 't'});
        ASSERT_EQ(::write(fd, header.data(), header.size()), 8);
        ASSERT_GE(::lseek(fd, kLength + 4, SEEK_CUR), 0);  // data and CRC: a hole of zeros
    }
    Bytes tail = Chunk("IDAT", ImageData(picture, false));
    const Bytes iend = Chunk("IEND", {});
    tail.insert(tail.end(), iend.begin(), iend.end());
    ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    ::close(fd);

    std::vector<Rgba> rows;
    try {
        rows = RowsOf(*tiles::OpenPicture(path, {}));
    } catch (const LoadError& e) {
        ADD_FAILURE() << e.what();
    }
    std::filesystem::remove(path);
    EXPECT_EQ(rows, Pattern(4, 4, true));
}

TEST(MadePngMetadata, FaultsInCriticalChunksAreRefusedNamingTheChunk) {
    std::vector<Bytes> paletteChunks;
    PaletteChunks(paletteChunks);
    const Bytes good = Png(IndexedPicture(4, 4, 8), false, paletteChunks);
    // Where each chunk's CRC ends: found by walking the chunks.
    auto crcEnd = [&](const char* type) {
        std::size_t at = 8;
        for (;;) {
            const std::size_t length = (std::size_t{good[at]} << 24) | (good[at + 1] << 16) |
                                       (good[at + 2] << 8) | good[at + 3];
            if (std::memcmp(&good[at + 4], type, 4) == 0) return at + 12 + length;
            at += 12 + length;
        }
    };
    for (const char* type : {"IHDR", "PLTE", "IDAT"}) {
        Bytes damaged = good;
        damaged[crcEnd(type) - 1] ^= 0x01;
        const LoadError e = ErrorOf([&] { Decode(damaged); });
        EXPECT_EQ(e.cause, Cause::Corrupt) << type;
        EXPECT_NE(e.detail.find(type), std::string::npos) << e.detail;
    }
    Bytes unknown = good;
    const Bytes critical = Chunk("CRIT", {1, 2, 3});
    unknown.insert(unknown.begin() + static_cast<std::ptrdiff_t>(crcEnd("IHDR")), critical.begin(),
                   critical.end());
    EXPECT_NE(ErrorOf([&] { Decode(unknown); }).detail.find("CRIT"), std::string::npos);
}

// ---- JPEG made here ----

// Encodes the pattern with libjpeg. scans: 0 baseline, -1 libjpeg's usual progression (all
// the data in 10 scans), otherwise a progressive script of that many scans: the DC of every
// component, then one AC coefficient a scan, component by component.
Bytes Jpeg(int width, int height, int scans, int quality = 90) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    std::vector<jpeg_scan_info> script;
    if (scans < 0) jpeg_simple_progression(&cinfo);
    if (scans > 0) {
        script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
        for (int c = 0; c < 3; ++c)
            for (int k = 1; k <= 63 && static_cast<int>(script.size()) < scans; ++k)
                script.push_back({1, {c, 0, 0, 0}, k, k, 0, 0});
        cinfo.scan_info = script.data();
        cinfo.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    const std::vector<Rgba> pixels = Pattern(width, height, false);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixels[static_cast<std::size_t>(cinfo.next_scanline) * width + x];
            row[3 * x] = p & 0xFF;
            row[3 * x + 1] = (p >> 8) & 0xFF;
            row[3 * x + 2] = (p >> 16) & 0xFF;
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Where the frame header's height sits: five bytes after the FF C0 or FF C2 marker.
std::size_t FrameSize(const Bytes& jpeg) {
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return i + 5;
    ADD_FAILURE() << "no frame header";
    return 0;
}

void SetFrameSize(Bytes& jpeg, int width, int height) {
    const std::size_t at = FrameSize(jpeg);
    jpeg[at] = static_cast<std::uint8_t>(height >> 8);
    jpeg[at + 1] = static_cast<std::uint8_t>(height);
    jpeg[at + 2] = static_cast<std::uint8_t>(width >> 8);
    jpeg[at + 3] = static_cast<std::uint8_t>(width);
}

TEST(MadeJpeg, BaselineAndFullProgressiveGiveTheSameRows) {
    // A progressive script that sends every coefficient carries the same data.
    const Bytes baselineJpeg = Jpeg(37, 21, 0);
    const auto baseline = tiles::OpenPicture(baselineJpeg, "baseline", {});
    const Bytes fullProgressive = Jpeg(37, 21, -1);
    const auto progressive = tiles::OpenPicture(fullProgressive, "progressive", {});
    EXPECT_TRUE(baseline->Streams());
    EXPECT_FALSE(progressive->Streams());
    const std::vector<Rgba> rows = RowsOf(*baseline);
    EXPECT_EQ(RowsOf(*progressive), rows);
    for (Rgba p : rows) ASSERT_EQ(p >> 24, 255u);
}

TEST(MadeJpeg, AtMostAHundredScans) {
    EXPECT_EQ(Decode(Jpeg(16, 16, 100)).size(), 256u);
    // Counted before decoding in memory and files; counted as they are decoded in a stream.
    const Bytes many = Jpeg(16, 16, 101);
    const LoadError e = ErrorOf([&] { Decode(many); });
    EXPECT_EQ(e.cause, Cause::Corrupt);
    EXPECT_NE(e.detail.find("scans"), std::string::npos) << e.detail;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        // A few kilobytes fit in the pipe's buffer: the write never waits for the reader.
        EXPECT_EQ(::write(fds[1], many.data(), many.size()), static_cast<ssize_t>(many.size()));
        ::close(fds[1]);
    });
    const LoadError streamed =
        ErrorOf([&] { RowsOf(*tiles::OpenPicture("/dev/fd/" + std::to_string(fds[0]), {})); });
    ::close(fds[0]);
    writer.join();
    EXPECT_NE(streamed.detail.find("scans"), std::string::npos) << streamed.detail;
}

// libjpeg holds a progressive picture's coefficients whole (3 bytes a pixel here: luma and two
// quarter-size chromas, 2 bytes each): they count against the budget however small it is. Before,
// libjpeg was given at least 64 MiB whatever the budget said.
TEST(MadeJpeg, AProgressivePicturesCoefficientsAreWithinTheMemoryBudget) {
    const Bytes progressive = Jpeg(512, 512, -1);  // 768 KiB of coefficients
    tiles::Limits small;
    small.memoryBudget = 512 << 10;
    const LoadError e = ErrorOf([&] { Decode(progressive, small); });
    EXPECT_EQ(e.cause, Cause::OverMemoryBudget) << e.describe();
    tiles::Limits enough;
    enough.memoryBudget = 2 << 20;
    EXPECT_EQ(Decode(progressive, enough).size(), 512u * 512u);
    // A baseline picture holds a few rows, whatever its height.
    EXPECT_EQ(Decode(Jpeg(512, 512, 0), small).size(), 512u * 512u);
}

TEST(MadeJpeg, ScanDataEndingAtAMarkerIsCorrupt) {
    // Data for 32 × 32 pixels under a frame that claims 65500 × 1: the file is whole (it ends
    // in its end marker), its scan is not.
    Bytes jpeg = Jpeg(32, 32, 0);
    SetFrameSize(jpeg, 65500, 1);
    const LoadError e = ErrorOf([&] { Decode(jpeg); });
    EXPECT_EQ(e.cause, Cause::Corrupt) << e.describe();
}

// Whole files with damaged data inside, which libjpeg decodes into garbled stripes with no more
// than a warning: refused as corrupt, streamed from a file and decoded from memory alike.
TEST(DamagedJpeg, DataErrorsAreCorruptNotWarnings) {
    const std::string pictures = CORVANE_FIXTURES "/pictures/";
    for (const char* name :
         {"quadrants-bad-huffman.jpg", "quadrants-marker-in-scan.jpg", "quadrants-sof9.jpg"}) {
        const LoadError streamed =
            ErrorOf([&] { RowsOf(*tiles::OpenPicture(pictures + name, {})); });
        EXPECT_EQ(streamed.cause, Cause::Corrupt) << name << ": " << streamed.describe();
        EXPECT_EQ(streamed.path, pictures + name);
        std::ifstream in(pictures + name, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(ErrorOf([&] { Decode(bytes); }).cause, Cause::Corrupt) << name;
    }
    // The picture they were made from is sound.
    EXPECT_EQ(RowsOf(*tiles::OpenPicture(pictures + "quadrants.jpg", {})).size(), 256u);
}

// ---- Headers that lie about the size ----

TEST(ImplausibleSize, TinyFilesClaiming16384SquaredAreRefusedAtOnce) {
    Bytes png = Png(RgbaPicture(2, 2), false);
    const Bytes ihdr = Ihdr(16384, 16384, 8, 6, false);
    std::copy(ihdr.begin(), ihdr.end(), png.begin() + 8);
    Bytes jpeg = Jpeg(16, 16, 0);
    SetFrameSize(jpeg, 16384, 16384);

    for (const Bytes* bytes : {&png, &jpeg}) {
        // Refused when opened: before any row, so before anything the picture's size.
        const LoadError e = ErrorOf([&] { tiles::OpenPicture(*bytes, "tiny", {}); });
        EXPECT_EQ(e.cause, Cause::Corrupt);
        EXPECT_NE(e.detail.find("16384 \u00d7 16384"), std::string::npos) << e.detail;
        EXPECT_NE(e.detail.find("--trust-header"), std::string::npos) << e.detail;

        // Trusted, the header opens at no cost and the missing data is found at the first rows.
        tiles::Limits trusting;
        trusting.checkPlausible = false;
        const auto source = tiles::OpenPicture(*bytes, "tiny", trusting);
        EXPECT_EQ(source->Width(), 16384);
        std::vector<Rgba> rows(16384 * 16);
        const LoadError cut = ErrorOf([&] {
            for (int i = 0; i < 1024; ++i) source->ReadRows(16, rows.data());
        });
        EXPECT_TRUE(cut.cause == Cause::Truncated || cut.cause == Cause::Corrupt) << cut.describe();
    }
}

// A pipe has no size to judge a header by when it is opened: it is judged by what it gives, read
// ahead only as far as the claimed size needs. Before, the interlaced PNG was given its whole
// picture's memory (1 GiB here) and the others were decoded until their data ran out.
TEST(ImplausibleSize, APipeIsJudgedByTheBytesItGives) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    for (bool interlaced : {false, true}) {
        Bytes png = Png(RgbaPicture(2, 2), interlaced);
        const Bytes ihdr = Ihdr(16384, 16384, 8, 6, interlaced);
        std::copy(ihdr.begin(), ihdr.end(), png.begin() + 8);
        cases.push_back({interlaced ? "interlaced PNG" : "PNG", png});
    }
    Bytes jpeg = Jpeg(16, 16, 0);
    SetFrameSize(jpeg, 16384, 16384);
    cases.push_back({"JPEG", jpeg});
    Bytes progressive = Jpeg(16, 16, 3);
    SetFrameSize(progressive, 16384, 16384);
    cases.push_back({"progressive JPEG", progressive});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([&] {
            EXPECT_EQ(::write(fds[1], c.bytes.data(), c.bytes.size()),
                      static_cast<ssize_t>(c.bytes.size()));
            ::close(fds[1]);
        });
        const LoadError e =
            ErrorOf([&] { tiles::OpenPicture("/dev/fd/" + std::to_string(fds[0]), {}); });
        writer.join();
        ::close(fds[0]);
        EXPECT_EQ(e.cause, Cause::Corrupt) << e.describe();
        EXPECT_NE(e.detail.find("16384 \u00d7 16384 pixels, more than a file of " +
                                std::to_string(c.bytes.size()) + " bytes"),
                  std::string::npos)
            << e.detail;
    }
    // A sound picture over the size any file may claim still comes through a pipe whole.
    const PngPicture big = RgbaPicture(1100, 1000);
    EXPECT_EQ(DecodeFromPipe(Png(big, false)).size(), 1100u * 1000u);
    EXPECT_EQ(DecodeFromPipe(Png(big, true)).size(), 1100u * 1000u);
}

TEST(ImplausibleSize, RowBuffersForAClaimedWidthAreWithinTheMemoryBudget) {
    // 2^28 pixels in one row: within the pixel limit, but libspng's few scanlines would take
    // gigabytes.
    Bytes png = Png(RgbaPicture(2, 2), false);
    const Bytes ihdr = Ihdr(1 << 28, 1, 8, 6, false);
    std::copy(ihdr.begin(), ihdr.end(), png.begin() + 8);
    tiles::Limits trusting;
    trusting.checkPlausible = false;
    const LoadError e = ErrorOf([&] { tiles::OpenPicture(png, "wide.png", trusting); });
    EXPECT_EQ(e.cause, Cause::OverMemoryBudget);
    EXPECT_NE(e.describe().find("memory budget"), std::string::npos) << e.describe();
}

// ---- BMP made here ----

// A 24- or 32-bit BI_RGB BMP of the pattern, stored bottom up or top down.
Bytes Bmp(int width, int height, int bits, bool topDown) {
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    Bytes out(54 + stride * height, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<std::uint32_t>(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(topDown ? -height : height));
    out[26] = 1;
    out[28] = static_cast<std::uint8_t>(bits);
    const std::vector<Rgba> pixels = Pattern(width, height, false);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out.data() + 54 + stride * (topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixels[static_cast<std::size_t>(y) * width + x];
            std::uint8_t* q = row + x * (bits / 8);
            q[0] = (p >> 16) & 0xFF;
            q[1] = (p >> 8) & 0xFF;
            q[2] = p & 0xFF;
            if (bits == 32) q[3] = 0x5A;  // unused by BI_RGB
        }
    }
    return out;
}

TEST(MadeBmp, RowsReadWhereTheyLieMatchTheWholeDecoder) {
    for (int bits : {24, 32}) {
        for (bool topDown : {false, true}) {
            for (int width : {1, 5, 8}) {
                SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width) +
                             (topDown ? ", top down" : ", bottom up"));
                const Bytes bmp = Bmp(width, 7, bits, topDown);
                const auto source = tiles::OpenPicture(bmp, "made.bmp", {});
                EXPECT_TRUE(source->Streams());
                EXPECT_EQ(RowsOf(*source), Pattern(width, 7, false));
                // From a pipe the file cannot be read from its end: it is decoded whole.
                bool streams = true;
                EXPECT_EQ(DecodeFromPipe(bmp, &streams), Pattern(width, 7, false));
                EXPECT_FALSE(streams);
            }
        }
    }
}

TEST(MadeBmp, RowsMissingAtTheEndAreRefusedBeforeAnyIsRead) {
    Bytes bmp = Bmp(5, 7, 24, false);
    bmp.resize(bmp.size() - 1);
    EXPECT_EQ(ErrorOf([&] { tiles::OpenPicture(bmp, "short.bmp", {}); }).cause, Cause::Truncated);
}

TEST(MadePipe, StreamedFormatsFromAPipe) {
    std::vector<Bytes> paletteChunks;
    PaletteChunks(paletteChunks);
    bool streams = false;
    EXPECT_EQ(DecodeFromPipe(Png(RgbaPicture(9, 4), false), &streams), Pattern(9, 4, true));
    EXPECT_TRUE(streams);
    const Bytes jpeg = Jpeg(20, 10, 0);
    EXPECT_EQ(DecodeFromPipe(jpeg, &streams), Decode(jpeg));
    EXPECT_TRUE(streams);
}

}  // namespace
