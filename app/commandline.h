#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class TForm1;

// The files named on the command line, each for the browser a user would
// choose it in; empty where none was named. Paths are absolute.
struct FileArguments
{
    QString song; // an MP3, or the first WAV when no MP3 is named
    QString recording; // a WAV after the song
    QString lyrics; // a .txt
};

struct CommandLine
{
    // Set when the program ends at once: 0 after --help or --version, 2 for
    // an unknown option or a file that fits no browser.
    std::optional<int> exitCode;
    QString output; // for standard output after 0, standard error otherwise
    FileArguments files;
    bool calibrate = false; // --calibrate: the round trip's calibration, no window
};

// Reads the arguments, the program's name first, before the application
// object exists: Qt's own options are passed over, --help and --version are
// answered whatever else is given. Relative paths are taken from the current
// folder.
CommandLine readCommandLine(const QStringList &arguments);

// The arguments as given, in the system's 8-bit encoding.
QStringList commandLineArguments(int argc, char **argv);

// Prints the answer of a command line that ends the program and gives its exit code.
int answer(const CommandLine &line);

// Chooses each file as a click in its browser would: the browser moves to the
// file's folder and its click handler runs (a missing file gives the
// handler's usual message).
void openFileArguments(TForm1 &form, const FileArguments &files);
