#pragma once
// Field lists for the dialogs of the boundary-hatch commands, which keep their settings in
// program variables: the tiles are filled from a list of fields and read back with rules and
// error texts. And the notice dialogs that explain a failed boundary search, which can show the
// offending loop and point on the drawing while the user looks, then return.
#include <cstdint>

#include "dialogs/dialog_manager.h"
#include "platform/dialog_tiles.h"

namespace tracery {

// Field types.
inline constexpr int32_t kListInteger = 0;   // int32_t
inline constexpr int32_t kListText = 1;      // text buffer; rules is its size
inline constexpr int32_t kListReal = 2;      // double
inline constexpr int32_t kListDistance = 3;  // double, read in the current units
inline constexpr int32_t kListAngle = 4;     // double, an angle
inline constexpr int32_t kListScale = 5;     // ScaleField
inline constexpr int32_t kListChoice = 6;    // ChoiceField
inline constexpr int32_t kListCount = 7;     // CountField
// Rules.
inline constexpr int32_t kRuleRequired = 0x1;
inline constexpr int32_t kRuleNoZero = 0x2;
inline constexpr int32_t kRuleNoNegative = 0x4;

struct FieldListEntry {
  const char* key;  // null ends the list
  int32_t type;
  void* value;
  int32_t rules;
};

// A scale: kind 0 plain, 1 relative ("x" after the number), 2 relative to sheet space ("xP").
struct ScaleField {
  int32_t kind;
  int32_t filler;
  double value;
};
// A choice among the items of a text (separated by blanks, commas, semicolons or bars).
struct ChoiceField {
  const char* items;
  int32_t* index;
};
struct CountField {
  int32_t message_id;
  int32_t* value;
};

// The button statuses of a field dialog: {key, status}, ended by a null key.
struct ButtonStatus {
  const char* key;
  int status;
};

// Sets every field's tile text. A field of an unknown type is reported (message 487:2) and the
// filling stops: 0 then, else 1.
int dialog_fill_fields(TileDialog* dialog, const FieldListEntry* fields);
// Reads the fields in order: 0 when all pass, else the 1-based position of the first that fails
// (its error text in field_list_error(); the later fields are not read).
int dialog_read_fields(TileDialog* dialog, const FieldListEntry* fields);
// The error text of the last read ("" after a read in which every field passed).
const char* field_list_error();
// The action of the buttons of a field dialog: reads the fields (a failure ends the dialog with
// status 2), then ends it with the status of the pressed button's key: 1 the accept key, 0 the
// cancel key, else the pair list's; a key found nowhere is reported (487:1) and cancels.
void field_button_callback(const ButtonStatus* buttons, const FieldListEntry* fields, TileDialog* dialog, Tile* tile);
void attach_tile_callbacks(TileDialog* dialog, const TilePair* pairs);
// Ends the packet's dialog with status 4 (the user wants to see the problem).
void show_problem_callback(TileActionPacket* packet);

// The drawing's side of a notice: the loop's segment entities made and highlighted (on 1) and
// taken away (on 0), and a cross drawn on the point (normal frame) and taken away. The loop is an
// EdgeLoop of the boundary search.
void show_notice_loop(void* loop, int on);
void show_notice_point(const double* point, int on);
struct NoticeHooks {
  void (*make_loop_entities)(void* loop, int on) = show_notice_loop;
  void (*draw_point_mark)(const double* point, int on) = show_notice_point;
};
extern NoticeHooks g_notice_hooks;

// Runs a notice dialog: 1 accepted (or after a look at the problem), 0 cancelled or not shown.
int dialog_run_named(const char* name, int pair_table, void* loop, const double* point);
// The seven notices of a failed boundary search.
int boundary_notice(int number, void* loop, const double* point);

void reset_field_lists_state();

}  // namespace tracery
