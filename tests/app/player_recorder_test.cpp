// The song player and the recorder transport as the user sees them: one table
// of transitions, each from a start state reached through the user's own
// actions, with everything visible (and the flags behind it) compared after.

#include "tbutton.h"
#include "tlabel.h"
#include "tmediaplayer.h"
#include "transportfixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <ostream>
#include <utility>
#include <vector>

namespace {

// A track bar's range and thumb, in milliseconds of the file it shows.
struct Bar
{
    int max = 0;
    int position = 0;
    // Needed by the defaulted comparison of Seen, which compares member by member.
    bool operator==(const Bar &) const = default;
};

using Texts = std::vector<std::string>;

// Everything the user sees of both panels, and the flags behind it; set by
// name, as a row of the table states only what differs from the window at start.
struct Seen
{
    std::string m_images; // numbers of the visible transport images, of "12345"
    std::string m_buttons = "C"; // visible of Save, Create, Clear All: of "SCA"
    std::string m_timers; // enabled of Timer1, Timer2: of "12"
    std::string m_devices; // media players with a device open: of "12"
    std::string m_flags = "0000"; // songplaying, recordertracking, recorderactive, recording
    Bar m_bar1;
    Bar m_bar2;
    std::string m_edit1; // texts with the test folder taken off the front
    std::string m_edit2;
    std::string m_label7;
    Texts m_messages; // message dialogs shown during the action
    Texts m_failures; // failure displays shown during the action

    // Each setter returns the object itself, so a row can chain just the values it needs. What a
    // row leaves out keeps its default and is still compared.
    Seen &images(std::string v) { return set(m_images, std::move(v)); }
    Seen &buttons(std::string v) { return set(m_buttons, std::move(v)); }
    Seen &timers(std::string v) { return set(m_timers, std::move(v)); }
    Seen &devices(std::string v) { return set(m_devices, std::move(v)); }
    Seen &flags(std::string v) { return set(m_flags, std::move(v)); }
    Seen &bar1(int max, int position) { return set(m_bar1, {max, position}); }
    Seen &bar2(int max, int position) { return set(m_bar2, {max, position}); }
    Seen &edit1(std::string v) { return set(m_edit1, std::move(v)); }
    Seen &edit2(std::string v) { return set(m_edit2, std::move(v)); }
    Seen &label7(std::string v) { return set(m_label7, std::move(v)); }
    Seen &messages(Texts v) { return set(m_messages, std::move(v)); }
    Seen &failures(Texts v) { return set(m_failures, std::move(v)); }

    // Covers every member, so a member added to Seen is compared at once; seen() and the printer
    // below have to be extended by hand.
    bool operator==(const Seen &) const = default;

private:
    // T is deduced from the field alone when the value is a braced list, which is what lets bar1
    // and bar2 pass {max, position}.
    template<typename T>
    Seen &set(T &field, T value)
    {
        field = std::move(value);
        return *this;
    }
};

// The quotes make a text of one space, or an empty one, visible in a failure.
std::ostream &operator<<(std::ostream &out, const Texts &texts)
{
    out << '{';
    for (const std::string &text : texts)
        out << " \"" << text << '"';
    return out << " }";
}

// Used by the test framework when a comparison fails. The leading line break puts expected and
// actual state in blocks that can be compared line by line.
std::ostream &operator<<(std::ostream &out, const Seen &seen)
{
    return out << "\n  images \"" << seen.m_images << "\" buttons \"" << seen.m_buttons
               << "\" timers \"" << seen.m_timers << "\" devices \"" << seen.m_devices
               << "\" flags " << seen.m_flags << "\n  bar1 " << seen.m_bar1.max << '/'
               << seen.m_bar1.position << " bar2 " << seen.m_bar2.max << '/' << seen.m_bar2.position
               << "\n  Edit1 \"" << seen.m_edit1 << "\" Edit2 \"" << seen.m_edit2 << "\" Label7 \""
               << seen.m_label7 << "\"\n  messages " << seen.m_messages << " failures "
               << seen.m_failures;
}

// Declared early to break a circle: the test class takes Transition as its parameter, and
// Transition holds functions that take the test class.
class TransportTest;
using Steps = void (*)(TransportTest &);

// One row of the table. start brings the window to a known state, action is what is being tested,
// and expected is the whole visible state afterwards. Both steps are plain function pointers, so a
// lambda in the table cannot capture anything.
struct Transition
{
    const char *name;
    Steps start;
    Steps action;
    Seen expected;
};

// Test names, not the row's bytes, in the test listing.
void PrintTo(const Transition &transition, std::ostream *out)
{
    *out << transition.name;
}

// The fixture is already a test class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second test base.
class TransportTest : public TransportFixture, public ::testing::WithParamInterface<Transition>
{
public:
    // Drops what was shown on the way to the start state. songFailed, for example, leaves a file
    // problem message that does not belong to the action after it.
    void clearShown()
    {
        messages.clear();
        failures.clear();
    }

    // Reads the window into the same form as a table row. Letters and digits are appended in a
    // fixed order, so a row must write them in that order too: "SCA", never "CAS".
    Seen seen() const
    {
        const TForm1 &f = *form;
        std::string images, buttons, timers, devices, flags;
        // isHidden tells whether the picture itself was hidden, whatever the state of the window
        // around it. The index gives the digit: Image3 at index 2 adds '3'.
        const TImage *pictures[] = {f.Image1, f.Image2, f.Image3, f.Image4, f.Image5};
        for (int i = 0; i < 5; ++i)
            if (!pictures[i]->isHidden())
                images += char('1' + i);
        for (const auto &[button, letter] :
             {std::pair {f.Button1, 'S'}, {f.Button2, 'C'}, {f.Button3, 'A'}})
            if (!button->isHidden())
                buttons += letter;
        if (f.Timer1->Enabled())
            timers += '1';
        if (f.Timer2->Enabled())
            timers += '2';
        if (f.MediaPlayer1->isOpen())
            devices += '1';
        if (f.MediaPlayer2->isOpen())
            devices += '2';
        // Written as numbers in the order the flags member names, so a value other than 0 or 1
        // would show up as a mismatch. A recorder that plays reads "0110", one that records
        // "0111".
        for (int32_t flag : {f.songplaying, f.recordertracking, f.recorderactive, f.recording})
            flags += std::to_string(flag);
        return Seen()
            .images(images)
            .buttons(buttons)
            .timers(timers)
            .devices(devices)
            .flags(flags)
            .bar1(f.TrackBar1->Max(), f.TrackBar1->Position())
            .bar2(f.TrackBar2->Max(), f.TrackBar2->Position())
            .edit1(local(f.Edit1->text()))
            .edit2(local(f.Edit2->text()))
            .label7(local(f.Label7->text()))
            .messages(texts(messages))
            .failures(texts(failures));
    }

private:
    static Texts texts(const QStringList &list)
    {
        Texts result;
        for (const QString &text : list)
            result.push_back(text.toStdString());
        return result;
    }

    // A text that does not start with the folder comes back unchanged, such as the single space in
    // Edit2 after a recording fails to open. This keeps the temporary folder's name out of the
    // table.
    std::string local(QString text) const
    {
        const QString prefix = form->FileListBox1->Directory() + QLatin1Char('/');
        if (text.startsWith(prefix))
            text.remove(0, prefix.size());
        return text.toStdString();
    }
};

// Start states, each reached from the previous ones by the user's actions.
void fresh(TransportTest &) { }
// a.wav lasts 3000 ms; the bar stands at 0 and nothing plays.
void songOpen(TransportTest &t)
{
    t.openSong("a.wav");
}
// 500 ms into the song's 3000.
void songPlaying(TransportTest &t)
{
    songOpen(t);
    t.press(t.form->Image1);
    t.advance(500);
}
// Stopped at 500 ms. Timer1 is off in this state, unlike in songOpen.
void songHalted(TransportTest &t)
{
    songPlaying(t);
    t.press(t.form->Image2);
}
// The tick that first reads the end moved the bar there.
void songAtEnd(TransportTest &t)
{
    // 500 + 2500 = 3000, the song's length. songplaying is still 1 here.
    songPlaying(t);
    t.advance(2500);
}
// One more tick finds the thumb at the maximum and clears songplaying; the bar stays at 3000.
void songEnded(TransportTest &t)
{
    songAtEnd(t);
    t.advance(1);
}
// The song was at 500 of 3000 when the next file failed to open. The bar keeps those values
// although no device is open any more.
void songFailed(TransportTest &t)
{
    songPlaying(t);
    t.openSong("bad.wav");
}
// take.wav lasts 2000 ms.
void recorderReady(TransportTest &t)
{
    t.openRecording("take.wav");
}
// 500 ms into the take's 2000.
void recorderPlaying(TransportTest &t)
{
    recorderReady(t);
    t.press(t.form->Image3);
    t.advance(500);
}
// 500 + 1500 = 2000. The recorder is ready again on this very tick, while the song needs one more.
void recorderAtEnd(TransportTest &t)
{
    recorderPlaying(t);
    t.advance(1500);
}
// 300 ms recorded over the start of the take, so its length stays 2000.
void recordingAlone(TransportTest &t)
{
    recorderReady(t);
    t.press(t.form->Image4);
    t.advance(300);
}
// Recording from 1800 for 500 ms reaches 2300, which is 300 ms past the old end.
void recordingPastEnd(TransportTest &t)
{
    recorderReady(t);
    t.moveRecorderBar(1800);
    t.press(t.form->Image4);
    t.advance(500);
}
// A recording of length zero, where the bar's position and its maximum are both 0.
void blankReady(TransportTest &t)
{
    t.writeBlankRecording("blank.wav");
    t.openRecording("blank.wav");
}
// The song is opened first; both players are idle at 0.
void bothReady(TransportTest &t)
{
    songOpen(t);
    recorderReady(t);
}
// The song is at 500 ms and the recorder idle at 0. The ticks have hidden the recorder's Play by
// now.
void songPlayingRecorderReady(TransportTest &t)
{
    bothReady(t);
    t.press(t.form->Image1);
    t.advance(500);
}
// The song is at 700 ms, 500 before Record and 200 since, and the recorder at 200.
void recordingWithSong(TransportTest &t)
{
    songPlayingRecorderReady(t);
    t.press(t.form->Image4);
    t.advance(200);
}
// The 10 ms give the tick that hides the song's Play while the recorder runs without the song.
void recordingAloneSongOpen(TransportTest &t)
{
    bothReady(t);
    t.press(t.form->Image4);
    t.advance(10);
}

// The text expected for each failed open, of a song and of a recording alike.
const Texts fileProblem {"Error:- File Problem"};
// Belongs to the failure displays, which the fixture collects apart from the message dialogs.
const Texts noDevice {"No MCI device open."};

// Each row reads: name, start state, action, expected state. Times add up from the start state, so
// a bar value is the start position plus what the action advances while that player runs. Each
// advance also lets the timers tick, and a change that depends on a tick, such as a picture that
// hides, shows only after one.
const Transition transitions[] = {
    // Song player.
    {"OpenSong", fresh, [](TransportTest &t) { t.openSong("a.wav"); },
     Seen().images("12").timers("1").devices("1").bar1(3000, 0).edit1("a.wav")},
    {"SongThatCannotOpen", fresh, [](TransportTest &t) { t.openSong("bad.wav"); },
     Seen().edit1("bad.wav").messages(fileProblem)},
    {"SongThatCannotOpenKeepsTheBar", songPlaying, [](TransportTest &t) { t.openSong("bad.wav"); },
     Seen().bar1(3000, 500).edit1("bad.wav").messages(fileProblem)},
    {"SongListClickWithNothingSelected", fresh,
     [](TransportTest &t) { t.clickWithNothingSelected(t.form->FileListBox1); },
     Seen().messages(fileProblem)},
    {"Play", songOpen,
     [](TransportTest &t) {
         t.press(t.form->Image1);
         t.advance(500);
     },
     Seen().images("12").timers("1").devices("1").flags("1000").bar1(3000, 500).edit1("a.wav")},
    {"PlayWhilePlayingGoesOn", songPlaying,
     [](TransportTest &t) {
         // A second press must not start the song over: 500 + 100 = 600.
         t.press(t.form->Image1);
         t.advance(100);
     },
     Seen().images("12").timers("1").devices("1").flags("1000").bar1(3000, 600).edit1("a.wav")},
    {"Stop", songPlaying,
     [](TransportTest &t) {
         t.press(t.form->Image2);
         // Time passes, but the stopped song stays at 500, and Timer1 is off.
         t.advance(100);
     },
     Seen().images("12").devices("1").bar1(3000, 500).edit1("a.wav")},
    {"StopThenPlayContinues", songHalted,
     [](TransportTest &t) {
         // The second spent stopped must not count: 500 + 250 = 750.
         t.advance(1000);
         t.press(t.form->Image1);
         t.advance(250);
     },
     Seen().images("12").timers("1").devices("1").flags("1000").bar1(3000, 750).edit1("a.wav")},
    {"SongReachesItsEnd", songPlaying, [](TransportTest &t) { t.advance(2500); },
     Seen().images("12").timers("1").devices("1").flags("1000").bar1(3000, 3000).edit1("a.wav")},
    {"SongEndedOneTickAfterTheBarReachedTheEnd", songAtEnd, [](TransportTest &t) { t.advance(1); },
     Seen().images("12").timers("1").devices("1").bar1(3000, 3000).edit1("a.wav")},
    {"PlayAfterTheEndPlaysFromTheStart", songEnded,
     [](TransportTest &t) {
         // The song stands at its end, so Play starts over, and the two ticks bring it to 200.
         // Were the song still taken for ended, songplaying would be 0 again.
         t.press(t.form->Image1);
         t.advance(100);
         t.advance(100);
     },
     Seen().images("12").timers("1").devices("1").flags("1000").bar1(3000, 200).edit1("a.wav")},
    {"MoveBarAfterTheEndMovesTheSong", songEnded,
     [](TransportTest &t) {
         // The move takes the song away from its end, so Play goes on from there: 1000 + 100 =
         // 1100.
         t.moveSongBar(1000);
         t.press(t.form->Image1);
         t.advance(100);
     },
     Seen().images("12").timers("1").devices("1").flags("1000").bar1(3000, 1100).edit1("a.wav")},
    {"MoveBarWhilePlayingSnapsBack", songPlaying,
     [](TransportTest &t) {
         // A playing song is not moved by its bar. The next tick puts the thumb back to the song's
         // own place, 500 + 10.
         t.moveSongBar(2000);
         t.advance(10);
     },
     Seen().images("12").timers("1").devices("1").flags("1000").bar1(3000, 510).edit1("a.wav")},
    // The tick takes the thumb at the maximum for the end, then stops the song
    // where it plays.
    {"MoveBarToTheEndWhilePlayingStopsTheSong", songPlaying,
     [](TransportTest &t) {
         t.moveSongBar(3000);
         t.advance(10);
         // The song was stopped on the tick before, at 500 + 10 = 510. These 100 ms add nothing,
         // and the thumb ends up at 510 again.
         t.advance(100);
     },
     Seen().images("12").timers("1").devices("1").bar1(3000, 510).edit1("a.wav")},
    {"MoveBarBeforePlayMovesTheSong", songOpen,
     [](TransportTest &t) {
         t.moveSongBar(1200);
         // This tick falls between the move and Play and must not undo the move: the song ends at
         // 1200 + 100 = 1300.
         t.advance(10);
         t.press(t.form->Image1);
         t.advance(100);
     },
     Seen().images("12").timers("1").devices("1").flags("1000").bar1(3000, 1300).edit1("a.wav")},
    {"MoveBarAfterStopFollowsAgain", songHalted,
     [](TransportTest &t) {
         // Moving the bar also switches Timer1 on again, which Stop had switched off.
         t.moveSongBar(1200);
         t.advance(10);
     },
     Seen().images("12").timers("1").devices("1").bar1(3000, 1200).edit1("a.wav")},
    {"ShorterSongStandsAtItsEnd", songPlaying,
     [](TransportTest &t) {
         // The old thumb position, 500, lies beyond the new maximum of 300, so the thumb is held
         // at 300 and the new song stands at its end.
         t.openSong("short.wav");
         t.advance(10);
     },
     Seen().images("12").timers("1").devices("1").bar1(300, 300).edit1("short.wav")},
    {"ShorterSongPlaysFromTheStart", songPlaying,
     [](TransportTest &t) {
         // As above, the new song stands at its end, so Play starts over and the two ticks reach
         // 200 of 300.
         t.openSong("short.wav");
         t.press(t.form->Image1);
         t.advance(100);
         t.advance(100);
     },
     Seen().images("12").timers("1").devices("1").flags("1000").bar1(300, 200).edit1("short.wav")},
    {"LongerSongShowsTheOldPositionUntilTheFirstTick", songPlaying,
     [](TransportTest &t) { t.openSong("long.wav"); },
     Seen().images("12").timers("1").devices("1").bar1(5000, 500).edit1("long.wav")},
    {"LongerSongStandsAtTheStartAfterTheFirstTick", songPlaying,
     [](TransportTest &t) {
         t.openSong("long.wav");
         // The first tick replaces the old song's 500 with the new song's 0. The 100 ms after it
         // change nothing, as the song is not playing.
         t.advance(1);
         t.advance(100);
     },
     Seen().images("12").timers("1").devices("1").bar1(5000, 0).edit1("long.wav")},
    {"MoveSongBarBeforeAnySong", fresh, [](TransportTest &t) { t.moveSongBar(5); },
     Seen().failures(noDevice)},
    {"MoveSongBarAfterAFailedOpen", songFailed, [](TransportTest &t) { t.moveSongBar(100); },
     Seen().bar1(3000, 100).edit1("bad.wav").failures(noDevice)},

    // Recorder.
    {"OpenRecording", fresh, [](TransportTest &t) { t.openRecording("take.wav"); },
     Seen()
         .images("345")
         .buttons("SCA")
         .timers("2")
         .devices("2")
         .bar2(2000, 0)
         .edit2("take.wav")
         .label7("take.wav")},
    {"RecordingThatCannotOpen", fresh, [](TransportTest &t) { t.openRecording("bad.wav"); },
     Seen().buttons("").edit2(" ").label7("bad.wav").messages(fileProblem)},
    {"RecordingThatCannotOpenClosesTheRecorder", recorderReady,
     [](TransportTest &t) { t.openRecording("bad.wav"); },
     Seen().buttons("").bar2(2000, 0).edit2(" ").label7("bad.wav").messages(fileProblem)},
    {"RecorderListClickWithNothingSelected", fresh,
     [](TransportTest &t) { t.clickWithNothingSelected(t.form->FileListBox2); },
     Seen().buttons("").edit2(" ").messages(fileProblem)},
    {"RecorderPlay", recorderReady,
     [](TransportTest &t) {
         // Play sets both recordertracking and recorderactive, and the three buttons go away while
         // the recorder runs.
         t.press(t.form->Image3);
         t.advance(500);
     },
     Seen()
         .images("345")
         .buttons("")
         .timers("2")
         .devices("2")
         .flags("0110")
         .bar2(2000, 500)
         .edit2("take.wav")
         .label7("take.wav")},
    {"RecorderPlaysToItsEnd", recorderPlaying, [](TransportTest &t) { t.advance(1500); },
     Seen()
         .images("345")
         .buttons("SCA")
         .timers("2")
         .devices("2")
         .bar2(2000, 2000)
         .edit2("take.wav")
         .label7("take.wav")},
    {"RecorderPlayAtTheEndPlaysFromTheStart", recorderAtEnd,
     [](TransportTest &t) {
         // The take stands at 2000 of 2000, so Play starts over, and 300 ms later the bar shows
         // 300.
         t.press(t.form->Image3);
         t.advance(300);
     },
     Seen()
         .images("345")
         .buttons("")
         .timers("2")
         .devices("2")
         .flags("0110")
         .bar2(2000, 300)
         .edit2("take.wav")
         .label7("take.wav")},
    {"RecordAlone", recorderReady,
     [](TransportTest &t) {
         // Record differs from Play by the recording flag alone. The 300 ms lie inside the take,
         // so the bar's maximum stays 2000.
         t.press(t.form->Image4);
         t.advance(300);
     },
     Seen()
         .images("345")
         .buttons("")
         .timers("2")
         .devices("2")
         .flags("0111")
         .bar2(2000, 300)
         .edit2("take.wav")
         .label7("take.wav")},
    {"StopRecording", recordingAlone, [](TransportTest &t) { t.press(t.form->Image5); },
     Seen()
         .images("345")
         .buttons("SCA")
         .timers("2")
         .devices("2")
         .bar2(2000, 300)
         .edit2("take.wav")
         .label7("take.wav")},
    {"RecordingPastTheEndKeepsTheThumbAtTheRight", recordingPastEnd,
     [](TransportTest &t) { t.advance(1); },
     Seen()
         .images("345")
         .buttons("")
         .timers("2")
         .devices("2")
         .flags("0111")
         .bar2(2000, 2000)
         .edit2("take.wav")
         .label7("take.wav")},
    {"StopAfterRecordingPastTheEndShowsTheNewLength", recordingPastEnd,
     [](TransportTest &t) { t.press(t.form->Image5); },
     Seen()
         .images("345")
         .buttons("SCA")
         .timers("2")
         .devices("2")
         .bar2(2300, 2300)
         .edit2("take.wav")
         .label7("take.wav")},
    {"EmptyRecordingIsReadyOnEveryTick", blankReady,
     [](TransportTest &t) {
         // Position 0 is also the end of an empty recording. Two ticks check that finding the end
         // again and again leaves the recorder ready.
         t.advance(1);
         t.advance(1);
     },
     Seen()
         .images("345")
         .buttons("SCA")
         .timers("2")
         .devices("2")
         .edit2("blank.wav")
         .label7("blank.wav")},
    {"PlayOnAnEmptyRecording", blankReady, [](TransportTest &t) { t.press(t.form->Image3); },
     Seen()
         .images("345")
         .buttons("")
         .timers("2")
         .devices("2")
         .flags("0110")
         .edit2("blank.wav")
         .label7("blank.wav")},
    {"EmptyRecordingIsReadyAgainOneTickAfterPlay", blankReady,
     [](TransportTest &t) {
         // Right after the press the flags read "0110", as in the row before. The tick then finds
         // position 0 at maximum 0, which is the end, and the recorder is ready again.
         t.press(t.form->Image3);
         t.advance(1);
     },
     Seen()
         .images("345")
         .buttons("SCA")
         .timers("2")
         .devices("2")
         .edit2("blank.wav")
         .label7("blank.wav")},
    {"DragRecorderBarWhileRunningSnapsBack", recorderPlaying,
     [](TransportTest &t) {
         // The running recorder ignores the drag to 1500, and the tick returns the thumb to 500 +
         // 10.
         t.moveRecorderBar(1500);
         t.advance(10);
     },
     Seen()
         .images("345")
         .buttons("")
         .timers("2")
         .devices("2")
         .flags("0110")
         .bar2(2000, 510)
         .edit2("take.wav")
         .label7("take.wav")},
    // Recording keeps the end test off, so playing on to the end changes nothing.
    {"PlayDuringARecording", recordingAlone,
     [](TransportTest &t) {
         // The recording flag stays 1 through this press. 300 + 100 + 1700 reaches past 2000, so
         // the thumb stands at the maximum, yet the recorder does not turn ready.
         t.press(t.form->Image3);
         t.advance(100);
         t.advance(1700);
     },
     Seen()
         .images("345")
         .buttons("")
         .timers("2")
         .devices("2")
         .flags("0111")
         .bar2(2000, 2000)
         .edit2("take.wav")
         .label7("take.wav")},
    {"AnotherRecordingChosenWhileRecording", recordingAlone,
     [](TransportTest &t) {
         // Opening another take clears recorderactive, but recordertracking and recording stay at
         // 1. The bar shows the new take's 1500 ms at position 0, and the buttons are back.
         t.openRecording("take2.wav");
         t.advance(100);
     },
     Seen()
         .images("345")
         .buttons("SCA")
         .timers("2")
         .devices("2")
         .flags("0101")
         .bar2(1500, 0)
         .edit2("take2.wav")
         .label7("take2.wav")},

    // The song and the recorder together.
    {"SongStartHidesRecorderPlayWithinOneTick", bothReady,
     [](TransportTest &t) {
         t.press(t.form->Image1);
         // The tick does the hiding: the song's Play stays while Image3 goes.
         t.advance(1);
     },
     Seen()
         .images("1245")
         .buttons("SCA")
         .timers("12")
         .devices("12")
         .flags("1000")
         .bar1(3000, 1)
         .bar2(2000, 0)
         .edit1("a.wav")
         .edit2("take.wav")
         .label7("take.wav")},
    {"SongStopBringsRecorderPlayBack", songPlayingRecorderReady,
     [](TransportTest &t) {
         t.press(t.form->Image2);
         // Timer1 is off after Stop, so it is Timer2's tick that brings Image3 back.
         t.advance(1);
     },
     Seen()
         .images("12345")
         .buttons("SCA")
         .timers("2")
         .devices("12")
         .bar1(3000, 500)
         .bar2(2000, 0)
         .edit1("a.wav")
         .edit2("take.wav")
         .label7("take.wav")},
    {"RecordWhileTheSongPlays", songPlayingRecorderReady,
     [](TransportTest &t) {
         // With the song playing, Record leaves it running: the song goes from 500 to 700 while
         // the recorder goes from 0 to 200.
         t.press(t.form->Image4);
         t.advance(200);
     },
     Seen()
         .images("1245")
         .buttons("")
         .timers("12")
         .devices("12")
         .flags("1111")
         .bar1(3000, 700)
         .bar2(2000, 200)
         .edit1("a.wav")
         .edit2("take.wav")
         .label7("take.wav")},
    // While the song plays the bar does not seek; Record starts where it shows.
    {"RecordWithTheSongStartsAtTheRecorderBar", songPlayingRecorderReady,
     [](TransportTest &t) {
         // The thumb stays at 1000 through the tick, and Record starts there: 1000 + 200 = 1200.
         // The song plays through both advances: 500 + 10 + 200 = 710.
         t.moveRecorderBar(1000);
         t.advance(10);
         t.press(t.form->Image4);
         t.advance(200);
     },
     Seen()
         .images("1245")
         .buttons("")
         .timers("12")
         .devices("12")
         .flags("1111")
         .bar1(3000, 710)
         .bar2(2000, 1200)
         .edit1("a.wav")
         .edit2("take.wav")
         .label7("take.wav")},
    {"StopRecorderTheSongGoesOn", recordingWithSong,
     [](TransportTest &t) {
         // The recorder stays at 200, while the song goes on from 700 to 800.
         t.press(t.form->Image5);
         t.advance(100);
     },
     Seen()
         .images("1245")
         .buttons("SCA")
         .timers("12")
         .devices("12")
         .flags("1000")
         .bar1(3000, 800)
         .bar2(2000, 200)
         .edit1("a.wav")
         .edit2("take.wav")
         .label7("take.wav")},
    {"SongEndsDuringARecording", recordingWithSong,
     [](TransportTest &t) {
         // The song needs 2300 ms more to reach 3000, and the extra tick clears its flag. The
         // recorder is then past its 2000 ms, so its thumb stands at the right. Neither Play
         // picture is visible while the recording goes on.
         t.advance(2300);
         t.advance(1);
     },
     Seen()
         .images("245")
         .buttons("")
         .timers("12")
         .devices("12")
         .flags("0111")
         .bar1(3000, 3000)
         .bar2(2000, 2000)
         .edit1("a.wav")
         .edit2("take.wav")
         .label7("take.wav")},
    {"RecordingAloneHidesSongPlay", bothReady,
     [](TransportTest &t) {
         // The counterpart of a song that hides the recorder's Play: the tick hides Image1 while
         // the recorder runs alone.
         t.press(t.form->Image4);
         t.advance(10);
     },
     Seen()
         .images("2345")
         .buttons("")
         .timers("12")
         .devices("12")
         .flags("0111")
         .bar1(3000, 0)
         .bar2(2000, 10)
         .edit1("a.wav")
         .edit2("take.wav")
         .label7("take.wav")},
    {"RecorderStopBringsSongPlayBack", recordingAloneSongOpen,
     [](TransportTest &t) {
         // The take stays at 10 ms, where Stop left it, and the tick brings Image1 back.
         t.press(t.form->Image5);
         t.advance(1);
     },
     Seen()
         .images("12345")
         .buttons("SCA")
         .timers("12")
         .devices("12")
         .bar1(3000, 0)
         .bar2(2000, 10)
         .edit1("a.wav")
         .edit2("take.wav")
         .label7("take.wav")},
};

// Runs one row: reach the start state, forget the messages shown on the way, act, then compare the
// whole state at once, so a change that the row does not mention fails too.
TEST_P(TransportTest, ShowsWhatTheTransitionLeads)
{
    const Transition &transition = GetParam();
    transition.start(*this);
    // A fatal failure inside a helper returns only from that helper. Without this check the action
    // would run from a start state that was never reached.
    ASSERT_FALSE(HasFatalFailure());
    clearShown();
    transition.action(*this);
    EXPECT_EQ(seen(), transition.expected);
}

INSTANTIATE_TEST_SUITE_P(Transitions, TransportTest, ::testing::ValuesIn(transitions),
                         [](const ::testing::TestParamInfo<Transition> &info) {
                             // Names the tests after their rows, so these names must be unique and
                             // hold only letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// The bar moves the recorder only while nothing runs and the song is stopped.
class RecorderBarTest : public TransportFixture
{
};

TEST_F(RecorderBarTest, MovesTheRecorderOnlyWhileItIsIdleAndTheSongStopped)
{
    struct Case
    {
        const char *name;
        bool songPlays;
        bool recorderPlays;
        // Where the recorder itself stands after the bar is moved to 1500, in milliseconds.
        uint32_t expected;
    };
    const Case cases[] = {
        {"idle", false, false, 1500},
        {"song playing", true, false, 0},
        {"recorder playing", false, true, 10},
    };
    // The cases share one window, so each opens both files anew and ends by pressing both Stops.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openSong("a.wav");
        openRecording("take.wav");
        if (c.songPlays)
            press(form->Image1);
        if (c.recorderPlays)
            press(form->Image3);
        // Gives the playing recorder its expected 10 ms. In the other cases it is still at 0, so a
        // move that should be ignored leaves 0.
        advance(10);
        moveRecorderBar(1500);
        EXPECT_EQ(form->MediaPlayer2->Position(), c.expected);
        // Back to idle for the next case.
        press(form->Image2);
        press(form->Image5);
    }
}

// A file of a length that is no whole number of milliseconds: the bar at its
// end seeks to a frame just short of the last, and Play must still start over.
class PlayAtTheEndTest : public TransportFixture
{
};

// Runs the same steps for the song and for the recorder, with the player, the bar and the Play
// picture taken from the case.
TEST_F(PlayAtTheEndTest, PlaysFromTheStartWhenTheBarStandsAtTheEnd)
{
    struct Case
    {
        const char *name;
        TMediaPlayer *(*player)(TForm1 &);
        void (*moveBar)(PlayAtTheEndTest &, int);
        // A pointer to a member of the form, so the table can name the picture before it is looked
        // up in the form.
        TImage *TForm1::*play;
    };
    const Case cases[] = {
        {"song", [](TForm1 &f) { return f.MediaPlayer1.get(); },
         [](PlayAtTheEndTest &t, int position) { t.moveSongBar(position); }, &TForm1::Image1},
        {"recorder", [](TForm1 &f) { return f.MediaPlayer2.get(); },
         [](PlayAtTheEndTest &t, int position) { t.moveRecorderBar(position); }, &TForm1::Image3},
    };
    // 100003 frames at 44100 a second last about 2267.6 ms. The length is reported as 2267, and
    // that place lies some 28 frames before the real end.
    writeWav(folder.file("odd.wav"), 100003, 44100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openSong("odd.wav");
        openRecording("odd.wav");
        TMediaPlayer &player = *c.player(*form);
        ASSERT_EQ(player.Length(), 2267u);
        // Puts the thumb at the bar's maximum, where a user sees the end.
        c.moveBar(*this, 2267);
        ASSERT_EQ(player.Position(), 2267u);
        press(form.get()->*c.play);
        advance(500);
        EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
        // Counted from the start. Going on from 2267 would have run out at the end at once.
        EXPECT_EQ(player.Position(), 500u);
        // Both Stops are pressed because the case decides which of the two players is running.
        press(form->Image2);
        press(form->Image5);
    }
}

// Stop pressed right after Record answers at once: the handler runs no event
// loop of its own (a posted event is still waiting when it returns), and the
// take ends with what was recorded, both with the song playing and without.
class StopRightAfterRecordTest : public TransportFixture
{
};

TEST_F(StopRightAfterRecordTest, AnswersWithinTheClickAndKeepsWhatWasRecorded)
{
    for (const bool songPlays : {false, true}) {
        SCOPED_TRACE(songPlays ? "song playing" : "recording alone");
        // Each round records into an empty file of its own, so the length at the end is exactly
        // what that round recorded.
        writeBlankRecording(songPlays ? "blank2.wav" : "blank1.wav");
        openSong("a.wav");
        openRecording(songPlays ? "blank2.wav" : "blank1.wav");
        if (songPlays) {
            press(form->Image1);
            // The song is well under way before Record is pressed, unlike in the first round,
            // where it is open but silent.
            advance(700);
        }
        press(form->Image4);
        advance(60);
        bool posted = false;
        // A queued call runs only when an event loop does, so posted turns true during the press
        // if the Stop handler runs one.
        QMetaObject::invokeMethod(
            form.get(), [&] { posted = true; }, Qt::QueuedConnection);
        press(form->Image5);
        EXPECT_FALSE(posted) << "Stop ran the event loop";
        // Proves that the call was really waiting. Without this, the check above would also pass
        // if nothing had been posted.
        QCoreApplication::processEvents();
        EXPECT_TRUE(posted);
        EXPECT_EQ(form->MediaPlayer2->Mode(), TMPModes::mpStopped);
        // The 60 ms advanced since Record, on a file that began with none.
        EXPECT_EQ(form->MediaPlayer2->Length(), 60u);
        EXPECT_EQ(form->TrackBar2->Max(), 60);
        EXPECT_EQ(form->TrackBar2->Position(), 60);
        press(form->Image2);
    }
}

// Without a microphone the first recording of the run says so in the message
// dialog, once the click's handler has finished and the recording is running.
class NoMicrophoneTest : public TransportFixture
{
};

// Three takes in one run, the second with the song playing, must show one message between them.
TEST_F(NoMicrophoneTest, FirstRecordingOfTheRunTellsTheUserOnce)
{
    engine.setMicrophoneAvailable(false);
    openSong("a.wav");
    openRecording("take.wav");
    for (int take = 0; take < 3; ++take) {
        SCOPED_TRACE(take);
        if (take == 1)
            press(form->Image1); // Record while the song plays
        // Compared right after the press: the recording already runs, but the message must not
        // open inside the click's handler.
        const qsizetype shownBefore = messages.size();
        press(form->Image4);
        EXPECT_EQ(messages.size(), shownBefore);
        EXPECT_EQ(form->MediaPlayer2->Mode(), TMPModes::mpRecording);
        // The message of the first take is shown here. Skipping this step would let the later
        // takes hide a message that comes too late.
        QCoreApplication::processEvents();
        advance(100);
        press(form->Image5);
        // Ends the song of the second take, so the third records alone again.
        press(form->Image2);
    }
    EXPECT_EQ(messages, QStringList {"No microphone was found: the recording will be silent."});
}

// A failure path switches its timer off before its message opens: ticks go on
// under a modal message, and must not find the player it just failed to open.
class FailureMessageTest : public TransportFixture
{
};

// Looks at the window at the moment the message is shown, not after the handler has ended, when a
// timer switched off too late would look the same.
TEST_F(FailureMessageTest, OpensWithTheTimerOffAndNothingToPress)
{
    struct Case
    {
        const char *name;
        TFileListBox *TForm1::*list;
        TTimer *TForm1::*timer;
        // The picture that must be gone: Play for the song, Record for the recorder.
        TImage *TForm1::*play;
    };
    const Case cases[] = {
        {"song", &TForm1::FileListBox1, &TForm1::Timer1, &TForm1::Image1},
        {"recorder", &TForm1::FileListBox2, &TForm1::Timer2, &TForm1::Image4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files open properly first, so the timers run and the pictures are visible before
        // the failure. Otherwise the checks in the sink would pass without proving anything.
        openSong("a.wav");
        openRecording("take.wav");
        int shown = 0;
        // Called in place of a dialog while the failing handler is still at work, so the checks
        // see the state the user would have behind the message.
        setMessageSink([&](const QString &) {
            ++shown;
            EXPECT_FALSE((form.get()->*c.timer)->Enabled());
            EXPECT_TRUE((form.get()->*c.play)->isHidden());
        });
        TFileListBox *list = form.get()->*c.list;
        list->Update();
        // bad.wav must be in the list at this point, as front needs at least one match.
        list->userSelect(list->row(list->findItems("bad.wav", Qt::MatchExactly).front()));
        // Also shows that the sink was called at all; without a message its checks would never
        // have run.
        EXPECT_EQ(shown, 1);
    }
}

} // namespace
