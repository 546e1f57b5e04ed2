/*
 * Packs the typed extended-data items of an object into one byte buffer per application and
 * converts them to and from typed-value chains, the binary record, the older drawing-file form and
 * the tagged form. Typed values enter through pack_item and an EntryPacker, while readBinary takes
 * whole buffers and checks them before use; walks over a buffer step from item to item by
 * item_size. ExtendedDataIterator reads the items back, and walk_items builds chains from it. A
 * list is bound to one database, because layers and handles are kept as handle bytes that mean
 * something there alone. Released buffers and entry memory pass through file-wide spares that all
 * lists share. The object core reaches this code through the hooks that
 * install_extended_data_filing sets, so that call comes first.
 */
#include "model/objects/extended_data.h"

#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/messages.h"
#include "foundation/record_stream.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_map.h"
#include "model/objects/id_resolution.h"
#include "store/id_list.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "serialization/group_codes.h"
#include "serialization/serializer.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_reader.h"
#include "serialization/tagged_serializer.h"
#include "platform/state_reset.h"

// For failures the caller goes on from, such as a close that fails after the work is done: the
// status is reported with the place of use and is not handed back. The first argument is the text
// shown for the call, not code to run.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// The position in this array is the byte stored in a packed 1002 item: 0 for the opening brace, 1
// for the closing one, 2 for the bar. control_code searches it and convertedItem indexes it, so a
// new order would change the meaning of data already filed.
const char* const kExtendedDataControlTexts[3] = {"{", "}", "|"};

namespace {

// Buffers that grow by reallocation gain whole multiples of this many bytes, so a run of small
// items costs one allocation instead of one for each item.
constexpr int kGrowthStep = 128;
// Unused space of a growth step or more is given back; less is what growing in steps leaves
// anyway, and keeping it spares a rebuilt entry the copy into an exact buffer.
constexpr int kShrinkSlack = kGrowthStep;
// Numbers of texts in kExtendedDataMessages, handed to lookup_message; they have to stay in step
// with that table.
constexpr int kMessageTextChanged = 1;
constexpr int kMessageUnknownApplication = 2;
constexpr int kMessageBadItem = 3;
constexpr int kMessageUnnamedApplication = 4;
constexpr int kMessageBraces = 5;

// The one buffer that destroyed entries leave for the next one that grows.
uint8_t* g_spare = nullptr;
// Goes with g_spare and is 0 whenever g_spare is null. give_to_spare relies on that: its single
// comparison then accepts the first buffer offered, whatever its size.
uint32_t g_spare_capacity = 0;

// Takes ownership of the buffer in either case and keeps the larger of the two. With a spare of
// 256 bytes, a buffer of 128 is freed and one of 384 takes the spare's place; at equal capacity
// the newcomer is freed.
void give_to_spare(uint8_t* buffer, uint32_t capacity) {
  if (!buffer) return;
  if (capacity > g_spare_capacity) {
    mem_free(g_spare);
    g_spare = buffer;
    g_spare_capacity = capacity;
  } else {
    mem_free(buffer);
  }
}

// Hands the spare buffer to an entry without a buffer of its own.
void take_spare(ExtendedDataApplication* entry) {
  // An entry that owns a buffer keeps it, since replacing the pointer would lose that memory. The
  // entry's length is not touched: the spare's old bytes do not count as items.
  if (entry->buffer || !g_spare) return;
  entry->buffer = g_spare;
  entry->capacity = g_spare_capacity;
  g_spare = nullptr;
  g_spare_capacity = 0;
}

// The memory of the last destroyed entry, for the next new one: rebuilding an object's
// extended data replaces its entries, and the replacement allocates nothing.
void* g_spare_entry = nullptr;

// Does not unlink the entry: the caller has to take it out of its list, or read its next pointer,
// before the call. The buffer and the entry's own memory are offered to their spares separately.
void destroy_entry(ExtendedDataApplication* entry) {
  if (!entry) return;
  give_to_spare(entry->buffer, entry->capacity);
  // The memory came from mem_alloc with a placement new, so the destructor is run by hand. What
  // g_spare_entry holds afterwards is raw storage, which new_entry constructs again.
  entry->~ExtendedDataApplication();
  if (!g_spare_entry)
    g_spare_entry = entry;
  else
    mem_free(entry);
}

// The entry comes back unlinked; appendEntry or the copying loops put it into a chain. Null means
// out of memory, and the spare slot is empty after the call in any case, since one block of memory
// can serve one entry.
ExtendedDataApplication* new_entry(ExtendedDataList* list, ObjectId application) {
  void* memory = g_spare_entry;
  g_spare_entry = nullptr;
  if (!memory) memory = mem_alloc(sizeof(ExtendedDataApplication));
  if (!memory) return nullptr;
  auto* entry = new (memory) ExtendedDataApplication;
  entry->list = list;
  entry->application = application;
  entry->olderFormSize = 3;  // the older form's application header alone
  return entry;
}

// A copy of an entry (its buffer exactly as long as its items); null when out of memory.
ExtendedDataApplication* copy_entry(ExtendedDataList* list, const ExtendedDataApplication* source) {
  ExtendedDataApplication* entry = new_entry(list, source->application);
  if (!entry) return nullptr;
  // An empty source is given no buffer, so its own buffer pointer, which may be null, is not read.
  if (source->length > 0) {
    entry->buffer = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(source->length)));
    if (!entry->buffer) {
      // The entry is not in a list yet, so destroying it here is the whole clean-up.
      destroy_entry(entry);
      return nullptr;
    }
    std::memcpy(entry->buffer, source->buffer, static_cast<size_t>(source->length));
    entry->capacity = static_cast<uint32_t>(source->length);
    entry->length = source->length;
  }
  // The same bytes have the same older-form size, so a count already made is carried over, and so
  // is -1 for one not made yet.
  entry->olderFormSize = source->olderFormSize;
  return entry;
}

// Little-endian value bytes of the packed form.
void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_real(uint8_t* at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Values lie behind a type byte and so at odd addresses, which rules out storing through a
  // double pointer. Where the host's byte order is the packed one the bits are copied whole;
  // elsewhere they are written low byte first, which gives the same bytes.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &bits, sizeof bits);
  } else {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}
uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
uint32_t get32(const uint8_t* at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}
// Puts the value together from single bytes, low byte first, so neither the alignment of the
// address nor the host's byte order matters.
double get_real(const uint8_t* at) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | at[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool is_point_code(int code) { return code >= 1010 && code <= 1013; }
bool is_real_code(int code) { return code >= 1040 && code <= 1042; }

// The packed size of the item at the start of bytes (avail bytes left): 0 for an unknown type
// byte or an item that does not fit.
int item_size(const uint8_t* bytes, int avail) {
  // A walk over a buffer relies on 0 to stop: adding it to the position would loop for ever. Each
  // length field is tested against avail before it is read, and the full size once more at the
  // end. The text WALL takes 8 bytes: the type byte, two length bytes, the code-page byte and four
  // characters.
  if (avail < 1) return 0;
  const int code = 1000 + bytes[0];
  int size = 0;
  if (code == 1000) {
    if (avail < 4) return 0;
    size = 4 + get16(bytes + 1);
  } else if (code == 1002) {
    size = 2;
  } else if (code == 1003 || code == 1005 || is_real_code(code)) {
    size = 9;
  } else if (code == 1004) {
    if (avail < 2) return 0;
    size = 2 + bytes[1];
  } else if (is_point_code(code)) {
    size = 25;
  } else if (code == 1070) {
    size = 3;
  } else if (code == 1071) {
    size = 5;
  } else {
    return 0;
  }
  return size <= avail ? size : 0;
}

// The size of the item in the older drawing-file form.
int older_item_size(const uint8_t* bytes) {
  // Reads the length bytes without a bound, so item_size has to have accepted the item first. Two
  // kinds differ from the packed form: a text has one length byte and no code page (2 + n against
  // 4 + n), and a layer is a two-byte table index instead of a handle (3 against 9).
  const int code = 1000 + bytes[0];
  if (code == 1000) return 2 + get16(bytes + 1);
  if (code == 1002) return 2;
  if (code == 1003 || code == 1070) return 3;
  if (code == 1004) return 2 + bytes[1];
  if (code == 1005 || is_real_code(code)) return 9;
  if (is_point_code(code)) return 25;
  if (code == 1071) return 5;
  TR_ASSERT(!"extended-data item of an unknown code");
  return 0;
}

// 1 when the buffer is a whole number of well-formed items.
bool buffer_is_sound(const uint8_t* buffer, int length) {
  // Because item_size refuses an item longer than the bytes left, the position cannot run past
  // length, and the loop ends exactly there or fails. A length of 0 counts as sound.
  int at = 0;
  while (at < length) {
    const int size = item_size(buffer + at, length - at);
    if (size == 0) return false;
    // item_size has accepted two bytes for a 1002 item, so the second can be read here. Its value
    // selects one of the three control texts later on.
    if (buffer[at] == 2 && buffer[at + 1] > 2) return false;  // a control code outside 0..2
    at += size;
  }
  return at == length;
}

// Passes null through, so the look-ups below need a single test for a missing database.
DatabaseImpl* impl_of_database(DatabaseFacade* database) { return database ? database_impl_of(database) : nullptr; }

// The id of a handle in the database; null when the handle names no object.
ObjectId id_of_handle(DatabaseFacade* database, const uint8_t* bytes) {
  // A missing database, a null handle, a failed look-up and a handle without an entry all give the
  // null id; callers cannot tell these apart and treat them alike.
  DatabaseImpl* db = impl_of_database(database);
  if (!db) return kNullId;
  Handle64 handle;
  handle.fromBytes(bytes);
  if (handle.isNull()) return kNullId;
  IdEntry* entry = nullptr;
  if (db->findId(&entry, 0, handle) != StatusOk || !entry) return kNullId;
  return ObjectId(entry);
}

// Stricter than id_of_handle: a handle may have an entry with no object behind it. An erased
// object still counts as one, and the caller learns of it through erased, which is set only when
// the result is true.
bool names_an_object(DatabaseFacade* database, const uint8_t* bytes, bool* erased) {
  const ObjectId id = id_of_handle(database, bytes);
  if (id.isNull()) return false;
  IdEntry* entry = final_id_entry(id.entry());
  // Neither in memory nor with any storage state: the entry exists, but no object can be had from
  // it.
  if (!entry || (!(entry->flags & kIdResident) && (entry->flags & kIdStorageMask) == 0)) return false;
  if (erased) *erased = (entry->flags & kIdErased) != 0;
  return true;
}

// Answers for the entry that final_id_entry leads to, not for the one the id holds. Null when that
// entry belongs to no table.
DatabaseFacade* database_of(ObjectId id) {
  HandleTable* table = handle_table_of_id(final_id_entry(id.entry()));
  return table ? table->database() : nullptr;
}

// Finds a record by name in one of the database's tables.
Status find_record(DatabaseFacade* database, int kind, const char* name, ObjectId* out) {
  *out = kNullId;
  // The database is tested before the name, so a null name without a database reports the missing
  // database. The result is null on every failure, since it was cleared first.
  DatabaseImpl* db = impl_of_database(database);
  if (!db) return StatusNoDatabase;
  if (!name) return StatusNullArgument;
  DbObjectFacade* table = nullptr;
  Status status = db->getTable(kind, &table, 0);
  if (status != StatusOk) return status;
  TableImpl* impl = table_impl_of(table);
  status = impl ? impl->getIdByName(name, out, 0, 0) : StatusUnexpectedClass;
  // From here the table is open and has to be closed whatever the look-up said. A failed close is
  // reported but does not replace the look-up's status.
  const Status closed = table->close();
  if (closed != StatusOk) TR_REPORT_STATUS("table->close()", closed);
  // A look-up that succeeds with a null id is turned into the ordinary not-found status, so
  // callers have one case to test.
  if (status == StatusOk && out->isNull()) status = StatusKeyNotFound;
  return status;
}

// A new text of the interface string heap holding the record's name: 46 when the object is no
// named record, 80 when it no longer exists.
Status record_name_copy(ObjectId id, char** out) {
  *out = nullptr;
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, 0, 1);
  // Both ways of having no object become one status. walk_items depends on it: an item whose
  // record is gone is left out there, while any other failure ends the walk.
  if (opened == StatusNoObject || opened == StatusNullId) return StatusOpenRefused;
  if (opened != StatusOk) return opened;
  TableRecordImpl* record = table_record_impl_of(object);
  // The answer for an object that is no table record or has no stored name; the branch below
  // replaces it. On success the caller owns the text and frees it with string_heap_free.
  Status status = StatusUnexpectedClass;
  if (record && record->storedName()) {
    const size_t n = std::strlen(record->storedName());
    *out = static_cast<char*>(string_heap_alloc(n + 1));
    if (*out) {
      std::memcpy(*out, record->storedName(), n + 1);
      status = StatusOk;
    } else {
      status = StatusOutOfMemory;
    }
  }
  const Status closed = object->close();
  if (closed != StatusOk) TR_REPORT_STATUS("object->close()", closed);
  return status;
}

// Takes the length from the caller because packed texts have no terminating zero; the copy gets
// one. An empty text still allocates one byte, so null means out of memory and nothing else.
char* heap_text_copy(const char* text, size_t length) {
  char* copy = static_cast<char*>(string_heap_alloc(length + 1));
  if (!copy) return nullptr;
  if (length) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Frees the text or chunk that a node of the external form owns.
void free_node_value(TypedValue* node) {
  // The code decides what the value owns: 1 stands for a text, 2 for a chunk, anything else for
  // nothing to free. The value is zeroed afterwards, so a second call finds null pointers. The
  // node itself stays with its owner.
  const int owned = app_node_owned_value(node->code);
  if (owned == 1 && node->value.text) string_heap_free(node->value.text);
  if (owned == 2 && node->value.chunk.data) string_heap_free(node->value.chunk.data);
  std::memset(&node->value, 0, sizeof node->value);
}

// Appends a node to a chain under construction; null when out of memory.
TypedValue* append_node(TypedValue** first, TypedValue** last, int16_t code) {
  // The node belongs to the chain from here on, so a caller that fails later frees the whole chain
  // from its first node.
  TypedValue* node = app_list_node_new(code);
  if (!node) return nullptr;
  if (*last)
    (*last)->next = node;
  else
    *first = node;
  *last = node;
  return node;
}

// Builds the chain behind itemsOf and allItems; the caller frees it with app_list_free. With an
// entry given, the walk starts at that entry's application item and ends where the iterator leaves
// it. On failure nothing is handed out: the part already built is freed and the result is null.
Status walk_items(const ExtendedDataList* list, TypedValue** out, const ExtendedDataApplication* only) {
  *out = nullptr;
  TypedValue* last = nullptr;
  ExtendedDataIterator it(list);
  if (only && it.seek(only->application) != StatusOk) return StatusOk;
  while (!it.done()) {
    if (only && it.entry() != only) break;
    TypedValue item{};
    const Status converted = it.convertedItem(&item);
    if (converted == StatusOk) {
      TypedValue* node = append_node(out, &last, item.code);
      if (!node) {
        // The item still owns its text or chunk here, because ownership passes to the chain only
        // with the assignment below; freeing the chain alone would lose it.
        free_node_value(&item);
        app_list_free(*out);
        *out = nullptr;
        return StatusOutOfMemory;
      }
      node->value = item.value;
    } else if (converted != StatusOpenRefused) {
      app_list_free(*out);
      *out = nullptr;
      return converted;
    }
    const Status stepped = it.next();
    // The end of the last entry is the normal way out; every other status but success means a
    // damaged buffer.
    if (stepped == StatusEndOfItems) break;
    if (stepped != StatusOk) {
      app_list_free(*out);
      *out = nullptr;
      return stepped;
    }
  }
  return StatusOk;
}

void report_tagged(TaggedSerializer* filer, Status status, int message, const char* detail) {
  // The detail may come straight from the file being read. It goes in as an argument to a fixed
  // format, so a percent sign in it stays plain text.
  const char* text = message_char(kExtendedDataMessages, message) ? lookup_message(kExtendedDataMessages, message) : "";
  filer->reportError(status, "%s %s", text, detail ? detail : "");
}

}  // namespace

// ---- Entries -----------------------------------------------------------------------------

namespace {

// Makes the entry's buffer hold at least needed bytes, its length unchanged: the spare buffer
// is taken when it is large enough, else the buffer grows by whole growth steps. false when out
// of memory (the entry is then as it was).
bool grow_entry(ExtendedDataApplication* entry, uint32_t needed) {
  if (needed <= entry->capacity) return true;
  const uint32_t length = static_cast<uint32_t>(entry->length);
  // The two buffers change places: the entry's old one becomes the spare even though it is
  // smaller, so this road frees and allocates nothing. Only the bytes in use are copied.
  if (g_spare && g_spare_capacity >= needed) {
    if (length > 0) std::memcpy(g_spare, entry->buffer, length);
    uint8_t* old = entry->buffer;
    const uint32_t old_capacity = entry->capacity;
    entry->buffer = g_spare;
    entry->capacity = g_spare_capacity;
    g_spare = old;
    g_spare_capacity = old ? old_capacity : 0;
    return true;
  }
  // Rounded up from the bytes missing behind length, then added to the capacity. Length 100,
  // capacity 128 and 130 needed: 30 bytes are missing, which gives one step of 128 and a capacity
  // of 256. As capacity is at least length, the result covers what is needed.
  const uint32_t growth = (needed - length + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
  // Kept in a variable of its own, so that on failure the entry still points to its old buffer.
  auto* grown = static_cast<uint8_t*>(mem_realloc(entry->buffer, entry->capacity + growth));
  if (!grown) return false;
  entry->buffer = grown;
  entry->capacity += growth;
  return true;
}

}  // namespace

// Counts the n bytes as used at once, so the caller has to fill them all with whole items before
// anything walks the buffer. The address holds until the buffer next grows or shrinks. The new
// length has to fit an int16_t.
uint8_t* ExtendedDataApplication::reserve(int n) {
  TR_ASSERT(length >= 0 && static_cast<uint32_t>(length) <= capacity);
  const uint32_t needed = static_cast<uint32_t>(length) + static_cast<uint32_t>(n);
  if (!grow_entry(this, needed)) return nullptr;
  uint8_t* at = buffer + length;
  length = static_cast<int16_t>(needed);
  // The bytes to come are unknown here, so the cached size is dropped and olderSize counts again
  // when asked.
  olderFormSize = -1;
  return at;
}

void ExtendedDataApplication::shrink() {
  // With a capacity of 256, a length of 129 leaves 127 unused bytes and the buffer stays; a length
  // of 128 leaves 128 and it is replaced.
  if (capacity - static_cast<uint32_t>(length) < static_cast<uint32_t>(kShrinkSlack)) return;
  const uint32_t used = static_cast<uint32_t>(length);
  // A spare that fits closely saves an allocation. The roomy buffer becomes the spare, where the
  // next entry that grows can use it.
  if (g_spare && g_spare_capacity >= used && g_spare_capacity - used < static_cast<uint32_t>(kShrinkSlack)) {
    if (used) std::memcpy(g_spare, buffer, used);
    uint8_t* old = buffer;
    const uint32_t old_capacity = capacity;
    buffer = g_spare;
    capacity = g_spare_capacity;
    g_spare = old;
    g_spare_capacity = old_capacity;
    return;
  }
  if (used == 0) {
    give_to_spare(buffer, capacity);
    buffer = nullptr;
    capacity = 0;
    return;
  }
  auto* exact = static_cast<uint8_t*>(mem_alloc(used));
  // Shrinking is a saving, not a duty: without memory the entry keeps its larger buffer and stays
  // valid.
  if (!exact) return;
  std::memcpy(exact, buffer, used);
  give_to_spare(buffer, capacity);
  buffer = exact;
  capacity = used;
}

// The size is cached until the items change; -1 marks it as unknown. The count starts at 3 for the
// application's type byte and table index. An entry with the text WALL and one real gives 3 + 6 +
// 9 = 18, while its packed length is 8 + 9 = 17. Counting ends at an item that item_size refuses.
int32_t ExtendedDataApplication::olderSize() {
  if (olderFormSize >= 0) return olderFormSize;
  int32_t size = 3;
  for (int at = 0; at < length;) {
    const int step = item_size(buffer + at, length - at);
    if (step == 0) break;
    size += older_item_size(buffer + at);
    at += step;
  }
  olderFormSize = size;
  return size;
}

namespace {

// Copies n bytes: short texts, the usual ones, by whole words instead of a copy loop.
inline void copy_text_bytes(uint8_t* to, const char* from, size_t n) {
  // Two words cover the text from its front and from its end and may overlap. For 11 characters
  // the head takes bytes 0 to 7 and the tail 3 to 10; bytes 3 to 7 are stored twice with the same
  // values. The range of 4 to 7 works alike with four-byte words.
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n < 4) {
    // A null text reaches this branch with n = 0, and the loop then leaves the pointer alone.
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(from[i]);
  } else {
    std::memcpy(to, from, n);
  }
}

// The entry's buffer grown for a packer that reaches end, and what the packer then holds.
struct Grown {
  // The buffer and the room mean something only when the status is StatusOk; on failure the packer
  // keeps what it had.
  Status status;
  uint8_t* buffer;
  int room_end;
};

// The end that items may reach without growing: the capacity, or the length limit when lower.
int room_end_of(const ExtendedDataApplication* entry) {
  return entry->capacity < static_cast<uint32_t>(kMaxExtendedDataEntryLength) ? static_cast<int>(entry->capacity)
                                                                               : kMaxExtendedDataEntryLength;
}

[[gnu::noinline]] Grown grow_for_packer(ExtendedDataApplication* entry, int length, int end) {
  // Tested before any growth, so an entry at its limit is refused without a reallocation.
  if (end > kMaxExtendedDataEntryLength) return {StatusExtendedDataRefused, nullptr, 0};
  // The packer's length runs ahead of the entry's until commit. grow_entry copies as many bytes as
  // the entry says are in use, so without this store a change to the spare buffer would lose the
  // items packed since the packer was made.
  entry->length = static_cast<int16_t>(length);
  if (!grow_entry(entry, static_cast<uint32_t>(end))) return {StatusOutOfMemory, nullptr, 0};
  return {StatusOk, entry->buffer, room_end_of(entry)};
}

// Packs items at the end of one entry. The entry's length and older-form size live in the
// packer until commit, and its buffer and room are copied in: the items' byte stores may
// alias any memory, so fields read through the entry would be loaded again after every store.
// The older-form size follows the items (a size not yet computed, -1, stays so), so that no
// check has to walk the buffer again.
class EntryPacker {
 public:
  // Copies the entry's state once. Until commit nothing else may change the entry's buffer or
  // length: the packer would write to the old place and commit would overwrite the other change.
  explicit EntryPacker(ExtendedDataApplication* entry)
      : entry_(entry),
        buffer_(entry->buffer),
        length_(entry->length),
        room_end_(room_end_of(entry)),
        older_start_(entry->olderFormSize) {}

  // Room for one item of size bytes (older: its older-form size): true with its address in
  // *at, or false with *status 125 past the entry's length limit or 6 out of memory.
  bool room(int size, int older, uint8_t** at, Status* status) {
    // On success the item's bytes already count as part of the entry, so the caller has to write
    // all of them. On refusal the length stays at the end of the last whole item.
    const int end = length_ + size;
    // One test covers both the capacity and the length limit; the slow road tells them apart.
    if (end > room_end_ && !grow(end, status)) return false;
    *at = buffer_ + length_;
    length_ = end;
    older_added_ += older;
    return true;
  }
  // Stores the length and the older-form size into the entry.
  void commit() {
    // Also right after a refusal, because a refused item has added nothing; the items packed
    // before it are kept. An unknown older-form size is not turned into a number, since only the
    // added part would be known.
    entry_->length = static_cast<int16_t>(length_);
    entry_->olderFormSize = older_start_ >= 0 ? older_start_ + older_added_ : -1;
  }

 private:
  // The growth runs out of line and hands its results back by value, so that the packer
  // itself never needs an address.
  bool grow(int end, Status* status) {
    const Grown grown = grow_for_packer(entry_, length_, end);
    if (grown.status != StatusOk) {
      *status = grown.status;
      return false;
    }
    buffer_ = grown.buffer;
    room_end_ = grown.room_end;
    return true;
  }

  ExtendedDataApplication* entry_;
  uint8_t* buffer_;
  int length_;
  int room_end_;  // the end that room within the buffer and the length limit may reach
  int32_t older_start_;  // -1 when the entry's older-form size is not known
  int32_t older_added_ = 0;
};

// How pack_item reads a node: kPacked nodes hold a 1002 item as its code, a 1003 layer as the id
// passed beside the node and a 1005 handle as its bytes; kExternal nodes hold the control text,
// the layer's name and the handle in hexadecimal (the other codes read alike).
enum class NodeForm { kPacked, kExternal };

// The control item's code of a control text (each is one character); -1 for another text.
inline int control_code(const char* text) {
  // A null, an empty and a longer text are refused alike, so "{{" is no control item.
  if (!text || text[0] == '\0' || text[1] != '\0') return -1;
  for (int i = 0; i < 3; ++i)
    if (text[0] == kExtendedDataControlTexts[i][0]) return i;
  return -1;
}

// Packs one item at the packer's end: 3 for a code outside the table, a bad control item, a
// null or unknown layer, a chunk over 255 bytes or a text over 2048 characters; 6 out of
// memory, 125 past the entry's length limit; a failed layer look-up's status.
template <NodeForm kForm>
[[gnu::always_inline]] inline Status pack_item(EntryPacker& packer, int16_t code, const TypedValue* node,
                                               ObjectId layer, DatabaseFacade* database) {
  Status status = StatusOk;
  uint8_t* at = nullptr;
  // Each case settles everything that can refuse its item before it asks for room, because room
  // counts the bytes as packed. The two numbers given to room are the packed and the older-form
  // size; they have to agree with item_size and older_item_size, or later walks lose their place.
  switch (code) {
    case 1000: {
      const char* text = node->value.text;
      // A null text is packed as an empty one.
      const size_t n = text ? std::strlen(text) : 0;
      if (n > static_cast<size_t>(kMaxExtendedDataTextLength)) return StatusInvalidInput;
      const int length_n = static_cast<int>(n);
      const auto page = static_cast<uint8_t>(g_drawing_code_page);
      if (!packer.room(4 + length_n, 2 + length_n, &at, &status)) return status;
      put16(at + 1, static_cast<uint16_t>(n));
      // Each text carries the code page it was packed under, so a reader can convert it when the
      // drawing's page is a different one by then.
      at[3] = page;
      copy_text_bytes(at + 4, text, n);
      break;
    }
    case 1002: {
      // The packed form holds the number itself, so the range test below has to cover values that
      // control_code could not give.
      const int control = kForm == NodeForm::kExternal ? control_code(node->value.text) : node->value.int16;
      if (control < 0 || control > 2) return StatusInvalidInput;
      if (!packer.room(2, 2, &at, &status)) return status;
      at[1] = static_cast<uint8_t>(control);
      break;
    }
    case 1003: {
      ObjectId record = layer;
      if constexpr (kForm == NodeForm::kExternal) {
        const Status found = find_record(database, kLayerTableKind, node->value.text, &record);
        // An unknown layer name is bad input from the caller's view; other failures, such as a
        // missing database, keep their own status.
        if (found != StatusOk) return found == StatusKeyNotFound ? StatusInvalidInput : found;
      }
      if (record.isNull()) return StatusInvalidInput;
      // The layer is stored by the handle of its final entry rather than by name, so renaming the
      // layer leaves the packed bytes right.
      const Handle64 handle = id_entry_handle(final_id_entry(record.entry()));
      if (!packer.room(9, 3, &at, &status)) return status;
      handle.toBytes(at + 1);
      break;
    }
    case 1004: {
      const int n = node->value.chunk.length;
      const void* data = node->value.chunk.data;
      // The length has one byte in the packed form. A chunk of length 0 needs no data pointer; a
      // longer one without data is refused.
      if (n > 255 || (n && !data)) return StatusInvalidInput;
      if (!packer.room(2 + n, 2 + n, &at, &status)) return status;
      at[1] = static_cast<uint8_t>(n);
      if (n) std::memcpy(at + 2, data, static_cast<size_t>(n));
      break;
    }
    case 1005: {
      uint8_t bytes[8];
      if constexpr (kForm == NodeForm::kExternal) {
        if (!node->value.text) return StatusInvalidInput;
        Handle64 handle;
        handle.setFromHex(node->value.text);
        handle.toBytes(bytes);
      } else {
        std::memcpy(bytes, node->value.handle, 8);
      }
      if (!packer.room(9, 9, &at, &status)) return status;
      std::memcpy(at + 1, bytes, 8);
      break;
    }
    case 1040:
    case 1041:
    case 1042: {
      const double real = node->value.real;
      if (!packer.room(9, 9, &at, &status)) return status;
      put_real(at + 1, real);
      break;
    }
    case 1010:
    case 1011:
    case 1012:
    case 1013: {
      const double x = node->value.point[0], y = node->value.point[1], z = node->value.point[2];
      if (!packer.room(25, 25, &at, &status)) return status;
      put_real(at + 1, x);
      put_real(at + 9, y);
      put_real(at + 17, z);
      break;
    }
    case 1070: {
      // The sign survives the cast to unsigned: -1 is stored as two bytes of 255, and rawItem
      // casts them back to -1.
      const auto value = static_cast<uint16_t>(node->value.int16);
      if (!packer.room(3, 3, &at, &status)) return status;
      put16(at + 1, value);
      break;
    }
    case 1071: {
      const auto value = static_cast<uint32_t>(node->value.int32);
      if (!packer.room(5, 5, &at, &status)) return status;
      put32(at + 1, value);
      break;
    }
    default:
      // Code 1001 ends here too: an application is an entry, not an item. addItem and setItems
      // deal with it before they pack.
      return StatusInvalidInput;
  }
  // One byte holds the code less 1000, so 1071 is stored as 71. It is written here once for all
  // cases, after room has set the address.
  at[0] = static_cast<uint8_t>(code - 1000);
  return StatusOk;
}

// One item of the external form at the end of the entry.
Status pack_external_item(ExtendedDataApplication* entry, const TypedValue* item, DatabaseFacade* database) {
  EntryPacker packer(entry);
  const Status status = pack_item<NodeForm::kExternal>(packer, item->code, item, kNullId, database);
  // Committed on refusal as well: growing may already have stored the packer's state in the entry,
  // and the commit leaves length and older-form size in agreement.
  packer.commit();
  return status;
}

}  // namespace

Status ExtendedDataApplication::pack(int16_t code, const TypedValue* node, ObjectId layer) {
  // Layers come as ids and handles as bytes in this form, so no look-up takes place and no
  // database is passed.
  EntryPacker packer(this);
  const Status status = pack_item<NodeForm::kPacked>(packer, code, node, layer, nullptr);
  packer.commit();
  return status;
}

// ---- Iterator ----------------------------------------------------------------------------

ExtendedDataIterator::ExtendedDataIterator(const ExtendedDataList* list) : list_(list) { start(); }

void ExtendedDataIterator::start() {
  entry_ = list_ ? list_->first_ : nullptr;
  // Position -1 stands for the entry's application item, which has no bytes in the buffer;
  // positions from 0 on are offsets of packed items.
  position_ = -1;
}

// An entry with an 8-byte text and a 9-byte real is passed at the positions -1, 0 and 8; the next
// step gives 17, its length, and moves to the following entry's application item. An entry without
// items goes from -1 straight to the next one. After the last entry the iterator stays at the end.
Status ExtendedDataIterator::next() {
  if (!entry_) return StatusEndOfItems;
  int at = position_;
  if (at < 0) {
    at = 0;
  } else {
    const int size = item_size(entry_->buffer + at, entry_->length - at);
    if (size == 0) return StatusInvalidInput;
    at += size;
  }
  if (at < entry_->length) {
    position_ = at;
    return StatusOk;
  }
  if (at > entry_->length) return StatusInvalidInput;
  entry_ = entry_->next;
  position_ = -1;
  return entry_ ? StatusOk : StatusEndOfItems;
}

int16_t ExtendedDataIterator::code() const {
  // -9999 is the answer when there is no item to name, so a caller can test the code without
  // asking for the end first.
  if (!entry_) return -9999;
  if (position_ < 0) return 1001;
  if (position_ >= entry_->length) return -9999;
  return static_cast<int16_t>(1000 + entry_->buffer[position_]);
}

// Gives the item nearly as packed: an application or layer as its id entry, a control as its
// number, a handle as its bytes. Texts and chunks are copies on the string heap that the caller
// owns.
Status ExtendedDataIterator::rawItem(TypedValue* out) const {
  if (!entry_) return StatusEndOfItems;
  DatabaseFacade* database = list_->database();
  if (!database) return StatusNoDatabase;
  // Cleared before anything can fail below, so a refused item leaves no old pointer in the value
  // for the caller to free.
  std::memset(&out->value, 0, sizeof out->value);
  out->next = nullptr;
  out->code = code();
  if (position_ < 0) {
    out->value.pointer = entry_->application.entry();
    return StatusOk;
  }
  const uint8_t* at = entry_->buffer + position_;
  const int code_value = out->code;
  if (code_value == 1000) {
    const size_t n = get16(at + 1);
    const int page = at[3];
    const char* text = reinterpret_cast<const char*>(at + 4);
    size_t converted_length = n;
    const char* converted = text;
    // Converts only when the stored page differs from the drawing's, lies in 1 to kMaxCodePage,
    // and the drawing's page is not 0; otherwise the stored bytes go out as they are. The result
    // is copied at once, wherever it lies.
    if (page != g_drawing_code_page && page >= 1 && page <= kMaxCodePage && g_drawing_code_page != 0)
      convert_code_page(g_drawing_code_page, &converted_length, &converted, page, n, text);
    out->value.text = heap_text_copy(converted, converted_length);
    return out->value.text ? StatusOk : StatusOutOfMemory;
  }
  if (code_value == 1002) {
    out->value.int16 = at[1];
  } else if (code_value == 1003) {
    // A handle that names no entry gives a null pointer, which convertedItem turns into a refusal.
    out->value.pointer = id_of_handle(database, at + 1).entry();
  } else if (code_value == 1005) {
    std::memcpy(out->value.handle, at + 1, 8);
  } else if (code_value == 1004) {
    const uint16_t n = at[1];
    // An empty chunk still gets one byte, so that a null result means out of memory.
    void* bytes = string_heap_alloc(n ? n : 1);
    if (!bytes) return StatusOutOfMemory;
    if (n) std::memcpy(bytes, at + 2, n);
    out->value.chunk.length = n;
    out->value.chunk.data = bytes;
  } else if (is_point_code(code_value)) {
    for (int i = 0; i < 3; ++i) out->value.point[i] = get_real(at + 1 + 8 * i);
  } else if (is_real_code(code_value)) {
    out->value.real = get_real(at + 1);
  } else if (code_value == 1070) {
    out->value.int16 = static_cast<int16_t>(get16(at + 1));
  } else if (code_value == 1071) {
    out->value.int32 = static_cast<int32_t>(get32(at + 1));
  } else {
    return StatusInvalidInput;
  }
  return StatusOk;
}

// Turns what rawItem gives into the external form that pack_item reads back: names for
// applications and layers, the control text, the handle in hexadecimal. Other codes pass
// unchanged. The caller owns a text or chunk it receives.
Status ExtendedDataIterator::convertedItem(TypedValue* out) const {
  const Status raw = rawItem(out);
  if (raw != StatusOk) return raw;
  if (out->code == 1001 || out->code == 1003) {
    const ObjectId id(static_cast<IdEntry*>(out->value.pointer));
    // Cleared before the name is looked up, so that a refusal leaves no id entry's address where
    // callers expect a text they may free.
    out->value.pointer = nullptr;
    if (id.isNull()) return StatusOpenRefused;
    return record_name_copy(id, &out->value.text);
  }
  if (out->code == 1002) {
    const int control = out->value.int16;
    if (control < 0 || control > 2) return StatusInvalidInput;
    out->value.text = heap_text_copy(kExtendedDataControlTexts[control], std::strlen(kExtendedDataControlTexts[control]));
    return out->value.text ? StatusOk : StatusOutOfMemory;
  }
  if (out->code == 1005) {
    Handle64 handle;
    handle.fromBytes(out->value.handle);
    char hex[Handle64::kHexBufferSize];
    handle.toHex(hex);
    // The handle bytes are in a local by now; the value is cleared before the text pointer goes
    // into it.
    std::memset(&out->value, 0, sizeof out->value);
    out->value.text = heap_text_copy(hex, std::strlen(hex));
    return out->value.text ? StatusOk : StatusOutOfMemory;
  }
  return StatusOk;
}

Status ExtendedDataIterator::seek(ObjectId application) {
  // Stands on the application item of the first entry with that id. When there is none, the
  // iterator is left at its end, so a following next gives StatusEndOfItems.
  for (entry_ = list_ ? list_->first_ : nullptr; entry_; entry_ = entry_->next)
    if (entry_->application == application) break;
  position_ = -1;
  return entry_ ? StatusOk : StatusUnknownApplication;
}

// ---- The list ----------------------------------------------------------------------------

ExtendedDataList::~ExtendedDataList() { clear(); }

RuntimeClass* ExtendedDataList::isA() const { return g_extended_data_list_class_desc; }

RuntimeObject* ExtendedDataList::clone() const {
  auto* copy = new_runtime_object<ExtendedDataList>();
  if (copy) copy->copyFrom(*this);
  return copy;
}

ExtendedDataList& ExtendedDataList::assign(const ExtendedDataList& other) {
  // copyFrom clears the target first, so copying a list onto itself would destroy its source.
  if (&other != this) copyFrom(other);
  return *this;
}

void ExtendedDataList::copyFrom(const ExtendedDataList& other) {
  TR_ASSERT(is_kind_of(&other, g_extended_data_list_class_desc) || !g_extended_data_list_class_desc);
  // Also drops the database binding, which is why the source's database is taken over after it.
  clear();
  database_ = other.database_;
  for (const ExtendedDataApplication* entry = other.first_; entry; entry = entry->next) {
    ExtendedDataApplication* copy = copy_entry(this, entry);
    if (!copy) {
      TR_REPORT_STATUS("extended data entry copy", StatusOutOfMemory);
      // The entry that found no memory is reported and left out, and the copy goes on with the
      // next one; there is no status to return.
      continue;
    }
    if (last_)
      last_->next = copy;
    else
      first_ = copy;
    last_ = copy;
  }
}

// The first database given stays until clear. Later calls only compare, so items of two databases,
// whose handles would mean different objects, cannot mix in one list.
Status ExtendedDataList::bindDatabase(DatabaseFacade* database) {
  if (!database) return StatusNoDatabase;
  if (!database_) {
    database_ = database;
    return StatusOk;
  }
  return database_ == database ? StatusOk : StatusWrongDatabase;
}

// Reads each next pointer before its entry is destroyed. The binding goes too: a caller that
// refills the list for the same database has to keep the pointer and bind again.
Status ExtendedDataList::clear() {
  while (first_) {
    ExtendedDataApplication* next = first_->next;
    destroy_entry(first_);
    first_ = next;
  }
  last_ = nullptr;
  database_ = nullptr;
  return StatusOk;
}

int ExtendedDataList::packedSize() const {
  // Counts the items' bytes alone, without the length and application reference that writeBinary
  // puts before each entry.
  int size = 0;
  for (const ExtendedDataApplication* e = first_; e; e = e->next) size += e->length;
  return size;
}

int ExtendedDataList::olderFormSize() const {
  int size = 0;
  // Fills the cached size inside the entries even though the list is const, so asking again costs
  // one addition per entry.
  for (ExtendedDataApplication* e = first_; e; e = e->next) size += e->olderSize();
  return size;
}

int ExtendedDataList::applicationCount() const {
  int n = 0;
  for (const ExtendedDataApplication* e = first_; e; e = e->next) ++n;
  return n;
}

ExtendedDataApplication* ExtendedDataList::entryOf(ObjectId application) const {
  for (ExtendedDataApplication* e = first_; e; e = e->next)
    if (e->application == application) return e;
  return nullptr;
}

// Does not look for an entry with the same application; a caller that wants one group per
// application has to test or remove the old one first.
ExtendedDataApplication* ExtendedDataList::appendEntry(ObjectId application) {
  ExtendedDataApplication* entry = new_entry(this, application);
  if (!entry) return nullptr;
  if (last_)
    last_->next = entry;
  else
    first_ = entry;
  last_ = entry;
  return entry;
}

// Takes the entry out without destroying it, so the caller owns it afterwards. Its next pointer is
// cleared, so a loop that unlinks has to read the next entry beforehand. An entry that is not in
// the list changes nothing.
void ExtendedDataList::unlink(ExtendedDataApplication* entry) {
  ExtendedDataApplication* previous = nullptr;
  for (ExtendedDataApplication* e = first_; e; previous = e, e = e->next) {
    if (e != entry) continue;
    if (previous)
      previous->next = e->next;
    else
      first_ = e->next;
    if (last_ == e) last_ = previous;
    e->next = nullptr;
    return;
  }
}

Status ExtendedDataList::addApplication(ObjectId application) {
  if (application.isNull()) return StatusNullId;
  // Binds the list to the application's own database; an id whose table names no database skips
  // the test.
  if (DatabaseFacade* database = database_of(application)) {
    const Status bound = bindDatabase(database);
    if (bound != StatusOk) return bound;
  }
  // A second group for the same application is refused, which also makes readBinary refuse a
  // record that holds one.
  if (entryOf(application)) return StatusInvalidInput;
  return appendEntry(application) ? StatusOk : StatusOutOfMemory;
}

void ExtendedDataList::removeApplication(ObjectId application, ExtendedDataApplication** holder) {
  ExtendedDataApplication* entry = entryOf(application);
  if (!entry) return;
  unlink(entry);
  // With a holder the entry passes to the caller, who then has to destroy it; without one it is
  // destroyed here. The holder is not written when the application has no entry.
  if (holder)
    *holder = entry;
  else
    destroy_entry(entry);
}

Status ExtendedDataList::addItem(const TypedValue* item, DatabaseFacade* database) {
  const Status bound = bindDatabase(database);
  if (bound != StatusOk) return bound;
  // An application item opens a new group, and the items that follow go into it, so the order of
  // the calls carries meaning.
  if (item->code == 1001) {
    ObjectId application;
    const Status found = find_application(database, item->value.text, &application);
    if (found != StatusOk) return found == StatusKeyNotFound ? StatusUnknownApplication : found;
    return appendEntry(application) ? StatusOk : StatusOutOfMemory;
  }
  // An item before the first application has no group to go into.
  if (!last_) return StatusInvalidInput;
  return addItemTo(last_->application, item, database);
}

Status ExtendedDataList::addItemTo(ObjectId application, const TypedValue* item, DatabaseFacade* database) {
  const Status bound = bindDatabase(database);
  if (bound != StatusOk) return bound;
  ExtendedDataApplication* entry = entryOf(application);
  // The entry stays in the list even when the item is then refused, so an entry can exist without
  // items.
  if (!entry) entry = appendEntry(application);
  if (!entry) return StatusOutOfMemory;
  return pack_external_item(entry, item, database);
}

Status ExtendedDataList::setItems(const TypedValue* chain, DatabaseFacade* database, DbObjectFacade* object) {
  const Status bound = bindDatabase(database);
  if (bound != StatusOk) return bound;
  // No chain means no change: the list is bound but its entries stay.
  if (!chain) return StatusOk;
  // A chain may start with a node of negative code, which carries no item and is passed over.
  if (chain->code < 0) chain = chain->next;
  if (!chain) return StatusOk;
  if (chain->code != 1001) return StatusTaggedInvalid;

  // The entries as they were, in their order: a refused chain puts them back as they stand,
  // so that nothing is copied on the way. An entry the chain replaces waits aside until the
  // chain is taken.
  constexpr int kInlineEntries = 16;
  // Up to 16 entries need no heap memory for the bookkeeping; larger lists use the vectors.
  ExtendedDataApplication* inline_saved[kInlineEntries];
  ExtendedDataApplication* inline_aside[kInlineEntries];
  std::vector<ExtendedDataApplication*> more_saved;
  std::vector<ExtendedDataApplication*> more_aside;
  ExtendedDataApplication** saved = inline_saved;
  ExtendedDataApplication** aside = inline_aside;
  const int count = applicationCount();
  if (count > kInlineEntries) {
    more_saved.resize(static_cast<size_t>(count));
    more_aside.resize(static_cast<size_t>(count));
    saved = more_saved.data();
    aside = more_aside.data();
  }
  int saved_count = 0;
  int aside_count = 0;
  for (ExtendedDataApplication* e = first_; e; e = e->next) saved[saved_count++] = e;
  // Comparing addresses is enough: no original is destroyed before the outcome is known, so its
  // memory cannot come back as a new entry.
  auto is_original = [saved, saved_count](const ExtendedDataApplication* entry) {
    for (int i = 0; i < saved_count; ++i)
      if (saved[i] == entry) return true;
    return false;
  };

  Status status = StatusOk;
  for (const TypedValue* node = chain; node && status == StatusOk;) {
    ObjectId application;
    status = find_application(database, node->value.text, &application);
    if (status != StatusOk) break;
    if (object) {
      if (PersistentObject* impl = persistent_impl_of(object)) impl->setFlags(kObjExtendedDataModified);
    }
    // A chain may name an application twice; the later group then replaces the earlier. An
    // original waits aside, a group made by this call is destroyed. Once unlinked, an original
    // cannot be found again, so aside needs no more places than saved.
    if (ExtendedDataApplication* present = entryOf(application)) {
      unlink(present);
      if (is_original(present))
        aside[aside_count++] = present;
      else
        destroy_entry(present);
    }
    if (!appendEntry(application)) {
      status = StatusOutOfMemory;
      break;
    }
    // The new group is packed into the spare buffer, which the group it replaces refills.
    take_spare(last_);
    // Made after take_spare, because it copies the entry's buffer and room.
    EntryPacker packer(last_);
    // Stops at the next application, at the end of the chain or at the first refusal, and leaves
    // node where the outer loop goes on.
    for (node = node->next; node && node->code != 1001 && status == StatusOk; node = node->next)
      status = pack_item<NodeForm::kExternal>(packer, node->code, node, kNullId, database);
    packer.commit();
  }
  // The limit holds for the whole list and is measured in the older form, so it can be told only
  // after all groups are in. Entries the chain did not name count as well.
  if (status == StatusOk && olderFormSize() > kMaxExtendedDataOlderFormSize) status = StatusExtendedDataRefused;
  if (status != StatusOk) {
    // Destroys what this call added. The links between the originals may have changed by now, so
    // the chain is built again from the saved order.
    for (ExtendedDataApplication* e = first_; e;) {
      ExtendedDataApplication* next = e->next;
      if (!is_original(e)) destroy_entry(e);
      e = next;
    }
    first_ = last_ = nullptr;
    for (int i = 0; i < saved_count; ++i) {
      saved[i]->next = nullptr;
      if (last_)
        last_->next = saved[i];
      else
        first_ = saved[i];
      last_ = saved[i];
    }
    // Every failure since the chain was opened gives this one status; the cause, be it an unknown
    // application, a bad item or lack of memory, is not passed on.
    return StatusExtendedDataRefused;
  }
  for (int i = 0; i < aside_count; ++i) destroy_entry(aside[i]);
  // An application named without items has no group any more: an entry without items would
  // have no binary form.
  for (ExtendedDataApplication* e = first_; e;) {
    ExtendedDataApplication* next = e->next;
    if (e->length == 0) {
      unlink(e);
      destroy_entry(e);
    } else {
      e->shrink();
    }
    e = next;
  }
  return StatusOk;
}

Status ExtendedDataList::itemsOf(TypedValue** out, ObjectId application) const {
  const ExtendedDataApplication* entry = entryOf(application);
  // An application without a group is no failure: the chain is null and the status StatusOk.
  if (!entry) {
    *out = nullptr;
    return StatusOk;
  }
  return walk_items(this, out, entry);
}

Status ExtendedDataList::allItems(TypedValue** out) const { return walk_items(this, out, nullptr); }

Status ExtendedDataList::copyExcept(const ExtendedDataList& other, const ObjectId* applications, int count) {
  // The clear below would empty the source as well.
  if (&other == this) return StatusInvalidInput;
  clear();
  database_ = other.database_;
  for (const ExtendedDataApplication* entry = other.first_; entry; entry = entry->next) {
    bool left_out = false;
    for (int i = 0; i < count; ++i) left_out = left_out || applications[i] == entry->application;
    if (left_out) continue;
    ExtendedDataApplication* copy = copy_entry(this, entry);
    // The entries copied so far stay in the list; the status tells the caller that it is
    // incomplete.
    if (!copy) return StatusOutOfMemory;
    if (last_)
      last_->next = copy;
    else
      first_ = copy;
    last_ = copy;
  }
  return StatusOk;
}

Status ExtendedDataList::writeBinary(Serializer* filer) const {
  for (const ExtendedDataApplication* entry = first_; entry; entry = entry->next) {
    TR_ASSERT(entry->length >= 1);
    // The length comes first in the record and 0 ends the list, so an empty entry written here
    // would cut off all entries behind it.
    if (entry->length < 1) continue;
    filer->writeInt16(entry->length);
    filer->writeStrongRef(&entry->application);
    filer->writeRaw(entry->buffer, entry->length);
  }
  const int kind = filer->kind();
  // Layers and handles lie inside raw bytes, where these serializers cannot see them as
  // references. They are gathered here and handed over as ids.
  if (kind == kSerializerKindMemory || kind == kSerializerKindIdCollecting) {
    IdList ids;
    Status status = collectReferences(&ids);
    if (status == StatusOk) status = filer->mergeIdList(&ids);
    if (status != StatusOk) {
      filer->setStatus(status);
      return status;
    }
  }
  return filer->writeUint16(0);
}

// The caller has already read the first length, since a 0 there means no extended data at all; the
// later lengths are read at the end of each round. On failure the entries read so far remain, and
// the serializer carries the status.
Status ExtendedDataList::readBinary(Serializer* filer, DbObjectFacade* object, int keep, int first_length) {
  TR_ASSERT(first_length != 0);
  TR_ASSERT(filer->kind() != kSerializerKindIdMapping);
  clear();
  int length = first_length;
  bool read_any = false;
  while (length != 0) {
    // Tested before the allocation. A first length above the limit, such as 65535 from the
    // unsigned field, is refused here like a negative later one.
    if (length < 0 || length > kMaxExtendedDataEntryLength) return filer->setStatus(StatusInvalidInput);
    ObjectId application;
    if (filer->readStrongRef(&application) != StatusOk) return filer->status();
    if (application.isNull()) return filer->setStatus(StatusInvalidInput);
    const Status added = addApplication(application);
    if (added != StatusOk) return filer->setStatus(added == StatusOutOfMemory ? added : StatusInvalidInput);
    // addApplication has just appended it, so the last entry is the new one.
    ExtendedDataApplication* entry = last_;
    entry->buffer = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(length)));
    if (!entry->buffer) return filer->setStatus(StatusOutOfMemory);
    entry->capacity = static_cast<uint32_t>(length);
    if (filer->readRaw(entry->buffer, length) != StatusOk) return filer->status();
    // Set only after the bytes have arrived: a failed read leaves an entry without items, not one
    // that claims unread bytes.
    entry->length = static_cast<int16_t>(length);
    entry->olderFormSize = -1;  // counted when first asked
    // A damaged buffer is refused here, so that no walk over the items ever leaves it.
    if (!buffer_is_sound(entry->buffer, length)) return filer->setStatus(StatusInvalidInput);
    read_any = true;
    int16_t next = 0;
    if (filer->readInt16(&next) != StatusOk) return filer->status();
    length = next;
  }
  if (read_any && object && !keep) {
    if (PersistentObject* impl = persistent_impl_of(object)) impl->setFlags(kObjExtendedDataModified);
  }
  // Only a drawing file's records are cleared of layer items that name no object; for the other
  // kinds the bytes stay exactly as read.
  if (filer->kind() == kSerializerKindDrawingFile) return compact();
  return StatusOk;
}

Status ExtendedDataList::collectReferences(IdList* ids) const {
  for (const ExtendedDataApplication* entry = first_; entry; entry = entry->next) {
    for (int at = 0; at < entry->length;) {
      const int size = item_size(entry->buffer + at, entry->length - at);
      if (size == 0) return StatusInvalidInput;
      const int code = 1000 + entry->buffer[at];
      if (code == 1003 || code == 1005) {
        bool erased = false;
        // A handle that names no object is passed over without an error, as an item may outlive
        // what it refers to.
        if (names_an_object(database_, entry->buffer + at + 1, &erased)) {
          const ObjectId id = id_of_handle(database_, entry->buffer + at + 1);
          Status status = StatusOk;
          // A handle item is a weak reference and is reported even when its object is erased; a
          // layer is a strong one and is left out when erased.
          if (code == 1005)
            status = ids->add(id, kReferenceWeak);
          else if (!erased)
            status = ids->add(id, kReferenceStrong);
          if (status != StatusOk) return status;
        }
      }
      at += size;
    }
  }
  return StatusOk;
}

// Drops layer items that name no object, then entries that have no items left. An erased layer
// still counts as an object and stays. The first pass over each entry only looks, so the usual
// entry with nothing to drop is neither copied nor allocated for.
Status ExtendedDataList::compact() {
  for (ExtendedDataApplication* entry = first_; entry;) {
    // Read now, because the entry may be unlinked and destroyed below.
    ExtendedDataApplication* next = entry->next;
    bool drop_any = false;
    for (int at = 0; at < entry->length;) {
      const int size = item_size(entry->buffer + at, entry->length - at);
      if (size == 0) return StatusInvalidInput;
      if (entry->buffer[at] == 3 && !names_an_object(database_, entry->buffer + at + 1, nullptr)) drop_any = true;
      at += size;
    }
    if (drop_any) {
      // Allocated at the old length, which the kept items cannot exceed. A 9-byte layer item and a
      // 3-byte integer, with the layer gone, leave length 3 and capacity 12.
      auto* kept = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(entry->length)));
      if (!kept) return StatusOutOfMemory;
      int out = 0;
      for (int at = 0; at < entry->length;) {
        const int size = item_size(entry->buffer + at, entry->length - at);
        if (!(entry->buffer[at] == 3 && !names_an_object(database_, entry->buffer + at + 1, nullptr))) {
          std::memcpy(kept + out, entry->buffer + at, static_cast<size_t>(size));
          out += size;
        }
        at += size;
      }
      give_to_spare(entry->buffer, entry->capacity);
      entry->buffer = kept;
      entry->capacity = static_cast<uint32_t>(entry->length);
      entry->length = static_cast<int16_t>(out);
      entry->olderFormSize = -1;
    }
    if (entry->length == 0) {
      unlink(entry);
      destroy_entry(entry);
    }
    entry = next;
  }
  return StatusOk;
}

Status ExtendedDataList::translateReferences(const IdMapFacade* map) {
  if (!map) return StatusNullObject;
  DatabaseFacade* source = database_;
  // The applications first: they say which database the copy lies in.
  for (ExtendedDataApplication* entry = first_; entry; entry = entry->next) {
    // An application without a counterpart ends the translation when the map drops unmapped ids;
    // otherwise it keeps its id.
    IdPair pair(entry->application, kNullId, 0, 0, 0);
    if (map->lookup(&pair) && !pair.value.isNull()) {
      entry->application = pair.value;
    } else if (map->dropsUnmappedIds()) {
      return StatusNullArgument;
    }
  }
  DatabaseFacade* target = first_ ? database_of(first_->application) : nullptr;
  // An unmapped handle can stay only when the copy lies in the same database; in another one the
  // same bytes could name a different object.
  const bool keep_unmapped = !map->dropsUnmappedIds() && target == source;
  for (ExtendedDataApplication* entry = first_; entry; entry = entry->next) {
    for (int at = 0; at < entry->length;) {
      const int size = item_size(entry->buffer + at, entry->length - at);
      if (size == 0) return StatusInvalidInput;
      const int code = 1000 + entry->buffer[at];
      if (code == 1003 || code == 1005) {
        uint8_t* bytes = entry->buffer + at + 1;
        ObjectId mapped;
        if (names_an_object(source, bytes, nullptr)) {
          const ObjectId id = id_of_handle(source, bytes);
          IdPair pair(id, kNullId, 0, 0, 0);
          if (map->lookup(&pair))
            mapped = pair.value;
          else if (keep_unmapped)
            mapped = id;
        }
        // What has no counterpart becomes the null handle. The item is rewritten in place and
        // keeps its size, so the walk and the items behind it are not disturbed.
        const Handle64 handle = mapped.isNull() ? Handle64() : id_entry_handle(final_id_entry(mapped.entry()));
        handle.toBytes(bytes);
        entry->olderFormSize = -1;
      }
      at += size;
    }
  }
  // Changed last and for the whole list: the handles rewritten above mean something in the target
  // database only. An emptied or empty list is left without a binding.
  database_ = target;
  return StatusOk;
}

int ExtendedDataList::rewriteHandleItems(int (*rewrite)(const uint8_t old_handle[8], uint8_t out[8], void* context),
                                         void* context) {
  struct Change {
    uint8_t* at;
    uint8_t bytes[8];
  };
  // Changes are collected first and stored after the whole walk, so a damaged buffer or a refusing
  // callback returns -1 with every item as it was. The addresses point into the buffers, so the
  // callback must not alter this list.
  std::vector<Change> changes;
  for (ExtendedDataApplication* entry = first_; entry; entry = entry->next) {
    for (int at = 0; at < entry->length;) {
      const int size = item_size(entry->buffer + at, entry->length - at);
      if (size == 0) return -1;
      uint8_t* bytes = entry->buffer + at + 1;
      // Type byte 5 is a 1005 handle item; layer items are not offered to the callback.
      if (entry->buffer[at] == 5) {
        bool live = false;
        for (int i = 0; i < 8; ++i) live = live || bytes[i] != 0;
        Change change{bytes, {}};
        // A handle of eight zero bytes names nothing and is not offered. The callback answers 1
        // with a new handle, a negative number to give up, and anything else to leave the item
        // alone.
        const int result = live ? rewrite(bytes, change.bytes, context) : 0;
        if (result < 0) return -1;
        // A new handle equal to the old one is not counted, so the result is the number of items
        // whose bytes really change.
        if (result == 1 && std::memcmp(change.bytes, bytes, 8) != 0) changes.push_back(change);
      }
      at += size;
    }
  }
  for (const Change& change : changes) std::memcpy(change.at, change.bytes, 8);
  return static_cast<int>(changes.size());
}

// ---- Older drawing-file form -------------------------------------------------------------

namespace {

// A record index of one of the database's tables: the position of the id in it.
Status table_index_of(DatabaseFacade* database, int kind, ObjectId id, int* out) {
  DatabaseImpl* db = impl_of_database(database);
  if (!db) return StatusNoDatabase;
  DbObjectFacade* table = nullptr;
  Status status = db->getTable(kind, &table, 0);
  if (status != StatusOk) return status;
  TableImpl* impl = table_impl_of(table);
  status = impl ? impl->indexOf(id, out) : StatusUnexpectedClass;
  const Status closed = table->close();
  if (closed != StatusOk) TR_REPORT_STATUS("table->close()", closed);
  return status;
}

// The id of the record at a table index; null for an index without a record.
Status table_id_at(DatabaseFacade* database, int kind, int index, ObjectId* out) {
  *out = kNullId;
  DatabaseImpl* db = impl_of_database(database);
  if (!db) return StatusNoDatabase;
  DbObjectFacade* table = nullptr;
  Status status = db->getTable(kind, &table, 0);
  if (status != StatusOk) return status;
  TableImpl* impl = table_impl_of(table);
  status = impl ? impl->getIdAt(index, out) : StatusUnexpectedClass;
  const Status closed = table->close();
  if (closed != StatusOk) TR_REPORT_STATUS("table->close()", closed);
  // An index past the table is not an error for the reader: the null id makes it skip that group
  // or layer item and go on.
  if (status == StatusValueOutOfRange) {
    *out = kNullId;
    return StatusOk;
  }
  return status;
}

bool write_all(const void* bytes, size_t count, Stream* stream) {
  // Nothing to write counts as written without touching the stream, as for the data of an empty
  // text.
  return count == 0 || crc_write(bytes, 1, count, stream) == count;
}

bool read_all(void* bytes, size_t count, Stream* stream) {
  return count == 0 || crc_read(bytes, 1, count, stream) == count;
}

void report_changed_text(ObjectId application, const char* text, size_t text_length, const char* written,
                         size_t written_length) {
  char* name = nullptr;
  const bool named = record_name_copy(application, &name) == StatusOk && name;
  std::string line = lookup_message(kExtendedDataMessages, kMessageTextChanged);
  line += ' ';
  line += named ? name : lookup_message(kExtendedDataMessages, kMessageUnnamedApplication);
  line += ": \"";
  line.append(text, text_length);
  line += "\" -> \"";
  line.append(written, written_length);
  line += "\"\n";
  if (name) string_heap_free(name);
  print_text(line.c_str());
}

}  // namespace

// Writes each entry as an application header followed by its items. A failure part of the way
// leaves what was written in the stream, so the caller has to treat the whole as failed.
Status write_extended_data_older_form(const ExtendedDataList* list, Stream* stream) {
  if (!list || !stream) return StatusNullObject;
  DatabaseFacade* database = list->database();
  for (const ExtendedDataApplication* entry = list->firstEntry(); entry; entry = entry->next) {
    int index = 0;
    Status status = table_index_of(database, kAppNameTableKind, entry->application, &index);
    if (status != StatusOk) return status;
    // The type byte 1 stands for code 1001, and the index follows low byte first: index 300 gives
    // the bytes 1, 44, 1.
    uint8_t head[3] = {1, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)};
    if (!write_all(head, 3, stream)) return StatusStreamError;
    for (int at = 0; at < entry->length;) {
      const uint8_t* item = entry->buffer + at;
      const int size = item_size(item, entry->length - at);
      if (size == 0) return StatusInvalidInput;
      if (item[0] == 0) {
        const size_t n = get16(item + 1);
        TR_ASSERT(n <= static_cast<size_t>(kMaxExtendedDataTextLength));
        // Refused before any conversion: a length byte cannot hold it and nothing is cut.
        if (n > static_cast<size_t>(kMaxOlderFormTextLength)) return StatusInvalidInput;
        const char* text = reinterpret_cast<const char*>(item + 4);
        const char* written = text;
        size_t written_length = n;
        const int page = item[3];
        // This form has no place for a text's code page, so the text has to be in the drawing's
        // page before it is written.
        if (g_drawing_code_page != 0 && page != g_drawing_code_page && page >= 1 && page <= kMaxCodePage)
          convert_code_page(g_drawing_code_page, &written_length, &written, page, n, text);
        // Tested again because the converted text may be longer than the stored one.
        if (written_length > static_cast<size_t>(kMaxOlderFormTextLength)) return StatusInvalidInput;
        if (written_length != n || std::memcmp(written, text, n) != 0)
          report_changed_text(entry->application, text, n, written, written_length);
        const uint8_t text_head[2] = {0, static_cast<uint8_t>(written_length)};
        if (!write_all(text_head, 2, stream) || !write_all(written, written_length, stream)) return StatusStreamError;
      } else if (item[0] == 3) {
        const ObjectId layer = id_of_handle(database, item + 1);
        int layer_index = 0;
        // The layer's place in its table is written instead of its handle. A handle that names
        // nothing has no place, and the write ends with that status instead of leaving the item
        // out.
        status = layer.isNull() ? StatusKeyNotFound : table_index_of(database, kLayerTableKind, layer, &layer_index);
        if (status != StatusOk) return status;
        const uint8_t layer_item[3] = {3, static_cast<uint8_t>(layer_index), static_cast<uint8_t>(layer_index >> 8)};
        if (!write_all(layer_item, 3, stream)) return StatusStreamError;
      } else if (!write_all(item, static_cast<size_t>(size), stream)) {
        return StatusStreamError;
      }
      at += size;
    }
  }
  return StatusOk;
}

// Reads count bytes of groups. Each item is turned into a packed-form node and goes through pack,
// so the limits of the packed form hold here too.
Status read_extended_data_older_form(ExtendedDataList* list, Stream* stream, int count) {
  if (!list || !stream) return StatusNullObject;
  DatabaseFacade* database = list->database();
  if (!database) return StatusNoDatabase;
  list->clear();
  // clear has dropped the binding, so the database fetched before it is bound again.
  list->bindDatabase(database);
  ExtendedDataApplication* entry = nullptr;
  bool skipping = false;  // the items of a group whose application has no record
  int left = count;
  uint8_t item[4 + kMaxOlderFormTextLength];
  while (left > 0) {
    if (!read_all(item, 1, stream)) return StatusStreamError;
    const int type = item[0];
    if (type == 1) {
      if (entry) entry->shrink();
      if (left < 3) return StatusInvalidInput;
      if (!read_all(item + 1, 2, stream)) return StatusStreamError;
      if (left == 3) break;  // a header without items: no entry
      left -= 3;
      ObjectId application;
      const Status found = table_id_at(database, kAppNameTableKind, get16(item + 1), &application);
      if (found != StatusOk) return found;
      entry = nullptr;
      // The group's items still have to be read, since their lengths are known only from the
      // stream; they are then thrown away.
      skipping = application.isNull();
      if (skipping) continue;
      // An application that appears a second time goes on filling its existing entry, because
      // addApplication would refuse it.
      entry = list->entryOf(application);
      if (!entry) {
        const Status added = list->addApplication(application);
        if (added != StatusOk) return added;
        entry = list->entryOf(application);
      }
      continue;
    }
    // An item before the first application header belongs to no group.
    if (!entry && !skipping) return StatusInvalidInput;
    const int code = 1000 + type;
    TypedValue node{};
    node.code = static_cast<int16_t>(code);
    ObjectId layer;
    int older_size = 0;
    char text[kMaxOlderFormTextLength + 1];
    if (code == 1000) {
      if (!read_all(item + 1, 1, stream)) return StatusStreamError;
      const int n = item[1];
      if (!read_all(text, static_cast<size_t>(n), stream)) return StatusStreamError;
      text[n] = '\0';
      node.value.text = text;
      older_size = 2 + n;
    } else if (code == 1003) {
      if (!read_all(item + 1, 2, stream)) return StatusStreamError;
      const Status found = table_id_at(database, kLayerTableKind, get16(item + 1), &layer);
      if (found != StatusOk) return found;
      older_size = 3;
    } else if (code == 1004) {
      if (!read_all(item + 1, 1, stream)) return StatusStreamError;
      node.value.chunk.length = item[1];
      if (!read_all(text, item[1], stream)) return StatusStreamError;
      node.value.chunk.data = text;
      older_size = 2 + item[1];
    } else {
      int value_bytes = 0;
      if (code == 1002) value_bytes = 1;
      else if (code == 1005 || is_real_code(code)) value_bytes = 8;
      else if (is_point_code(code)) value_bytes = 24;
      else if (code == 1070) value_bytes = 2;
      else if (code == 1071) value_bytes = 4;
      else return StatusInvalidInput;
      // These items have a fixed size, so the type alone says how much to read.
      if (!read_all(item + 1, static_cast<size_t>(value_bytes), stream)) return StatusStreamError;
      const uint8_t* v = item + 1;
      if (code == 1002) node.value.int16 = v[0];
      else if (code == 1005) std::memcpy(node.value.handle, v, 8);
      else if (is_real_code(code)) node.value.real = get_real(v);
      else if (is_point_code(code)) for (int i = 0; i < 3; ++i) node.value.point[i] = get_real(v + 8 * i);
      else if (code == 1070) node.value.int16 = static_cast<int16_t>(get16(v));
      else node.value.int32 = static_cast<int32_t>(get32(v));
      older_size = 1 + value_bytes;
    }
    // The size counts the type byte too, and an item may not reach past the bytes announced for
    // the whole block.
    if (older_size > left) return StatusInvalidInput;
    left -= older_size;
    // A layer the table no longer has drops its item, as a purged layer's does.
    if (skipping || (code == 1003 && layer.isNull())) continue;
    // pack measures the text by its terminating zero, so a zero inside the stream's text ends it
    // early. The same measure is needed here to find the item again below.
    const int packed_text = code == 1000 ? static_cast<int>(std::strlen(text)) : 0;
    const Status packed = entry->pack(static_cast<int16_t>(code), &node, layer);
    if (packed != StatusOk) return packed == StatusExtendedDataRefused ? StatusInvalidInput : packed;
    if (code == 1000) {
      // The text keeps the stream's code page, which may differ from the drawing's.
      const int page = g_stream_code_page != 0 ? g_stream_code_page : g_drawing_code_page;
      // The item just packed lies at the end of the buffer, and its code-page byte is the fourth.
      // With an entry length of 20 and the text AB, the item starts at 20 - 6 = 14 and the byte is
      // at 17.
      entry->buffer[entry->length - (4 + packed_text) + 3] = static_cast<uint8_t>(page);
    }
  }
  if (entry) entry->shrink();
  // Groups left without items have no other form: they go.
  return list->compact();
}

// Ends the building of the last group: unused space is given back, and a group that received no
// items is removed, since writeBinary has no form for it.
void ExtendedDataList::finishLastEntry() {
  if (!last_) return;
  if (last_->length > 0) {
    last_->shrink();
  } else {
    ExtendedDataApplication* entry = last_;
    unlink(entry);
    destroy_entry(entry);
  }
}

// ---- Filing ------------------------------------------------------------------------------

Status read_object_extended_data(ExtendedDataList** holder, Serializer* filer, DbObjectFacade* object, int keep) {
  uint16_t length = 0;
  if (filer->readUint16(&length) != StatusOk) return filer->status();
  // A length of 0 says that the object has no extended data, so a list it held before is deleted
  // and the holder set to null.
  if (length == 0) {
    if (*holder) {
      delete_runtime_object(*holder);
      *holder = nullptr;
    }
    return filer->status();
  }
  if (!*holder) {
    *holder = new_runtime_object<ExtendedDataList>();
    if (!*holder) return filer->setStatus(StatusOutOfMemory);
  }
  // The length already taken from the stream is passed on as the first entry's. The list stays in
  // the holder on failure, so its owner still deletes it.
  const Status status = (*holder)->readBinary(filer, object, keep, length);
  return status != StatusOk ? status : filer->status();
}

Status write_object_extended_data(const ExtendedDataList* list, Serializer* filer) {
  if (list) return list->writeBinary(filer);
  // The lone 0 is the same end mark that closes a written list, so a missing list and an empty one
  // read back alike.
  return filer->writeUint16(0);
}

namespace {

// 1 when the plain ASCII name equals the record's name ignoring case, as the table's look-up
// compares names; 0 for another name and for a name that is not plain ASCII (the table is then
// asked).
bool same_ascii_name_ignoring_case(const char* record_name, const char* name) {
  for (;; ++record_name, ++name) {
    const unsigned char x = static_cast<unsigned char>(*record_name), y = static_cast<unsigned char>(*name);
    // Only the name asked for is tested. A record name with such a character cannot match anyway,
    // since it never equals the plain character compared with it.
    if (y >= 0x80) return false;
    if (x == y) {
      if (!x) return true;
      continue;
    }
    const int ux = x >= 'a' && x <= 'z' ? x - 'a' + 'A' : x;
    const int uy = y >= 'a' && y <= 'z' ? y - 'a' + 'A' : y;
    if (ux != uy) return false;
    if (!x) return true;
  }
}

bool ascii_name(const char* name) {
  for (const char* c = name; *c; ++c)
    if (static_cast<unsigned char>(*c) >= 0x80) return false;
  return true;
}

// The record a slot names when it still answers the name: in memory, not erased, an
// application record of that name. Null otherwise (the table is then asked).
IdEntry* slot_record(const DatabaseImpl::ApplicationNameSlot& slot, const char* name) {
  // A slot is a hint that may have gone stale since it was filled: the record may have been
  // erased, renamed or put out of memory. Everything is therefore checked again at each use.
  IdEntry* last = final_id_entry(slot.entry);
  if (!last || !(last->flags & kIdResident) || (last->flags & (kIdErased | kIdCreationUndone)) || !last->target)
    return nullptr;
  auto* object = static_cast<DbObjectFacade*>(last->target);
  // Tested before the cast below, which relies on the exact class.
  if (object->isA() != g_app_name_record_class_desc) return nullptr;
  // An application record's implementation is a table record's.
  const auto* record = static_cast<const TableRecordImpl*>(persistent_impl_of(object));
  // Gives the slot's own entry, not the final one, so the caller gets the same id as from the
  // table look-up that filled the slot.
  return record && record->storedName() && same_ascii_name_ignoring_case(record->storedName(), name) ? slot.entry
                                                                                                      : nullptr;
}

}  // namespace

Status find_application(DatabaseFacade* database, const char* name, ObjectId* out) {
  DatabaseImpl* db = impl_of_database(database);
  const size_t length = db && name ? std::strlen(name) : 0;
  if (db && name) {
    DatabaseImpl::ApplicationNameSlot* slots = db->applicationNameSlots();
    for (int i = 0; i < DatabaseImpl::kApplicationNameSlots; ++i) {
      // The length rejects most slots without touching their records.
      if (!slots[i].entry || slots[i].length != length) continue;
      if (IdEntry* entry = slot_record(slots[i], name)) {
        *out = ObjectId(entry);
        return StatusOk;
      }
    }
  }
  const Status status = find_record(database, kAppNameTableKind, name, out);
  // Only names found in the table are remembered, so an application added later is not hidden by
  // an earlier miss. Names beyond plain ASCII are left out because slot_record could not confirm
  // them.
  if (db && name && status == StatusOk && ascii_name(name)) {
    DatabaseImpl::ApplicationNameSlot& slot = db->nextApplicationNameSlot();
    slot.entry = out->entry();
    slot.length = length;
  }
  return status;
}

Status read_extended_data_tagged(ExtendedDataList* list, TaggedSerializer* filer, DatabaseFacade* database,
                                 DbObjectFacade* object, int keep) {
  const Status bound = list->bindDatabase(database);
  if (bound != StatusOk) {
    filer->reportError(bound, "%s", status_text(bound));
    return bound;
  }
  // Nothing is read and the list stays as it was when the input is not at extended data.
  if (!filer->atExtendedData()) return filer->status();
  if (object && !keep) {
    if (PersistentObject* impl = persistent_impl_of(object)) impl->setFlags(kObjExtendedDataModified);
  }
  // A reader that stops at every application name is let through the groups.
  auto* text_reader = dynamic_cast<TaggedTextSerializer*>(filer);
  // Saved here and put back after the loop. The refusals inside the loop break instead of
  // returning, so the setting is restored on every way out.
  const int strict = text_reader ? text_reader->strictOrder() : 0;
  if (text_reader) text_reader->setStrictOrder(0);
  TypedValue pair{};
  // Braces nest within one application's items: a closing brace nothing opened, an application
  // name inside braces or a brace left open is refused, as the entity reader refuses them.
  int depth = 0;
  auto refuse_braces = [&](const char* detail) { report_tagged(filer, StatusInvalidInput, kMessageBraces, detail); };
  while (filer->readPair(&pair) == StatusOk) {
    if (pair.code == kCodeExtendedDataMarker) continue;
    if (pair.code < 1000) {
      // This pair belongs to whatever follows the extended data, so it is given back for the next
      // reader.
      filer->pushBack();
      break;
    }
    if (pair.code == 1002 && pair.value.text) {
      const char brace = pair.value.text[0];
      if (brace == '}' && depth == 0) {
        refuse_braces("}");
        break;
      }
      // Only the first character counts for the depth; a longer text starting with a brace is
      // refused by addItem further down.
      depth += brace == '{' ? 1 : brace == '}' ? -1 : 0;
    }
    if (pair.code == 1001 && depth > 0) {
      refuse_braces(pair.value.text);
      break;
    }
    if (pair.code == 1001) {
      ObjectId application;
      const Status found = find_application(database, pair.value.text, &application);
      if (found != StatusOk) {
        report_tagged(filer, StatusUnknownApplication, kMessageUnknownApplication, pair.value.text);
        break;
      }
      // An application already in the list is replaced, not extended: addItem appends a new entry
      // without looking for an old one.
      list->removeApplication(application, nullptr);
    }
    const Status added = list->addItem(&pair, database);
    if (added != StatusOk) {
      char detail[48];
      // The detail consists of the status and the group code, as numbers.
      format_text(detail, sizeof detail, "%d %d", added, pair.code);
      report_tagged(filer, added, kMessageBadItem, detail);
      break;
    }
  }
  // Skipped when an earlier error ended the loop, because the open brace would then be a
  // consequence of that error.
  if (depth > 0 && filer->status() == StatusOk) refuse_braces("{");
  if (text_reader) text_reader->setStrictOrder(strict);
  list->finishLastEntry();
  return filer->status();
}

Status write_extended_data_tagged_selected(const ExtendedDataList* list, TaggedSerializer* filer,
                                           const ApplicationFilter* applications) {
  if (!list) return filer->status();
  for (const ExtendedDataApplication* entry = list->firstEntry(); entry; entry = entry->next) {
    if (entry->length <= 0) continue;
    if (applications) {
      // The application's record's place in its table.
      DbObjectFacade* record = nullptr;
      // With a filter, an application whose record cannot be opened has no position to test and is
      // left out.
      if (open_object(&record, entry->application, 0, 1) != StatusOk) continue;
      const int position = table_record_index(table_record_impl_of(record));
      record->close();
      if (!applications->selects(position)) continue;
    }
    TypedValue* items = nullptr;
    const Status status = list->itemsOf(&items, entry->application);
    if (status != StatusOk) return status;
    // The chain starts with the application's name, so the group is written whole from it. Write
    // errors collect in the serializer and come back with its status at the end.
    for (const TypedValue* node = items; node; node = node->next) filer->writeItem(node);
    app_list_free(items);
  }
  return filer->status();
}

Status write_extended_data_tagged(const ExtendedDataList* list, TaggedSerializer* filer) {
  return write_extended_data_tagged_selected(list, filer, nullptr);
}

// ---- Hooks into the object core ----------------------------------------------------------

namespace {

// Null for a missing object and for one of another class alike; a caller that has to tell them
// apart tests the pointer it passed in.
ExtendedDataList* as_list(RuntimeObject* list) { return dynamic_cast<ExtendedDataList*>(list); }
const ExtendedDataList* as_list(const RuntimeObject* list) { return dynamic_cast<const ExtendedDataList*>(list); }

Status filing_read_binary(RuntimeObject** list, Serializer* filer, int full_form) {
  ExtendedDataList* held = as_list(*list);
  // Another object in the field is refused instead of being overwritten.
  if (*list && !held) return filer->setStatus(StatusInvalidInput);
  // No object is passed, so the read sets no modified flag. The call may create or delete the
  // list, hence the store back into the field whatever the status.
  const Status status = read_object_extended_data(&held, filer, nullptr, full_form);
  *list = held;
  return status;
}

Status filing_write_binary(const RuntimeObject* list, Serializer* filer) {
  return write_object_extended_data(as_list(list), filer);
}

Status filing_read_tagged(RuntimeObject** list, TaggedSerializer* filer, int) {
  ExtendedDataList* held = as_list(*list);
  // A list that is bound already stays with its database; otherwise the current one is taken.
  DatabaseFacade* database = held && held->database() ? held->database() : current_database();
  if (!database) return filer->status();
  if (!held) {
    // Looked at before the list is made, so an object without extended data does not get an empty
    // list.
    if (!filer->atExtendedData()) return filer->status();
    held = new_runtime_object<ExtendedDataList>();
    if (!held) return StatusOutOfMemory;
    *list = held;
  }
  return read_extended_data_tagged(held, filer, database, nullptr, 0);
}

Status filing_write_tagged(const RuntimeObject* list, TaggedSerializer* filer, int,
                           const ApplicationFilter* applications) {
  return write_extended_data_tagged_selected(as_list(list), filer, applications);
}

RuntimeObject* filing_copy(const RuntimeObject* list) {
  const ExtendedDataList* source = as_list(list);
  return source ? source->clone() : nullptr;
}

// Only a list is known to be empty; another object in the field is left alone.
int list_is_empty(const RuntimeObject* list) {
  const ExtendedDataList* held = as_list(list);
  return held ? held->empty() : 0;
}

RuntimeObject* make_list(DatabaseFacade* database) { return new_runtime_object<ExtendedDataList>(database); }

Status set_items(RuntimeObject* list, const TypedValue* items, DatabaseFacade* database, DbObjectFacade* object) {
  ExtendedDataList* held = as_list(list);
  return held ? held->setItems(items, database, object) : StatusInvalidInput;
}

// A null application asks for all groups. An application unknown to the database is an ordinary
// miss and gives null without a report; other failures are reported and also give no items. The
// caller frees the chain.
TypedValue* items_for(const RuntimeObject* list, DatabaseFacade* database, const char* application) {
  const ExtendedDataList* held = as_list(list);
  if (!held) return nullptr;
  TypedValue* items = nullptr;
  if (!application) {
    const Status status = held->allItems(&items);
    if (status != StatusOk) TR_REPORT_STATUS("allItems()", status);
    return items;
  }
  ObjectId id;
  const Status found = find_application(database, application, &id);
  if (found == StatusKeyNotFound) return nullptr;
  if (found != StatusOk) {
    TR_REPORT_STATUS("find_application()", found);
    return nullptr;
  }
  const Status status = held->itemsOf(&items, id);
  if (status != StatusOk) TR_REPORT_STATUS("itemsOf()", status);
  return items;
}

// A record that cannot be opened is passed over, since there is nothing to mark. One that was
// opened is closed again here.
void mark_one(ObjectId id) {
  DbObjectFacade* record = nullptr;
  if (id.isNull() || open_object(&record, id, 0, 1) != StatusOk) return;
  if (PersistentObject* impl = persistent_impl_of(record)) impl->markReferences(2);
  const Status closed = record->close();
  if (closed != StatusOk) TR_REPORT_STATUS("record->close()", closed);
}

// Marks the application records and layers that the list's items name, going by name instead of by
// the stored id.
void mark_referenced(const RuntimeObject* list, DatabaseFacade* database) {
  const ExtendedDataList* held = as_list(list);
  if (!held) return;
  DatabaseFacade* current = current_database();
  for (ExtendedDataIterator it(held); !it.done();) {
    const int16_t code = it.code();
    if (code == 1001 || code == 1003) {
      TypedValue item{};
      if (it.convertedItem(&item) == StatusOk && item.value.text) {
        ObjectId id;
        if (code == 1001) {
          // Applications are looked up in the current database when there is one, while layers are
          // looked up in the database passed in.
          if (find_application(current ? current : database, item.value.text, &id) == StatusOk) mark_one(id);
        } else if (find_record(database, kLayerTableKind, item.value.text, &id) == StatusOk) {
          mark_one(id);
        }
      }
      // Freed outside the test above, so a text is released whether or not a record was found for
      // it.
      if (item.value.text) string_heap_free(item.value.text);
    }
    if (it.next() != StatusOk) break;
  }
}

}  // namespace

// Fills the tables through which the object core calls this code without knowing the list's class.
// reset_extended_data_state sets the operations back to their defaults, so after a reset this has
// to run again before they can be used.
void install_extended_data_filing() {
  g_extended_data_filing.read_binary = filing_read_binary;
  g_extended_data_filing.write_binary = filing_write_binary;
  g_extended_data_filing.read_tagged = filing_read_tagged;
  g_extended_data_filing.write_tagged = filing_write_tagged;
  g_extended_data_filing.copy = filing_copy;
  g_extended_data_is_empty = list_is_empty;
  g_extended_data_operations.make = make_list;
  g_extended_data_operations.set_items = set_items;
  g_extended_data_operations.items_for = items_for;
  g_extended_data_operations.mark_referenced = mark_referenced;
}

// The pointers and the capacity are cleared with the memory, so the next entry simply allocates
// afresh. The spare entry's destructor ran when it was put aside, which leaves just its memory to
// free.
void free_extended_data_spare() {
  mem_free(g_spare);
  g_spare = nullptr;
  g_spare_capacity = 0;
  mem_free(g_spare_entry);
  g_spare_entry = nullptr;
}

void reset_extended_data_state() {
  free_extended_data_spare();
  g_extended_data_operations = ExtendedDataOperations();
}
TR_REGISTER_STATE_RESET(reset_extended_data_state, kResetRankDataModel + 5)

}  // namespace tracery
