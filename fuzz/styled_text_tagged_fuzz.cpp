// Fuzzes the framed text's readers: its group-coded section over pair lists built from arbitrary
// bytes (the subclass marker in front, style names the table may or may not hold, texts of any
// rows and box codes, unexpected groups) and its binary image, drawing-file kind. A text that a
// read accepts is parted into rows and boxes and written again without a fault.
//
// Input: one byte of flags (bit 0 set: group-coded, bit 1 the every-value dialect; clear:
// binary), then the pairs or the body.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "entities/entity_classes.h"
#include "entities/styled_text_entity.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_records.h"
#include "serialization/memory_serializer.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {1, 3, 10, 11, 210, 70, 100, 0};

RenewedDatabase g_databases;

class DialectReader : public PairListReader {
 public:
  DialectReader(std::vector<TypedValue> pairs, int every) : PairListReader(std::move(pairs)), every_(every) {}
  int fileEveryValue() const override { return every_; }

 private:
  int every_;
};

void exercise(StyledTextImpl* impl, HandleTable* table) {
  std::string row;
  for (int n = 0; n < 64 && impl->rowText(n, &row); ++n) check(impl->boxCount(n) >= 0);
  impl->sharesSymbol();
  HandleMemorySerializer out(kSerializerKindDrawingFile, table);
  impl->writeBinaryBody(&out);
}

StyledTextFacade* new_text(DatabaseFacade* db) {
  auto* text = static_cast<StyledTextFacade*>(create_styled_text_facade());
  if (!text) return nullptr;
  ObjectId id;
  if (database_impl_of(db)->addObject(&id, text) != StatusOk) {
    delete_runtime_object(text);
    return nullptr;
  }
  return text;
}

void fuzz_tagged(DatabaseFacade* db, uint8_t flags, const uint8_t* data, size_t size) {
  StyledTextFacade* text = new_text(db);
  if (!text) return;
  std::vector<TypedValue> input;
  input.push_back(text_pair(100, kEntitySubclassMarker));
  ByteInput in(data, size);
  bool own_marker = false;
  while (input.size() < 200) {
    if (!own_marker && input.size() >= 3) {
      input.push_back(text_pair(100, kStyledTextSubclassMarker));
      own_marker = true;
    }
    if (!read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &input)) break;
  }
  {
    DialectReader reader(std::move(input), (flags & 2) ? 1 : 0);
    const Status status = text->styledTextImpl()->readTaggedBody(&reader);
    if (status == StatusOk || status == 50) exercise(text->styledTextImpl(), database_impl_of(db)->handleTable());
  }
  text->erase(1);
  text->close();
}

void fuzz_binary(DatabaseFacade* db, const uint8_t* data, size_t size) {
  HandleTable* table = database_impl_of(db)->handleTable();
  HandleMemorySerializer source(kSerializerKindDrawingFile, table);
  if (size && source.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  source.rewind();
  StyledTextFacade* text = new_text(db);
  if (!text) return;
  if (text->styledTextImpl()->readBinaryBody(&source) == StatusOk) exercise(text->styledTextImpl(), table);
  text->erase(1);
  text->close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  install_entity_classes();
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseFacade* db = g_databases.next();
  g_current_database = db;
  g_current_database_impl = database_impl_of(db);
  if (data[0] & 1)
    fuzz_tagged(db, data[0], data + 1, size - 1);
  else
    fuzz_binary(db, data + 1, size - 1);
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  return 0;
}
