#include "serialization/stream_serializer.h"

#include <climits>
#include <cstring>

#include "api/handle64.h"
#include "api/interface_strings.h"
#include "objectdb/handle_table.h"
#include "objectdb/id_entry.h"
#include "objectdb/module_memory.h"

namespace tracery {

namespace {

// The longest text whose length with its terminating zero fits the signed 16-bit length.
constexpr size_t kMaxTextBytes = INT16_MAX;

void put_le(uint8_t* out, uint64_t value, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t get_le(const uint8_t* in, size_t n) {
  uint64_t value = 0;
  for (size_t i = n; i-- > 0;) value = (value << 8) | in[i];
  return value;
}

RuntimeObject* create_stream_serializer() { return new_runtime_object<StreamSerializer>(); }

}  // namespace

ClassDescriptor* stream_serializer_class_desc() {
  static ClassDescriptor* cls =
      register_runtime_class("StreamSerializer", "Serializer", 0, create_stream_serializer, nullptr, nullptr);
  return cls;
}

StreamSerializer::~StreamSerializer() = default;

RuntimeClass* StreamSerializer::isA() const { return stream_serializer_class_desc(); }

// ---- Primitive transfers ------------------------------------------------------------------

void StreamSerializer::addToCheck(const void* data, size_t n) {
  FilingContext* context = filingContext();
  if (context && context->checkEnabled) crc16_block(context, data, static_cast<int32_t>(n));
}

Status StreamSerializer::readValue(void* out, size_t n) {
  if (status_ != StatusOk) return status_;
  if (!stream_ || read_records(out, 1, n, stream_) < n) return status_ = StatusStreamError;
  addToCheck(out, n);
  return status_;
}

Status StreamSerializer::writeValue(const void* bytes, size_t n) {
  if (status_ != StatusOk) return status_;
  addToCheck(bytes, n);
  const size_t written = stream_ ? write_records(bytes, 1, n, stream_) : 0;
  return status_ = written == n ? StatusOk : StatusStreamError;
}

// ---- References ---------------------------------------------------------------------------

Status StreamSerializer::readId(ObjectId* id) {
  if (status_ != StatusOk) return status_;
  if (!id) {
    report_assertion("id", __FILE__, __LINE__);
    return status_ = StatusInvalidInput;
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
    return status_ = StatusInvalidInput;
  }
  const Handle64 handle = id_entry_handle(id->entry());
  if (handle.highWord() != 0) return status_ = StatusInvalidInput;
  return writeUint32(handle.lowWord());
}

// ---- Numbers ------------------------------------------------------------------------------

Status StreamSerializer::readInt8(int8_t* value) {
  uint8_t b[1];
  if (readValue(b, 1) == StatusOk) *value = static_cast<int8_t>(b[0]);
  return status_;
}

Status StreamSerializer::writeInt8(int8_t value) {
  const uint8_t b[1] = {static_cast<uint8_t>(value)};
  return writeValue(b, 1);
}

Status StreamSerializer::readUint8(uint8_t* value) {
  uint8_t b[1];
  if (readValue(b, 1) == StatusOk) *value = b[0];
  return status_;
}

Status StreamSerializer::writeUint8(uint8_t value) { return writeValue(&value, 1); }

Status StreamSerializer::readInt16(int16_t* value) {
  uint8_t b[2];
  if (readValue(b, 2) == StatusOk) *value = static_cast<int16_t>(get_le(b, 2));
  return status_;
}

Status StreamSerializer::writeInt16(int16_t value) {
  uint8_t b[2];
  put_le(b, static_cast<uint16_t>(value), 2);
  return writeValue(b, 2);
}

Status StreamSerializer::readUint16(uint16_t* value) {
  uint8_t b[2];
  if (readValue(b, 2) == StatusOk) *value = static_cast<uint16_t>(get_le(b, 2));
  return status_;
}

Status StreamSerializer::writeUint16(uint16_t value) {
  uint8_t b[2];
  put_le(b, value, 2);
  return writeValue(b, 2);
}

Status StreamSerializer::readInt32(int32_t* value) {
  uint8_t b[4];
  if (readValue(b, 4) == StatusOk) *value = static_cast<int32_t>(static_cast<uint32_t>(get_le(b, 4)));
  return status_;
}

Status StreamSerializer::writeInt32(int32_t value) {
  uint8_t b[4];
  put_le(b, static_cast<uint32_t>(value), 4);
  return writeValue(b, 4);
}

Status StreamSerializer::readUint32(uint32_t* value) {
  uint8_t b[4];
  if (readValue(b, 4) == StatusOk) *value = static_cast<uint32_t>(get_le(b, 4));
  return status_;
}

Status StreamSerializer::writeUint32(uint32_t value) {
  uint8_t b[4];
  put_le(b, value, 4);
  return writeValue(b, 4);
}

Status StreamSerializer::readBool(int* value) {
  int32_t flag = 0;
  if (readInt32(&flag) == StatusOk) *value = flag;
  return status_;
}

Status StreamSerializer::writeBool(int value) { return writeInt32(static_cast<int32_t>(value)); }

Status StreamSerializer::readReal(double* value) {
  uint8_t b[8];
  if (readValue(b, 8) == StatusOk) {
    const uint64_t bits = get_le(b, 8);
    std::memcpy(value, &bits, sizeof bits);
  }
  return status_;
}

Status StreamSerializer::writeReal(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  uint8_t b[8];
  put_le(b, bits, 8);
  return writeValue(b, 8);
}

Status StreamSerializer::readPoint2d(double* xy) {
  if (readReal(&xy[0]) == StatusOk) readReal(&xy[1]);
  return status_;
}

Status StreamSerializer::writePoint2d(const double* xy) {
  if (writeReal(xy[0]) == StatusOk) writeReal(xy[1]);
  return status_;
}

Status StreamSerializer::readPoint3d(double* xyz) {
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
    return status_ = StatusInvalidInput;
  }
  int16_t length = 0;
  if (readInt16(&length) != StatusOk) return status_;
  // The length counts the terminating zero, so even the empty text has 1.
  if (length < 1) return status_ = StatusStreamError;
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
    return status_ = StatusInvalidInput;
  }
  if (writeInt16(static_cast<int16_t>(size)) != StatusOk) return status_;
  return writeValue(text, size);
}

Status StreamSerializer::readBytes(ByteBlock* block) {
  if (status_ != StatusOk) return status_;
  if (!block) {
    report_assertion("block", __FILE__, __LINE__);
    return status_ = StatusInvalidInput;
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
    return status_ = StatusInvalidInput;
  }
  if (writeInt16(static_cast<int16_t>(block->length)) != StatusOk || block->length == 0) return status_;
  return writeValue(block->data, block->length);
}

Status StreamSerializer::readHandle(Handle64* handle) {
  if (status_ != StatusOk) return status_;
  if (!handle) {
    report_assertion("handle", __FILE__, __LINE__);
    return status_ = StatusInvalidInput;
  }
  int8_t count = 0;
  if (readInt8(&count) != StatusOk) return status_;
  if (count < 0 || count > Handle64::kByteSize) return status_ = StatusStreamError;
  uint8_t bytes[Handle64::kByteSize] = {};
  if (count > 0 && readValue(bytes, static_cast<size_t>(count)) != StatusOk) return status_;
  handle->fromShortBytes(static_cast<uint8_t>(count), bytes);
  return status_;
}

Status StreamSerializer::writeHandle(const Handle64* handle) {
  if (status_ != StatusOk) return status_;
  if (!handle) {
    report_assertion("handle", __FILE__, __LINE__);
    return status_ = StatusInvalidInput;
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
    return status_ = StatusInvalidInput;
  }
  auto* p = static_cast<uint8_t*>(buffer);
  for (int32_t done = 0; done < count;) {
    const auto piece = static_cast<size_t>(count - done < kRawPieceSize ? count - done : kRawPieceSize);
    if (!stream_ || read_records(p + done, 1, piece, stream_) < piece) return status_ = StatusStreamError;
    addToCheck(p + done, piece);
    done += static_cast<int32_t>(piece);
  }
  return status_;
}

Status StreamSerializer::writeRaw(const void* buffer, int32_t count) {
  if (count <= 0) return status_;
  if (!buffer) {
    report_assertion("buffer", __FILE__, __LINE__);
    return status_ = StatusInvalidInput;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  for (int32_t done = 0; done < count;) {
    const auto piece = static_cast<size_t>(count - done < kRawPieceSize ? count - done : kRawPieceSize);
    addToCheck(p + done, piece);
    if (!stream_ || write_records(p + done, 1, piece, stream_) < piece) return status_ = StatusStreamError;
    done += static_cast<int32_t>(piece);
  }
  return status_;
}

// ---- Position -----------------------------------------------------------------------------

Status StreamSerializer::seek(int32_t offset, int origin) {
  if (!stream_ || origin < 0 || origin > 2) return StatusStreamError;
  return stream_seek(stream_, offset, origin) == 0 ? StatusOk : StatusStreamError;
}

int32_t StreamSerializer::tell() const {
  if (!stream_) return -1;
  const long long position = stream_tell(stream_);
  return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

}  // namespace tracery
