// corvane-cli: the command line for build scripts. It links the conversion core and no GUI
// toolkit, so that it starts in a few milliseconds.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_files.h"
#include "cli/options.h"
#include "cli/program.h"
#include "corvane_version.h"
#include "tiles/write/interrupts.h"

namespace {

constexpr const char* kVersion = CORVANE_VERSION_LINE;

// A command line's words, sorted: the program's own options come before the command's name, and
// the command takes every word after it (a picture called "decode" is a picture); "help" takes
// them as its topic.
struct Split {
    std::string_view commandName;
    std::vector<cli::Word> before, after;
};

Split SplitAtCommand(const std::vector<cli::Word>& words) {
    std::size_t named = 0;
    while (named < words.size() && words[named].text != "generate" &&
           words[named].text != "decode" && words[named].text != "help") {
        if (words[named].text == "--") named = words.size() - 1;  // the rest are no command's
        ++named;
    }
    Split split;
    if (named < words.size()) split.commandName = words[named].text;
    split.before.assign(words.begin(), words.begin() + std::ptrdiff_t(named));
    split.after.assign(words.begin() + std::ptrdiff_t(std::min(named + 1, words.size())),
                       words.end());
    return split;
}

// help [COMMAND]
int RunHelp(cli::Program& program, const Split& split, std::vector<std::string>& problems) {
    if (split.after.size() > 1) problems.push_back("help takes one command name");
    if (!problems.empty()) return cli::ReportUsage(problems);
    const std::string topic = split.after.empty() ? "" : split.after.front().text;
    if (topic == "generate") {
        cli::PrintToOutput(program.generate.Help(program.generateCommand));
    } else if (topic == "decode") {
        cli::PrintToOutput(program.decode.Help(program.decodeCommand));
    } else if (topic.empty() || topic == "help" || topic == "-h" || topic == "--help") {
        cli::PrintToOutput(program.Help());
    } else {
        return cli::ReportUsage(
            {"unknown command " + cli::QuoteValue(topic) + " (generate, decode or help)"});
    }
    return 0;
}

// A command's leftovers and its checks; then the command, when nothing is wrong.
template <typename Options>
int RunCommand(const cli::Command& command, Options& options, std::vector<std::string>& problems) {
    for (std::string& p : command.LeftoverProblems()) problems.push_back(std::move(p));
    for (std::string& p : options.Check()) problems.push_back(std::move(p));
    if (!problems.empty()) return cli::ReportUsage(problems);
    return options.Execute();
}

// No command, or a word that is none.
int NoCommand(const cli::Program& program, std::vector<std::string>& problems) {
    const std::vector<std::string>& leftovers = program.top.Leftovers();
    if (problems.empty())
        problems.push_back("no command given (generate, decode or help)");
    else if (!leftovers.empty() && leftovers.front()[0] != '-')
        problems.front() =
            "unknown command " + cli::QuoteValue(leftovers.front()) + " (generate, decode or help)";
    return cli::ReportUsage(problems);
}

int Main(int argc, char** argv) {
    cli::Program program;
    // Option files are read first: "@FILE" stands for its words wherever it is.
    std::vector<cli::Word> expanded;
    try {
        expanded = cli::ExpandOptionFiles(
            std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    } catch (const cli::Failure& e) {
        if (e.status == cli::kExitUsage) return cli::ReportUsage({e.what()});
        cli::ReportMessage(e.what());
        return e.status;
    }
    const Split split = SplitAtCommand(expanded);
    cli::Command* command = program.CommandNamed(split.commandName);
    std::vector<std::string> problems = program.top.Parse(split.before);
    if (command != nullptr)
        for (std::string& p : command->Parse(split.after)) problems.push_back(std::move(p));
    program.generate.words = split.after;

    if (problems.empty() && (program.top.HelpAsked() || (command && command->HelpAsked()))) {
        if (command == &program.generateCommand)
            cli::PrintToOutput(program.generate.Help(program.generateCommand));
        else if (command == &program.decodeCommand)
            cli::PrintToOutput(program.decode.Help(program.decodeCommand));
        else
            cli::PrintToOutput(program.Help());
        return 0;
    }
    for (std::string& p : program.top.LeftoverProblems()) problems.push_back(std::move(p));
    if (program.version && problems.empty()) {
        cli::PrintToOutput(std::string(kVersion) + "\n");
        return 0;
    }
    if (split.commandName == "help") return RunHelp(program, split, problems);
    if (command == &program.generateCommand)
        return RunCommand(program.generateCommand, program.generate, problems);
    if (command == &program.decodeCommand)
        return RunCommand(program.decodeCommand, program.decode, problems);
    return NoCommand(program, problems);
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
