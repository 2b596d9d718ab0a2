/*
 * Adds every output to one set, reporting each path that fails, then writes the data and commits
 * once.
 */
#include "cli/output.h"

#include <memory>

#include "cli/options.h"
#include "tiles/write/output_file.h"

namespace cli {

bool WriteOutputs(const std::vector<Output>& outputs) {
    tiles::OutputSet set;
    std::vector<tiles::OutputFile*> files;
    bool ok = true;
    for (const Output& output : outputs) {
        try {
            files.push_back(&set.Add(output.path));
        } catch (const tiles::FileError& e) {
            ReportFileError(e);
            ok = false;
        }
    }
    // A failed Add leaves no entry in files, so only past this return does files[i] match
    // outputs[i].
    if (!ok) return false;
    try {
        for (std::size_t i = 0; i < outputs.size(); ++i) files[i]->Write(outputs[i].data);
        // Reached only when no Write threw; the first write error skips the rest.
        set.Commit();
    } catch (const tiles::FileError& e) {
        ReportFileError(e);
        return false;
    }
    return true;
}

}  // namespace cli
