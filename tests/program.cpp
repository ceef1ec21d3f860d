#include "program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iomanip>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool BecomeAccount(const Account& as)
{
    return setgroups(0, nullptr) == 0 && setgid(as.gid) == 0 && setuid(as.uid) == 0;
}

void Exec(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

bool operator==(const Ending& ending, const Exit& exit)
{
    return ending.exited && ending.status == exit.status && ending.output == exit.output;
}

namespace {

// `text` as a C string literal: line ends and other control bytes made visible.
void Quoted(const std::string& text, std::ostream* out)
{
    *out << '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            *out << '\\' << c;
        } else if (c == '\n') {
            *out << "\\n";
        } else if (c == '\r') {
            *out << "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            *out << "\\x" << std::hex << std::setw(2) << std::setfill('0')
                 << int(static_cast<unsigned char>(c)) << std::dec;
        } else {
            *out << c;
        }
    }
    *out << '"';
}

} // namespace

void PrintTo(const Ending& ending, std::ostream* out)
{
    if (ending.exited) {
        *out << "exited with status " << ending.status;
    } else if (ending.signal != 0) {
        *out << "ended by signal " << ending.signal << " (" << strsignal(ending.signal) << ")";
    } else {
        *out << "still running at the deadline, and killed";
    }
    *out << " after " << ending.seconds << " s, output ";
    Quoted(ending.output, out);
}

void PrintTo(const Exit& exit, std::ostream* out)
{
    *out << "exited with status " << exit.status << ", output ";
    Quoted(exit.output, out);
}

Program Fork(const std::function<void()>& body, double timeoutScale)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {};
    }
    std::fflush(stdout); // or the child would repeat whatever the parent still buffers
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO); // the copy is not close-on-exec
        close(pipeFds[0]);
        if (pipeFds[1] != STDOUT_FILENO) {
            close(pipeFds[1]);
        }
        body();
        _exit(125); // a body that forgot to end the child
    }
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return {};
    }
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    return {pid, pipeFds[0], timeoutScale};
}

Ending RunInChild(const std::function<void()>& body, const Account* as, double timeoutSeconds)
{
    Program child = Fork([&] {
        if (as != nullptr && !BecomeAccount(*as)) {
            _exit(126);
        }
        body();
        std::printf("returned\n");
        std::fflush(stdout);
        _exit(0);
    });
    return WaitForExit(child, timeoutSeconds);
}

Program Launch(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& environment, const Launcher& launcher,
               const Account* as, const std::function<void()>& beforeExec)
{
    std::vector<std::string> words = launcher.words;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());

    std::vector<std::string> changes = launcher.environment;
    if (!launcher.libraries.empty()) {
        changes.insert(changes.begin(), "LD_LIBRARY_PATH=" + launcher.libraries);
    }
    changes.insert(changes.end(), environment.begin(), environment.end());
    return Fork(
        [&] {
            // Only standard input, output and error: what the tests' runner left open (CTest
            // does) is not the program's, and would count against its file-descriptor limit.
            if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) { // before Linux 5.11
                for (int fd = 3; fd < 1024; ++fd) {
                    fcntl(fd, F_SETFD, FD_CLOEXEC);
                }
            }
            // No session bus: libdbus would otherwise autolaunch one with dbus-launch, which, as
            // a user whose home it cannot write (nobody), kills its new bus and sleeps 3 s. An
            // address of no known type fails at once, before any file, socket or process is
            // touched.
            setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
            for (const std::string& change : changes) {
                const std::size_t equals = change.find('=');
                if (equals == std::string::npos) {
                    unsetenv(change.c_str());
                } else {
                    setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
                }
            }
            if (as != nullptr && !BecomeAccount(*as)) {
                _exit(126);
            }
            if (beforeExec) {
                beforeExec();
            }
            Exec(words);
        },
        launcher.timeoutScale);
}

void OutputToAFileAtItsSizeLimit()
{
    const int file = memfd_create("output", 0);
    const rlimit none{0, 0};
    if (file < 0 || dup2(file, STDOUT_FILENO) < 0 || setrlimit(RLIMIT_FSIZE, &none) != 0) {
        _exit(126);
    }
    close(file);
}

std::map<pid_t, ProcessStat> Processes()
{
    std::map<pid_t, ProcessStat> processes;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string text;
            if (pid <= 0 || !std::getline(stat, text)) {
                continue;
            }
            // The name, in brackets, may hold spaces and brackets; the parent follows the state,
            // and the start time is 19 fields after the parent.
            std::istringstream rest(text.substr(text.rfind(')') + 1));
            std::vector<std::string> fields;
            for (std::string field; rest >> field;) {
                fields.push_back(field);
            }
            if (fields.size() >= 20) {
                processes[pid] = {pid_t(std::atoi(fields[1].c_str())), std::stoull(fields[19])};
            }
        }
        closedir(proc);
    }
    return processes;
}

std::set<pid_t> WithDescendants(std::set<pid_t> roots,
                                const std::map<pid_t, ProcessStat>& processes)
{
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, stat] : processes) {
            if (roots.count(stat.parent) != 0 && roots.insert(pid).second) {
                grew = true;
            }
        }
    }
    return roots;
}

std::set<pid_t> Descendants(pid_t pid)
{
    std::set<pid_t> found = WithDescendants({pid}, Processes());
    found.erase(pid);
    return found;
}

void EndWithWhatItStarted(Program& program, int signal)
{
    if (program.pid <= 0) {
        return;
    }
    const std::set<pid_t> started = Descendants(program.pid);
    kill(program.pid, signal);
    WaitForExit(program, 5);
    for (const pid_t pid : started) {
        kill(pid, SIGKILL);
    }
}

bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

Ending WaitForExit(Program& program, double timeoutSeconds)
{
    Ending ending;
    if (program.pid <= 0) {
        return ending; // never started: pid -1 would wait for any child
    }
    const auto start = Clock::now();
    const auto drain = [&] {
        char chunk[65536];
        for (ssize_t n; (n = read(program.output, chunk, sizeof chunk)) > 0;) {
            ending.output.append(chunk, std::size_t(n));
        }
    };
    int status = 0;
    rusage usage{};
    for (;;) {
        drain();
        const pid_t done = wait4(program.pid, &status, WNOHANG, &usage);
        if (done == program.pid) {
            ending.exited = WIFEXITED(status);
            ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        if (SecondsSince(start) > timeoutSeconds * program.timeoutScale) {
            kill(program.pid, SIGKILL);
            wait4(program.pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ending.seconds = SecondsSince(start);
    ending.peakRssKib = usage.ru_maxrss;
    // All that it wrote is in the pipe now; what it started may hold the pipe open, so this
    // takes what is there and does not wait for the end of the file.
    drain();
    close(program.output);
    program.pid = -1;
    return ending;
}

std::string Capture(const std::vector<std::string>& words, const std::string& input, bool quiet)
{
    // The input waits whole in an anonymous file: no pipe to fill, no path anyone could replace.
    const int in = memfd_create("input", MFD_CLOEXEC);
    if (in < 0 || write(in, input.data(), input.size()) != ssize_t(input.size()) ||
        lseek(in, 0, SEEK_SET) != 0) {
        if (in >= 0) {
            close(in);
        }
        return "";
    }
    Program program = Fork([&] {
        dup2(in, STDIN_FILENO);
        if (quiet) {
            dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
        }
        Exec(words);
    });
    close(in);
    const Ending ending = WaitForExit(program, 60);
    return ending.exited && ending.status == 0 ? ending.output : "";
}

std::string LastLines(const std::string& path, std::size_t count)
{
    std::ifstream file(path);
    std::deque<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
        if (lines.size() > count) {
            lines.pop_front();
        }
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}
