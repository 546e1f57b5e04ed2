#include "appinterface/app_input_keywords.h"

#include "platform/state_reset.h"

namespace tracery {

std::string g_app_keyword_list;
bool g_app_keyword_list_set = false;

std::string app_keyword_text(int k) {
  std::string list = g_app_keyword_list;
  const size_t underscore = list.find('_');
  if (underscore != std::string::npos) list = list.substr(underscore + 1);
  size_t at = 0;
  for (int i = 1;; ++i) {
    while (at < list.size() && list[at] == ' ') ++at;
    if (at >= list.size()) return std::string();
    size_t end = at;
    while (end < list.size() && list[end] != ' ' && list[end] != ',') ++end;
    if (i == k) return list.substr(at, end - at);
    while (end < list.size() && list[end] != ' ') ++end;
    at = end;
  }
}

void app_clear_keyword_list() {
  g_app_keyword_list.clear();
  g_app_keyword_list_set = false;
}

void reset_app_input_keywords_state() { app_clear_keyword_list(); }
TR_REGISTER_STATE_RESET(reset_app_input_keywords_state, kResetRankProgram)

}  // namespace tracery
