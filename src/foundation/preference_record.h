#pragma once
// The user's preference record: one record of kPreferenceRecordSize bytes for the whole
// process, kept in its exact little-endian byte form. Start-up clears and stores it; every
// setter fetches the whole record, changes one field and stores the whole record back, so the
// stored record is always replaced as a unit. Reserved areas are kept and copied, never read.
//
// Layout (offsets from the record start):
//     0  user name, zero-terminated, at most 30 characters (31 bytes)
//    32  int32 reserved
//    36  first layout record: three int32, one int16 (14 bytes)
//    50  second layout record, same form
//    64  int32 value 1
//    68  int32 value 2
//    72  128 int32: first value table
//   584  15 int32: second value table
//   644  300 bytes reserved
//   944  int16 reserved
//   946  int16 flag 1
//   948  int16 flag 2: while it is non-zero the command core does not take new commands
//   950  int16 reserved
//   952  261 bytes reserved, then 3 bytes of padding to the record size
#include <cstddef>
#include <cstdint>

namespace tracery {

constexpr size_t kPreferenceRecordSize = 1216;
constexpr size_t kPreferenceHeadSize = 644;
constexpr size_t kPreferenceNameLimit = 30;  // characters of the user name
constexpr size_t kPreferenceNameSize = kPreferenceNameLimit + 1;
constexpr int kPreferenceTable1Size = 128;
constexpr int kPreferenceTable2Size = 15;

// Byte offsets of the fields.
constexpr size_t kPrefNameOffset = 0;
constexpr size_t kPrefReservedWordOffset = 32;
constexpr size_t kPrefLayout1Offset = 36;
constexpr size_t kPrefLayout2Offset = 50;
constexpr size_t kPrefValue1Offset = 64;
constexpr size_t kPrefValue2Offset = 68;
constexpr size_t kPrefTable1Offset = 72;
constexpr size_t kPrefTable2Offset = 584;
constexpr size_t kPrefReservedAreaOffset = 644;
constexpr size_t kPrefReservedAreaSize = 300;
constexpr size_t kPrefReserved944Offset = 944;
constexpr size_t kPrefFlag1Offset = 946;
constexpr size_t kPrefFlag2Offset = 948;
constexpr size_t kPrefReserved950Offset = 950;
constexpr size_t kPrefReservedTailOffset = 952;
constexpr size_t kPrefReservedTailSize = 261;

struct PreferenceRecord {
  uint8_t bytes[kPreferenceRecordSize];
};

struct PreferenceLayout {
  int32_t first;
  int32_t second;
  int32_t third;
  int16_t word;
};

// The name a start-up configuration gives when it names no user; a default user name that
// begins with its first two bytes counts as none.
inline constexpr const char kPreferenceNamePlaceholder[] = "--";

extern PreferenceRecord g_preference_record;
// The user name as first read through get_preference_name_text; empty until then.
extern char g_preference_name_cache[kPreferenceNameSize];
// The configured default user name (a start-up value), used while the record names none.
extern char g_default_user_name[kPreferenceNameSize];
// Called with the new first layout record before it is stored, when installed.
using PreferenceLayoutNotification = void (*)(const PreferenceLayout& layout);
extern PreferenceLayoutNotification g_preference_layout_notification;

// Clears the name, the reserved word, the values, both tables, the flags and the reserved areas
// of the record (the two layout records are left as given); with store set the record becomes
// the stored one. 0; a null record is an assertion.
int init_preference_record(int store, PreferenceRecord* record);
// Copies the stored record; 0 (a null output is an assertion).
int get_preference_record(PreferenceRecord* out);
void set_preference_record(const PreferenceRecord* record);
// Copies the first kPreferenceHeadSize bytes of the stored record; 0 (null output asserted).
int get_preference_head(uint8_t* out);

// Copies at most kPreferenceNameLimit characters of the text (null: none) into the name field.
void set_preference_name_text(const char* text);
// The user name: the cached copy when there is one; else the record's name, which becomes the
// cached copy; else the configured default user name unless it begins like the placeholder;
// else none. With *text given (a buffer of kPreferenceNameSize bytes) the name is copied into it
// (emptied for none); with *text null it becomes a new copy (freed with mem_free), or stays null
// for none.
void get_preference_name_text(char** text);

PreferenceLayout get_preference_layout_1();
void set_preference_layout_1(const PreferenceLayout& layout);
PreferenceLayout get_preference_layout_2();
void set_preference_layout_2(const PreferenceLayout& layout);
int32_t get_preference_value_1();
void set_preference_value_1(int32_t value);
int32_t get_preference_value_2();
void set_preference_value_2(int32_t value);
// Index 0..127; another index is an assertion (0 read, nothing set).
int32_t get_preference_table_1(int index);
void set_preference_table_1(int index, int32_t value);
// Index 0..14; another index is refused (0 read, nothing set).
int32_t get_preference_table_2(int index);
void set_preference_table_2(int index, int32_t value);
void set_preference_flag_1(int16_t value);
int16_t get_preference_flag_2();
void set_preference_flag_2(int16_t value);

void reset_preference_record_state();

}  // namespace tracery
