#pragma once

// Where unsaved takes are kept, and what start-up does with that folder.

#include <ctime>
#include <string>
#include <vector>

// $XDG_STATE_HOME/larkhaven/takes, by default ~/.local/state/larkhaven/takes;
// "" when there is no home folder to put it in.
std::string takesFolder();

// Finishes every journal in the folder that the program died with and returns
// their paths, oldest first.
std::vector<std::string> recoverJournals(const std::string &folder);

// Removes journals older than 30 days, then the oldest while all of them
// together hold more than 2 GiB. Files that are not journals (judged by their
// content, whatever their names), journals a running program holds, and
// those in `keep` stay. Returns the removed paths.
std::vector<std::string> cleanUpJournals(const std::string &folder, std::time_t now,
                                         const std::vector<std::string> &keep = {});
