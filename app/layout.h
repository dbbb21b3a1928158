#pragma once

class TForm1;

// Sets up the window and creates every control of its fixed layout: stored
// position and size (logical pixels, 96 dpi), colours, font, text, tab order,
// visibility and cursor, the browser links, masks, pictures and help text.
void buildLayout(TForm1 &form);
