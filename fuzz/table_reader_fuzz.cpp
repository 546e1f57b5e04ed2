// Fuzzes the tagged readers of the table records and tables with pair lists built from
// arbitrary bytes, then writes the record back, so that whatever a reader accepted is also
// safe to write (dash texts, names, counts).
//
// Input: one byte choosing the class (the thirteen record classes, then three tables), one
// byte of flags (bit 0 strict order, bit 1 tagged kind 3, bit 2 the two subclass markers are
// put in front), then pairs: one byte choosing the group code (an index into the codes the
// readers know, or 255 followed by a raw 16-bit code, low byte first) and the value in the
// form of the code's value type (texts with a length byte before them, reals and points as
// raw doubles, ids always null). Input that ends inside a value ends the list.
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/objects/block_record.h"
#include "serialization/group_codes.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_reader.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 15, 16, 17, 40, 41, 42, 43, 44,
                              45, 46, 47, 48, 49, 50, 51, 62, 70, 71, 72, 73, 74, 75, 76, 77, 78, 100, 140,
                              141, 147, 170, 176, 178, 270, 275, 280, 288, 340, 360};

// A writer that drops everything, but looks at every text it is given.
class DropWriter : public TaggedSerializer {
 public:
  explicit DropWriter(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }
  Status status() const override { return StatusOk; }
  Status writeText(int16_t, const char* text) override {
    sum_ += text ? std::strlen(text) : 0;
    return StatusOk;
  }
  Status writeHandle(int16_t, const Handle64*) override { return StatusOk; }
  Status writeId(int16_t, const ObjectId*) override { return StatusOk; }
  Status writeInt8(int16_t, int8_t) override { return StatusOk; }
  Status writeInt16(int16_t, int16_t) override { return StatusOk; }
  Status writeReal(int16_t, double, int) override { return StatusOk; }
  Status writePoint2d(int16_t, const double*, int) override { return StatusOk; }
  Status writePoint3d(int16_t, const double*, int) override { return StatusOk; }
  Status writeVector3d(int16_t, const double*, int) override { return StatusOk; }

 private:
  size_t sum_ = 0;
  int kind_;
};

template <class F>
DbObjectFacade* make() {
  void* memory = interface_alloc(sizeof(F));
  return memory ? new (memory) F : nullptr;
}

using Maker = DbObjectFacade* (*)();
constexpr Maker kRecords[] = {
    make<TableRecordFacade>,         make<BlockRecordFacade>,         make<LayerRecordFacade>,
    make<TextStyleRecordFacade>,     make<FontFileRecordFacade>,      make<LinetypeRecordFacade>,
    make<ViewRecordBaseFacade>,      make<ViewRecordFacade>,          make<CoordinateSystemRecordFacade>,
    make<ViewportConfigRecordFacade>, make<AppNameRecordFacade>,      make<DimensionStyleRecordFacade>,
    make<ViewportEntityRecordFacade>,
};
constexpr Maker kTables[] = {make<LayerTableFacade>, make<LinetypeTableFacade>, make<BlockTableFacade>};
constexpr const char* kMarkers[] = {"",           "BlockRecord",          "LayerRecord",
                                    "TextStyleRecord", "FontFileRecord", "LinetypeRecord",
                                    "",           "ViewRecord",           "CoordinateSystemRecord",
                                    "ViewportConfigRecord", "AppNameRecord", "DimensionStyleRecord", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();

  ByteInput in(data, size);
  uint8_t pick = 0;
  uint8_t flags = 0;
  if (!in.byte(&pick) || !in.byte(&flags)) return 0;
  constexpr int kRecordCount = sizeof kRecords / sizeof kRecords[0];
  constexpr int kTableCount = sizeof kTables / sizeof kTables[0];
  const int which = pick % (kRecordCount + kTableCount);
  const bool is_table = which >= kRecordCount;

  DbObjectFacade* object = is_table ? kTables[which - kRecordCount]() : kRecords[which]();
  if (!object) return 0;
  std::vector<TypedValue> pairs;
  if (flags & 4) {
    pairs.push_back(text_pair(100, kTableRecordSubclassMarker));
    if (!is_table && *kMarkers[which]) pairs.push_back(text_pair(100, kMarkers[which]));
  }
  while (pairs.size() < 400 && read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &pairs)) {
  }

  const int kind = (flags & 2) ? 3 : 0;
  {
    PairListReader reader(std::move(pairs), kind);
    reader.setStrictOrder(flags & 1);
    reader.resetCapture();
    reader.setStrictOrder(flags & 1);
    if (is_table) {
      if (TableImpl* table = table_impl_of(object)) {
        readObjectHeaderTagged(table, &reader);
        table->readTaggedBody(&reader);
      }
    } else if (TableRecordImpl* record = table_record_impl_of(object)) {
      record->readTagged(&reader);
      DropWriter writer(kind);
      record->writeTaggedBody(&writer);
    }
  }
  object->deleteObject(1);
  return 0;
}
