#include "cli/batch.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "cli/options.h"
#include "tiles/paths.h"

namespace cli {

namespace {

// The outputs' NAME: the file name without folders and its last extension.
std::string OutputName(const std::string& picture) {
    const std::string stem = tiles::FileStem(picture);
    return stem.empty() ? tiles::FileName(picture) : stem;
}

// One line that rewrites itself: "[12/100] path", cleared at the end.
class Progress {
  public:
    Progress(bool shown, std::size_t total) : m_shown(shown), m_total(total) {}
    void Update(std::size_t done, const std::string& current) {
        if (!m_shown) return;
        std::string line = "\r\033[K[" + std::to_string(done) + "/" + std::to_string(m_total) +
                           "] " + QuotePath(current);
        PrintToError(line);
    }
    bool Shown() const { return m_shown; }
    void Clear() {
        if (m_shown) PrintToError("\r\033[K");
    }

  private:
    bool m_shown;
    std::size_t m_total;
};

}  // namespace

int RunBatch(const GenerateCommand& command) {
    const std::string& dir = command.outDir;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        ReportError(dir, "the output folder cannot be used", std::strerror(errno));
        return kExitFailure;
    }
    if (!S_ISDIR(st.st_mode)) {
        ReportError(dir, "the output folder cannot be used", "not a folder");
        return kExitFailure;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        ReportError(dir, "the output folder cannot be used", std::strerror(errno));
        return kExitFailure;
    }

    // Every clash is named before anything is written.
    std::map<std::string, std::string> byName;
    std::vector<std::string> problems;
    for (const std::string& picture : command.pictures) {
        const std::string name = OutputName(picture);
        auto [it, fresh] = byName.emplace(name, picture);
        if (!fresh)
            problems.push_back(QuotePath(it->second) + " and " + QuotePath(picture) +
                               " would both write " + QuotePath(dir + "/" + name + ".dat") +
                               ": rename one, or convert them in two calls");
    }
    if (!problems.empty()) return ReportUsage(problems);

    const bool listing = command.listingOption->count > 0;
    const std::size_t total = command.pictures.size();
    Progress progress(!command.quiet && ::isatty(STDERR_FILENO), total);
    SetProgressLineShown(progress.Shown());
    auto convert = [&](std::size_t i) {
        GenerateCommand one = command;
        one.outDir.clear();
        one.picture = command.pictures[i];
        const std::string base = dir + "/" + OutputName(one.picture);
        one.datPath = base + ".dat";
        one.listingPath = listing ? base + ".txt" : "";
        one.quiet = true;
        // The workers already keep the processors busy: a second thread each would only
        // make them take turns.
        one.threads = command.jobs == 1;
        return one.Convert();
    };

    // The workers share three counters: the next picture to take, and how many are done and
    // converted. A worker that dies takes only the picture it was on with it.
    struct Shared {
        std::atomic<std::size_t> next{0}, done{0}, converted{0};
    };
    void* memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    Shared local;
    Shared* shared = memory == MAP_FAILED ? &local : new (memory) Shared;
    auto work = [&] {
        for (std::size_t i; (i = shared->next.fetch_add(1)) < total;) {
            if (convert(i) == 0) shared->converted.fetch_add(1);
            shared->done.fetch_add(1);
        }
    };
    std::fflush(nullptr);  // nothing buffered is written twice, by a worker and by us
    std::vector<pid_t> workers;
    const std::size_t wanted = std::min<std::size_t>(std::size_t(command.jobs), total);
    for (std::size_t w = 0; memory != MAP_FAILED && w < wanted; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            work();
            std::fflush(nullptr);
            ::_exit(0);
        }
        if (pid < 0) break;  // fewer processes than asked: the others share the work
        workers.push_back(pid);
    }
    if (workers.empty()) work();  // no process at all: convert them here, one by one

    std::size_t shown = 0;
    while (!workers.empty()) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, progress.Shown() ? WNOHANG : 0);
        if (pid > 0) {
            workers.erase(std::remove(workers.begin(), workers.end(), pid), workers.end());
            if (WIFSIGNALED(status))
                ReportMessage(std::string("a conversion ended abnormally: ") +
                              strsignal(WTERMSIG(status)));
        } else if (pid < 0 && errno != EINTR) {
            break;
        } else if (pid == 0) {
            ::usleep(20000);
        }
        const std::size_t done = shared->done.load();
        if (done != shown)
            progress.Update(shown = done, command.pictures[std::min(done, total - 1)]);
    }
    const std::size_t failed = total - shared->converted.load();
    if (memory != MAP_FAILED) ::munmap(memory, sizeof(Shared));
    progress.Clear();
    SetProgressLineShown(false);
    if (failed > 0) {
        ReportMessage(std::to_string(failed) + " of " + std::to_string(command.pictures.size()) +
                      " pictures could not be converted");
        return kExitFailure;
    }
    if (!command.quiet)
        PrintToError("Converted " + std::to_string(command.pictures.size()) +
                     (command.pictures.size() == 1 ? " picture into " : " pictures into ") +
                     QuotePath(dir) + "\n");
    return 0;
}

}  // namespace cli
