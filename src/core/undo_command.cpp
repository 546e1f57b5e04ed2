#include "core/undo_command.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/undo_replay.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/message_text.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "core/view_commands.h"
#include "core/viewport_undo.h"
#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kGroup = 337;
constexpr int kOffId = 1, kUOffId = 2, kRedoNameId = 3, kNoRedoId = 4, kCountPromptId = 5, kCountKeywordsId = 6,
              kOnePromptId = 7, kOneKeywordsId = 8, kControlPromptId = 9, kControlKeywordsId = 10,
              kAutoPromptId = 11, kAutoOnId = 12, kAutoOffId = 13, kAutoKeywordsId = 14, kBackQuestionId = 15,
              kStepNameId = 16, kNothingId = 17, kAllUndoneId = 18, kSequenceStartId = 19, kMarkReachedId = 20,
              kGroupStartId = 21, kGroupNameId = 22, kDamagedId = 23, kSkippedId = 24;

// Options of UNDO (keyword numbers of 337:6).
constexpr int kControl = 1, kAuto = 2, kBack = 3, kBegin = 4, kEnd = 5, kGroupBegin = 6, kMark = 7;
// Refresh flags of a walk.
constexpr uint16_t kRefreshPartial = 0x01, kRefreshRedraw = 0x04, kRefreshRegenerate = 0x08;

// Marks of the journal that the walk meets.
constexpr uint16_t kUndoMark = 0x0013;
// Object records of the object database, and objects re-created from their image.
constexpr uint16_t kObjectRecordTag = 0xE002, kRecreateRecordTag = 0xE003;

UndoDisplayHooks g_display_hooks;
int16_t g_messages = 1;           // the walk's messages are shown
int16_t g_stopped = 0;            // the last walk ended at a boundary
int64_t g_saved_end = -1;         // the undo journal's end before the last undo
int64_t g_undone_from = -1;       // its end after it
int16_t g_saved_mark_count = 0;
int g_damaged = 0;
int g_skipped = 0;

std::string text(int id) {
  const char* t = lookup_message(kGroup, id);
  return t ? t : "";
}

void say(int id) {
  if (!g_messages) return;
  print_message("%s", text(id).c_str());
}

// A boundary ends the walk: the message is shown and nothing more is counted.
void boundary(int id, int* count) {
  g_stopped = 1;
  say(id);
  *count = 0;
}

void count_step(int* count) {
  if (*count > 0) --*count;
}

// The command name of a name record; printed followed by a blank.
void show_command_name(const UndoJournalRecord& record) {
  uint8_t b[2 + kUndoCommandNameSize];
  if (record.body_size < 2 || !read_undo_journal_body(record, b, sizeof b)) return;
  const uint16_t length = static_cast<uint16_t>(b[0] | (b[1] << 8));
  if (length == 0 || length > kUndoCommandNameSize || record.body_size != 2u + length) return;
  char name[kUndoCommandNameSize + 1] = {};
  std::memcpy(name, b + 2, length);
  name[kUndoCommandNameSize] = 0;
  if (g_messages) print_message("%s ", name);
}

void note_damaged() {
  ++g_damaged;
  print_message("%s", text(kDamagedId).c_str());
}

void note_skipped() {
  ++g_skipped;
  print_message("%s", text(kSkippedId).c_str());
}

uint16_t le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
uint32_t le32(const uint8_t* b) {
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

// A view change: the viewport's view before it is kept for the end of the walk, and the view it
// shows now is recorded into the selected journal (the inverse, for a redo); a mark without a
// view only has the viewport rebuilt. 0; 81 when no viewport has the number; 53 for a damaged
// record.
Status restore_view_record(const UndoJournalRecord& record, std::vector<std::pair<int16_t, ViewSnapshot>>* views) {
  const bool with_view = record.tag == kUndoViewChangeTag;
  if (record.tag != kUndoViewChangeTag && record.tag != kUndoViewMarkTag) return StatusStreamError;
  if (record.body_size != 2u + (with_view ? kUndoViewSnapshotSize : 0u)) return StatusStreamError;
  uint8_t body[2 + kUndoViewSnapshotSize];
  if (!read_undo_journal_body(record, body, sizeof body)) return StatusStreamError;
  const auto number = static_cast<int16_t>(le16(body));
  ViewSnapshot before;
  if (with_view && !unpack_view_snapshot(body + 2, &before)) return StatusStreamError;
  ViewSnapshot now;
  if (!viewport_view_record(number, &now)) return StatusNoObject;
  if (with_view) {
    uint8_t bytes[kViewSnapshotBytes];
    pack_view_snapshot(now, bytes);
    record_undo_view_record(number, bytes);
  } else {
    record_undo_view_record(number, nullptr);
  }
  for (auto& [held, view] : *views) {
    if (held == number) {
      if (with_view) view = before;
      return StatusOk;
    }
  }
  // A mark without a view rebuilds the viewport with the view it shows.
  views->emplace_back(number, with_view ? before : now);
  return StatusOk;
}

// A block of a viewport's previous-views ring is written back (its present bytes recorded
// first). 0; 81 when no viewport has the number; 53 for a damaged record.
Status restore_view_block(const UndoJournalRecord& record) {
  constexpr uint32_t kHead = 2 + 12;
  if (record.tag != kUndoViewBlockTag || record.body_size < kHead ||
      record.body_size > kHead + kUndoViewBlockLimit)
    return StatusStreamError;
  uint8_t body[kHead + kUndoViewBlockLimit];
  if (!read_undo_journal_body(record, body, sizeof body)) return StatusStreamError;
  const auto number = static_cast<int16_t>(le16(body));
  const uint32_t base = le32(body + 2), offset = le32(body + 6), length = le32(body + 10);
  if (base != 0 || length != record.body_size - kHead) return StatusStreamError;
  return restore_previous_views_block(number, offset, body + kHead, length, 1);
}

// The walk over the walked journal: restores count steps (kind 0) or commands (kind 1) from
// its end, or up to the next boundary with count -1.
void undo_back(int kind, int count, bool walking_undo) {
  g_stopped = 0;
  uint16_t refresh = 0;
  bool inside_group = false;
  // A restored setting asked for the journals to move to fresh files (the journal-file
  // preference changed back): done once the walk is over.
  bool renew_files = false;
  // The view each viewport is to show after the walk, by viewport number: the walk goes back in
  // time, so the oldest record of a viewport gives its view.
  std::vector<std::pair<int16_t, ViewSnapshot>> views;
  // The flags of every before-image restored: the kinds of settings to put to work again.
  uint16_t restored_kinds = 0;
  close_current_entity();
  int64_t position = undo_journal_end();
  while (count != 0 && position > 0) {
    UndoJournalRecord record;
    if (undo_journal_record_before(position, &record) != StatusOk) {
      // The framing is broken: nothing before this point can be found; the walk ends here and
      // the records it could not reach stay where they are.
      note_damaged();
      break;
    }
    position = record.start;
    const uint16_t tag = record.tag;
    switch (tag & kUndoTagMask) {
      case kUndoEntityMarkTag:
        // An entity mark carries no change of its own: the entity is drawn again.
        refresh |= kRefreshRedraw;
        break;
      case kUndoPlainMarkTag:
        if (tag & kUndoViewFlag) {
          record_undo_mark(kUndoViewFlag);
          refresh |= kRefreshRedraw;
        }
        break;
      case kUndoBeforeImageTag: {
        const Status status = restore_undo_before_image(record, 1);
        if (status == StatusStreamError) {
          note_damaged();
          break;
        }
        if (status == StatusNoObject) {
          note_skipped();
          break;
        }
        if (record.body_size == static_cast<uint32_t>(kUndoBeforeImageHeaderSize)) {
          // A mark without data: its inverse is the same mark.
          record_undo(static_cast<uint16_t>(tag & ~kUndoViewportAddress), nullptr, 0, 0);
        }
        if (tag & kUndoRenewFilesFlag) renew_files = true;
        restored_kinds |= tag;
        if (tag & 0x0020) refresh |= kRefreshRedraw;
        else if (tag & 0x0040) refresh |= kRefreshPartial;
        else if (tag & 0x0080) refresh |= kRefreshRegenerate;
        else if (tag & kUndoRebuildMark) refresh |= kRefreshRegenerate;
        break;
      }
      case kUndoGroupMarkTag: {
        if (!inside_group) {
          if (tag == kUndoStepMark) {
            if (kind == 0) count_step(&count);
          } else if (tag == kUndoSequenceBeginMark || tag == kUndoCommandBeginMark) {
            if (kind == 0) {
              // The start of the command's steps stays in the journal.
              position = record.end;
              boundary(kSequenceStartId, &count);
            } else if (tag == kUndoCommandBeginMark) {
              count_step(&count);
            }
          } else if (tag == kUndoMark) {
            boundary(kMarkReachedId, &count);
            if (g_undo_group_state <= 0 && g_undo_mark_count > 0) --g_undo_mark_count;
          } else if (tag == kUndoCommandNameMark) {
            show_command_name(record);
          }
        }
        if (tag == kUndoGroupBeginMark) {
          if (inside_group) {
            inside_group = false;
            count_step(&count);
          } else {
            // The begin of a group still open stays in the journal.
            position = record.end;
            boundary(kGroupStartId, &count);
          }
        } else if (tag == kUndoGroupEndMark) {
          inside_group = true;
          if (g_messages) print_message("%s ", text(kGroupNameId).c_str());
        }
        break;
      }
      case kUndoViewMarkTag: {
        const Status status = restore_view_record(record, &views);
        if (status == StatusNoObject) note_skipped();
        else if (status != StatusOk) note_damaged();
        break;
      }
      case kUndoViewBlockTag & kUndoTagMask: {
        const Status status = restore_view_block(record);
        if (status == StatusNoObject) note_skipped();
        else if (status != StatusOk) note_damaged();
        break;
      }
      case kUndoAllViewportsTag: {
        // The views are made again as they were; the drawing is regenerated in all of them.
        const Status status = restore_undo_views(record, 1);
        if (status == StatusNoObject) note_skipped();
        else if (status != StatusOk) note_damaged();
        else refresh |= kRefreshRegenerate;
        break;
      }
      case kUndoViewListTag:
      case kUndoViewportDataTag: {
        const Status status = (tag & kUndoTagMask) == kUndoViewListTag ? restore_undo_view_list(record, 1)
                                                                        : restore_undo_viewport_data(record, 1);
        if (status == StatusNoObject) note_skipped();
        else if (status != StatusOk) note_damaged();
        else refresh |= kRefreshRegenerate;
        break;
      }
      case kUndoTextTag: {
        const Status status = restore_undo_string(record, 1);
        if (status == StatusNoObject) note_skipped();
        else if (status != StatusOk) note_damaged();
        break;
      }
      case kUndoSelectionResetTag:
        // The previous selection named objects as they were before: it is emptied.
        if (record.body_size != 0) note_damaged();
        else if (!temp_list_has_no_stream(&g_previous_selection)) clear_temp_list(&g_previous_selection, 0);
        break;
      case 0xC000:
      case 0xC001:
        // Kinds that are never written: the journal is damaged.
        note_damaged();
        break;
      default:
        if ((tag & kUndoTagMask) == kObjectRecordTag) {
          // Read from memory when the journal holds the record there, so that an undo of
          // records the file never got does not need the file (a full disk).
          UndoJournalBodyReader body(record);
          const Status status =
              body.get() ? restore_object_from_undo(body.get(), record.body_size, tag) : StatusStreamError;
          if (status == StatusNoObject) note_skipped();
          else if (status != StatusOk) note_damaged();
          refresh |= kRefreshRegenerate;
        } else if ((tag & kUndoTagMask) == kRecreateRecordTag) {
          // Objects re-created from their image are not written by this program: the record
          // cannot be one of ours.
          note_damaged();
        }
        // Records of the view changes and other kinds are skipped.
        break;
    }
  }
  if (g_messages) print_message("\n");
  if (walking_undo && position == 0) say(kAllUndoneId);
  // A write that failed during the walk (a full disk) switched undo off and emptied the
  // journal: there is nothing left to cut.
  if (position <= undo_journal_end()) undo_journal_truncate(position);
  // The views restored are put in place; they are rebuilt alone unless the drawing is
  // regenerated in every view next.
  const bool regenerate = refresh && g_display_hooks.regenerate;
  apply_undone_views(views, regenerate ? 1 : 0);
  if (regenerate) g_display_hooks.regenerate();
  if ((restored_kinds & kUndoConfigurationKind) && g_display_hooks.store_configuration)
    g_display_hooks.store_configuration();
  if ((restored_kinds & kUndoTabletKind) && g_display_hooks.apply_tablet_settings) g_display_hooks.apply_tablet_settings();
  if ((restored_kinds & kUndoCoordinateSystemKind) && g_display_hooks.apply_coordinate_system)
    g_display_hooks.apply_coordinate_system();
  if (g_display_hooks.refresh_viewport) {
    ViewportRecord* const current = g_current_viewport;
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
      g_current_viewport = v;
      g_display_hooks.refresh_viewport();
    }
    g_current_viewport = current;
  }
  if (refresh && g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  if (renew_files) renew_undo_files();
}

}  // namespace

UndoDisplayHooks set_undo_display_hooks(const UndoDisplayHooks& hooks) {
  UndoDisplayHooks previous = g_display_hooks;
  g_display_hooks = hooks;
  return previous;
}

int undo_damaged_record_count() { return g_damaged; }
int undo_skipped_record_count() { return g_skipped; }

void undo_steps(int kind, int count) {
  walk_undo_journal(0);
  if (undo_journal_end() <= 0) {
    say(kNothingId);
    return;
  }
  const int64_t saved_end = undo_journal_end();
  const int16_t saved_marks = g_undo_mark_count;
  select_undo_journal(1);
  empty_selected_undo_journal();
  flush_undo_marks();
  undo_back(kind, count, true);
  select_undo_journal(0);
  g_saved_end = saved_end;
  g_undone_from = undo_journal_end();
  g_saved_mark_count = saved_marks;
  g_undo_redo_blocked[kind ? 1 : 0] = 1;
}

void redo(int kind) {
  if (g_undo_mode == 0) {
    print_message("%s", format_message_text(kGroup, kOffId, {text(kRedoNameId).c_str()}).c_str());
    return;
  }
  if (kind == 1) {
    g_undo_begin_pending = 0;
    g_undo_command_name[0] = 0;
    g_undo_command_pending = 0;
  }
  flush_undo_marks();
  // Redo puts back what the last undo took; anything recorded since (or a command run
  // between) would be overwritten by the records it takes back.
  walk_undo_journal(0);
  if (g_undo_redo_blocked[kind ? 1 : 0] != 0 || g_saved_end < 0 || undo_journal_end() != g_undone_from) {
    say(kNoRedoId);
    return;
  }
  g_undo_mode = static_cast<int16_t>(-g_undo_mode);
  walk_undo_journal(1);
  undo_back(kind, -1, false);
  walk_undo_journal(0);
  if (undo_journal_extend_to(g_saved_end) != StatusOk) note_damaged();
  g_undo_mark_count = g_saved_mark_count;
  g_undo_mode = static_cast<int16_t>(-g_undo_mode);
  g_saved_end = g_undone_from = -1;
  g_undo_redo_blocked[kind ? 1 : 0] = -1;
}

int16_t undo_last_step(int flags) {
  if (g_undo_mode < 1) {
    if (!(flags & 1)) print_message("%s", format_message_text(kGroup, kOffId, {text(kStepNameId).c_str()}).c_str());
    return 0;
  }
  if (flags & 1) g_messages = 0;
  undo_steps(0, 2);
  g_messages = 1;
  return g_stopped;
}

int undo_one_command(int, const char*) {
  if (g_undo_mode == 0) {
    say(kUOffId);
    return kCommandDone;
  }
  g_undo_begin_pending = 0;
  g_undo_command_name[0] = 0;
  g_undo_command_pending = 0;
  flush_undo_marks();
  undo_steps(1, 1);
  return kCommandDone;
}

int redo_command(int, const char*) {
  redo(1);
  return kCommandDone;
}

namespace {

void control_option() {
  show_prompt(text(kControlPromptId).c_str());
  InputRequest r;
  r.flags = kInputEmptyAllowed | kInputKeywords;
  const std::string keywords = text(kControlKeywordsId);
  r.keywords = keywords.c_str();
  const int answer = get_keyword(&r);
  if (answer == kInputEmpty || answer == 1) {
    set_undo_mode(2);
    g_undo_auto = 1;
  } else if (answer == 2) {
    reset_undo_journal();
    set_undo_mode(0);
  } else if (answer == 3) {
    reset_undo_journal();
    set_undo_mode(1);
  }
  g_saved_end = g_undone_from = -1;
}

void auto_option() {
  prompt_with_default(text(kAutoPromptId).c_str(), text(g_undo_auto ? kAutoOnId : kAutoOffId).c_str());
  InputRequest r;
  r.flags = kInputEmptyAllowed | kInputKeywords;
  const std::string keywords = text(kAutoKeywordsId);
  r.keywords = keywords.c_str();
  const int answer = get_keyword(&r);
  if (answer == 1) g_undo_auto = 1;
  else if (answer == 2) g_undo_auto = 0;
}

}  // namespace

int undo_command(int, const char*) {
  g_undo_command_name[0] = 0;
  g_undo_begin_pending = 0;
  g_undo_command_pending = 0;
  flush_undo_marks();
  int answer = kControl;
  int value = 1;
  if (g_undo_mode != 0) {
    const bool all = g_undo_mode == 2 || g_undo_mode == -2;
    show_prompt(text(all ? kCountPromptId : kOnePromptId).c_str());
    InputRequest r;
    r.flags = kInputEmptyAllowed | kInputKeywords;
    const std::string keywords = text(all ? kCountKeywordsId : kOneKeywordsId);
    r.keywords = keywords.c_str();
    answer = get_integer(&r, &value, 1, all ? 32767 : 1);
    if (answer == kInputEmpty) {
      answer = kInputValue;
      value = 1;
    }
  }
  switch (answer) {
    case kInputValue: undo_steps(1, value); break;
    case kControl: control_option(); break;
    case kAuto: auto_option(); break;
    case kBack:
      if (g_undo_mark_count <= 0 && g_undo_group_state <= 0 && !ask_yes_no(text(kBackQuestionId).c_str(), 1)) break;
      undo_steps(1, -1);
      break;
    case kBegin:
    case kGroupBegin:
      if (g_undo_group_state > 0) {
        record_undo_group(0x0200);
        record_undo_group(0x0008);
      }
      record_undo_group(0x0100);
      g_undo_group_state = 2;
      break;
    case kEnd:
      if (g_undo_group_state > 0) record_undo_group(0x0200);
      g_undo_group_state = 0;
      break;
    case kMark:
      record_undo_group(0x0010);
      if (g_undo_group_state <= 0) ++g_undo_mark_count;
      break;
    default: break;
  }
  return kCommandDone;
}

void begin_command_undo(const char* name) {
  // A reset journal waits, suspended, until the drawing is ready; the first command of the
  // drawing is then recorded like any other.
  if (g_undo_mode < 0) {
    g_undo_mode = static_cast<int16_t>(-g_undo_mode);
    g_undo_auto = 1;
  }
  record_undo_command(1, name);
  // The drawing's objects record their changes while the journal records.
  if (DatabaseImpl* database = database_impl_of(g_current_database)) database->setUndoRecording(g_undo_mode > 0 ? 1 : 0);
}

void end_command_undo() { record_undo_command(0, nullptr); }

void install_undo_commands() {
  set_command_handler(86, undo_command);
  set_command_handler(87, undo_one_command);
  set_command_handler(88, redo_command);
}

void reset_undo_command_state() {
  g_display_hooks = {};
  g_messages = 1;
  g_stopped = 0;
  g_saved_end = g_undone_from = -1;
  g_saved_mark_count = 0;
  g_damaged = g_skipped = 0;
}
TR_REGISTER_STATE_RESET(reset_undo_command_state, kResetRankProgram)

}  // namespace tracery
