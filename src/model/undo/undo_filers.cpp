/*
 * Keeps the before-images of one object in memory and moves them to and from the undo journal in
 * two forms. The binary recorder holds one byte stream and appends it as a single image; the
 * tagged filer holds a linked list of typed nodes and writes them item by item. Both put the same
 * head in front, so a reader takes the journal's tag, calls read_undo_record_head, and lets the
 * form byte choose between load_from and read_from_journal. In the tagged filer most calls do
 * nothing once the status is set, and grouped writes must be closed before they are flushed.
 */
#include "model/undo/undo_filers.h"

#include <algorithm>
#include <cstring>

#include "store/handle64.h"
#include "store/interface_strings.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "model/undo/undo_journal.h"
#include "foundation/base_services.h"
#include "store/module_memory.h"
#include "platform/runtime_objects.h"
#include "serialization/group_codes.h"

namespace tracery {

namespace {

// ---- Little-endian transfers on the journal stream ------------------------------------------

bool put_bytes(Stream* stream, const void* data, size_t n) {
  // The test for zero comes first so that an empty chunk, whose data pointer is null, counts as
  // written without reaching the stream.
  return n == 0 || write_records(data, 1, n, stream) == n;
}

template <class T>
bool put_le(Stream* stream, T value) {
  uint8_t bytes[sizeof(T)];
  // The lowest byte goes first whatever the host's byte order: the 16-bit value 0xE002 becomes the
  // bytes 02 E0.
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  return put_bytes(stream, bytes, sizeof bytes);
}

bool get_bytes(Stream* stream, void* data, size_t n) { return n == 0 || read_records(data, 1, n, stream) == n; }

template <class T>
bool get_le(Stream* stream, T* out) {
  uint8_t bytes[sizeof(T)];
  // On a short read *out keeps its old value, so callers must look at the result before they use
  // it.
  if (!get_bytes(stream, bytes, sizeof bytes)) return false;
  uint64_t value = 0;
  // Runs from the last byte to the first, the reverse of put_le: 02 E0 gives 0xE0, then 0xE0 << 8
  // | 0x02 = 0xE002.
  for (size_t i = sizeof(T); i-- > 0;) value = (value << 8) | bytes[i];
  *out = static_cast<T>(value);
  return true;
}

bool put_double(Stream* stream, double value) {
  uint64_t bits = 0;
  // Copies the bit pattern instead of converting the number, so the value read back is bit for bit
  // the one recorded.
  std::memcpy(&bits, &value, sizeof bits);
  return put_le(stream, bits);
}

bool get_double(Stream* stream, double* out) {
  uint64_t bits = 0;
  if (!get_le(stream, &bits)) return false;
  std::memcpy(out, &bits, sizeof bits);
  return true;
}

bool put_id(Stream* stream, ObjectId id) {
  return put_le(stream, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id.entry())));
}

// The head of an object record: the id, the form byte and the length or count.
bool put_record_head(Stream* stream, ObjectId id, uint8_t form, uint32_t length) {
  return put_id(stream, id) && put_le(stream, form) && put_le(stream, length);
}

// The longest text (with its terminating zero) that a journal record may carry; a longer length
// comes only from a damaged journal.
constexpr uint32_t kLargestJournalText = 1u << 24;

}  // namespace

// These answers must agree with write_value and read_value, which handle the same set of types.
// journal_holds_type tests for "not 0", so -1 still means a type that can be recorded, while a
// type that falls to the default is turned away both when flushing and when reading.
int undo_value_journal_size(int value_type) {
  switch (value_type) {
    case kValueReal: return 8;
    case kValueInt32: return 4;
    case kValueInt16: return 2;
    case kValueInt8: return 1;
    case kValueText:
    case kValueChunk:
    case kValueHandle: return -1;
    case kValueOwningStrongId:
    case kValueOwningWeakId:
    case kValueStrongId:
    case kValueWeakId: return 8;
    case kValuePoint: return 24;
    default: return 0;
  }
}

// ---- Binary filer -------------------------------------------------------------------------

UndoRecorder::UndoRecorder() : UndoRecorder(kUndoObjectTag) {}

UndoRecorder::UndoRecorder(uint32_t kind) : kind_word_(kind), marks_(0, kMarkGrowth) {}

UndoRecorder::~UndoRecorder() = default;

Status UndoRecorder::readBytes(ByteBlock* block) {
  if (status() != StatusOk) return refuse();
  if (!block) {
    report_assertion("block", __FILE__, __LINE__);
    return refuse();
  }
  // Emptied before the first read, so that every later failure leaves the caller with length 0 and
  // null data and nothing to free.
  block->length = 0;
  block->data = nullptr;
  uint16_t length = 0;
  if (buffer().get2(&length) != StatusOk) return refuse();
  if (length == 0) return StatusOk;
  void* data = module_alloc(length);
  if (!data) return refuse();
  if (buffer().getBytes(data, length) != StatusOk) {
    module_free(data);
    return refuse();
  }
  // The block is filled in after all bytes have arrived. From here the caller owns the memory; the
  // recorder keeps no pointer to it.
  block->length = length;
  block->data = data;
  return StatusOk;
}

Status UndoRecorder::writeBytes(const ByteBlock* block) {
  if (status() != StatusOk) return refuse();
  // Null data is accepted together with length 0, which writes just the two length bytes;
  // readBytes turns those back into an empty block.
  if (!block || (block->length > 0 && !block->data)) {
    report_assertion("block && (block->length == 0 || block->data)", __FILE__, __LINE__);
    return refuse();
  }
  Status status = buffer().put2(block->length);
  if (status == StatusOk) status = buffer().putBytes(block->data, block->length);
  return settle(status);
}

Status UndoRecorder::journal_append_object(ObjectId id) {
  if (status() != StatusOk) return status();
  // Writing pending marks or the record's tag can meet a full disk before the record is
  // begun: undo is then off and this record was not written, which is a failure, not a
  // journal that does not record.
  const int failed_before = undo_journal_write_failed();
  // Tells two reasons for an unwritten record apart by comparing the failure flag with its value
  // on entry. Flag 0 before and set now means this call ran into the error and gives 53; a flag
  // that was already set, or is still 0, means the journal was not recording and gives 0.
  const auto not_begun = [&]() {
    return !failed_before && undo_journal_write_failed() ? setStatus(StatusStreamError) : StatusOk;
  };
  // One record: tag and head, then the image straight from the buffer (the journal adds the
  // back pointer).
  constexpr size_t kHeadSize = 2 + 8 + 1 + 4;
  // The bytes written; never more than the buffer holds (a reset forgets the data but not the
  // end of the last write).
  const int32_t image = std::max<int32_t>(0, std::min(buffer().length(), buffer().dataEnd()));
  // Fifteen bytes: the tag at 0 to 1, the id entry at 2 to 9, the form at 10 and the length at 11
  // to 14. From offset 2 on, this must match put_record_head, because the same reader takes the
  // heads of both forms.
  uint8_t head[kHeadSize];
  const auto entry = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id.entry()));
  const auto length = static_cast<uint32_t>(image);
  size_t at = 0;
  // The tag is the fixed object tag, not the recorder's kind word, which may have been changed
  // through set_tag_word or or_tag_word.
  for (int i = 0; i < 2; ++i) head[at++] = static_cast<uint8_t>(kUndoObjectTag >> (8 * i));
  for (int i = 0; i < 8; ++i) head[at++] = static_cast<uint8_t>(entry >> (8 * i));
  head[at++] = kUndoFormBinary;
  for (int i = 0; i < 4; ++i) head[at++] = static_cast<uint8_t>(length >> (8 * i));
  // The result has three cases: 0 when no record was begun, negative when the write failed,
  // positive when the record is complete.
  const int written = append_undo_record_pieces(head, sizeof head, buffer().data(), length);
  if (written == 0) return not_begun();
  if (written < 0) return setStatus(StatusStreamError);
  // Reached after a complete write alone, so a stream that was not recorded is still in the buffer
  // when the call returns.
  buffer().reset();
  return status();
}

Status UndoRecorder::load_from(Stream* stream) {
  if (!stream) {
    report_assertion("stream", __FILE__, __LINE__);
    return setStatus(StatusStreamError);
  }
  // The old stream goes before the load, so after a failed load the earlier contents are not
  // available either.
  buffer().reset();
  const Status loaded = buffer().loadBlock(stream);
  // Out of memory keeps its own code; every other load failure is reported as a stream error.
  if (loaded != StatusOk) return setStatus(loaded == StatusOutOfMemory ? StatusOutOfMemory : StatusStreamError);
  return setStatus(StatusOk);
}

Status UndoRecorder::reset(uint32_t kind) {
  // The start position refers to the stream that is about to be emptied, so it goes back to 0 with
  // it.
  record_start_ = 0;
  kind_word_ = kind;
  return MemorySerializer::reset();
}

Status journal_append_object(UndoRecorder* recorder, ObjectId id) {
  if (!recorder) {
    report_assertion("recorder", __FILE__, __LINE__);
    // Without a recorder there is no sticky status to set, so the error is visible in the return
    // value alone.
    return StatusMissingArgument;
  }
  return recorder->journal_append_object(id);
}

Status read_undo_record_head(Stream* stream, ObjectId* id, uint8_t* form) {
  uint64_t word = 0;
  uint8_t byte = 0;
  // Both fields are read before either output is set, so a short read changes neither. Afterwards
  // the stream stands at the 32-bit length or count, which is where load_from and
  // read_from_journal start.
  if (!stream || !get_le(stream, &word) || !get_le(stream, &byte)) return StatusStreamError;
  if (id) *id = ObjectId(reinterpret_cast<IdEntry*>(static_cast<uintptr_t>(word)));
  if (form) *form = byte;
  return StatusOk;
}

// ---- Tagged filer -------------------------------------------------------------------------

namespace {

// Frees one node with what its value owns by its code's value type.
void free_node(TypedValue* node) {
  // The value has to go first, while the node's code still tells what it owns. The link is then
  // cut so that app_list_free is handed a single node and not the rest of the chain; callers must
  // have saved next beforehand.
  free_group_value(node);
  node->next = nullptr;
  app_list_free(node);
}

// Relinks the nodes in place without allocating, so it cannot fail: C, B, A becomes A, B, C. A
// null chain gives null.
TypedValue* reverse_chain(TypedValue* first) {
  TypedValue* reversed = nullptr;
  while (first) {
    TypedValue* next = first->next;
    first->next = reversed;
    reversed = first;
    first = next;
  }
  return reversed;
}

int chain_length(const TypedValue* first) {
  int n = 0;
  for (; first; first = first->next) ++n;
  return n;
}

// The journal form of one value by its value type.
bool write_value(Stream* stream, int type, const TypedValue& node) {
  switch (type) {
    case kValueReal: return put_double(stream, node.value.real);
    case kValueInt32: return put_le(stream, static_cast<uint32_t>(node.value.int32));
    case kValueInt16: return put_le(stream, static_cast<uint16_t>(node.value.int16));
    // An 8-bit value lives in the 16-bit member and is narrowed here. For example -3 is held as
    // 0xFFFD and written as FD; read_value widens FD through int8_t back to -3.
    case kValueInt8: return put_le(stream, static_cast<uint8_t>(node.value.int16));
    case kValueText: {
      const char* text = node.value.text ? node.value.text : "";
      // The count includes the terminating zero, so "abc" is written as 4 and four bytes. A null
      // text becomes an empty one with count 1, since read_value refuses a count of 0.
      const size_t size = std::strlen(text) + 1;
      return put_le(stream, static_cast<uint32_t>(size)) && put_bytes(stream, text, size);
    }
    case kValueChunk: {
      // A chunk without data is written as length 0 whatever its length field says, so the length
      // in the journal matches the bytes that follow.
      const uint16_t length = node.value.chunk.data ? node.value.chunk.length : 0;
      return put_le(stream, length) && put_bytes(stream, node.value.chunk.data, length);
    }
    case kValueHandle: {
      Handle64 handle;
      handle.fromBytes(node.value.handle);
      uint8_t count = 0;
      uint8_t bytes[Handle64::kByteSize];
      // The handle's short form varies in size, so its byte count goes in front; the reader needs
      // it to find the next item.
      handle.toShortBytes(&count, bytes);
      return put_le(stream, count) && put_bytes(stream, bytes, count);
    }
    case kValueOwningStrongId:
    case kValueOwningWeakId:
    case kValueStrongId:
    case kValueWeakId: return put_id(stream, typed_value_id(&node));
    case kValuePoint:
      return put_double(stream, node.value.point[0]) && put_double(stream, node.value.point[1]) &&
             put_double(stream, node.value.point[2]);
    default: return false;
  }
}

// Reads one value of the type into the node: 0, 53 on a short read or bad form, 6 when a text
// or chunk cannot be had.
Status read_value(Stream* stream, int type, TypedValue* node) {
  switch (type) {
    case kValueReal: return get_double(stream, &node->value.real) ? StatusOk : StatusStreamError;
    case kValueInt32: {
      uint32_t value = 0;
      if (!get_le(stream, &value)) return StatusStreamError;
      node->value.int32 = static_cast<int32_t>(value);
      return StatusOk;
    }
    case kValueInt16: {
      uint16_t value = 0;
      if (!get_le(stream, &value)) return StatusStreamError;
      node->value.int16 = static_cast<int16_t>(value);
      return StatusOk;
    }
    case kValueInt8: {
      uint8_t value = 0;
      if (!get_le(stream, &value)) return StatusStreamError;
      node->value.int16 = static_cast<int8_t>(value);
      return StatusOk;
    }
    case kValueText: {
      uint32_t size = 0;
      // The range is tested before the allocation, so a bad count cannot ask for gigabytes; the
      // limit is 1 << 24 = 16777216 bytes.
      if (!get_le(stream, &size) || size == 0 || size > kLargestJournalText) return StatusStreamError;
      char* text = nullptr;
      if (alloc_interface_string(&text, size) != StatusOk) return StatusOutOfMemory;
      // Attached to the node before the bytes are read: if the read then fails, the text is freed
      // along with the node.
      node->value.text = text;
      if (!get_bytes(stream, text, size)) {
        // The node stays in the list after a short read, so its text is cut to an empty string
        // instead of holding unset bytes.
        text[0] = '\0';
        return StatusStreamError;
      }
      // Forces the end of the string even when the last byte read is not zero; for a text written
      // by write_value this changes nothing.
      text[size - 1] = '\0';
      return StatusOk;
    }
    case kValueChunk: {
      uint16_t length = 0;
      if (!get_le(stream, &length)) return StatusStreamError;
      // An empty chunk allocates nothing and leaves the new node's value as it is.
      if (length == 0) return StatusOk;
      char* data = nullptr;
      if (alloc_interface_string(&data, length) != StatusOk) return StatusOutOfMemory;
      node->value.chunk.data = data;
      node->value.chunk.length = length;
      return get_bytes(stream, data, length) ? StatusOk : StatusStreamError;
    }
    case kValueHandle: {
      uint8_t count = 0;
      uint8_t bytes[Handle64::kByteSize] = {};
      // The count is checked against the array's size before the bytes are read into it; a larger
      // one would run past the end of bytes.
      if (!get_le(stream, &count) || count > Handle64::kByteSize || !get_bytes(stream, bytes, count))
        return StatusStreamError;
      Handle64 handle;
      handle.fromShortBytes(count, bytes);
      handle.toBytes(node->value.handle);
      return StatusOk;
    }
    case kValueOwningStrongId:
    case kValueOwningWeakId:
    case kValueStrongId:
    case kValueWeakId: {
      uint64_t word = 0;
      if (!get_le(stream, &word)) return StatusStreamError;
      set_typed_value_id(node, ObjectId(reinterpret_cast<IdEntry*>(static_cast<uintptr_t>(word))));
      return StatusOk;
    }
    case kValuePoint:
      return get_double(stream, &node->value.point[0]) && get_double(stream, &node->value.point[1]) &&
                     get_double(stream, &node->value.point[2])
                 ? StatusOk
                 : StatusStreamError;
    default: return StatusStreamError;
  }
}

// The value types the journal record carries.
bool journal_holds_type(int type) { return undo_value_journal_size(type) != 0; }

}  // namespace

TaggedUndoFiler::TaggedUndoFiler(uint16_t tag) : tag_(tag) {}

// The three lists share no nodes: readPair unlinks the current pair from head_, and begin_group
// moves the earlier nodes to saved_head_. Each must therefore be freed by itself.
TaggedUndoFiler::~TaggedUndoFiler() {
  freeList(head_);
  freeList(saved_head_);
  freeList(current_);
  head_ = saved_head_ = current_ = nullptr;
  count_ = 0;
  status_ = StatusOk;
}

void TaggedUndoFiler::freeList(TypedValue* first) {
  while (first) {
    // Saved first, because free_node clears the link and releases the node.
    TypedValue* next = first->next;
    free_node(first);
    first = next;
  }
}

Status TaggedUndoFiler::prepend(int16_t code, TypedValue** out) {
  *out = nullptr;
  // This test makes the status sticky for the push methods: after one failure nothing more is
  // recorded until clear_status or another reset of the status, so the list does not continue past
  // a gap.
  if (status_ != StatusOk) return status_;
  TypedValue* node = app_list_node_new(code);
  if (!node) return status_ = StatusOutOfMemory;
  node->next = head_;
  head_ = node;
  // count_ covers head_ and saved_head_ together, but not the current pair. Every method that
  // links or unlinks a node has to keep it so.
  ++count_;
  *out = node;
  return StatusOk;
}

Status TaggedUndoFiler::push_int8(int16_t code, int8_t value) {
  TypedValue* node = nullptr;
  if (prepend(code, &node) == StatusOk) node->value.int16 = value;
  return status_;
}

Status TaggedUndoFiler::push_int16(int16_t code, int16_t value) {
  TypedValue* node = nullptr;
  if (prepend(code, &node) == StatusOk) node->value.int16 = value;
  return status_;
}

Status TaggedUndoFiler::push_int32(int16_t code, int32_t value) {
  // The object filers record their 32-bit values under 32-bit codes; anything else would be
  // written back in another width than it was recorded with.
  if (group_code_value_type(code) != kValueInt32) report_assertion("32-bit value under its code", __FILE__, __LINE__);
  TypedValue* node = nullptr;
  if (prepend(code, &node) == StatusOk) node->value.int32 = value;
  return status_;
}

Status TaggedUndoFiler::push_words(int16_t code, int32_t first, int32_t second) {
  TypedValue* node = nullptr;
  if (prepend(code, &node) == StatusOk) {
    node->value.words[0] = first;
    node->value.words[1] = second;
  }
  return status_;
}

Status TaggedUndoFiler::push_real(int16_t code, double value) {
  TypedValue* node = nullptr;
  if (prepend(code, &node) == StatusOk) node->value.real = value;
  return status_;
}

Status TaggedUndoFiler::push_text(int16_t code, const char* text) {
  if (!text) {
    report_assertion("text", __FILE__, __LINE__);
    // Returned without touching status_, so later pushes still record.
    return StatusInvalidInput;
  }
  if (status_ != StatusOk) return status_;
  char* copy = nullptr;
  // The copy is made before the node, so no node enters the list without its text. If the node
  // cannot be had, the copy still belongs to this method and is released below.
  if (duplicate_interface_string(text, &copy) != StatusOk) return status_ = StatusOutOfMemory;
  TypedValue* node = nullptr;
  if (prepend(code, &node) != StatusOk) {
    free_interface_string(&copy);
    return status_;
  }
  node->value.text = copy;
  return status_;
}

Status TaggedUndoFiler::push_chunk(int16_t code, const void* data, uint16_t length) {
  if (status_ != StatusOk) return status_;
  if (length > 0 && !data) {
    report_assertion("data || length == 0", __FILE__, __LINE__);
    // A length without data is recorded as an empty chunk, so the field still has its node in the
    // list.
    length = 0;
  }
  char* copy = nullptr;
  if (length > 0) {
    if (alloc_interface_string(&copy, length) != StatusOk) return status_ = StatusOutOfMemory;
    std::memcpy(copy, data, length);
  }
  TypedValue* node = nullptr;
  if (prepend(code, &node) != StatusOk) {
    free_interface_string(&copy);
    return status_;
  }
  node->value.chunk.length = length;
  node->value.chunk.data = copy;
  return status_;
}

Status TaggedUndoFiler::push_handle(int16_t code, const Handle64& handle) {
  TypedValue* node = nullptr;
  if (prepend(code, &node) == StatusOk) handle.toBytes(node->value.handle);
  return status_;
}

Status TaggedUndoFiler::push_id(int16_t code, ObjectId id) {
  TypedValue* node = nullptr;
  if (prepend(code, &node) == StatusOk) set_typed_value_id(node, id);
  return status_;
}

Status TaggedUndoFiler::push_point3(int16_t code, const double* xyz) {
  TypedValue* node = nullptr;
  if (prepend(code, &node) == StatusOk) std::memcpy(node->value.point, xyz, 3 * sizeof(double));
  return status_;
}

Status TaggedUndoFiler::push_point2(int16_t code, const double* xy) {
  const double xyz[3] = {xy[0], xy[1], 0.0};
  return push_point3(code, xyz);
}

Status TaggedUndoFiler::push_chain(const TypedValue* first) {
  if (status_ != StatusOk) return status_;
  if (!first) return StatusOk;
  // Copied before the old list is freed, so the chain may even be this filer's own list.
  TypedValue* copy = copy_group_value_list(first);
  const int wanted = chain_length(first);
  const int made = chain_length(copy);
  freeList(head_);
  head_ = copy;
  // Nodes set aside by an open group still count. With 3 nodes in saved_head_ and 2 copied, the
  // count is 5; outside a group saved_head_ is null and adds nothing.
  count_ = made + chain_length(saved_head_);
  // The copy is known to be cut short by comparing lengths. The part that was made stays as the
  // list, and the status marks it as incomplete.
  if (made != wanted) status_ = StatusOutOfMemory;
  return status_;
}

// Works whatever the sticky status is, unlike readPair. Inside a group it sees only nodes recorded
// since the outermost begin_group. With a null out the value is freed together with the node.
Status TaggedUndoFiler::pop(TypedValue* out) {
  if (!head_) return StatusStreamError;
  TypedValue* node = head_;
  head_ = node->next;
  --count_;
  if (out) {
    out->code = node->code;
    out->value = node->value;
    out->next = nullptr;
    // The caller owns the value now: the node goes without it.
    std::memset(&node->value, 0, sizeof node->value);
  }
  free_node(node);
  return StatusOk;
}

void TaggedUndoFiler::begin_group() {
  // Only the outermost group sets the list aside; inner ones just raise the depth, and their nodes
  // join the same list.
  if (nesting_++ == 0) {
    saved_head_ = head_;
    head_ = nullptr;
  }
}

void TaggedUndoFiler::end_group() {
  if (nesting_ <= 0) {
    report_assertion("nesting > 0", __FILE__, __LINE__);
    nesting_ = 0;
    return;
  }
  if (--nesting_ > 0) return;
  // Pushes go in front, so a group that recorded A, B, C holds C, B, A. Reversed and joined to an
  // earlier X it becomes A, B, C, X, which is the order readPair delivers. count_ needs no change,
  // since no node is added or dropped.
  TypedValue* group = reverse_chain(head_);
  if (!group) {
    head_ = saved_head_;
  } else {
    TypedValue* last = group;
    while (last->next) last = last->next;
    last->next = saved_head_;
    head_ = group;
  }
  saved_head_ = nullptr;
}

void TaggedUndoFiler::end_all() {
  TR_ASSERT(nesting_ >= 0);
  while (nesting_ > 0) end_group();
}

Status TaggedUndoFiler::flush_to_journal(ObjectId id) {
  // The record is the whole list: a group still open would leave its nodes out.
  TR_ASSERT(nesting_ == 0);
  // Should execution go on past the assertion, the open groups are joined here, so that the
  // set-aside nodes are part of the record too.
  end_all();
  if (status_ != StatusOk) return status_;
  // A record that the reader cannot take back is not begun at all.
  for (const TypedValue* node = head_; node; node = node->next) {
    if (!journal_holds_type(group_code_value_type(node->code))) return status_ = StatusStreamError;
  }
  Stream* stream = begin_undo_record(tag_);
  // No stream means nothing is being recorded: the nodes stay in the list and the status stays 0.
  if (!stream) return StatusOk;
  // The count precedes the items because read_from_journal loops by it; there is no end mark after
  // the last item.
  const int items = chain_length(head_);
  if (!put_record_head(stream, id, kUndoFormTagged, static_cast<uint32_t>(items))) {
    abandon_undo_record();
    return status_ = StatusStreamError;
  }
  while (head_) {
    TypedValue* node = head_;
    if (!put_le(stream, static_cast<uint16_t>(node->code)) ||
        !write_value(stream, group_code_value_type(node->code), *node)) {
      // A record cut short would be replayed as though it were whole: it is dropped.
      abandon_undo_record();
      return status_ = StatusStreamError;
    }
    // Each node is unlinked and freed once it is written, so memory shrinks as the record grows.
    // If a later item fails, head_ starts at that item and count_ still matches what is left.
    head_ = node->next;
    --count_;
    free_node(node);
  }
  count_ = 0;
  // Closing the record can fail even when every item was written, so its result also goes into the
  // status. The nodes are already freed by then.
  if (end_undo_record() != StatusOk) status_ = StatusStreamError;
  return status_;
}

Status TaggedUndoFiler::read_from_journal(Stream* stream) {
  if (status_ != StatusOk) return status_;
  uint32_t items = 0;
  // The upper limit keeps the number of items within the range of the int that counts them.
  if (!stream || !get_le(stream, &items) || items > 0x7FFFFFFFu) return status_ = StatusStreamError;
  TypedValue* read = nullptr;  // prepended: the last item read comes first
  int made = 0;
  Status status = StatusOk;
  for (uint32_t i = 0; i < items && status == StatusOk; ++i) {
    uint16_t code = 0;
    if (!get_le(stream, &code)) {
      status = StatusStreamError;
      break;
    }
    const int16_t signed_code = static_cast<int16_t>(code);
    const int type = group_code_value_type(signed_code);
    // An unknown type ends the reading, because without its size the start of the next item cannot
    // be found.
    if (!journal_holds_type(type)) {
      status = StatusStreamError;
      break;
    }
    TypedValue* node = app_list_node_new(signed_code);
    if (!node) {
      status = StatusOutOfMemory;
      break;
    }
    // Linked before its value is read, so a node whose value fails halfway is still owned by the
    // list and freed with it.
    node->next = read;
    read = node;
    ++made;
    status = read_value(stream, type, node);
  }
  // Reading order, ahead of anything recorded before.
  TypedValue* ordered = reverse_chain(read);
  // Runs after a failure as well: the items read so far are put in the list, and the status tells
  // the caller that they are not the whole record. Items A, B read ahead of an existing X give A,
  // B, X.
  if (ordered) {
    TypedValue* last = ordered;
    while (last->next) last = last->next;
    last->next = head_;
    head_ = ordered;
  }
  count_ += made;
  return status_ = status;
}

// ---- The tagged serializer ----------------------------------------------------------------

Status TaggedUndoFiler::pushInteger(int16_t code, int32_t value) {
  TypedValue* node = nullptr;
  if (prepend(code, &node) != StatusOk) return status_;
  // The code decides the member, as write_value and read_value will later look at the same one.
  // Under a 16-bit code a value of 70000 would be kept as 70000 - 65536 = 4464.
  if (group_code_value_type(code) == kValueInt32) {
    node->value.int32 = value;
  } else {
    node->value.int16 = static_cast<int16_t>(value);
  }
  return status_;
}

// A null pointer is filed as the null id instead of being skipped, so the field has its place in
// the list when it is read back.
Status TaggedUndoFiler::writeId(int16_t code, const ObjectId* id) { return push_id(code, id ? *id : kNullId); }
Status TaggedUndoFiler::writeInt8(int16_t code, int8_t value) { return pushInteger(code, value); }
Status TaggedUndoFiler::writeText(int16_t code, const char* text) { return push_text(code, text); }

Status TaggedUndoFiler::writeBytes(int16_t code, const ByteBlock* chunk) {
  if (!chunk) return push_chunk(code, nullptr, 0);
  return push_chunk(code, chunk->data, chunk->length);
}

Status TaggedUndoFiler::writeHandle(int16_t code, const Handle64* handle) {
  return push_handle(code, handle ? *handle : Handle64());
}

// Goes through push_int32, not pushInteger: the value is stored in the 32-bit member whatever the
// code, and a code of another width raises the assertion.
Status TaggedUndoFiler::writeInt32(int16_t code, int32_t value) { return push_int32(code, value); }
Status TaggedUndoFiler::writeInt16(int16_t code, int16_t value) { return pushInteger(code, value); }
Status TaggedUndoFiler::writeUint32(int16_t code, uint32_t value) {
  // The cast keeps the bits: 3000000000 is held as -1294967296, and casting back to unsigned gives
  // the first number again.
  return pushInteger(code, static_cast<int32_t>(value));
}
Status TaggedUndoFiler::writeUint16(int16_t code, uint16_t value) { return pushInteger(code, value); }
Status TaggedUndoFiler::writeUint8(int16_t code, uint8_t value) { return pushInteger(code, value); }
Status TaggedUndoFiler::writeBool(int16_t code, int value) { return pushInteger(code, value ? 1 : 0); }
Status TaggedUndoFiler::writeReal(int16_t code, double value, int) { return push_real(code, value); }
Status TaggedUndoFiler::writePoint2d(int16_t code, const double* xy, int) { return push_point2(code, xy); }
Status TaggedUndoFiler::writePoint3d(int16_t code, const double* xyz, int) { return push_point3(code, xyz); }
Status TaggedUndoFiler::writeVector2d(int16_t code, const double* xy, int) {
  return writePoint2d(code, xy, kDefaultPrecision);
}
Status TaggedUndoFiler::writeVector3d(int16_t code, const double* xyz, int) {
  return writePoint3d(code, xyz, kDefaultPrecision);
}
Status TaggedUndoFiler::writeScale3d(int16_t code, const double* xyz, int precision) {
  return writePoint3d(code, xyz, precision);
}

Status TaggedUndoFiler::readPair(TypedValue* out) {
  if (status_ != StatusOk) return status_;
  // The previous pair is freed before the end of the list is tested, so a text from the last pair
  // is gone even when this call returns 40.
  freeList(current_);
  current_ = nullptr;
  if (!head_) {
    if (out) out->code = kCodeNoPair;
    return StatusEndOfList;
  }
  current_ = head_;
  head_ = current_->next;
  current_->next = nullptr;
  --count_;
  if (out) {
    out->code = current_->code;
    // A plain copy that shares the text or chunk pointer with current_. Callers must not free it;
    // pop is the call that hands ownership over.
    out->value = current_->value;
    out->next = nullptr;
  }
  return StatusOk;
}

Status TaggedUndoFiler::pushBack() {
  if (status_ != StatusOk) return status_;
  if (!current_) {
    report_assertion("current pair", __FILE__, __LINE__);
    return StatusStreamError;
  }
  current_->next = head_;
  head_ = current_;
  // Cleared so that the node has one owner again. A second pushBack without a readPair in between
  // finds no current pair and returns 53, which is not made sticky.
  current_ = nullptr;
  ++count_;
  return StatusOk;
}

const char* TaggedUndoFiler::currentText() const {
  // The type is tested before the text member is read, since for other types the value holds
  // something else. The pointer belongs to the current pair.
  if (!current_ || group_code_value_type(current_->code) != kValueText) return nullptr;
  return current_->value.text;
}

}  // namespace tracery
