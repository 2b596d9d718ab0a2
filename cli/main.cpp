// corvane-cli: the command line for build scripts. It links the conversion core and no GUI
// toolkit, so that it starts in a few milliseconds.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/decode.h"
#include "cli/generate.h"
#include "cli/option_files.h"
#include "cli/options.h"
#include "corvane_version.h"
#include "tiles/write/interrupts.h"

namespace {

constexpr const char* kVersion = CORVANE_VERSION_LINE;

// Arguments that no option took: unknown options and surplus names, one problem each.
void AddLeftovers(const cli::Command& command, std::vector<std::string>& problems) {
    for (const std::string& arg : command.Leftovers()) {
        if (arg.size() > 1 && arg[0] == '-') {
            const std::string meant = command.Suggestion(arg);
            problems.push_back("unknown option " + cli::QuotePath(arg) +
                               (meant.empty() ? "" : " (did you mean " + meant + "?)"));
        } else
            problems.push_back("unexpected argument " + cli::QuoteValue(arg));
    }
}

// A file or folder option given an empty name (a '' or, in a Makefile, an empty variable) would
// write or read nothing and still succeed: it is refused like any other bad value.
void AddEmptyNames(const cli::Command& command, std::vector<std::string>& problems) {
    for (const cli::Option& option : command.Options()) {
        // --listing alone is a batch's DIR/NAME.txt; without --out-dir it is refused for that.
        if (option.positional || option.IsSwitch() || option.valueOptional || option.count == 0)
            continue;
        if (option.valueName != "FILE" && option.valueName != "DIR") continue;
        if (option.value != nullptr && option.value->empty())
            problems.push_back("invalid value for " + option.Name() + ": '' (" +
                               (option.valueName == "DIR" ? "a folder name" : "a file name") + ")");
    }
}

int Main(int argc, char** argv) {
    cli::Command program(cli::kProgram,
                         "Corvane: pictures to 2-bit-per-pixel 16 \u00d7 16 tile data");
    bool version = false;
    program.AddSwitch("-V,--version", version, "show the version");
    cli::Command generateCommand("generate",
                                 "Convert a picture into 2-bit tile data and its quat listing");
    cli::GenerateCommand generate;
    generate.Declare(generateCommand);
    cli::Command decodeCommand("decode", "Turn a .dat tile data file back into a picture");
    cli::DecodeCommand decode;
    decode.Declare(decodeCommand);
    const std::string helpDescription = "Show the help of corvane-cli or of a command";

    // Option files are read first: "@FILE" stands for its words wherever it is.
    cli::OptionFileError fileError;
    const auto expanded = cli::ExpandOptionFiles(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), fileError);
    if (!expanded) {
        if (fileError.status == cli::kExitUsage) return cli::ReportUsage({fileError.message});
        cli::ReportMessage(fileError.message);
        return fileError.status;
    }

    // The program's own options come before the command's name, and the command takes every word
    // after it: a picture called "decode" is a picture. "help" takes them as its topic.
    const std::vector<std::string_view> words(expanded->begin(), expanded->end());
    std::size_t named = 0;
    while (named < words.size() && words[named] != "generate" && words[named] != "decode" &&
           words[named] != "help") {
        if (words[named] == "--") named = words.size() - 1;  // the rest are no command's
        ++named;
    }
    const std::string_view commandName = named < words.size() ? words[named] : "";
    const std::vector<std::string_view> before(words.begin(), words.begin() + named);
    const std::vector<std::string_view> after(words.begin() + std::min(named + 1, words.size()),
                                              words.end());
    cli::Command* command = commandName == "generate" ? &generateCommand
                            : commandName == "decode" ? &decodeCommand
                                                      : nullptr;

    std::vector<std::string> problems = program.Parse(before);
    if (command != nullptr) {
        for (std::string& p : command->Parse(after)) problems.push_back(std::move(p));
    }
    generate.words.assign(after.begin(), after.end());

    const std::string topUsage = std::string(cli::kProgram) + " generate|decode|help [OPTIONS] ...";
    auto topHelp = [&] {
        return "Usage: " + topUsage + "\n\n" + program.Description() +
               "\n\nCommands:\n"
               "  generate   " +
               generateCommand.Description() +
               "\n"
               "  decode     " +
               decodeCommand.Description() +
               "\n"
               "  help       " +
               helpDescription +
               "\n\n"
               "Options:\n"
               "  -h, --help     show this help\n"
               "  -V, --version  show the version\n\n"
               "Run '" +
               cli::kProgram +
               " help COMMAND' for the options of a command.\n\n"
               "Output files are replaced only when the whole command succeeds. Standard output\n"
               "(-), pipes, terminals and devices are written through as the bytes come; a\n"
               "failure after bytes went out is reported by the exit status and a message.\n"
               "@FILE anywhere stands for the options and arguments in FILE, one a line.\n";
    };
    if (problems.empty() && (program.HelpAsked() || (command != nullptr && command->HelpAsked()))) {
        if (command == &generateCommand)
            cli::PrintToOutput(generate.Help(generateCommand));
        else if (command == &decodeCommand)
            cli::PrintToOutput(decode.Help(decodeCommand));
        else
            cli::PrintToOutput(topHelp());
        return 0;
    }

    AddLeftovers(program, problems);
    if (version && problems.empty()) {
        cli::PrintToOutput(std::string(kVersion) + "\n");
        return 0;
    }
    if (commandName == "help") {
        if (after.size() > 1) problems.push_back("help takes one command name");
        if (!problems.empty()) return cli::ReportUsage(problems);
        const std::string_view topic = after.empty() ? "" : after.front();
        if (topic == "generate") {
            cli::PrintToOutput(generate.Help(generateCommand));
        } else if (topic == "decode") {
            cli::PrintToOutput(decode.Help(decodeCommand));
        } else if (topic.empty() || topic == "help" || topic == "-h" || topic == "--help") {
            cli::PrintToOutput(topHelp());
        } else {
            return cli::ReportUsage({"unknown command " + cli::QuoteValue(std::string(topic)) +
                                     " (generate or decode)"});
        }
        return 0;
    }
    if (command == &generateCommand) {
        AddLeftovers(generateCommand, problems);
        AddEmptyNames(generateCommand, problems);
        for (std::string& p : generate.Check()) problems.push_back(std::move(p));
        if (!problems.empty()) return cli::ReportUsage(problems);
        return generate.Execute();
    }
    if (command == &decodeCommand) {
        AddLeftovers(decodeCommand, problems);
        AddEmptyNames(decodeCommand, problems);
        for (std::string& p : decode.Check()) problems.push_back(std::move(p));
        if (!problems.empty()) return cli::ReportUsage(problems);
        return decode.Execute();
    }
    const std::vector<std::string>& leftovers = program.Leftovers();
    if (problems.empty())
        problems.push_back("no command given (generate, decode or help)");
    else if (!leftovers.empty() && leftovers.front()[0] != '-')
        problems.front() =
            "unknown command " + cli::QuoteValue(leftovers.front()) + " (generate, decode or help)";
    return cli::ReportUsage(problems);
}

void ReportOutOfMemory() {
    cli::ReportMessage(
        "out of memory: the work needs more memory than is available; a smaller grid, a lower "
        "--max-pixels or --max-memory keeps it within bounds");
}

}  // namespace

int main(int argc, char** argv) {
    // Before any output exists: a signal that ends the run removes what it staged.
    tiles::InstallInterruptCleanup();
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
