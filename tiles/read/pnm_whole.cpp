// Binary PNM (P5 grey, P6 colour) with samples up to 255: the header is read and checked here,
// the pixels decoded by stb_image. The policy on sizes is in whole_decoding.h.
#include <climits>
#include <cstdint>
#include <cstring>

#include "tiles/read/stb_glue.h"
#include "tiles/read/whole_decoding.h"

namespace tiles::detail {

namespace {

using Cause = LoadError::Cause;

// Reads the next decimal field of a PNM header, skipping whitespace and # comments; p ends on
// the character after the digits.
std::int64_t ReadPnmNumber(Bytes bytes, std::size_t& p, const std::string& name) {
    for (;;) {
        if (p >= bytes.size()) Truncated(name, "the file ends inside its header");
        if (bytes[p] == '#') {
            while (p < bytes.size() && bytes[p] != '\n' && bytes[p] != '\r') ++p;
        } else if (std::strchr(" \t\r\n\v\f", bytes[p]) != nullptr && bytes[p] != 0) {
            ++p;
        } else {
            break;
        }
    }
    if (bytes[p] < '0' || bytes[p] > '9') {
        throw LoadError(Cause::Corrupt, name, "the header holds something other than a number");
    }
    std::int64_t value = 0;
    while (p < bytes.size() && bytes[p] >= '0' && bytes[p] <= '9') {
        value = value * 10 + (bytes[p++] - '0');
        if (value > INT32_MAX) throw LoadError(Cause::Corrupt, name, "a number is too large");
    }
    return value;
}

}  // namespace

WholePicture DecodePnm(Bytes bytes, const std::string& name, const Limits& limits) {
    const char kind = static_cast<char>(bytes[1]);
    if (kind != '5' && kind != '6') {
        throw LoadError(
            Cause::Unsupported, name,
            std::string("PNM type P") + kind + "; only binary grey (P5) and colour (P6) are read");
    }
    std::size_t p = 2;
    const std::int64_t width = ReadPnmNumber(bytes, p, name);
    const std::int64_t height = ReadPnmNumber(bytes, p, name);
    const std::int64_t maxValue = ReadPnmNumber(bytes, p, name);
    CheckWholePicture(width, height, kStbBytesPerPixel, bytes, name, limits);
    // stb_image neither scales samples to the maximum nor orders 16-bit samples reliably,
    // so only the common maximum of 255 is read.
    if (maxValue != 255) {
        throw LoadError(Cause::Unsupported, name,
                        "samples up to " + std::to_string(maxValue) + "; only 255 is read");
    }
    ++p;  // the single whitespace character that ends the header
    const std::uint64_t channels = kind == '6' ? 3 : 1;
    if (Remaining(bytes, p) < static_cast<std::uint64_t>(width * height) * channels) {
        Truncated(name, "the pixel data ends early");
    }
    return DecodeWithStb(bytes, name, limits);
}

}  // namespace tiles::detail
