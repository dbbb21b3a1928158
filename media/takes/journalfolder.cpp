/*
 * Lists the journals in a folder and runs recovery or removal over that list. Both go through the
 * same helper, which picks candidates by name and file type and sorts them by modification time. A
 * matching name is not enough for removal, which also looks at the content and at whether the
 * journal is in use.
 */
#include "takes/journalfolder.h"

#include "takes/takejournal.h"
#include "userfolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

constexpr std::time_t maxAge = 30 * 24 * 60 * 60;
// The cast comes before the shift because 2 << 30 does not fit in a 32-bit int.
constexpr int64_t maxTotalBytes = int64_t(2) << 30;

struct Journal
{
    std::string path;
    std::time_t modified = 0;
    int64_t bytes = 0;
};

// A journal's name starts with the local time it was made: "2026-12-22T14-03-11 ";
// the recording's name after it may hold any byte, line ends too.
bool isJournalName(const std::string &name)
{
    static const std::regex pattern(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d [\s\S]*\.wav)");
    return std::regex_match(name, pattern);
}

// The folder's journals, oldest first.
std::vector<Journal> journalsIn(const std::string &folder)
{
    std::vector<Journal> journals;
    std::error_code error;
    // With an error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        struct stat status
        {
        };
        const std::string path = entry.path().string();
        // lstat does not follow symbolic links, so a link is skipped even when it leads to a
        // regular file.
        if (!isJournalName(entry.path().filename().string()) || lstat(path.c_str(), &status) != 0
            || !S_ISREG(status.st_mode))
            continue;
        journals.push_back({path, status.st_mtime, int64_t(status.st_size)});
    }
    std::sort(journals.begin(), journals.end(), [](const Journal &a, const Journal &b) {
        // The path settles equal times, so the order does not depend on how the folder is listed.
        return std::tie(a.modified, a.path) < std::tie(b.modified, b.path);
    });
    return journals;
}

} // namespace

std::string takesFolder()
{
    const std::string state = stateHome();
    return state.empty() ? std::string() : state + "/larkhaven/takes";
}

std::vector<std::string> recoverJournals(const std::string &folder)
{
    std::vector<std::string> recovered;
    for (const Journal &journal : journalsIn(folder))
        if (recoverJournal(journal.path))
            recovered.push_back(journal.path);
    return recovered;
}

std::vector<std::string> cleanUpJournals(const std::string &folder, std::time_t now,
                                         const std::vector<std::string> &keep)
{
    std::vector<std::string> removed;
    const std::vector<Journal> journals = journalsIn(folder);
    int64_t total = 0;
    for (const Journal &journal : journals)
        total += journal.bytes;
    for (const Journal &journal : journals) {
        const bool old = now - journal.modified > maxAge;
        // Later journals are no older and the total only falls, so none after this one can
        // qualify. With 1.5, 0.4 and 0.3 GiB, all recent, only the first goes.
        if (!old && total <= maxTotalBytes)
            break;
        // Judged by content: a file merely named like a journal stays.
        if (std::find(keep.begin(), keep.end(), journal.path) != keep.end()
            || !isJournal(journal.path) || journalInUse(journal.path)
            || unlink(journal.path.c_str()) != 0)
            continue;
        // Reached only after a real removal: a journal that stays still counts, so newer ones may
        // have to go instead.
        total -= journal.bytes;
        removed.push_back(journal.path);
    }
    return removed;
}
