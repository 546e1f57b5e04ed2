#pragma once
// The link to the external-application module. The module runs in the program's own process:
// opening it never looks for a file, never blocks and never asks for a directory, so a run
// without a terminal cannot stop at a question here.
//
// Applications run in processes of their own, served through the exchange buffer
// (appinterface/exchange_buffer.h) over the socket link (appinterface/socket_transport.h), or
// inside the program's process: such an application is registered here by name with its side of
// the exchange, a routine that is handed each buffer the program sends and writes its answer
// into it, as a process on the link would. When no application process is configured, the
// start-up opens the link over the registered application of the module's name, so that it
// gets the opening status, the offered commands, the selection options and its events exactly
// as one on the socket does.
#include "appinterface/exchange_buffer.h"

namespace tracery {

struct ApplicationLink {
  int active;      // the link answers requests
  char name[64];   // the module's name, for messages
  int in_process;  // the link is open over a registered in-process application
};
extern ApplicationLink g_application_link;

// Opens the module of that name and starts it: 0, with the link active.
int open_application_module(const char* name);
void close_application_module();

// The most in-process applications registered at one time.
inline constexpr int kInProcessApplicationMax = 8;
// Registers an in-process application: 0, or -1 for an empty or over-long name (63 characters
// at most), no routine, a name already registered, or a full register.
int register_in_process_application(const char* name, BufferTransfer exchange, void* context);
// Takes the application out of the register (its open link, if it is the one, is closed).
void unregister_in_process_application(const char* name);
// Opens the link over the registered application of the module's name when no link is open,
// and sends it the opening status with the program's identification: 1 when it took the link,
// 0 when none is registered of that name (or a link is already open), -1 when it hung up or
// answered with the close code (the link is closed again).
int start_in_process_application(int16_t identification, int16_t opening_status, int16_t close_answer);
// Closes a link that is open over an in-process application.
void end_in_process_application();

void reset_application_module_state();

}  // namespace tracery
