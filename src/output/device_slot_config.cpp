/*
 * Holds the table of output device slots, converts it to and from fixed byte records in the
 * configuration store, and runs the console questions that edit it. The table and its two numbers
 * are globals shared by the code here, so they are loaded before a menu or list uses them. The
 * menu loop edits the table in place, while plot settings and parameter blocks go to the store as
 * each configuration is handled. A normal exit packs the table and flushes the store; a cancel
 * discards the changes and loads the table again. The plot command's choice loads, picks a
 * configuration with a known driver, and stores.
 */
#include "output/device_slot_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/drawing_file_commands.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "output/output_record_exchange.h"
#include "output/plot_settings_console.h"
#include "platform/state_reset.h"

namespace tracery {

// Indexed by device slot, whereas the two numbers below count output configurations from 0, so
// kFirstOutputSlot has to be added before either of them indexes this table: configuration 0 is
// entry 2.
OutputDeviceConfig g_output_devices[kDeviceSlotCount];
std::int16_t g_output_device_slot = 0;
std::int16_t g_output_device_last = 0;

namespace {

constexpr int kGroup = 57;
constexpr int kPlotGroup = 262;
constexpr int kConfigCommandNumber = 160;
constexpr std::int16_t kPlaceholderDriverCode = 32;

const char* msg(int id) { return lookup_message(kGroup, id); }

// Low byte first, whatever the host's byte order: -2 is 0xfffe and is written as fe ff. get_i16
// joins the bytes to 65534 and the cast brings back -2.
void put_i16(std::uint8_t* p, std::int16_t v) {
  p[0] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xff);
  p[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
}
std::int16_t get_i16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
void put_i32(std::uint8_t* p, std::int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}
std::int32_t get_i32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

void invalid_answer() { print_message("%s\n", lookup_message(426, 60)); }

// Reads one answer line after the prompt: 0 with the text (trimmed, may be empty), or
// kInputCancelled.
int read_line(const char* prompt, std::string* out) {
  // The prompt goes through "%s" because it can already contain a configuration name typed by the
  // user; a percent sign in it must not be taken as a format.
  print_message("%s", prompt);
  const int r = read_answer_result(kAnswerText);
  if (r == kInputCancelled) return kInputCancelled;
  std::string text = r == kInputEmpty ? std::string() : std::string(g_input_buffer);
  // Only blanks and tabs at the ends go; those inside a name stay. An answer of nothing but blanks
  // becomes the empty text, so callers treat it like a plain Enter.
  const std::size_t first = text.find_first_not_of(" \t");
  const std::size_t last = text.find_last_not_of(" \t");
  *out = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  return 0;
}

// A whole number and nothing else: 1 with the value.
int whole_number(const std::string& text, long* value) {
  // Nine digits at most keep the value within a 32-bit long (999999999 fits). A sign is refused as
  // well, so the value is never negative and callers may test just the upper bound. On 0 the value
  // is left unset.
  if (text.empty() || text.size() > 9) return 0;
  for (char c : text)
    if (c < '0' || c > '9') return 0;
  *value = std::strtol(text.c_str(), nullptr, 10);
  return 1;
}

// 1 when the answer is the beginning of the name, ignoring the case of a to z: "las" matches
// "Laser A4". An empty answer matches nothing, and the length test also keeps the loop inside the
// name.
int prefix_matches(const char* name, const std::string& answer) {
  if (answer.empty() || std::strlen(name) < answer.size()) return 0;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    char a = name[i], b = answer[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return 0;
  }
  return 1;
}

// The stored number is the index of the last configuration, so once clamped there is at least one
// configuration.
int configuration_count() { return g_output_device_last + 1; }

// The last index is bounded first because the current one is then bounded by it: with 29
// configurations allowed, a last of 40 and a current of 35 both become 28. Both numbers index the
// slot table, so they pass through here after a load and before a store.
void clamp_numbers() {
  if (g_output_device_last < 0) g_output_device_last = 0;
  if (g_output_device_last >= kMaxOutputConfigurations) g_output_device_last = kMaxOutputConfigurations - 1;
  if (g_output_device_slot < 0) g_output_device_slot = 0;
  if (g_output_device_slot > g_output_device_last) g_output_device_slot = g_output_device_last;
}

void set_name(OutputDeviceConfig& d, const std::string& name) {
  // The whole field is zeroed first so that no tail of a longer old name remains. At most 80 of
  // its 84 bytes are then filled, which leaves the terminating NUL in place.
  std::memset(d.config_name, 0, sizeof d.config_name);
  std::memcpy(d.config_name, name.data(), name.size() < kConfigNameLimit ? name.size() : kConfigNameLimit);
}

// Stands in when the sole configuration is deleted, since the count cannot drop to zero. The
// copied size includes the NUL of the text.
void make_placeholder(OutputDeviceConfig& d) {
  d = OutputDeviceConfig{};
  std::memcpy(d.description, kNoDeviceDescription, sizeof kNoDeviceDescription);
  d.driver_code = kPlaceholderDriverCode;
  d.in_use = 1;
}

void list_configurations() {
  for (int k = 0; k < configuration_count(); ++k) {
    const OutputDeviceConfig& d = g_output_devices[k + kFirstOutputSlot];
    print_message("%3d. %s\n", k + 1, device_menu_text(d));
    if (d.config_name[0]) {
      print_message(msg(25), d.config_name);
      print_message("\n");
    }
  }
}

// The configuration after a deleted one takes its place: its slot record, plot settings and
// parameter block, byte for byte.
void move_configuration_down(int from) {
  g_output_devices[from + kFirstOutputSlot - 1] = g_output_devices[from + kFirstOutputSlot];
  shift_output_configuration(from + kFirstOutputSlot - 1);
}

void clear_stored_configuration(int config) {
  std::uint8_t settings[kPlotSettingsSize] = {};
  std::uint8_t block[kDeviceParameterBlockSize] = {};
  // The two records are numbered differently: settings by configuration, parameter blocks by
  // device slot, hence the added kFirstOutputSlot in the second id only.
  config_put(kConfigFirstOutputId + config, settings, sizeof settings);
  config_put(kConfigFirstParameterId + config + kFirstOutputSlot, block, sizeof block);
}

void delete_configuration(int slot) {
  const int k = slot - kFirstOutputSlot;
  OutputDeviceConfig& d = g_output_devices[slot];
  // Announced before anything moves, because d is a reference into the table and its contents are
  // about to be replaced.
  print_message(msg(33), k + 1, device_menu_text(d), d.config_name);
  print_message("\n");
  if (configuration_count() == 1) {
    make_placeholder(d);
    clear_stored_configuration(0);
    return;
  }
  // Ascending order matters: each step overwrites the place below, whose old contents were already
  // moved or are the deleted ones. With three configurations and k = 1, the one step copies slot 4
  // over slot 3.
  for (int j = k + 1; j <= g_output_device_last; ++j) move_configuration_down(j);
  // After the moves the last place still holds a copy of what went down, or the deleted record
  // itself when it was the last, so both the slot and its stored records are blanked.
  g_output_devices[g_output_device_last + kFirstOutputSlot] = OutputDeviceConfig{};
  clear_stored_configuration(g_output_device_last);
  // The current configuration stays the one it was; when it was the deleted one, the one that
  // took its number (or the one before, for the last) becomes current.
  if (g_output_device_slot > k || (g_output_device_slot == k && k == g_output_device_last)) --g_output_device_slot;
  // Lowered only now, since the lines above need the old last index. Deleting k = 1 of three while
  // 2 is current makes the current 1, the same configuration under its new number.
  --g_output_device_last;
  clamp_numbers();
}

void rename_configuration(int slot) {
  OutputDeviceConfig& d = g_output_devices[slot];
  char prompt[256];
  std::snprintf(prompt, sizeof prompt, msg(6), d.config_name);
  std::string answer;
  // Cancel and an empty answer both leave the old name, so a name cannot be blanked here.
  if (read_line(prompt, &answer) == kInputCancelled) return;
  if (!answer.empty()) set_name(d, answer);
}

// The driver's number in the list (0-based), -1 cancelled.
int choose_driver(int current) {
  const int count = output_driver_count();
  for (;;) {
    print_message("%s\n", msg(15));
    for (int i = 0; i < count; ++i) print_message("%3d. %s\n", i + 1, output_driver(i)->description);
    if (count == 1) {
      print_message("%s\n", msg(16));
      return 0;
    }
    for (;;) {
      char prompt[128];
      std::snprintf(prompt, sizeof prompt, msg(17), current >= 0 ? current + 1 : 1);
      std::string answer;
      if (read_line(prompt, &answer) == kInputCancelled) return -1;
      if (answer.empty()) return current >= 0 ? current : 0;
      if (answer == "?") break;
      long n;
      if (whole_number(answer, &n) && n >= 1 && n <= count) return static_cast<int>(n - 1);
      invalid_answer();
    }
  }
}

// Drivers are recognised by the exact text of their description, so a driver whose description
// changes is no longer found for records that hold the old text.
int driver_index(const OutputDeviceConfig& d) {
  for (int i = 0; i < output_driver_count(); ++i)
    if (std::strcmp(output_driver(i)->description, d.description) == 0) return i;
  return -1;
}

}  // namespace

void reset_device_slot_state() {
  for (auto& d : g_output_devices) d = OutputDeviceConfig{};
  g_output_device_slot = 0;
  g_output_device_last = 0;
}
TR_REGISTER_STATE_RESET(reset_device_slot_state, kResetRankProgram);

// Writes each field at its own offset rather than copying the struct, so the record does not
// depend on padding or byte order. The fields are contiguous and end at 443 + 17 = 460 bytes; the
// offsets must stay equal to those in decode_output_device.
void encode_output_device(const OutputDeviceConfig& d, std::uint8_t out[kDeviceSlotRecordSize]) {
  std::memset(out, 0, kDeviceSlotRecordSize);
  std::memcpy(out + 0, d.description, 84);
  put_i16(out + 84, d.driver_code);
  std::memcpy(out + 86, d.reserved_86, 2);
  put_i32(out + 88, d.runtime_word);
  std::memcpy(out + 92, d.driver_file, 262);
  put_i16(out + 354, d.driver_word);
  put_i16(out + 356, d.in_use);
  std::memcpy(out + 358, d.config_name, 84);
  out[442] = d.driver_byte;
  std::memcpy(out + 443, d.reserved_443, 17);
}

int decode_output_device(const std::uint8_t* in, std::size_t size, OutputDeviceConfig* out) {
  if (!in || !out || size != kDeviceSlotRecordSize) return -1;
  // Filled as a local and assigned at the end, so the output changes only once the whole record
  // has been read.
  OutputDeviceConfig d;
  std::memcpy(d.description, in + 0, 84);
  d.description[83] = 0;
  d.driver_code = get_i16(in + 84);
  std::memcpy(d.reserved_86, in + 86, 2);
  d.runtime_word = get_i32(in + 88);
  std::memcpy(d.driver_file, in + 92, 262);
  d.driver_file[261] = 0;
  d.driver_word = get_i16(in + 354);
  d.in_use = get_i16(in + 356);
  std::memcpy(d.config_name, in + 358, 84);
  // Clears bytes 80 to 83 of the name, which both cuts it to its limit and terminates it.
  std::memset(d.config_name + kConfigNameLimit, 0, sizeof d.config_name - kConfigNameLimit);
  d.driver_byte = in[442];
  std::memcpy(d.reserved_443, in + 443, 17);
  *out = d;
  return 0;
}

void load_output_devices() {
  static std::uint8_t block[kDeviceSlotsSize];
  config_get(kConfigDeviceSlotsId, block, sizeof block);
  for (int s = 0; s < kDeviceSlotCount; ++s)
    decode_output_device(block + s * kDeviceSlotRecordSize, kDeviceSlotRecordSize, &g_output_devices[s]);
  static std::uint8_t settings[kSettingsRecordSize];
  config_get(kConfigSettingsId, settings, sizeof settings);
  g_output_device_last = get_i16(settings + kSettingsOutputLastOffset);
  g_output_device_slot = get_i16(settings + kSettingsOutputSlotOffset);
  // The numbers come straight from the stored bytes and index the table from here on, so they are
  // bounded before use.
  clamp_numbers();
}

void store_output_devices() {
  // Clamping changes the globals too, so memory and store hold the same numbers.
  clamp_numbers();
  static std::uint8_t block[kDeviceSlotsSize];
  for (int s = 0; s < kDeviceSlotCount; ++s) encode_output_device(g_output_devices[s], block + s * kDeviceSlotRecordSize);
  config_put(kConfigDeviceSlotsId, block, sizeof block);
  static std::uint8_t settings[kSettingsRecordSize];
  // The settings record holds more than these two numbers; it is read first so that the rest is
  // written back unchanged.
  config_get(kConfigSettingsId, settings, sizeof settings);
  put_i16(settings + kSettingsOutputLastOffset, g_output_device_last);
  put_i16(settings + kSettingsOutputSlotOffset, g_output_device_slot);
  config_put(kConfigSettingsId, settings, sizeof settings);
}

// Null for an index out of range, a slot not in use, or a description that no driver answers to.
// Callers use this result to tell a usable configuration from a mere entry in the table.
const OutputDriverEntry* output_configuration_driver(int config) {
  if (config < 0 || config > g_output_device_last) return nullptr;
  const OutputDeviceConfig& d = g_output_devices[config + kFirstOutputSlot];
  if (!d.in_use) return nullptr;
  return find_output_driver(d.description);
}

int output_configuration_has_driver(int config) { return output_configuration_driver(config) != nullptr; }

// Builds the result in layers: the driver's initial values, then the stored settings and the
// stored parameters, each replaced separately if its record is usable. The output is also an
// input, since its output_name is carried over, so it must be a constructed object.
void load_output_configuration(int config, DeviceConfiguration* out) {
  const OutputDriverEntry* driver = output_configuration_driver(config);
  DeviceConfiguration c;
  if (driver) driver->initial_configuration(&c.settings, &c.parameters);
  std::uint8_t settings[kPlotSettingsSize];
  std::uint8_t block[kDeviceParameterBlockSize];
  config_get(kConfigFirstOutputId + config, settings, sizeof settings);
  config_get(kConfigFirstParameterId + config + kFirstOutputSlot, block, sizeof block);
  PlotSettings s;
  // A record that cannot be a device's (never stored, or without a device size) leaves the
  // driver's own settings.
  if (decode_plot_settings(settings, sizeof settings, &s) == 0 && s.max_width > 0.0 && s.max_height > 0.0 &&
      s.steps_per_unit_x > 0.0 && s.steps_per_unit_y > 0.0)
    c.settings = s;
  DeviceParameters p;
  if (decode_device_parameters(block, sizeof block, &p) == 0 && p.pen_count > 0) c.parameters = p;
  c.output_name = out->output_name;
  *out = c;
}

// Puts the records into the store without flushing it; configure_output_devices flushes or
// discards them at the end.
void store_output_configuration(int config, const DeviceConfiguration& c) {
  std::uint8_t settings[kPlotSettingsSize];
  std::uint8_t block[kDeviceParameterBlockSize];
  encode_plot_settings(c.settings, settings);
  encode_device_parameters(c.parameters, block);
  config_put(kConfigFirstOutputId + config, settings, sizeof settings);
  config_put(kConfigFirstParameterId + config + kFirstOutputSlot, block, sizeof block);
}

// The stored placeholder text is an internal mark; it and an empty description are shown as
// message 11 instead.
const char* device_menu_text(const OutputDeviceConfig& d) {
  if (!d.description[0] || std::strcmp(d.description, kNoDeviceDescription) == 0) return msg(11);
  return d.description;
}

int output_configuration_menu() {
  const int add_hidden = g_output_device_last >= kMaxOutputConfigurations - 1;
  if (add_hidden) print_message("%s\n", msg(27));
  print_message("%s\n%s\n", msg(28), msg(29));
  if (!add_hidden) print_message("%s\n", msg(30));
  // The number of the first entry after "add". With room left the entries are 1 to 4; when the
  // table is full "delete" becomes 1, so an answer of 3 is returned as 4, still "rename".
  const int first = add_hidden ? 1 : 2;
  print_message(msg(31), first, first + 1, first + 2);
  print_message("\n");
  for (;;) {
    std::string answer;
    if (read_line(msg(32), &answer) == kInputCancelled) return -1;
    if (answer.empty()) return 0;
    long n;
    if (whole_number(answer, &n) && n >= 0 && n <= first + 2) {
      // Without the add entry the later entries keep their meaning.
      return static_cast<int>(add_hidden && n > 0 ? n + 1 : n);
    }
    invalid_answer();
  }
}

// Takes a list number or the beginning of a configuration name. A whole number is never tried as a
// name, and among several matching names the first in the list wins.
int choose_output_device(int title_id, int for_deletion) {
  print_message(msg(23), msg(title_id));
  print_message("\n%s\n", msg(24));
  list_configurations();
  const int count = configuration_count();
  for (;;) {
    char prompt[128];
    std::snprintf(prompt, sizeof prompt, msg(26), for_deletion ? 0 : g_output_device_slot + 1);
    std::string answer;
    if (read_line(prompt, &answer) == kInputCancelled) return -1;
    // Enter picks the current configuration, except for deletion, where it picks none so that
    // nothing is deleted by default.
    if (answer.empty()) return for_deletion ? 0 : g_output_device_slot + kFirstOutputSlot;
    long n;
    if (whole_number(answer, &n)) {
      if (n == 0) return 0;
      if (n <= count) return static_cast<int>(n - 1 + kFirstOutputSlot);
    } else {
      for (int k = 0; k < count; ++k)
        if (prefix_matches(g_output_devices[k + kFirstOutputSlot].config_name, answer)) return k + kFirstOutputSlot;
    }
    invalid_answer();
  }
}

// Asks for driver, name and plot settings in that order. Slots outside 2 to 30 are refused. The
// record is changed in the table directly, with a copy kept to put back when the name question is
// cancelled.
int configure_device_slot(int slot, int adding) {
  if (slot < kFirstOutputSlot || slot >= kFirstOutputSlot + kMaxOutputConfigurations) return 0;
  const int k = slot - kFirstOutputSlot;
  OutputDeviceConfig& d = g_output_devices[slot];
  const OutputDeviceConfig saved = d;
  const int current = driver_index(d);
  // A new configuration, or one whose driver is not known, has to be given a driver; otherwise the
  // user is asked whether to change it, with no as the default.
  int choose = adding || current < 0;
  if (!choose) {
    print_message(msg(2), k + 1, device_menu_text(d));
    print_message("\n");
    choose = ask_yes_no(msg(7), 0);
    // Nothing has been changed up to here or in the driver choice below, so these returns need no
    // restoring.
    if (input_cancelled()) return 0;
  }
  if (choose) {
    const int index = choose_driver(current);
    if (index < 0) return 0;
    const OutputDriverEntry* driver = output_driver(index);
    // A driver chosen again keeps the configuration's settings and pens.
    if (index != current || adding) {
      // Starts from an empty record so that nothing of the former driver's fields carries over;
      // the name alone is kept. The driver's initial settings replace the stored ones before they
      // are loaded again for the settings questions.
      OutputDeviceConfig fresh;
      std::snprintf(fresh.description, sizeof fresh.description, "%s", driver->description);
      std::memcpy(fresh.config_name, d.config_name, sizeof fresh.config_name);
      fresh.driver_code = driver->driver_code;
      fresh.in_use = 1;
      d = fresh;
      DeviceConfiguration c;
      driver->initial_configuration(&c.settings, &c.parameters);
      store_output_configuration(k, c);
    }
  }
  char prompt[256];
  if (adding) std::snprintf(prompt, sizeof prompt, "%s", msg(19));
  else std::snprintf(prompt, sizeof prompt, msg(6), d.config_name);
  std::string answer;
  if (read_line(prompt, &answer) == kInputCancelled) {
    d = saved;
    return 0;
  }
  // For an existing configuration Enter keeps the name; for a new one it means no name.
  if (!answer.empty() || adding) set_name(d, answer);
  // The device's calibration, kept with its settings; a cancel keeps them as they were. A
  // record never stored starts from the driver's own settings.
  DeviceConfiguration c;
  load_output_configuration(k, &c);
  g_shown_output_config = static_cast<std::int16_t>(k);
  // The settings questions work on this shared global, so it is filled before the call and copied
  // back only when the call returns 0. The slot counts as configured either way.
  g_console_plot_settings = c.settings;
  if (output_plot_settings_entry(3, 0, 2) == 0) {
    c.settings = g_console_plot_settings;
    store_output_configuration(k, c);
  }
  return 1;
}

int configure_output_devices() {
  load_output_devices();
  // The dialogue may already have put records into the store, so a cancel has to drop those and
  // then reload the table, which was edited too.
  if (output_configuration_dialogue() == 0) {
    // Nothing of this dialogue is kept.
    discard_configuration_changes();
    load_output_devices();
    return 0;
  }
  flush_configuration();
  return 1;
}

int output_configuration_dialogue() {
  for (;;) {
    // Looked up anew on each pass, as the current number can change with any action.
    const OutputDeviceConfig& current = g_output_devices[g_output_device_slot + kFirstOutputSlot];
    print_message(msg(1), g_output_device_slot + 1, device_menu_text(current));
    print_message("\n");
    const int action = output_configuration_menu();
    if (action < 0) return 0;
    if (action == 0) break;
    if (action == 1) {
      // A sole configuration without a known driver is filled in place instead of getting a
      // neighbour. Otherwise the new slot lies just past the last: with a last index of 1 it is
      // slot 4, configuration 2.
      const int first = g_output_device_last == 0 && !output_configuration_has_driver(0);
      if (!first && g_output_device_last >= kMaxOutputConfigurations - 1) continue;
      const int slot = first ? kFirstOutputSlot : g_output_device_last + 1 + kFirstOutputSlot;
      const OutputDeviceConfig before = g_output_devices[slot];
      if (!first) g_output_devices[slot] = OutputDeviceConfig{};
      if (configure_device_slot(slot, 1)) {
        // Counted only after success; until then the new slot lies outside the configurations in
        // use, and a refusal puts its old contents back.
        if (!first) ++g_output_device_last;
        g_output_device_slot = static_cast<std::int16_t>(slot - kFirstOutputSlot);
      } else {
        g_output_devices[slot] = before;
      }
      continue;
    }
    const int title = action == 2 ? 3 : action == 3 ? 4 : 5;
    const int slot = choose_output_device(title, action == 2);
    // Both "none" and a cancelled choice lead back to the menu; only a cancel at the menu itself
    // ends the dialogue with 0.
    if (slot <= 0) continue;
    if (action == 2) delete_configuration(slot);
    else if (action == 3) {
      if (configure_device_slot(slot, 0)) g_output_device_slot = static_cast<std::int16_t>(slot - kFirstOutputSlot);
    } else rename_configuration(slot);
  }
  store_output_devices();
  return 1;
}

int choose_plot_device() {
  load_output_devices();
  // Maps the numbers shown to configuration indices, as configurations without a known driver are
  // skipped: if 0 and 2 have drivers they are shown as 1 and 2, and the answer 2 gives listed[1] =
  // 2.
  int listed[kMaxOutputConfigurations];
  int count = 0, default_number = 1;
  for (int k = 0; k < configuration_count(); ++k) {
    if (!output_configuration_has_driver(k)) continue;
    const OutputDeviceConfig& d = g_output_devices[k + kFirstOutputSlot];
    listed[count++] = k;
    // Count has just been raised, so it is the number shown for this entry. If the current
    // configuration is not listed, the default stays 1.
    if (k == g_output_device_slot) default_number = count;
    print_message("%3d. %s\n", count, d.description);
    if (d.config_name[0]) {
      print_message(lookup_message(kPlotGroup, 14), d.config_name);
      print_message("\n");
    }
  }
  if (count == 0) {
    print_message("%s\n", lookup_message(kPlotGroup, 21));
    return -1;
  }
  for (;;) {
    char prompt[128];
    std::snprintf(prompt, sizeof prompt, lookup_message(kPlotGroup, 15), default_number);
    std::string answer;
    if (read_line(prompt, &answer) == kInputCancelled) return -1;
    int chosen = -1;
    long n;
    if (answer.empty()) chosen = listed[default_number - 1];
    else if (whole_number(answer, &n)) {
      if (n >= 1 && n <= count) chosen = listed[n - 1];
    } else {
      for (int i = 0; i < count && chosen < 0; ++i)
        if (prefix_matches(g_output_devices[listed[i] + kFirstOutputSlot].config_name, answer)) chosen = listed[i];
    }
    if (chosen < 0) {
      invalid_answer();
      continue;
    }
    g_output_device_slot = static_cast<std::int16_t>(chosen);
    // The choice is written to the store as the new current configuration, so a later load finds
    // it as the default.
    store_output_devices();
    return 0;
  }
}

namespace {

int config_handler(int, const char*) {
  // As before any change of the configuration: a due automatic save first, and no dialogue
  // while an application supplies the input.
  if (g_autosave_minutes > 0 && g_drawing_modified >= 256) {
    request_save(6, 14);
    // Clears the bits above the low byte that the test looks at, so the same save is not requested
    // again until they are set anew.
    g_drawing_modified &= 0xff;
  }
  if (!input_is_interactive() && g_external_input_active) {
    print_message("%s\n", lookup_message(65, 53));
    return kCommandDone;
  }
  configure_output_devices();
  return kCommandDone;
}

}  // namespace

// Connects the dialogue to the command table and to the start-up hook; the hook passes on its
// result, 1 when left normally and 0 when cancelled, while the command reports itself done in both
// cases.
void install_config_command() {
  set_command_handler(kConfigCommandNumber, config_handler);
  // The start runs the same configuration when it finds none stored.
  g_run_configuration_hook = [](int) { return configure_output_devices(); };
}

}  // namespace tracery
