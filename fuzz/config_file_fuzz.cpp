// Fuzzes the loading of the configuration file: the text reader of the item tree, the check of
// the records and the record descriptors. Every record read must come back unchanged after it
// is stored, saved and read again.
//
// The ids of one section share their descriptor: the round trip takes the first id of every
// section and each id whose key the file holds, rather than all of them for every input.
//
// The records read then serve as the program uses them: the stored version is checked as at
// start-up, the output devices and each output configuration are loaded (their plot settings
// go on to the plot's window, paper and geometry, are listed and asked again with their values
// as the defaults, are written as a device configuration text
// and read back from it, and a square is plotted through the configuration's driver into a work
// file, for the first configuration that has a driver, or the first configuration's settings
// through a driver the input's length picks) and stored again. The tree the reader built
// alone is walked, each value read in every type and listed, and edited as a program edits its own
// keys; values of the store's tree are read
// and written back as texts, as applications read and set them. Last, the output
// configurations' dialogue runs over the loaded devices on a fixed script of answers (change,
// rename, add, delete, choose the plot device), left normally for one input in eight (its
// store is written then) and cancelled for the others.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/startup.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/config_tree.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "output/device_config_file.h"
#include "output/device_slot_config.h"
#include "output/plot_driver.h"
#include "output/plot_settings.h"
#include "output/plot_transform.h"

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

[[noreturn]] void trap_on_fatal(const char*) { __builtin_trap(); }

// Every value of the key read in its own type and as text, then converted to each type on a copy
// of the key's values kept in a loose tree.
int read_every_value(tracery::ConfigKey* key, void*) {
  using namespace tracery;
  for (ConfigValue* value : key->values) {
    int type = 0;
    size_t size = 0;
    get_value(value, &type, nullptr, &size);
    std::vector<uint8_t> data(size + 1);
    size_t got = data.size();
    get_value(value, &type, data.data(), &got);
    value_text_form(value);
  }
  return 1;
}

int convert_every_value(tracery::ConfigKey* key, void*) {
  using namespace tracery;
  for (ConfigValue* value : key->values)
    for (int type : {kConfigText, kConfigInteger, kConfigReal, kConfigBytes}) convert_value(value, type);
  return 1;
}

// Edits of the loose tree as a program that keeps its own keys makes them: every key and value
// found by index and opened by name, a new key with a value of each type, a link to it, values
// set and deleted, the new key emptied and deleted again.
void edit_tree(tracery::ConfigKey* root) {
  using namespace tracery;
  std::vector<ConfigKey*> keys{root};
  for (size_t k = 0; k < keys.size() && keys.size() < 32; ++k) {
    for (int index = 0; index < 64; ++index) {
      char name[256];
      size_t length = sizeof name;
      ConfigKey* sub = nullptr;
      if (enum_subkey(keys[k], index, name, &length, &sub, 0) != 0 || !sub) break;
      char again[256];
      size_t again_length = sizeof again;
      get_key_name(sub, again, &again_length);
      ConfigKey* opened = nullptr;
      if (open_subkey(keys[k], name, &opened, 0) == 0 && opened) release_key(opened);
      release_key(sub);
      if (keys.size() < 32) keys.push_back(resolve_link(sub));
    }
    for (int index = 0; index < 64; ++index) {
      char name[256];
      size_t length = sizeof name;
      ConfigValue* value = nullptr;
      if (enum_value(keys[k], index, name, &length, &value, 0) != 0 || !value) break;
      release_value(value);
      if (open_value(keys[k], name, &value, 1) == 0 && value) {
        int type = 0;
        size_t size = 0;
        get_value(value, &type, nullptr, &size);
        std::vector<uint8_t> data(size + 1);
        size_t got = data.size();
        if (get_value(value, &type, data.data(), &got) == 0) set_value(value, type, data.data(), got);
        release_value(value);
      }
    }
  }
  ConfigKey* added = nullptr;
  if (create_subkey(root, "Added", 0, &added, 1) != 0 || !added) return;
  const int32_t number = 42;
  const double real = 2.5;
  const uint8_t bytes[3] = {1, 0, 255};
  ConfigValue* value = nullptr;
  if (add_value(added, "Text", kConfigText, "words", 6, 0, &value, 1) == 0 && value) release_value(value);
  if (add_value(added, "Number", kConfigInteger, &number, sizeof number, 0, &value, 1) == 0 && value) {
    convert_value(value, kConfigText);
    delete_value(value);
  }
  if (add_value(added, "Real", kConfigReal, &real, sizeof real, 0, &value, 1) == 0 && value) release_value(value);
  if (add_value(added, "Bytes", kConfigBytes, bytes, sizeof bytes, 0, &value, 1) == 0 && value) release_value(value);
  link_key(added, keys.back(), "Linked");
  key_tree_modified(root);
  dump_key(root, 0);
  release_key(added);
  ConfigKey* linked = nullptr;
  if (open_subkey(keys.back(), "Linked", &linked, 1) == 0 && linked) delete_key(linked);
  if (open_subkey(root, "Added", &added, 1) == 0 && added) {
    empty_key(added);
    delete_key(added);
  }
}

// The value paths of the store's tree (keys from the anchor down, then the value's name), the
// first few of them.
void collect_paths(tracery::ConfigKey* key, const std::string& prefix, std::vector<std::string>* paths) {
  using namespace tracery;
  if (paths->size() >= 24) return;
  for (ConfigValue* value : key->values)
    if (paths->size() < 24) paths->push_back(prefix + value->value_name);
  for (ConfigKey* sub : key->subkeys) collect_paths(sub, prefix + sub->key_name + "/", paths);
}

// What a plot makes of stored settings: the window, rotation, paper and geometry.
tracery::PlotGeometry use_plot_settings(tracery::PlotSettings s) {
  using namespace tracery;
  double window[4];
  plot_window(s, window);
  set_plot_window(s, window);
  plot_rotation_quarters(s);
  char paper[sizeof s.paper_name];
  std::memcpy(paper, s.paper_name, sizeof paper);
  select_paper_size(s, paper);
  PlotAreaSources sources;
  const double display[4] = {0, 0, 12, 9};
  std::memcpy(sources.display, display, sizeof display);
  std::memcpy(sources.extents, display, sizeof display);
  std::memcpy(sources.limits, display, sizeof display);
  sources.has_extents = 1;
  PlotGeometry g;
  compute_plot_transform(s, sources, 0, 0, &g);
  return g;
}

// The plot's questions answered with Enter, each keeping what the stored settings give, up to a
// bound (then the answers cancel).
int keep_default(const char*, char* out, size_t size, void* context) {
  int* left = static_cast<int*>(context);
  if (--*left < 0) return tracery::kPlotAnswerCancelled;
  if (size) out[0] = '\0';
  return 0;
}

// The settings listed as PLOT lists them, and asked again with every default kept.
void ask_again(const tracery::PlotSettings& s) {
  using namespace tracery;
  show_plot_settings(2, s, false);
  show_plot_settings(2, s, true);
  show_plot_settings(3, s, false);
  PlotSettings asked = s;
  int left = 40;
  ask_plot_parameters(kPlotQuestionsFull, asked, keep_default, &left, false);
  left = 40;
  ask_plot_parameters(kPlotQuestionsShort, asked, keep_default, &left, true);
  left = 4;
  choose_plot_area(asked, keep_default, &left);
}

// A square of each of two pens plotted through the driver into a work file.
void plot_square(const tracery::OutputDriverEntry& driver, const tracery::DeviceConfiguration& c,
                 const tracery::PlotGeometry& g) {
  using namespace tracery;
  static const std::string path = fuzzing::work_file("plot.out");
  PlotDriver plot;
  if (driver.open_file(path.c_str(), c.settings, g, &plot) != 0) return;
  if (plot.begin_plot && plot.begin_plot(plot.context) == 0) {
    for (int pen : {1, 2}) {
      if (plot.select_pen) plot.select_pen(plot.context, pen);
      if (plot.move) plot.move(plot.context, 100, 100);
      if (plot.draw)
        for (const auto& [x, y] : {std::pair{900, 100}, {900, 900}, {100, 900}, {100, 100}}) plot.draw(plot.context, x, y);
    }
    if (plot.end_plot) plot.end_plot(plot.context, 1);
  }
  driver.close_file(&plot);
}

std::deque<std::string> g_answers;

int next_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;  // the end of the answers cancels
  tracery::copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

// The dialogue over the loaded configurations: each menu choice once, then the plot device.
// Left normally it writes the store (and its file); otherwise the answers run out and cancel it,
// which keeps nothing of it.
void run_dialogue(bool leave) {
  using namespace tracery;
  g_answers = {"3", "1", "Y", "2", "", "", "", "4", "1", "renamed", "1", "?", "2", "added", "3", "2", "N", "",
               "2", "1"};
  if (leave) g_answers.push_back("0");
  configure_output_devices();
  g_answers = {"x", "1"};
  choose_plot_device();
  g_answers.clear();
}

// The program's uses of the loaded records, and the records stored again.
void use_records(size_t pick) {
  using namespace tracery;
  check_stored_configuration();
  load_output_devices();
  const int last = g_output_device_last;
  bool plotted = false;  // one plot an input: each writes and syncs its file
  for (int config = 0; config <= last && config < 29; ++config) {
    DeviceConfiguration c;
    load_output_configuration(config, &c);
    const PlotGeometry g = use_plot_settings(c.settings);
    ask_again(c.settings);
    // The configuration's text reads back into a configuration.
    const std::string text = device_config_text(c, config & 1);
    DeviceConfiguration back;
    const DeviceConfigReadResult read = read_device_config_text(text.data(), text.size(), &back);
    fuzzing::check(read.status == kDeviceConfigDone);
    // Without a driver of its own, the first configuration's settings go to a driver the input
    // picks.
    const OutputDriverEntry* driver = output_configuration_driver(config);
    if (!driver && config == 0 && output_driver_count() > 0)
      driver = output_driver(static_cast<int>(pick % output_driver_count()));
    if (driver && !plotted) {
      plot_square(*driver, c, g);
      plotted = true;
    }
    store_output_configuration(config, c);
  }
  for (const OutputDeviceConfig& d : g_output_devices) device_menu_text(d);
  store_output_devices();
  // Values as applications read and set them.
  std::vector<std::string> paths;
  if (g_config_root) collect_paths(&g_tree_anchor, "", &paths);
  for (const std::string& path : paths) {
    char text[512];
    copy_text_bounded(text, path.c_str(), sizeof text - 1);
    if (app_get_config_text(text, sizeof text) == 0) {
      const std::string value = text;
      app_set_config_text(path.c_str(), value.c_str());
      copy_text_bounded(text, path.c_str(), sizeof text - 1);
      tracery::fuzzing::check(app_get_config_text(text, sizeof text) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  set_output_sink(quiet_output);
  set_fatal_handler(trap_on_fatal);
  static const bool ready = [] {
    tracery::load_message_catalogue(tracery::default_message_catalogue_path());
    tracery::set_answer_source(next_answer);
    return true;
  }();
  (void)ready;
  static const std::string directory = private_work_dir();
  static const std::string path = directory + "/tracery.cfg";

  // The reader alone, on a root without a file.
  ensure_config_tree();
  ConfigKey* loose = nullptr;
  if (open_file_root(nullptr, &loose) == 0) {
    parse_config_text(reinterpret_cast<const char*>(data), size, loose, 0);
    walk_keys(loose, 0, read_every_value, nullptr);
    walk_keys(loose, 1, convert_every_value, nullptr);
    walk_keys(loose, 0, read_every_value, nullptr);
    dump_key(loose, 0);
    edit_tree(loose);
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
  reset_device_slot_state();
  use_records(size);
  run_dialogue(size % 8 == 0);
  reset_device_slot_state();
  reset_config_store_state();
  return 0;
}
