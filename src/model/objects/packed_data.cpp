/*
 * Keeps a chain of typed values as one byte buffer, each item being a two-byte group code and a
 * value whose size follows from the code's type. pack_value_items appends an item and
 * unpack_value_items turns one back into a node; setItems and items apply them to whole chains,
 * and nextPosition finds where the next item starts. References are stored as handles, not
 * pointers, and become ids again on reading. Binary filing copies the buffer whole, tagged filing
 * goes item by item, and the walks that collect or translate references work on the buffer
 * directly.
 */
#include "model/objects/packed_data.h"

#include <climits>
#include <cstring>
#include <new>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_map.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_heap.h"
#include "platform/runtime_objects.h"
#include "serialization/group_codes.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/app_names.h"
#include "store/handle64.h"
#include "store/id_entry.h"
#include "store/id_list.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

const char* const kPackedDataSubclassMarker = "PackedData";

namespace {

constexpr Status kEndOfItems = StatusEndOfItems;
// Bytes read from a serializer at a time when it cannot tell how many it still holds: a length
// read from a file never makes a larger allocation than the bytes that are really there.
constexpr int32_t kReadPiece = 64 * 1024;

// Low byte first whatever the machine's own order, so a filed buffer reads the same everywhere:
// 0x1234 is stored as 34 12.
void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
void put_bits(uint8_t* at, uint64_t bits, int n) {
  for (int i = 0; i < n; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}
uint64_t get_bits(const uint8_t* at, int n) {
  uint64_t bits = 0;
  for (int i = n - 1; i >= 0; --i) bits = (bits << 8) | at[i];
  return bits;
}
// Goes through memcpy and single bytes because an item's value may start at an unaligned address
// and its bit pattern must survive exactly.
void put_real(uint8_t* at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put_bits(at, bits, 8);
}
double get_real(const uint8_t* at) {
  const uint64_t bits = get_bits(at, 8);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Holds only while the four id types stay consecutive.
bool is_reference_type(int type) { return type >= kValueOwningStrongId && type <= kValueWeakId; }

// The value bytes of an item of the type, whose value starts at value (avail bytes there);
// -1 for a type outside 0..12, -2 for a value that does not fit.
int value_size(int type, const uint8_t* value, int32_t avail) {
  // Text takes 2 bytes of length, 1 of code page and then its characters, so "ABC" needs 3 + 3 =
  // 6; a chunk takes 1 length byte and its data. The prefix is checked against avail before it is
  // read and the total at the end, so a result of 0 or more means the whole value may be read.
  int size = 0;
  switch (type) {
    case kValueNone: size = 0; break;
    case kValueReal: size = 8; break;
    case kValueInt32: size = 4; break;
    case kValueInt16: size = 2; break;
    case kValueInt8: size = 1; break;
    case kValueText:
      if (avail < 3) return -2;
      size = 3 + get16(value);
      break;
    case kValueChunk:
      if (avail < 1) return -2;
      size = 1 + value[0];
      break;
    case kValueHandle:
    case kValueOwningStrongId:
    case kValueOwningWeakId:
    case kValueStrongId:
    case kValueWeakId: size = 8; break;
    case kValuePoint: size = 24; break;
    default: return -1;
  }
  return size <= avail ? size : -2;
}

// The reference kinds of types 8..11 for reference collectors.
int reference_kind(int type) {
  switch (type) {
    case kValueOwningStrongId: return kReferenceOwningStrong;
    case kValueOwningWeakId: return kReferenceOwningWeak;
    case kValueStrongId: return kReferenceStrong;
    default: return kReferenceWeak;
  }
}

// The id of a stored handle in the database: null for the null handle or one that names no
// object.
ObjectId id_of_handle_bytes(DatabaseFacade* database, const uint8_t* bytes) {
  Handle64 handle;
  handle.fromBytes(bytes);
  DatabaseImpl* db = database ? database_impl_of(database) : nullptr;
  if (handle.isNull() || !db) return kNullId;
  IdEntry* entry = nullptr;
  if (db->findId(&entry, 0, handle) != StatusOk || !entry) return kNullId;
  return ObjectId(entry);
}

// An id that names an object: its entry is resident or has a stored form.
bool names_object(ObjectId id) {
  IdEntry* entry = final_id_entry(id.entry());
  return entry && ((entry->flags & kIdResident) || (entry->flags & kIdStorageMask) != 0);
}

void store_handle_of(uint8_t* at, ObjectId id) {
  // A null id is stored as a default Handle64, so the item still has its 8 value bytes.
  const Handle64 handle = id.isNull() ? Handle64() : id_entry_handle(final_id_entry(id.entry()));
  handle.toBytes(at);
}

// The values of a node's 16 hexadecimal digits when its value is such a text (as the reader
// hands a type-7 item out); false for a node holding 8 bytes.
bool hex_digits_of(const TypedValue* node, uint8_t* out) {
  // Byte 16 must be zero and the 16 before it digits or upper-case A to F; one other byte,
  // lower-case letters included, makes the node count as raw bytes. On false, out may be partly
  // filled.
  const uint8_t* b = node->value.bytes;
  if (b[16] != 0) return false;
  for (int i = 0; i < 16; ++i) {
    const uint8_t c = b[i];
    if (c >= '0' && c <= '9')
      out[i] = static_cast<uint8_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      out[i] = static_cast<uint8_t>(c - 'A' + 10);
    else
      return false;
  }
  return true;
}

char* heap_copy(const char* text, size_t length) {
  auto* copy = static_cast<char*>(string_heap_alloc(length + 1));
  if (!copy) return nullptr;
  if (length) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

// ---- The object ---------------------------------------------------------------------------

PackedDataImpl* ImplDispatcher::createPackedData(DbObjectFacade* facade) {
  void* memory = object_alloc(sizeof(PackedDataImpl));
  return memory ? new (memory) PackedDataImpl(facade) : nullptr;
}

PackedValueReader* ImplDispatcher::createPackedValueReader(DbObjectFacade* facade) {
  return new_runtime_object<PackedValueReader>(packed_data_impl_of(facade));
}

// Null when the facade's implementation is of another class, since the dynamic_cast then fails.
PackedDataImpl* packed_data_impl_of(const DbObjectFacade* facade) {
  return dynamic_cast<PackedDataImpl*>(persistent_impl_of(facade));
}

PackedDataImpl::PackedDataImpl(DbObjectFacade* facade) : PersistentObject(facade) {}

PackedDataImpl::~PackedDataImpl() { empty(); }

RuntimeClass* PackedDataImpl::isA() const { return packed_data_impl_class_desc(); }

// Also restores the state reserve expects of an object without a buffer: capacity_ 0.
void PackedDataImpl::empty() {
  mem_free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  length_ = 0;
}

// Lengthens the content by n and returns where the new bytes start, or null with nothing changed.
// The new bytes are uninitialized and the caller must fill them. A later reserve may move the
// buffer, so an older pointer must not be used after it.
uint8_t* PackedDataImpl::reserve(int32_t n) {
  TR_ASSERT(n >= 0 && length_ <= capacity_);
  if (n < 0 || n > INT32_MAX - length_) return nullptr;
  if (length_ + n > capacity_) {
    // Growing by at least the present length keeps repeated small appends cheap: with length 1000
    // and n 8 the growth starts at 1000, then is rounded up to a multiple of
    // kPackedDataGrowthStep. It is never below n, so the new capacity suffices. The 64-bit type
    // keeps the test against INT32_MAX from overflowing.
    int64_t growth = n > length_ ? n : length_;
    growth = (growth + kPackedDataGrowthStep - 1) / kPackedDataGrowthStep * kPackedDataGrowthStep;
    if (growth + capacity_ > INT32_MAX) return nullptr;
    if (buffer_) {
      auto* grown = static_cast<uint8_t*>(mem_realloc(buffer_, static_cast<size_t>(capacity_ + growth)));
      if (!grown) return nullptr;
      buffer_ = grown;
      capacity_ += static_cast<int32_t>(growth);
    } else {
      TR_ASSERT(capacity_ == 0);
      buffer_ = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(growth)));
      if (!buffer_) return nullptr;
      capacity_ = static_cast<int32_t>(growth);
    }
  }
  uint8_t* at = buffer_ + length_;
  length_ += n;
  return at;
}

void PackedDataImpl::shrink() {
  // Slack of up to an eighth of the length is left alone: 900 bytes reserved for 800 stay, while
  // 1000 are copied into a block of 800.
  if (capacity_ - length_ <= length_ / 8) return;
  if (length_ == 0) {
    empty();
    return;
  }
  auto* exact = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(length_)));
  if (!exact) {
    // Failure is only reported, as the roomier buffer is still valid and stays in use.
    TR_REPORT_STATUS("packed data shrink", StatusOutOfMemory);
    return;
  }
  std::memcpy(exact, buffer_, static_cast<size_t>(length_));
  mem_free(buffer_);
  buffer_ = exact;
  capacity_ = length_;
}

// Capacity is kept, so pack_value_items can take back a partly written item without allocating.
void PackedDataImpl::truncate(int32_t length) {
  TR_ASSERT(length >= 0 && length <= length_);
  if (length >= 0 && length <= length_) length_ = length;
}

// Moves position over one item by its code and value size. Stepping over the last item gives
// kEndOfItems with position already at length_, so callers must handle an item before calling
// this. On an error position is unchanged.
Status PackedDataImpl::nextPosition(int32_t* position) const {
  TR_ASSERT(*position >= 0 && *position <= length_);
  if (*position == length_) return kEndOfItems;
  if (*position < 0 || *position > length_ || length_ - *position < 2) return StatusInvalidInput;
  const int type = group_code_value_type(static_cast<int16_t>(get16(buffer_ + *position)));
  const int size = value_size(type, buffer_ + *position + 2, length_ - *position - 2);
  if (size == -1) return StatusUnpackableValue;
  if (size < 0) return StatusInvalidInput;
  *position += 2 + size;
  return *position == length_ ? kEndOfItems : StatusOk;
}

// Gives -9999 when fewer than two bytes remain at position, so no code can be read there.
int PackedDataImpl::codeAt(int32_t position) const {
  if (position < 0 || position + 2 > length_) return -9999;
  return static_cast<int16_t>(get16(buffer_ + position));
}

// Replaces the content with a copy of chain, which stays the caller's. beginModify comes before
// empty(), so a refusal leaves the old items in place. A node that cannot be packed stops the
// loop, with the items before it kept.
Status PackedDataImpl::setItems(const TypedValue* chain) {
  const Status announced = beginModify(1, 1, kUndoKindImage);
  if (announced != StatusOk) return announced;
  empty();
  Status status = StatusOk;
  for (const TypedValue* node = chain; node && status == StatusOk; node = node->next)
    status = pack_value_items(this, node);
  shrink();
  return status;
}

// Builds a new chain for the caller to free, also on failure: the nodes made so far then remain in
// out.
Status PackedDataImpl::items(TypedValue** out, DatabaseFacade* database) const {
  if (!isOpen()) TR_REPORT_STATUS("packed data open", StatusNotOpen);
  *out = nullptr;
  TypedValue* last = nullptr;
  PackedValueReader reader(this);
  while (!reader.done()) {
    TypedValue* node = app_list_node_new(-1);
    if (!node) return StatusOutOfMemory;
    // Linked before it is filled, so a node whose item fails is still reachable through out and
    // can be freed with the rest.
    if (last)
      last->next = node;
    else
      *out = node;
    last = node;
    const Status status = reader.item(node, database);
    if (status != StatusOk) {
      // The node holds nothing of its own yet: it must not free what it does not own.
      std::memset(&node->value, 0, sizeof node->value);
      node->code = -1;
      return status;
    }
    const Status stepped = reader.next();
    if (stepped != StatusOk && stepped != kEndOfItems) return stepped;
  }
  return StatusOk;
}

// Appends one item: the code first, then the value through a second reserve, whose result replaces
// the old pointer because the buffer may have moved. On any refusal the length is back where it
// started, so the buffer never ends in half an item.
Status pack_value_items(PackedDataImpl* object, const TypedValue* node) {
  if (!object || !node) return StatusNullObject;
  const int32_t start = object->length();
  uint8_t* at = object->reserve(2);
  if (!at) return StatusOutOfMemory;
  put16(at, static_cast<uint16_t>(node->code));
  const int type = group_code_value_type(node->code);
  // A refused item leaves no trace: the bytes reserved for it are given back.
  auto refuse = [object, start](Status status) {
    object->truncate(start);
    return status;
  };
  switch (type) {
    case kValueNone: return StatusOk;
    case kValueReal:
      if (!(at = object->reserve(8))) return refuse(StatusOutOfMemory);
      put_real(at, node->value.real);
      return StatusOk;
    case kValueInt32:
      if (!(at = object->reserve(4))) return refuse(StatusOutOfMemory);
      put_bits(at, static_cast<uint32_t>(node->value.int32), 4);
      return StatusOk;
    case kValueInt16:
      if (!(at = object->reserve(2))) return refuse(StatusOutOfMemory);
      put16(at, static_cast<uint16_t>(node->value.int16));
      return StatusOk;
    case kValueInt8:
      if (!(at = object->reserve(1))) return refuse(StatusOutOfMemory);
      // One byte is kept and is read back unsigned, so 200 returns as 200 but 300 as 44.
      at[0] = static_cast<uint8_t>(node->value.int16);
      return StatusOk;
    case kValueText: {
      // A null text is packed as an empty one. The length field has 16 bits, so more than 65535
      // bytes are refused rather than cut.
      const size_t n = node->value.text ? std::strlen(node->value.text) : 0;
      if (n > 0xFFFFu) return refuse(StatusInvalidInput);
      if (!(at = object->reserve(static_cast<int32_t>(3 + n)))) return refuse(StatusOutOfMemory);
      put16(at, static_cast<uint16_t>(n));
      // The page in force is stored with the characters, which lets unpacking convert them if
      // another page is current by then.
      at[2] = static_cast<uint8_t>(g_drawing_code_page);
      if (n) std::memcpy(at + 3, node->value.text, n);
      return StatusOk;
    }
    case kValueChunk: {
      const uint16_t n = node->value.chunk.length;
      if (n > kMaxPackedChunk || (n && !node->value.chunk.data)) return refuse(StatusInvalidInput);
      if (!(at = object->reserve(1 + n))) return refuse(StatusOutOfMemory);
      at[0] = static_cast<uint8_t>(n);
      if (n) std::memcpy(at + 1, node->value.chunk.data, n);
      return StatusOk;
    }
    case kValueHandle: {
      if (!(at = object->reserve(8))) return refuse(StatusOutOfMemory);
      // A node the reader handed out holds the 16 hexadecimal digits; any other its 8 bytes.
      uint8_t digits[16];
      if (hex_digits_of(node, digits)) {
        // Two digits make one byte, the first being the high half: '3' and 'F' give 0x3F.
        for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]);
      } else {
        std::memcpy(at, node->value.handle, 8);
      }
      return StatusOk;
    }
    case kValueOwningStrongId:
    case kValueOwningWeakId:
    case kValueStrongId:
    case kValueWeakId: {
      // The value is read as an AppEntityName. A non-null id is accepted only when app_name_check
      // passes the name, so code that puts an id into a node must tag it with app_name_tag first.
      // A null id needs no tag and is stored as the null handle.
      AppEntityName name;
      std::memcpy(&name, node->value.bytes, sizeof name);
      const ObjectId id = typed_value_id(node);
      if (!id.isNull() && !app_name_check(&name)) return refuse(StatusNotValid);
      if (!(at = object->reserve(8))) return refuse(StatusOutOfMemory);
      store_handle_of(at, id);
      return StatusOk;
    }
    case kValuePoint:
      if (!(at = object->reserve(24))) return refuse(StatusOutOfMemory);
      for (int i = 0; i < 3; ++i) put_real(at + 8 * i, node->value.point[i]);
      return StatusOk;
    default: return refuse(StatusUnpackableValue);
  }
}

// Fills node with a copy of the item at position. The node's previous value is overwritten, not
// freed; on success any text or chunk memory in it is the caller's to free. With raw_handles set a
// handle comes out as its 8 bytes instead of as text.
Status unpack_value_items(const PackedDataImpl* object, TypedValue* node, int32_t position, DatabaseFacade* database,
                          int raw_handles) {
  if (!object || !node) return StatusNullObject;
  const int32_t length = object->length();
  TR_ASSERT(position >= 0 && position <= length);
  if (position == length) return kEndOfItems;
  if (position < 0 || position > length || length - position < 2) return StatusInvalidInput;
  const uint8_t* at = object->bytes() + position;
  const int16_t code = static_cast<int16_t>(get16(at));
  // 55537 is -9999 as a signed 16-bit number, the value codeAt gives for no code. A return before
  // the last assignment leaves it in place.
  node->code = static_cast<int16_t>(55537);  // no group until the value is in place
  std::memset(&node->value, 0, sizeof node->value);
  const int type = group_code_value_type(code);
  const int size = value_size(type, at + 2, length - position - 2);
  if (size == -1) return StatusUnpackableValue;
  if (size < 0) return StatusInvalidInput;
  const uint8_t* v = at + 2;
  switch (type) {
    case kValueNone: break;
    case kValueReal: node->value.real = get_real(v); break;
    case kValueInt32: node->value.int32 = static_cast<int32_t>(get_bits(v, 4)); break;
    case kValueInt16: node->value.int16 = static_cast<int16_t>(get16(v)); break;
    case kValueInt8: node->value.int16 = v[0]; break;
    case kValueText: {
      const size_t n = get16(v);
      const int page = v[2];
      const char* text = reinterpret_cast<const char*>(v + 3);
      size_t shown_length = n;
      const char* shown = text;
      // Conversion is tried only when the stored page is in range and differs from a current page
      // that is not 0; otherwise the stored bytes are used as they are. heap_copy then takes the
      // result, so the node never points into the buffer.
      if (page != g_drawing_code_page && page >= 1 && page <= kMaxCodePage && g_drawing_code_page != 0)
        convert_code_page(g_drawing_code_page, &shown_length, &shown, page, n, text);
      node->value.text = heap_copy(shown, shown_length);
      if (!node->value.text) return StatusOutOfMemory;
      break;
    }
    case kValueChunk: {
      const uint16_t n = v[0];
      // At least one byte is requested, so an empty chunk also gets a pointer and null means only
      // that memory ran out.
      void* bytes = string_heap_alloc(n ? n : 1);
      if (!bytes) return StatusOutOfMemory;
      if (n) std::memcpy(bytes, v + 1, n);
      node->value.chunk.length = n;
      node->value.chunk.data = bytes;
      break;
    }
    case kValueHandle:
      if (raw_handles) {
        std::memcpy(node->value.handle, v, 8);
      } else {
        // Sixteen hexadecimal digits, most significant first, held in the node's own value.
        static const char kDigits[] = "0123456789ABCDEF";
        // Byte 0x3F becomes '3' then 'F'. The 8 bytes fill 16 places, and the zero after them is
        // what hex_digits_of looks for in byte 16.
        for (int i = 0; i < 8; ++i) {
          node->value.bytes[2 * i] = static_cast<uint8_t>(kDigits[v[i] >> 4]);
          node->value.bytes[2 * i + 1] = static_cast<uint8_t>(kDigits[v[i] & 0xF]);
        }
        node->value.bytes[16] = 0;
      }
      break;
    case kValueOwningStrongId:
    case kValueOwningWeakId:
    case kValueStrongId:
    case kValueWeakId: {
      // The object's own database wins over the argument, which serves an object that is in none.
      // A null handle needs neither and gives a null id.
      DatabaseFacade* owner = object->database() ? object->database() : database;
      TR_ASSERT(owner);
      Handle64 handle;
      handle.fromBytes(v);
      ObjectId id;
      if (!handle.isNull()) {
        if (!owner) return StatusNoDatabase;
        const Status found = owner->idFromHandle(&id, 0, handle, 0);
        if (found != StatusOk && found != StatusHandleMismatch) return found;
      }
      AppEntityName name;
      name.id_word = reinterpret_cast<uintptr_t>(id.entry());
      // Tagged so that the node can go back through pack_value_items, which checks the name of a
      // non-null id.
      if (!id.isNull()) app_name_tag(&name);
      std::memcpy(node->value.bytes, &name, sizeof name);
      break;
    }
    case kValuePoint:
      for (int i = 0; i < 3; ++i) node->value.point[i] = get_real(v + 8 * i);
      break;
    default: return StatusUnpackableValue;
  }
  node->code = code;
  return StatusOk;
}

// ---- Filing -------------------------------------------------------------------------------

Status PackedDataImpl::writeBinaryBody(Serializer* filer) {
  if (PersistentObject::writeBinaryBody(filer) != StatusOk) return filer->status();
  filer->writeInt32(length_);
  if (length_ > 0) filer->writeRaw(buffer_, length_);
  if (filer->status() != StatusOk) return filer->status();
  const int kind = filer->kind();
  if (kind == kSerializerKindDrawingFile || kind == kSerializerKindMemory || kind == kSerializerKindIdCollecting) {
    IdList ids;
    Status status = collectReferences(&ids);
    if (status == StatusOk) status = filer->mergeIdList(&ids);
    if (status != StatusOk) return filer->setStatus(status);
  }
  return filer->status();
}

// Reads what writeBinaryBody wrote. The items are not checked here; a bad one shows when it is
// walked or unpacked. Any failure after the old content is dropped leaves the object empty rather
// than half read.
Status PackedDataImpl::readBinaryBody(Serializer* filer) {
  if (PersistentObject::readBinaryBody(filer) != StatusOk) return filer->status();
  empty();
  int32_t length = 0;
  if (filer->readInt32(&length) != StatusOk) return filer->status();
  if (length < 0) return filer->setStatus(StatusInvalidInput);
  if (length == 0) return filer->status();
  // The length comes from outside: a serializer that holds its bytes in memory must hold them
  // all; any other is read in pieces, so that no allocation runs ahead of the input.
  int32_t ahead = 0;
  if (filer->bytesAhead(&ahead) && ahead < length) return filer->setStatus(StatusInvalidInput);
  int32_t read = 0;
  while (read < length) {
    // A length of 150000 is read as 65536, 65536 and 18928 bytes, with the buffer grown before
    // each piece. capacity_ ends equal to length_, so there is no slack to shrink afterwards.
    const int32_t piece = length - read < kReadPiece ? length - read : kReadPiece;
    const int32_t size = read + piece;
    auto* grown = static_cast<uint8_t*>(mem_realloc(buffer_, static_cast<size_t>(size)));
    if (!grown) {
      empty();
      return filer->setStatus(StatusOutOfMemory);
    }
    buffer_ = grown;
    capacity_ = size;
    if (filer->readRaw(buffer_ + read, piece) != StatusOk) {
      empty();
      return filer->status();
    }
    read = size;
    length_ = size;
  }
  return filer->status();
}

// Unlike the binary form, this one needs readable items: the first that cannot be unpacked ends
// the writing with its status.
Status PackedDataImpl::writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) {
  if (writeObjectHeaderTagged(this, filer) != StatusOk) return filer->status();
  filer->writeText(kCodeSubclassMarker, kPackedDataSubclassMarker);
  for (int32_t at = 0; at < length_;) {
    TypedValue node{};
    Status status = unpack_value_items(this, &node, at, database(), 1);
    if (status != StatusOk) return status;
    filer->writeItem(&node);
    // Unpacking allocates text and chunks anew for each item, so they are released before the next
    // round overwrites the node.
    free_group_value(&node);
    status = nextPosition(&at);
    if (status == kEndOfItems) break;
    if (status != StatusOk) return status;
  }
  if (filer->status() != StatusOk) return filer->status();
  return write_tagged_extended_data(this, filer, flag, applications);
}

// Items are appended until a pair comes that begins something else or that the packer refuses.
// That pair is pushed back for the next reader, and a refusal alone does not set the filer's
// status, so the items already packed are kept.
Status PackedDataImpl::readTagged(TaggedSerializer* filer) {
  read_tagged_extended_data(this, filer, 0);
  readObjectHeaderTagged(this, filer);
  if (filer->status() != StatusOk) return filer->status();
  if (!filer->expectSubclassMarker(kPackedDataSubclassMarker)) return filer->status();
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // The next object, or the object's extended data, ends the items.
    if (pair.code == kCodeRecordName || pair.code == kCodeApplicationName || pair.code == kCodeExtendedDataMarker) {
      filer->pushBack();
      break;
    }
    TypedValue node = pair;
    node.next = nullptr;
    // References read from a file are ids of this database: sealed here as the names the
    // packer takes.
    if (is_reference_type(group_code_value_type(node.code))) {
      AppEntityName name;
      name.id_word = reinterpret_cast<uintptr_t>(typed_value_id(&node).entry());
      if (name.id_word) app_name_tag(&name);
      std::memcpy(node.value.bytes, &name, sizeof name);
    }
    if (pack_value_items(this, &node) != StatusOk) {
      filer->pushBack();
      break;
    }
  }
  shrink();
  if (filer->status() != StatusOk) return filer->status();
  return read_tagged_extended_data(this, filer, 1);
}

// Adds each reference that names an object to ids, together with its kind. Without a database the
// handles cannot be resolved, so nothing is added and the result is still StatusOk.
Status PackedDataImpl::collectReferences(IdList* ids) const {
  DatabaseFacade* own = database();
  if (!own) return StatusOk;
  for (int32_t at = 0; at + 2 <= length_;) {
    const int type = group_code_value_type(static_cast<int16_t>(get16(buffer_ + at)));
    // An item of no value type, or one that runs past the buffer, ends the walk.
    if (value_size(type, buffer_ + at + 2, length_ - at - 2) < 0) return StatusOk;
    if (is_reference_type(type)) {
      const ObjectId id = id_of_handle_bytes(own, buffer_ + at + 2);
      if (!id.isNull() && names_object(id)) {
        const Status status = ids->add(id, reference_kind(type));
        if (status != StatusOk) return status;
      }
    }
    // A damaged or unreadable item ends the walk: what follows it cannot be found, and the
    // bytes are still filed as they are.
    if (nextPosition(&at) != StatusOk) break;
  }
  return StatusOk;
}

// Rewrites the handles in place: old and new both take 8 bytes, so item positions stay valid and
// the buffer does not grow. Old handles are looked up in the map's source database, which may
// differ from this object's own.
Status PackedDataImpl::translateReferences(const IdMapFacade* map) {
  if (!map) return StatusNullObject;
  DatabaseFacade* own = database();
  DatabaseFacade* source = nullptr;
  if (!own) return StatusOk;
  const Status found = map->sourceDatabase(&source);
  if (found == StatusNullId || !source) return StatusOk;
  if (found != StatusOk) return found;
  // An unmapped reference survives only within one database, and only if the map does not drop it.
  // In another database the same handle could name an unrelated object.
  const bool keep_unmapped = own == source && !map->dropsUnmappedIds();
  for (int32_t at = 0; at + 2 <= length_;) {
    const int type = group_code_value_type(static_cast<int16_t>(get16(buffer_ + at)));
    // An item of no value type, or one that runs past the buffer, ends the walk.
    if (value_size(type, buffer_ + at + 2, length_ - at - 2) < 0) return StatusOk;
    if (is_reference_type(type)) {
      uint8_t* bytes = buffer_ + at + 2;
      const ObjectId id = id_of_handle_bytes(source, bytes);
      ObjectId mapped;
      if (!id.isNull()) {
        IdPair pair(id, kNullId, 0, 0, 0);
        if (map->lookup(&pair))
          mapped = pair.value;
        else if (keep_unmapped)
          mapped = id;
      }
      // mapped is still null when the handle was not found in the source, or when its id is
      // unmapped and not kept; the null handle then replaces the old one.
      store_handle_of(bytes, mapped);
    }
    // A damaged or unreadable item ends the walk: what follows it cannot be found, and the
    // bytes are still filed as they are.
    if (nextPosition(&at) != StatusOk) break;
  }
  return StatusOk;
}

Status PackedDataImpl::translateHeldReferences(const IdMapFacade* map) { return translateReferences(map); }

// ---- The reader ---------------------------------------------------------------------------

RuntimeClass* PackedValueReader::isA() const { return packed_value_reader_class_desc(); }

Status PackedValueReader::next() {
  if (done()) return kEndOfItems;
  return object_->nextPosition(&position_);
}

// Leaves position_ alone, so the same item can be read repeatedly; next() is what moves on.
Status PackedValueReader::item(TypedValue* out, DatabaseFacade* database) const {
  if (done()) return kEndOfItems;
  return unpack_value_items(object_, out, position_, database);
}

// ---- Classes ------------------------------------------------------------------------------

ClassDescriptor* packed_data_class_desc() {
  // The static makes registration happen once, on the first call. This class is registered with a
  // factory, unlike the three below, which pass null for it.
  static ClassDescriptor* cls = register_runtime_class("PackedDataFacade", "DbObjectFacade", 0,
                                                       create_packed_data_facade, "PACKED_DATA", "PackedData");
  return cls;
}

ClassDescriptor* packed_data_impl_class_desc() {
  static ClassDescriptor* cls = register_runtime_class("PackedDataImpl", "RuntimeObject", 0, nullptr, nullptr, nullptr);
  return cls;
}

ClassDescriptor* packed_value_item_class_desc() {
  static ClassDescriptor* cls = register_runtime_class("PackedValueItem", "RuntimeObject", 0, nullptr, nullptr, nullptr);
  return cls;
}

ClassDescriptor* packed_value_reader_class_desc() {
  static ClassDescriptor* cls =
      register_runtime_class("PackedValueReader", "RuntimeObject", 0, nullptr, nullptr, nullptr);
  return cls;
}

void register_packed_data_classes() {
  packed_data_class_desc();
  packed_data_impl_class_desc();
  packed_value_item_class_desc();
  packed_value_reader_class_desc();
  // Comes last, when the four classes above are already registered.
  resolve_runtime_classes();
}

}  // namespace tracery
