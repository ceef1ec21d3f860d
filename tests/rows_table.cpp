// Prints the table of rows (rows.cpp) as docs/testing.md shows it, between its markers; with
// `desktops`, the table of desktops as the README shows it.

#include "rows.h"

#include <cstdio>
#include <stdexcept>
#include <string>

int main(int argc, char** argv)
{
    try {
        const bool desktops = argc > 1 && std::string(argv[1]) == "desktops";
        std::fputs((desktops ? DesktopsMarkdown() : RowsMarkdown()).c_str(), stdout);
    } catch (const std::logic_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
