#pragma once
// Configuration and alert services that the foundation relies on.
//
// Provisional: the alert-or-print service and the save and check settings of the configuration
// record are here so far; the keyed store itself comes with the configuration menus.
#include <cstdint>

namespace tracery {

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
int16_t check_options();
void set_check_options(int16_t value);
int16_t incremental_save_percent();
void set_incremental_save_percent(int16_t value);
int16_t copy_on_save();
void set_copy_on_save(int16_t value);
int16_t preview_image_mode();
void set_preview_image_mode(int16_t value);

// Alerts follow the terminal again and the settings above take their defaults.
void reset_config_store_state();

}  // namespace tracery
