/*
 * Walks the entities of an owner's list, or the chains of their display links, holding the entity
 * stood on open for read and closing it before another is opened. Moves to another entity end in
 * openExact, which sets the id and object together and clears the state bits, so a cached core
 * record or prepared link is not taken for the new entity's. List steps reach it through openLive,
 * which passes over erased and unreadable entities, while chain steps call it directly and test
 * for erasure themselves. Drawing fills the record if needed, chooses views by layer, then lends
 * the open object to the shared cursor for the duration of the commit.
 */
#include "bridge/entity_walker.h"

#include "api/facade.h"
#include "foundation/base_services.h"
#include "model/values/core_record_services.h"
#include "model/objects/display_link.h"
#include "model/objects/entity_draw.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/state_reset.h"

// A macro rather than a function, so that __FILE__ and __LINE__ name the place of the failing
// call.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

WalkerLinkResolver g_walker_link_resolver = nullptr;

void reset_entity_walker_state() { g_walker_link_resolver = nullptr; }
TR_REGISTER_STATE_RESET(reset_entity_walker_state, kResetRankBridge);

namespace {

// The flag is read from the final entry, after forwarding, not from the entry the id names
// directly. A null id counts as not erased.
bool entry_erased(ObjectId id) {
  const IdEntry* entry = id.isNull() ? nullptr : final_id_entry(id.entry());
  return entry && (entry->flags & kIdErased);
}

const EntityList* list_of(DbObjectFacade* owner) {
  EntityListOwner* lists = list_owner_of(owner);
  return lists ? lists->ownedEntityList() : nullptr;
}

}  // namespace

Status resolve_id_following(IdEntry* entry, DbObjectFacade** out) {
  *out = nullptr;
  if (!entry) return StatusNullId;
  return resolve_id(final_id_entry(entry), out);
}

// On success the caller holds one read open on *out and must close it. On failure *out stays null
// and nothing is left to close.
Status open_entity_of_entry(IdEntry* entry, DbObjectFacade** out) {
  DbObjectFacade* object = nullptr;
  Status status = resolve_id_following(entry, &object);
  if (status != StatusOk) return status;
  if (!object) return StatusNoObject;
  PersistentObject* impl = persistent_impl_of(object);
  if (!impl) return StatusNoObject;
  status = impl->open_object_for_read();
  if (status == StatusOk) *out = object;
  return status;
}

EntityWalker::~EntityWalker() { release(); }

// The object pointer is dropped even when the close reports an error, so the same open is not
// closed twice. The id is kept, which lets reopen find the entity again.
void EntityWalker::closeObject() {
  if (!object_) return;
  if (PersistentObject* impl = persistent_impl_of(object_)) {
    const Status closed = impl->close_object_for_read();
    if (closed != StatusOk) TR_REPORT_STATUS("close_object_for_read()", closed);
  }
  object_ = nullptr;
}

void EntityWalker::release() {
  closeObject();
  id_ = kNullId;
  link_target_ = kNullId;
  state_ = 0;
}

// Does not close an entity that is still open: callers release first, or the pointer to the
// earlier open would be overwritten and its close lost. A null id fails silently; a failed open is
// reported and leaves the id null.
bool EntityWalker::openExact(ObjectId id) {
  state_ = 0;
  id_ = kNullId;
  link_target_ = kNullId;
  if (id.isNull()) return false;
  DbObjectFacade* object = nullptr;
  const Status status = open_entity_of_entry(id.entry(), &object);
  if (status != StatusOk) {
    TR_REPORT_STATUS("open the walker's entity", status);
    return false;
  }
  PersistentObject* impl = persistent_impl_of(object);
  TR_ASSERT(impl && (impl->flags() & kObjEntity));
  object_ = object;
  id_ = id;
  return true;
}

// With A erased, B unreadable and C live, openLive(A) follows the links and opens C. A failing
// link counts as the end of the list, and the walker stays empty.
bool EntityWalker::openLive(ObjectId id) {
  ObjectId at = id;
  // Erased entities and entities whose records cannot be read are passed over.
  while (!at.isNull() && (entry_erased(at) || entity_unreadable(at))) {
    ObjectId next;
    if (entity_next_link(&next, at, 1) != StatusOk) next = kNullId;
    at = next;
  }
  return openExact(at);
}

void EntityWalker::startOnOwner(ObjectId owner) {
  release();
  if (owner.isNull()) return;
  DbObjectFacade* object = nullptr;
  if (resolve_id_following(owner.entry(), &object) != StatusOk || !object) return;
  const EntityList* list = list_of(object);
  TR_ASSERT(list);
  // A list that is not in a database leaves the walker empty, as release has already run.
  if (!list || !list->inDatabase()) return;
  openLive(list->first());
}

void EntityWalker::startOnPosition(EntityPosition position) {
  startOnOwner(ObjectId(reinterpret_cast<IdEntry*>(position & ~kPositionTagMask)));
}

// Sheet space is tried when the walker is empty after the first start, so a model space holding
// nothing but erased entities also leads there.
void EntityWalker::rewind() {
  startOnOwner(g_model_space_block_id);
  if (id_.isNull()) startOnOwner(g_sheet_space_block_id);
}

// Standing on the id already keeps the open, the filled record and any prepared link as they are.
void EntityWalker::moveTo(ObjectId id) {
  TR_ASSERT(checkInvariant());
  if (!id.isNull() && id == id_) return;
  release();
  if (!id.isNull()) openLive(id);
}

DbObjectFacade* EntityWalker::reopen() {
  // Clearing the state makes the next draw or coreRecord read the record afresh, since the entity
  // may have changed while closed.
  state_ = 0;
  if (id_.isNull()) return nullptr;
  const ObjectId id = id_;
  closeObject();
  DbObjectFacade* object = nullptr;
  const Status status = open_entity_of_entry(id.entry(), &object);
  if (status != StatusOk) {
    TR_REPORT_STATUS("reopen the walker's entity", status);
    id_ = kNullId;
    return nullptr;
  }
  object_ = object;
  return object_;
}

ObjectId EntityWalker::next() {
  if (id_.isNull()) return kNullId;
  // The following id and the owner's last entity must both be read before release, which closes
  // the object and clears the id.
  ObjectId following;
  if (entity_next_link(&following, id_, 1) != StatusOk) following = kNullId;
  // The list's last entity ends the walk even where a link runs on.
  DbObjectFacade* owner = nullptr;
  if (PersistentObject* impl = persistent_impl_of(object_)) {
    if (resolve_id_following(impl->ownerId().entry(), &owner) == StatusOk && owner) {
      const EntityList* list = list_of(owner);
      if (list && list->last() == id_) following = kNullId;
    }
  }
  release();
  if (following.isNull()) return kNullId;
  openLive(following);
  return id_;
}

ObjectId EntityWalker::nextInDrawing() {
  if (id_.isNull()) return kNullId;
  PersistentObject* impl = persistent_impl_of(object_);
  // The owner is taken before next, because at the end of the list next leaves no object to ask.
  const ObjectId owner = impl ? impl->ownerId() : kNullId;
  const ObjectId following = next();
  if (!following.isNull()) return following;
  if (owner == g_model_space_block_id && !g_sheet_space_block_id.isNull()) startOnOwner(g_sheet_space_block_id);
  return id_;
}

void EntityWalker::fillCoreRecord() {
  TR_ASSERT(object_ && !id_.isNull());
  if (!object_) return;
  read_core_record_of(object_, &record_);
  TR_ASSERT((record_.flags & kCoreSequenceKindMask) != kCoreSequenceEndMarker);
  // Set after the general read, so that the record ends up with the layer table index of the
  // entity's stored layer id.
  if (PersistentObject* impl = persistent_impl_of(object_); impl && (impl->flags() & kObjEntity))
    record_.layer_index = core_table_index_of_id(static_cast<EntityImpl*>(impl)->storedLayerId(), kCoreTableLayer);
  state_ |= kWalkerRecordFilled;
}

// The prepared bit is set even when the chain ends here, so a null target with the bit set means
// "ends", not "not looked up". For example, word 0x41 has the end bit and gives null, while 0x40
// is passed to the resolver as 0x40.
void EntityWalker::prepareLink(int chain) {
  const uint8_t mine = chain ? kWalkerLinkBPrepared : kWalkerLinkAPrepared;
  const uint8_t other = chain ? kWalkerLinkAPrepared : kWalkerLinkBPrepared;
  TR_ASSERT(!(state_ & other));
  link_target_ = kNullId;
  if (!object_) return;
  PersistentObject* impl = persistent_impl_of(object_);
  const DisplayLink* link =
      impl && (impl->flags() & kObjEntity) ? static_cast<EntityImpl*>(impl)->displayEntry() : nullptr;
  // Only a long display link carries the chains.
  TR_ASSERT(link && link->isLong());
  state_ = static_cast<uint8_t>((state_ & ~other) | mine);
  if (!link || !link->isLong()) return;
  const auto* long_link = static_cast<const LongDisplayLink*>(link);
  const uint32_t word = chain ? long_link->word3 : long_link->word2;
  // The end bit: the link names the chain's node, not an entity.
  if ((word & 1u) || (word & ~1u) == 0 || !g_walker_link_resolver) return;
  link_target_ = g_walker_link_resolver(word & ~1u);
}

ObjectId EntityWalker::nextByLink(int chain) {
  TR_ASSERT(checkInvariant());
  if (id_.isNull()) return kNullId;
  const uint8_t mine = chain ? kWalkerLinkBPrepared : kWalkerLinkAPrepared;
  if (!(state_ & mine)) prepareLink(chain);
  // Copied out first because release clears the link target.
  ObjectId target = link_target_;
  release();
  // Erased entities of the chain are passed along their own links; a chain that comes back on
  // itself ends.
  const ObjectId first = target;
  while (!target.isNull()) {
    if (!openExact(target)) return kNullId;
    // Prepared before the erasure test: an erased entity's own link is needed to go on, and a live
    // one is returned ready for the next step. If B is erased and links to C, B is opened, its
    // target C noted, B released and C opened. If C is erased too and links back to B, the target
    // equals the first one and the walk ends with null.
    prepareLink(chain);
    if (!entry_erased(target)) return id_;
    target = link_target_;
    release();
    if (target == first) break;
  }
  return kNullId;
}

ObjectId EntityWalker::nextByLinkA() { return nextByLink(0); }
ObjectId EntityWalker::nextByLinkB() { return nextByLink(1); }

void EntityWalker::seekForLink(ObjectId id, int chain) {
  moveTo(id);
  // moveTo may return early with the other chain's bit still set, which prepareLink asserts
  // against. Clearing both bits allows a change of chain on the same entity.
  state_ &= static_cast<uint8_t>(~(kWalkerLinkAPrepared | kWalkerLinkBPrepared));
  if (!id_.isNull()) prepareLink(chain);
}

void EntityWalker::seekForLinkA(ObjectId id) { seekForLink(id, 0); }
void EntityWalker::seekForLinkB(ObjectId id) { seekForLink(id, 1); }

int EntityWalker::draw(int mode, int* no_views) {
  TR_ASSERT(mode != 0);
  TR_ASSERT(checkInvariant());
  if (no_views) *no_views = 0;
  if (!object_) return 0;
  if (!(state_ & kWalkerRecordFilled)) fillCoreRecord();
  const EntityDrawHooks& hooks = g_entity_draw_hooks;
  if (hooks.select_views) {
    // Layer 0 (and the inheriting layer) draws on the enclosing block reference's layer.
    int16_t layer = record_.layer_index;
    const int16_t inheriting = hooks.inheriting_layer ? hooks.inheriting_layer() : -1;
    // With an inherited layer of 7, an entity on layer 0 has its views selected for 7, while one
    // on layer 3 keeps 3. The record's own layer index is not altered.
    if ((layer == 0 || layer == inheriting) && hooks.inherited_layer) layer = hooks.inherited_layer();
    if (!hooks.select_views(inSheetSpace(), layer)) {
      if (no_views) *no_views = 1;
      // Answers 1, not 0, so that a caller's walk goes on past an entity with no views.
      return 1;
    }
  }
  PersistentObject* impl = persistent_impl_of(object_);
  if (!impl || !(impl->flags() & kObjEntity)) return 0;
  const Status lent = set_current_entity(object_, &record_);
  if (lent != StatusOk) {
    TR_REPORT_STATUS("set_current_entity(object_, &record_)", lent);
    return 0;
  }
  g_current_entity.type = static_cast<int16_t>(impl->storeToCoreRecord());
  // Must run between the lending and release_borrowed_entity, with the type already stored in the
  // current-entity record. The answer is held in a local so that the loan ends before returning.
  const int result = static_cast<EntityImpl*>(impl)->commitAsCurrent(mode);
  release_borrowed_entity();
  return result;
}

void EntityWalker::coreRecord(EntityCoreRecord* out) {
  // The record is read once per entity and reused until a move or reopen clears the state bit.
  if (!(state_ & kWalkerRecordFilled)) fillCoreRecord();
  *out = record_;
}

int EntityWalker::inSheetSpace() const {
  TR_ASSERT(object_);
  return !id_.isNull() && entity_in_sheet_space(id_) ? 1 : 0;
}

void EntityWalker::extents(DisplayExtents* out) const {
  TR_ASSERT(object_);
  entity_extents(id_, out);
}

// An id without an object is also a violation, so this does not hold midway through reopen,
// between its close and its new open.
bool EntityWalker::checkInvariant() const {
  if (id_.isNull()) return object_ == nullptr;
  if (!object_) return false;
  ObjectId own;
  return *object_->objectId(&own) == id_;
}

}  // namespace tracery
