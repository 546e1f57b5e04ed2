#include "appinterface/program_link.h"

#include "appinterface/application_module.h"

#include <cstring>
#include <string>

#include "appinterface/app_entity_lists.h"
#include "appinterface/app_events.h"
#include "appinterface/application_module.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "appinterface/socket_transport.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/shell.h"
#include "platform/spawn_command.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kInterfaceGroup = 46;
constexpr int kNotStartedId = 6;
constexpr int kNotConnectedId = 7;

constexpr const char kApplicationSetting[] = "TRACERY_APPLICATION";
constexpr const char kLinkEnvironmentName[] = "TRACERY_LINK";
constexpr const char kSocketName[] = "application";
constexpr const char kCommandPrefix[] = "C:";
constexpr int kConnectTimeoutMs = 10000;
constexpr int kConnectStepMs = 50;
constexpr int kEndTimeoutMs = 2000;
// The identification word sent with the opening status.
constexpr int16_t kProgramIdentification = 0x5452;

constexpr int16_t kStatusEvaluate = 2;
constexpr int16_t kStatusOfferCommand = 6;
constexpr int16_t kStatusLinkOpened = 10;
constexpr int16_t kStatusSessionEnds = 16;
constexpr int16_t kAnswerTaken = 1;
constexpr int16_t kAnswerCloseLink = 3;

int g_application_pid = -1;
std::string g_taken_command;

// The status's text from offset 2 of item 0 (the tag word and the value area).
void put_status_text(const std::string& text, int offset) {
  const int room = kExchangeBufferSize - offset - 1;
  const size_t n = text.size() < static_cast<size_t>(room) ? text.size() : static_cast<size_t>(room);
  std::memset(g_core_item_array.bytes + offset, 0, kExchangeBufferSize - offset);
  std::memcpy(g_core_item_array.bytes + offset, text.data(), n);
}

}  // namespace

int app_offer_command(const char* name, int kind, intptr_t* handle, uint32_t* flags) {
  // Kind 1 would ask a second time for the same word.
  if (kind != 0 || !g_link_state.link_active || !name || !*name || name[0] == '(') return 0;
  put_status_text(std::string(kCommandPrefix) + name, 2);
  const int answer = app_request_dispatch(kStatusOfferCommand);
  if (answer != kAnswerTaken) return 0;
  g_taken_command = name;
  *handle = 0;
  *flags = 0;
  return 1;
}

int app_run_offered_command(intptr_t, uint32_t) {
  if (!g_link_state.link_active || g_taken_command.empty()) return 0;
  // Flags byte 0 at offset 2, the expression from offset 3.
  put_status_text(std::string(1, '\0') + "(" + kCommandPrefix + g_taken_command + ")", 2);
  app_request_dispatch(kStatusEvaluate);
  g_taken_command.clear();
  return 0;
}

int start_application_link() {
  const char* program = get_environment_value(kApplicationSetting);
  // Without an application process, a registered in-process application takes the link.
  if (!program || !*program) return start_in_process_application(kProgramIdentification, kStatusLinkOpened, kAnswerCloseLink);
  if (open_link_socket(kSocketName) != 0) {
    print_message(lookup_message(kInterfaceGroup, kNotStartedId), program);
    print_message("\n");
    return -1;
  }
  const std::string entry = std::string(kLinkEnvironmentName) + "=" + g_socket_link.path;
  const char* argv[] = {program, nullptr};
  g_application_pid = start_command(argv, entry.c_str());
  if (g_application_pid < 0) {
    close_link_socket();
    print_message(lookup_message(kInterfaceGroup, kNotStartedId), program);
    print_message("\n");
    return -1;
  }
  // Waits for the connection in short steps, so that an application that ends without
  // connecting is not waited for until the time-out.
  int accepted = -1;
  for (int waited = 0; waited < kConnectTimeoutMs && accepted != 0; waited += kConnectStepMs) {
    accepted = accept_link_peer(kConnectStepMs);
    if (accepted != 0 && !command_running(g_application_pid)) break;
  }
  if (accepted != 0) {
    close_link_socket();
    finish_command(g_application_pid, 0);
    g_application_pid = -1;
    print_message(lookup_message(kInterfaceGroup, kNotConnectedId), program);
    print_message("\n");
    return -1;
  }
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  set_item_tag(0, kTagEndOfBuffer);
  put_buffer_i16(g_core_item_array, 4, kProgramIdentification);
  const int answer = app_request_dispatch(kStatusLinkOpened);
  if (answer == kAnswerCloseLink || answer < 0) {
    end_application_link();
    return -1;
  }
  return 1;
}

void end_application_link() {
  if (g_link_state.link_active) {
    std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
    app_request_dispatch(kStatusSessionEnds);
  }
  // A complex entity or block definition the application left open is abandoned with it.
  app_reset_maker();
  end_in_process_application();
  close_link_socket();
  if (g_application_pid > 0) finish_command(g_application_pid, kEndTimeoutMs);
  g_application_pid = -1;
}

void app_next_drawing_session() {
  reset_event_state();
  app_end_selection_session();
  app_forget_maker();
  check_event_state_empty();
}

void reset_program_link_state() {
  g_application_pid = -1;
  g_taken_command.clear();
}
TR_REGISTER_STATE_RESET(reset_program_link_state, kResetRankProgram)

}  // namespace tracery
