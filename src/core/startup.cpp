#include "core/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "annotation/font_services.h"
#include "appinterface/application_module.h"
#include "appinterface/program_link.h"
#include "bridge/curve_edit_bridge.h"
#include "bridge/entity_walker.h"
#include "bridge/paging_policy.h"
#include "bridge/table_hooks.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/drawing_session.h"
#include "core/entity_type_table.h"
#include "core/event_services.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "core/script_input.h"
#include "core/session_commands.h"
#include "core/input_events.h"
#include "core/menu_file.h"
#include "core/text_screen.h"
#include "display/viewport_layout.h"
#include "display/device_output.h"
#include "display/display_files.h"
#include "display/display_driver.h"
#include "display/entity_redraw.h"
#include "display/spatial_index.h"
#include "core/drawing_file_commands.h"
#include "foundation/code_page.h"
#include "foundation/config_store.h"
#include "foundation/date_format.h"
#include "foundation/disk_list.h"
#include "foundation/file_search.h"
#include "drawing/header_section.h"
#include "foundation/preference_record.h"
#include "foundation/profile_settings.h"
#include "foundation/scratch_stream.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "model/objects/object_module.h"
#include "model/file_layout/section_directory.h"
#include "model/objects/persistent_object.h"
#include "platform/locale_settings.h"
#include "platform/path_services.h"
#include "platform/profile_file.h"
#include "platform/state_reset.h"
#include "model/objects/current_database.h"

namespace tracery {

uint8_t g_startup_flags = 0;
char* g_program_directory = nullptr;
char* g_drawing_directory = nullptr;
char* g_config_directory = nullptr;
char* g_directory_list = nullptr;
char** g_search_path[kSearchPathSlots + 1];
char g_temp_directory[kTempDirectorySize];
char* g_startup_drawing = nullptr;
char g_prototype_name[kPrototypeNameSize];
char* g_session_code_page = nullptr;
char* g_script_name = nullptr;
uint32_t g_script_time_stamp = 0;
int g_startup_done = 0;
int g_drawing_unnamed = 0;
char g_session_reason[8];
int16_t g_display_phase = 0;
ExitHook g_exit_hook = nullptr;
StartupHook g_start_dialogs_hook = nullptr;
StartupHook g_start_applications_hook = nullptr;
StartupHook g_end_applications_hook = nullptr;
ConfigurationRunner g_run_configuration_hook = nullptr;

namespace {

constexpr int kStartGroup = 44;
constexpr int kConfigGroup = 67;
constexpr int kBadArgumentsCode = -100;

// Messages of start-up (group 44 and 67).
constexpr int kEndedId = 39;
constexpr int kDrawingPathId = 58;
constexpr int kPrototypePathId = 59;
constexpr int kNoDisplayId = 78;
constexpr int kDrawingNotFoundId = 98;
constexpr int kPrototypeUnopenedId = 99;
constexpr int kPrototypeNotDrawingId = 100;
constexpr int kUnknownCodePageId = 101;
constexpr int kUnknownOptionId = 102;
constexpr int kScriptMissingId = 103;
constexpr int kTooManyArgumentsId = 104;
constexpr int kArgumentTooLongId = 105;
constexpr int kUsageId = 106;
constexpr int kInvalidDrawingNameId = 107;
constexpr int kHelpId = 190;
constexpr int kEmptyTempDirectoryId = 3;
constexpr int kConfigurationLaterId = 22;
constexpr int kNoConfigurationId = 4;
constexpr int kOtherConfigurationId = 5;
constexpr int kReserveUnavailableId = 10;
constexpr int kConfigurationRunsId = 23;
constexpr int kMemoryGroup = 221;
constexpr int kOutOfMemoryId = 1;
constexpr int kReserveFreedId = 7;
constexpr int kProfileGroup = 647;
constexpr int kProfileDamagedId = 1;
constexpr int kProfileDamagedLineId = 2;
constexpr int kProfileMessagesId = 4;

// The texts needed before the message file is open.
const char kNoMessageFile[] = "The message file %s cannot be opened.";
const char kBuiltInName[] = "Tracery";
// Said with the catalogue's own identity when it is not this program's (its texts cannot be
// trusted to say it).
const char kOtherMessageFile[] =
    "The message file %s is not this program's (it says \"%s\" version \"%s\"; \"%s\" version \"%s\" is wanted).";

// The support directory shipped with the program (data/support), one search-path slot.
char* g_support_directory = nullptr;
// The profile's default prototype, measurement and current settings entry.
char g_profile_prototype[kProfilePrototypeSize + 1];
int g_profile_measurement = 0;
char g_profile_settings_name[kProfileNameSize];
// The drawing argument as given, kept for the main start-up.
char* g_drawing_argument = nullptr;
// Set by a start-up script's '1', '2' or '9' line: the session kind it chose (-1 none).
int g_script_session_kind = -1;

char* duplicate_text(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(alloc_checked(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

void replace_text(char** slot, const char* text) {
  char* copy = duplicate_text(text);
  mem_free(*slot);
  *slot = copy;
}

void print_start_message(int group, int id, const char* value) {
  const char* format = lookup_message(group, id);
  if (value && format_has_one_conversion(format, 's')) print_formatted(format, value);
  else print_message("%s", format);
  print_message("\n");
}

bool is_directory(const char* path) {
  struct stat st{};
  return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The full form of a directory name, or an empty text when it cannot be had.
std::string expand_directory(const char* name) {
  ResolvedPath resolved;
  if (!name || !*name || resolve_path_text(name, nullptr, 0, 0, &resolved) != kResolveOk) return {};
  if (!is_directory(resolved.text.c_str())) return {};
  return resolved.text;
}

// Expands a ';'-separated list: each element that names a directory, in order.
void expand_directory_list(const char* list, char** owned) {
  std::string result;
  std::string element;
  for (const char* p = list ? list : "";; ++p) {
    if (*p == ';' || *p == '\0') {
      std::string full = expand_directory(element.c_str());
      if (!full.empty()) result += (result.empty() ? "" : ";") + full;
      element.clear();
      if (!*p) break;
    } else {
      element += *p;
    }
  }
  replace_text(owned, result.empty() ? nullptr : result.c_str());
}

std::string program_directory() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return current_directory();
  exe[n] = '\0';
  std::string path(exe);
  return path.substr(0, path_directory_length(path.c_str()));
}

// The configuration directory: TRACERY_CONFIG_DIR, else $XDG_CONFIG_HOME/tracery, else
// ~/.config/tracery; made (mode 0700) when it does not exist yet.
std::string configuration_directory() {
  std::string dir;
  if (const char* set = get_environment_value("TRACERY_CONFIG_DIR"); set && *set) dir = set;
  else if (const char* xdg = get_environment_value("XDG_CONFIG_HOME"); xdg && *xdg) dir = std::string(xdg) + "/tracery";
  else if (const char* home = get_environment_value("HOME"); home && *home) dir = std::string(home) + "/.config/tracery";
  if (dir.empty()) return {};
  if (!is_directory(dir.c_str())) {
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0) ::mkdir(dir.substr(0, slash).c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
  }
  return expand_directory(dir.c_str());
}

int bad_arguments(int id, const char* value) {
  print_start_message(kStartGroup, id, value);
  print_start_message(kStartGroup, kUsageId, nullptr);
  return kBadArgumentsCode;
}

// The scratch stream's regions in start-up order: the header defaults are taken before the
// descriptors' callback writes and reads back a header section.
const ScratchRegionSlot kScratchRegions[] = {
    {&g_header_defaults_base, snapshot_header_defaults},
    {&g_header_descriptors_base, store_header_descriptors},
};

// The menu of the program: the menu file found along the search path. Without one the buttons
// and the screen menu do nothing.
void load_startup_menu() {
  const char* lists[kSearchPathSlots + 1];
  int n = 0;
  for (; n < kSearchPathSlots && g_search_path[n]; ++n) lists[n] = *g_search_path[n];
  lists[n] = nullptr;
  char found[kMaxFoundPath + 1] = "";
  Stream* stream = nullptr;
  if (find_file(kFindNoMessage, kMenuFileName, kMenuExtension, "rb", &stream, found, lists) != 0 || !stream) return;
  stream_close(stream);
  load_menu_file(found);
}

// A start-up script may choose the first session: after its comment lines, a line "1" (new),
// "2" (open) or "9" (open read-only) followed by a line with the drawing argument.
void read_script_session_choice() {
  if (!g_script_stream || !g_startup_drawing) return;
  char line[514];
  long long start = stream_tell(g_script_stream);
  // The lines read here are counted, so that a stop of the script names its true line.
  int comments = 0;
  while (stream_read_line(line, sizeof line, g_script_stream) && line[0] == ';') {
    start = stream_tell(g_script_stream);
    ++comments;
  }
  count_script_lines_read(comments);
  stream_seek(g_script_stream, start, 0);
  if (!stream_read_line(line, sizeof line, g_script_stream)) {
    stream_seek(g_script_stream, start, 0);
    return;
  }
  line[std::strcspn(line, "\r\n")] = '\0';
  char choice = line[0];
  if (choice != '1' && choice != '2' && choice != '9') {
    stream_seek(g_script_stream, start, 0);
    return;
  }
  count_script_lines_read(1);
  if (choice == '9') g_open_read_only = 1;
  if (!stream_read_line(line, sizeof line, g_script_stream)) return;
  count_script_lines_read(1);
  line[std::strcspn(line, "\r\n")] = '\0';
  if (!line[0]) return;
  if (parse_startup_drawing_argument(line) == 0 && g_startup_drawing)
    g_script_session_kind = choice == '1' ? kSessionNewNamed : kSessionOpen;
}

}  // namespace

void read_profile_settings() {
  g_profile_prototype[0] = '\0';
  g_profile_measurement = 0;
  g_profile_settings_name[0] = '\0';
  set_profile_directory(g_config_directory);
  const char* path = default_profile_path();
  if (!path[0]) return;
  // Dates, times and numbers follow the profile's international section.
  set_international_profile(path);
  read_locale_settings();
  ProfileSettings settings{};
  read_profile_section(&settings);
  if (settings.file_state == kProfileDamaged || settings.file_state == kProfileUnreadable) {
    print_start_message(kProfileGroup, kProfileDamagedId, path);
    if (settings.damaged_line > 0) {
      const char* format = lookup_message(kProfileGroup, kProfileDamagedLineId);
      if (format_has_one_conversion(format, 'd')) print_formatted(format, settings.damaged_line);
      print_message("\n");
    }
  } else {
    // A profile without its section head keeps the prototype in the unnamed section.
    char prototype[kProfileLineLimit + 1];
    if (!profile_find_text(path, kProfileMainSection, kProfilePrototypeKey, prototype, sizeof prototype))
      profile_find_text(path, "", kProfilePrototypeKey, prototype, sizeof prototype);
    copy_text_bounded(g_profile_prototype, prototype, kProfilePrototypeSize);
  }
  g_profile_measurement = settings.measurement;
  copy_text_bounded(g_profile_settings_name, settings.entries[settings.current_entry].key, kProfileNameSize - 1);
  // A message catalogue of the profile's own replaces the shipped one.
  if (settings.message_file) {
    std::string catalogue = settings.message_file;
    if (settings.message_directory && catalogue[0] != '/')
      catalogue = std::string(settings.message_directory) + "/" + catalogue;
    Stream* probe = stream_open(catalogue.c_str(), "rb");
    if (probe) stream_close(probe);
    if (!probe || load_message_catalogue(catalogue.c_str()) < 0 || check_startup_message_file(catalogue.c_str()) != 0) {
      const char* shipped = default_message_catalogue_path();
      if (shipped) load_message_catalogue(shipped);
      print_start_message(kProfileGroup, kProfileMessagesId, catalogue.c_str());
    }
  }
  free_profile_settings(&settings);
}

int profile_measurement() { return g_profile_measurement; }
const char* profile_settings_name() { return g_profile_settings_name; }

const char* profile_prototype_name() { return g_profile_prototype; }

void remove_argument(int* argc, char** argv, int position) {
  TR_ASSERT(position >= 1 && position < *argc);
  if (position < 1 || position >= *argc) return;
  for (int i = position; i < *argc - 1; ++i) argv[i] = argv[i + 1];
  --*argc;
  argv[*argc] = nullptr;
}

int strip_startup_switch(int* argc, char** argv) {
  // "-r" (further characters are not examined) or exactly "/r", in either case. A longer
  // argument beginning with '/' is an absolute path, not the switch.
  if (*argc < 2 || argv[1][0] == '#') return 0;
  const char* a = argv[1];
  bool dash = a[0] == '-' && (a[1] == 'r' || a[1] == 'R');
  bool slash = a[0] == '/' && (a[1] == 'r' || a[1] == 'R') && a[2] == '\0';
  if (!dash && !slash) return 0;
  g_startup_flags |= kStartConfigureSwitch;
  remove_argument(argc, argv, 1);
  return 1;
}

void build_search_path(char** const* slots) {
  int count = 0;
  for (; slots && slots[count] && count < kSearchPathSlots; ++count) g_search_path[count] = slots[count];
  g_search_path[count] = nullptr;
  for (int i = 0; i < count; ++i) {
    const char* text_i = *g_search_path[i];
    for (int j = i + 1; j < count;) {
      if (g_search_path[j] == &g_drawing_directory) {
        ++j;
        continue;
      }
      const char* text_j = *g_search_path[j];
      bool drop = !text_j || !*text_j || (g_drawing_directory && std::strcmp(text_j, g_drawing_directory) == 0) ||
                  (text_i && std::strcmp(text_j, text_i) == 0);
      if (!drop) {
        ++j;
        continue;
      }
      for (int k = j; k < count; ++k) g_search_path[k] = g_search_path[k + 1];
      --count;
    }
  }
  g_search_path[count] = nullptr;
}

int parse_startup_drawing_argument(const char* argument) {
  if (!argument) return 0;
  if (std::strlen(argument) > 256) return print_start_message(kStartGroup, kArgumentTooLongId, nullptr), -1;
  char text[257];
  copy_text_bounded(text, argument, 256);
  char* comma = std::strchr(text, ',');
  char* equals = comma ? nullptr : std::strchr(text, '=');
  if (comma) {
    *comma = '\0';
    const char* page = comma + 1;
    if (!std::strchr(page, '.') && *page) {
      if (code_page_from_name(page) < 0) return print_start_message(kStartGroup, kUnknownCodePageId, page), -1;
      replace_text(&g_session_code_page, page);
    }
  } else if (equals) {
    *equals = '\0';
    const char* prototype = equals + 1;
    if (!*prototype || std::strchr(prototype, '.')) {
      copy_text_bounded(g_prototype_name, kNoPrototype, kPrototypeNameSize - 1);
    } else {
      char found[kTempDirectorySize];
      if (find_file_on_path(prototype, kPrototypePathId, kDrawingExtension, found, sizeof found, 0) == 0) {
        Stream* stream = stream_open(found, "rb");
        char signature[kDirectoryVersionTextSize + 1] = "";
        if (!stream) {
          print_start_message(kStartGroup, kPrototypeUnopenedId, prototype);
          copy_text_bounded(g_prototype_name, kNoPrototype, kPrototypeNameSize - 1);
        } else {
          size_t got = read_records(signature, 1, kDirectoryVersionTextSize, stream);
          stream_close(stream);
          // A drawing file begins with its version text.
          bool drawing = got == kDirectoryVersionTextSize && is_version_text(signature);
          if (!drawing) {
            print_start_message(kStartGroup, kPrototypeNotDrawingId, prototype);
            copy_text_bounded(g_prototype_name, kNoPrototype, kPrototypeNameSize - 1);
          } else {
            copy_text_bounded(g_prototype_name, found, kPrototypeNameSize - 1);
          }
        }
      }
    }
  }
  if (!*text || std::strcmp(text, kNoDrawing) == 0) {
    replace_text(&g_startup_drawing, nullptr);
    return 0;
  }
  if (!file_name_is_valid(0, text)) return print_start_message(kStartGroup, kInvalidDrawingNameId, text), -1;
  char found[kTempDirectorySize];
  // Why the name cannot be used is said as an open says it (a directory, a name too long, a
  // directory that does not exist).
  if (find_file_on_path(text, kDrawingPathId, kDrawingExtension, found, sizeof found, 0) != 0) {
    print_start_message(kStartGroup, kDrawingNotFoundId, text);
    replace_text(&g_startup_drawing, nullptr);
    return 0;
  }
  replace_text(&g_startup_drawing, found);
  return 0;
}

int first_session_kind() {
  if (!g_startup_drawing) {
    g_drawing_unnamed = 1;
    return kSessionNewUnnamed;
  }
  if (g_script_session_kind >= 0) return g_script_session_kind;
  struct stat st{};
  return ::stat(g_startup_drawing, &st) == 0 ? kSessionOpen : kSessionNewNamed;
}

int startup_first_stage(int* argc, char** argv) {
  // The core's copies of the header values start from their defaults (tiled mode on, ...).
  reset_header_globals_state();
  strip_startup_switch(argc, argv);
  std::string program = program_directory();
  replace_text(&g_program_directory, program.c_str());
  replace_text(&g_drawing_directory, program.c_str());
  if (const char* list = get_environment_value("TRACERY_PATH")) {
    replace_text(&g_directory_list, list);
    expand_directory_list(list, &g_directory_list);
  }
  std::string config = configuration_directory();
  replace_text(&g_config_directory, config.empty() ? nullptr : config.c_str());
  // The configuration file lives beside the profile, in the configuration directory.
  if (g_config_directory) set_configuration_directory(g_config_directory);

  // Messages first: every later step may need to say something.
  const char* catalogue = default_message_catalogue_path();
  if (!catalogue || load_message_catalogue(catalogue) < 0)
    fatal_error(kNoMessageFile, catalogue ? catalogue : "data/messages/messages.txt");
  check_startup_message_file(catalogue);
  build_entity_type_names();
  std::string support = std::string(catalogue);
  support = support.substr(0, support.rfind("/messages/")) + "/support";
  replace_text(&g_support_directory, expand_directory(support.c_str()).c_str());
  char** slots[] = {&g_drawing_directory, &g_program_directory, &g_support_directory, &g_config_directory,
                    &g_directory_list, nullptr};
  build_search_path(slots);

  // --help anywhere: the usage with every option and setting, and nothing else.
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], kHelpOption) != 0) continue;
    // Line by line: the text is longer than one formatted message holds.
    std::string help = lookup_message(kStartGroup, kHelpId);
    for (size_t at = 0; at <= help.size();) {
      size_t end = help.find('\n', at);
      if (end == std::string::npos) end = help.size();
      print_message("%s\n", help.substr(at, end - at).c_str());
      at = end + 1;
    }
    return kStartupHelpShown;
  }
  if (*argc > 3) return bad_arguments(kTooManyArgumentsId, argv[3]);
  if (*argc >= 2 && argv[1][0] == '-' && argv[1][1] != '\0')
    return bad_arguments(kUnknownOptionId, argv[1]);
  if (*argc >= 2 && argv[1][0] != '#') replace_text(&g_drawing_argument, argv[1]);

  if (*argc >= 3 && argv[2][0] != '#') {
    char found[kMaxFoundPath + 1] = "";
    Stream* stream = nullptr;
    const char* lists[kSearchPathSlots + 1];
    int n = 0;
    for (; g_search_path[n]; ++n) lists[n] = *g_search_path[n];
    lists[n] = nullptr;
    if (find_file(kFindNoMessage, argv[2], kScriptExtension, "rb", &stream, found, lists) != 0 || !stream)
      return bad_arguments(kScriptMissingId, argv[2]);
    start_script(stream, found);
    replace_text(&g_script_name, found);
    g_script_time_stamp = file_time_stamp(found);
  }

  // The temporary directory: the setting, else the configuration directory.
  char* setting = get_setting_copy(kTempDirectorySetting);
  std::string temp = setting ? expand_directory(setting) : std::string();
  if (temp.empty() && g_config_directory) temp = g_config_directory;
  if (temp.empty() || temp.size() >= kTempDirectorySize) {
    const char* format = lookup_message(kConfigGroup, kEmptyTempDirectoryId);
    if (!format_has_one_conversion(format, 's')) format = "No usable temporary directory (%s).";
    char text[512];
    format_text(text, sizeof text, format, setting ? setting : kTempDirectorySetting);
    mem_free(setting);
    fatal_error("%s", text);
  }
  mem_free(setting);
  copy_text_bounded(g_temp_directory, temp.c_str(), kTempDirectorySize - 1);

  // The preference record starts cleared; the login name stands for the user until one is set.
  PreferenceRecord preferences{};
  init_preference_record(1, &preferences);
  if (const char* user = get_environment_value("USER"))
    copy_text_bounded(g_default_user_name, user, kPreferenceNameLimit);
  read_profile_settings();
  code_page_init();
  check_stored_configuration();
  set_aside_memory_reserve();
  open_application_module("tracery-applications");
  start_units_module();
  open_scratch_stream();
  layout_scratch_regions(kScratchRegions, sizeof kScratchRegions / sizeof kScratchRegions[0]);
  // The close counter's period (objects closed between trims of resident objects); unset keeps
  // the default, 0 or less turns it off.
  if (const char* period = get_environment_value("TRACERY_CLOSE_COUNTER")) apply_close_counter_setting(period);
  return static_cast<int8_t>(g_startup_flags);
}

int startup_main(int first_stage_result) {
  // The services that lower layers reach through hooks, installed before the object model starts.
  install_font_lookup_hooks();
  install_table_hooks();
  install_session_commands();
  g_refused_entity_replay = unhighlight_entity;
  g_walker_link_resolver = entity_by_link;
  install_paging_policy();
  module_start();
  run_startup_configuration(first_stage_result);
  copy_text_bounded(g_prototype_name, g_profile_prototype[0] ? g_profile_prototype : kNoPrototype,
                    kPrototypeNameSize - 1);
  if (parse_startup_drawing_argument(g_drawing_argument) != 0) {
    g_exit_status = 2;
    return shut_down();
  }
  read_script_session_choice();
  int kind = first_session_kind();

  install_text_screen_services();
  // What the vector output draws is kept in the views' display files for redraws.
  install_display_file_writer();
  if (start_display(nullptr) != 0) fatal_error("%s", lookup_message(kStartGroup, kNoDisplayId));
  start_pointer_input();
  load_startup_menu();
  if (g_start_dialogs_hook) g_start_dialogs_hook();
  g_display_driver->startupStep();
  if (!g_display_driver->isGraphical()) {
    const char* name = message_char(1, 1) ? lookup_message(1, 1) : kBuiltInName;
    const char* version = lookup_message(1, 2);
    if (format_has_one_conversion(version, 's')) {
      char text[128];
      format_text(text, sizeof text, version, TRACERY_VERSION_TEXT);
      print_message("%s %s\n", name, text);
    } else {
      print_message("%s\n", name);
    }
  }
  copy_text_bounded(g_session_reason, kSessionReasonStartup, sizeof g_session_reason - 1);
  g_startup_done = 0;

  bool named = g_startup_drawing != nullptr;
  int result = begin_drawing_session(kind, nullptr, 0);
  if (named && result == -2) {
    kind = kSessionNewUnnamed;
    result = begin_drawing_session(kind, nullptr, 0);
  }
  while (result == -1) {
    // A drawing that cannot be opened is asked for again at the terminal; a script's lines are
    // not taken as drawing names: a new drawing starts instead.
    result = input_is_interactive() ? begin_drawing_session(kSessionOpen, nullptr, 0) : -2;
    if (result == -2) result = begin_drawing_session(kSessionNewUnnamed, nullptr, 0);
  }
  g_startup_done = 1;
  if (result >= 0 && g_start_applications_hook) g_start_applications_hook();
  if (result < 0) {
    g_exit_status = 1;
    return shut_down();
  }
  bool first_drawing = true;
  while (result >= 0) {
    // The loop returns when a drawing was closed for another.
    if (!first_drawing) app_next_drawing_session();
    first_drawing = false;
    release_transient_state(0);
    result = run_command_loop(result);
    copy_text_bounded(g_session_reason, kSessionReasonNext, sizeof g_session_reason - 1);
  }
  return shut_down();
}

int frees_everything_at_exit() {
#if defined(__SANITIZE_ADDRESS__)
  return 1;  // the leak check needs every block freed
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return 1;
#endif
#endif
  const char* value = get_environment_value(kFreeAtExitVariable);
  return value && *value && std::strcmp(value, "0") != 0 ? 1 : 0;
}

int program_main(int argc, char** argv) {
  int first = startup_first_stage(&argc, argv);
  if (first <= kBadArgumentsCode || first == kStartupHelpShown) {
    stop_units_module();
    close_scratch_stream();
    return first == kStartupHelpShown ? 0 : 2;
  }
  g_display_phase = first == 0 ? 2 : 1;
  return startup_main(first);
}

int check_startup_message_file(const char* path) {
  char program[64], version[64];
  if (check_message_file_version(program, sizeof program, version, sizeof version) == 0) return 0;
  char text[1024];
  format_text(text, sizeof text, kOtherMessageFile, path ? path : "", program, version, kMessageFileProgram,
              kMessageFileVersion);
  print_message("%s\n", text);
  return -1;
}

void check_stored_configuration() {
  char version[kConfigurationVersionSize + 1] = {};
  config_get(0, version, kConfigurationVersionSize);
  version[kConfigurationVersionSize] = '\0';
  if ((g_configuration_mode & kConfigModeNone) || !version[0]) {
    g_startup_flags |= kStartNoConfiguration;
    print_start_message(kConfigGroup, kNoConfigurationId, configuration_file_path().c_str());
  } else if (std::strncmp(version, kConfigurationVersionText, kConfigurationVersionSize) != 0) {
    g_startup_flags |= kStartConfigurationDiscarded;
    reset_configuration();
    print_start_message(kConfigGroup, kOtherConfigurationId, nullptr);
  } else {
    return;
  }
  char stored[kConfigurationVersionSize] = {};
  copy_text_bounded(stored, kConfigurationVersionText, kConfigurationVersionSize - 1);
  config_put(0, stored, kConfigurationVersionSize);
}

void run_startup_configuration(int first_stage_result) {
  if (first_stage_result == 0) return;
  // Questions read from a script would take the script's lines meant for the drawing, and a
  // start without a terminal (a desktop launcher, /dev/null) has nobody to answer them before the
  // window opens: the configuration runs only for a person at the terminal, or when -r asked.
  const bool asked = (first_stage_result & kStartConfigureSwitch) != 0;
  const bool person_at_terminal = input_is_interactive() && g_terminal_echoes;
  if (!g_run_configuration_hook || (!asked && !person_at_terminal)) {
    print_start_message(kConfigGroup, kConfigurationLaterId, nullptr);
    return;
  }
  print_start_message(kConfigGroup, kConfigurationRunsId, nullptr);
  g_run_configuration_hook(first_stage_result);
}

void set_aside_memory_reserve() {
  set_reserve_released_hook([](size_t) { print_start_message(kMemoryGroup, kReserveFreedId, nullptr); });
  size_t reserve = kDefaultMemoryReserve;
  if (char* setting = get_setting_copy(kMemoryReserveSetting)) {
    char* end = nullptr;
    long value = std::strtol(setting, &end, 10);
    // The setting is a 16-bit count; anything else keeps the default.
    if (end != setting && *end == '\0' && value >= 0 && value <= 0xFFFF) reserve = static_cast<size_t>(value);
    mem_free(setting);
  }
  if (reserve == 0 || (g_startup_flags & (kStartConfigurationDiscarded | kStartDeviceFailed))) return;
  if (set_memory_reserve(reserve) != 0) {
    char count[32];
    format_text(count, sizeof count, "%zu", reserve);
    print_start_message(kConfigGroup, kReserveUnavailableId, count);
    const char* format = lookup_message(kMemoryGroup, kOutOfMemoryId);
    if (!format_has_one_conversion(format, 's')) format = "Out of memory: %s bytes could not be had.";
    char text[256];
    format_text(text, sizeof text, format, count);
    fatal_error("%s", text);
  }
}

void run_exit_hooks() {
  while (g_exit_hook) {
    ExitHook hook = g_exit_hook;
    hook();
    if (g_exit_hook == hook) g_exit_hook = nullptr;  // a hook that forgot to clear itself runs once
  }
}

void release_transient_state(int final_release) {
  if (final_release) {
    run_exit_hooks();
    control_script(2);
  }
}

int shut_down() {
  print_start_message(kStartGroup, kEndedId, message_char(1, 1) ? lookup_message(1, 1) : kBuiltInName);
  control_script(2);
  close_scratch_stream();
  release_transient_state(1);
  if (g_end_applications_hook) g_end_applications_hook();
  // The drawing's objects go with the process rather than one by one; its lock, the work
  // directory and every file are still closed and removed as always.
  if (!frees_everything_at_exit()) g_databases_kept_at_exit = 1;
  close_drawing(1);
  close_view_windows();
  stop_display();
  close_application_module();
  module_end();
  report_reference_leaks();
  stop_units_module();
  code_page_shutdown();
  return g_exit_status ? g_exit_status : (g_script_stopped_by_error ? 1 : 0);
}

void reset_startup_state() {
  g_startup_flags = 0;
  for (char** slot : {&g_program_directory, &g_drawing_directory, &g_config_directory, &g_directory_list,
                      &g_startup_drawing, &g_session_code_page, &g_script_name, &g_support_directory,
                      &g_drawing_argument}) {
    mem_free(*slot);
    *slot = nullptr;
  }
  for (char**& slot : g_search_path) slot = nullptr;
  g_temp_directory[0] = '\0';
  g_prototype_name[0] = '\0';
  g_profile_prototype[0] = '\0';
  g_profile_measurement = 0;
  g_profile_settings_name[0] = '\0';
  g_script_time_stamp = 0;
  g_startup_done = 0;
  g_drawing_unnamed = 0;
  g_session_reason[0] = '\0';
  g_display_phase = 0;
  g_exit_hook = nullptr;
  g_start_dialogs_hook = nullptr;
  g_start_applications_hook = nullptr;
  g_end_applications_hook = nullptr;
  g_run_configuration_hook = nullptr;
  g_script_session_kind = -1;
}
TR_REGISTER_STATE_RESET(reset_startup_state, kResetRankProgram)

}  // namespace tracery
