// Fuzzes the loading of the configuration file: the text reader of the item tree, the check of
// the records and the record descriptors. Every record read must come back unchanged after it
// is stored, saved and read again.
//
// The ids of one section share their descriptor: the round trip takes the first id of every
// section and each id whose key the file holds, rather than all of them for every input.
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

// The key of an id as the section table names it: the pattern, its '#' and the number after it
// replaced by that number plus the id's place in its section.
std::string key_of(int id) {
  using namespace tracery;
  for (const ConfigSection& s : g_config_sections) {
    if (id < s.first_id || id >= s.first_id + s.id_count) continue;
    const std::string pattern = s.key_pattern;
    if (s.id_count == 1) return pattern;
    const size_t hash = pattern.find('#');
    if (hash == std::string::npos) return pattern;
    size_t after = hash + 1;
    int start = 0;
    while (after < pattern.size() && pattern[after] >= '0' && pattern[after] <= '9') start = start * 10 + (pattern[after++] - '0');
    return pattern.substr(0, hash) + std::to_string(id - s.first_id + start) + pattern.substr(after);
  }
  return std::string();
}

// The ids the round trip takes, once the store has loaded the file.
std::vector<int> ids_to_check() {
  using namespace tracery;
  std::vector<bool> wanted(kConfigIdCount, false);
  for (const ConfigSection& s : g_config_sections) wanted[static_cast<size_t>(s.first_id)] = true;
  if (g_config_root) {
    for (int id = 0; id < kConfigIdCount; ++id) {
      if (wanted[static_cast<size_t>(id)]) continue;
      const std::string key = key_of(id);
      if (ConfigKey* found = open_key_path(g_config_root, key.c_str(), 0, 3)) {
        wanted[static_cast<size_t>(id)] = true;
        release_key(found);
      }
    }
  }
  std::vector<int> ids;
  for (int id = 0; id < kConfigIdCount; ++id)
    if (wanted[static_cast<size_t>(id)]) ids.push_back(id);
  return ids;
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
  first[0].assign(record_size(0), 0);
  config_get(0, first[0].data(), first[0].size());  // loads and checks the file
  const std::vector<int> ids = ids_to_check();
  for (int id : ids) {
    first[static_cast<size_t>(id)].assign(record_size(id), 0);
    config_get(id, first[static_cast<size_t>(id)].data(), first[static_cast<size_t>(id)].size());
  }
  for (int id : ids) config_put(id, first[static_cast<size_t>(id)].data(), first[static_cast<size_t>(id)].size());
  flush_configuration();
  reset_config_store_state();
  set_configuration_directory(directory.c_str());
  for (int id : ids) {
    std::vector<uint8_t> again(record_size(id), 0);
    config_get(id, again.data(), again.size());
    check(again == first[static_cast<size_t>(id)]);
  }
  reset_config_store_state();
  return 0;
}
