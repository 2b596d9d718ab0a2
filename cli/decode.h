// corvane-cli decode: a .dat file back to a picture, with given tile counts, order and colours.
#pragma once

#include "cli/options.h"

namespace cli {

struct DecodeCommand {
    std::string datPath;
    GridOptions grid;
    std::string picturePath;
    bool bmp = false;     // the picture is written as BMP (else PNG)
    bool quiet = false;   // accepted for symmetry with generate: decode prints no summary
    std::string mapPath;  // --map: FILE.dat holds unique tiles that this map places
    std::uint32_t mapBase = 0;

    // Adds the options of decode to command, bound to the fields above.
    void Declare(Command& command);
    // The command's help, made from its declarations.
    std::string Help(const Command& command) const;
    // Every usage problem, one line each.
    std::vector<std::string> Check();
    // Reads what the options name (palette file), completes the tile counts from the file's
    // size when one is missing, and runs.
    int Execute();
    int Run();
    // With --map: reads the map and the unique tiles, checks them against each other and the
    // grid, and draws the picture.
    int RunMapped();

  private:
    const Command* m_command = nullptr;  // the declarations, for what was given and where
};

}  // namespace cli
