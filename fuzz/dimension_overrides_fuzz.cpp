// Fuzzes the reader of a dimension's override group in its extended data. The input bytes make
// the items of the program's application group: the first byte's bit 0 puts the marker and the
// opening brace first; then each item is a type byte and its value (0 text: a length byte and
// the bytes; 1 brace: a flag byte; 2 16-bit number; 3 real; 4 handle, 8 bytes; 5 marker text).
// What is read is applied, written again and read back, which must give the same records.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "annotation/dimension_styles.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/ext_data_items.h"
#include "bridge/table_hooks.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

RenewedDatabase g_database;

void add_program_app(DatabaseFacade* database) {
  DbObjectFacade* table = nullptr;
  if (database_impl_of(database)->getTable(kAppNameTableKind, &table, 1) != StatusOk) __builtin_trap();
  auto* record = static_cast<TableRecordFacade*>(create_app_name_record_facade());
  record->setName("TRACERY");
  ObjectId id;
  static_cast<TableFacade*>(table)->add(&id, record);
  record->close();
  table->close();
}

ExtDataItem item_from(const uint8_t*& at, const uint8_t* end) {
  ExtDataItem item;
  const uint8_t type = *at++ % 6;
  auto take = [&](void* out, size_t n) {
    const size_t have = static_cast<size_t>(end - at) < n ? static_cast<size_t>(end - at) : n;
    std::memset(out, 0, n);
    std::memcpy(out, at, have);
    at += have;
  };
  switch (type) {
    case 0: {
      uint8_t length = 0;
      take(&length, 1);
      const size_t have = static_cast<size_t>(end - at) < length ? static_cast<size_t>(end - at) : length;
      item.code = 1000;
      item.text.assign(reinterpret_cast<const char*>(at), have);
      at += have;
      break;
    }
    case 1: {
      uint8_t flag = 0;
      take(&flag, 1);
      item.code = 1002;
      item.integer = flag & 1;
      break;
    }
    case 2: {
      int16_t value = 0;
      take(&value, 2);
      item.code = 1070;
      item.integer = value;
      break;
    }
    case 3:
      item.code = 1040;
      take(&item.values[0], 8);
      break;
    case 4:
      item.code = 1005;
      item.bytes.assign(8, 0);
      take(item.bytes.data(), 8);
      break;
    default:
      item.code = 1000;
      item.text = kDimensionOverrideMarker;
      break;
  }
  return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  static const bool hooks = [] {
    install_table_hooks();
    return true;
  }();
  (void)hooks;
  bool renewed = false;
  DatabaseFacade* database = g_database.next(&renewed);
  g_current_database = database;
  g_current_database_impl = database_impl_of(database);
  g_current_header_variables = g_current_database_impl->headerVariables();
  if (renewed && program_app_id().isNull()) add_program_app(database);
  if (size == 0) return 0;
  ExtDataStore store;
  ExtDataGroup group{program_app_id(), {}};
  if (data[0] & 1) {
    ExtDataItem marker;
    marker.code = 1000;
    marker.text = kDimensionOverrideMarker;
    group.items.push_back(marker);
    ExtDataItem brace;
    brace.code = 1002;
    group.items.push_back(brace);
  }
  const uint8_t* at = data + 1;
  const uint8_t* end = data + size;
  while (at < end) group.items.push_back(item_from(at, end));
  store.groups.push_back(std::move(group));

  const DimensionOverrideList read = read_dimension_overrides(store);
  apply_dimension_overrides(read);
  ExtDataStore again;
  write_dimension_overrides(&again, read);
  const DimensionOverrideList back = read_dimension_overrides(again);
  check(back.size() == read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    check(back[i].code == read[i].code);
    check(back[i].number == read[i].number);
    check(back[i].text == read[i].text);
    check(back[i].real == read[i].real || (std::isnan(back[i].real) && std::isnan(read[i].real)));
  }
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  g_current_header_variables = nullptr;
  return 0;
}
