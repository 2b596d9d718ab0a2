// corvane-cli: the command line for build scripts. It links the conversion core and no GUI
// toolkit, so that it starts in a few milliseconds.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/decode.h"
#include "cli/generate.h"
#include "cli/options.h"

int main(int argc, char** argv) {
    CLI::App app("Corvane: pictures to 2-bit-per-pixel 16 \u00d7 16 tile data", cli::kProgram);
    app.set_version_flag("--version", "Corvane Version 1.0 (1.0.0.1)");
    app.require_subcommand(1);
    app.footer(
        "Output files are replaced only when the whole command succeeds. Standard output (-), "
        "pipes, terminals and devices are written through as the bytes come; a failure after "
        "bytes went out is reported by the exit status and a message.");

    cli::GenerateCommand generate;
    const CLI::App* generateCommand = generate.Declare(app);
    cli::DecodeCommand decode;
    const CLI::App* decodeCommand = decode.Declare(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return cli::ReportUsage({e.what()});
    }
    if (generateCommand->parsed()) return generate.Run();
    if (decodeCommand->parsed()) return decode.Run();
    return 0;
}
