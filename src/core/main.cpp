// The tracery program. Until the command loop exists it starts the object model, names itself
// and its version, and ends again.

#include "annotation/font_services.h"
#include "bridge/table_hooks.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/disk_list.h"
#include "foundation/header_section.h"
#include "foundation/messages.h"
#include "foundation/scratch_stream.h"
#include "foundation/units.h"
#include "objectdb/object_module.h"
#include "objectdb/persistent_object.h"
#include "platform/shell.h"
#include "selection/selection_services.h"

namespace {

// The texts needed before (or without) a catalogue.
const char kBuiltInName[] = "Tracery";
const char kBuiltInVersionFormat[] = "version %s";

const char* catalogue_text(int group, int id, const char* built_in) {
  return tracery::message_char(group, id) != 0 ? tracery::lookup_message(group, id) : built_in;
}

void load_messages() {
  const char* path = tracery::default_message_catalogue_path();
  if (!path) {
    tracery::report_formatted("no message file found; using the built-in texts");
    return;
  }
  // A file that cannot be read or has malformed lines is reported by the loader; what loaded
  // is used, and missing texts fall back to the built-in ones.
  tracery::load_message_catalogue(path);
}

// The scratch stream's regions in start-up order: the header defaults are taken before the
// descriptors' callback writes and reads back a header section.
const tracery::ScratchRegionSlot kScratchRegions[] = {
    {&tracery::g_header_defaults_base, tracery::snapshot_header_defaults},
    {&tracery::g_header_descriptors_base, tracery::store_header_descriptors},
};

}  // namespace

int main() {
  tracery::install_cancel_handler();
  load_messages();
  tracery::code_page_init();
  tracery::start_units_module();
  // The services that lower layers reach through hooks.
  tracery::install_font_lookup_hooks();
  tracery::install_selection_filter_hooks();
  tracery::install_table_hooks();
  tracery::open_scratch_stream();
  tracery::layout_scratch_regions(kScratchRegions, sizeof kScratchRegions / sizeof kScratchRegions[0]);
  // The close counter's period (objects closed between trims of resident objects); unset keeps
  // the default, 0 or less turns it off.
  if (const char* period = tracery::get_environment_value("TRACERY_CLOSE_COUNTER"))
    tracery::apply_close_counter_setting(period);
  tracery::module_start();

  const char* name = catalogue_text(1, 1, kBuiltInName);
  const char* version_format = catalogue_text(1, 2, kBuiltInVersionFormat);
  if (!tracery::format_has_one_conversion(version_format, 's')) version_format = kBuiltInVersionFormat;
  char version[128];
  tracery::format_text(version, sizeof version, version_format, TRACERY_VERSION_TEXT);
  tracery::print_message("%s %s\n", name, version);

  tracery::module_end();
  tracery::report_reference_leaks();
  tracery::close_scratch_stream();
  tracery::stop_units_module();
  tracery::code_page_shutdown();
  return 0;
}
