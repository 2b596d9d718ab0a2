// Any command line, one argument a line, is parsed and checked as corvane-cli does it before
// running anything: CLI11 throws only its own parse errors, the checks report problems as text,
// and nothing else escapes, crashes or trips a sanitizer. Messages are quoted onto one line.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
    std::vector<std::string> args{cli::kProgram};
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
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());

    // The same declarations as corvane-cli's main.
    CLI::App app("fuzz", cli::kProgram);
    app.set_help_flag("-h,--help", "show this help");
    bool version = false;
    app.add_flag("-V,--version", version, "show the version");
    app.allow_extras();
    app.require_subcommand(0, 1);
    cli::GenerateCommand generate;
    CLI::App* generateCommand = generate.Declare(app);
    cli::DecodeCommand decode;
    CLI::App* decodeCommand = decode.Declare(app);
    app.add_subcommand("help", "help")->prefix_command();

    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError&) {
        return 0;  // help, or a fault that main words as a usage problem
    }
    if (generateCommand->parsed()) {
        CheckOneLine(generate.Check());
        if (generate.Help(*generateCommand).empty()) std::abort();
    }
    if (decodeCommand->parsed()) {
        CheckOneLine(decode.Check());
        if (decode.Help(*decodeCommand).empty()) std::abort();
    }
    return 0;
}
