// GoogleTest's main, except that a run or a listing fails when one of its filter's patterns
// matches no test, and a run fails when it runs no test. GoogleTest 1.12 passes such a run, so renaming a test would
// quietly turn a filtered run (under valgrind, the sanitizers, wine) into one that checks nothing.

#include <gtest/gtest.h>

#include <csignal>
#include <fnmatch.h>
#include <iostream>
#include <sstream>
#include <string>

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

} // namespace

int main(int argc, char** argv)
{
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
    if (testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::cerr << "No test ran (filter \"" << filter << "\")\n";
        return 1;
    }
    return status;
}
