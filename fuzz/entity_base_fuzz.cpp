// Fuzzes the entity base's readers: the binary common part over arbitrary bytes (ids as handles
// of the database's handle table, drawing-file kind), and the group-coded section over pair
// lists built from arbitrary bytes. An entity that a reader accepts holds a colour of 0..256
// (the group-coded reader leaves the unset 257 of a new entity) and a visibility of 0 or 1, and after the group-coded form a linetype scale
// of at least 0 (the binary form takes the scale as filed); an accepted
// binary image is written again, read back into the same entity and written once more: both
// writes must agree.
//
// Input: one byte of flags (bit 0 clear: binary, the rest is the body; set: group-coded, bit 1
// the subclass marker is put in front), then for the group-coded form pairs as the other
// group-coded targets build them.
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {8, 6, 62, 48, 60, 67, 100, 0, 5, 330};

class FuzzEntity : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

RenewedDatabase g_databases;

// A new entity in the database (in no block's list, so that no walk follows what it reads).
FuzzEntity* new_entity(DatabaseFacade* db) {
  void* memory = interface_alloc(sizeof(FuzzEntity));
  if (!memory) return nullptr;
  auto* entity = new (memory) FuzzEntity;
  ObjectId id;
  if (!entity->heldImpl() || database_impl_of(db)->addObject(&id, entity) != StatusOk) {
    delete_runtime_object(entity);
    return nullptr;
  }
  return entity;
}

EntityImpl* impl_of(FuzzEntity* entity) { return static_cast<EntityImpl*>(persistent_impl_of(entity)); }

void check_accepted(EntityImpl* entity) {
  const int16_t colour = entity->colourIndex();
  check(colour >= 0 && colour <= kEntityColourUnset);
  check(entity->linetypeSelector() >= 0 && entity->linetypeSelector() <= kLinetypeSelectorExplicit);
  check(entity->visibility() == 0 || entity->visibility() == 1);
}

void fuzz_binary(DatabaseFacade* db, const uint8_t* data, size_t size) {
  HandleTable* table = database_impl_of(db)->handleTable();
  HandleMemorySerializer source(kSerializerKindDrawingFile, table);
  if (size && source.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  source.rewind();
  FuzzEntity* read = new_entity(db);
  if (read && impl_of(read)->readBinaryBody(&source) == StatusOk) {
    check_accepted(impl_of(read));
    // Links are filed relative to the entity's own identity: the image is read back into the
    // same entity.
    // The writer follows the links over erased entities and refuses a chain that does not
    // lead to an entity (a loop, a link to another kind of object): then there is no image.
    HandleMemorySerializer first(kSerializerKindDrawingFile, table);
    if (impl_of(read)->writeBinaryBody(&first) != StatusOk) {
      read->erase(1);
      read->close();
      return;
    }
    first.rewind();
    check(impl_of(read)->readBinaryBody(&first) == StatusOk);
    HandleMemorySerializer second(kSerializerKindDrawingFile, table);
    check(impl_of(read)->writeBinaryBody(&second) == StatusOk);
    check(first.buffer().length() == second.buffer().length());
    check(std::memcmp(first.buffer().data(), second.buffer().data(), static_cast<size_t>(first.buffer().length())) ==
          0);
  }
  if (read) {
    read->erase(1);
    read->close();
  }
}

void fuzz_tagged(DatabaseFacade* db, uint8_t flags, const uint8_t* data, size_t size) {
  FuzzEntity* read = new_entity(db);
  if (!read) return;
  std::vector<TypedValue> input;
  if (flags & 2) input.push_back(text_pair(100, kEntitySubclassMarker));
  ByteInput in(data, size);
  while (input.size() < 200 && read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &input)) {
  }
  {
    PairListReader reader(std::move(input));
    impl_of(read)->readTaggedBody(&reader);
  }
  check_accepted(impl_of(read));
  check(impl_of(read)->linetypeScale() >= 0.0);
  read->erase(1);
  read->close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseFacade* db = g_databases.next();
  // Names of the group-coded form are looked up in the entity's own database.
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  if (data[0] & 1) {
    fuzz_tagged(db, data[0], data + 1, size - 1);
  } else {
    fuzz_binary(db, data + 1, size - 1);
  }
  return 0;
}
