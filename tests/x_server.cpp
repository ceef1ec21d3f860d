#include "x_server.h"

#include "program.h"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

XServer::XServer(const std::vector<std::string>& extraArgs)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    std::vector<std::string> words = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp"};
    words.insert(words.end(), extraArgs.begin(), extraArgs.end());
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        freopen("/dev/null", "w", stderr); // its start-up chatter is no test's business
        Exec(words);
    }
    close(fds[1]);
    // Xvfb writes the display number and a line feed once it accepts connections.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    if (c == '\n' && !number.empty()) {
        name_ = ":" + number;
    }
    close(fds[0]);
}

XServer::~XServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}
