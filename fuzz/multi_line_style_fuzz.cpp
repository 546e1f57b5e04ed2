// Fuzzes the multi-line style's readers: the binary body over arbitrary bytes (ids as handles of
// the database's handle table), and the group-coded form over pair lists built from arbitrary
// bytes, with linetype names looked up in the current database. A style that a reader accepts
// keeps its fields within their bounds, and is written again, read back into a fresh style and
// written once more: both writes must agree.
//
// Input: one byte of flags (bit 4 set: the style definition file's text form, the rest is the
// file; else bit 0 clear: binary, the rest is the body; set: group-coded, bit 1
// the subclass marker is put in front, bit 2 strict order, bit 3 through the reporting reader),
// then for the group-coded form pairs: one byte choosing the group code (an index into the codes
// of the form, or 255 followed by a raw 16-bit code, low byte first) and the value in the form
// of the code's value type (texts with a length byte before them, reals and points as raw
// doubles, ids always null).
// Input that ends inside a value ends the list. A text file the reader refuses leaves the style
// as it was; one it accepts is written to a file of its own and read back the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "store/interface_strings.h"
#include "api/multi_line_style_facade.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "model/objects/current_database.h"
#include "model/database/multi_line_style.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "serialization/group_codes.h"
#include "serialization/tagged_reader.h"
#include "serialization/tagged_serializer.h"
#include "platform/file_streams.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

constexpr int16_t kCodes[] = {2, 3, 6, 49, 51, 52, 62, 70, 71, 100, 0, 5, 330, 102};

RenewedDatabase g_databases;

DatabaseFacade* database() {
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  DatabaseFacade* db = g_databases.next();
  // Linetype names of the group-coded form are looked up in the current database.
  g_current_database = db;
  g_current_database_impl = database_impl_of(db);
  return db;
}

MultiLineStyleFacade* new_style() {
  void* memory = interface_alloc(sizeof(MultiLineStyleFacade));
  if (!memory) return nullptr;
  auto* style = new (memory) MultiLineStyleFacade;
  if (!style->styleImpl()) {
    delete_runtime_object(style);
    return nullptr;
  }
  style->reset();
  return style;
}

// What every accepted style holds.
void check_bounds(MultiLineStyleImpl* style) {
  const char* name = style->name();
  check(std::strlen(name) <= static_cast<size_t>(kStyleNameLength));
  for (const char* c = name; *c; ++c) check(!(*c >= 'a' && *c <= 'z'));
  check(std::strlen(style->description()) <= static_cast<size_t>(kStyleDescriptionLength));
  check(style->numElements() >= 0);
}

// ---- Binary ---------------------------------------------------------------------------

void fuzz_binary(DatabaseFacade* db, const uint8_t* data, size_t size) {
  HandleTable* table = database_impl_of(db)->handleTable();
  HandleMemorySerializer source(kSerializerKindDrawingFile, table);
  if (size && source.writeRaw(data, static_cast<int32_t>(size)) != StatusOk) return;
  source.rewind();
  MultiLineStyleFacade* read = new_style();
  MultiLineStyleFacade* back = new_style();
  if (read && back && read->styleImpl()->readBinaryBody(&source) == StatusOk) {
    check_bounds(read->styleImpl());
    check(read->styleImpl()->numElements() <= kMaxFiledStyleElements);
    HandleMemorySerializer first(kSerializerKindDrawingFile, table);
    check(read->styleImpl()->writeBinaryBody(&first) == StatusOk);
    first.rewind();
    check(back->styleImpl()->readBinaryBody(&first) == StatusOk);
    HandleMemorySerializer second(kSerializerKindDrawingFile, table);
    check(back->styleImpl()->writeBinaryBody(&second) == StatusOk);
    check(first.buffer().length() == second.buffer().length());
    check(std::memcmp(first.buffer().data(), second.buffer().data(), static_cast<size_t>(first.buffer().length())) ==
          0);
  }
  if (read) delete_runtime_object(read);
  if (back) delete_runtime_object(back);
}

// ---- Group-coded form -----------------------------------------------------------------

// The fields of a style, its elements as a sorted list: elements of equal offset swap their
// order on every reading of the group-coded form (the newest of equal offsets comes first).
std::string summary_of(MultiLineStyleImpl* style) {
  std::string out = std::string(style->name()) + '\n' + style->description() + '\n';
  const uint16_t flags = style->flagWord();
  const int16_t fill = style->fillColour();
  const double angles[2] = {style->startAngle(), style->endAngle()};
  out.append(reinterpret_cast<const char*>(&flags), sizeof flags);
  out.append(reinterpret_cast<const char*>(&fill), sizeof fill);
  out.append(reinterpret_cast<const char*>(angles), sizeof angles);
  std::vector<std::string> elements;
  for (int i = 0; i < style->numElements(); ++i) {
    double offset = 0.0;
    int16_t colour = 0;
    ObjectId linetype;
    if (style->getElementById(i, &offset, &colour, &linetype) != StatusOk) return out;
    const IdEntry* entry = linetype.entry();
    std::string element(reinterpret_cast<const char*>(&offset), sizeof offset);
    element.append(reinterpret_cast<const char*>(&colour), sizeof colour);
    element.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    elements.push_back(element);
  }
  std::sort(elements.begin(), elements.end());
  for (const std::string& element : elements) out += element;
  return out;
}

bool same_style(MultiLineStyleImpl* a, MultiLineStyleImpl* b) { return summary_of(a) == summary_of(b); }

// The style read: its element table in decreasing order of offset and its angles in range.
void check_accepted(MultiLineStyleImpl* style) {
  check_bounds(style);
  check(style->name()[0] != '\0');
  check(style->numElements() >= 1 && style->numElements() <= kMaxTaggedStyleElements);
  check(style->startAngle() >= kMinCapAngle && style->startAngle() <= kMaxCapAngle);
  check(style->endAngle() >= kMinCapAngle && style->endAngle() <= kMaxCapAngle);
  double previous = 0.0;
  for (int i = 0; i < style->numElements(); ++i) {
    double offset = 0.0;
    int16_t colour = 0;
    ObjectId linetype;
    check(style->getElementById(i, &offset, &colour, &linetype) == StatusOk);
    if (i > 0 && !std::isnan(offset) && !std::isnan(previous)) check(!(previous < offset));
    previous = offset;
  }
}

void fuzz_tagged(uint8_t flags, const uint8_t* data, size_t size) {
  MultiLineStyleFacade* read = new_style();
  MultiLineStyleFacade* back = new_style();
  if (read && back) {
    std::vector<TypedValue> input;
    if (flags & 2) input.push_back(text_pair(100, kMultiLineStyleSubclassMarker));
    ByteInput in(data, size);
    while (input.size() < 400 && read_coded_pair(in, kCodes, sizeof kCodes / sizeof kCodes[0], &input)) {
    }
    Status status = StatusOk;
    {
      PairListReader reader(std::move(input));
      reader.setStrictOrder(flags & 4 ? 1 : 0);
      status = (flags & 8) ? read->styleImpl()->readTagged(&reader) : read->styleImpl()->readFrom(&reader);
    }
    check_bounds(read->styleImpl());
    if (status == StatusEndOfList) {
      check_accepted(read->styleImpl());
      // The record name (code 0) is the interchange reader's, not the object's; the handle is
      // left out, as a reader of a new object sees none.
      PairCollector first(0, PairCollector::RecordName::LeftOut);
      check(read->styleImpl()->writeTagged(&first, 0, nullptr) == StatusOk);
      {
        PairListReader reader(first.readerInput());
        check(back->styleImpl()->readFrom(&reader) == StatusEndOfList);
      }
      check_accepted(back->styleImpl());
      check(same_style(read->styleImpl(), back->styleImpl()));
    }
  }
  if (read) delete_runtime_object(read);
  if (back) delete_runtime_object(back);
}

// ---- Text form --------------------------------------------------------------------------

std::string text_of(Stream* file) {
  std::string text;
  char buffer[4096];
  check(stream_seek(file, 0, 0) == 0);
  for (size_t got; (got = read_records(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  return text;
}

void fuzz_text(const uint8_t* data, size_t size) {
  MultiLineStyleFacade* read = new_style();
  MultiLineStyleFacade* back = new_style();
  Stream* file = stream_over_bytes(size ? data : nullptr, size);
  if (read && back && file) {
    check(read->setName("preset") == StatusOk);
    check(read->addElementById(nullptr, 0.5, 1, kNullId) == StatusOk);
    const std::string before = summary_of(read->styleImpl());
    const Status status = read->styleImpl()->readFrom(nullptr, file);
    check_bounds(read->styleImpl());
    if (status != StatusEndOfList) {
      check(summary_of(read->styleImpl()) == before);
    } else {
      check_accepted(read->styleImpl());
      // Reals are written to ten places, so the file written from the style read back is the
      // same as the first one written (the style itself may have had more places).
      Stream* first = nullptr;
      Stream* second = nullptr;
      if (open_temp_file(&first, nullptr, "mls", ".styles", 0) == 0 &&
          open_temp_file(&second, nullptr, "mls", ".styles", 0) == 0) {
        check(read->styleImpl()->writeTo(nullptr, first) == StatusOk);
        check(stream_seek(first, 0, 0) == 0);
        check(back->styleImpl()->readFrom(nullptr, first) == StatusEndOfList);
        check(back->styleImpl()->writeTo(nullptr, second) == StatusOk);
        check(text_of(first) == text_of(second));
      }
      if (first) close_temp_stream(first);
      if (second) close_temp_stream(second);
    }
  }
  if (file) stream_close(file);
  if (read) delete_runtime_object(read);
  if (back) delete_runtime_object(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  if (size == 0 || size > (1u << 16)) return 0;
  DatabaseFacade* db = database();
  if (data[0] & 0x10) fuzz_text(data + 1, size - 1);
  else if (data[0] & 1) fuzz_tagged(data[0], data + 1, size - 1);
  else fuzz_binary(db, data + 1, size - 1);
  return 0;
}
