// Writes kyt.lua from its template: the line holding @COMMAND_NAMES@
// becomes the Lua table of command names that kyt trace prints.
#include "CommandNames.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

// Returns 2 for wrong usage and 1 for a failed read, write or missing marker. The text is built in
// memory, and a template without the marker returns before the output is opened, leaving an
// existing file as it was.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << argv[0] << ": cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string text;
    bool bReplaced = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("@COMMAND_NAMES@") == std::string::npos) {
            text += line + "\n";
            continue;
        }
        for (const kyt::cli::CommandName &c : kyt::cli::kCommandNames) {
            char row[64];
            // The fixed characters take 17 of the 63 usable, which leaves 46 for a name.
            std::snprintf(row, sizeof row, "    [0x%02X] = \"%s\",\n", c.u8Cmd, c.name);
            text += row;
        }
        bReplaced = true;
    }
    if (!bReplaced) {
        std::cerr << argv[0] << ": " << argv[1] << " has no @COMMAND_NAMES@ line\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a late write error shows in the stream state only afterwards.
    out.close();
    if (!out) {
        std::cerr << argv[0] << ": cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
