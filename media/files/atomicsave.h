#pragma once

#include <string>

class Take;

// Writes the take into the file `path` names, keeping what that file is:
// - a symbolic link is followed and the file it names is written (a dangling
//   link fails);
// - a file with more than one name (hard links), or in a folder the user may
//   not write, is written in place: emptied, written and flushed to disk;
// - any other file is replaced atomically, so a failure at any point leaves
//   the file that was there as it was: a temporary file in the same folder,
//   flushed to disk, renamed over the target, then the folder flushed. The
//   new file keeps the old one's permissions.
// Returns "" or the failure's text.
std::string saveAtomically(const std::string &path, const Take &take);

// The temporary files of saves are named ".larkhaven-save-" and six
// characters, and each save records its temporary under
// $XDG_STATE_HOME/larkhaven/saving/ while it runs. Called at start-up, this
// removes the temporaries of saves that never finished: those recorded
// before the call by a process that no longer holds its record.
void removeAbandonedSaveFiles();
