// Fuzzes the check of a drawing file's end and the recovery-trailer reader with arbitrary file
// contents: both answer 0 or 1, close their checked section and keep the stream's position.
// The bytes are read from a stream in memory, which the checks position and read as they do a
// file: no file is written and opened for every input.
//
// A file whose end is complete is then opened as the program opens it once the check passed:
// a record-format drawing is loaded into a new database (without recovery and, when that
// fails, with it) and its entities walked; a drawing of the object-map format is read from
// memory into a database, loaded whole and saved again into memory.
#include <cstdint>
#include <new>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "core/drawing_file_check.h"
#include "entities/entity_classes.h"
#include "files/record_format_load.h"
#include "foundation/base_services.h"
#include "platform/file_streams.h"
#include "foundation/code_page.h"
#include "drawing/drawing_setup.h"
#include "foundation/entity_record.h"
#include "drawing/header_section.h"
#include "foundation/record_stream.h"
#include "foundation/scratch_stream.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "platform/object_memory.h"
#include "serialization/memory_serializer.h"
#include "serialization/stream_serializer.h"

#include "fuzz_support.h"

namespace {

// The header reader that the check uses needs the program's header regions; the opens need the
// object module with the entity classes, the table hooks and the entity cursor.
bool start_up() {
  using namespace tracery;
  code_page_init();
  open_scratch_stream();
  const ScratchRegionSlot slots[] = {{&g_header_defaults_base, snapshot_header_defaults},
                                     {&g_header_descriptors_base, store_header_descriptors}};
  layout_scratch_regions(slots, 2);
  fuzzing::start_module_quietly();
  install_entity_classes();
  install_table_hooks();
  init_cursor_module();
  return g_header_var_count == kHeaderVarCount;
}

// A record-format drawing into a new database; a loaded one is made current and walked.
void load_record_format(const uint8_t* data, size_t size) {
  using namespace tracery;
  for (int recover : {0, 1}) {
    reset_table_index_caches();
    DatabaseFacade* database = new_database();
    if (!database) __builtin_trap();
    const int loaded = load_record_format_from_memory(data, size, database, recover);
    if (loaded == 0 && !g_current_database) {
      make_database_current(database_impl_of(database), 1);
      rewind_entity_iterator();
      for (int n = 0; n < 100000 && next_entity() == 0; ++n) {
      }
      close_current_entity();
      leave_current_database(database_impl_of(database));
    }
    free_entity_texts(g_current_entity);
    g_current_entity = EntityRecord{};
    g_current_database = nullptr;
    g_current_database_impl = nullptr;
    delete_database(database);
    reset_table_index_caches();
    if (loaded == 0) break;
  }
}

// A drawing of the object-map format read from memory into a database not set up yet, every
// object loaded, and the drawing saved in full into memory.
void open_object_map_drawing(const uint8_t* data, size_t size) {
  using namespace tracery;
  void* memory = object_new(sizeof(DatabaseFacade));
  if (!memory) return;
  auto* database = new (memory) DatabaseFacade(0);
  DatabaseImpl* impl = database->databaseImpl();
  Stream* stream = impl ? stream_over_bytes(data, size) : nullptr;
  auto* serializer = stream ? new_runtime_object<StreamSerializer>(stream) : nullptr;
  if (serializer && impl->readFromFile(serializer) == StatusOk) {
    if (impl->detachFromFile() == StatusOk) {
      MemorySerializer saved;
      impl->saveToFile(&saved, 1);
    }
  } else {
    delete_runtime_object(serializer);
    if (stream) stream_close(stream);
  }
  delete_runtime_object(database);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  static const bool started = start_up();
  if (!started) __builtin_trap();
  if (size > (1u << 16)) return 0;
  Stream* in = stream_over_bytes(data, size);
  if (!in) return 0;
  const int trailer = read_file_trailer(in);
  check(trailer == 0 || trailer == 1);
  check(g_crc_active == 0);
  // From the file's start, as an open checks it, and from a later position, which it keeps.
  for (long long at : {0LL, 1LL}) {
    stream_seek(in, at, 0);
    const int complete = drawing_file_end_is_complete(in);
    check(complete == 0 || complete == 1);
    check(g_crc_active == 0);
    check(stream_tell(in) == at || size == 0);
  }
  stream_seek(in, 0, 0);
  const bool complete = drawing_file_end_is_complete(in) == 1;
  stream_close(in);
  if (!complete) return 0;
  const int probe = static_cast<int>(size < kDrawingProbeSize ? size : kDrawingProbeSize);
  const int kind = classify_drawing_start(data, probe);
  if (is_record_format_drawing(data, size)) {
    load_record_format(data, size);
  } else if (kind == kDrawingObjectMap) {
    open_object_map_drawing(data, size);
  }
  return 0;
}
