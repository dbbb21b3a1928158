// What one redraw of the input level costs on the real window, part by part.
// The window is the program's own (the manual engine: nothing plays, nothing
// else paints), asked to be maximised (with no window manager, as under Xvfb,
// it keeps its 800 x 549); a 30 ms timer does one thing each tick, and the
// CPU of every thread of the process over the ticks is divided by their count.
//
// usage: larkhaven_meter_cost MODE SECONDS
//   wake         the tick does nothing: the cost of waking the window's thread
//   level        the recorder's meter shows a new level, painted at once (the
//                meter's own refresh while recording)
//   thumb        the song bar's thumb moves a pixel (a paint of the window's own)
//   thumb+level  the same, and then a new level, painted at once: the one pass
//                paints the thumb with it (the level riding on a paint of the
//                window's own)
//   window       every control of the window marked and the window repainted,
//                as when it is uncovered
// prints: mode=... ticks=... us_per_tick=... window_thread_us=... other_threads_us=...
// Under QT_XCB_NO_MITSHM=1 a paint reaches the X server without shared memory,
// so it does not wait for the server first: the difference is that wait.

#include "engines/manualaudioengine.h"
#include "form1.h"
#include "levelmeter.h"
#include "takemonitor.h"
#include "tapplication.h"
#include "ttrackbar.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// CPU seconds of every thread of the process, by id.
QMap<QString, double> threadSeconds()
{
    QMap<QString, double> threads;
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            threads[task] = schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return threads;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc == 3 ? QByteArray(argv[1]) : QByteArray();
    if (mode != "wake" && mode != "level" && mode != "thumb" && mode != "thumb+level"
        && mode != "window") {
        std::fprintf(stderr, "usage: %s wake|level|thumb|thumb+level|window SECONDS\n", argv[0]);
        return 2;
    }
    const int seconds = std::atoi(argv[2]);
    TApplication application(argc, argv);
    // An empty folder, so the file lists have nothing to read.
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    ManualAudioEngine engine;
    TForm1 form(engine);
    form.showMaximized();
    LevelMeter *meter = form.takeMonitor->recorderLevel;
    meter->show();
    // The bar alone: no song is open for its handler to seek.
    TTrackBar *bar = form.TrackBar1;
    bar->OnChange = nullptr;
    bar->setMax(bar->width() * 10);

    long ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(30);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // A level that swings as a voice does, a few pixels a tick.
        const float peakDb = -20 + 14 * std::sin(float(ticks) * 0.09f);
        if (mode.startsWith("thumb")) {
            const std::optional<int> step = bar->nextThumbStep();
            bar->setPosition(step && *step < bar->Max() ? *step : 0);
        }
        if (mode == "window") {
            for (QWidget *control : form.findChildren<QWidget *>())
                control->update();
            form.repaint();
        }
        if (mode.endsWith("level"))
            meter->setLevels(peakDb, peakDb - 4, -6, false);
    });

    // The window's first paints are done before the count starts.
    QMap<QString, double> before;
    QTimer::singleShot(1500, [&] {
        before = threadSeconds();
        timer.start();
        QTimer::singleShot(seconds * 1000, &application, &QApplication::quit);
    });
    const long windowThread = long(gettid());
    application.exec();
    const QMap<QString, double> after = threadSeconds();

    double window = 0, others = 0;
    for (auto thread = after.cbegin(); thread != after.cend(); ++thread) {
        const double used = thread.value() - before.value(thread.key());
        (thread.key().toLong() == windowThread ? window : others) += used;
    }
    const double perTick = 1e6 / double(std::max(ticks, 1L));
    std::printf("mode=%s ticks=%ld us_per_tick=%.1f window_thread_us=%.1f other_threads_us=%.1f\n",
                mode.constData(), ticks, (window + others) * perTick, window * perTick,
                others * perTick);
    return 0;
}
