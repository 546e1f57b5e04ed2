#pragma once
// Object records: one database object as a self-contained record of the drawing file, and the
// shorter image of the same object that paging keeps in page file 0.
//
// A drawing-file record is the length of its body (one 16-bit word below 0x8000 bytes, else the
// word (L & 0x7FFF) + 0x8000 and the word L >> 15, low byte first), the body, and a 16-bit check
// value over the length words and the body. The body is built in a block-memory serializer, in
// its bit-packed forms:
//   class number     compact 16: the class's number in the database's class-name registry
//   handle           count byte and significant bytes, most significant first
//   extended data    the extended-data list's binary form (the 16-bit length 0 when none);
//                    the applications' references are only recorded there
//   has graphics     1 bit, entities only; when set an int32 byte count and the bytes follow
//   data end         32 bits as they are: the bit position where the object's fields end
//   fields           the persistent-object header and the class's fields; references are only
//                    recorded there (the extended data do not follow them again)
//   references       every reference of the extended data and the fields in filing order, in
//                    the compact reference form; the owner is based on the object's own handle
// A page image holds the class number, the object's binary filing in the page-file form and the
// position where the filing ended.
//
// Both forms carry ids as handles, resolved through the handle table of the database on the way
// back; no address is written.
#include <cstdint>
#include <vector>

#include "store/handle64.h"
#include "serialization/memory_serializer.h"
#include "store/status.h"

namespace tracery {

class BlockMemorySerializer;
class ClassNameRegistry;
class RuntimeClass;
class RuntimeObject;
using ClassDescriptor = RuntimeClass;
class DatabaseFacade;
class DatabaseImpl;
class DbObjectFacade;
struct FilingContext;
class HandleTable;
class PersistentObject;
struct IdEntry;

// A memory serializer of a given kind whose ids are the handles of their final entries (a count
// byte and the significant bytes) and whose chunks are their bytes. Reading an id looks its
// handle up in the bound handle table and adds an entry for a handle not seen yet; without a
// table every id transfer fails with 124.
class HandleMemorySerializer : public MemorySerializer {
 public:
  HandleMemorySerializer(int kind, HandleTable* table) : kind_(kind), table_(table) {}
  int kind() const override { return kind_; }
  void setKind(int kind) { kind_ = kind; }
  HandleTable* table() const { return table_; }
  void setTable(HandleTable* table) { table_ = table; }

  Status readOwningStrongRefGeneral(ObjectId* id) override { return readHandleId(id); }
  Status writeOwningStrongRef(const ObjectId* id) override { return writeHandleId(id); }
  Status readOwningWeakRefGeneral(ObjectId* id) override { return readHandleId(id); }
  Status writeOwningWeakRef(const ObjectId* id) override { return writeHandleId(id); }
  Status readStrongRefGeneral(ObjectId* id) override { return readHandleId(id); }
  Status writeStrongRef(const ObjectId* id) override { return writeHandleId(id); }
  Status readWeakRefGeneral(ObjectId* id) override { return readHandleId(id); }
  Status writeWeakRef(const ObjectId* id) override { return writeHandleId(id); }
  Status readRawId(ObjectId* id) override { return readHandleId(id); }
  Status writeRawId(ObjectId id) override { return writeHandleId(&id); }
  // The 16-bit count and the bytes themselves; the read copies them into the module heap.
  Status readBytes(ByteBlock* block) override;
  Status writeBytes(const ByteBlock* block) override;
  using Serializer::readBytes;
  using Serializer::writeBytes;

 private:
  Status readHandleId(ObjectId* id);
  Status writeHandleId(const ObjectId* id);

  int kind_;
  HandleTable* table_;
};

// The class number of the object's public class in its database's registry (the low 16 bits);
// 0, with an assertion, for an object without a database or whose class has no number.
uint16_t objectClassNumber(PersistentObject* object);

// Writes the object's drawing-file record into file: the file serializer's status, 6 when no
// body serializer could be made, or the body serializer's failure. An erased object writes
// nothing and answers 0.
Status writeObjectRecord(PersistentObject* object, Serializer* file);
// Reads one drawing-file record and builds its object, resident under entry and closed:
// 0; 65 for a check value that differs (while stored check values are verified, as they are
// unless turned off); 67 for a length beyond the file or when the extended data, the object's
// fields or references do not end where the record says; 53 for the class number 0; 3 for
// damaged extended data; 6 when nothing could be made; the serializers' own failures. A record
// of a class the registry cannot build is kept (see kept_record_of) and answers 81 with a null
// object.
Status readObjectRecord(DbObjectFacade** out, IdEntry* entry, Handle64* handle, DatabaseFacade* database,
                        Serializer* file);

// Reads the frame of the record at the file's position and gives the class number and handle
// of its body, without building the object: 0; 65 for a check value that differs (while
// verified); 67 for a length beyond the file; the body serializer's failure when the class
// number or handle cannot be read from the body, 53 for the class number 0; the file's failure.
// On 0 and on 65 the file stands behind the record.
Status readObjectRecordHead(Serializer* file, uint16_t* class_number, Handle64* handle);
// The same from a record's body already framed (length bytes at data; readable, when not 0,
// the bytes from data on that may be loaded, so that they are read where they lie): 0, the body
// serializer's failure, or 53 for the class number 0.
Status readObjectRecordBodyHead(const uint8_t* data, uint32_t length, uint16_t* class_number, Handle64* handle,
                                int32_t readable = 0);

// The record an incremental save leaves behind the changed records for an object of the file
// that it erased: a body of the class number 0 and the object's handle only, no fields. No map
// names it and no object is built from it; a scan of a file that lost its map takes it as the
// newest state of that handle. The file serializer's status; 3 for the null handle.
Status writeErasureRecord(const Handle64& handle, Serializer* file);
// Whether a record's body (length bytes at data) is an erasure record, with the handle it erases.
bool erasureRecordBody(const uint8_t* data, uint32_t length, Handle64* handle);

// The extended-data field of a record body: the object's list in its binary form (the single
// 16-bit 0 without one), read into the object's list. Written while the body defers its
// references and read once its reference region is set, so that the applications' references
// lie among the record's others.
Status write_record_extended_data(PersistentObject* object, Serializer* body);
Status read_record_extended_data(PersistentObject* object, Serializer* body);

// The record of an object whose class could not be built, kept whole so that nothing of it is
// lost until proxy objects take it over.
struct KeptObjectRecord {
  uint16_t class_number = 0;
  int is_entity = 0;
  Handle64 handle;
  std::vector<uint8_t> body;  // the record's body as it was read
};
// The kept record of an entry; null when none was kept.
const KeptObjectRecord* kept_record_of(const IdEntry* entry);
// Forgets the kept record of an entry.
void drop_kept_record(const IdEntry* entry);

// The common record of a full load on one road: records framed, checked and read where they
// lie in a memory serializer holding the drawing file, in one pass per record: the frame's
// length, class number, handle and data end decoded straight from the record's first bytes,
// the shared body serializer set for the record by a few stores (it is reset only when another
// reader left it otherwise), and what does not change between records (the file's bytes, the
// database, its handle table and class registry, the check value's start, the last class built)
// taken once for the run. A record of a class built exactly by its creator (no proxy), without
// extended data or graphics, whose handle is its entry's, is read and its object built as
// readObjectRecord and the entry's general load would (the same object or status, entry flags
// and pager hand-over); anything else is left untouched for the general road, which gives its
// status.
class RecordRun {
 public:
  // Not ready (every record left to the general road) without a memory serializer of the
  // plain kind, when a body serializer is in use already, when the general record reader is
  // not the installed one, or while g_record_run_enabled is 0.
  RecordRun(DatabaseImpl* database, Serializer* file);
  RecordRun(const RecordRun&) = delete;
  RecordRun& operator=(const RecordRun&) = delete;
  bool ready() const { return body_ != nullptr; }
  // Loads the record of entry (in the file, neither forwarded nor resident, its target the
  // record's position) as load_object_with_reader would: true with *status 0 and *out its
  // object, resident and closed, or with the failure of a record whose fields were read and
  // *out null (the entry then as that load leaves it); false with nothing changed, *status 0
  // and *out null when the general road must read it.
  bool load(IdEntry* entry, DbObjectFacade** out, Status* status);
  // The full load's loop: every entry of the table, in handle order, that is neither forwarded
  // nor resident and whose record is in the file is loaded, by the run where it takes the record
  // and otherwise by load_object_with_reader through reader; the drawing's progress counter
  // counts each. An entry whose record is kept for its class (81) becomes resident with no
  // object; any other failure ends the loop with its status.
  Status loadRemaining(HandleTable* table, Serializer* reader);

 private:
  bool loadRecord(IdEntry* entry, DbObjectFacade** out, Status* status);
  // Checks the stored value of the record of one length word at position (at its bytes, ahead
  // bytes from there to the end of the file) for the next loadRecord.
  void checkFollowing(int64_t position, const uint8_t* at, int64_t ahead);

  DatabaseImpl* database_ = nullptr;
  HandleTable* table_ = nullptr;
  ClassNameRegistry* registry_ = nullptr;
  Serializer* file_ = nullptr;
  FilingContext* fileContext_ = nullptr;
  BlockMemorySerializer* body_ = nullptr;
  FilingContext* bodyContext_ = nullptr;
  const uint8_t* bytes_ = nullptr;
  int64_t size_ = 0;
  bool verify_ = true;
  uint16_t crcStart_ = 0;  // the check value's start, the same for every record
  // The record lying behind the last one whose value loadRecord computed (its position, and the
  // length of its frame and body) when its stored value matched; -1 for none. loadRecord takes
  // the match for a record of exactly that position and length only, once.
  int64_t matchedAt_ = -1;
  uint32_t matchedSpan_ = 0;
  // The class of the number read last, once it was found to be one the run builds.
  uint16_t lastNumber_ = 0;
  ClassDescriptor* lastDescriptor_ = nullptr;
  RuntimeObject* (*lastCreator_)() = nullptr;  // its creator, when create() is the creator's call
};
// 1 (the default): full loads take the record run; 0 sends every record the general road (to
// compare the two).
extern int g_record_run_enabled;
// 1 (as at start-up): record bodies are written on the block-memory serializer's write road, the
// entity's common fields, the header and a line's reals each in one pass; 0: every field through
// its single write and the stream's road (for tests comparing the two).
extern int g_record_write_road;

// Installs the record reader for lazily loaded objects.
void start_object_records();
// Frees the body serializers and the kept records (tests and shut-down).
void reset_object_records_state();

}  // namespace tracery
