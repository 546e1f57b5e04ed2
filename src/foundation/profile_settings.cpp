/*
 * Loads a profile file's settings into a caller-owned ProfileSettings record, filling gaps with
 * defaults that follow the system's date order, and writes them back. A read settles the path
 * first, then measurement, current name and entry list, since each step feeds the next. The texts
 * it allocates belong to the record until free_profile_settings. Two file-wide strings hold the
 * profile directory and the path built from it; the directory has to be set before anything relies
 * on the default path.
 */
#include "foundation/profile_settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "foundation/base_services.h"
#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "platform/profile_file.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kProfileGroup = 647;
constexpr int kMetricTextId = 5;
constexpr int kImperialTextId = 6;
constexpr int kAddedTextId = 7;
constexpr int kOwnTextId = 8;
// The measurement as read when the profile has none; profile_is_usable looks for it.
constexpr int kMeasurementMissing = -1;

std::string g_profile_directory;
std::string g_default_profile_path;

// Text must not be null. The copy includes the terminator and is released with mem_free.
char* new_text(const char* text) {
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(alloc_checked(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

int default_measurement() { return date_order() == 0 ? 1 : 0; }

// Any nonzero measurement counts as imperial. The names built here have to equal the keys of the
// two default entries, or set_default_entries would find no match and a third entry would be
// added.
void default_current_name(int measurement, char* out, size_t size) {
  std::snprintf(out, size, measurement ? "%s-imperial" : "%s-metric", kProfileOwnEntry);
}

const char* path_of(const ProfileSettings* settings) {
  return settings->profile_file[0] ? settings->profile_file : default_profile_path();
}

// The two default entries; the current one is the imperial entry under the month-first date
// order, else the metric one.
void set_default_entries(ProfileSettings* s) {
  // Three slots for two entries: the spare one takes the entry read_profile_section may append.
  s->entries = static_cast<ProfileEntry*>(alloc_checked(3 * sizeof(ProfileEntry)));
  s->entries[0] = {new_text(kProfileMetricEntry), new_text(lookup_message(kProfileGroup, kMetricTextId))};
  s->entries[1] = {new_text(kProfileImperialEntry), new_text(lookup_message(kProfileGroup, kImperialTextId))};
  s->entry_count = 2;
  s->current_entry = -1;
  // The match is on current_name, ignoring case. Any other name leaves -1, which makes the caller
  // append an entry.
  for (int i = 0; i < 2; ++i)
    if (strcasecmp(s->entries[i].key, s->current_name) == 0) s->current_entry = i;
}

// Splits the section's "key=value" texts into entries (room for one more).
void take_entries(ProfileSettings* s, const char* section, size_t used) {
  // Counting terminators gives an upper bound on the entries: "a=1" and "b=2", each with its
  // terminator, give 2 and so 3 slots. Texts without "=" are skipped later and leave slots unused.
  int lines = 0;
  for (size_t i = 0; i < used; ++i)
    if (section[i] == '\0') ++lines;
  s->entries = static_cast<ProfileEntry*>(alloc_checked(static_cast<size_t>(lines + 1) * sizeof(ProfileEntry)));
  s->entry_count = 0;
  for (const char* line = section; *line && line < section + used; line += std::strlen(line) + 1) {
    const char* equals = std::strchr(line, '=');
    if (!equals) continue;
    // The key ends at the first "=", so "a=b=c" gives key "a" and value "b=c".
    std::string key(line, static_cast<size_t>(equals - line));
    const char* value = equals + 1;
    while (*value == ' ' || *value == '\t') ++value;
    ProfileEntry& entry = s->entries[s->entry_count];
    entry.key = new_text(key.c_str());
    entry.value = new_text(value);
    // With duplicate keys the first match stays current, though each duplicate is still kept as an
    // entry.
    if (s->current_entry < 0 && strcasecmp(entry.key, s->current_name) == 0) s->current_entry = s->entry_count;
    ++s->entry_count;
  }
}

// Null stands for an unreadable file, a missing key and an empty value alike; otherwise the caller
// owns the text.
char* optional_text(const char* path, const char* key, bool readable) {
  if (!readable) return nullptr;
  char text[kProfileSectionBufferSize];
  profile_get_text(path, kProfileMainSection, key, "", text, sizeof text);
  return text[0] ? new_text(text) : nullptr;
}

// Measurement and current name both come from date_order, so they agree: order 0 gives
// measurement=1 and settings=tracery-imperial.
std::string default_profile_text() {
  const int measurement = default_measurement();
  char current[kProfileNameSize];
  std::snprintf(current, sizeof current, "%s", date_order() == 0 ? kProfileImperialEntry : kProfileMetricEntry);
  std::string text = std::string("[") + kProfileMainSection + "]\n";
  text += std::string(kProfileVersionKey) + "=1\n";
  text += std::string(kProfilePrototypeKey) + "=\n";
  text += std::string(kProfileMeasurementKey) + "=" + std::to_string(measurement) + "\n";
  text += std::string(kProfileCurrentKey) + "=" + current + "\n";
  text += std::string(kProfileMessageFileKey) + "=\n";
  text += std::string(kProfileMessageDirectoryKey) + "=\n";
  text += std::string("\n[") + kProfileEntrySection + "]\n";
  text += std::string(kProfileMetricEntry) + "=" + lookup_message(kProfileGroup, kMetricTextId) + "\n";
  text += std::string(kProfileImperialEntry) + "=" + lookup_message(kProfileGroup, kImperialTextId) + "\n";
  return text;
}

}  // namespace

void set_profile_directory(const char* directory) {
  g_profile_directory = directory ? directory : "";
  // An empty directory must give an empty path, not "/tracery.ini", because callers test for
  // emptiness. Assigning here can invalidate pointers default_profile_path returned earlier.
  g_default_profile_path = g_profile_directory.empty() ? std::string() : g_profile_directory + "/" + kProfileFileName;
}

const char* default_profile_path() { return g_default_profile_path.c_str(); }

// The record's profile_file must be initialised on entry. The list and text pointers are
// overwritten without being freed, so a record already filled goes through free_profile_settings
// first.
int read_profile_section(ProfileSettings* s) {
  TR_ASSERT(s != nullptr);
  if (!s) return 0;
  if (!s->profile_file[0]) copy_text_bounded(s->profile_file, default_profile_path(), kProfilePathSize - 1);
  s->entries = nullptr;
  s->entry_count = 0;
  s->current_entry = -1;
  s->message_file = nullptr;
  s->message_directory = nullptr;
  const char* path = s->profile_file;

  ProfileCheck check = check_profile_file(path);
  if (check.state == kProfileMissing && path[0]) {
    write_default_profile(path);
    // Checked again because creation can fail or another file may have appeared; file_state then
    // describes what is there now, and a freshly made profile no longer reports as missing.
    check = check_profile_file(path);
  }
  s->file_state = check.state;
  s->damaged_line = check.line;
  // Only a readable file is read; the defaults stand for the rest.
  const bool readable = check.state == kProfileReadable;

  // Read before the name, whose fallback depends on it: measurement=0 without a settings key gives
  // tracery-metric, even under the month-first date order.
  s->measurement = readable ? profile_get_int(path, kProfileMainSection, kProfileMeasurementKey, default_measurement())
                            : default_measurement();
  char fallback[kProfileNameSize];
  default_current_name(s->measurement, fallback, sizeof fallback);
  if (readable) profile_get_text(path, kProfileMainSection, kProfileCurrentKey, fallback, s->current_name, kProfileNameSize);
  else copy_text_bounded(s->current_name, fallback, kProfileNameSize - 1);
  // Catches a settings key that is present but empty.
  if (!s->current_name[0]) copy_text_bounded(s->current_name, fallback, kProfileNameSize - 1);

  char section[kProfileSectionBufferSize];
  const size_t used = readable ? profile_get_section(path, kProfileEntrySection, section, sizeof section) : 0;
  if (used > 0) {
    take_entries(s, section, used);
  } else {
    set_default_entries(s);
  }
  if (s->current_entry < 0) {
    // The current entry name is kept: an entry of that name is added.
    const bool own = strcasecmp(s->current_name, kProfileOwnEntry) == 0;
    if (s->entry_count == 0 && !s->entries) s->entries = static_cast<ProfileEntry*>(alloc_checked(sizeof(ProfileEntry)));
    s->entries[s->entry_count] = {new_text(s->current_name),
                                  new_text(lookup_message(kProfileGroup, own ? kOwnTextId : kAddedTextId))};
    // The new entry's index is the old count: the name "mine" beside the two defaults gets index
    // 2, and the count becomes 3.
    s->current_entry = s->entry_count++;
  }
  TR_ASSERT(s->current_entry >= 0 && s->current_entry < s->entry_count);
  s->message_file = optional_text(path, kProfileMessageFileKey, readable);
  s->message_directory = optional_text(path, kProfileMessageDirectoryKey, readable);
  return 1;
}

// Stops at the first failed write, leaving earlier values in the file. The name comes from
// current_name, so changing current_entry alone has no effect here.
int write_profile_settings(const ProfileSettings* s, int write_entries) {
  if (!s) return 0;
  const char* path = path_of(s);
  const std::string measurement = std::to_string(s->measurement);
  if (!profile_put_text(path, kProfileMainSection, kProfileMeasurementKey, measurement.c_str())) return 0;
  if (!profile_put_text(path, kProfileMainSection, kProfileCurrentKey, s->current_name)) return 0;
  if (write_entries)
    for (int i = 0; i < s->entry_count; ++i)
      if (!profile_put_text(path, kProfileEntrySection, s->entries[i].key, s->entries[i].value)) return 0;
  return 1;
}

int write_default_profile(const char* path) {
  const char* target = path && *path ? path : default_profile_path();
  if (!target[0]) return 0;
  return profile_create(target, default_profile_text().c_str());
}

int profile_is_usable(const char* path) {
  // The fallback doubles as the sign of absence, so a stored -1 also counts as missing, as does a
  // stored "*" for the name below.
  if (profile_get_int(path, kProfileMainSection, kProfileMeasurementKey, kMeasurementMissing) == kMeasurementMissing)
    return 0;
  char name[kProfileNameSize];
  profile_get_text(path, kProfileMainSection, kProfileCurrentKey, kProfileMissingMarker, name, sizeof name);
  return std::strcmp(name, kProfileMissingMarker) != 0;
}

// The path, name and measurement stay, so the same record can be read again from the same file.
void free_profile_settings(ProfileSettings* s) {
  if (!s) return;
  for (int i = 0; i < s->entry_count; ++i) {
    mem_free(s->entries[i].key);
    mem_free(s->entries[i].value);
  }
  mem_free(s->entries);
  s->entries = nullptr;
  s->entry_count = 0;
  s->current_entry = -1;
  mem_free(s->message_file);
  mem_free(s->message_directory);
  s->message_file = nullptr;
  s->message_directory = nullptr;
}

// Goes to the default profile, whatever file a ProfileSettings record names.
int write_profile_value(const char* text) {
  if (!text) return 0;
  return profile_put_text(default_profile_path(), kProfileMainSection, kProfileSavedValueKey, text);
}

int read_profile_value(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  // A stored "*" counts as no value, so writing that text reads back as the default with 0.
  if (profile_find_text(default_profile_path(), kProfileMainSection, kProfileSavedValueKey, buffer, size) &&
      std::strcmp(buffer, kProfileMissingMarker) != 0)
    return 1;
  copy_text_bounded(buffer, kProfileSavedValueDefault, size - 1);
  return 0;
}

// Afterwards the default path is empty, and write_default_profile without a path returns 0 until a
// directory is set again.
void reset_profile_settings_state() {
  g_profile_directory.clear();
  g_default_profile_path.clear();
}
TR_REGISTER_STATE_RESET(reset_profile_settings_state, kResetRankFoundation)

}  // namespace tracery
