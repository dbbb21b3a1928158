#include "keptakes.h"

#include "dialogs.h"
#include "form1.h"
#include "takes/journalfolder.h"
#include "userfolders.h"

#include <string>

namespace {
// The home folder as ~, as people write it.
std::string shownPath(const std::string &path)
{
    const std::string home = homeFolder();
    const std::string prefix = home.empty() ? std::string() : home + "/";
    if (prefix.size() > 1 && path.starts_with(prefix))
        return "~/" + path.substr(prefix.size());
    return path;
}
} // namespace

void recoverKeptTakes(std::time_t now)
{
    const std::string folder = takesFolder();
    if (folder.empty())
        return;
    const std::vector<std::string> recovered = recoverJournals(folder);
    // Just recovered, they stay at least until the user has been told.
    cleanUpJournals(folder, now, recovered);
    for (const std::string &journal : recovered)
        ShowMessage(QStringLiteral("A recording that was not saved was kept in %1.")
                        .arg(shownFileName(shownPath(journal))));
}
