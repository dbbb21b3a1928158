/*
 * Drives the file list, directory list, drive box and filter box over a real temporary folder and
 * checks what they list, select and report. Most cases use a fixture that fills the folder, makes
 * it the process's current folder and only then builds the file list, because a new list starts in
 * the current folder. Moves pass down from drive box to directory list to file list, while a file
 * name set on the file list can move the linked directory list. The current folder is shared by
 * the whole process and changes with every reading. User choices and displayed failures are
 * recorded in two string lists, so a case can also prove that nothing fired.
 */
#include "dialogs.h"
#include "drives.h"
#include "fileerror.h"
#include "filenamebytes.h"
#include "qstringprint.h"
#include "tdirectorylistbox.h"
#include "tdrivecombobox.h"
#include "tempdir.h"
#include "tfilelistbox.h"
#include "tfiltercombobox.h"

#include <QDir>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

// Keeps row order and repeated rows, so one comparison checks sorting and duplicates along with
// membership. An empty list gives an empty result.
QStringList itemsOf(const QListWidget &list)
{
    QStringList items;
    for (int row = 0; row < list.count(); ++row)
        items << list.item(row)->text();
    return items;
}

// A folder of songs, recordings and lyrics with names in mixed letter case,
// beside things a file list must not show. The lists are made inside it.
class BrowserTest : public ::testing::Test
{
protected:
    // The order counts: the files are written and the folder made current before the list is
    // built, since a list takes its starting folder from the process.
    void SetUp() override
    {
        // Must be read before setCurrent below, or TearDown would have nowhere to go back to.
        previousFolder = QDir::currentPath();
        setFailureSink([this](const QString &text) { failures << text; });
        // The names probe the matching rules. SONG.MP3 and c.Wav need matching that ignores case,
        // song.mp3.bak has the extension in the middle only, noextension has no dot, and the two
        // names with a leading dot are hidden although they end like songs.
        for (const char *name :
             {"b.mp3", "SONG.MP3", "c.Wav", "Z.wav", "a.wav", "lyrics.txt", "Notes.TXT",
              "song.mp3.bak", "noextension", ".hidden.mp3", ".secret.wav"})
            folder.write(name, "x");
        // A folder named like a song fits *.mp3, so it shows whether folders are kept out of a
        // file list.
        QDir(root()).mkpath("folder.mp3");
        QDir(root()).mkpath("Sub/Deeper");
        QDir(root()).mkpath(".hiddenfolder");
        folder.write("Sub/inner.wav", "x");
        QDir::setCurrent(root());
        files = std::make_unique<TFileListBox>();
        // The handler asks for the name at the moment of the click, so clicks holds full paths in
        // the order the choices were made.
        files->OnClick = [this] { clicks << files->FileName(); };
    }

    void TearDown() override
    {
        files.reset();
        // The sink holds a pointer to this fixture, so it has to be taken out before the fixture
        // is destroyed.
        setFailureSink({});
        // The current folder outlives the test. Left alone, the next test would start inside this
        // one's temporary folder.
        QDir::setCurrent(previousFolder);
    }

    QString root() const { return QString::fromStdString(folder.path()); }
    // Builds expected values in the form the lists report: root /tmp/x and name Sub/inner.wav give
    // /tmp/x/Sub/inner.wav.
    QString path(const QString &name) const { return root() + "/" + name; }

    // Called only by cases that need the pair, so the others run the file list with no directory
    // list attached. The new directory list starts in the current folder, so call it before moving
    // elsewhere.
    void linkDirectoryList()
    {
        directories = std::make_unique<TDirectoryListBox>();
        directories->setFileList(files.get());
    }

    // Declared first and therefore destroyed last, after both lists that work inside it.
    TempDir folder;
    std::unique_ptr<TFileListBox> files;
    std::unique_ptr<TDirectoryListBox> directories;
    QStringList clicks;
    QStringList failures;

private:
    QString previousFolder;
};

struct MaskCase
{
    // Becomes the end of the test's name, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char *name;
    QString mask;
    QStringList items;
};

// GoogleTest finds this through the argument's namespace and uses it in failure messages. Without
// it a case would be printed as raw bytes.
void PrintTo(const MaskCase &c, std::ostream *out)
{
    *out << c.name;
}

// BrowserTest already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in Test a second time.
class FileListMaskTest : public BrowserTest, public ::testing::WithParamInterface<MaskCase>
{
};

TEST_P(FileListMaskTest, ListsThePlainVisibleMatchingFilesSortedOnce)
{
    // The mask reads back exactly as it was set, blanks and empty patterns included. Tidying
    // happens only in the matching.
    files->setMask(GetParam().mask);
    EXPECT_EQ(files->Mask(), GetParam().mask);
    EXPECT_EQ(itemsOf(*files), GetParam().items);
}

// Sorting ignores case: c.Wav comes before SONG.MP3, which plain byte order would reverse. In
// OverlappingPatterns a.wav fits all three patterns yet is listed once. In " *.txt ;;" the blanks
// around the pattern are dropped and the empty patterns match nothing, leaving the two text files.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileListMaskTest,
    ::testing::Values(
        MaskCase {"Songs", "*.mp3;*.wav", {"a.wav", "b.mp3", "c.Wav", "SONG.MP3", "Z.wav"}},
        MaskCase {"Recordings", "*.wav", {"a.wav", "c.Wav", "Z.wav"}},
        MaskCase {"Lyrics", "*.txt", {"lyrics.txt", "Notes.TXT"}},
        MaskCase {"OverlappingPatterns", "*.wav;*.WAV;a.*", {"a.wav", "c.Wav", "Z.wav"}},
        MaskCase {"BlanksAndEmptyPatterns", " *.txt ;;", {"lyrics.txt", "Notes.TXT"}},
        MaskCase {"OneName", "z.WAV", {"Z.wav"}}, MaskCase {"NothingMatches", "*.ogg", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BrowserTest, AListStartsInTheCurrentFolder)
{
    // None of the three controls is linked here, so each must find the current folder by itself.
    EXPECT_EQ(files->Directory(), QDir::currentPath());
    TDirectoryListBox list;
    EXPECT_EQ(list.Directory(), QDir::currentPath());
    TDriveComboBox drive;
    EXPECT_EQ(drive.Drive(), Drives::driveOf(QDir::currentPath()));
}

TEST_F(BrowserTest, EveryReadingMakesTheFolderCurrent)
{
    files->setMask("*.wav");
    // Stands for other code moving the process away. Update reads the list's own folder again and
    // has to bring the process back to it.
    QDir::setCurrent(QDir::tempPath());
    files->Update();
    EXPECT_EQ(QDir::currentPath(), root());

    files->setDirectory(path("Sub"));
    EXPECT_EQ(QDir::currentPath(), path("Sub"));
    EXPECT_EQ(itemsOf(*files), QStringList {"inner.wav"});
}

TEST_F(BrowserTest, FileNameIsTheFolderOneSeparatorAndTheSelectedItem)
{
    files->setMask("*.wav");
    // With nothing selected the name is empty, not the bare folder path.
    EXPECT_EQ(files->FileName(), "");
    // Rows are a.wav, c.Wav, Z.wav, so row 2 is Z.wav.
    files->userSelect(2);
    EXPECT_EQ(files->FileName(), path("Z.wav"));
}

TEST_F(BrowserTest, ReadingAgainKeepsTheSelectedFileWhileItIsListed)
{
    files->setMask("*.wav");
    files->userSelect(2);
    clicks.clear();
    // b.wav sorts between a.wav and c.Wav and pushes Z.wav from row 2 to row 3. A selection
    // remembered by row would now be c.Wav, so it has to be remembered by name.
    folder.write("b.wav", "x");
    files->Update();
    EXPECT_EQ(files->FileName(), path("Z.wav"));
    files->setMask("*.mp3;*.wav");
    EXPECT_EQ(files->FileName(), path("Z.wav"));
    EXPECT_TRUE(clicks.isEmpty());

    // Gone from the list, or another folder: nothing is selected.
    files->setMask("*.mp3");
    EXPECT_EQ(files->FileName(), "");
    files->setMask("*.wav");
    // Chooses a file again, so that the change of folder has a selection to drop.
    files->userSelect(0);
    files->setDirectory(path("Sub"));
    EXPECT_EQ(files->FileName(), "");
}

TEST_F(BrowserTest, AFileInTheRootHasOneSeparator)
{
    // The root already ends in a separator, so simply putting a slash between the parts would give
    // //song.wav. The third line checks the same for a longer folder.
    EXPECT_EQ(Drives::join("/", "song.wav"), "/song.wav");
    EXPECT_EQ(Drives::join("/music", "song.wav"), "/music/song.wav");
    EXPECT_EQ(Drives::join("/music/", "song.wav"), "/music/song.wav");

    files->setMask("*");
    files->setDirectory("/");
    EXPECT_EQ(files->Directory(), "/");
    // The machine's root may hold no visible plain file, and then there is no row to select.
    if (files->count() > 0) {
        files->userSelect(0);
        EXPECT_EQ(files->FileName(), "/" + files->item(0)->text());
    }
}

TEST_F(BrowserTest, OnClickFiresForTheUsersChoiceOnlyAndNotAgainForTheSameFile)
{
    // Everything up to the first check is done by the program, including a selection through
    // setFileName, and must stay silent.
    files->setMask("*.wav");
    files->Update();
    files->setDirectory(root());
    files->setFileName(path("c.Wav"));
    files->setMask("*.mp3;*.wav");
    EXPECT_TRUE(clicks.isEmpty());

    // With both kinds listed the rows are a.wav, b.mp3, c.Wav, SONG.MP3, Z.wav, so row 1 is b.mp3.
    // The second call picks the file already selected and adds no entry.
    files->userSelect(1);
    files->userSelect(1);
    EXPECT_EQ(clicks, QStringList({path("b.mp3")}));
}

TEST_F(BrowserTest, MouseClicksAndArrowKeysFireOnClick)
{
    files->setMask("*.wav");
    files->resize(161, 65);
    // Item positions are wanted next, so the list is shown at a fixed size first.
    files->show();
    const QPoint second = files->visualItemRect(files->item(1)).center();
    // The viewport is the widget that receives mouse events in a scrolling list, not the list
    // itself. Two clicks on row 1 choose c.Wav once.
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(clicks, QStringList({path("c.Wav")}));

    clicks.clear();
    // Starting from c.Wav, Down reaches Z.wav, the second Down stays there and Up returns. Three
    // keys therefore give two entries.
    QTest::keyClick(files.get(), Qt::Key_Down);
    QTest::keyClick(files.get(), Qt::Key_Down); // already the last: nothing moves
    QTest::keyClick(files.get(), Qt::Key_Up);
    EXPECT_EQ(clicks, QStringList({path("Z.wav"), path("c.Wav")}));
}

TEST_F(BrowserTest, AFailureInOnClickReachesTheFailureDisplay)
{
    files->setMask("*.wav");
    // The handler runs inside the list's own call. The exception must stop there and arrive at the
    // sink as text ending in a full stop, because Qt does not support exceptions travelling
    // through its event handling.
    files->OnClick = [] { throw EInOutError(FileErrorCode::NotFound); };
    EXPECT_NO_THROW(files->userSelect(0));
    EXPECT_EQ(failures, QStringList {"File not found."});
}

TEST_F(BrowserTest, SetFileNameWithAWildcardSetsTheMask)
{
    // A star or question mark turns the argument into a mask instead of a file to look for. The
    // second call fits names with exactly one character before .wav.
    files->setFileName("*.txt");
    EXPECT_EQ(files->Mask(), "*.txt");
    EXPECT_EQ(itemsOf(*files), QStringList({"lyrics.txt", "Notes.TXT"}));
    files->setFileName("?.wav");
    EXPECT_EQ(itemsOf(*files), QStringList({"a.wav", "c.Wav", "Z.wav"}));
}

TEST_F(BrowserTest, SetFileNameWithNothingNewChangesNothing)
{
    files->setMask("*.wav");
    files->userSelect(0);
    clicks.clear();
    // This file fits the mask, so it would turn up if either call below read the folder again.
    folder.write("new.wav", "x");
    files->setFileName("");
    files->setFileName(path("a.wav"));
    // Not read again: the new file is not listed yet, and a.wav stays selected.
    EXPECT_EQ(itemsOf(*files), QStringList({"a.wav", "c.Wav", "Z.wav"}));
    EXPECT_EQ(files->FileName(), path("a.wav"));
    EXPECT_TRUE(clicks.isEmpty());
}

TEST_F(BrowserTest, SetFileNameMovesTheBrowserAndSelectsTheFile)
{
    linkDirectoryList();
    files->setMask("*.wav");
    // The call is made on the file list, yet the directory list must arrive in Sub too. The mask
    // stays because it already shows inner.wav, and clicks stays empty because no user chose the
    // file.
    files->setFileName(path("Sub/inner.wav"));
    EXPECT_EQ(directories->Directory(), path("Sub"));
    EXPECT_EQ(files->Directory(), path("Sub"));
    EXPECT_EQ(QDir::currentPath(), path("Sub"));
    EXPECT_EQ(files->FileName(), path("Sub/inner.wav"));
    EXPECT_EQ(files->Mask(), "*.wav");
    EXPECT_TRUE(clicks.isEmpty());
}

TEST_F(BrowserTest, SetFileNameWithoutAFolderMeansTheCurrentFolder)
{
    linkDirectoryList();
    files->setMask("*.wav");
    // The list shows Sub while the process is put back in root. A bare name is looked up in the
    // process's folder; taken from the list's own folder it would be Sub/created.wav, which does
    // not exist.
    files->setDirectory(path("Sub"));
    QDir::setCurrent(root());
    // A file created after the last reading is found: the move reads again.
    folder.write("created.wav", "x");
    files->setFileName("created.wav");
    EXPECT_EQ(files->FileName(), path("created.wav"));
    EXPECT_EQ(directories->Directory(), root());
    EXPECT_EQ(files->Mask(), "*.wav");
}

TEST_F(BrowserTest, SetFileNameWidensTheMaskToAFileItHides)
{
    // This mask leaves no row for lyrics.txt, so it has to give way to the file's own name before
    // the file can be selected.
    files->setMask("*.wav");
    files->setFileName(path("lyrics.txt"));
    EXPECT_EQ(files->Mask(), "lyrics.txt");
    EXPECT_EQ(files->FileName(), path("lyrics.txt"));
}

TEST_F(BrowserTest, SetFileNameOfAMissingFileRaisesFileNotFound)
{
    files->setMask("*.wav");
    // Five ways to fail with one error code: no such file, a name that differs from Z.wav only in
    // case, a folder that does not exist, a hidden file and a folder. The second shows that
    // selecting by name respects case although masks ignore it.
    const QString missing[] = {path("missing.wav"), path("z.wav"), path("nowhere/a.wav"),
                               path(".secret.wav"), path("folder.mp3")};
    for (const QString &name : missing) {
        try {
            files->setFileName(name);
            // Reached only when setFileName returns normally. The loop goes on, so one accepted
            // name does not keep the others from being tried.
            ADD_FAILURE() << name.toStdString() << " was accepted";
        } catch (const EInOutError &error) {
            EXPECT_EQ(error.ErrorCode, 2) << name.toStdString();
        }
        // Widened for a hidden file in vain, the mask is back as it was.
        EXPECT_EQ(files->Mask(), "*.wav") << name.toStdString();
    }
}

// Names in Latin-1 bytes, from an old player or a Windows disk: two that Qt's
// own conversion would make one.
TEST_F(BrowserTest, NamesThatAreNotUtf8AreListedAndSelectedToTheByte)
{
    // The bytes E9 and E8 are not UTF-8 in this position, so both names are displayed with the
    // replacement character and look the same. Only their bytes tell them apart.
    const std::string cafe = folder.write("caf\xE9.wav", "x");
    const std::string cafeGrave = folder.write("caf\xE8.wav", "x");
    files->setMask("*.wav");
    const QString shown = QString::fromUtf8("caf\uFFFD.wav");
    // Asserted because rows 2 and 3 are used below as the two look-alikes.
    ASSERT_EQ(itemsOf(*files), QStringList({"a.wav", "c.Wav", shown, shown, "Z.wav"}));

    files->setCurrentRow(2);
    const QByteArray first = encodeFileName(files->FileName());
    files->setCurrentRow(3);
    const QByteArray second = encodeFileName(files->FileName());
    // The order of two rows with equal text is left open. Different from each other and each one
    // of the two written names means that both files can be reached.
    EXPECT_NE(first, second);
    for (const QByteArray &chosen : {first, second})
        EXPECT_TRUE(chosen == QByteArray::fromStdString(cafe)
                    || chosen == QByteArray::fromStdString(cafeGrave))
            << chosen.toStdString();

    // Selected by name again, as Create does, also where the mask hides it.
    files->setMask("*.mp3");
    // The displayed text would fit both files, so the name is decoded from the bytes of one. The
    // mask hides it at this point and must be widened without losing the odd byte.
    files->setFileName(decodeFileName(QByteArray::fromStdString(cafe)));
    EXPECT_EQ(encodeFileName(files->FileName()), QByteArray::fromStdString(cafe));
}

TEST_F(BrowserTest, SetFileNameSelectsAHiddenFileWhateverCharactersItsNameHolds)
{
    // These names hold characters with a meaning in masks. Used unchanged as a pattern,
    // take[1].txt would match take1.txt, a;b.txt would split into a and b.txt, and the blank
    // before lead.txt would be trimmed away.
    for (const char *name : {"take[1].txt", "a;b.txt", "[x].txt", " lead.txt"}) {
        folder.write(name, "x");
        // Set again on each pass, because the previous file may have changed the mask and each
        // name has to start out hidden.
        files->setMask("*.wav");
        files->setFileName(path(name));
        EXPECT_EQ(files->FileName(), path(name));
    }
}

TEST_F(BrowserTest, EveryMoveOfTheDirectoryListMovesItsFileList)
{
    linkDirectoryList();
    files->setMask("*.wav");
    // The link can be followed both ways after a single setFileList call.
    EXPECT_EQ(files->DirList, directories.get());
    EXPECT_EQ(directories->FileList(), files.get());

    directories->setDirectory(path("Sub"));
    EXPECT_EQ(files->Directory(), path("Sub"));
    EXPECT_EQ(itemsOf(*files), QStringList {"inner.wav"});
    EXPECT_EQ(QDir::currentPath(), path("Sub"));

    // A folder that cannot be entered changes nothing and reports nothing.
    directories->setDirectory(path("nowhere"));
    directories->setDirectory(path("a.wav"));
    EXPECT_EQ(directories->Directory(), path("Sub"));
    EXPECT_EQ(files->Directory(), path("Sub"));
    EXPECT_TRUE(failures.isEmpty());
}

// A folder named in Latin-1 bytes is listed, entered with the Enter key, and
// its files are listed and chosen with the folder's bytes.
TEST_F(BrowserTest, FolderWhoseNameIsNotUtf8IsListedAndEntered)
{
    // Made through the standard library, which passes the bytes on as they are. Qt's own name
    // conversion would not keep E9.
    std::filesystem::create_directory(folder.file("Sub/caf\xE9"));
    const std::string inner = folder.write("Sub/caf\xE9/inner.wav", "x");
    linkDirectoryList();
    files->setMask("*.wav");
    directories->setDirectory(path("Sub"));
    // Entries are indented by depth, so the name is matched at the end of the text.
    const QList<QListWidgetItem *> entries
        = directories->findItems(QString::fromUtf8("caf\uFFFD"), Qt::MatchEndsWith);
    ASSERT_EQ(entries.size(), 1);
    directories->setCurrentItem(entries.front());
    QTest::keyClick(directories.get(), Qt::Key_Return);

    EXPECT_EQ(encodeFileName(files->Directory()),
              QByteArray::fromStdString(folder.file("Sub/caf\xE9")));
    // Asks for the process's folder without Qt, so the comparison is made on the real bytes.
    EXPECT_EQ(std::filesystem::current_path(), folder.file("Sub/caf\xE9"));
    ASSERT_EQ(itemsOf(*files), QStringList {"inner.wav"});
    files->setCurrentRow(0);
    EXPECT_EQ(encodeFileName(files->FileName()), QByteArray::fromStdString(inner));
}

TEST_F(BrowserTest, TheDirectoryListShowsThePathDownThenTheSubfolders)
{
    linkDirectoryList();
    const QString drive = Drives::driveOf(root());
    // With drive / and root /tmp/x this gives tmp and x. The list then has 1 + 2 + 2 = 5 entries:
    // the drive, two path steps and two subfolders. Row 2 is x, the current folder.
    const QStringList below = root().mid(drive.size()).split('/', Qt::SkipEmptyParts);
    const QStringList entries = itemsOf(*directories);
    ASSERT_EQ(entries.size(), 1 + below.size() + 2);
    EXPECT_EQ(entries.first(), drive);
    EXPECT_EQ(entries[below.size()].trimmed(), below.last());
    EXPECT_EQ(directories->currentRow(), below.size());
    // Hidden folders are left out.
    QStringList subfolders;
    for (const QString &entry : entries.mid(1 + below.size()))
        subfolders << entry.trimmed();
    EXPECT_EQ(subfolders, QStringList({"folder.mp3", "Sub"}));
}

TEST_F(BrowserTest, EnterAndDoubleClickMoveIntoAnEntry)
{
    linkDirectoryList();
    // Made tall so that the entry clicked later lies inside the visible part.
    directories->resize(113, 400);
    directories->show();
    const int sub = directories->count() - 1; // the last subfolder, "Sub"
    directories->setCurrentRow(sub);
    QTest::keyClick(directories.get(), Qt::Key_Return);
    EXPECT_EQ(directories->Directory(), path("Sub"));
    EXPECT_EQ(files->Directory(), path("Sub"));

    // The entry one above the current folder is its parent.
    const int parent = directories->currentRow() - 1;
    const QPoint where = directories->visualItemRect(directories->item(parent)).center();
    // Confirms that the point hits the parent entry, so a failure further on concerns the double
    // click and not its position.
    ASSERT_EQ(directories->itemAt(where), directories->item(parent));
    // A real double click: press, release, then the double click and its release.
    QTest::mouseClick(directories->viewport(), Qt::LeftButton, {}, where);
    EXPECT_EQ(directories->Directory(), path("Sub"));
    QTest::mouseDClick(directories->viewport(), Qt::LeftButton, {}, where);
    QTest::mouseRelease(directories->viewport(), Qt::LeftButton, {}, where);
    EXPECT_EQ(directories->Directory(), root());
    EXPECT_EQ(QDir::currentPath(), root());
    EXPECT_TRUE(clicks.isEmpty());
}

TEST(Drives, TheDriveOfAFolderIsTheLongestRootHoldingIt)
{
    const QStringList roots = Drives::roots();
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_EQ(roots.first(), "/");
    // The home folder counts as a drive of its own, which is why the longest matching root has to
    // win over /.
    EXPECT_TRUE(roots.contains(QDir::cleanPath(QDir::homePath())));
    EXPECT_EQ(Drives::separator(), QChar('/'));

    EXPECT_EQ(Drives::driveOf("/"), "/");
    EXPECT_EQ(Drives::driveOf("/proc"), "/");
    const QString home = QDir::cleanPath(QDir::homePath());
    // With a home of / the comparisons below would say nothing.
    if (home != "/") {
        // For a home of /home/u, /home/u/Music/old belongs to /home/u, but /home/ux must get the
        // same drive as /home. A plain comparison of beginnings would get that wrong.
        EXPECT_EQ(Drives::driveOf(home), home);
        EXPECT_EQ(Drives::driveOf(home + "/Music/old"), home);
        // A folder whose name only starts like the home folder is not on it.
        EXPECT_EQ(Drives::driveOf(home + "x"), Drives::driveOf(QFileInfo(home).path()));
    }
    // Kernel file systems are mounted too but are not offered as drives. The result for /proc
    // above depends on that.
    for (const QString &root : roots)
        EXPECT_FALSE(root.startsWith("/proc") || root.startsWith("/sys")) << root.toStdString();
}

TEST_F(BrowserTest, PickingADriveGoesToTheFolderLastShownOnIt)
{
    linkDirectoryList();
    TDriveComboBox drive;
    drive.setDirList(directories.get());
    EXPECT_EQ(drive.DirList(), directories.get());
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString here = Drives::driveOf(root());
    // The case needs two different drives to go away and come back.
    if (here == home)
        GTEST_SKIP() << "the temporary folder is on the home drive";

    directories->setDirectory(path("Sub"));
    // The drive box follows moves made in the directory list, not only the other way round.
    EXPECT_EQ(drive.Drive(), here);

    const int homeIndex = drive.findData(home);
    ASSERT_GE(homeIndex, 0);
    drive.setCurrentIndex(homeIndex);
    // Qt emits activated for a user's pick only, not for setCurrentIndex, so the pick is completed
    // by hand.
    emit drive.activated(homeIndex);
    EXPECT_EQ(directories->Directory(), home);
    EXPECT_EQ(files->Directory(), home);
    EXPECT_EQ(QDir::currentPath(), home);

    const int hereIndex = drive.findData(here);
    drive.setCurrentIndex(hereIndex);
    emit drive.activated(hereIndex);
    // Coming back leads to Sub, the last folder shown on this drive, and not to the drive's top
    // folder.
    EXPECT_EQ(directories->Directory(), path("Sub"));
    EXPECT_EQ(drive.Drive(), here);
}

// The song browser moved to a folder; the recorder's drive box set to that
// drive lands there, not in the drive's root.
TEST_F(BrowserTest, TheBrowsersShareEachDrivesCurrentFolder)
{
    linkDirectoryList();
    TDriveComboBox songDrive;
    songDrive.setDirList(directories.get());
    TFileListBox recorderFiles;
    TDirectoryListBox recorderFolders;
    recorderFolders.setFileList(&recorderFiles);
    TDriveComboBox recorderDrive;
    recorderDrive.setDirList(&recorderFolders);

    // Puts the second browser at the top of the drive, so it can only learn of Sub/Deeper from the
    // first browser's move.
    recorderFolders.setDirectory(Drives::driveOf(root()));
    directories->setDirectory(path("Sub/Deeper"));
    const int index = recorderDrive.findData(Drives::driveOf(root()));
    ASSERT_GE(index, 0);
    recorderDrive.setCurrentIndex(index);
    // The box already stands on this drive. Picking it again still has to move the folder list,
    // which rests on the signal and not on a change of index.
    emit recorderDrive.activated(index);
    EXPECT_EQ(recorderFolders.Directory(), path("Sub/Deeper"));
    EXPECT_EQ(recorderFiles.Directory(), path("Sub/Deeper"));
}

// A single-choice list keeps its choice: Ctrl+click and Ctrl+Space on the chosen
// entry change nothing and fire nothing.
TEST_F(BrowserTest, CtrlClickOrCtrlSpaceCannotEmptyAList)
{
    linkDirectoryList();
    // The casts give both lists one type, which the braced list needs. The same checks then run on
    // each.
    for (QListWidget *list :
         {static_cast<QListWidget *>(files.get()), static_cast<QListWidget *>(directories.get())}) {
        list->resize(200, 300);
        list->show();
        // Selecting by program leaves clicks empty, so an entry found there at the end would come
        // from the Ctrl actions.
        list->setCurrentRow(1);
        const QString chosen = list->currentItem()->text();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(list->currentItem()).center());
        ASSERT_EQ(list->selectedItems().size(), 1) << list->metaObject()->className();
        EXPECT_EQ(list->selectedItems().front()->text(), chosen);
        // Space also searches for an entry starting with a blank (the folder
        // list's indented ones); what matters is that one stays chosen.
        QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_EQ(list->selectedItems().size(), 1) << list->metaObject()->className();
    }
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_EQ(files->FileName(), path(files->item(1)->text()));
}

TEST(FilterComboBox, HoldsItsFilterText)
{
    TFilterComboBox filter;
    filter.setFilter("mp3 wav audio|*.mp3;*.wav");
    EXPECT_EQ(filter.Filter(), "mp3 wav audio|*.mp3;*.wav");
    ASSERT_EQ(filter.count(), 1);
    // The part before the bar is shown to the user, while Filter() still returns the whole text
    // with its patterns.
    EXPECT_EQ(filter.itemText(0), "mp3 wav audio");
}

} // namespace
