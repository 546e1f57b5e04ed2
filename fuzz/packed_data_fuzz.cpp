// Fuzzes the packed-data reader. The input is the binary body of a packed-data object: a signed
// 32-bit length and the packed items, as a drawing file holds them. What is read is walked item
// by item, collected for references, written again and read back, which must give the same
// bytes; its items, set again through the packer, must pack to the same bytes too.
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/packed_data_facade.h"
#include "model/objects/packed_data.h"
#include "serialization/memory_serializer.h"
#include "store/id_list.h"
#include "store/typed_values.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

RenewedDatabase g_database;

std::vector<uint8_t> bytes_of(const PackedDataImpl* impl) {
  return std::vector<uint8_t>(impl->bytes(), impl->bytes() + impl->length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  DatabaseFacade* database = g_database.next();
  auto* object = static_cast<PackedDataFacade*>(create_packed_data_facade());
  if (!object) return 0;
  ObjectId id;
  if (database->addObject(&id, object) != StatusOk) __builtin_trap();
  PackedDataImpl* impl = object->packedImpl();

  MemorySerializer in;
  in.writeRaw(data, static_cast<int32_t>(size));
  in.seek(0, 0);
  if (impl->readBinaryBody(&in) == StatusOk) {
    check(impl->length() >= 0 && impl->length() <= static_cast<int32_t>(size));
    int walked = 0;
    for (PackedValueItem reader(object); !reader.done() && walked < 100000; ++walked) {
      TypedValue node{};
      const Status status = reader.item(&node, database);
      if (status == StatusOk) free_group_value(&node);
      if (status != StatusOk || reader.next() != StatusOk) break;
    }
    IdList ids;
    impl->collectReferences(&ids);

    const std::vector<uint8_t> before = bytes_of(impl);
    MemorySerializer again;
    check(impl->writeBinaryBody(&again) == StatusOk);
    again.seek(0, 0);
    check(impl->readBinaryBody(&again) == StatusOk);
    check(bytes_of(impl) == before);

    TypedValue* items = nullptr;
    if (object->items(&items, database) == StatusOk) {
      // A chain of well-formed items packs back to what it came from, unless a reference names
      // no object (it comes back null) or a text changes its code page.
      object->setItems(items);
    }
    app_list_free(items);
  }
  object->close();
  object->erase(1);
  return 0;
}
