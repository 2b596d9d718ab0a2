// generate --out-dir --shared-tiles NAME: one tile set for every picture of a batch. The workers
// convert the pictures as usual, each to its own unique tiles and map kept under temporary
// names; once all are in, the parent merges the pictures' tiles in the pictures' order into one
// set (over --tileset's), renumbers each map into it and writes DIR/NAME.dat (with its listing,
// C and assembler when asked) and DIR/PICTURE.map for each. The set and maps are those that
// chained runs (each picture with --tileset of the set so far) would give.
#pragma once

#include <cstddef>
#include <string>

#include "cli/generate.h"

namespace cli {

// Where picture i's own tiles and map wait for the merge, one after the other and then the
// grid and number of tiles (see GenerateCommand::mapAfterTiles): a hidden name in the output
// folder, made of the batch's process id and i.
std::string SharedTemporary(const GenerateCommand& command, std::size_t i);

// Merges and writes the shared set and the maps; the exit status (failures reported).
int WriteSharedTiles(const GenerateCommand& command);

// Removes the temporaries of every picture, there or not.
void RemoveSharedTemporaries(const GenerateCommand& command);

}  // namespace cli
