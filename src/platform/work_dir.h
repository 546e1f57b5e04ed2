#pragma once
// The private work directory of this run: made at first use with mode 0700 under $TMPDIR (or
// /tmp) and removed with everything in it when the program exits. Work, scratch, page and list
// files live here.

namespace tracery {

// The directory's path, or null when it could not be made.
const char* private_work_dir();

// Removes the directory and its files now (also done at exit). A later call of
// private_work_dir makes a new one.
void remove_private_work_dir();

}  // namespace tracery
