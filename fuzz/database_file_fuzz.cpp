// Fuzzes opening a drawing file into a database over arbitrary file bytes, with the stored check
// values compared as they are by default: the full load (the open with its format check, then
// detaching, which loads every object), and the lazy open, after which every object is loaded
// on its first use. Inputs whose length is a multiple of 3 are also read fully with the
// comparison turned off, as a recovery reads. A drawing that loads whole is saved again (into
// memory), as the program saves a drawing it opened.
//
// Before that save, the drawing loaded with its check values compared goes through what the
// program does with a drawing it opened: the object check pass, reporting and then fixing; made
// current, its entities are walked through the core's cursor and each listed as LIST lists it,
// and the drawing is exported as an interchange file in the text and the binary form (into a
// work file that is emptied for each) and saved in the record format into a work file.
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "commands/settings/list_commands.h"
#include "entities/entity_classes.h"
#include "files/interchange_writer.h"
#include "files/record_format_save.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/database/object_check.h"
#include "model/objects/object_module.h"
#include "model/file_layout/section_directory.h"
#include "platform/object_memory.h"
#include "platform/work_dir.h"
#include "serialization/memory_serializer.h"
#include "serialization/serializer.h"
#include "serialization/stream_serializer.h"
#include "store/check_report.h"

namespace {

using namespace tracery;

void quiet(ReportKind, const char*) {}
void quiet_output(const char*) {}

DatabaseFacade* new_empty_database() {
  void* memory = object_new(sizeof(DatabaseFacade));
  return memory ? new (memory) DatabaseFacade(0) : nullptr;
}

// The object check pass reporting, then fixing; the drawing made current, its entities walked
// and exported in both interchange forms; no database is current afterwards.
void use_drawing(DatabaseFacade* database) {
  CheckReport report;
  report.fixing = 0;
  check_database_objects(database, &report);
  report.fixing = 1;
  check_database_objects(database, &report);
  static const std::string exported = std::string(private_work_dir()) + "/exported." + kInterchangeExtension;
  static Stream* out = stream_open(exported.c_str(), "w+b");
  reset_table_index_caches();
  make_database_current(database_impl_of(database), 1);
  rewind_entity_iterator();
  for (int n = 0; n < 100000 && next_entity() == 0; ++n) list_entity();
  close_current_entity();
  for (int precision : {6, -1}) {
    if (!out) break;
    stream_truncate(out);
    write_interchange_file(database_impl_of(database), out, precision);
  }
  static const std::string older = std::string(private_work_dir()) + "/older.rfd";
  save_record_format_drawing(older.c_str());
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
  if (g_current_database == database) leave_current_database(database_impl_of(database));
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  reset_table_index_caches();
}

// Open and detach, as a drawing is loaded whole, then save in full.
void full_load(const std::string& path, bool use) {
  if (DatabaseFacade* database = new_empty_database()) {
    if (DatabaseImpl* impl = database->databaseImpl()) {
      if (impl->openFile(path.c_str(), 0, "rb") == StatusOk) {
        if (impl->detachFromFile() == StatusOk && use) use_drawing(database);
        MemorySerializer saved;
        impl->saveToFile(&saved, 1);
      }
    }
    delete_runtime_object(database);
  }
}

// The reader itself, past the format check, then every object opened by id and closed, as a
// lazily opened drawing is used.
void lazy_open(const std::string& path) {
  DatabaseFacade* database = new_empty_database();
  if (!database) return;
  DatabaseImpl* impl = database->databaseImpl();
  Stream* stream = impl ? stream_open(path.c_str(), "rb") : nullptr;
  auto* serializer = stream ? new_runtime_object<StreamSerializer>(stream) : nullptr;
  if (serializer && impl->readFromFile(serializer) == StatusOk) {
    std::vector<ObjectId> ids;
    for (HandleTableIterator it(impl->handleTable()); !it.done(); it.next())
      if (IdEntry* entry = it.current()) ids.push_back(ObjectId(entry));
    for (ObjectId id : ids) {
      DbObjectFacade* object = nullptr;
      if (open_object(&object, id, 0, 0) == StatusOk && object) object->close();
    }
  } else {
    delete_runtime_object(serializer);
    if (stream) stream_close(stream);
  }
  delete_runtime_object(database);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_report_sink(quiet);
  set_output_sink(quiet_output);  // the messages of a save go nowhere
  static const bool started = [] {
    module_start();
    install_entity_classes();
    install_table_hooks();
    init_cursor_module();
    load_message_catalogue(default_message_catalogue_path());
    return true;
  }();
  (void)started;

  static std::string path = std::string(private_work_dir()) + "/drawing.trd";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }

  set_check_options(kCheckOptionVerify);
  full_load(path, true);
  lazy_open(path);
  if (size % 3 == 0) {
    set_check_options(0);
    full_load(path, false);
    set_check_options(kCheckOptionVerify);
  }
  return 0;
}
