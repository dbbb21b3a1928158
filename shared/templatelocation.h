#pragma once

#include <string>

#include <vector>

// Where the installer puts the blank recording template: "c:\dontdel" on
// Windows, $XDG_DATA_HOME/larkhaven/dontdel (default ~/.local/share/...) elsewhere.
std::string templatePath();

// The places the programs look for the template, in order: the installer's
// place, larkhaven/dontdel in each of $XDG_DATA_DIRS (where make install puts
// it), then beside the installer in the build tree of a program started from
// programFolder (for make run).
std::vector<std::string> templateSearchPath(const std::string &programFolder);

// The folder of the running program's executable ("" when unknown).
std::string runningProgramFolder();

// The first place of the search path that holds a template, or the
// installer's place when none does, so a failure names the place to fill.
std::string findTemplate(const std::string &programFolder = runningProgramFolder());

// Creates the template's folder when it is missing (the installer's job).
void makeTemplateFolder();

// The name the template is shipped under beside the installer.
constexpr const char *shippedTemplateName = "dontdel";
