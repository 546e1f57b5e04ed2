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
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "appinterface/typed_values.h"
#include "foundation/base_services.h"
#include "objectdb/object_header_filing.h"
#include "objectdb/object_module.h"
#include "objectdb/persistent_object.h"
#include "serialization/block_record.h"
#include "serialization/group_codes.h"
#include "serialization/symbol_table.h"
#include "serialization/table_record.h"
#include "serialization/tagged_reader.h"

namespace {

using namespace tracery;

// The readers report and go on for malformed input; only crashes and sanitizer findings count.
void quiet(ReportKind, const char*) {}
void quiet_output(const char*) {}

constexpr int16_t kCodes[] = {2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 15, 16, 17, 40, 41, 42, 43, 44,
                              45, 46, 47, 48, 49, 50, 51, 62, 70, 71, 72, 73, 74, 75, 76, 77, 78, 100, 140,
                              141, 147, 170, 176, 178, 270, 275, 280, 288, 340, 360};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool take(void* out, size_t n) {
    if (size_ - at_ < n) return false;
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return true;
  }
  bool byte(uint8_t* out) { return take(out, 1); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The texts of the list live here; the reader copies each pair.
struct PairList {
  std::vector<TypedValue> pairs;
  std::vector<std::string> texts;
};

bool read_pair(Input& in, PairList* list) {
  uint8_t pick = 0;
  if (!in.byte(&pick)) return false;
  int16_t code = 0;
  if (pick == 255) {
    uint8_t raw[2];
    if (!in.take(raw, 2)) return false;
    code = static_cast<int16_t>(raw[0] | (raw[1] << 8));
  } else {
    code = kCodes[pick % (sizeof kCodes / sizeof kCodes[0])];
  }
  TypedValue pair{};
  pair.code = code;
  switch (group_code_value_type(code)) {
    case kValueText: {
      uint8_t length = 0;
      if (!in.byte(&length)) return false;
      std::string text(length, '\0');
      if (length && !in.take(text.data(), length)) return false;
      list->texts.push_back(text.c_str());
      pair.value.text = nullptr;  // set once the texts stop moving
      break;
    }
    case kValueReal:
      if (!in.take(&pair.value.real, sizeof(double))) return false;
      break;
    case kValuePoint:
      if (!in.take(pair.value.point, 3 * sizeof(double))) return false;
      break;
    case kValueInt16:
    case kValueInt8:
      if (!in.take(&pair.value.int16, 2)) return false;
      break;
    case kValueInt32:
      if (!in.take(&pair.value.int32, 4)) return false;
      break;
    case kValueChunk:
    case kValueHandle:
      return true;  // left out: the readers of records take none
    default:
      break;  // ids and untyped codes: an empty value
  }
  list->pairs.push_back(pair);
  return true;
}

class ListReader : public TaggedTextSerializer {
 public:
  ListReader(const std::vector<TypedValue>& pairs, int kind) : pairs_(pairs), kind_(kind) {}
  int kind() const override { return kind_; }
  int fetchPair() override {
    if (pending_) {
      pending_ = 0;
      return 1;
    }
    free_group_value(&current_pair_);
    current_pair_.value = TypedValueData{};
    if (next_ >= pairs_.size()) {
      current_pair_.code = 0;
      pending_ = 1;
      reportError(StatusTaggedStopped, "%s", "end");
      return 0;
    }
    copy_group_value(&current_pair_, &pairs_[next_++]);
    current_pair_.next = nullptr;
    return 1;
  }

 private:
  const std::vector<TypedValue>& pairs_;
  size_t next_ = 0;
  int kind_;
};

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
  static const bool started = [] {
    set_report_sink(quiet);
    set_output_sink(quiet_output);
    module_start();
    return true;
  }();
  (void)started;

  Input in(data, size);
  uint8_t pick = 0;
  uint8_t flags = 0;
  if (!in.byte(&pick) || !in.byte(&flags)) return 0;
  constexpr int kRecordCount = sizeof kRecords / sizeof kRecords[0];
  constexpr int kTableCount = sizeof kTables / sizeof kTables[0];
  const int which = pick % (kRecordCount + kTableCount);
  const bool is_table = which >= kRecordCount;

  PairList list;
  if (flags & 4) {
    list.texts.push_back(kTableRecordSubclassMarker);
    list.pairs.push_back(TypedValue{nullptr, 100, {}});
    if (!is_table && *kMarkers[which]) {
      list.texts.push_back(kMarkers[which]);
      list.pairs.push_back(TypedValue{nullptr, 100, {}});
    }
  }
  while (list.pairs.size() < 400 && read_pair(in, &list)) {
  }
  // Point the text pairs at their texts, in order.
  size_t text = 0;
  for (TypedValue& pair : list.pairs)
    if (group_code_value_type(pair.code) == kValueText)
      pair.value.text = text < list.texts.size() ? list.texts[text++].data() : nullptr;

  DbObjectFacade* object = is_table ? kTables[which - kRecordCount]() : kRecords[which]();
  if (!object) return 0;
  const int kind = (flags & 2) ? 3 : 0;
  {
    ListReader reader(list.pairs, kind);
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
