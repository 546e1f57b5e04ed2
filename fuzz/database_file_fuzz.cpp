// Fuzzes opening a drawing file into a database over arbitrary file bytes: the open with its
// format check, and the read of every section followed by detaching, which loads every object.
// Inputs whose length is a multiple of 3 are read with the stored check values compared.
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "api/facade.h"
#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "objectdb/database_impl.h"
#include "objectdb/object_module.h"
#include "objectdb/section_directory.h"
#include "platform/object_memory.h"
#include "platform/work_dir.h"
#include "serialization/stream_serializer.h"

namespace {
void quiet(tracery::ReportKind, const char*) {}

tracery::DatabaseFacade* new_empty_database() {
  void* memory = tracery::object_new(sizeof(tracery::DatabaseFacade));
  return memory ? new (memory) tracery::DatabaseFacade(0) : nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  set_report_sink(quiet);
  static const bool started = (module_start(), true);
  (void)started;
  const bool verify = size % 3 == 0;
  g_debug_switches = verify ? kDebugVerifyCheckValues : 0;
  set_check_options(verify ? 8 : 0);

  static std::string path = std::string(private_work_dir()) + "/drawing.trd";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }

  if (DatabaseFacade* database = new_empty_database()) {
    if (DatabaseImpl* impl = database->databaseImpl())
      if (impl->openFile(path.c_str(), 0, "rb") == StatusOk) impl->detachFromFile();
    delete_runtime_object(database);
  }

  // The reader itself, past the format check, with the database taking the serializer.
  if (DatabaseFacade* database = new_empty_database()) {
    DatabaseImpl* impl = database->databaseImpl();
    Stream* stream = impl ? stream_open(path.c_str(), "rb") : nullptr;
    auto* serializer = stream ? new_runtime_object<StreamSerializer>(stream) : nullptr;
    if (serializer && impl->readFromFile(serializer) == StatusOk) {
      impl->detachFromFile();
    } else {
      delete_runtime_object(serializer);
      if (stream) stream_close(stream);
    }
    delete_runtime_object(database);
  }
  return 0;
}
