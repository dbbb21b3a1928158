#include "templatelocation.h"

#include "fileerror.h"

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#ifdef _WIN32

std::string templatePath()
{
    return "c:\\dontdel";
}

#else

namespace {
std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd *entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// The XDG base directory rules: a relative or empty setting is ignored.
std::string dataHome()
{
    const char *configured = std::getenv("XDG_DATA_HOME");
    if (configured && configured[0] == '/')
        return configured;
    return homeFolder() + "/.local/share";
}
} // namespace

std::string templatePath()
{
    return dataHome() + "/larkhaven/dontdel";
}

#endif

void makeTemplateFolder()
{
    const std::filesystem::path folder = std::filesystem::path(templatePath()).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw EInOutError::fromSystemError(error.value());
}
