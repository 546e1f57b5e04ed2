/*
 * Moves symbol table records between memory and their binary and tagged forms, and guards their
 * names. A rename passes through prepareName, validateName and commitName, which announce the
 * change, test the name and re-index the record in its owning table. In the binary form a derived
 * body handles its base first and then its own fields in a fixed order, so reader and writer must
 * change together; the tagged form mostly finds fields by group code. Links that a tagged read
 * cannot settle are parked until finish(). Changes to records other than blocks advance a shared
 * counter.
 */
#include "model/objects/table_record.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "api/facade.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "drawing/header_globals.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "foundation/geometry_values.h"
#include "platform/remembered_cast.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "model/objects/symbol_table.h"
#include "serialization/tagged_serializer.h"
#include "platform/reports.h"

namespace tracery {

const char* const kLayerZeroName = "0";
const char* const kSpecialLayerName = "NOPLOT-POINTS";
const char* const kContinuousLinetypeName = "CONTINUOUS";
const char* const kByBlockLinetypeName = "BYBLOCK";
const char* const kByLayerLinetypeName = "BYLAYER";
const char* const kDependentLayerLinetypeName = "CONTINUOUS";
const char* const kActiveViewportConfigName = "*ACTIVE";
const char* const kRecordDefaultText = "";
const char* const kTableRecordSubclassMarker = "TableRecord";

RecordHooks g_record_hooks;

// Registered just below, so a state reset drops the hooks. The code here tests each hook before
// calling it, which makes an empty set a valid state.
void reset_table_record_state() { g_record_hooks = RecordHooks{}; }
TR_REGISTER_STATE_RESET(reset_table_record_state, kResetRankDataModel)

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace {

constexpr double kTwoPi = 6.28318530717958647692;

// The owning table, opened for read for the time of one question. A table already open for
// write by the caller is used as it is and left open.
class OwnerTable {
 public:
  // A record without an owner leaves status_ at StatusOk and no table, while a failed open leaves
  // an error in status_. Callers tell the two apart through hasOwner() and status().
  explicit OwnerTable(const PersistentObject* record) {
    const ObjectId owner = record->ownerId();
    if (owner.isNull()) return;
    status_ = open_object(&object_, owner, 0, 0);
    // The caller already holds the table for write, so the object is taken straight from its id.
    // opened_ stays false, or the destructor would close the table under the caller.
    if (status_ == StatusAlreadyOpenForWrite) {
      status_ = resolve_id(owner.entry(), &object_);
      opened_ = false;
    } else {
      opened_ = status_ == StatusOk;
    }
    if (status_ != StatusOk) {
      object_ = nullptr;
      return;
    }
    table_ = table_impl_of(object_);
    if (!table_) status_ = StatusUnexpectedClass;
  }
  ~OwnerTable() {
    if (opened_ && object_) {
      const Status closed = object_->close();
      if (closed != StatusOk) TR_REPORT_STATUS("owner->close()", closed);
    }
  }
  OwnerTable(const OwnerTable&) = delete;
  OwnerTable& operator=(const OwnerTable&) = delete;

  // An owner that could not be opened counts as an owner, so validateName reports the failure
  // instead of skipping the duplicate test.
  int hasOwner() const { return object_ != nullptr || status_ != StatusOk; }
  TableImpl* table() const { return table_; }
  Status status() const { return status_; }

 private:
  DbObjectFacade* object_ = nullptr;
  TableImpl* table_ = nullptr;
  Status status_ = StatusOk;
  bool opened_ = false;
};

// The copy is made before the old string is freed, so text may point into the string being
// replaced. A null text or a failed copy leaves the field null.
void replace_text(char*& owned, const char* text) {
  char* copy = copy_record_text(text);
  module_free(owned);
  owned = copy;
}

// Brings an angle into the range from 0 up to, but not including, 2 pi. fmod keeps the sign, so
// -pi/2 is still negative and the addition makes it 3 pi/2. A tiny negative angle can round to
// exactly 2 pi when added, which the last test turns into 0. Infinities and NaN give 0.
double normalised_angle(double angle) {
  if (!std::isfinite(angle)) return 0.0;
  double value = std::fmod(angle, kTwoPi);
  if (value < 0.0) value += kTwoPi;
  if (value >= kTwoPi) value = 0.0;
  return value;
}

void read_point(const TypedValue& pair, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = pair.value.point[i];
}

const char* pair_text(const TypedValue& pair) { return pair.value.text ? pair.value.text : ""; }

// Copies at most kMaxWrittenNameLength characters.
void bounded_copy(char* out, const char* text) {
  // The size given to snprintf includes the terminating zero, so out must have room for
  // kMaxWrittenNameLength + 1 characters.
  std::snprintf(out, kMaxWrittenNameLength + 1, "%s", text ? text : "");
}

// Reads a text into an owned field; an empty text leaves it null.
void read_owned_text(Serializer* filer, char*& owned) {
  char* text = nullptr;
  // A failed read leaves the field as it was. On success the field takes over the string the filer
  // handed out, so nothing is copied.
  if (filer->readString(&text) != StatusOk) return;
  module_free(owned);
  owned = nullptr;
  if (text && *text)
    owned = text;
  else
    module_free(text);
}

// One list of a record class's plain binary fields (file_fields below) serves both directions:
// FieldWriter files each field, FieldReader fills it from the filer.
struct FieldWriter {
  Serializer* filer;
  void boolean(int value) const { filer->writeBool(value); }
  void uint8(uint8_t value) const { filer->writeUint8(value); }
  void uint16(uint16_t value) const { filer->writeUint16(value); }
  void uint32(uint32_t value) const { filer->writeUint32(value); }
  void int16(int16_t value) const { filer->writeInt16(value); }
  void real(double value) const { filer->writeReal(value); }
  void point2d(const double* xy) const { filer->writePoint2d(xy); }
  void point3d(const double* xyz) const { filer->writePoint3d(xyz); }
  void vector3d(const double* xyz) const { filer->writeVector3d(xyz); }
  // A missing text is filed as the default text.
  void text(const char* owned) const { filer->writeString(owned ? owned : kRecordDefaultText); }
};

// The method names match FieldWriter's, but the arguments are places to fill, so one field list
// compiles for both directions. No field tests for failure; the caller reads the filer's status
// once at the end.
struct FieldReader {
  Serializer* filer;
  void boolean(int32_t& value) const { filer->readBool(&value); }
  void uint8(uint8_t& value) const { filer->readUint8(&value); }
  void uint16(uint16_t& value) const { filer->readUint16(&value); }
  void uint32(uint32_t& value) const { filer->readUint32(&value); }
  void int16(int16_t& value) const { filer->readInt16(&value); }
  void real(double& value) const { filer->readReal(&value); }
  void point2d(double* xy) const { filer->readPoint2d(xy); }
  void point3d(double* xyz) const { filer->readPoint3d(xyz); }
  void vector3d(double* xyz) const { filer->readVector3d(xyz); }
  void text(char*& owned) const { read_owned_text(filer, owned); }
};

// The order of the calls is the stored layout. Adding, removing or moving a field changes writer
// and reader alike, and data stored before would no longer line up.
template <class Io>
void file_fields(TextStyleRecordImpl& r, const Io& io) {
  io.boolean(r.shapeFile);
  io.boolean(r.vertical);
  io.real(r.fixedHeight);
  io.real(r.widthFactor);
  io.real(r.obliqueAngle);
  io.uint8(r.generationFlags);
  io.real(r.lastHeight);
  io.text(r.fontFileName);
  io.text(r.bigFontFileName);
}

// The arrays are filed at their declared size with no count in front, so resizing one changes the
// layout.
template <class Io>
void file_fields(FontFileRecordImpl& r, const Io& io) {
  for (int32_t& flag : r.flags) io.boolean(flag);
  for (double& value : r.reals) io.real(value);
  for (uint16_t& value : r.shorts) io.uint16(value);
  io.uint32(r.word);
  io.text(r.text);
}

// Views and viewport configurations both file these fields ahead of their own, through the base
// call in write_binary_fields and read_binary_fields.
template <class Io>
void file_fields(ViewRecordBaseImpl& r, const Io& io) {
  io.real(r.height);
  io.real(r.width);
  io.point2d(r.centre);
  io.point3d(r.target);
  io.vector3d(r.direction);
  io.real(r.twist);
  io.real(r.lensLength);
  io.real(r.frontClip);
  io.real(r.backClip);
  io.boolean(r.perspective);
  io.boolean(r.frontClipOn);
  io.boolean(r.backClipOn);
  io.boolean(r.frontClipAtEye);
}

// Overload resolution prefers this exact match to the list for the base class, so the shared view
// fields are not filed a second time.
template <class Io>
void file_fields(ViewRecordImpl& r, const Io& io) {
  io.boolean(r.paperSpace);
}

template <class Io>
void file_fields(ViewportConfigRecordImpl& r, const Io& io) {
  io.point2d(r.lowerLeft);
  io.point2d(r.upperRight);
  // This field is kept by the binary form alone; the tagged body of the class has no group for it.
  io.boolean(r.extraFlag);
  io.uint16(r.circleZoom);
  io.boolean(r.fastZoom);
  io.boolean(r.iconOn);
  io.boolean(r.iconAtOrigin);
  io.boolean(r.gridOn);
  io.point2d(r.gridSpacing);
  io.boolean(r.snapOn);
  io.boolean(r.snapStyle);
  io.int16(r.isometricPlane);
  io.real(r.snapRotation);
  io.point2d(r.snapBase);
  io.point2d(r.snapSpacing);
}

template <class Io>
void file_fields(CoordinateSystemRecordImpl& r, const Io& io) {
  io.point3d(r.origin);
  io.vector3d(r.xAxis);
  io.vector3d(r.yAxis);
}

template <class Io>
void file_fields(AppNameRecordImpl& r, const Io& io) {
  io.uint8(r.flagByte);
}

// The binary body of a record class with a field list: its base's body, then its own fields.
template <class Base, class Record>
Status write_binary_fields(Record* record, Serializer* filer) {
  // Base is named explicitly. A plain virtual call would reach the override that called this
  // function and recurse without end.
  record->Base::writeBinaryBody(filer);
  file_fields(*record, FieldWriter{filer});
  return filer->status();
}
template <class Base, class Record>
Status read_binary_fields(Record* record, Serializer* filer) {
  // The base must be read first, as it was written first. Fields are filled in place, so a read
  // that fails midway can leave the record partly changed.
  record->Base::readBinaryBody(filer);
  file_fields(*record, FieldReader{filer});
  return filer->status();
}

// Opens the object of id for read (erased allowed) and checks it belongs with the record:
// a database object (46) of the same database (35).
Status check_linked_object(const PersistentObject* record, ObjectId id) {
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, 0, 1);
  if (opened != StatusOk) return opened;
  Status result = StatusOk;
  if (!is_kind_of(object, g_db_object_class_desc)) {
    result = StatusUnexpectedClass;
  } else {
    DatabaseFacade* own = record->database();
    DatabaseFacade* other = object->database();
    // The databases are compared only when both are known; a record or object without one passes.
    if (own && other && own != other) result = StatusWrongDatabase;
  }
  // The object is closed whatever the tests found, and a failed close is reported without changing
  // the answer.
  const Status closed = object->close();
  if (closed != StatusOk) TR_REPORT_STATUS("object->close()", closed);
  return result;
}

}  // namespace

// The copy comes from module_alloc and has to be released with module_free. Null is the answer
// both for a null text and for a failed allocation, so a caller that must tell them apart tests
// the text first, as getName does.
char* copy_record_text(const char* text) {
  if (!text) return nullptr;
  const size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(module_alloc(length + 1));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

// A message that is missing or empty is replaced, so the answer can go straight into a %s format.
const char* record_message(int id) {
  const char* text = lookup_message(kRecordMessageGroup, id);
  return text && *text ? text : "record error";
}

namespace {

// Which groups a class's tagged section held: its marker, and the name (2) and flags (70) every
// record needs.
struct TaggedSection {
  int hadMarker = 0;
  int hadName = 0;
  int hadFlags = 0;
};

// Reads a class's section of a tagged record: its subclass marker, then each pair through field,
// which answers nothing to go on or a status to stop reading with. Answers the reader's status
// when the marker is missing, the field's status when it stopped, nothing at the section's end.
template <class Field>
std::optional<Status> read_tagged_section(TaggedSerializer* filer, const char* marker, TaggedSection* seen,
                                          Field field) {
  seen->hadMarker = take_subclass_marker(filer, marker);
  // A missing marker answers a status even when that status is StatusOk. The callers then return
  // at once and do not go on to complain about a missing name or missing flags.
  if (!seen->hadMarker) return filer->status();
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // Presence is noted before the field callback runs, so the group counts as present whatever
    // the callback makes of its value.
    if (pair.code == 2) seen->hadName = 1;
    if (pair.code == 70) seen->hadFlags = 1;
    // An answer of StatusOk stops the loop as well; a callback that wants to go on must answer
    // nothing.
    if (std::optional<Status> stop = field(pair)) return stop;
  }
  return std::nullopt;
}

}  // namespace

int take_subclass_marker(TaggedSerializer* filer, const char* marker) {
  if (filer->expectSubclassMarker(marker)) return 1;
  if (filer->status() != StatusOk) return 0;
  // Not stopped: the reader keeps no order, so the marker is the next pair or absent.
  TypedValue pair{};
  if (filer->readPair(&pair) != StatusOk) return 0;
  if (pair.code == 100 && std::strcmp(pair_text(pair), marker) == 0) return 1;
  // The pair was not the marker, so it is put back for the next reader, and the 0 tells the caller
  // that the section is absent.
  filer->pushBack();
  return 0;
}

// ---- TableRecordImpl -------------------------------------------------------------------------

TableRecordImpl::TableRecordImpl(DbObjectFacade* facade) : PersistentObject(facade) {
  // The record is not marked pageable when the hook is unset or the disable count is above 0.
  if (g_pager_hooks.disable_count && g_pager_hooks.disable_count() <= 0) setFlags(kObjPageable);
}

TableRecordImpl::~TableRecordImpl() {
  module_free(name_);
  name_ = nullptr;
}

const char* TableRecordImpl::kindText() const { return "TABLE_RECORD"; }

// Reports a record that is not open but stops nothing: the methods here that call it ignore the
// answer and carry on.
int TableRecordImpl::checkOpen() const {
  if (isOpen()) return 1;
  TR_REPORT_STATUS("table record open", StatusNotOpen);
  return 0;
}

// The caller owns the copy and frees it with module_free. A record without a name answers StatusOk
// with a null pointer, so a good status alone does not promise a text.
Status TableRecordImpl::getName(char** out) const {
  *out = nullptr;
  if (!name_) return StatusOk;
  *out = copy_record_text(name_);
  return *out ? StatusOk : StatusOutOfMemory;
}

Status TableRecordImpl::lookupName(char** out) const { return getName(out); }

// Stores the upper-cased name without validating it or telling the owning table; callers re-index
// afterwards, as readTaggedName and expandAnonymousName do. The copy is made before the old name
// is freed, so a failed allocation keeps the old one.
Status TableRecordImpl::storeName(const char* text) {
  if (!text) {
    module_free(name_);
    name_ = nullptr;
    return StatusOk;
  }
  char buffer[kRecordNameBufferSize];
  if (const Status status = upcase_record_name(text, buffer); status != StatusOk) return status;
  char* copy = copy_record_text(buffer);
  if (!copy) return StatusOutOfMemory;
  module_free(name_);
  name_ = copy;
  return StatusOk;
}

// The two tests are switched separately, because some classes let records share a name and some
// names break the character rule. With the duplicate test on, an owner that cannot be opened is a
// failure, while a record without an owner has nothing to clash with.
Status TableRecordImpl::validateName(const char* name, int check_duplicate, int check_characters) {
  if (check_duplicate) {
    OwnerTable owner(this);
    if (owner.hasOwner()) {
      if (!owner.table()) return owner.status() == StatusOk ? StatusUnexpectedClass : owner.status();
      // The record itself holding the name is no duplicate.
      ObjectId found;
      if (owner.table()->has(name) &&
          !(owner.table()->getIdByName(name, &found, 0, 0) == StatusOk && found == ObjectId(idEntry())))
        return StatusRecordNameTaken;
    }
  }
  // The character test also refuses a null or empty name, so switching it off lets those through.
  if (check_characters && (!name || !*name || !check_name_characters(name, 1))) return StatusInvalidInput;
  return StatusOk;
}

// A record without an id entry or without an owner answers StatusOk, as there is no index to
// correct.
Status TableRecordImpl::reindexInOwner() {
  if (!idEntry()) return StatusOk;
  OwnerTable owner(this);
  if (!owner.table()) return owner.status();
  return owner.table()->reindexRecord(ObjectId(idEntry()));
}

// First step of a rename. The change is announced before anything else, so a refusal leaves the
// name untouched. buffer needs kRecordNameBufferSize characters and receives the upper-cased name.
Status TableRecordImpl::prepareName(const char* text, char* buffer) {
  const Status announced = beginModify(1, 1, 0x40);
  if (announced != StatusOk) return announced;
  TR_ASSERT(text);
  if (!text) return StatusNullArgument;
  return upcase_record_name(text, buffer);
}

Status upcase_record_name(const char* text, char* buffer) {
  // The length of the full text is tested first. Without this snprintf would cut a long name
  // silently, and two different long names could become one.
  if (std::strlen(text) > static_cast<size_t>(kMaxRecordNameLength)) return StatusRecordNameTooLong;
  std::snprintf(buffer, kRecordNameBufferSize, "%s", text);
  upcase_text(buffer);
  return StatusOk;
}

// Last step of a rename; it tests nothing, so callers validate first. The owner is re-indexed
// after the new name is in place. If that fails, the status is returned but the record already
// carries the new name.
Status TableRecordImpl::commitName(const char* buffer) {
  char* copy = copy_record_text(buffer);
  if (!copy) return StatusOutOfMemory;
  module_free(name_);
  name_ = copy;
  return reindexInOwner();
}

Status TableRecordImpl::setName(const char* text) {
  char buffer[kRecordNameBufferSize];
  Status status = prepareName(text, buffer);
  if (status != StatusOk) return status;
  // Validation sees the upper-cased form, so renaming a record to walls clashes with another
  // record named WALLS.
  status = validateName(buffer, 1, 1);
  if (status != StatusOk) return status;
  return commitName(buffer);
}

void TableRecordImpl::setResolved(int16_t value) {
  // The change is announced before the value is replaced, and setting the value the record already
  // has announces nothing.
  if (value != resolved_) beginModify(1, 1, 0x40);
  resolved_ = value;
}

void TableRecordImpl::setReferenced(int flag) {
  // Both sides are reduced to true or false before they are compared, so passing 5 to a record
  // that holds 1 is no change.
  if ((flag != 0) != (referenced_ != 0)) beginModify(1, 1, 0x40);
  referenced_ = flag != 0;
}

void TableRecordImpl::setDependent(int flag) {
  if ((flag != 0) != (dependent_ != 0)) beginModify(1, 1, 0x40);
  dependent_ = flag != 0;
}

void TableRecordImpl::setAssociatedId(ObjectId id) {
  if (!(id == associatedId_)) beginModify(1, 1, 0x40);
  associatedId_ = id;
}

void TableRecordImpl::setCachedIndex(int16_t index) {
  // The index is derived data, so storing it announces no modification. The sentinel is barred
  // because table_record_index would read it as an empty cache.
  TR_ASSERT(index != kIndexNotComputed);
  cachedIndex_ = index;
}

// The base has no links left to resolve after a read; layers and dimension styles override this.
Status TableRecordImpl::finish() { return StatusOk; }

Status TableRecordImpl::eraseHook(int erasing) {
  // Only un-erasing needs the test, because another record may have taken the name while this one
  // was erased.
  if (erasing || !name_) return StatusOk;
  OwnerTable owner(this);
  if (!owner.table()) {
    // A table that cannot be opened is reported but does not block the un-erase; only another id
    // found under the name does.
    if (owner.status() != StatusOk) TR_REPORT_STATUS("owner table open", owner.status());
    return StatusOk;
  }
  ObjectId found;
  if (owner.table()->getIdByName(name_, &found, 0, 0) == StatusOk && !found.isNull() &&
      !(found == ObjectId(idEntry())))
    return StatusRecordNameInUse;
  return StatusOk;
}

namespace {
// The count only goes up. A caller can keep the number it saw and compare it with
// table_change_count() later to learn that table data may have changed.
uint64_t g_table_change_count = 0;
}  // namespace

uint64_t table_change_count() { return g_table_change_count; }
void note_table_change() { ++g_table_change_count; }

Status TableRecordImpl::closeHook() {
  // Only a close after write access counts. Blocks are left out here, in applyUndo and in the two
  // read methods.
  if (isWriteEnabled() && recordKind() != RecordKind::Block) note_table_change();
  return StatusOk;
}

Status TableRecordImpl::applyUndo(UndoRecorder* filer) {
  const bool counted = recordKind() != RecordKind::Block;
  // Counted before and after the restore, so a value cached ahead of it and one cached while it
  // runs both show as out of date.
  if (counted) note_table_change();
  const Status status = PersistentObject::applyUndo(filer);
  if (counted) note_table_change();
  return status;
}

Status TableRecordImpl::readBinary(Serializer* filer) {
  if (recordKind() != RecordKind::Block) note_table_change();
  return PersistentObject::readBinary(filer);
}

// Answers from the record's cache when it can; otherwise it asks the owning table and keeps the
// result. kIndexNotComputed is the answer when there is no id entry, no table or no match. Such a
// failure is not cached, so the next call looks again.
int16_t table_record_index(TableRecordImpl* record) {
  if (!record) return kIndexNotComputed;
  if (record->cachedIndex() != kIndexNotComputed) return record->cachedIndex();
  if (!record->idEntry()) return kIndexNotComputed;
  OwnerTable owner(record);
  if (!owner.table()) return kIndexNotComputed;
  int index = -1;
  if (owner.table()->indexOf(ObjectId(record->idEntry()), &index) != StatusOk) return kIndexNotComputed;
  // An index of 40000 would turn into -25536 in the cast and name the wrong slot. An index equal
  // to the sentinel could not be told from an empty cache.
  if (index < INT16_MIN || index > INT16_MAX || index == kIndexNotComputed) return kIndexNotComputed;
  record->setCachedIndex(static_cast<int16_t>(index));
  return record->cachedIndex();
}

// Only these three bits are filled. writeTaggedStart adds class flags such as 1, 2 and 4 to them
// in group 70, so class flags must not overlap these.
uint8_t table_record_core_flags(const TableRecordImpl* record) {
  if (!record) return 0;
  uint8_t flags = 0;
  if (record->referenced()) flags |= kCoreFlagReferenced;
  if (record->resolved() != 0) flags |= kCoreFlagResolved;
  if (record->dependent()) flags |= kCoreFlagDependent;
  return flags;
}

// Works through the setters, so each flag that changes announces a modification. Bits other than
// the three are ignored, which lets callers pass a whole group 70 value.
void set_table_record_core_flags(TableRecordImpl* record, uint8_t flags) {
  if (!record) return;
  record->setReferenced((flags & kCoreFlagReferenced) != 0);
  record->setResolved((flags & kCoreFlagResolved) ? 1 : 0);
  record->setDependent((flags & kCoreFlagDependent) != 0);
}

// Null, or an object of another class, gives null. The answer points at the object's own record,
// so callers finish with it before they close the object.
TableRecordImpl* table_record_impl_of(const DbObjectFacade* object) {
  if (!object || !is_kind_of(object, g_table_record_class_desc)) return nullptr;
  return remembered_cast<TableRecordImpl>(persistent_impl_of(object));
}

// ---- Binary form of the base ---------------------------------------------------------------

Status TableRecordImpl::writeBinaryBody(Serializer* filer) {
  // The binary form carries no field codes, so this sequence has to match readBinaryBody step by
  // step.
  filer->writeString(name_ ? name_ : kRecordDefaultText);
  filer->writeBool(referenced_);
  filer->writeInt16(resolved_);
  filer->writeBool(dependent_);
  filer->writeStrongRef(&associatedId_);
  return filer->status();
}

Status TableRecordImpl::readBinaryBody(Serializer* filer) {
  char* text = nullptr;
  if (filer->readString(&text) == StatusOk) {
    // The record does not own the string yet, so a refused one is freed here. The read stops
    // before the old name is touched.
    if (text && std::strlen(text) > static_cast<size_t>(kMaxRecordNameLength)) {
      module_free(text);
      return filer->setStatus(StatusRecordNameTooLong);
    }
    module_free(name_);
    name_ = text;
  }
  // The flags pass through a local, so a failed read keeps the old value and a non-zero one is
  // stored as 1.
  int flag = 0;
  if (filer->readBool(&flag) == StatusOk) referenced_ = flag != 0;
  filer->readInt16(&resolved_);
  if (filer->readBool(&flag) == StatusOk) dependent_ = flag != 0;
  filer->readStrongRef(&associatedId_);
  if (filer->status() != StatusOk) return filer->status();
  const int kind = filer->kind();
  // Memory and page-file reads leave the owner's index alone. For other kinds the record may now
  // have a different name, so the index is brought up to date. A record that its table does not
  // list is not reported.
  if (kind != kSerializerKindMemory && kind != kSerializerKindPageFile) {
    const Status reindexed = reindexInOwner();
    if (reindexed != StatusOk && reindexed != StatusNotInTable) TR_REPORT_STATUS("reindexInOwner()", reindexed);
  }
  return filer->status();
}

// ---- Tagged form of the base ---------------------------------------------------------------

Status TableRecordImpl::writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) {
  const Status header = writeObjectHeaderTagged(this, filer);
  if (header != StatusOk) return header;
  // A record its writer leaves out (96) writes no extended data either.
  const Status body = writeTaggedBody(filer);
  if (body != StatusOk) return body;
  return write_tagged_extended_data(this, filer, flag, applications);
}

Status TableRecordImpl::readTagged(TaggedSerializer* filer) {
  if (recordKind() != RecordKind::Block) note_table_change();
  // Extended data is read at two points, ahead of the header and after the body, told apart by the
  // last argument.
  read_tagged_extended_data(this, filer, 0);
  const Status header = readObjectHeaderTagged(this, filer);
  if (header != StatusOk) return header;
  const Status body = readTaggedBody(filer);
  if (body != StatusOk) return body;
  return read_tagged_extended_data(this, filer, 1);
}

Status TableRecordImpl::writeTaggedBody(TaggedSerializer* filer) {
  filer->writeText(100, kTableRecordSubclassMarker);
  return filer->status();
}

Status TableRecordImpl::readTaggedBody(TaggedSerializer* filer) {
  if (take_subclass_marker(filer, kTableRecordSubclassMarker)) {
    // The base section carries no pairs of its own; whatever stands there is stepped over.
    TypedValue pair{};
    while (filer->readPair(&pair) == StatusOk) {
      if (pair.code == 100) {
        // The next marker is put back so that the derived class's section reader finds it.
        filer->pushBack();
        break;
      }
    }
  }
  // The resolved state is not taken from tagged text: it is cleared here, and readTaggedCoreFlags
  // masks its bit out of group 70.
  resolved_ = 0;
  return filer->status();
}

void TableRecordImpl::writeTaggedStart(TaggedSerializer* filer, const char* marker, int class_flags,
                                       const char* name) {
  // Named with its class because the overrides of writeTaggedBody call this method; a virtual call
  // would come back round in a loop.
  TableRecordImpl::writeTaggedBody(filer);
  filer->writeText(100, marker);
  // A name passed in wins even when it is empty, which is how a shape-file style is written
  // without its own. Null falls back to the stored name.
  filer->writeText(2, name ? name : (name_ ? name_ : ""));
  filer->writeInt16(70, static_cast<int16_t>(table_record_core_flags(this) | class_flags));
}

Status TableRecordImpl::beginInterchangeBody(TaggedSerializer* filer, const char* marker, int class_flags) {
  checkOpen();
  // Tested before the first pair of the body goes out, so a left-out record leaves no partial body
  // behind.
  if (leftOutOfInterchange(filer)) return StatusRecordLeftOut;
  writeTaggedStart(filer, marker, class_flags);
  return StatusOk;
}

// Applies to dependent records and filers of kind 0 only. A class opts in by calling this; layers
// do not, and write a substitute linetype instead.
int TableRecordImpl::leftOutOfInterchange(const TaggedSerializer* filer) const {
  return dependent_ && filer->kind() == 0;
}

// Stores a name taken from tagged text and updates the owner's index, without a duplicate test.
// accepted lets a caller pass a name that breaks the character rule, such as an empty one; the
// length limit holds regardless.
Status TableRecordImpl::readTaggedName(TaggedSerializer* filer, const char* text, int allow_separator,
                                       int message_id, int accepted) {
  // A name longer than a record holds is refused like one with invalid characters.
  const bool too_long = std::strlen(text) > static_cast<size_t>(kMaxRecordNameLength);
  if (too_long || (!accepted && !check_name_characters(text, allow_separator)))
    return filer->reportError(StatusRecordTaggedError, "%s: %s", record_message(message_id), text);
  const Status stored = storeName(text);
  if (stored != StatusOk) return filer->reportError(stored, "%s: %s", record_message(message_id), text);
  const Status reindexed = reindexInOwner();
  if (reindexed != StatusOk && reindexed != StatusNotInTable) TR_REPORT_STATUS("reindexInOwner()", reindexed);
  return StatusOk;
}

void TableRecordImpl::readTaggedCoreFlags(int flags) {
  set_table_record_core_flags(this, static_cast<uint8_t>(flags & ~kCoreFlagResolved));
}

// A filer error is answered first, so broken input is not reported again as a missing name. A name
// group that was present but empty counts as a name.
Status TableRecordImpl::checkTaggedEnd(TaggedSerializer* filer, int had_name, int had_flags) {
  if (filer->status() != StatusOk) return filer->status();
  if (!had_name) return filer->reportError(StatusTaggedInvalid, "%s: %s", record_message(22), kindText());
  if (!had_flags) return filer->reportError(StatusTaggedInvalid, "%s: %s", record_message(23), kindText());
  return StatusOk;
}

// ---- Layers ----------------------------------------------------------------------------------

LayerRecordImpl::LayerRecordImpl(DbObjectFacade* facade) : TableRecordImpl(facade) {
  colour.setColourIndex(kDefaultLayerColour);
}

LayerRecordImpl::~LayerRecordImpl() {
  module_free(pendingLinetypeName);
  pendingLinetypeName = nullptr;
}

const char* LayerRecordImpl::kindText() const { return "LAYER"; }

Status LayerRecordImpl::setName(const char* text) {
  char buffer[kRecordNameBufferSize];
  Status status = prepareName(text, buffer);
  if (status != StatusOk) return status;
  // The layer at index 0 can only be called 0. The test runs on the upper-cased name and ahead of
  // the duplicate test.
  if (table_record_index(this) == 0 && std::strcmp(buffer, kLayerZeroName) != 0) return StatusInvalidInput;
  status = validateName(buffer, 1, 1);
  if (status != StatusOk) return status;
  status = commitName(buffer);
  // The mark lets closeHook recognise this layer without comparing names again.
  if (std::strcmp(buffer, kSpecialLayerName) == 0) specialLayer = 1;
  return status;
}

Status LayerRecordImpl::setLinetypeId(ObjectId id) {
  const Status announced = beginModify(1, 1, 0x40);
  if (announced != StatusOk) return announced;
  // The id is tested before it is stored, so a refused one leaves the old linetype in place.
  const Status checked = check_linked_object(this, id);
  if (checked != StatusOk) return checked;
  linetypeId = id;
  return StatusOk;
}

namespace {

// The database's linetype table, opened for read; null when it cannot be had.
DbObjectFacade* open_linetype_table(const PersistentObject* record) {
  DatabaseImpl* database = database_impl_of(record->database());
  if (!database) return nullptr;
  DbObjectFacade* table = nullptr;
  const Status status = database->linetypeTable(&table, 0);
  if (status != StatusOk) {
    TR_REPORT_STATUS("linetypeTable(&table, 0)", status);
    return nullptr;
  }
  return table;
}

// Takes null, so the ways out of finish() can call it whether or not the table was opened.
void close_table(DbObjectFacade* table) {
  if (!table) return;
  const Status closed = table->close();
  if (closed != StatusOk) TR_REPORT_STATUS("table->close()", closed);
}

}  // namespace

// Turns the linetype name parked by the tagged reader into an id. A layer with no parked name gets
// the continuous linetype. A dependent layer then has that choice replaced with continuous too,
// unless the hook asks to keep its properties.
Status LayerRecordImpl::finish() {
  beginModify(0, 0, 0x40);
  DbObjectFacade* table_object = open_linetype_table(this);
  TableImpl* table = table_impl_of(table_object);
  if (pendingLinetypeName) {
    ObjectId found;
    // A name that is not found is reported and then dropped, so a later call does not try it
    // again; linetypeId keeps its value.
    if (!table || table->getIdByName(pendingLinetypeName, &found, 0, 0) != StatusOk || found.isNull()) {
      print_message("%s: %s, %s\n", record_message(24), pendingLinetypeName, name_ ? name_ : "");
      module_free(pendingLinetypeName);
      pendingLinetypeName = nullptr;
      close_table(table_object);
      return StatusLinetypeUnresolved;
    }
    linetypeId = found;
  } else {
    ObjectId found;
    const bool ok = table && table->getIdByName(kContinuousLinetypeName, &found, 0, 0) == StatusOk && !found.isNull();
    TR_ASSERT(ok);
    if (!ok) {
      close_table(table_object);
      return StatusLinetypeUnresolved;
    }
    linetypeId = found;
  }
  module_free(pendingLinetypeName);
  pendingLinetypeName = nullptr;
  // An unset hook counts as a request not to keep the properties.
  const int keep = g_record_hooks.keep_dependent_layer_properties
                       ? g_record_hooks.keep_dependent_layer_properties(database())
                       : 0;
  if (!keep && dependent_) {
    ObjectId found;
    const bool ok =
        table && table->getIdByName(kDependentLayerLinetypeName, &found, 0, 0) == StatusOk && !found.isNull();
    TR_ASSERT(ok);
    if (!ok) {
      close_table(table_object);
      return StatusLinetypeUnresolved;
    }
    linetypeId = found;
  }
  close_table(table_object);
  return StatusOk;
}

Status LayerRecordImpl::closeHook() {
  if (specialLayer && g_record_hooks.set_special_layer_index) {
    // Erasing the special layer passes -1 to the hook and un-erasing it passes the layer's index.
    // The base hook runs afterwards in each case, so the change is still counted.
    if (isWriteEnabled() && justErased())
      g_record_hooks.set_special_layer_index(-1);
    else if (isWriteEnabled() && justUnerased())
      g_record_hooks.set_special_layer_index(table_record_index(this));
  }
  return TableRecordImpl::closeHook();
}

Status LayerRecordImpl::writeBinaryBody(Serializer* filer) {
  TableRecordImpl::writeBinaryBody(filer);
  filer->writeBool(frozen);
  filer->writeBool(off);
  filer->writeBool(frozenInNewViewports);
  filer->writeBool(locked);
  colour.writeBinary(filer);
  // The parked name has to survive paging between a tagged read and finish(), or the layer would
  // lose its linetype. The reader tests the same kind; if the two tests differed, the fields after
  // this one would be misread.
  if (filer->kind() == kSerializerKindPageFile)
    filer->writeString(pendingLinetypeName ? pendingLinetypeName : kRecordDefaultText);
  filer->writeStrongRef(&linetypeId);
  return filer->status();
}

Status LayerRecordImpl::readBinaryBody(Serializer* filer) {
  TableRecordImpl::readBinaryBody(filer);
  filer->readBool(&frozen);
  filer->readBool(&off);
  filer->readBool(&frozenInNewViewports);
  filer->readBool(&locked);
  colour.readBinary(filer);
  if (filer->kind() == kSerializerKindPageFile) {
    char* text = nullptr;
    if (filer->readString(&text) == StatusOk) {
      module_free(pendingLinetypeName);
      // A text that is not empty is taken over without copying; an empty one means that no name is
      // parked and is freed.
      pendingLinetypeName = text && *text ? text : nullptr;
      if (!pendingLinetypeName) module_free(text);
    }
  }
  filer->readStrongRef(&linetypeId);
  // The mark is not stored. It is worked out again from the name that the base body has just read.
  if (std::strcmp(name_ ? name_ : "", kSpecialLayerName) == 0) specialLayer = 1;
  return filer->status();
}

Status LayerRecordImpl::writeTaggedBody(TaggedSerializer* filer) {
  // A layer that is frozen and locked passes 1 | 4 = 5 as its class flags.
  writeTaggedStart(filer, "LayerRecord", (frozen ? 1 : 0) | (frozenInNewViewports ? 2 : 0) | (locked ? 4 : 0));
  const int16_t index = colour.colourIndex();
  const int16_t number = index < 0 ? static_cast<int16_t>(-index) : index;
  // Off has no flag bit; it is the sign of the colour number. Colour 7 is written as 7 for a layer
  // that is on and as -7 for one that is off. The index is made positive first, so that its own
  // sign is not read back as off.
  filer->writeInt16(62, off ? static_cast<int16_t>(-number) : number);
  const int keep = g_record_hooks.keep_dependent_layer_properties
                       ? g_record_hooks.keep_dependent_layer_properties(database())
                       : 0;
  // For a filer of kind 0 a dependent layer is still written, but with the substitute linetype in
  // place of its own.
  if (!keep && dependent_ && filer->kind() == 0) {
    filer->writeText(6, kDependentLayerLinetypeName);
    return filer->status();
  }
  char linetype[kMaxWrittenNameLength + 1] = "";
  DbObjectFacade* object = nullptr;
  // A linetype that cannot be opened or has the wrong class is reported, and group 6 goes out
  // empty rather than missing. The parked name serves a layer that is written before finish() has
  // run.
  if (!linetypeId.isNull()) {
    const Status opened = open_object(&object, linetypeId, 0, 1);
    if (opened != StatusOk) {
      TR_REPORT_STATUS("open_object(linetype)", opened);
    } else {
      auto* record = dynamic_cast<LinetypeRecordImpl*>(table_record_impl_of(object));
      if (!record)
        TR_REPORT_STATUS("linetype record", StatusUnexpectedClass);
      else
        bounded_copy(linetype, record->storedName());
      close_table(object);
    }
  } else if (pendingLinetypeName) {
    bounded_copy(linetype, pendingLinetypeName);
  }
  filer->writeText(6, linetype);
  return filer->status();
}

Status LayerRecordImpl::readTaggedBody(TaggedSerializer* filer) {
  TableRecordImpl::readTaggedBody(filer);
  TaggedSection section;
  const std::optional<Status> stopped = read_tagged_section(filer, "LayerRecord", &section,
                                                            [&](const TypedValue& pair) -> std::optional<Status> {
    switch (pair.code) {
      case 2:
        // The name 0 is accepted without the character test; other layer names are tested with
        // separators allowed.
        if (readTaggedName(filer, pair_text(pair), 1, 2, std::strcmp(pair_text(pair), kLayerZeroName) == 0) !=
            StatusOk)
          return filer->status();
        break;
      case 6: {
        TR_ASSERT(!pendingLinetypeName);
        char buffer[kRecordNameBufferSize];
        std::snprintf(buffer, sizeof buffer, "%s", pair_text(pair));
        upcase_text(buffer);
        // The linetype is looked up later, so its upper-cased name is parked here and the id
        // cleared. finish() searches the table.
        replace_text(pendingLinetypeName, buffer);
        linetypeId = kNullId;
        break;
      }
      case 62: {
        const int value = pair.value.int16;
        // A value of -7 turns the layer off and gives colour 7. Values below -kMaxColourIndex are
        // replaced by one past the limit, so that -32768, whose negation does not fit int16_t, is
        // refused like other numbers out of range.
        off = value < 0;
        // A number the colour value refuses leaves the colour as it was.
        colour.setColourIndex(static_cast<int16_t>(value < 0 ? (value < -kMaxColourIndex ? kMaxColourIndex + 1 : -value)
                                                             : value));
        break;
      }
      case 70: {
        const int value = pair.value.int16;
        // With a filer of kind 3, text that lacks the dependent bit may not clear it on a record
        // that already has it.
        if (filer->kind() == 3 && dependent_ && !(value & kCoreFlagDependent))
          return filer->reportError(StatusDependentFlagDropped, "%s: %d", record_message(3), value);
        readTaggedCoreFlags(value);
        frozen = (value & 1) != 0;
        frozenInNewViewports = (value & 2) != 0;
        locked = (value & 4) != 0;
        break;
      }
      default:
        break;
    }
    return std::nullopt;
  });
  if (stopped) return *stopped;
  return checkTaggedEnd(filer, section.hadName, section.hadFlags);
}

// ---- Text styles -------------------------------------------------------------------------------

TextStyleRecordImpl::TextStyleRecordImpl(DbObjectFacade* facade) : TableRecordImpl(facade) {}

TextStyleRecordImpl::~TextStyleRecordImpl() {
  module_free(fontFileName);
  module_free(bigFontFileName);
}

const char* TextStyleRecordImpl::kindText() const { return "TEXT_STYLE"; }

Status TextStyleRecordImpl::setName(const char* text) {
  checkOpen();
  char buffer[kRecordNameBufferSize];
  Status status = prepareName(text, buffer);
  if (status != StatusOk) return status;
  // The character test, which also refuses empty names, is off for shape-file styles.
  status = validateName(buffer, 1, shapeFile ? 0 : 1);
  if (status != StatusOk) return status;
  return commitName(buffer);
}

Status TextStyleRecordImpl::writeBinaryBody(Serializer* filer) {
  return write_binary_fields<TableRecordImpl>(this, filer);
}

Status TextStyleRecordImpl::readBinaryBody(Serializer* filer) {
  return read_binary_fields<TableRecordImpl>(this, filer);
}

Status TextStyleRecordImpl::writeTaggedBody(TaggedSerializer* filer) {
  checkOpen();
  // Shape-file styles are written even when they are dependent; other dependent styles are left
  // out for a filer of kind 0.
  if (!shapeFile && leftOutOfInterchange(filer)) return StatusRecordLeftOut;
  // A shape-file style is filed without its name.
  writeTaggedStart(filer, "TextStyleRecord", (shapeFile ? 1 : 0) | (vertical ? 4 : 0), shapeFile ? "" : nullptr);
  filer->writeReal(40, fixedHeight, kDefaultPrecision);
  filer->writeReal(41, widthFactor, kDefaultPrecision);
  filer->writeReal(50, obliqueAngle, kDefaultPrecision);
  filer->writeInt8(71, static_cast<int8_t>(generationFlags));
  filer->writeReal(42, lastHeight, kDefaultPrecision);
  // One buffer serves both file names in turn. A longer name is cut at kMaxWrittenNameLength, not
  // refused.
  char text[kMaxWrittenNameLength + 1];
  bounded_copy(text, fontFileName ? fontFileName : kRecordDefaultText);
  filer->writeText(3, text);
  bounded_copy(text, bigFontFileName ? bigFontFileName : kRecordDefaultText);
  filer->writeText(4, text);
  return filer->status();
}

Status TextStyleRecordImpl::readTaggedBody(TaggedSerializer* filer) {
  TableRecordImpl::readTaggedBody(filer);
  TaggedSection section;
  // The name is held back until the section ends. Whether it is allowed depends on the shape-file
  // bit in group 70, which may come after group 2.
  char* read_name = nullptr;
  const std::optional<Status> stopped = read_tagged_section(filer, "TextStyleRecord", &section,
                                                            [&](const TypedValue& pair) -> std::optional<Status> {
    switch (pair.code) {
      case 2:
        replace_text(read_name, pair_text(pair));
        break;
      case 3:
        // An empty text becomes a null field, as in the binary reader.
        replace_text(fontFileName, *pair_text(pair) ? pair_text(pair) : nullptr);
        break;
      case 4:
        replace_text(bigFontFileName, *pair_text(pair) ? pair_text(pair) : nullptr);
        break;
      case 40: fixedHeight = pair.value.real; break;
      case 41: widthFactor = pair.value.real; break;
      case 42: lastHeight = pair.value.real; break;
      case 50: obliqueAngle = normalised_angle(pair.value.real); break;
      case 70:
        readTaggedCoreFlags(pair.value.int16);
        shapeFile = (pair.value.int16 & 1) != 0;
        vertical = (pair.value.int16 & 4) != 0;
        break;
      case 71: generationFlags = static_cast<uint8_t>(pair.value.int16); break;
      default: break;
    }
    return std::nullopt;
  });
  // The held name is owned by this method, so the early way out has to free it as well.
  if (stopped) {
    module_free(read_name);
    return *stopped;
  }
  Status result = StatusOk;
  if (filer->status() == StatusOk && read_name) {
    // A shape-file style must come without a name, so any text is an error. An empty name goes on
    // to readTaggedName with accepted set, which skips the character test.
    if (shapeFile && *read_name)
      result = filer->reportError(StatusShapeStyleNamed, "%s", record_message(6));
    else
      result = readTaggedName(filer, read_name, 0, 5, shapeFile);
  }
  module_free(read_name);
  if (result != StatusOk) return result;
  return checkTaggedEnd(filer, section.hadName, section.hadFlags);
}

// ---- Font files --------------------------------------------------------------------------------

FontFileRecordImpl::FontFileRecordImpl(DbObjectFacade* facade) : TableRecordImpl(facade) {}

FontFileRecordImpl::~FontFileRecordImpl() { module_free(text); }

// There is no validateName step, so neither duplicates nor unusual characters are refused for this
// class.
Status FontFileRecordImpl::setName(const char* value) {
  char buffer[kRecordNameBufferSize];
  const Status status = prepareName(value, buffer);
  if (status != StatusOk) return status;
  return commitName(buffer);
}

Status FontFileRecordImpl::writeBinaryBody(Serializer* filer) {
  return write_binary_fields<TableRecordImpl>(this, filer);
}

Status FontFileRecordImpl::readBinaryBody(Serializer* filer) {
  return read_binary_fields<TableRecordImpl>(this, filer);
}

// Both tagged methods answer an error without calling the base, so no pair of the body is read or
// written for this class.
Status FontFileRecordImpl::readTaggedBody(TaggedSerializer*) { return StatusNotImplemented; }
Status FontFileRecordImpl::writeTaggedBody(TaggedSerializer*) { return StatusNotImplemented; }

// ---- Linetypes ---------------------------------------------------------------------------------

LinetypeRecordImpl::LinetypeRecordImpl(DbObjectFacade* facade) : TableRecordImpl(facade) {}

LinetypeRecordImpl::~LinetypeRecordImpl() {
  freeDashes();
  module_free(comments);
}

const char* LinetypeRecordImpl::kindText() const { return "LINETYPE"; }

// The count is zeroed together with the pointer, so loops up to dashCount_ do not reach the freed
// array.
void LinetypeRecordImpl::freeDashes() {
  delete[] dashes_;
  dashes_ = nullptr;
  dashCount_ = 0;
}

// The old dashes go before the count is tested, so a refused count leaves the record with none. A
// count of 0 succeeds with a null array. Callers fill the new entries themselves.
Status LinetypeRecordImpl::setDashCount(int count) {
  freeDashes();
  if (count < 0) {
    TR_REPORT_STATUS("dash count", StatusInvalidInput);
    return StatusInvalidInput;
  }
  if (count > kMaxDashes) return StatusDashCountTooLarge;
  if (count > 0) {
    dashes_ = new (std::nothrow) LinetypeDash[count];
    if (!dashes_) {
      TR_REPORT_STATUS("dash array", StatusOutOfMemory);
      return StatusOutOfMemory;
    }
  }
  // The cast is exact only while kMaxDashes stays at or below 127.
  dashCount_ = static_cast<int8_t>(count);
  return StatusOk;
}

// Answers null when there is no such dash, when the dash holds no text, or when its offset lies
// outside the area. Otherwise the answer points into the record and is not the caller's to free.
const char* LinetypeRecordImpl::dashText(int index) const {
  const LinetypeDash* d = dash(index);
  if (!d || !(d->typeFlags & kDashTypeText)) return nullptr;
  if (d->shapeOrOffset < 0 || d->shapeOrOffset >= kDashTextAreaSize) return nullptr;
  // The area always ends with a zero byte, so the text ends inside it.
  return textArea_ + d->shapeOrOffset;
}

// Texts stand one after another, each with its zero byte, and the free place begins where two
// zeros meet. In an empty area AB goes to offset 1 and its zero to 3, so the next text starts at
// 4. When the text does not fit the answer is -1 and the area is unchanged.
int LinetypeRecordImpl::appendDashText(const char* text) {
  int start = 1;
  while (start < kDashTextAreaSize && !(textArea_[start - 1] == 0 && textArea_[start] == 0)) ++start;
  const size_t length = std::strlen(text);
  // The last byte of the area stays the terminating zero.
  if (start >= kDashTextAreaSize || length + 1 > static_cast<size_t>(kDashTextAreaSize - 1 - start)) return -1;
  std::memcpy(textArea_ + start, text, length + 1);
  return start;
}

Status LinetypeRecordImpl::setName(const char* text) {
  char buffer[kRecordNameBufferSize];
  Status status = prepareName(text, buffer);
  if (status != StatusOk) return status;
  const int16_t index = table_record_index(this);
  const char* fixed = index == kByBlockLinetypeIndex   ? kByBlockLinetypeName
                      : index == kByLayerLinetypeIndex ? kByLayerLinetypeName
                      : index == 0                     ? kContinuousLinetypeName
                                                       : nullptr;
  // Index 0 and the by-block and by-layer indices have fixed names. Setting the same name again
  // passes, in any letter case, because buffer is already upper-cased.
  if (fixed && std::strcmp(buffer, fixed) != 0) return StatusRecordNameTaken;
  status = validateName(buffer, 1, 1);
  if (status != StatusOk) return status;
  return commitName(buffer);
}

Status LinetypeRecordImpl::writeBinaryBody(Serializer* filer) {
  TableRecordImpl::writeBinaryBody(filer);
  filer->writeString(comments ? comments : kRecordDefaultText);
  filer->writeReal(patternLength);
  filer->writeUint8(alignment);
  // The count goes ahead of the dashes, so the reader can size its array before it fills the
  // entries.
  filer->writeInt8(dashCount_);
  for (int i = 0; i < dashCount_; ++i) {
    const LinetypeDash& d = dashes_[i];
    filer->writeReal(d.length);
    filer->writeStrongRef(&d.shapeStyleId);
    filer->writeInt16(d.shapeOrOffset);
    filer->writeVector2d(d.offset);
    filer->writeReal(d.scale);
    filer->writeReal(d.rotation);
    filer->writeInt16(d.typeFlags);
  }
  // The whole area is stored rather than single texts, so the offsets held in the dashes stay
  // valid without adjustment.
  filer->writeRaw(textArea_, kDashTextAreaSize);
  return filer->status();
}

Status LinetypeRecordImpl::readBinaryBody(Serializer* filer) {
  TableRecordImpl::readBinaryBody(filer);
  read_owned_text(filer, comments);
  filer->readReal(&patternLength);
  filer->readUint8(&alignment);
  int8_t count = 0;
  if (filer->readInt8(&count) != StatusOk) return filer->status();
  // Refused before the array is touched, so a bad count leaves the old dashes in place.
  if (count < 0 || count > kMaxDashes) return filer->setStatus(StatusDashCountTooLarge);
  // With an equal count the existing array is reused and its entries are overwritten.
  if (count != dashCount_) {
    freeDashes();
    const Status made = setDashCount(count);
    if (made != StatusOk) return filer->setStatus(made);
  }
  for (int i = 0; i < dashCount_; ++i) {
    LinetypeDash& d = dashes_[i];
    filer->readReal(&d.length);
    filer->readStrongRef(&d.shapeStyleId);
    filer->readInt16(&d.shapeOrOffset);
    filer->readVector2d(d.offset);
    filer->readReal(&d.scale);
    filer->readReal(&d.rotation);
    filer->readInt16(&d.typeFlags);
    // A text dash must point into the text area.
    if (filer->status() == StatusOk && (d.typeFlags & kDashTypeText) &&
        (d.shapeOrOffset < 0 || d.shapeOrOffset >= kDashTextAreaSize))
      return filer->setStatus(StatusInvalidInput);
  }
  filer->readRaw(textArea_, kDashTextAreaSize);
  // The input may fill the area to its last byte. The zero forced here is what lets dashText hand
  // out a pointer without measuring the text.
  textArea_[kDashTextAreaSize - 1] = 0;
  return filer->status();
}

Status LinetypeRecordImpl::writeTaggedBody(TaggedSerializer* filer) {
  writeTaggedStart(filer, "LinetypeRecord", 0);
  char text[kMaxWrittenNameLength + 1];
  bounded_copy(text, comments ? comments : kRecordDefaultText);
  filer->writeText(3, text);
  filer->writeInt16(72, alignment);
  // The count must come ahead of the first group 49, because the reader refuses a dash that
  // precedes it.
  filer->writeInt16(73, dashCount_);
  filer->writeReal(40, patternLength, kDefaultPrecision);
  for (int i = 0; i < dashCount_; ++i) {
    const LinetypeDash& d = dashes_[i];
    filer->writeReal(49, d.length, kDefaultPrecision);
    filer->writeInt16(74, d.typeFlags);
    // A plain dash ends after its type. readTaggedDash stops at the same point, so the two tests
    // have to stay alike.
    if (d.typeFlags == 0) continue;
    filer->writeInt16(75, d.shapeOrOffset);
    filer->writeId(340, &d.shapeStyleId);
    filer->writeReal(46, d.scale, kDefaultPrecision);
    filer->writeReal(50, d.rotation, kDefaultPrecision);
    filer->writeReal(44, d.offset[0], kDefaultPrecision);
    filer->writeReal(45, d.offset[1], kDefaultPrecision);
    if (d.typeFlags & kDashTypeText) {
      const char* dash_text = dashText(i);
      filer->writeText(9, dash_text ? dash_text : "");
    }
  }
  return filer->status();
}

Status LinetypeRecordImpl::readTaggedDash(TaggedSerializer* filer, LinetypeDash* d) {
  TypedValue pair{};
  // The pairs of one dash, in their required order.
  static constexpr int16_t kOrder[] = {49, 74, 75, 340, 46, 50, 44, 45, 9};
  // For a filer of kind 3 only the length and the type are kept.
  const bool skip_details = filer->kind() == 3;
  // Walks the expected codes one by one, and a missing or misplaced pair is an error. A plain dash
  // takes groups 49 and 74, a dash with a shape takes the first eight, and one with text takes all
  // nine.
  for (int step = 0; step < static_cast<int>(sizeof kOrder / sizeof kOrder[0]); ++step) {
    const int16_t expected = kOrder[step];
    // Without the text bit the dash is complete here. Reading on would take a pair that belongs to
    // whatever follows.
    if (expected == 9 && !(d->typeFlags & kDashTypeText)) break;
    if (filer->readPair(&pair) != StatusOk || pair.code != expected)
      return filer->reportError(StatusTaggedInvalid, "%s: %d", record_message(27), expected);
    // Steps from group 75 on are still read and checked for order, but their values are dropped.
    if (skip_details && step >= 2) continue;
    switch (expected) {
      case 49: d->length = pair.value.real; break;
      case 74: d->typeFlags = pair.value.int16; break;
      case 75: d->shapeOrOffset = pair.value.int16; break;
      case 340: d->shapeStyleId = typed_value_id(&pair); break;
      case 46: d->scale = pair.value.real; break;
      case 50: d->rotation = pair.value.real; break;
      case 44: d->offset[0] = pair.value.real; break;
      case 45: d->offset[1] = pair.value.real; break;
      case 9: {
        if (d->shapeOrOffset < 0 || d->shapeOrOffset >= kDashTextAreaSize)
          return filer->reportError(StatusInvalidInput, "%s: %d", record_message(29), d->shapeOrOffset);
        const int at = appendDashText(pair_text(pair));
        TR_ASSERT(at >= 0);
        break;
      }
      default: break;
    }
    if (expected == 74 && d->typeFlags == 0) break;
    // The type from group 74 is known by now, so a text offset outside the area is refused before
    // the remaining pairs are read.
    if (expected == 75 && (d->typeFlags & kDashTypeText) &&
        (d->shapeOrOffset < 0 || d->shapeOrOffset >= kDashTextAreaSize))
      return filer->reportError(StatusInvalidInput, "%s: %d", record_message(29), d->shapeOrOffset);
  }
  return filer->status();
}

Status LinetypeRecordImpl::readTaggedBody(TaggedSerializer* filer) {
  TableRecordImpl::readTaggedBody(filer);
  TaggedSection section;
  int had_count = 0;
  int read_dashes = 0;
  const std::optional<Status> stopped = read_tagged_section(filer, "LinetypeRecord", &section,
                                                            [&](const TypedValue& pair) -> std::optional<Status> {
    switch (pair.code) {
      case 2:
        // An empty name is accepted for a linetype. The answer is not used here; an error left in
        // the filer is caught after the switch.
        readTaggedName(filer, pair_text(pair), 1, 7, *pair_text(pair) == 0);
        break;
      case 3: replace_text(comments, *pair_text(pair) ? pair_text(pair) : nullptr); break;
      case 40: patternLength = pair.value.real; break;
      case 70: {
        const int value = pair.value.int16;
        if (filer->kind() == 3 && dependent_ && !(value & kCoreFlagDependent))
          return filer->reportError(StatusDependentFlagDropped, "%s: %d", record_message(8), value);
        readTaggedCoreFlags(value);
        break;
      }
      case 72: alignment = static_cast<uint8_t>(pair.value.int16); break;
      case 73: {
        const int count = pair.value.int16;
        if (count > kMaxDashes)
          return filer->reportError(StatusDashCountTooLarge, "%s: %d", record_message(9), count);
        had_count = 1;
        TR_ASSERT(read_dashes == 0);
        // A negative count is taken as 0. If the count equals the present one the array stays, and
        // the groups 49 that follow overwrite its entries.
        if (count != dashCount_) {
          const Status made = setDashCount(count < 0 ? 0 : count);
          if (made != StatusOk) TR_REPORT_STATUS("setDashCount(count)", made);
        }
        break;
      }
      case 49:
        // The array gets its size from group 73, so a dash that comes earlier has no entry to go
        // to.
        if (!had_count) {
          filer->reportError(StatusTaggedInvalid, "%s", record_message(28));
          return filer->status();
        }
        if (read_dashes >= dashCount_)
          return filer->reportError(StatusTooManyDashes, "%s", record_message(10));
        // The pair is put back because readTaggedDash reads the whole sequence itself, starting
        // with group 49.
        filer->pushBack();
        if (readTaggedDash(filer, &dashes_[read_dashes]) != StatusOk) return filer->status();
        ++read_dashes;
        break;
      default: break;
    }
    if (filer->status() != StatusOk) return filer->status();
    return std::nullopt;
  });
  if (stopped) return *stopped;
  // Entries that were promised but not filled are an error. A count of 4 followed by three dashes
  // is reported as 3 / 4.
  if (filer->status() == StatusOk && read_dashes < dashCount_)
    return filer->reportError(StatusTooFewDashes, "%s: %d / %d", record_message(11), read_dashes,
                              static_cast<int>(dashCount_));
  return checkTaggedEnd(filer, section.hadName, section.hadFlags);
}

// ---- Views -------------------------------------------------------------------------------------

ViewRecordBaseImpl::ViewRecordBaseImpl(DbObjectFacade* facade) : TableRecordImpl(facade) {}

// The height is the larger of the limits' height and their width divided by the aspect ratio, so
// both sides fit. Limits from 0,0 to 12,9 with an aspect ratio of 2 give max(6, 9) = 9 and a width
// of 18. If the current viewport has no view height, the centre is 9,4.5.
DefaultView default_view_of_limits() {
  // The centre lies this fraction of the view's height (and width) from the limits' corner.
  constexpr double kCentreFraction = 0.5;
  const ViewportRecord* view = g_current_viewport;
  // A missing viewport and a ratio of 0 or below both give 1, which keeps the division further on
  // valid.
  const double aspect = view && view->aspect_ratio > 0.0 ? view->aspect_ratio : 1.0;
  const double limits_width = g_model_space.limits_max[0] - g_model_space.limits_min[0];
  const double limits_height = g_model_space.limits_max[1] - g_model_space.limits_min[1];
  double height = std::fmax(limits_width / aspect, limits_height);
  // The negated comparison catches NaN as well as empty or reversed limits. The fallback is the
  // height setting, or 1 if that is not positive. The viewport configuration writer divides by
  // this height, so it must not be 0.
  if (!(height > 0.0) || !std::isfinite(height)) height = g_view_height_setting > 0.0 ? g_view_height_setting : 1.0;
  // The centre follows the current viewport's own view height when there is one, so it need not
  // lie at half of the height answered here.
  const double view_height = view && view->view_height > 0.0 ? view->view_height : height;
  DefaultView out;
  out.height = height;
  out.width = height * aspect;
  out.centre[0] = view_height * aspect * kCentreFraction + g_model_space.limits_min[0];
  out.centre[1] = view_height * kCentreFraction + g_model_space.limits_min[1];
  return out;
}

// Bit 16 is inverted: it is set when the front clip is not at the eye. A perspective view with a
// front clip away from the eye gives 1 + 2 + 16 = 19.
int16_t ViewRecordBaseImpl::viewMode() const {
  int16_t mode = 0;
  if (perspective) mode |= 1;
  if (frontClipOn) mode |= 2;
  if (backClipOn) mode |= 4;
  if (!frontClipAtEye) mode |= 16;
  return mode;
}

// Takes apart what viewMode() builds, with bit 16 inverted again. Other bits are dropped.
void ViewRecordBaseImpl::setViewMode(int16_t mode) {
  perspective = (mode & 1) != 0;
  frontClipOn = (mode & 2) != 0;
  backClipOn = (mode & 4) != 0;
  frontClipAtEye = (mode & 16) == 0;
}

Status ViewRecordBaseImpl::closeHook() {
  // A paper space view has to look along the z axis at the origin, with the standard lens, no
  // twist and no clip distances. Another view is refused before the base hook runs, so it does not
  // advance the change count. Erased records, and those not open for write, are not tested.
  if (isWriteEnabled() && !isErased() && paperSpaceView()) {
    const Vector3d dir(direction[0], direction[1], direction[2]);
    const Point3d at(target[0], target[1], target[2]);
    const bool plan = dir.isParallelTo(Vector3d(0.0, 0.0, 1.0)) && at.isEqualTo(g_origin) &&
                      lensLength == kStandardLensLength && twist == 0.0 && frontClip == 0.0 && backClip == 0.0;
    if (!plan) return StatusNotPlanView;
  }
  return TableRecordImpl::closeHook();
}

Status ViewRecordBaseImpl::writeBinaryBody(Serializer* filer) {
  return write_binary_fields<TableRecordImpl>(this, filer);
}

Status ViewRecordBaseImpl::readBinaryBody(Serializer* filer) {
  return read_binary_fields<TableRecordImpl>(this, filer);
}

ViewRecordImpl::ViewRecordImpl(DbObjectFacade* facade) : ViewRecordBaseImpl(facade) {}

const char* ViewRecordImpl::kindText() const { return "VIEW"; }

Status ViewRecordImpl::writeBinaryBody(Serializer* filer) {
  // Naming the view base here chains three bodies: the record's fields, the shared view fields and
  // then this class's own.
  return write_binary_fields<ViewRecordBaseImpl>(this, filer);
}

Status ViewRecordImpl::readBinaryBody(Serializer* filer) { return read_binary_fields<ViewRecordBaseImpl>(this, filer); }

Status ViewRecordImpl::writeTaggedBody(TaggedSerializer* filer) {
  // A status other than StatusOk ends the write here, including the one for a record that is left
  // out.
  if (const Status start = beginInterchangeBody(filer, "ViewRecord", paperSpace ? 1 : 0)) return start;
  filer->writeReal(40, height, kDefaultPrecision);
  filer->writePoint2d(10, centre, kDefaultPrecision);
  filer->writeReal(41, width, kDefaultPrecision);
  filer->writeVector3d(11, direction, kDefaultPrecision);
  filer->writePoint3d(12, target, kDefaultPrecision);
  filer->writeReal(42, lensLength, kDefaultPrecision);
  filer->writeReal(43, frontClip, kDefaultPrecision);
  filer->writeReal(44, backClip, kDefaultPrecision);
  filer->writeReal(50, twist, kDefaultPrecision);
  // Four flags travel in this one group; setViewMode takes them apart again on reading.
  filer->writeInt16(71, viewMode());
  return filer->status();
}

namespace {

// Groups 11 of views: a direction too short to use becomes the z axis.
void read_direction(const TypedValue& pair, double* out) {
  read_point(pair, out, 3);
  const double tol = g_geometry_tolerance.equalPoint();
  // Each component is compared on its own, and x and y stay as read, so the result is the z axis
  // within the tolerance.
  if (std::fabs(out[0]) < tol && std::fabs(out[1]) < tol && std::fabs(out[2]) < tol) out[2] = 1.0;
}

// Answers a status, so a field callback can return it directly and so stop the section.
Status bad_value(TaggedSerializer* filer, int group, double value) {
  return filer->reportError(StatusTaggedInvalid, "%s %d: %g", record_message(30), group, value);
}

}  // namespace

Status ViewRecordImpl::readTaggedBody(TaggedSerializer* filer) {
  TableRecordImpl::readTaggedBody(filer);
  TaggedSection section;
  const std::optional<Status> stopped = read_tagged_section(filer, "ViewRecord", &section,
                                                            [&](const TypedValue& pair) -> std::optional<Status> {
    switch (pair.code) {
      case 2:
        readTaggedName(filer, pair_text(pair), 0, 12, 0);
        break;
      case 10: read_point(pair, centre, 2); break;
      case 11: read_direction(pair, direction); break;
      case 12: read_point(pair, target, 3); break;
      case 40:
        // A height of 0 is accepted for a view; a viewport configuration refuses it.
        if (pair.value.real < 0.0) return bad_value(filer, 40, pair.value.real);
        height = pair.value.real;
        break;
      case 41:
        if (pair.value.real < 0.0) return bad_value(filer, 41, pair.value.real);
        width = pair.value.real;
        break;
      case 42:
        if (pair.value.real < 0.0) return bad_value(filer, 42, pair.value.real);
        // A length of 0 is replaced by the standard one rather than stored, and a negative one is
        // refused.
        lensLength = pair.value.real == 0.0 ? kStandardLensLength : pair.value.real;
        break;
      case 43: frontClip = pair.value.real; break;
      case 44: backClip = pair.value.real; break;
      case 50: twist = normalised_angle(pair.value.real); break;
      case 70:
        readTaggedCoreFlags(pair.value.int16);
        paperSpace = (pair.value.int16 & 1) != 0;
        break;
      case 71: setViewMode(pair.value.int16); break;
      default: break;
    }
    return std::nullopt;
  });
  if (stopped) return *stopped;
  return checkTaggedEnd(filer, section.hadName, section.hadFlags);
}

// ---- Viewport configurations -------------------------------------------------------------------

ViewportConfigRecordImpl::ViewportConfigRecordImpl(DbObjectFacade* facade) : ViewRecordBaseImpl(facade) {}

const char* ViewportConfigRecordImpl::kindText() const { return "VIEWPORT_CONFIG"; }

Status ViewportConfigRecordImpl::setName(const char* text) {
  char buffer[kRecordNameBufferSize];
  Status status = prepareName(text, buffer);
  if (status != StatusOk) return status;
  // Duplicates are allowed, because several records can share one configuration name, as the scan
  // for the active records expects. The active name skips the character test.
  status = validateName(buffer, 0, std::strcmp(buffer, kActiveViewportConfigName) != 0);
  if (status != StatusOk) return status;
  return commitName(buffer);
}

Status ViewportConfigRecordImpl::writeBinaryBody(Serializer* filer) {
  return write_binary_fields<ViewRecordBaseImpl>(this, filer);
}

Status ViewportConfigRecordImpl::readBinaryBody(Serializer* filer) {
  return read_binary_fields<ViewRecordBaseImpl>(this, filer);
}

Status ViewportConfigRecordImpl::writeTaggedBody(TaggedSerializer* filer) {
  if (const Status start = beginInterchangeBody(filer, "ViewportConfigRecord", 0)) return start;
  // A configuration that holds no view yet (one a database set up, which no display has
  // filled) files the default view of the drawing limits, looking down the z axis: its reader
  // takes no height or aspect ratio of 0 or below.
  double view_height = height, view_width = width, view_centre[2] = {centre[0], centre[1]};
  // The substitutes go into locals, so writing a record that has no view does not give it one.
  double view_direction[3] = {direction[0], direction[1], direction[2]};
  if (!(height > 0.0)) {
    const DefaultView defaults = default_view_of_limits();
    view_height = defaults.height;
    view_width = defaults.width;
    view_centre[0] = defaults.centre[0];
    view_centre[1] = defaults.centre[1];
    view_direction[0] = view_direction[1] = 0.0;
    view_direction[2] = 1.0;
  }
  filer->writePoint2d(10, lowerLeft, kDefaultPrecision);
  filer->writePoint2d(11, upperRight, kDefaultPrecision);
  filer->writePoint2d(12, view_centre, kDefaultPrecision);
  filer->writePoint2d(13, snapBase, kDefaultPrecision);
  filer->writePoint2d(14, snapSpacing, kDefaultPrecision);
  filer->writePoint2d(15, gridSpacing, kDefaultPrecision);
  filer->writeVector3d(16, view_direction, kDefaultPrecision);
  filer->writePoint3d(17, target, kDefaultPrecision);
  filer->writeReal(40, view_height, kDefaultPrecision);
  // The width is written as a ratio: a view 18 wide and 9 high gives 2. view_height is above 0 by
  // this point, either from the record or from the default view.
  filer->writeReal(41, view_width / view_height, kDefaultPrecision);
  filer->writeReal(42, lensLength, kDefaultPrecision);
  filer->writeReal(43, frontClip, kDefaultPrecision);
  filer->writeReal(44, backClip, kDefaultPrecision);
  filer->writeReal(50, snapRotation, kDefaultPrecision);
  filer->writeReal(51, twist, kDefaultPrecision);
  filer->writeInt16(71, viewMode());
  filer->writeInt16(72, static_cast<int16_t>(circleZoom));
  filer->writeInt16(73, static_cast<int16_t>(fastZoom));
  // Two flags share the group: an icon that is on and stands at the origin gives 1 + 2 = 3.
  filer->writeInt16(74, static_cast<int16_t>((iconOn ? 1 : 0) | (iconAtOrigin ? 2 : 0)));
  filer->writeInt16(75, static_cast<int16_t>(snapOn));
  filer->writeInt16(76, static_cast<int16_t>(gridOn));
  filer->writeInt16(77, static_cast<int16_t>(snapStyle));
  filer->writeInt16(78, isometricPlane);
  return filer->status();
}

Status ViewportConfigRecordImpl::readTaggedBody(TaggedSerializer* filer) {
  TableRecordImpl::readTaggedBody(filer);
  TaggedSection section;
  // The ratio is held until the section ends, because group 41 may come before group 40. A height
  // of 9 and a ratio of 2 then give a width of 18. Without group 41 the record keeps its old
  // width.
  double aspect = 0.0;
  int had_aspect = 0;
  const std::optional<Status> stopped = read_tagged_section(filer, "ViewportConfigRecord", &section,
                                                            [&](const TypedValue& pair) -> std::optional<Status> {
    switch (pair.code) {
      case 2: {
        const char* text = pair_text(pair);
        char upper[kRecordNameBufferSize];
        // An upper-cased copy is compared, so *Active is recognised as the active name too. That
        // name and an empty one skip the character test.
        std::snprintf(upper, sizeof upper, "%s", text);
        upcase_text(upper);
        readTaggedName(filer, text, 0, 16, *text == 0 || std::strcmp(upper, kActiveViewportConfigName) == 0);
        break;
      }
      case 10: read_point(pair, lowerLeft, 2); break;
      case 11: read_point(pair, upperRight, 2); break;
      case 12: read_point(pair, centre, 2); break;
      case 13: read_point(pair, snapBase, 2); break;
      case 14: read_point(pair, snapSpacing, 2); break;
      case 15: read_point(pair, gridSpacing, 2); break;
      case 16: read_direction(pair, direction); break;
      case 17: read_point(pair, target, 3); break;
      case 40:
        // The negated test refuses NaN along with 0 and negative heights.
        if (!(pair.value.real > 0.0)) return bad_value(filer, 40, pair.value.real);
        height = pair.value.real;
        break;
      case 41:
        if (!(pair.value.real > 0.0)) return bad_value(filer, 41, pair.value.real);
        aspect = pair.value.real;
        had_aspect = 1;
        break;
      case 42:
        if (pair.value.real < 0.0) return bad_value(filer, 42, pair.value.real);
        // As for views, 0 selects the standard length.
        lensLength = pair.value.real == 0.0 ? kStandardLensLength : pair.value.real;
        break;
      case 43: frontClip = pair.value.real; break;
      case 44: backClip = pair.value.real; break;
      case 50: snapRotation = pair.value.real; break;
      case 51:
        beginModify(1, 1, 0x40);
        twist = pair.value.real;
        break;
      case 70: readTaggedCoreFlags(pair.value.int16); break;
      case 71: setViewMode(pair.value.int16); break;
      case 72: circleZoom = static_cast<uint16_t>(pair.value.int16); break;
      case 73: fastZoom = pair.value.int16; break;
      case 74:
        iconOn = (pair.value.int16 & 1) != 0;
        iconAtOrigin = (pair.value.int16 & 2) != 0;
        break;
      case 75: snapOn = pair.value.int16; break;
      case 76: gridOn = pair.value.int16; break;
      case 77: snapStyle = pair.value.int16; break;
      case 78: isometricPlane = pair.value.int16; break;
      default: break;
    }
    return std::nullopt;
  });
  // Without the marker, stopped already holds the filer's status, so the return below ends the
  // read once the assertion has been raised.
  if (!section.hadMarker) {
    TR_ASSERT(!"viewport configuration subclass marker");
  }
  if (stopped) return *stopped;
  if (filer->status() == StatusOk && had_aspect) width = height * aspect;
  return checkTaggedEnd(filer, section.hadName, section.hadFlags);
}

// ---- Coordinate systems ------------------------------------------------------------------------

CoordinateSystemRecordImpl::CoordinateSystemRecordImpl(DbObjectFacade* facade) : TableRecordImpl(facade) {}

const char* CoordinateSystemRecordImpl::kindText() const { return "COORDINATE_SYSTEM"; }

Status CoordinateSystemRecordImpl::writeBinaryBody(Serializer* filer) {
  return write_binary_fields<TableRecordImpl>(this, filer);
}

Status CoordinateSystemRecordImpl::readBinaryBody(Serializer* filer) {
  return read_binary_fields<TableRecordImpl>(this, filer);
}

Status CoordinateSystemRecordImpl::writeTaggedBody(TaggedSerializer* filer) {
  if (const Status start = beginInterchangeBody(filer, "CoordinateSystemRecord", 0)) return start;
  filer->writePoint3d(10, origin, kDefaultPrecision);
  filer->writeVector3d(11, xAxis, kDefaultPrecision);
  filer->writeVector3d(12, yAxis, kDefaultPrecision);
  return filer->status();
}

Status CoordinateSystemRecordImpl::readTaggedBody(TaggedSerializer* filer) {
  TableRecordImpl::readTaggedBody(filer);
  TaggedSection section;
  const std::optional<Status> stopped = read_tagged_section(filer, "CoordinateSystemRecord", &section,
                                                            [&](const TypedValue& pair) -> std::optional<Status> {
    switch (pair.code) {
      case 2: readTaggedName(filer, pair_text(pair), 0, 14, 0); break;
      case 10: read_point(pair, origin, 3); break;
      case 11: read_point(pair, xAxis, 3); break;
      case 12: read_point(pair, yAxis, 3); break;
      case 70: readTaggedCoreFlags(pair.value.int16); break;
      default: break;
    }
    return std::nullopt;
  });
  if (stopped) return *stopped;
  // A missing name or missing flags are reported before the axes are looked at.
  const Status end = checkTaggedEnd(filer, section.hadName, section.hadFlags);
  if (end != StatusOk) return end;
  const double tol = g_geometry_tolerance.equalPoint();
  const double x_length = std::sqrt(xAxis[0] * xAxis[0] + xAxis[1] * xAxis[1] + xAxis[2] * xAxis[2]);
  const double y_length = std::sqrt(yAxis[0] * yAxis[0] + yAxis[1] * yAxis[1] + yAxis[2] * yAxis[2]);
  const double dot = xAxis[0] * yAxis[0] + xAxis[1] * yAxis[1] + xAxis[2] * yAxis[2];
  // Both axes must have length 1 and a dot product of 0, within the tolerance. 1,0,0 with 0,1,0
  // passes. 0,2,0 as the second axis fails on its length, and 0.6,0.8,0 has length 1 but a dot
  // product of 0.6. Written as negated tests, these refuse NaN as well.
  if (!(std::fabs(x_length - 1.0) < tol) || !(std::fabs(y_length - 1.0) < tol) || !(std::fabs(dot) < tol))
    return filer->reportError(StatusBadAxes, "%s", record_message(15));
  return StatusOk;
}

// ---- Application names -------------------------------------------------------------------------

AppNameRecordImpl::AppNameRecordImpl(DbObjectFacade* facade) : TableRecordImpl(facade) {}

const char* AppNameRecordImpl::kindText() const { return "APP_NAME"; }

// The storage bits in the id entry are cleared whichever way the flag goes, and the other bits are
// kept. A record without an id entry only changes its flag byte.
void AppNameRecordImpl::setTransient(int flag) {
  if (flag)
    flagByte |= kAppNameTransient;
  else
    flagByte &= static_cast<uint8_t>(~kAppNameTransient);
  if (IdEntry* entry = idEntry()) entry->flags &= static_cast<uint16_t>(~kIdStorageMask);
}

Status AppNameRecordImpl::writeBinaryBody(Serializer* filer) {
  return write_binary_fields<TableRecordImpl>(this, filer);
}

Status AppNameRecordImpl::readBinaryBody(Serializer* filer) { return read_binary_fields<TableRecordImpl>(this, filer); }

Status AppNameRecordImpl::writeTaggedBody(TaggedSerializer* filer) {
  if (const Status start = beginInterchangeBody(filer, "AppNameRecord", 0)) return start;
  // The group is left out when the byte is 0. A reader that finds no group 71 keeps the value it
  // had.
  if (flagByte) filer->writeInt16(71, flagByte);
  return filer->status();
}

Status AppNameRecordImpl::readTaggedBody(TaggedSerializer* filer) {
  TableRecordImpl::readTaggedBody(filer);
  TaggedSection section;
  const std::optional<Status> stopped = read_tagged_section(filer, "AppNameRecord", &section,
                                                            [&](const TypedValue& pair) -> std::optional<Status> {
    switch (pair.code) {
      case 2: readTaggedName(filer, pair_text(pair), 0, 17, 0); break;
      case 70: readTaggedCoreFlags(pair.value.int16); break;
      case 71: flagByte = static_cast<uint8_t>(pair.value.int16); break;
      default: break;
    }
    return std::nullopt;
  });
  if (stopped) return *stopped;
  return checkTaggedEnd(filer, section.hadName, section.hadFlags);
}

// ---- Dimension styles --------------------------------------------------------------------------

DimensionStyleRecordImpl::DimensionStyleRecordImpl(DbObjectFacade* facade) : TableRecordImpl(facade) {}

const char* DimensionStyleRecordImpl::kindText() const { return "DIMENSION_STYLE"; }

// The change is announced and the id tested before it is stored, so a refusal at either step keeps
// the old text style.
Status DimensionStyleRecordImpl::setTextStyleId(ObjectId id) {
  const Status announced = beginModify(1, 1, 0x40);
  if (announced != StatusOk) return announced;
  const Status checked = check_linked_object(this, id);
  if (checked != StatusOk) return checked;
  variables.setTextStyleId(id);
  return StatusOk;
}

// Appends the record's table index to the bare prefix, so an anonymous style at index 12 is named
// by its prefix followed by 12. The name must be the prefix alone on entry; trimAnonymousName
// takes the number off again.
Status DimensionStyleRecordImpl::expandAnonymousName() {
  if (!anonymous) return StatusOk;
  beginModify(0, 0, 0x40);
  const size_t prefix = name_ ? std::strlen(name_) : 0;
  TR_ASSERT(prefix == kAnonymousStylePrefixLength);
  const int index = table_record_index(this);
  char buffer[kRecordNameBufferSize];
  const int written = std::snprintf(buffer, sizeof buffer, "%s%d", name_ ? name_ : "", index);
  char digits[16];
  const int digit_count = std::snprintf(digits, sizeof digits, "%d", index);
  if (written < 0 || static_cast<size_t>(written) != prefix + static_cast<size_t>(digit_count))
    return StatusRecordTaggedError;
  // storeName does not touch the owner's index, so the re-indexing has to follow it.
  const Status stored = storeName(buffer);
  if (stored != StatusOk) return stored;
  return reindexInOwner();
}

// Cuts the name in place back to its prefix. A name that is no longer than the prefix is left
// alone, so calling this again changes nothing.
Status DimensionStyleRecordImpl::trimAnonymousName() {
  if (!anonymous || !name_ || std::strlen(name_) <= kAnonymousStylePrefixLength) return StatusOk;
  beginModify(0, 0, 0x40);
  name_[kAnonymousStylePrefixLength] = '\0';
  return reindexInOwner();
}

Status DimensionStyleRecordImpl::finish() {
  beginModify(0, 0, 0x40);
  const Status trimmed = trimAnonymousName();
  // A failed trim is reported but does not keep the text style from being resolved.
  if (trimmed != StatusOk) TR_REPORT_STATUS("trimAnonymousName()", trimmed);
  if (hasPendingTextStyle) {
    // Cleared before the attempt, so an id that fails is not tried again by a later call.
    hasPendingTextStyle = 0;
    if (setTextStyleId(pendingTextStyle) != StatusOk) {
      print_message("%s: %s\n", record_message(25), name_ ? name_ : "");
      return StatusTextStyleUnresolved;
    }
  }
  return StatusOk;
}

Status DimensionStyleRecordImpl::writeBinaryBody(Serializer* filer) {
  TableRecordImpl::writeBinaryBody(filer);
  variables.writeBinary(filer);
  filer->writeBool(anonymous);
  return filer->status();
}

Status DimensionStyleRecordImpl::readBinaryBody(Serializer* filer) {
  TableRecordImpl::readBinaryBody(filer);
  variables.readBinary(filer);
  filer->readBool(&anonymous);
  return filer->status();
}

Status DimensionStyleRecordImpl::writeTaggedBody(TaggedSerializer* filer) {
  if (const Status start = beginInterchangeBody(filer, "DimensionStyleRecord", anonymous ? 1 : 0)) return start;
  variables.writeTagged(filer);
  return filer->status();
}

Status DimensionStyleRecordImpl::readTaggedBody(TaggedSerializer* filer) {
  // Without this, finish() could apply a text style left over from an earlier read when the new
  // text names none.
  hasPendingTextStyle = 0;
  pendingTextStyle = kNullId;
  TableRecordImpl::readTaggedBody(filer);
  TaggedSection section;
  const std::optional<Status> stopped = read_tagged_section(filer, "DimensionStyleRecord", &section,
                                                            [&](const TypedValue& pair) -> std::optional<Status> {
    const int16_t code = pair.code;
    if (code == 2) {
      readTaggedName(filer, pair_text(pair), 1, 18, 0);
      return std::nullopt;
    }
    if (code == 70) {
      readTaggedCoreFlags(pair.value.int16);
      // Bit 1 is this class's own flag in group 70; the core flags come out of the same value in
      // the line above.
      anonymous = (pair.value.int16 & 1) != 0;
      return std::nullopt;
    }
    // The group code alone decides which setter takes the value. Codes that belong to no variable
    // come out as None and are skipped.
    switch (dimension_variable_kind(code)) {
      case DimensionVariableKind::Text: {
        const Status stored = variables.setText(code, pair_text(pair));
        // A text that cannot be stored ends the read, unlike the integers and colours below.
        if (stored != StatusOk)
          return filer->reportError(stored, "%s: %d %s %d", record_message(20), stored, pair_text(pair), code);
        break;
      }
      case DimensionVariableKind::Real: variables.setReal(code, pair.value.real); break;
      // A value its variable cannot hold is left out, with a report; reading goes on.
      case DimensionVariableKind::Integer:
        if (variables.setInteger(code, pair.value.int16) != StatusOk)
          report_formatted("dimension style: group %d value %d does not fit its variable", code, pair.value.int16);
        break;
      case DimensionVariableKind::Colour:
        if (variables.setColour(code, pair.value.int16) != StatusOk)
          report_formatted("dimension style: group %d colour %d is no colour", code, pair.value.int16);
        break;
      case DimensionVariableKind::TextStyle:
        // Only the id is kept here. finish() passes it to setTextStyleId, which opens the object
        // and checks it.
        pendingTextStyle = typed_value_id(&pair);
        hasPendingTextStyle = 1;
        break;
      case DimensionVariableKind::None: break;
    }
    return std::nullopt;
  });
  if (stopped) return *stopped;
  return checkTaggedEnd(filer, section.hadName, section.hadFlags);
}

// ---- Viewport entities -------------------------------------------------------------------------

ViewportEntityRecordImpl::ViewportEntityRecordImpl(DbObjectFacade* facade) : TableRecordImpl(facade) {}

Status ViewportEntityRecordImpl::setName(const char* text) {
  char buffer[kRecordNameBufferSize];
  Status status = prepareName(text, buffer);
  if (status != StatusOk) return status;
  // Records of this class may share a name, so only the characters are tested.
  status = validateName(buffer, 0, 1);
  if (status != StatusOk) return status;
  return commitName(buffer);
}

// Because names may repeat here, the base's test for a name taken during the erasure does not
// apply, and both directions succeed.
Status ViewportEntityRecordImpl::eraseHook(int) { return StatusOk; }

Status ViewportEntityRecordImpl::writeBinaryBody(Serializer* filer) {
  TableRecordImpl::writeBinaryBody(filer);
  filer->writeBool(flag);
  // A page file gets the raw id and other kinds a weak reference. The reader has to branch on the
  // same kind, or the fields from here on would be misread.
  if (filer->kind() == kSerializerKindPageFile)
    filer->writeRawId(firstId);
  else
    filer->writeWeakRef(&firstId);
  filer->writeStrongRef(&secondId);
  return filer->status();
}

Status ViewportEntityRecordImpl::readBinaryBody(Serializer* filer) {
  TableRecordImpl::readBinaryBody(filer);
  filer->readBool(&flag);
  if (filer->kind() == kSerializerKindPageFile)
    filer->readRawId(&firstId);
  else
    filer->readWeakRef(&firstId);
  filer->readStrongRef(&secondId);
  return filer->status();
}

}  // namespace tracery
