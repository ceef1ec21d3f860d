// GoogleTest's main, except that a run or a listing fails when one of its filter's patterns
// matches no test, and a run fails when it runs no test. GoogleTest 1.12 passes such a run, so
// renaming a test would quietly turn a filtered run (under valgrind, the sanitizers, wine) into one
// that checks nothing.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fnmatch.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether `pattern` (GoogleTest's: '*' and '?') matches any test of the program, disabled or not.
bool MatchesATest(const std::string& pattern)
{
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    for (int i = 0; i < tests.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *tests.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
            if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) {
                return true;
            }
        }
    }
    return false;
}

// Ends the processes that the tests left running, the orphans of their servers among them,
// which this process adopts as their subreaper: one that outlived its server (a compositor's
// Xwayland) would hold CTest's pipe open, and CTest would wait for it until the test's timeout
// though the test passed. Says on standard error what it ended.
void EndLeftovers()
{
    // A round may leave orphans of its own, adopted in turn: until a round finds no child at all.
    for (int round = 0; round < 100; ++round) {
        bool found = false;
        DIR* proc = opendir("/proc");
        if (proc == nullptr) {
            return;
        }
        while (const dirent* entry = readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            const std::size_t name = std::getline(stat, line) ? line.rfind(')') : std::string::npos;
            if (pid <= 0 || name == std::string::npos) {
                continue;
            }
            std::istringstream fields(line.substr(name + 1));
            char state = 0;
            pid_t parent = 0;
            fields >> state >> parent;
            if (parent != getpid()) {
                continue;
            }
            // A zombie counts too: its children were ours once it died, and the next round,
            // after it is reaped, must look for them (an at-spi bus launcher's dbus-daemon).
            found = true;
            if (state != 'Z') {
                std::cerr << "Left running after the tests, now ended: " << line.substr(0, name + 1)
                          << "\n";
                kill(pid, SIGKILL);
            }
        }
        closedir(proc);
        usleep(found ? 20000 : 0);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (!found) {
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The programs under test start as a desktop would start them, with SIGINT and SIGTERM at
    // their defaults, whatever started the tests: a script's background job ignores SIGINT.
    for (const int signal : {SIGINT, SIGTERM}) {
        std::signal(signal, SIG_DFL);
    }
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &quitSignals, nullptr);
    testing::InitGoogleTest(&argc, argv);
    // A listing too: CTest finds the tests of a desktop of the table by listing them with a
    // filter, and a desktop missing from the table must not leave its tests unnoticed.
    // The patterns that select tests come before the first '-'; those after it exclude tests.
    const std::string filter = GTEST_FLAG_GET(filter);
    std::istringstream selecting(filter.substr(0, filter.find('-')));
    for (std::string pattern; std::getline(selecting, pattern, ':');) {
        if (!MatchesATest(pattern)) {
            std::cerr << "The filter's pattern \"" << pattern << "\" matches no test\n";
            return 1;
        }
    }
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    const int status = RUN_ALL_TESTS();
    EndLeftovers();
    if (testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::cerr << "No test ran (filter \"" << filter << "\")\n";
        return 1;
    }
    return status;
}
