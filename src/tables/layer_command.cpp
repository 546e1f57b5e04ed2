#include "tables/layer_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/create/hatch_association.h"
#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/line_reader.h"
#include "core/message_text.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "display/entity_drawing.h"
#include "display/regeneration.h"
#include "display/view_change.h"
#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/wildcard.h"
#include "model/undo/undo_journal.h"
#include "platform/shell.h"
#include "platform/state_reset.h"
#include "tables/drawing_references.h"
#include "tables/linetype_commands.h"
#include "tables/linetype_file.h"

namespace tracery {

int g_layer_regen_needed = 0;
int g_layer_rebuild_needed = 0;
int g_layer_rebuild_bits = 0;
int16_t g_layer_count_at_start = 0;
std::vector<int32_t> g_selected_layers;
int g_selected_layer_max = -1;

namespace {

enum : int {
  kOptionPromptId = 2,
  kOptionKeywordsId = 3,
  kListPromptId = 5,
  kListHeadingId = 6,
  kNotLoadedId = 7,
  kFrozenId = 8,
  kOnId = 9,
  kOffId = 10,
  kLockedId = 11,
  kDependentId = 12,
  kCurrentLayerId = 13,
  kCurrentPromptId = 14,
  kLayerKindId = 15,
  kFrozenCurrentId = 16,
  kNewPromptId = 19,
  kExistsId = 20,
  kInvalidNameId = 21,
  kStatePromptId = 29,
  kStaysFrozenId = 30,
  kOffCurrentQuestionId = 31,
  kFreezeCurrentId = 32,
  kColourPromptId = 34,
  kColourLayersPromptId = 35,
  kColourOffCurrentId = 36,
  kLinetypePromptId = 37,
  kLinetypeKindId = 38,
  kLinetypeLayersPromptId = 39,
  kLinetypeMissingId = 40,
  kNothingMatchedId = 48,
  kColourCommandPromptId = 49,
  kByBlockNameId = 50,
  kByLayerNameId = 51,
  kColourNameFormatId = 52,
  kLinetypeKeywordsId = 53,
};

// The verbs of the state prompt, by mode.
constexpr int kStateVerbIds[6] = {22, 23, 24, 25, 26, 27};

enum : int {
  kKeyList = 1,
  kKeySet,
  kKeyNew,
  kKeyOn,
  kKeyOff,
  kKeyColor,
  kKeyColour,
  kKeyLinetype,
  kKeyFreeze,
  kKeyThaw,
  kKeyMake,
  kKeyLock,
  kKeyUnlock,
};

constexpr uint8_t kLayerFrozen = 0x01;
constexpr uint8_t kLayerLocked = 0x04;
constexpr uint8_t kRecordDependent = 0x10;
constexpr uint8_t kRecordResolved = 0x20;
constexpr uint8_t kRecordErasedFlag = 0x80;
constexpr int kListPageLines = 18;

const char* text(int id) { return lookup_message(kLayerMessageGroup, id); }
std::string formatted(int id, std::initializer_list<const char*> args) {
  return format_message_text(kLayerMessageGroup, id, args);
}
const ObjectId* layer_table() { return current_table_id(kTableKindLayer); }

void normalise_names(char* text) { upcase_text(text); }

void refresh_status() {
  if (view_chain_hooks().refresh_status_line) view_chain_hooks().refresh_status_line();
}

// The seven standard colour names from the typed input's list.
std::string standard_colour_name(int colour) {
  const char* names = lookup_message(180, 82);
  int index = 1;
  const char* p = names;
  while (*p) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    if (p > start && index == colour) return std::string(start, p);
    if (p > start) ++index;
  }
  return std::string();
}

// The name of the referenced drawing of a dependent record; the unresolved text while its
// drawing is not loaded.
std::string reference_name_of(const CoreRecordHead& record) {
  TR_ASSERT(record.referenceIndex >= 0 || !(record.flags & kRecordResolved));
  if (!(record.flags & kRecordResolved) || record.referenceIndex < 0) return text(kNotLoadedId);
  const std::string name = drawing_reference_name(record.referenceIndex);
  return name.empty() ? std::string(text(kNotLoadedId)) : name;
}

// Stores the layer in the buffer at the index; reports nothing (the bridge reports failures).
void store_layer(int index) { put_layer_record(index); }

}  // namespace

// ---- Colour names ---------------------------------------------------------------------------

const char* colour_name_text(int index) {
  static std::string names[9];
  if (index == 0) return text(kByBlockNameId);
  if (index == 8) return text(kByLayerNameId);
  if (index < 1 || index > 7) return "";
  names[index] = standard_colour_name(index);
  return names[index].c_str();
}

void format_colour_with_name(int colour, char* out, size_t size) {
  if (colour >= 1 && colour <= 7) {
    std::snprintf(out, size, "%d %s", colour, formatted(kColourNameFormatId, {colour_name_text(colour)}).c_str());
  } else {
    std::snprintf(out, size, "%d", colour);
  }
}

// ---- Selection ------------------------------------------------------------------------------

void add_selected_layer(int index) {
  if (index > g_selected_layer_max) {
    g_selected_layers.push_back(index);
    g_selected_layer_max = index;
    return;
  }
  for (int32_t i : g_selected_layers)
    if (i == index) return;
  g_selected_layers.push_back(index);
}

int collect_matching_layers(const char* prompt, const char* default_text, int sorted) {
  prompt_with_default(prompt, default_text);
  read_answer_line(kAnswerWord);
  if (input_cancelled()) return 1;
  char names[kInputBufferSize];
  copy_text_bounded(names, g_input_buffer, sizeof names - 1);
  g_input_pending = 0;
  if (!names[0]) {
    if (!default_text || !*default_text) return 0;
    copy_text_bounded(names, default_text, sizeof names - 1);
  }
  normalise_names(names);
  const ObjectId* table = layer_table();
  if (!table) return 0;
  if (sorted) {
    CoreLayerRecord record;
    for (int i = next_table_record_by_name(table, &record, 0, kRecordErasedFlag, 1); i >= 0;
         i = next_table_record_by_name(table, &record, 0, kRecordErasedFlag, 0)) {
      if (poll_cancel()) break;
      if (match_wildcard_list(record.name, names)) add_selected_layer(i);
    }
  } else {
    const int count = table_record_count(table);
    for (int i = 0; i < count; ++i) {
      if (poll_cancel()) break;
      CoreRecordHead head;
      if (get_table_record_name(table, i, &head) != -1 || (head.flags & kRecordErasedFlag)) continue;
      if (match_wildcard_list(head.name, names)) add_selected_layer(i);
    }
  }
  if (g_selected_layer_max < 0) print_message("%s\n", text(kNothingMatchedId));
  return 0;
}

// ---- Options ----------------------------------------------------------------------------------

void list_layers() {
  if (collect_matching_layers(text(kListPromptId), kMatchEveryName, 1) || g_selected_layer_max < 0) return;
  show_clear_text_screen();
  print_message("\n%s\n", text(kListHeadingId));
  begin_paged_output(kListPageLines);
  int counter = 5;
  for (int32_t index : g_selected_layers) {
    if (poll_cancel()) break;
    if (counter-- == 0) {
      print_message("\n");
      counter = 4;
    }
    if (!get_layer_record(index)) continue;
    const CoreLayerRecord layer = g_layer_record;
    const char* linetype = get_linetype_record(layer.linetypeIndex) ? g_linetype_record.name : "";
    const char* state = (layer.flags & kLayerFrozen) ? text(kFrozenId) : layer.colour > 0 ? text(kOnId) : text(kOffId);
    const char* locked = (layer.flags & kLayerLocked) ? text(kLockedId) : "";
    const int colour = std::abs(layer.colour);
    const std::string colour_name =
        colour >= 1 && colour <= 7 ? formatted(kColourNameFormatId, {colour_name_text(colour)}) : std::string();
    const bool dependent = (layer.flags & kRecordDependent) != 0;
    const std::string reference = dependent ? reference_name_of(layer) : std::string();
    // The second layout, for catalogues of that variant, puts the colour number after its name.
    char line[700];
    if (message_table_variant() == 13665) {
      std::snprintf(line, sizeof line, "%-31s %-6s %-6s %-9s %3d  %-31s %s %s", layer.name, state, locked,
                    colour_name.c_str(), colour, linetype, dependent ? text(kDependentId) : "", reference.c_str());
    } else {
      std::snprintf(line, sizeof line, "%-31s %-6s %-6s %3d %-9s  %-31s %s %s", layer.name, state, locked, colour,
                    colour_name.c_str(), linetype, dependent ? text(kDependentId) : "", reference.c_str());
    }
    size_t n = std::strlen(line);
    while (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
    print_message("%s\n", line);
  }
  end_paged_output();
  const char* current = get_layer_record(g_current_layer) ? g_layer_record.name : "";
  print_message("\n%s\n", formatted(kCurrentLayerId, {current}).c_str());
}

void set_current_layer(int create) {
  const char* current = get_layer_record(g_current_layer) ? g_layer_record.name : "";
  char current_name[kCoreNameSize];
  copy_text_bounded(current_name, current, sizeof current_name - 1);
  prompt_with_default(text(kCurrentPromptId), current_name);
  InputRequest request{};
  request.flags = kInputEmptyAllowed;
  int index = -1;
  const int rc = get_existing_table_name(&request, text(kLayerKindId), layer_table(), &g_layer_record, create ? 0 : 1,
                                         &index);
  if (rc != 0) return;
  if (index < 0) {
    char name[kInputBufferSize];
    copy_text_bounded(name, g_input_buffer, sizeof name - 1);
    normalise_names(name);
    index = layer_index_by_name(name, 0);
    if (index < 0 || !get_layer_record(index)) return;
  }
  if (g_layer_record.flags & kLayerFrozen) {
    report_input_error(formatted(kFrozenCurrentId, {g_layer_record.name}).c_str(), 0);
    return;
  }
  record_undo(0, &g_current_layer, sizeof g_current_layer, 1);
  g_current_layer = static_cast<int16_t>(index);
  if (g_layer_record.colour < 0) {
    g_layer_record.colour = static_cast<int16_t>(-g_layer_record.colour);
    store_layer(index);
    g_layer_regen_needed = 1;
  }
}

void create_layers() {
  prompt_with_default(text(kNewPromptId), "");
  read_answer_line(kAnswerWord);
  if (input_cancelled() || !g_input_buffer[0]) return;
  char names[kInputBufferSize];
  copy_text_bounded(names, g_input_buffer, sizeof names - 1);
  g_input_pending = 0;
  normalise_names(names);
  char* rest = names;
  for (;;) {
    char* comma = std::strchr(rest, ',');
    if (comma) *comma = '\0';
    if (*rest) {
      CoreLayerRecord found;
      if (find_table_record(layer_table(), rest, &found) >= 0) {
        print_message("%s\n", formatted(kExistsId, {rest}).c_str());
      } else if (layer_index_by_name(rest, 1) < 0) {
        print_message("%s\n", formatted(kInvalidNameId, {rest}).c_str());
      }
    }
    if (!comma) break;
    rest = comma + 1;
  }
}

void set_layer_state(int mode) {
  if (mode < 0 || mode > 5) {
    fatal_error("layer state mode out of range");
    return;
  }
  const std::string prompt = formatted(kStatePromptId, {text(kStateVerbIds[mode])});
  if (collect_matching_layers(prompt.c_str(), "", 0)) return;
  for (int32_t index : g_selected_layers) {
    if (!get_layer_record(index)) continue;
    CoreLayerRecord& layer = g_layer_record;
    const bool current = index == g_current_layer;
    switch (mode) {
      case 0:
        if (g_expert_level == 0 && current && layer.colour > 0) {
          const std::string question = formatted(kOffCurrentQuestionId, {layer.name});
          const int yes = ask_yes_no(question.c_str(), 0);
          if (input_cancelled()) return;
          if (!yes) break;
          get_layer_record(index);
        }
        if (layer.colour > 0) {
          layer.colour = static_cast<int16_t>(-layer.colour);
          store_layer(index);
          g_layer_regen_needed = 1;
        }
        break;
      case 1:
        if (layer.flags & kLayerFrozen) print_message("%s\n", formatted(kStaysFrozenId, {layer.name}).c_str());
        if (layer.colour < 0) {
          layer.colour = static_cast<int16_t>(-layer.colour);
          store_layer(index);
          g_layer_regen_needed = 1;
        }
        break;
      case 2:
        if (current) {
          print_message("%s\n", formatted(kFreezeCurrentId, {layer.name}).c_str());
        } else if (!(layer.flags & kLayerFrozen)) {
          g_layer_regen_needed = 1;
          record_undo(0x80, nullptr, 0, 0);
          layer.flags |= kLayerFrozen;
          store_layer(index);
        }
        break;
      case 3:
        if (layer.flags & kLayerFrozen) {
          layer.flags &= static_cast<uint8_t>(~kLayerFrozen);
          store_layer(index);
          // Only layers that existed at the start can have entities the display has not drawn.
          // Provisional: the display keeps no thawed-layers flag of its own yet; the rebuild
          // request stands for it.
          if (index < g_layer_count_at_start) {
            g_layer_rebuild_needed = 1;
            g_layer_rebuild_bits = 1;
          }
        }
        break;
      case 4:
        if (!(layer.flags & kLayerLocked)) {
          layer.flags |= kLayerLocked;
          store_layer(index);
        }
        break;
      case 5:
        // Provisional: add-on modules are not told of an unlocked layer yet (no event service);
        // the associative hatches that wait for it are.
        if (layer.flags & kLayerLocked) {
          layer.flags &= static_cast<uint8_t>(~kLayerLocked);
          store_layer(index);
          hatch_layer_unlocked(index);
        }
        break;
      default: break;
    }
  }
}

void set_layer_colour() {
  show_prompt(text(kColourPromptId));
  InputRequest request{};
  request.flags = kInputEmptyAllowed;
  int16_t colour = 0;
  if (get_color(&request, kColourNegativeAllowed, &colour) != 0) return;
  char colour_text[64];
  format_colour_with_name(std::abs(colour), colour_text, sizeof colour_text);
  const std::string prompt = formatted(kColourLayersPromptId, {colour_text});
  const char* current = get_layer_record(g_current_layer) ? g_layer_record.name : "";
  char current_name[kCoreNameSize];
  copy_text_bounded(current_name, current, sizeof current_name - 1);
  if (collect_matching_layers(prompt.c_str(), current_name, 0)) return;
  for (int32_t index : g_selected_layers) {
    if (!get_layer_record(index)) continue;
    int16_t wanted = colour;
    if (g_expert_level == 0 && index == g_current_layer && wanted < 0) {
      const std::string question = formatted(kColourOffCurrentId, {g_layer_record.name});
      const int yes = ask_yes_no(question.c_str(), 0);
      if (input_cancelled()) return;
      if (!yes) wanted = static_cast<int16_t>(-wanted);
      get_layer_record(index);
    }
    if (wanted == g_layer_record.colour) continue;
    if (index < g_layer_count_at_start && (wanted > 0 || g_layer_record.colour > 0)) {
      // A block drawn from a layer that is off took its colour from it: the views are rebuilt.
      if (g_layer_colour_inherited) {
        g_layer_rebuild_needed = 1;
      } else {
        g_layer_regen_needed = 1;
      }
    }
    g_layer_record.colour = wanted;
    store_layer(index);
  }
}

void set_layer_linetype() {
  const ObjectId* linetypes = current_table_id(kTableKindLinetype);
  const char* first = get_linetype_record(0) ? g_linetype_record.name : "";
  char first_name[kCoreNameSize];
  copy_text_bounded(first_name, first, sizeof first_name - 1);
  prompt_with_default(text(kLinetypePromptId), first_name);
  InputRequest request{};
  request.flags = kInputEmptyAllowed | kInputKeywords;
  request.keywords = text(kLinetypeKeywordsId);
  int index = -1;
  const int rc = get_existing_table_name(&request, text(kLinetypeKindId), linetypes, &g_linetype_record, 0, &index);
  if (rc == kInputEmpty) {
    index = 0;
  } else if (rc == 1) {
    list_loaded_linetypes(1);
    return;
  } else if (rc != 0) {
    return;
  } else if (index < 0) {
    char name[kInputBufferSize];
    copy_text_bounded(name, g_input_buffer, sizeof name - 1);
    normalise_names(name);
    index = load_linetype(name, g_support_base_name);
    if (index < 0) {
      report_input_error(formatted(kLinetypeMissingId, {name}).c_str(), 0);
      return;
    }
  }
  set_table_record_flag40(linetypes, index);
  const char* name = get_linetype_record(index) ? g_linetype_record.name : "";
  char linetype_name[kCoreNameSize];
  copy_text_bounded(linetype_name, name, sizeof linetype_name - 1);
  const std::string prompt = formatted(kLinetypeLayersPromptId, {linetype_name});
  const char* current = get_layer_record(g_current_layer) ? g_layer_record.name : "";
  char current_name[kCoreNameSize];
  copy_text_bounded(current_name, current, sizeof current_name - 1);
  if (collect_matching_layers(prompt.c_str(), current_name, 0)) return;
  for (int32_t layer : g_selected_layers) {
    if (!get_layer_record(layer) || g_layer_record.linetypeIndex == index) continue;
    g_layer_record.linetypeIndex = static_cast<int16_t>(index);
    store_layer(layer);
    if (layer < g_layer_count_at_start) g_layer_rebuild_needed = 1;
  }
}

// ---- The commands -----------------------------------------------------------------------------

namespace {

void colour_command() {
  char default_text[64];
  if (g_current_colour == kColourByBlock) {
    copy_text_bounded(default_text, colour_name_text(0), sizeof default_text - 1);
  } else if (g_current_colour == kColourByLayer) {
    copy_text_bounded(default_text, colour_name_text(8), sizeof default_text - 1);
  } else {
    format_colour_with_name(g_current_colour, default_text, sizeof default_text);
  }
  prompt_with_default(text(kColourCommandPromptId), default_text);
  InputRequest request{};
  request.flags = kInputEmptyAllowed;
  int16_t colour = 0;
  if (get_color(&request, kColourByBlockAllowed | kColourByLayerAllowed, &colour) != 0) return;
  record_undo(0, &g_current_colour, sizeof g_current_colour, 1);
  g_current_colour = colour;
  refresh_status();
}

void finish_layer_command() {
  g_selected_layers.clear();
  g_selected_layers.shrink_to_fit();
  rebuild_layer_usage_bitmap();
  // A rebuild is done at once at the top level and postponed inside another command; where
  // only the display files' replay is needed, the views are regenerated now.
  if (g_layer_rebuild_needed) {
    g_rebuild_flags |= static_cast<uint16_t>(g_layer_rebuild_bits);
    record_undo(0x20, nullptr, 0, 0);
    request_regeneration();
  } else if (g_layer_regen_needed) {
    regenerate_all_views();
    record_undo(0x40, nullptr, 0, 0);
  }
  refresh_status();
}

int layer_handler(int number, const char*) {
  layer_command(number == kLayerCommandNumber ? 1 : 2);
  return kCommandDone;
}

}  // namespace

void layer_command(int kind) {
  if (kind == 2) {
    colour_command();
    return;
  }
  if (kind != 1) {
    fatal_error("layer command kind out of range");
    return;
  }
  g_layer_regen_needed = 0;
  g_layer_rebuild_needed = 0;
  g_layer_rebuild_bits = 0;
  g_layer_count_at_start = static_cast<int16_t>(table_record_count(layer_table()));
  for (;;) {
    show_prompt(text(kOptionPromptId));
    InputRequest request{};
    request.flags = kInputEmptyAllowed | kInputKeywords;
    request.keywords = text(kOptionKeywordsId);
    const int key = get_keyword(&request);
    if (key == kInputEmpty || key == kInputCancelled) break;
    if (key <= 0) continue;
    g_selected_layers.clear();
    g_selected_layers.reserve(64);
    g_selected_layer_max = -1;
    switch (key) {
      case kKeyList: list_layers(); break;
      case kKeySet: set_current_layer(0); break;
      case kKeyNew: create_layers(); break;
      case kKeyOn: set_layer_state(1); break;
      case kKeyOff: set_layer_state(0); break;
      case kKeyColor:
      case kKeyColour: set_layer_colour(); break;
      case kKeyLinetype: set_layer_linetype(); break;
      case kKeyFreeze: set_layer_state(2); break;
      case kKeyThaw: set_layer_state(3); break;
      case kKeyMake: set_current_layer(1); break;
      case kKeyLock: set_layer_state(4); break;
      case kKeyUnlock: set_layer_state(5); break;
      default: fatal_error("layer option out of range"); return;
    }
    // A cancelled sub-prompt returns to the option prompt.
    g_input_pending = 0;
  }
  finish_layer_command();
}

void install_layer_commands() {
  set_command_handler(kLayerCommandNumber, layer_handler);
  set_command_handler(kColourCommandNumber, layer_handler);
  set_command_handler(kColorCommandNumber, layer_handler);
}

void reset_layer_command_state() {
  g_layer_regen_needed = 0;
  g_layer_rebuild_needed = 0;
  g_layer_rebuild_bits = 0;
  g_layer_count_at_start = 0;
  g_selected_layers.clear();
  g_selected_layer_max = -1;
}

TR_REGISTER_STATE_RESET(reset_layer_command_state, kResetRankProgram)

}  // namespace tracery
