#pragma once
// The program's side of the application link. When the TRACERY_APPLICATION setting names a
// program, the start-up makes the link's socket in the private work directory, starts that
// program (from an argument vector, never through a shell) with the socket's path in its
// TRACERY_LINK environment entry, accepts it when it runs as our own user and sends it the
// opening status. From then on a command word the built-in tables do not know is offered to
// the application (status 6 with "C:" and the name); when it takes it, the command runs as the
// application's evaluation of "(C:NAME)" (status 2), during which it may prompt, print, read
// and set settings, walk entities and queue command lines. The end of the program sends the
// application the end-of-session status, closes the link and waits a short while for the
// application to end. Without the setting an in-process application registered under the
// module's name (appinterface/application_module.h) takes the link; without one either the
// link stays closed.
#include <cstdint>

namespace tracery {

// Starts the configured application (or the registered in-process one): 1 when it is
// connected, 0 when none is configured, -1 when it could not be started or connected (reported
// for a process; the program goes on without it).
int start_application_link();
// Sends the end-of-session status, closes the link and waits for the application to end.
void end_application_link();

// A drawing is closed and the next one begins: the application's subscriptions and queued
// events go, its selection sets are freed and the names it was handed no longer pass; the
// built-in event handlers keep theirs.
void app_next_drawing_session();

// The add-on command finder and runner of the command table: offers an unknown command word
// to the application (1 when it takes it), and runs the taken command (0: no reply wanted).
int app_offer_command(const char* name, int kind, intptr_t* handle, uint32_t* flags);
int app_run_offered_command(intptr_t handle, uint32_t flags);

void reset_program_link_state();

}  // namespace tracery
