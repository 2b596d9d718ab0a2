#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/options.h"
#include "tiles/errors.h"
#include "tiles/file_io.h"

namespace cli {

namespace {

bool WriteStdout(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ReportError("<standard output>", "cannot write", std::strerror(n < 0 ? errno : EIO));
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool WriteOutput(const std::string& path, std::string_view data) {
    if (path == "-") return WriteStdout(data);
    try {
        tiles::ReplaceFileContents(path, data);
        return true;
    } catch (const tiles::FileError& e) {
        ReportError(path, tiles::FileErrorMessage(e),
                    e.sysErrno ? std::strerror(e.sysErrno) : std::string());
        return false;
    }
}

}  // namespace cli
