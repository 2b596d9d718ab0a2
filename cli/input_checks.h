// The files a run reads that no option names: option files (@FILE) and a batch's sidecars. Each
// is noted as it is read, so that the check of the outputs' names refuses an output that would
// replace one, as it refuses one that would replace a picture or a palette file.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Notes path, as typed, as read by this run; a path noted before is noted once.
void NoteFileRead(const std::string& path);

// Every path noted so far, in the order first read.
const std::vector<std::string>& FilesRead();

}  // namespace cli
