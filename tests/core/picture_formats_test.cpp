// The table of picture formats: each signature recognises the pictures of its format and no
// other, the table says truly which formats are read whole, and the files the build makes from
// the table (completions, manual pages) and the README list what it lists.
#include "tiles/picture_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tiles/read/open_picture.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Start(const std::string& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::string Recognised(const std::string& start) {
    const tiles::InputFormat* format = tiles::FormatBySignature(Start(start));
    return format != nullptr ? std::string(format->name) : "none";
}

// The format a picture file is expected to be, by its extension.
std::string FormatByExtension(const fs::path& path) {
    std::string extension = path.extension().string().substr(1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const tiles::InputFormat& format : tiles::InputFormats())
        if (std::ranges::find(format.extensions, extension) != format.extensions.end())
            return std::string(format.name);
    return "none";
}

// The test pictures: every fixture and every corpus file that is a good picture.
std::vector<fs::path> Pictures() {
    std::vector<fs::path> pictures;
    for (const fs::directory_entry& entry : fs::directory_iterator(CORVANE_FIXTURES "/pictures"))
        pictures.push_back(entry.path());
    std::istringstream expect(ReadText(CORVANE_CORPORA "/EXPECT.tsv"));
    for (std::string line; std::getline(expect, line);) {
        std::istringstream fields(line);
        std::string file, kind, outcome;
        std::getline(fields, file, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, outcome, '\t');
        if (outcome == "ok") pictures.push_back(fs::path(CORVANE_CORPORA) / file);
    }
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

TEST(InputFormats, EachPictureIsRecognisedByTheSignatureOfItsFormatAlone) {
    // A PNG named .bmp, to show that the content decides.
    const std::map<std::string, std::string> misnamed = {{"png-named.bmp", "PNG"}};
    std::map<std::string, int> seen;
    for (const fs::path& path : Pictures()) {
        const std::string bytes = ReadText(path).substr(0, tiles::kSignatureBytes);
        std::vector<std::string> accepting;
        for (const tiles::InputFormat& format : tiles::InputFormats())
            if (format.signature(Start(bytes))) accepting.emplace_back(format.name);
        const auto named = misnamed.find(path.filename().string());
        const std::string expected =
            named != misnamed.end() ? named->second : FormatByExtension(path);
        EXPECT_EQ(accepting, std::vector<std::string>{expected}) << path;
        ++seen[expected];
    }
    for (const tiles::InputFormat& format : tiles::InputFormats())
        EXPECT_GT(seen[std::string(format.name)], 0) << "no test picture is " << format.name;
}

TEST(InputFormats, SignaturesJudgeTheFirstBytes) {
    const struct {
        std::string start, format;
    } cases[] = {
        {"", "none"},
        {"\x89PNG\r\n\x1a\n", "PNG"},
        {"\x89PNG\r\n", "none"},  // cut short
        {"\xff\xd8\xff", "JPEG"},
        {"BM", "BMP"},
        {"GIF89a", "GIF"},
        {"GIF88a", "none"},
        {"P6\n", "PNM"},
        {"P3 ", "PNM"},  // read as PNM, then refused as unsupported
        {"P7\n", "none"},
        {"P6", "none"},
        {std::string("\0\0\2", 3), "TGA"},
        {std::string("\0\1\1", 3), "TGA"},
        {std::string("\0\2\2", 3), "none"},
        {std::string("\0\0\0", 3), "none"},
        {"hello", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(Recognised(c.start), c.format) << c.start;
}

// A format the table says is read whole never gives a source that decodes as it reads, and each
// format read as rows has a test picture that does.
TEST(InputFormats, TheTableSaysHowEachFormatIsRead) {
    std::map<std::string, bool> streamed;
    for (const fs::path& path : Pictures()) {
        std::unique_ptr<tiles::PictureSource> source;
        try {
            source = tiles::OpenPicture(path.string(), {});
        } catch (const tiles::LoadError&) {
            continue;  // the fixtures of refused variants
        }
        const tiles::InputFormat* format =
            tiles::FormatBySignature(Start(ReadText(path).substr(0, tiles::kSignatureBytes)));
        ASSERT_NE(format, nullptr) << path;
        if (format->reading == tiles::Reading::Whole) {
            EXPECT_FALSE(source->Streams()) << path;
        }
        streamed[std::string(format->name)] |= source->Streams();
    }
    for (const tiles::InputFormat& format : tiles::InputFormats()) {
        EXPECT_EQ(streamed[std::string(format.name)], format.reading == tiles::Reading::Rows)
            << format.name;
        EXPECT_EQ(format.rowLayouts.empty(), format.reading == tiles::Reading::Whole)
            << format.name;
    }
}

TEST(InputFormats, ListsAreMadeFromTheTable) {
    EXPECT_EQ(tiles::PictureFormatNames(), "BMP, JPEG, PNG, GIF, TGA or PNM");
    EXPECT_EQ(tiles::PictureFormatNames(true), "BMP, GIF, JPEG, PNG, PNM or TGA");
    EXPECT_EQ(tiles::PicturePatterns(";"),
              "*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.gif;*.tga;*.pnm;*.pgm;*.ppm");
    EXPECT_EQ(tiles::PictureExtensionAlternatives(),
              "bmp|jpg|jpeg|jpe|jfif|png|gif|tga|pnm|pgm|ppm|"
              "BMP|JPG|JPEG|JPE|JFIF|PNG|GIF|TGA|PNM|PGM|PPM");
    EXPECT_EQ(tiles::PictureMimeTypes(),
              "image/bmp;image/jpeg;image/png;image/gif;image/x-tga;image/x-portable-anymap;"
              "image/x-portable-graymap;image/x-portable-pixmap;");
    EXPECT_EQ(tiles::FillPictureLists("(@PICTURE_FORMATS@) @PICTURE_FORMATS@ @PICTURE_OTHER@"),
              "(BMP, JPEG, PNG, GIF, TGA or PNM) BMP, JPEG, PNG, GIF, TGA or PNM @PICTURE_OTHER@");
}

// The files the build fills from the table say what the table says, and have nothing left to
// fill; the README, written by hand, agrees with them.
TEST(InputFormats, GeneratedFilesAndTheReadmeListTheTable) {
    const fs::path built = CORVANE_BINARY_DIR;
    const std::string names = tiles::PictureFormatNames();
    const std::string extensions = tiles::PictureExtensionAlternatives();
    const struct {
        fs::path file;
        std::string says;
    } cases[] = {
        {built / "completions/corvane-cli.bash", "'" + extensions + "'"},
        {built / "completions/_corvane-cli", "\"*.(" + extensions + ")(-.)\""},
        {built / "man/corvane-cli.1", "(" + names + ", recognised by its content"},
        {built / "man/corvane.1", "It reads " + names + " pictures"},
        {built / "res/org.example.Corvane.desktop",
         "\nMimeType=" + tiles::PictureMimeTypes() + "\n"},
        {fs::path(CORVANE_SOURCE_DIR) / "README.md", "`PICTURE` is a " + names + " file"},
        {fs::path(CORVANE_SOURCE_DIR) / "README.md", "(`" + tiles::PicturePatterns(";") + "`)"},
    };
    for (const auto& c : cases) {
        const std::string text = ReadText(c.file);
        EXPECT_NE(text.find(c.says), std::string::npos) << c.file << " does not say " << c.says;
        EXPECT_EQ(text.find("@PICTURE_"), std::string::npos) << c.file;
    }
}

}  // namespace
