// Fuzzes the group's readers: the binary body over arbitrary bytes (ids as handles of the
// database's handle table, in the drawing-file kind or the full-state undo kind), and the
// group-coded form over pair lists built from arbitrary bytes. A group that a reader accepts
// keeps its count equal to its live records and its description within its field; it is
// written again and read back into a second group, which must hold the same records.
//
// Input: one byte of flags (bit 0 clear: binary, bit 1 the full-state kind; set: group-coded,
// bit 1 the subclass marker put in front), then the body or the pairs (a byte choosing the
// code, or 255 and a raw 16-bit code, then the value).
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/group.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "store/typed_values.h"
#include "serialization/group_codes.h"
#include "serialization/tagged_reader.h"
#include "serialization/tagged_serializer.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {70, 71, 300, 340, 100, 0, 5, 330};

RenewedDatabase g_databases;

GroupFacade* new_group(DatabaseFacade* db) {
  void* memory = interface_alloc(sizeof(GroupFacade));
  if (!memory) return nullptr;
  auto* group = new (memory) GroupFacade;
  ObjectId id;
  if (!group->groupImpl() || db->addObject(&id, group) != StatusOk) {
    delete_runtime_object(group);
    return nullptr;
  }
  group->groupImpl()->initialize(0);
  return group;
}

void check_group(const GroupImpl* group) {
  int32_t live = 0;
  for (const GroupMemberRecord& r : group->records()) live += (r.flags & kMemberErased) ? 0 : 1;
  check(live == group->memberCount());
  check(std::strlen(group->description()) <= static_cast<size_t>(kGroupDescriptionLength));
}

void fuzz_binary(DatabaseFacade* db, int kind, const uint8_t* data, size_t size) {
  HandleTable* table = database_impl_of(db)->handleTable();
  HandleMemorySerializer source(kind, table);
  if (size && source.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  source.rewind();
  GroupFacade* read = new_group(db);
  GroupFacade* back = new_group(db);
  if (read && back && read->groupImpl()->readBinaryBody(&source) == StatusOk) {
    check_group(read->groupImpl());
    HandleMemorySerializer first(kind, table);
    check(read->groupImpl()->writeBinaryBody(&first) == StatusOk);
    first.rewind();
    check(back->groupImpl()->readBinaryBody(&first) == StatusOk);
    check_group(back->groupImpl());
    check(back->groupImpl()->records() == read->groupImpl()->records());
  }
  if (read) read->close();
  if (back) back->close();
}

void fuzz_tagged(DatabaseFacade* db, uint8_t flags, const uint8_t* data, size_t size) {
  GroupFacade* read = new_group(db);
  if (read) {
    std::vector<TypedValue> input;
    if (flags & 2) input.push_back(text_pair(100, kGroupSubclassMarker));
    ByteInput in(data, size);
    while (input.size() < 400 && read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &input)) {
    }
    PairListReader reader(std::move(input));
    read->groupImpl()->readTagged(&reader);
    check_group(read->groupImpl());
    read->close();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseFacade* db = g_databases.next();
  if (data[0] & 1)
    fuzz_tagged(db, data[0], data + 1, size - 1);
  else
    fuzz_binary(db, (data[0] & 2) ? 2 : 0, data + 1, size - 1);
  return 0;
}
