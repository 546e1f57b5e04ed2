#pragma once
// The requests the dispatcher does not serve itself are served through a table of (request code,
// handler) pairs, turned on first use into an array indexed by code. A handler reads its
// arguments from the request items and writes its reply into the buffer; it returns non-zero for
// reply code 4, or 0 when it set the reply code itself.
#include <cstdint>

namespace tracery {

using AppRequestHandler = int (*)();

struct AppHandlerEntry {
  int32_t code;
  AppRequestHandler handler;
};

// 1 when the code has a handler.
int app_has_table_handler(int code);
// Runs the code's handler: its result. A code outside the table, or one without a handler, is
// refused with -1 (the dispatcher replies code 5 with the unknown-request error).
int app_call_table_handler(int code);
// Adds handlers to the table (a later entry for a code replaces an earlier one); the list ends
// with a null handler. The array is built again on the next call.
void app_register_handlers(const AppHandlerEntry* entries);
void app_free_handler_array();

void reset_app_handler_table_state();

}  // namespace tracery
