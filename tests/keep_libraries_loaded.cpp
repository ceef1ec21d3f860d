// Preloaded into sanitizer runs: keeps every shared library mapped until the process ends.
// Mesa unloads its driver at exit, and a leak report from an unloaded library names no
// library, so it could be neither read nor suppressed by library.
extern "C" int dlclose(void* /*handle*/)
{
    return 0;
}
