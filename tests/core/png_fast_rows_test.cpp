// Our own PNG row reader against libspng: every PNG of the corpora and fixtures, pictures made
// here with every filter and colour type, and damaged copies of them give the same outcome
// through both readers (the same pixels and palette, or the same refusal in the same words).
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tiles/read/decoders.h"
#include "tiles/read/png_fast_rows.h"

namespace {

using tiles::LoadError;
using tiles::Rgba;
using tiles::detail::PngReader;
using Bytes = std::vector<std::uint8_t>;

// What reading a picture came to: its pixels and palette, or the refusal in words.
struct Outcome {
    std::vector<Rgba> pixels;
    std::vector<Rgba> palette;
    std::string error;  // "cause: detail", empty when the picture was read
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    if (!o.error.empty()) {
        *os << "refused: " << o.error;
    } else {
        *os << o.pixels.size() << " pixels, " << o.palette.size() << " palette entries";
    }
}

// Reads rows a few at a time, as the conversion does, `rowsAtOnce` to a call.
Outcome Read(const Bytes& bytes, PngReader reader, int rowsAtOnce = 3) {
    Outcome outcome;
    try {
        auto source = tiles::detail::OpenPng(
            std::make_unique<tiles::detail::PictureInput>(bytes, "made.png"), {}, reader);
        const std::size_t width = static_cast<std::size_t>(source->Width());
        outcome.pixels.resize(width * static_cast<std::size_t>(source->Height()));
        while (source->RowsLeft() > 0) {
            const int count = std::min(rowsAtOnce, source->RowsLeft());
            const std::size_t y = static_cast<std::size_t>(source->Height() - source->RowsLeft());
            source->ReadRows(count, outcome.pixels.data() + y * width);
        }
        outcome.palette = source->StoredPalette();
    } catch (const LoadError& e) {
        outcome = {};
        outcome.error = std::to_string(static_cast<int>(e.cause)) + ": " + e.detail;
    }
    return outcome;
}

Bytes FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(PngFastRows, EveryPngOfTheCorporaAndFixturesReadsAsLibspngReadsIt) {
    if (!tiles::detail::HaveFastPngRows()) GTEST_SKIP() << "built without ISA-L";
    int files = 0;
    for (const char* root : {CORVANE_CORPORA, CORVANE_FIXTURES}) {
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            const Bytes bytes = FileBytes(entry.path());
            if (bytes.size() < 8 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G') {
                continue;
            }
            ++files;
            EXPECT_EQ(Read(bytes, PngReader::Own), Read(bytes, PngReader::Libspng))
                << entry.path().string();
        }
    }
    EXPECT_GT(files, 100);
}

// ---- PNGs made here ----

void Put32(Bytes& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes Chunk(const char* type, const Bytes& data) {
    Bytes out;
    Put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    Put32(out, static_cast<std::uint32_t>(crc));
    return out;
}

int Channels(int colorType) {
    switch (colorType) {
        case 0:
        case 3:
            return 1;
        case 4:
            return 2;
        case 2:
            return 3;
        default:
            return 4;
    }
}

std::uint8_t Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The picture's rows, each filtered with filter (y + firstFilter) % 5, a filter byte first.
Bytes Filtered(const Bytes& rows, std::size_t rowBytes, int bpp, int firstFilter) {
    Bytes out;
    const Bytes zeros(rowBytes, 0);
    for (std::size_t y = 0; y * rowBytes < rows.size(); ++y) {
        const std::uint8_t* row = rows.data() + y * rowBytes;
        const std::uint8_t* up = y == 0 ? zeros.data() : row - rowBytes;
        const int filter = static_cast<int>((y + static_cast<std::size_t>(firstFilter)) % 5);
        out.push_back(static_cast<std::uint8_t>(filter));
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
            const int c = i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
            const int predictor[5] = {0, a, up[i], (a + up[i]) / 2, Paeth(a, up[i], c)};
            out.push_back(static_cast<std::uint8_t>(row[i] - predictor[filter]));
        }
    }
    return out;
}

struct Made {
    int width, height, colorType;
    int level = 6;           // zlib level
    std::size_t idatBytes;   // most bytes an IDAT chunk holds
    bool transparentColour;  // tRNS on a grey or RGB picture
};

void PrintTo(const Made& m, std::ostream* os) {
    *os << m.width << "x" << m.height << " type " << m.colorType << " level " << m.level
        << " IDATs of " << m.idatBytes << (m.transparentColour ? " with tRNS" : "");
}

// A picture of random samples (a few distinct values, so that the transparent colour
// occurs), palette and tRNS as the colour type takes them, IDAT data split into pieces.
Bytes MakePng(const Made& m, std::uint32_t seed = 1) {
    std::mt19937 random(seed);
    const int bpp = Channels(m.colorType);
    const std::size_t rowBytes = static_cast<std::size_t>(m.width) * bpp;
    Bytes rows(rowBytes * static_cast<std::size_t>(m.height));
    for (auto& b : rows)
        b = static_cast<std::uint8_t>(m.colorType == 3 ? random() % 7 : random() % 4 * 60);
    const Bytes filtered = Filtered(rows, rowBytes, bpp, static_cast<int>(seed % 5));
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    Bytes data(size);
    EXPECT_EQ(compress2(data.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()),
                        m.level),
              Z_OK);
    data.resize(size);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Put32(ihdr, static_cast<std::uint32_t>(m.width));
    Put32(ihdr, static_cast<std::uint32_t>(m.height));
    ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(m.colorType), 0, 0, 0});
    auto add = [&](const Bytes& chunk) { png.insert(png.end(), chunk.begin(), chunk.end()); };
    add(Chunk("IHDR", ihdr));
    if (m.colorType == 3) {
        Bytes plte, trns;
        for (int i = 0; i < 7; ++i)
            plte.insert(plte.end(), {std::uint8_t(30 * i), std::uint8_t(i), 9});
        for (int i = 0; i < 4; ++i) trns.push_back(static_cast<std::uint8_t>(i * 80));
        add(Chunk("PLTE", plte));
        add(Chunk("tRNS", trns));
    } else if (m.transparentColour) {
        add(Chunk("tRNS", m.colorType == 0 ? Bytes{0, 60} : Bytes{0, 60, 0, 120, 0, 0}));
    }
    add(Chunk("tEXt", {'a', 0, 'b'}));
    for (std::size_t at = 0; at < data.size(); at += m.idatBytes) {
        const std::size_t n = std::min(m.idatBytes, data.size() - at);
        add(Chunk("IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                data.begin() + static_cast<std::ptrdiff_t>(at + n))));
        if (at == 0) add(Chunk("tIME", Bytes(7, 1)));  // ancillary chunks between IDATs
    }
    add(Chunk("IEND", {}));
    return png;
}

class PngFastRowsMade : public testing::TestWithParam<Made> {};

TEST_P(PngFastRowsMade, ReadsAsLibspngReadsIt) {
    if (!tiles::detail::HaveFastPngRows()) GTEST_SKIP() << "built without ISA-L";
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        const Bytes png = MakePng(GetParam(), seed);
        const Outcome fast = Read(png, PngReader::Own, static_cast<int>(seed));
        EXPECT_EQ(fast.error, "") << "seed " << seed;
        EXPECT_EQ(fast, Read(png, PngReader::Libspng)) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryColourTypeAndFilter, PngFastRowsMade,
    testing::Values(Made{1, 1, 0, 6, 1 << 20, false}, Made{7, 5, 0, 6, 1 << 20, true},
                    Made{5, 9, 4, 6, 3, false}, Made{13, 6, 2, 9, 1 << 20, false},
                    Made{13, 6, 2, 6, 1, true}, Made{3, 11, 3, 6, 5, false},
                    Made{17, 4, 6, 0, 1 << 20, false}, Made{1, 6, 6, 6, 2, false},
                    // Wider than the inflate window: the look-back moves within it.
                    Made{70000, 3, 6, 1, 8192, false}, Made{700, 600, 2, 6, 1 << 20, true},
                    Made{300, 900, 3, 1, 1 << 20, false}));

// One fault at a time, in the IDAT data and around it: the same refusal in the same words, or
// the same pixels where the fault harms nothing.
struct Fault {
    const char* name;
    // A part of the refusal's words; empty where the picture is read, nullptr where that
    // depends on the colour type.
    const char* expected;
    std::function<Bytes(const Made&)> make;
};

void PrintTo(const Fault& f, std::ostream* os) {
    *os << f.name;
}

// The zlib data of the picture MakePng(made) makes, given as they stand in its IDAT chunks.
Bytes ZlibData(const Bytes& png) {
    Bytes data;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length =
            (std::size_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + length;
    }
    return data;
}

// The picture with the chunks from its first IDAT on replaced by `tail`.
Bytes WithTail(const Bytes& png, const std::vector<Bytes>& tail) {
    std::size_t at = 8;
    while (std::memcmp(&png[at + 4], "IDAT", 4) != 0) {
        at += 12 + ((std::size_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) |
                    png[at + 3]);
    }
    Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
    for (const Bytes& chunk : tail) out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

Bytes Inflated(const Bytes& zlib, std::size_t bytes) {
    Bytes out(bytes);
    uLongf size = static_cast<uLongf>(bytes);
    uncompress(out.data(), &size, zlib.data(), static_cast<uLong>(zlib.size()));
    out.resize(size);
    return out;
}

Bytes Compressed(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(size);
    return out;
}

const Bytes kIend = Chunk("IEND", {});

class PngFastRowsFault : public testing::TestWithParam<Fault> {};

TEST_P(PngFastRowsFault, IsMetInTheSameWords) {
    if (!tiles::detail::HaveFastPngRows()) GTEST_SKIP() << "built without ISA-L";
    for (const Made& made : {Made{9, 7, 2, 6, 1 << 20, false}, Made{5, 5, 3, 6, 1 << 20, false}}) {
        const Bytes png = GetParam().make(made);
        const Outcome fast = Read(png, PngReader::Own);
        EXPECT_EQ(fast, Read(png, PngReader::Libspng));
        if (GetParam().expected == nullptr) continue;
        if (*GetParam().expected == 0) {
            EXPECT_EQ(fast.error, "");
        } else {
            EXPECT_NE(fast.error.find(GetParam().expected), std::string::npos) << fast.error;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    InTheImageData, PngFastRowsFault,
    testing::Values(
        Fault{"IdatChecksum", "IDAT chunk: invalid chunk checksum",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  return WithTail(png, {[&] {
                                            Bytes idat = Chunk("IDAT", ZlibData(png));
                                            idat.back() ^= 1;
                                            return idat;
                                        }(),
                                        kIend});
              }},
        Fault{"AdlerChecksum", "IDAT chunk: ",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  Bytes data = ZlibData(png);
                  data.back() ^= 1;
                  return WithTail(png, {Chunk("IDAT", data), kIend});
              }},
        Fault{"FilterType", "invalid scanline filter",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  Bytes raw = Inflated(ZlibData(png), 1 << 16);
                  raw[raw.size() / 2 / (raw.size() / m.height) * (raw.size() / m.height)] = 5;
                  return WithTail(png, {Chunk("IDAT", Compressed(raw)), kIend});
              }},
        Fault{"RowsMissing", "IDAT chunk: ",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  Bytes raw = Inflated(ZlibData(png), 1 << 16);
                  raw.resize(raw.size() - raw.size() / m.height);
                  return WithTail(png, {Chunk("IDAT", Compressed(raw)), kIend});
              }},
        Fault{"DataCutShort", "IEND chunk: ",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  Bytes data = ZlibData(png);
                  data.resize(data.size() / 2);
                  return WithTail(png, {Chunk("IDAT", data), kIend});
              }},
        Fault{"RowsBeyondTheHeight", "",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  Bytes raw = Inflated(ZlibData(png), 1 << 16);
                  raw.insert(raw.end(), raw.begin(),
                             raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / m.height));
                  return WithTail(png, {Chunk("IDAT", Compressed(raw)), kIend});
              }},
        // A reader that inflates no further than its rows never reaches that checksum.
        Fault{"RowsBeyondTheHeightThenAWrongAdler", "",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  Bytes raw = Inflated(ZlibData(png), 1 << 16);
                  raw.insert(raw.end(), raw.begin(),
                             raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / m.height));
                  Bytes data = Compressed(raw);
                  data.back() ^= 1;
                  return WithTail(png, {Chunk("IDAT", data), kIend});
              }},
        Fault{"BytesAfterTheDeflateData", "",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  Bytes data = ZlibData(png);
                  data.insert(data.end(), {1, 2, 3});
                  return WithTail(png, {Chunk("IDAT", data), kIend});
              }},
        Fault{"EmptyIdatChunks", "",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  return WithTail(png, {Chunk("IDAT", {}), Chunk("IDAT", ZlibData(png)),
                                        Chunk("IDAT", {}), kIend});
              }},
        // Passed over in an RGB picture, a second palette in a palette picture.
        Fault{"PaletteAfterTheData", nullptr,
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  return WithTail(png,
                                  {Chunk("IDAT", ZlibData(png)), Chunk("PLTE", {1, 2, 3}), kIend});
              }},
        Fault{"TransparencyAfterTheData", "",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  return WithTail(png, {Chunk("IDAT", ZlibData(png)), Chunk("tRNS", {1}), kIend});
              }},
        Fault{"UnknownCriticalAfterTheData", "CRIT chunk: ",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  return WithTail(png, {Chunk("IDAT", ZlibData(png)), Chunk("CRIT", {1}), kIend});
              }},
        Fault{"DataAgainAfterAnAncillaryChunk", "",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  const Bytes data = ZlibData(png);
                  const auto half = data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2);
                  return WithTail(
                      png, {Chunk("IDAT", Bytes(data.begin(), half)), Chunk("tEXt", {'a', 0}),
                            Chunk("IDAT", Bytes(half, data.end())), kIend});
              }},
        Fault{"IendWithData", "IEND chunk: ",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  return WithTail(png, {Chunk("IDAT", ZlibData(png)), Chunk("IEND", {0})});
              }},
        Fault{"IendChecksum", "IEND chunk: invalid chunk checksum",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  Bytes iend = kIend;
                  iend.back() ^= 1;
                  return WithTail(png, {Chunk("IDAT", ZlibData(png)), iend});
              }},
        Fault{"NoIend", "the file ends after the IDAT chunk, before IEND",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  return WithTail(png, {Chunk("IDAT", ZlibData(png))});
              }},
        Fault{"BytesAfterIend", "",
              [](const Made& m) {
                  const Bytes png = MakePng(m);
                  return WithTail(png, {Chunk("IDAT", ZlibData(png)), kIend, Bytes{1, 2, 3}});
              }}),
    [](const testing::TestParamInfo<Fault>& row) { return std::string(row.param.name); });

// Inputs on which the differential fuzz target once found the readers apart.
TEST(PngFastRows, FuzzFindingsReadAsThroughLibspng) {
    if (!tiles::detail::HaveFastPngRows()) GTEST_SKIP() << "built without ISA-L";
    // 4 × 1 grey: the row's five bytes, then a copy from before the start of the data, which a
    // reader that inflates no further than its rows never makes.
    const Bytes tooFarBack = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
        0x00, 0xdc, 0x57, 0x50, 0x11, 0x00, 0x00, 0x00, 0x02, 0x74, 0x52, 0x4e, 0x53, 0x00,
        0x41, 0x77, 0x48, 0xbc, 0x3e, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
        0xda, 0x63, 0x60, 0x70, 0x6c, 0xf8, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0xc0, 0x57,
        0xd7, 0xfb, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const Outcome fast = Read(tooFarBack, PngReader::Own);
    EXPECT_EQ(fast.error, "");
    EXPECT_EQ(fast, Read(tooFarBack, PngReader::Libspng));

    // 8 × 8 RGB, its checksums made right: the one block's distance code leaves patterns
    // unused. ISA-L inflates the rows whole; zlib refuses the block's header.
    const Bytes incompleteCode = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b,
        0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x04, 0x67, 0x41, 0x4d, 0x41, 0x00, 0x01, 0x86, 0xa0,
        0x31, 0xe8, 0x96, 0x5f, 0x00, 0x00, 0x00, 0x03, 0x73, 0x42, 0x49, 0x54, 0x04, 0x04, 0x04,
        0x77, 0xf8, 0xb5, 0xa3, 0x00, 0x00, 0x00, 0x09, 0x70, 0x48, 0x59, 0x73, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x4f, 0x25, 0xc4, 0xd6, 0x00, 0x00, 0x00, 0x7b, 0x49,
        0x44, 0x41, 0x54, 0x78, 0x9c, 0x45, 0xce, 0x51, 0x0d, 0xc2, 0x40, 0x14, 0x44, 0xd1, 0x53,
        0x82, 0x81, 0x67, 0x61, 0x2d, 0xd4, 0x42, 0x2b, 0x01, 0x0b, 0x58, 0x00, 0x09, 0x20, 0x81,
        0x4a, 0xc0, 0xc2, 0x56, 0x02, 0x2b, 0xa1, 0x2b, 0xa1, 0x95, 0xb0, 0x7c, 0x34, 0x85, 0xf9,
        0x99, 0x4c, 0x36, 0xb9, 0xb9, 0x5d, 0x43, 0x30, 0x90, 0xd8, 0xa8, 0xcc, 0x70, 0x16, 0x7c,
        0xcc, 0xa1, 0x62, 0x3f, 0x4c, 0xdc, 0x69, 0x17, 0x79, 0xdd, 0x2b, 0x5b, 0xde, 0x7d, 0x8b,
        0x35, 0x6b, 0xc9, 0x49, 0x52, 0x30, 0x5f, 0xf3, 0xe8, 0x36, 0xf6, 0xdb, 0xfc, 0x50, 0x5d,
        0x0b, 0x47, 0x6a, 0x44, 0x8d, 0x10, 0xc7, 0x3e, 0x50, 0x83, 0xe5, 0x45, 0x7d, 0xfc, 0x50,
        0x5d, 0x0b, 0xb2, 0x12, 0xca, 0x90, 0xd8, 0xa8, 0xcc, 0x70, 0x16, 0x7c, 0xcc, 0xa1, 0x62,
        0x3f, 0x4c, 0x2a, 0xb0, 0x2f, 0xd0, 0x9b, 0xb3, 0xa8, 0x90, 0x00, 0x00, 0x00, 0x00, 0x49,
        0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const Outcome refused = Read(incompleteCode, PngReader::Own);
    EXPECT_NE(refused.error.find("IDAT chunk: IDAT stream error"), std::string::npos)
        << refused.error;
    EXPECT_EQ(refused, Read(incompleteCode, PngReader::Libspng));
}

// ---- Huffman codes written here, as a damaged or unusual encoder may write them ----

// Writes bits from the lowest up, as deflate packs them.
class BitWriter {
  public:
    void Put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) PutBit((value >> i) & 1);
    }
    // A Huffman code goes from its highest bit down.
    void PutCode(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
    }
    Bytes Done() { return std::move(m_bytes); }

  private:
    void PutBit(std::uint32_t bit) {
        if (m_used == 0) m_bytes.push_back(0);
        m_bytes.back() = static_cast<std::uint8_t>(m_bytes.back() | (bit << m_used));
        m_used = (m_used + 1) % 8;
    }
    Bytes m_bytes;
    int m_used = 0;
};

// The canonical codes of the lengths (0: no code), whether or not they fill the code space.
std::vector<std::uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
    std::vector<std::uint32_t> codes(lengths.size());
    std::uint32_t next = 0;
    for (int length = 1; length <= 15; ++length) {
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == length) codes[s] = next++;
        }
        next <<= 1;
    }
    return codes;
}

struct Codes {
    const char* name;
    std::vector<int> codeLengths;  // of the 19 code length symbols, in symbol order
    std::vector<int> literals;     // of the 257 literals and the end of block
    std::vector<int> distances;    // of the distance codes, at least one
    bool read;                     // whether libspng reads the picture
};

void PrintTo(const Codes& c, std::ostream* os) {
    *os << c.name;
}

// A zlib stream of one final block with these codes: every byte of `raw` a literal.
Bytes Deflate(const Bytes& raw, const Codes& c) {
    BitWriter out;
    out.Put(1, 1);  // the final block
    out.Put(2, 2);  // with codes of its own
    out.Put(0, 5);  // 257 literal and length codes
    out.Put(static_cast<std::uint32_t>(c.distances.size() - 1), 5);
    out.Put(15, 4);  // 19 code length codes
    for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}) {
        out.Put(static_cast<std::uint32_t>(c.codeLengths[static_cast<std::size_t>(symbol)]), 3);
    }
    const std::vector<std::uint32_t> lengthCodes = CanonicalCodes(c.codeLengths);
    std::vector<int> lengths = c.literals;
    lengths.insert(lengths.end(), c.distances.begin(), c.distances.end());
    for (int length : lengths) {
        const auto l = static_cast<std::size_t>(length);
        out.PutCode(lengthCodes[l], c.codeLengths[l]);
    }
    const std::vector<std::uint32_t> literalCodes = CanonicalCodes(c.literals);
    for (std::uint8_t b : raw) out.PutCode(literalCodes[b], c.literals[b]);
    out.PutCode(literalCodes[256], c.literals[256]);
    Bytes data = {0x78, 0x01};
    const Bytes block = out.Done();
    data.insert(data.end(), block.begin(), block.end());
    Put32(data, static_cast<std::uint32_t>(adler32(1, raw.data(), static_cast<uInt>(raw.size()))));
    return data;
}

// Literals of eight bits, 255 and the end of block of nine: a code that fills its space.
std::vector<int> FullLiterals() {
    std::vector<int> lengths(257, 8);
    lengths[255] = lengths[256] = 9;
    return lengths;
}

const std::vector<int> kFourBitLengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0};

class PngFastRowsCodes : public testing::TestWithParam<Codes> {};

// Pictures whose data never needs the patterns a code leaves unused: read or refused as
// libspng reads them, with the header whole in one IDAT chunk or spread over many.
TEST_P(PngFastRowsCodes, AreJudgedAsThroughLibspng) {
    if (!tiles::detail::HaveFastPngRows()) GTEST_SKIP() << "built without ISA-L";
    const Bytes head = MakePng(Made{8, 8, 0, 6, 1 << 20, false});
    const Bytes zlib = Deflate(Inflated(ZlibData(head), 1 << 16), GetParam());
    for (std::size_t piece : {zlib.size(), std::size_t{1}, std::size_t{7}}) {
        std::vector<Bytes> tail;
        for (std::size_t at = 0; at < zlib.size(); at += piece) {
            const auto from = zlib.begin() + static_cast<std::ptrdiff_t>(at);
            tail.push_back(Chunk("IDAT", Bytes(from, from + static_cast<std::ptrdiff_t>(std::min(
                                                                piece, zlib.size() - at)))));
        }
        tail.push_back(kIend);
        const Bytes png = WithTail(head, tail);
        const Outcome fast = Read(png, PngReader::Own);
        EXPECT_EQ(fast.error.empty(), GetParam().read) << fast.error << ", IDATs of " << piece;
        EXPECT_EQ(fast, Read(png, PngReader::Libspng)) << "IDATs of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    InTheBlockHeader, PngFastRowsCodes,
    testing::Values(Codes{"Full", kFourBitLengths, FullLiterals(), {1, 1}, true},
                    Codes{"OneOneBitDistance", kFourBitLengths, FullLiterals(), {1}, true},
                    Codes{"NoDistances", kFourBitLengths, FullLiterals(), {0}, true},
                    Codes{"DistancesShort", kFourBitLengths, FullLiterals(), {2}, false},
                    Codes{
                        "DistancesShortOfThree", kFourBitLengths, FullLiterals(), {2, 2, 2}, false},
                    Codes{"DistancesOver", kFourBitLengths, FullLiterals(), {1, 1, 1}, false},
                    Codes{"LiteralsShort",
                          kFourBitLengths,
                          [] {
                              std::vector<int> lengths = FullLiterals();
                              lengths[255] = 0;  // the pictures made here never hold 255
                              return lengths;
                          }(),
                          {1, 1},
                          false},
                    Codes{"CodeLengthsShort",
                          {2, 0, 3, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          FullLiterals(),
                          {1, 1},
                          false}),
    [](const testing::TestParamInfo<Codes>& row) { return std::string(row.param.name); });

// The outcome with a refusal's words dropped. Where a change damages the deflate data and a
// checksum at once, which fault a reader meets first depends on how far ahead it inflates and
// on where each inflater notices damage: both refuse, not always in the same words.
Outcome Fate(Outcome outcome) {
    if (!outcome.error.empty()) outcome.error = "refused";
    return outcome;
}

// Every single-byte change and every cut of small pictures: both readers agree on each.
TEST(PngFastRows, DamagedCopiesHaveTheSameOutcomeAsThroughLibspng) {
    if (!tiles::detail::HaveFastPngRows()) GTEST_SKIP() << "built without ISA-L";
    for (const Made& made : {Made{6, 4, 2, 6, 40, true}, Made{5, 5, 3, 6, 1 << 20, false}}) {
        const Bytes good = MakePng(made);
        for (std::size_t at = 0; at < good.size(); ++at) {
            for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
                Bytes damaged = good;
                damaged[at] ^= flip;
                EXPECT_EQ(Fate(Read(damaged, PngReader::Own)),
                          Fate(Read(damaged, PngReader::Libspng)))
                    << "byte " << at << " ^ " << int{flip};
            }
            const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at));
            EXPECT_EQ(Read(cut, PngReader::Own), Read(cut, PngReader::Libspng)) << "cut at " << at;
        }
    }
}

}  // namespace
