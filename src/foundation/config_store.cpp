#include "foundation/config_store.h"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/path_services.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

int output_is_redirected() { return isatty(STDOUT_FILENO) ? 0 : 1; }

// The save and check settings of the configuration record.
struct ConfigSettings {
  // Stored check values are compared on every read; recovery clears bit value 8 to read past
  // them.
  int16_t check_options = 8;
  int16_t incremental_save_percent = 50;
  int16_t copy_on_save = 1;
  int16_t preview_image_mode = 0;
  int16_t audit_options = 0;
};

ConfigSettings current_settings;

constexpr int kStoreGroup = 68;
constexpr const char kConfigFileName[] = "tracery.cfg";
constexpr const char kConfigLinkName[] = "Configuration";
constexpr const char kPreservedName[] = "Preserved";
constexpr const char kRawValueName[] = "Record";
constexpr size_t kMaxKeyPath = 131;
constexpr const char kUnreadableSuffix[] = ".unreadable";

const ValueProperties kBuiltInProperties = {0, 0, 0, nullptr, nullptr, nullptr,
                                            kPropNoLowerBound | kPropNoUpperBound, nullptr, nullptr};

std::string g_directory;  // set by set_configuration_directory
int g_current_section = -1;

struct ConfigCacheEntry {
  int cache_flags = 0;
  int cache_id = -1;
  size_t cache_size = 0;
  int cache_count = 0;
  std::vector<uint8_t> cache_data;
};
// Output configurations (ids 4..32), parameter blocks of slots 0..31 (ids 35 + slot, the first
// two rows disabled) and the device slot table (id 34).
std::vector<ConfigCacheEntry> g_config_cache;

void rebuild_cache() {
  g_config_cache.clear();
  for (int k = 0; k < 29; ++k) g_config_cache.push_back({0, kConfigFirstOutputId + k, kPlotSettingsSize, 29, {}});
  for (int s = 0; s < 32; ++s)
    g_config_cache.push_back({0, s < 2 ? -1 : kConfigFirstParameterId + s, kParameterBlockSize, 32, {}});
  g_config_cache.push_back({0, kConfigDeviceSlotsId, kDeviceSlotsSize, 1, {}});
}

ConfigCacheEntry* cache_row(int id) {
  if (g_config_cache.empty()) rebuild_cache();
  for (ConfigCacheEntry& row : g_config_cache)
    if (row.cache_id == id) return &row;
  return nullptr;
}

[[noreturn]] void store_fatal(int message_id, const std::string& name) {
  const char* text = messages_available() ? lookup_message(kStoreGroup, message_id) : nullptr;
  if (text) fatal_error("%s %s", text, name.c_str());
  fatal_error("configuration error %d:%d %s", kStoreGroup, message_id, name.c_str());
}

const ValueProperties* props_or_builtin(const ValueProperties* props) {
  return props ? props : &kBuiltInProperties;
}

size_t field_size(const DescriptorItem& item) {
  switch (item.kind) {
    case kRecordByte: return 1;
    case kRecordInt16: return 2;
    case kRecordInt32:
    case kRecordInt32Signed: return 4;
    case kRecordReal: return 8;
    case kRecordNested: return item.nested ? item.nested->record_size : 0;
    default: return item.size;
  }
}

int value_type_of(int kind) {
  switch (kind) {
    case kRecordReal: return kConfigReal;
    case kRecordText: return kConfigText;
    case kRecordBytes: return kConfigBytes;
    default: return kConfigInteger;
  }
}

double bound_real(int32_t bound, const ValueProperties* props) {
  return (props->prop_flags & kPropUnsigned) ? static_cast<double>(static_cast<uint32_t>(bound))
                                              : static_cast<double>(bound);
}

// Writes the default of a value into the buffer.
void write_default(int type, void* buffer, size_t size, const ValueProperties* props) {
  if (!buffer) return;
  if (props->prop_flags & kPropDefaultByCallback) {
    if (props->prop_callback) props->prop_callback(buffer, type, 3, props);
  } else if (type == kConfigReal && size == 8) {
    double v = bound_real(props->default_value, props);
    std::memcpy(buffer, &v, 8);
  } else if (type == kConfigInteger && size == 4) {
    std::memcpy(buffer, &props->default_value, 4);
  } else {
    std::memset(buffer, 0, size);
    if (type == kConfigText && size > 0 && props->default_text)
      copy_text_bounded(static_cast<char*>(buffer), props->default_text, size - 1);
  }
  TR_ASSERT(check_value_bound(buffer, type, props, -1) && check_value_bound(buffer, type, props, 1));
}

int is_default_value(int type, const void* value, size_t size, const ValueProperties* props) {
  if (g_store_all_values || (props->prop_flags & kPropRequired)) return 0;
  if (props->prop_flags & kPropDefaultByCallback)
    return props->prop_callback ? props->prop_callback(const_cast<void*>(value), type, 2, props) : 0;
  switch (type) {
    case kConfigText: {
      const char* text = static_cast<const char*>(value);
      if (size == 0 || !text) return 1;
      size_t n = strnlen(text, size);
      const char* def = props->default_text ? props->default_text : "";
      return n == std::strlen(def) && std::memcmp(text, def, n) == 0;
    }
    case kConfigInteger: {
      int32_t v;
      std::memcpy(&v, value, 4);
      return v == props->default_value;
    }
    case kConfigBytes: {
      const uint8_t* b = static_cast<const uint8_t*>(value);
      for (size_t i = 0; i < size; ++i)
        if (b[i]) return 0;
      return 1;
    }
    case kConfigReal: {
      // Compared bit for bit: -0 is not the default 0, or it would come back as +0.
      double def = bound_real(props->default_value, props);
      return std::memcmp(value, &def, 8) == 0;
    }
    default:
      return 1;
  }
}

void select_id(int id);

// The key of the selected section, opened for reading or writing (created in mode 3).
ConfigKey* open_section_key(int mode) {
  return open_key_path(g_config_root, g_section_key_name, mode, mode == 0 ? 3 : 4);
}

void release_or_fatal(ConfigKey* key, int message_id, const char* name) {
  if (key && release_key(key) != 0) store_fatal(message_id, name);
}

std::string time_words() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

// Two comment lines at the head of the file: the program and the file's path with the time.
void write_configuration_header() {
  ConfigKey* root = g_config_root;
  for (size_t i = root->values.size(); i-- > 0;) {
    ConfigValue* value = root->values[i];
    if (value->value_name == "[1" || value->value_name == "[2") {
      value->value_lock = -1;
      delete_value(value);
    }
  }
  std::string first = std::string("; ") + lookup_message(kStoreGroup, 11) + " " + TRACERY_VERSION_TEXT;
  std::string second = "; " + configuration_file_path() + " " + lookup_message(kStoreGroup, 12) + " " + time_words();
  const char* names[] = {"[1", "[2"};
  const std::string* texts[] = {&first, &second};
  for (int i = 1; i >= 0; --i) {
    if (add_value(root, names[i], kConfigText, texts[i]->c_str(), texts[i]->size() + 1, 0, nullptr, 0) != 0)
      store_fatal(2, names[i]);
    // The comment lines come first in the file.
    ConfigValue* added = root->values.back();
    root->values.pop_back();
    root->values.insert(root->values.begin(), added);
  }
}

int load_configuration() {
  ensure_config_tree();
  std::string path = configuration_file_path();
  TR_ASSERT(!path.empty());
  int existed = path_exists(path.c_str());
  ConfigKey* root = nullptr;
  int r = open_file_root(path.c_str(), &root);
  if (r != 0 && existed) {
    // A file that exists but cannot be opened is moved aside, never deleted: its contents
    // stay on disk for the user.
    std::string aside = path + kUnreadableSuffix;
    if (path_exists(aside.c_str())) path_delete_file(aside.c_str());
    if (path_rename(path.c_str(), aside.c_str())) r = open_file_root(path.c_str(), &root);
  }
  if (r != 0) {
    g_configuration_mode |= kConfigModeNone;
    store_fatal(7, path);
  }
  g_config_root = root;
  if (!existed || !root->file_existed) g_configuration_mode |= kConfigModeNone;
  if (load_file_into_key(path.c_str(), root, 0) != 0) {
    g_configuration_mode |= kConfigModeDamaged;
    empty_key(root);
  }
  if (link_key(root, &g_tree_anchor, kConfigLinkName) != 0) store_fatal(8, kConfigLinkName);
  for (size_t i = root->values.size(); i-- > 0;) {
    ConfigValue* value = root->values[i];
    value->value_lock = -1;
    delete_value(value);
  }
  ConfigKey* preserved = nullptr;
  if (open_subkey(root, kPreservedName, &preserved, 0) != 0 &&
      create_subkey(root, kPreservedName, 0, &preserved, 0) != 0)
    store_fatal(8, kPreservedName);
  release_key(preserved);
  if (link_key(preserved, &g_tree_anchor, kPreservedName) != 0) store_fatal(8, kPreservedName);
  g_store_all_values = get_environment_setting(kStoreAllVariable) != nullptr;
  return 1;
}

void report_damage() {
  print_message("%s %s\n", lookup_message(kStoreGroup, 15), configuration_file_path().c_str());
}

void select_id(int id) {
  int row = -1;
  for (int i = 0; i < kConfigSectionCount; ++i) {
    const ConfigSection& s = g_config_sections[i];
    if (id >= s.first_id && id < s.first_id + s.id_count) {
      row = i;
      break;
    }
  }
  if (row < 0) store_fatal(5, std::to_string(id));
  const ConfigSection& s = g_config_sections[row];
  std::string name;
  const char* pattern = s.key_pattern;
  if (s.id_count == 1) {
    name = pattern;
  } else {
    const char* hash = std::strchr(pattern, '#');
    TR_ASSERT(hash != nullptr);
    if (!hash) hash = pattern + std::strlen(pattern);
    const char* after = hash + (*hash ? 1 : 0);
    int start = 0;
    while (*after >= '0' && *after <= '9') start = start * 10 + (*after++ - '0');
    name.assign(pattern, static_cast<size_t>(hash - pattern));
    name += std::to_string(id - s.first_id + start);
    name += after;
  }
  TR_ASSERT(name.size() < sizeof g_section_key_name);
  copy_text_bounded(g_section_key_name, name.c_str(), sizeof g_section_key_name - 1);
  g_current_section = row;
  g_record_counter = 0;
}

}  // namespace

int g_alerts_redirected = output_is_redirected();
int16_t g_configuration_mode = 0;
int g_store_all_values = 0;
ConfigKey* g_config_root = nullptr;
int g_record_counter = -1;
char g_section_key_name[20] = "";

void show_alert_or_print(const char* text) {
  if (!text) return;
  if (g_alerts_redirected) print_message("%s\n", text);
  else alert_box(0, text);
}

int16_t check_options() { return current_settings.check_options; }
int16_t audit_options() { return current_settings.audit_options; }
void set_audit_options(int16_t value) { current_settings.audit_options = value; }
void set_check_options(int16_t value) { current_settings.check_options = value; }
int16_t incremental_save_percent() { return current_settings.incremental_save_percent; }
void set_incremental_save_percent(int16_t value) { current_settings.incremental_save_percent = value; }
int16_t copy_on_save() { return current_settings.copy_on_save; }
void set_copy_on_save(int16_t value) { current_settings.copy_on_save = value; }
int16_t preview_image_mode() { return current_settings.preview_image_mode; }
void set_preview_image_mode(int16_t value) { current_settings.preview_image_mode = value; }

// ---- Descriptor machinery -------------------------------------------------------------------

std::string indexed_value_name(const char* name, int index) {
  std::string text = name;
  size_t digits = text.size();
  while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
  long number = digits < text.size() ? std::strtol(text.c_str() + digits, nullptr, 10) : 0;
  return text.substr(0, digits) + std::to_string(number + index);
}

int check_value_bound(const void* value, int type, const ValueProperties* props, int direction) {
  props = props_or_builtin(props);
  const uint32_t flags = props->prop_flags;
  if (type == kConfigBytes || type == kConfigEmpty) return 1;
  if (direction < 0 && (flags & kPropZeroRefused) && (type == kConfigInteger || type == kConfigReal)) {
    if (type == kConfigInteger) {
      int32_t v;
      std::memcpy(&v, value, 4);
      if (v == 0) return 0;
    } else {
      double v;
      std::memcpy(&v, value, 8);
      if (v == 0.0) return 0;
    }
  }
  if (direction < 0 && (flags & kPropLowerByCallback))
    return props->prop_callback ? props->prop_callback(const_cast<void*>(value), type, 0, props) : 1;
  if (direction > 0 && (flags & kPropUpperByCallback))
    return props->prop_callback ? props->prop_callback(const_cast<void*>(value), type, 1, props) : 1;
  if (direction < 0 && (flags & kPropNoLowerBound)) return 1;
  if (direction > 0 && (flags & kPropNoUpperBound)) return 1;
  int32_t bound = direction < 0 ? props->min_value : props->max_value;
  if (type == kConfigInteger) {
    int32_t v;
    std::memcpy(&v, value, 4);
    if (flags & kPropUnsigned) {
      uint32_t u = static_cast<uint32_t>(v), b = static_cast<uint32_t>(bound);
      return direction < 0 ? u >= b : u <= b;
    }
    return direction < 0 ? v >= bound : v <= bound;
  }
  if (type == kConfigReal) {
    double v;
    std::memcpy(&v, value, 8);
    double b = bound_real(bound, props);
    return direction < 0 ? v >= b : v <= b;
  }
  const char* text = static_cast<const char*>(value);
  const char* limit = direction < 0 ? props->min_text : props->max_text;
  if (!limit) limit = direction < 0 ? "" : "\xff";
  int c = std::strcmp(text, limit);  // strcmp compares as unsigned characters
  return direction < 0 ? c >= 0 : c <= 0;
}

int read_config_value(ConfigKey* key, const char* name, int type, void* buffer, size_t size,
                      int message_id, const ValueProperties* props) {
  props = props_or_builtin(props);
  const int required = (props->prop_flags & kPropRequired) != 0;
  ConfigValue* value = nullptr;
  int present = key && open_value(key, name, &value, 1) == 0;
  int unusable = 0;
  if (present && convert_value(value, type) != 0) {
    if ((value->value_flags & kValueTypeMask) == kConfigEmpty) {
      if (g_store_all_values || required) release_value(value);
      else delete_value(value);
    } else {
      release_value(value);
      unusable = 1;
    }
    present = 0;
  }
  if (present) {
    int stored_type = 0;
    size_t stored = 0;
    get_value(value, &stored_type, nullptr, &stored);
    // A probe of a raw record knows no size to hold it to: a value of bytes is all it checks.
    if (!buffer && size == 0 && type == kConfigBytes) {
      release_value(value);
      return 1;
    }
    int fits = type == kConfigText ? stored <= size : stored == size;
    if (!fits) {
      TR_ASSERT(type == kConfigText || stored == size);
      release_value(value);
      if (required) return 0;
      write_default(type, buffer, size, props);
      return 1;
    }
    // A probe (no buffer) checks the value in a scratch copy.
    std::vector<uint8_t> scratch;
    if (!buffer) {
      scratch.assign(size + 1, 0);
      buffer = scratch.data();
    }
    std::vector<uint8_t> data(stored ? stored : 1);
    get_value(value, &stored_type, data.data(), &stored);
    release_value(value);
    if (type == kConfigText) {
      std::memset(buffer, 0, size);
      std::memcpy(buffer, data.data(), stored);
    } else {
      std::memcpy(buffer, data.data(), stored);
    }
    if (!check_value_bound(buffer, type, props, -1) || !check_value_bound(buffer, type, props, 1)) {
      report_formatted("configuration value %s is outside its bounds; its default is used", name);
      if (required) return 0;
      write_default(type, buffer, size, props);
    }
    if (!scratch.empty()) buffer = nullptr;
    (void)message_id;
    return 1;
  }
  if (required) return 0;
  if (unusable && !buffer) return 1;
  if (!buffer) return 1;
  TR_ASSERT(size != 0 || type == kConfigEmpty || type == kConfigBytes);
  write_default(type, buffer, size, props);
  return 1;
}

void write_config_value(ConfigKey* key, const char* name, int type, const void* value, size_t size,
                        int message_id, const ValueProperties* props) {
  props = props_or_builtin(props);
  if (type == kConfigInteger || type == kConfigReal || type == kConfigText) {
    std::vector<uint8_t> probe(size + 1, 0);
    std::memcpy(probe.data(), value, size);
    if (!check_value_bound(probe.data(), type, props, -1) || !check_value_bound(probe.data(), type, props, 1))
      report_formatted("configuration value %s is written outside its bounds", name);
  }
  int is_default = is_default_value(type, value, size, props);
  size_t data_size = size;
  std::string text;
  if (type == kConfigText) {
    text.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
    data_size = text.size() + 1;
    value = text.c_str();
  }
  ConfigValue* existing = nullptr;
  int present = open_value(key, name, &existing, 1) == 0;
  if (present && is_default) {
    if (delete_value(existing) != 0) store_fatal(message_id, name);
  } else if (present) {
    if (set_value(existing, type, value, data_size) != 0) store_fatal(message_id, name);
    release_value(existing);
  } else if (!is_default) {
    if (add_value(key, name, type, value, data_size, 0, nullptr, 0) != 0) store_fatal(message_id, name);
  }
}

ConfigKey* open_key_path(ConfigKey* start, const char* path, int mode, int message_id) {
  if (!path || !*path) return start;
  if (std::strlen(path) > kMaxKeyPath) return nullptr;
  std::vector<std::string> levels;
  std::string copy = path;
  size_t from = 0;
  while (from <= copy.size()) {
    size_t slash = copy.find('/', from);
    std::string level = copy.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (!level.empty()) levels.push_back(level);
    from = slash == std::string::npos ? copy.size() + 1 : slash + 1;
  }
  ConfigKey* current = start;
  for (size_t i = 0; i < levels.size(); ++i) {
    const int last = i + 1 == levels.size();
    const int write = mode >= 2 || (mode == 1 && last);
    ConfigKey* next = nullptr;
    int r = open_subkey(current, levels[i].c_str(), &next, write);
    if (r == kTreeNoSubkey && (mode == 3 || (mode == 2 && i > 0)))
      r = create_subkey(current, levels[i].c_str(), 0, &next, write);
    if (current != start) release_or_fatal(current, message_id, path);
    if (r == kTreeNoSubkey) return nullptr;
    if (r != 0) store_fatal(message_id, path);
    current = next;
  }
  return current;
}

void close_written_key(ConfigKey* key) {
  if (!key || (key->key_flags & kKeyRoot)) return;
  ConfigKey* target = resolve_link(key);
  if (!g_store_all_values && target->subkeys.empty() && target->values.empty() && !(key->key_flags & kKeyLink) &&
      key->link_count == 0) {
    ConfigKey* parent = key->parent;
    if (delete_key(key) != 0) store_fatal(4, key->key_name);
    // Levels left empty above it go too, so that no bare header remains in the file.
    while (parent && !(parent->key_flags & kKeyRoot) && parent->subkeys.empty() && parent->values.empty() &&
           parent->link_count == 0 && parent->key_lock == 0) {
      ConfigKey* up = parent->parent;
      parent->key_lock = -1;
      if (delete_key(parent) != 0) break;
      parent = up;
    }
    return;
  }
  release_key(key);
}

int serialize_record(const RecordDescriptor* descriptor, int direction, ConfigKey* key, size_t size,
                     void* record, int index) {
  TR_ASSERT(size == descriptor->record_size || (direction == 1 && !record && size == 0));
  if (size != descriptor->record_size && !(direction == 1 && !record && size == 0)) return 0;
  uint8_t* base = static_cast<uint8_t*>(record);
  if (base && index > 0) base += static_cast<size_t>(index) * descriptor->record_size;
  const int message_id = direction == 1 ? 3 : 4;
  for (size_t i = 0; i < descriptor->item_count; ++i) {
    const DescriptorItem& item = descriptor->items[i];
    const int repeat = item.repeat > 1 ? item.repeat : 1;
    const size_t step = field_size(item);
    for (int j = 0; j < repeat; ++j) {
      std::string name = repeat > 1 ? indexed_value_name(item.name, j) : std::string(item.name);
      uint8_t* field = base ? base + item.offset + static_cast<size_t>(j) * step : nullptr;
      const ValueProperties* props = props_or_builtin(item.props);
      if (item.kind == kRecordNested) {
        ConfigKey* sub = nullptr;
        if (key) {
          if (direction == 1) {
            if (open_subkey(key, name.c_str(), &sub, 0) != 0) sub = nullptr;
          } else {
            if (open_subkey(key, name.c_str(), &sub, 1) == kTreeNoSubkey &&
                create_subkey(key, name.c_str(), 0, &sub, 1) != 0)
              store_fatal(4, name);
            if (!sub) store_fatal(4, name);
          }
        }
        if (!sub && (props->prop_flags & kPropRequired)) return 0;
        int ok = serialize_record(item.nested, direction, sub, field ? item.nested->record_size : size ? item.nested->record_size : 0, field, 0);
        if (sub) {
          if (direction == 1) release_or_fatal(sub, 3, name.c_str());
          else close_written_key(sub);
        }
        if (!ok) return 0;
        continue;
      }
      const int type = value_type_of(item.kind);
      if (item.kind <= kRecordInt32Signed) {
        const size_t width = step;
        if (direction == 1) {
          int32_t v = 0;
          if (!read_config_value(key, name.c_str(), type, field ? &v : nullptr, 4, message_id, props)) return 0;
          if (field) {
            uint32_t bits = static_cast<uint32_t>(v);
            for (size_t b = 0; b < width; ++b) field[b] = static_cast<uint8_t>(bits >> (8 * b));
          }
        } else {
          uint32_t bits = 0;
          for (size_t b = 0; b < width; ++b) bits |= static_cast<uint32_t>(field[b]) << (8 * b);
          if (width < 4 && !(props->prop_flags & kPropUnsigned) && (bits & (1u << (8 * width - 1))))
            bits |= ~0u << (8 * width);
          int32_t v = static_cast<int32_t>(bits);
          write_config_value(key, name.c_str(), type, &v, 4, message_id, props);
        }
      } else if (direction == 1) {
        if (!read_config_value(key, name.c_str(), type, field, step, message_id, props)) return 0;
      } else {
        write_config_value(key, name.c_str(), type, field, step, message_id, props);
      }
    }
  }
  return 1;
}

int raw_record_callback(int direction, ConfigKey* key, void* buffer, size_t size) {
  std::string name = kRawValueName;
  if (g_record_counter > 0) name += std::to_string(-g_record_counter);
  if (direction == 1) return read_config_value(key, name.c_str(), kConfigBytes, buffer, size, 3, nullptr);
  write_config_value(key, name.c_str(), kConfigBytes, buffer, size, 4, nullptr);
  return 1;
}

int zero_or_bound_test(void* value, int type, int operation, const ValueProperties* props) {
  if (type != kConfigInteger) return 1;
  int32_t v;
  std::memcpy(&v, value, 4);
  if (v == 0) return 1;
  if (operation == 0) return v >= props->min_value;
  if (operation == 1) return v <= props->max_value;
  return 1;
}

int power_of_two_test(void* value, int type, int operation, const ValueProperties*) {
  if (type != kConfigInteger || operation != 0) return 1;
  uint32_t v;
  std::memcpy(&v, value, 4);
  return v == 0 || (v & (v - 1)) == 0;
}

int option_letter_callback(void* value, int type, int operation, const ValueProperties* props) {
  if (type != kConfigText) return 1;
  char* text = static_cast<char*>(value);
  const char* def = props->default_text ? props->default_text : "";
  switch (operation) {
    case 0:
      if (!text[0]) return 1;
      return text[1] == '\0' && props->allowed_letters && std::strchr(props->allowed_letters, text[0]);
    case 1:
      return 1;
    case 2:
      return !text[0] || std::strcmp(text, def) == 0;
    default:
      std::strcpy(text, def);  // the buffer holds at least the one letter and its end
      return 1;
  }
}

// ---- Store ----------------------------------------------------------------------------------

void set_configuration_directory(const char* directory) { g_directory = directory ? directory : ""; }

std::string configuration_file_path() {
  std::string dir = g_directory;
  if (dir.empty()) {
    // The same rule as the start-up's configuration directory.
    if (const char* set = get_environment_setting("TRACERY_CONFIG_DIR"); set && *set) dir = set;
    else if (const char* xdg = get_environment_setting("XDG_CONFIG_HOME"); xdg && *xdg) dir = std::string(xdg) + "/tracery";
    else if (const char* home = get_environment_setting("HOME"); home && *home) dir = std::string(home) + "/.config/tracery";
  }
  if (dir.empty()) return std::string();
  if (dir.back() != '/') dir += '/';
  return dir + kConfigFileName;
}

int config_section_of(int id) {
  if (!g_config_root) {
    load_configuration();
    if (g_configuration_mode & (kConfigModeNone | kConfigModeDamaged)) {
      if (g_configuration_mode & kConfigModeDamaged) report_damage();
      reset_configuration();
    } else if (!check_configuration_records()) {
      g_configuration_mode |= kConfigModeDamaged;
      report_damage();
      reset_configuration();
    }
  }
  TR_ASSERT(id >= 0 && id < kConfigIdCount);
  if (id < 0 || id >= kConfigIdCount) return 0;
  select_id(id);
  return 1;
}

void read_next_record(void* buffer, size_t size) {
  TR_ASSERT(g_current_section >= 0 && g_record_counter >= 0);
  if (g_current_section < 0 || g_record_counter < 0) return;
  const ConfigSection& s = g_config_sections[g_current_section];
  TR_ASSERT(g_record_counter == 0 || (s.section_flags & kSectionManyRecords));
  ConfigKey* key = open_section_key(0);
  if (buffer) std::memset(buffer, 0, size);
  if (key) {
    RecordCallback callback = g_record_counter == 0 && s.record_callback ? s.record_callback : raw_record_callback;
    if (!callback(1, key, buffer, size) && buffer) std::memset(buffer, 0, size);
    release_or_fatal(key, 3, g_section_key_name);
  }
  ++g_record_counter;
}

void write_next_record(const void* buffer, size_t size) {
  TR_ASSERT(g_current_section >= 0 && g_record_counter >= 0);
  if (g_current_section < 0 || g_record_counter < 0) return;
  const ConfigSection& s = g_config_sections[g_current_section];
  TR_ASSERT(g_record_counter == 0 || (s.section_flags & kSectionManyRecords));
  ConfigKey* key = open_section_key(3);
  if (!key) store_fatal(4, g_section_key_name);
  // The callbacks may adjust fields while they convert; the caller's record stays as it was.
  std::vector<uint8_t> work(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size);
  RecordCallback callback = g_record_counter == 0 && s.record_callback ? s.record_callback : raw_record_callback;
  if (!callback(0, key, work.data(), size)) store_fatal(4, g_section_key_name);
  close_written_key(key);
  ++g_record_counter;
}

void config_get(int id, void* buffer, size_t size) {
  uint8_t saved[2][4] = {};
  const int slots = id == kConfigDeviceSlotsId && size >= 2 * kDeviceSlotRecordSize;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  if (slots)
    for (int s = 0; s < 2; ++s) std::memcpy(saved[s], bytes + s * kDeviceSlotRecordSize + kSlotRuntimeWordOffset, 4);
  ConfigCacheEntry* row = cache_row(id);
  if (!row) {
    if (config_section_of(id)) read_next_record(buffer, size);
  } else if (row->cache_flags & 1) {
    size_t n = size < row->cache_data.size() ? size : row->cache_data.size();
    std::memcpy(buffer, row->cache_data.data(), n);
  } else {
    if (config_section_of(id)) read_next_record(buffer, size);
    row->cache_data.assign(bytes, bytes + size);
    row->cache_flags = 1;
  }
  if (slots)
    for (int s = 0; s < 2; ++s) std::memcpy(bytes + s * kDeviceSlotRecordSize + kSlotRuntimeWordOffset, saved[s], 4);
}

void config_put(int id, const void* buffer, size_t size) {
  if (!config_section_of(id)) return;
  write_next_record(buffer, size);
  if (ConfigCacheEntry* row = cache_row(id)) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    row->cache_data.assign(bytes, bytes + size);
    row->cache_flags = 1;
  }
}

int check_configuration_records() {
  for (int id = 0; id < kConfigIdCount; ++id) {
    select_id(id);
    ConfigKey* key = open_section_key(0);
    if (!key) continue;  // a missing key reads as zeros
    const ConfigSection& s = g_config_sections[g_current_section];
    RecordCallback callback = s.record_callback ? s.record_callback : raw_record_callback;
    int ok = callback(1, key, nullptr, 0);
    release_or_fatal(key, 8, g_section_key_name);
    if (!ok) {
      g_record_counter = -1;
      return 0;
    }
  }
  g_record_counter = -1;
  return 1;
}

void reset_configuration() {
  TR_ASSERT(g_config_root != nullptr);
  if (!g_config_root) return;
  rebuild_cache();
  ConfigKey* preserved = nullptr;
  if (open_subkey(g_config_root, kPreservedName, &preserved, 0) != 0) preserved = nullptr;
  std::vector<ConfigKey*> subkeys = g_config_root->subkeys;
  for (ConfigKey* sub : subkeys) {
    if (sub == preserved) continue;
    sub->key_lock = 0;
    if (open_subkey(g_config_root, sub->key_name.c_str(), &sub, 1) != 0 || delete_key(sub) != 0)
      store_fatal(10, sub->key_name);
  }
  std::vector<ConfigValue*> values = g_config_root->values;
  for (ConfigValue* value : values) {
    value->value_lock = -1;
    delete_value(value);
  }
  if (preserved) release_key(preserved);
  g_record_counter = -1;
  g_current_section = -1;
}

void discard_configuration_changes() {
  if (!g_config_root) return;
  reset_configuration();
  if (for_each_file_root(1) != 0) store_fatal(9, configuration_file_path());
  // Top-level values are the comment lines of the file; they are written anew at each flush.
  std::vector<ConfigValue*> values = g_config_root->values;
  for (ConfigValue* value : values) {
    value->value_lock = -1;
    delete_value(value);
  }
}

void flush_configuration() {
  if (!g_config_root) store_fatal(2, configuration_file_path());
  write_configuration_header();
  if (for_each_file_root(0) != 0) store_fatal(2, configuration_file_path());
  g_record_counter = -1;
  g_current_section = -1;
}

int try_flush_configuration() {
  if (!g_config_root) return -1;
  write_configuration_header();
  const int failed = for_each_file_root(0) != 0;
  g_record_counter = -1;
  g_current_section = -1;
  return failed ? -1 : 0;
}

int split_value_path(const char* path) {
  if (!path || !*path) return -1;
  size_t n = std::strlen(path);
  if (path[0] == '/' || path[n - 1] == '/') return -1;
  if (path[0] == ' ' || path[n - 1] == ' ') return -1;
  int last = -1;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c >= 1 && c <= 31) return -1;
    if (c == '/') {
      if (path[i + 1] == '/' || path[i + 1] == ' ' || (i > 0 && path[i - 1] == ' ')) return -1;
      if (path[i + 1] != '[') last = static_cast<int>(i);
    }
  }
  return last;
}

int app_get_config_text(char* path, size_t size) {
  ensure_config_tree();
  int split = split_value_path(path);
  if (split < 0 || static_cast<size_t>(split) > kMaxKeyPath) return -1;
  std::string keys(path, static_cast<size_t>(split));
  std::string name(path + split + 1);
  ConfigKey* key = open_key_path(&g_tree_anchor, keys.c_str(), 0, 13);
  if (!key) return -1;
  int ok = read_config_value(key, name.c_str(), kConfigText, path, size, 13, nullptr);
  if (release_key(key) != 0) store_fatal(13, keys);
  return ok ? 0 : -1;
}

int app_set_config_text(const char* path, const char* text) {
  ensure_config_tree();
  int split = split_value_path(path);
  if (split < 0 || static_cast<size_t>(split) > kMaxKeyPath) return -1;
  std::string keys(path, static_cast<size_t>(split));
  std::string name(path + split + 1);
  ConfigKey* key = open_key_path(&g_tree_anchor, keys.c_str(), 2, 14);
  if (!key) return -1;
  write_config_value(key, name.c_str(), kConfigText, text, std::strlen(text) + 1, 14, nullptr);
  if (release_key(key) != 0) store_fatal(14, keys);
  return 0;
}

void reset_config_store_state() {
  g_alerts_redirected = output_is_redirected();
  current_settings = ConfigSettings{};
  if (g_config_root && g_tree_state == 1) {
    std::vector<ConfigKey*> anchors = g_tree_anchor.subkeys;
    for (ConfigKey* link : anchors) {
      if (link->key_name == kConfigLinkName || link->key_name == kPreservedName) {
        link->key_lock = -1;
        delete_key(link);
      }
    }
    free_root(g_config_root);
  }
  g_config_root = nullptr;
  g_configuration_mode = 0;
  g_store_all_values = 0;
  g_record_counter = -1;
  g_current_section = -1;
  g_section_key_name[0] = '\0';
  g_directory.clear();
  g_config_cache.clear();
}
// Runs before the tree's reset (a higher rank runs first) so that the root is freed here.
TR_REGISTER_STATE_RESET(reset_config_store_state, kResetRankFoundation + 1)

}  // namespace tracery
