/*
 * Turns the program's arguments into a CommandLine and later chooses the named files in the
 * window's browsers. The arguments first lose Qt's own options, then go through Parser, and the
 * names left over are sorted by extension into song, recording and lyrics. Whatever ends the
 * program is stored as an exit code with its text, which answer() prints. Reading needs no
 * application object, while openFileArguments() needs a form whose list boxes exist.
 */
#include "commandline.h"

#include "dialogs.h"
#include "form1.h"
#include "tdirectorylistbox.h"
#include "tfilelistbox.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace {

const QString programName = QStringLiteral("larkhaven");

// The options are members so that isSet() can be asked with them after parsing. The parser must
// stay declared first: the initialiser of version already calls it.
struct Parser
{
    QCommandLineParser parser;
    // Not Qt's own help option: its --help-all would list Qt's options, and
    // they are read where no help can be printed any more.
    QCommandLineOption help {{QStringLiteral("h"), QStringLiteral("help")},
                             QStringLiteral("Displays help on commandline options.")};
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption calibrate {
        QStringLiteral("calibrate"),
        QStringLiteral("Measures the delay the speakers and microphone add beyond what the sound "
                       "server reports (a probe of 3 s through the default output, heard by the "
                       "default input) and keeps it for that pair; no window.")};
    // False after an unknown option, for example. The result is kept rather than acted on, so that
    // readCommandLine() can answer help and version first.
    bool parsed;

    explicit Parser(const QStringList &arguments)
    {
        parser.addOption(help);
        parser.addOption(calibrate);
        parser.setApplicationDescription(QStringLiteral(
            "Play a song, sing along with its lyrics on screen and record yourself."));
        parser.addPositionalArgument(
            QStringLiteral("files"),
            QStringLiteral(
                "A song (MP3 or WAV), a WAV file to record into, a lyrics file (.txt or .lrc)."),
            QStringLiteral("[files...]"));
        // parse() just reports failure; process() would print and exit by itself.
        parsed = parser.parse(arguments);
    }

    bool asksForHelp() const { return parser.isSet(help); }

    QString helpText() const
    {
        // The usage line names the program as it was started, known only to an
        // application object.
        QString text = parser.helpText();
        if (!QCoreApplication::instance())
            text.replace(QStringLiteral("<executable_name>"), programName);
        return text;
    }

    static QString versionText()
    {
        return programName + QLatin1Char(' ') + QStringLiteral(LARKHAVEN_VERSION)
            + QLatin1Char('\n');
    }
};

// The options QGuiApplication and QApplication take out of the arguments as
// they start (their documented list), with whether a value follows. Known
// before the application object exists, so that every other option can be
// refused without a display.
struct QtOption
{
    QLatin1StringView name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {QLatin1StringView("platform"), true},      {QLatin1StringView("platformpluginpath"), true},
    {QLatin1StringView("platformtheme"), true}, {QLatin1StringView("plugin"), true},
    {QLatin1StringView("qmljsdebugger"), true}, {QLatin1StringView("qwindowgeometry"), true},
    {QLatin1StringView("qwindowicon"), true},   {QLatin1StringView("qwindowtitle"), true},
    {QLatin1StringView("session"), true},       {QLatin1StringView("display"), true},
    {QLatin1StringView("geometry"), true},      {QLatin1StringView("style"), true},
    {QLatin1StringView("stylesheet"), true},    {QLatin1StringView("dialogs"), true},
    {QLatin1StringView("fontengine"), true},    {QLatin1StringView("reverse"), false},
    {QLatin1StringView("widgetcount"), false},
};

// Qt reads its options with one dash or two, the value after a blank or an '='.
QStringList withoutQtOptions(const QStringList &arguments)
{
    QStringList rest;
    // Drops "-style fusion" as two arguments and "--style=fusion" as one. When an option that
    // takes a value comes last, the extra step runs past the end and the loop simply stops.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QStringView name(argument);
        // Argument 0 is the program's name, which the parser expects first, so it stays even if it
        // begins with a dash.
        if (i == 0 || !name.startsWith(QLatin1Char('-'))) {
            rest << argument;
            continue;
        }
        name = name.mid(name.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const QStringView bare = equals < 0 ? name : name.left(equals);
        const auto option = std::find_if(std::begin(qtOptions), std::end(qtOptions),
                                         [bare](const QtOption &o) { return bare == o.name; });
        if (option == std::end(qtOptions))
            rest << argument;
        else if (option->takesValue && equals < 0)
            ++i; // its value is the next argument
    }
    return rest;
}

// Compares what follows the last dot, in any case: "Song.MP3" is an mp3.
bool hasExtension(const QString &path, const char *extension)
{
    return QFileInfo(path).suffix().compare(QLatin1String(extension), Qt::CaseInsensitive) == 0;
}

// Sorts the files into the browsers; an error text when one fits none.
QString sortFiles(const QStringList &paths, FileArguments &files)
{
    // Looked up over all names first, so the order does not matter: "a.wav b.mp3" makes a.wav the
    // recording, as "b.mp3 a.wav" does. Without an MP3, "a.wav b.wav" gives the song, then the
    // recording.
    bool songIsMp3 = false;
    for (const QString &path : paths)
        songIsMp3 = songIsMp3 || hasExtension(path, "mp3");
    for (const QString &given : paths) {
        const QString path = QFileInfo(given).absoluteFilePath();
        QString *place = nullptr;
        if (hasExtension(path, "mp3"))
            place = &files.song;
        else if (hasExtension(path, "wav"))
            place = songIsMp3 || !files.song.isEmpty() ? &files.recording : &files.song;
        else if (hasExtension(path, "txt") || hasExtension(path, "lrc"))
            place = &files.lyrics;
        else
            return QStringLiteral(
                       "%1: not a song (.mp3, .wav), recording (.wav) or lyrics (.txt, .lrc) file")
                .arg(given);
        // A taken place is an error, not a replacement: a second MP3, a third WAV, or a second WAV
        // beside an MP3 ends here. The message quotes the name as the user typed it, not the
        // absolute path.
        if (!place->isEmpty())
            return QStringLiteral("%1: one song, one recording and one lyrics file at most")
                .arg(given);
        *place = path;
    }
    return {};
}

void chooseInBrowser(TDirectoryListBox *folders, TFileListBox *files, const QString &path,
                     const std::function<void()> &click)
{
    if (path.isEmpty())
        return;
    const QFileInfo file(path);
    // The folder changes before the search, because the file list linked to it has to show that
    // folder when the name is looked up.
    folders->setDirectory(file.absolutePath());
    const QList<QListWidgetItem *> items = files->findItems(file.fileName(), Qt::MatchExactly);
    if (items.size() == 1) {
        files->userSelect(files->row(items.front()));
    } else {
        // Not there: the handler meets it as a click on a file that has just gone.
        files->setCurrentRow(-1);
        runGuarded(click);
    }
}

} // namespace

// The order of the branches is the priority: help, version, parse errors, calibration, files. So
// "--help --nosuch" prints the help and gives 0, while "--nosuch" alone gives 2. With an exit code
// left empty, the program goes on to calibrate or to open its window.
CommandLine readCommandLine(const QStringList &arguments)
{
    // Qt's options have to go before parsing, as this parser does not know them and would report
    // an error.
    const Parser line(withoutQtOptions(arguments));
    CommandLine result;
    if (line.asksForHelp()) {
        result.exitCode = 0;
        result.output = line.helpText();
    } else if (line.parser.isSet(line.version)) {
        result.exitCode = 0;
        result.output = Parser::versionText();
    } else if (!line.parsed) {
        result.exitCode = 2;
        result.output = QStringLiteral("%1: %2\nTry '%1 --help' for more.\n")
                            .arg(programName, line.parser.errorText());
    } else if (line.parser.isSet(line.calibrate)) {
        // Stays set even when files make the line an error, so the exit code has to be looked at
        // before this flag.
        result.calibrate = true;
        if (!line.parser.positionalArguments().isEmpty()) {
            result.exitCode = 2;
            result.output = QStringLiteral("%1: --calibrate takes no files\n").arg(programName);
        }
    } else if (const QString error = sortFiles(line.parser.positionalArguments(), result.files);
               !error.isEmpty()) {
        result.exitCode = 2;
        result.output = QStringLiteral("%1: %2\n").arg(programName, error);
        // Sorting may have filled some places before it met the bad name; a refused line carries
        // no files.
        result.files = {};
    }
    return result;
}

QStringList commandLineArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int answer(const CommandLine &line)
{
    // An empty exit code does not equal 0 and would select standard error, so this is meant for
    // lines that have one.
    std::FILE *stream = line.exitCode == 0 ? stdout : stderr;
    std::fputs(line.output.toLocal8Bit().constData(), stream);
    return line.exitCode.value_or(0);
}

void openFileArguments(TForm1 &form, const FileArguments &files)
{
    chooseInBrowser(form.DirectoryListBox1, form.FileListBox1, files.song,
                    [&form] { form.FileListBox1Click(); });
    chooseInBrowser(form.DirectoryListBox2, form.FileListBox2, files.recording,
                    [&form] { form.FileListBox2Click(); });
    chooseInBrowser(form.DirectoryListBox3, form.FileListBox3, files.lyrics,
                    [&form] { form.FileListBox3Click(); });
}
