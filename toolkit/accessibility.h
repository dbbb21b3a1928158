#pragma once

// How the toolkit's own controls appear to screen readers: a picture is a push
// button with a press action that does what a click does, a panel is a group,
// not a window, a level meter is a progress bar with a value, a plain widget
// that is a program's window is a window, and the memo reads as its lines
// with line ends.
// Installed once, before the first control is asked for.
void installAccessibleControls();
