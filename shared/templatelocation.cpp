/*
 * Builds an ordered list of candidate paths for the blank template and takes the first that names
 * a regular file. The list starts with the per-user path, so a user's own copy wins over a shared
 * one, and makeTemplateFolder prepares the folder of that same path. On Windows the list is one
 * fixed path and the program's folder plays no part.
 */
#include "templatelocation.h"

#include "fileerror.h"
#include "userfolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32

std::string templatePath()
{
    return "c:\\dontdel";
}

std::vector<std::string> templateSearchPath(const std::string &)
{
    return {templatePath()};
}

std::string runningProgramFolder()
{
    return "";
}

#else

namespace {
// The XDG base directory rules: an unset or empty list means the default one.
std::vector<std::string> dataDirs()
{
    const char *configured = std::getenv("XDG_DATA_DIRS");
    const std::string list
        = configured && *configured ? configured : "/usr/local/share/:/usr/share/";
    std::vector<std::string> folders;
    std::size_t start = 0;
    // Cuts the list at its colons; a search that finds none is capped at the list's end, so the
    // last piece counts too. "/a:/b" gives pieces at 0 and 3, then start is 6, past the size of 5,
    // and the loop ends.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string folder = list.substr(start, end - start);
        // Empty pieces, as from "::", and relative ones are dropped.
        if (!folder.empty() && folder[0] == '/')
            folders.push_back(folder);
        start = end + 1;
    }
    return folders;
}

const char *const templateInDataFolder = "larkhaven/dontdel";
// The build makes the template beside the installer: build/installer/dontdel
// for build/app/larkhaven.
const char *const templateBesideBuiltProgram = "../installer/dontdel";
} // namespace

// "" when the user has no home.
std::string templatePath()
{
    const std::string folder = dataHome();
    return folder.empty() ? std::string() : folder + "/" + templateInDataFolder;
}

std::vector<std::string> templateSearchPath(const std::string &programFolder)
{
    // With no home this first place is "", which is no regular file, so the search moves on.
    std::vector<std::string> places {templatePath()};
    for (const std::string &folder : dataDirs())
        places.push_back((std::filesystem::path(folder) / templateInDataFolder).lexically_normal());
    if (!programFolder.empty())
        places.push_back(
            (std::filesystem::path(programFolder) / templateBesideBuiltProgram).lexically_normal());
    return places;
}

std::string runningProgramFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

#endif

std::string findTemplate(const std::string &programFolder)
{
    for (const std::string &place : templateSearchPath(programFolder)) {
        // The error overload makes an unreadable place count as one without a template instead of
        // throwing.
        std::error_code error;
        if (std::filesystem::is_regular_file(place, error))
            return place;
    }
    return templatePath();
}

void makeTemplateFolder()
{
    const std::filesystem::path folder = std::filesystem::path(templatePath()).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw EInOutError::fromSystemError(error.value());
}
