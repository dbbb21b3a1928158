#pragma once

class TForm1;

// The keyboard's transport: the media keys press the matching visible picture
// of the song or the recorder, Ctrl+S presses Save. No other key changes
// meaning.
void installTransportKeys(TForm1 &form);
