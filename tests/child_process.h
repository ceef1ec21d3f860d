#pragma once

#include <functional>
#include <string>

struct ChildResult {
    int status = -1; // exit status, or -1 when the child did not exit normally
    std::string output; // everything it wrote on standard output
};

// Runs `body` in a forked child with its standard output captured. When `body` returns, the
// child writes "returned\n" and exits with status 0, so a caller can tell that it came back.
ChildResult RunInChild(const std::function<void()>& body);
