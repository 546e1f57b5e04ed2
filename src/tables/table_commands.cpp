/*
 * Carries out three table commands behind one handler: renaming a record, purging unreferenced
 * records and setting the drawing limits. Renaming looks up the old name, refuses records that may
 * not change, writes the new name and then carries it on to the rest of a viewport configuration
 * or to the dependents of a reference block. Purging marks the references in the drawing and lets
 * a table walk call back with a question. The limits are asked for in world coordinates, and the
 * current coordinate system is put back on every way out. The commands return kCommandDone
 * whatever happened, so a failure shows in the messages and not in the result.
 */
#include "tables/table_commands.h"

#include <cstring>
#include <string>

#include "api/facade.h"
#include "bridge/purge_walk.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "core/script_input.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "display/regeneration.h"
#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "core/undo_command.h"
#include "model/objects/table_record.h"

namespace tracery {

namespace {

constexpr int kGroup = 167;
constexpr int kRenamePromptId = 11, kRenameKeywordsId = 12, kOldNameId = 13, kNoSuchRecordId = 14,
              kDependentId = 15, kStandardRecordId = 16, kReferenceBlockId = 17, kReferenceNoteId = 18,
              kNewNameId = 19, kNameTakenId = 20, kDependentTooLongId = 21, kPurgePromptId = 23,
              kPurgeKeywordsId = 24, kPurgeQuestionId = 26, kSheetSpaceId = 29, kModelSpaceId = 30,
              kLowerCornerId = 31, kLimitsKeywordsId = 32, kUpperCornerId = 33, kCornersRefusedId = 34,
              kBadNameId = 37, kDefaultRecordNameId = 38;

// The separator between a reference block's name and a dependent record's own name.
constexpr char kDependentSeparator = '|';
constexpr uint8_t kFlagReferenceBlock = 4;
constexpr uint8_t kFlagDependent = 0x10;
constexpr uint8_t kFlagAnonymous = 1;
constexpr uint16_t kUndoCommandEndFlag = 0x800;
constexpr uint16_t kUndoGroupMark = 4;
// A text field of 8n + 1 bytes holds n characters: a record name's field holds 248.
constexpr size_t kRecordNameFieldSize = 8 * kLongestRecordName + 1;

// One row of RENAME's kinds (keyword - 1). A record can be renamed when (flags & mask) = value;
// records below the minimum index are the standard ones.
struct RenameKind {
  int table_kind;  // 0: the keyword ends the command
  uint8_t mask;
  uint8_t value;
  uint8_t dependents;  // records of the table can depend on a reference block
  int16_t minimum_index;
  int name_id;
};
constexpr int kRenameBlockRow = 0;
constexpr int kRenameLayerRow = 1;
constexpr int kRenameGroupRow = 7;  // viewport configurations: records of one name form a group
// The rows follow the keyword order, so keyword 5 meets the row with table kind 0. In the block
// row the mask is 1 and the value 0: flags of 4 pass, flags of 5 do not. A mask of 0 lets every
// record through, and a minimum index of 1 protects record 0.
constexpr RenameKind kRenameKinds[9] = {
    {kTableKindBlock, kFlagAnonymous, 0, 1, 0, 1},
    {kTableKindLayer, 0, 0, 1, 1, 2},
    {kTableKindLinetype, 0, 0, 1, 1, 3},
    {kTableKindTextStyle, kFlagAnonymous, 0, 1, 1, 4},
    {0, 0, 0, 0, 0, 0},
    {kTableKindCoordinateSystem, 0, 0, 0, 0, 7},
    {kTableKindView, 0, 0, 0, 0, 6},
    {kTableKindViewportConfig, 0, 0, 0, 0, 8},
    {kTableKindDimensionStyle, kFlagAnonymous, 0, 1, 1, 9},
};

const char* text(int id) { return lookup_message(kGroup, id); }
std::string message(int id, std::initializer_list<const char*> args) { return format_message_text(kGroup, id, args); }
void say(const std::string& line) { print_message("%s\n", line.c_str()); }

// An error of RENAME or PURGE also stops a running script: what follows in it expects the step.
void stop_request() {
  if (script_running()) control_script(0);
}

// The record buffer big enough for any kind RENAME handles.
union RecordBuffer {
  // A union needs one member to start alive; get_table_record then fills the buffer for the kind
  // at hand, and head reads the front part that the kinds share.
  RecordBuffer() : layer() {}
  CoreRecordHead head;
  CoreBlockRecord block;
  CoreLayerRecord layer;
  CoreLinetypeRecord linetype;
  CoreTextStyleRecord style;
  CoreViewRecord view;
  CoreCoordSysRecord coordsys;
  CoreViewportConfigRecord configuration;
  CoreDimStyleRecord dimension;
};

// A name the tables take: 1..248 bytes, characters a record name may have, and it fits its field
// in the drawing's code page.
bool valid_record_name(const char* name) {
  const size_t length = std::strlen(name);
  if (length == 0 || length > static_cast<size_t>(kLongestRecordName)) return false;
  if (!check_name_characters(name, 0)) return false;
  return fits_text_field(kRecordNameFieldSize, name) != 0;
}

// Renames every dependent record of the reference block: 0, or -1 when a new name would not
// fit (the message is printed).
int rename_dependents(int block_index, const char* new_block) {
  for (const RenameKind& row : kRenameKinds) {
    if (!row.dependents || !row.table_kind) continue;
    const ObjectId* table = current_table_id(row.table_kind);
    const int count = table_record_count(table);
    for (int i = row.minimum_index; i < count; ++i) {
      RecordBuffer buffer;
      if (!get_table_record(table, i, &buffer)) continue;
      const uint8_t flags = buffer.head.flags;
      if (flags & kCoreRecordErased) continue;
      if (!(flags & kFlagDependent) || buffer.head.referenceIndex != block_index) continue;
      // Anonymous blocks keep their names, although they depend on the same reference.
      if (row.table_kind == kTableKindBlock && (flags & kFlagAnonymous)) continue;
      const char* separator = std::strchr(buffer.head.name, kDependentSeparator);
      if (!separator) continue;
      // The separator pointer still points at the bar, so the bar and what follows are kept and
      // the front alone is replaced: PLAN|DOOR under the new block name SITE becomes SITE|DOOR.
      std::string renamed = std::string(new_block) + separator;
      if (renamed.size() > static_cast<size_t>(kLongestRecordName) ||
          !fits_text_field(kRecordNameFieldSize, renamed.c_str())) {
        // The buffer has not been changed yet, so the message shows the name the record has in the
        // table.
        say(message(kDependentTooLongId, {lookup_message(kGroup, row.name_id), buffer.head.name}));
        return -1;
      }
      copy_text_bounded(buffer.head.name, renamed.c_str(), sizeof buffer.head.name - 1);
      if (put_table_record(table, i, &buffer) != StatusOk) return -1;
    }
  }
  return 0;
}

int finish_rename(int forced) {
  // The end mark is recorded before the forced undo is switched off, so it falls under the same
  // setting as the changes it closes.
  record_undo_group(kUndoCommandEndFlag);
  if (forced) set_temporary_undo(0);
  return kCommandDone;
}

// Refused names leave through here with the end mark recorded as well, which closes the group that
// a reference block opened before the new name was asked for.
int rename_error(int forced, const std::string& line) {
  say(line);
  stop_request();
  return finish_rename(forced);
}

}  // namespace

int rename_command() {
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(kRenameKeywordsId);
  show_prompt(text(kRenamePromptId));
  const int keyword = get_keyword(&r);
  // Nothing has been recorded for undo yet, so this way out needs no finish_rename.
  if (keyword < 1 || keyword > 9 || !kRenameKinds[keyword - 1].table_kind) return kCommandDone;
  const int row = keyword - 1;
  const RenameKind& kind = kRenameKinds[row];
  const char* kind_name = text(kind.name_id);
  const ObjectId* table = current_table_id(kind.table_kind);
  int forced = 0;

  // The old name.
  RecordBuffer buffer;
  show_prompt(message(kOldNameId, {kind_name}).c_str());
  // Any text is looked up: a dependent record's name holds the separator.
  InputRequest old_request{};
  old_request.flags = kInputArbitraryText;
  // Starts at -1, so that an answer that found no record is refused below with the typed text in
  // the message.
  int index = -1;
  const int old_rc = get_table_name(&old_request, kind_name, table, &buffer, 0, &index, 0);
  if (old_rc != kInputValue && old_rc != kInputText) return finish_rename(0);
  g_input_pending = 0;
  char old_name[kCoreNameSize];
  // The typed text is copied out because the prompt for the new name uses the same global buffer.
  copy_text_bounded(old_name, g_input_buffer, sizeof old_name - 1);
  if (index < 0 || (buffer.head.flags & kind.mask) != kind.value)
    return rename_error(0, message(kNoSuchRecordId, {kind_name, old_name}));
  if (buffer.head.flags & kFlagDependent) return rename_error(0, text(kDependentId));
  // The space blocks (and the other blocks whose names begin with '*') are the program's own.
  if (index < kind.minimum_index || (row == kRenameBlockRow && buffer.head.name[0] == '*')) return rename_error(0, message(kStandardRecordId, {kind_name, buffer.head.name}));
  // From here on old_name holds the table's own spelling, not the typed one; the group loop
  // compares with it.
  copy_text_bounded(old_name, buffer.head.name, sizeof old_name - 1);
  const bool reference_block = row == kRenameBlockRow && (buffer.head.flags & kFlagReferenceBlock);
  if (reference_block) {
    say(message(kReferenceBlockId, {old_name}));
    say(text(kReferenceNoteId));
    // Undo is forced on before the group mark and before any change, because a failure among the
    // dependents is repaired by undoing the step.
    set_temporary_undo(1);
    forced = 1;
    record_undo_group(kUndoGroupMark);
  }

  // The new name.
  show_prompt(message(kNewNameId, {kind_name}).c_str());
  InputRequest new_request{};
  new_request.flags = kInputEmptyAllowed | kInputArbitraryText;
  RecordBuffer existing;
  // The lookup serves the opposite purpose here: an index of 0 or more means that the new name is
  // already in use.
  int taken = -1;
  const int got = get_table_name(&new_request, kind_name, table, &existing, 0, &taken, 0);
  if (got == kInputCancelled) return finish_rename(forced);
  char new_name[kInputBufferSize];
  // An empty answer becomes an empty name, which valid_record_name refuses for its length.
  copy_text_bounded(new_name, got == kInputEmpty ? "" : g_input_buffer, sizeof new_name - 1);
  g_input_pending = 0;
  if (!valid_record_name(new_name)) return rename_error(forced, message(kBadNameId, {new_name, kind_name}));
  if (taken >= 0) return rename_error(forced, message(kNameTakenId, {kind_name, new_name}));

  // The record, then the rest of its group.
  if (!get_table_record(table, index, &buffer)) return finish_rename(forced);
  copy_text_bounded(buffer.head.name, new_name, sizeof buffer.head.name - 1);
  if (put_table_record(table, index, &buffer) != StatusOk) return finish_rename(forced);
  if (row == kRenameGroupRow) {
    const int count = table_record_count(table);
    // Records of one configuration are expected to follow each other, with the lookup giving the
    // first. If the old name stands at 2, 3 and 4 and another at 5, records 3 and 4 are renamed
    // and 5 ends the loop; an erased record ends it too.
    for (int i = index + 1; i < count; ++i) {
      RecordBuffer next;
      if (!get_table_record(table, i, &next) || (next.head.flags & kCoreRecordErased)) break;
      if (compare_nocase(next.head.name, old_name) != 0) break;
      copy_text_bounded(next.head.name, new_name, sizeof next.head.name - 1);
      if (put_table_record(table, i, &next) != StatusOk) break;
    }
  }
  if (row == kRenameLayerRow) {
    if (index == g_current_layer) update_status_text_line();
    rebuild_layer_usage_bitmap();
  }
  // By now the block record itself holds the new name, so when a dependent fails the whole step is
  // taken back, leaving the block and its dependents with matching names.
  if (reference_block && rename_dependents(index, new_name) != 0) {
    stop_request();
    undo_last_step(1);
    return finish_rename(forced);
  }
  return finish_rename(forced);
}

// ---- PURGE ------------------------------------------------------------------------------

namespace {

// Called by the walk for a record it reaches. It returns 0 on every path, so the walk is told to
// end through walk->stop alone.
int ask_purge_record(DbObjectFacade* record, PurgeWalk* walk) {
  PersistentObject* impl = persistent_impl_of(record);
  if (!impl || impl->isWalkGuardSet()) return 0;
  const char* name = walk->record_name[0] ? walk->record_name : text(kDefaultRecordNameId);
  // Copied so that the question does not depend on the walk's buffer or the message text staying
  // as they are during the calls below.
  std::string record_name = name;
  // The mark is tested between this call and the closing markReferences(3), which is reached
  // whatever the answer was; a return added in between would skip it.
  impl->markReferences(4);
  if (!impl->isReferenceMarkSet()) {
    walk->found = 1;
    const std::string question = message(kPurgeQuestionId, {walk->kind_name, record_name.c_str()});
    const int yes = ask_yes_no(question.c_str(), -1);
    // A yes erases the record if it can be opened for writing, and otherwise leaves it without a
    // message. A plain no goes on to the next record, while a cancelled question stops the walk.
    if (yes) {
      if (record->upgradeOpen() == StatusOk) record->erase(1);
    } else if (input_cancelled()) {
      walk->stop = 1;
    }
  }
  impl->markReferences(3);
  return 0;
}

}  // namespace

int purge_unreferenced_command(int /*flag*/) {
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(kPurgeKeywordsId);
  show_prompt(text(kPurgePromptId));
  const int keyword = get_keyword(&r);
  // The order has to match the keywords of the prompt: answer 3 takes kChosen[2], the layers.
  static constexpr uint32_t kChosen[] = {kPurgeBlocks,     kPurgeDimensionStyles, kPurgeLayers,
                                         kPurgeLinetypes,  kPurgeFontFiles,       kPurgeTextStyles,
                                         kPurgeMultiLineStyles, kPurgeAllKinds};
  if (keyword < 1 || keyword > 8) return kCommandDone;
  set_object_core_flag(1);
  // Has to run before the walk, since the callback judges a record by its marks. The core flag set
  // just before covers both steps and is cleared after the walk, so a return between them would
  // leave it set.
  mark_drawing_references();
  PurgeWalk walk;
  walk.kinds = kChosen[keyword - 1];
  walk.ask_mode = 1;
  for_each_table_record(ask_purge_record, &walk);
  set_object_core_flag(0);
  if (walk.kinds & kPurgeLayers) rebuild_layer_usage_bitmap();
  return kCommandDone;
}

// ---- LIMITS -----------------------------------------------------------------------------

namespace {

std::string point_text(const double xy[2]) {
  char x[64], y[64];
  format_real(kFormatDistance, x, sizeof x, &xy[0], 16);
  format_real(kFormatDistance, y, sizeof y, &xy[1], 16);
  // Leading blanks of the formatted numbers are dropped, so that "  12.0" and "  9.0" join as
  // 12.0,9.0.
  auto trimmed = [](const char* t) {
    while (*t == ' ') ++t;
    return std::string(t);
  };
  return trimmed(x) + "," + trimmed(y);
}

// Redraws the views whose grid shows the limits.
void regenerate_limit_views() {
  ViewportRecord* chain = nullptr;
  ViewportRecord* last = nullptr;
  for (ViewportRecord* view = g_viewport_list; view; view = view->next_viewport) {
    if (!view->grid_on) continue;
    // Cleared as the view joins the chain, since an older link would pull in views that do not
    // belong to it. The chain keeps the order of the viewport list.
    view->next_work = nullptr;
    if (last) last->next_work = view; else chain = view;
    last = view;
  }
  if (!chain) return;
  push_view_lists();
  regenerate_views(nullptr, nullptr, chain);
  pop_view_lists();
}

}  // namespace

int drawing_limits_command() {
  // Copied before the switch, because the record of the current system is overwritten in place
  // with the world system.
  CoordinateSystemRecord saved = g_current_coordsys ? *g_current_coordsys : CoordinateSystemRecord{};
  if (g_current_coordsys) {
    set_world_coordinate_record(*g_current_coordsys);
    update_coordinate_system_matrices();
  }
  // Every return below has to call this first. With no current system nothing was switched, so
  // nothing is put back.
  auto restore = [&] {
    if (g_current_coordsys) {
      *g_current_coordsys = saved;
      update_coordinate_system_matrices();
    }
  };
  // The sheet's settings are taken when tiled mode is off and the sheet viewport heads the list.
  // Both choices below are references, so the assignments reach the globals.
  const bool model = g_tiled_mode || g_viewport_list != &g_sheet_viewport;
  SpaceSettings& space = model ? g_model_space : g_sheet_space;
  int16_t& check = model ? g_model_limits_check : g_sheet_limits_check;
  const char* space_name = text(model ? kModelSpaceId : kSheetSpaceId);
  for (;;) {
    // Read again on each round, so corners that were refused are not offered as the defaults.
    double lower[2] = {space.limits_min[0], space.limits_min[1]};
    double upper[2] = {space.limits_max[0], space.limits_max[1]};
    bool lower_changed = false;
    InputRequest r{};
    // The limits check is off for both corners, since a new corner may well lie outside the old
    // limits.
    r.flags = kInputQuietCancel | kInputEmptyAllowed | kInputKeywords | kInputNoLimitsCheck;
    r.keywords = text(kLimitsKeywordsId);
    show_prompt(message(kLowerCornerId, {space_name, point_text(lower).c_str()}).c_str());
    Point3 point{};
    const int rc = get_point(&r, &point);
    if (rc == kInputValue) {
      lower[0] = point.x;
      lower[1] = point.y;
      lower_changed = true;
    } else if (rc == 1 || rc == 2) {
      // Keyword 1 turns the check on and keyword 2 turns it off; the old value goes into the undo
      // record before it is overwritten, and no upper corner is asked for.
      record_undo(0, &check, sizeof check, 1);
      check = rc == 1 ? 1 : 0;
      restore();
      return kCommandDone;
    } else if (rc != kInputEmpty) {
      restore();
      return kCommandDone;
    }
    InputRequest u{};
    u.flags = kInputEmptyAllowed | kInputNoLimitsCheck;
    show_prompt(message(kUpperCornerId, {point_text(upper).c_str()}).c_str());
    const int rc2 = get_point(&u, &point);
    // An empty answer keeps the old upper corner, which makes sense only after a new lower one;
    // with both answers empty there is nothing to change.
    if (rc2 == kInputCancelled || (rc2 == kInputEmpty && !lower_changed) || (rc2 != kInputValue && rc2 != kInputEmpty)) {
      restore();
      return kCommandDone;
    }
    if (rc2 == kInputValue) {
      upper[0] = point.x;
      upper[1] = point.y;
    }
    // Both comparisons are strict, so a lower corner of 5,0 with an upper corner of 5,9 is refused
    // because 5 is not greater than 5. Nothing is written until both pass.
    if (upper[0] > lower[0] && upper[1] > lower[1]) {
      record_undo(0, &space.limits_min[0], sizeof(double), 1);
      record_undo(0, &space.limits_min[1], sizeof(double), 1);
      record_undo(0, &space.limits_max[0], sizeof(double), 1);
      record_undo(0, &space.limits_max[1], sizeof(double), 1);
      space.limits_min[0] = lower[0];
      space.limits_min[1] = lower[1];
      space.limits_max[0] = upper[0];
      space.limits_max[1] = upper[1];
      // The coordinate system goes back before the views are regenerated, so they are drawn under
      // the user's system and not the world one.
      restore();
      regenerate_limit_views();
      return kCommandDone;
    }
    report_input_error(text(kCornersRefusedId));
  }
}

namespace {

int table_command_handler(int number, const char*) {
  switch (number) {
    case kRenameCommandNumber: return rename_command();
    case kPurgeCommandNumber: return purge_unreferenced_command(1);
    case kLimitsCommandNumber: return drawing_limits_command();
    default: return kCommandDone;
  }
}

}  // namespace

void install_table_commands() {
  // A number entered here needs its case in table_command_handler, or the command ends with
  // nothing done.
  set_command_handler(kRenameCommandNumber, table_command_handler);
  set_command_handler(kPurgeCommandNumber, table_command_handler);
  set_command_handler(kLimitsCommandNumber, table_command_handler);
}

}  // namespace tracery
