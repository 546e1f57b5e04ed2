#pragma once
// The link to the external-application module. The module runs in the program's own process:
// opening it never looks for a file, never blocks and never asks for a directory, so a run
// without a terminal cannot stop at a question here.
//
// Provisional: the module is only opened, marked active and closed. Applications in their own
// processes are served through the exchange buffer (appinterface/exchange_buffer.h) over the
// socket link (appinterface/socket_transport.h).
namespace tracery {

struct ApplicationLink {
  int active;      // the link answers requests
  char name[64];   // the module's name, for messages
};
extern ApplicationLink g_application_link;

// Opens the module of that name and starts it: 0, with the link active.
int open_application_module(const char* name);
void close_application_module();

void reset_application_module_state();

}  // namespace tracery
