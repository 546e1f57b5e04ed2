// Fuzzes the line's readers: the binary image (the entity base, then the points, thickness and
// normal) over arbitrary bytes, drawing-file kind, and the group-coded section over pair lists
// built from arbitrary bytes. A line that a reader accepts has a valid normal state, keeps words
// exactly for what its state says, and an accepted binary image written again, read back into
// the same line and written once more gives the same bytes both times.
//
// Input: one byte of flags (bit 0 clear: binary, the rest is the body; set: group-coded, bit 1
// the two subclass markers are put in front), then for the group-coded form pairs as the other
// group-coded targets build them.
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {100, 39, 10, 11, 210, 8, 62, 0, 48};

RenewedDatabase g_databases;

// A new line in the database (in no block's list, so that no walk follows what it reads).
LineFacade* new_line_in(DatabaseFacade* db) {
  auto* line = static_cast<LineFacade*>(create_line_facade());
  if (!line) return nullptr;
  ObjectId id;
  if (database_impl_of(db)->addObject(&id, line) != StatusOk) {
    delete_runtime_object(line);
    return nullptr;
  }
  return line;
}

void check_accepted(LineImpl* line) {
  const int state = line->normalState();
  check(state >= kLineNormalZero && state <= kLineNormalStored);
  const int words = ((line->layoutFlags() & kLineThicknessStored) ? 1 : 0) + (state == kLineNormalStored ? 3 : 0);
  check(line->subclassWordCount() == words);
  // A stored thickness is never 0.0 (a NaN read from damaged input is stored and compares unequal).
  check(!(line->layoutFlags() & kLineThicknessStored) || line->thickness() != 0.0);
}

void discard(LineFacade* line) {
  line->erase(1);
  line->close();
}

void fuzz_binary(DatabaseFacade* db, const uint8_t* data, size_t size) {
  HandleTable* table = database_impl_of(db)->handleTable();
  HandleMemorySerializer source(kSerializerKindDrawingFile, table);
  if (size && source.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  source.rewind();
  LineFacade* read = new_line_in(db);
  if (!read) return;
  if (read->lineImpl()->readBinaryBody(&source) == StatusOk) {
    check_accepted(read->lineImpl());
    HandleMemorySerializer first(kSerializerKindDrawingFile, table);
    if (read->lineImpl()->writeBinaryBody(&first) != StatusOk) {
      discard(read);
      return;
    }
    first.rewind();
    check(read->lineImpl()->readBinaryBody(&first) == StatusOk);
    HandleMemorySerializer second(kSerializerKindDrawingFile, table);
    check(read->lineImpl()->writeBinaryBody(&second) == StatusOk);
    check(first.buffer().length() == second.buffer().length());
    check(std::memcmp(first.buffer().data(), second.buffer().data(), static_cast<size_t>(first.buffer().length())) ==
          0);
  }
  discard(read);
}

void fuzz_tagged(DatabaseFacade* db, uint8_t flags, const uint8_t* data, size_t size) {
  LineFacade* read = new_line_in(db);
  if (!read) return;
  std::vector<TypedValue> input;
  if (flags & 2) input.push_back(text_pair(100, kEntitySubclassMarker));
  ByteInput in(data, size);
  bool line_marker = (flags & 2) == 0;
  while (input.size() < 200) {
    if (!line_marker && input.size() >= 3) {
      input.push_back(text_pair(100, kLineSubclassMarker));
      line_marker = true;
    }
    if (!read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &input)) break;
  }
  {
    PairListReader reader(std::move(input));
    read->lineImpl()->readTaggedBody(&reader);
  }
  check_accepted(read->lineImpl());
  discard(read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  install_entity_classes();
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseFacade* db = g_databases.next();
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  if (data[0] & 1) {
    fuzz_tagged(db, data[0], data + 1, size - 1);
  } else {
    fuzz_binary(db, data + 1, size - 1);
  }
  return 0;
}
