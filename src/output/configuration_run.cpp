/*
 * Runs the configuration dialogue from start to end: the settings are loaded into memory, changed
 * step by step at the console, then saved to the file or discarded. run_configuration passes
 * control to configure_devices, which asks the questions, and then to end_configuration, which
 * settles the result. Three copies of the data are in play: the program's global variables, the
 * configuration store in memory, and the working buffers. A completed step goes from the globals
 * to the store and on to the buffers; a cancelled one travels the other way. The buffers must
 * therefore exist and mirror the store before the first question is asked.
 */
#include "output/configuration_run.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/drawing_file_commands.h"
#include "core/input_events.h"
#include "core/operating_parameters.h"
#include "core/operating_parameters_entry.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "core/text_expressions.h"
#include "dialogs/config_console.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/profile_settings.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "output/device_slot_config.h"
#include "output/output_record_exchange.h"
#include "platform/memory_services.h"
#include "platform/path_services.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

// Raw bytes of the record; 16-bit fields are read and written with get16 and put16, low byte
// first.
uint8_t g_general_settings[kSettingsRecordSize] = {};
// load_all_configuration marks the slots whose driver is gone, and the slot loop of
// configure_devices clears each mark once the slot is settled.
int16_t g_pending_slots[kDeviceSlotCount] = {};
// Raised when a save changes the restart word. A run on request leaves it raised after a save,
// while a saving run in another mode clears it.
int g_restart_needed = 0;
int16_t g_settings_restart_word = 0;
int g_driver_missing_load = 0;
// The directory that was tested last, so that an unchanged setting is not probed again. It is
// emptied after a failed test, which makes the next call try once more.
char g_validated_temp_directory[262] = {};

namespace {

constexpr int kConfigCommandNumber = 160;
constexpr int16_t kNullDriverCode = 32;
constexpr const char kProgramName[] = "Tracery";
// Cancels in a row at the menu that leave it, abandoning the run (an answer source that gives
// nothing but cancels would otherwise keep it asking).
constexpr int kMenuCancelLimit = 10;

// The order matters: entry 0 is offered when the configured description matches none, and
// slot_drivers_conflict refers to the entry by its position.
const SlotDriver kDisplayDrivers[] = {
    {"Off-screen raster display", 1, 0},
    {"Window display (X11)", 2, 0},
};
// Entry 0 is also what default_slot_driver binds, and entry 1 is the one slot_drivers_conflict
// looks for. The last field ends up in g_tablet_buttons.
const SlotDriver kPointingDrivers[] = {
    {"None (keyboard only)", kNullDriverCode, 0},
    {"Pointer of the display window", 1, 0},
    {"Digitizing tablet", 2, 4},
};

// The working buffers: every record of the configuration as the last completed step left it.
struct WorkingBuffers {
  // The outputs are indexed by output configuration number, the parameters by slot number, so
  // output 0 belongs with the parameters of slot kFirstOutputSlot.
  std::vector<uint8_t> settings, slots, operating, console;
  std::vector<std::vector<uint8_t>> outputs, parameters;
};
WorkingBuffers* g_buffers = nullptr;
// The mode the run began with (a driver found missing meanwhile is for the next run).
int g_run_mode = 0;
// Nonzero while g_buffers points to a complete set; allocate_slot_buffers and free_slot_buffers
// keep the two in step.
int g_slot_buffers_ready = 0;

const char* msg(int id) { return lookup_message(kConfigurationGroup, id); }
const char* end_msg(int id) { return lookup_message(kConfigurationEndGroup, id); }
void print_line(const char* text) { print_message("%s\n", text); }

const char* program_name() { return message_char(1, 1) ? lookup_message(1, 1) : kProgramName; }

// Puts the value together from two bytes, so neither alignment nor the machine's byte order
// matters: the bytes 0x32 0x00 give 50, and 0xff 0xff give -1.
int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
void put16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xff);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// g_output_device_last counts output configurations from 0, so with two of them it is 1 and the
// last slot is 3. The cap keeps loops over the slots inside the arrays of kDeviceSlotCount
// entries.
int last_slot() {
  const int last = g_output_device_last + kFirstOutputSlot;
  return last < kDeviceSlotCount - 1 ? last : kDeviceSlotCount - 1;
}

void allocate_slot_buffers() {
  // A second call must leave the buffers alone, since they may hold the state that a cancelled
  // step goes back to.
  if (g_slot_buffers_ready) return;
  g_buffers = new WorkingBuffers;
  g_buffers->settings.assign(kSettingsRecordSize, 0);
  g_buffers->slots.assign(kDeviceSlotsSize, 0);
  g_buffers->operating.assign(kOperatingRecordSize, 0);
  g_buffers->console.assign(kPlotSettingsSize, 0);
  g_buffers->outputs.assign(kMaxOutputConfigurations, std::vector<uint8_t>(kPlotSettingsSize, 0));
  g_buffers->parameters.assign(kDeviceSlotCount, std::vector<uint8_t>(kParameterBlockSize, 0));
  g_slot_buffers_ready = 1;
}

void free_slot_buffers() {
  delete g_buffers;
  g_buffers = nullptr;
  g_slot_buffers_ready = 0;
}

// The store into the buffers, and the buffers back into the store.
void mirror_store() {
  WorkingBuffers& b = *g_buffers;
  config_get(kConfigSettingsId, b.settings.data(), b.settings.size());
  config_get(kConfigDeviceSlotsId, b.slots.data(), b.slots.size());
  config_get(kConfigOperatingId, b.operating.data(), b.operating.size());
  config_get(kConfigConsolePlotId, b.console.data(), b.console.size());
  // Read from the settings copied just above, so the number of outputs fetched agrees with the
  // settings record now in the buffers.
  const int16_t last = get16(b.settings.data() + kSettingsOutputLastOffset);
  for (int k = 0; k < kMaxOutputConfigurations; ++k) {
    if (k > last) break;
    config_get(kConfigFirstOutputId + k, b.outputs[k].data(), kPlotSettingsSize);
  }
  for (int s = kFirstOutputSlot; s < kDeviceSlotCount && s <= last + kFirstOutputSlot; ++s)
    config_get(kConfigFirstParameterId + s, b.parameters[s].data(), kParameterBlockSize);
}

void restore_store() {
  WorkingBuffers& b = *g_buffers;
  config_put(kConfigSettingsId, b.settings.data(), b.settings.size());
  config_put(kConfigDeviceSlotsId, b.slots.data(), b.slots.size());
  config_put(kConfigOperatingId, b.operating.data(), b.operating.size());
  config_put(kConfigConsolePlotId, b.console.data(), b.console.size());
  // The count comes from the buffered settings, not from the store or the globals, which the
  // cancelled step may have changed.
  const int16_t last = get16(b.settings.data() + kSettingsOutputLastOffset);
  for (int k = 0; k < kMaxOutputConfigurations && k <= last; ++k)
    config_put(kConfigFirstOutputId + k, b.outputs[k].data(), kPlotSettingsSize);
  for (int s = kFirstOutputSlot; s < kDeviceSlotCount && s <= last + kFirstOutputSlot; ++s)
    config_put(kConfigFirstParameterId + s, b.parameters[s].data(), kParameterBlockSize);
}

// Messages 20 and 21 name the two input slots, and every output slot shares message 22: slot 5
// gives 20 + 2.
const char* kind_name(int slot) { return msg(20 + (slot < kFirstOutputSlot ? slot : kFirstOutputSlot)); }

// "Display", "Output device 2": the kind with its first letter in upper case and the number.
std::string slot_title(int slot) {
  std::string kind = kind_name(slot);
  if (!kind.empty()) kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
  // A lone output device gets no number. With two of them, slot 2 is titled 1 and slot 3 is titled
  // 2.
  if (slot > kFirstOutputSlot || (slot == kFirstOutputSlot && g_output_device_last > 0)) {
    char number[16];
    std::snprintf(number, sizeof number, " %d", slot - 1);
    kind += number;
  }
  return kind;
}

void bind_slot_driver(int slot, const SlotDriver& driver) {
  OutputDeviceConfig& d = g_output_devices[slot];
  // The copy is taken before the entry is reset, because d refers to the entry itself; the
  // configuration name is the one field carried over.
  const OutputDeviceConfig kept = d;
  d = OutputDeviceConfig{};
  std::snprintf(d.description, sizeof d.description, "%s", driver.description);
  std::memcpy(d.config_name, kept.config_name, sizeof d.config_name);
  d.driver_code = driver.driver_code;
  d.in_use = 1;
  // The driver code is also kept in the settings record, two bytes for each slot: slot 0 at offset
  // 6, slot 1 at offset 8.
  put16(g_general_settings + 6 + 2 * slot, driver.driver_code);
}

// The display or pointing-device slot: its driver chosen from the list. 1 configured, 0
// cancelled.
int configure_input_slot(int slot) {
  const int count = slot_driver_count(slot);
  // Stays 0 when the configured description is not in the list, so an empty answer then takes the
  // first driver.
  int current = 0;
  for (int i = 0; i < count; ++i)
    if (std::strcmp(slot_driver(slot, i)->description, g_output_devices[slot].description) == 0) current = i;
  char line[256];
  std::snprintf(line, sizeof line, msg(23), kind_name(slot));
  print_line(line);
  for (int i = 0; i < count; ++i) print_message("%3d. %s\n", i + 1, slot_driver(slot, i)->description);
  for (;;) {
    std::snprintf(line, sizeof line, msg(24), current + 1);
    print_message("%s", line);
    const int rc = read_answer_result(kAnswerText);
    if (rc == kInputCancelled) return 0;
    if (rc == kInputEmpty) break;
    char* end = nullptr;
    const long n = std::strtol(g_input_buffer, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // The whole answer must be a number, apart from blanks after it: "2 " is taken, "2x" and an
    // empty conversion are refused. A number too large for long is clamped by strtol and fails the
    // upper bound.
    if (end != g_input_buffer && end && *end == '\0' && n >= 1 && n <= count) {
      current = static_cast<int>(n - 1);
      break;
    }
    report_invalid_answer();
  }
  bind_slot_driver(slot, *slot_driver(slot, current));
  return 1;
}

// The configuration of one slot: 1 configured, 0 cancelled or refused.
int configure_slot(int slot, int first_time) {
  if (slot < kFirstOutputSlot) return configure_input_slot(slot);
  // An output slot without a driver is treated as configured for the first time, even when it is
  // reached from a later run.
  return configure_device_slot(slot, first_time || !output_configuration_has_driver(slot - kFirstOutputSlot));
}

// What the settings record gives the status line.
void apply_general_settings(const uint8_t* settings) {
  g_status_layer_colour_override = get16(settings + kSettingsStatusColourOffset);
}

void settings_from_store() {
  config_get(kConfigSettingsId, g_general_settings, sizeof g_general_settings);
  apply_general_settings(g_general_settings);
  // The device table is loaded before the pointing device is applied, because the button count is
  // looked up from the entry of slot 1.
  load_output_devices();
  apply_pointing_device();
}

void settings_to_store() {
  // The device numbers are the slot table's; the rest of the settings record is the run's.
  store_output_devices();
  uint8_t stored[kSettingsRecordSize];
  config_get(kConfigSettingsId, stored, sizeof stored);
  // Takes over the four bytes that store_output_devices has just put into the store. Without this
  // copy the put below would overwrite them with the older numbers held by the run.
  std::memcpy(g_general_settings + kSettingsOutputLastOffset, stored + kSettingsOutputLastOffset, 4);
  config_put(kConfigSettingsId, g_general_settings, sizeof g_general_settings);
}

void default_settings() {
  // Fields not set below stay 0, among them the restart word and the status colour.
  std::memset(g_general_settings, 0, sizeof g_general_settings);
  put16(g_general_settings + 68, 4);
  put16(g_general_settings + 1412, 50);
  for (size_t offset : {362u, 364u, 384u, 1414u, 1416u}) put16(g_general_settings + offset, 1);
  std::snprintf(reinterpret_cast<char*>(g_general_settings + 198), 9, "%s", "tracery");
  std::snprintf(reinterpret_cast<char*>(g_general_settings + 262), 10, "%s", "tracery");
  std::snprintf(reinterpret_cast<char*>(g_general_settings + 326), 4, "%s", "trd");
  // The limit of 1024 bytes ends this text at offset 1412, just before the 16-bit value stored
  // there above; a longer limit could overwrite it.
  std::snprintf(reinterpret_cast<char*>(g_general_settings + 388), 1024, "%s", program_name());
  for (auto& d : g_output_devices) d = OutputDeviceConfig{};
  g_output_device_last = 0;
  g_output_device_slot = 0;
}

// A run on request (0) or by the start-up switch goes straight to the menu; the other modes ask
// the first questions before it.
int first_configuration(int mode) { return mode != 0 && mode != kConfigModeAsked; }

// The questions of a first configuration after its slots: the login name, file locking and the
// installed item (not when only a driver was missing), then the default dialogue texts. Each
// answer is stored as the slots' are; a cancel that is not followed by a stop goes on to the
// next question. 1 go on, 0 stop.
int first_setup_questions(int mode) {
  if (!(mode & kConfigModeDriverMissing)) {
    // A negative result counts as a cancel. confirm_step then answers 0 to stop or -1 to go on,
    // and only 0 is tested, so the question is not asked again here.
    if (confirm_step(enter_login_name(1) < 0 ? 1 : 0) == 0) return 0;
    if (confirm_step(ask_locking(1) < 0 ? 1 : 0) == 0) return 0;
    if (choose_installed_item() < 0) {
      // A cancelled choice ends the configuration; what it touched is taken back.
      store_or_reload_configuration(1);
      return 0;
    }
    if (confirm_step(0) == 0) return 0;
  }
  set_default_dialog_text_1();
  if (confirm_step(0) == 0) return 0;
  set_default_dialog_text_2();
  return confirm_step(0) == 0 ? 0 : 1;
}

int config_handler(int, const char*) {
  // As before any change of the configuration: a due automatic save first, and no dialogue
  // while an application supplies the input.
  if (g_autosave_minutes > 0 && g_drawing_modified >= 256) {
    request_save(6, 14);
    // Clears the part from 256 upward that made the save due and keeps the low byte: 0x0103
    // becomes 0x03. end_configuration later reads that low byte to decide whether to offer a save.
    g_drawing_modified &= 0xff;
  }
  if (!input_is_interactive() && g_external_input_active) {
    print_message("%s\n", lookup_message(65, 53));
    return kCommandDone;
  }
  run_configuration(0);
  return kCommandDone;
}

int startup_configuration(int first_stage_result) {
  int mode = kConfigModeAsked;
  // The test for no configuration comes first and wins when both bits are set. With neither bit,
  // the mode stays the one that opens the menu directly.
  if (first_stage_result & kStartNoConfiguration) mode = kConfigModeNone;
  else if (first_stage_result & kStartConfigurationDiscarded) mode = kConfigModeDamaged;
  return run_configuration(mode);
}

}  // namespace

// ---- Drivers of the display and pointing-device slots -----------------------------------------

int slot_driver_count(int slot) {
  if (slot == 0) return static_cast<int>(sizeof kDisplayDrivers / sizeof kDisplayDrivers[0]);
  if (slot == 1) return static_cast<int>(sizeof kPointingDrivers / sizeof kPointingDrivers[0]);
  return 0;
}

const SlotDriver* slot_driver(int slot, int index) {
  // Output slots have a count of 0, so any index is refused for them and the choice below sees
  // slot 0 or 1 only.
  if (index < 0 || index >= slot_driver_count(slot)) return nullptr;
  return slot == 0 ? &kDisplayDrivers[index] : &kPointingDrivers[index];
}

// Matches by the description text; the stored driver code is not compared. Changing a description
// in the tables makes configurations stored with the old text count as having no driver.
static const SlotDriver* configured_slot_driver(int slot) {
  for (int i = 0; i < slot_driver_count(slot); ++i)
    if (std::strcmp(slot_driver(slot, i)->description, g_output_devices[slot].description) == 0)
      return slot_driver(slot, i);
  return nullptr;
}

int slot_driver_present(int slot) {
  if (slot < 0 || slot >= kDeviceSlotCount) return 0;
  const OutputDeviceConfig& d = g_output_devices[slot];
  // For the display and pointing slots an empty description matches no entry and so counts as
  // missing, unlike an output slot, where no device is a valid choice.
  if (slot < kFirstOutputSlot) return configured_slot_driver(slot) ? 1 : 0;
  if (!d.description[0] || std::strcmp(d.description, kNoDeviceDescription) == 0) return 1;
  return find_output_driver(d.description) ? 1 : 0;
}

int slot_drivers_conflict(int a, int b) {
  // The arguments are expected in the order display, pointing device; any other pair, also 1 and
  // 0, reports no conflict.
  if (a != 0 || b != 1) return 0;
  // An off-screen display has no window for the display's pointer to point in.
  const SlotDriver* display = configured_slot_driver(0);
  const SlotDriver* pointing = configured_slot_driver(1);
  return display == &kDisplayDrivers[0] && pointing == &kPointingDrivers[1] ? 1 : 0;
}

void apply_pointing_device() {
  // A slot not in use, or one with an unknown driver, sets the button count to 0.
  const SlotDriver* pointing = g_output_devices[1].in_use ? configured_slot_driver(1) : nullptr;
  g_tablet_buttons = pointing ? pointing->tablet_buttons : 0;
}

// ---- The run ----------------------------------------------------------------------------------

void load_all_configuration() {
  allocate_slot_buffers();
  settings_from_store();
  // Slots already marked by an earlier load are taken out of use first, so the check below does
  // not report the same missing driver twice.
  if (g_driver_missing_load)
    for (int s = 0; s < kDeviceSlotCount; ++s)
      if (g_pending_slots[s] == kSlotPendingConfigure) g_output_devices[s].in_use = 0;
  // The first argument of these entry functions selects the job: 1 is passed when loading, 2 when
  // listing, 3 from the menu and 4 when storing.
  run_operating_parameters_menu(1);
  output_plot_settings_entry(1, 0, 0);
  default_plot_settings_entry(1, 0);
  for (int s = 0; s <= last_slot(); ++s) {
    if (!g_output_devices[s].in_use || slot_driver_present(s)) continue;
    // A driver that is gone is said and its slot configured again; the program goes on.
    char line[256];
    std::snprintf(line, sizeof line, end_msg(2), kind_name(s), g_output_devices[s].description);
    print_line(line);
    // The mark outlives this run: a run that goes straight to the menu does not look at it, and
    // the next one with the driver-missing mode configures the slot.
    g_pending_slots[s] = kSlotPendingConfigure;
    g_configuration_mode |= kConfigModeDriverMissing;
  }
  apply_pointing_device();
}

void store_all_configuration() {
  allocate_slot_buffers();
  settings_to_store();
  run_operating_parameters_menu(4);
  g_shown_output_config = 0;
  default_plot_settings_entry(4, 0);
  // Comes after the stores above, so that the buffers receive the finished step as a whole and
  // become the new state to go back to.
  mirror_store();
  apply_pointing_device();
}

void store_or_reload_configuration(int cancelled) {
  if (cancelled) {
    // The buffers hold the configuration as the last completed step left it.
    restore_store();
    // Putting the buffers into the store is not enough; the globals still hold the cancelled
    // values until they are read again.
    settings_from_store();
    run_operating_parameters_menu(1);
    default_plot_settings_entry(1, 0);
  } else {
    store_all_configuration();
  }
}

// With 0 the step is stored and the result is 1. With 1 the step is taken back first and the
// question comes after, so stopping and repeating both start from the last completed step.
int confirm_step(int cancelled) {
  store_or_reload_configuration(cancelled);
  if (!cancelled) return 1;
  // A cancel here, as at the end of input, stops.
  const int stop = ask_yes_no(msg(12), 0);
  if (input_cancelled()) return 0;
  // The slot loop in configure_devices takes -1 as a request to configure the same slot again.
  return stop ? 0 : -1;
}

void prepare_configuration() {
  allocate_slot_buffers();
  const int mode = g_run_mode;
  if (mode & (kConfigModeNone | kConfigModeDamaged)) {
    config_section_of(kConfigSettingsId);  // the store is loaded before it is emptied
    reset_configuration();
    char version[kConfigurationVersionSize] = {};
    std::snprintf(version, sizeof version, "%s", kConfigurationVersionText);
    // The emptied store gets its version record first; the array is zero-filled and written at its
    // full size, whatever the length of the text.
    config_put(0, version, sizeof version);
    default_settings();
    settings_to_store();
    mirror_store();
  } else {
    // The flag is raised just around the load, so other calls of load_all_configuration do not
    // take the pending slots out of use.
    g_driver_missing_load = (mode & kConfigModeDriverMissing) ? 1 : 0;
    load_all_configuration();
    g_driver_missing_load = 0;
    mirror_store();
  }
  // The value at the start of the run. end_configuration compares it with the final one to find
  // out whether a restart is needed.
  g_settings_restart_word = get16(g_general_settings + kSettingsRestartOffset);
}

void show_slot_line(int slot) {
  const OutputDeviceConfig& d = g_output_devices[slot];
  print_message("  %s: %s\n", slot_title(slot).c_str(), device_menu_text(d));
  if (slot < kFirstOutputSlot) return;
  // An output configuration with a device lists its plot settings.
  if (output_configuration_has_driver(slot - kFirstOutputSlot)) {
    // These calls are given no slot number; show_configuration sets g_shown_output_config before
    // it calls this method.
    output_plot_settings_entry(1, 0, 0);
    output_plot_settings_entry(2, 0, 2);
  }
  if (d.config_name[0]) {
    print_message(msg(15), d.config_name);
    print_message("\n");
  }
}

void show_configuration() {
  char line[256];
  std::snprintf(line, sizeof line, msg(14), program_name());
  print_line(line);
  for (int s = 0; s <= last_slot(); ++s) {
    // Turns the slot into an output configuration number: slot 3 gives 1, while slots 0 to 2 give
    // 0.
    g_shown_output_config = static_cast<int16_t>(s > kFirstOutputSlot ? s - kFirstOutputSlot : 0);
    show_slot_line(s);
  }
  default_plot_settings_entry(2, 0);
  run_operating_parameters_menu(2);
  print_line(msg(25));
}

void check_slot_drivers() {
  if (slot_drivers_conflict(0, 1)) {
    char line[512];
    std::snprintf(line, sizeof line, msg(13), g_output_devices[0].description, g_output_devices[1].description);
    print_line(line);
    g_configuration_flags |= kConfigurationSlotConflict;
  } else {
    // Clears this one bit and leaves the extended-questions bit, which shares the word, as it was.
    g_configuration_flags &= static_cast<int16_t>(~kConfigurationSlotConflict);
  }
}

int default_slot_driver(int slot) {
  // The display has no null driver to fall back on, and outside the driver-missing mode a refused
  // slot ends the run instead.
  if (slot < 1 || slot >= kDeviceSlotCount || !(g_run_mode & kConfigModeDriverMissing)) return 0;
  if (slot == 1) {
    bind_slot_driver(1, kPointingDrivers[0]);
  } else {
    OutputDeviceConfig& d = g_output_devices[slot];
    d = OutputDeviceConfig{};
    std::memcpy(d.description, kNoDeviceDescription, sizeof kNoDeviceDescription);
    d.driver_code = kNullDriverCode;
    d.in_use = 1;
  }
  return 1;
}

int configure_devices() {
  g_configuration_flags = 0;
  const int mode = g_run_mode;
  prepare_configuration();
  // Emptied at the start, so that end_configuration writes a profile value only if this run has
  // supplied one.
  g_profile_text[0] = '\0';
  if (first_configuration(mode)) {
    char line[256];
    std::snprintf(line, sizeof line, msg(1), program_name());
    print_line(line);
    if (confirm_step(0) == 0) return 0;
    if (mode & (kConfigModeNone | kConfigModeDamaged)) {
      g_output_device_last = 0;
      // Without a usable configuration the display, the pointing device and one output slot are
      // all asked for; setting the last output to 0 above makes the loop below end at that slot.
      for (int s = 0; s <= kFirstOutputSlot; ++s) g_pending_slots[s] = kSlotPendingConfigure;
    }
    for (int s = 0; s <= last_slot(); ++s) {
      if (g_pending_slots[s] != kSlotPendingConfigure) continue;
      for (;;) {
        int cancelled = 0;
        // Two kinds of failure are told apart. A cancel goes to confirm_step, which may repeat the
        // slot; a refusal binds the null driver and counts as completed, or abandons the run when
        // there is none.
        if (!configure_slot(s, 1)) {
          cancelled = input_cancelled();
          if (!cancelled && !default_slot_driver(s)) return 0;
        }
        const int next = confirm_step(cancelled);
        if (next == 0) return 0;
        if (next == 1) break;
      }
      g_pending_slots[s] = 0;
    }
    if (!first_setup_questions(mode)) return 0;
  }
  show_configuration();
  int cancels_in_a_row = 0;
  for (;;) {
    // Repeated before each menu, since the step just finished or taken back may have created or
    // removed a conflict, and answer 0 depends on the flag.
    check_slot_drivers();
    print_line(msg(2));
    print_message("%s", msg(3));
    const int rc = read_answer_result(kAnswerText);
    // Stays -1 for text that is no number from 0 to 7, which leads to the default case below.
    int item = -1;
    if (rc == kInputEmpty) {
      item = 0;
    } else if (rc == 0) {
      char* end = nullptr;
      const long n = std::strtol(g_input_buffer, &end, 10);
      while (end && (*end == ' ' || *end == '\t')) ++end;
      if (end != g_input_buffer && end && *end == '\0' && n >= 0 && n <= 7) item = static_cast<int>(n);
    }
    if (rc == kInputCancelled) {
      // A cancel shows the menu again; at the end of input nothing more can be answered.
      if (input_ended() || ++cancels_in_a_row >= kMenuCancelLimit) return 0;
      continue;
    }
    cancels_in_a_row = 0;
    int cancelled = 0;
    switch (item) {
      case 0:
        // Only a configuration without a conflict can be kept. With one, the user either abandons
        // the run or returns to the menu to change a driver.
        if (!(g_configuration_flags & kConfigurationSlotConflict)) return 1;
        print_line(msg(8));
        if (ask_yes_no(msg(9), 0)) return 0;
        continue;
      // Cases that use continue skip the store at the end of the loop; those that use break reach
      // it and count as a step.
      case 1: show_configuration(); continue;
      case 2: {
        const int yes = ask_yes_no(msg(10), (g_configuration_flags & kConfigurationExtendedQuestions) ? 1 : 0);
        if (yes) {
          g_configuration_flags |= kConfigurationExtendedQuestions;
          print_line(msg(11));
        } else if (!input_cancelled()) {
          g_configuration_flags &= static_cast<int16_t>(~kConfigurationExtendedQuestions);
        }
        continue;
      }
      case 3:
      // Items 3 and 4 are slots 0 and 1. The 0 says that this is not a first configuration.
      case 4: cancelled = !configure_slot(item - 3, 0); break;
      case 5:
        cancelled = output_configuration_dialogue() == 0;
        g_input_terminator = kTerminatorEnter;
        break;
      case 6: cancelled = default_plot_settings_entry(3, 0) == kPlotAnswerCancelled; break;
      // The result is not looked at, so this step is stored whatever the answers were.
      case 7: run_operating_parameters_menu(3); break;
      default:
        report_invalid_answer();
        continue;
    }
    store_or_reload_configuration(cancelled);
  }
}

void note_configuration_abandoned() {
  print_line(end_msg(9));
  g_configuration_mode |= kConfigModeAbandoned;
}

int end_configuration(int kept) {
  const int first = first_configuration(g_run_mode);
  // The buffers end here; from now on changes are undone by discard_configuration_changes, not by
  // restore_store.
  free_slot_buffers();
  int saved = 0;
  if (kept) {
    print_line(end_msg(3));
    // A cancel here, as at the end of input, keeps nothing.
    saved = ask_yes_no(end_msg(4), 1);
    if (input_cancelled()) saved = 0;
  }
  if (saved) {
    // A failed write turns the save into a discard: saved becomes 0 and control goes on to the
    // part below that drops the changes.
    if (try_flush_configuration() != 0) {
      // The file keeps the configuration it held; so does the program.
      print_line(end_msg(11));
      saved = 0;
    }
  }
  if (saved) {
    // A profile value that cannot be written gives a message but does not undo the save, which has
    // already reached the file.
    if (g_profile_text[0] && !write_profile_value(g_profile_text)) print_line(end_msg(12));
    if (get16(g_general_settings + kSettingsRestartOffset) != g_settings_restart_word) g_restart_needed = 1;
    if (g_run_mode == 0 && g_restart_needed) {
      print_line(end_msg(10));
      // Offers to save the open drawing until its low byte is clear or the user declines.
      while (g_current_database && (g_drawing_modified & 0xff)) {
        if (!ask_yes_no(end_msg(8), 1)) break;
        const uint32_t before = g_drawing_modified;
        request_save(0, 14);
        // A save that changed nothing, for example a cancelled one, ends the loop; otherwise the
        // same question would come back.
        if (g_drawing_modified == before) break;
      }
      g_configuration_mode |= kConfigModeSaved;
    } else {
      g_restart_needed = 0;
    }
    validate_temp_directory();
    return 1;
  }
  discard_configuration_changes();
  if (first) {
    char line[256];
    std::snprintf(line, sizeof line, end_msg(5), program_name());
    show_alert_or_print(line);
    // With a first configuration abandoned there is no earlier one to return to, so the reload
    // below is skipped.
    note_configuration_abandoned();
    return 0;
  }
  config_get(kConfigSettingsId, g_general_settings, sizeof g_general_settings);
  apply_general_settings(g_general_settings);
  // Must follow the reading of the settings above, because the directory is taken from
  // g_general_settings.
  validate_temp_directory();
  load_output_devices();
  apply_pointing_device();
  for (int s = 0; s <= last_slot(); ++s) {
    if (g_output_devices[s].in_use && !slot_driver_present(s)) {
      g_configuration_mode |= kConfigModeDriverMissing;
      print_line(end_msg(7));
      // One missing driver is enough for the message and the mode bit, so the search stops at the
      // first.
      break;
    }
  }
  return 0;
}

int run_configuration(int mode) {
  // Replaces the four bits that say why a run was started and keeps the others, such as those for
  // a saved or abandoned run.
  g_configuration_mode = static_cast<int16_t>((g_configuration_mode & ~(kConfigModeNone | kConfigModeDamaged |
                                                                        kConfigModeDriverMissing | kConfigModeAsked)) |
                                              mode);
  g_run_mode = mode;
  const int kept = configure_devices();
  const int saved = end_configuration(kept);
  // A driver found missing stays noted for the next run.
  g_configuration_mode = static_cast<int16_t>(g_configuration_mode & ~(kConfigModeNone | kConfigModeDamaged | kConfigModeAsked));
  return saved;
}

// ---- The temporary directory ---------------------------------------------------------------

void warn_temp_directory() {
  char line[512];
  const char* setting = reinterpret_cast<const char*>(g_general_settings + kSettingsTempDirectoryOffset);
  // The field may fill its 64 bytes without a closing zero, so the length is bounded before the
  // text is used as a string.
  std::string text(setting, strnlen(setting, kSettingsTempDirectorySize));
  std::snprintf(line, sizeof line, lookup_message(kTempDirectoryGroup, 2), text.c_str());
  print_line(line);
  std::snprintf(line, sizeof line, lookup_message(kTempDirectoryGroup, 3), program_name());
  print_line(line);
  print_line(lookup_message(kTempDirectoryGroup, 4));
}

// 1 when a file can be made in the directory (it is removed again).
static int temp_directory_accepts_files(const std::string& directory) {
  std::string name = directory;
  if (name.empty() || name.back() != '/') name += '/';
  name += "traceryXXXXXX";
  // The name is copied into a writable, terminated buffer, since file_create_unique fills in the
  // unique part and the same buffer then names the file to remove.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int handle = file_create_unique(buffer.data(), 0);
  if (handle < 0) return 0;
  file_close(handle);
  file_remove(buffer.data());
  return 1;
}

void validate_temp_directory() {
  const char* setting = reinterpret_cast<const char*>(g_general_settings + kSettingsTempDirectoryOffset);
  std::string text(setting, strnlen(setting, kSettingsTempDirectorySize));
  std::string directory;
  if (!text.empty()) {
    // A leading ~ is the home folder; a relative name is taken from the current folder.
    if (text[0] == '~') {
      const char* home = get_environment_value("HOME");
      // With HOME as /home/user, ~/tmp becomes /home/user/tmp. Without HOME the ~ is simply
      // dropped, leaving /tmp.
      directory = std::string(home ? home : "") + text.substr(1);
    } else if (text[0] != '/') {
      directory = current_directory() + "/" + text;
    } else {
      directory = text;
    }
  }
  if (directory == g_validated_temp_directory) return;
  copy_text_bounded(g_validated_temp_directory, directory.c_str(), sizeof g_validated_temp_directory - 1);
  // An emptied setting is remembered but leaves g_temp_directory as it is.
  if (directory.empty()) return;
  // The length is tested first, so a name that would not fit in g_temp_directory is reported as
  // refused without being probed.
  if (directory.size() < kTempDirectorySize && temp_directory_accepts_files(directory)) {
    copy_text_bounded(g_temp_directory, directory.c_str(), kTempDirectorySize - 1);
    return;
  }
  char line[512];
  std::snprintf(line, sizeof line, lookup_message(kTempDirectoryGroup, 1), directory.c_str());
  print_line(line);
  warn_temp_directory();
  g_validated_temp_directory[0] = '\0';
}

void load_pointing_device() {
  // A local copy is used, so the record held in g_general_settings is left untouched.
  uint8_t settings[kSettingsRecordSize];
  config_get(kConfigSettingsId, settings, sizeof settings);
  apply_general_settings(settings);
  load_output_devices();
  apply_pointing_device();
}

// Connects the three ways in: the command, the start-up hook and the loader for the pointer input.
// They have no effect on this code until it has been called.
void install_configuration_run() {
  set_command_handler(kConfigCommandNumber, config_handler);
  g_run_configuration_hook = startup_configuration;
  set_pointing_device_loader(load_pointing_device);
}

void reset_configuration_run_state() {
  // Also clears the ready flag, so the next run allocates fresh buffers instead of using the old
  // ones.
  free_slot_buffers();
  std::memset(g_general_settings, 0, sizeof g_general_settings);
  for (int16_t& p : g_pending_slots) p = 0;
  g_configuration_flags = 0;
  g_restart_needed = 0;
  g_settings_restart_word = 0;
  g_driver_missing_load = 0;
  g_validated_temp_directory[0] = '\0';
  g_run_mode = 0;
}
TR_REGISTER_STATE_RESET(reset_configuration_run_state, kResetRankProgram)

}  // namespace tracery
