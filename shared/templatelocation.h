#pragma once

#include <string>

// Where the blank recording template lives: "c:\dontdel" on Windows,
// $XDG_DATA_HOME/larkhaven/dontdel (default ~/.local/share/...) elsewhere.
std::string templatePath();

// Creates the template's folder when it is missing (the installer's job).
void makeTemplateFolder();

// The name the template is shipped under beside the installer.
constexpr const char *shippedTemplateName = "dontdel";
