#pragma once

#include <string>

// The user's folders, found by one rule everywhere: the home is $HOME when it
// is an absolute path, else the home of the user's password entry when that
// is, else there is none (""). The data and state homes are $XDG_DATA_HOME and
// $XDG_STATE_HOME when absolute (the XDG base directory rules ignore a
// relative or empty setting), else ~/.local/share and ~/.local/state; "" when
// there is no home.
std::string homeFolder();
std::string dataHome();
std::string stateHome();
