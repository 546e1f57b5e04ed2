#include "serialization/stream_serializer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "store/handle64.h"
#include "store/interface_strings.h"
#include "foundation/record_stream.h"
#include "store/handle_table.h"
#include "store/id_entry.h"
#include "store/module_memory.h"

namespace tracery {

namespace {

// The longest text whose length with its terminating zero fits the signed 16-bit length.
constexpr size_t kMaxTextBytes = INT16_MAX;

// Little-endian fields of N bytes; on a little-endian machine the value's own bytes.
template <size_t N>
inline void put_le(uint8_t* out, uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &value, N);
  } else {
    for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

template <size_t N>
inline uint64_t get_le(const uint8_t* in) {
  uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, in, N);
  } else {
    for (size_t i = N; i-- > 0;) value = (value << 8) | in[i];
  }
  return value;
}

RuntimeObject* create_stream_serializer() { return new_runtime_object<StreamSerializer>(); }

}  // namespace

ClassDescriptor* stream_serializer_class_desc() {
  static ClassDescriptor* cls =
      register_runtime_class("StreamSerializer", "Serializer", 0, create_stream_serializer, nullptr, nullptr);
  return cls;
}

// Only the pending bytes: a reader's stream is often closed before its serializer goes, and is
// not touched again.
StreamSerializer::~StreamSerializer() {
  writePending();
  settleCheck();
  if (checkContext_ && checkContext_->pending.owner == this) checkContext_->pending = FilingContext::PendingCheck{};
  mem_free(buffer_);
  for (KeptWindow& window : kept_) mem_free(window.bytes);
}

void StreamSerializer::takeCheckContext() {
  if (checkContext_) checkContext_->pending = FilingContext::PendingCheck{settle_check_of, this};
}

void StreamSerializer::settle_check_of(const void* serializer) {
  static_cast<const StreamSerializer*>(serializer)->settleCheck();
}

// The run is closed first: the value's own update must not find it again.
void StreamSerializer::settleCheck() const {
  const uint8_t* from = checked_;
  checked_ = next_;
  if (next_ == from || !checkContext_ || !checkContext_->checkEnabled) return;
  const auto running = static_cast<uint16_t>((checkContext_->checkLow & 0xFF) | ((checkContext_->checkHigh & 0xFF) << 8));
  const uint16_t value = crc16_continue(running, from, static_cast<size_t>(next_ - from));
  checkContext_->checkLow = value & 0xFF;
  checkContext_->checkHigh = value >> 8;
}

RuntimeClass* StreamSerializer::isA() const { return stream_serializer_class_desc(); }

// ---- The buffer ---------------------------------------------------------------------------

namespace {

// The first read-ahead after a seek: objects are read one by one from places the object map
// gives, so a seek is followed by a short read as often as by a long run.
constexpr size_t kFirstReadAhead = 0x1000;
// A transfer this long goes between the stream and its own memory directly, past the buffer.
constexpr size_t kDirectTransfer = 0x4000;

}  // namespace

// Called with the buffer idle: nothing in it is pending or read ahead.
void StreamSerializer::takeBuffer(size_t bytes) {
  if (buffer_ && capacity_ >= bytes) return;
  auto* larger = static_cast<uint8_t*>(mem_alloc(bytes));
  if (!larger) return;  // the smaller buffer, if any, serves
  mem_free(buffer_);
  buffer_ = larger;
  capacity_ = bytes;
}

bool StreamSerializer::writePending() const {
  settleCheck();
  if (mode_ != BufferMode::kWriting || next_ == buffer_) return true;
  const size_t pending = at();
  const bool written = stream_ && write_bytes_direct(buffer_, pending, stream_) == pending;
  if (!written) hold(StatusStreamError);
  origin_ += static_cast<long long>(pending);
  setAt(0);
  return written;
}

bool StreamSerializer::sync(bool place_stream) const {
  settleCheck();
  bool written = true;
  // Where the serializer stands when the stream does not: the reads are made past the stream.
  long long position = -1;
  if (mode_ == BufferMode::kWriting) written = writePending();
  else if (mode_ == BufferMode::kReading) position = origin_ + static_cast<long long>(at());
  else position = place_;
  mode_ = BufferMode::kIdle;
  end_ = 0;
  setAt(0);
  setLimits();
  place_ = position;
  if (place_stream) {
    placeStream();
    dropKept();
  }
  return written;
}

bool StreamSerializer::placeStream() const {
  if (place_ < 0) return true;
  const bool placed = stream_ && stream_place(stream_, place_) == 0;
  place_ = -1;
  return placed;
}

size_t StreamSerializer::readAt(void* data, size_t least, size_t n, long long position) const {
  // A stream whose position cannot be told (no seeks) is read in its own order.
  return position >= 0 ? read_bytes_at(data, n, position, stream_, least) : read_bytes_direct(data, n, stream_);
}

long long StreamSerializer::fileSize() const {
  if (size_ < 0) size_ = stream_size(stream_);
  return size_;
}

void StreamSerializer::dropKept() const {
  for (KeptWindow& window : kept_) window.end = 0;
  size_ = -1;
}

void StreamSerializer::keepWindow() const {
  settleCheck();
  const KeptWindow reused = kept_[kKeptWindows - 1];
  for (int i = kKeptWindows - 1; i > 0; --i) kept_[i] = kept_[i - 1];
  kept_[0] = KeptWindow{buffer_, capacity_, origin_, end_};
  buffer_ = reused.bytes;
  capacity_ = reused.capacity;
  mode_ = BufferMode::kIdle;
  end_ = 0;
  setAt(0);
  setLimits();
}

void StreamSerializer::takeKeptWindow(int index, long long target) const {
  settleCheck();
  const KeptWindow taken = kept_[index];
  const bool reading = mode_ == BufferMode::kReading;
  for (int i = index; i > 0; --i) kept_[i] = kept_[i - 1];
  kept_[0] = KeptWindow{buffer_, capacity_, reading ? origin_ : 0, reading ? end_ : 0};
  buffer_ = taken.bytes;
  capacity_ = taken.capacity;
  origin_ = taken.origin;
  end_ = taken.end;
  mode_ = BufferMode::kReading;
  place_ = -1;
  setAt(static_cast<size_t>(target - origin_));
  setLimits();
}

Status StreamSerializer::flush() { return sync() ? StatusOk : StatusStreamError; }

void StreamSerializer::setStream(Stream* stream) {
  sync();
  stream_ = stream;
  place_ = -1;
  readAhead_ = kFirstReadAhead;
}

Stream* StreamSerializer::releaseStream() {
  sync(false);
  dropKept();
  Stream* stream = stream_;
  stream_ = nullptr;
  place_ = -1;
  readAhead_ = kFirstReadAhead;
  return stream;
}

Stream* StreamSerializer::stream() const {
  sync();
  return stream_;
}

inline bool StreamSerializer::pull(void* out, size_t n) {
  if (readLimit_ - next_ >= static_cast<ptrdiff_t>(n)) {
    std::memcpy(out, next_, n);
    next_ += n;
    return true;
  }
  return pullSlow(static_cast<uint8_t*>(out), n);
}

inline bool StreamSerializer::push(const void* data, size_t n) {
  if (n < kDirectTransfer && writeLimit_ - next_ >= static_cast<ptrdiff_t>(n)) {
    std::memcpy(next_, data, n);
    next_ += n;
    return true;
  }
  return pushSlow(static_cast<const uint8_t*>(data), n);
}

bool StreamSerializer::pullSlow(uint8_t* out, size_t n) {
  settleCheck();
  const bool pulled = pullFromStream(out, n);
  checked_ = next_;
  setLimits();
  if (pulled) addToCheck(out, n);
  return pulled;
}

bool StreamSerializer::pushSlow(const uint8_t* data, size_t n) {
  addToCheck(data, n);  // settles the run first
  const bool pushed = pushToStream(data, n);
  checked_ = next_;
  setLimits();
  return pushed;
}

bool StreamSerializer::pullFromStream(uint8_t* out, size_t n) {
  if (!stream_) return false;
  if (mode_ == BufferMode::kWriting) {
    if (!sync()) return false;
    // The stream must be positioned between its writes and its reads.
    stream_seek(stream_, 0, 1);
  }
  if (!buffer_) takeBuffer(kReadBufferSize);
  // Without a buffer the bytes come through the stream, from the serializer's position.
  if (!buffer_) return placeStream() && read_records(out, 1, n, stream_) == n;
  if (mode_ == BufferMode::kReading) {
    const size_t held = end_ - at();
    // The inline road is closed while a status is held, but the raw reads still move their
    // bytes: they may all lie in the read-ahead.
    if (held >= n) {
      std::memcpy(out, next_, n);
      next_ += n;
      return true;
    }
    std::memcpy(out, next_, held);
    out += held;
    n -= held;
    origin_ += static_cast<long long>(end_);
  } else {
    origin_ = idlePosition();
    place_ = -1;
    if (readAhead_ < kFirstReadAhead) readAhead_ = kFirstReadAhead;
  }
  mode_ = BufferMode::kReading;
  end_ = 0;
  setAt(0);
  if (n >= kDirectTransfer) {
    const size_t got = readAt(out, n, n, origin_);
    origin_ += static_cast<long long>(got);
    return got == n;
  }
  end_ = readAt(buffer_, n, n > readAhead_ ? n : readAhead_, origin_);
  readAhead_ = std::min(2 * readAhead_, std::min(capacity_, kRunSize));
  const size_t got = end_ < n ? end_ : n;
  std::memcpy(out, buffer_, got);
  setAt(got);
  return got == n;
}

bool StreamSerializer::pushToStream(const uint8_t* data, size_t n) {
  if (!stream_) return false;
  if (mode_ != BufferMode::kWriting) {
    // The first write after reading (or after a seek) goes to the stream at once: a stream
    // that takes no writes fails here, at the transfer that tried.
    const bool was_reading = mode_ == BufferMode::kReading;
    // The bytes the kept windows hold change with the write.
    sync();
    // The stream must be positioned between its reads and its writes.
    if (was_reading) stream_seek(stream_, 0, 1);
    takeBuffer(kBufferSize);
    setAt(0);
    if (write_records(data, 1, n, stream_) != n) return false;
    origin_ = buffer_ ? stream_tell(stream_) : -1;
    if (origin_ >= 0) mode_ = BufferMode::kWriting;
    return true;
  }
  // The inline road's room ended short of the buffer's end: the bytes join the buffer.
  if (n < kDirectTransfer && capacity_ - at() >= n) {
    std::memcpy(next_, data, n);
    next_ += n;
    return true;
  }
  if (!writePending()) return false;
  if (n >= kDirectTransfer) {
    if (write_bytes_direct(data, n, stream_) != n) return false;
    origin_ += static_cast<long long>(n);
    return true;
  }
  std::memcpy(buffer_, data, n);
  setAt(n);
  return true;
}

// ---- Primitive transfers ------------------------------------------------------------------

inline void StreamSerializer::addToCheck(const void* data, size_t n) {
  settleCheck();
  if (checkContext_ && checkContext_->checkEnabled) crc16_block(checkContext_, data, static_cast<int32_t>(n));
}

inline Status StreamSerializer::readValue(void* out, size_t n) {
  if (status_ != StatusOk) return status_;
  if (!pull(out, n)) return hold(StatusStreamError);
  return status_;
}

inline Status StreamSerializer::writeValue(const void* bytes, size_t n) {
  if (status_ != StatusOk) return status_;
  if (!push(bytes, n)) hold(StatusStreamError);
  return status_;
}

// ---- References ---------------------------------------------------------------------------

Status StreamSerializer::readId(ObjectId* id) {
  if (status_ != StatusOk) return status_;
  if (!id) {
    report_assertion("id", __FILE__, __LINE__);
    return hold(StatusInvalidInput);
  }
  uint32_t value = 0;
  if (readUint32(&value) != StatusOk) return status_;
  IdEntry* entry = nullptr;
  if (value != 0 && id_table_) entry = id_table_->find(Handle64(0, value));
  *id = ObjectId(entry);
  return status_;
}

Status StreamSerializer::writeId(const ObjectId* id) {
  if (status_ != StatusOk) return status_;
  if (!id) {
    report_assertion("id", __FILE__, __LINE__);
    return hold(StatusInvalidInput);
  }
  const Handle64 handle = id_entry_handle(id->entry());
  if (handle.highWord() != 0) return hold(StatusInvalidInput);
  return writeUint32(handle.lowWord());
}

// ---- Numbers ------------------------------------------------------------------------------

Status StreamSerializer::readInt8General(int8_t* value) {
  uint8_t b[1];
  if (readValue(b, 1) == StatusOk) *value = static_cast<int8_t>(b[0]);
  return status_;
}

Status StreamSerializer::writeInt8(int8_t value) {
  const uint8_t b[1] = {static_cast<uint8_t>(value)};
  return writeValue(b, 1);
}

Status StreamSerializer::readUint8General(uint8_t* value) {
  uint8_t b[1];
  if (readValue(b, 1) == StatusOk) *value = b[0];
  return status_;
}

Status StreamSerializer::writeUint8(uint8_t value) { return writeValue(&value, 1); }

Status StreamSerializer::readInt16General(int16_t* value) {
  uint8_t b[2];
  if (readValue(b, 2) == StatusOk) *value = static_cast<int16_t>(get_le<2>(b));
  return status_;
}

Status StreamSerializer::writeInt16(int16_t value) {
  uint8_t b[2];
  put_le<2>(b, static_cast<uint16_t>(value));
  return writeValue(b, 2);
}

Status StreamSerializer::readUint16General(uint16_t* value) {
  uint8_t b[2];
  if (readValue(b, 2) == StatusOk) *value = static_cast<uint16_t>(get_le<2>(b));
  return status_;
}

Status StreamSerializer::writeUint16(uint16_t value) {
  uint8_t b[2];
  put_le<2>(b, value);
  return writeValue(b, 2);
}

Status StreamSerializer::readInt32General(int32_t* value) {
  uint8_t b[4];
  if (readValue(b, 4) == StatusOk) *value = static_cast<int32_t>(static_cast<uint32_t>(get_le<4>(b)));
  return status_;
}

Status StreamSerializer::writeInt32(int32_t value) {
  uint8_t b[4];
  put_le<4>(b, static_cast<uint32_t>(value));
  return writeValue(b, 4);
}

Status StreamSerializer::readUint32General(uint32_t* value) {
  uint8_t b[4];
  if (readValue(b, 4) == StatusOk) *value = static_cast<uint32_t>(get_le<4>(b));
  return status_;
}

Status StreamSerializer::writeUint32(uint32_t value) {
  uint8_t b[4];
  put_le<4>(b, value);
  return writeValue(b, 4);
}

Status StreamSerializer::readBoolGeneral(int* value) {
  int32_t flag = 0;
  if (readInt32(&flag) == StatusOk) *value = flag;
  return status_;
}

Status StreamSerializer::writeBool(int value) { return writeInt32(static_cast<int32_t>(value)); }

Status StreamSerializer::readRealSlow(double* value) {
  uint8_t b[8];
  if (readValue(b, 8) == StatusOk) {
    const uint64_t bits = get_le<8>(b);
    std::memcpy(value, &bits, sizeof bits);
  }
  return status_;
}

Status StreamSerializer::writeRealSlow(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  uint8_t b[8];
  put_le<8>(b, bits);
  return writeValue(b, 8);
}

Status StreamSerializer::readPoint2dGeneral(double* xy) {
  if (readReal(&xy[0]) == StatusOk) readReal(&xy[1]);
  return status_;
}

Status StreamSerializer::writePoint2d(const double* xy) {
  if (writeReal(xy[0]) == StatusOk) writeReal(xy[1]);
  return status_;
}

Status StreamSerializer::readPoint3dGeneral(double* xyz) {
  for (int i = 0; i < 3 && readReal(&xyz[i]) == StatusOk; ++i) {
  }
  return status_;
}

Status StreamSerializer::writePoint3d(const double* xyz) {
  for (int i = 0; i < 3 && writeReal(xyz[i]) == StatusOk; ++i) {
  }
  return status_;
}

// ---- Texts, blocks and handles ------------------------------------------------------------

Status StreamSerializer::readString(char** text) {
  if (status_ != StatusOk) return status_;
  if (!text) {
    report_assertion("text", __FILE__, __LINE__);
    return hold(StatusInvalidInput);
  }
  int16_t length = 0;
  if (readInt16(&length) != StatusOk) return status_;
  // The length counts the terminating zero, so even the empty text has 1.
  if (length < 1) return hold(StatusStreamError);
  char* block = nullptr;
  if (alloc_module_string(&block, static_cast<size_t>(length)) != StatusOk || !block) return StatusOutOfMemory;
  if (readValue(block, static_cast<size_t>(length)) != StatusOk) {
    module_free(block);
    return status_;
  }
  block[length - 1] = '\0';
  *text = block;
  return status_;
}

Status StreamSerializer::writeString(const char* text) {
  if (status_ != StatusOk) return status_;
  if (!text) text = "";
  const size_t size = std::strlen(text) + 1;
  if (size > kMaxTextBytes) {
    report_assertion("text length < 32767", __FILE__, __LINE__);
    return hold(StatusInvalidInput);
  }
  if (writeInt16(static_cast<int16_t>(size)) != StatusOk) return status_;
  return writeValue(text, size);
}

Status StreamSerializer::readBytes(ByteBlock* block) {
  if (status_ != StatusOk) return status_;
  if (!block) {
    report_assertion("block", __FILE__, __LINE__);
    return hold(StatusInvalidInput);
  }
  int16_t stored = 0;
  if (readInt16(&stored) != StatusOk) return status_;
  const auto length = static_cast<uint16_t>(stored);
  void* data = nullptr;
  if (length > 0) {
    data = module_alloc(length);
    if (!data) return StatusOutOfMemory;
    if (readValue(data, length) != StatusOk) {
      module_free(data);
      return status_;
    }
  }
  block->length = length;
  block->data = data;
  return status_;
}

Status StreamSerializer::writeBytes(const ByteBlock* block) {
  if (status_ != StatusOk) return status_;
  if (!block || (block->length > 0 && !block->data)) {
    report_assertion("block && (block->length == 0 || block->data)", __FILE__, __LINE__);
    return hold(StatusInvalidInput);
  }
  if (writeInt16(static_cast<int16_t>(block->length)) != StatusOk || block->length == 0) return status_;
  return writeValue(block->data, block->length);
}

Status StreamSerializer::readHandle(Handle64* handle) {
  if (status_ != StatusOk) return status_;
  if (!handle) {
    report_assertion("handle", __FILE__, __LINE__);
    return hold(StatusInvalidInput);
  }
  int8_t count = 0;
  if (readInt8(&count) != StatusOk) return status_;
  if (count < 0 || count > Handle64::kByteSize) return hold(StatusStreamError);
  uint8_t bytes[Handle64::kByteSize] = {};
  if (count > 0 && readValue(bytes, static_cast<size_t>(count)) != StatusOk) return status_;
  handle->fromShortBytes(static_cast<uint8_t>(count), bytes);
  return status_;
}

Status StreamSerializer::writeHandle(const Handle64* handle) {
  if (status_ != StatusOk) return status_;
  if (!handle) {
    report_assertion("handle", __FILE__, __LINE__);
    return hold(StatusInvalidInput);
  }
  uint8_t count = 0;
  uint8_t bytes[Handle64::kByteSize];
  handle->toShortBytes(&count, bytes);
  if (writeInt8(static_cast<int8_t>(count)) != StatusOk || count == 0) return status_;
  return writeValue(bytes, count);
}

// ---- Raw transfers ------------------------------------------------------------------------

// These move their bytes whatever status is held; a short piece ends the transfer with 53.
Status StreamSerializer::readRaw(void* buffer, int32_t count) {
  if (count <= 0) return status_;
  if (!buffer) {
    report_assertion("buffer", __FILE__, __LINE__);
    return hold(StatusInvalidInput);
  }
  auto* p = static_cast<uint8_t*>(buffer);
  for (int32_t done = 0; done < count;) {
    // A transfer of many pieces goes whole in one direct read past the buffer.
    const int32_t left = count - done;
    const auto piece = static_cast<size_t>(left >= 4 * kRawPieceSize ? left : std::min(left, kRawPieceSize));
    if (!pull(p + done, piece)) return hold(StatusStreamError);
    done += static_cast<int32_t>(piece);
  }
  return status_;
}

Status StreamSerializer::writeRaw(const void* buffer, int32_t count) {
  if (count <= 0) return status_;
  if (!buffer) {
    report_assertion("buffer", __FILE__, __LINE__);
    return hold(StatusInvalidInput);
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  for (int32_t done = 0; done < count;) {
    const auto piece = static_cast<size_t>(count - done < kRawPieceSize ? count - done : kRawPieceSize);
    if (!push(p + done, piece)) return hold(StatusStreamError);
    done += static_cast<int32_t>(piece);
  }
  return status_;
}

// ---- Position -----------------------------------------------------------------------------

Status StreamSerializer::seek(int32_t offset, int origin) {
  if (!stream_ || origin < 0 || origin > 2) return StatusStreamError;
  long long target = offset;
  if (origin == 1) {
    target += mode_ == BufferMode::kIdle ? idlePosition() : origin_ + static_cast<long long>(at());
  } else if (origin == 2) {
    // The size counts the pending bytes.
    if (mode_ == BufferMode::kWriting && !sync(false)) return StatusStreamError;
    const long long size = fileSize();
    target = size < 0 ? -1 : size + offset;
  }
  if (target < 0) return StatusStreamError;
  // A place inside the read-ahead needs no stream call: objects read in file order seek from
  // one record to the next.
  if (mode_ == BufferMode::kReading && target >= origin_ && target <= origin_ + static_cast<long long>(end_)) {
    settleCheck();
    setAt(static_cast<size_t>(target - origin_));
    return StatusOk;
  }
  readAhead_ = kFirstReadAhead;
  // After reads the stream stays where it is and the next read is made at the place noted; a
  // seek while writing, or while the stream stands at the serializer's position, puts it there.
  const bool placing = mode_ == BufferMode::kWriting || (mode_ == BufferMode::kIdle && place_ < 0);
  if (mode_ != BufferMode::kWriting) {
    for (int i = 0; i < kKeptWindows; ++i) {
      const KeptWindow& window = kept_[i];
      if (window.end > 0 && target >= window.origin && target < window.origin + static_cast<long long>(window.end)) {
        takeKeptWindow(i, target);
        return StatusOk;
      }
    }
    // Only a reader's buffer is kept, for another of its size: a serializer that has written
    // holds a larger one, whose long read-aheads the reads after the seek keep.
    if (mode_ == BufferMode::kReading && end_ > 0 && origin_ >= 0 && capacity_ <= kReadBufferSize) keepWindow();
  }
  if (!sync(false)) return StatusStreamError;
  place_ = target;
  return placing && !placeStream() ? StatusStreamError : StatusOk;
}

int32_t StreamSerializer::writePosition() const {
  if (!stream_ || mode_ != BufferMode::kWriting) return tell();
  const long long position = origin_ + static_cast<long long>(at());
  return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

int32_t StreamSerializer::tell() const {
  if (!stream_) return -1;
  long long position = -1;
  if (mode_ == BufferMode::kReading) {
    position = origin_ + static_cast<long long>(at());
  } else if (mode_ == BufferMode::kWriting) {
    position = origin_ + static_cast<long long>(at());
    writePending();
  } else {
    position = idlePosition();
  }
  return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

}  // namespace tracery
