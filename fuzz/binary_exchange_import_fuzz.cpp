// Fuzzes the binary exchange import with arbitrary files, every other one into a new block: a
// damaged file is refused with its offset and leaves the drawing as it was; the drawing is begun
// afresh now and then so that imported entities and blocks do not pile up.
#include <cstdint>
#include <string>

#include "bridge/table_hooks.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/startup.h"
#include "entities/entity_classes.h"
#include "files/binary_exchange_import.h"
#include "files/drawing_files.h"
#include "foundation/input_services.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/undo/undo_journal.h"
#include "platform/path_services.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;

void begin_drawing() {
  begin_drawing_session(kSessionNewUnnamed, nullptr, 0);
  set_undo_journal_recording(1);
  if (g_current_database) g_current_database->databaseImpl()->setUndoRecording(1);
  set_undo_mode(2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery::fuzzing;
  static int inputs = 0;
  static const bool started = [] {
    start_module_quietly();
    install_drawing_file_commands();
    install_entity_classes();
    install_table_hooks();
    copy_text_bounded(g_temp_directory, private_work_dir(), kTempDirectorySize - 1);
    begin_drawing();
    return true;
  }();
  (void)started;
  set_report_sink(quiet_report);
  set_output_sink(quiet_output);
  static const std::string path = std::string(private_work_dir()) + "/fuzz_import.exb";
  write_input_file(path, data, size);
  const std::string block = "FUZZ" + std::to_string(inputs);
  binary_exchange_import(path.c_str(), inputs % 2 ? block.c_str() : nullptr);
  g_input_pending = 0;
  if (++inputs % 64 == 0) {
    close_drawing(1);
    begin_drawing();
  }
  set_output_sink(nullptr);
  return 0;
}
