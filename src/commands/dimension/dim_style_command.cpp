/*
 * Saves, restores, lists, compares and applies dimension styles, all from one keyword prompt. The
 * current state is a pair of globals: the index of the current style, and the current settings,
 * which may differ from that style's record. Saving writes the settings to a record, restoring
 * loads a record into them, and applying gives picked entities the style plus the differences as
 * overrides. Names come through one shared question, which hands back the table index and leaves
 * the name in g_input_buffer. Code that changes the current style or settings directly records
 * them for undo first.
 */
#include "commands/dimension/dim_style_command.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/dimension_styles.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_edit_support.h"
#include "commands/dimension/leader_style.h"
#include "commands/edit/transform_selection.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/new_entity.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/wildcard.h"
#include "model/undo/undo_journal.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

// Messages of group 114.
constexpr int kMsgSaveName = 1, kMsgReplace = 2, kMsgRestoreName = 4, kMsgPick = 5, kMsgNoStyle = 6;
constexpr int kMsgNotStyled = 8, kMsgUnknownName = 9, kMsgNameKeywords = 14, kMsgCurrentIs = 15;
constexpr int kMsgComparedWith = 16, kMsgNoSuchStyle = 17, kMsgBadTildeName = 18, kMsgBadName = 19;
constexpr int kMsgListPattern = 20, kMsgListHeading = 21, kMsgFromReference = 22, kMsgUnresolved = 23;
constexpr int kMsgNoneMatched = 24;
// Messages of group 119.
constexpr int kVariableMessages = 119, kMsgStyleVariables = 45, kMsgNoDifferences = 46;
// Messages of group 112.
constexpr int kMsgOptionKeywords = 13, kMsgOptionPrompt = 14;

// Every name matches the wildcard of an empty answer.
constexpr const char* kAllNames = "*";

// The returned message often serves as a printf format, so its placeholders must agree with the
// arguments at each call.
const char* text(int id) { return dimension_message(kDimStyleMessages, id); }

// The message is the format and the name its argument; a null name prints as nothing. A line too
// long for the buffer is cut by snprintf.
void input_error(int id, const char* name = nullptr) {
  char line[kCoreNameSize + 200];
  std::snprintf(line, sizeof line, text(id), name ? name : "");
  report_input_error(line);
}

ObjectId* style_table() { return current_table_id(kTableKindDimensionStyle); }

// The current settings under the current style's name, as a report of the style and of the
// variables in which they differ from it.
void report_current_style() {
  if (!messages_shown()) return;
  report_dimension_style(0);
}

// Has to run before g_current_dimension_style is assigned, while it still holds the value that
// undo should bring back.
void record_current_style_for_undo() {
  record_undo(0, &g_current_dimension_style, sizeof g_current_dimension_style, 1);
}

// Lists every style variable with its value in the record.
void list_variables_of(const DimensionSettings& settings) {
  for (int i = 0; i < kDimensionStyleVariableCount; ++i) {
    char value[kDimensionBlockNameSize + 40];
    format_dimension_variable(settings, i, 0, value, sizeof value);
    print_message("  %-40s %s\n", dimension_variable_name(i), value);
  }
}

// The variables in which the current settings differ from the style's.
void list_differences(const DimensionSettings& style) {
  // Stays false when all variables agree, so that a message is printed instead of an empty list.
  bool any = false;
  for (int i = 0; i < kDimensionStyleVariableCount; ++i) {
    if (!dimension_variable_differs(i, style, g_dimension_settings)) continue;
    char theirs[kDimensionBlockNameSize + 40], ours[kDimensionBlockNameSize + 40];
    format_dimension_variable(style, i, 0, theirs, sizeof theirs);
    format_dimension_variable(g_dimension_settings, i, 0, ours, sizeof ours);
    // The columns are the variable, the style's value and the current value, in that order.
    print_message("  %-40s %-20s %s\n", dimension_variable_name(i), theirs, ours);
    any = true;
  }
  if (!any) print_dimension_message(kVariableMessages, kMsgNoDifferences);
}

// True when the name must be refused. A name of exactly kDimensionStyleNameLimit characters still
// passes the length test.
bool name_too_long_or_bad(const char* name) {
  return std::strlen(name) > static_cast<size_t>(kDimensionStyleNameLimit) || !check_name_characters(name, 0);
}

// Gives an empty name when no style is current (a negative index) or its name can't be read, so
// callers can print the result without a test.
void current_style_name(char* name, size_t size) {
  if (g_current_dimension_style < 0 || !dimension_style_name(g_current_dimension_style, name, size))
    std::snprintf(name, size, "%s", "");
}

// A tilde name: the differences between the current values and the style, nothing changed.
void compare_with_style(const char* name) {
  // Both refusals come before the messages_shown test, so a bad or unknown name is reported even
  // when the comparison itself would not be printed.
  if (!check_name_characters(name, 0)) {
    input_error(kMsgBadTildeName, name);
    return;
  }
  CoreDimStyleRecord record;
  const int index = find_table_record(style_table(), name, &record);
  if (index < 0) {
    input_error(kMsgNoSuchStyle, name);
    return;
  }
  if (!messages_shown()) return;
  char current[kCoreNameSize + 16];
  current_style_name(current, sizeof current);
  print_message(text(kMsgCurrentIs), current);
  print_message("\n");
  print_message(text(kMsgComparedWith), record.name);
  print_message("\n");
  list_differences(record.settings);
}

}  // namespace

// Returns kInputText with the name in g_input_buffer, or kInputEmpty or kInputCancelled. After
// kInputText an index of -1 or below means that no style has the name: saving takes that as a new
// style, restoring as an error. Listing, comparing and refused names ask again without returning.
int ask_dimension_style_name(const char* prompt, int* index) {
  *index = -1;
  for (;;) {
    show_prompt(prompt);
    InputRequest request;
    request.flags = kInputEmptyAllowed | kInputArbitraryText | kInputKeywords;
    request.keywords = text(kMsgNameKeywords);
    const int rc = get_keyword(&request);
    if (rc == kInputCancelled || rc == kInputEmpty) return rc;
    if (rc == 1) {
      list_dimension_styles();
      continue;
    }
    if (rc != kInputText) continue;
    // Copied at once, because the buffer is shared by all input and the name is needed after
    // further calls.
    std::string name(g_input_buffer);
    g_input_pending = 0;
    if (!name.empty() && name[0] == '~') {
      // The tilde is dropped before the lookup: "~SMALL" compares with the style SMALL and then
      // asks again.
      compare_with_style(name.c_str() + 1);
      continue;
    }
    if (name_too_long_or_bad(name.c_str())) {
      input_error(kMsgBadName, name.c_str());
      continue;
    }
    CoreDimStyleRecord record;
    *index = find_table_record(style_table(), name.c_str(), &record);
    // Callers read the accepted name from the buffer, so it is written back after the lookup.
    std::snprintf(g_input_buffer, kInputBufferSize, "%s", name.c_str());
    return kInputText;
  }
}

// Redraws what depends on a style after its record has changed. The ids are gathered first and the
// entities rewritten afterwards, because rewriting works through the same current entity that
// next_entity steps along.
void restyle_dimensions_of(int style) {
  std::vector<ObjectId> ids, leaders;
  rewind_entity_iterator();
  while (next_entity() == 0) {
    if (g_current_entity.type == kCoreDimension && g_current_entity.dim_style == style) ids.push_back(g_current_entity.id);
    // Leaders and framed texts take their looks again whatever their style.
    else if (g_current_entity.type != kCoreDimension && entity_uses_dimension_style()) leaders.push_back(g_current_entity.id);
  }
  close_current_entity();
  for (const ObjectId& id : leaders) reevaluate_annotation(id);
  for (const ObjectId& id : ids) {
    seek_current_entity(id);
    rewrite_current_dimension(0);
    close_current_entity();
  }
  // Leaves the iterator at the start instead of wherever the rewriting left it.
  rewind_entity_iterator();
}

// Writes the current settings under a name. A new name adds a record, while an existing one is
// overwritten after a question and its dimensions are redrawn.
void save_dimension_style() {
  for (;;) {
    int index = -1;
    if (ask_dimension_style_name(text(kMsgSaveName), &index) != kInputText) return;
    const std::string name = g_input_buffer;
    // At expert level 5 or above an existing style is replaced without the question.
    if (index >= 0 && g_expert_level < 5) {
      char question[kCoreNameSize + 200];
      std::snprintf(question, sizeof question, text(kMsgReplace), name.c_str());
      if (!ask_yes_no(question, 0)) {
        // A plain no goes back to the name prompt; a cancelled question ends the command.
        if (input_cancelled()) return;
        continue;
      }
    }
    const bool redefined = index >= 0;
    // Indexes count from 0, so the record count is the first free one: with three styles at 0 to
    // 2, the new style gets 3.
    if (!redefined) index = table_record_count(style_table());
    // With flag 0x10 cleared and no reference index, list_dimension_styles shows the record as the
    // drawing's own style.
    g_dim_settings.flags = 0;
    std::snprintf(g_dim_settings.name, sizeof g_dim_settings.name, "%s", name.c_str());
    g_dim_settings.referenceIndex = -1;
    // A failed write returns before the current style changes, so the index can't point at a
    // record that was not stored.
    if (put_dim_style_record(index) != StatusOk) return;
    record_current_style_for_undo();
    g_current_dimension_style = static_cast<int16_t>(index);
    // A new style has no dimensions yet, so redrawing is needed only for a redefined one.
    if (redefined) restyle_dimensions_of(index);
    return;
  }
}

// Makes another style current, by name or, after an empty answer, from a picked annotation. The
// picked way also takes the overrides of a dimension and ends with a report; the named way loads
// the record alone.
void restore_dimension_style(int report) {
  if (report) report_current_style();
  for (;;) {
    int index = -1;
    const int rc = ask_dimension_style_name(text(kMsgRestoreName), &index);
    if (rc == kInputCancelled) return;
    if (rc == kInputEmpty) {
      // A pick of a dimension takes its style and its overrides.
      for (;;) {
        MethodEntry entry;
        const int method = enter_keyword_or_name(text(kMsgPick), "", 1, nullptr, 0, &entry);
        if (method == kMethodNone) {
          if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return;
          continue;
        }
        std::vector<PickedObject> found;
        // Input that is no pick, or a pick that finds nothing, asks again.
        if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
        // Only the first entity found counts, even when the pick returns several.
        seek_current_entity(found.front().id);
        if (g_current_entity.type != kCoreDimension) {
          // The id is copied before the entity is closed, since the annotation functions below
          // work from the id.
          const ObjectId id = g_current_entity.id;
          close_current_entity();
          if (styled_annotation_kind(id) == kStyledNone || !restore_style_from_annotation(id)) {
            input_error(kMsgNotStyled);
            continue;
          }
          report_current_style();
          return;
        }
        const int style = g_current_entity.dim_style;
        if (style >= 0) {
          const DimensionOverrideList overrides = entity_dimension_overrides(g_current_entity.id);
          close_current_entity();
          // The settings are recorded before the style is loaded over them; the current style
          // index follows below, before its own assignment.
          record_undo(0, &g_dimension_settings, sizeof g_dimension_settings, 1);
          get_dim_style_record(style);
          // The order matters: the style's values are loaded first and the dimension's overrides
          // laid over them. The other way round, loading would wipe out the overrides.
          apply_dimension_overrides(overrides);
          record_current_style_for_undo();
          const int parent = parent_dimension_style(style);
          g_current_dimension_style = static_cast<int16_t>(parent);
          // The record of the current style stays the parent's, so that the report names the
          // child's values as overrides.
          const DimensionSettings values = g_dimension_settings;
          // Loading the parent overwrites g_dimension_settings, hence the copy. If the child or an
          // override has 2 where the parent has 1, the current value remains 2 and differs from
          // the current style.
          get_dim_style_record(parent);
          g_dimension_settings = values;
        } else {
          close_current_entity();
          print_dimension_message(kDimStyleMessages, kMsgNoStyle);
        }
        report_current_style();
        return;
      }
    }
    if (rc != kInputText) continue;
    if (index < 0) {
      input_error(kMsgUnknownName, g_input_buffer);
      continue;
    }
    // Both globals are recorded before either changes, so undo brings back the style together with
    // its settings.
    record_undo(0, &g_dimension_settings, sizeof g_dimension_settings, 1);
    record_current_style_for_undo();
    g_current_dimension_style = static_cast<int16_t>(index);
    // Replaces the current settings as a whole, so differences that were not saved to a style are
    // lost.
    get_dim_style_record(index);
    g_input_pending = 0;
    return;
  }
}

// Gives the picked entities the current style and the current settings. Dimensions get the style
// that dimension_style_for_type returns for their type and carry the differences as overrides;
// other annotations are left to set_annotation_style_from_current.
void apply_dimension_style() {
  std::vector<ObjectId> ids;
  if (!select_styled_entities(1, &ids)) return;
  for (const ObjectId& id : ids) {
    seek_current_entity(id);
    if (g_current_entity.type == kCoreDimension) {
      const int style = dimension_style_for_type(g_current_entity.dimension_type);
      TR_ASSERT(style >= 0);
      close_current_entity();
      store_entity_dimension_overrides(id, collect_dimension_overrides(g_current_dimension_style));
      // The overrides were stored by id with the entity closed, so it is fetched again before its
      // style is changed; the rewrite then works on the entity with both in place.
      seek_current_entity(id);
      g_current_entity.dim_style = static_cast<int16_t>(style);
      rewrite_current_dimension(1);
    } else {
      close_current_entity();
      set_annotation_style_from_current(id);
    }
    close_current_entity();
  }
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

void list_dimension_styles() {
  show_prompt(text(kMsgListPattern));
  InputRequest request;
  request.flags = kInputEmptyAllowed | kInputArbitraryText;
  const int length = read_request_line(&request);
  g_input_pending = 0;
  if (g_input_terminator == kTerminatorCancel) return;
  // Copied out of the shared input buffer; an empty answer lists all styles.
  const std::string patterns = length > 0 ? std::string(g_input_buffer, static_cast<size_t>(length)) : kAllNames;
  print_dimension_message(kDimStyleMessages, kMsgListHeading);
  int matched = 0;
  CoreDimStyleRecord record;
  // The last argument is 1 to start the walk through the table and 0 to continue it; a negative
  // index ends it.
  for (int index = next_table_record_by_name(style_table(), &record, 0, 0, 1); index >= 0;
       index = next_table_record_by_name(style_table(), &record, 0, 0, 0)) {
    if (!match_wildcard_list(record.name, patterns.c_str())) continue;
    ++matched;
    print_message("  %s", record.name);
    // Flag 0x10 marks a style that came with a reference. Its reference is named only when the
    // index is valid and 0x20 is set too; otherwise the style is listed as unresolved.
    if (record.flags & 0x10) {
      TR_ASSERT(record.referenceIndex >= 0 || record.referenceIndex == kUnresolvedReference);
      if (record.referenceIndex >= 0 && (record.flags & 0x20)) {
        // A style of a referenced drawing is named after the reference: its part before the bar.
        const std::string full = record.name;
        // "PLAN|SMALL" names the reference PLAN. A name without a bar is used whole, since find
        // then returns npos.
        print_message(text(kMsgFromReference), full.substr(0, full.find('|')).c_str());
      }
      else
        print_message("%s", text(kMsgUnresolved));
    }
    print_message("\n");
  }
  if (!matched) print_dimension_message(kDimStyleMessages, kMsgNoneMatched);
}

// Reports the current style, then asks for an option. An empty answer falls to the default and
// restores a style.
int dimension_style_command() {
  char name[kCoreNameSize + 16];
  current_style_name(name, sizeof name);
  report_current_style();
  show_prompt(dimension_message(kDimEditMessages, kMsgOptionPrompt));
  InputRequest request;
  request.flags = kInputEmptyAllowed | kInputKeywords;
  request.keywords = dimension_message(kDimEditMessages, kMsgOptionKeywords);
  const int rc = get_keyword(&request);
  switch (rc) {
    case 1: save_dimension_style(); break;
    case 2:
      print_message(lookup_message(kVariableMessages, kMsgStyleVariables), name);
      // Lists the current settings, including values that differ from the style whose name heads
      // the list; option 3 lists the values stored in a record instead.
      list_variables_of(g_dimension_settings);
      break;
    case 3: {
      int index = -1;
      // An empty or cancelled name ends the option. Nothing becomes current here, the record is
      // only read.
      if (ask_dimension_style_name(text(kMsgRestoreName), &index) != kInputText) break;
      if (index < 0) {
        input_error(kMsgUnknownName, g_input_buffer);
        break;
      }
      CoreDimStyleRecord record;
      if (!get_table_record(style_table(), index, &record)) break;
      print_message(lookup_message(kVariableMessages, kMsgStyleVariables), record.name);
      list_variables_of(record.settings);
      break;
    }
    case 4: apply_dimension_style(); break;
    case 5: list_dimension_styles(); break;
    case kInputCancelled: break;
    // Passes 0 because the current style was already reported at the start of the command.
    default: restore_dimension_style(0); break;
  }
  return kCommandDone;
}

namespace {
// Adapts the command to the handler signature; both arguments are ignored.
int style_handler(int, const char*) { return dimension_style_command(); }
}  // namespace

void install_dimension_style_command() { set_command_handler(kDimensionStyleCommandNumber, style_handler); }

}  // namespace tracery
