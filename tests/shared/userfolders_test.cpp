// The one rule by which every part of the program finds the user's folders.

#include "scopedenv.h"
#include "userfolders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// One setting of the three variables and the folders it should lead to; the expected paths go
// through expand before they are compared.
struct FoldersCase
{
    const char *name;
    const char *home; // nullptr: unset
    const char *dataHome;
    const char *stateHome;
    // "~" stands for the password entry's home.
    std::string expectedHome;
    std::string expectedData;
    std::string expectedState;
};

// Copies the path into a string, as getpwuid returns storage that a later call may overwrite. No
// entry or no home gives an empty string.
std::string passwordHome()
{
    const passwd *user = getpwuid(getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

// Replaces only a leading "~" and keeps the rest: with a home of /home/singer, "~/.local/state"
// becomes "/home/singer/.local/state".
std::string expand(const std::string &path)
{
    return path.starts_with("~") ? passwordHome() + path.substr(1) : path;
}

// Each variable counts only when it holds an absolute path. A rejected HOME also moves the data
// and state defaults, unless their own variables are set.
TEST(UserFolders, OneFallbackRuleForHomeDataAndState)
{
    // With an empty home the "~" rows would expect paths such as "/.local/share", so the test
    // stops here.
    ASSERT_TRUE(passwordHome().starts_with("/")) << "the test needs a user with a home";
    const FoldersCase cases[] = {
        {"all set", "/home/singer", "/data", "/state", "/home/singer", "/data", "/state"},
        {"defaults under the home", "/home/singer", nullptr, nullptr, "/home/singer",
         "/home/singer/.local/share", "/home/singer/.local/state"},
        {"relative settings ignored", "/home/singer", "data", "", "/home/singer",
         "/home/singer/.local/share", "/home/singer/.local/state"},
        {"no HOME: the password entry's", nullptr, nullptr, nullptr, "~", "~/.local/share",
         "~/.local/state"},
        {"relative HOME: the password entry's", "singer", nullptr, "/state", "~", "~/.local/share",
         "/state"},
        {"empty HOME: the password entry's", "", "/data", nullptr, "~", "/data", "~/.local/state"},
    };
    for (const FoldersCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv home("HOME", c.home);
        const ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        const ScopedEnv state("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ(homeFolder(), expand(c.expectedHome));
        EXPECT_EQ(dataHome(), expand(c.expectedData));
        EXPECT_EQ(stateHome(), expand(c.expectedState));
    }
}

} // namespace
