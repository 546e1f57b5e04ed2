/*
 * Turns the extended-data groups of one entity into a packed list and hands that list to the
 * entity record. One loop takes the group the reader already stands on, then reads on until code
 * 0; the branch for the code checks the value, fills a TypedValue and packs it through the add
 * lambda. Points are gathered over three rounds in a PendingPoint first. Until its last lines the
 * function owns the list, so once it exists each error return goes through the failed lambda,
 * which deletes it.
 */
#include "files/interchange_extended_data.h"

#include <cctype>
#include <cstring>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/event_services.h"
#include "drawing/table_kinds.h"
#include "files/interchange_reader.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "model/objects/extended_data.h"
#include "platform/runtime_objects.h"
#include "store/typed_values.h"

namespace tracery {

namespace {

constexpr int kReaderGroup = 158;
constexpr int kFurtherApplicationId = 91;
constexpr int kUnknownApplicationId = 87;
constexpr int kReadFailedId = 88;
constexpr int kTooLargeId = 89;
constexpr int kNotABraceId = 90;
constexpr int kUnknownLayerId = 92;
constexpr int kBadHandleId = 94;
constexpr int kStrayGroupId = 95;
constexpr int kBracesId = 103;

// The message, then where the reader stands: 0.
int fail_with(InterchangeGroupReader* reader, int id, const char* text = nullptr, int number = 0) {
  // The message is looked up at run time, so it serves as a format only when it holds the one
  // conversion that fits the argument; otherwise it is printed as plain data through %s.
  const char* format = lookup_message(kReaderGroup, id);
  if (text && format_has_one_conversion(format, 's')) print_formatted(format, text);
  else if (!text && format_has_one_conversion(format, 'd')) print_formatted(format, number);
  else print_message("%s", format);
  print_message("\n");
  reader->reportPosition(0);
  return 0;
}

int is_hex_text(const char* text) {
  const size_t n = std::strlen(text);
  // A handle has 64 bits, hence 1 to 16 digits; a lone 0 passes here and is told apart by
  // is_live_handle_text.
  if (n == 0 || n > 16) return 0;
  for (size_t i = 0; i < n; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return 0;
  return 1;
}

// 1 when the hexadecimal text names a handle other than the null one.
int is_live_handle_text(const char* text) {
  for (; *text; ++text)
    if (*text != '0') return 1;
  return 0;
}

// A point item whose x came and whose y and z are awaited.
struct PendingPoint {
  int code = 0;  // 1010..1013, 0 when none
  int axes = 0;  // coordinates read
  double values[3] = {0, 0, 0};
};

}  // namespace

int read_interchange_extended_data(InterchangeGroupReader* reader, EntityRecord* record, int* handle_items) {
  DatabaseFacade* database = g_current_database;
  auto* list = new_runtime_object<ExtendedDataList>(database);
  if (!list) return fail_with(reader, kReadFailedId);
  int depth = 0;
  int too_large = 0;
  int live_handles = 0;
  PendingPoint point;
  // May be called only while the list is still this function's own; once the record holds it,
  // deleting it here would leave the record a dangling pointer.
  auto failed = [&](int id, const char* text = nullptr, int number = 0) {
    delete_runtime_object(list);
    return fail_with(reader, id, text, number);
  };
  // Packs one item of the external form; a list past its limits is dropped, the reading goes on.
  auto add = [&](TypedValue* item) {
    // After the first refusal nothing more is packed, but StatusOk keeps the loop checking the
    // remaining groups up to the entity's end, so a bad group after the overflow still fails the
    // import.
    if (too_large) return StatusOk;
    const Status status = list->addItem(item, database);
    if (status == StatusExtendedDataRefused) too_large = 1;
    return status == StatusExtendedDataRefused ? StatusOk : status;
  };
  for (int first = 1;; first = 0) {
    if (!first && !reader->readGroup()) return failed(kReadFailedId);
    const int code = reader->code();
    // The next code must be the x code plus ten per coordinate read: after 1011 comes 1021, then
    // 1031. This stands before the test for code 0, so an entity that ends in the middle of a
    // point fails.
    if (point.code && !(code == point.code + 10 * (point.axes) && point.axes < 3)) {
      // A point is complete with its z.
      return failed(kStrayGroupId, nullptr, code);
    }
    if (code == 0) break;
    TypedValue item{};
    item.code = static_cast<int16_t>(code);
    Status status = StatusOk;
    if (code == 1001) {
      if (depth > 0) return failed(kBracesId);
      ObjectId application;
      if (find_application(database, reader->text(), &application) != StatusOk)
        return failed(first ? kUnknownApplicationId : kFurtherApplicationId, reader->text());
      item.value.text = const_cast<char*>(reader->text());
      status = add(&item);
    } else if (code == 1000) {
      item.value.text = const_cast<char*>(reader->text());
      status = add(&item);
    } else if (code == 1002) {
      char brace[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(reader->text()[0]))), 0};
      if ((brace[0] != '{' && brace[0] != '}') || reader->text()[1]) return failed(kNotABraceId, reader->text());
      // Testing at each closing brace catches } before {, which ends at depth 0 and would pass the
      // final balance test.
      if (brace[0] == '}' && --depth < 0) return failed(kBracesId);
      if (brace[0] == '{') ++depth;
      item.value.text = brace;
      status = add(&item);
    } else if (code == 1003) {
      CoreLayerRecord layer;
      ObjectId* table = current_table_id(kTableKindLayer);
      if (!table || !reader->text()[0] || find_table_record(table, reader->text(), &layer) < 0)
        return failed(kUnknownLayerId, reader->text());
      item.value.text = const_cast<char*>(reader->text());
      status = add(&item);
    } else if (code == 1004) {
      item.value.chunk.length = static_cast<uint16_t>(reader->chunkLength());
      item.value.chunk.data = const_cast<uint8_t*>(reader->chunk());
      status = add(&item);
    } else if (code == 1005) {
      if (!is_hex_text(reader->text())) return failed(kBadHandleId, reader->text());
      live_handles = live_handles || is_live_handle_text(reader->text());
      item.value.text = const_cast<char*>(reader->text());
      status = add(&item);
    } else if (code >= 1010 && code <= 1033 && (code - 1010) % 10 <= 3) {
      const int axis = (code - 1010) / 10;
      // With no point pending this refuses a stray y or z: 1020 gives axis 1 while axes is 0.
      if (axis != point.axes) return failed(kStrayGroupId, nullptr, code);
      if (axis == 0) point.code = code;
      point.values[axis] = reader->real();
      if (++point.axes == 3) {
        // The three groups become one item under the x code: 1011, 1021 and 1031 are packed as a
        // single 1011.
        item.code = static_cast<int16_t>(point.code);
        for (int i = 0; i < 3; ++i) item.value.point[i] = point.values[i];
        point = PendingPoint{};
        status = add(&item);
      }
    } else if (code >= 1040 && code <= 1042) {
      item.value.real = reader->real();
      status = add(&item);
    } else if (code == 1070) {
      item.value.int16 = static_cast<int16_t>(reader->integer());
      status = add(&item);
    } else if (code == 1071) {
      item.value.int32 = reader->integer();
      status = add(&item);
    } else {
      return failed(kStrayGroupId, nullptr, code);
    }
    if (status != StatusOk) return failed(kReadFailedId);
  }
  if (depth != 0) return failed(kBracesId);
  list->finishLastEntry();
  // Either an item was refused or the finished list is too large in its older form. The record's
  // present list and handle_items stay untouched here, so the caller must set handle_items
  // beforehand.
  if (too_large || list->olderFormSize() > kMaxExtendedDataOlderFormSize) {
    const char* format = lookup_message(kReaderGroup, kTooLargeId);
    if (format_has_one_conversion(format, 'd')) print_formatted(format, kMaxExtendedDataOlderFormSize);
    else print_message("%s", format);
    print_message("\n");
    reader->reportPosition(1);
    delete_runtime_object(list);
    return 1;
  }
  // A list the record already had is deleted only now that its replacement is complete.
  if (record->extended_data) delete_runtime_object(record->extended_data);
  record->extended_data = list;
  if (handle_items) *handle_items = live_handles;
  return 1;
}

}  // namespace tracery
