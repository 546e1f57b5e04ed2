#pragma once
// The operating parameters and their numbered console menu: beep, default prototype drawing,
// a second file name, the support and temporary directories, a four-character setting, the
// automatic save (interval and file), the installed item, three configuration bits, the login
// name and file locking. They are configuration record 3 (2,088 bytes, little-endian fields).
// The configuration dialogue (CONFIG's item 7) runs the menu through run_configuration_menu.
#include <cstddef>
#include <cstdint>

namespace tracery {

constexpr size_t kPrototypeFieldSize = 261;
constexpr size_t kShortFieldSize = 64;
constexpr size_t kFourSettingSize = 5;
constexpr size_t kLoginNameSize = 31;  // 30 characters
constexpr int kAutosaveMinutesLimit = 600;
constexpr int kInstalledItemLimit = 30;
// Bits of the configuration bit word the menu edits.
constexpr uint32_t kConfigBitRestart = 0x04;
constexpr uint32_t kConfigBit08 = 0x08;
constexpr uint32_t kConfigBit10 = 0x10;
// The answer that clears the login name, and the extension given to an automatic-save name
// that has none.
inline constexpr char kClearLoginAnswer[] = ".";
inline constexpr char kAutosaveExtension[] = ".asv";

struct OperatingParameters {
  int16_t beep = 1;
  char prototype[kPrototypeFieldSize] = {};
  char second_file[kShortFieldSize] = {};
  char support_directory[kShortFieldSize] = {};
  char temp_directory[kShortFieldSize] = {};
  char four_setting[kFourSettingSize] = {};
  int16_t autosave_minutes = 0;
  char autosave_name[kShortFieldSize] = {};
  int16_t installed_item = -1;  // -1 none
  uint32_t config_bits = 0;
  char login_name[kLoginNameSize] = {};
  int16_t locking = 1;
  double display_aspect = 1.0;
  double aspect_width = 0.0;
  double aspect_height = 0.0;
};
extern OperatingParameters g_operating_parameters;
// Set when a change needs the device set-up started again (login name, locking, bit 0x04).
extern int g_config_changed;
// Set when an item of the menu was changed: the record is to be stored.
extern int g_operating_parameters_changed;

// The record's byte layout (configuration id 3).
void encode_operating_parameters(const OperatingParameters& p, unsigned char* record, size_t size);
void decode_operating_parameters(const unsigned char* record, size_t size, OperatingParameters* p);

// Requests: 1 loads the record from the configuration store (and puts the interval, beep and
// locking into effect); 2 prints message 58:114 with the installed item; 3 runs the menu; 4
// stores the record. For 3: 1 when an item was changed, else 0.
int run_configuration_menu(int request);

// The menu's editors (also the device configuration's). Each: 0 done (changed or kept), -1
// cancelled.
int ask_config_file_name(const char* prompt, char* buffer, const char* default_extension, size_t size,
                         int completion_flags, const char* const* allowed_words);
int ask_config_directory(const char* prompt, char* buffer, size_t size, const char* default_text);
int enter_login_name(int flag);
int ask_locking(int flag);
int choose_installed_item();
void set_default_dialog_text_1();
void set_default_dialog_text_2();
// The two default texts the functions above set (messages 58:118 and 58:119).
extern char g_default_dialog_text_1[kShortFieldSize];
extern char g_default_dialog_text_2[kShortFieldSize];
// request 3: measures the display's aspect (reset sets it back to 1.0 first). Other requests do
// nothing. 0, or -1 when cancelled.
int calibrate_display_aspect(int request, int reset);
// The installed items of the platform (up to 30 names; none here by default). Tests install
// their own list.
using InstalledItemLister = int (*)(const char** names, int limit);
InstalledItemLister set_installed_item_lister(InstalledItemLister lister);
// A leading "~/" (or "~user/") of a file name becomes the home directory (HOME; removed when
// HOME is unset).
void expand_home_directory(char* name, size_t size);
// Accepted when a probe file can be made there (and is removed).
int validate_temp_directory(const char* directory);

void reset_operating_parameters_state();

}  // namespace tracery
