/*
 * Finds the user's folders from the environment, with the password entry as second source for the
 * home outside Windows. dataHome and stateHome share xdgHome, which asks homeFolder only when its
 * variable holds no absolute path.
 */
#include "userfolders.h"

#include <cstdlib>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

bool absolute(const char *path)
{
    return path && path[0] == '/';
}

// `variable` when absolute, else the home's `fallback`.
std::string xdgHome(const char *variable, const char *fallback)
{
    const char *configured = std::getenv(variable);
    if (absolute(configured))
        return configured;
    const std::string home = homeFolder();
    // Appending to an empty home would name a folder at the root, /.local/share.
    return home.empty() ? std::string() : home + fallback;
}

} // namespace

std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    if (absolute(home))
        return home;
#ifndef _WIN32
    const passwd *user = getpwuid(getuid());
    if (user && absolute(user->pw_dir))
        return user->pw_dir;
#endif
    return {};
}

std::string dataHome()
{
    return xdgHome("XDG_DATA_HOME", "/.local/share");
}

std::string stateHome()
{
    return xdgHome("XDG_STATE_HOME", "/.local/state");
}
