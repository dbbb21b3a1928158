/*
 * Runs the round trip's calibration in two ways. The terminal path creates its own engine, gets
 * the outcome from one call and prints it. The window path starts a RoundTripCalibration on the
 * engine it is given and lets a timer ask whether it is done, so the event loop stays free. The
 * shortcut's and the timer's lambdas share one holder, filled just while a calibration runs.
 */
#include "calibration.h"

#include "calibration/calibrationstore.h"
#include "calibration/roundtripcalibration.h"
#include "dialogs.h"
#include "engines/audioengine.h"
#include "form1.h"
#include "tpanel.h"

#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <cstdio>
#include <memory>

const char *const calibrationKeyHint
    = "Ctrl+K: calibrate the delay from your speakers to your microphone (a probe of 3 s)";

namespace {

constexpr int pollMs = 20;

bool somethingRuns(const TForm1 &form)
{
    // A session runs while the song's panel is hidden.
    return form.songplaying == 1 || form.recorderactive == 1 || form.Panel1->isHidden();
}

} // namespace

int calibrateFromTerminal()
{
    const std::unique_ptr<AudioEngine> engine = createAudioEngine();
    const CalibrationOutcome outcome = calibrateRoundTrip(*engine, calibrationFile());
    if (!outcome.calibrated) {
        std::fprintf(stderr, "%s\n", outcome.message.c_str());
        return 1;
    }
    std::printf("%s\n%s\n", outcome.details.c_str(), outcome.message.c_str());
    return 0;
}

void installCalibrationKey(TForm1 &form, AudioEngine &engine)
{
    // The form owns the shortcut and the shortcut owns the timer, so both go with the window. The
    // engine is captured by reference and must outlive them.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &form);
    auto *poll = new QTimer(shortcut);
    poll->setInterval(pollMs);
    // The one running, kept with the shortcut; none between calibrations.
    auto running = std::make_shared<std::unique_ptr<RoundTripCalibration>>();
    QObject::connect(poll, &QTimer::timeout, shortcut, [poll, running] {
        if (!(*running)->heard())
            return;
        // Stopped before the holder is emptied, since a further tick would dereference a null
        // pointer.
        poll->stop();
        const CalibrationOutcome outcome = (*running)->finish();
        running->reset();
        ShowMessage(QString::fromStdString(outcome.message));
    });
    QObject::connect(shortcut, &QShortcut::activated, &form, [&form, &engine, poll, running] {
        if (*running)
            return;
        if (somethingRuns(form)) {
            ShowMessage(QStringLiteral("not calibrated: stop the song and the recorder first"));
            return;
        }
        *running = std::make_unique<RoundTripCalibration>(engine, calibrationFile());
        if (!(*running)->start()) {
            // After a failed start the timer stays off, so the reason is fetched from finish()
            // here.
            const CalibrationOutcome outcome = (*running)->finish();
            running->reset();
            ShowMessage(QString::fromStdString(outcome.message));
            return;
        }
        poll->start();
    });
}
