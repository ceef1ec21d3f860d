// Prints the table of rows (rows.cpp) as docs/testing.md shows it, between its markers.

#include "rows.h"

#include <cstdio>

int main()
{
    std::fputs(RowsMarkdown().c_str(), stdout);
    return 0;
}
