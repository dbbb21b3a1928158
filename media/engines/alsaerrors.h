#pragma once

// Stops the ALSA library printing its own error lines ("ALSA lib ...") while
// SDL probes devices that are not there; the engine says once, in its own
// words, what it falls back to. Does nothing where ALSA is not installed.
// Nothing links ALSA: the library is looked up at run time, and kept loaded
// so SDL's own loading of it finds the quiet handler in place.
void silenceAlsaErrors();
