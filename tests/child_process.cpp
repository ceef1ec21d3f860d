/*
 * Forks a child whose standard output goes into a pipe, which the parent drains before it collects
 * the exit status.
 */
#include "child_process.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

ChildResult RunInChild(const std::function<void()>& body)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    std::fflush(stdout); // or the child would repeat whatever the parent still buffers
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        dup2(pipeFds[1], STDOUT_FILENO);
        body();
        std::printf("returned\n");
        std::fflush(stdout);
        _exit(0);
    }
    // Left open, this end would keep the loop below from ever seeing the end of the output.
    close(pipeFds[1]);
    ChildResult result;
    char chunk[256];
    // Comes before waitpid, since a child that fills the pipe blocks until someone reads.
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) {
        result.output.append(chunk, std::size_t(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
