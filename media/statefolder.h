#pragma once

#include <string>

// $XDG_STATE_HOME/larkhaven, by default ~/.local/state/larkhaven (the home from
// the password database when HOME is unset); "" when there is no home folder.
std::string stateFolder();

// Makes the folder and the parents it lacks (each only for the user); false,
// with errno set, when one cannot be made.
bool makeFolders(const std::string &path);
