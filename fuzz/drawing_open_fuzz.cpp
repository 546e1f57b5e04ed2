// Fuzzes opening a file named as a drawing: the first bytes are judged (empty, not a drawing, a
// cut-off start, a newer version, the record format, the object-map format) and a drawing of
// the object-map format is opened through the drawing files' open, lazily, and then loaded whole.
#include <cstdint>
#include <string>

#include "api/facade.h"
#include "core/drawing_file_check.h"
#include "files/drawing_open.h"
#include "fuzz_support.h"
#include "model/objects/database_impl.h"
#include "platform/runtime_objects.h"

using namespace tracery;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::start_module_quietly();
  static const std::string path = fuzzing::work_file("opened.trd");
  fuzzing::write_input_file(path, data, size);
  const int kind = probe_drawing_file(path.c_str());
  fuzzing::check(kind >= kDrawingObjectMap && kind <= kDrawingEmpty);
  fuzzing::check(kind == classify_drawing_start(data, size < kDrawingProbeSize ? static_cast<int>(size) : kDrawingProbeSize));
  DatabaseFacade* database = nullptr;
  const int opened = open_database_file(&database, path.c_str(), 0);
  fuzzing::check((opened == 0) == (database != nullptr));
  if (opened == 0) fuzzing::check(kind == kDrawingObjectMap);
  if (database) {
    database->databaseImpl()->detachFromFile();
    delete_runtime_object(database);
  }
  return 0;
}
