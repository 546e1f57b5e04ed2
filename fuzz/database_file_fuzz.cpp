// Fuzzes opening a drawing file into a database over arbitrary file bytes, with the stored check
// values compared as they are by default: the full load (the open with its format check, then
// detaching, which loads every object), and the lazy open, after which every object is loaded
// on its first use. Inputs whose length is a multiple of 3 are also read fully with the
// comparison turned off, as a recovery reads. A drawing that loads whole is saved again (into
// memory), as the program saves a drawing it opened.
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "model/file_layout/section_directory.h"
#include "platform/object_memory.h"
#include "platform/work_dir.h"
#include "serialization/serializer.h"
#include "serialization/stream_serializer.h"

namespace {

using namespace tracery;

void quiet(ReportKind, const char*) {}
void quiet_output(const char*) {}

DatabaseFacade* new_empty_database() {
  void* memory = object_new(sizeof(DatabaseFacade));
  return memory ? new (memory) DatabaseFacade(0) : nullptr;
}

// Open and detach, as a drawing is loaded whole, then save in full.
void full_load(const std::string& path) {
  if (DatabaseFacade* database = new_empty_database()) {
    if (DatabaseImpl* impl = database->databaseImpl()) {
      if (impl->openFile(path.c_str(), 0, "rb") == StatusOk) {
        impl->detachFromFile();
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
  static const bool started = (module_start(), true);
  (void)started;

  static std::string path = std::string(private_work_dir()) + "/drawing.trd";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }

  set_check_options(kCheckOptionVerify);
  full_load(path);
  lazy_open(path);
  if (size % 3 == 0) {
    set_check_options(0);
    full_load(path);
    set_check_options(kCheckOptionVerify);
  }
  return 0;
}
