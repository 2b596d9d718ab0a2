/*
 * Turns the bytes of a palette file into colours, telling the format from the content. AllColours
 * views the bytes as text lines, looks for a GIMP or JASC first line, then for lines of hex
 * digits, and falls back on the exact size of a binary colour table. ParsePaletteColours and
 * ParsePaletteFile both build on it and differ in how few colours they accept and what they do
 * with the names; the two Read functions load a file and pass its path on as the name for errors.
 * The lines are views into the caller's bytes, while the results hold their own copies.
 */
#include "tiles/read/palette_file.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "tiles/errors.h"
#include "tiles/palette_grid.h"
#include "tiles/read/whole_file.h"

namespace tiles {

namespace {

using Cause = LoadError::Cause;

constexpr std::size_t kActSize = 768;         // 256 RGB triples
constexpr std::size_t kActSizeCounted = 772;  // then a big-endian count and transparent index
constexpr std::uint64_t kMaxPaletteFile = 1 << 20;

// The casts to unsigned char matter: isspace is undefined for a negative char, which a byte above
// 127 may be. Trimming also takes off the carriage return that Lines leaves on files with CRLF
// endings.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Blank lines are kept, so that index i is line i + 1 in the error messages. A newline at the very
// end adds no empty line, and empty text gives no lines.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == text.npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "R G B" with each 0-255 at the start of a line; the rest (a colour's name) is ignored.
std::optional<Color> ParseTriple(std::string_view line) {
    int values[3];
    for (int& value : values) {
        line = Trim(line);
        // Up to four digits are taken, one more than a value may have, so that "1234" is seen as
        // too long and refused rather than split into 123 and 4. The same bound keeps value from
        // overflowing.
        std::size_t n = 0;
        value = 0;
        while (n < line.size() && n < 4 && std::isdigit(static_cast<unsigned char>(line[n])))
            value = value * 10 + (line[n++] - '0');
        if (n == 0 || n > 3 || value > 255) return std::nullopt;
        // A number must end at a space or at the line's end: "12a" is no value.
        if (n < line.size() && !std::isspace(static_cast<unsigned char>(line[n])))
            return std::nullopt;
        line.remove_prefix(n);
    }
    return MakeColor(values[0], values[1], values[2]);
}

bool IsHexColour(std::string_view s) {
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// Expects a string that IsHexColour has accepted: front() needs a character, and stoul throws when
// it finds no digits.
Color HexColour(std::string_view s) {
    if (s.front() == '#') s.remove_prefix(1);
    const unsigned long rgb = std::stoul(std::string(s), nullptr, 16);
    return MakeColor(int(rgb >> 16), int(rgb >> 8), int(rgb));
}

// The name after a GIMP palette line's "R G B", trimmed.
std::string_view EntryName(std::string_view line) {
    // Relies on ParseTriple having accepted the line, so three runs of digits are there to drop:
    // "255 0 10 Sky 2" leaves "Sky 2", its own digit untouched.
    for (int field = 0; field < 3; ++field) {
        line = Trim(line);
        while (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front())))
            line.remove_prefix(1);
    }
    return Trim(line);
}

// Text colours one a line; header lines are skipped by the caller. Throws on a line that is
// neither a colour nor blank nor a comment. names, when given, gets each colour's name.
std::vector<Color> GplColours(const std::vector<std::string_view>& lines, const std::string& name,
                              std::vector<std::string>* names = nullptr) {
    std::vector<Color> colours;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = Trim(lines[i]);
        if (line.empty() || line.front() == '#' || line.starts_with("Name:") ||
            line.starts_with("Columns:"))
            continue;
        const auto colour = ParseTriple(line);
        if (!colour)
            throw LoadError(
                Cause::Corrupt, name,
                "line " + std::to_string(i + 1) + " of the GIMP palette is no colour 'R G B'");
        colours.push_back(*colour);
        // An unnamed colour adds an empty string, which keeps names and colours in step by index.
        if (names) names->emplace_back(EntryName(line));
    }
    return colours;
}

std::vector<Color> JascColours(const std::vector<std::string_view>& lines,
                               const std::string& name) {
    if (lines.size() < 3 || Trim(lines[1]) != "0100")
        throw LoadError(Cause::Corrupt, name,
                        "the JASC palette's second line is not its version 0100");
    // At most five digits are let through, so the stoul below can neither overflow nor throw.
    const std::string_view countText = Trim(lines[2]);
    std::size_t declared = 0;
    if (countText.empty() || countText.size() > 5 ||
        !std::all_of(countText.begin(), countText.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        throw LoadError(Cause::Corrupt, name,
                        "the JASC palette's third line is not its colour count");
    declared = std::stoul(std::string(countText));
    std::vector<Color> colours;
    // The declared count is an upper bound: lines after it are not parsed, and a file that ends
    // sooner gives the colours it has.
    for (std::size_t i = 3; i < lines.size() && colours.size() < declared; ++i) {
        const std::string_view line = Trim(lines[i]);
        if (line.empty()) continue;
        const auto colour = ParseTriple(line);
        if (!colour)
            throw LoadError(
                Cause::Corrupt, name,
                "line " + std::to_string(i + 1) + " of the JASC palette is no colour 'R G B'");
        colours.push_back(*colour);
    }
    return colours;
}

// Every non-blank line a colour RRGGBB; nullopt when a line is anything else.
std::optional<std::vector<Color>> HexColours(const std::vector<std::string_view>& lines) {
    std::vector<Color> colours;
    for (std::string_view line : lines) {
        line = Trim(line);
        if (line.empty()) continue;
        // Returns nullopt instead of throwing, because the bytes may still be a binary table that
        // AllColours recognises by size.
        if (!IsHexColour(line)) return std::nullopt;
        colours.push_back(HexColour(line));
    }
    // Blank lines alone are no match either: 768 bytes of value 32 look like spaces, yet are a
    // valid table of 256 equal greys.
    if (colours.empty()) return std::nullopt;
    return colours;
}

// Needs 768 or 772 bytes. In the longer form bytes 768 and 769 give the count, so 0 and 16 mean 16
// colours; a count of 0 or above 256 is taken as the full 256.
std::vector<Color> ActColours(std::span<const std::uint8_t> bytes) {
    std::size_t count = 256;
    if (bytes.size() == kActSizeCounted) {
        count = std::size_t{bytes[768]} << 8 | bytes[769];
        if (count == 0 || count > 256) count = 256;
    }
    std::vector<Color> colours;
    for (std::size_t k = 0; k < count; ++k)
        colours.push_back(MakeColor(bytes[3 * k], bytes[3 * k + 1], bytes[3 * k + 2]));
    return colours;
}

}  // namespace

namespace {

// Every colour of the file, none when it holds none; names as GplColours gives them.
std::vector<Color> AllColours(std::span<const std::uint8_t> bytes, const std::string& name,
                              std::vector<std::string>* names) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto lines = Lines(text);
    const std::string_view first = lines.empty() ? std::string_view() : Trim(lines[0]);

    // Text is tried before size, since a text file can have a table's size by chance: 96 lines of
    // six hex digits with CRLF endings make 768 bytes. Only the GIMP branch fills names.
    std::vector<Color> colours;
    if (first == "GIMP Palette") {
        colours = GplColours(lines, name, names);
    } else if (first == "JASC-PAL") {
        colours = JascColours(lines, name);
    } else if (auto hex = HexColours(lines)) {
        colours = std::move(*hex);
    } else if (bytes.size() == kActSize || bytes.size() == kActSizeCounted) {
        colours = ActColours(bytes);
    } else {
        throw LoadError(Cause::Corrupt, name,
                        "not a palette file: expected a GIMP .gpl, a JASC .pal, an Adobe .act "
                        "(768 or 772 bytes) or a .hex file with one RRGGBB a line");
    }
    return colours;
}

}  // namespace

PaletteFileColours ParsePaletteColours(std::span<const std::uint8_t> bytes,
                                       const std::string& name) {
    PaletteFileColours found;
    found.colours = AllColours(bytes, name, &found.names);
    // Pads with empty names for the formats that give none, so that there is one name a colour.
    found.names.resize(found.colours.size());
    if (found.colours.empty())
        throw LoadError(Cause::Corrupt, name, "the palette holds no colours");
    return found;
}

PaletteFileColours ReadPaletteColours(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path, kMaxPaletteFile);
    return ParsePaletteColours(bytes, path);
}

namespace {

// Returns 0 unless the names match in full. With 8 colours, entry 5 must be "Palette 2 Color #2",
// from 5 / 4 + 1 and 5 % 4 + 1. Formats without names fail the size comparison.
int NamedPalettes(const std::vector<std::string>& names, std::size_t count) {
    if (count <= 4 || count % 4 != 0 || count / 4 > kMostPalettes || names.size() != count)
        return 0;
    for (std::size_t k = 0; k < count; ++k)
        if (names[k] !=
            "Palette " + std::to_string(k / 4 + 1) + " Color #" + std::to_string(k % 4 + 1))
            return 0;
    return static_cast<int>(count / 4);
}

}  // namespace

PaletteFileContents ParsePaletteFile(std::span<const std::uint8_t> bytes, const std::string& name) {
    std::vector<std::string> names;
    const std::vector<Color> colours = AllColours(bytes, name, &names);
    // This check must come before the copy below, which takes four colours without looking at the
    // size.
    if (colours.size() < 4)
        throw LoadError(Cause::Corrupt, name,
                        "the palette holds " + std::to_string(colours.size()) +
                            (colours.size() == 1 ? " colour" : " colours") +
                            ", and four are needed");
    PaletteFileContents contents;
    std::copy_n(colours.begin(), 4, contents.colors.begin());
    contents.all = colours;
    contents.namedPalettes = NamedPalettes(names, colours.size());
    if (colours.size() > 4)
        contents.warnings.push_back("the palette holds " + std::to_string(colours.size()) +
                                    " colours; the first four are used");
    return contents;
}

PaletteFileContents ReadPaletteFile(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path, kMaxPaletteFile);
    return ParsePaletteFile(bytes, path);
}

}  // namespace tiles
