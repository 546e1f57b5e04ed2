#include "foundation/config_store.h"

#include <unistd.h>

#include "foundation/base_services.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

int output_is_redirected() { return isatty(STDOUT_FILENO) ? 0 : 1; }

// The save and check settings of the configuration record.
struct ConfigSettings {
  // Stored check values are compared on every read; recovery clears bit value 8 to read past
  // them.
  int16_t check_options = 8;
  int16_t incremental_save_percent = 50;
  int16_t copy_on_save = 1;
  int16_t preview_image_mode = 0;
};

ConfigSettings current_settings;

}  // namespace

int g_alerts_redirected = output_is_redirected();

void show_alert_or_print(const char* text) {
  if (!text) return;
  if (g_alerts_redirected) print_message("%s\n", text);
  else alert_box(0, text);
}

int16_t check_options() { return current_settings.check_options; }
void set_check_options(int16_t value) { current_settings.check_options = value; }
int16_t incremental_save_percent() { return current_settings.incremental_save_percent; }
void set_incremental_save_percent(int16_t value) { current_settings.incremental_save_percent = value; }
int16_t copy_on_save() { return current_settings.copy_on_save; }
void set_copy_on_save(int16_t value) { current_settings.copy_on_save = value; }
int16_t preview_image_mode() { return current_settings.preview_image_mode; }
void set_preview_image_mode(int16_t value) { current_settings.preview_image_mode = value; }

void reset_config_store_state() {
  g_alerts_redirected = output_is_redirected();
  current_settings = ConfigSettings{};
}
TR_REGISTER_STATE_RESET(reset_config_store_state, kResetRankProgram)

}  // namespace tracery
