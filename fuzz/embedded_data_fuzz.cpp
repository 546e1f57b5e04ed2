// Fuzzes the embedded data entity's readers: its tagged section over pair lists built from
// arbitrary bytes (kind values, sizes that claim anything, chunks that overrun, item indices of
// no item, end texts) and its binary image of the drawing-file and in-memory kinds. An entity a
// read accepts holds a block no larger than the bytes the input delivered, and files, draws and
// bounds itself again without a fault.
//
// Input: one byte of flags (bit 0 set: tagged; clear: binary, bit 1 the in-memory kind; bit 2: a
// host is installed), then the pairs or the body. A pair is a byte choosing the code, then a
// 16-bit value for 70, a 32-bit value for 90 and 91, a length byte and the bytes for 310 and 1.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "entities/embedded_data_entity.h"
#include "entities/entity_classes.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_records.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {70, 90, 91, 310, 1, 100, 40};

RenewedDatabase g_databases;

// A host that copies the blocks it is given.
class CopyingHost final : public EmbeddedObjectService {
 public:
  EmbeddedItem* create(ObjectId, int) override { return add({}); }
  EmbeddedItem* load(ObjectId, const uint8_t* block, uint32_t size) override {
    return add(std::vector<uint8_t>(block, block + size));
  }
  int save(EmbeddedItem* item, ObjectId, std::vector<uint8_t>* out) override {
    *out = *reinterpret_cast<std::vector<uint8_t>*>(item);
    return 0;
  }
  void release(EmbeddedItem*) override {}
  int frameCorners(EmbeddedItem*, Point3d* a, Point3d* b) override {
    *a = Point3d(0, 0, 0);
    *b = Point3d(1, 1, 0);
    return 1;
  }
  EmbeddedItem* add(std::vector<uint8_t> data) {
    // Items live to the end of the process: the item table may still name any of them.
    if (items_.size() > 4096) return nullptr;
    items_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(data)));
    return reinterpret_cast<EmbeddedItem*>(items_.back().get());
  }

 private:
  std::vector<std::unique_ptr<std::vector<uint8_t>>> items_;
};

CopyingHost g_host;

class Discard : public testing::PairCollector {
 public:
  Status writeBytes(int16_t, const ByteBlock* chunk) override {
    check(chunk->length <= 32);
    return StatusOk;
  }
};

void ignore_line(const Point3&, const Point3&, const Vector3&) {}

bool read_pair(ByteInput& in, std::vector<TypedValue>* pairs) {
  uint8_t pick = 0;
  if (!in.byte(&pick)) return false;
  TypedValue pair{};
  pair.code = kCodes[pick % (sizeof kCodes / sizeof kCodes[0])];
  switch (pair.code) {
    case 70:
      return in.take(&pair.value.int16, sizeof pair.value.int16) && (pairs->push_back(pair), true);
    case 90:
    case 91:
      return in.take(&pair.value.int32, sizeof pair.value.int32) && (pairs->push_back(pair), true);
    case 40:
      pair.value.real = 2.0;
      pairs->push_back(pair);
      return true;
    case 100:
      pairs->push_back(testing::text_pair(100, kEmbeddedDataSubclassMarker));
      return true;
    case 1: {
      std::string text;
      if (!in.text(&text)) return false;
      pairs->push_back(testing::text_pair(1, text.c_str()));
      return true;
    }
    default: {
      uint8_t length = 0;
      if (!in.byte(&length)) return false;
      std::vector<uint8_t> bytes(length);
      if (length && !in.take(bytes.data(), length)) return false;
      TypedValue source{};
      source.code = 310;
      source.value.chunk.length = length;
      source.value.chunk.data = bytes.data();
      copy_group_value(&pair, &source);
      pair.next = nullptr;
      pairs->push_back(pair);
      return true;
    }
  }
}

void exercise(EmbeddedDataEntityImpl* impl, HandleTable* table, size_t delivered) {
  check(impl->block().size() <= delivered);
  DrawContext context{};
  context.line = ignore_line;
  check(impl->drawGeometry(context) == 1);
  EntityExtents box{{0, 0, 0}, {0, 0, 0}};
  impl->geomExtents(&box);
  Discard out;
  impl->writeTaggedBody(&out);
  HandleMemorySerializer image(kSerializerKindDrawingFile, table);
  impl->writeBinaryBody(&image);
}

EmbeddedDataEntityFacade* add_entity(DatabaseFacade* db) {
  auto* entity = static_cast<EmbeddedDataEntityFacade*>(create_embedded_data_entity_facade());
  if (!entity) return nullptr;
  ObjectId id;
  if (database_impl_of(db)->addObject(&id, entity) != StatusOk) {
    delete_runtime_object(entity);
    return nullptr;
  }
  return entity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  install_entity_classes();
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseFacade* db = g_databases.next();
  g_current_database = db;
  g_current_database_impl = database_impl_of(db);
  set_embedded_object_service((data[0] & 4) ? &g_host : nullptr);
  HandleTable* table = database_impl_of(db)->handleTable();
  if (EmbeddedDataEntityFacade* entity = add_entity(db)) {
    if (data[0] & 1) {
      std::vector<TypedValue> input;
      input.push_back(testing::text_pair(100, kEntitySubclassMarker));
      input.push_back(testing::text_pair(8, "0"));
      input.push_back(testing::text_pair(100, kEmbeddedDataSubclassMarker));
      ByteInput in(data + 1, size - 1);
      while (input.size() < 2000 && read_pair(in, &input)) {
      }
      testing::PairListReader reader(std::move(input));
      if (entity->embeddedImpl()->readTaggedBody(&reader) == StatusOk) exercise(entity->embeddedImpl(), table, size);
    } else {
      const int kind = (data[0] & 2) ? kSerializerKindMemory : kSerializerKindDrawingFile;
      HandleMemorySerializer source(kind, table);
      if (size > 1 && source.writeRaw(data + 1, static_cast<int32_t>(size - 1)) == StatusOk) {
        source.rewind();
        if (entity->embeddedImpl()->readBinaryBody(&source) == StatusOk) exercise(entity->embeddedImpl(), table, size);
      }
    }
    entity->erase(1);
    entity->close();
  }
  set_embedded_object_service(nullptr);
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  return 0;
}
