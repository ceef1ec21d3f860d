// sway's desktop, run as root, hands sway's runtime folder to another user (nobody): what
// that user plants there must not turn the harness's writes against a file of root's.

#include <gtest/gtest.h>

#include "sway_desktop.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Makes the symlink `link` to `target` as `as`, when given.
bool PlantSymlink(const std::string& target, const std::string& link, const Account* as)
{
    return RunInChild(
               [&] {
                   if (symlink(target.c_str(), link.c_str()) != 0) {
                       _exit(1);
                   }
               },
               as) == kReturned;
}

TEST(SwayDesktopTest, ASymlinkPlantedInTheRuntimeFolderIsNotWrittenThrough)
{
    std::string dir = (fs::temp_directory_path() / "veltrano-target-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string target = dir + "/precious";
    std::ofstream(target) << "precious\n";
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);

    const Row* native = nullptr;
    for (const Row& row : Rows()) {
        if (row.desktop().starts == DesktopClass::Sway && row.way() == Way::Wayland) {
            native = &row;
        }
    }
    ASSERT_NE(native, nullptr) << "the table has no row of sway's reached natively";
    SwayDesktop sway(*native);
    ASSERT_EQ(sway.Error(), "");
    // The session names its runtime folder to its clients. The link takes the name under which
    // the program would be copied into it; beside it, in the harness's own folder, where the
    // copy goes, sway's user can plant nothing.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    const std::string name = fs::path(native->veltrano).filename().string();
    const Account nobody{65534, 65534};
    const Account* user = geteuid() == 0 ? &nobody : nullptr;
    ASSERT_TRUE(PlantSymlink(target, std::string(runtime) + "/" + name, user));
    const std::string besides = (fs::path(runtime).parent_path() / name).string();
    if (user != nullptr && PlantSymlink(target, besides, user)) {
        ADD_FAILURE() << "sway's user could plant " << besides;
        fs::remove(besides);
    }

    Program program = sway.Launch();
    ASSERT_GT(program.pid, 0);
    std::string report;
    EXPECT_TRUE(sway.WaitForPictureOf(program.pid, "PlantedSymlink", report).found) << report;
    sway.Close();
    WaitForExit(program, 10);

    std::ifstream in(target);
    const std::string content(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(content == "precious\n") << "overwritten with " << content.size() << " bytes";
    struct stat status {};
    ASSERT_EQ(lstat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    fs::remove_all(dir);
}

} // namespace
