#pragma once

// A write that fails must not end the program by a signal: a reader that has gone away (SIGPIPE)
// or a file at its size limit (SIGXFSZ, ulimit -f) makes the write fail instead, so that status 1
// stands after the error line. POSIX.
namespace failed_writes {

// From the start: a library may write a file of its own (Mesa keeps a cache) before any line.
void SurviveFileSizeLimit();
// Before the error line: standard output may be a pipe nobody reads, too.
void SurviveFailedWrites();

} // namespace failed_writes
