#include "model/objects/object_records.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <typeinfo>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "foundation/record_stream.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/loaded_record.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_heap.h"
#include "model/objects/persistent_object.h"
#include "model/file_layout/section_directory.h"
#include "serialization/block_memory_serializer.h"
#include "model/objects/proxy_objects.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Flag bits an object keeps when it is read back: pageable, undo off, entity, and the marks
// and presence bits. It is closed and not new.
constexpr uint32_t kFlagsKeptOnRead = kObjPageable | kObjUndoOff | (1u << 14) | kObjEntity | 0xFF000000u;
static_assert((kFlagsKeptOnRead & kObjOpenByte) == 0, "a load's end keeps no open bits (quickCloseKeeping)");

// A body length of this much or more takes two length words.
constexpr uint32_t kOneWordLengthLimit = 0x8000;

// The largest record body: its bit positions fit the 32-bit data-end field.
constexpr uint32_t kLargestRecordLength = 0x10000000;

// Records of up to this many body bytes are put together and handed to the file at once.
constexpr uint32_t kWholeRecordBytes = 1024;

// The process-wide body serializers, one per direction, and how deep each is in use.
BlockMemorySerializer* g_body_writer = nullptr;
BlockMemorySerializer* g_body_reader = nullptr;
int g_write_depth = 0;
int g_read_depth = 0;
// The bytes of the record being read at the outer level.
std::vector<uint8_t> g_record_bytes;

std::map<const IdEntry*, KeptObjectRecord> g_kept_records;

DatabaseFacade* database_of(const IdEntry* entry) {
  HandleTable* table = handle_table_of_id(entry);
  return table ? table->database() : nullptr;
}

// The body serializer of a direction: the shared one at the outer level, an own one nested.
// *context (when asked for) is the body's filing context.
BlockMemorySerializer* take_body(BlockMemorySerializer** shared, int* depth, HandleTable* table,
                                 FilingContext** context = nullptr) {
  BlockMemorySerializer* body = nullptr;
  if (*depth == 0) {
    if (!*shared) *shared = new (std::nothrow) BlockMemorySerializer();
    body = *shared;
  } else {
    body = new (std::nothrow) BlockMemorySerializer();
  }
  FilingContext* const body_context = body ? body->filingContext() : nullptr;
  if (!body || !body_context || body->status() == StatusOutOfMemory) {
    if (body && body != *shared) delete body;
    return nullptr;
  }
  if (context) *context = body_context;
  ++*depth;
  // The body is a serializer of this class itself (made above): its own reset, called directly.
  body->BlockMemorySerializer::reset();
  body->clearStatus();
  body->setDatabase(table);
  return body;
}

void give_body_back(BlockMemorySerializer* shared, int* depth, BlockMemorySerializer* body) {
  --*depth;
  if (body != shared) {
    delete body;
  } else {
    // The shared serializer keeps no pointer into a record's bytes once the read is over.
    body->stream().endBorrowing();
  }
}

// Bytes the file holds behind its position; -1 when it cannot tell.
int64_t bytes_left_in(Serializer* file) {
  int32_t ahead = 0;
  if (file->bytesAhead(&ahead)) return ahead;
  const int32_t here = file->tell();
  if (here < 0 || file->seek(0, 2) != StatusOk) return -1;
  const int32_t end = file->tell();
  file->seek(here, 0);
  return end < here ? 0 : int64_t{end} - here;
}

// Builds the object of a class number through its descriptor; null when the number has no class
// that makes a database object. *exact tells that the object answers the descriptor's class.
DbObjectFacade* make_object_of_class(DatabaseImpl* impl, uint16_t number, ClassDescriptor** made_for, bool* exact) {
  *made_for = nullptr;
  *exact = false;
  ClassNameRegistry* registry = impl ? impl->classRegistry() : nullptr;
  bool database_class = false;
  ClassDescriptor* descriptor =
      registry ? registry->descriptorDerivedFrom(number, g_db_object_class_desc, &database_class) : nullptr;
  if (!descriptor) return nullptr;
  ++g_objects_built_for_reading;
  RuntimeObject* made = descriptor->create();
  --g_objects_built_for_reading;
  // What a creator makes answers the class it was made for; a class registered below the
  // database object's is one, so the answer spares a dynamic_cast on every record.
  DbObjectFacade* object = nullptr;
  if (made && database_class && made->isA() == descriptor) {
    object = static_cast<DbObjectFacade*>(made);
    *exact = true;
  } else {
    object = dynamic_cast<DbObjectFacade*>(made);
  }
  if (!object || !object->persistentImpl()) {
    if (made) made->deleteObject(1);
    *exact = false;
    return nullptr;
  }
  *made_for = descriptor;
  return object;
}

void discard_object(DbObjectFacade* object) {
  if (!object) return;
  PersistentObject* impl = object->persistentImpl();
  if (impl && impl->idEntry()) impl->detachIdEntry();
  object->deleteObject(1);
}

}  // namespace

// ---- Memory serializer with handles ----------------------------------------------------------------------

Status HandleMemorySerializer::writeHandleId(const ObjectId* id) {
  if (status() != StatusOk) return status();
  IdEntry* entry = id ? final_id_entry(id->entry()) : nullptr;
  const Handle64 handle = entry ? id_entry_handle(entry) : Handle64();
  return writeHandle(&handle);
}

Status HandleMemorySerializer::readHandleId(ObjectId* id) {
  *id = ObjectId();
  Handle64 handle;
  if (readHandle(&handle) != StatusOk) return status();
  if (handle.isNull()) return StatusOk;
  if (!table_) return setStatus(StatusNoDatabase);
  IdEntry* entry = nullptr;
  const Status found = table_->find_or_add(&entry, handle);
  if (found != StatusOk || !entry) return setStatus(found != StatusOk ? found : StatusNullId);
  *id = ObjectId(entry);
  return StatusOk;
}

Status HandleMemorySerializer::writeBytes(const ByteBlock* block) {
  if (status() != StatusOk) return status();
  const uint16_t length = block ? block->length : 0;
  if (writeUint16(length) != StatusOk || length == 0) return status();
  return writeRaw(block->data, length);
}

Status HandleMemorySerializer::readBytes(ByteBlock* block) {
  block->length = 0;
  block->data = nullptr;
  uint16_t length = 0;
  if (readUint16(&length) != StatusOk || length == 0) return status();
  void* data = module_alloc(length);
  if (!data) return setStatus(StatusOutOfMemory);
  if (readRaw(data, length) != StatusOk) {
    module_free(data);
    return status();
  }
  block->length = length;
  block->data = data;
  return StatusOk;
}

// ---- Class numbers ----------------------------------------------------------------------------

uint16_t objectClassNumber(PersistentObject* object) {
  DbObjectFacade* facade = object ? object->publicObject() : nullptr;
  DatabaseImpl* impl = facade ? database_impl_of(database_of(object->idEntry())) : nullptr;
  // A proxy files the number of the class it stands in for.
  const ProxyData* proxy = proxy_data_of(facade);
  const int32_t number = proxy ? proxy->missingClassNumber() : impl ? impl->classNumberOf(facade->isA()) : 0;
  if (number < 1 || number > 0xFFFF) {
    report_assertion("class number within 1..65535", __FILE__, __LINE__);
    return static_cast<uint16_t>(number);
  }
  return static_cast<uint16_t>(number);
}

// ---- Drawing-file records ---------------------------------------------------------------------

namespace {

// The length words of a body of length bytes, low byte first, into out (4 bytes); the count
// of bytes made.
int length_words(uint32_t length, uint8_t* out) {
  if (length < kOneWordLengthLimit) {
    out[0] = static_cast<uint8_t>(length);
    out[1] = static_cast<uint8_t>(length >> 8);
    return 2;
  }
  const auto first = static_cast<uint16_t>((length & 0x7FFF) + 0x8000);
  const auto second = static_cast<uint16_t>(length >> 15);
  out[0] = static_cast<uint8_t>(first);
  out[1] = static_cast<uint8_t>(first >> 8);
  out[2] = static_cast<uint8_t>(second);
  out[3] = static_cast<uint8_t>(second >> 8);
  return 4;
}

// The class's fields, beginning with the persistent-object header; the extended data are not
// part of them (the record carries those after the handle).
void write_object_fields(PersistentObject* object, Serializer* filer) {
  FilingContext* context = filer->filingContext();
  if (context) context->flags &= ~(kFilingHeaderFiled | kFilingHeaderBusy);
  if (writeObjectHeader(object, filer) != StatusOk) return;
  if (DbObjectFacade* facade = object->publicObject()) {
    facade->writeBinaryBody(filer);
  } else {
    object->writeBinaryBody(filer);
  }
  TR_ASSERT(context && (context->flags & kFilingHeaderFiled));
}

// The read of a freshly made object replaces no earlier state, so it is filed as the undo
// replay files, without recording an image of its own.
void read_object_fields(PersistentObject* object, Serializer* filer, FilingContext* context) {
  if (context) context->flags &= ~(kFilingHeaderFiled | kFilingHeaderBusy);
  object->setFlags(kObjUndoing);
  if (readObjectHeader(object, filer) == StatusOk) {
    if (DbObjectFacade* facade = object->publicObject()) {
      facade->readBinaryBody(filer);
    } else {
      object->readBinaryBody(filer);
    }
  }
  object->clearFlags(kObjUndoing);
}

// A record's body in the bytes of a stream, block by block, through the check value and into
// the file serializer. The bits behind the end in the last byte go out as zeros.
Status copy_body(const BlockMemoryStream& stream, uint32_t length, Serializer* file, uint16_t* check) {
  const int tail_bits = static_cast<int>(stream.endInBits() % 8);
  uint32_t left = length;
  for (int32_t i = 0; left > 0; ++i) {
    const uint8_t* block = stream.blockAt(i);
    if (!block) return StatusStreamError;
    uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(stream.blockSize()));
    const bool last = n == left;
    if (last && tail_bits != 0) --n;
    if (n > 0) {
      *check = crc16_continue(*check, block, n);
      if (file->writeRaw(block, static_cast<int32_t>(n)) != StatusOk) return file->status();
    }
    if (last && tail_bits != 0) {
      const auto byte = static_cast<uint8_t>(block[n] & (0xFF << (8 - tail_bits)));
      *check = crc16_continue(*check, &byte, 1);
      if (file->writeRaw(&byte, 1) != StatusOk) return file->status();
      ++n;
    }
    left -= n;
  }
  return StatusOk;
}


// A record body as read: its bytes, in the file's memory or in a buffer of the reader's.
struct RecordBody {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  // Bytes from data on that lie in the same memory and may be loaded (0: only the body's own).
  int64_t readable = 0;
};

// The frame of a record that lies whole in the file's memory, taken where it lies: false, with
// nothing moved, when the frame is not sound there (the general read then gives the status).
bool frame_in_memory(Serializer* file, bool verify, RecordBody* body) {
  int32_t ahead = 0;
  const uint8_t* at = file->status() == StatusOk ? file->bytesAhead(&ahead) : nullptr;
  if (!at || ahead < 2) return false;
  const uint32_t first = at[0] | (uint32_t{at[1]} << 8);
  uint32_t length = first;
  int word_bytes = 2;
  if (first & 0x8000u) {
    if (ahead < 4) return false;
    word_bytes = 4;
    length = (first & 0x7FFFu) | ((at[2] | (uint32_t{at[3]} << 8)) << 15);
  }
  if (length > kLargestRecordLength || int64_t{word_bytes} + length + 2 > ahead) return false;
  const uint8_t* data = at + word_bytes;
  if (verify) {
    const uint16_t stored = static_cast<uint16_t>(data[length] | (data[length + 1] << 8));
    if (crc16_continue(crc16_start_value(), at, word_bytes + size_t{length}) != stored) return false;
  }
  if (file->seek(word_bytes + static_cast<int32_t>(length) + 2, 1) != StatusOk) return false;
  body->data = data;
  body->length = length;
  body->readable = ahead - word_bytes;
  return true;
}

// Reads one record's frame at the file's position: the length words, the body and the stored
// check value, which is compared while check values are verified (65 when it differs). The body
// stays where it lies when the file is in memory, else it is read into bytes. 67 for a length
// beyond the largest record or beyond the file; the file's failure for a short read. The file
// stands behind the record whenever the frame could be read.
Status read_record_frame(Serializer* file, std::vector<uint8_t>* bytes, RecordBody* body) {
  const bool verify = stored_check_values_verified();
  if (frame_in_memory(file, verify, body)) return StatusOk;
  uint8_t words[4];
  int word_bytes = 2;
  if (file->readRaw(words, 2) != StatusOk) return file->status();
  const uint16_t first = static_cast<uint16_t>(words[0] | (words[1] << 8));
  uint32_t length = first;
  if (first & 0x8000) {
    if (file->readRaw(words + 2, 2) != StatusOk) return file->status();
    word_bytes = 4;
    length = (first & 0x7FFFu) | (uint32_t{static_cast<uint16_t>(words[2] | (words[3] << 8))} << 15);
  }
  if (length > kLargestRecordLength) return StatusBadRecordLength;
  // A length that claims more than the file still holds (body and check value) is damage: no
  // buffer is made for it.
  const int64_t left = bytes_left_in(file);
  if (left >= 0 && int64_t{length} + 2 > left) return StatusBadRecordLength;
  try {
    bytes->resize(length);
  } catch (const std::bad_alloc&) {
    return StatusOutOfMemory;
  }
  if (length > 0 && file->readRaw(bytes->data(), static_cast<int32_t>(length)) != StatusOk) return file->status();
  uint16_t stored = 0;
  if (file->readUint16(&stored) != StatusOk) return file->status();
  if (verify) {
    uint16_t computed = crc16_continue(crc16_start_value(), words, static_cast<size_t>(word_bytes));
    computed = crc16_continue(computed, bytes->data(), length);
    if (computed != stored) return StatusValueMismatch;
  }
  body->data = bytes->data();
  body->length = length;
  return StatusOk;
}

// Whether the object's record, written now, has exactly the body it was read from.
bool record_written_back_unchanged(PersistentObject* object, const RecordBody& body) {
  MemorySerializer out;
  if (writeObjectRecord(object, &out) != StatusOk) return false;
  const GrowableMemoryBuffer& written = out.buffer();
  const int32_t size = written.dataEnd();
  if (size < 4) return false;
  const int words = (written.data()[1] & 0x80) ? 4 : 2;
  const auto length = static_cast<size_t>(size - words - 2);
  return length == body.length && std::equal(body.data, body.data + body.length, written.data() + words);
}

}  // namespace

Status write_record_extended_data(PersistentObject* object, Serializer* body) {
  return writeExtendedDataBinary(object, body);
}

Status read_record_extended_data(PersistentObject* object, Serializer* body) {
  return readExtendedDataBinary(object, body);
}

namespace {

// Moves the position over the extended-data field of a body whose references are kept apart:
// there the field is only the 16-bit lengths and the packed bytes of each application, closed by
// the length 0. 67 for a length that is negative or passes the body's end. *applications counts
// the lengths passed over.
Status skip_extended_data(BlockMemorySerializer* body, int* applications) {
  *applications = 0;
  for (;; ++*applications) {
    int16_t length = 0;
    if (body->readInt16(&length) != StatusOk) return body->status();
    if (length == 0) return StatusOk;
    if (length < 0 || int64_t{length} * 8 > body->endInBits() - body->bitPosition())
      return body->setStatus(StatusBadRecordLength);
    body->seekBits(int64_t{length} * 8, 1);
  }
}

}  // namespace

int g_record_write_road = 1;

Status writeObjectRecord(PersistentObject* object, Serializer* file) {
  if (!object || !file) {
    report_assertion("object && file", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  IdEntry* entry = object->idEntry();
  // An erased object has no record; a forwarded id is written only under its final entry, by
  // the object that lives there.
  if (entry && (final_id_entry(entry)->flags & kIdErased)) return StatusOk;
  IdEntry* final_entry = entry ? final_id_entry(entry) : nullptr;
  BlockMemorySerializer* body = take_body(&g_body_writer, &g_write_depth, handle_table_of_id(entry));
  if (!body) return StatusOutOfMemory;
  body->setWriteRoad(g_record_write_road != 0);
  if (file->filingContext() && body->filingContext()) body->filingContext()->flags = file->filingContext()->flags;

  const Handle64 handle = final_entry ? id_entry_handle(final_entry) : Handle64();
  const uint16_t number = objectClassNumber(object);
  body->writeUint16(number);
  body->writeHandle(&handle);
  // From the extended data on, every reference (the applications' first) goes to the record's
  // references behind the fields.
  body->beginDeferredReferences();
  write_record_extended_data(object, body);
  // Graphics are captured by the geometry library, which stores none yet: entities say so. A
  // proxy entity gives back the graphics its record carried.
  if (object->flags() & kObjEntity) {
    auto* proxy = proxy_entity_of(object->publicObject());
    const std::vector<uint8_t>* graphics = proxy && !proxy->graphics().empty() ? &proxy->graphics() : nullptr;
    body->writeBool(graphics ? 1 : 0);
    if (graphics) {
      body->writeInt32(static_cast<int32_t>(graphics->size()));
      body->writeRaw(graphics->data(), static_cast<int32_t>(graphics->size()));
    }
  }
  Status status = body->status();
  if (status == StatusOk) {
    const int64_t placeholder = body->bitPosition();
    body->writeRaw32(0);
    // A closed object is filed read-open once, as every filing needs.
    const bool opened_here = !object->isOpen();
    if (opened_here) object->quickReadOpen();
    write_object_fields(object, body);
    if (opened_here) object->quickClose();
    const int64_t end = body->bitPosition();
    if (end > static_cast<int64_t>(UINT32_MAX)) body->setStatus(StatusBadRecordLength);
    body->seekBits(placeholder, 0);
    body->writeRaw32(static_cast<uint32_t>(end));
    body->seekBits(end, 0);
    body->writeDeferredReferences(ObjectId(final_entry));
    status = body->status();
  }
  const auto length = static_cast<uint32_t>(body->length());
  if (status == StatusOk && length > kLargestRecordLength) status = StatusBadRecordLength;
  if (status != StatusOk) {
    give_body_back(g_body_writer, &g_write_depth, body);
    return status;
  }

  // The check value runs over the length words and the body, as they lie in the file.
  uint8_t words[4];
  const int word_bytes = length_words(length, words);
  uint16_t check = crc16_continue(crc16_start_value(), words, static_cast<size_t>(word_bytes));
  const BlockMemoryStream& stream = body->stream();
  if (length <= kWholeRecordBytes && stream.blockAt(0) && length <= static_cast<uint32_t>(stream.blockSize())) {
    // A short record's length words and body (the unused low bits of a partial last byte as
    // zeros) go to the file in one transfer, as the bytes copy_body gives; then the check value.
    uint8_t record[kWholeRecordBytes + 4];
    std::memcpy(record, words, static_cast<size_t>(word_bytes));
    uint8_t* at = record + word_bytes;
    if (length > 0) std::memcpy(at, stream.blockAt(0), length);
    const int tail_bits = static_cast<int>(stream.endInBits() % 8);
    if (tail_bits != 0) at[length - 1] = static_cast<uint8_t>(at[length - 1] & (0xFF << (8 - tail_bits)));
    check = crc16_continue(check, at, length);
    if (file->writeRaw(record, word_bytes + static_cast<int32_t>(length)) == StatusOk) file->writeUint16(check);
  } else {
    file->writeRaw(words, word_bytes);
    if (copy_body(stream, length, file, &check) == StatusOk) file->writeUint16(check);
  }
  // The record's references are not handed on to the file serializer: the save follows the
  // references of what it writes itself, and merging every record's list into the forwarding
  // serializer's pending ids would make a full save quadratic in the number of objects.
  give_body_back(g_body_writer, &g_write_depth, body);
  return file->status();
}

Status readObjectRecord(DbObjectFacade** out, IdEntry* entry, Handle64* handle, DatabaseFacade* database,
                        Serializer* file) {
  if (!out || !entry || !file) {
    report_assertion("out && entry && file", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  *out = nullptr;
  DatabaseImpl* const database_impl = database_impl_of(database);
  HandleTable* table = database_impl ? database_impl->handleTable() : nullptr;
  FilingContext* body_context = nullptr;
  BlockMemorySerializer* body = take_body(&g_body_reader, &g_read_depth, table, &body_context);
  if (!body) return StatusOutOfMemory;
  auto finish = [&](Status status) {
    give_body_back(g_body_reader, &g_read_depth, body);
    return status;
  };
  if (FilingContext* context = file->filingContext()) {
    body_context->flags = context->flags;
    body_context->codePage = context->codePage;
  }
  std::vector<uint8_t> nested;
  std::vector<uint8_t>& bytes = g_read_depth > 1 ? nested : g_record_bytes;
  RecordBody record;
  const Status framed = read_record_frame(file, &bytes, &record);
  if (framed != StatusOk) return finish(framed);

  // A record in the file's memory is read where it lies; one read into a buffer is copied into
  // the body's own block.
  const auto readable = static_cast<int32_t>(std::min<int64_t>(record.readable, INT32_MAX));
  if (readable == 0 || !body->stream().borrowForReading(record.data, static_cast<int32_t>(record.length), readable))
    body->load(record.data, static_cast<int32_t>(record.length));
  uint16_t number = 0;
  Handle64 read_handle;
  if (!body->readRecordOpening(&number, &read_handle)) {
    body->readUint16(&number);
    body->readHandle(&read_handle);
  }
  if (body->status() != StatusOk) return finish(body->status());
  if (handle) *handle = read_handle;
  // No class has the number 0: the record is damaged.
  if (number == 0) return finish(StatusStreamError);

  ClassNameRegistry* registry = database_impl ? database_impl->classRegistry() : nullptr;
  // The record kept whole, for a class that cannot be built and that no proxy can take.
  auto keep_whole = [&]() {
    try {
      KeptObjectRecord& kept = g_kept_records[entry];
      kept.class_number = number;
      kept.is_entity = registry && registry->isEntityClass(number) ? 1 : 0;
      kept.handle = read_handle;
      kept.body.assign(record.data, record.data + record.length);
    } catch (const std::bad_alloc&) {
      return finish(StatusOutOfMemory);
    }
    return finish(StatusNoObject);
  };
  ClassDescriptor* made_for = nullptr;
  bool exact_class = false;
  DbObjectFacade* object = make_object_of_class(database_impl, number, &made_for, &exact_class);
  if (!object) {
    if (!registry) {
      report_assertion("a class registry for the record", __FILE__, __LINE__);
      return finish(StatusOutOfMemory);
    }
    // No class can be built for the number: a proxy stands in for it.
    ++g_objects_built_for_reading;
    object = make_proxy(number, registry->isEntityClass(number));
    --g_objects_built_for_reading;
    if (!object) return keep_whole();
  }
  // An object that answers the class it was made for is a proxy only when made for a proxy class.
  ProxyData* proxy = exact_class && made_for != proxy_object_class_desc() && made_for != proxy_entity_class_desc()
                         ? nullptr
                         : proxy_data_of(object);
  if (proxy) {
    proxy->setFileClassNumber(number);
    proxy->setMissingClassNumber(number);
  }
  // A record that its proxy cannot read, or would not write back the same, is kept whole
  // instead; the entry is left as it was.
  void* const entry_target = entry->target;
  const uint16_t entry_flags = entry->flags;
  auto give_up = [&](Status status) {
    discard_object(object);
    if (!proxy) return finish(status);
    entry->target = entry_target;
    entry->flags = entry_flags;
    return keep_whole();
  };
  PersistentObject* impl = object->persistentImpl();
  // The extended data's references lie in the reference region, which begins at the data end
  // behind them: the field is passed over first and read once the region is known.
  const int64_t extended_data_at = body->bitPosition();
  int applications = 0;
  int64_t extended_data_end = extended_data_at;
  uint32_t data_end = 0;
  // Most records have no extended data and no graphics: that middle is read in one step.
  if (body->readPlainRecordMiddle((impl->flags() & kObjEntity) != 0, &data_end)) {
    extended_data_end = extended_data_at + 2;
  } else {
    skip_extended_data(body, &applications);
    extended_data_end = body->bitPosition();
    if (impl->flags() & kObjEntity) {
      int has_graphics = 0;
      body->readBool(&has_graphics);
      if (has_graphics) {
        int32_t count = 0;
        body->readInt32(&count);
        if (body->status() == StatusOk) {
          auto* proxy_entity = proxy_entity_of(object);
          if (count < 0 || int64_t{count} * 8 > body->endInBits() - body->bitPosition()) {
            body->setStatus(StatusBadRecordLength);
          } else if (proxy_entity) {
            // A proxy entity keeps the graphics for the class it stands in for.
            try {
              proxy_entity->graphics().resize(static_cast<size_t>(count));
              body->readRaw(proxy_entity->graphics().data(), count);
            } catch (const std::bad_alloc&) {
              body->setStatus(StatusOutOfMemory);
            }
          } else {
            body->seekBits(int64_t{count} * 8, 1);
          }
        }
      }
    }
    body->readRaw32(&data_end);
  }
  if (body->status() == StatusOk && (int64_t{data_end} < body->bitPosition() || int64_t{data_end} > body->endInBits()))
    body->setStatus(StatusBadRecordLength);
  if (body->status() != StatusOk) return give_up(body->status());
  body->setReferenceRegion(data_end);
  body->BlockMemorySerializer::beginDeferredReferences();
  // A field without applications leaves an object without extended data as it is: most records
  // have none, so the second read is spared.
  if (applications > 0 || impl->extendedData()) {
    const int64_t fields_at = body->bitPosition();
    body->seekBits(extended_data_at, 0);
    read_record_extended_data(impl, body);
    if (body->status() == StatusOk && body->bitPosition() != extended_data_end) body->setStatus(StatusBadRecordLength);
    if (body->status() == StatusOk) body->seekBits(fields_at, 0);
  }
  if (body->status() != StatusOk) {
    discard_object(object);
    return finish(body->status());
  }
  entry->target = nullptr;
  entry->flags |= kIdResident;
  impl->attachIdEntry(entry);
  read_object_fields(impl, body, body_context);
  // The fields end where the record says, and the references fill the rest of the body but
  // the bits that complete its last byte.
  Status status = body->status();
  if (status == StatusOk &&
      (body->bitPosition() != int64_t{data_end} || body->referenceCursor() > body->endInBits() ||
       body->endInBits() - body->referenceCursor() >= 8))
    status = StatusBadRecordLength;
  if (status != StatusOk) return give_up(status);
  impl->quickClose();
  impl->clearFlags(~kFlagsKeptOnRead);
  // A loaded object never sees the first close that gives up the large construction block.
  impl->finishConstruction();
  if (proxy && !record_written_back_unchanged(impl, record)) return give_up(StatusNoObject);
  *out = object;
  return finish(StatusOk);
}

Status readObjectRecordHead(Serializer* file, uint16_t* class_number, Handle64* handle) {
  if (!file || !class_number || !handle) {
    report_assertion("file && class_number && handle", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  *class_number = 0;
  *handle = Handle64();
  std::vector<uint8_t> bytes;
  RecordBody record;
  const Status framed = read_record_frame(file, &bytes, &record);
  if (framed != StatusOk) return framed;
  return readObjectRecordBodyHead(record.data, record.length, class_number, handle);
}

namespace {

// The bytes a record's opening (class number and handle) may take, and the bytes from its start
// that decoding it in place loads.
constexpr uint32_t kOpeningBytes = (BlockMemorySerializer::kLongestRecordOpening + 7) / 8;
constexpr int32_t kOpeningLoadBytes = 10;

// The class number and handle of a body's opening decoded where the bytes lie (a handle of up
// to six bytes); false when the opening takes another form or runs past the body.
bool decode_opening(const uint8_t* data, uint32_t length, int32_t readable, uint16_t* class_number,
                    Handle64* handle, int* used_bits) {
  uint8_t local[kOpeningLoadBytes + 8] = {};
  const uint8_t* at = data;
  if (readable < kOpeningLoadBytes) {
    std::memcpy(local, data, std::min<uint32_t>(length, kOpeningBytes));
    at = local;
  }
  return BlockMemorySerializer::decodeRecordOpeningAt(at, 0, int64_t{length} * 8, class_number, handle, used_bits);
}

}  // namespace

Status writeErasureRecord(const Handle64& handle, Serializer* file) {
  if (!file) {
    report_assertion("file", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  if (handle.isNull()) return StatusInvalidInput;
  // The class number 0 (the compact form's two bits 1 0), the handle's count byte and its
  // significant bytes, most significant first; the bits behind them in the last byte are zeros.
  const uint64_t value = (uint64_t{handle.highWord()} << 32) | handle.lowWord();
  int count = 8;
  while (count > 1 && (value >> (8 * (count - 1))) == 0) --count;
  uint8_t bits[12] = {};
  int at = 0;
  auto put = [&](uint64_t field, int width) {
    for (int i = width - 1; i >= 0; --i, ++at)
      if ((field >> i) & 1) bits[at / 8] = static_cast<uint8_t>(bits[at / 8] | (0x80 >> (at % 8)));
  };
  put(2, 2);
  put(static_cast<uint64_t>(count), 8);
  put(value, 8 * count);
  const auto length = static_cast<uint32_t>((at + 7) / 8);
  uint8_t record[4 + sizeof bits + 2];
  const int words = length_words(length, record);
  std::memcpy(record + words, bits, length);
  const uint16_t check = crc16_continue(crc16_start_value(), record, static_cast<size_t>(words) + length);
  record[words + length] = static_cast<uint8_t>(check);
  record[words + length + 1] = static_cast<uint8_t>(check >> 8);
  return file->writeRaw(record, words + static_cast<int32_t>(length) + 2);
}

bool erasureRecordBody(const uint8_t* data, uint32_t length, Handle64* handle) {
  if (!data || length < 2 || length > kOpeningBytes) return false;
  // The compact class number 0, then a count of 1 to 8 handle bytes; the body ends with them.
  if ((data[0] >> 6) != 2) return false;
  const int count = ((data[0] & 0x3F) << 2) | (data[1] >> 6);
  const int used = 10 + 8 * count;
  if (count < 1 || count > 8 || static_cast<uint32_t>(used + 7) / 8 != length) return false;
  uint64_t value = 0;
  for (int bit = 10; bit < used; ++bit) value = (value << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1);
  if (value == 0 || (used % 8 != 0 && (data[length - 1] & (0xFF >> (used % 8))) != 0)) return false;
  if (handle) *handle = Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
  return true;
}

Status readObjectRecordBodyHead(const uint8_t* data, uint32_t length, uint16_t* class_number, Handle64* handle,
                                int32_t readable) {
  if (!class_number || !handle || (length && !data)) {
    report_assertion("class_number && handle", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  *class_number = 0;
  *handle = Handle64();
  // The common opening is decoded where it lies, without a body serializer.
  int used = 0;
  if (length > 0 && decode_opening(data, length, readable, class_number, handle, &used))
    return *class_number == 0 ? StatusStreamError : StatusOk;
  *class_number = 0;
  *handle = Handle64();
  // The class number and the handle lie in the body's first bytes: only those are loaded.
  constexpr uint32_t kHeadBytes = 32;
  BlockMemorySerializer* body = take_body(&g_body_reader, &g_read_depth, nullptr);
  if (!body) return StatusOutOfMemory;
  const auto count = static_cast<int32_t>(std::min(length, kHeadBytes));
  if (readable < count || !body->stream().borrowForReading(data, count, readable)) body->load(data, count);
  body->readUint16(class_number);
  body->readHandle(handle);
  Status status = body->status();
  if (status == StatusOk && *class_number == 0) status = StatusStreamError;
  give_body_back(g_body_reader, &g_read_depth, body);
  return status;
}

const KeptObjectRecord* kept_record_of(const IdEntry* entry) {
  if (g_kept_records.empty()) return nullptr;
  auto found = g_kept_records.find(entry);
  return found == g_kept_records.end() ? nullptr : &found->second;
}

void drop_kept_record(const IdEntry* entry) {
  // Most drawings keep no record at all: their objects' ends need no look-up.
  if (!g_kept_records.empty()) g_kept_records.erase(entry);
}

// ---- Set-up -----------------------------------------------------------------------------------

namespace {

Status read_record_of_id(Serializer* reader, IdEntry* id, DbObjectFacade** out, Handle64* handle_read) {
  return readObjectRecord(out, id, handle_read, database_of(id), reader);
}

}  // namespace

// ---- The record run of a full load ---------------------------------------------------------

int g_record_run_enabled = 1;

RecordRun::RecordRun(DatabaseImpl* database, Serializer* file) {
  if (!g_record_run_enabled || !database || !file || g_read_depth != 0 || g_object_record_reader != read_record_of_id)
    return;
  // Record positions are offsets into the bytes only for the plain memory serializer.
  if (typeid(*file) != typeid(MemorySerializer)) return;
  HandleTable* table = database->handleTable();
  ClassNameRegistry* registry = database->classRegistry();
  if (!table || !registry || database_impl_of(table->database()) != database) return;
  if (!g_body_reader) g_body_reader = new (std::nothrow) BlockMemorySerializer();
  FilingContext* body_context = g_body_reader ? g_body_reader->filingContext() : nullptr;
  // The header's one pass reads drawing-file record bodies.
  if (!body_context || g_body_reader->kind() != kSerializerKindDrawingFile) return;
  const GrowableMemoryBuffer& buffer = static_cast<MemorySerializer*>(file)->buffer();
  database_ = database;
  table_ = table;
  registry_ = registry;
  file_ = file;
  fileContext_ = file->filingContext();
  body_ = g_body_reader;
  bodyContext_ = body_context;
  bytes_ = buffer.data();
  size_ = buffer.dataEnd();
  verify_ = stored_check_values_verified();
  crcStart_ = crc16_start_value();
}

namespace {

// The entry's handle value as id_entry_handle gives it, for an entry in its page's cell; any
// other entry takes id_entry_handle itself (which reports a cell out of place).
inline uint64_t handle_value_of(const IdEntry* entry) {
  const uint32_t cell = entry->page_cell - 1;
  const auto* page = reinterpret_cast<const IdPage*>(reinterpret_cast<uintptr_t>(entry) & ~(uintptr_t{kIdPageAlignment} - 1));
  if (cell < static_cast<uint32_t>(kIdPageEntries) && &page->cells[cell] == entry)
    return ((uint64_t{page->base_high} << 32) | page->base_low) + entry->handle_offset;
  const Handle64 handle = id_entry_handle(entry);
  return (uint64_t{handle.highWord()} << 32) | handle.lowWord();
}

}  // namespace

[[gnu::always_inline]] inline void RecordRun::checkFollowing(int64_t position, const uint8_t* at, int64_t ahead) {
  matchedAt_ = -1;
  if (ahead < 4 || position > INT32_MAX) return;
  const uint32_t first = at[0] | (uint32_t{at[1]} << 8);
  if (first - 1 >= 0x7FFFu || int64_t{first} + 4 > ahead) return;
  const uint32_t span = first + 2;
  if (crc16_continue_short(crcStart_, at, span) == static_cast<uint16_t>(at[span] | (at[span + 1] << 8))) {
    matchedAt_ = position;
    matchedSpan_ = span;
  }
}

[[gnu::always_inline]] inline bool RecordRun::loadRecord(IdEntry* entry, DbObjectFacade** out, Status* status) {
  *out = nullptr;
  *status = StatusOk;
  BlockMemorySerializer* const body = body_;
  // Between records the shared body is free: the general road may have used it meanwhile,
  // and a nested read may be under way.
  // The file is the plain memory serializer (as the run was made): its status is read directly.
  if (!body || body != g_body_reader || g_read_depth != 0 ||
      static_cast<const MemorySerializer*>(file_)->MemorySerializer::status() != StatusOk)
    return false;
  // The body was set up for records in place by the run's last record, or is now: one that
  // another reader left otherwise (the general road, a failure) is reset first, as take_body
  // would.
  if (!body->armedForRecordsInPlace()) [[unlikely]] {
    if (!body->armRecordsInPlace()) {
      body->BlockMemorySerializer::reset();
      body->clearStatus();
      if (!body->armRecordsInPlace()) return false;
    }
  }
  const auto position = static_cast<int32_t>(reinterpret_cast<intptr_t>(entry->target));
  // The frame as frame_in_memory reads it at the position, for a body of one length word (the
  // two-word form is left to the general road).
  if (position < 0 || int64_t{position} + 2 > size_) return false;
  const uint8_t* const at = bytes_ + position;
  const int64_t ahead = size_ - position;
  const uint32_t length = at[0] | (uint32_t{at[1]} << 8);
  constexpr int word_bytes = 2;
  // A body read in place lies within one block of the body's stream (as borrowForReading asks);
  // 0 and the lengths of the two-word form (0x8000 on) fall outside 1..block size.
  if (length - 1u >= static_cast<uint32_t>(kBlockMemoryBlockSize) || int64_t{word_bytes} + length + 2 > ahead)
    return false;
  const uint8_t* const data = at + word_bytes;
  if (verify_) {
    const uint16_t stored = static_cast<uint16_t>(data[length] | (data[length + 1] << 8));
    const uint32_t span = static_cast<uint32_t>(word_bytes) + length;
    if (position == matchedAt_ && span == matchedSpan_) {
      matchedAt_ = -1;
    } else {
      if (crc16_continue_short(crcStart_, at, span) != stored) return false;
      // The value of the record behind this one (mostly the next one read) is found with this
      // one's: the two chains of dependent products overlap.
      checkFollowing(int64_t{position} + span + 2, data + length + 2, ahead - span - 2);
    }
  }
  // The opening and the plain middle are decoded from the bytes where they lie; the loads stay
  // within what may be loaded there, as the body's reads in place do.
  const auto readable = static_cast<int32_t>(std::min<int64_t>(ahead - word_bytes, INT32_MAX));
  const int64_t loadable_bits =
      (int64_t{std::min<int32_t>(readable, kBlockMemoryBlockSize)} - 9) * 8;
  const int64_t data_bits = int64_t{length} * 8;
  if (BlockMemorySerializer::kLongestRecordOpening + BlockMemorySerializer::kLongestPlainRecordMiddle > loadable_bits)
    return false;
  uint16_t number = 0;
  Handle64 read_handle;
  int opening_bits = 0;
  if (!BlockMemorySerializer::decodeRecordOpeningAt(data, 0, data_bits, &number, &read_handle, &opening_bits) ||
      number == 0 ||
      ((uint64_t{read_handle.highWord()} << 32) | read_handle.lowWord()) != handle_value_of(entry))
    return false;

  // An object of a database class that its creator makes exactly; proxies go the general road.
  // The class last taken is kept: a load adds no class numbers.
  ClassDescriptor* descriptor = number == lastNumber_ ? lastDescriptor_ : nullptr;
  if (!descriptor) {
    bool database_class = false;
    descriptor = registry_->descriptorDerivedFrom(number, g_db_object_class_desc, &database_class);
    if (!descriptor || !database_class || descriptor == proxy_object_class_desc() ||
        descriptor == proxy_entity_class_desc())
      return false;
    lastNumber_ = number;
    lastDescriptor_ = descriptor;
    // A descriptor of the plain kind creates through its creator: the run calls it directly.
    lastCreator_ = typeid(*descriptor) == typeid(RuntimeClass) ? descriptor->creator() : nullptr;
  }
  ++g_read_depth;
  ++g_objects_built_for_reading;
  RuntimeObject* made = lastCreator_ ? lastCreator_() : descriptor->create();
  --g_objects_built_for_reading;
  auto hand_over = [&]() {
    --g_read_depth;
    return false;
  };
  if (!made) return hand_over();
  auto* object = static_cast<DbObjectFacade*>(made);
  // The implementation as persistentImpl answers it.
  PersistentObject* impl = made->isA() == descriptor ? static_cast<PersistentObject*>(object->heldImpl()) : nullptr;
  if (!impl) {
    made->deleteObject(1);
    return hand_over();
  }
  // No extended data and no graphics: the plain middle.
  uint32_t data_end = 0;
  int middle_bits = 0;
  const int64_t fields_at = opening_bits;
  if (!BlockMemorySerializer::decodePlainRecordMiddleAt(data, static_cast<uint32_t>(fields_at), data_bits - fields_at,
                                                        (impl->flags() & kObjEntity) != 0, &data_end, &middle_bits) ||
      int64_t{data_end} < fields_at + middle_bits || int64_t{data_end} > data_bits || impl->extendedData()) {
    discard_object(object);
    return hand_over();
  }
  // The armed body is set for the record by a few stores.
  body->beginRecordInPlace(data, static_cast<int32_t>(length), readable, table_, fields_at + middle_bits, data_end);
  // The fields are read as read_object_fields reads them (the header's filing state clear), in
  // the file's context.
  if (fileContext_) {
    bodyContext_->flags = fileContext_->flags & ~(kFilingHeaderFiled | kFilingHeaderBusy);
    bodyContext_->codePage = fileContext_->codePage;
  } else {
    bodyContext_->flags &= ~(kFilingHeaderFiled | kFilingHeaderBusy);
  }
  if (!impl->attachIdEntryAtOnce(entry)) {
    entry->target = nullptr;
    entry->flags |= kIdResident;
    impl->attachIdEntry(entry);
  }
  // The header in one pass where it can be.
  impl->setFlags(kObjUndoing);
  if (readRecordHeaderAtOnce(impl, body, bodyContext_) ? body->status() == StatusOk
                                                       : readObjectHeader(impl, body) == StatusOk) {
    if (DbObjectFacade* facade = impl->publicObject()) {
      facade->readBinaryBody(body);
    } else {
      impl->readBinaryBody(body);
    }
  }
  impl->clearFlags(kObjUndoing);
  Status read = body->status();
  if (read == StatusOk &&
      (body->bitPosition() != int64_t{data_end} || body->referenceCursor() > data_bits ||
       data_bits - body->referenceCursor() >= 8))
    read = StatusBadRecordLength;
  // The body keeps no pointer into the record's bytes once the read is over; after a sound read
  // it stays set up for the next record.
  body->endRecordInPlace(read == StatusOk);
  --g_read_depth;
  if (read != StatusOk) {
    // Once the fields were read (a class's reading may have touched other objects) the record
    // is not read again: it fails here as on the general road.
    discard_object(object);
    keep_record_in_file(entry, position);
    *status = read;
    return true;
  }
  // As the general road ends: closed with the flags kept on read, the construction block given
  // up, the entry settled and a pageable object handed to the pager (all inline).
  impl->quickCloseKeeping(kFlagsKeptOnRead);
  impl->finishConstruction();
  mark_record_in_file(entry, position, impl);
  hand_loaded_to_pager(impl);
  *out = object;
  return true;
}

bool RecordRun::load(IdEntry* entry, DbObjectFacade** out, Status* status) { return loadRecord(entry, out, status); }

Status RecordRun::loadRemaining(HandleTable* table, Serializer* reader) {
  for (HandleTableIterator it(table); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & kIdForwarded) || (entry->flags & kIdResident)) continue;
    if ((entry->flags & kIdStorageMask) != 1) continue;
    DbObjectFacade* object = nullptr;
    Status status = StatusOk;
    if (!loadRecord(entry, &object, &status)) status = load_object_with_reader(entry, reader, &object);
    if (g_drawing_progress) g_drawing_progress->countItem();
    if (status == StatusNoObject && kept_record_of(entry)) {
      // The record is kept in memory for its class; the entry no longer points into the file.
      entry->target = nullptr;
      entry->flags = static_cast<uint16_t>((entry->flags & ~kIdStorageMask) | kIdResident);
      continue;
    }
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

void start_object_records() { g_object_record_reader = read_record_of_id; }

void reset_object_records_state() {
  delete g_body_writer;
  delete g_body_reader;
  g_body_writer = nullptr;
  g_body_reader = nullptr;
  std::vector<uint8_t>().swap(g_record_bytes);
  g_write_depth = 0;
  g_read_depth = 0;
  g_kept_records.clear();
  g_record_run_enabled = 1;
  g_record_write_road = 1;
  if (g_object_record_reader == read_record_of_id) g_object_record_reader = nullptr;
}
TR_REGISTER_STATE_RESET(reset_object_records_state, kResetRankDataModel + 4)

}  // namespace tracery
