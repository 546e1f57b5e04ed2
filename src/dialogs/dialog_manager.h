#pragma once
// The dialog manager: the program's layer over the dialog tile library for its built-in
// dialogs. It keeps the stack of open dialogs (newest first), binds tiles either to a table of
// (tile key, callback) pairs or to a table of typed field descriptors that move values between
// program variables and tiles, gives the accept and cancel tiles their standard meaning, turns
// runs and ends into status codes and keeps the error tile. It also loads the base dialog
// definitions and offers the alert helpers and a small value list.
#include <cstddef>
#include <cstdint>

#include "platform/dialog_tiles.h"

namespace tracery {

// Dialog statuses.
constexpr int kDialogAccepted = 1;
constexpr int kDialogCancelled = 0;
constexpr int kDialogEndedOutside = -1;
constexpr int kDialogNotShown = -2;

// Flags of a dialog record; the first two come from the caller.
constexpr uint16_t kDialogCheckAsTyped = 0x1;
constexpr uint16_t kDialogPairTable = 0x2;
constexpr uint16_t kDialogEnded = 0x20;
constexpr uint16_t kDialogAcceptedMark = 0x40;
constexpr uint16_t kDialogErrorShown = 0x80;
constexpr uint16_t kDialogErrorKept = 0x100;

// Keys of the standard tiles.
inline constexpr const char kAcceptTile[] = "accept";
inline constexpr const char kCancelTile[] = "cancel";
inline constexpr const char kErrorTile[] = "error";
// The tile attributes that give a field's error text, tried in this order.
inline constexpr const char kErrorTextAttribute[] = "error_text";
inline constexpr const char kHintAttribute[] = "hint";

struct FieldDescriptor;
using FieldFormat = void (*)(const void* value, char* text, const FieldDescriptor* field);
using FieldCheck = int (*)(FieldDescriptor* field, const char* text);

// Field types.
constexpr uint8_t kFieldFlag = 1;        // 16-bit flag shown as the on or off text
constexpr uint8_t kFieldFlagReread = 2;  // as 1; re-read from its tile at accept in check-as-typed mode
constexpr uint8_t kFieldInteger = 3;     // 16-bit integer; digits and '-' only
constexpr uint8_t kFieldReal = 4;        // double
constexpr uint8_t kFieldCount = 5;       // 16-bit integer; a negative value leaves the tile as it is
constexpr uint8_t kFieldText = 6;        // text
constexpr uint8_t kFieldTextBuffer = 7;  // text; at accept its buffer is used, not the tile

// Field flags.
constexpr uint16_t kFieldTouched = 0x1;
constexpr uint16_t kFieldInvalid = 0x2;
constexpr uint16_t kFieldNoNegative = 0x4000;
constexpr uint16_t kFieldNoZero = 0x8000;

// The on and off texts of flag fields.
inline constexpr const char kFlagOnText[] = "1";
inline constexpr const char kFlagOffText[] = "0";

struct FieldDescriptor {
  const char* key;       // null ends the table
  uint8_t type;
  TileCallback action;
  void* value;           // the program variable; null makes the field inert
  FieldFormat format;
  FieldCheck check;
  uint16_t flags;
  uint16_t length;       // 0: the type's default
  void* working;         // allocated at open
  char* text;            // length + 1 bytes, allocated at open
};

struct TilePair {
  const char* key;  // null ends the table
  TileCallback callback;
};

struct DialogRecord {
  DialogRecord* next;
  TileDialog* dialog;
  FieldDescriptor* field_table;
  const TilePair* pair_table;
  uint16_t flags;
  int16_t saved_unit_flags;
  int32_t status;
};

extern DialogRecord* g_dialog_stack;
extern int g_dialogs_disabled;
extern DefinitionSet* g_base_definitions;
extern int16_t g_last_dialog_accepted;

// The two dialogs that stay silent when dialogs are disabled.
inline constexpr const char kQuietDialogName1[] = "file_chooser";  // 12 characters
inline constexpr const char kQuietDialogName2[] = "file_list";     // 9 characters
// The base definition file, in the support directory of the shipped data.
inline constexpr const char kBaseDefinitionFile[] = "base.dlg";
// The definition files loaded with it, from the same directory, into the same set.
inline constexpr const char* kFurtherDefinitionFiles[] = {"plot.dlg", "properties.dlg", "notices.dlg",
                                                        "edit.dlg", "menus.dlg", "settings.dlg"};
// The environment value naming a script of tile events that start_dialogs loads.
inline constexpr const char kDialogScriptVariable[] = "TRACERY_DIALOG_SCRIPT";

// table is a FieldDescriptor array (flags without kDialogPairTable) or a TilePair array.
TileDialog* open_dialog(const char* name, void* table, TileCallback default_callback, uint16_t flags);
int run_dialog(TileDialog* dialog);
int open_and_run_dialog(const char* name, void* table, TileCallback default_callback, uint16_t flags);
int end_dialog(TileDialog* dialog, int status);
int end_dialog_with_check(TileDialog* dialog, int check, int status);
void end_all_dialogs();
// Ends every application dialog; installed by the host of application dialogs.
using ApplicationDialogsEnder = void (*)();
void set_application_dialogs_ender(ApplicationDialogsEnder ender);
using ApplicationDialogsCounter = int (*)();
void set_application_dialogs_counter(ApplicationDialogsCounter counter);
void show_dialog_error(TileDialog* dialog, const char* text);
void show_dialog_message(TileDialog* dialog, const char* text);
void show_field_error(TileDialog* dialog, const char* key, int type);
void refresh_fields(TileDialog* dialog, const char* key, int from_working);
void show_field_by_key(TileDialog* dialog, const char* key, FieldDescriptor* table);
FieldDescriptor* find_field(FieldDescriptor* table, const char* key);
void* field_working_value(FieldDescriptor* table, const char* key);
void set_error_tile_text(TileDialog* dialog, const char* text);
// Fills the popup (or list) tile with the items of a catalogue message, separated by tabs, so
// that the values its dialog sets and reads by position have their texts.
void fill_popup_from_message(TileDialog* dialog, const char* key, int group, int id);
void fill_tile_with_color(TileDialog* dialog, const char* key, int colour, int frame);
void draw_image_frame(int x, int y, int width, int height, int colour);
// Makes the base definition set current; 1 when it exists. The start-up then loads the file.
int load_base_dialog_definitions();
// Loads and checks the base definition file (path null: the shipped one); on failure disables
// dialogs and shows message 67:2. 1 when the definitions are usable.
int start_dialogs(const char* path);
void disable_dialogs();
int count_open_dialogs();
DialogRecord* find_dialog_record(TileDialog* dialog);

// Check and format callbacks of field tables.
int parse_distance_field(FieldDescriptor* field, const char* text);
int parse_angle_field(FieldDescriptor* field, const char* text);
int parse_integer_field(FieldDescriptor* field, const char* text);
void format_real_field(const void* value, char* text, const FieldDescriptor* field);
void format_real_field_alternate(const void* value, char* text, const FieldDescriptor* field);

// The alerts: show_alert_or_print (an information box, printed while output is redirected)
// lives with the configuration store; this one is a warning box and never prints.
void show_warning_alert(const char* text);
// Set while an alert is shown.
extern int g_alert_busy;

// A list of 32-bit values.
struct ValueNode {
  int16_t type_tag;
  ValueNode* next;
  ValueNode* previous;
  int32_t value;
};

class ValueList {
 public:
  ValueList() = default;
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;
  ~ValueList() { clear(); }
  ValueNode* pushFront(int32_t value);
  ValueNode* pushBack(int32_t value);
  ValueNode* insertAfter(ValueNode* node, int32_t value);
  ValueNode* insertBefore(ValueNode* node, int32_t value);
  ValueNode* find(int32_t value) const;
  void remove(ValueNode* node);
  int32_t popFront();
  int32_t popBack();
  int count() const;
  void clear();
  ValueNode* first() const { return first_; }
  ValueNode* last() const { return last_; }

 private:
  ValueNode* first_ = nullptr;
  ValueNode* last_ = nullptr;
};
// Return the cursor's value and move it on (back); 0 when the cursor is null.
int32_t value_list_next(ValueNode** cursor);
int32_t value_list_previous(ValueNode** cursor);

void reset_dialog_manager_state();

}  // namespace tracery
