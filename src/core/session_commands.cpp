#include "core/session_commands.h"

#include <cstring>
#include <string>

#include "annotation/font_compiler.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/text_screen.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/view_change.h"
#include "display/regeneration.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"

namespace tracery {

uint8_t g_reinit_flags = 0;

namespace {

constexpr int kStartGroup = 44;
constexpr int kFontSourcePromptId = 25;
constexpr int kViewsAgainId = 108;
constexpr int kIdentityGroup = 1;
constexpr int kInformationFirstId = 1;
constexpr int kInformationLastId = 10;
constexpr int kReinitGroup = 301;
constexpr int kAskDisplayId = 1;
constexpr int kAskAliasFileId = 2;
constexpr int kAskInputDeviceId = 3;
constexpr int kAskInputPortId = 4;
constexpr int kNoAliasFileId = 5;
constexpr int kDisplayLostId = 6;
constexpr int kDisplayGroup = 128;
constexpr int kNoViewLeftId = 20;

// The input device configured, when there is one. Provisional: no tablet or digitiser driver
// is configured yet, so the device steps have nothing to restart.
bool input_device_configured() { return false; }

AliasFileReloader g_alias_reloader = nullptr;

// Reads the alias file again; without one there are no aliases, and the drafter is told.
void reload_alias_file() {
  if (!g_alias_reloader || g_alias_reloader() == 0) print_message("%s\n", lookup_message(kReinitGroup, kNoAliasFileId));
}

int compile_handler(int, const char*) { return compile_font_command(); }
int information_handler(int, const char*) { return program_information_command(); }
int reinitialise_handler(int, const char*) { return reinitialise_command(1, 0); }

// The view that becomes current after the views were mapped again: the former one while it is
// in the list, else the first that is not the sheet view.
ViewportRecord* view_to_keep(ViewportRecord* former) {
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
    if (v == former && v != &g_sheet_viewport) return v;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
    if (v != &g_sheet_viewport) return v;
  return nullptr;
}

}  // namespace

AliasFileReloader set_alias_file_reloader(AliasFileReloader reloader) {
  AliasFileReloader previous = g_alias_reloader;
  g_alias_reloader = reloader;
  return previous;
}

const char* program_information_text() {
  static std::string text;
  // The name and version on the first line, then what the program is.
  text = message_char(kIdentityGroup, 1) ? lookup_message(kIdentityGroup, 1) : "Tracery";
  const char* version = lookup_message(kIdentityGroup, 2);
  if (format_has_one_conversion(version, 's')) {
    char line[160];
    format_text(line, sizeof line, version, TRACERY_VERSION_TEXT);
    text += std::string(" ") + line;
  } else {
    text += std::string(" ") + TRACERY_VERSION_TEXT;
  }
  for (int id = kInformationFirstId + 2; id <= kInformationLastId; ++id)
    if (message_char(kIdentityGroup, id)) text += std::string("\n") + lookup_message(kIdentityGroup, id);
  return text.c_str();
}

int compile_font_command() {
  int code = ask_file_name(lookup_message(kStartGroup, kFontSourcePromptId), "", kShapeSourceExtension, 0x100,
                           lookup_message(kStartGroup, kFontSourcePromptId));
  if (code != 0 || !g_input_buffer[0]) return kCommandDone;
  std::string name(g_input_buffer);
  compile_font_file(name.c_str());
  return kCommandDone;
}

int program_information_command() {
  // Provisional: the information dialog comes with the dialog windows; until then its text is
  // shown as an alert (printed while output is redirected).
  show_alert_or_print(program_information_text());
  return kCommandDone;
}

int reestablish_viewports(int screen_changed) {
  const DisplayServices& services = display_services();
  if (services.erase_cursor) services.erase_cursor();
  ViewportRecord* former = g_current_viewport;
  if (screen_changed) {
    const ViewChainHooks& hooks = view_chain_hooks();
    if (g_viewport_list && g_tiled_mode) {
      for (g_current_viewport = g_viewport_list; next_view(); g_current_viewport = g_current_viewport->next_viewport) {
        if (services.remap_view) services.remap_view(g_current_viewport);
        if (hooks.draw_border) hooks.draw_border(g_current_viewport, 1, 0);
      }
      if (hooks.draw_border && g_current_viewport) hooks.draw_border(g_current_viewport, 2, 0);
      ViewportRecord* keep = view_to_keep(former);
      if (keep && keep != g_current_viewport) move_view_to_front(keep);
    } else if (g_viewport_list) {
      if (services.remap_view) services.remap_view(&g_sheet_viewport);
      for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
        if (v != &g_sheet_viewport && services.remap_view) services.remap_view(v);
      ViewportRecord* keep = view_to_keep(former);
      if (keep) move_view_to_front(keep);
      else print_message("%s\n", lookup_message(kDisplayGroup, kNoViewLeftId));
    }
    mark_all_views(1);
    rebuild_all_views();
  } else {
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
      if (!viewport_window_is_open(v)) open_viewport_window(v);
      ViewportRecord* saved = g_current_viewport;
      g_current_viewport = v;
      update_view_transform((v->fast_zoom ? kViewAllowVirtualScreen : 0) | kViewKeepHeight);
      g_current_viewport = saved;
    }
    regenerate_all_views();
  }
  show_prompt(lookup_message(kStartGroup, kViewsAgainId));
  print_message("\n");
  update_status_text_line();
  return 0;
}

int reinitialise_command(int flag, int value) {
  const bool device = input_device_configured();
  int flags = value;
  if (flag) {
    // Without a dialog window the choices are asked on the command line; the input device's
    // questions only when one is configured.
    flags = g_reinit_flags;
    struct Choice {
      uint8_t bit;
      int id;
      bool asked;
    };
    const Choice choices[] = {
        {kReinitInputDevice, kAskInputDeviceId, device},
        {kReinitInputPort, kAskInputPortId, device},
        {kReinitDisplay, kAskDisplayId, true},
        {kReinitAliasFile, kAskAliasFileId, true},
    };
    for (const Choice& c : choices) {
      if (!c.asked) {
        flags &= ~c.bit;
        continue;
      }
      flags = ask_yes_no_bit(lookup_message(kReinitGroup, c.id), flags, c.bit);
      if (input_cancelled()) return kCommandDone;
    }
    g_reinit_flags = static_cast<uint8_t>(flags);
  }
  bool input_restarted = false;
  if ((flags & kReinitInputDevice) && device) input_restarted = true;
  if (flags & kReinitAliasFile) reload_alias_file();
  if (flags & kReinitDisplay) {
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
      if (viewport_window_is_open(v)) close_viewport_window(v);
    stop_display();
    if (start_display(nullptr) != 0) {
      // Without a display the session cannot go on drawing: said once, and the views stay
      // as they are until the next restart.
      print_message("%s\n", lookup_message(kReinitGroup, kDisplayLostId));
      return kCommandDone;
    }
    reestablish_viewports(1);
  }
  if ((flags & kReinitInputPort) && device && !input_restarted) input_restarted = true;
  if (flags & (kReinitInputPort | kReinitDisplay)) recompute_command_line_area();
  return kCommandDone;
}

void install_session_commands() {
  set_command_handler(kCompileFontCommand, compile_handler);
  set_command_handler(kProgramInformationCommand, information_handler);
  set_command_handler(kReinitialiseCommand, reinitialise_handler);
}

void reset_session_commands_state() { g_reinit_flags = 0; }
TR_REGISTER_STATE_RESET(reset_session_commands_state, kResetRankProgram);

}  // namespace tracery
