// Measures the program's CPU use while a song plays, on the engine the program
// chooses, with the song and recorder watches running as the window runs them. The window is the
// real one; the tool only makes the choices a user would and then lets the event loop run.
//
// usage: larkhaven_cpu_play FOLDER SONG RECORDING SECONDS [--timers-off|--record]
// On the session bus when there is one, as the program is.
// A wake-up is a context switch of any thread (it slept, or was put off the core).
// prints: cpu_percent=<of one core> wall_s=... cpu_s=... wakeups_per_s=...
//         timer1_ticks_per_s=... timer2_ticks_per_s=... song_position_ms=... songplaying=...
//         then thumb_steps=... thumb_late_ms_median=... thumb_late_ms_max=...: how far
//         the song had played past each of the song bar's pixel steps when the
//         tick that painted it read the position (a tick every millisecond: 0 to 1)
//         then one line per thread: thread=<name>/<id> cpu_percent=... sleeps_per_s=...
// --timers-off stops both timers once the song plays: the cost of the sound alone.
// --record then records with the song, as Record pressed while the song plays,
//         and prints level_refreshes_per_s=... meter_paints_per_s=...
//         window_paint_passes_per_s=...: how often the input level was brought up
//         to date, how often it was painted, and how often the window painted
//         and sent what changed to the screen (the meter's own passes and the rest).
//
// usage: larkhaven_cpu_play --bare SECONDS
// The floor: the application object, an empty maximised window and one 1 ms timer
// whose handler does nothing; the cost of waking the event loop every millisecond.

#include "choosefile.h"
#include "desktop.h"
#include "engines/audioengine.h"
#include "form1.h"
#include "levelmeter.h"
#include "takemonitor.h"
#include "tapplication.h"
#include "tfilelistbox.h"
#include "timage.h"
#include "ttimer.h"
#include "ttrackbar.h"

#include <QDBusConnection>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMap>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What one thread has used so far: CPU seconds, times it went to sleep, and
// times it was put off the core besides.
struct ThreadUse
{
    double cpuSeconds = 0;
    double sleeps = 0;
    double preempted = 0;
};

// Every thread of the process, by name and id.
QMap<QString, ThreadUse> threadUse()
{
    QMap<QString, ThreadUse> threads;
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + task + QStringLiteral("/stat"));
        QFile status(tasks + task + QStringLiteral("/status"));
        if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name is in parentheses and may hold blanks; the fields follow it.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (open < 0 || close < 0 || fields.size() < 13)
            continue;
        ThreadUse use;
        // In nanoseconds where the kernel keeps them, in clock ticks otherwise.
        QFile schedstat(tasks + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            use.cpuSeconds = schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
        else
            use.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / ticksPerSecond;
        for (const QByteArray &entry : status.readAll().split('\n'))
            if (entry.startsWith("voluntary_ctxt_switches:"))
                use.sleeps = entry.mid(entry.indexOf(':') + 1).trimmed().toDouble();
            else if (entry.startsWith("nonvoluntary_ctxt_switches:"))
                use.preempted = entry.mid(entry.indexOf(':') + 1).trimmed().toDouble();
        threads[QString::fromLocal8Bit(line.mid(open + 1, close - open - 1)) + '/' + task] = use;
    }
    return threads;
}

// Counts a timer's ticks without changing what a tick does.
void countTicks(TTimer *timer, long &ticks)
{
    timer->OnTimer = [handler = timer->OnTimer, &ticks] {
        ++ticks;
        handler();
    };
}

// How late each pixel step of the bar's thumb was painted: the position the
// tick read, less the first position of the new pixel.
void measureThumbSteps(TTimer *timer, TTrackBar *bar, std::vector<int> &late)
{
    timer->OnTimer = [handler = timer->OnTimer, bar, &late] {
        const int painted = bar->value();
        const std::optional<int> step = bar->nextThumbStep();
        handler();
        if (step && bar->value() != painted)
            late.push_back(bar->Position() - *step);
    };
}

// Counts the paints a widget gets, or for a window the passes that paint it
// and send what changed to the screen.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QEvent::Type counted = QEvent::Paint)
        : m_counted(counted)
    { }
    long paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == m_counted)
            ++paints;
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type m_counted;
};

// What one run of the event loop used: the process's wall and CPU seconds, and
// every thread's use before and after.
struct LoopUse
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    QMap<QString, ThreadUse> threadsBefore, threadsAfter;
};

// Runs the event loop for the given seconds.
LoopUse runLoop(QApplication &application, int seconds)
{
    LoopUse use;
    QTimer::singleShot(seconds * 1000, &application, &QApplication::quit);
    use.threadsBefore = threadUse();
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    application.exec();
    use.wallSeconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    use.cpuSeconds = cpuSeconds() - cpuBefore;
    use.threadsAfter = threadUse();
    return use;
}

// Context switches a second of all threads; a thread that ended during the run is not counted.
double wakeupsPerSecond(const LoopUse &use)
{
    double switches = 0;
    for (auto thread = use.threadsAfter.cbegin(); thread != use.threadsAfter.cend(); ++thread) {
        const ThreadUse before = use.threadsBefore.value(thread.key());
        switches += thread->sleeps + thread->preempted - before.sleeps - before.preempted;
    }
    return switches / use.wallSeconds;
}

void printThreads(const LoopUse &use)
{
    for (auto thread = use.threadsAfter.cbegin(); thread != use.threadsAfter.cend(); ++thread) {
        const ThreadUse before = use.threadsBefore.value(thread.key());
        std::printf("thread=%s cpu_percent=%.3f sleeps_per_s=%.0f\n",
                    thread.key().toLocal8Bit().constData(),
                    100.0 * (thread->cpuSeconds - before.cpuSeconds) / use.wallSeconds,
                    (thread->sleeps - before.sleeps) / use.wallSeconds);
    }
}

int runBare(int argc, char **argv)
{
    TApplication application(argc, argv);
    QWidget window;
    window.showMaximized();
    TTimer timer;
    long ticks = 0;
    timer.OnTimer = [&ticks] { ++ticks; };
    timer.setInterval(1);
    timer.setEnabled(true);
    const LoopUse use = runLoop(application, QString::fromLocal8Bit(argv[2]).toInt());
    std::printf("cpu_percent=%.2f wall_s=%.2f cpu_s=%.3f wakeups_per_s=%.0f "
                "timer_ticks_per_s=%.0f\n",
                100.0 * use.cpuSeconds / use.wallSeconds, use.wallSeconds, use.cpuSeconds,
                wakeupsPerSecond(use), ticks / use.wallSeconds);
    printThreads(use);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--bare")
        return runBare(argc, argv);
    const bool timersOff = argc == 6 && QByteArray(argv[5]) == "--timers-off";
    const bool record = argc == 6 && QByteArray(argv[5]) == "--record";
    if (argc != 5 && !timersOff && !record) {
        std::fprintf(stderr,
                     "usage: %s FOLDER SONG RECORDING SECONDS [--timers-off|--record]\n"
                     "       %s --bare SECONDS\n",
                     argv[0], argv[0]);
        return 2;
    }
    TApplication application(argc, argv);
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot enter %s\n", argv[1]);
        return 2;
    }
    const int seconds = QString::fromLocal8Bit(argv[4]).toInt();

    // The program's own choice of engine; LARKHAVEN_AUDIO=pulse|sdl sets it.
    const std::unique_ptr<AudioEngine> engine = createAudioEngine();
    TForm1 form(*engine);
    // As the program does: on the session bus when there is one.
    const DesktopLink desktop(form, QDBusConnection::sessionBus());
    form.showMaximized();

    if (!choose(form.FileListBox1, QString::fromLocal8Bit(argv[2]))
        || !choose(form.FileListBox2, QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "song or recording not found in %s\n", argv[1]);
        return 2;
    }
    form.Image1->userClick();
    if (form.songplaying != 1 || !form.Timer1->Enabled() || !form.Timer2->Enabled()) {
        std::fprintf(stderr, "the song did not start with both timers running\n");
        return 1;
    }

    if (timersOff) {
        form.Timer1->setEnabled(false);
        form.Timer2->setEnabled(false);
    }
    if (record) {
        form.Image4->userClick();
        if (form.recording != 1) {
            std::fprintf(stderr, "the recording did not start\n");
            return 1;
        }
    }

    long timer1Ticks = 0;
    long timer2Ticks = 0;
    countTicks(form.Timer1, timer1Ticks);
    countTicks(form.Timer2, timer2Ticks);
    std::vector<int> late;
    measureThumbSteps(form.Timer1, form.TrackBar1, late);

    const int64_t refreshesBefore = form.takeMonitor->levelRefreshes();
    PaintCounter meterPaints;
    form.takeMonitor->recorderLevel->installEventFilter(&meterPaints);
    PaintCounter windowPasses(QEvent::UpdateRequest);
    form.installEventFilter(&windowPasses);

    const LoopUse use = runLoop(application, seconds);
    const double wall = use.wallSeconds;
    std::printf("cpu_percent=%.2f wall_s=%.2f cpu_s=%.3f wakeups_per_s=%.0f "
                "timer1_ticks_per_s=%.0f timer2_ticks_per_s=%.0f song_position_ms=%d "
                "songplaying=%d\n",
                100.0 * use.cpuSeconds / wall, wall, use.cpuSeconds, wakeupsPerSecond(use),
                timer1Ticks / wall, timer2Ticks / wall, form.TrackBar1->Position(),
                form.songplaying);
    std::sort(late.begin(), late.end());
    std::printf("thumb_steps=%zu thumb_late_ms_median=%d thumb_late_ms_max=%d\n", late.size(),
                late.empty() ? 0 : late[late.size() / 2], late.empty() ? 0 : late.back());
    if (record)
        std::printf("level_refreshes_per_s=%.1f meter_paints_per_s=%.1f "
                    "window_paint_passes_per_s=%.1f\n",
                    double(form.takeMonitor->levelRefreshes() - refreshesBefore) / wall,
                    double(meterPaints.paints) / wall, double(windowPasses.paints) / wall);
    printThreads(use);
    return 0;
}
