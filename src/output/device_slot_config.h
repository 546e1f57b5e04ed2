#pragma once
// The output configurations: which driver each output device slot has, under which name, and
// the settings and pen assignments kept for it in the configuration store. Output configuration
// k (0-based, shown to the user as k + 1) is device slot k + 2; its record is entry k + 2 of the
// 32 slot records (one block under the store's id 34), its plot settings are id 4 + k and its
// parameter block id 35 + (k + 2).
//
// The console dialogue here adds, deletes, changes and renames output configurations and gives
// a slot its driver from the drivers the program has (output/plot_driver.h). The plot command
// chooses among the configured slots.
//
// Provisional: only the output slots are configured here; the display and pointing-device slots
// (0 and 1) keep the drivers the start-up chose, and no driver asks questions of its own yet.
#include <cstddef>
#include <cstdint>

#include "foundation/config_store.h"
#include "output/device_config_file.h"
#include "output/plot_driver.h"

namespace tracery {

inline constexpr int kMaxOutputConfigurations = 29;
inline constexpr int kFirstOutputSlot = 2;
inline constexpr std::size_t kConfigNameLimit = 80;
// The description of a slot without a device (a 4-character text and its NUL).
inline constexpr char kNoDeviceDescription[] = "None";

struct OutputDeviceConfig {
  char description[84] = {};     // +0   the driver's description
  std::int16_t driver_code = 0;  // +84  copied into the settings when the slot is chosen
  std::uint8_t reserved_86[2] = {};
  std::int32_t runtime_word = 0;  // +88
  char driver_file[262] = {};     // +92  the driver's file name
  std::int16_t driver_word = 0;   // +354
  std::int16_t in_use = 0;        // +356 1 in use, 0 never configured
  char config_name[84] = {};      // +358 at most kConfigNameLimit characters
  std::uint8_t driver_byte = 0;   // +442
  std::uint8_t reserved_443[17] = {};
};

void encode_output_device(const OutputDeviceConfig& d, std::uint8_t out[kDeviceSlotRecordSize]);
// 0, or -1 when the size is not the record's (the output is then untouched). Texts always end
// inside their fields; the name is cut to its limit.
int decode_output_device(const std::uint8_t* data, std::size_t size, OutputDeviceConfig* out);

extern OutputDeviceConfig g_output_devices[kDeviceSlotCount];
extern std::int16_t g_output_device_slot;  // the current output configuration (0-based)
extern std::int16_t g_output_device_last;  // the number of output configurations - 1

// Loads the slot records and the two numbers from the store (a store without them gives one
// output configuration without a device); stores them back.
void load_output_devices();
void store_output_devices();

// 1 when the output configuration has a driver the program knows.
int output_configuration_has_driver(int config);
// The driver of an output configuration, or null.
const OutputDriverEntry* output_configuration_driver(int config);
// The stored settings and parameter block of an output configuration; store them back.
void load_output_configuration(int config, DeviceConfiguration* out);
void store_output_configuration(int config, const DeviceConfiguration& c);

// The text shown for a slot record in the lists: its description, or "no device".
const char* device_menu_text(const OutputDeviceConfig& d);

// The console dialogue. Each returns as the design says:
//   output_configuration_menu: 0 leave, 1 add, 2 delete, 3 change, 4 rename, -1 cancelled;
//   choose_output_device: a device slot (2 ..), 0 for none, -1 cancelled;
//   configure_device_slot: 1 configured, 0 not (cancelled or refused).
int output_configuration_menu();
int choose_output_device(int title_id, int for_deletion);
int configure_device_slot(int slot, int adding);
// The whole dialogue: the menu until the user leaves; the store is written at the end. 1 when
// left normally, 0 when cancelled (what was changed stays changed).
int configure_output_devices();
// The menu of that dialogue over the slot records as they are, without loading or writing the
// file: 1 left normally (the records stored into the configuration in memory), 0 cancelled
// (what the dialogue stored in memory meanwhile is for the caller to take back).
int output_configuration_dialogue();

// The plot command's choice of a device among the configured ones: 0 with the chosen one
// current, -1 when cancelled or none is configured.
int choose_plot_device();

// The CONFIG command (the output configurations part of it).
void install_config_command();

void reset_device_slot_state();

}  // namespace tracery
