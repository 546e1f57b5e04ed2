#pragma once
// StreamSerializer: the serializer of the drawing file. Values go to or come from the stream
// little-endian and without padding or tags; while the filing context's check value runs it
// covers every byte moved, exactly as the bytes lie in the stream (a read adds them after
// reading, a write before writing). It never closes its stream.
//
// The serializer keeps its own buffer of the stream (taken at first use; kBufferSize bytes from
// the first write on, kReadBufferSize while it has only read):
// written values collect there and reach the stream in large writes, reads take their bytes from
// a read-ahead; a transfer of 16384 bytes or more goes to or from the stream directly. While the
// check value runs, the values moved through the buffer are added to it later, over the buffered
// run at once (before any other byte is added, the buffer changes or the value is asked for:
// the value is the same as byte by byte). Reads are made at their places in the file, past the
// stream and without moving it (one call a read-ahead, none for a seek): a seek only notes the
// place. While it has only read, a read-ahead left by a seek elsewhere is kept, with the one
// kept before it, so that a reader going back to a part of the file read a moment ago (the
// file's head, its end) finds it in memory; the file's size asked by a seek from the end is kept with them. Both are let go at
// the first write and when the stream is handed back. The stream is brought up to date - pending
// bytes written, the stream put at the serializer's position - by flush, stream and setStream,
// and by a seek that follows no read (a seek after reads only notes its place); tell writes the
// pending bytes. Whoever uses or changes the stream itself while the serializer lives calls flush,
// stream or setStream first. The destructor writes the pending bytes
// and leaves the stream where it is. The first write after a read, a seek or a flush goes to the
// stream at once, so a stream that takes no writes fails that write. Without the memory for the
// buffer every transfer goes to the stream directly, as the same bytes.
//
// Bytes on the stream:
//   references (all four kinds)  4  the handle of the id, through the 32-bit unsigned transfer
//   int8, uint8                  1
//   int16, uint16                2
//   int32, uint32                4
//   bool                         4  the 32-bit flag exactly as given
//   real                         8  the IEEE double
//   point 2d / 3d               16 / 24  x, y[, z]; vectors and scales as points
//   string    a 16-bit length L = text length + 1 (through writeInt16), then the text and its zero
//   bytes     the block's 16-bit length n (through writeInt16), then the n bytes
//   handle    a count byte c (through writeInt8, 0..8), then the c significant bytes, most
//             significant first
//   raw       exactly the given bytes, moved in pieces of at most 16384 bytes
//
// A reference is kept as its handle because an id is an address of this process run and the
// stream outlives it: the write takes the handle of the id's entry (the null id gives 0; a handle
// above 32 bits cannot be filed and fails with 3), the read finds the entry of the handle in the
// id table given with setIdTable (0 gives the null id; a handle the table does not hold reads as
// the null id, as a reference to an object that is gone).
//
// Failures: a short read or write stores 53 and every later value transfer answers it at once
// until clearStatus (a write the buffer took fails, if it does, when the buffer goes to the
// stream: at that flush). The raw transfers are the one exception: they move their bytes even
// while a status is held and answer the held status unless they fail themselves. A text or block
// that cannot be allocated answers 6 without holding it. seek and tell do not consult the held
// status, and change it only when pending bytes cannot be written; a failed seek answers 53.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/base_services.h"
#include "platform/file_streams.h"
#include "serialization/serializer.h"

namespace tracery {

class HandleTable;

// A real in the serializer's buffer, at any byte offset.
typedef double BufferedReal __attribute__((aligned(1)));

class StreamSerializer : public Serializer {
 public:
  // Longest piece of a raw transfer.
  static constexpr int32_t kRawPieceSize = 0x4000;

  StreamSerializer() : checkContext_(Serializer::filingContext()) { takeCheckContext(); }
  explicit StreamSerializer(Stream* stream) : stream_(stream), checkContext_(Serializer::filingContext()) {
    takeCheckContext();
  }
  StreamSerializer(const StreamSerializer&) = delete;
  StreamSerializer& operator=(const StreamSerializer&) = delete;
  // Writes the pending bytes; a read-ahead is not given back (the stream may be closed).
  ~StreamSerializer() override;

  RuntimeClass* isA() const override;

  Status status() const override { return status_; }
  // This serializer reads from its own buffer, never on the base's read road: through its own
  // type the reals skip the road test.
  Status readReal(double* value) { return readRealGeneral(value); }
  int kind() const override { return kSerializerKindDrawingFile; }
  Status setStatus(Status status) override { return hold(status); }

  Status readOwningStrongRefGeneral(ObjectId* id) override { return readId(id); }
  Status writeOwningStrongRef(const ObjectId* id) override { return writeId(id); }
  Status readOwningWeakRefGeneral(ObjectId* id) override { return readId(id); }
  Status writeOwningWeakRef(const ObjectId* id) override { return writeId(id); }
  Status readStrongRefGeneral(ObjectId* id) override { return readId(id); }
  Status writeStrongRef(const ObjectId* id) override { return writeId(id); }
  Status readWeakRefGeneral(ObjectId* id) override { return readId(id); }
  Status writeWeakRef(const ObjectId* id) override { return writeId(id); }

  Status readInt8General(int8_t* value) override;
  Status writeInt8(int8_t value) override;
  // The read allocates L bytes from the module heap; the text is always terminated. A stored
  // length below 1 is malformed (53). A null text is written as the empty text; a text of 32767
  // characters or more is refused with 3 and nothing is written.
  Status readString(char** text) override;
  Status writeString(const char* text) override;
  // The read allocates the data from the module heap (none for an empty block). A block with a
  // length but no data is refused with 3.
  Status readBytes(ByteBlock* block) override;
  Status writeBytes(const ByteBlock* block) override;
  using Serializer::readBytes;
  using Serializer::writeBytes;
  // A stored count above 8 is malformed (53); nothing beyond 8 bytes is read.
  Status readHandle(Handle64* handle) override;
  Status writeHandle(const Handle64* handle) override;
  Status readInt32General(int32_t* value) override;
  Status writeInt32(int32_t value) override;
  Status readInt16General(int16_t* value) override;
  Status writeInt16(int16_t value) override;
  Status readUint32General(uint32_t* value) override;
  Status writeUint32(uint32_t value) override;
  Status readUint16General(uint16_t* value) override;
  Status writeUint16(uint16_t value) override;
  Status readUint8General(uint8_t* value) override;
  Status writeUint8(uint8_t value) override;
  Status readBoolGeneral(int* value) override;
  Status writeBool(int value) override;
  // Reals are the most frequent values of a filing: the common case (no held status, the bytes
  // in the buffer) runs inline, the rest as every other value. The buffer position is a pointer
  // and the room each direction may use is one limit (closed, at the buffer's start, while a
  // status is held or the buffer is idle or moves the other way), so that a real costs one test
  // of the room. The bytes a real moves join the buffered run the check value takes later
  // (settleCheck), so the road has no test for it. The real is moved as a real at any alignment
  // (BufferedReal), not as bytes: a byte copy could change any field of the serializer for all
  // the compiler knows, so that a run of transfers would read the position back from memory
  // after every value, each read waiting for the write before it.
  Status readRealGeneral(double* value) override {
    if (std::endian::native == std::endian::little && readLimit_ - next_ >= 8) {
      *value = *reinterpret_cast<const BufferedReal*>(next_);
      next_ += sizeof *value;
      return StatusOk;
    }
    return readRealSlow(value);
  }
  Status writeReal(double value) override {
    if (std::endian::native == std::endian::little && writeLimit_ - next_ >= 8) {
      *reinterpret_cast<BufferedReal*>(next_) = value;
      next_ += sizeof value;
      return StatusOk;
    }
    return writeRealSlow(value);
  }
  Status readPoint2dGeneral(double* xy) override;
  Status writePoint2d(const double* xy) override;
  Status readPoint3dGeneral(double* xyz) override;
  Status writePoint3d(const double* xyz) override;
  // A count of 0 or below moves nothing; a null buffer with a positive count is refused with 3.
  Status readRaw(void* buffer, int32_t count) override;
  Status writeRaw(const void* buffer, int32_t count) override;
  // 0 when the position moved, else 53: for a place before the start, a size that cannot be
  // had, a stream that cannot be put there (when the seek puts it), without a stream or for an
  // origin other than 0, 1 and 2.
  Status seek(int32_t offset, int origin) override;
  // The serializer's position in the stream; -1 without a stream or when it does not fit 31 bits.
  int32_t tell() const override;
  // tell's answer without writing the pending bytes (while writing: the buffer's end).
  int32_t writePosition() const override;

  // Size of the serializer's own buffer of the stream: a megabyte, so that a long filing reaches
  // the file in few calls, each writing many pages (the file system's work a call grows with
  // the pages it touches in part). A serializer that has only read holds a buffer of
  // kReadBufferSize bytes: a drawing is read as an image of its own, and the read-ahead serves
  // the records read apart.
  static constexpr size_t kBufferSize = 0x100000;
  static constexpr size_t kReadBufferSize = 0x10000;
  // The most bytes the inline roads move between two calls of the slow roads, and the longest
  // read-ahead: the check value takes its run while the bytes are still in the cache.
  static constexpr size_t kRunSize = 0x40000;

  // Writes the pending bytes and gives back the read-ahead, so that the stream holds every byte
  // written and stands at the serializer's position: 0, or 53 (held) when the bytes cannot be
  // written.
  Status flush();
  // The stream, brought up to date first (as flush).
  void setStream(Stream* stream);
  // Writes the pending bytes and gives the stream up (the serializer has none after it) without
  // putting it at the serializer's position: for a caller that closes it. Pending bytes that
  // cannot be written hold 53.
  Stream* releaseStream();
  Stream* stream() const;
  // The id table through which references are read back; null (as made) reads every reference
  // as the null id.
  void setIdTable(HandleTable* table) { id_table_ = table; }
  HandleTable* idTable() const { return id_table_; }

  // Three values kept for the serializer's user; the setters store and answer the value.
  virtual int32_t setAuxiliaryA(int32_t value) { return auxiliary_a_ = value; }
  virtual int32_t auxiliaryA() const { return auxiliary_a_; }
  virtual int32_t setAuxiliaryB(int32_t value) { return auxiliary_b_ = value; }
  virtual int32_t auxiliaryB() const { return auxiliary_b_; }
  virtual int32_t setAuxiliaryC(int32_t value) { return auxiliary_c_ = value; }
  virtual int32_t auxiliaryC() const { return auxiliary_c_; }
  // The held status, as status().
  virtual Status heldStatus() const { return status_; }

 private:
  // One value transfer of n bytes: the held status first, then the bytes. Readers of numbers
  // read into a scratch buffer, so a short read leaves their target as it was.
  Status readRealSlow(double* value);
  Status writeRealSlow(double value);
  Status readValue(void* out, size_t n);
  Status writeValue(const void* bytes, size_t n);
  Status readId(ObjectId* id);
  Status writeId(const ObjectId* id);
  // Adds bytes that did not pass through the buffer's run to the check value, after the run.
  void addToCheck(const void* data, size_t n);
  // Adds the run [checked_, next_) to the check value while it runs, and closes the run: the
  // bytes moved through the buffer since the last settling. Every other change of the position
  // settles first.
  void settleCheck() const;
  static void settle_check_of(const void* serializer);
  // Registers this serializer as the holder of its context's pending bytes.
  void takeCheckContext();
  // The bytes themselves, whatever the held status: true when all n were read or taken. Bytes
  // moved through the buffer join the check value's run; the slow roads settle the run and add
  // the bytes they move themselves (a read once it has them all, a write before it is made).
  bool pull(void* out, size_t n);
  bool push(const void* data, size_t n);
  bool pullSlow(uint8_t* out, size_t n);
  bool pushSlow(const uint8_t* data, size_t n);
  bool pullFromStream(uint8_t* out, size_t n);
  bool pushToStream(const uint8_t* data, size_t n);
  // Writes the pending bytes (false, and 53 held, when they could not all be written), staying
  // ready for more.
  bool writePending() const;
  // Writes the pending bytes (as writePending) and lets the read-ahead go; the buffer is then
  // idle and the stream stands at the serializer's position, the kept windows and size let go
  // (or, with place_stream false, the stream stays where it is and the position is noted: for a
  // seek that notes its own).
  bool sync(bool place_stream = true) const;
  // The serializer's position while the buffer is idle.
  long long idlePosition() const { return place_ >= 0 ? place_ : stream_tell(stream_); }
  // Puts the stream at the noted position, while the buffer is idle: false when it cannot.
  bool placeStream() const;
  // Reads up to n bytes at the position past the stream (through it where the position is not
  // known), calling again only while fewer than least came: the count read.
  size_t readAt(void* data, size_t least, size_t n, long long position) const;
  // The size of the file, asked once while nothing is written.
  long long fileSize() const;
  // Makes the kept window of the index the buffer, positioned at the target; the buffer's own
  // window is kept in its place, first.
  void takeKeptWindow(int index, long long target) const;
  // Keeps the buffer's read-ahead, first, and takes the buffer of the oldest kept window.
  void keepWindow() const;
  // Lets the kept windows and the file's size go: the file may change.
  void dropKept() const;
  // The buffer position as an offset, and its change (which leaves the check value's run empty).
  size_t at() const { return static_cast<size_t>(next_ - buffer_); }
  void setAt(size_t at) const {
    next_ = buffer_ + at;
    checked_ = next_;
  }
  // Gives the buffer at least the bytes (the one held, if larger, stays), when it can be had;
  // only while the buffer is idle.
  void takeBuffer(size_t bytes);
  // Sets the inline roads' limits from the held status, the mode and the read-ahead: closed
  // while a status is held, so that the roads need not test it; a write's room ends kRunSize
  // bytes on at most.
  void setLimits() const {
    const bool open = status_ == StatusOk;
    readLimit_ = open && mode_ == BufferMode::kReading ? buffer_ + end_ : buffer_;
    writeLimit_ = open && mode_ == BufferMode::kWriting ? buffer_ + (capacity_ - at() > kRunSize ? at() + kRunSize : capacity_)
                                                        : buffer_;
  }
  // Holds the status (StatusOk clears it) and sets the limits for it.
  Status hold(Status status) const {
    status_ = status;
    setLimits();
    return status;
  }

  enum class BufferMode : uint8_t { kIdle, kReading, kWriting };

  Stream* stream_ = nullptr;
  // The context of the check value, looked up once: every transfer consults it.
  FilingContext* checkContext_;
  // The buffer and what it holds: buffer_[0] stands for stream position origin_; next_ is the
  // serializer's position in it; while reading, bytes [next_, buffer_ + end_) are read ahead;
  // while writing, the bytes before next_ are pending.
  mutable uint8_t* buffer_ = nullptr;
  mutable size_t capacity_ = 0;  // the bytes of the buffer
  mutable uint8_t* next_ = nullptr;
  // The ends of the room of the inline read and write roads (setLimits).
  mutable uint8_t* readLimit_ = nullptr;
  mutable uint8_t* writeLimit_ = nullptr;
  // Start of the run of buffered bytes the check value has not been offered yet.
  mutable uint8_t* checked_ = nullptr;
  mutable size_t end_ = 0;
  mutable long long origin_ = 0;
  mutable size_t readAhead_ = 0;  // the next read-ahead: small after a seek, growing while reads run on
  mutable BufferMode mode_ = BufferMode::kIdle;
  // While the buffer is idle, the serializer's position when the stream does not stand there
  // (a seek noted, reads made past the stream); -1: the stream's own position.
  mutable long long place_ = -1;
  // The file's size as a seek from the end asked it; -1 when not known.
  mutable long long size_ = -1;
  // Read-aheads left by seeks, the latest first: the bytes [origin, origin + end) of the file
  // in a buffer of capacity bytes (end 0: none; a buffer without a window is kept for reuse).
  struct KeptWindow {
    uint8_t* bytes = nullptr;
    size_t capacity = 0;
    long long origin = 0;
    size_t end = 0;
  };
  static constexpr int kKeptWindows = 2;
  mutable KeptWindow kept_[kKeptWindows];
  int32_t auxiliary_a_ = 0;
  int32_t auxiliary_b_ = 0;
  int32_t auxiliary_c_ = 0;
  // Mutable: tell writes the pending bytes, and holds 53 when they cannot be written. Set
  // through hold only.
  mutable Status status_ = StatusOk;
  HandleTable* id_table_ = nullptr;
};

// The run-time class of the stream serializer, registered on first use below Serializer; its
// creator makes a serializer without a stream.
ClassDescriptor* stream_serializer_class_desc();

}  // namespace tracery
