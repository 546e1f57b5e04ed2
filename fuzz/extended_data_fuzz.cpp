// Fuzzes the extended-data readers. The first byte picks the form: 2 (mod 4), the older form of
// an entity record in the core's drawing file (groups opened by application table indices);
// otherwise even, the binary field of an object's filing (a 16-bit length, an application
// reference, the packed items, ...); odd, the tagged pairs of an interchange file. A list that
// is read is walked, compacted, written again and read back, which must give the same items.
//
// References of the binary form are one byte each: 0 null, 1 the registered application,
// 2 the layer, anything else an id without an object.
#include <cstdint>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "model/objects/database_impl.h"
#include "serialization/memory_serializer.h"
#include "model/objects/extended_data.h"
#include "foundation/record_stream.h"
#include "platform/file_streams.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

RenewedDatabase g_database;
ObjectId g_application;
ObjectId g_layer;
ObjectId g_empty;

ObjectId add_record(DatabaseFacade* database, int kind, RuntimeObject* (*make)(), const char* name) {
  DbObjectFacade* table = nullptr;
  ObjectId id;
  if (database_impl_of(database)->getTable(kind, &table, 1) != StatusOk) __builtin_trap();
  auto* record = static_cast<TableRecordFacade*>(make());
  record->setName(name);
  static_cast<TableFacade*>(table)->add(&id, record);
  record->close();
  table->close();
  return id;
}

// The memory serializer with references taken from the input instead of from memory.
class FuzzSerializer : public MemorySerializer {
 public:
  Status readStrongRefGeneral(ObjectId* id) override {
    uint8_t pick = 0;
    if (readUint8(&pick) != StatusOk) return status();
    *id = pick == 0 ? ObjectId() : pick == 1 ? g_application : pick == 2 ? g_layer : g_empty;
    return StatusOk;
  }
  Status writeStrongRef(const ObjectId* id) override {
    const uint8_t pick = *id == g_application ? 1 : *id == g_layer ? 2 : *id == g_empty ? 3 : 0;
    return writeUint8(pick);
  }
};

std::vector<int16_t> all_codes(const ExtendedDataList& list) {
  std::vector<int16_t> codes;
  TypedValue* chain = nullptr;
  if (list.allItems(&chain) == StatusOk)
    for (const TypedValue* node = chain; node; node = node->next) codes.push_back(node->code);
  app_list_free(chain);
  return codes;
}

void read_binary(DatabaseFacade* database, const uint8_t* data, size_t size) {
  FuzzSerializer filer;
  filer.writeRaw(data, static_cast<int32_t>(size));
  filer.seek(0, 0);
  ExtendedDataList* list = nullptr;
  const Status status = read_object_extended_data(&list, &filer, nullptr, 0);
  if (status != StatusOk || !list) {
    delete_runtime_object(list);
    return;
  }
  list->bindDatabase(database);
  list->packedSize();
  list->olderFormSize();
  all_codes(*list);
  list->compact();
  const std::vector<int16_t> before = all_codes(*list);
  FuzzSerializer again;
  check(write_object_extended_data(list, &again) == StatusOk);
  again.seek(0, 0);
  ExtendedDataList* reread = nullptr;
  check(read_object_extended_data(&reread, &again, nullptr, 0) == StatusOk);
  if (reread) {
    reread->bindDatabase(database);
    check(all_codes(*reread) == before);
  } else {
    check(before.empty());
  }
  delete_runtime_object(reread);
  delete_runtime_object(list);
}

void read_tagged(DatabaseFacade* database, const uint8_t* data, size_t size) {
  static const int16_t kCodes[] = {1001, 1000, 1002, 1003, 1004, 1005, 1010, 1011, 1040, 1041, 1070, 1071, 8};
  ByteInput in(data, size);
  std::vector<TypedValue> pairs;
  while (read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &pairs)) {
  }
  // The pairs name the registered application and layer now and then.
  for (TypedValue& pair : pairs) {
    if ((pair.code == 1001 || pair.code == 1003) && pair.value.text && pair.value.text[0] == '\0') {
      free_group_value(&pair);
      pair = text_pair(pair.code, pair.code == 1001 ? "FUZZ" : "FUZZLAYER");
    }
  }
  PairListReader reader(std::move(pairs));
  ExtendedDataList list;
  read_extended_data_tagged(&list, &reader, database, nullptr, 0);
  all_codes(list);
  PairCollector out;
  if (list.olderFormSize() >= 0) write_extended_data_tagged_selected(&list, &out, nullptr);
}

// The older form: the input is the group bytes, read through the checked record stream. What
// is read is written again in the same form and must read back as the same items.
void read_older(DatabaseFacade* database, const uint8_t* data, size_t size) {
  Stream* in = stream_over_bytes(data, size);
  if (!in) return;
  ExtendedDataList list(database);
  crc_start();
  const Status status = read_extended_data_older_form(&list, in, static_cast<int>(size));
  crc_finish();
  stream_close(in);
  const std::vector<int16_t> before = all_codes(list);
  if (status != StatusOk || list.empty()) return;
  const int older = list.olderFormSize();
  check(older > 0 && older <= static_cast<int>(size));
  std::vector<uint8_t> zeros(static_cast<size_t>(older), 0);
  Stream* out = stream_over_bytes(zeros.data(), zeros.size());
  if (!out) return;
  crc_start();
  const Status written = write_extended_data_older_form(&list, out);
  crc_finish();
  if (written == StatusOk) {
    stream_seek(out, 0, 0);
    ExtendedDataList again(database);
    crc_start();
    check(read_extended_data_older_form(&again, out, older) == StatusOk);
    crc_finish();
    check(all_codes(again) == before);
  }
  stream_close(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  bool renewed = false;
  DatabaseFacade* database = g_database.next(&renewed);
  if (renewed) {
    g_application = add_record(database, kAppNameTableKind, create_app_name_record_facade, "FUZZ");
    g_layer = add_record(database, kLayerTableKind, create_layer_record_facade, "FUZZLAYER");
    IdEntry* entry = nullptr;
    database_impl_of(database)->findId(&entry, 1, Handle64(0, 0x7FFF0001u));
    g_empty = ObjectId(entry);
  }
  if (size == 0) return 0;
  if ((data[0] & 3) == 2)
    read_older(database, data + 1, size - 1);
  else if (data[0] & 1)
    read_tagged(database, data + 1, size - 1);
  else
    read_binary(database, data + 1, size - 1);
  return 0;
}
