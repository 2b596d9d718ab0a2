#include "cli/input_checks.h"

#include <set>

namespace cli {

namespace {

// One run's files, read on its main thread before any worker starts.
struct Noted {
    std::vector<std::string> inOrder;
    std::set<std::string> seen;
};

Noted& TheNoted() {
    static Noted noted;
    return noted;
}

}  // namespace

void NoteFileRead(const std::string& path) {
    Noted& noted = TheNoted();
    if (noted.seen.insert(path).second) noted.inOrder.push_back(path);
}

const std::vector<std::string>& FilesRead() {
    return TheNoted().inOrder;
}

}  // namespace cli
