#include "bridge/paging_policy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "store/handle_table.h"
#include "model/objects/object_heap.h"
#include "platform/object_memory.h"
#include "platform/page_file_service.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

PagingState g_paging_state;
int g_paging_lock_count = 0;

namespace {
constexpr const char* kDefaultErrorText = "no details";
const char* message_or(int group, int id, const char* fallback) {
  const char* text = lookup_message(group, id);
  return text ? text : fallback;
}
}  // namespace

int32_t memory_limit_from_setting(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || value <= 0) return 0;
  return value > kNoMemoryLimit ? kNoMemoryLimit : static_cast<int32_t>(value);
}

int paging_wanted(int32_t memory_limit, int forced) {
  return forced != 0 || (memory_limit > 0 && memory_limit < kNoMemoryLimit) ? 1 : 0;
}

int32_t take_minimum_kept(const char* setting) {
  if (g_paging_state.minimumKept != 0) return g_paging_state.minimumKept;
  int32_t kept = kDefaultMinimumKept;
  if (setting && *setting) {
    char* end = nullptr;
    const long long value = std::strtoll(setting, &end, 10);
    if (end != setting && value >= 0) kept = value == 0 ? 1 : value > kNoMemoryLimit ? kNoMemoryLimit : static_cast<int32_t>(value);
  }
  g_paging_state.minimumKept = kept;
  return kept;
}

int id_heap_entry_size(int encoding, int previous) {
  switch (encoding) {
    case 0: return 16;
    case 1: return 28;
    case 2: return 40;
    default:
      report_assertion("extents encoding is 0, 1 or 2", __FILE__, __LINE__);
      return previous;
  }
}

int32_t paging_allowance(int64_t object_bytes, int64_t id_bytes, int32_t memory_limit) {
  const double limit = memory_limit > 0 ? memory_limit : kNoMemoryLimit;
  const double used = static_cast<double>(object_bytes + id_bytes);
  if (used <= 0) return memory_limit > 0 ? memory_limit : kNoMemoryLimit;
  const double share = limit / used * static_cast<double>(object_bytes);
  return share >= kNoMemoryLimit ? kNoMemoryLimit : static_cast<int32_t>(share);
}

int64_t page_out_request(int64_t object_bytes, int32_t allowance, int32_t minimum_kept, int64_t extra) {
  const int64_t wanted = object_bytes - allowance + extra;
  const int64_t above_minimum = object_bytes - minimum_kept;
  return above_minimum < wanted ? above_minimum : wanted;
}

int run_page_out_pass(int64_t extra, const PagingServices& services) {
  PagingState& s = g_paging_state;
  if (s.pageOutRunning || !s.active || g_paging_lock_count > 0) return 0;
  s.pageOutRunning = 1;
  int requests = 0;
  for (int round = 0; round < kPageOutRequests; ++round) {
    const int64_t objects = services.objectBytes(services.context);
    const int64_t ids = services.idBytes(services.context);
    s.allowance = paging_allowance(objects, ids, s.memoryLimit);
    const int64_t wanted = page_out_request(objects, s.allowance, s.minimumKept, extra);
    if (wanted < 1) break;
    ++requests;
    if (services.pageOut(services.context, wanted) < 1) break;
  }
  s.pageOutRunning = 0;
  return requests;
}

int choose_page_file_index(char* name, int (*exists)(const char* name)) {
  const size_t length = std::strlen(name);
  if (length < 4) return -1;
  char* digits = name + length - 4;
  for (int index = 0; index < kPageFileIndices; ++index) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d", index);
    std::memcpy(digits, text, 4);
    if (!exists(name)) return index;
  }
  return kPageFileIndices - 1;  // every name taken: the last one, as it stands
}

const char* paging_severity_text(int severity) {
  static const char* const kFallback[5] = {"note", "warning", "error", "fatal error", "problem"};
  const int id = severity >= 0 && severity <= 3 ? severity + 1 : 5;
  return message_or(697, id, kFallback[id - 1]);
}

int paging_error_callback(int severity, const char* text) {
  PagingState& s = g_paging_state;
  const char* heading = severity == 3 ? message_or(697, 6, "Object memory failed") : message_or(697, 7, "Object memory reports");
  char local[1024];
  char* out = s.startupErrorText ? s.startupErrorText : local;
  const size_t size = s.startupErrorText ? static_cast<size_t>(s.startupErrorTextSize) : sizeof local;
  if (size > 0) std::snprintf(out, size, "%s (%s): %s", heading, paging_severity_text(severity), text ? text : kDefaultErrorText);
  // No page-out after an error until paging is started or stopped again.
  ++g_paging_lock_count;
  if (severity == 3) fatal_error("%s", out);
  if (s.startupErrorSlot) {
    *s.startupErrorSlot = severity;
    return 0;
  }
  if (const char* format = lookup_message(697, 14)) print_message(format, out);
  return 0;
}

namespace {

int64_t object_heap_bytes(void*) { return g_object_heap ? static_cast<int64_t>(heap_used_bytes(g_object_heap)) : 0; }
int64_t id_entry_bytes(void*) { return static_cast<int64_t>(g_id_page_bytes); }
int64_t pager_page_out(void*, int64_t bytes) {
  return bytes > 0 ? static_cast<int64_t>(page_out_if_needed(static_cast<size_t>(bytes))) : 0;
}

void install_heap_limits() {
  const PagingState& s = g_paging_state;
  const int32_t allowance = s.allowance > 0 ? s.allowance : kNoMemoryLimit;
  set_object_heap_limits(static_cast<size_t>(allowance), static_cast<size_t>(s.minimumKept > 0 ? s.minimumKept : 0));
}

}  // namespace

void page_out_for_allocation(size_t bytes) {
  PagingState& s = g_paging_state;
  s.active = g_paging_enabled ? 1 : 0;
  const PagingServices services{nullptr, object_heap_bytes, id_entry_bytes, pager_page_out};
  run_page_out_pass(static_cast<int64_t>(bytes), services);
  install_heap_limits();
}

int start_paging_policy(const char* memory_limit, const char* forced, const char* minimum_kept) {
  PagingState& s = g_paging_state;
  if (!s.callbackRegistered) {
    set_paging_error_report(paging_error_callback);
    s.callbackRegistered = 1;
  }
  s.memoryLimit = memory_limit_from_setting(memory_limit);
  const int force = forced && *forced && std::strtol(forced, nullptr, 10) != 0 ? 1 : 0;
  if (!paging_wanted(s.memoryLimit, force)) {
    set_object_heap_limits(0, 0);
    set_object_page_out_pass(nullptr);
    return 0;
  }
  take_minimum_kept(minimum_kept);
  s.allowance = s.memoryLimit > 0 ? s.memoryLimit : kNoMemoryLimit;
  install_heap_limits();
  set_object_page_out_pass(page_out_for_allocation);
  s.started = 1;
  g_paging_lock_count = 0;
  return 1;
}

int install_paging_policy() {
  return start_paging_policy(get_environment_value(kMemoryLimitVariable), get_environment_value(kForcePagingVariable),
                             get_environment_value(kMinimumKeptVariable));
}

void reset_paging_policy_state() {
  g_paging_state = PagingState{};
  g_paging_lock_count = 0;
}
TR_REGISTER_STATE_RESET(reset_paging_policy_state, kResetRankBridge)

}  // namespace tracery
