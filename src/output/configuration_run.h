#pragma once
// The configuration dialogue on the text console: the first configuration at start-up (no
// configuration stored, a damaged one, or a configured driver missing), the menu run by -r and
// by CONFIG. Every record of the configuration is kept in working buffers from the start of the
// run; every completed step is stored into the configuration in memory and mirrored into the
// buffers, so that a cancelled step is taken back by putting the buffers back. At the end the
// whole configuration is saved to its file, or the changes are discarded and the file stays as
// it was.
//
// Device slots: 0 the display, 1 the pointing device, 2.. the output configurations
// (output/device_slot_config.h). The display and pointing-device slots choose among the drivers
// listed here.
//
// Menu item 6 sets up the default plot settings, this system's only platform settings; a first
// configuration leaves them as they are (the built-in ones until they are set).
//
// Provisional: the display slot is recorded only (the start-up still picks the screen driver
// from the environment).
#include <cstddef>
#include <cstdint>

#include "foundation/config_store.h"
#include "output/plot_settings_console.h"

namespace tracery {

inline constexpr int kConfigurationGroup = 66;
inline constexpr int kConfigurationEndGroup = 69;
inline constexpr int kTempDirectoryGroup = 56;

// Modes of a run (g_configuration_mode): 0 on request, kConfigModeAsked (8) the start-up switch;
// kConfigModeNone, kConfigModeDamaged and kConfigModeDriverMissing a first configuration.
// 1 when the configuration was saved, 0 when it was not.
int run_configuration(int mode);
// 1 keep, 0 abandon.
int configure_devices();
// 1 go on, 0 stop, -1 repeat the step.
int confirm_step(int cancelled);
void prepare_configuration();
void load_all_configuration();
void store_all_configuration();
void store_or_reload_configuration(int cancelled);
void show_configuration();
void show_slot_line(int slot);
void check_slot_drivers();
// Binds the built-in null driver of the slot's kind (slots 1 and up, with mode bit 4): 1, or 0.
int default_slot_driver(int slot);
// kept: the answer of the menu; 1 when the configuration was saved.
int end_configuration(int kept);
void note_configuration_abandoned();
// The temporary directory of the settings: accepted when a probe file can be made in it.
void validate_temp_directory();
void warn_temp_directory();

// The drivers of the display and pointing-device slots.
struct SlotDriver {
  const char* description;
  int16_t driver_code;
  int tablet_buttons;  // the pointing device is the tablet with this many buttons
};
int slot_driver_count(int slot);
const SlotDriver* slot_driver(int slot, int index);
// 1 when the slot's configured driver is one the program has.
int slot_driver_present(int slot);
// 1 when the drivers of the two slots cannot be used together.
int slot_drivers_conflict(int a, int b);
// The pointing-device slot puts the tablet's button count where the input reads it.
void apply_pointing_device();
// The stored pointing device and the status line's colour setting put to work (the start of the
// pointer input).
void load_pointing_device();

// The settings record as the run holds it, with its fields.
extern uint8_t g_general_settings[kSettingsRecordSize];
inline constexpr size_t kSettingsRestartOffset = 2;
inline constexpr size_t kSettingsTempDirectoryOffset = 134;
inline constexpr size_t kSettingsTempDirectorySize = 64;
// 16-bit: positive shows a by-layer status text in colour 7 (core/text_expressions.h); 0 when
// the configuration is made.
inline constexpr size_t kSettingsStatusColourOffset = 386;
extern int16_t g_pending_slots[kDeviceSlotCount];
inline constexpr int16_t kSlotPendingConfigure = 1;
inline constexpr int16_t kSlotPendingOther = 2;
// g_configuration_flags and kConfigurationExtendedQuestions: output/plot_settings_console.h.
inline constexpr int16_t kConfigurationSlotConflict = 2;
extern int g_restart_needed;
extern int16_t g_settings_restart_word;
extern int g_driver_missing_load;
extern char g_validated_temp_directory[262];

// CONFIG, and the start-up's configuration.
void install_configuration_run();

void reset_configuration_run_state();

}  // namespace tracery
