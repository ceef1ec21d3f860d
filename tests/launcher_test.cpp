// What the desktops' launchers leave where other users can reach: valgrind's gdbserver makes
// files in TMPDIR (/tmp by default) by name, without O_EXCL, so a symlink planted there takes
// root's writes anywhere. With a folder of the test's own as TMPDIR, nothing may appear in it.

#include "desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

std::set<std::string> EntriesOf(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename());
    }
    return names;
}

TEST(ValgrindLauncherTest, MakesNoFileInTmpdirWhileTheProgramRuns)
{
    const Row* row = nullptr;
    for (const Row& each : Rows()) {
        if (each.name == "X11UnderValgrind") {
            row = &each;
        }
    }
    ASSERT_NE(row, nullptr) << "the table has no valgrind row";
    std::string dir = (fs::path(TESTS_BINARY_DIR) / "launcher-tmp-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);

    Program program = Launch("sleep", {"1"}, {"TMPDIR=" + dir}, row->launcher);
    // valgrind makes a file or two of its own that it unlinks at once; a name that is there at
    // two looks in a row is one that lasts.
    std::set<std::string> lasting;
    std::set<std::string> before;
    while (!HasEnded(program.pid)) {
        const std::set<std::string> now = EntriesOf(dir);
        for (const std::string& name : now) {
            if (before.count(name) != 0) {
                lasting.insert(name);
            }
        }
        before = now;
        Pause(20);
    }
    const Ending ending = WaitForExit(program, 0);
    fs::remove_all(dir);
    EXPECT_TRUE(ending.exited && ending.status == 0)
        << "valgrind sleep 1: status " << ending.status;
    std::string names;
    for (const std::string& name : lasting) {
        names += " " + name;
    }
    EXPECT_TRUE(lasting.empty()) << "valgrind made these in its TMPDIR:" << names;
}

} // namespace
