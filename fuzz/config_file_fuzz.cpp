// Fuzzes the loading of the configuration file: the text reader of the item tree, the check of
// the records and the record descriptors. Every record read must come back unchanged after it
// is stored, saved and read again.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/config_tree.h"

#include "fuzz_support.h"

namespace {

size_t record_size(int id) {
  using namespace tracery;
  if (id == kConfigSettingsId) return kSettingsRecordSize;
  if (id == kConfigOperatingId) return kOperatingRecordSize;
  if (id >= kConfigFirstOutputId && id <= kConfigConsolePlotId) return kPlotSettingsSize;
  if (id == kConfigDeviceSlotsId) return kDeviceSlotsSize;
  if (id >= kConfigFirstParameterId + 2 && id <= kConfigFirstParameterId + 31) return kParameterBlockSize;
  return 64;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  set_output_sink(quiet_output);
  static const std::string directory = private_work_dir();
  static const std::string path = directory + "/tracery.cfg";

  // The reader alone, on a root without a file.
  ensure_config_tree();
  ConfigKey* loose = nullptr;
  if (open_file_root(nullptr, &loose) == 0) {
    parse_config_text(reinterpret_cast<const char*>(data), size, loose, 0);
    free_root(loose);
  }

  // The store over the same bytes as its file.
  reset_config_store_state();
  set_configuration_directory(directory.c_str());
  write_input_file(path, data, size);
  std::vector<std::vector<uint8_t>> first(kConfigIdCount);
  for (int id = 0; id < kConfigIdCount; ++id) {
    first[static_cast<size_t>(id)].assign(record_size(id), 0);
    config_get(id, first[static_cast<size_t>(id)].data(), first[static_cast<size_t>(id)].size());
  }
  for (int id = 0; id < kConfigIdCount; ++id)
    config_put(id, first[static_cast<size_t>(id)].data(), first[static_cast<size_t>(id)].size());
  flush_configuration();
  reset_config_store_state();
  set_configuration_directory(directory.c_str());
  for (int id = 0; id < kConfigIdCount; ++id) {
    std::vector<uint8_t> again(record_size(id), 0);
    config_get(id, again.data(), again.size());
    check(again == first[static_cast<size_t>(id)]);
  }
  reset_config_store_state();
  return 0;
}
