/*
 * Checks where the template is looked for and which place wins, steering the code through HOME,
 * XDG_DATA_HOME and XDG_DATA_DIRS. The tests build on one another: first the single path under the
 * data home, then the full ordered list of places, then the search through that list on real
 * folders. The last ones cover the program's own folder and the creation of the folder that will
 * hold the template.
 */
#include "fileerror.h"
#include "scopedenv.h"
#include "tempdir.h"
#include "templatelocation.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {

struct LocationCase
{
    const char *dataHome; // nullptr: unset
    const char *expected;
};

// Only an absolute XDG_DATA_HOME counts. An empty or relative one is treated like an unset one and
// gives way to .local/share under HOME.
TEST(TemplatePath, FollowsXdgDataHome)
{
    ScopedEnv home("HOME", "/home/singer");
    const LocationCase cases[] = {
        {"/data/place", "/data/place/larkhaven/dontdel"},
        {nullptr, "/home/singer/.local/share/larkhaven/dontdel"},
        {"", "/home/singer/.local/share/larkhaven/dontdel"},
        {"relative/place", "/home/singer/.local/share/larkhaven/dontdel"},
    };
    for (const auto &c : cases) {
        // The trace must not be handed the null pointer that stands for an unset variable.
        SCOPED_TRACE(c.dataHome ? c.dataHome : "(unset)");
        ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(templatePath(), c.expected);
    }
}

// The order is the rule under test: the data home, each data folder as listed, and last the build
// tree.
TEST(TemplateSearchPath, DataHomeThenDataDirsThenTheBuildTree)
{
    ScopedEnv home("HOME", "/home/singer");
    ScopedEnv dataHome("XDG_DATA_HOME", "/data/home");
    struct DirsCase
    {
        const char *dataDirs; // nullptr: unset
        // The places expected from XDG_DATA_DIRS alone; the loop adds the fixed first and last
        // ones.
        std::vector<std::string> between;
    };
    // A trailing slash is not doubled. Empty and relative entries are dropped one by one, so
    // "::relative/share:/srv/share" leaves only /srv/share, while an unset or empty variable
    // brings in the two standard folders.
    const DirsCase cases[] = {
        {"/opt/stage/usr/share:/usr/share/",
         {"/opt/stage/usr/share/larkhaven/dontdel", "/usr/share/larkhaven/dontdel"}},
        {nullptr, {"/usr/local/share/larkhaven/dontdel", "/usr/share/larkhaven/dontdel"}},
        {"", {"/usr/local/share/larkhaven/dontdel", "/usr/share/larkhaven/dontdel"}},
        {"::relative/share:/srv/share", {"/srv/share/larkhaven/dontdel"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dataDirs ? c.dataDirs : "(unset)");
        ScopedEnv dataDirs("XDG_DATA_DIRS", c.dataDirs);
        std::vector<std::string> expected {"/data/home/larkhaven/dontdel"};
        expected.insert(expected.end(), c.between.begin(), c.between.end());
        // The installer folder is a sibling of the program's: /work/build/app leads to
        // /work/build/installer.
        expected.push_back("/work/build/installer/dontdel");
        EXPECT_EQ(templateSearchPath("/work/build/app"), expected);
    }
}

// Which of the four places hold a template, and the one that is used.
struct SearchCase
{
    const char *name;
    std::vector<std::string> present;
    std::string used;
};

void PrintTo(const SearchCase &c, std::ostream *out)
{
    *out << c.name;
}

class FindTemplate : public ::testing::TestWithParam<SearchCase>
{
};

TEST_P(FindTemplate, TakesTheFirstPlaceThatHoldsOne)
{
    const SearchCase &c = GetParam();
    TempDir dir;
    ScopedEnv dataHome("XDG_DATA_HOME", dir.file("home").c_str());
    const std::string dataDirs = dir.file("stage/share") + ":" + dir.file("system/share");
    ScopedEnv dirs("XDG_DATA_DIRS", dataDirs.c_str());
    // Maps the short names used in the cases to paths below the temporary folder. Lookups use
    // at(), so a misspelt name throws instead of yielding an empty path.
    const std::map<std::string, std::string> places = {
        {"home", "home/larkhaven/dontdel"},
        {"stage", "stage/share/larkhaven/dontdel"},
        {"system", "system/share/larkhaven/dontdel"},
        {"build", "build/installer/dontdel"},
    };
    std::filesystem::create_directories(dir.file("build/app"));
    for (const std::string &place : c.present) {
        // The parents come first, since TempDir::write opens a file but makes no folders.
        std::filesystem::create_directories(
            std::filesystem::path(dir.file(places.at(place))).parent_path());
        dir.write(places.at(place), "RIFF");
    }
    EXPECT_EQ(findTemplate(dir.file("build/app")), dir.file(places.at(c.used)));
}

// Each row takes away the winner of the row before, so every place gets to win once. With none
// left, the answer is still the data home's path, although no file is there.
const SearchCase searchCases[] = {
    {"InstalledForTheUser", {"home", "stage", "system", "build"}, "home"},
    {"InstalledByMakeInstall", {"stage", "system", "build"}, "stage"},
    {"LaterDataDir", {"system", "build"}, "system"},
    {"OnlyTheBuildTree", {"build"}, "build"},
    {"NowhereNamesTheInstallersPlace", {}, "home"},
};

INSTANTIATE_TEST_SUITE_P(Places, FindTemplate, ::testing::ValuesIn(searchCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The parameterized tests run under the name Places/FindTemplate, so this plain test can use the
// bare name beside them.
TEST(FindTemplate, FolderInTheWayIsSkipped)
{
    TempDir dir;
    ScopedEnv dataHome("XDG_DATA_HOME", dir.file("home").c_str());
    ScopedEnv dirs("XDG_DATA_DIRS", dir.file("share").c_str());
    // A folder bearing the template's own name exists in the first place, so a mere check for
    // existence would stop there.
    std::filesystem::create_directories(dir.file("home/larkhaven/dontdel"));
    std::filesystem::create_directories(dir.file("share/larkhaven"));
    dir.write("share/larkhaven/dontdel", "RIFF");
    EXPECT_EQ(findTemplate(""), dir.file("share/larkhaven/dontdel"));
}

TEST(RunningProgramFolder, IsTheTestsOwn)
{
    // The link /proc/self/exe is resolved to the real executable before its folder is taken.
    EXPECT_EQ(std::filesystem::path(runningProgramFolder()),
              std::filesystem::canonical("/proc/self/exe").parent_path());
}

// Neither "deep" nor "data" exists beforehand, so three levels have to be made in one call.
TEST(MakeTemplateFolder, CreatesMissingParents)
{
    TempDir dir;
    ScopedEnv dataHome("XDG_DATA_HOME", dir.file("deep/data").c_str());
    makeTemplateFolder();
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("deep/data/larkhaven")));
    // An existing folder is fine.
    EXPECT_NO_THROW(makeTemplateFolder());
}

TEST(MakeTemplateFolder, FileInTheWayIsAFileError)
{
    TempDir dir;
    // An ordinary file takes the name the folder needs; the failure must arrive as EInOutError,
    // not as a filesystem exception.
    dir.write("larkhaven", "not a folder");
    ScopedEnv dataHome("XDG_DATA_HOME", dir.path().c_str());
    EXPECT_THROW(makeTemplateFolder(), EInOutError);
}

} // namespace
