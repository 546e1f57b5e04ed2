/*
 * Keeps a register of applications that run inside the program and opens the exchange link over
 * one of them. open_application_module only records the module's name and marks it active;
 * start_in_process_application then looks that name up, so registering and opening must both come
 * first. Ending goes through end_in_process_application, which leaves a link of another kind
 * alone.
 */
#include "appinterface/application_module.h"

#include <cstring>

#include "appinterface/request_dispatcher.h"
#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

ApplicationLink g_application_link = {0, "", 0};

namespace {

struct InProcessApplication {
  char name[sizeof ApplicationLink::name] = "";
  BufferTransfer exchange = nullptr;
  void* context = nullptr;
};

InProcessApplication g_in_process[kInProcessApplicationMax];

InProcessApplication* registered(const char* name) {
  if (!name || !*name) return nullptr;
  for (InProcessApplication& a : g_in_process)
    if (a.exchange && std::strcmp(a.name, name) == 0) return &a;
  return nullptr;
}

}  // namespace

int open_application_module(const char* name) {
  copy_text_bounded(g_application_link.name, name ? name : "", sizeof g_application_link.name - 1);
  g_application_link.active = 1;
  return 0;
}

void close_application_module() {
  end_in_process_application();
  g_application_link.active = 0;
}

int register_in_process_application(const char* name, BufferTransfer exchange, void* context) {
  // The length limit keeps the stored name uncut, so registered can find it again by exact
  // comparison.
  if (!name || !*name || !exchange || std::strlen(name) >= sizeof ApplicationLink::name || registered(name))
    return -1;
  for (InProcessApplication& a : g_in_process) {
    if (a.exchange) continue;
    copy_text_bounded(a.name, name, sizeof a.name - 1);
    a.exchange = exchange;
    a.context = context;
    return 0;
  }
  return -1;
}

void unregister_in_process_application(const char* name) {
  InProcessApplication* a = registered(name);
  if (!a) return;
  // Closes the link only when it runs over this very routine and context. This must come before
  // the slot is cleared, or exchange_buffer would go on calling the removed routine.
  if (g_application_link.in_process && g_link_state.transfer == a->exchange && g_link_state.context == a->context)
    end_in_process_application();
  *a = InProcessApplication{};
}

int start_in_process_application(int16_t identification, int16_t opening_status, int16_t close_answer) {
  if (g_link_state.link_active || !g_application_link.active) return 0;
  const InProcessApplication* a = registered(g_application_link.name);
  if (!a) return 0;
  open_exchange_link(a->exchange, a->context);
  g_application_link.in_process = 1;
  // Zeroed so that the opening status carries no bytes of an earlier exchange. The end tag marks
  // item 0 as holding no value to read, and the identification sits in its value area at byte 4.
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  set_item_tag(0, kTagEndOfBuffer);
  put_buffer_i16(g_core_item_array, 4, identification);
  const int answer = app_request_dispatch(opening_status);
  if (answer == close_answer || answer < 0) {
    end_in_process_application();
    return -1;
  }
  return 1;
}

void end_in_process_application() {
  if (!g_application_link.in_process) return;
  close_exchange_link();
  g_application_link.in_process = 0;
}

void reset_application_module_state() {
  g_application_link = {0, "", 0};
  for (InProcessApplication& a : g_in_process) a = InProcessApplication{};
}
TR_REGISTER_STATE_RESET(reset_application_module_state, kResetRankProgram)

}  // namespace tracery
