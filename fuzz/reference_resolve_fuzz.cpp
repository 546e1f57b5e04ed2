// Fuzzes attaching and reloading a reference whose drawing file holds arbitrary bytes: whatever
// the file holds, the current drawing stays usable, and a reference that is made is either
// resolved or taken back whole.
#include <cstdint>
#include <string>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/startup.h"
#include "drawing/table_kinds.h"
#include "files/drawing_files.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "fuzz_support.h"
#include "model/objects/current_database.h"
#include "platform/work_dir.h"
#include "tables/drawing_references.h"

namespace {

[[noreturn]] void fatal_is_a_finding(const char*) { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  static const std::string path = work_file("fuzzref.trd");
  static const bool ready = [] {
    start_module_quietly();
    set_fatal_handler(fatal_is_a_finding);
    if (const char* catalogue = default_message_catalogue_path()) load_message_catalogue(catalogue);
    install_drawing_file_commands();
    copy_text_bounded(g_temp_directory, private_work_dir(), kTempDirectorySize - 1);
    return true;
  }();
  (void)ready;
  write_input_file(path, data, size);
  copy_text_bounded(g_session_reason, kSessionReasonStartup, 7);
  if (!g_current_database) begin_drawing_session(kSessionNewUnnamed, nullptr, 0);
  check(g_current_database != nullptr);
  const int blocks_before = table_record_count(current_table_id(kTableKindBlock));
  const int index = attach_reference_file(path.c_str(), 0);
  if (index < 0) {
    // A refused or failed attach leaves no record behind.
    CoreBlockRecord block;
    check(find_table_record(current_table_id(kTableKindBlock), "FUZZREF", &block) < 0 ||
          (block.flags & kCoreRecordErased));
  } else {
    check(index >= blocks_before);
    reload_selected_references({index});
    check(!drawing_reference_name(index).empty());
  }
  close_drawing(1);
  reset_drawing_session_state();
  return 0;
}
