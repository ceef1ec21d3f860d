/*
 * Switches the C runtime's stdout to untranslated bytes, process-wide.
 */
#include "WindowsStdout.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

void windows_stdout::WriteBinary()
{
    _setmode(_fileno(stdout), _O_BINARY);
}
