// Measures how late timed lyrics light on the real window: for each line, the
// song's heard position when the memo has painted it lit, against the line's
// time. The window and the engine are the program's own; the tool only makes
// a user's choices and watches the memo's paints.
//
// usage: larkhaven_lyrics_follow FOLDER SONG LYRICS RECORDING SECONDS [--session]
// LYRICS holds lines "line N" timed at N * 237 ms from 1 s on; --session
// plays them in a sing-along session (lit by the session's watch) instead of
// by Play. prints: lines=N of M reached (lit, of the lines the song reached
// at least 17 ms before the end) median_ms=... p95_ms=... max_ms=...
// min_ms=... steps_back=... (times the line before was lit again: the heard
// position stepped back), each line timed when first lit, wall_clock_max_ms=...
// (the same lateness by the wall clock, counted from the first line lit),
// heard_after_click_ms=... (when the song's position began to move) and
// ran_after_click_ms=... (from the click to the end of the run); before,
// each line's two figures in order when LYRICS_FOLLOW_EVERY_LINE is set, and
// for each line lit more than 17 ms late the ticks of the watching timer
// before it: the wall clock, the position read and the line lit after the tick.

#include "choosefile.h"
#include "engines/audioengine.h"
#include "form1.h"
#include "tapplication.h"
#include "tbutton.h"
#include "tfilelistbox.h"
#include "timage.h"
#include "tmediaplayer.h"
#include "tmemo.h"
#include "ttimer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QListWidgetItem>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int firstLineMs = 1000;
constexpr int lineSpacingMs = 237;
// Lateness the program is held to.
constexpr int promisedMs = 17;

// One clock for ticks and paints, from the program's start.
QElapsedTimer &runClock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}

double runMs()
{
    return double(runClock().nsecsElapsed()) / 1e6;
}

// The number of the lit line, or -1.
int litLine(const TMemo &memo)
{
    const QList<QTextEdit::ExtraSelection> lit = memo.extraSelections();
    if (lit.isEmpty())
        return -1;
    const QString text = lit.front().cursor.selectedText();
    bool ok = false;
    const int number = text.section(QLatin1Char(' '), 1, 1).trimmed().toInt(&ok);
    return ok ? number : -1;
}

struct Tick
{
    double atMs;
    uint32_t position;
    int litAfter;
};

// Every tick of a timer that follows the song, as it runs.
void logTicks(TTimer &timer, const TMemo &memo, const TMediaPlayer &song, std::vector<Tick> &log)
{
    timer.OnTimer = [&memo, &song, &log, onTimer = std::move(timer.OnTimer)] {
        const double at = runMs();
        const uint32_t position = song.Position();
        onTimer();
        log.push_back({at, position, litLine(memo)});
    };
}

// After each paint of the memo that shows a newly lit line: the paint and its
// flush to the display are done once the queued call runs.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(TForm1 &form)
        : m_form(form)
    { }

    std::vector<int> lines;
    std::vector<double> paintedAtMs;
    std::vector<int> lateMs;
    std::vector<int> wallLateMs;
    int stepsBack = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const int line = litLine(*m_form.Memo1);
        if (line < 0 || line == m_lastLine)
            return false;
        // A heard position that steps back over a line's time lights the
        // line before again: counted, not timed.
        if (line < m_lastLine)
            ++stepsBack;
        const bool first = line > m_highestLine;
        m_lastLine = line;
        m_highestLine = std::max(m_highestLine, line);
        if (!first)
            return false;
        QMetaObject::invokeMethod(
            this,
            [this, line] {
                const int late
                    = int(m_form.MediaPlayer1->Position()) - (firstLineMs + line * lineSpacingMs);
                lines.push_back(line);
                paintedAtMs.push_back(runMs());
                lateMs.push_back(late);
                // By the wall clock from the first line lit: a step of the
                // heard position shows in one figure and not the other.
                if (!m_clock.isValid()) {
                    m_clock.start();
                    m_first = {line, late};
                }
                wallLateMs.push_back(int(m_clock.elapsed()) - (line - m_first.first) * lineSpacingMs
                                     + m_first.second);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    TForm1 &m_form;
    int m_lastLine = -1;
    int m_highestLine = -1;
    QElapsedTimer m_clock;
    std::pair<int, int> m_first;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: larkhaven_lyrics_follow FOLDER SONG LYRICS RECORDING "
                     "SECONDS [--session]\n");
        return 2;
    }
    const bool session = argc > 6 && QString::fromLocal8Bit(argv[6]) == QLatin1String("--session");
    TApplication application(argc, argv);
    QDir::setCurrent(QString::fromLocal8Bit(argv[1]));
    const std::unique_ptr<AudioEngine> engine = createAudioEngine();
    TForm1 form(*engine);
    form.showMaximized();
    if (!choose(form.FileListBox1, QString::fromLocal8Bit(argv[2]))
        || !choose(form.FileListBox3, QString::fromLocal8Bit(argv[3]))
        || !choose(form.FileListBox2, QString::fromLocal8Bit(argv[4]))) {
        std::fprintf(stderr, "cannot choose the files\n");
        return 1;
    }
    std::vector<Tick> ticks;
    logTicks(session ? *form.Timer3 : *form.Timer1, *form.Memo1, *form.MediaPlayer1, ticks);
    PaintWatch watch(form);
    form.Memo1->viewport()->installEventFilter(&watch);
    double clickedAtMs = 0;
    QTimer::singleShot(500, &form, [&] {
        clickedAtMs = runMs();
        if (session)
            form.BitBtn3->userClick();
        else
            form.Image1->userClick();
    });
    const int runMsLong = int(QString::fromLocal8Bit(argv[5]).toDouble() * 1000);
    // As many as bench/lyrics_follow.sh writes.
    const int lineCount = (runMsLong - firstLineMs) / lineSpacingMs;
    // Precise: a longer single shot is a coarse timer, up to 5 % off, which
    // made the song reach 124 to 130 lines from run to run.
    QTimer::singleShot(500 + runMsLong, Qt::PreciseTimer, &application, &QCoreApplication::quit);
    application.exec();
    const int64_t endPosition = form.MediaPlayer1->Position();
    const double endedAtMs = runMs();

    if (qEnvironmentVariableIsSet("LYRICS_FOLLOW_EVERY_LINE")) {
        for (std::size_t i = 0; i < watch.lateMs.size(); ++i)
            std::printf("%d:%d/%d ", watch.lines[i], watch.lateMs[i], watch.wallLateMs[i]);
        std::printf("\n");
        for (std::size_t i = 0; i < watch.lateMs.size(); ++i) {
            if (watch.lateMs[i] <= promisedMs)
                continue;
            std::printf("line %d %d ms late, painted at %.1f ms; ticks before (at ms, position, "
                        "lit after):",
                        watch.lines[i], watch.lateMs[i], watch.paintedAtMs[i]);
            for (const Tick &tick : ticks)
                if (tick.atMs <= watch.paintedAtMs[i] && tick.atMs > watch.paintedAtMs[i] - 300)
                    std::printf(" %.1f,%u,%d", tick.atMs, tick.position, tick.litAfter);
            std::printf("\n");
        }
    }
    std::vector<int> late = watch.lateMs;
    if (late.empty()) {
        std::fprintf(stderr, "no line was lit\n");
        return 1;
    }
    std::sort(late.begin(), late.end());
    // The lines due on screen by the end (reached at least the promised
    // lateness before it); and how long
    // after the click the song was heard, by the first line painted.
    const int heardAfterMs
        = int(watch.paintedAtMs.front() - watch.lateMs.front()
              - (firstLineMs + watch.lines.front() * lineSpacingMs) - clickedAtMs);
    const int64_t dueBy = endPosition - promisedMs;
    const int reached = dueBy < firstLineMs ? 0 : int(dueBy - firstLineMs) / lineSpacingMs + 1;
    std::printf("lines=%zu of %d reached median_ms=%d p95_ms=%d max_ms=%d min_ms=%d steps_back=%d "
                "wall_clock_max_ms=%d heard_after_click_ms=%d ran_after_click_ms=%d\n",
                late.size(), std::min(reached, lineCount), late[late.size() / 2],
                late[late.size() * 95 / 100], late.back(), late.front(), watch.stepsBack,
                *std::max_element(watch.wallLateMs.begin(), watch.wallLateMs.end()), heardAfterMs,
                int(endedAtMs - clickedAtMs));
    return 0;
}
