#pragma once

namespace windows_stdout {

// Text-mode stdout would end the error line in "\r\n": it is the same bytes everywhere.
void WriteBinary();

} // namespace windows_stdout
