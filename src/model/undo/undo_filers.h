#pragma once
// The undo filers: where the before-images of one database object collect while it is open, and
// the object record they become in the core's undo journal when it is closed.
//
// UndoRecorder is the binary filer: a memory serializer (kind 2) that holds the object's undo
// stream, which the modification layer of the persistent object writes and replays.
// TaggedUndoFiler, a tagged serializer, collects (group code, value) pairs as a list of typed
// value nodes instead.
//
// Object record in the journal, after the journal's own 16-bit tag (the filer's tag):
//   object id   8 bytes   the id entry's address: the journal lives only as long as the
//                         process, and on a 64-bit host an address does not fit 4 bytes
//   form        1 byte    1 binary image, 0 tagged list
//   length      4 bytes   binary: byte count of the image; tagged: the number of items
//   data                  binary: the image; tagged: per item a 16-bit group code and the value
// All numbers little-endian, written field by field.
#include <cstdint>

#include "store/growable_array.h"
#include "serialization/memory_serializer.h"
#include "platform/object_id.h"
#include "store/status.h"
#include "serialization/tagged_serializer.h"

namespace tracery {

struct Stream;
struct TypedValue;
class Handle64;

// The journal tag of an object record, and the kind word of a recorder made without a kind.
inline constexpr uint16_t kUndoObjectTag = 0xE002;
inline constexpr int kSerializerKindUndo = 2;
// Record forms.
inline constexpr uint8_t kUndoFormTagged = 0;
inline constexpr uint8_t kUndoFormBinary = 1;

// ---- Binary filer -------------------------------------------------------------------------

class UndoRecorder : public MemorySerializer {
 public:
  static constexpr int kMarkGrowth = 8;

  // The kind word is 0xE002 unless a kind is given.
  UndoRecorder();
  explicit UndoRecorder(uint32_t kind);
  ~UndoRecorder() override;

  int kind() const override { return kSerializerKindUndo; }

  // A 16-bit length and the bytes themselves: the stream outlives the caller's data, so the
  // chunk is copied, not referenced. The read allocates the block from the module heap (53,
  // sticky, when it cannot, or on any short read); the write gives 53 on a short write.
  Status readBytes(ByteBlock* block) override;
  Status writeBytes(const ByteBlock* block) override;
  using MemorySerializer::readBytes;
  using MemorySerializer::writeBytes;

  // The kind word: the undo kind in its low half.
  uint32_t tagWord() const { return kind_word_; }
  void set_tag_word(uint32_t value) { kind_word_ = value; }
  void or_tag_word(uint32_t bits) { kind_word_ |= bits; }
  uint16_t undoKind() const { return static_cast<uint16_t>(kind_word_); }

  // Start of the last record written.
  int32_t recordStart() const { return record_start_; }
  void setRecordStart(int32_t position) { record_start_ = position; }
  // The id entry whose object the records belong to.
  IdEntry* entry() const { return entry_; }
  void setEntry(IdEntry* entry) { entry_ = entry; }
  // Positions pushed by write opens of transaction-held objects; replay stops at the last one.
  PointerArray& transactionMarks() { return marks_; }
  // Position of a second full image of the same open; 0 until there is one.
  int32_t secondFullImage() const { return second_full_image_; }
  void setSecondFullImage(int32_t position) { second_full_image_ = position; }

  // Appends the stream to the undo journal as the object record of id, then empties the
  // buffer. The filer's status when it is not 0; 0 without writing (the stream kept) while the
  // journal does not record; 53 on a short write.
  Status journal_append_object(ObjectId id);
  // Replaces the stream with one read from the journal: a 32-bit length and that many bytes;
  // the position is left at the start. 53 on a short read, 6 when the buffer cannot grow.
  Status load_from(Stream* stream);
  // Clears the record start, sets the kind and empties the stream.
  using MemorySerializer::reset;
  Status reset(uint32_t kind);

 private:
  uint32_t kind_word_;
  int32_t record_start_ = 0;
  IdEntry* entry_ = nullptr;
  PointerArray marks_;
  int32_t second_full_image_ = 0;
};

// The journal append of a recorder (15 for a null recorder).
Status journal_append_object(UndoRecorder* recorder, ObjectId id);

// Reads the head of an object record from the journal stream, after the journal's tag: the
// object id and the form byte. 53 on a short read.
Status read_undo_record_head(Stream* stream, ObjectId* id, uint8_t* form);

// ---- Tagged filer -------------------------------------------------------------------------
// A tagged serializer that keeps what an object's tagged writer files as a list of typed value
// nodes: every write records one node in front of the list, readPair takes the first node
// again. The writes of one object are made inside begin_group / end_group, so that they come
// back in the order they were written. Values travel by their group code's value type; ids
// (the reference codes) travel as the id entry's address, as the journal lives only as long
// as the process.

class TaggedUndoFiler : public ContextTaggedSerializer {
 public:
  TaggedUndoFiler() : TaggedUndoFiler(kUndoObjectTag) {}
  explicit TaggedUndoFiler(uint16_t tag);
  // Frees every node; the status is cleared.
  ~TaggedUndoFiler() override;

  // The sticky status: 0, 6 when a node or a copy could not be had, 53 for a record that
  // could not be written or read.
  Status status() const override { return status_; }
  int kind() const override { return kSerializerKindUndo; }
  void clear_status() { status_ = StatusOk; }
  uint16_t tag() const { return tag_; }
  void set_tag_word(uint16_t value) { tag_ = value; }
  void or_tag_word(uint16_t bits) { tag_ = static_cast<uint16_t>(tag_ | bits); }

  // Each records one node with the group code and the value in front of the list: 0, the
  // sticky status, or 6 when no node can be had. Texts and chunks are copied.
  Status push_int8(int16_t code, int8_t value);
  Status push_int16(int16_t code, int16_t value);
  // A 32-bit value under a code whose values are not 32 bits is an assertion; it is recorded.
  Status push_int32(int16_t code, int32_t value);
  Status push_words(int16_t code, int32_t first, int32_t second);
  Status push_real(int16_t code, double value);
  // A null text is an assertion and records nothing (3).
  Status push_text(int16_t code, const char* text);
  Status push_chunk(int16_t code, const void* data, uint16_t length);
  Status push_handle(int16_t code, const Handle64& handle);
  Status push_id(int16_t code, ObjectId id);
  Status push_point3(int16_t code, const double* xyz);
  // Stored as a 3D point with z 0.
  Status push_point2(int16_t code, const double* xy);
  // A copy of the chain (in its order) becomes the list of the current group, replacing what
  // the group recorded; 6 when the chain cannot be copied whole.
  Status push_chain(const TypedValue* first);

  // Moves the first node's code and value into *out (the caller then owns its text or chunk)
  // and frees the node; 53 when the list is empty.
  Status pop(TypedValue* out);

  // Nesting: the nodes recorded inside a group come out, at its end, in the order they were
  // recorded, ahead of what was recorded before the outermost group began.
  void begin_group();
  void end_group();
  void end_all();

  // Writes the list as one object record of id into the undo journal and frees the nodes.
  // 0 without writing while the journal does not record; 53 on a short write or for a group
  // code without a value type (then nothing is written at all).
  Status flush_to_journal(ObjectId id);
  // Reads the items of an object record (after its id and form byte) into the list, in the
  // order they were written and ahead of what is recorded: 53 on a short read or a code
  // without a value type, 6 when a text or chunk cannot be allocated.
  Status read_from_journal(Stream* stream);

  const TypedValue* head() const { return head_; }
  int32_t itemCount() const { return count_; }
  int nesting() const { return nesting_; }

  // ---- The tagged serializer ----
  // Writers record through the pushes; the integer writers store the value in the width of
  // the code's value type. Reals and points ignore the precision.
  TR_TAGGED_WRITER_OVERRIDES
  // Undo restores every field: defaults are filed too.
  int fileEveryValue() const override { return 1; }
  // Takes the first node as the current pair and copies it into *out (which may be null); the
  // current pair's text or chunk stays the filer's until the next readPair. 40 at the end of
  // the list (the out code is then -9999), or the sticky status.
  Status readPair(TypedValue* out) override;
  // The current pair goes back in front of the list, to be read again; 53 without one.
  Status pushBack() override;
  const char* currentText() const override;

 private:
  Status prepend(int16_t code, TypedValue** out);
  Status pushInteger(int16_t code, int32_t value);
  void freeList(TypedValue* first);

  uint16_t tag_;
  TypedValue* head_ = nullptr;
  TypedValue* saved_head_ = nullptr;
  TypedValue* current_ = nullptr;  // the pair readPair delivered last
  int nesting_ = 0;
  int32_t count_ = 0;
  Status status_ = StatusOk;
};

// The journal form of a value type: the bytes the journal holds for one value (texts, chunks
// and handles carry their own length and answer -1; types the record cannot hold answer 0).
int undo_value_journal_size(int value_type);

}  // namespace tracery
