/*
 * Tests the command line in two stages. readCommandLine is run on lists of arguments and must give
 * either an exit code with a text or the files sorted into song, recording and lyrics.
 * openFileArguments is then given such a FileArguments with a real form, and the form's browsers,
 * pictures and memo show what was opened. The second stage fills FileArguments itself, so a fault
 * in the sorting can't hide one in the opening.
 */
#include "commandline.h"
#include "form1.h"
#include "formfixture.h"
#include "tdirectorylistbox.h"
#include "tfilelistbox.h"
#include "timage.h"
#include "wavfixture.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <filesystem>

namespace {

// One row of the table: the arguments and everything readCommandLine must answer to them.
struct LineCase
{
    const char *name;
    QStringList arguments; // after the program's name
    // Empty when the line is accepted and the program goes on; 0 after help or version, 2 for a
    // refused line.
    std::optional<int> exitCode;
    QString output; // the start of the answer
    FileArguments files;
};

// GoogleTest finds PrintTo by the argument's type and prints the row's name instead of its raw
// bytes.
void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReadCommandLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(ReadCommandLine, AnswersOrSortsTheFiles)
{
    const LineCase &c = GetParam();
    // The program's own path goes first, as in a real argument list, so a row holds just what
    // follows it.
    const CommandLine line = readCommandLine(QStringList {"/usr/bin/larkhaven"} + c.arguments);
    EXPECT_EQ(line.exitCode, c.exitCode);
    // Compares only as many characters as the row gives, so "Usage: " checks the first 7 of the
    // help text. A row with an empty output therefore checks nothing about the text; its exit code
    // and files still count.
    EXPECT_EQ(line.output.left(c.output.size()), c.output) << line.output.toStdString();
    EXPECT_EQ(line.files.song, c.files.song);
    EXPECT_EQ(line.files.recording, c.files.recording);
    EXPECT_EQ(line.files.lyrics, c.files.lyrics);
}

// The files are given as song, recording, lyrics. The rows pin how a .wav is placed: alone it is
// the song, a second one is the recording, and beside an .mp3 it is the recording even when it
// comes first. A refused line gives no files at all, even if a good name was on it. In the row
// with Qt's options, /k/take.wav is the value of --qwindowtitle, so the recording stays empty.
const LineCase lineCases[] = {
    {"Nothing", {}, std::nullopt, "", {}},
    {"Help", {"--help"}, 0, "Usage: ", {}},
    {"ShortHelp", {"-h"}, 0, "Usage: ", {}},
    {"HelpBesideOptionsQtTakesLater", {"-style", "fusion", "--help"}, 0, "Usage: ", {}},
    {"Version", {"--version"}, 0, "larkhaven 1.0\n", {}},
    {"UnknownOption",
     {"--frob", "/k/song.mp3"},
     2,
     "larkhaven: Unknown option 'frob'.\nTry 'larkhaven --help' for more.\n",
     {}},
    {"CalibrateTakesNoFiles",
     {"--calibrate", "/k/take.wav"},
     2,
     "larkhaven: --calibrate takes no files\n",
     {}},
    {"UnknownOptionAmongQtOptions",
     {"-platform", "xcb", "-style=fusion", "--frob"},
     2,
     "larkhaven: Unknown option 'frob'.",
     {}},
    {"QtOptionsAndTheirValuesPassedOver",
     {"-platform", "offscreen", "/k/song.mp3", "--qwindowtitle", "/k/take.wav", "-reverse",
      "-qmljsdebugger=port:1234", "/k/words.txt"},
     std::nullopt,
     "",
     {"/k/song.mp3", "", "/k/words.txt"}},
    {"AllThreeKinds",
     {"/k/song.mp3", "/k/takes/take.wav", "/k/words.txt"},
     std::nullopt,
     "",
     {"/k/song.mp3", "/k/takes/take.wav", "/k/words.txt"}},
    {"WavAloneIsTheSong", {"/k/backing.wav"}, std::nullopt, "", {"/k/backing.wav", "", ""}},
    {"SecondWavRecords",
     {"/k/backing.wav", "/k/take.wav"},
     std::nullopt,
     "",
     {"/k/backing.wav", "/k/take.wav", ""}},
    {"WavBeforeTheMp3Records",
     {"/k/take.wav", "/k/song.mp3"},
     std::nullopt,
     "",
     {"/k/song.mp3", "/k/take.wav", ""}},
    {"CapitalExtensions",
     {"/k/SONG.MP3", "/k/Words.TXT"},
     std::nullopt,
     "",
     {"/k/SONG.MP3", "", "/k/Words.TXT"}},
    {"DotsInTheFolder", {"/k/v1.2/song.mp3"}, std::nullopt, "", {"/k/v1.2/song.mp3", "", ""}},
    {"NoBrowserShowsIt",
     {"/k/notes.doc"},
     2,
     "larkhaven: /k/notes.doc: not a song (.mp3, .wav), recording (.wav) or lyrics (.txt, .lrc) "
     "file\n",
     {}},
    {"TimedLyrics",
     {"/k/song.wav", "/k/words.lrc"},
     std::nullopt,
     "",
     {"/k/song.wav", "", "/k/words.lrc"}},
    {"TwoLyrics",
     {"/k/a.txt", "/k/b.txt"},
     2,
     "larkhaven: /k/b.txt: one song, one recording and one lyrics file at most\n",
     {}},
    {"ThreeWavs", {"/k/a.wav", "/k/b.wav", "/k/c.wav"}, 2, "larkhaven: /k/c.wav: one song", {}},
    {"TwoMp3s", {"/k/a.mp3", "/k/b.mp3"}, 2, "larkhaven: /k/b.mp3: one song", {}},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReadCommandLine, ::testing::ValuesIn(lineCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The leading "./" must be gone from the result, not just have the folder put before it.
TEST(ReadCommandLineFiles, RelativeNamesAreFromTheCurrentFolder)
{
    const CommandLine line = readCommandLine({"larkhaven", "songs/song.mp3", "./take.wav"});
    EXPECT_EQ(line.files.song, QDir::current().absoluteFilePath("songs/song.mp3"));
    EXPECT_EQ(line.files.recording, QDir::current().absoluteFilePath("take.wav"));
}

// The files live in folders of their own, not in the folder the program started in.
class FileArgumentsTest : public FormTest
{
protected:
    // Makes the three folders before each test; "Nowhere", used by a missing case below, is left
    // out on purpose.
    void SetUp() override
    {
        FormTest::SetUp();
        for (const char *name : {"Songs", "Takes", "Words"})
            std::filesystem::create_directories(folder.file(name));
    }

    // Writes a recording under the test's folder and returns its full path, ready for
    // FileArguments. The folder in the name must exist already.
    QString wav(const std::string &name)
    {
        // Half a second at 44.1 kHz: a whole number of neither 10 ms nor 1024 frames.
        writeWav(folder.file(name), 22050);
        return path(name);
    }
};

// Three different folders show that each browser follows its own file and not the last one opened.
// Spaces in the names must survive as well.
TEST_F(FileArgumentsTest, EachFileOpensInItsBrowser)
{
    FileArguments files;
    files.song = wav("Songs/backing track.wav");
    files.recording = wav("Takes/take one.wav");
    folder.write("Words/song words.txt", "first line\nsecond line\n");
    files.lyrics = path("Words/song words.txt");
    openFileArguments(*form, files);

    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString();
    EXPECT_EQ(form->DirectoryListBox1->Directory(), path("Songs"));
    EXPECT_EQ(form->FileListBox1->FileName(), files.song);
    EXPECT_EQ(form->Edit1->text(), files.song);
    EXPECT_FALSE(form->Image1->isHidden());
    EXPECT_EQ(form->DirectoryListBox2->Directory(), path("Takes"));
    EXPECT_EQ(form->FileListBox2->FileName(), files.recording);
    EXPECT_FALSE(form->Image3->isHidden());
    EXPECT_EQ(form->DirectoryListBox3->Directory(), path("Words"));
    EXPECT_FALSE(form->Memo1->isHidden());
    // The newline that ends the file adds no empty third line to the memo.
    EXPECT_EQ(form->Memo1->toPlainText(), "first line\nsecond line");
    // The last browser moved is the current folder, as after the same clicks.
    EXPECT_EQ(QDir::currentPath(), path("Words"));
}

// An empty name means no file of that kind: the song's browser stays in the test's folder, and its
// picture and the memo stay hidden.
TEST_F(FileArgumentsTest, OnlyTheNamedBrowsersMove)
{
    FileArguments files;
    files.recording = wav("Takes/take.wav");
    openFileArguments(*form, files);
    EXPECT_EQ(form->DirectoryListBox1->Directory(), QString::fromStdString(folder.path()));
    EXPECT_TRUE(form->Image1->isHidden());
    EXPECT_FALSE(form->Image3->isHidden());
    EXPECT_TRUE(form->Memo1->isHidden());
}

// A file that isn't there, named relative to the test's folder, and what the user is told.
struct MissingCase
{
    const char *name;
    FileArguments files;
    QStringList messages;
    QStringList failures;
};

void PrintTo(const MissingCase &c, std::ostream *out)
{
    *out << c.name;
}

// Takes the parameter through WithParamInterface because the fixture already derives from
// GoogleTest's Test; TestWithParam would bring in a second one.
class MissingFileArgument : public FileArgumentsTest,
                            public ::testing::WithParamInterface<MissingCase>
{
};

TEST_P(MissingFileArgument, GivesTheUsualMessage)
{
    FileArguments files = GetParam().files;
    // The table is built before any test folder exists, so the full paths are made here. Empty
    // names are passed over, since they must go on meaning no file.
    for (QString *file : {&files.song, &files.recording, &files.lyrics})
        if (!file->isEmpty())
            *file = path(file->toStdString());
    openFileArguments(*form, files);
    // Both lists are compared whole, so a second message for the same file would fail the test
    // too.
    EXPECT_EQ(messages, GetParam().messages);
    EXPECT_EQ(failures, GetParam().failures);
    EXPECT_TRUE(form->Image1->isHidden());
    EXPECT_TRUE(form->Image3->isHidden());
    EXPECT_TRUE(form->Memo1->isHidden());
}

// A missing song or recording arrives as a message and leaves failures empty; missing lyrics do
// the reverse.
const MissingCase missingCases[] = {
    {"Song", {"Songs/gone.mp3", "", ""}, {"Error:- File Problem"}, {}},
    {"SongInAMissingFolder", {"Nowhere/gone.wav", "", ""}, {"Error:- File Problem"}, {}},
    {"Recording", {"", "Takes/gone.wav", ""}, {"Error:- File Problem"}, {}},
    {"Lyrics", {"", "", "Words/gone.txt"}, {}, {"File not found."}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MissingFileArgument, ::testing::ValuesIn(missingCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
