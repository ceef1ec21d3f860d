#pragma once

#include <initializer_list>
#include <string>

// Whether `output` is exactly the one line that a lost display gives: the operation that saw the
// loss (idle, the wait; repainting after an expose, one of the repaint's calls; while the window
// is made, the call that makes it or its renderer), then "Lost the connection to the " and
// `what`; with `detail`, then ": " and the system's text for the failure.
inline bool IsLostDisplayLine(const std::string& output, const std::string& what, bool detail)
{
    for (const char* operation : {"WaitEvent", "UpdateTexture", "RenderCopy", "RenderPresent",
                                  "CreateWindow", "CreateRenderer"}) {
        const std::string start =
            std::string("Error in CSDL::") + operation + " : Lost the connection to the " + what;
        if (output.compare(0, start.size(), start) != 0) {
            continue;
        }
        const std::string rest = output.substr(start.size());
        if (!detail) {
            return rest == "\n";
        }
        return rest.size() > 3 && rest.compare(0, 2, ": ") == 0 &&
               rest.find('\n') == rest.size() - 1;
    }
    return false;
}
