#include "takemonitor.h"

#include "dialogs.h"
#include "form1.h"
#include "levelmeter.h"
#include "tmediaplayer.h"
#include "tpanel.h"
#include "ttrackbar.h"

#include <QAbstractEventDispatcher>
#include <QLabel>

namespace {

// At least 30 redraws a second: the next comes this long after the last at
// the latest, with a timer's lateness.
constexpr int refreshMilliseconds = 32;
// Each wake-up of the window costs more than the redraw itself, so one this
// long after the last or later is done whenever the window wakes for
// something else, before it sleeps again.
constexpr auto soonestRedraw = std::chrono::milliseconds(24);
constexpr auto blockLength = std::chrono::milliseconds(1000 / InputLevelMeter::blocksPerSecond);
// A meter further behind than this (the window was busy) skips to the latest.
constexpr int64_t mostBlocksBehind = 10;

const char *const heardNothingText
    = "The microphone heard nothing: check that it is on and not muted.";

LevelMeter *makeLevel(QWidget *panel, const QRect &place)
{
    auto *meter = new LevelMeter(panel);
    meter->setGeometry(place);
    meter->setAccessibleName(QStringLiteral("Input level"));
    meter->hide();
    return meter;
}

} // namespace

TakeMonitor::TakeMonitor(TForm1 &form)
    : QObject(&form)
    , m_form(form)
{
    // Between the transport pictures and the position bar, over the bar's width.
    recorderLevel = makeLevel(form.Panel2, QRect(96, 188, 321, 16));
    // Right of the session's title, above its buttons.
    sessionLevel = makeLevel(form.Panel4, QRect(264, 12, 160, 16));

    heardNothing = new QLabel(QString::fromLatin1(heardNothingText), form.Panel2);
    QFont font = heardNothing->font();
    font.setBold(true);
    heardNothing->setFont(font);
    // The recorder panel's stored colour and its labels' text colour.
    QPalette palette = heardNothing->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    heardNothing->setPalette(palette);
    heardNothing->move(8, 188);
    heardNothing->adjustSize();
    heardNothing->hide();

    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(refreshMilliseconds);
    // Not an event of the window's: a refresh changes nothing its timers
    // watch, so it does not wake them to look (twice a refresh, once before
    // and once a millisecond after).
    connect(&m_timer, &QTimer::timeout, this, &TakeMonitor::guardedTick);
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_recording && std::chrono::steady_clock::now() - m_lastTick >= soonestRedraw)
                guardedTick();
        });
}

void TakeMonitor::guardedTick()
{
    try {
        tick();
    } catch (...) {
        showFailure(std::current_exception());
    }
}

void TakeMonitor::recordingStarted()
{
    if (m_form.MediaPlayer2->Mode() != TMPModes::mpRecording)
        return;
    m_recording = true;
    m_shownBlock = -1;
    heardNothing->hide();
    showLevel();
    refreshWhileNeeded();
}

void TakeMonitor::recordingStopped()
{
    if (m_recording)
        endLevel();
    takeChanged();
}

void TakeMonitor::takeChanged()
{
    m_shownDetail = WaveformDetail::None;
    m_form.TrackBar2->setWaveform({});
    showWaveform();
}

void TakeMonitor::showWaveform()
{
    WaveformDetail detail = WaveformDetail::Exact;
    std::vector<float> peaks
        = m_form.MediaPlayer2->waveform(m_form.TrackBar2->waveformColumns(), detail);
    m_waveformPending = detail != WaveformDetail::Exact;
    // Drawn once with the first picture from the file's runs, once exact.
    if (detail != m_shownDetail) {
        m_shownDetail = detail;
        m_form.TrackBar2->setWaveform(std::move(peaks));
    }
    refreshWhileNeeded();
}

void TakeMonitor::tick()
{
    m_lastTick = std::chrono::steady_clock::now();
    if (m_recording) {
        if (m_form.MediaPlayer2->Mode() == TMPModes::mpRecording)
            showLevel();
        else
            endLevel();
    }
    if (m_waveformPending)
        showWaveform();
    refreshWhileNeeded();
    // The next a whole interval from this one, whatever woke this one.
    if (m_timer.isActive())
        m_timer.start();
}

void TakeMonitor::refreshWhileNeeded()
{
    if (!m_recording && !m_waveformPending)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

void TakeMonitor::showLevel()
{
    // A session hides the recorder panel; its own panel stays.
    const bool inSession = m_form.Panel2->isHidden();
    LevelMeter *shown = inSession ? sessionLevel : recorderLevel;
    LevelMeter *other = inSession ? recorderLevel : sessionLevel;
    ++m_levelRefreshes;
    const InputLevel level = levelInItsTurn();
    shown->setLevels(level.peakDb, level.rmsDb, level.holdDb, level.clipped);
    other->setVisible(false);
    shown->setVisible(true);
}

InputLevel TakeMonitor::levelInItsTurn()
{
    const TMediaPlayer &player = *m_form.MediaPlayer2;
    const int64_t latest = player.inputLevelBlocks() - 1;
    if (latest < 0)
        return player.inputLevel();
    const auto now = std::chrono::steady_clock::now();
    const int64_t due = m_shownBlock < 0 ? latest : m_shownBlock + (now - m_shownAt) / blockLength;
    if (due >= latest || due < latest - mostBlocksBehind) {
        m_shownBlock = latest;
        m_shownAt = now;
    } else {
        m_shownAt += (due - m_shownBlock) * blockLength;
        m_shownBlock = due;
    }
    return player.inputLevelAfterBlock(m_shownBlock).value_or(player.inputLevel());
}

void TakeMonitor::endLevel()
{
    m_recording = false;
    recorderLevel->hide();
    sessionLevel->hide();
    heardNothing->setVisible(m_form.MediaPlayer2->inputLevel().heardNothing);
}
