// Save, Create and Clear All over real files: a temporary recording folder and a
// temporary data home holding the template the build generates.

#include "../shared/unprivileged.h"
#include "formfixture.h"

#include "tbutton.h"
#include "tdirectorylistbox.h"
#include "tfilelistbox.h"
#include "timage.h"
#include "tmediaplayer.h"
#include "ttrackbar.h"
#include "wavfixture.h"

#include <QLineEdit>
#include <QListWidgetItem>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Stands alone as the whole message when Create or Clear All fails, and as the first line of a
// longer text when Save fails.
const QString fileProblem = QStringLiteral("Error:- File Problem");
const QString alreadyInUse = QStringLiteral("Error:- File Already in use.");

// A tone the manual microphone delivers, so a saved take can be checked sample by sample.
float tone(uint64_t frame, int rate)
{
    // The value depends only on frame and rate, so the same function feeds the microphone, fills
    // the test files and gives the expected samples when a saved file is read back. The amplitude
    // of 0.5 keeps the peaks at half of full scale, well away from clipping.
    return 0.5f * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(frame) / double(rate)));
}

// How many of the process's descriptors are open on the file at path.
int descriptorsOn(const std::string &path)
{
    std::error_code error;
    // The links under /proc/self/fd name resolved paths, so the wanted path has its links and ".."
    // resolved before the comparison. The weak form also accepts a path whose file does not exist,
    // which is normal after a refused Create.
    const fs::path wanted = fs::weakly_canonical(path, error);
    int count = 0;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd", error)) {
        // A descriptor whose link cannot be read is left out of the count and the loop goes on.
        // One open on a file that was removed meanwhile reads with " (deleted)" at its end and so
        // is not counted either.
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target == wanted)
            ++count;
    }
    return count;
}

// Compares the shown text exactly, letter case included, and gives the first matching row, or -1
// when no row matches.
int rowOf(const TFileListBox *list, const QString &name)
{
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == name)
            return row;
    return -1;
}

bool listed(const TFileListBox *list, const QString &name)
{
    // Row 0 is a hit like any other, so the test is against 0 and not for a nonzero value.
    return rowOf(list, name) >= 0;
}

std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order; sorting lets callers compare with
    // a literal list. The order is by bytes, so a name that goes on with a blank comes before one
    // that goes on with a dot.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The using declarations make the fixture's members public because the tables' lambdas and the
// free helpers work on a RecordingFilesTest & from outside the class.
class RecordingFilesTest : public FormTest
{
public:
    using FormTest::advance;
    using FormTest::engine;
    using FormTest::folder;
    using FormTest::form;
    using FormTest::messages;
    using FormTest::path;

    // The template and XDG_DATA_HOME are in place before FormTest::SetUp runs, so the form it sets
    // up never meets the user's real data home.
    void SetUp() override
    {
        // Reachable by the unprivileged user of the permission cases.
        openToEveryone(dataHome.path());
        fs::create_directory(dataHome.file("larkhaven"));
        openToEveryone(dataHome.file("larkhaven"));
        templateFile = dataHome.file("larkhaven/dontdel");
        fs::copy_file(LARKHAVEN_TEMPLATE_FILE, templateFile);
        // copy_file takes over the permission bits of the source, so they are set here to a known
        // value: readable by everyone, writable by the owner only.
        chmod(templateFile.c_str(), 0644);
        // The reference for every later comparison with the template. A table row that rewrites
        // the template on purpose must update this too, or the check that the template is unharmed
        // fails.
        templateBytes = readBytes(templateFile);

        // The value is copied into a string because setenv may invalidate the pointer getenv
        // returned. An empty optional means the variable was not set, which differs from set to an
        // empty text.
        if (const char *previous = std::getenv("XDG_DATA_HOME"))
            previousDataHome = previous;
        setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
        FormTest::SetUp();
        // Buttons and pictures take clicks only while they are on screen.
        form->show();
    }

    void TearDown() override
    {
        // The form goes first, while the variable still points at the temporary data home; only
        // then does the environment return to what it was for the next test in this process.
        FormTest::TearDown();
        if (previousDataHome)
            setenv("XDG_DATA_HOME", previousDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // The user picks the file in the recorder's browser.
    void chooseRecording(const std::string &file)
    {
        const fs::path full(file);
        // The folder must be set before the name is looked up, since the list shows only the
        // current folder's files. Both parts pass through UTF-8, so a name in other bytes cannot
        // be chosen this way and has to be selected by its row.
        form->DirectoryListBox2->setDirectory(QString::fromStdString(full.parent_path().string()));
        chooseInList(form->FileListBox2, QString::fromStdString(full.filename().string()));
    }

    // The name is looked up in the song list as it stands, so the file must lie in the folder that
    // list shows. A failed ASSERT leaves only this helper; the calling test runs on.
    void chooseSong(const std::string &name)
    {
        chooseInList(form->FileListBox1, QString::fromStdString(name));
        ASSERT_TRUE(form->MediaPlayer1->isOpen());
    }

    // Replaces whatever the name box holds. A test about the box left unchanged has to click
    // Button2 itself.
    void create(const QString &typed)
    {
        form->Edit2->setText(typed);
        form->Button2->userClick();
    }

    // Record, then Stop, with the tone on the microphone.
    void record(uint32_t milliseconds)
    {
        // The microphone gets its signal before recording starts, so the take holds the tone from
        // its first frame. The length follows from the time advanced: 200 ms at 44100 frames per
        // second are 8820 frames.
        engine.setMicrophone(tone);
        form->Image4->userClick();
        advance(milliseconds);
        form->Image5->userClick();
    }

    // Expects the full path. Messages and length are left to the caller, because a refusal with a
    // message can also leave the recorder ready.
    void expectRecorderReadyOn(const std::string &file)
    {
        EXPECT_TRUE(form->MediaPlayer2->isOpen());
        EXPECT_EQ(form->MediaPlayer2->FileName, file);
        // The name box reads back as the file's own bytes.
        EXPECT_EQ(mediaFileName(form->Edit2->text()), file);
        EXPECT_TRUE(form->Image3->isVisible());
        EXPECT_TRUE(form->Image4->isVisible());
        EXPECT_TRUE(form->Image5->isVisible());
        EXPECT_TRUE(form->Button1->isVisible());
        EXPECT_TRUE(form->Button2->isVisible());
        EXPECT_TRUE(form->Button3->isVisible());
        EXPECT_TRUE(form->Timer2->Enabled());
    }

    // Requires exactly one message and all the recorder's controls gone. Whether MediaPlayer2 is
    // still open differs between the failures, so the caller checks that.
    void expectFailureShown()
    {
        EXPECT_EQ(messages, QStringList {fileProblem});
        // One blank, not an empty text: this tells the state after a failure from the empty box at
        // the start.
        EXPECT_EQ(form->Edit2->text(), QStringLiteral(" "));
        EXPECT_FALSE(form->Image3->isVisible());
        EXPECT_FALSE(form->Image4->isVisible());
        EXPECT_FALSE(form->Image5->isVisible());
        EXPECT_FALSE(form->Button1->isVisible());
        EXPECT_FALSE(form->Button2->isVisible());
        EXPECT_FALSE(form->Button3->isVisible());
        EXPECT_FALSE(form->Timer2->Enabled());
    }

    // A recording of 100 ms of tone, opened in the recorder.
    std::string openTake()
    {
        const std::string take = folder.file("take.wav");
        // 4410 frames at 44100 per second last 100 ms, the length later checks expect of an
        // untouched take. The file is written before it is chosen so that the list finds it.
        writeWav(take, 4410, 44100, 1, [](int64_t frame, int) { return tone(frame, 44100); });
        chooseRecording(take);
        return take;
    }

    // Kept apart from the recording folder, so the template never shows up when a test lists or
    // counts what lies in that folder.
    TempDir dataHome;
    std::string templateFile;
    std::string templateBytes;

private:
    std::optional<std::string> previousDataHome;
};

// Failures of Create and Clear All: each starts with the take open in the recorder.
struct FailureCase
{
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its table.
    const char *name;
    // Sets up the cause; for Create it returns the name to type.
    std::function<QString(RecordingFilesTest &)> prepare;
    // Whether MediaPlayer2 still has its file open after the failure, even though the controls are
    // hidden.
    bool recorderStaysOpen;
    // What must be on disk afterwards.
    std::function<void(RecordingFilesTest &)> checkDisk;
    // Removes the cause, so that the way back (choose the take, press again) works.
    std::function<void(RecordingFilesTest &)> fix = {};
    // Permission bits must bite, also for root.
    bool unprivileged = false;
};

// Lets GoogleTest print a row by its name; without it a failure would show the raw bytes of the
// struct.
std::ostream &operator<<(std::ostream &out, const FailureCase &failure)
{
    return out << failure.name;
}

// Uses WithParamInterface and not TestWithParam, because the fixture already derives from
// ::testing::Test and a second such base would be ambiguous. Create and Clear All share this class
// through two aliases, and the alias names keep their suites and tables apart.
class FailureTest : public RecordingFilesTest, public ::testing::WithParamInterface<FailureCase>
{
protected:
    // Presses the button as the row says, and checks nothing it opened stays open.
    void press(TButton *button, const std::string &target)
    {
        // Counted before the click because the recorder may already hold the target, as it does
        // for Clear All.
        const int templateBefore = descriptorsOn(templateFile);
        const int targetBefore = descriptorsOn(target);
        {
            // The rights are given up for the click alone. The object ends with this block, so the
            // descriptor counts and disk checks that follow run with the test's own rights again.
            std::optional<Unprivileged> asNobody;
            if (GetParam().unprivileged)
                asNobody.emplace();
            button->userClick();
        }
        // At most as many as before, not equally many: a failed press may close a file that was
        // open, but must not leave one more open.
        EXPECT_LE(descriptorsOn(templateFile), templateBefore);
        EXPECT_LE(descriptorsOn(target), targetBefore);
    }

    // The way back after a failure: choose the take again, then press.
    void retryAfterFix(const std::function<void()> &pressAgain)
    {
        if (!GetParam().fix)
            return;
        GetParam().fix(*this);
        messages.clear();
        // A failure hides the buttons, and hidden buttons take no clicks, so the take has to be
        // chosen again before anything can be pressed. Messages are cleared first so that the
        // caller sees only those of the retry.
        chooseRecording(folder.file("take.wav"));
        ASSERT_TRUE(messages.isEmpty());
        // Given up only after the take is chosen and kept until the function returns, so the
        // second press meets the same rights as the first.
        std::optional<Unprivileged> asNobody;
        if (GetParam().unprivileged)
            asNobody.emplace();
        pressAgain();
    }
};

std::string song(RecordingFilesTest &t)
{
    return t.folder.file("song.wav");
}

void makeSong(RecordingFilesTest &t)
{
    // 8820 frames, twice the length of the take, so a frame count alone shows whether the song is
    // still the file on disk.
    writeWav(song(t), 8820, 44100, 1, [](int64_t frame, int) { return tone(frame, 44100); });
    t.chooseSong("song.wav");
}

void restoreTemplate(RecordingFilesTest &t)
{
    // The old entry may be a pipe or a link to /dev/zero. Removing it first takes away the link
    // and not its target, and copy_file refuses an existing destination. Removing a file that is
    // already missing is no error, so this also serves the rows that deleted the template.
    fs::remove(t.templateFile);
    fs::copy_file(LARKHAVEN_TEMPLATE_FILE, t.templateFile);
    chmod(t.templateFile.c_str(), 0644);
}

using CreateFailureTest = FailureTest;

// Each row prepares its cause, presses Create once and expects the same look on the form, whatever
// the cause. Rows that can undo their cause then go through the way back and must end with a
// usable recording made from the template.
TEST_P(CreateFailureTest, ShowsTheFailureAndMakesNothingUsable)
{
    openTake();
    // Runs after the take is opened and before the name is typed, since a row may still make
    // folders, swap the template or start the song.
    const QString typed = GetParam().prepare(*this);
    form->Edit2->setText(typed);
    // A blank name has no file whose descriptors could be counted, so the recording folder stands
    // in for it.
    const std::string target = typed.trimmed().isEmpty() ? folder.path() : typed.toStdString();

    press(form->Button2, target);

    expectFailureShown();
    EXPECT_EQ(form->MediaPlayer2->isOpen(), GetParam().recorderStaysOpen);
    // Reading a pipe or /dev/zero back would never end.
    if (fs::is_regular_file(templateFile)) {
        EXPECT_EQ(readBytes(templateFile), templateBytes);
    }
    GetParam().checkDisk(*this);

    retryAfterFix([&] { create(typed); });
    // The rows that come this far type a full path, so the typed text can be read directly as the
    // file's path.
    if (GetParam().fix) {
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(readBytes(typed.toStdString()), templateBytes);
        expectRecorderReadyOn(typed.toStdString());
    }
}

// Has no wave header, so copying it works and only opening the copy fails.
const std::string notAWave = "not a wave file";
const std::vector<std::string> onlyTheTake = {"take.wav"};

// The recorder ends up closed in every row, even where the template is the cause; Clear All
// differs there and keeps its file open. The rows without a way back have a name or a target that
// stays wrong however often it is pressed.
const FailureCase createFailures[] = {
    {"TemplateMissing",
     [](RecordingFilesTest &t) {
         fs::remove(t.templateFile);
         return t.path("new.wav");
     },
     false, [](RecordingFilesTest &t) { EXPECT_FALSE(fs::exists(t.folder.file("new.wav"))); },
     restoreTemplate},
    // Refused at once: a pipe would hold the window in open(), /dev/zero would
    // fill the disk.
    {"TemplateIsAPipe",
     [](RecordingFilesTest &t) {
         // mkfifo fails on a path that exists, so the real template has to go first.
         fs::remove(t.templateFile);
         mkfifo(t.templateFile.c_str(), 0644);
         return t.path("new.wav");
     },
     false, [](RecordingFilesTest &t) { EXPECT_FALSE(fs::exists(t.folder.file("new.wav"))); },
     restoreTemplate},
    {"TemplateLinkedToDevZero",
     [](RecordingFilesTest &t) {
         fs::remove(t.templateFile);
         fs::create_symlink("/dev/zero", t.templateFile);
         return t.path("new.wav");
     },
     false, [](RecordingFilesTest &t) { EXPECT_FALSE(fs::exists(t.folder.file("new.wav"))); },
     restoreTemplate},
    {"FolderMissing", [](RecordingFilesTest &t) { return t.path("missing/new.wav"); }, false,
     [](RecordingFilesTest &t) { EXPECT_FALSE(fs::exists(t.folder.file("missing"))); },
     [](RecordingFilesTest &t) { fs::create_directory(t.folder.file("missing")); }},
    {"EmptyNameBox", [](RecordingFilesTest &) { return QString(); }, false,
     [](RecordingFilesTest &t) { EXPECT_EQ(namesIn(t.folder.path()), onlyTheTake); }},
    {"OnlyBlanks", [](RecordingFilesTest &) { return QStringLiteral("   "); }, false,
     [](RecordingFilesTest &t) { EXPECT_EQ(namesIn(t.folder.path()), onlyTheTake); }},
    {"Asterisk", [](RecordingFilesTest &t) { return t.path("new*.wav"); }, false,
     [](RecordingFilesTest &t) { EXPECT_EQ(namesIn(t.folder.path()), onlyTheTake); }},
    {"QuestionMark", [](RecordingFilesTest &) { return QStringLiteral("new?.wav"); }, false,
     [](RecordingFilesTest &t) { EXPECT_EQ(namesIn(t.folder.path()), onlyTheTake); }},
    {"WildcardInTheFolder",
     [](RecordingFilesTest &t) {
         // The folder really exists under this name, so the refusal comes from the asterisk and
         // not from a missing folder.
         fs::create_directory(t.folder.file("a*b"));
         return t.path("a*b/new.wav");
     },
     false, [](RecordingFilesTest &t) { EXPECT_TRUE(fs::is_empty(t.folder.file("a*b"))); }},
    {"FolderOfThatName",
     [](RecordingFilesTest &t) {
         fs::create_directory(t.folder.file("folder.wav"));
         return t.path("folder.wav");
     },
     false,
     [](RecordingFilesTest &t) {
         EXPECT_TRUE(fs::is_directory(t.folder.file("folder.wav")));
         EXPECT_TRUE(fs::is_empty(t.folder.file("folder.wav")));
     },
     [](RecordingFilesTest &t) { fs::remove(t.folder.file("folder.wav")); }},
    {"NoWriteRight",
     [](RecordingFilesTest &t) {
         // The unprivileged user must be able to reach the folder and read the take, so that the
         // closed subfolder is the only thing in the way.
         openToEveryone(t.folder.path());
         chmod(t.folder.file("take.wav").c_str(), 0644);
         fs::create_directory(t.folder.file("closed"));
         // Mode 0555 lets everyone enter and list the folder but lets no unprivileged user make a
         // file in it.
         chmod(t.folder.file("closed").c_str(), 0555);
         return t.path("closed/new.wav");
     },
     false, [](RecordingFilesTest &t) { EXPECT_TRUE(fs::is_empty(t.folder.file("closed"))); },
     [](RecordingFilesTest &t) { openToEveryone(t.folder.file("closed")); }, true},
    {"TheTemplateItself",
     [](RecordingFilesTest &t) { return QString::fromStdString(t.templateFile); }, false,
     [](RecordingFilesTest &t) { EXPECT_EQ(readBytes(t.templateFile), t.templateBytes); }},
    {"TheTemplateWrittenDifferently",
     [](RecordingFilesTest &t) {
         // Resolves to the template through "..", and a doubled slash, so a plain comparison of
         // the two texts would miss that they are the same file.
         return QString::fromStdString(t.dataHome.path() + "/larkhaven/../larkhaven//dontdel");
     },
     false, [](RecordingFilesTest &t) { EXPECT_EQ(readBytes(t.templateFile), t.templateBytes); }},
    {"TheSongInUse",
     [](RecordingFilesTest &t) {
         makeSong(t);
         // Relative to the current folder and spelt unlike the path the song was written under, so
         // the file has to be recognised by more than its text.
         return QStringLiteral("./song.wav");
     },
     false,
     [](RecordingFilesTest &t) {
         // The song's bytes as written: a 16-bit tone of 8820 frames.
         EXPECT_EQ(readWav(song(t)).frames(), 8820);
         EXPECT_TRUE(t.form->MediaPlayer1->isOpen());
     }},
    {"TheSongInUseThroughALink",
     [](RecordingFilesTest &t) {
         makeSong(t);
         // The typed path differs from the song's in its last part too; only following the link
         // shows that writing to it would overwrite the song.
         fs::create_symlink(song(t), t.folder.file("link.wav"));
         return t.path("link.wav");
     },
     false,
     [](RecordingFilesTest &t) {
         EXPECT_EQ(readWav(song(t)).frames(), 8820);
         EXPECT_TRUE(t.form->MediaPlayer1->isOpen());
     }},
    {"TemplateNotAWave",
     [](RecordingFilesTest &t) {
         t.dataHome.write("larkhaven/dontdel", notAWave);
         // The template was replaced on purpose, so the reference follows; the test then checks
         // that Create leaves even this one as it is.
         t.templateBytes = notAWave;
         return t.path("new.wav");
     },
     false,
     [](RecordingFilesTest &t) {
         // Copying comes before opening, so the new file stays on disk with the template's bytes
         // although the recorder cannot use it.
         EXPECT_EQ(readBytes(t.folder.file("new.wav")), notAWave);
         EXPECT_EQ(t.form->FileListBox2->Mask(), QStringLiteral("*.wav"));
     },
     [](RecordingFilesTest &t) {
         restoreTemplate(t);
         // Read again after the real template is back, because the retry compares the file it
         // makes with these bytes. That retry writes over the new.wav left by the first press.
         t.templateBytes = readBytes(t.templateFile);
     }},
    {"TemplateCutShortByEndOfText",
     [](RecordingFilesTest &t) {
         // Nine bytes with 0x1A as the fifth. The copy ends before that byte, so the new file
         // holds just the four bytes "RIFF" and cannot be opened as a recording.
         t.dataHome.write("larkhaven/dontdel", std::string("RIFF\x1A") + "WAVE");
         t.templateBytes = readBytes(t.templateFile);
         return t.path("new.wav");
     },
     false, [](RecordingFilesTest &t) { EXPECT_EQ(readBytes(t.folder.file("new.wav")), "RIFF"); }},
};

INSTANTIATE_TEST_SUITE_P(Causes, CreateFailureTest, ::testing::ValuesIn(createFailures),
                         [](const auto &info) { return std::string(info.param.name); });

using ClearAllFailureTest = FailureTest;

// Like the Create test, but the name box plays no part: the target is the file open in the
// recorder, so the text that prepare returns is ignored.
TEST_P(ClearAllFailureTest, ShowsTheFailure)
{
    const std::string take = openTake();
    GetParam().prepare(*this);

    press(form->Button3, take);

    expectFailureShown();
    EXPECT_EQ(form->MediaPlayer2->isOpen(), GetParam().recorderStaysOpen);
    if (GetParam().recorderStaysOpen) {
        // The take's 100 ms are still loaded, so a recorder that stays open has not been emptied
        // either.
        EXPECT_EQ(form->MediaPlayer2->Length(), 100u);
    }
    GetParam().checkDisk(*this);

    retryAfterFix([&] { form->Button3->userClick(); });
    if (GetParam().fix) {
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(readBytes(take), templateBytes);
        expectRecorderReadyOn(take);
        EXPECT_EQ(form->MediaPlayer2->Length(), 0u);
    }
}

// The frame count is enough here: a take replaced by the template would have length 0 and not 4410
// frames.
void expectTakeKept(RecordingFilesTest &t)
{
    EXPECT_EQ(readWav(t.folder.file("take.wav")).frames(), 4410);
}

void makeTakeReachable(RecordingFilesTest &t, mode_t mode)
{
    // The folder is opened to everyone so that the mode of the take alone decides what the
    // unprivileged user can do with it.
    openToEveryone(t.folder.path());
    chmod(t.folder.file("take.wav").c_str(), mode);
}

// A missing template is the one cause that leaves the recorder open. In the other rows the
// recorder ends up closed, whether or not the file on disk survived.
const FailureCase clearAllFailures[] = {
    {"TemplateMissing",
     [](RecordingFilesTest &t) {
         fs::remove(t.templateFile);
         return QString();
     },
     true, expectTakeKept, restoreTemplate},
    {"TargetGone",
     [](RecordingFilesTest &t) {
         // The name disappears while the recorder has the file open. Clear All must report this
         // and not quietly make the file again.
         fs::remove(t.folder.file("take.wav"));
         return QString();
     },
     false, [](RecordingFilesTest &t) { EXPECT_FALSE(fs::exists(t.folder.file("take.wav"))); },
     [](RecordingFilesTest &t) { writeWav(t.folder.file("take.wav"), 4410); }},
    {"TargetUnreadable",
     [](RecordingFilesTest &t) {
         makeTakeReachable(t, 0);
         return QString();
     },
     false, expectTakeKept,
     [](RecordingFilesTest &t) { chmod(t.folder.file("take.wav").c_str(), 0666); }, true},
    {"TargetReadOnly",
     [](RecordingFilesTest &t) {
         // Readable but not writable, so the failure can only come from writing, unlike mode 0 in
         // the row above.
         makeTakeReachable(t, 0444);
         return QString();
     },
     false, expectTakeKept,
     [](RecordingFilesTest &t) { chmod(t.folder.file("take.wav").c_str(), 0666); }, true},
    {"TheSongInUse",
     [](RecordingFilesTest &t) {
         // The take itself is playing as the song.
         t.chooseSong("take.wav");
         return QString();
     },
     false,
     [](RecordingFilesTest &t) {
         expectTakeKept(t);
         EXPECT_TRUE(t.form->MediaPlayer1->isOpen());
     }},
    {"TemplateNotAWave",
     [](RecordingFilesTest &t) {
         // The take is overwritten before the bad content is noticed, so here, unlike with a
         // missing template, the recording on disk is lost.
         t.dataHome.write("larkhaven/dontdel", notAWave);
         t.templateBytes = notAWave;
         return QString();
     },
     false,
     [](RecordingFilesTest &t) { EXPECT_EQ(readBytes(t.folder.file("take.wav")), notAWave); }},
};

INSTANTIATE_TEST_SUITE_P(Causes, ClearAllFailureTest, ::testing::ValuesIn(clearAllFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// Nothing is open yet and the box is empty, and the answer is the in-use message with the form
// left as it was. The same empty box with a take open counts as a file problem, as the
// EmptyNameBox row shows.
TEST_F(RecordingFilesTest, CreateAtStartWithAnEmptyNameBoxIsRefusedAsInUse)
{
    form->Button2->userClick();

    EXPECT_EQ(messages, QStringList {alreadyInUse});
    EXPECT_FALSE(form->MediaPlayer2->isOpen());
    EXPECT_TRUE(form->Button2->isVisible());
    EXPECT_FALSE(form->Button1->isVisible());
    EXPECT_TRUE(form->Edit2->text().isEmpty());
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(RecordingFilesTest, CreateWithTheOpenFileUnchangedIsRefusedAsInUse)
{
    const std::string take = openTake();
    const std::string takeBytes = readBytes(take);
    // Leaves 200 ms unsaved over a file of 100 ms, so the length afterwards tells whether the
    // recorder still holds the take or went back to the file.
    record(200);

    form->Button2->userClick();

    EXPECT_EQ(messages, QStringList {alreadyInUse});
    expectRecorderReadyOn(take);
    // The unsaved take is still there, and the file as it was.
    EXPECT_EQ(form->MediaPlayer2->Length(), 200u);
    EXPECT_EQ(readBytes(take), takeBytes);
}

// Names the in-use check does not recognise: each makes its target from the template.
struct CreatedCase
{
    const char *name;
    // A function and not a text, because the temporary folder's path is known only once the test
    // runs.
    std::function<QString(RecordingFilesTest &)> typed;
    // Relative to the recording folder, like the untouched file below it.
    const char *target;
    // A file other than the target that must keep its bytes, if any.
    const char *untouched;
};

std::ostream &operator<<(std::ostream &out, const CreatedCase &created)
{
    return out << created.name;
}

class CreatedTest : public RecordingFilesTest, public ::testing::WithParamInterface<CreatedCase>
{
};

TEST_P(CreatedTest, MakesTheTargetFromTheTemplateAndOpensIt)
{
    openTake();
    // Gives the recorder an unsaved take, so the length of 0 at the end proves that the new file
    // was opened and the old content dropped.
    record(200);
    folder.write("other.wav", "other bytes");
    const std::string untouchedBefore
        = GetParam().untouched ? readBytes(folder.file(GetParam().untouched)) : std::string();

    create(GetParam().typed(*this));

    const std::string target = folder.file(GetParam().target);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readBytes(target), templateBytes);
    expectRecorderReadyOn(target);
    EXPECT_EQ(form->MediaPlayer2->Length(), 0u);
    EXPECT_EQ(form->TrackBar2->Max(), 0);
    EXPECT_EQ(form->FileListBox2->FileName().toStdString(), target);
    if (GetParam().untouched) {
        EXPECT_EQ(readBytes(folder.file(GetParam().untouched)), untouchedBefore);
    }
}

// The in-use check goes by the text in the box, so a bare name for the open file passes it.
// Take.wav is a file of its own because letter case counts in file names here, and take.wav must
// then keep its bytes.
const CreatedCase createdCases[] = {
    // Its folder is current: the bare name is the open file, cleared as Clear All would.
    {"BareNameOfTheOpenFile", [](RecordingFilesTest &) { return QStringLiteral("take.wav"); },
     "take.wav", nullptr},
    {"OpenFileInAnotherLetterCase", [](RecordingFilesTest &t) { return t.path("Take.wav"); },
     "Take.wav", "take.wav"},
    {"AnotherExistingFile", [](RecordingFilesTest &t) { return t.path("other.wav"); }, "other.wav",
     "take.wav"},
    {"NewFile", [](RecordingFilesTest &t) { return t.path("new.wav"); }, "new.wav", "take.wav"},
};

INSTANTIATE_TEST_SUITE_P(Names, CreatedTest, ::testing::ValuesIn(createdCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RecordingFilesTest, CreateWithABareNameGoesToTheFolderLastOpenedInAnyBrowser)
{
    const std::string lyricsFolder = folder.file("lyrics");
    fs::create_directory(lyricsFolder);
    // Opening a folder in this browser also changes the process's current directory, and that is
    // what a bare name is resolved against. The recorder's own list has to follow to the same
    // folder afterwards.
    form->DirectoryListBox3->setDirectory(QString::fromStdString(lyricsFolder));

    create(QStringLiteral("fresh.wav"));

    const std::string target = lyricsFolder + "/fresh.wav";
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readBytes(target), templateBytes);
    expectRecorderReadyOn(target);
    EXPECT_EQ(form->FileListBox2->Directory().toStdString(), lyricsFolder);
    EXPECT_EQ(form->FileListBox2->FileName().toStdString(), target);
    EXPECT_EQ(form->FileListBox2->Mask(), QStringLiteral("*.wav"));
    EXPECT_EQ(fs::current_path().string(), lyricsFolder);
}

// The media service picks the device by the extension, letter case ignored.
TEST_F(RecordingFilesTest, CreateWithAnExtensionInCapitalsMakesAndOpensIt)
{
    create(path("Voice.WAV"));

    const std::string target = folder.file("Voice.WAV");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readBytes(target), templateBytes);
    expectRecorderReadyOn(target);
    EXPECT_EQ(form->FileListBox2->Mask(), QStringLiteral("*.wav"));
}

// The file is made first and only opening it is refused, so it stays on disk with the template's
// content. The list keeps its mask, which does not match the name, and so does not show it.
TEST_F(RecordingFilesTest, CreateWithAnExtensionTheMediaServiceRefusesKeepsTheFileUnlisted)
{
    create(path("voice.take"));

    expectFailureShown();
    EXPECT_FALSE(form->MediaPlayer2->isOpen());
    EXPECT_EQ(readBytes(folder.file("voice.take")), templateBytes);
    EXPECT_EQ(form->FileListBox2->Mask(), QStringLiteral("*.wav"));
    EXPECT_EQ(form->FileListBox2->Directory().toStdString(), folder.path());
    EXPECT_FALSE(listed(form->FileListBox2, QStringLiteral("voice.take")));
}

// Names the recorder's list could not show as typed: each is made and handled
// like any other name, or refused before anything is made. Either way the list
// goes on listing the folder, and choosing another file works.
struct SpecialNameCase
{
    const char *name;
    const char *typed;
    // Refused leaves nothing on disk, Opened ends with a usable recorder, and MadeButNoRecording
    // leaves a file the recorder cannot open.
    enum { Refused, Opened, MadeButNoRecording } outcome;
};

std::ostream &operator<<(std::ostream &out, const SpecialNameCase &special)
{
    return out << special.name;
}

class SpecialNameTest : public RecordingFilesTest,
                        public ::testing::WithParamInterface<SpecialNameCase>
{
};

TEST_P(SpecialNameTest, IsMadeOrRefusedAndTheListKeepsWorking)
{
    // Gives the test something to choose at the end, whatever became of the special name.
    writeWav(folder.file("b.wav"), 4410);
    const std::string target = folder.file(GetParam().typed);

    create(QString::fromStdString(target));

    switch (GetParam().outcome) {
    case SpecialNameCase::Refused:
        expectFailureShown();
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> {"b.wav"});
        break;
    case SpecialNameCase::Opened:
        EXPECT_TRUE(messages.isEmpty());
        expectRecorderReadyOn(target);
        EXPECT_EQ(readBytes(target), templateBytes);
        EXPECT_TRUE(listed(form->FileListBox2, QString::fromStdString(GetParam().typed)));
        break;
    case SpecialNameCase::MadeButNoRecording:
        // The media service picks its device by the extension and has none for it.
        expectFailureShown();
        EXPECT_EQ(readBytes(target), templateBytes);
        break;
    }
    // Checked for every outcome: a mask set for a single name must not remain, or the list would
    // hide the other recordings.
    EXPECT_EQ(form->FileListBox2->Mask(), QStringLiteral("*.wav"));

    messages.clear();
    chooseRecording(folder.file("b.wav"));
    EXPECT_TRUE(messages.isEmpty());
    expectRecorderReadyOn(folder.file("b.wav"));
    EXPECT_EQ(form->MediaPlayer2->Length(), 100u);
}

// In a file pattern brackets stand for a set of characters, so take[1].wav used as a pattern would
// match take1.wav and not itself. Such names must be taken literally to be found in the list.
const SpecialNameCase specialNames[] = {
    {"LeadingDot", ".hidden.wav", SpecialNameCase::Refused},
    {"TrailingBlank", "trail.wav ", SpecialNameCase::Refused},
    {"TrailingDot", "trail.wav.", SpecialNameCase::Refused},
    {"Brackets", "take[1].wav", SpecialNameCase::Opened},
    {"Semicolon", "a;b.wav", SpecialNameCase::Opened},
    {"LeadingBlank", " lead.wav", SpecialNameCase::Opened},
    // Hidden by the list's mask, so selected through one made for the name.
    {"BracketsOtherExtension", "take[1].txt", SpecialNameCase::MadeButNoRecording},
    {"SemicolonOtherExtension", "a;b.txt", SpecialNameCase::MadeButNoRecording},
    {"LeadingBlankOtherExtension", " lead.txt", SpecialNameCase::MadeButNoRecording},
};

INSTANTIATE_TEST_SUITE_P(Names, SpecialNameTest, ::testing::ValuesIn(specialNames),
                         [](const auto &info) { return std::string(info.param.name); });

// A name in Latin-1 bytes, as an old player or a Windows disk writes it: listed,
// opened, saved into and taken as the model of a new name, all to the byte.
TEST_F(RecordingFilesTest, NameThatIsNotUtf8OpensSavesAndCreates)
{
    // The byte E9 followed by a dot is not valid UTF-8, so the list can only show the replacement
    // character U+FFFD in its place, while the file keeps the byte.
    const std::string cafe = folder.file("caf\xE9.wav");
    writeWav(cafe, 4410);
    form->DirectoryListBox2->setDirectory(QString::fromStdString(folder.path()));
    const QList<QListWidgetItem *> items
        = form->FileListBox2->findItems(QString::fromUtf8("caf\uFFFD.wav"), Qt::MatchExactly);
    // Stops the test here if the name is not listed, since front() on an empty list is undefined.
    ASSERT_EQ(items.size(), 1);
    form->FileListBox2->userSelect(form->FileListBox2->row(items.front()));
    expectRecorderReadyOn(cafe);

    record(200);
    form->Button1->userClick();
    EXPECT_TRUE(messages.isEmpty());
    // 200 ms give 8820 frames and not 13230: the recording starts at the beginning of the 100 ms
    // already there and runs past their end.
    EXPECT_EQ(readWav(cafe).frames(), 8820);

    // The name box holds the name as opened; the user adds to it.
    QString typed = form->Edit2->text();
    // Four characters from the end is just before ".wav", so the new name ends in " 2.wav". The
    // box's own text is extended, not a retyped one, because it carries the odd byte through to
    // the new file's name.
    typed.insert(typed.size() - 4, QStringLiteral(" 2"));
    create(typed);
    const std::string second = folder.file("caf\xE9 2.wav");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readBytes(second), templateBytes);
    expectRecorderReadyOn(second);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>({"caf\xE9 2.wav", "caf\xE9.wav"}));
}

TEST_F(RecordingFilesTest, SavedTakeIsReadBackWithItsNewLength)
{
    create(path("take.wav"));
    // 250 ms at 44100 frames per second are 11025 frames, the count expected in the saved file;
    // the track bar and Length count milliseconds.
    record(250);
    ASSERT_EQ(form->TrackBar2->Max(), 250);

    form->Button1->userClick();
    EXPECT_TRUE(messages.isEmpty());

    chooseRecording(folder.file("take.wav"));
    expectRecorderReadyOn(folder.file("take.wav"));
    EXPECT_EQ(form->MediaPlayer2->Length(), 250u);
    EXPECT_EQ(form->TrackBar2->Max(), 250);

    const WavContent saved = readWav(folder.file("take.wav"));
    EXPECT_EQ(saved.rate, 44100);
    EXPECT_EQ(saved.channels, 1);
    // An ASSERT, so that a wrong length stops the test before the loop compares samples.
    ASSERT_EQ(saved.frames(), 11025);
    // The expected tone starts at frame 0, so a take that began late or lost frames would drift
    // away from it. The tolerance is two steps of a 16-bit sample, enough for rounding on the way
    // to the file and back.
    for (int64_t frame = 0; frame < saved.frames(); ++frame)
        ASSERT_NEAR(saved.samples[size_t(frame)], tone(uint64_t(frame), 44100), 2.0 / 32768)
            << "frame " << frame;
}

TEST_F(RecordingFilesTest, ClearAllLosesAnUnsavedTake)
{
    create(path("take.wav"));
    record(200);

    form->Button3->userClick();

    EXPECT_TRUE(messages.isEmpty());
    expectRecorderReadyOn(folder.file("take.wav"));
    EXPECT_EQ(form->MediaPlayer2->Length(), 0u);
    EXPECT_EQ(readBytes(folder.file("take.wav")), templateBytes);
}

// The typed name points at another existing file, yet Clear All acts on the file the recorder has
// open and puts that file's name back into the box.
TEST_F(RecordingFilesTest, ClearAllTakesTheRecordersFileOverATypedName)
{
    const std::string take = openTake();
    folder.write("other.wav", "other bytes");
    form->Edit2->setText(path("other.wav"));

    form->Button3->userClick();

    EXPECT_TRUE(messages.isEmpty());
    expectRecorderReadyOn(take);
    EXPECT_EQ(readBytes(take), templateBytes);
    EXPECT_EQ(readBytes(folder.file("other.wav")), "other bytes");
}

// The first file still holds only the template, so Create drops the unsaved take and does not save
// it on the way.
TEST_F(RecordingFilesTest, CreateLosesAnUnsavedTake)
{
    create(path("first.wav"));
    record(200);

    create(path("second.wav"));

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readBytes(folder.file("first.wav")), templateBytes);
}

// The counterpart with Save pressed in between: 200 ms are on disk as 8820 frames, and the later
// Create leaves them there.
TEST_F(RecordingFilesTest, SaveBeforeCreateKeepsTheTake)
{
    create(path("first.wav"));
    record(200);
    form->Button1->userClick();

    create(path("second.wav"));

    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readWav(folder.file("first.wav")).frames(), 8820);
    expectRecorderReadyOn(folder.file("second.wav"));
}

TEST_F(RecordingFilesTest, FailedSaveKeepsTheTakeAndTheOldFileAndCanBeRepeated)
{
    openToEveryone(folder.path());
    const std::string closed = folder.file("closed");
    fs::create_directory(closed);
    openToEveryone(closed);
    create(QString::fromStdString(closed + "/take.wav"));
    record(200);
    // Closed only after the file is created and the take recorded, so that Save is the first step
    // to fail.
    chmod(closed.c_str(), 0555);

    {
        Unprivileged asNobody;
        form->Button1->userClick();
    }

    const QString saveFailed = fileProblem
        + "\nCannot write the file: Permission denied.\n"
          "The take is kept: press Save again once that is put right.";
    EXPECT_EQ(messages.join('|').toStdString(), saveFailed.toStdString());
    // Unlike a failed Create or Clear All, a failed Save leaves the controls in place; without
    // them the user could not press Save again.
    expectRecorderReadyOn(closed + "/take.wav");
    EXPECT_EQ(form->MediaPlayer2->Length(), 200u);
    EXPECT_EQ(readBytes(closed + "/take.wav"), templateBytes);

    chmod(closed.c_str(), 0777);
    form->Button1->userClick();

    // The messages were not cleared after the failure, so finding the same single text again shows
    // that the second Save reported nothing.
    EXPECT_EQ(messages.join('|').toStdString(), saveFailed.toStdString()) << "no message more";
    EXPECT_EQ(readWav(closed + "/take.wav").frames(), 8820);
}
