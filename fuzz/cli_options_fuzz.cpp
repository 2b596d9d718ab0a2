// Any command line, one argument a line, is parsed and checked as corvane-cli's generate and
// decode do it before running anything: problems come back as text, one line each, and nothing
// throws, crashes or trips a sanitizer. Messages are quoted onto one line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/decode.h"
#include "cli/generate.h"
#include "cli/options.h"

namespace {

void CheckOneLine(const std::vector<std::string>& problems) {
    for (const std::string& problem : problems) {
        if (problem.empty() || problem.find('\n') != std::string::npos) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string arg;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg.push_back(static_cast<char>(data[i]));
        }
    }
    if (!arg.empty()) args.push_back(arg);
    if (args.size() > 64) return 0;
    const std::vector<std::string_view> words(args.begin(), args.end());

    // The same declarations as corvane-cli's main.
    cli::Command generateCommand("generate", "fuzz");
    cli::GenerateCommand generate;
    generate.Declare(generateCommand);
    CheckOneLine(generateCommand.Parse(words));
    CheckOneLine(generate.Check());
    if (generate.Help(generateCommand).empty()) std::abort();

    cli::Command decodeCommand("decode", "fuzz");
    cli::DecodeCommand decode;
    decode.Declare(decodeCommand);
    CheckOneLine(decodeCommand.Parse(words));
    CheckOneLine(decode.Check());
    if (decode.Help(decodeCommand).empty()) std::abort();
    return 0;
}
