#include "program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <limits>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

double Scaled(double seconds)
{
    const char* scale = std::getenv("VELTRANO_TIMEOUT_SCALE");
    return scale != nullptr ? seconds * std::max(1.0, std::atof(scale)) : seconds;
}

std::string ProgramPath(const char* variable, const std::string& built)
{
    const char* other = std::getenv(variable);
    return other != nullptr && *other != '\0' ? other : built;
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

Program Launch(const std::string& program, const std::vector<std::string>& args, bool withDisplay,
               const std::vector<std::string>& environment, const Account* as)
{
    std::vector<std::string> words;
    if (const char* launcher = std::getenv("VELTRANO_LAUNCHER")) {
        std::istringstream split(launcher);
        for (std::string word; split >> word;) {
            words.push_back(word);
        }
    }
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());

    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // No session bus: libdbus would otherwise autolaunch one with dbus-launch, which, as a
        // user whose home it cannot write (nobody), kills its new bus and sleeps 3 s. An address
        // of no known type fails at once, before any file, socket or process is touched.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        if (!withDisplay) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
        }
        for (const std::string& change : environment) {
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
        Exec(words);
    }
    close(pipeFds[1]);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    return {pid, pipeFds[0]};
}

bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

Ending WaitForExit(Program& program, double timeoutSeconds)
{
    Ending ending;
    const auto start = Clock::now();
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(program.pid, &status, WNOHANG, &usage);
        if (done == program.pid) {
            ending.exited = WIFEXITED(status);
            ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        if (SecondsSince(start) > Scaled(timeoutSeconds)) {
            kill(program.pid, SIGKILL);
            wait4(program.pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ending.seconds = SecondsSince(start);
    ending.peakRssKib = usage.ru_maxrss;
    char chunk[256];
    for (ssize_t n; (n = read(program.output, chunk, sizeof chunk)) > 0;) {
        ending.output.append(chunk, std::size_t(n));
    }
    close(program.output);
    program.pid = -1;
    return ending;
}

std::string Capture(const std::vector<std::string>& words, const std::string& input, bool quiet)
{
    // The input waits whole in an anonymous file: no pipe to fill, no path anyone could replace.
    const int in = memfd_create("input", MFD_CLOEXEC);
    int out[2];
    if (in < 0 || write(in, input.data(), input.size()) != ssize_t(input.size()) ||
        lseek(in, 0, SEEK_SET) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        if (in >= 0) {
            close(in);
        }
        return "";
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        if (quiet) {
            dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
        }
        Exec(words);
    }
    close(in);
    close(out[1]);
    std::string output;
    char chunk[65536];
    for (ssize_t n; pid > 0 && (n = read(out[0], chunk, sizeof chunk)) > 0;) {
        output.append(chunk, std::size_t(n));
    }
    close(out[0]);
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return "";
    }
    return output;
}

// CPU time of every thread of the process, in nanoseconds, from the scheduler's own count,
// which is finer than the 10 ms ticks of /proc/PID/stat. NaN when not one thread's count could
// be read.
static double CpuNanoseconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    bool measured = false;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
            double onCpu = 0;
            if (entry->d_name[0] != '.' && schedstat >> onCpu) {
                total += onCpu;
                measured = true;
            }
        }
        closedir(dir);
    }
    return measured ? total : std::numeric_limits<double>::quiet_NaN();
}

double CpuPercent(pid_t pid, double seconds)
{
    const double before = CpuNanoseconds(pid);
    const auto start = Clock::now();
    Pause(int(seconds * 1000));
    const double used = CpuNanoseconds(pid) - before;
    return 100.0 * used / 1e9 / SecondsSince(start);
}
