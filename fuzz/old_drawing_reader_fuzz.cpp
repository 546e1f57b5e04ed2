// Fuzzes the conversion of drawings of the oldest versions. The first input byte chooses the
// version (its signature is written first); the rest of the input follows the signature as the
// file's header and entity stream. Whatever the bytes, the conversion gives one of its results
// and leaves the database that was current (none) as it was.
#include <cstdint>
#include <cstdio>
#include <string>

#include "bridge/entity_cursor.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "entities/entity_classes.h"
#include "files/old_drawing_reader.h"
#include "model/objects/current_database.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  static const bool started = [] {
    start_module_quietly();
    install_entity_classes();
    install_table_hooks();
    init_cursor_module();
    return true;
  }();
  (void)started;
  if (size < 1 || size > (1u << 16)) return 0;
  static const char* const kSignatures[] = {"TR1001", "TR1002", "TR1003"};
  const int version = data[0] % kOldVersionCount;
  std::string bytes(12, '\0');
  bytes.replace(0, 6, kSignatures[version]);
  bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
  static const std::string path = work_file("old.trd");
  write_input_file(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  reset_table_index_caches();
  const int result = read_old_version_file(path.c_str(), version, 1);
  if (result < kOldConversionCancelled || result > kOldConversionCheck) __builtin_trap();
  if (g_current_database != nullptr) __builtin_trap();
  std::remove((path + ".0.converted").c_str());
  std::remove(work_file("old.bak").c_str());
  return 0;
}
