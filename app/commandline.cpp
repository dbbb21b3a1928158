#include "commandline.h"

#include "dialogs.h"
#include "form1.h"
#include "tdirectorylistbox.h"
#include "tfilelistbox.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {

const QString programName = QStringLiteral("larkhaven");

struct Parser
{
    QCommandLineParser parser;
    // Not Qt's own help option: its --help-all would list Qt's options, and
    // they are read where no help can be printed any more.
    QCommandLineOption help {{QStringLiteral("h"), QStringLiteral("help")},
                             QStringLiteral("Displays help on commandline options.")};
    QCommandLineOption version = parser.addVersionOption();
    bool parsed;

    explicit Parser(const QStringList &arguments)
    {
        parser.addOption(help);
        parser.setApplicationDescription(QStringLiteral(
            "Play a song, sing along with its lyrics on screen and record yourself."));
        parser.addPositionalArgument(
            QStringLiteral("files"),
            QStringLiteral(
                "A song (MP3 or WAV), a WAV file to record into, a lyrics file (.txt or .lrc)."),
            QStringLiteral("[files...]"));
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

bool hasExtension(const QString &path, const char *extension)
{
    return QFileInfo(path).suffix().compare(QLatin1String(extension), Qt::CaseInsensitive) == 0;
}

// Sorts the files into the browsers; an error text when one fits none.
QString sortFiles(const QStringList &paths, FileArguments &files)
{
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

CommandLine readCommandLine(const QStringList &arguments)
{
    const Parser line(arguments);
    CommandLine result;
    // Help and version first: before the application object exists Qt's own
    // options (-platform, -style, ...) are still unknown here.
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
    } else if (const QString error = sortFiles(line.parser.positionalArguments(), result.files);
               !error.isEmpty()) {
        result.exitCode = 2;
        result.output = QStringLiteral("%1: %2\n").arg(programName, error);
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
