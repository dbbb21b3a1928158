// Measures, on the real window and the engine the program chooses, the waits
// around a short take: how long the Stop click takes when it comes 60 ms after
// Record (alone, and while the song plays), and what the take gained against
// the time recorded; and how long a sing-along session with a song of length
// 0 lasts and what its take gains. The tool only clicks as a user would and
// lets the event loop run in between.
//
// usage: larkhaven_transport_wait FOLDER SONG EMPTY_SONG RECORDING ROUNDS
// prints per round: stop_alone_click_ms=... before_ms=... gained_ms=... recorded_ms=...
// the same for stop_with_song, and zero_session_ms=... gained_ms=...

#include "choosefile.h"
#include "engines/audioengine.h"
#include "form1.h"
#include "tapplication.h"
#include "tbutton.h"
#include "timage.h"
#include "tmediaplayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

namespace {

// Lets the event loop run, as between a user's clicks.
void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double elapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Record, 60 ms of the event loop, Stop: the Stop click's own time, and the
// take's growth against the time from Record's click to Stop's.
void stopRightAfterRecord(TForm1 &form, const char *label)
{
    const uint32_t before = form.MediaPlayer2->Length();
    QElapsedTimer recorded;
    recorded.start();
    form.Image4->userClick();
    runFor(60);
    const double recordedMs = elapsedMs(recorded);
    QElapsedTimer click;
    click.start();
    form.Image5->userClick();
    const double clickMs = elapsedMs(click);
    runFor(300);
    std::printf("%s_click_ms=%.2f before_ms=%u gained_ms=%u recorded_ms=%.2f\n", label, clickMs,
                before, form.MediaPlayer2->Length() - before, recordedMs);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: larkhaven_transport_wait FOLDER SONG EMPTY_SONG RECORDING "
                     "ROUNDS\n");
        return 2;
    }
    TApplication application(argc, argv);
    QDir::setCurrent(QString::fromLocal8Bit(argv[1]));
    const QString song = QString::fromLocal8Bit(argv[2]);
    const QString emptySong = QString::fromLocal8Bit(argv[3]);
    const std::unique_ptr<AudioEngine> engine = createAudioEngine();
    TForm1 form(*engine);
    form.showMaximized();
    if (!choose(form.FileListBox2, QString::fromLocal8Bit(argv[4]))) {
        std::fprintf(stderr, "cannot choose the recording file\n");
        return 1;
    }
    runFor(500);
    const int rounds = QString::fromLocal8Bit(argv[5]).toInt();
    for (int round = 0; round < rounds; ++round) {
        if (!choose(form.FileListBox1, song)) {
            std::fprintf(stderr, "cannot choose the song\n");
            return 1;
        }
        stopRightAfterRecord(form, "stop_alone");
        form.Image1->userClick();
        runFor(700);
        stopRightAfterRecord(form, "stop_with_song");
        form.Image2->userClick();
        runFor(200);

        if (!choose(form.FileListBox1, emptySong)) {
            std::fprintf(stderr, "cannot choose the empty song\n");
            return 1;
        }
        const uint32_t before = form.MediaPlayer2->Length();
        QElapsedTimer session;
        session.start();
        form.BitBtn3->userClick();
        while (sessionRunning(form) && session.elapsed() < 5000)
            runFor(1);
        const double sessionMs = elapsedMs(session);
        runFor(300);
        std::printf("zero_session_ms=%.2f gained_ms=%u\n", sessionMs,
                    form.MediaPlayer2->Length() - before);
    }
    return 0;
}
