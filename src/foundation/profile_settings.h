#pragma once
// The start-up settings kept in the user's profile file (platform/profile_file.h), which lives
// in the configuration directory as kProfileFileName:
//
//     [tracery]
//     version=1
//     prototype=            the default prototype drawing (read by the start-up)
//     measurement=1         1 imperial defaults, 0 metric defaults
//     settings=NAME         the current entry of the [settings] list
//     message_file=         a message catalogue to use in place of the shipped one
//     message_directory=    the directory of that catalogue
//     saved_value=          one value other parts of the program keep here
//     [settings]
//     NAME=TEXT             the list of named entries and their texts
//     [international]       date, time and number settings (platform/locale_settings.h)
//
// A missing profile is written with the defaults, exclusively (never over a file that appeared
// meanwhile). A damaged one (platform/profile_file.h says what that is) is neither read nor
// rewritten: the defaults are used and the caller reports it. An existing profile is never
// rewritten by the reader; writes of single values go through profile_put_text.
#include <cstddef>
#include <cstdint>

namespace tracery {

inline constexpr const char kProfileFileName[] = "tracery.ini";
inline constexpr const char kProfileMainSection[] = "tracery";
inline constexpr const char kProfileEntrySection[] = "settings";
inline constexpr const char kProfileVersionKey[] = "version";
inline constexpr const char kProfilePrototypeKey[] = "prototype";
inline constexpr const char kProfileMeasurementKey[] = "measurement";
inline constexpr const char kProfileCurrentKey[] = "settings";
inline constexpr const char kProfileMessageFileKey[] = "message_file";
inline constexpr const char kProfileMessageDirectoryKey[] = "message_directory";
inline constexpr const char kProfileSavedValueKey[] = "saved_value";
// The fixed keys of the two default entries, and the name of the program's own settings.
inline constexpr const char kProfileMetricEntry[] = "tracery-metric";
inline constexpr const char kProfileImperialEntry[] = "tracery-imperial";
inline constexpr const char kProfileOwnEntry[] = "tracery";
// What a text setting reads as when the file does not have it.
inline constexpr const char kProfileMissingMarker[] = "*";
// What read_profile_value gives when the profile holds no value.
inline constexpr const char kProfileSavedValueDefault[] = "";

constexpr size_t kProfileNameSize = 64;
constexpr size_t kProfilePathSize = 264;
constexpr size_t kProfileSectionBufferSize = 2048;

struct ProfileEntry {
  char* key;
  char* value;
};

struct ProfileSettings {
  int32_t measurement;                     // the integer setting
  char current_name[kProfileNameSize];     // name of the current entry
  ProfileEntry* entries;
  int32_t entry_count;
  int32_t current_entry;                   // index of the current entry, -1 when none
  char profile_file[kProfilePathSize];     // full path; empty: the default path
  char* message_file;                      // null when empty
  char* message_directory;                 // null when empty
  int file_state;                          // what the file was (platform/profile_file.h)
  int damaged_line;                        // first damaged line of a damaged file
};

// The directory that holds the profile (the configuration directory); "" or null: none.
void set_profile_directory(const char* directory);
// The full path of the profile file in that directory, or "" when none is set.
const char* default_profile_path();

// Reads the settings into the record (see the file's layout above); 1. A missing file is
// written with the defaults first; a damaged or unreadable one gives the defaults and is left
// alone (file_state says so). A current entry name that no entry has adds an entry.
int read_profile_section(ProfileSettings* settings);
// Writes the measurement and the current entry name, with write_entries also every entry, into
// the record's file. 1 written, 0 when a write failed.
int write_profile_settings(const ProfileSettings* settings, int write_entries);
// Makes the default profile at the path (null or "": the default path), exclusively. 1 made; 0
// when a file of that name exists or it cannot be made.
int write_default_profile(const char* path);
// 0 when the measurement or the current entry name is missing from the profile, else 1.
int profile_is_usable(const char* path);
// Frees the entries and the two texts and empties the record's lists.
void free_profile_settings(ProfileSettings* settings);
// Writes the text as the profile's saved value. 1 written, 0 for a null text or a failed write.
int write_profile_value(const char* text);
// The saved value into the buffer (cut to size - 1 bytes); 1 when the profile has one, else
// the default text and 0.
int read_profile_value(char* buffer, size_t size);

void reset_profile_settings_state();

}  // namespace tracery
