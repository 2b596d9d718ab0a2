// corvane-cli: the command line for build scripts. It links the conversion core and no GUI
// toolkit, so that it starts in a few milliseconds.
#include <CLI/CLI.hpp>

#include <iostream>
#include <new>
#include <string_view>

#include "cli/decode.h"
#include "cli/generate.h"
#include "cli/options.h"

namespace {

constexpr const char* kVersion = "Corvane Version 1.0 (1.0.0.1)";

// Arguments that no option took: unknown options and surplus names, one problem each.
void AddLeftovers(const CLI::App& command, std::vector<std::string>& problems) {
    for (const std::string& arg : command.remaining()) {
        if (arg.size() > 1 && arg[0] == '-')
            problems.push_back("unknown option " + cli::QuotePath(arg));
        else
            problems.push_back("unexpected argument " + cli::QuoteValue(arg));
    }
}

// CLI11 stops at a few faults before the values reach us; these say the same in our words.
std::string DescribeParseError(const CLI::ParseError& e) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        // "--x-tiles: 1 required N missing" and the like: the option is the text before ':'.
        const std::string option = what.substr(0, what.find(':'));
        if (what.find("missing") != what.npos) return "option " + option + " needs a value";
        return "option " + option + " takes no value";
    }
    if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
        // "Could not convert: --sample = true,foo": only switches get here, values being strings.
        const std::size_t from = what.find(": "), to = what.find(" = ");
        if (from != what.npos && to != what.npos && to > from)
            return "option " + what.substr(from + 2, to - from - 2) +
                   " is a switch and takes no value";
        return "a switch was given a value";
    }
    return "the command line cannot be read: " + cli::QuotePath(what);
}

int Main(int argc, char** argv) {
    CLI::App app("Corvane: pictures to 2-bit-per-pixel 16 \u00d7 16 tile data", cli::kProgram);
    app.set_help_flag("-h,--help", "show this help");
    bool version = false;
    app.add_flag("-V,--version", version, "show the version");
    app.allow_extras();
    app.require_subcommand(0, 1);  // a picture called "decode" is a picture

    // Only the command that runs gets its options: declaring the other's takes a good part of a
    // small conversion's start. Its name stays, so the words of a command line parse alike.
    const std::string_view named = argc > 1 ? argv[1] : "";
    cli::GenerateCommand generate;
    CLI::App* generateCommand = generate.Declare(app, named != "decode");
    cli::DecodeCommand decode;
    CLI::App* decodeCommand = decode.Declare(app, named != "generate");
    // "help" takes everything after it as the topic, so that "help decode" names decode.
    CLI::App* helpCommand =
        app.add_subcommand("help", "Show the help of corvane-cli or of a command");
    helpCommand->prefix_command();

    const std::string topUsage = std::string(cli::kProgram) + " generate|decode|help [OPTIONS] ...";
    auto topHelp = [&] {
        return "Usage: " + topUsage + "\n\n" + app.get_description() +
               "\n\nCommands:\n"
               "  generate   " +
               generateCommand->get_description() +
               "\n"
               "  decode     " +
               decodeCommand->get_description() +
               "\n"
               "  help       " +
               helpCommand->get_description() +
               "\n\n"
               "Options:\n"
               "  -h, --help     show this help\n"
               "  -V, --version  show the version\n\n"
               "Run '" +
               cli::kProgram +
               " help COMMAND' for the options of a command.\n\n"
               "Output files are replaced only when the whole command succeeds. Standard output\n"
               "(-), pipes, terminals and devices are written through as the bytes come; a\n"
               "failure after bytes went out is reported by the exit status and a message.\n";
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        if (generateCommand->parsed())
            std::cout << generate.Help(*generateCommand);
        else if (decodeCommand->parsed())
            std::cout << decode.Help(*decodeCommand);
        else
            std::cout << topHelp();
        return 0;
    } catch (const CLI::ParseError& e) {
        return cli::ReportUsage({DescribeParseError(e)});
    }

    std::vector<std::string> problems;
    AddLeftovers(app, problems);
    if (version && problems.empty()) {
        std::cout << kVersion << std::endl;
        return 0;
    }
    if (helpCommand->parsed()) {
        const std::vector<std::string> helpTopic = helpCommand->remaining();
        if (helpTopic.size() > 1) problems.push_back("help takes one command name");
        if (!problems.empty()) return cli::ReportUsage(problems);
        const std::string topic = helpTopic.empty() ? "" : helpTopic.front();
        if (topic == "generate") {
            std::cout << generate.Help(*generateCommand);
        } else if (topic == "decode") {
            std::cout << decode.Help(*decodeCommand);
        } else if (topic.empty() || topic == "help") {
            std::cout << topHelp();
        } else {
            return cli::ReportUsage(
                {"unknown command " + cli::QuoteValue(topic) + " (generate or decode)"});
        }
        return 0;
    }
    if (generateCommand->parsed()) {
        AddLeftovers(*generateCommand, problems);
        for (std::string& p : generate.Check()) problems.push_back(std::move(p));
        if (!problems.empty()) return cli::ReportUsage(problems);
        return generate.Execute();
    }
    if (decodeCommand->parsed()) {
        AddLeftovers(*decodeCommand, problems);
        for (std::string& p : decode.Check()) problems.push_back(std::move(p));
        if (!problems.empty()) return cli::ReportUsage(problems);
        return decode.Execute();
    }
    if (problems.empty())
        problems.push_back("no command given (generate, decode or help)");
    else if (!app.remaining().empty() && app.remaining().front()[0] != '-')
        problems.front() = "unknown command " + cli::QuoteValue(app.remaining().front()) +
                           " (generate, decode or help)";
    return cli::ReportUsage(problems);
}

void ReportOutOfMemory() {
    cli::ReportMessage(
        "out of memory: the work needs more memory than is available; a smaller grid, a lower "
        "--max-pixels or --max-memory keeps it within bounds");
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing escapes as an abort: a fault that no one expected is still one line and status 1.
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    } catch (const std::length_error&) {  // a size no vector can hold: the same, sooner
        ReportOutOfMemory();
    } catch (const std::exception& e) {
        cli::ReportMessage(std::string("internal error: ") + e.what());
    }
    return cli::kExitFailure;
}
