#pragma once

class AudioEngine;
class TForm1;

// The round trip's calibration, from a terminal and from the window.

// larkhaven --calibrate: the probe on the default output and input; the
// bursts' reading and "calibrated: ..." on standard output and 0, or the
// reason on one line of standard error and 1.
int calibrateFromTerminal();

// Ctrl+K in the window: the same calibration while nothing plays or records,
// its result in the message dialog. The window stays live meanwhile.
void installCalibrationKey(TForm1 &form, AudioEngine &engine);

// The key's text for the Record picture's tooltip.
extern const char *const calibrationKeyHint;
