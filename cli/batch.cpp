#include "cli/batch.h"

#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/option_files.h"
#include "cli/options.h"
#include "cli/shared_tiles.h"
#include "tiles/paths.h"
#include "tiles/write/output_file.h"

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

// Makes dir and the folders above it that are missing, as mkdir -p does. Returns errno, 0 when
// all are there.
int MakeFolders(const std::string& dir) {
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) return 0;
    }
}

// A picture's own settings: the command line's options, then those of its sidecar, which win.
struct PictureSettings {
    std::string sidecar;  // its path
    std::unique_ptr<Command> parsed;
    std::unique_ptr<GenerateCommand> command;
};

// The problems of a sidecar read alone, one line each, starting with its place: what the
// command line's own parsing says (unknown options with their suggestion, values missing), the
// pictures it names, and the options that belong to the command line.
// colours tells whether it gives the colours.
std::vector<std::string> SidecarAloneProblems(const std::vector<Word>& words, bool& colours) {
    Command alone("generate", "");
    GenerateCommand settings;
    settings.Declare(alone);
    std::vector<std::string> problems = alone.Parse(words);
    colours = alone.Given("--palette") || alone.Given("--palette-file");
    const std::vector<std::string>& places = alone.LeftoverPlaces();
    for (std::size_t i = 0; i < alone.Leftovers().size(); ++i) {
        const std::string& word = alone.Leftovers()[i];
        if (word.size() <= 1 || word[0] != '-')
            problems.push_back(places[i] + "a sidecar names no picture: " + QuoteValue(word));
    }
    for (std::string& p : alone.LeftoverProblems())
        if (p.find("unexpected argument") == std::string::npos) problems.push_back(std::move(p));
    for (const Option& option : alone.Options()) {
        if (option.positional)
            for (std::size_t i = 0; i < settings.pictures.size(); ++i)
                problems.push_back(option.places[i] + "a sidecar names no picture: " +
                                   QuoteValue(settings.pictures[i]));
        if (option.count > 0 && (option.Name() == "--out-dir" || option.Name() == "--jobs" ||
                                 option.Name() == "--output" || option.Name() == "--sample"))
            problems.push_back(option.where + option.Name() +
                               " belongs to the command line, not to one picture");
    }
    return problems;
}

// The options of the sidecar at path for a picture of command. Adds the sidecar's problems,
// each naming it, to problems.
std::unique_ptr<PictureSettings> ReadSidecar(const GenerateCommand& command,
                                             const std::string& path,
                                             std::vector<std::string>& problems) {
    std::optional<std::vector<Word>> words;
    try {
        words = ReadOptionFile(path);
    } catch (const Failure& e) {
        problems.push_back(e.what());
        return nullptr;
    }
    // The sidecar alone first: it names no picture, and nothing that is the batch's.
    bool colours = false;
    if (std::vector<std::string> alone = SidecarAloneProblems(*words, colours); !alone.empty()) {
        for (std::string& p : alone) problems.push_back(std::move(p));
        return nullptr;
    }
    auto settings = std::make_unique<PictureSettings>();
    settings->sidecar = path;
    settings->parsed = std::make_unique<Command>("generate", "");
    settings->command = std::make_unique<GenerateCommand>();
    GenerateCommand& one = *settings->command;
    one.Declare(*settings->parsed);
    settings->parsed->Parse(command.words);
    // The colours come from the sidecar when it gives them, else from the command line.
    if (colours) {
        settings->parsed->Forget("--palette");
        settings->parsed->Forget("--palette-file");
    }
    settings->parsed->Parse(*words, true);
    // What the sidecar's own lines caused starts with their place; the rest names the sidecar.
    const std::string place = QuotePath(path) + ":";
    for (std::string& p : one.Check())
        problems.push_back(p.compare(0, place.size(), place) == 0 ? std::move(p) : place + " " + p);
    return settings;
}

// A worker converts picture after picture, and each one's text outputs (hundreds of KiB for a
// large sprite) are freed just before the next picture asks for as much again. Left alone, the
// allocator hands that memory back to the system after each picture and takes it again a page
// at a time (a fault each) for the next; kept, it is reused. Blocks of more than 4 MiB still come
// from the system and go back to it, so a worker's memory stays near its largest picture's needs.
void KeepFreedMemory() {
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
}

// The workers of a batch, for the parent's signal handler: a signal that would end the parent
// is passed on to each, and the parent dies of it only once they are gone, so that no worker
// goes on writing after the command has ended.
constexpr int kForwarded[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kMaxWorkers = 1024;
volatile sig_atomic_t g_workerCount = 0;
pid_t g_workers[kMaxWorkers];
volatile sig_atomic_t g_endedBy = 0;

extern "C" void ForwardToWorkers(int sig) {
    const int savedErrno = errno;
    if (g_endedBy == 0) g_endedBy = sig;
    for (sig_atomic_t w = 0; w < g_workerCount; ++w)
        if (g_workers[w] > 0) ::kill(g_workers[w], sig);
    errno = savedErrno;
}

// While alive, the forwarded signals go to the workers; at the end the parent dies of the first
// that came, as it would have without the workers.
class Forwarding {
  public:
    Forwarding() {
        struct sigaction action {};
        action.sa_handler = ForwardToWorkers;
        sigemptyset(&action.sa_mask);
        for (int sig : kForwarded) sigaddset(&action.sa_mask, sig);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kForwarded); ++i) {
            ::sigaction(kForwarded[i], &action, &m_old[i]);
            // An ignored signal stays ignored, by the parent and the workers alike.
            if (!(m_old[i].sa_flags & SA_SIGINFO) && m_old[i].sa_handler == SIG_IGN)
                ::sigaction(kForwarded[i], &m_old[i], nullptr);
        }
    }
    ~Forwarding() {
        for (std::size_t i = 0; i < std::size(kForwarded); ++i)
            ::sigaction(kForwarded[i], &m_old[i], nullptr);
        g_workerCount = 0;
        if (g_endedBy != 0) ::raise(g_endedBy);  // through the handler it had before
    }
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;

  private:
    struct sigaction m_old[std::size(kForwarded)];
};

// Blocks the forwarded signals in the parent while workers are forked, so that none comes
// between a fork and the worker's being listed; the workers unblock them at once.
class Blocked {
  public:
    Blocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kForwarded) sigaddset(&set, sig);
        ::sigprocmask(SIG_BLOCK, &set, &m_old);
    }
    ~Blocked() { Restore(); }
    void Restore() { ::sigprocmask(SIG_SETMASK, &m_old, nullptr); }

  private:
    sigset_t m_old;
};

}  // namespace

namespace {

// Two pictures that would make one NAME, before anything is written.
void CheckBatchNames(const GenerateCommand& command, std::vector<std::string>& problems) {
    const std::string& dir = command.outDir;
    std::map<std::string, std::string> byName;
    for (const std::string& picture : command.pictures) {
        const std::string name = OutputName(picture);
        auto [it, fresh] = byName.emplace(name, picture);
        if (!fresh)
            problems.push_back(QuotePath(it->second) + " and " + QuotePath(picture) +
                               " would both write " + QuotePath(dir + "/" + name + ".dat") +
                               ": rename one, or convert them in two calls");
    }
}

// Each picture's sidecar, NAME.corvane beside it, read before anything is written; null for a
// picture without one. Adds the names of those read to read.
std::vector<std::unique_ptr<PictureSettings>> ReadSidecars(const GenerateCommand& command,
                                                           std::vector<std::string>& problems,
                                                           std::vector<std::string>& read) {
    std::vector<std::unique_ptr<PictureSettings>> settings(command.pictures.size());
    for (std::size_t i = 0; i < command.pictures.size() && !command.noSidecar; ++i) {
        const std::string sidecar = SidecarOf(command.pictures[i]);
        if (sidecar.empty()) continue;
        settings[i] = ReadSidecar(command, sidecar, problems);
        read.push_back(QuotePath(sidecar));
    }
    return settings;
}

// No output may replace an input: a picture, a palette file, an option file or a sidecar,
// whichever the output's name came from, the command line or a picture's sidecar. In a folder
// that is not there yet every output is a file still to be made under a name of its own, which
// no input can be: the check would find nothing, and asking the system about each name costs
// more than the rest of the parent's work.
void CheckInputsKept(const GenerateCommand& command,
                     const std::vector<std::unique_ptr<PictureSettings>>& settings,
                     std::vector<std::string>& problems) {
    const std::string& dir = command.outDir;
    struct stat dirStat {};
    const bool dirMissing = ::lstat(dir.c_str(), &dirStat) != 0 && errno == ENOENT;
    std::vector<std::string> inputs = command.pictures;
    if (!command.grid.paletteFile.empty()) inputs.push_back(command.grid.paletteFile);
    // Each output by the option that asks for it, and its extension (empty: not asked for).
    auto outputsOf = [](const GenerateCommand& one) -> std::vector<NamedOutput> {
        const GenerateCommand::BatchOutputs& ext = one.batchOutputs;
        return {{"--out-dir", ".dat"},
                {"--listing", ext.listing},
                {"--preview", ext.preview},
                {"--c-array", ext.cArray},
                {"--c-header", ext.cHeader},
                {"--asm", ext.asmSource},
                {"--export-palette", ext.palette},
                {"--palette-map", ext.paletteMap},
                {"--unique", one.unique ? ".map" : ""},
                {"--map-listing", ext.mapListing}};
    };
    const std::vector<NamedOutput> asked = outputsOf(command);
    std::vector<NamedOutput> outputs;
    for (std::size_t i = 0; i < command.pictures.size() && !dirMissing; ++i) {
        const PictureSettings* own = settings[i].get();
        if (own && !own->command->grid.paletteFile.empty())
            inputs.push_back(own->command->grid.paletteFile);
        const std::string base = dir + "/" + OutputName(command.pictures[i]);
        const std::vector<NamedOutput> wanted = own ? outputsOf(*own->command) : asked;
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            if (wanted[k].path.empty()) continue;
            // Named by the sidecar's line where it differs from the command line.
            const bool fromSidecar = own && wanted[k].path != asked[k].path;
            std::string where = fromSidecar ? own->parsed->Where(wanted[k].option) : "";
            if (fromSidecar && where.empty()) where = QuotePath(own->sidecar) + ": ";
            outputs.push_back({where + wanted[k].option, base + wanted[k].path});
        }
    }
    for (std::string& p : CheckOutputNames(inputs, outputs)) problems.push_back(std::move(p));
}

// The output folder, made with its parents when missing. Throws Failure when it cannot be made
// or used.
void MakeOutputFolder(const std::string& dir) {
    if (int error = MakeFolders(dir))
        throw Failure(ErrorText(dir, "the output folder cannot be made", std::strerror(error)));
    struct stat st {};
    const char* unusable = ::stat(dir.c_str(), &st) != 0             ? std::strerror(errno)
                           : !S_ISDIR(st.st_mode)                    ? "not a folder"
                           : ::access(dir.c_str(), W_OK | X_OK) != 0 ? std::strerror(errno)
                                                                     : nullptr;
    if (unusable) throw Failure(ErrorText(dir, "the output folder cannot be used", unusable));
}

void ReportSidecarsRead(const std::vector<std::string>& read) {
    std::string list;
    for (const std::string& s : read) list += (list.empty() ? "" : ", ") + s;
    ReportMessage(
        std::string(read.size() == 1 ? "1 sidecar" : std::to_string(read.size()) + " sidecars") +
        " read: " + list);
}

// Converts picture i of the batch, with its own settings where it has a sidecar; its outputs
// are replaced as a single run replaces them.
int ConvertOne(const GenerateCommand& command, const PictureSettings* own, std::size_t i) {
    GenerateCommand one = own ? *own->command : command;
    one.outDir.clear();
    one.picture = command.pictures[i];
    const std::string base = command.outDir + "/" + OutputName(one.picture);
    const GenerateCommand::BatchOutputs& ext = one.batchOutputs;
    auto path = [&](const std::string& e) { return e.empty() ? std::string() : base + e; };
    one.datPath = base + ".dat";
    one.listingPath = path(ext.listing);
    one.previewPath = path(ext.preview);
    one.cArrayPath = path(ext.cArray);
    one.cHeaderPath = path(ext.cHeader);
    one.paletteMapPath = path(ext.paletteMap);
    one.asmPath = path(ext.asmSource);
    one.exportPalettePath = path(ext.palette);
    one.mapPath = one.unique ? base + ".map" : std::string();
    one.mapListingPath = path(ext.mapListing);
    one.quiet = command.quiet;
    one.pictureLine = true;
    if (!command.sharedTiles.empty()) {
        // The picture's own tiles and map, for the merge into the shared set; its other tile
        // outputs are the set's.
        one.datPath = SharedTemporary(command, i);
        one.mapPath.clear();
        one.mapAfterTiles = true;
        for (std::string* output :
             {&one.listingPath, &one.cArrayPath, &one.cHeaderPath, &one.asmPath,
              &one.mapListingPath, &one.tilesetPath, &one.tilesSheetPath})
            output->clear();
        one.tileset.reset();
        one.maxTiles = 0;
        one.mapBase = 0;
    }
    SetWarningsAreErrors(one.grid.werror);
    const std::size_t warnings = WarningCount();
    if (own && !one.grid.paletteFile.empty())
        if (const int status = Reported([&] {
                one.ReadPalette();
                return 0;
            }))
            return status;
    // A sidecar's own tile set and gamut; its colours as the display shows them.
    if (own)
        if (const int status = Reported([&] {
                one.ReadDisplayFiles();
                one.request.colors = one.display.Shown(one.request.colors);
                return 0;
            }))
            return status;
    if (WarningsFailed(warnings)) return kExitFailure;
    // The workers already keep the processors busy: a second thread each would only
    // make them take turns.
    one.threads = command.jobs == 1;
    // The workers convert at once: each keeps within its share of the memory budget.
    one.request.limits = tiles::WorkerLimits(
        one.request.limits,
        std::min<std::size_t>(std::size_t(command.jobs), command.pictures.size()));
    // The folder is synced once, when every picture is in.
    one.syncFolders = false;
    return one.Convert();
}

// What the workers share: the next picture to take, and how many are done and converted; and,
// per worker, the picture it is on (an index + 1, 0 for none), so that a worker that dies is
// named with it. Each picture's outputs are replaced as a single run replaces them, before its
// worker takes the next.
struct Shared {
    std::atomic<std::size_t> next{0}, done{0}, converted{0};
    std::atomic<std::size_t> current[kMaxWorkers];
};

// A worker takes picture after picture. A worker process (inProcess false) ends when there are
// none left.
void Work(const GenerateCommand& command,
          const std::vector<std::unique_ptr<PictureSettings>>& settings, Shared& shared,
          std::size_t worker, bool inProcess) {
    KeepFreedMemory();
    for (std::size_t i; (i = shared.next.fetch_add(1)) < command.pictures.size();) {
        shared.current[worker].store(i + 1);
        if (ConvertOne(command, settings[i].get(), i) == 0) shared.converted.fetch_add(1);
        shared.current[worker].store(0);
        shared.done.fetch_add(1);
    }
    if (inProcess) return;
    std::fflush(nullptr);
    ::_exit(0);
}

// Forks up to wanted workers, each running work; the workers' ids, none when no process could
// be made.
template <typename Work>
std::vector<pid_t> StartWorkers(std::size_t wanted, const Work& work,
                                std::optional<Forwarding>& forwarding) {
    std::fflush(nullptr);  // nothing buffered is written twice, by a worker and by us
    std::vector<pid_t> workers;
    const pid_t parent = ::getpid();
    Blocked blocked;
    for (std::size_t w = 0; w < wanted; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A worker ends with its parent, however the parent ended (even SIGKILL), and
            // removes what it staged on the way.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(1);
            blocked.Restore();
            work(w);  // which ends the process
        }
        if (pid < 0) break;  // fewer processes than asked: the others share the work
        workers.push_back(pid);
        g_workers[w] = pid;
    }
    g_workerCount = static_cast<sig_atomic_t>(workers.size());
    if (!workers.empty()) forwarding.emplace();
    return workers;
}

// Waits for every worker, updating the progress line; a worker that died is named with the
// pictures it was on.
void WaitForWorkers(const GenerateCommand& command, std::vector<pid_t>& workers, std::size_t wanted,
                    Shared& shared, Progress& progress) {
    const std::size_t total = command.pictures.size();
    std::size_t shown = 0;
    while (!workers.empty()) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, progress.Shown() ? WNOHANG : 0);
        if (pid > 0) {
            const auto it = std::find(workers.begin(), workers.end(), pid);
            if (it == workers.end()) continue;
            const std::size_t w =
                std::size_t(std::find(g_workers, g_workers + wanted, pid) - g_workers);
            workers.erase(it);
            if (w < wanted) g_workers[w] = 0;
            if (WIFSIGNALED(status) && g_endedBy == 0) {
                const std::size_t on = w < wanted ? shared.current[w].load() : 0;
                const std::string why = std::string("the conversion ended abnormally (") +
                                        strsignal(WTERMSIG(status)) + ")";
                if (on > 0)
                    ReportError(command.pictures[on - 1], why);
                else
                    ReportMessage(why);
            }
        } else if (pid < 0 && errno != EINTR) {
            break;
        } else if (pid == 0) {
            ::usleep(20000);
        }
        const std::size_t done = shared.done.load();
        if (done != shown)
            progress.Update(shown = done, command.pictures[std::min(done, total - 1)]);
    }
}

// Converts every picture on up to --jobs workers; the number that could not be converted.
std::size_t ConvertAll(const GenerateCommand& command,
                       const std::vector<std::unique_ptr<PictureSettings>>& settings,
                       Progress& progress) {
    const std::size_t total = command.pictures.size();
    void* memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    Shared local;
    Shared* shared = memory == MAP_FAILED ? &local : new (memory) Shared;
    const std::size_t wanted = std::min({std::size_t(command.jobs), total, kMaxWorkers});
    std::optional<Forwarding> forwarding;
    std::vector<pid_t> workers;
    // Temporaries that killed runs left in the folder go before the workers start, once.
    tiles::RemoveStaleTemporaries(command.outDir);
    if (memory != MAP_FAILED)
        workers = StartWorkers(
            wanted, [&](std::size_t w) { Work(command, settings, *shared, w, false); }, forwarding);
    // no process at all: convert them here, one by one
    if (workers.empty()) Work(command, settings, *shared, 0, true);
    WaitForWorkers(command, workers, wanted, *shared, progress);
    const std::size_t failed = total - shared->converted.load();
    if (memory != MAP_FAILED) ::munmap(memory, sizeof(Shared));
    tiles::SyncFolder(command.outDir);
    forwarding.reset();  // a signal that came meanwhile ends the run here
    return failed;
}

}  // namespace

std::string SidecarOf(const std::string& picture) {
    const std::string sidecar =
        (picture.find('/') == std::string::npos ? "" : tiles::FolderOf(picture) + "/") +
        OutputName(picture) + ".corvane";
    struct stat sidecarStat {};
    return ::stat(sidecar.c_str(), &sidecarStat) == 0 ? sidecar : std::string();
}

int ConvertWithSidecar(const GenerateCommand& command, const std::string& sidecar) {
    std::vector<std::string> problems;
    const std::unique_ptr<PictureSettings> settings = ReadSidecar(command, sidecar, problems);
    if (!problems.empty() || !settings) return ReportUsage(problems);
    GenerateCommand& one = *settings->command;
    if (command.verbose) ReportSidecarsRead({QuotePath(sidecar)});
    SetWarningsAreErrors(one.grid.werror);
    const std::size_t warnings = WarningCount();
    if (const int status = Reported([&] {
            one.ReadPalette();
            one.ReadDisplayFiles();
            one.request.colors = one.display.Shown(one.request.colors);
            return 0;
        }))
        return status;
    if (WarningsFailed(warnings)) return kExitFailure;
    return one.Convert();
}

int RunBatch(const GenerateCommand& command) {
    const std::string& dir = command.outDir;
    std::vector<std::string> problems;
    CheckBatchNames(command, problems);
    std::vector<std::string> sidecarsRead;
    const std::vector<std::unique_ptr<PictureSettings>> settings =
        ReadSidecars(command, problems, sidecarsRead);
    CheckInputsKept(command, settings, problems);
    SetWarningsAreErrors(command.grid.werror);  // each sidecar's check set it for its own
    if (!problems.empty()) return ReportUsage(problems);
    // The folder is made only for a command line and sidecars that are good.
    if (const int status = Reported([&] {
            MakeOutputFolder(dir);
            return 0;
        }))
        return status;
    if (command.verbose && !sidecarsRead.empty()) ReportSidecarsRead(sidecarsRead);

    const std::size_t total = command.pictures.size();
    Progress progress(!command.quiet && ::isatty(STDERR_FILENO), total);
    SetProgressLineShown(progress.Shown());
    if (!command.sharedTiles.empty()) RemoveSharedTemporaries(command);
    const std::size_t failed = ConvertAll(command, settings, progress);
    progress.Clear();
    SetProgressLineShown(false);
    if (!command.sharedTiles.empty()) {
        const int status = failed == 0 ? WriteSharedTiles(command) : kExitFailure;
        RemoveSharedTemporaries(command);
        if (status != 0 && failed == 0) return status;
    }
    if (failed > 0) {
        ReportMessage(std::to_string(failed) + " of " + std::to_string(total) +
                      " pictures could not be converted");
        return kExitFailure;
    }
    if (!command.quiet)
        PrintToError("Converted " + std::to_string(total) +
                     (total == 1 ? " picture into " : " pictures into ") + QuotePath(dir) + "\n");
    return 0;
}

}  // namespace cli
