// Fuzzes the single-line text's readers: the binary image (the entity base, then elevation,
// the two points, normal, thickness, the four reals, the text, the style and three words) over
// arbitrary bytes, drawing-file kind, and the group-coded sections over pair lists built from
// arbitrary bytes. A text that a reader accepts has a valid normal state and words exactly for
// what its state says; one that a reader refuses keeps the text it had; an accepted binary image
// written again, read back and written once more gives the same bytes both times.
//
// Input: one byte of flags (bit 0 clear: binary, the rest is the body; set: group-coded, bit 1
// the entity's subclass marker is put in front), then for the group-coded form pairs as the
// other group-coded targets build them.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "entities/entity_classes.h"
#include "entities/text_entity.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {100, 1, 7, 10, 11, 39, 40, 41, 50, 51, 71, 72, 73, 210, 8, 0};
constexpr const char* kKept = "kept text";

RenewedDatabase g_databases;

TextFacade* new_text_in(DatabaseFacade* db) {
  auto* text = static_cast<TextFacade*>(create_text_facade());
  if (!text) return nullptr;
  ObjectId id;
  if (database_impl_of(db)->addObject(&id, text) != StatusOk) {
    delete_runtime_object(text);
    return nullptr;
  }
  text->textImpl()->setTextString(kKept);
  return text;
}

void check_state(TextImpl* text) {
  const int state = text->normalState();
  check(state >= kExtrudedNormalZero && state <= kExtrudedNormalStored);
  const int words = ((text->layoutFlags() & kExtrudedThicknessStored) ? 1 : 0) + (state == kExtrudedNormalStored ? 3 : 0);
  check(text->subclassWordCount() == words);
  // No text is a text's default (a tagged form without group 1).
  check(!text->keptText() || std::strlen(text->keptText()) < (1u << 17));
}

void discard(TextFacade* text) {
  text->erase(1);
  text->close();
}

void fuzz_binary(DatabaseFacade* db, const uint8_t* data, size_t size) {
  HandleTable* table = database_impl_of(db)->handleTable();
  HandleMemorySerializer source(kSerializerKindDrawingFile, table);
  if (size && source.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  source.rewind();
  TextFacade* read = new_text_in(db);
  if (!read) return;
  TextImpl* text = read->textImpl();
  const Status status = text->readBinaryBody(&source);
  check_state(text);
  if (status != StatusOk) {
    check(text->keptText() && std::strcmp(text->keptText(), kKept) == 0);
  } else {
    HandleMemorySerializer first(kSerializerKindDrawingFile, table);
    if (text->writeBinaryBody(&first) != StatusOk) {
      discard(read);
      return;
    }
    first.rewind();
    check(text->readBinaryBody(&first) == StatusOk);
    HandleMemorySerializer second(kSerializerKindDrawingFile, table);
    check(text->writeBinaryBody(&second) == StatusOk);
    check(first.buffer().length() == second.buffer().length());
    check(std::memcmp(first.buffer().data(), second.buffer().data(), static_cast<size_t>(first.buffer().length())) ==
          0);
  }
  discard(read);
}

void fuzz_tagged(DatabaseFacade* db, uint8_t flags, const uint8_t* data, size_t size) {
  TextFacade* read = new_text_in(db);
  if (!read) return;
  std::vector<TypedValue> input;
  if (flags & 2) input.push_back(text_pair(100, kEntitySubclassMarker));
  ByteInput in(data, size);
  bool text_marker = (flags & 2) == 0;
  bool second_marker = false;
  while (input.size() < 200) {
    if (!text_marker && input.size() >= 3) {
      input.push_back(text_pair(100, kTextSubclassMarker));
      text_marker = true;
    }
    if (text_marker && !second_marker && input.size() >= 10) {
      input.push_back(text_pair(100, kTextSecondSubclassMarker));
      second_marker = true;
    }
    if (!read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &input)) break;
  }
  TextImpl* text = read->textImpl();
  {
    PairListReader reader(std::move(input));
    text->readTaggedBody(&reader);
  }
  check_state(text);
  // Whatever was read, the extents and the record copy run on what the text holds.
  EntityExtents box;
  text->geomExtents(&box);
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
