#pragma once
// The program's side of the application link. When the TRACERY_APPLICATION setting names a
// program, the start-up makes the link's socket in the private work directory, starts that
// program (from an argument vector, never through a shell) with the socket's path in its
// TRACERY_LINK environment entry, accepts it when it runs as our own user and sends it the
// opening status. From then on:
//   - a command word the built-in tables do not know is offered to the application (status 6
//     with "C:" and the name); when it takes it, the command runs as the application's
//     evaluation of "(C:NAME)" (status 2), during which it may prompt, print, read and set
//     settings, walk entities and queue command lines;
//   - settings are the drawing's header variables, found by name without regard to case and
//     read from the core's live values;
//   - a command line the application sends runs as a menu macro when the exchange is over
//     (provisional: the command does not run inside the request; a reply tells only that it
//     was queued);
//   - the end of the program sends the application the end-of-session status, closes the link
//     and waits a short while for the application to end.
// Without the setting nothing is started and every part of the interface stays closed.
namespace tracery {

// Installs the readers, the writer and the command finder of the link. Called once at start-up.
void install_application_link_services();
// Starts the configured application: 1 when it is connected, 0 when none is configured, -1
// when it could not be started or connected (reported; the program goes on without it).
int start_application_link();
// Sends the end-of-session status, closes the link and waits for the application to end.
void end_application_link();

// Reads a setting into item 0 (tag and value): 1 when it exists.
int app_read_setting(const char* name);
// Serves a set request (value from item 0, then the name): kReplyOk or kReplyFailed.
int app_write_setting();

void reset_program_link_state();

}  // namespace tracery
