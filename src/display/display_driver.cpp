#include "display/display_driver.h"

#include <memory>

#include "display/null_display_driver.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

DisplayHook g_display_hooks[kDisplayHookCount];
DisplayDriver* g_display_driver = nullptr;
int g_system_cursor_drawing = 0;

namespace {

constexpr int kDisplayGroup = 128;
constexpr int kMissingServiceId = 5;
constexpr int kDriverCount = 8;

// The service each hook stands for, named in the report of a missing one.
const char* const kHookNames[kDisplayHookCount] = {
    "screen-menu box",         "screen-menu area",     "screen-menu clear",
    "screen-menu counted text", "screen-menu text",    "viewport window open",
    "viewport window close",   "window view",          "window configuration",
    "display-list box",        "display-list vector",  "display-list service 11",
    "display-list service 12", "display-list service 13", "display-list service 14",
    "display-list clear",      "display-list regeneration", "window resize",
    "display-list primitive",  "display-list level",   "pixel box erase",
    "hook 21",                 "pass-through 22",      "pass-through 23",
    "hook 24",                 "optional hook 25",     "optional hook 26",
};

intptr_t missing_hook(const DisplayHookCall& call) {
  int entry = call.entry >= 0 && call.entry < kDisplayHookCount ? call.entry : 0;
  const char* format = lookup_message(kDisplayGroup, kMissingServiceId);
  if (!format_has_one_conversion(format, 's')) format = "The display driver lacks the %s service.";
  char text[256];
  format_text(text, sizeof text, format, kHookNames[entry]);
  fatal_error("%s", text);
}

intptr_t no_operation_hook(const DisplayHookCall&) { return 0; }
// A distinct function for the entries that answer 0, so that "is default" can be told apart
// per kind even when the compiler folds identical bodies.
intptr_t zero_hook(const DisplayHookCall& call) { return call.entry < 0 ? -1 : 0; }

DisplayDriverOpen g_driver_opens[kDriverCount] = {open_null_display_driver};
int g_selected_driver = 0;

}  // namespace

HookDefault display_hook_default_kind(int entry) {
  switch (entry) {
    case 11: case 19: case 21: case 23: return HookDefault::Nothing;
    case 22: case 24: return HookDefault::Zero;
    default: return HookDefault::Fatal;
  }
}

DisplayHook display_hook_default(int entry) {
  switch (display_hook_default_kind(entry)) {
    case HookDefault::Nothing: return no_operation_hook;
    case HookDefault::Zero: return zero_hook;
    default: return missing_hook;
  }
}

int display_hook_is_default(int entry) {
  if (entry < 0 || entry >= kDisplayHookCount) return 1;
  DisplayHook hook = g_display_hooks[entry];
  return !hook || hook == display_hook_default(entry) ? 1 : 0;
}

intptr_t call_display_hook(int entry, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                           intptr_t a5, const void* data) {
  TR_ASSERT(entry >= 0 && entry < kDisplayHookCount);
  if (entry < 0 || entry >= kDisplayHookCount) return 0;
  DisplayHookCall call{entry, {a0, a1, a2, a3, a4, a5}, data};
  DisplayHook hook = g_display_hooks[entry] ? g_display_hooks[entry] : display_hook_default(entry);
  return hook(call);
}

void reset_display_hooks() {
  for (int i = 0; i < kDisplayHookCount; ++i) g_display_hooks[i] = display_hook_default(i);
}

DisplayDriverOpen register_display_driver(int number, DisplayDriverOpen open) {
  TR_ASSERT(number >= 0 && number < kDriverCount);
  if (number < 0 || number >= kDriverCount) return nullptr;
  DisplayDriverOpen previous = g_driver_opens[number];
  g_driver_opens[number] = open;
  return previous;
}

int select_driver(int number) {
  if (number < 0 || number >= kDriverCount || !g_driver_opens[number]) return -1;
  g_selected_driver = number;
  return 0;
}

DisplayDriver* open_selected_display_driver(const char* argument) {
  close_display_driver();
  reset_display_hooks();
  DisplayDriverOpen open = g_driver_opens[g_selected_driver];
  g_display_driver = open ? open(argument) : nullptr;
  if (!g_display_driver) {
    reset_display_hooks();
    return nullptr;
  }
  const char* no_lists = get_environment_value(kNoDisplayListsVariable);
  g_system_cursor_drawing = 0;
  if (no_lists && *no_lists) {
    for (int i = kHookOpenWindow; i <= kHookListLevel; ++i) g_display_hooks[i] = display_hook_default(i);
    g_system_cursor_drawing = 1;
  }
  return g_display_driver;
}

void close_display_driver() {
  if (!g_display_driver) return;
  std::unique_ptr<DisplayDriver> driver(g_display_driver);
  g_display_driver = nullptr;
  driver->close();
}

void reset_display_driver_state() {
  close_display_driver();
  for (DisplayDriverOpen& open : g_driver_opens) open = nullptr;
  g_driver_opens[0] = open_null_display_driver;
  g_selected_driver = 0;
  g_system_cursor_drawing = 0;
  reset_display_hooks();
}
TR_REGISTER_STATE_RESET(reset_display_driver_state, kResetRankProgram)

}  // namespace tracery
