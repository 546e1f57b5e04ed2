#include "bridge/table_records.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "api/facade.h"
#include "store/interface_strings.h"
#include "api/table_record_facade.h"
#include "bridge/table_hooks.h"
#include "bridge/table_index_cache.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "platform/state_reset.h"

namespace tracery {

CoreBlockRecord g_block_record;
CoreLayerRecord g_layer_record;
CoreTextStyleRecord g_text_style_record;
CoreFontFileRecord g_font_file_record;
CoreLinetypeRecord g_linetype_record;
CoreViewRecord g_view_record;
CoreCoordSysRecord g_coordsys_record;
CoreAppNameRecord g_app_id_record;
CoreViewportConfigRecord g_viewport_config_record;
CoreDimStyleRecord g_dim_settings;
CoreViewportEntryRecord g_viewport_entity_record;

std::vector<int16_t> g_layer_colours;
std::vector<uint8_t> g_layer_flag2_bits;
int g_layer_map_count = 0;
std::vector<int16_t> g_layer_name_map;
int g_table_sort_threshold = 200;
int g_text_style_already_read = 0;

namespace {

// The name-order walk.
struct NameWalk {
  std::string lastName;
  int low = 0;
  int high = -1;
  int limit = 0;
};
NameWalk g_name_walk;

ObjectId g_current_table_ids[kTableKindViewportEntity + 1];

void report_status(const char* what, Status status) {
  if (status != StatusOk) check_call_result(what, __FILE__, __LINE__, status_text(status));
}

int index_in_range(int index) { return index >= 0 && index <= kMaxTableIndex; }

// A new record facade of a table kind; null for a kind without records.
DbObjectFacade* new_record_of_kind(int kind) {
  auto make = [](auto* tag) -> DbObjectFacade* {
    using F = std::remove_pointer_t<decltype(tag)>;
    void* memory = interface_alloc(sizeof(F));
    return memory ? new (memory) F : nullptr;
  };
  switch (kind) {
    case kTableKindBlock: return make(static_cast<BlockRecordFacade*>(nullptr));
    case kTableKindLayer: return make(static_cast<LayerRecordFacade*>(nullptr));
    case kTableKindTextStyle: return make(static_cast<TextStyleRecordFacade*>(nullptr));
    case kTableKindFontFile: return make(static_cast<FontFileRecordFacade*>(nullptr));
    case kTableKindLinetype: return make(static_cast<LinetypeRecordFacade*>(nullptr));
    case kTableKindView: return make(static_cast<ViewRecordFacade*>(nullptr));
    case kTableKindCoordinateSystem: return make(static_cast<CoordinateSystemRecordFacade*>(nullptr));
    case kTableKindViewportConfig: return make(static_cast<ViewportConfigRecordFacade*>(nullptr));
    case kTableKindAppName: return make(static_cast<AppNameRecordFacade*>(nullptr));
    case kTableKindDimensionStyle: return make(static_cast<DimensionStyleRecordFacade*>(nullptr));
    case kTableKindViewportEntity: return make(static_cast<ViewportEntityRecordFacade*>(nullptr));
    default: return nullptr;
  }
}

uint8_t first_byte(const void* buffer) { return *static_cast<const uint8_t*>(buffer); }
void set_first_byte(void* buffer, uint8_t value) { *static_cast<uint8_t*>(buffer) = value; }

// The record's core form in a scratch buffer large enough for every kind.
union AnyCoreRecord {
  AnyCoreRecord() : block() {}
  CoreBlockRecord block;
  CoreLayerRecord layer;
  CoreTextStyleRecord style;
  CoreFontFileRecord font;
  CoreLinetypeRecord linetype;
  CoreViewRecord view;
  CoreCoordSysRecord coordsys;
  CoreAppNameRecord app;
  CoreViewportConfigRecord viewport;
  CoreDimStyleRecord dimension;
  CoreViewportEntryRecord entry;
};

// The bytes of a kind's core form; 0 for no table kind.
size_t core_form_size(int kind) {
  switch (kind) {
    case kTableKindBlock: return sizeof(CoreBlockRecord);
    case kTableKindLayer: return sizeof(CoreLayerRecord);
    case kTableKindTextStyle: return sizeof(CoreTextStyleRecord);
    case kTableKindFontFile: return sizeof(CoreFontFileRecord);
    case kTableKindLinetype: return sizeof(CoreLinetypeRecord);
    case kTableKindView: return sizeof(CoreViewRecord);
    case kTableKindCoordinateSystem: return sizeof(CoreCoordSysRecord);
    case kTableKindAppName: return sizeof(CoreAppNameRecord);
    case kTableKindViewportConfig: return sizeof(CoreViewportConfigRecord);
    case kTableKindDimensionStyle: return sizeof(CoreDimStyleRecord);
    case kTableKindViewportEntity: return sizeof(CoreViewportEntryRecord);
    default: return 0;
  }
}

// Core forms read lately by table and index, each valid while the table change count it was
// read under stands (model/objects/table_record.h). The block table is not kept: every
// appended entity changes a block record.
struct KeptCoreForm {
  ObjectId table;
  int index = -1;
  uint64_t change_count = 0;
  size_t size = 0;
  AnyCoreRecord form;
};
constexpr size_t kKeptCoreForms = 8;
KeptCoreForm g_kept_forms[kKeptCoreForms];
size_t g_next_kept_form = 0;

KeptCoreForm* kept_core_form(const ObjectId& table, int index) {
  const uint64_t count = table_change_count();
  for (KeptCoreForm& kept : g_kept_forms)
    if (kept.size && kept.index == index && kept.change_count == count && kept.table == table) return &kept;
  return nullptr;
}

void keep_core_form(const ObjectId& table, int index, int kind, const void* buffer) {
  const size_t size = core_form_size(kind);
  if (kind == kTableKindBlock || size == 0 || size > sizeof(AnyCoreRecord)) return;
  KeptCoreForm* slot = nullptr;
  for (KeptCoreForm& kept : g_kept_forms)
    if (kept.size && kept.index == index && kept.table == table) slot = &kept;
  if (!slot) {
    slot = &g_kept_forms[g_next_kept_form];
    g_next_kept_form = (g_next_kept_form + 1) % kKeptCoreForms;
  }
  slot->table = table;
  slot->index = index;
  slot->change_count = table_change_count();
  slot->size = size;
  std::memcpy(&slot->form, buffer, size);
}

void forget_kept_core_forms() {
  for (KeptCoreForm& kept : g_kept_forms) kept = KeptCoreForm{};
  g_next_kept_form = 0;
}

// The name and erased state of the record at an index: 1, or 0 when there is none.
int record_name_at(const TableImpl* table, int index, std::string* name, int* erased) {
  ObjectId id;
  if (table->getIdAt(index, &id) != StatusOk || id.isNull()) return 0;
  return table->entryName(id, name, erased) == StatusOk ? 1 : 0;
}

}  // namespace

ObjectId* current_table_id(int kind) {
  if (kind < kTableKindBlock || kind > kTableKindViewportEntity) return nullptr;
  g_current_table_ids[kind] = g_current_database_impl ? g_current_database_impl->tableId(kind) : kNullId;
  return &g_current_table_ids[kind];
}

DbObjectFacade* open_table(const ObjectId* table, int mode) {
  if (!table) return nullptr;
  DbObjectFacade* object = nullptr;
  Status status = open_object(&object, *table, mode, 0);
  if (status == StatusOk && !table_impl_of(object)) {
    report_status("object->close()", object->close());
    object = nullptr;
    status = StatusUnexpectedClass;
  }
  if (status != StatusOk) {
    report_status("open_object(table)", status);
    return nullptr;
  }
  return object;
}

int table_record_count(const ObjectId* table) {
  DbObjectFacade* object = open_table(table, 0);
  if (!object) return 0;
  const int count = table_impl_of(object)->storedCount();
  report_status("table->close()", object->close());
  return count;
}

int table_kind(const ObjectId* table) {
  DbObjectFacade* object = open_table(table, 0);
  if (!object) return 0;
  const int kind = table_impl_of(object)->kind();
  report_status("table->close()", object->close());
  return kind;
}

int table_kind_constant(const ObjectId* table) {
  DbObjectFacade* object = open_table(table, 0);
  if (!object) return 0;
  const int constant = table_impl_of(object)->kindConstant();
  report_status("table->close()", object->close());
  return constant;
}

namespace {

// get_record_into_buffer; *keepable tells whether the copy may be kept: not while a write open
// (one held by a transaction lets readers in) can still change the record.
int read_record_into_buffer(DbObjectFacade* table, int index, void* buffer, bool* keepable) {
  *keepable = false;
  TR_ASSERT(index_in_range(index) && buffer && table);
  if (!index_in_range(index) || !buffer || !table) return 0;
  DbObjectFacade* record = nullptr;
  const Status opened = table_impl_of(table)->getRecordAt(index, 0, &record, 1);
  if (opened == StatusValueOutOfRange) return 0;
  if (opened != StatusOk || !record) {
    report_status("getRecordAt(index)", opened);
    return 0;
  }
  TableRecordImpl* impl = table_record_impl_of(record);
  report_status("write_core_form", write_core_form(impl, buffer));
  TR_ASSERT(!(first_byte(buffer) & kCoreRecordErased));
  if (record->isErased()) set_first_byte(buffer, first_byte(buffer) | kCoreRecordErased);
  *keepable = impl && !impl->isWriteEnabled() && !table_impl_of(table)->isWriteEnabled();
  report_status("record->close()", record->close());
  return 1;
}

}  // namespace

int get_record_into_buffer(DbObjectFacade* table, int index, void* buffer) {
  bool keepable = false;
  return read_record_into_buffer(table, index, buffer, &keepable);
}

int get_table_record(const ObjectId* table, int index, void* buffer) {
  TR_ASSERT(table != nullptr);
  // A record read before, with no table changed since, is its copy.
  if (table && buffer && index_in_range(index))
    if (const KeptCoreForm* kept = kept_core_form(*table, index)) {
      std::memcpy(buffer, &kept->form, kept->size);
      return 1;
    }
  DbObjectFacade* object = open_table(table, 0);
  if (!object) return 0;
  bool keepable = false;
  const int found = read_record_into_buffer(object, index, buffer, &keepable);
  if (found && keepable) keep_core_form(*table, index, table_impl_of(object)->kind(), buffer);
  report_status("table->close()", object->close());
  return found;
}

Status put_table_record(const ObjectId* table, int index, const void* buffer) {
  TR_ASSERT(table && index_in_range(index) && buffer);
  if (!table || !index_in_range(index) || !buffer) return StatusInvalidInput;
  DbObjectFacade* object = open_table(table, 1);
  if (!object) return StatusUnexpectedClass;
  TableImpl* impl = table_impl_of(object);
  const int count = impl->storedCount();
  DbObjectFacade* record = nullptr;
  Status status = StatusOk;
  if (index < count) {
    status = impl->getRecordAt(index, 1, &record, 1);
    report_status("getRecordAt(index, write)", status);
  } else if (index == count) {
    record = new_record_of_kind(impl->kind());
    TR_ASSERT(record != nullptr);
    if (record) {
      // The name first, so that the table's duplicate check sees it.
      const auto* head = static_cast<const CoreRecordHead*>(buffer);
      char name[kCoreNameSize];
      const int font = impl->kind() == kTableKindFontFile;
      const char* source = font ? static_cast<const CoreFontFileRecord*>(buffer)->fileName : head->name;
      const size_t length = strnlen(source, font ? kCoreFontFileNameSize - 1 : sizeof name - 1);
      std::memcpy(name, source, length);
      name[length] = '\0';
      report_status("storeName(name)", table_record_impl_of(record)->storeName(name));
      ObjectId id;
      status = impl->add(&id, record);
      report_status("table->add(record)", status);
      if (status != StatusOk) {
        record->deleteObject(1);
        record = nullptr;
      }
    } else {
      status = StatusOutOfMemory;
    }
  } else {
    TR_ASSERT(index <= count);
    status = StatusValueOutOfRange;
  }
  report_status("table->close()", object->close());
  if (!record) return status == StatusOk ? StatusNullObject : status;
  report_status("read_core_form", read_core_form(table_record_impl_of(record), buffer));
  const int erase = (first_byte(buffer) & kCoreRecordErased) ? 1 : 0;
  if (erase != (record->isErased() ? 1 : 0)) report_status("record->erase(flag)", record->erase(erase));
  report_status("record->close()", record->close());
  return StatusOk;
}

int find_table_record(const ObjectId* table, const char* name, void* buffer) {
  TR_ASSERT(table && name && buffer);
  if (!table || !name || !buffer) return -1;
  DbObjectFacade* object = open_table(table, 0);
  if (!object) return -1;
  DbObjectFacade* record = nullptr;
  const Status status = table_impl_of(object)->getRecord(name, 0, &record, 1);
  report_status("table->close()", object->close());
  if (status == StatusKeyNotFound || status == StatusOpenRefused || !record) {
    if (status != StatusKeyNotFound && status != StatusOpenRefused) report_status("getRecord(name)", status);
    return -1;
  }
  TableRecordImpl* impl = table_record_impl_of(record);
  report_status("write_core_form", write_core_form(impl, buffer));
  TR_ASSERT(!(first_byte(buffer) & kCoreRecordErased));
  int index = table_record_index(impl);
  if (record->isErased()) {
    set_first_byte(buffer, first_byte(buffer) | kCoreRecordErased);
    index = -1;
  }
  report_status("record->close()", record->close());
  return index;
}

Status set_table_record_flags(const ObjectId* table, int index, int and_mask, int or_mask) {
  TR_ASSERT(table && index_in_range(index));
  if (!table || !index_in_range(index)) return StatusInvalidInput;
  DbObjectFacade* object = open_table(table, 0);
  if (!object) return StatusUnexpectedClass;
  DbObjectFacade* record = nullptr;
  const Status status = table_impl_of(object)->getRecordAt(index, 1, &record, 1);
  report_status("table->close()", object->close());
  if (status != StatusOk || !record) {
    report_status("getRecordAt(index, write)", status);
    return status == StatusOk ? StatusNullObject : status;
  }
  TableRecordImpl* impl = table_record_impl_of(record);
  uint8_t flags = table_record_core_flags(impl);
  if (record->isErased()) flags |= kCoreRecordErased;
  flags = static_cast<uint8_t>((and_mask & flags) | (or_mask & 0xFF));
  set_table_record_core_flags(impl, flags);
  const int erase = (flags & kCoreRecordErased) ? 1 : 0;
  if (erase != (record->isErased() ? 1 : 0)) report_status("record->erase(flag)", record->erase(erase));
  report_status("record->close()", record->close());
  return StatusOk;
}

Status erase_table_record(const ObjectId* table, int index) {
  return set_table_record_flags(table, index, 255, kCoreRecordErased);
}
Status set_table_record_flag40(const ObjectId* table, int index) {
  return set_table_record_flags(table, index, 255, kCoreRecordWritten);
}

int get_table_record_name(const ObjectId* table, int index, CoreRecordHead* buffer) {
  TR_ASSERT(table != nullptr && buffer != nullptr);
  if (!buffer) return 0;
  AnyCoreRecord scratch;
  if (!get_table_record(table, index, &scratch)) return 0;
  // The font files have no common head: their flag byte and file name stand in for it.
  if (table_kind(table) == kTableKindFontFile) {
    *buffer = CoreRecordHead{};
    buffer->flags = scratch.font.flags;
    std::memcpy(buffer->name, scratch.font.fileName, sizeof scratch.font.fileName);
  } else {
    buffer->flags = scratch.app.flags;
    std::memcpy(buffer->name, scratch.app.name, sizeof buffer->name);
  }
  return -1;
}

int find_font_file_entry(const char* name, CoreFontFileRecord* buffer) {
  if (!name || !buffer) return -1;
  ObjectId* table = current_table_id(kTableKindFontFile);
  for (int i = 0;; ++i) {
    if (!get_table_record(table, i, buffer)) return -1;
    if (!(buffer->flags & kCoreRecordErased) && compare_nocase(buffer->fileName, name) == 0) return i;
  }
}

int get_text_style_record(int index) {
  if (!g_text_style_already_read) {
    if (!get_table_record(current_table_id(kTableKindTextStyle), index, &g_text_style_record)) return 0;
    if (g_text_style_record.flags & kCoreRecordErased) return 0;
  }
  return 1;
}
Status put_text_style_record(int index) {
  g_text_style_record.flags |= kCoreRecordWritten;
  return put_table_record(current_table_id(kTableKindTextStyle), index, &g_text_style_record);
}

int get_block_record(int index) { return get_table_record(current_table_id(kTableKindBlock), index, &g_block_record); }
Status put_block_record(int index) {
  g_block_record.flags |= kCoreRecordWritten;
  return put_table_record(current_table_id(kTableKindBlock), index, &g_block_record);
}

int get_layer_record(int index) {
  const int found = get_table_record(current_table_id(kTableKindLayer), index, &g_layer_record);
  TR_ASSERT(!found || (g_layer_record.flags & kCoreRecordErased) || g_layer_record.linetypeIndex >= 0);
  return found;
}
Status put_layer_record(int index) {
  if (g_layer_record.linetypeIndex < 0) report_assertion("layer linetype index is not negative", __FILE__, __LINE__);
  g_layer_record.flags |= kCoreRecordWritten;
  return put_table_record(current_table_id(kTableKindLayer), index, &g_layer_record);
}

int get_linetype_record(int index) {
  return get_table_record(current_table_id(kTableKindLinetype), index, &g_linetype_record);
}
Status put_linetype_record(int index) {
  if (index >= kByBlockLinetypeIndex) {
    if (const char* format = lookup_message(642, 1)) print_message(format, kByBlockLinetypeIndex - 1);
    return StatusValueOutOfRange;
  }
  g_linetype_record.flags = static_cast<uint8_t>((g_linetype_record.flags & 0x3F) | kCoreRecordWritten);
  return put_table_record(current_table_id(kTableKindLinetype), index, &g_linetype_record);
}

int layer_index_by_name(const char* name, int no_lookup) {
  if (!name) return -1;
  char local[kCoreNameSize];
  std::strncpy(local, name, sizeof local - 1);
  local[sizeof local - 1] = '\0';
  if (!local[0] || !check_name_characters(local, 0)) return -1;
  if (!no_lookup) {
    CoreLayerRecord found;
    const int index = find_table_record(current_table_id(kTableKindLayer), local, &found);
    if (index >= 0) return index;
  }
  const int count = table_record_count(current_table_id(kTableKindLayer));
  g_layer_record = CoreLayerRecord{};
  std::memcpy(g_layer_record.name, local, sizeof local);
  if (put_layer_record(count) != StatusOk) return -1;
  refresh_layer_maps();
  return count;
}

int lookup_layer_index(const char* name) { return layer_index_by_name(name, 0); }

namespace {

// A layer named by the map prefix followed by the name of an existing layer j sets map[j] to its
// own index.
void map_prefixed_layer(const char* name, int index, int count) {
  if (!message_char(642, 2)) return;  // no catalogue entry: no prefix, no map
  const char* prefix = lookup_message(642, 2);
  const size_t length = std::strlen(prefix);
  if (std::strlen(name) <= length || std::strncmp(name, prefix, length) != 0) return;
  CoreLayerRecord target;
  const int j = find_table_record(current_table_id(kTableKindLayer), name + length, &target);
  if (j < 0 || j >= count) return;
  if (g_layer_name_map.size() < static_cast<size_t>(count)) g_layer_name_map.resize(static_cast<size_t>(count), -1);
  g_layer_name_map[static_cast<size_t>(j)] = static_cast<int16_t>(index);
}

// Recomputes the maps for layers first .. count - 1.
void compute_layer_maps(int first, int count) {
  for (int i = first; i < count; ++i) {
    CoreLayerRecord layer;
    if (!get_table_record(current_table_id(kTableKindLayer), i, &layer)) continue;
    const int live = !(layer.flags & kCoreRecordErased);
    int16_t colour = (layer.flags & 1) ? kLayerColourFrozen : layer.colour;
    if (live && (layer.flags & 2))
      g_layer_flag2_bits[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(1u << (i % 8));
    else
      g_layer_flag2_bits[static_cast<size_t>(i / 8)] &= static_cast<uint8_t>(~(1u << (i % 8)));
    if (live && std::strcmp(layer.name, kSpecialLayerName) == 0) {
      store_special_layer_index(i);
      if (g_plotting) colour = kLayerColourFrozen;
      else if (colour != kLayerColourFrozen && colour < 0) colour = static_cast<int16_t>(-colour);
    }
    g_layer_colours[static_cast<size_t>(i)] = colour;
    if (live) map_prefixed_layer(layer.name, i, count);
  }
}

void layer_usage_bitmap(int grow, int count) {
  if (count < 0) count = 0;
  if (grow) {
    g_layer_colours.resize(static_cast<size_t>(count), 0);
    g_layer_flag2_bits.resize(static_cast<size_t>(count / 8 + 1), 0);
    if (!g_layer_name_map.empty()) g_layer_name_map.resize(static_cast<size_t>(count), -1);
    g_layer_map_count = count;
    if (count > 0) compute_layer_maps(count - 1, count);
    return;
  }
  if (count != g_layer_map_count || g_layer_colours.size() != static_cast<size_t>(count)) {
    g_layer_colours.assign(static_cast<size_t>(count), 0);
    g_layer_flag2_bits.assign(static_cast<size_t>(count / 8 + 1), 0);
    g_layer_map_count = count;
  }
  g_layer_name_map.clear();
  store_special_layer_index(-1);
  compute_layer_maps(0, count);
}

}  // namespace

void rebuild_layer_usage_bitmap() { layer_usage_bitmap(0, table_record_count(current_table_id(kTableKindLayer))); }

void refresh_layer_maps() {
  const int exists = g_layer_map_count > 0 && !g_layer_colours.empty();
  layer_usage_bitmap(exists, table_record_count(current_table_id(kTableKindLayer)));
}

void free_layer_maps() {
  g_layer_colours.clear();
  g_layer_colours.shrink_to_fit();
  g_layer_flag2_bits.clear();
  g_layer_flag2_bits.shrink_to_fit();
  g_layer_name_map.clear();
  g_layer_name_map.shrink_to_fit();
  g_layer_map_count = 0;
}

int next_table_record_by_name(const ObjectId* table, void* buffer, int limit, int mask, int restart) {
  DbObjectFacade* object = open_table(table, 0);
  if (!object) return -1;
  const TableImpl* impl = table_impl_of(object);
  const int count = impl->storedCount();
  const uint8_t skip = static_cast<uint8_t>((mask & 0xFF) | kCoreRecordErased);
  AnyCoreRecord scratch;
  // The flag byte of the record at an index (read through its core form); -1 when none.
  auto flags_at = [&](int index) -> int {
    DbObjectFacade* record = nullptr;
    if (impl->getRecordAt(index, 0, &record, 1) != StatusOk || !record) return -1;
    uint8_t flags = table_record_core_flags(table_record_impl_of(record));
    if (write_core_form(table_record_impl_of(record), &scratch) == StatusOk) flags = first_byte(&scratch);
    if (record->isErased()) flags |= kCoreRecordErased;
    report_status("record->close()", record->close());
    return flags;
  };
  if (restart) {
    g_name_walk = NameWalk{};
    g_name_walk.high = count - 1;
    g_name_walk.limit = limit;
    int live = 0;
    for (int i = 0; i < count; ++i) {
      const int flags = flags_at(i);
      if (flags >= 0 && !(flags & skip)) ++live;
    }
    if (live > g_table_sort_threshold) g_name_walk.limit = count;
  }
  int chosen = -1;
  std::string chosen_name;
  for (int i = g_name_walk.low; i <= g_name_walk.high && i < count; ++i) {
    const int flags = flags_at(i);
    std::string name;
    int erased = 0;
    if (flags < 0 || (flags & skip) || !record_name_at(impl, i, &name, &erased)) {
      if (i == g_name_walk.low) ++g_name_walk.low;
      else if (i == g_name_walk.high) --g_name_walk.high;
      continue;
    }
    if (i < g_name_walk.limit) {
      chosen = i;
      g_name_walk.lastName.clear();
      break;
    }
    if (name <= g_name_walk.lastName && !(g_name_walk.lastName.empty() && name.empty())) {
      if (i == g_name_walk.low) ++g_name_walk.low;
      continue;
    }
    if (chosen < 0 || name < chosen_name) {
      chosen = i;
      chosen_name = name;
    }
  }
  int answer = -1;
  if (chosen >= 0 && get_record_into_buffer(object, chosen, buffer)) {
    if (chosen == g_name_walk.low) ++g_name_walk.low;
    else if (chosen == g_name_walk.high) --g_name_walk.high;
    if (chosen >= g_name_walk.limit) g_name_walk.lastName = chosen_name;
    answer = chosen;
  }
  report_status("table->close()", object->close());
  return answer;
}

int get_dim_style_record(int index) {
  if (!get_table_record(current_table_id(kTableKindDimensionStyle), index, &g_dim_settings)) return 0;
  g_dimension_settings = g_dim_settings.settings;
  return 1;
}

Status put_dim_style_record(int index) {
  g_dim_settings.settings = g_dimension_settings;
  g_dim_settings.flags |= kCoreRecordWritten;
  return put_table_record(current_table_id(kTableKindDimensionStyle), index, &g_dim_settings);
}

int dimension_style_name(int index, char* buffer, size_t size) {
  const ObjectId* table = current_table_id(kTableKindDimensionStyle);
  const int count = table_record_count(table);
  TR_ASSERT(index >= 0 && index < count && buffer && size);
  if (index < 0 || index >= count || !buffer || !size) return 0;
  CoreRecordHead head;
  if (!get_table_record_name(table, index, &head)) return 0;
  TR_ASSERT(!(head.flags & kCoreRecordErased));
  if (head.flags & kCoreRecordErased) return 0;
  head.name[sizeof head.name - 1] = '\0';
  // An anonymous style is shown with its index, as its full name reads.
  if (head.flags & 1)
    std::snprintf(buffer, size, "%s%d", head.name, index);
  else
    std::snprintf(buffer, size, "%s", head.name);
  return 1;
}

void ensure_current_dimension_style() {
  TR_ASSERT(g_current_database_impl != nullptr);
  if (!g_current_database_impl) return;
  TR_ASSERT(table_record_count(current_table_id(kTableKindTextStyle)) > 0);
  if (g_dimension_settings.text_style_index == -1) g_dimension_settings.text_style_index = 0;
  const ObjectId* table = current_table_id(kTableKindDimensionStyle);
  const int count = table_record_count(table);
  // A current index that names no live style of the drawing counts as none.
  if (g_current_dimension_style >= 0 && g_current_dimension_style < count) {
    CoreRecordHead head;
    if (get_table_record_name(table, g_current_dimension_style, &head) && !(head.flags & 0x90)) return;
  }
  for (int i = 0; i < count; ++i) {
    CoreRecordHead head;
    if (get_table_record_name(table, i, &head) && !(head.flags & 0x90)) {
      g_current_dimension_style = static_cast<int16_t>(i);
      return;
    }
  }
  g_current_dimension_style = 0;
  const Status made = g_current_database_impl->addDefaultDimensionStyle();
  if (made != StatusOk) report_formatted("the default dimension style: %s", status_text(made));
  reset_table_index_caches_of_kind(kTableKindDimensionStyle);
  // A drawing that had no style takes the new style's values as its current ones: otherwise its
  // dimensions would differ from their style in every variable the header left at zero.
  CoreDimStyleRecord style;
  if (made == StatusOk && get_table_record(table, 0, &style)) {
    const int16_t text_style = g_dimension_settings.text_style_index;
    g_dimension_settings = style.settings;
    if (g_dimension_settings.text_style_index < 0) g_dimension_settings.text_style_index = text_style;
  }
}

void reset_table_records_state() {
  g_block_record = CoreBlockRecord{};
  g_layer_record = CoreLayerRecord{};
  g_text_style_record = CoreTextStyleRecord{};
  g_font_file_record = CoreFontFileRecord{};
  g_linetype_record = CoreLinetypeRecord{};
  g_view_record = CoreViewRecord{};
  g_coordsys_record = CoreCoordSysRecord{};
  g_app_id_record = CoreAppNameRecord{};
  g_viewport_config_record = CoreViewportConfigRecord{};
  g_dim_settings = CoreDimStyleRecord{};
  g_viewport_entity_record = CoreViewportEntryRecord{};
  free_layer_maps();
  g_table_sort_threshold = 200;
  g_text_style_already_read = 0;
  g_name_walk = NameWalk{};
  for (ObjectId& id : g_current_table_ids) id = kNullId;
  forget_kept_core_forms();
}
TR_REGISTER_STATE_RESET(reset_table_records_state, kResetRankBridge)

}  // namespace tracery
