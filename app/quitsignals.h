#pragma once

class QWidget;

// SIGINT (Ctrl+C in the terminal) and SIGTERM (`kill`) end the program as
// closing its window does. Call once, before the event loop runs.
void closeOnQuitSignals(QWidget &window);
