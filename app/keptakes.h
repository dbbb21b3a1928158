#pragma once

#include <ctime>

// Start-up: finishes every take the program died with and tells the user
// once, in the message dialog, where each one is kept; then clears journals
// beyond the folder's bounds. Nothing else changes at start-up.
void recoverKeptTakes(std::time_t now);
