#pragma once

#include <Qt>

class TForm1;
class TImage;

// The picture a media key presses: Play the song's Play when it is shown,
// else the recorder's; Pause and Stop the Stop of what runs; Play/Pause one
// of them by what runs; Record the recorder's Record. A hidden picture takes
// no click, so the key does nothing then. Null for any other key.
TImage *pictureForKey(TForm1 &form, Qt::Key key);

// The keyboard's transport: the media keys press the matching visible picture
// of the song or the recorder, Ctrl+S presses Save. No other key changes
// meaning.
void installTransportKeys(TForm1 &form);
