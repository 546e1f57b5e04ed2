/*
 * Turns database objects into bytes and back, in two forms: checked records for a drawing file and
 * plain page images. A file record is first built in a memory serializer, so its length is known
 * and a failed filing leaves the file untouched; reading reverses this, taking in the whole body
 * before an object is made. Each direction shares one serializer at the outer level, guarded by a
 * depth counter, and nested calls get their own. Records whose class cannot be built are kept by
 * id entry, to be fetched with kept_record_of. start_object_records installs the reader through
 * which ids load their objects, and the state reset undoes it.
 */
#include "objectdb/object_records.h"

#include <map>
#include <new>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "objectdb/class_name_registry.h"
#include "objectdb/database_impl.h"
#include "objectdb/handle_table.h"
#include "objectdb/id_entry.h"
#include "objectdb/module_memory.h"
#include "objectdb/object_heap.h"
#include "objectdb/persistent_object.h"
#include "objectdb/section_directory.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Flag bits an object keeps when it is read back: pageable, undo off, entity, and the marks
// and presence bits. It is closed and not new.
constexpr uint32_t kFlagsKeptOnRead = kObjPageable | kObjUndoOff | (1u << 14) | kObjEntity | 0xFF000000u;

// A body length of this much or more takes two length words.
constexpr uint32_t kOneWordLengthLimit = 0x8000;

// The process-wide body serializers, one per direction, and how deep each is in use.
HandleMemorySerializer* g_body_writer = nullptr;
HandleMemorySerializer* g_body_reader = nullptr;
int g_write_depth = 0;
int g_read_depth = 0;

// Keyed by the entry's address, so a record should be dropped before its entry goes away. Map
// nodes do not move, so a pointer from kept_record_of holds until that one record is dropped or
// the state is reset.
std::map<const IdEntry*, KeptObjectRecord> g_kept_records;

HandleTable* table_of_database(DatabaseFacade* database) {
  DatabaseImpl* impl = database_impl_of(database);
  return impl ? impl->handleTable() : nullptr;
}

// An id entry leads only to its handle table, and the table leads to the database. The result is
// null when the entry belongs to no table.
DatabaseFacade* database_of(const IdEntry* entry) {
  HandleTable* table = handle_table_of_id(entry);
  return table ? table->database() : nullptr;
}

// The body serializer of a direction: the shared one at the outer level, an own one nested.
HandleMemorySerializer* take_body(HandleMemorySerializer** shared, int* depth, HandleTable* table) {
  HandleMemorySerializer* body = nullptr;
  // Filing an object may file another one inside it. The inner call sees a depth above 0 and must
  // not touch the shared buffer, which still holds the outer object's half-built body.
  if (*depth == 0) {
    if (!*shared) *shared = new (std::nothrow) HandleMemorySerializer(kSerializerKindDrawingFile, table);
    body = *shared;
  } else {
    body = new (std::nothrow) HandleMemorySerializer(kSerializerKindDrawingFile, table);
  }
  // On failure the depth has not been raised yet, so a caller that gets null must not call
  // give_body_back. The shared serializer is kept even then; only an own one is deleted.
  if (!body || !body->filingContext()) {
    if (body && body != *shared) delete body;
    return nullptr;
  }
  ++*depth;
  // The shared serializer still carries the bytes, status and table of its last use. All three are
  // replaced here, since an old error would make the new filing fail at once.
  body->reset();
  body->clearStatus();
  body->setTable(table);
  return body;
}

void give_body_back(HandleMemorySerializer* shared, int* depth, HandleMemorySerializer* body) {
  // Pairs with one successful take_body. A missed call would leave the depth above 0, and each
  // later filing would then allocate its own serializer.
  --*depth;
  if (body != shared) delete body;
}

// Builds the object of a class number through its descriptor; null when the number has no class
// that makes a database object.
DbObjectFacade* make_object_of_class(DatabaseFacade* database, uint16_t number) {
  DatabaseImpl* impl = database_impl_of(database);
  ClassDescriptor* descriptor = impl ? impl->descriptorOf(number) : nullptr;
  if (!descriptor) return nullptr;
  RuntimeObject* made = descriptor->create();
  auto* object = dynamic_cast<DbObjectFacade*>(made);
  // The descriptor can create any runtime object, so the result counts only when it is a database
  // facade with an implementation behind it. Anything else is deleted here, as no caller would
  // ever see it.
  if (!object || !object->persistentImpl()) {
    if (made) made->deleteObject(1);
    return nullptr;
  }
  return object;
}

// Reads the fields of a freshly made object. The read replaces no earlier state, so it is
// filed as the undo replay files, without recording an image of its own.
void read_fields(DbObjectFacade* object, Serializer* filer) {
  PersistentObject* impl = object->persistentImpl();
  // The undoing bit also makes isWriteEnabled true for as long as the fields are read.
  impl->setFlags(kObjUndoing);
  object->readBinary(filer);
  impl->clearFlags(kObjUndoing);
}

void discard_object(DbObjectFacade* object) {
  if (!object) return;
  PersistentObject* impl = object->persistentImpl();
  // Detaching comes first: it nulls the entry's target, which would otherwise still point to the
  // deleted object, and the destructor reports an entry that is still attached.
  if (impl && impl->idEntry()) impl->detachIdEntry();
  object->deleteObject(1);
}

}  // namespace

// ---- The body serializer ----------------------------------------------------------------------

Status HandleMemorySerializer::writeHandleId(const ObjectId* id) {
  if (status() != StatusOk) return status();
  // A forwarded id is written with the handle of its final entry, so the reference read back leads
  // straight there. A null id goes out as a default handle.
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
  // The handle may name an object that has not been read yet. find_or_add then makes an entry for
  // it, so references can be read in any order and the object can join its entry later.
  const Status found = table_->find_or_add(&entry, handle);
  if (found != StatusOk || !entry) return setStatus(found != StatusOk ? found : StatusNullId);
  *id = ObjectId(entry);
  return StatusOk;
}

Status HandleMemorySerializer::writeBytes(const ByteBlock* block) {
  if (status() != StatusOk) return status();
  const uint16_t length = block ? block->length : 0;
  // An empty or null block is just the length word 0, with no data after it; readBytes stops at
  // the same point.
  if (writeUint16(length) != StatusOk || length == 0) return status();
  return writeRaw(block->data, length);
}

Status HandleMemorySerializer::readBytes(ByteBlock* block) {
  // What the block held before is not released, so callers should pass one that owns nothing. On
  // each failure the block stays empty; on success it owns memory from module_alloc, to be
  // released with module_free.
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
  // The number comes from the object's own database, so an object without an id entry or database
  // gets 0. That is reported and still returned.
  const int32_t number = impl ? impl->classNumberOf(facade->isA()) : 0;
  if (number < 1 || number > 0xFFFF) {
    report_assertion("class number within 1..65535", __FILE__, __LINE__);
    return static_cast<uint16_t>(number);
  }
  return static_cast<uint16_t>(number);
}

// ---- Drawing-file records ---------------------------------------------------------------------

Status writeObjectRecord(PersistentObject* object, Serializer* file) {
  if (!object || !file) {
    report_assertion("object && file", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  IdEntry* entry = object->idEntry();
  // An erased object has no record; a forwarded id is written only under its final entry, by
  // the object that lives there.
  if (entry && (final_id_entry(entry)->flags & kIdErased)) return StatusOk;
  HandleMemorySerializer* body = take_body(&g_body_writer, &g_write_depth, handle_table_of_id(entry));
  if (!body) return StatusOutOfMemory;
  // The object's writeBinary sees only the body serializer, so the file's filing flags have to be
  // copied to it for both to file under the same settings.
  if (file->filingContext() && body->filingContext()) body->filingContext()->flags = file->filingContext()->flags;

  const Handle64 handle = id_entry_handle(final_id_entry(entry));
  body->writeUint16(objectClassNumber(object));
  body->writeHandle(&handle);
  // Graphics are captured by the geometry library, which stores none yet: entities say so.
  if (object->flags() & kObjEntity) body->writeBool(0);
  Status status = body->status();
  if (status == StatusOk) {
    // The fields' end is not known until they are written, so a 0 holds its place. If the
    // placeholder sits at offset 10 and the fields end at 50, 50 is written at offset 10 and the
    // position goes back to 50. The reader checks that it stops at exactly that offset.
    const int32_t placeholder = body->tell();
    body->writeInt32(0);
    // A closed object is filed read-open once, as every filing needs.
    const bool opened_here = !object->isOpen();
    if (opened_here) object->quickReadOpen();
    object->publicObject()->writeBinary(body);
    if (opened_here) object->quickClose();
    const int32_t end = body->tell();
    body->seek(placeholder, 0);
    body->writeInt32(end);
    body->seek(end, 0);
    status = body->status();
  }
  if (status != StatusOk) {
    give_body_back(g_body_writer, &g_write_depth, body);
    return status;
  }

  const auto length = static_cast<uint32_t>(body->buffer().dataEnd());
  FilingContext* context = file->filingContext();
  // The check starts before the length words and ends after the body, so it covers both but not
  // the check word itself. readObjectRecord must span the same bytes or the values would differ.
  if (context) context->startCheck();
  if (length < kOneWordLengthLimit) {
    file->writeUint16(static_cast<uint16_t>(length));
  } else {
    // The low word carries 15 bits of the length plus the top bit as a mark that a second word
    // follows. A length of 0x12345 gives 0xA345 and then 2; the reader computes 0x2345 | (2 << 15)
    // = 0x12345.
    file->writeUint16(static_cast<uint16_t>((length & 0x7FFF) + 0x8000));
    file->writeUint16(static_cast<uint16_t>(length >> 15));
  }
  file->writeRaw(body->buffer().data(), static_cast<int32_t>(length));
  uint16_t check = 0;
  if (context) {
    check = context->checkValue();
    context->stopCheck();
  }
  // The word is written even without a filing context, then as 0, so the record's layout stays the
  // same.
  file->writeUint16(check);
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
  HandleMemorySerializer* body = take_body(&g_body_reader, &g_read_depth, table_of_database(database));
  if (!body) return StatusOutOfMemory;
  // Each return from here on goes through finish, which gives the serializer back and lowers the
  // depth. A new exit has to do the same.
  auto finish = [&](Status status) {
    give_body_back(g_body_reader, &g_read_depth, body);
    return status;
  };
  FilingContext* context = file->filingContext();
  if (context && body->filingContext()) body->filingContext()->flags = context->flags;
  const bool verify = context && stored_check_values_verified();
  if (verify) context->startCheck();

  uint16_t first = 0;
  uint32_t length = 0;
  if (file->readUint16(&first) != StatusOk) return finish(file->status());
  length = first;
  if (first & 0x8000) {
    uint16_t high = 0;
    if (file->readUint16(&high) != StatusOk) return finish(file->status());
    // Fifteen low bits and sixteen high bits give at most 0x7FFFFFFF, so the later casts to
    // int32_t cannot turn negative.
    length = (first & 0x7FFFu) | (uint32_t{high} << 15);
  }
  if (length > 0x7FFFFFFFu) return finish(StatusBadRecordLength);
  // A length that claims more than the file still holds (body and check value) is damage: no
  // buffer is made for it.
  const int32_t here = file->tell();
  // A file that cannot tell its position or seek to its end skips this test. Otherwise the
  // position is put back before the body is read.
  if (here >= 0 && file->seek(0, 2) == StatusOk) {
    const int32_t end = file->tell();
    file->seek(here, 0);
    // The 2 is the check word. With 50 bytes left, a length of 48 just fits and 49 is refused. The
    // sum is made in 64 bits because the largest length plus 2 would overflow 32.
    if (end < here || int64_t{length} + 2 > int64_t{end} - here) return finish(StatusBadRecordLength);
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(length);
  } catch (const std::bad_alloc&) {
    return finish(StatusOutOfMemory);
  }
  if (length > 0 && file->readRaw(bytes.data(), static_cast<int32_t>(length)) != StatusOk)
    return finish(file->status());
  uint16_t computed = 0;
  if (verify) {
    computed = context->checkValue();
    context->stopCheck();
  }
  uint16_t stored = 0;
  if (file->readUint16(&stored) != StatusOk) return finish(file->status());
  if (verify && computed != stored) return finish(StatusValueMismatch);

  // The body is copied, not moved, into the serializer: bytes must stay whole, because a record
  // without a usable class is kept from it below.
  body->writeRaw(bytes.data(), static_cast<int32_t>(length));
  body->rewind();
  uint16_t number = 0;
  Handle64 read_handle;
  body->readUint16(&number);
  body->readHandle(&read_handle);
  if (body->status() != StatusOk) return finish(body->status());
  // The handle is handed out before the object is made, so the caller has it even when the answer
  // is StatusNoObject.
  if (handle) *handle = read_handle;
  if (number == 0) report_assertion("class number != 0", __FILE__, __LINE__);

  DbObjectFacade* object = make_object_of_class(database, number);
  if (!object) {
    // No class can be built for the number: the record stays whole for a proxy.
    DatabaseImpl* impl = database_impl_of(database);
    ClassNameRegistry* registry = impl ? impl->classRegistry() : nullptr;
    if (!registry || number == 0) {
      report_assertion("an object of the record's class", __FILE__, __LINE__);
      return finish(StatusOutOfMemory);
    }
    try {
      // A second record for the same entry replaces the first. StatusNoObject tells the caller
      // that the record was kept, while a failure to keep it answers StatusOutOfMemory.
      KeptObjectRecord& kept = g_kept_records[entry];
      kept.class_number = number;
      kept.is_entity = registry->isEntityClass(number) ? 1 : 0;
      kept.handle = read_handle;
      kept.body = std::move(bytes);
    } catch (const std::bad_alloc&) {
      return finish(StatusOutOfMemory);
    }
    return finish(StatusNoObject);
  }
  PersistentObject* impl = object->persistentImpl();
  // Only entities carry the graphics mark, and the record does not say whether it is one; the
  // freshly made object's flag decides. Stored graphics are skipped by their byte count, which
  // must lie between 0 and the body's length before it is used to seek.
  if (impl->flags() & kObjEntity) {
    int has_graphics = 0;
    body->readBool(&has_graphics);
    if (has_graphics) {
      int32_t count = 0;
      body->readInt32(&count);
      if (count < 0 || count > static_cast<int32_t>(length)) body->setStatus(StatusBadRecordLength);
      else body->seek(count, 1);
    }
  }
  int32_t data_end = 0;
  body->readInt32(&data_end);
  if (body->status() != StatusOk) {
    discard_object(object);
    return finish(body->status());
  }
  // The object is bound to its entry before its fields are read, so it already has its id and
  // handle while readBinary runs. A failure after this point leaves the entry resident with a null
  // target.
  entry->target = nullptr;
  entry->flags |= kIdResident;
  impl->attachIdEntry(entry);
  read_fields(object, body);
  // Fields that end short of the stored offset or run past it mean that the class and the record
  // disagree, so the object is dropped even though no single read failed.
  if (body->status() != StatusOk || body->tell() != data_end) {
    const Status status = body->status() != StatusOk ? body->status() : StatusBadRecordLength;
    discard_object(object);
    return finish(status);
  }
  // The constructor left the object new and open for write. quickClose clears the open bits and
  // the read count, and the mask then removes the new mark.
  impl->quickClose();
  impl->clearFlags(~kFlagsKeptOnRead);
  *out = object;
  return finish(StatusOk);
}

const KeptObjectRecord* kept_record_of(const IdEntry* entry) {
  auto found = g_kept_records.find(entry);
  return found == g_kept_records.end() ? nullptr : &found->second;
}

void drop_kept_record(const IdEntry* entry) { g_kept_records.erase(entry); }

// ---- Page images ------------------------------------------------------------------------------

Status writePageImage(PersistentObject* object, HandleMemorySerializer* image) {
  // A page image is the class number, the fields and the offset where the fields end. Unlike a
  // file record it has no handle, length or check value, so readPageImage has to be given the
  // entry.
  if (!object || !image) {
    report_assertion("object && image", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  if (object->isOpen() || object->readCount() != 0) {
    report_assertion("object closed for writePageImage", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  image->setKind(kSerializerKindPageFile);
  image->setTable(handle_table_of_id(object->idEntry()));
  image->writeUint16(objectClassNumber(object));
  // The filing runs with the object read-open once, as any filing does.
  object->quickReadOpen();
  object->publicObject()->writeBinary(image);
  object->quickClose();
  // The position is taken before the write, so the stored number is the offset at which it stands
  // itself. The reader likewise calls tell before it reads the number.
  image->writeUint32(static_cast<uint32_t>(image->tell()));
  return image->status();
}

Status readPageImage(DbObjectFacade** out, IdEntry* entry, HandleMemorySerializer* image) {
  if (!out || !entry || !image) {
    report_assertion("out && entry && image", __FILE__, __LINE__);
    return StatusNullArgument;
  }
  *out = nullptr;
  DatabaseFacade* database = database_of(entry);
  image->setKind(kSerializerKindPageFile);
  image->setTable(handle_table_of_id(entry));
  uint16_t number = 0;
  if (image->readUint16(&number) != StatusOk) return image->status();
  if (number == 0) report_assertion("class number != 0", __FILE__, __LINE__);
  DbObjectFacade* object = make_object_of_class(database, number);
  // The entry has not been touched up to here, so these early failures leave it as it was.
  if (!object) return StatusOutOfMemory;
  PersistentObject* impl = object->persistentImpl();
  // No return may come between this call and the one that sets 0 again, or paging would stay
  // disabled; the status is looked at only afterwards.
  set_paging_disabled(1);
  entry->target = nullptr;
  entry->flags |= kIdResident;
  impl->attachIdEntry(entry);
  read_fields(object, image);
  set_paging_disabled(0);
  const int32_t end = image->tell();
  uint32_t stored = 0;
  image->readUint32(&stored);
  Status status = image->status();
  if (status == StatusOk && stored != static_cast<uint32_t>(end)) status = StatusBadRecordLength;
  if (status != StatusOk) {
    discard_object(object);
    return status;
  }
  impl->quickClose();
  // Only pageable objects have page images, and the flag is not part of the filing.
  impl->clearFlags(~kFlagsKeptOnRead);
  impl->setFlags(kObjPageable);
  *out = object;
  return StatusOk;
}

// ---- Set-up -----------------------------------------------------------------------------------

namespace {

// Fits readObjectRecord to the reader hook, which passes no database: it is found through the id's
// handle table.
Status read_record_of_id(Serializer* reader, IdEntry* id, DbObjectFacade** out, Handle64* handle_read) {
  return readObjectRecord(out, id, handle_read, database_of(id), reader);
}

}  // namespace

void start_object_records() { g_object_record_reader = read_record_of_id; }

// No filing may be under way when this runs, as it deletes the shared serializers and sets both
// depths to 0. The reader hook is cleared only while it is still this module's own.
void reset_object_records_state() {
  delete g_body_writer;
  delete g_body_reader;
  g_body_writer = nullptr;
  g_body_reader = nullptr;
  g_write_depth = 0;
  g_read_depth = 0;
  g_kept_records.clear();
  if (g_object_record_reader == read_record_of_id) g_object_record_reader = nullptr;
}
TR_REGISTER_STATE_RESET(reset_object_records_state, kResetRankDataModel + 4)

}  // namespace tracery
