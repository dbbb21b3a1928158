// Time from choosing a long take in the real window's recording list to the
// position bar's paints of its waveform: the first picture and the exact one.
// The window is the program's own, on the manual engine (the waveform does not
// use the sound server); the tool only clicks the file and watches TrackBar2.
//
// usage: larkhaven_waveform_window FOLDER FILE
// prints: picture_ms=... for each paint of a new waveform (the time its paint
// was done), then pictures=N last_ms=...

#include "choosefile.h"
#include "engines/manualaudioengine.h"
#include "form1.h"
#include "takemonitor.h"
#include "tapplication.h"
#include "tfilelistbox.h"
#include "ttrackbar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace {

// After each paint of the bar that shows a waveform it had not shown: the
// paint is done once the queued call runs.
class PaintWatch : public QObject
{
public:
    PaintWatch(TTrackBar &bar, const QElapsedTimer &clock)
        : m_bar(bar)
        , m_clock(clock)
    { }

    std::vector<double> pictureMs;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_bar.waveform().empty()
            || m_bar.waveform() == m_shown)
            return false;
        m_shown = m_bar.waveform();
        QMetaObject::invokeMethod(
            this, [this] { pictureMs.push_back(double(m_clock.nsecsElapsed()) / 1e6); },
            Qt::QueuedConnection);
        return false;
    }

private:
    TTrackBar &m_bar;
    const QElapsedTimer &m_clock;
    std::vector<float> m_shown;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: larkhaven_waveform_window FOLDER FILE\n");
        return 2;
    }
    TApplication application(argc, argv);
    QDir::setCurrent(QString::fromLocal8Bit(argv[1]));
    ManualAudioEngine engine;
    TForm1 form(engine);
    form.show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    PaintWatch watch(*form.TrackBar2, clock);
    form.TrackBar2->installEventFilter(&watch);
    clock.start();
    if (!choose(form.FileListBox2, QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot choose the file\n");
        return 1;
    }
    // Done 100 ms after the monitor stopped asking for the file's peaks, so
    // the last picture is painted; at most 10 s.
    QTimer done;
    QElapsedTimer idle;
    QObject::connect(&done, &QTimer::timeout, &application, [&] {
        if (form.takeMonitor->refreshing())
            idle.invalidate();
        else if (!idle.isValid())
            idle.start();
        if ((idle.isValid() && idle.elapsed() > 100) || clock.elapsed() > 10000)
            QCoreApplication::quit();
    });
    done.start(5);
    application.exec();
    for (double ms : watch.pictureMs)
        std::printf("picture_ms=%.1f ", ms);
    std::printf("pictures=%zu\n", watch.pictureMs.size());
    return watch.pictureMs.empty() ? 1 : 0;
}
