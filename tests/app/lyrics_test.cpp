/*
 * Feeds lyrics files to the window through its file list and checks the memo's lines, which view
 * is on screen and what failures were reported. LyricsFixture does the choosing and reads the
 * result; its choose reads the list anew before each click, while clickListed clicks the list as
 * it stands, for files that changed in between. The cases go from plain loading over files gone or
 * replaced to long lines, copying and text encodings.
 */
#include "lyricsfixture.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <sys/stat.h>

namespace {

class LyricsTest : public FormTest
{
protected:
    void SetUp() override
    {
        // Creates the window that LyricsFixture keeps a reference to, so it must come first.
        FormTest::SetUp();
        lyrics = std::make_unique<LyricsFixture>(*form);
    }

    // The user clicks the file as the list showed it, whatever became of it since.
    void clickListed(const QString &name)
    {
        const QList<QListWidgetItem *> items
            = form->FileListBox3->findItems(name, Qt::MatchExactly);
        // A failed assertion leaves only this helper; the calling test goes on to its own checks.
        ASSERT_EQ(items.size(), 1);
        form->FileListBox3->userSelect(form->FileListBox3->row(items.front()));
    }

    std::unique_ptr<LyricsFixture> lyrics;
};

TEST_F(LyricsTest, EmptyFileShowsTheViewWithCloseAndAnEmptyMemo)
{
    folder.write("empty.txt", "");
    lyrics->choose("empty.txt");
    EXPECT_TRUE(lyrics->lyricsShown());
    EXPECT_EQ(form->Memo1->toPlainText(), QString());
    EXPECT_TRUE(failures.isEmpty());
}

// Both kinds of line end may mix in one file. An empty line in the middle is kept, but the end of
// the last line adds no empty one after it.
TEST_F(LyricsTest, LinesAppearInFileOrder)
{
    folder.write("song.txt", "first\r\nsecond\n\nfourth\n");
    lyrics->choose("song.txt");
    EXPECT_EQ(lyrics->memoLines(), QStringList({"first", "second", "", "fourth"}));
}

TEST_F(LyricsTest, MissingFileLeavesTheBrowserAndThePreviousLines)
{
    folder.write("old.txt", "old words\n");
    folder.write("gone.txt", "never read\n");
    lyrics->choose("old.txt");
    lyrics->close();
    // Deleted after the list was read.
    form->FileListBox3->Update();
    // The list still holds the name now; choose would read it again and not find the file.
    ASSERT_TRUE(QFile::remove(path("gone.txt")));
    clickListed("gone.txt");

    EXPECT_EQ(failures, QStringList({"File not found."}));
    EXPECT_TRUE(lyrics->browserShown());
    EXPECT_EQ(lyrics->memoLines(), QStringList({"old words"}));
}

// The list shows plain files only; one replaced by a pipe after the list was
// read would hold the window until some program wrote into it.
TEST_F(LyricsTest, FileReplacedByAPipeIsRefusedAtOnce)
{
    folder.write("song.txt", "words\n");
    form->FileListBox3->Update();
    ASSERT_TRUE(QFile::remove(path("song.txt")));
    // The pipe has no writer, so an ordinary blocking open for reading would hang here instead of
    // failing.
    ASSERT_EQ(mkfifo(folder.file("song.txt").c_str(), 0600), 0);
    clickListed("song.txt");

    EXPECT_EQ(failures, QStringList({"File access denied."}));
    EXPECT_TRUE(lyrics->browserShown());
}

// A lone E9 byte is not valid UTF-8, so the list shows U+FFFD in its place. That character no
// longer tells which byte it stood for, so the shown name alone is not enough to open the file.
TEST_F(LyricsTest, FileWhoseNameIsNotUtf8Opens)
{
    folder.write("chanson d'\xE9t\xE9.txt", "words\n");
    lyrics->choose(QString::fromUtf8("chanson d'\uFFFDt\uFFFD.txt"));
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(lyrics->memoLines(), QStringList({"words"}));
}

TEST_F(LyricsTest, CloseThenASecondFileShowsOnlyItsLines)
{
    folder.write("one.txt", "one\ntwo\nthree\n");
    folder.write("two.txt", "only\n");
    lyrics->choose("one.txt");
    lyrics->close();
    EXPECT_TRUE(lyrics->browserShown());
    // Hidden, the lines stay until the next load.
    EXPECT_EQ(lyrics->memoLines(), QStringList({"one", "two", "three"}));

    lyrics->choose("two.txt");
    EXPECT_TRUE(lyrics->lyricsShown());
    EXPECT_EQ(lyrics->memoLines(), QStringList({"only"}));
}

// 2000 characters without a space give the memo every reason to grow or shrink its font, yet stay
// below the 4096 at which a line is split into rows.
TEST_F(LyricsTest, LoadingNeverMovesOrResizesTheMemo)
{
    const QRect geometry = form->Memo1->geometry();
    const QFont font = form->Memo1->font();
    folder.write("song.txt", std::string(2000, 'w') + "\n");
    lyrics->choose("song.txt");
    EXPECT_EQ(form->Memo1->geometry(), geometry);
    EXPECT_EQ(form->Memo1->font(), font);
    EXPECT_EQ(lyrics->memoLines(), QStringList({QString(2000, QLatin1Char('w'))}));
}

TEST_F(LyricsTest, ManyLinesAllArriveInOrder)
{
    // Enough for many of the memo's blocks, with empty lines where blocks meet.
    QStringList lines;
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        const std::string line = i % 7 == 0 ? std::string() : "line " + std::to_string(i);
        lines << QString::fromStdString(line);
        bytes += line + "\r\n";
    }
    folder.write("long.txt", bytes);
    lyrics->choose("long.txt");
    EXPECT_EQ(lyrics->memoLines(), lines);
}

// Laid out whole, a line of megabytes would hold the window for minutes.
TEST_F(LyricsTest, LineLongerThanARowIsShownWholeInRowsOf4096Characters)
{
    const std::string words = "la la love night ";
    std::string line;
    while (line.size() < 10000)
        line += words;
    line.resize(10000);
    folder.write("long.txt", "before\n" + line + "\nafter\n");
    lyrics->choose("long.txt");
    const QString whole = QString::fromStdString(line);
    // The 10000 characters make rows of 4096, 4096 and 1808, which toPlainText returns as separate
    // lines. Rows are cut by count, not at words: the phrase has 17 characters, so the second cut,
    // at 8192, falls inside "night".
    EXPECT_EQ(
        lyrics->memoLines(),
        QStringList({"before", whole.left(4096), whole.mid(4096, 4096), whole.mid(8192), "after"}));
}

// Rows are for display only: what the user copies and what a screen reader
// reads is the file's text with its own line ends.
TEST_F(LyricsTest, ALongLineCopiesAsOneLineAndScreenReadersGetLineEnds)
{
    std::string line;
    for (int i = 0; line.size() < 5000; ++i)
        line += "word" + std::to_string(i) + ' ';
    line.resize(5000);
    folder.write("long.txt", "before\r\n" + line + "\r\n\r\nafter\r\n");
    lyrics->choose("long.txt");
    form->Memo1->setFocus();
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_C}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        // Sent straight to the memo, so the test needs neither a shown nor an active window.
        QApplication::sendEvent(form->Memo1, &press);
    }
    const QString copied = QApplication::clipboard()->text();
    const QStringList copiedLines = copied.split(QLatin1Char('\n'));
    // Four entries mean the row break is gone while the file's own line ends, the empty line
    // included, are kept.
    EXPECT_EQ(copiedLines, QStringList({"before", QString::fromStdString(line), "", "after"}));
    EXPECT_EQ(copiedLines.value(1).size(), 5000);

    QAccessibleTextInterface *text
        = QAccessible::queryAccessibleInterface(form->Memo1)->textInterface();
    ASSERT_NE(text, nullptr);
    const QString read = text->text(0, text->characterCount());
    EXPECT_FALSE(read.contains(QChar::LineSeparator));
    EXPECT_TRUE(read.startsWith(QStringLiteral("before\nword0 ")));
    EXPECT_TRUE(read.endsWith(QStringLiteral("\n\nafter")));
    // The value is a second way to the same text, beside the text interface, and must hide the row
    // breaks too.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(form->Memo1)
                     ->text(QAccessible::Value)
                     .contains(QChar::LineSeparator));
}

// A file's raw bytes and the lines the memo must show for them.
struct EncodingCase
{
    const char *name;
    std::string bytes;
    QStringList shown;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EncodingCase &c, std::ostream *out)
{
    *out << c.name;
}

class LyricsEncoding : public LyricsTest, public ::testing::WithParamInterface<EncodingCase>
{
};

TEST_P(LyricsEncoding, ShowsTheFileAsWritten)
{
    folder.write("song.txt", GetParam().bytes);
    lyrics->choose("song.txt");
    EXPECT_EQ(lyrics->memoLines(), GetParam().shown);
}

// Shared by three cases, so the same words must come out whichever encoding they were stored in.
const QStringList accented
    = {QString::fromUtf8("Déjà vu, señor"), QString::fromUtf8("naïve Ærø – “ok”")};

// No case tells the program its encoding; it has to follow from the bytes. In the mixed case the
// first line alone would pass as UTF-8, but a later byte does not, so its two bytes C3 A9 must
// appear as two characters. A hex escape takes in every hex digit after it, which is why the
// byte-order mark is a literal of its own before the D and one f is written as an escape.
INSTANTIATE_TEST_SUITE_P(
    Files, LyricsEncoding,
    ::testing::Values(
        EncodingCase {"Windows1252",
                      "D\xE9j\xE0 vu, se\xF1or\r\nna\xEFve \xC6r\xF8 \x96 \x93ok\x94\r\n",
                      accented},
        EncodingCase {"Utf8",
                      "D\xC3\xA9j\xC3\xA0 vu, se\xC3\xB1or\nna\xC3\xAFve \xC3\x86r\xC3\xB8 "
                      "\xE2\x80\x93 \xE2\x80\x9Cok\xE2\x80\x9D\n",
                      accented},
        EncodingCase {"Utf8WithByteOrderMark",
                      "\xEF\xBB\xBF"
                      "D\xC3\xA9j\xC3\xA0 vu, se\xC3\xB1or\nna\xC3\xAFve \xC3\x86r\xC3\xB8 "
                      "\xE2\x80\x93 \xE2\x80\x9Cok\xE2\x80\x9D\n",
                      accented},
        // Valid UTF-8 at first, Windows-1252 further down: the whole file is Windows-1252.
        EncodingCase {"MixedIsWindows1252",
                      "caf\xC3\xA9\nVoix ambigu\xEB d'un c\x9Cur qui, au z\xE9phyr, "
                      "pr\xE9\x66\xE8re les jattes de kiwis.\n",
                      {QString::fromUtf8("cafÃ©"),
                       QString::fromUtf8("Voix ambiguë d'un cœur qui, au zéphyr, préfère les "
                                         "jattes de kiwis.")}},
        EncodingCase {"Windows1251",
                      "\xCF\xEE\xE9 \xEF\xE5\xF1\xED\xFE \xE2\xEC\xE5\xF1\xF2\xE5"
                      "\r\n\xF1 \xED\xE0\xEC\xE8!\r\n",
                      {QString::fromUtf8("Пой песню вместе"), QString::fromUtf8("с нами!")}}),
    [](const ::testing::TestParamInfo<EncodingCase> &info) {
        // Becomes part of the test's name, so each must be unique and hold only letters, digits or
        // underscores.
        return std::string(info.param.name);
    });

} // namespace
