// The sing-along session on the manual engine, reached through the user's own
// actions: what Start, Close, the session watch and lyrics CLOSE leave on
// screen and send to the two media players.

#include "lyricsfixture.h"
#include "tmediaplayer.h"
#include "transportfixture.h"
#include "ttimer.h"

#include <QCheckBox>
#include <ostream>

namespace {

// The parts of the memo's look that differ between normal and full-screen lyrics. Top and height
// stay the same in both, so memo() checks them itself and leaves them out. The defaulted
// comparison lets a test compare all three values in one EXPECT_EQ.
struct MemoShown
{
    int pointSize;
    int left;
    int width;
    bool operator==(const MemoShown &) const = default;
};

// Found by GoogleTest through argument-dependent lookup, so a failed comparison prints readable
// values instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const MemoShown &memo)
{
    return out << memo.pointSize << " pt at " << memo.left << ", " << memo.width << " wide";
}

// The normal memo starts at 440 and reaches 440 + 345 = 785; the enlarged one starts at the left
// edge and is 780 wide.
constexpr MemoShown normalMemo {10, 440, 345};
constexpr MemoShown enlargedMemo {16, 0, 780};

// What the user sees of the window and what the media players are doing.
struct Screen
{
    // screen() appends the characters of each string in a fixed ascending order, so equal sets
    // give equal strings: panels 1 and 2 hidden is "12", never "21".
    std::string hiddenPanels; // of "123"
    std::string images; // visible transport images, of "12345"
    std::string buttons; // visible of Save, Create, Clear All: of "SCA"
    std::string timers; // enabled, of "123"
    TMPModes song = TMPModes::mpNotReady;
    TMPModes recorder = TMPModes::mpNotReady;
    bool operator==(const Screen &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Screen &s)
{
    return out << "hidden panels \"" << s.hiddenPanels << "\" images \"" << s.images
               << "\" buttons \"" << s.buttons << "\" timers \"" << s.timers << "\" modes "
               << int(s.song) << '/' << int(s.recorder);
}

// Each test drives the form through clicks and simulated time, then compares whole snapshots from
// screen() and memo(), so an unexpected side effect on another control also fails the test.
class SessionTest : public TransportFixture
{
protected:
    // The base SetUp comes first because the lyrics helper is built on *form and words.txt goes
    // into the fixture's folder.
    void SetUp() override
    {
        TransportFixture::SetUp();
        lyrics = std::make_unique<LyricsFixture>(*form);
        folder.write("words.txt", "la la\nla\n");
    }

    // A song and a blank recording file open, neither running.
    void ready(const QString &song = "a.wav")
    {
        // The song lies first in the player at its start; the blank recording has to be written
        // before it can be opened.
        openSong(song);
        writeBlankRecording("blank.wav");
        openRecording("blank.wav");
    }

    void start() { form->BitBtn3->userClick(); }
    void close() { form->BitBtn4->userClick(); }
    void fullScreen(bool ticked) { form->CheckBox1->setChecked(ticked); }

    // Panel3 is left out on purpose: closing the lyrics during a session brings that panel back
    // while the session goes on.
    bool running() const { return form->Panel1->isHidden() && form->Panel2->isHidden(); }

    // Lets the session run in steps of its watch until it ends; the time taken.
    uint32_t runToEnd()
    {
        uint32_t elapsed = 0;
        // The limit of 60000 ms turns a session that never ends into a failed comparison instead
        // of a hang. The result is a multiple of 10, so an end between two steps is rounded up.
        while (running() && elapsed < 60000) {
            advance(10);
            elapsed += 10;
        }
        return elapsed;
    }

    // Every call also checks top and height. These are EXPECTs, so a wrong value is reported but
    // the three remaining values are still returned.
    MemoShown memo() const
    {
        const QPlainTextEdit &m = *form->Memo1;
        EXPECT_EQ(m.y(), 0);
        EXPECT_EQ(m.height(), 449);
        return {m.font().pointSize(), m.x(), m.width()};
    }

    // Reads each control's own state. isHidden() is a widget's own flag and does not turn true
    // because its parent is hidden, so images and buttons can still be listed while all three
    // panels are hidden.
    Screen screen() const
    {
        const TForm1 &f = *form;
        Screen s;
        const TPanel *panels[] = {f.Panel1, f.Panel2, f.Panel3};
        for (int i = 0; i < 3; ++i)
            if (panels[i]->isHidden())
                s.hiddenPanels += char('1' + i);
        const TImage *images[] = {f.Image1, f.Image2, f.Image3, f.Image4, f.Image5};
        for (int i = 0; i < 5; ++i)
            if (!images[i]->isHidden())
                s.images += char('1' + i);
        const std::pair<TButton *, char> buttons[]
            = {{f.Button1, 'S'}, {f.Button2, 'C'}, {f.Button3, 'A'}};
        for (const auto &[button, letter] : buttons)
            if (!button->isHidden())
                s.buttons += letter;
        const TTimer *timers[] = {f.Timer1, f.Timer2, f.Timer3};
        for (int i = 0; i < 3; ++i)
            if (timers[i]->Enabled())
                s.timers += char('1' + i);
        s.song = f.MediaPlayer1->Mode();
        s.recorder = f.MediaPlayer2->Mode();
        return s;
    }

    std::unique_ptr<LyricsFixture> lyrics;
};

// Start states in which Start must change nothing.
struct NotReadyCase
{
    const char *name;
    // A plain function pointer, so the lambdas below cannot capture. They also stand outside the
    // class and reach only public members, which rules out the protected ready() and start().
    void (*reach)(SessionTest &);
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NotReadyCase &c, std::ostream *out)
{
    *out << c.name;
}

class StartNotReady : public SessionTest, public ::testing::WithParamInterface<NotReadyCase>
{
};

TEST_P(StartNotReady, DoesNothing)
{
    GetParam().reach(*this);
    // Ticked so that a Start that wrongly went ahead would also enlarge the memo and show up in
    // the second snapshot.
    fullScreen(true);
    const Screen before = screen();
    const MemoShown memoBefore = memo();
    start();
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(memo(), memoBefore);
    // Catches a session that would begin only once time moves on.
    advance(10);
    EXPECT_FALSE(running());
}

INSTANTIATE_TEST_SUITE_P(
    States, StartNotReady,
    ::testing::Values(NotReadyCase {"NothingOpen", [](SessionTest &) {}},
                      NotReadyCase {"NoSong",
                                    [](SessionTest &t) {
                                        t.writeBlankRecording("blank.wav");
                                        t.openRecording("blank.wav");
                                    }},
                      NotReadyCase {"NoRecordingFile", [](SessionTest &t) { t.openSong("a.wav"); }},
                      NotReadyCase {"SongPlayingFromPlay",
                                    [](SessionTest &t) {
                                        t.openSong("a.wav");
                                        t.openRecording("take.wav");
                                        t.press(t.form->Image1);
                                        t.advance(1); // the recorder's watch hides its Play image
                                    }},
                      NotReadyCase {"RecorderPlayingBack",
                                    [](SessionTest &t) {
                                        t.openSong("a.wav");
                                        t.openRecording("take.wav");
                                        t.press(t.form->Image3);
                                        // One millisecond lets the watches react to the playback
                                        // before the test takes its snapshot.
                                        t.advance(1);
                                    }},
                      NotReadyCase {"RecorderRecordingAlone",
                                    [](SessionTest &t) {
                                        t.openSong("a.wav");
                                        t.openRecording("take.wav");
                                        t.press(t.form->Image4);
                                        t.advance(1);
                                    }}),
    [](const ::testing::TestParamInfo<NotReadyCase> &info) {
        return std::string(info.param.name);
    });

class StartWithLyrics : public SessionTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(StartWithLyrics, RecordsPlaysAndHidesTheBrowsers)
{
    const bool ticked = GetParam();
    ready();
    lyrics->choose("words.txt");
    const QFont fontBefore = form->Memo1->font();
    fullScreen(ticked);
    start();

    // During a session only Timer3, the session watch, is enabled; Timer1 and Timer2 are off until
    // the session ends.
    const Screen expected {"123", "12345", "SCA", "3", TMPModes::mpPlaying, TMPModes::mpRecording};
    EXPECT_EQ(screen(), expected);
    EXPECT_FALSE(form->Memo1->isHidden());
    if (ticked)
        EXPECT_EQ(memo(), enlargedMemo);
    else {
        // Without the tick the font must be the very one from before Start. The 10 points of
        // normalMemo are asserted only after close().
        EXPECT_EQ(form->Memo1->font(), fontBefore);
        EXPECT_EQ(memo().left, normalMemo.left);
        EXPECT_EQ(memo().width, normalMemo.width);
    }

    advance(500);
    EXPECT_TRUE(running());
    close();
    EXPECT_EQ(memo(), normalMemo);
    // The lyrics stay, at normal size, over the browser that came back.
    EXPECT_FALSE(form->Memo1->isHidden());
    EXPECT_FALSE(form->Panel3->isHidden());
    EXPECT_TRUE(failures.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(FullScreen, StartWithLyrics, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Ticked" : "NotTicked");
                         });

TEST_F(SessionTest, FullScreenIsReadOnlyByStartAndStartNeverShrinks)
{
    ready();
    lyrics->choose("words.txt");
    start();
    EXPECT_EQ(memo().left, normalMemo.left);

    fullScreen(true);
    // Ticking the box and letting the session run changes nothing; the next Start click reads it.
    advance(10);
    EXPECT_EQ(memo().left, normalMemo.left);
    start();
    EXPECT_EQ(memo(), enlargedMemo);
    EXPECT_TRUE(running());

    fullScreen(false);
    start();
    // A Start with the box unticked leaves the enlarged memo alone, so within a session the size
    // only grows. Ending the session is what restores it.
    EXPECT_EQ(memo(), enlargedMemo);
    EXPECT_EQ(screen().timers, "3");

    close();
    EXPECT_EQ(memo(), normalMemo);
}

TEST_F(SessionTest, WithoutLyricsTheHiddenMemoIsEnlargedAndRestored)
{
    ready();
    fullScreen(true);
    start();
    EXPECT_TRUE(form->Memo1->isHidden());
    EXPECT_EQ(memo(), enlargedMemo);
    close();
    EXPECT_TRUE(form->Memo1->isHidden());
    EXPECT_EQ(memo(), normalMemo);
}

TEST_F(SessionTest, CloseWhenIdleDoesNothing)
{
    ready();
    // The song plays on its own here, outside a session, so Close has something it could wrongly
    // stop.
    press(form->Image1);
    advance(100);
    const Screen before = screen();
    close();
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(form->MediaPlayer1->Mode(), TMPModes::mpPlaying);
}

TEST_F(SessionTest, CloseTwiceEndsOnce)
{
    ready();
    start();
    advance(300);
    close();
    EXPECT_FALSE(running());
    EXPECT_EQ(screen().timers, "12");
    // Something started after the end is not stopped by a second Close.
    press(form->Image1);
    close();
    EXPECT_EQ(form->MediaPlayer1->Mode(), TMPModes::mpPlaying);
    EXPECT_EQ(screen().timers, "12");
}

TEST_F(SessionTest, SongOfLengthZeroEndsAtTheFirstWatchTick)
{
    writeSound("silent.wav", 0);
    ready("silent.wav");
    start();
    ASSERT_TRUE(running());
    // The watch is fired by hand, so no simulated time passes: position and length are both 0 and
    // the first check already finds the song at its end.
    form->Timer3->tick();
    EXPECT_FALSE(running());
    EXPECT_EQ(screen().timers, "12");
}

TEST_F(SessionTest, SongOfLengthZeroAddsNothingToTheTakeSessionAfterSession)
{
    writeSound("silent.wav", 0);
    ready("silent.wav");
    // Three rounds on the same recording file, so that even a small leftover per session would
    // show as a length above 0.
    for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE(session);
        start();
        ASSERT_TRUE(running());
        form->Timer3->tick();
        EXPECT_FALSE(running());
        EXPECT_EQ(form->MediaPlayer2->Length(), 0u);
        EXPECT_EQ(form->TrackBar2->Max(), 0);
    }
}

TEST_F(SessionTest, WatchLetsTheSessionRunUntilTheSongsEnd)
{
    ready();
    start();
    // The song lasts 3000 ms: at 2990 the session must still run, and the last 10 ms must end it.
    advance(2990);
    EXPECT_TRUE(running());
    advance(10);
    EXPECT_FALSE(running());
    EXPECT_EQ(form->MediaPlayer1->Position(), form->MediaPlayer1->Length());
}

TEST_F(SessionTest, EndRestoresTheLayoutAndShowsTheNewTakeOnTheBar)
{
    ready();
    const Screen before = screen();
    start();
    const uint32_t elapsed = runToEnd();
    EXPECT_EQ(elapsed, 3000u);

    EXPECT_EQ(form->MediaPlayer2->Mode(), TMPModes::mpStopped);
    EXPECT_EQ(form->TrackBar2->Max(), int(form->MediaPlayer2->Length()));
    EXPECT_EQ(form->TrackBar2->Position(), int(form->MediaPlayer2->Position()));
    // At least the song's length, not exactly: the recorder may hold a little more than the song.
    EXPECT_GE(form->MediaPlayer2->Length(), 3000u);
    // Once the watches have run again, everything is as it was before Start.
    advance(1);
    EXPECT_EQ(screen(), before);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(SessionTest, StartDuringASessionKeepsTheSongAndTheTakeGoing)
{
    ready();
    start();
    advance(1000);
    start();
    EXPECT_EQ(screen().timers, "3");
    EXPECT_EQ(form->MediaPlayer1->Mode(), TMPModes::mpPlaying);
    EXPECT_EQ(form->MediaPlayer2->Mode(), TMPModes::mpRecording);
    // The song plays on from where it was, and what was recorded stays.
    EXPECT_EQ(runToEnd(), 2000u);
    EXPECT_GE(form->MediaPlayer2->Length(), 3000u);
}

TEST_F(SessionTest, SongStandingAtItsEndPlaysFromTheBeginning)
{
    ready();
    press(form->Image1);
    advance(3000);
    // The song is at its end after 3000 ms; the extra millisecond lets the recorder's Play image
    // come back, which the assertion below requires.
    advance(1);
    ASSERT_EQ(form->MediaPlayer1->Position(), form->MediaPlayer1->Length());
    ASSERT_FALSE(form->Image3->isHidden());

    start();
    advance(10);
    EXPECT_TRUE(running());
    // 10 + 2990 = 3000 ms, the full song. Played on from its end, it would have finished within
    // the first step.
    EXPECT_EQ(runToEnd(), 2990u);
}

TEST_F(SessionTest, SongStoppedHalfwayPlaysOnFromThere)
{
    ready();
    press(form->Image1);
    advance(1000);
    press(form->Image2);
    advance(1);

    start();
    // 1000 of the 3000 ms were played before the stop, so the session lasts the other 2000.
    EXPECT_EQ(runToEnd(), 2000u);
}

TEST_F(SessionTest, LyricsCloseDuringASessionBringsTheBrowserBack)
{
    ready();
    lyrics->choose("words.txt");
    fullScreen(true);
    start();
    lyrics->close();
    EXPECT_TRUE(lyrics->browserShown());
    // Panel3 is back while panels 1 and 2 stay hidden, which is why running() still holds.
    EXPECT_EQ(screen().hiddenPanels, "12");
    advance(100);
    EXPECT_TRUE(running());
    EXPECT_EQ(screen().song, TMPModes::mpPlaying);
    EXPECT_EQ(screen().recorder, TMPModes::mpRecording);

    // A file chosen now is shown at the size the session gave the memo.
    folder.write("more.txt", "more\n");
    lyrics->choose("more.txt");
    EXPECT_TRUE(lyrics->lyricsShown());
    EXPECT_EQ(memo(), enlargedMemo);
    lyrics->close();

    // Start again hides the browser again and keeps the session going.
    start();
    EXPECT_EQ(screen().hiddenPanels, "123");
    EXPECT_TRUE(running());

    close();
    EXPECT_FALSE(running());
    // The lyrics were closed during the session, so its end must not show the memo again, though
    // it still restores its size.
    EXPECT_TRUE(form->Memo1->isHidden());
    EXPECT_EQ(memo(), normalMemo);
    EXPECT_EQ(screen().song, TMPModes::mpStopped);
    EXPECT_EQ(screen().recorder, TMPModes::mpStopped);
}

} // namespace
