#pragma once
// The configuration item tree: every configuration text file held in memory as a hierarchy of
// named keys that carry typed, named values. Keys and values are opened shared (readers) or
// exclusive (one writer); keys may be links to other keys; every key carries a change mark, and
// each file root loads, reloads and saves its file. The environment settings live here too:
// get_environment_setting answers from the settings file first, then from the process
// environment.
//
// The text forms of the values (integers, reals, byte strings) and the reader and writer of the
// configuration text are part of this unit, so that the file and the tree always agree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tracery {

// Value types.
constexpr int kConfigText = 1;
constexpr int kConfigInteger = 2;
constexpr int kConfigBytes = 3;
constexpr int kConfigReal = 4;
constexpr int kConfigEmpty = 15;

// Key flags.
constexpr int32_t kKeyVolatile = 0x1;      // never written; keys and values below are volatile
constexpr int32_t kKeyLink = 0x2;          // a link: target names the key it stands for
constexpr int32_t kKeyRoot = 0x4;
constexpr int32_t kKeyModified = 0x10;     // changed since the last save (unseen during a reload)
constexpr int32_t kKeyFileReadOnly = 0x20; // a file root whose file has not been written yet

// Value flags (the type is in bits 0..3).
constexpr int32_t kValueTypeMask = 0xF;
constexpr int32_t kValueVolatile = 0x40;
constexpr int32_t kValueUnseen = 0x80;     // during a reload: not yet named by the file

// Results of the tree operations.
constexpr int kTreeSaveReopen = -7;
constexpr int kTreeReloadDelete = -8;
constexpr int kTreeSaveWrite = -9;
constexpr int kTreeSaveKey = -10;
constexpr int kTreeNoSubkey = -19;
constexpr int kTreeSubkeyBusy = -20;
constexpr int kTreeParse = -29;
constexpr int kTreeLoadOpen = -30;
constexpr int kTreeRootExists = -39;
constexpr int kTreeRootFile = -40;
constexpr int kTreeKeyOutOfMemory = -49;
constexpr int kTreeKeyExists = -50;
constexpr int kTreeDeleteRoot = -68;
constexpr int kTreeDeleteLinked = -69;
constexpr int kTreeDeleteBusy = -70;
constexpr int kTreeEnumKeyBusy = -79;
constexpr int kTreeNoKeyIndex = -80;
constexpr int kTreeNoValue = -89;
constexpr int kTreeValueBusy = -90;
constexpr int kTreeValueOutOfMemory = -99;
constexpr int kTreeValueExists = -100;
constexpr int kTreeBufferTooSmall = -110;
constexpr int kTreeConvert = -120;
constexpr int kTreeSetOutOfMemory = -130;
constexpr int kTreeEnumValueBusy = -139;
constexpr int kTreeNoValueIndex = -140;

struct ConfigValue;

struct ConfigKey {
  int32_t key_flags = 0;
  int16_t key_lock = 0;  // 0 free, n > 0 readers, -1 one writer
  std::string key_name;
  int32_t link_count = 0;   // links pointing here
  ConfigKey* parent = nullptr;
  ConfigKey* target = nullptr;  // for a link
  std::vector<ConfigKey*> subkeys;    // in order of creation (file order)
  std::vector<ConfigValue*> values;   // in file order
  // File roots only.
  std::string file_name;
  int file_existed = 0;  // the file was there when the root was opened
};

struct ConfigValue {
  std::string value_name;
  int32_t value_flags = 0;
  int16_t value_lock = 0;
  ConfigKey* owner = nullptr;
  // Text: the characters and their end byte; integer: 4 bytes; bytes: the bytes; real: 8 bytes;
  // empty: nothing. Held in memory only, never written as such.
  std::vector<uint8_t> data;
};

// The anchor of the tree: its subkeys are the top-level links (the environment settings, the
// configuration and its preserved section); the other roots are listed in g_tree_roots.
extern ConfigKey g_tree_anchor;
extern std::vector<ConfigKey*> g_tree_roots;
extern int g_tree_state;     // 0 not started, 1 ready, 2 being freed
extern int g_settings_state; // 0 not started, 1 starting, 2 tree ready, 3 settings loaded, 4 stopped

// Makes the tree ready (state 1) when it is not yet; every operation below needs it.
void ensure_config_tree();

// ---- Roots and files --------------------------------------------------------------------

// A root for the file (null: a volatile root without a file). The file is created empty when it
// does not exist. 0; kTreeRootExists; kTreeRootFile when it can be neither read nor created.
int open_file_root(const char* file_name, ConfigKey** root);
// Parses the file into the key. 0; kTreeLoadOpen; kTreeParse.
int load_file_into_key(const char* file_name, ConfigKey* key, int volatile_flag);
// Parses configuration text held in memory into the key (the reader of the file loads).
int parse_config_text(const char* data, size_t size, ConfigKey* key, int volatile_flag);
// Reads the root's file again: what the file no longer holds is deleted. 0; kTreeReloadDelete;
// kTreeLoadOpen; kTreeParse.
int reload_file_root(ConfigKey* root);
// Writes the root's file when anything changed: into a new file beside it, then the old file
// becomes the backup (name with the backup extension) and the new one takes its name.
// 0; kTreeSaveReopen; kTreeSaveWrite; kTreeSaveKey. A failed save keeps the tree and its marks
// and leaves the file as it was.
int save_file_root(ConfigKey* root);
// 0 save / 1 reload every root with a file; the first non-zero result.
int for_each_file_root(int operation);
// The backup name of a file name ("" when the name has the backup extension already).
std::string config_backup_name(const std::string& file_name);
// Frees a root with its keys and values (the links to it must be gone).
void free_root(ConfigKey* root);

// ---- Keys ---------------------------------------------------------------------------------

int open_subkey(ConfigKey* key, const char* name, ConfigKey** subkey, int write);
int create_subkey(ConfigKey* key, const char* name, int volatile_flag, ConfigKey** subkey,
                  int write);
int link_key(ConfigKey* target, ConfigKey* parent, const char* name);
int delete_key(ConfigKey* key);
int release_key(ConfigKey* key);
// A null key enumerates the anchor (index 0) and then the roots.
int enum_subkey(ConfigKey* key, int index, char* name, size_t* size, ConfigKey** subkey, int write);
int get_key_name(ConfigKey* key, char* out, size_t* size);
// The key a link stands for (the key itself when it is none).
ConfigKey* resolve_link(ConfigKey* key);
// Deletes every subkey and value of a key (the open ones are skipped); 0 when all went.
int empty_key(ConfigKey* key);
// Non-zero when the key or a key below it (outside volatile keys) is marked modified.
int key_tree_modified(ConfigKey* key);

// ---- Values -------------------------------------------------------------------------------

int open_value(ConfigKey* key, const char* name, ConfigValue** value, int write);
int add_value(ConfigKey* key, const char* name, int type, const void* data, size_t size,
              int volatile_flag, ConfigValue** value, int write);
int delete_value(ConfigValue* value);
int release_value(ConfigValue* value);
// Copies the value's data (text with its end byte, 4-byte integer, the bytes, 8-byte real);
// with out null only the size is given. kTreeBufferTooSmall sets size to the size needed.
int get_value(ConfigValue* value, int* type, void* out, size_t* size);
int convert_value(ConfigValue* value, int type);
int set_value(ConfigValue* value, int type, const void* data, size_t size);
int enum_value(ConfigKey* key, int index, char* name, size_t* size, ConfigValue** value, int write);

// Depth-first walk; links are not entered. Pre-order (order 0): the callback returns 1 to go on,
// 0 to skip the key's subtree, -1 to stop. Post-order (1): after the subtree, 1 or -1. 1 when the
// walk ended, 0 when the callback stopped it.
using KeyWalkCallback = int (*)(ConfigKey* key, void* context);
int walk_keys(ConfigKey* start, int order, KeyWalkCallback callback, void* context);

// A diagnostic listing of a key: its flags, its values (at most 20 bytes of a byte value) and,
// indented by two, its subkeys.
void dump_key(ConfigKey* key, int indent);

// ---- Text forms ---------------------------------------------------------------------------

std::string format_integer_text(int32_t value);
int parse_integer_text(const char* text, int32_t* value);  // 1 when the whole text is a number
std::string format_real_text(double value);
int parse_real_text(const char* text, double* value);
std::string encode_bytes_text(const uint8_t* data, size_t size);
int decode_bytes_text(const char* text, std::vector<uint8_t>* out);
// The text form of a value of any type (as written to the file).
std::string value_text_form(const ConfigValue* value);

// ---- Environment settings -----------------------------------------------------------------

// Directories tried for the settings file before the fixed ones; set by the start-up.
extern const char* g_settings_program_directory;
extern const char* g_settings_support_directory;
// Starts the tree and loads the environment settings file (once).
void start_configuration_tree();
void stop_configuration_tree();
// A setting's text (settings file first, then the process environment), valid until the next
// call; null when neither has it.
const char* get_environment_setting(const char* name);

// Frees the whole tree and puts the state back as at start-up.
void reset_config_tree_state();

}  // namespace tracery
