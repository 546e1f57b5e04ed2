/*
 * Files the begin and end markers of a block, where the begin marker is mostly a front for its
 * owning block record: name, base point, path and flags are fetched from that record and read back
 * into it. Writers reach the record through openOwnerRecord and close what it opened; value-list
 * reading goes through blockRecord, file reading looks the record up by name. While no owner
 * resolves, a private record in held_ collects the values, and blockRecord later hands them to the
 * owner. The end marker files nothing beyond its entity part and subclass marker.
 */
#include "entities/block_markers.h"

#include <cstring>
#include <new>
#include <string>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "store/typed_values.h"
#include "platform/state_reset.h"
#include "model/objects/block_record.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"

// A macro rather than a function, so that __FILE__ and __LINE__ name the place that saw the
// failure. It reports and does not return; the caller decides whether to go on.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// The same strings are written by writeTaggedBody and demanded by readTaggedBody, so changing one
// makes files already written unreadable here.
const char* const kBlockBeginSubclassMarker = "BlockBegin";
const char* const kBlockEndSubclassMarker = "BlockEnd";
// Optional hook, null by default. readTaggedFile calls it with the id of the record a begin marker
// names, when that record is already open for write but none of the pairs after the name have been
// applied.
void (*g_block_begin_record_found)(ObjectId record) = nullptr;

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupFlags = 70;
constexpr int16_t kGroupBase = 10;
constexpr int16_t kGroupFirstEntity = -2;
constexpr int16_t kGroupName = 2;
// Code 3 has two meanings: in the value list it is the path, in a file it is the name repeated,
// with the path under code 1. The two forms therefore need separate readers.
constexpr int16_t kGroupPathValueList = 3;
constexpr int16_t kGroupNameAgain = 3;
constexpr int16_t kGroupPathFile = 1;

// The block record implementation of an owner id; null for none or another kind of object.
BlockRecordImpl* record_of_owner(ObjectId owner) {
  if (owner.isNull()) return nullptr;
  DbObjectFacade* object = nullptr;
  // Resolving leaves nothing for the caller to close. An owner id without an object yields null
  // quietly; other failures are reported first.
  const Status status = resolve_id(owner.entry(), &object);
  if (status != StatusOk) {
    if (status != StatusNoObject) TR_REPORT_STATUS("resolve the owner of a block marker", status);
    return nullptr;
  }
  return block_record_impl_of(object);
}

// Ends the pairs of this section at the next subclass marker or the end of the object.
bool at_section_end(TaggedSerializer* filer, const TypedValue& pair) {
  // The ending pair is pushed back because it belongs to whoever reads next: a code 100 consumed
  // here would be missing when the following section looks for its subclass marker.
  if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
    filer->pushBack();
    return true;
  }
  return false;
}

// Turns a missing text into an empty one, so the result can go straight into std::string or
// strcmp. Where a missing value must be told from an empty one, as for paths, the readers test the
// pair's pointer themselves.
const char* text_of(const TypedValue& pair) { return pair.value.text ? pair.value.text : ""; }

}  // namespace

// ---- Block begin ----------------------------------------------------------------------------

BlockBeginImpl::BlockBeginImpl(DbObjectFacade* facade) : EntityImpl(facade) {}

BlockBeginImpl::~BlockBeginImpl() {
  // The held record belongs to this marker alone until blockRecord hands its values on, so it goes
  // with the marker.
  if (held_) delete_runtime_object(held_);
}

BlockRecordImpl* BlockBeginImpl::ownerRecordImpl() const { return record_of_owner(ownerId()); }

// Returns the owner's facade when the owner id resolves, otherwise the held record, made on first
// use. An owner that is not a block record gives null, not a held record. The result is not
// necessarily open for write, so a caller that changes it must see to that, as readTaggedValueList
// does.
BlockRecordFacade* BlockBeginImpl::blockRecord() {
  const ObjectId owner = ownerId();
  DbObjectFacade* object = nullptr;
  const bool has_object = !owner.isNull() && resolve_id(owner.entry(), &object) == StatusOk && object;
  if (has_object) {
    BlockRecordImpl* record = block_record_impl_of(object);
    if (!record) return nullptr;
    if (held_) {
      // The record held until now gives what it was told to its owner, which keeps its own name
      // when it has one already.
      BlockRecordImpl* from = held_->impl();
      DbObjectFacade* writable = nullptr;
      // A record already open for write is used as it is. Otherwise it is opened here, and
      // writable stays null unless that happened, which tells the close below whether there is
      // anything to undo.
      if (record->isOpen() && record->isWriteEnabled() ? true : open_object(&writable, owner, 1, 0) == StatusOk) {
        char* name = nullptr;
        // The name moves only if the owner's own name came back null; name is then filled from the
        // held record and released once below. The origin is always overwritten, and the path only
        // when the held record has one.
        if (record->getName(&name) == StatusOk && !name && from->getName(&name) == StatusOk && name)
          record->setName(name);
        module_free(name);
        double base[3];
        from->origin(base);
        record->setOrigin(base);
        if (from->pathName()) record->setPathName(from->pathName());
        if (writable) writable->close();
      }
      // A held facade returned by an earlier call is invalid from here on. Clearing held_ also
      // makes openOwnerRecord turn to the owner.
      delete_runtime_object(held_);
      held_ = nullptr;
    }
    return static_cast<BlockRecordFacade*>(object);
  }
  if (!held_) {
    held_ = static_cast<BlockRecordFacade*>(create_block_record_facade());
    // A facade whose implementation could not be made is dropped at once, so callers get null and
    // the next call tries again.
    if (held_ && !held_->impl()) {
      delete_runtime_object(held_);
      held_ = nullptr;
    }
  }
  return held_;
}

// Gathers the flag word for group 70. The erased state comes from the caller, because a held
// record is filed as not erased whatever it says; without a record the word is 0.
int BlockBeginImpl::recordFlags(const BlockRecordImpl* record, int erased) {
  if (!record) return 0;
  int flags = 0;
  if (record->isAnonymous()) flags |= kBlockFlagAnonymous;
  if (record->hasAttributeDefinitions()) flags |= kBlockFlagAttributes;
  if (record->isReference()) flags |= kBlockFlagReference;
  if (record->isOverlay()) flags |= kBlockFlagOverlay;
  flags |= table_record_core_flags(record) & kBlockFlagCoreMask;
  if (erased) flags |= kBlockFlagErased;
  return flags;
}

// Goes straight to the base object's erase, passing over whatever the entity class does in its
// own.
Status BlockBeginImpl::erase(int flag) { return PersistentObject::erase(flag); }
Status BlockBeginImpl::objectHook(std::intptr_t) { return StatusOperationRefused; }

int BlockBeginImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  DbObjectFacade* opened = nullptr;
  double base[3] = {0.0, 0.0, 0.0};
  if (BlockRecordImpl* owner = openOwnerRecord(&opened)) owner->origin(base);
  if (opened) {
    const Status closed = opened->close();
    if (closed != StatusOk) TR_REPORT_STATUS("opened->close()", closed);
  }
  // The base point is split: x and y go into the point and z into the elevation, so an origin of
  // (3, 4, 5) is stored as (3, 4, 0) with elevation 5. Without an owner record all are 0.
  record.base_point = Point3{base[0], base[1], 0.0};
  record.elevation = base[2];
  // An erased marker is stored under the negated type code, and the same signed value is returned.
  record.type = isErased() ? static_cast<int16_t>(-kCoreBlockBegin) : kCoreBlockBegin;
  return record.type;
}

// Yields the record to read from and sets opened only when this call opened it. The caller must
// close opened when it is not null, and must finish with the record before that. A held record, or
// one that is already open, comes back with opened null and must be left as it is.
BlockRecordImpl* BlockBeginImpl::openOwnerRecord(DbObjectFacade** opened) const {
  *opened = nullptr;
  if (held_) return held_->impl();
  const ObjectId owner = ownerId();
  if (owner.isNull()) return nullptr;
  DbObjectFacade* object = nullptr;
  if (resolve_id(owner.entry(), &object) == StatusOk && object && object->persistentImpl() &&
      object->persistentImpl()->isOpen())
    return block_record_impl_of(object);
  // A purged block's record is erased with its begin, and both are still filed: the record is
  // opened even when erased.
  const Status status = open_object(&object, owner, 0, 1);
  if (status != StatusOk) {
    TR_REPORT_STATUS("open the block record of a block begin", status);
    return nullptr;
  }
  *opened = object;
  return block_record_impl_of(object);
}

Status BlockBeginImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  // The name follows the entity part only for a drawing file. readBinaryBody makes the same test,
  // and the two must stay alike or the reader loses its place.
  if (base != StatusOk || filer->kind() != kSerializerKindDrawingFile) return filer->status();
  DbObjectFacade* opened = nullptr;
  BlockRecordImpl* record = openOwnerRecord(&opened);
  char* name = nullptr;
  if (record) {
    const Status fetched = record->getName(&name);
    if (fetched != StatusOk) TR_REPORT_STATUS("record->getName", fetched);
  }
  // A string is written even when there is no name, since the reader takes one unconditionally.
  filer->writeString(name ? name : "");
  module_free(name);
  if (opened) {
    const Status closed = opened->close();
    if (closed != StatusOk) TR_REPORT_STATUS("opened->close()", closed);
  }
  return filer->status();
}

Status BlockBeginImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() != kSerializerKindDrawingFile) return filer->status();
  // The name is the record's own; what the file repeats here is read and dropped.
  char* name = nullptr;
  // Reading it is still necessary to move past it to the data that follows.
  filer->readString(&name);
  module_free(name);
  return filer->status();
}

Status BlockBeginImpl::writeTaggedBody(TaggedSerializer* filer) {
  DbObjectFacade* opened = nullptr;
  BlockRecordImpl* record = openOwnerRecord(&opened);
  char* name = nullptr;
  if (record) {
    const Status fetched = record->getName(&name);
    if (fetched != StatusOk) TR_REPORT_STATUS("record->getName", fetched);
  }
  const char* path = record && record->pathName() ? record->pathName() : "";
  Status status = EntityImpl::writeTaggedBody(filer);
  if (status == StatusOk) {
    filer->writeText(kGroupMarker, kBlockBeginSubclassMarker);
    // Only an owner's record is asked whether it is erased; a held one counts as live.
    const int erased = record && !held_ ? record->isErased() : 0;
    const int flags = recordFlags(record, erased);
    double base[3] = {0.0, 0.0, 0.0};
    if (record) record->origin(base);
    if (filer->fileEveryValue()) {
      filer->writeInt16(kGroupFlags, static_cast<int16_t>(flags));
      filer->writePoint3d(kGroupBase, base, kDefaultPrecision);
      // The first entity of the block, or its end marker when the block is empty. Without a record
      // the id stays null.
      ObjectId first;
      if (record) {
        first = record->entityList()->first();
        if (first.isNull()) first = record->blockEndId();
      }
      filer->writeId(kGroupFirstEntity, &first);
      filer->writeText(kGroupName, name ? name : "");
      filer->writeText(kGroupPathValueList, path);
    } else {
      // The file form has no place for an erased block; readTaggedFile refuses one with that flag.
      TR_ASSERT(!(flags & kBlockFlagErased));
      // The name must come first here, because readTaggedFile finds the record by it before it can
      // apply any other pair.
      filer->writeText(kGroupName, name ? name : "");
      filer->writeInt16(kGroupFlags, static_cast<int16_t>(flags));
      filer->writePoint3d(kGroupBase, base, kDefaultPrecision);
      filer->writeText(kGroupNameAgain, name ? name : "");
      filer->writeText(kGroupPathFile, path);
    }
    status = filer->status();
  }
  // Reached on failure too, so the name is released and the record closed whatever the filer
  // returned.
  module_free(name);
  if (opened) {
    const Status closed = opened->close();
    if (closed != StatusOk) TR_REPORT_STATUS("opened->close()", closed);
  }
  return status;
}

Status BlockBeginImpl::readTaggedBody(TaggedSerializer* filer) {
  if (EntityImpl::readTaggedBody(filer) != StatusOk) return filer->status();
  if (!take_subclass_marker(filer, kBlockBeginSubclassMarker)) return filer->status();
  return filer->fileEveryValue() ? readTaggedValueList(filer) : readTaggedFile(filer);
}

// Applies the pairs in whatever order they come. Flags and first entity are written in this form
// but passed over on reading. The first refused name or missing path ends the loop, and values set
// before it stay.
Status BlockBeginImpl::readTaggedValueList(TaggedSerializer* filer) {
  BlockRecordFacade* facade = blockRecord();
  BlockRecordImpl* record = facade ? facade->impl() : nullptr;
  if (!record) return StatusOutOfMemory;
  DbObjectFacade* opened = nullptr;
  // A held record needs no opening. An owner's record is opened only if it is not writable yet,
  // and only then closed at the end.
  if (facade != held_ && !record->isWriteEnabled()) {
    ObjectId id;
    facade->objectId(&id);
    const Status status = open_object(&opened, id, 1, 0);
    if (status != StatusOk) TR_REPORT_STATUS("open the block record for write", status);
  }
  Status result = StatusOk;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    if (at_section_end(filer, pair)) break;
    if (pair.code == kGroupName) {
      if (record->setName(text_of(pair)) != StatusOk) {
        result = filer->reportError(StatusBadTaggedValue, "block name refused: %s", text_of(pair));
        break;
      }
    } else if (pair.code == kGroupPathValueList) {
      if (!pair.value.text) {
        result = filer->reportError(StatusBadTaggedValue, "block path without a value");
        break;
      }
      record->setPathName(pair.value.text);
    } else if (pair.code == kGroupBase) {
      record->setOrigin(pair.value.point);
    }
  }
  if (opened) opened->close();
  return result;
}

Status BlockBeginImpl::readTaggedFile(TaggedSerializer* filer) {
  TR_ASSERT(!held_);
  TypedValue pair{};
  if (filer->readPair(&pair) != StatusOk) {
    // The filer can stop without an error of its own; that is reported as a missing group so the
    // caller does not take it for success.
    const Status status = filer->status();
    return status != StatusOk ? status : StatusMissingTaggedGroup;
  }
  if (pair.code != kGroupName) {
    filer->pushBack();
    return filer->reportError(StatusMissingTaggedGroup, "block begin without its block name");
  }
  const std::string name = text_of(pair);
  DatabaseFacade* database = current_database();
  DatabaseImpl* impl = database ? database->databaseImpl() : nullptr;
  DbObjectFacade* table = nullptr;
  ObjectId id;
  // With no current database the status is already a failure, so the table is skipped, and the
  // marker's own owner remains the one way to find the record.
  Status status = impl ? impl->blockTable(&table, 0) : StatusNoDatabase;
  if (status == StatusOk) {
    status = static_cast<TableFacade*>(table)->getIdByName(name.c_str(), &id, 0);
    table->close();
  }
  // An anonymous block is not found by its name; a marker its own record holds already reads the
  // name the record was given (number and all, as the file wrote it) or gives with its number.
  if (status != StatusOk && is_anonymous_block_name(name.c_str())) {
    // Only the owner's record is compared, by stored name first and then by the name getName
    // builds, so a different anonymous block is never picked by mistake.
    const ObjectId owner = ownerId();
    DbObjectFacade* held = nullptr;
    if (!owner.isNull() && open_object(&held, owner, 0, 0) == StatusOk && held) {
      BlockRecordImpl* own = block_record_impl_of(held);
      char* numbered = nullptr;
      if (own && ((own->storedName() && name == own->storedName()) ||
                  (own->getName(&numbered) == StatusOk && numbered && name == numbered))) {
        id = owner;
        status = StatusOk;
      }
      module_free(numbered);
      held->close();
    }
  }
  if (status != StatusOk) return filer->reportError(StatusBadTaggedValue, "no block named %s", name.c_str());
  DbObjectFacade* object = nullptr;
  if ((status = open_object(&object, id, 1, 0)) != StatusOk) {
    TR_REPORT_STATUS("open the block record for write", status);
    return status;
  }
  if (g_block_begin_record_found) g_block_begin_record_found(id);
  BlockRecordImpl* record = block_record_impl_of(object);
  TR_ASSERT(record && !record->isErased());
  Status result = StatusOk;
  // From here the record is open for write, so errors leave by break and not by return, to reach
  // the close below.
  while (record && filer->readPair(&pair) == StatusOk) {
    if (at_section_end(filer, pair)) break;
    if (pair.code == kGroupPathFile) {
      if (!pair.value.text) {
        result = StatusBadTaggedValue;
        break;
      }
      record->setPathName(pair.value.text);
    } else if (pair.code == kGroupNameAgain) {
      // The comparison is exact, letter case included: a block begun as Door and repeated as DOOR
      // is refused.
      if (std::strcmp(text_of(pair), name.c_str()) != 0) {
        result = filer->reportError("block name %s repeated as %s", name.c_str(), text_of(pair));
        break;
      }
    } else if (pair.code == kGroupBase) {
      record->setOrigin(pair.value.point);
    } else if (pair.code == kGroupFlags) {
      int flags = pair.value.int16;
      // Tested before any flag is applied, so a block marked erased leaves the record's flags as
      // they were.
      if (flags & kBlockFlagErased) {
        result = StatusOpenRefused;
        break;
      }
      if (flags & kBlockFlagReference) flags &= ~0x20;
      set_table_record_core_flags(record, static_cast<uint8_t>(flags & kBlockFlagCoreMask));
      record->setAnonymous((flags & kBlockFlagAnonymous) != 0);
      record->setReference((flags & kBlockFlagReference) != 0);
      record->setOverlay((flags & kBlockFlagOverlay) != 0);
      record->setHasAttributeDefinitions((flags & kBlockFlagAttributes) != 0);
    }
  }
  object->close();
  // An error found in the pairs takes precedence over the filer's status.
  return result != StatusOk ? result : filer->status();
}

// ---- Block end ------------------------------------------------------------------------------

BlockEndImpl::BlockEndImpl(DbObjectFacade* facade) : EntityImpl(facade) {}

BlockRecordImpl* BlockEndImpl::ownerRecordImpl() const { return record_of_owner(ownerId()); }

Status BlockEndImpl::erase(int flag) { return PersistentObject::erase(flag); }
Status BlockEndImpl::objectHook(std::intptr_t) { return StatusOperationRefused; }

// Unlike the begin marker, this needs nothing from the owner record, so nothing is opened.
int BlockEndImpl::storeToCoreRecord() {
  storeCommonToCore();
  g_current_entity.type = isErased() ? static_cast<int16_t>(-kCoreBlockEnd) : kCoreBlockEnd;
  return g_current_entity.type;
}

Status BlockEndImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kBlockEndSubclassMarker);
  return filer->status();
}

Status BlockEndImpl::readTaggedBody(TaggedSerializer* filer) {
  if (EntityImpl::readTaggedBody(filer) != StatusOk) return filer->status();
  // Nothing is read after the marker, as the writer puts nothing there.
  if (!take_subclass_marker(filer, kBlockEndSubclassMarker)) return filer->status();
  return StatusOk;
}

// ---- Facades --------------------------------------------------------------------------------

BlockBeginFacade::BlockBeginFacade() : EntityFacade(0) {
  // A constructor cannot return failure, so running out of memory leaves the facade without an
  // implementation. create_block_marker checks for that; code that constructs a facade directly
  // must do the same.
  void* memory = object_alloc(sizeof(BlockBeginImpl));
  if (memory) bind_impl(this, new (memory) BlockBeginImpl(this));
}
RuntimeClass* BlockBeginFacade::isA() const { return g_block_begin_class_desc; }
BlockBeginImpl* BlockBeginFacade::blockBeginImpl() const { return static_cast<BlockBeginImpl*>(heldImpl()); }

BlockEndFacade::BlockEndFacade() : EntityFacade(0) {
  void* memory = object_alloc(sizeof(BlockEndImpl));
  if (memory) bind_impl(this, new (memory) BlockEndImpl(this));
}
RuntimeClass* BlockEndFacade::isA() const { return g_block_end_class_desc; }
BlockEndImpl* BlockEndFacade::blockEndImpl() const { return static_cast<BlockEndImpl*>(heldImpl()); }

// A nonzero end makes an end marker, 0 a begin marker. The result is either complete or null: a
// facade left without its implementation is deleted again.
DbObjectFacade* create_block_marker(int end) {
  void* memory = interface_alloc(end ? sizeof(BlockEndFacade) : sizeof(BlockBeginFacade));
  if (!memory) return nullptr;
  DbObjectFacade* marker = end ? static_cast<DbObjectFacade*>(new (memory) BlockEndFacade())
                               : static_cast<DbObjectFacade*>(new (memory) BlockBeginFacade());
  if (!marker->heldImpl()) {
    marker->deleteObject(1);
    return nullptr;
  }
  return marker;
}

// The block records' marker maker as it was before the entity classes were installed.
namespace {
// Captured once during static initialization, so it holds whatever factory was set at that moment
// and does not follow later changes.
DbObjectFacade* (*const kFormerMarkerFactory)(int end) = g_block_marker_factory;
}  // namespace

// Puts back the captured factory and drops the record hook; whoever needs either must install it
// again after a reset.
void reset_block_markers_state() {
  g_block_marker_factory = kFormerMarkerFactory;
  g_block_begin_record_found = nullptr;
}
TR_REGISTER_STATE_RESET(reset_block_markers_state, kResetRankEntities)

}  // namespace tracery
