#pragma once
// The platform shell on a Linux terminal: cancel polling, message boxes, the file-name prompt,
// named settings, environment values, the beep and the progress display.
#include <cstddef>

namespace tracery {

// Non-zero when the user has asked to cancel (an interrupt from the terminal) since the last
// poll; the request is consumed.
int poll_cancel();
// Installs the interrupt handler that poll_cancel reads; the program calls it at start.
void install_cancel_handler();
// Marks a cancel request (the interrupt handler, and tests).
void request_cancel();
// Non-zero while a cancel request waits to be polled (it is not consumed).
int cancel_pending();

// Shows the text as a message box: kind 0 information, 1 warning. On a terminal it is printed.
void alert_box(int kind, const char* text);

// Answers of the file-name dialog.
inline constexpr int kFileNameAccepted = 0;
inline constexpr int kFileNameCancelled = -4;
inline constexpr int kFileNameTyped = -10;  // no dialog: the caller asks on its command line

// The file-name dialog. This shell has no dialog window, so it always answers kFileNameTyped
// and leaves name empty (when there is room): callers then take the name on their command line,
// as they do when the user chooses to type it. The other arguments are those a dialog would show.
int file_name_dialog(const char* title, const char* default_name, const char* extension, int flags,
                     char* name, size_t size);

// A newly allocated full path of the named file (freed with mem_free), or null when not found.
char* expand_file_name(const char* name, int flags);

// The text of a named environment value, or null; not to be freed.
const char* get_environment_value(const char* name);
// The home directory of the named user, or null; valid until the next call.
const char* user_home_directory(const char* user);

// Named settings of this user. A newly allocated copy (freed with mem_free) or null. A setting
// is looked up in the values set during this run, then in the environment as TRACERY_<NAME>.
char* get_setting_copy(const char* name);
void set_setting(const char* name, const char* value);  // null value removes it
void reset_shell_state();

void sound_beep();
// The beeps sounded since start-up (tests count them).
extern long g_beep_count;

// Progress of a long pass, shown on stderr when it is a terminal.
void progress_start(const char* text, int low, int high);
void progress_value(int percent);
void progress_end();

}  // namespace tracery
