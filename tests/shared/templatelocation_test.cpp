#include "fileerror.h"
#include "scopedenv.h"
#include "tempdir.h"
#include "templatelocation.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct LocationCase
{
    const char *dataHome; // nullptr: unset
    const char *expected;
};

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
        SCOPED_TRACE(c.dataHome ? c.dataHome : "(unset)");
        ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(templatePath(), c.expected);
    }
}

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
    dir.write("larkhaven", "not a folder");
    ScopedEnv dataHome("XDG_DATA_HOME", dir.path().c_str());
    EXPECT_THROW(makeTemplateFolder(), EInOutError);
}

} // namespace
