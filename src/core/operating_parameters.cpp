/*
 * Holds the operating parameters in memory, edits them by console questions and converts them to
 * and from a fixed-size configuration record. run_configuration_menu is the way in: request 1
 * loads the record and puts it into effect, 2 reports the installed item, 3 runs the menu and 4
 * saves. Menu items change g_operating_parameters in place, so an edit holds for the session at
 * once but reaches the configuration store only through request 4. Load before editing, or the
 * menu starts from the defaults and a later save replaces the stored values with them. The
 * question functions share g_input_buffer and return 0 when answered or left as it was, -1 when
 * cancelled.
 */
#include "core/operating_parameters.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/console_input.h"
#include "core/drawing_file_check.h"
#include "core/message_text.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/file_search.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/file_streams.h"
#include "platform/reports.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

OperatingParameters g_operating_parameters;
// Set when the restart bit, the login name or the locking answer differs from before. Saving does
// not clear it, unlike g_operating_parameters_changed; here only the state reset does.
int g_config_changed = 0;
// Set after each completed menu item, even one whose value was merely confirmed, and cleared once
// request 4 has handed the record to the store.
int g_operating_parameters_changed = 0;
char g_default_dialog_text_1[kShortFieldSize] = {};
char g_default_dialog_text_2[kShortFieldSize] = {};

namespace {

constexpr int kGroup = 58;
constexpr int kInvalidAnswerGroup = 60;
constexpr int kLastItem = 13;
// This platform is not of kind 3: item 13 (configuration bit 0x04) is offered.
constexpr int kPlatformKind = 1;
// Answers accepted without the file name check. The list must end in a null pointer, which is
// where the loop in ask_config_file_name stops.
const char* const kNoPrototypeWords[] = {".", nullptr};
const char* const kNoFileWords[] = {".", nullptr};
constexpr char kPrototypeExtension[] = "trd";

// Stands in while no lister is installed: it reports zero items, so choose_installed_item stores
// -1 and asks nothing.
int none_installed(const char**, int) { return 0; }
InstalledItemLister g_lister = none_installed;

const char* text(int id) { return lookup_message(kGroup, id); }

void say(int id) { print_message("%s\n", text(id)); }

// "prompt <value>: " as the catalogue's format gives it: the prompt's own %s takes the value.
void show_value_prompt(const char* prompt, const char* value) {
  // The finished text goes through "%s" because the value is typed by the user: a percent sign in
  // a path must not be read as a format.
  print_message("%s", substitute_message_args(prompt, {value ? value : ""}).c_str());
}

// A yes/no answer on the console: 1 yes, 0 no, -1 cancelled. An empty answer takes the default.
int console_yes_no(const char* question, int default_answer) {
  for (;;) {
    print_message("%s<%s>: ", question, default_answer ? "Y" : "N");
    const int n = read_console_answer();
    // Tested before the length, so a cancelled read is not taken for an empty answer that accepts
    // the default.
    if (console_cancelled()) return -1;
    if (n == 0) return default_answer ? 1 : 0;
    const char c = g_input_buffer[0];
    if (c == 'y' || c == 'Y') return 1;
    if (c == 'n' || c == 'N') return 0;
    print_message("%s\n", lookup_message(kInvalidAnswerGroup, 1));
    signal_invalid_input();
  }
}

// Changes the one bit and leaves the others alone; the bit's present state is the default, and a
// cancel returns before anything is written.
int edit_bit(int id, uint32_t bit) {
  const int answer = console_yes_no(text(id), (g_operating_parameters.config_bits & bit) ? 1 : 0);
  if (answer < 0) return -1;
  if (answer) g_operating_parameters.config_bits |= bit;
  else g_operating_parameters.config_bits &= ~bit;
  return 0;
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool equal_ignoring_case(const char* a, const char* b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  // The loop ends at the shorter text, so both must end together: "ab" against "abc" compares the
  // terminator with 'c' and fails.
  return *a == *b;
}

// The last dot counts only after the last slash and with something behind it: "plan.trd" has an
// extension, "v1.2/plan" and "plan." have none.
bool has_extension(const char* name) {
  const char* slash = std::strrchr(name, '/');
  const char* dot = std::strrchr(name, '.');
  return dot && (!slash || dot > slash) && dot[1];
}

// Field writers of the record.
void put16(unsigned char* r, size_t at, int16_t v) {
  // Numbers are stored low byte first by shifting, so the record does not depend on the byte order
  // of the machine. The value -1 becomes FF FF, and get16 turns that back into -1.
  r[at] = static_cast<unsigned char>(v & 0xff);
  r[at + 1] = static_cast<unsigned char>((static_cast<uint16_t>(v) >> 8) & 0xff);
}
int16_t get16(const unsigned char* r, size_t at) { return static_cast<int16_t>(r[at] | r[at + 1] << 8); }
void put32(unsigned char* r, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) r[at + k] = static_cast<unsigned char>(v >> (8 * k));
}
uint32_t get32(const unsigned char* r, size_t at) {
  uint32_t v = 0;
  // The byte is widened to unsigned before the shift; as a plain int, a high byte of 0x80 or more
  // would be shifted into the sign bit.
  for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(r[at + k]) << (8 * k);
  return v;
}
void put_real(unsigned char* r, size_t at, double v) {
  uint64_t bits;
  // Copies the bit pattern instead of converting the value, so a real comes back exactly as it was
  // saved.
  std::memcpy(&bits, &v, sizeof bits);
  for (int k = 0; k < 8; ++k) r[at + k] = static_cast<unsigned char>(bits >> (8 * k));
}
double get_real(const unsigned char* r, size_t at) {
  uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) bits |= static_cast<uint64_t>(r[at + k]) << (8 * k);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
void put_text(unsigned char* r, size_t at, const char* text, size_t field) {
  // Clearing the whole field first leaves no bytes of an older text behind the new one, and
  // copying at most field - 1 bytes keeps the last byte zero.
  std::memset(r + at, 0, field);
  std::memcpy(r + at, text, strnlen(text, field - 1));
}
void get_text(const unsigned char* r, size_t at, char* text, size_t field) {
  std::memcpy(text, r + at, field);
  text[field - 1] = '\0';  // a damaged record still gives a terminated text
}

// Offsets of the record's fields.
constexpr size_t kBeepAt = 0;
// Each offset is the previous one plus that field's size, so resizing, inserting or reordering a
// field moves all that follow it, and records already stored would then be misread.
constexpr size_t kPrototypeAt = 2;
constexpr size_t kSecondFileAt = kPrototypeAt + kPrototypeFieldSize;
constexpr size_t kSupportAt = kSecondFileAt + kShortFieldSize;
constexpr size_t kTempAt = kSupportAt + kShortFieldSize;
constexpr size_t kFourAt = kTempAt + kShortFieldSize;
constexpr size_t kAutosaveAt = kFourAt + kFourSettingSize;
constexpr size_t kAutosaveNameAt = kAutosaveAt + 2;
constexpr size_t kInstalledAt = kAutosaveNameAt + kShortFieldSize;
constexpr size_t kBitsAt = kInstalledAt + 2;
constexpr size_t kLoginAt = kBitsAt + 4;
constexpr size_t kLockingAt = kLoginAt + kLoginNameSize;
constexpr size_t kAspectAt = kLockingAt + 2;
// The 24 bytes are three reals of 8 bytes each: the display aspect, then the width and height it
// was calibrated with.
constexpr size_t kRecordEnd = kAspectAt + 24;
// The record's flag byte at its end: set once the record was written (a record of zeros is none).
constexpr size_t kWrittenAt = kOperatingRecordSize - 1;
// Fails the build when the fields grow into the flag byte, where field data could pass for the
// mark of a written record.
static_assert(kRecordEnd < kWrittenAt);

// Copies the parameters that other modules read from their own variables. Loading needs this step,
// because decoding fills only g_operating_parameters.
void put_into_effect() {
  g_beep_enabled = g_operating_parameters.beep ? 1 : 0;
  g_autosave_minutes = g_operating_parameters.autosave_minutes;
  apply_stored_file_locking(g_operating_parameters.locking);
}

// Asks for the minutes and then, unless they are 0, for the autosave file name. The minutes take
// effect as soon as they are accepted, so cancelling at the name keeps the new interval.
int edit_autosave() {
  OperatingParameters& p = g_operating_parameters;
  for (;;) {
    const std::string current = std::to_string(p.autosave_minutes);
    print_message("%s", format_message_text(kGroup, 23, {"1", "600", current.c_str()}).c_str());
    const int n = read_console_answer();
    if (console_cancelled()) return -1;
    if (n == 0) break;
    // An answer that begins with a control character counts as a cancel.
    if (static_cast<unsigned char>(g_input_buffer[0]) < 0x20) return -1;
    char* end = nullptr;
    const long v = std::strtol(g_input_buffer, &end, 10);
    // The whole answer must be a number: "15" passes, while "15m" stops at the 'm' and is asked
    // again.
    if (end == g_input_buffer || *end) {
      print_message("%s\n", lookup_message(kInvalidAnswerGroup, 1));
      continue;
    }
    if (v < 0 || v > kAutosaveMinutesLimit) {
      say(24);
      continue;
    }
    p.autosave_minutes = static_cast<int16_t>(v);
    g_autosave_minutes = p.autosave_minutes;
    break;
  }
  // Zero minutes means no autosave, so the file name is not asked and the stored one stays.
  if (p.autosave_minutes == 0) return 0;
  if (ask_config_file_name(text(25), p.autosave_name, kAutosaveExtension + 1, kShortFieldSize, 1, nullptr) < 0)
    return -1;
  // ask_config_file_name checks a name with its extension added but stores it as typed, so the
  // extension is appended to the stored name here.
  if (p.autosave_name[0] && !has_extension(p.autosave_name) && std::strlen(p.autosave_name) < 59)
    std::strcat(p.autosave_name, kAutosaveExtension);
  return 0;
}

// Runs one menu item: 0 returns to the menu, -1 ends it. bits_at_entry holds the configuration
// bits from just before the menu was shown and serves only the restart item.
int run_item(int item, uint32_t bits_at_entry) {
  OperatingParameters& p = g_operating_parameters;
  switch (item) {
    case 1: {
      const int answer = console_yes_no(text(105), p.beep);
      if (answer < 0) return -1;
      p.beep = static_cast<int16_t>(answer);
      g_beep_enabled = answer;
      return 0;
    }
    case 2:
      return ask_config_file_name(text(14), p.prototype, kPrototypeExtension, kPrototypeFieldSize, 0, kNoPrototypeWords);
    case 3:
      return ask_config_file_name(text(15), p.second_file, nullptr, kShortFieldSize, 17, kNoFileWords);
    case 4:
      print_message("%s\n", format_message_text(kGroup, 16, {lookup_message(1, 1)}).c_str());
      return ask_config_directory(text(17), p.support_directory, kShortFieldSize, nullptr);
    case 5: {
      if (ask_config_directory(text(18), p.temp_directory, kShortFieldSize, text(19)) < 0) return -1;
      if (equal_ignoring_case(p.temp_directory, text(20))) p.temp_directory[0] = '\0';
      // The default word is no path and is not probed. A directory that fails the probe is
      // reported and cleared, yet the item counts as completed and the menu goes on.
      if (p.temp_directory[0] && !equal_ignoring_case(p.temp_directory, text(19)) &&
          !validate_temp_directory(p.temp_directory)) {
        print_message("%s\n", lookup_message(kInvalidAnswerGroup, 1));
        p.temp_directory[0] = '\0';
      }
      return 0;
    }
    case 6:
      say(21);
      return ask_config_file_name(text(22), p.four_setting, nullptr, kFourSettingSize, 1, nullptr);
    case 7:
      return edit_autosave();
    case 8:
      return choose_installed_item();
    case 9:
      return edit_bit(28, kConfigBit08);
    case 10:
      return edit_bit(26, kConfigBit10);
    case 11:
      return enter_login_name(0);
    case 12:
      return ask_locking(0);
    case 13: {
      if (edit_bit(121, kConfigBitRestart) < 0) return -1;
      // The comparison covers one pass of the menu. Switching the bit on and, in a later pass, off
      // again still leaves g_config_changed set.
      if ((p.config_bits & kConfigBitRestart) != (bits_at_entry & kConfigBitRestart)) g_config_changed = 1;
      return 0;
    }
    default:
      return 0;
  }
}

// Shows the menu until 0, an empty answer or a cancel. The result is 1 when at least one item was
// completed, so a cancel in a later item does not undo that.
int run_menu() {
  int changed = 0;
  for (;;) {
    // Taken anew in each pass, before the item can change the bits.
    const uint32_t bits_at_entry = g_operating_parameters.config_bits;
    say(1);
    say(2);
    for (int id = 5; id <= 8; ++id) say(id);
    if (kPlatformKind != 3) say(120);
    print_message("%s", text(11));
    int item = 0;
    const int n = read_console_answer();
    if (console_cancelled() || n == 0) break;
    char* end = nullptr;
    const long v = std::strtol(g_input_buffer, &end, 10);
    if (end == g_input_buffer || *end) {
      print_message("%s\n", lookup_message(kInvalidAnswerGroup, 1));
      signal_invalid_input();
      continue;
    }
    item = static_cast<int>(v);
    if (item == 0) break;
    if (item < 0 || item > (kPlatformKind != 3 ? kLastItem : kLastItem - 1)) {
      print_message("%s\n", lookup_message(kInvalidAnswerGroup, 1));
      continue;
    }
    // A cancelled item leaves the whole menu, without being marked as a change.
    if (run_item(item, bits_at_entry) < 0) break;
    changed = 1;
    g_operating_parameters_changed = 1;
  }
  return changed;
}

}  // namespace

// Fills a record of kOperatingRecordSize bytes; a null or smaller buffer is left untouched. Bytes
// between the last field and the flag are zero, so equal parameters give equal records.
void encode_operating_parameters(const OperatingParameters& p, unsigned char* r, size_t size) {
  if (!r || size < kOperatingRecordSize) return;
  std::memset(r, 0, kOperatingRecordSize);
  put16(r, kBeepAt, p.beep);
  put_text(r, kPrototypeAt, p.prototype, kPrototypeFieldSize);
  put_text(r, kSecondFileAt, p.second_file, kShortFieldSize);
  put_text(r, kSupportAt, p.support_directory, kShortFieldSize);
  put_text(r, kTempAt, p.temp_directory, kShortFieldSize);
  put_text(r, kFourAt, p.four_setting, kFourSettingSize);
  put16(r, kAutosaveAt, p.autosave_minutes);
  put_text(r, kAutosaveNameAt, p.autosave_name, kShortFieldSize);
  put16(r, kInstalledAt, p.installed_item);
  put32(r, kBitsAt, p.config_bits);
  put_text(r, kLoginAt, p.login_name, kLoginNameSize);
  put16(r, kLockingAt, p.locking);
  put_real(r, kAspectAt, p.display_aspect);
  put_real(r, kAspectAt + 8, p.aspect_width);
  put_real(r, kAspectAt + 16, p.aspect_height);
  r[kWrittenAt] = 1;
}

// Reads what encode_operating_parameters wrote. A short buffer leaves *p as it was, while a full
// one without the written flag gives the defaults. Numbers out of range are replaced one by one,
// so one damaged field does not discard the others.
void decode_operating_parameters(const unsigned char* r, size_t size, OperatingParameters* p) {
  if (!r || !p || size < kOperatingRecordSize) return;
  *p = OperatingParameters{};
  if (r[kWrittenAt] != 1) return;  // never written: the defaults
  p->beep = get16(r, kBeepAt) ? 1 : 0;
  get_text(r, kPrototypeAt, p->prototype, kPrototypeFieldSize);
  get_text(r, kSecondFileAt, p->second_file, kShortFieldSize);
  get_text(r, kSupportAt, p->support_directory, kShortFieldSize);
  get_text(r, kTempAt, p->temp_directory, kShortFieldSize);
  get_text(r, kFourAt, p->four_setting, kFourSettingSize);
  const int16_t minutes = get16(r, kAutosaveAt);
  p->autosave_minutes = minutes >= 0 && minutes <= kAutosaveMinutesLimit ? minutes : 0;
  get_text(r, kAutosaveNameAt, p->autosave_name, kShortFieldSize);
  const int16_t item = get16(r, kInstalledAt);
  // -1 stands for no item chosen. The upper bound is the most a lister may return; whether the
  // item still exists is checked against the lister's count where it is used.
  p->installed_item = item >= -1 && item < kInstalledItemLimit ? item : -1;
  // Taken over whole, so bits that no menu item edits survive loading and saving.
  p->config_bits = get32(r, kBitsAt);
  get_text(r, kLoginAt, p->login_name, kLoginNameSize);
  p->locking = get16(r, kLockingAt) ? 1 : 0;
  const double aspect = get_real(r, kAspectAt);
  // Both comparisons are false for a NaN, so that falls back to 1.0 too. The assertion at saving
  // relies on a positive aspect.
  p->display_aspect = aspect > 0 && aspect < 1e6 ? aspect : 1.0;
  p->aspect_width = get_real(r, kAspectAt + 8);
  p->aspect_height = get_real(r, kAspectAt + 16);
}

int run_configuration_menu(int request) {
  unsigned char record[kOperatingRecordSize];
  switch (request) {
    case 1:
      // With nothing stored under the id, the zeros remain, the written flag is not 1 and decoding
      // gives the defaults.
      std::memset(record, 0, sizeof record);
      config_get(kConfigOperatingId, record, sizeof record);
      decode_operating_parameters(record, sizeof record, &g_operating_parameters);
      put_into_effect();
      return 0;
    case 2: {
      const char* names[kInstalledItemLimit] = {};
      const int count = g_lister ? g_lister(names, kInstalledItemLimit) : 0;
      const int item = g_operating_parameters.installed_item;
      // The stored index may be -1 or lie beyond a list that has become shorter; the catalogue's
      // text is then shown in place of a name.
      const char* name = item >= 0 && item < count && names[item] ? names[item] : text(123);
      print_message("%s\n", format_message_text(kGroup, 114, {name}).c_str());
      return 0;
    }
    case 3:
      return run_menu();
    case 4:
      TR_ASSERT(g_operating_parameters.display_aspect > 0);
      encode_operating_parameters(g_operating_parameters, record, sizeof record);
      config_put(kConfigOperatingId, record, sizeof record);
      g_operating_parameters_changed = 0;
      return 0;
    default:
      TR_ASSERT(request >= 1 && request <= 4);
      return 0;
  }
}

// Replaces a leading "~" or "~user" in place. With the home /home/ann, both "~/p" and "~ann/p"
// become "/home/ann/p". An unknown user or a result that does not fit leaves the name as typed.
void expand_home_directory(char* name, size_t size) {
  if (!name || size == 0 || name[0] != '~') return;
  std::string rest, home;
  if (name[1] == '/' || name[1] == '\0') {
    const char* h = get_environment_value("HOME");
    home = h ? h : "";
    rest = name[1] == '/' ? name + 2 : "";
    // Without HOME the "~/" is dropped, so "~/plans" becomes the relative name "plans".
    if (home.empty()) {
      copy_text_bounded(name, rest.c_str(), size - 1);
      return;
    }
  } else {
    const char* slash = std::strchr(name, '/');
    const std::string user(name + 1, slash ? static_cast<size_t>(slash - name - 1) : std::strlen(name + 1));
    const char* directory = user_home_directory(user.c_str());
    if (!directory) return;
    home = directory;
    rest = slash ? slash + 1 : "";
  }
  if (!home.empty() && home.back() != '/') home += '/';
  const std::string full = home + rest;
  // size includes the terminator: "/home/ann/p" has 11 characters and needs a size of at least 12.
  if (full.size() >= size) return;  // too long: left as typed, and refused by its check
  copy_text_bounded(name, full.c_str(), size - 1);
}

// Tests the directory by opening a temporary file in it, which shows that files can be created
// there and not merely that it exists. Returns 1 when that worked, otherwise 0.
int validate_temp_directory(const char* directory) {
  if (!directory || !*directory) return 0;
  Stream* probe = nullptr;
  if (open_temp_file(&probe, directory, "prb", "tmp", 0) != 0 || !probe) return 0;
  close_temp_stream(probe);
  return 1;
}

// Repeats the question until the answer is acceptable. An empty answer keeps buffer and returns 0,
// a cancel keeps it and returns -1; buffer is written only after all checks have passed.
int ask_config_file_name(const char* prompt, char* buffer, const char* default_extension, size_t size,
                         int completion_flags, const char* const* allowed_words) {
  if (!buffer || size == 0) return -1;
  for (;;) {
    show_value_prompt(prompt, buffer);
    const int n = read_console_answer(kConsoleLine);
    if (console_cancelled()) return -1;
    if (n == 0) return 0;
    char answer[kInputBufferSize];
    copy_text_bounded(answer, g_input_buffer, sizeof answer - 1);
    bool ok = std::strlen(answer) < size;
    if (ok) {
      expand_home_directory(answer, size);
      bool allowed = false;
      for (const char* const* w = allowed_words; w && *w; ++w) allowed = allowed || equal_ignoring_case(answer, *w);
      if (!allowed) {
        // The default extension goes only into the copy being checked: with "trd", the answer
        // "plan" is checked as "plan.trd" but stored as "plan".
        std::string completed = answer;
        if (default_extension && *default_extension && !has_extension(answer))
          completed += std::string(".") + default_extension;
        ok = std::strlen(answer) < size && file_name_is_valid(completion_flags + 8, completed.c_str());
      }
    }
    if (!ok) {
      print_message("%s\n", lookup_message(kInvalidAnswerGroup, 1));
      signal_invalid_input();
      continue;
    }
    copy_text_bounded(buffer, answer, size - 1);
    return 0;
  }
}

// Like ask_config_file_name, but for a directory, which is stored with a closing slash so that a
// file name can be appended directly. Existence is not checked here.
int ask_config_directory(const char* prompt, char* buffer, size_t size, const char* default_text) {
  if (!buffer || size < 2) return -1;
  for (;;) {
    show_value_prompt(prompt, buffer[0] ? buffer : (default_text ? default_text : ""));
    const int n = read_console_answer(kConsoleWord);
    if (console_cancelled()) return -1;
    if (n == 0) return 0;
    char answer[kInputBufferSize];
    copy_text_bounded(answer, g_input_buffer, sizeof answer - 1);
    // Compared before the home expansion and the slash, so the default word is stored as a word
    // and callers can recognise it again.
    if (default_text && equal_ignoring_case(answer, default_text)) {
      copy_text_bounded(buffer, answer, size - 1);
      return 0;
    }
    expand_home_directory(answer, sizeof answer);
    size_t length = std::strlen(answer);
    // Leaves room for the added slash and the terminator: with a size of 10, 8 characters fit and
    // 9 are refused.
    if (length + 1 >= size) {
      print_message("%s\n", lookup_message(kInvalidAnswerGroup, 1));
      signal_invalid_input();
      continue;
    }
    if (answer[length - 1] != '/') {
      answer[length++] = '/';
      answer[length] = '\0';
    }
    copy_text_bounded(buffer, answer, size - 1);
    return 0;
  }
}

int enter_login_name(int) {
  OperatingParameters& p = g_operating_parameters;
  for (;;) {
    show_value_prompt(text(40), p.login_name);
    const int n = read_console_answer(kConsoleLine);
    if (console_cancelled()) return -1;
    if (n == 0) return 0;
    // Characters, not bytes: a UTF-8 name of 30 characters may take more bytes than the field.
    size_t characters = 0;
    // Skips UTF-8 continuation bytes (binary 10xxxxxx): "é" is C3 A9, of which only C3 is counted.
    for (const char* c = g_input_buffer; *c; ++c) characters += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
    if (characters > kLoginNameSize - 1 || std::strlen(g_input_buffer) > kLoginNameSize - 1) {
      const std::string limit = std::to_string(kLoginNameSize - 1);
      show_error_text(format_message_text(kGroup, 41, {limit.c_str()}).c_str(), 0);
      continue;
    }
    if (g_input_buffer[0] == ' ') {
      show_error_text(text(42), 0);
      continue;
    }
    char name[kLoginNameSize] = {};
    // The clearing word leaves name empty, which removes the login name; an empty answer has
    // already returned and keeps the old one.
    if (std::strcmp(g_input_buffer, kClearLoginAnswer) != 0) copy_text_bounded(name, g_input_buffer, sizeof name - 1);
    if (std::strcmp(name, p.login_name) != 0) {
      copy_text_bounded(p.login_name, name, sizeof p.login_name - 1);
      g_config_changed = 1;
    }
    return 0;
  }
}

// A non-zero flag makes yes the default whatever is stored. The earlier value is kept aside to
// restore on a cancel and to detect a change: stored 0, flag 1 and an empty answer give 1, which
// counts as changed.
int ask_locking(int flag) {
  OperatingParameters& p = g_operating_parameters;
  const int16_t before = p.locking;
  if (flag) p.locking = 1;
  const int answer = console_yes_no(text(71), p.locking);
  if (answer < 0) {
    p.locking = before;
    return -1;
  }
  p.locking = static_cast<int16_t>(answer);
  if (answer != before) {
    g_config_changed = 1;
    // Saves lock their target only while locking is on.
    g_file_locking = answer;
  }
  return 0;
}

// Asks only when there is a choice: no items store -1, a single one is announced and taken.
// Numbers are shown from 1 and stored from 0, so the answer 3 stores 2.
int choose_installed_item() {
  OperatingParameters& p = g_operating_parameters;
  const char* names[kInstalledItemLimit] = {};
  const int count = g_lister ? g_lister(names, kInstalledItemLimit) : 0;
  if (count <= 0) {
    p.installed_item = -1;
    return 0;
  }
  if (count == 1) {
    print_message("%s\n", format_message_text(kGroup, 116, {names[0]}).c_str());
    p.installed_item = 0;
    return 0;
  }
  bool list = true;
  for (;;) {
    // The list appears at first and again after "?"; a wrong answer repeats only the prompt.
    if (list) {
      say(115);
      for (int k = 0; k < count; ++k) print_message("  %2d. %s\n", k + 1, names[k]);
      list = false;
    }
    // A stored index that no longer fits the list offers item 1 as the default.
    const int current = p.installed_item >= 0 && p.installed_item < count ? p.installed_item + 1 : 1;
    const std::string shown = std::to_string(current);
    print_message("%s", format_message_text(kGroup, 117, {shown.c_str()}).c_str());
    const int n = read_console_answer();
    if (console_cancelled()) return -1;
    if (n == 0) {
      p.installed_item = static_cast<int16_t>(current - 1);
      return 0;
    }
    if (std::strcmp(g_input_buffer, "?") == 0) {
      list = true;
      continue;
    }
    char* end = nullptr;
    const long v = std::strtol(g_input_buffer, &end, 10);
    if (end != g_input_buffer && !*end && v >= 1 && v <= count) {
      p.installed_item = static_cast<int16_t>(v - 1);
      return 0;
    }
    print_message("%s\n", lookup_message(kInvalidAnswerGroup, 1));
  }
}

void set_default_dialog_text_1() { copy_text_bounded(g_default_dialog_text_1, text(118), kShortFieldSize - 1); }
void set_default_dialog_text_2() { copy_text_bounded(g_default_dialog_text_2, text(119), kShortFieldSize - 1); }

// Acts only on request 3. Returns -1 on a cancel, but a reset asked for by the caller has then
// already been made and stays.
int calibrate_display_aspect(int request, int reset) {
  if (request != 3) return 0;
  OperatingParameters& p = g_operating_parameters;
  if (reset) {
    p.display_aspect = 1.0;
    p.aspect_width = p.aspect_height = 0.0;
  }
  say(30);
  const int answer = console_yes_no(text(31), 0);
  if (answer < 0) return -1;
  if (!answer) return 0;
  double width = 1.0, height = 1.0;
  print_message("%s", format_message_text(kGroup, 32, {"1.0"}).c_str());
  // A failed read that was not a cancel takes the 1.0 offered in the prompt.
  if (!read_console_real(&width)) {
    if (console_cancelled()) return -1;
    width = 1.0;
  }
  print_message("%s", format_message_text(kGroup, 33, {"1.0"}).c_str());
  if (!read_console_real(&height)) {
    if (console_cancelled()) return -1;
    height = 1.0;
  }
  if (height != 0 && width > 0 && height > 0) {
    // The ratio multiplies the present aspect, so calibrations build on each other: from 1.0,
    // width 4 and height 5 give 0.8, and the same answers again give 0.64. Zero or negative sizes
    // change nothing.
    p.display_aspect *= width / height;
    p.aspect_width = width;
    p.aspect_height = height;
  }
  return 0;
}

// Returns the previous lister so that the caller can put it back. Null installs none_installed.
InstalledItemLister set_installed_item_lister(InstalledItemLister lister) {
  InstalledItemLister previous = g_lister;
  g_lister = lister ? lister : none_installed;
  return previous;
}

// Restores the defaults in memory only: the stored record and the live beep, autosave and locking
// variables are not touched here.
void reset_operating_parameters_state() {
  g_operating_parameters = OperatingParameters{};
  g_config_changed = 0;
  g_operating_parameters_changed = 0;
  g_default_dialog_text_1[0] = '\0';
  g_default_dialog_text_2[0] = '\0';
  g_lister = none_installed;
}
TR_REGISTER_STATE_RESET(reset_operating_parameters_state, kResetRankProgram)

}  // namespace tracery
