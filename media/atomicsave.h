#pragma once

#include <string>

class Take;

// Writes the take over `path` so that a failure at any point leaves the file
// that was there exactly as it was: a temporary file in the same folder,
// flushed to disk, renamed over the target, then the folder flushed. The new
// file keeps the old one's permissions. Returns "" or the failure's text.
std::string saveAtomically(const std::string &path, const Take &take);
