#include "bridge/ext_data_items.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "api/facade.h"
#include "bridge/table_index_cache.h"
#include "foundation/base_services.h"
#include "model/objects/current_database.h"
#include "drawing/table_kinds.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "model/database/new_database_contents.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "store/typed_values.h"
#include "model/objects/extended_data.h"
#include "model/objects/symbol_table.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// One raw item of the object's list (references as ids, the control as its code, the handle as
// its bytes) as the core list keeps it. 0 for a code the core list has no place for.
int item_of_raw(const TypedValue& raw, ExtDataItem* item) {
  item->code = raw.code;
  switch (raw.code) {
    case 1000: item->text = raw.value.text ? raw.value.text : ""; return 1;
    case 1003: item->id = ObjectId(static_cast<IdEntry*>(raw.value.pointer)); return 1;
    case 1002: item->integer = raw.value.int16; return 1;
    case 1004: {
      const auto* data = static_cast<const uint8_t*>(raw.value.chunk.data);
      if (raw.value.chunk.length && data) item->bytes.assign(data, data + raw.value.chunk.length);
      return 1;
    }
    case 1005: item->bytes.assign(raw.value.handle, raw.value.handle + 8); return 1;
    case 1010: case 1011: case 1012: case 1013:
      std::memcpy(item->values, raw.value.point, sizeof item->values);
      return 1;
    case 1040: case 1041: case 1042: item->values[0] = raw.value.real; return 1;
    case 1070: item->integer = raw.value.int16; return 1;
    case 1071: item->integer = raw.value.int32; return 1;
    default: return 0;
  }
}

}  // namespace

int load_ext_data_list(const RuntimeObject* source, ExtDataStore* out) {
  if (!out) return 0;
  const auto* list = dynamic_cast<const ExtendedDataList*>(source);
  int loaded = 1;
  if (list && !list->empty()) {
    ExtendedDataIterator walk(list);
    TypedValue* raw = app_list_node_new(1070);
    if (!raw) loaded = 0;
    for (walk.start(); raw && !walk.done();) {
      raw->code = 1070;
      const Status read = walk.rawItem(raw);
      if (read != StatusOk) {
        check_call_result("walk.rawItem(raw)", __FILE__, __LINE__, status_text(read));
        loaded = 0;
        break;
      }
      if (raw->code == 1001) {
        out->groups.push_back(ExtDataGroup{ObjectId(static_cast<IdEntry*>(raw->value.pointer)), {}});
      } else {
        ExtDataItem item;
        if (item_of_raw(*raw, &item) && !out->groups.empty())
          out->groups.back().items.push_back(std::move(item));
        else
          report_assertion("an extended-data item of a known code", __FILE__, __LINE__);
        // The node owns the text or chunk it was given; the other codes own nothing.
        if (raw->code != 1000 && raw->code != 1004) raw->code = 1070;
        app_list_free(raw);
        raw = app_list_node_new(1070);
        if (!raw) loaded = 0;
      }
      const Status stepped = walk.next();
      if (stepped == StatusEndOfItems) break;
      if (stepped != StatusOk) {
        // A damaged packed buffer: what was read so far is kept.
        check_call_result("walk.next()", __FILE__, __LINE__, status_text(stepped));
        break;
      }
    }
    if (raw) {
      raw->code = 1070;
      app_list_free(raw);
    }
  }
  return loaded;
}

int load_object_ext_data(ObjectId source, ExtDataStore* out) {
  if (!out) return 0;
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, source, 0, 1);
  if (opened != StatusOk || !object) return 0;
  const PersistentObject* impl = persistent_impl_of(object);
  const int loaded = load_ext_data_list(impl ? impl->extendedData() : nullptr, out);
  const Status closed = object->close();
  if (closed != StatusOk) check_call_result("object->close()", __FILE__, __LINE__, status_text(closed));
  return loaded;
}

ExtDataObjectHooks g_ext_data_object_hooks;

namespace {

const char* const kControlTexts[3] = {"{", "}", ""};
const char* const kTypeNames[3] = {"STRING", "APPID", "CONTROL"};

void report(const char* what) { report_assertion(what, __FILE__, __LINE__); }

int stored_size(const ExtDataStore* store) {
  int size = 0;
  for (const ExtDataGroup& group : store->groups) {
    size += 3;
    for (const ExtDataItem& item : group.items) size += ext_data_item_size(item);
  }
  return size;
}

// The index of a reference for the core; -1 (after a report) when it names no live record.
int16_t index_of_reference(ObjectId id, int code) {
  if (id.isNull() || id_is_erased(id)) return -1;
  DbObjectFacade* object = nullptr;
  if (resolve_id(id.entry(), &object) != StatusOk || !object) return -1;
  return table_index_of_id(id, code);
}

}  // namespace

int ext_data_item_size(const ExtDataItem& item) {
  const int type = item.code - 1000;
  switch (type) {
    case kExtDataTypeText: return 2 + 2 + static_cast<int>(item.text.size());
    case kExtDataTypeControl: return 2 + 1;
    case kExtDataTypeLayer:
    case kExtDataTypeHandle: return 2 + 8;
    case kExtDataTypeChunk: return 2 + 1 + static_cast<int>(item.bytes.size());
    case 10: case 11: case 12: case 13: return 2 + 24;
    case 40: case 41: case 42: return 2 + 8;
    case 70: return 2 + 2;
    case 71: return 2 + 4;
    default: return 2;
  }
}

void init_ext_data_list(ExtDataItemList* header) {
  TR_ASSERT(header != nullptr);
  if (!header) return;
  header->list = new (std::nothrow) ExtDataStore;
  header->source = kNullId;
  header->reader = nullptr;
  header->state = kExtDataChanged;
}

void free_ext_data_list(ExtDataItemList* header) {
  TR_ASSERT(header != nullptr);
  if (!header) return;
  delete header->reader;
  delete header->list;
  *header = ExtDataItemList{};
}

int ensure_ext_data_list(ExtDataItemList* header) {
  if (!header) return 0;
  if (header->list) return 1;
  auto* store = new (std::nothrow) ExtDataStore;
  if (!store) return 0;
  if (!header->source.isNull()) {
    if (!g_ext_data_object_hooks.load || !g_ext_data_object_hooks.load(header->source, store)) {
      delete store;
      return 0;
    }
  }
  header->list = store;
  header->state = 0;
  return 1;
}

int ensure_ext_data_reader(ExtDataItemList* header) {
  TR_ASSERT(header != nullptr);
  if (!header) return 0;
  if (header->reader) return 1;
  if (!ensure_ext_data_list(header)) return 0;
  header->reader = new (std::nothrow) ExtDataReader;
  return header->reader ? 1 : 0;
}

void rewind_ext_data_list(ExtDataItemList* header, ExtDataValue* out) {
  if (!ensure_ext_data_list(header)) {
    report("ensure_ext_data_list(header)");
    return;
  }
  TR_ASSERT(out != nullptr);
  if (out) out->type = kExtDataNoValue;
  header->list->groups.clear();
  if (header->reader) *header->reader = ExtDataReader{};
  header->state |= kExtDataChanged;
}

Status rewind_ext_data_list_keep(ExtDataItemList* header) {
  if (!ensure_ext_data_list(header)) {
    report("ensure_ext_data_list(header)");
    return StatusNullObject;
  }
  header->list->groups.clear();
  if (header->reader) *header->reader = ExtDataReader{};
  header->source = kNullId;  // the list no longer reloads from the object
  header->state |= kExtDataChanged;
  return StatusOk;
}

Status put_ext_data_item(ExtDataItemList* header, ExtDataValue* value) {
  TR_ASSERT(value != nullptr);
  if (!value) return StatusOk;
  if (!ensure_ext_data_list(header)) {
    report("ensure_ext_data_list(header)");
    free_ext_data_value(value);
    return StatusOk;
  }
  ExtDataItem item;
  item.code = static_cast<int16_t>(1000 + value->type);
  int keep = 1;
  switch (value->type) {
    case kExtDataTypeText: item.text = value->text ? value->text : ""; break;
    case kExtDataTypeAppName:
    case kExtDataTypeLayer: {
      const int code = value->type == kExtDataTypeAppName ? kTableCodeAppName : kTableCodeLayer;
      item.id = cached_id_of_table_index(value->index, code, g_current_database);
      if (item.id.isNull() || id_is_erased(item.id)) {
        report("an item's table index names a record");
        keep = 0;
      }
      break;
    }
    case kExtDataTypeControl: item.integer = value->control; break;
    case kExtDataTypeChunk:
      if (value->chunkLength < 0 || value->chunkLength > 255 || (value->chunkLength && !value->chunk)) {
        report("a binary chunk holds 0..255 bytes");
        keep = 0;
        break;
      }
      item.bytes.assign(value->chunk, value->chunk + value->chunkLength);
      break;
    case kExtDataTypeHandle: item.bytes.assign(value->handle, value->handle + 8); break;
    case 10: case 11: case 12: case 13: std::memcpy(item.values, value->point, sizeof item.values); break;
    case 40: case 41: case 42: item.values[0] = value->real; break;
    case 70: item.integer = value->int16; break;
    case 71: item.integer = value->int32; break;
    default:
      report("an extended-data item of a known type");
      item.integer = value->int32;
      break;
  }
  ExtDataStore* store = header->list;
  if (keep) {
    if (stored_size(store) + (value->type == kExtDataTypeAppName ? 3 : ext_data_item_size(item)) > kMaxExtDataBytes) {
      report("extended data within its limit");
      keep = 0;
    } else if (value->type == kExtDataTypeAppName) {
      store->groups.push_back(ExtDataGroup{item.id, {}});
    } else if (store->groups.empty()) {
      check_call_result("append(item)", __FILE__, __LINE__, status_text(StatusInvalidInput));
      keep = 0;
    } else {
      store->groups.back().items.push_back(std::move(item));
    }
  }
  header->state |= kExtDataChanged;
  free_ext_data_value(value);
  return StatusOk;
}

int next_ext_data_group(ExtDataItemList* header, ExtDataValue* out) {
  if (out) out->type = kExtDataNoValue;
  if (ext_data_item_count(header) == 0) return 0;
  if (!ensure_ext_data_reader(header)) return 0;
  *header->reader = ExtDataReader{};
  return 1;
}

int next_ext_data_item(ExtDataItemList* header, ExtDataValue* value) {
  free_ext_data_value(value);
  if (ext_data_item_count(header) == 0) return 0;
  TR_ASSERT(header->reader != nullptr);
  if (!header->reader) return 0;
  ExtDataReader& r = *header->reader;
  const auto& groups = header->list->groups;
  while (r.group < groups.size()) {
    const ExtDataGroup& group = groups[r.group];
    if (!r.started) {
      // The group's application name comes first.
      r.started = 1;
      r.item = 0;
      const int16_t index = index_of_reference(group.app, kTableCodeAppName);
      if (index < 0) {
        report("an item's record reference names a record");
        // Without its application the group cannot be read: pass over it.
        ++r.group;
        r.started = 0;
        continue;
      }
      value->type = kExtDataTypeAppName;
      value->index = index;
      return 1;
    }
    if (r.item >= group.items.size()) {
      ++r.group;
      r.started = 0;
      continue;
    }
    const ExtDataItem& item = group.items[r.item++];
    const int type = item.code - 1000;
    switch (type) {
      case kExtDataTypeText: {
        value->text = static_cast<char*>(std::malloc(item.text.size() + 1));
        if (!value->text) return 0;
        std::memcpy(value->text, item.text.c_str(), item.text.size() + 1);
        break;
      }
      case kExtDataTypeLayer: {
        const int16_t index = index_of_reference(item.id, kTableCodeLayer);
        if (index < 0) {
          report("an item's record reference names a record");
          continue;  // dropped: the next item is read instead
        }
        value->index = index;
        break;
      }
      case kExtDataTypeControl: value->control = static_cast<uint8_t>(item.integer); break;
      case kExtDataTypeChunk:
        value->chunkLength = static_cast<int32_t>(item.bytes.size());
        value->chunk = copy_bytes_new(item.bytes.data(), item.bytes.size());
        break;
      case kExtDataTypeHandle: std::memcpy(value->handle, item.bytes.data(), 8); break;
      case 10: case 11: case 12: case 13: std::memcpy(value->point, item.values, sizeof value->point); break;
      case 40: case 41: case 42: value->real = item.values[0]; break;
      case 70: value->int16 = static_cast<int16_t>(item.integer); break;
      case 71: value->int32 = item.integer; break;
      default: report("an extended-data item of a known type"); value->int32 = item.integer; break;
    }
    value->type = static_cast<uint8_t>(type);
    return 1;
  }
  return 0;
}

int ext_data_item_count(const ExtDataItemList* header) {
  if (!header || (header->state & kExtDataEmptyForReaders)) return 0;
  if (!ensure_ext_data_list(const_cast<ExtDataItemList*>(header))) {
    report("ensure_ext_data_list(header)");
    return 0;
  }
  return stored_size(header->list);
}

void free_ext_data_value(ExtDataValue* value) {
  if (!value) return;
  std::free(value->text);
  std::free(value->chunk);
  *value = ExtDataValue{};
}

int control_item_text(ExtDataValue* value) {
  if (!value || value->type != kExtDataTypeControl || value->control > 2) return 0;
  const char* text = kControlTexts[value->control];
  TR_ASSERT(std::strlen(text) <= 7);
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return 0;
  std::memcpy(copy, text, length + 1);
  std::free(value->text);
  value->text = copy;
  return 1;
}

int find_ext_data_type_name(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(kTypeNames[i], name) == 0) return i;
  return -1;
}

uint8_t* copy_bytes_new(const uint8_t* data, size_t size) {
  if (size == 0 || !data) return nullptr;
  auto* copy = static_cast<uint8_t*>(std::malloc(size));
  if (copy) std::memcpy(copy, data, size);
  return copy;
}

namespace {

}  // namespace

ObjectId program_app_id() {
  if (!g_current_database_impl) return kNullId;
  DbObjectFacade* table = nullptr;
  const Status opened = g_current_database_impl->getTable(kTableKindAppName, &table, 0);
  if (opened != StatusOk || !table) {
    check_call_result("getTable(application names)", __FILE__, __LINE__, status_text(opened));
    return kNullId;
  }
  ObjectId id;
  const TableImpl* impl = table_impl_of(table);
  const Status found = impl ? impl->getIdByName(kProgramAppName, &id, 0, 0) : StatusUnexpectedClass;
  const Status closed = table->close();
  if (closed != StatusOk) check_call_result("table->close()", __FILE__, __LINE__, status_text(closed));
  return found == StatusOk ? id : kNullId;
}


int copy_app_ext_data(ExtDataItemList* source, ExtDataItemList* target, int must_be_zero) {
  TR_ASSERT(must_be_zero == 0);
  if (!ensure_ext_data_list(source) || !ensure_ext_data_list(target)) return 0;
  const ObjectId app = program_app_id();
  if (app.isNull()) return 0;
  const ExtDataGroup* group = nullptr;
  for (const ExtDataGroup& g : source->list->groups)
    if (g.app == app) group = &g;
  if (!group) return 0;
  ExtDataStore* store = target->list;
  const ExtDataGroup copy = *group;
  for (ExtDataGroup& g : store->groups) {
    if (g.app == app) {
      g = copy;
      target->state |= kExtDataChanged;
      return 1;
    }
  }
  store->groups.push_back(copy);
  target->state |= kExtDataChanged;
  return 1;
}

int seek_app_ext_data(ExtDataItemList* header, int must_be_zero) {
  TR_ASSERT(must_be_zero == 0);
  if (ext_data_item_count(header) == 0) return 0;
  if (!ensure_ext_data_reader(header)) return 0;
  const ObjectId app = program_app_id();
  if (app.isNull()) return 0;
  const auto& groups = header->list->groups;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].app != app) continue;
    // On the group, past its name item: the next read gives the group's first item.
    header->reader->group = i;
    header->reader->item = 0;
    header->reader->started = 1;
    return 1;
  }
  return 0;
}

void reset_ext_data_items_state() { g_ext_data_object_hooks = ExtDataObjectHooks{}; }
TR_REGISTER_STATE_RESET(reset_ext_data_items_state, kResetRankBridge)

// ---- The stored form of entity records ---------------------------------------------------

namespace {

class StoredWriter {
 public:
  StoredWriter(uint8_t* out, int capacity) : out_(out), capacity_(capacity) {}
  bool room(int n) const { return at_ + n <= capacity_; }
  void u8(uint8_t v) { out_[at_++] = v; }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void f64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    u32(static_cast<uint32_t>(bits));
    u32(static_cast<uint32_t>(bits >> 32));
  }
  void raw(const void* data, int n) {
    if (n > 0) std::memcpy(out_ + at_, data, static_cast<size_t>(n));
    at_ += n;
  }
  int size() const { return at_; }

 private:
  uint8_t* out_;
  int capacity_;
  int at_ = 0;
};

class StoredReader {
 public:
  StoredReader(const uint8_t* bytes, int count) : bytes_(bytes), count_(count) {}
  bool has(int n) const { return n >= 0 && at_ + n <= count_; }
  bool done() const { return at_ >= count_; }
  uint8_t u8() { return bytes_[at_++]; }
  uint16_t u16() {
    const uint16_t low = u8();
    return static_cast<uint16_t>(low | (u8() << 8));
  }
  uint32_t u32() {
    const uint32_t low = u16();
    return low | (static_cast<uint32_t>(u16()) << 16);
  }
  double f64() {
    const uint64_t low = u32();
    const uint64_t bits = low | (static_cast<uint64_t>(u32()) << 32);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  const uint8_t* take(int n) {
    const uint8_t* at = bytes_ + at_;
    at_ += n;
    return at;
  }

 private:
  const uint8_t* bytes_;
  int count_;
  int at_ = 0;
};

bool is_point_type(int type) { return type >= 10 && type <= 13; }
bool is_real_type(int type) { return type >= 40 && type <= 42; }

// The stored bytes of one raw item of the list (references as ids); 0 when it cannot be stored.
int stored_item_size(const TypedValue& raw) {
  const int type = raw.code - 1000;
  switch (type) {
    case 0: return 3 + static_cast<int>(raw.value.text ? std::strlen(raw.value.text) : 0);
    case 2: return 2;
    case 3: case 70: return 3;
    case 4: return 2 + raw.value.chunk.length;
    case 5: return 9;
    case 71: return 5;
    default:
      if (is_point_type(type)) return 25;
      if (is_real_type(type)) return 9;
      return 0;
  }
}

void store_item(StoredWriter& w, const TypedValue& raw, int16_t layer_index) {
  const int type = raw.code - 1000;
  w.u8(static_cast<uint8_t>(type));
  switch (type) {
    case 0: {
      const int n = raw.value.text ? static_cast<int>(std::strlen(raw.value.text)) : 0;
      w.u16(static_cast<uint16_t>(n));
      w.raw(raw.value.text, n);
      break;
    }
    case 2: w.u8(static_cast<uint8_t>(raw.value.int16)); break;
    case 3: w.u16(static_cast<uint16_t>(layer_index)); break;
    case 4:
      w.u8(static_cast<uint8_t>(raw.value.chunk.length));
      w.raw(raw.value.chunk.data, raw.value.chunk.length);
      break;
    case 5: w.raw(raw.value.handle, 8); break;
    case 70: w.u16(static_cast<uint16_t>(raw.value.int16)); break;
    case 71: w.u32(static_cast<uint32_t>(raw.value.int32)); break;
    default:
      if (is_point_type(type)) {
        for (double v : raw.value.point) w.f64(v);
      } else {
        w.f64(raw.value.real);
      }
      break;
  }
}

// Frees what a raw item's node owns and makes it ready for the next item.
void clear_raw(TypedValue*& raw) {
  if (raw->code != 1000 && raw->code != 1004) raw->code = 1070;
  app_list_free(raw);
  raw = app_list_node_new(1070);
}

}  // namespace

int encode_entity_ext_data(const RuntimeObject* object, uint8_t* out, int capacity) {
  const auto* list = dynamic_cast<const ExtendedDataList*>(object);
  if (!list || !out || capacity < 0) return -1;
  if (list->empty()) return 0;
  StoredWriter w(out, capacity);
  ExtendedDataIterator walk(list);
  TypedValue* raw = app_list_node_new(1070);
  bool group_kept = false;
  bool full = false;
  for (walk.start(); raw && !walk.done() && !full;) {
    raw->code = 1070;
    const Status read = walk.rawItem(raw);
    if (read != StatusOk) {
      check_call_result("walk.rawItem(raw)", __FILE__, __LINE__, status_text(read));
      break;
    }
    if (raw->code == 1001) {
      const int16_t index =
          index_of_reference(ObjectId(static_cast<IdEntry*>(raw->value.pointer)), kTableCodeAppName);
      group_kept = index >= 0;
      if (group_kept) {
        if (w.room(3)) {
          w.u8(1);
          w.u16(static_cast<uint16_t>(index));
        } else {
          full = true;
        }
      }
    } else if (group_kept) {
      int16_t layer = 0;
      const int size = stored_item_size(*raw);
      bool keep = size > 0;
      if (keep && raw->code == 1003) {
        layer = index_of_reference(ObjectId(static_cast<IdEntry*>(raw->value.pointer)), kTableCodeLayer);
        keep = layer >= 0;
      }
      if (keep && !w.room(size)) full = true;
      if (keep && !full) store_item(w, *raw, layer);
      clear_raw(raw);
    } else {
      clear_raw(raw);
    }
    const Status stepped = walk.next();
    if (stepped == StatusEndOfItems) break;
    if (stepped != StatusOk) {
      check_call_result("walk.next()", __FILE__, __LINE__, status_text(stepped));
      break;
    }
  }
  if (raw) {
    raw->code = 1070;
    app_list_free(raw);
  }
  return w.size();
}

RuntimeObject* decode_entity_ext_data(const uint8_t* bytes, int count) {
  if (!bytes || count <= 0) return nullptr;
  auto* list = new_runtime_object<ExtendedDataList>();
  if (!list) return nullptr;
  DatabaseFacade* database = g_current_database;
  if (database) list->bindDatabase(database);
  StoredReader r(bytes, count);
  ExtendedDataApplication* entry = nullptr;
  bool skipping = false;  // the items of an application without a record
  std::string text;
  while (!r.done()) {
    const int type = r.u8();
    TypedValue node{};
    node.code = static_cast<int16_t>(1000 + type);
    ObjectId layer;
    bool ok = true;
    switch (type) {
      case 1: {
        if (!r.has(2)) {
          ok = false;
          break;
        }
        const ObjectId app = cached_id_of_table_index(static_cast<int16_t>(r.u16()), kTableCodeAppName, database);
        entry = nullptr;
        if (!app.isNull() && !id_is_erased(app)) {
          entry = list->entryOf(app);
          if (!entry && list->addApplication(app) == StatusOk) entry = list->entryOf(app);
        }
        skipping = entry == nullptr;
        continue;
      }
      case 0: {
        if (!r.has(2)) {
          ok = false;
          break;
        }
        const int n = r.u16();
        if (!r.has(n)) {
          ok = false;
          break;
        }
        text.assign(reinterpret_cast<const char*>(r.take(n)), static_cast<size_t>(n));
        node.value.text = text.data();
        break;
      }
      case 2: case 4:
        if (!r.has(1)) {
          ok = false;
          break;
        }
        if (type == 2) {
          node.value.int16 = r.u8();
        } else {
          node.value.chunk.length = r.u8();
          if (!r.has(node.value.chunk.length)) {
            ok = false;
            break;
          }
          node.value.chunk.data = const_cast<uint8_t*>(r.take(node.value.chunk.length));
        }
        break;
      case 3:
        if (!r.has(2)) {
          ok = false;
          break;
        }
        layer = cached_id_of_table_index(static_cast<int16_t>(r.u16()), kTableCodeLayer, database);
        if (layer.isNull() || id_is_erased(layer)) continue;  // a layer without a record: dropped
        break;
      case 5:
        if (!r.has(8)) {
          ok = false;
          break;
        }
        std::memcpy(node.value.handle, r.take(8), 8);
        break;
      case 70:
        if (!(ok = r.has(2))) break;
        node.value.int16 = static_cast<int16_t>(r.u16());
        break;
      case 71:
        if (!(ok = r.has(4))) break;
        node.value.int32 = static_cast<int32_t>(r.u32());
        break;
      default:
        if (is_point_type(type) && r.has(24)) {
          for (double& v : node.value.point) v = r.f64();
        } else if (is_real_type(type) && r.has(8)) {
          node.value.real = r.f64();
        } else {
          ok = false;
        }
        break;
    }
    if (!ok) break;  // damaged: what was read before stays
    if (skipping || !entry) continue;
    const Status packed = entry->pack(node.code, &node, layer);
    if (packed != StatusOk) {
      check_call_result("entry->pack(node.code, &node, layer)", __FILE__, __LINE__, status_text(packed));
      break;
    }
  }
  list->finishLastEntry();
  if (list->empty()) {
    delete_runtime_object(list);
    return nullptr;
  }
  return list;
}

}  // namespace tracery
