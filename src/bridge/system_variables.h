#pragma once
// The system-variable table: one descriptor per named setting, saying where its value lives,
// of what kind it is, which rules a new value must meet and which routine, if any, reads and
// writes it. The variables command of the core lists, reads and sets through it, and the
// application interface's requests to read and set a variable use the same table and the same
// checks (they turn a SettingValue into their exchange items and back).
//
// Kinds (low byte of kind_word): 1 real, 2 and 11 2D point, 3 16-bit integer, 4 angle, 5 text,
// 6 and 7 no value, 8 angle from the base angle, 9 and 12 3D point, 10 32-bit integer. Flags in
// the high byte: 0x100 read-only, 0x200 not 0, 0x400 not negative (a real or long is stored as
// its absolute value, a negative short refused), 0x800 not inside a transparent command,
// 0x1000 hidden from the variables command.
//
// Provisional: the variables of the modules above the bridge (the automatic-save interval, the
// viewport settings) join the table when those modules install accessors for them.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tracery {

inline constexpr int kSettingReal = 1;
inline constexpr int kSettingPoint2 = 2;
inline constexpr int kSettingShort = 3;
inline constexpr int kSettingAngle = 4;
inline constexpr int kSettingText = 5;
inline constexpr int kSettingNone6 = 6;
inline constexpr int kSettingNone7 = 7;
inline constexpr int kSettingBaseAngle = 8;
inline constexpr int kSettingPoint3 = 9;
inline constexpr int kSettingLong = 10;
inline constexpr int kSettingPoint2b = 11;
inline constexpr int kSettingPoint3Frame = 12;

inline constexpr uint16_t kSettingReadOnly = 0x100;
inline constexpr uint16_t kSettingNotZero = 0x200;
inline constexpr uint16_t kSettingNotNegative = 0x400;
inline constexpr uint16_t kSettingNotTransparent = 0x800;
inline constexpr uint16_t kSettingHidden = 0x1000;

// Application error numbers the setting leaves in its result.
inline constexpr int kSettingErrorReadOnly = 20;
inline constexpr int kSettingErrorZero = 21;
inline constexpr int kSettingErrorBadValue = 22;
inline constexpr int kSettingErrorBusy = 100;

// ShortLimits forms: 1 stores 0 or 1, 2 requires min..max, 3 stores 0 or 1 into a byte.
struct ShortLimits {
  int16_t form;
  int16_t min;
  int16_t max;
};
// TextLimits flags: 1 the storage is an owned heap text (a char* replaced by copy_into_buffer),
// else a fixed buffer of max_length + 1 bytes; 2 blanks allowed; 4 "." stands for the empty text;
// 8 a table-entry name (0x20: a leading '*' is skipped for that check); 0x10 fits its field in
// the drawing's code page. max_length above 0 bounds the length.
inline constexpr int16_t kTextOwned = 1;
inline constexpr int16_t kTextBlanks = 2;
inline constexpr int16_t kTextDotEmpties = 4;
inline constexpr int16_t kTextName = 8;
inline constexpr int16_t kTextFitsField = 0x10;
inline constexpr int16_t kTextStarSkipped = 0x20;
struct TextLimits {
  int16_t flags;
  int16_t max_length;
};

// A value as it travels between the table and its callers; kind is the tag (1 real for kinds 1,
// 4 and 8; 2 for 2D points; 9 for 3D points; 3, 5, 10 as the kind; 0 for no value).
struct SettingValue {
  int16_t kind = 0;
  double real = 0.0;
  double point[3] = {0.0, 0.0, 0.0};
  int32_t integer = 0;
  std::string text;
};

// An accessor reads (set 0) or writes (set 1) the value of the descriptor at index: 1 when it
// did, 0 with *error set when it refused.
using SettingAccessor = int (*)(int set, int index, SettingValue* value, int* error);

struct SettingDescriptor {
  const char* name;       // upper case; a leading '*' marks an internal variable
  void* value_address;    // null when the accessor does the work
  uint16_t kind_word;
  const void* limits;     // ShortLimits for kind 3, TextLimits for kind 5, or null
  SettingAccessor accessor;
  uint16_t change_flags;  // bit 0: a change is recorded for undo
};

extern SettingDescriptor g_setting_descriptors[];
extern const int16_t g_setting_count;
// The flags of the most recent read: 1 the variables command, 2 an application.
extern int g_setting_read_flags;

inline int setting_kind(const SettingDescriptor& d) { return d.kind_word & 0xff; }

// The index of the variable, or -1; the name is upper-cased in place. A descriptor name that
// begins with '*' is also found without it.
int find_setting(char* name);
int find_setting_name(const char* name);
// Reads the variable: 1 with the value; 0 for an unknown name or a hidden variable read without
// flag bit 1 (value 2). The index goes to *index when given.
int get_setting_value(const char* name, int* index, SettingValue* value, int flags);
int read_setting_at(int index, SettingValue* value);
// Sets the variable after its checks: 0, or the error number (-1 for a refusal without one:
// an unknown or hidden name, a value of the wrong kind). nesting is the command nesting level;
// from_application 1 for an application's request.
int set_setting_value(const char* name, const SettingValue& value, int from_application, int nesting);
int set_setting_at(int index, const SettingValue& value, int from_application, int nesting);
// Sets and clears the read-only flag of the named variable (nothing for an unknown name).
void lock_setting(const char* name);
void unlock_setting(const char* name);

// Services called around every set that passed the read-only and nesting checks: before it
// with the variable's name, after it with the name and 1 on success or 0. The run-time object
// library installs them; without them nothing is called.
using SettingChangeBegin = void (*)(const char* name);
using SettingChangeEnd = void (*)(const char* name, int success);
void set_setting_change_hooks(SettingChangeBegin begin, SettingChangeEnd end);

// Switches of the program's modules above the bridge (objects picked at the command prompt, key
// points of the picked objects, key points of the entities inside picked block references): each
// module points its storage here at start-up and may name a routine told of a change; until then
// the variable reads 0 and refuses a set.
struct ProgramSwitch {
  int16_t* storage = nullptr;
  void (*changed)() = nullptr;
};
// The mode switch behind the tiled-mode setting (the display installs it): called with the new
// value, 0 sheet mode, 1 tiled mode. Without it the setting is stored as it stands.
extern int (*g_tiled_mode_switch)(int16_t value);
// The status line's expression (STATUSEXPRESSION, core/text_expressions.h): an owned text,
// null when none was set.
extern char* g_status_expression;
// Tracing of menu macros and text expressions (MACROTRACE): bit 0x01 prints every expression's
// text before and after its expansion, and every call of it with its result.
extern int16_t g_macro_trace_setting;
extern ProgramSwitch g_preselection_switch;
extern ProgramSwitch g_key_points_switch;
extern ProgramSwitch g_key_points_in_blocks_switch;
// The log of reference operations (the reference commands install it).
extern ProgramSwitch g_reference_log_switch;

void reset_system_variables_state();

}  // namespace tracery
