#pragma once
// The keyed configuration store: the installation's settings and devices as fixed-size records
// by configuration id (0..98). Each id maps to a key of the configuration item tree through the
// section table; record descriptors turn a record into named, typed values of its key and back.
// The file is loaded at the first access, checked, and written back by flush_configuration;
// values equal to their defaults are not written. The device records are served from a cache
// once read. External applications read and write single values as texts by key path.
//
// Also here: the alert-or-print service and the save and check settings that the lower layers
// read (held in memory for now; they are not part of any configuration record yet).
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/config_tree.h"

namespace tracery {

// ---- Alerts and the save and check settings (provisional) ----------------------------------

// Set while the program's output is redirected (to a script log or a file); alerts are then
// printed on the command line instead of being shown in a box. At start it follows whether
// standard output is a terminal.
extern int g_alerts_redirected;

// Shows the text in an alert box, or prints it on the command line when output is redirected.
void show_alert_or_print(const char* text);

// 16-bit settings of the configuration record, with the values they take when the
// configuration is created:
//   check_options             8   bit value 8: compare stored check values when sections and
//                                 object records are read (cleared only to read a damaged file)
//   incremental_save_percent  50  read by the incremental save
//   copy_on_save              1   read by the save
//   preview_image_mode        0   index into the table of preview image kinds
//   audit_options             0   kAuditReportToFile: the audit also writes its report beside the
//                                 drawing; kAuditAfterImport: an import is followed by an audit
int16_t check_options();
void set_check_options(int16_t value);
int16_t incremental_save_percent();
void set_incremental_save_percent(int16_t value);
int16_t copy_on_save();
void set_copy_on_save(int16_t value);
int16_t preview_image_mode();
void set_preview_image_mode(int16_t value);
inline constexpr int16_t kAuditReportToFile = 0x1;
inline constexpr int16_t kAuditAfterImport = 0x10;
int16_t audit_options();
void set_audit_options(int16_t value);

// ---- Records --------------------------------------------------------------------------------

constexpr int kConfigIdCount = 99;
constexpr int kConfigSettingsId = 1;
constexpr int kConfigOperatingId = 3;
constexpr int kConfigFirstOutputId = 4;   // 4 + output slot k (k = 0..28)
constexpr int kConfigConsolePlotId = 33;
constexpr int kConfigDeviceSlotsId = 34;
constexpr int kConfigFirstParameterId = 35;  // 35 + device slot s; parameter blocks for s >= 2

constexpr size_t kSettingsRecordSize = 1420;
constexpr size_t kOperatingRecordSize = 2088;
constexpr size_t kPlotSettingsSize = 487;
constexpr size_t kDeviceSlotRecordSize = 460;
constexpr int kDeviceSlotCount = 32;
constexpr size_t kDeviceSlotsSize = kDeviceSlotRecordSize * kDeviceSlotCount;  // 14,720
constexpr size_t kParameterBlockSize = 3347;
// Offsets the store itself knows.
constexpr size_t kSettingsOutputLastOffset = 372;  // g_output_device_last, 16-bit
constexpr size_t kSettingsOutputSlotOffset = 374;  // g_output_device_slot, 16-bit
constexpr size_t kPlotAreaKindOffset = 102;
constexpr size_t kSlotRuntimeWordOffset = 88;
constexpr size_t kParameterBlobLengthOffset = 3196;
constexpr size_t kParameterBlobOffset = 3197;
constexpr size_t kParameterBlobLimit = 50;

// Bits of g_configuration_mode.
constexpr int16_t kConfigModeNone = 0x1;       // no configuration (missing or new file)
constexpr int16_t kConfigModeDamaged = 0x2;
constexpr int16_t kConfigModeDriverMissing = 0x4;
constexpr int16_t kConfigModeAsked = 0x8;
constexpr int16_t kConfigModeAbandoned = 0x10;
constexpr int16_t kConfigModeSaved = 0x20;

extern int16_t g_configuration_mode;
extern int g_store_all_values;
extern ConfigKey* g_config_root;
extern int g_record_counter;  // -1 nothing selected
extern char g_section_key_name[20];

// ---- Descriptors ----------------------------------------------------------------------------

// Flags of ValueProperties.
constexpr uint32_t kPropUnsigned = 0x1;
constexpr uint32_t kPropZeroRefused = 0x2;
constexpr uint32_t kPropNoLowerBound = 0x100;
constexpr uint32_t kPropNoUpperBound = 0x200;
constexpr uint32_t kPropLowerByCallback = 0x400;
constexpr uint32_t kPropDefaultByCallback = 0x800;
constexpr uint32_t kPropUpperByCallback = 0x1000;
constexpr uint32_t kPropRequired = 0x4000;

struct ValueProperties;
// Operations: 0 lower-bound test, 1 upper-bound test, 2 is-default test, 3 make default.
// Non-zero passes (tests) or succeeds.
using PropertyCallback = int (*)(void* value, int type, int operation, const ValueProperties* props);

struct ValueProperties {
  int32_t min_value = 0;
  int32_t default_value = 0;
  int32_t max_value = 0;
  const char* min_text = nullptr;
  const char* default_text = nullptr;
  const char* max_text = nullptr;
  uint32_t prop_flags = 0;
  PropertyCallback prop_callback = nullptr;
  const char* allowed_letters = nullptr;  // for option_letter_callback
};

// Field kinds.
constexpr int kRecordByte = 0;
constexpr int kRecordInt16 = 1;
constexpr int kRecordInt32 = 2;
constexpr int kRecordInt32Signed = 3;  // may not carry kPropUnsigned
constexpr int kRecordReal = 4;
constexpr int kRecordText = 5;
constexpr int kRecordBytes = 6;
constexpr int kRecordNested = 7;

struct RecordDescriptor;

// One field of a record. repeat > 1 applies the item r times with index j: the field at
// offset + j times its size (a nested record at + j times its record size), the name's
// trailing number increased by j.
struct DescriptorItem {
  int kind;
  size_t offset;
  const char* name;
  const ValueProperties* props;
  size_t size;                       // kinds 5 and 6
  const RecordDescriptor* nested;    // kind 7
  int repeat;
};

struct RecordDescriptor {
  const DescriptorItem* items;
  size_t item_count;
  size_t record_size;
};

// A record callback: direction 1 read / 0 write. A read may pass no buffer and size 0 (a probe).
using RecordCallback = int (*)(int direction, ConfigKey* key, void* buffer, size_t size);

constexpr int32_t kSectionManyRecords = 1;
struct ConfigSection {
  int first_id;
  int id_count;
  int32_t section_flags;
  const char* key_pattern;
  RecordCallback record_callback;
};
constexpr int kConfigSectionCount = 15;
extern const ConfigSection g_config_sections[kConfigSectionCount];

// The record descriptors of the ids in use (for tests and the record callbacks).
extern const RecordDescriptor kSettingsDescriptor;
extern const RecordDescriptor kOperatingDescriptor;
extern const RecordDescriptor kPlotViewDescriptor;
extern const RecordDescriptor kPlotWindowDescriptor;
extern const RecordDescriptor kDeviceSlotsDescriptor;
extern const RecordDescriptor kParameterBlockDescriptor;

int serialize_record(const RecordDescriptor* descriptor, int direction, ConfigKey* key, size_t size,
                     void* record, int index);
int read_config_value(ConfigKey* key, const char* name, int type, void* buffer, size_t size,
                      int message_id, const ValueProperties* props);
void write_config_value(ConfigKey* key, const char* name, int type, const void* value, size_t size,
                        int message_id, const ValueProperties* props);
// direction -1 lower, +1 upper; non-zero when the value passes.
int check_value_bound(const void* value, int type, const ValueProperties* props, int direction);
// Modes: 0 read, 1 write the last level, 2 write and create below the first level, 3 write and
// create every level. Null when a level is missing (and not created) or the path is too long.
ConfigKey* open_key_path(ConfigKey* start, const char* path, int mode, int message_id);
void close_written_key(ConfigKey* key);
std::string indexed_value_name(const char* name, int index);

// Property callbacks of the descriptors.
int zero_or_bound_test(void* value, int type, int operation, const ValueProperties* props);
int power_of_two_test(void* value, int type, int operation, const ValueProperties* props);
int option_letter_callback(void* value, int type, int operation, const ValueProperties* props);

// The raw form of a record (one bytes value), used after the first record of a key.
int raw_record_callback(int direction, ConfigKey* key, void* buffer, size_t size);

// ---- Store ----------------------------------------------------------------------------------

// The directory of the configuration file. Set by the start-up and by tests; when none is set
// the file lives in $XDG_CONFIG_HOME/tracery, else $HOME/.config/tracery.
void set_configuration_directory(const char* directory);
std::string configuration_file_path();

// Loads the configuration on first use, selects the id's section and key name; 1, or 0 for an
// id outside 0..98 (an assertion).
int config_section_of(int id);
void read_next_record(void* buffer, size_t size);
void write_next_record(const void* buffer, size_t size);
void config_get(int id, void* buffer, size_t size);
void config_put(int id, const void* buffer, size_t size);
void flush_configuration();
// The same, never fatal: 0, or -1 when the file could not be written (it keeps what it held; the
// records stay changed in memory).
int try_flush_configuration();
void reset_configuration();
void discard_configuration_changes();
int check_configuration_records();
// External applications: the path's value as text in the same buffer; 0 or -1.
int app_get_config_text(char* path, size_t size);
int app_set_config_text(const char* path, const char* text);
// The position of the last valid '/' of a value path, or -1 when the path is invalid.
int split_value_path(const char* path);
// Name of the environment variable that makes the store keep values equal to their defaults.
inline constexpr const char kStoreAllVariable[] = "TRACERY_CONFIG_STORE_ALL";

// Alerts follow the terminal again, the settings above take their defaults, the configuration
// is forgotten (not written) and the tree's configuration root freed.
void reset_config_store_state();

}  // namespace tracery
