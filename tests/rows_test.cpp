// The table of rows: which rows a build makes from what it has, and their names, which are the
// tests' and the benchmark's.

#include "rows.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

Built Everything()
{
    Built built;
    built.veltrano = "veltrano";
    built.floor = "veltrano_floor";
    built.windowsDir = "windows";
    built.wine = "wine";
    built.valgrind = "valgrind";
    built.sdl3Libs = "sdl3";
    built.gnome = true;
    built.xorg = "Xorg";
    return built;
}

std::set<std::string> NamesOf(const Built& built)
{
    std::set<std::string> names;
    for (const Row& row : RowsOf(built)) {
        EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
    }
    return names;
}

TEST(RowsTest, EveryRowOfTheTableOnEachOfItsSdlsWhereTheBuildHasEverything)
{
    const std::set<std::string> names = NamesOf(Everything());
    std::size_t expected = 0;
    for (const RowSpec& declared : RowSpecs()) {
        EXPECT_EQ(NotBuilt(declared, Everything()), "") << declared.name;
        const bool windows = declared.launchedBy == LaunchedBy::Wine;
        expected += windows ? 1 : 2;
    }
    EXPECT_EQ(names.size(), expected);
    for (const char* name : {"X11", "X11OnSDL3", "Wayland", "KWinXwayland", "GnomeShellSession",
                             "Xfwm4OnSDL3", "Wine", "X11UnderValgrind", "X11OnSDL3UnderValgrind"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }
}

// Each row spells out its names, so that a test's name is found in the table as CTest shows it:
// the SDL3 one is the other with "OnSDL3" before what the launcher adds, and the Windows build,
// which has its own SDL, has none.
TEST(RowsTest, EachRowSpellsOutItsNamesByTheRule)
{
    for (const RowSpec& declared : RowSpecs()) {
        SCOPED_TRACE(declared.name);
        const std::string name = declared.name;
        std::string base = name, launcher;
        switch (declared.launchedBy) {
        case LaunchedBy::Wine:
            EXPECT_STREQ(declared.onSdl3, "");
            continue;
        case LaunchedBy::Valgrind:
            launcher = "UnderValgrind";
            ASSERT_GT(name.size(), launcher.size());
            EXPECT_EQ(name.substr(name.size() - launcher.size()), launcher);
            base = name.substr(0, name.size() - launcher.size());
            break;
        case LaunchedBy::Itself:
            break;
        }
        EXPECT_EQ(declared.onSdl3, base + "OnSDL3" + launcher);
    }
    // And a row is made under the name its line spells.
    for (const Row& row : RowsOf(Everything())) {
        EXPECT_EQ(row.name, row.sdl == Sdl::OnSdl3 ? row.declared->onSdl3 : row.declared->name);
    }
}

// What CMake writes of a build (built_here.txt) is read fact by fact; a line that is not one of
// them fails the whole reading, naming it.
TEST(RowsTest, WhatTheBuildHasIsReadFromItsKeyValueLines)
{
    const std::string every = "veltrano=/b/veltrano\nfloor=/b/floor\nwindowsDir=\nwine=\n"
                              "wineboot=\nwineserver=\nwinePrefix=/b/wine-prefix\n"
                              "valgrind=/usr/bin/valgrind\nvalgrindSuppressions=/s/v.supp\n"
                              "sdl3Libs=/b/sdl3=lib\nsystemSdl2OnSdl3=false\ngnome=true\n"
                              "xorg=\n";
    const Built built = BuiltFrom(every);
    EXPECT_EQ(built.veltrano, "/b/veltrano");
    EXPECT_EQ(built.winePrefix, "/b/wine-prefix");
    EXPECT_EQ(built.windowsDir, "");
    EXPECT_EQ(built.valgrind, "/usr/bin/valgrind");
    EXPECT_EQ(built.sdl3Libs, "/b/sdl3=lib");
    EXPECT_FALSE(built.systemSdl2OnSdl3);
    EXPECT_TRUE(built.gnome);
    // Each case: a line of `every`, and what stands there instead.
    const std::pair<const char*, const char*> wrongs[] = {
        {"gnome=true\n", "gnome=yes\n"},            // neither true nor false
        {"xorg=\n", "xorg=\ncolour=blue\n"},        // no such fact
        {"xorg=\n", "xorg=\nno equals sign\n"},     // no key=value
        {"xorg=\n", "xorg=\nxorg=/usr/bin/Xorg\n"}, // twice
        {"floor=/b/floor\n", ""},                   // missing
    };
    for (const auto& [line, instead] : wrongs) {
        SCOPED_TRACE(instead);
        std::string text = every;
        text.replace(text.find(line), std::string(line).size(), instead);
        EXPECT_THROW(BuiltFrom(text), std::runtime_error);
    }
}

// Each fact a build may lack drops exactly the rows that need it, and the table says why.
TEST(RowsTest, ARowThatNeedsWhatTheBuildLacksIsNotMade)
{
    struct Case {
        const char* lacking;
        void (*lack)(Built&);
        bool (*needs)(const RowSpec&, const Row&);
    };
    const Case cases[] = {
        {"GNOME", [](Built& b) { b.gnome = false; },
         [](const RowSpec& declared, const Row&) {
             return declared.desktop->starts == DesktopClass::GnomeShell;
         }},
        {"GNOME on X11", [](Built& b) { b.xorg.clear(); },
         [](const RowSpec& declared, const Row&) {
             return declared.desktop->server == XServerKind::Xorg;
         }},
        {"wine", [](Built& b) { b.windowsDir.clear(); },
         [](const RowSpec& declared, const Row&) {
             return declared.launchedBy == LaunchedBy::Wine;
         }},
        {"valgrind", [](Built& b) { b.valgrind.clear(); },
         [](const RowSpec& declared, const Row&) {
             return declared.launchedBy == LaunchedBy::Valgrind;
         }},
        {"SDL3", [](Built& b) { b.sdl3Libs.clear(); },
         [](const RowSpec&, const Row& row) { return row.sdl == Sdl::OnSdl3; }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string("lacking ") + each.lacking);
        Built built = Everything();
        each.lack(built);
        const std::set<std::string> made = NamesOf(built);
        std::size_t dropped = 0;
        for (const Row& row : RowsOf(Everything())) {
            const bool needs = each.needs(*row.declared, row);
            EXPECT_EQ(made.count(row.name), needs ? 0u : 1u) << row.name;
            dropped += needs ? 1 : 0;
            if (needs && row.sdl != Sdl::OnSdl3) {
                EXPECT_NE(NotBuilt(*row.declared, built), "") << row.name;
            }
        }
        EXPECT_GT(dropped, 0u) << "no row of the table needs it";
    }
}

// The README's table of desktops has every desktop that a row of the table runs on, with its facts.
TEST(RowsTest, TheReadmesDesktopsAreTheTablesDesktops)
{
    std::string table;
    ASSERT_NO_THROW(table = DesktopsMarkdown());
    for (const RowSpec& declared : RowSpecs()) {
        if (declared.launchedBy == LaunchedBy::Itself) {
            EXPECT_NE(table.find(std::string("| ") + declared.desktop->description + " | "),
                      std::string::npos)
                << declared.desktop->name;
            EXPECT_NE(table.find(std::string("`") + declared.name + "`"), std::string::npos)
                << declared.name;
        }
    }
}

// The rows' launchers: valgrind's options and wine's environment reach the program.
TEST(RowsTest, EachRowLaunchesTheProgramItsWay)
{
    for (const Row& row : RowsOf(Everything())) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string>& words = row.launcher.words;
        switch (row.declared->launchedBy) {
        case LaunchedBy::Itself:
            EXPECT_TRUE(words.empty());
            break;
        case LaunchedBy::Wine:
            ASSERT_EQ(words.size(), 1u);
            EXPECT_EQ(words.front(), "wine");
            EXPECT_EQ(row.veltrano, "windows/veltrano.exe");
            EXPECT_FALSE(row.linuxBuild());
            break;
        case LaunchedBy::Valgrind:
            ASSERT_FALSE(words.empty());
            EXPECT_EQ(words.front(), "valgrind");
            EXPECT_FALSE(row.everyTest());
            break;
        }
        EXPECT_EQ(row.launcher.libraries, row.sdl == Sdl::OnSdl3 ? "sdl3" : "");
        EXPECT_EQ(row.sdl3, row.sdl == Sdl::OnSdl3);
    }
}

} // namespace
