// corvane-cli-documents: writes the files made from the option declarations, at build time.
// Usage: corvane-cli-documents bash|zsh|fish OUT
//        corvane-cli-documents man TEMPLATE OUT
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/documents.h"
#include "tiles/errors.h"
#include "tiles/read/whole_file.h"

namespace {

// The close is evaluated before the && so that the file is closed even after a short write. Its
// result counts too, because buffered bytes may fail to reach the disk until then.
bool Write(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "corvane-cli-documents: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const cli::Program program;
    std::string text;
    if (args.size() == 2 && args[0] == "bash") {
        text = cli::BashCompletion(program);
    } else if (args.size() == 2 && args[0] == "zsh") {
        text = cli::ZshCompletion(program);
    } else if (args.size() == 2 && args[0] == "fish") {
        text = cli::FishCompletion(program);
    } else if (args.size() == 3 && args[0] == "man") {
        std::vector<std::uint8_t> bytes;
        try {
            bytes = tiles::ReadWholeFile(args[1], 1 << 20);
        } catch (const tiles::FileError& e) {
            return Fail(e.what());
        }
        // The template's path is put in front of a Failure here, while the message of a FileError
        // above is passed on as it comes.
        try {
            text = cli::ManualPage(
                program,
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const cli::Failure& e) {
            return Fail(args[1] + ": " + e.what());
        }
    } else {
        return Fail("usage: corvane-cli-documents bash|zsh|fish OUT, or man TEMPLATE OUT");
    }
    // The text is complete before the output is opened, which matters because opening with "wb"
    // empties the file: a wrong template or usage leaves an earlier output as it was.
    if (!Write(args.back(), text)) return Fail(args.back() + ": cannot be written");
    return 0;
}
