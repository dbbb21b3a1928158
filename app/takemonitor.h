#pragma once

#include "waveformsummary.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>

class TForm1;
class LevelMeter;
class QLabel;
struct InputLevel;

// What the singer sees of the take: the input level while recording (in the
// recorder panel, or in the session panel while a session hides the
// recorder), the words after a recording that heard nothing, and the take's
// waveform in the recorder's position bar. None of it changes the stored
// layout: the meters and the words stand where no control does, and show only
// while they have something to say.
// All on the UI thread; the levels come from the media service's atomics.
class TakeMonitor : public QObject
{
    Q_OBJECT
public:
    explicit TakeMonitor(TForm1 &form);

    LevelMeter *recorderLevel;
    LevelMeter *sessionLevel;
    QLabel *heardNothing;

    // The recorder was told to record: the level shows until it stops.
    void recordingStarted();
    // The recorder was told to stop; the take may have changed.
    void recordingStopped();
    // The recorder's take changed (a recording, Save, another file): the bar
    // shows its waveform, once the file's peaks are in.
    void takeChanged();

    // Runs only while the level shows or a file's peaks are still coming in,
    // so an idle window does not wake for it.
    bool refreshing() const { return m_timer.isActive(); }
    // How often the shown level was brought up to date (a paint follows when
    // a bar moved a pixel).
    int64_t levelRefreshes() const { return m_levelRefreshes; }

private:
    void tick();
    // A failure escaping a tick reaches the failure display.
    void guardedTick();
    void showLevel();
    // The reading to show now: the blocks the device measured, each in its turn.
    InputLevel levelInItsTurn();
    void endLevel();
    void refreshWhileNeeded();
    // The take's waveform as far as its file has been read.
    void showWaveform();

    TForm1 &m_form;
    QTimer m_timer;
    bool m_recording = false;
    bool m_waveformPending = false;
    WaveformDetail m_shownDetail = WaveformDetail::None;
    // The device measures what came in every 50 ms or so; the meter shows
    // its 10 ms blocks one after another at the pace they were heard.
    int64_t m_shownBlock = -1;
    std::chrono::steady_clock::time_point m_shownAt;
    std::chrono::steady_clock::time_point m_lastTick;
    int64_t m_levelRefreshes = 0;
};
