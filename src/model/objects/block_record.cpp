/*
 * Keeps one block of a drawing database: its flags, path name, base point, entity list and the two
 * marker entities that bracket the list. The setters of flags, path and origin call beginModify
 * before they touch a field, and the appends first give the list its owner through
 * ensureListOwner. A marker cell holds null, a placeholder or a real id; openMarker puts a real
 * entity in place of the first two, and closeHook calls it for null cells. Anonymous names are
 * stored as a bare prefix: setName and finish cut the number off and getName puts the record's
 * index back.
 */
#include "model/objects/block_record.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "api/facade.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "platform/remembered_cast.h"

namespace tracery {

const char* const kModelSpaceBlockName = "*MODEL";
const char* const kSheetSpaceBlockName = "*PAGE";

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace {

// The placeholder of a marker still to be created.
IdEntry* const kMarkerPlaceholder = reinterpret_cast<IdEntry*>(static_cast<uintptr_t>(1));

// Compares the raw entry pointer, so the placeholder is recognised without being followed. The
// value 1 does not point at an entry, so an id that may hold it has to pass this test before it is
// opened.
int is_placeholder(ObjectId id) { return id.entry() == kMarkerPlaceholder; }

// The least marker entity: an entity of the marker class and nothing more, until the entity
// classes supply theirs.
class BlockMarkerFacade : public EntityFacade {
 public:
  explicit BlockMarkerFacade(int end) : end_(end) {}
  // One C++ type stands for both markers: end_ 0 answers the block begin class, any other value
  // the block end class.
  RuntimeClass* isA() const override { return end_ ? g_block_end_class_desc : g_block_begin_class_desc; }

 private:
  int end_;
};

// Builds the object by placement new in interface_alloc memory. A marker whose heldImpl() is null
// is deleted again, so openMarker gets either a marker with its implementation or null.
DbObjectFacade* make_least_marker(int end) {
  void* memory = interface_alloc(sizeof(BlockMarkerFacade));
  if (!memory) return nullptr;
  auto* marker = new (memory) BlockMarkerFacade(end);
  if (!marker->heldImpl()) {
    marker->deleteObject(1);
    return nullptr;
  }
  return marker;
}

// 1 when the text is one decimal integer (digits only, not empty) equal to value.
int is_number_equal(const char* text, int value) {
  // At most six digits keep parsed at 999999 or below, which a long holds without overflow.
  // Leading zeros pass, so "012" equals 12.
  if (!*text || std::strlen(text) > 6) return 0;
  long parsed = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    parsed = parsed * 10 + (*c - '0');
  }
  return parsed == value;
}

}  // namespace

// Starts with the least maker, so openMarker can create markers before another maker is installed.
// With a null pointer here openMarker answers StatusOutOfMemory.
DbObjectFacade* (*g_block_marker_factory)(int end) = make_least_marker;

// Only upper-case letters match; setName calls this after upcasing. name[1] is read only once '*'
// has matched, so an empty string is not read past its end.
int is_anonymous_block_name(const char* name) {
  return name && name[0] == '*' && (name[1] == 'D' || name[1] == 'U' || name[1] == 'X');
}

// "*U12" gives 2, "*U|ABCDE" gives 6 and "*D|A" gives 4. The result never exceeds the length, so a
// caller may write a terminator at that position. The name must not be null.
int anonymous_prefix_length(const char* name) {
  const size_t length = std::strlen(name);
  if (length >= 3 && name[2] == kReferenceSeparator) return length >= 6 ? 6 : static_cast<int>(length);
  return length >= 2 ? 2 : static_cast<int>(length);
}

BlockRecordImpl::BlockRecordImpl(DbObjectFacade* facade) : TableRecordImpl(facade), list_(facade) {}

BlockRecordImpl::~BlockRecordImpl() {
  // The record owns path_ and releases it with module_free, so a text stored there must be module
  // memory.
  module_free(path_);
  path_ = nullptr;
}

const char* BlockRecordImpl::kindText() const { return "BLOCK"; }

BlockRecordImpl* block_record_impl_of(const DbObjectFacade* object) {
  if (!object || !is_kind_of(object, g_block_record_class_desc)) return nullptr;
  return remembered_cast<BlockRecordImpl>(persistent_impl_of(object));
}

// ---- Flags, path, origin ---------------------------------------------------------------------

int BlockRecordImpl::flagValue(int32_t flag) const {
  checkOpen();
  return flag != 0;
}
// The announcement comes before the write, while the field still holds its old value. Any nonzero
// value is stored as 1.
void BlockRecordImpl::setFlagValue(int32_t* flag, int value) {
  beginModify(1, 1, 0x40);
  *flag = value != 0;
}
int BlockRecordImpl::isAnonymous() const { return flagValue(anonymous_); }
void BlockRecordImpl::setAnonymous(int flag) { setFlagValue(&anonymous_, flag); }
int BlockRecordImpl::hasAttributeDefinitions() const { return flagValue(hasAttributeDefinitions_); }
void BlockRecordImpl::setHasAttributeDefinitions(int flag) { setFlagValue(&hasAttributeDefinitions_, flag); }
int BlockRecordImpl::isReference() const { return flagValue(reference_); }
void BlockRecordImpl::setReference(int flag) { setFlagValue(&reference_, flag); }
int BlockRecordImpl::isOverlay() const { return flagValue(overlay_); }
void BlockRecordImpl::setOverlay(int flag) { setFlagValue(&overlay_, flag); }

Status BlockRecordImpl::getPathName(char** out) const {
  checkOpen();
  *out = nullptr;
  // A null text with StatusOk means there is no path; a null text with StatusOutOfMemory means the
  // copy failed. The caller has to look at the status to tell them apart.
  if (!path_) return StatusOk;
  *out = copy_record_text(path_);
  return *out ? StatusOk : StatusOutOfMemory;
}

Status BlockRecordImpl::setPathName(const char* text) {
  beginModify(1, 1, 0x40);
  char* copy = nullptr;
  // The copy is made before the old path is freed. A failed copy therefore leaves the old path in
  // place, and text may point at path_ itself.
  if (text) {
    copy = copy_record_text(text);
    if (!copy) {
      TR_REPORT_STATUS("copy of the path name", StatusOutOfMemory);
      return StatusOutOfMemory;
    }
  }
  module_free(path_);
  path_ = copy;
  return StatusOk;
}

void BlockRecordImpl::origin(double out[3]) const {
  checkOpen();
  // The size is taken from the member array, all three doubles; out is a pointer here, and its
  // sizeof would give only the pointer's size.
  std::memcpy(out, origin_, sizeof origin_);
}

void BlockRecordImpl::setOrigin(const double point[3]) {
  beginModify(1, 1, 0x40);
  std::memcpy(origin_, point, sizeof origin_);
}

// ---- Names -----------------------------------------------------------------------------------

Status BlockRecordImpl::getName(char** out) const {
  checkOpen();
  const Status status = TableRecordImpl::getName(out);
  if (status != StatusOk || !*out || !is_anonymous_block_name(*out)) return status;
  // A stored "*U" in the record with index 12 comes out as "*U12". The base class's text is freed
  // only after the buffer has been formatted from it, and *out ends null when the new copy fails.
  const int index = table_record_index(const_cast<BlockRecordImpl*>(this));
  char buffer[kRecordNameBufferSize + 8];
  std::snprintf(buffer, sizeof buffer, "%s%d", *out, index);
  char* completed = copy_record_text(buffer);
  module_free(*out);
  *out = completed;
  return completed ? StatusOk : StatusOutOfMemory;
}

// Gives the stored name without the index: "*U" where getName gives "*U12".
Status BlockRecordImpl::lookupName(char** out) const {
  checkOpen();
  return TableRecordImpl::getName(out);
}

// Sorts the upcased text into four accepted cases: the fixed name of a space block, a plain name,
// an anonymous name, and a space name given before the index is known. A refused text returns
// before commitName, so the record's name stays as it was.
Status BlockRecordImpl::setName(const char* text) {
  const Status announced = beginModify(1, 1, 0x40);
  if (announced != StatusOk) return announced;
  // A null or empty text is accepted only while the record has no name, and then nothing is
  // stored.
  if (!text || !*text) return name_ && *name_ ? StatusInvalidInput : StatusOk;
  char buffer[kRecordNameBufferSize];
  if (const Status status = upcase_record_name(text, buffer); status != StatusOk) return status;
  const int16_t index = table_record_index(this);
  int make_anonymous = 0;
  if (index == kModelSpaceIndex || index == kSheetSpaceIndex) {
    const char* fixed = index == kModelSpaceIndex ? kModelSpaceBlockName : kSheetSpaceBlockName;
    if (std::strcmp(buffer, fixed) != 0) return StatusInvalidInput;
  } else if (buffer[0] != '*') {
    const Status valid = validateName(buffer, 1, 1);
    if (valid != StatusOk) return valid;
  } else if (is_anonymous_block_name(buffer)) {
    const int prefix = anonymous_prefix_length(buffer);
    const char* number = buffer + prefix;
    // With index 12, "*U12" and the bare "*U" pass while "*U13" is refused.
    if (*number && !is_number_equal(number, index)) return StatusInvalidInput;
    // The number must not be stored: getName appends the index itself and would turn a stored
    // "*U12" into "*U1212".
    buffer[prefix] = '\0';
    make_anonymous = 1;
  } else if (buffer[1] == 'M' || buffer[1] == 'P') {
    // Either space name is taken only while the index is not computed yet, and only when it
    // matches in full; "*MODEL1" is refused.
    if (index != kIndexNotComputed ||
        (std::strcmp(buffer, kModelSpaceBlockName) != 0 && std::strcmp(buffer, kSheetSpaceBlockName) != 0))
      return StatusInvalidInput;
  } else {
    return StatusInvalidInput;
  }
  const Status stored = commitName(buffer);
  // The flag is only raised here; a later plain name does not lower it.
  if (make_anonymous) anonymous_ = 1;
  return stored;
}

Status BlockRecordImpl::finish() {
  beginModify(0, 0, 0x40);
  TR_ASSERT(name_);
  // blockEndId and blockBeginId turn a placeholder into null, so a marker still to be created
  // counts as missing. Reference, overlay and dependent blocks pass without markers.
  if (!reference_ && !overlay_ && !dependent_ && (blockEndId().isNull() || blockBeginId().isNull())) {
    print_message("%s: %s\n", record_message(21), name_ ? name_ : "");
    return StatusBlockMarkersMissing;
  }
  if (name_ && is_anonymous_block_name(name_)) {
    const int prefix = anonymous_prefix_length(name_);
    if (static_cast<int>(std::strlen(name_)) > prefix) {
      TR_ASSERT(anonymous_);
      char buffer[kRecordNameBufferSize];
      // The precision copies only the prefix, so "*U12" becomes "*U". The stored name has then
      // changed, which is why the owner's index is renewed afterwards.
      std::snprintf(buffer, sizeof buffer, "%.*s", prefix, name_);
      const Status stored = storeName(buffer);
      if (stored != StatusOk) TR_REPORT_STATUS("storeName(prefix)", stored);
      reindexInOwner();
    }
  }
  return StatusOk;
}

// ---- Entities --------------------------------------------------------------------------------

Status BlockRecordImpl::ensureListOwner() {
  // Does nothing when the list already has its place or the record has no id yet, so it can be
  // called before each append and takes effect once the id exists.
  if (list_.inDatabase() || !idEntry()) return StatusOk;
  return list_.setOwner(ObjectId(idEntry()));
}

// The id is nulled first, so a refused entity does not leave the caller with an old id. The list
// gets its owner before the entity is linked.
Status BlockRecordImpl::appendEntity(ObjectId* out, DbObjectFacade* entity) {
  *out = kNullId;
  if (!entity) return StatusNullObject;
  ensureListOwner();
  beginModify(0, 0, 0x40);
  return list_.appendNew(out, entity);
}

Status BlockRecordImpl::appendEntity(DbObjectFacade* entity) {
  ObjectId id;
  return appendEntity(&id, entity);
}

Status BlockRecordImpl::appendEntityWithHandle(ObjectId* out, DbObjectFacade* entity, const Handle64& handle) {
  *out = kNullId;
  if (!entity) return StatusNullObject;
  ensureListOwner();
  beginModify(0, 0, 0x40);
  return list_.appendNewWithHandle(out, entity, handle);
}

EntityList* BlockRecordImpl::listForAppends() {
  // Unlike the append calls, this does not announce a change; that is left to the caller.
  ensureListOwner();
  return &list_;
}

Status BlockRecordImpl::linkEntity(DbObjectFacade* entity) {
  if (!entity) return StatusNullObject;
  ensureListOwner();
  beginModify(0, 0, 0x40);
  return list_.append(entity, nullptr);
}

Status BlockRecordImpl::removeEntity(ObjectId id) {
  beginModify(0, 0, 0x40);
  return list_.remove(id);
}

Status BlockRecordImpl::removeEntity(DbObjectFacade* entity) {
  if (!entity) return StatusNullObject;
  ObjectId id;
  return removeEntity(*entity->objectId(&id));
}

Status BlockRecordImpl::setEntityList(EntityList* other) {
  beginModify(1, 1, 0x40);
  if (!other) return list_.clear();
  // Only the two end ids are handed over. They are read before other is cleared, and the owner is
  // set last, when the list has its new ends. A record without an id skips that step, and
  // ensureListOwner makes up for it later.
  ObjectId first;
  ObjectId last;
  other->firstId(&first);
  other->lastId(&last);
  list_.setFirst(first);
  list_.setLast(last);
  other->clear();
  return idEntry() ? list_.setOwner(ObjectId(idEntry())) : StatusOk;
}

// ---- Markers ---------------------------------------------------------------------------------

ObjectId BlockRecordImpl::blockBeginId() const { return is_placeholder(blockBegin_) ? kNullId : blockBegin_; }
// finish asks through this and sees a placeholder as missing; closeHook looks at the raw cell and
// sees it as filled.
ObjectId BlockRecordImpl::blockEndId() const { return is_placeholder(blockEnd_) ? kNullId : blockEnd_; }

// A failed setOwnerId is reported and the id is stored all the same. A null entity just empties
// the cell. Either way the storage bits in the record's own id entry are cleared.
void BlockRecordImpl::setMarker(ObjectId* cell, DbObjectFacade* entity) {
  *cell = kNullId;
  if (entity) {
    const Status owned = entity->setOwnerId(ObjectId(idEntry()));
    if (owned != StatusOk) TR_REPORT_STATUS("entity->setOwnerId(record)", owned);
    entity->objectId(cell);
  }
  if (IdEntry* entry = idEntry()) entry->flags &= static_cast<uint16_t>(~kIdStorageMask);
}

void BlockRecordImpl::setBlockBegin(DbObjectFacade* entity) { setMarker(&blockBegin_, entity); }
void BlockRecordImpl::setBlockEnd(DbObjectFacade* entity) { setMarker(&blockEnd_, entity); }
void BlockRecordImpl::setBlockBeginPlaceholder() { blockBegin_ = ObjectId(kMarkerPlaceholder); }
void BlockRecordImpl::setBlockEndPlaceholder() { blockEnd_ = ObjectId(kMarkerPlaceholder); }

// Opens the marker when the cell holds a real id; otherwise makes one, adds it to the database and
// stores its id. Making one needs the record open for write, because one of its own cells changes.
Status BlockRecordImpl::openMarker(ObjectId* cell, int end, DbObjectFacade** out, int mode) {
  *out = nullptr;
  checkOpen();
  if (!cell->isNull() && !is_placeholder(*cell)) return open_object(out, *cell, mode, 0);
  if (!isWriteEnabled()) return StatusOwnerNotOpenForWrite;
  DatabaseImpl* database = database_impl_of(this->database());
  if (!database) return StatusNoDatabase;
  // The bit is set while a marker is being created, and bindFrom refuses to run during that time.
  // It is raised after the early returns, so the one clearing at the end covers each path that
  // raised it.
  stateBits_ |= 1;
  Status status = StatusOutOfMemory;
  DbObjectFacade* marker = g_block_marker_factory ? g_block_marker_factory(end) : nullptr;
  if (marker) {
    ObjectId id;
    status = database->addObject(&id, marker);
    if (status == StatusOk) {
      beginModify(1, 1, 0x40);
      setMarker(cell, marker);
      // Mode 1 hands out the marker just as addObject left it. Any other mode closes it first and
      // opens it again by id in the mode asked for.
      if (mode != 1) {
        status = marker->close();
        if (status == StatusOk) status = open_object(out, id, mode, 0);
      } else {
        *out = marker;
      }
    } else {
      // The database did not take the marker, so nothing else holds it and it is deleted here.
      marker->deleteObject(1);
    }
  }
  stateBits_ &= static_cast<uint8_t>(~1u);
  return status;
}

Status BlockRecordImpl::openBlockBegin(DbObjectFacade** out, int mode) { return openMarker(&blockBegin_, 0, out, mode); }
Status BlockRecordImpl::openBlockEnd(DbObjectFacade** out, int mode) { return openMarker(&blockEnd_, 1, out, mode); }

Status BlockRecordImpl::closeHook() {
  // Copies and records outside a database make no markers.
  if (!isWriteEnabled() || isErased() || !idEntry() || !database()) return StatusOk;
  if (publicObject() && publicObject()->isMarkedCopy()) return StatusOk;
  // 0 is the begin marker and 1 the end marker, as in openMarker. A failure with one is reported
  // and does not stop the other from being made.
  for (int end = 0; end < 2; ++end) {
    ObjectId* cell = end ? &blockEnd_ : &blockBegin_;
    // A placeholder is not null, so it is left as it stands.
    if (!cell->isNull()) continue;
    DbObjectFacade* marker = nullptr;
    const Status opened = openMarker(cell, end, &marker, 1);
    if (opened != StatusOk) {
      TR_REPORT_STATUS("open the marker entity", opened);
      continue;
    }
    const Status closed = marker->close();
    if (closed != StatusOk) TR_REPORT_STATUS("marker->close()", closed);
  }
  return StatusOk;
}

Status BlockRecordImpl::bindFrom(BlockRecordImpl* other) {
  beginModify(1, 1, 0x40);
  if (stateBits_ & 1) return StatusNotImplemented;
  if (!other) return StatusNullObject;
  // setPathName makes its own copy, so the two records never share one path text.
  const Status copied = setPathName(other->path_);
  if (copied != StatusOk) TR_REPORT_STATUS("setPathName(other)", copied);
  setOrigin(other->origin_);
  return list_.clear();
}

// ---- Undo ------------------------------------------------------------------------------------

Status BlockRecordImpl::applyPartialUndo(Serializer* filer, ClassDescriptor* cls) {
  // A step of another class goes to the base class. A step of this class is an opcode followed by
  // the references it needs. A failing step is reported, and the result stays StatusOk.
  if (cls != g_block_record_class_desc) return TableRecordImpl::applyPartialUndo(filer, cls);
  int16_t opcode = 0;
  if (filer->readInt16(&opcode) != StatusOk) return StatusOk;
  ObjectId previous;
  ObjectId id;
  DbObjectFacade* entity = nullptr;
  // id is captured by reference and read at the call, so a case has to read it from the filer
  // first.
  auto open_entity = [&]() {
    const Status opened = open_object(&entity, id, 0, 1);
    if (opened != StatusOk) TR_REPORT_STATUS("open the entity of the undo step", opened);
    TR_ASSERT(entity);
    return entity != nullptr;
  };
  auto close_entity = [&]() {
    const Status closed = entity->close();
    if (closed != StatusOk) TR_REPORT_STATUS("entity->close()", closed);
  };
  switch (opcode) {
    case kBlockUndoInsertAfter:
      filer->readWeakRef(&previous);
      filer->readWeakRef(&id);
      // One status check covers both reads; the entity is not opened unless previous and id both
      // arrived.
      if (filer->status() != StatusOk || !open_entity()) break;
      if (const Status s = list_.insertAfter(previous, entity); s != StatusOk) TR_REPORT_STATUS("insertAfter", s);
      close_entity();
      break;
    case kBlockUndoUnlink:
      if (filer->readWeakRef(&id) != StatusOk) break;
      if (const Status s = removeEntity(id); s != StatusOk) TR_REPORT_STATUS("removeEntity(id)", s);
      break;
    case kBlockUndoSetEnd:
    case kBlockUndoSetBegin:
      if (filer->readWeakRef(&id) != StatusOk || !open_entity()) break;
      if (opcode == kBlockUndoSetEnd)
        setBlockEnd(entity);
      else
        setBlockBegin(entity);
      close_entity();
      break;
    case kBlockUndoEmpty:
      if (const Status s = list_.removeAll(); s != StatusOk) TR_REPORT_STATUS("removeAll()", s);
      list_.clear();
      break;
    default:
      report_assertion("block record undo opcode", __FILE__, __LINE__);
      break;
  }
  return StatusOk;
}

// ---- Filing ----------------------------------------------------------------------------------

int BlockRecordImpl::fileEntityList(const Serializer* filer) const {
  // The entities of a reference or overlay are filed only in kind 2 and the page file. Reader and
  // writer both ask here, and the flags come before the list in the stream, so the reader already
  // has them when it asks.
  const int kind = filer->kind();
  return (!reference_ && !overlay_) || kind == 2 || kind == kSerializerKindPageFile;
}

// readBinaryBody reads the fields in exactly this order, so a change to one needs the same change
// in the other.
Status BlockRecordImpl::writeBinaryBody(Serializer* filer) {
  ensureListOwner();
  TableRecordImpl::writeBinaryBody(filer);
  filer->writeBool(anonymous_);
  filer->writeBool(hasAttributeDefinitions_);
  filer->writeBool(reference_);
  filer->writeBool(overlay_);
  const int in_process = filer->kind() == 2 || filer->kind() == kSerializerKindPageFile;
  // Outside the in-process forms a placeholder has no meaning; it is filed as null.
  TR_ASSERT(in_process || (!is_placeholder(blockBegin_) && !is_placeholder(blockEnd_)));
  const ObjectId begin = in_process || !is_placeholder(blockBegin_) ? blockBegin_ : kNullId;
  const ObjectId end = in_process || !is_placeholder(blockEnd_) ? blockEnd_ : kNullId;
  filer->writeOwningStrongRef(&begin);
  if (fileEntityList(filer)) list_.write(filer);
  filer->writeOwningStrongRef(&end);
  filer->writePoint3d(origin_);
  filer->writeString(path_ ? path_ : kRecordDefaultText);
  if (filer->kind() == kSerializerKindPageFile) {
    filer->writeInt32(runtimeValue);
    filer->writeBool(runtimeBit);
  }
  return filer->status();
}

Status BlockRecordImpl::readBinaryBody(Serializer* filer) {
  ensureListOwner();
  TableRecordImpl::readBinaryBody(filer);
  filer->readBool(&anonymous_);
  filer->readBool(&hasAttributeDefinitions_);
  filer->readBool(&reference_);
  filer->readBool(&overlay_);
  filer->readOwningStrongRef(&blockBegin_);
  // When the stream carries no list, the present one is cleared, so the record does not keep
  // entities from before the read.
  if (fileEntityList(filer))
    list_.read(filer);
  else
    list_.clear();
  filer->readOwningStrongRef(&blockEnd_);
  filer->readPoint3d(origin_);
  char* text = nullptr;
  // The text read is taken over without a copy. An empty text is freed instead, so that a null
  // path_ stays the one form of "no path".
  if (filer->readString(&text) == StatusOk) {
    module_free(path_);
    path_ = nullptr;
    if (text && *text)
      path_ = text;
    else
      module_free(text);
  }
  if (filer->kind() == kSerializerKindPageFile) {
    filer->readInt32(&runtimeValue);
    filer->readBool(&runtimeBit);
  }
  return filer->status();
}

Status BlockRecordImpl::writeTaggedBody(TaggedSerializer* filer) {
  checkOpen();
  // A dependent record is turned away before anything is written, so no partial record reaches the
  // output.
  if (dependent_) return StatusRecordLeftOut;
  TableRecordImpl::writeTaggedBody(filer);
  filer->writeText(100, "BlockRecord");
  char* name = nullptr;
  // getName gives the visible name, so an anonymous block is written as "*U12" and not as its
  // stored prefix.
  const Status named = getName(&name);
  if (named != StatusOk) return named;
  filer->writeText(2, name ? name : "");
  module_free(name);
  if (filer->kind() == 3) {
    const ObjectId begin = blockBeginId();
    filer->writeId(360, &begin);
  }
  return filer->status();
}

Status BlockRecordImpl::readTaggedBody(TaggedSerializer* filer) {
  TableRecordImpl::readTaggedBody(filer);
  if (filer->kind() == 0) {
    setBlockBeginPlaceholder();
    setBlockEndPlaceholder();
  }
  if (!take_subclass_marker(filer, "BlockRecord")) return filer->status();
  int had_name = 0;
  TypedValue pair{};
  // Pairs with a code other than 2 are skipped. The loop ends on the first pair that cannot be
  // read, and the filer's status then tells an ordinary end from an error.
  while (filer->readPair(&pair) == StatusOk) {
    if (pair.code != 2) continue;
    had_name = 1;
    const char* text = pair.value.text ? pair.value.text : "";
    if (readTaggedName(filer, text, 0, 16, text[0] == '*') != StatusOk) return filer->status();
    // writeTaggedBody writes no anonymous flag, so the flag is derived from the name.
    if (is_anonymous_block_name(name_)) anonymous_ = 1;
  }
  if (filer->status() != StatusOk) return filer->status();
  if (!had_name) return filer->reportError(StatusTaggedInvalid, "%s: %s", record_message(22), kindText());
  return StatusOk;
}

}  // namespace tracery
