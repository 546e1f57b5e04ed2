/*
 * Builds a working copy of the coordinate systems, lets the tile callbacks edit that copy, and
 * writes the differences back when the dialog is accepted. build_rows takes the snapshot into
 * g_ucs, fill_list and update_tiles show it, and apply_dialog_changes compares it with the table
 * and with the row that was current at opening. The callbacks share g_ucs, whose row numbers
 * differ from list positions once a row is deleted, so list positions go through the two
 * conversion functions. Rows are marked deleted but stay in the vector, which keeps the stored row
 * numbers valid while the dialog runs.
 */
#include "dialogs/ucs_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/settings/help_access.h"
#include "core/command_table.h"
#include "dialogs/dialog_manager.h"
#include "dialogs/properties_dialog.h"
#include "display/view_frames.h"
#include "drawing/table_kinds.h"
#include "foundation/code_page.h"
#include "foundation/coordinate_system.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/dialog_tiles.h"
#include "platform/memory_services.h"
#include "platform/reports.h"
#include "platform/state_reset.h"
#include "selection/coordinate_system_command.h"

namespace tracery {

namespace {

constexpr int kMsgDuplicate = 1, kMsgWorld = 2, kMsgPrevious = 3, kMsgUnnamed = 4, kMsgNoSelection = 5,
              kMsgBadName = 6, kMsgCurrentMark = 17;
// Negative, so that they cannot collide with the record indexes, from 0 up, that a named system's
// row keeps in the same field.
constexpr int16_t kRowUnnamed = -1, kRowWorld = -2, kRowPrevious = -3;
constexpr const char kListTile[] = "systems";
constexpr const char kNameTile[] = "name";
constexpr const char kHelpTopic[] = "coordinate_systems";
constexpr const char kSeparator[] = "  ";

// One line of the dialog. For a named system kind is its index in the table, which is where
// apply_dialog_changes writes the record back.
struct SystemRow {
  int16_t kind = kRowWorld;
  CoreCoordSysRecord record;
  int16_t previous_name_index = -1;  // the ring entry's own name index (previous row)
  bool deleted = false;
};

// current and selected index rows, not the visible list; selected is -1 when nothing is picked.
// Row 0 is the world system, so a current of 0 is a valid fallback.
struct UcsDialogState {
  std::vector<SystemRow> rows;
  int current = 0;
  int selected = -1;
};
UcsDialogState g_ucs;

const char* message(int id) { return lookup_message(kCoordinateSystemDialogMessageGroup, id); }

void set_name(SystemRow* row, const char* name) { copy_text_bounded(row->record.name, name, kCoreNameSize - 1); }

// The array order has to match the copies below: origin at 0, x axis at 3, y axis at 6.
void set_system(SystemRow* row, const Point3& o, const Vector3& x, const Vector3& y) {
  const double values[9] = {o.x, o.y, o.z, x.x, x.y, x.z, y.x, y.y, y.z};
  std::memcpy(row->record.origin, values, 3 * sizeof(double));
  std::memcpy(row->record.xAxis, values + 3, 3 * sizeof(double));
  std::memcpy(row->record.yAxis, values + 6, 3 * sizeof(double));
}

CoordinateSystemValue system_of(const SystemRow& row) {
  CoordinateSystemValue v;
  v.origin = {row.record.origin[0], row.record.origin[1], row.record.origin[2]};
  v.x_axis = {row.record.xAxis[0], row.record.xAxis[1], row.record.xAxis[2]};
  v.y_axis = {row.record.yAxis[0], row.record.yAxis[1], row.record.yAxis[2]};
  return v;
}

// A deleted row fails the first test and so does not advance seen. With rows 0, 1 and 3 kept and
// row 2 deleted, position 2 gives row 3. A position outside the visible list gives -1.
int visible_row_to_record(int position) {
  for (int i = 0, seen = 0; i < static_cast<int>(g_ucs.rows.size()); ++i)
    if (!g_ucs.rows[static_cast<size_t>(i)].deleted && seen++ == position) return i;
  return -1;
}

// The inverse of visible_row_to_record: the position is the number of kept rows before this one,
// so row 3 with row 2 deleted is at position 2. A deleted or out-of-range row gives -1.
int record_to_visible_row(int row) {
  if (row < 0 || row >= static_cast<int>(g_ucs.rows.size()) || g_ucs.rows[static_cast<size_t>(row)].deleted) return -1;
  int position = 0;
  for (int i = 0; i < row; ++i) position += g_ucs.rows[static_cast<size_t>(i)].deleted ? 0 : 1;
  return position;
}

std::string line_of(int row) {
  std::string line = g_ucs.rows[static_cast<size_t>(row)].record.name;
  line += kSeparator;
  if (row == g_ucs.current) line += message(kMsgCurrentMark);
  return line;
}

void fill_list(TileDialog* dialog) {
  dialog_list_begin(dialog, kListTile, 3, 0);
  for (int i = 0; i < static_cast<int>(g_ucs.rows.size()); ++i)
    if (!g_ucs.rows[static_cast<size_t>(i)].deleted) dialog_list_add(line_of(i).c_str());
  dialog_list_end();
}

// Replaces a single line in place, where fill_list sends the whole list again. The text comes from
// line_of, so g_ucs must already hold the new name or current row.
void rewrite_line(TileDialog* dialog, int row) {
  const int position = record_to_visible_row(row);
  if (position < 0) return;
  dialog_list_begin(dialog, kListTile, 1, position);
  dialog_list_add(line_of(row).c_str());
  dialog_list_end();
}

// Sets the tiles from the selection and must run after every change to selected or current. The
// world and previous rows can be neither renamed nor deleted; the unnamed row can be renamed,
// which is how it gets into the table, but not deleted. With no selection fixed is true, which
// also keeps the delete test from reading a null row.
void update_tiles(TileDialog* dialog) {
  const SystemRow* row = g_ucs.selected >= 0 ? &g_ucs.rows[static_cast<size_t>(g_ucs.selected)] : nullptr;
  const bool fixed = !row || row->kind == kRowWorld || row->kind == kRowPrevious;
  if (fixed) dialog_set_text(dialog, kNameTile, "");
  dialog_set_mode(dialog, kNameTile, fixed ? kTileDisable : kTileEnable);
  dialog_set_mode(dialog, "rename", fixed ? kTileDisable : kTileEnable);
  dialog_set_mode(dialog, "delete", fixed || row->kind == kRowUnnamed ? kTileDisable : kTileEnable);
  dialog_set_mode(dialog, "details", row ? kTileEnable : kTileDisable);
  dialog_set_mode(dialog, "set_current", row && g_ucs.selected != g_ucs.current ? kTileEnable : kTileDisable);
}

// The tile's value is a list position as text, empty when nothing is selected. update_tiles comes
// last because it empties the name tile again for the world and previous rows.
void on_row_selected(TileActionPacket* packet) {
  set_error_tile_text(packet->dialog, nullptr);
  const char* value = packet->value ? packet->value : "";
  g_ucs.selected = *value ? visible_row_to_record(std::atoi(value)) : -1;
  if (g_ucs.selected >= 0) dialog_set_text(packet->dialog, kNameTile, g_ucs.rows[static_cast<size_t>(g_ucs.selected)].record.name);
  update_tiles(packet->dialog);
}

// Changes the name in the working row alone. The duplicate test skips the selected row itself, so
// changing only the case of its name is allowed, but it includes deleted rows, whose names stay
// taken until the dialog closes.
void on_rename(TileActionPacket* packet) {
  TileDialog* dialog = packet->dialog;
  set_error_tile_text(dialog, nullptr);
  if (g_ucs.selected < 0) {
    show_dialog_error(dialog, message(kMsgNoSelection));
    return;
  }
  char name[kCoreNameSize] = "";
  dialog_get_text(dialog, kNameTile, name, sizeof name);
  if (!check_name_characters(name, 0)) {
    show_dialog_error(dialog, message(kMsgBadName));
    return;
  }
  // The named table finds its records without regard to case: a name differing from another
  // row's only in case would be a second record of that name.
  for (int i = 0; i < static_cast<int>(g_ucs.rows.size()); ++i)
    if (i != g_ucs.selected && compare_nocase(g_ucs.rows[static_cast<size_t>(i)].record.name, name) == 0) {
      show_dialog_error(dialog, message(kMsgDuplicate));
      return;
    }
  set_name(&g_ucs.rows[static_cast<size_t>(g_ucs.selected)], name);
  rewrite_line(dialog, g_ucs.selected);
}

void on_delete(TileActionPacket* packet) {
  TR_ASSERT(g_ucs.selected >= 0);
  if (g_ucs.selected < 0) return;
  g_ucs.rows[static_cast<size_t>(g_ucs.selected)].deleted = true;
  // Deleting the current system falls back to the world row, so the current row is never a deleted
  // one.
  if (g_ucs.current == g_ucs.selected) g_ucs.current = 0;
  g_ucs.selected = -1;
  fill_list(packet->dialog);
  dialog_set_text(packet->dialog, kListTile, "");
  update_tiles(packet->dialog);
}

void on_details(TileActionPacket*) {
  if (g_ucs.selected < 0) return;
  const SystemRow& row = g_ucs.rows[static_cast<size_t>(g_ucs.selected)];
  const CoordinateSystemValue v = system_of(row);
  std::string title = row.record.name;
  // The previous row's own name is just a label, so the title is looked up from the name index
  // kept in the ring entry. Without such a name the title says world or unnamed.
  if (row.kind == kRowPrevious) {
    char name[kCoreNameSize] = "";
    // Testing one component of each axis is enough for unit axes: a unit vector whose x is 1 has y
    // and z of 0.
    const bool world = v.origin.x == 0 && v.origin.y == 0 && v.origin.z == 0 && v.x_axis.x == 1 && v.y_axis.y == 1;
    title = coordinate_system_name(row.previous_name_index, name, sizeof name) ? name : message(world ? kMsgWorld : kMsgUnnamed);
  }
  CoordinateSystemRecord record{};
  record.origin = v.origin;
  record.x_axis = v.x_axis;
  record.y_axis = v.y_axis;
  coordsys_details_dialog(&record, title.c_str());
}

void on_set_current(TileActionPacket* packet) {
  if (g_ucs.selected < 0 || g_ucs.selected == g_ucs.current) return;
  const int old = g_ucs.current;
  // current changes before the lines are rewritten, since line_of puts the mark on whichever row
  // is current at that moment.
  g_ucs.current = g_ucs.selected;
  rewrite_line(packet->dialog, old);
  rewrite_line(packet->dialog, g_ucs.current);
  update_tiles(packet->dialog);
}

void on_help(TileActionPacket*) { show_help_topic(kHelpTopic); }

bool same_system(const CoordinateSystemRecord& cs, const SystemRow& row) {
  const CoordinateSystemValue v = system_of(row);
  const auto near = [](double a, double b) { return std::fabs(a - b) < 1e-12; };
  return near(cs.origin.x, v.origin.x) && near(cs.origin.y, v.origin.y) && near(cs.origin.z, v.origin.z) &&
         near(cs.x_axis.x, v.x_axis.x) && near(cs.x_axis.y, v.x_axis.y) && near(cs.x_axis.z, v.x_axis.z) &&
         near(cs.y_axis.x, v.y_axis.x) && near(cs.y_axis.y, v.y_axis.y) && near(cs.y_axis.z, v.y_axis.z);
}

// Rows come in a fixed order: world, previous if there is one, unnamed if the current system has
// no name and is not the world, then the named ones. With both optional rows present the unnamed
// one is row 2. current stays 0 unless the unnamed or a named row claims it.
void build_rows() {
  g_ucs = UcsDialogState{};
  const CoordinateSystemRecord* cs = g_current_coordsys;
  SystemRow world;
  world.kind = kRowWorld;
  set_name(&world, message(kMsgWorld));
  g_ucs.rows.push_back(world);
  if (!cs) return;
  if (cs->previous_count > 0) {
    // previous_position is one past the newest entry of the ring: 3 means slot 2, and 0 wraps
    // round to the last slot.
    const int slot = cs->previous_position == 0 ? kPreviousCoordinateSystems - 1 : cs->previous_position - 1;
    const PreviousCoordinateSystem& p = previous_coordinate_systems(cs)[slot];
    SystemRow previous;
    previous.kind = kRowPrevious;
    previous.previous_name_index = p.name_index;
    set_name(&previous, message(kMsgPrevious));
    set_system(&previous, p.origin, p.x_axis, p.y_axis);
    g_ucs.rows.push_back(previous);
  }
  char current_name[kCoreNameSize] = "";
  const bool named = coordinate_system_name(cs->name_index, current_name, sizeof current_name) != 0;
  if (!named && !same_system(*cs, g_ucs.rows[0])) {
    SystemRow unnamed;
    unnamed.kind = kRowUnnamed;
    set_name(&unnamed, message(kMsgUnnamed));
    set_system(&unnamed, cs->origin, cs->x_axis, cs->y_axis);
    g_ucs.current = static_cast<int>(g_ucs.rows.size());
    g_ucs.rows.push_back(unnamed);
  }
  const ObjectId* table = current_table_id(kTableKindCoordinateSystem);
  if (!table) return;
  CoreCoordSysRecord record;
  // The last argument is 1 to start the walk and 0 to continue it; a negative index ends it.
  for (int i = next_table_record_by_name(table, &record, 0, kCoreRecordErased, 1); i >= 0;
       i = next_table_record_by_name(table, &record, 0, kCoreRecordErased, 0)) {
    SystemRow row;
    row.kind = static_cast<int16_t>(i);
    row.record = record;
    if (named && i == cs->name_index) g_ucs.current = static_cast<int>(g_ucs.rows.size());
    g_ucs.rows.push_back(row);
  }
}

// Walks the rows in order, so when the current system was deleted the world row is made current
// before the record is erased further down. A row that was already current at opening is not set
// again, which keeps an unchanged choice from adding an entry to the previous systems.
void apply_dialog_changes(int current_at_opening) {
  const ObjectId* table = current_table_id(kTableKindCoordinateSystem);
  for (int i = 0; i < static_cast<int>(g_ucs.rows.size()); ++i) {
    SystemRow& row = g_ucs.rows[static_cast<size_t>(i)];
    const bool current = i == g_ucs.current, changed_current = current && i != current_at_opening;
    switch (row.kind) {
      case kRowPrevious:
        // No comparison with the opening row is needed, because build_rows never makes the
        // previous row current. Going back takes the entry off the ring and pushes nothing; the
        // row holds its own copy of the system, so it outlives the pop.
        if (current) {
          const int16_t name_index = row.previous_name_index;
          char name[kCoreNameSize];
          pop_previous_coordinate_system();
          set_current_coordinate_system(system_of(row), coordinate_system_name(name_index, name, sizeof name) ? name_index : -1, 1);
        }
        break;
      case kRowWorld:
        if (changed_current) {
          // The push comes first so that it saves the system being left, not the one about to be
          // set.
          push_previous_coordinate_system();
          set_current_coordinate_system(CoordinateSystemValue{}, -1, 1);
        }
        break;
      case kRowUnnamed:
        // A leading '*' means the row still carries its label and was not renamed, so the unnamed
        // message has to begin with one. A renamed system is appended at the index equal to the
        // record count.
        if (row.record.name[0] != '*' && !row.deleted && table) {
          const int index = table_record_count(table);
          row.record.flags = 0;
          // If this row is still current, the system in force merely gains a name, so nothing is
          // pushed. Should the write fail, the current system is left alone.
          if (put_table_record(table, index, &row.record) == StatusOk && current)
            set_current_coordinate_system(system_of(row), static_cast<int16_t>(index), 0);
        }
        break;
      default: {
        TR_ASSERT(row.kind >= 0);
        if (!table || row.kind < 0) break;
        CoreCoordSysRecord stored;
        if (!get_table_record(table, row.kind, &stored)) break;
        if (row.deleted) row.record.flags |= kCoreRecordErased;
        // The comparison is case-sensitive, so a change of case alone is written too. A deletion
        // rewrites the record at its own index with the erased flag, and the indexes held by later
        // rows stay valid.
        if (row.deleted || std::strcmp(stored.name, row.record.name) != 0) put_table_record(table, row.kind, &row.record);
        if (changed_current && !row.deleted) {
          push_previous_coordinate_system();
          set_current_coordinate_system(system_of(row), row.kind, 1);
        }
        break;
      }
    }
  }
}

int ucs_dialog_handler(int, const char*) { return coordinate_system_preset_command(); }

}  // namespace

// Cancelling and failing to open both return 0 and leave the drawing unchanged. The opening row is
// noted after build_rows, which determines it, and before any callback can move it.
int coordinate_system_dialog() {
  const TilePair pairs[] = {{kListTile, on_row_selected}, {"rename", on_rename}, {"delete", on_delete},
                            {"details", on_details}, {"set_current", on_set_current}, {"help", on_help},
                            {nullptr, nullptr}};
  TileDialog* dialog = open_dialog(kCoordinateSystemDialogName, const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
  if (!dialog) return 0;
  build_rows();
  const int current_at_opening = g_ucs.current;
  fill_list(dialog);
  update_tiles(dialog);
  const int accepted = run_dialog(dialog) == kDialogAccepted;
  if (accepted) apply_dialog_changes(current_at_opening);
  g_ucs = UcsDialogState{};
  return accepted ? 1 : 0;
}

// Reports the command as done even when the dialog was cancelled or did not open.
int coordinate_system_preset_command() {
  coordinate_system_dialog();
  return kCommandDone;
}

void install_coordinate_system_dialog_command() {
  set_command_handler(kCoordinateSystemDialogCommandNumber, ucs_dialog_handler);
}

void reset_ucs_dialog_state() { g_ucs = UcsDialogState{}; }
TR_REGISTER_STATE_RESET(reset_ucs_dialog_state, kResetRankProgram)

}  // namespace tracery
