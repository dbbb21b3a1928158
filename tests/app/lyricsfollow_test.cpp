// Timed lyrics following the song on the manual engine, whose clock moves
// only when the test advances it.
#include "lyricsfixture.h"
#include "tmediaplayer.h"
#include "transportfixture.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QScrollBar>
#include <QTextBlock>

namespace {

// With the offset, the lines are sung at 500, 1000, 1770 (words at 1770 and
// 1990) and 2500 ms; a.wav lasts 3000 ms.
const char *const timedFile = "[ti:Follow me]\r\n"
                              "[offset:+20]\r\n"
                              "[00:00.52]first line\r\n"
                              "[00:01.02][00:02.52]chorus\r\n"
                              "[00:01.79]<00:01.79>one <00:02.01>two\r\n";
const QStringList shownLines = {"first line", "chorus", "one two", "chorus"};

class LyricsFollowTest : public TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        lyrics = std::make_unique<LyricsFixture>(*form);
        folder.write("song.lrc", timedFile);
        openSong("a.wav");
        lyrics->choose("song.lrc");
        ASSERT_EQ(lyrics->memoLines(), shownLines);
    }

    // The line lit in the memo, as memo line number; -1 when none is lit.
    int litLine() const
    {
        const QList<QTextEdit::ExtraSelection> lit = form->Memo1->extraSelections();
        if (lit.isEmpty())
            return -1;
        const QTextCursor &line = lit.front().cursor;
        QString text = line.selectedText();
        // Lit to the right edge with the line's end.
        if (text.endsWith(QChar::LineSeparator) || text.endsWith(QChar::ParagraphSeparator))
            text.chop(1);
        EXPECT_TRUE(lit.front().format.property(QTextFormat::FullWidthSelection).toBool());
        const int number = lineAt(line.selectionStart());
        EXPECT_EQ(text, shownLines[number]);
        return number;
    }

    // The part of the lit line still to be sung, when it has word tags.
    QString unsung() const
    {
        const QList<QTextEdit::ExtraSelection> lit = form->Memo1->extraSelections();
        return lit.size() < 2 ? QString() : lit[1].cursor.selectedText();
    }

    // Where a screen reader finds the memo's caret, as memo line number.
    int caretLine() const
    {
        QAccessibleInterface *memo = QAccessible::queryAccessibleInterface(form->Memo1);
        return lineAt(memo->textInterface()->cursorPosition());
    }

    static int lineAt(int offset)
    {
        int start = 0;
        for (int i = 0; i < shownLines.size(); ++i) {
            start += int(shownLines[i].size()) + 1;
            if (offset < start)
                return i;
        }
        return -1;
    }

    // Moves the clock to the song's time, in small steps as the ticks come.
    void playTo(uint32_t milliseconds)
    {
        while (form->MediaPlayer1->Position() < milliseconds)
            advance(std::min<uint32_t>(10, milliseconds - form->MediaPlayer1->Position()));
    }

    std::unique_ptr<LyricsFixture> lyrics;
};

TEST_F(LyricsFollowTest, EachLineLightsAtItsTimeToTheMillisecond)
{
    press(form->Image1);
    struct Cue
    {
        uint32_t time;
        int line;
        QString unsung;
    };
    const Cue cues[]
        = {{500, 0, {}}, {1000, 1, {}}, {1770, 2, "two"}, {1990, 2, {}}, {2500, 3, {}}};
    int before = -1;
    for (const Cue &cue : cues) {
        playTo(cue.time - 1);
        EXPECT_EQ(litLine(), before) << "1 ms before " << cue.time;
        advance(1);
        EXPECT_EQ(litLine(), cue.line) << "at " << cue.time;
        EXPECT_EQ(unsung(), cue.unsung) << "at " << cue.time;
        EXPECT_EQ(caretLine(), cue.line) << "at " << cue.time;
        advance(1);
        EXPECT_EQ(litLine(), cue.line) << "1 ms after " << cue.time;
        before = cue.line;
    }
    // Until the song's end, and after it.
    playTo(3000);
    advance(5);
    EXPECT_EQ(litLine(), 3);
}

TEST_F(LyricsFollowTest, TheLitLineMovesWithTheBarAndStaysAfterStop)
{
    press(form->Image1);
    playTo(1100);
    EXPECT_EQ(litLine(), 1);
    press(form->Image2);
    EXPECT_EQ(litLine(), 1);
    advance(1000);
    EXPECT_EQ(litLine(), 1);

    // After Stop the bar moves the song, and the lit line with it.
    const std::pair<int, int> moves[] = {{499, -1}, {500, 0}, {2600, 3}, {1800, 2}, {0, -1}};
    for (const auto &[position, line] : moves) {
        moveSongBar(position);
        EXPECT_EQ(litLine(), line) << "bar at " << position;
    }
    moveSongBar(1000);
    advance(1);
    EXPECT_EQ(caretLine(), 1);
}

TEST_F(LyricsFollowTest, ANewSongOrCloseClearsTheLitLine)
{
    press(form->Image1);
    playTo(600);
    EXPECT_EQ(litLine(), 0);
    lyrics->close();
    advance(10);
    EXPECT_EQ(litLine(), -1);
    // Shown again, the lyrics are lit where the song stands at once, also
    // after Stop.
    lyrics->choose("song.lrc");
    EXPECT_EQ(litLine(), 0);
    press(form->Image2);
    lyrics->close();
    lyrics->choose("song.lrc");
    EXPECT_EQ(litLine(), 0);

    openSong("long.wav");
    EXPECT_EQ(litLine(), -1);
    moveSongBar(1200);
    advance(10);
    EXPECT_EQ(litLine(), -1) << "a song not played yet leaves the lyrics unlit";
    press(form->Image1);
    advance(1);
    EXPECT_EQ(litLine(), 1);
}

TEST_F(LyricsFollowTest, ASessionLightsTheLinesAndLeavesTheLastLitAtItsEnd)
{
    writeBlankRecording("blank.wav");
    openRecording("blank.wav");
    form->BitBtn3->userClick();
    ASSERT_FALSE(form->Timer1->Enabled());
    playTo(1005);
    EXPECT_EQ(litLine(), 1);
    form->BitBtn4->userClick();
    EXPECT_EQ(litLine(), 1);
}

TEST_F(LyricsFollowTest, TheNextChangeIsTheNextLineOrWord)
{
    EXPECT_EQ(form->msUntilLyricsChange(), std::nullopt) << "not played yet";
    press(form->Image1);
    const std::pair<uint32_t, std::optional<uint32_t>> answers[] = {
        {0, 500}, {499, 1}, {500, 500}, {1700, 70}, {1770, 220}, {1990, 510}, {2500, std::nullopt}};
    for (const auto &[position, next] : answers) {
        playTo(position);
        EXPECT_EQ(form->msUntilLyricsChange(), next) << "at " << position;
    }
}

// The song reaches a line's time between a tick and the question of when the
// next change comes: that line is due at once, not at the line after it.
TEST_F(LyricsFollowTest, ALineReachedSinceTheLastTickIsDueAtOnce)
{
    press(form->Image1);
    playTo(499);
    EXPECT_EQ(form->msUntilLyricsChange(), 1u);
    engine.advance(2);
    EXPECT_EQ(form->msUntilLyricsChange(), 0u);
    tickEnabledTimers();
    EXPECT_EQ(litLine(), 0);
    EXPECT_EQ(form->msUntilLyricsChange(), 499u);
}

// What the singer sees: the lit line coloured to the memo's right edge, the
// file's last line (which has no line end) as much as any other.
TEST_F(LyricsFollowTest, EachLitLineIsColouredToTheRightEdge)
{
    form->show();
    press(form->Image1);
    for (const uint32_t time : {500u, 1000u, 2500u}) {
        playTo(time);
        QWidget &view = *form->Memo1->viewport();
        const QImage shown = view.grab().toImage();
        const QRect row = form->Memo1->cursorRect(form->Memo1->textCursor());
        EXPECT_EQ(shown.pixelColor(view.width() - 3, row.center().y()),
                  form->Memo1->palette().color(QPalette::Highlight))
            << "at " << time;
        QTextCursor first(form->Memo1->document());
        if (time != 500u) {
            EXPECT_NE(
                shown.pixelColor(view.width() - 3, form->Memo1->cursorRect(first).center().y()),
                form->Memo1->palette().color(QPalette::Highlight))
                << "the first line at " << time;
        }
    }
}

TEST_F(LyricsFollowTest, ALongFileKeepsTheLitLineInTheUpperThird)
{
    std::string file;
    QStringList lines;
    for (int i = 0; i < 150; ++i) {
        const int ms = 20 * i;
        char tag[16];
        std::snprintf(tag, sizeof tag, "[00:%02d.%02d]", ms / 1000, ms % 1000 / 10);
        file += std::string(tag) + "line " + std::to_string(i) + "\n";
    }
    folder.write("long.lrc", file);
    // Shown, so the memo's view has its height.
    form->show();
    lyrics->choose("long.lrc");
    press(form->Image1);
    const int third = form->Memo1->viewport()->height() / 3;
    ASSERT_GT(third, 100);
    for (const uint32_t time : {400u, 1500u, 2000u}) {
        playTo(time);
        const QTextCursor caret = form->Memo1->textCursor();
        const QRect line = form->Memo1->cursorRect(caret);
        EXPECT_EQ(
            caret.block().text().mid(caret.positionInBlock()).section(QChar::LineSeparator, 0, 0),
            QString("line %1").arg(time / 20))
            << "at " << time;
        EXPECT_GE(line.top(), 0) << "at " << time;
        EXPECT_LE(line.bottom(), third) << "at " << time;
    }
}

TEST_F(LyricsFollowTest, TimedFilesReadInEveryEncodingOfPlainOnes)
{
    const std::pair<const char *, std::string> files[] = {
        {"windows-1252.txt", "[00:00.90]na\xEFve\r\n[00:00.50]D\xE9j\xE0 vu\r\n"},
        // The only tag stands right after the byte-order mark.
        {"utf8-bom.lrc", "\xEF\xBB\xBF[00:00.50]D\xC3\xA9j\xC3\xA0 vu\nna\xC3\xAFve\n"},
    };
    for (const auto &[name, bytes] : files) {
        folder.write(name, bytes);
        lyrics->choose(name);
        EXPECT_EQ(lyrics->memoLines(),
                  QStringList({QString::fromUtf8("Déjà vu"), QString::fromUtf8("naïve")}))
            << name;
    }
}

TEST_F(LyricsFollowTest, LrcFilesAreListedBesideTextFilesAndPlainLyricsStayAsTheyAre)
{
    folder.write("plain.txt", "[chorus]\r\n[ti:not timed]\r\nla <00:01.00> la\r\n");
    form->FileListBox3->Update();
    EXPECT_EQ(form->FileListBox3->findItems("song.lrc", Qt::MatchExactly).size(), 1);
    EXPECT_EQ(form->FileListBox3->findItems("plain.txt", Qt::MatchExactly).size(), 1);
    lyrics->choose("plain.txt");
    EXPECT_EQ(lyrics->memoLines(), QStringList({"[chorus]", "[ti:not timed]", "la <00:01.00> la"}));
    press(form->Image1);
    playTo(1500);
    EXPECT_TRUE(form->Memo1->extraSelections().isEmpty());
}

} // namespace
