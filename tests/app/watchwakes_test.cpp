// The position watches tick only when a tick could change something. What the
// user sees, and at which millisecond, must be what a tick every millisecond
// gives: the same run is made twice on the manual engine, once with every
// enabled watch ticked each millisecond, once on a clock that ticks a watch
// only when it asked to be, and everything seen is compared millisecond by
// millisecond.

#include "faketimerclock.h"
#include "formfixture.h"
#include "tbutton.h"
#include "tfilelistbox.h"
#include "timage.h"
#include "tmediaplayer.h"
#include "tpanel.h"
#include "ttrackbar.h"
#include "wavfixture.h"

#include <QPlainTextEdit>
#include <algorithm>
#include <ostream>
#include <vector>

namespace {

// What the user sees of both players, and the flags the handlers read.
struct Seen
{
    int64_t ms = 0;
    int thumb1 = 0; // the painted positions: they move only at pixel steps
    int thumb2 = 0;
    std::string images; // numbers of the visible transport images
    std::string buttons; // visible of Save, Create, Clear All
    std::string flags; // songplaying, recordertracking, recorderactive, recording
    bool panels = true; // the browser panels (hidden during a session)
    int bar1AtStop = -1; // the song bar's position right after Stop
    int lyricsCaret = 0; // at the start of the lit line of timed lyrics
    bool operator==(const Seen &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Seen &seen)
{
    return out << seen.ms << " ms: thumbs " << seen.thumb1 << "/" << seen.thumb2 << " images "
               << seen.images << " buttons " << seen.buttons << " flags " << seen.flags
               << (seen.panels ? "" : " in session") << " bar1 at stop " << seen.bar1AtStop
               << " lyrics caret " << seen.lyricsCaret;
}

enum class Plays { Song, SongWithRecorderOpen, Recorder, Session };

struct Case
{
    const char *name;
    Plays plays;
    int rate;
    int64_t frames; // of the file that plays
    int barWidth;
    // A click in the middle that reads a bar the watch keeps: Stop and Play
    // for the song, Play again for the recorder.
    bool clickInTheMiddle;
    // Timed lyrics are shown, lit as the song plays.
    bool timedLyrics = false;
    // Where the bar puts the song before it plays.
    int startAtMs = 0;
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

struct Watched
{
    std::vector<Seen> changes; // a moment each time something seen changed
    long ticks = 0;
    long idleTicks = 0; // after the end, while nothing plays
};

class WatchWakesTest : public WindowTest, public ::testing::WithParamInterface<Case>
{
protected:
    static constexpr int64_t idleAfterEndMs = 3000;

    Watched watch(bool onlyWhenAsked)
    {
        const Case &c = GetParam();
        FakeTimerClock clock;
        ManualAudioEngine engine;
        TForm1 window(engine);
        TForm1 &f = window;
        f.TrackBar1->resize(c.barWidth, f.TrackBar1->height());
        f.TrackBar2->resize(c.barWidth, f.TrackBar2->height());
        Watched result;
        for (TTimer *timer : {f.Timer1, f.Timer2, f.Timer3})
            timer->OnTimer = [handler = timer->OnTimer, &result] {
                ++result.ticks;
                handler();
            };

        const int64_t lengthMs = c.frames * 1000 / c.rate;
        writeWav(folder.file("played.wav"), c.frames, c.rate);
        writeWav(folder.file("other.wav"), int64_t(c.rate) * 7 / 2 + 17, c.rate);
        if (c.timedLyrics) {
            folder.write("timed.txt",
                         "[00:00.37]First line\n[00:00.91]Second <00:01.13>line\n"
                         "[00:01.6]Third\n[00:02.077]Fourth\n[00:02.7]Last\n");
            chooseInList(f.FileListBox3, "timed.txt");
        }
        if (c.plays == Plays::Recorder) {
            chooseInList(f.FileListBox1, "other.wav");
            chooseInList(f.FileListBox2, "played.wav");
            f.Image3->userClick();
        } else {
            chooseInList(f.FileListBox1, "played.wav");
            if (c.plays != Plays::Song)
                chooseInList(f.FileListBox2, "other.wav");
            if (c.startAtMs > 0)
                f.TrackBar1->userMove(c.startAtMs);
            if (c.plays == Plays::Session)
                f.BitBtn3->userClick();
            else
                f.Image1->userClick();
        }

        const auto seen = [&](int64_t ms) {
            Seen now;
            now.ms = ms;
            now.thumb1 = f.TrackBar1->value();
            now.thumb2 = f.TrackBar2->value();
            const TImage *images[] = {f.Image1, f.Image2, f.Image3, f.Image4, f.Image5};
            for (int i = 0; i < 5; ++i)
                if (!images[i]->isHidden())
                    now.images += char('1' + i);
            now.buttons = std::string(f.Button1->isHidden() ? "" : "S")
                + (f.Button2->isHidden() ? "" : "C") + (f.Button3->isHidden() ? "" : "A");
            for (int32_t flag : {f.songplaying, f.recordertracking, f.recorderactive, f.recording})
                now.flags += std::to_string(flag);
            now.panels = !f.Panel1->isHidden();
            now.lyricsCaret = f.Memo1->textCursor().position();
            return now;
        };
        Seen last = seen(0);
        result.changes.push_back(last);
        const int64_t endMs = lengthMs + 50 + idleAfterEndMs;
        for (int64_t ms = 1; ms <= endMs; ++ms) {
            if (ms == lengthMs + 50)
                result.idleTicks = -result.ticks;
            engine.advance(1);
            if (onlyWhenAsked) {
                clock.advanceOne();
            } else {
                clock.advanceOne(false);
                // Timer3 too: its 10 ms are a bound, and the session's end
                // comes at the millisecond of the song's end.
                for (TTimer *timer : {f.Timer1, f.Timer2, f.Timer3})
                    if (timer->Enabled())
                        timer->tick();
            }
            Seen now = seen(ms);
            if (c.clickInTheMiddle && ms == lengthMs / 2 + 7) {
                if (c.plays == Plays::Recorder) {
                    f.Image3->userClick();
                } else {
                    f.Image2->userClick();
                    now.bar1AtStop = f.TrackBar1->Position();
                    f.Image1->userClick();
                }
            }
            if (now != last) {
                result.changes.push_back(now);
                last = now;
            }
        }
        result.idleTicks += result.ticks;
        return result;
    }
};

TEST_P(WatchWakesTest, EverythingSeenChangesAtTheMillisecondATickEveryMillisecondGives)
{
    const Watched everyMillisecond = watch(false);
    const Watched whenAsked = watch(true);
    // The first moment they differ, rather than two long lists.
    const auto [asked, reference]
        = std::mismatch(whenAsked.changes.begin(), whenAsked.changes.end(),
                        everyMillisecond.changes.begin(), everyMillisecond.changes.end());
    if (asked != whenAsked.changes.end() || reference != everyMillisecond.changes.end())
        ADD_FAILURE() << "ticking when asked: "
                      << (asked == whenAsked.changes.end() ? "nothing more"
                                                           : ::testing::PrintToString(*asked))
                      << "\nticking every millisecond: "
                      << (reference == everyMillisecond.changes.end()
                              ? "nothing more"
                              : ::testing::PrintToString(*reference));
    // Something moved: thumbs at every pixel, and the end.
    EXPECT_GT(everyMillisecond.changes.size(), 20u);
    // About two ticks a change (one early, as positions are read rounded
    // down), a few around each click, none while nothing plays.
    EXPECT_LE(whenAsked.ticks, long(3 * whenAsked.changes.size()) + 40);
    EXPECT_EQ(whenAsked.idleTicks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, WatchWakesTest,
    ::testing::Values(
        // A song shorter than the bar has pixels: a step every few milliseconds.
        Case {"song_shorter_than_the_bar", Plays::Song, 44100, 13729, 321, false},
        Case {"song_of_odd_frames", Plays::Song, 44100, 100003, 321, true},
        Case {"song_on_a_narrow_bar", Plays::Song, 8000, 41283, 97, true},
        Case {"song_on_a_wide_bar", Plays::Song, 48000, 1157777, 1243, true},
        Case {"song_with_a_recording_open", Plays::SongWithRecorderOpen, 22050, 70001, 321, true},
        Case {"recorder_playing_back", Plays::Recorder, 44100, 160387, 321, true},
        Case {"session_to_the_song_end", Plays::Session, 44100, 92161, 321, false},
        Case {"song_with_timed_lyrics", Plays::Song, 44100, 131071, 321, true, true},
        Case {"session_with_timed_lyrics", Plays::Session, 22050, 70001, 321, false, true},
        // A session started 2 ms before a line: the line being sung lights at
        // once and the next at its millisecond, within the watch's 10 ms.
        Case {"session_from_just_before_a_line", Plays::Session, 22050, 70001, 321, false, true,
              1598}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
