// Fuzzes the block markers' readers: the binary image of a block begin or end (the entity base,
// then for the begin the name it drops) over arbitrary bytes, drawing-file kind, and the
// group-coded section of the begin in both dialects over pair lists built from arbitrary bytes
// (the file dialect looks the name up in the database's block table, which holds a block
// "PART"). An accepted binary image written again and read back gives the same bytes twice.
//
// Input: one byte of flags (bit 0 clear: binary, bit 1 the end marker; set: group-coded, bit 1
// the every-value dialect, bit 2 the two subclass markers are put in front), then the body or the
// pairs.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/block_markers.h"
#include "entities/entity_classes.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/block_record.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {100, 2, 3, 1, 10, 70, 8, 62, 0};

RenewedDatabase g_databases;

class DialectReader : public PairListReader {
 public:
  DialectReader(std::vector<TypedValue> pairs, int every) : PairListReader(std::move(pairs)), every_(every) {}
  int fileEveryValue() const override { return every_; }

 private:
  int every_;
};

void add_block(DatabaseFacade* db) {
  DbObjectFacade* table = nullptr;
  if (database_impl_of(db)->blockTable(&table, 1) != StatusOk) return;
  ObjectId id;
  if (static_cast<TableFacade*>(table)->getIdByName("PART", &id, 0) != StatusOk) {
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    if (record && record->impl()->setName("PART") == StatusOk && static_cast<TableFacade*>(table)->add(&id, record) == StatusOk)
      record->close();
    else if (record)
      delete_runtime_object(record);
  }
  table->close();
}

// A new marker in the database (in no block's list).
DbObjectFacade* new_marker_in(DatabaseFacade* db, int end) {
  DbObjectFacade* marker = create_block_marker(end);
  if (!marker) return nullptr;
  ObjectId id;
  if (database_impl_of(db)->addObject(&id, marker) != StatusOk) {
    delete_runtime_object(marker);
    return nullptr;
  }
  return marker;
}

EntityImpl* impl_of(DbObjectFacade* marker, int end) {
  return end ? static_cast<EntityImpl*>(static_cast<BlockEndFacade*>(marker)->blockEndImpl())
             : static_cast<EntityImpl*>(static_cast<BlockBeginFacade*>(marker)->blockBeginImpl());
}

void discard(DbObjectFacade* marker) {
  marker->erase(1);
  marker->close();
}

void fuzz_binary(DatabaseFacade* db, int end, const uint8_t* data, size_t size) {
  HandleTable* table = database_impl_of(db)->handleTable();
  HandleMemorySerializer source(kSerializerKindDrawingFile, table);
  if (size && source.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  source.rewind();
  DbObjectFacade* marker = new_marker_in(db, end);
  if (!marker) return;
  EntityImpl* read = impl_of(marker, end);
  if (read->readBinaryBody(&source) == StatusOk) {
    HandleMemorySerializer first(kSerializerKindDrawingFile, table);
    if (read->writeBinaryBody(&first) == StatusOk) {
      first.rewind();
      check(read->readBinaryBody(&first) == StatusOk);
      HandleMemorySerializer second(kSerializerKindDrawingFile, table);
      check(read->writeBinaryBody(&second) == StatusOk);
      check(first.buffer().length() == second.buffer().length());
      check(std::memcmp(first.buffer().data(), second.buffer().data(), static_cast<size_t>(first.buffer().length())) ==
            0);
    }
  }
  discard(marker);
}

void fuzz_tagged(DatabaseFacade* db, uint8_t flags, const uint8_t* data, size_t size) {
  const int every = (flags & 2) ? 1 : 0;
  DbObjectFacade* marker = every ? create_block_marker(0) : new_marker_in(db, 0);
  if (!marker) return;
  std::vector<TypedValue> input;
  if (flags & 4) input.push_back(text_pair(100, kEntitySubclassMarker));
  ByteInput in(data, size);
  bool own_marker = (flags & 4) == 0;
  while (input.size() < 200) {
    if (!own_marker && input.size() >= 3) {
      input.push_back(text_pair(100, kBlockBeginSubclassMarker));
      own_marker = true;
    }
    if (!read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &input)) break;
  }
  {
    DialectReader reader(std::move(input), every);
    static_cast<BlockBeginFacade*>(marker)->blockBeginImpl()->readTaggedBody(&reader);
  }
  if (every) delete_runtime_object(marker);
  else discard(marker);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  install_entity_classes();
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseFacade* db = g_databases.next();
  add_block(db);
  g_current_database = db;
  g_current_database_impl = database_impl_of(db);
  if (data[0] & 1) {
    fuzz_tagged(db, data[0], data + 1, size - 1);
  } else {
    fuzz_binary(db, (data[0] & 2) ? 1 : 0, data + 1, size - 1);
  }
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  return 0;
}
