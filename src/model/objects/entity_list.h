#pragma once
// Ownership of entities: the owner of a sequence of entities (a block record, a polyline or
// mesh with its vertices, a block reference with its attributes) keeps them in an EntityList,
// a doubly linked chain whose two ends the list holds. Before the owner belongs to a database
// the chain links object pointers; when the owner takes its place in a database (setOwner),
// every listed entity is added to that database and the chain is rewritten with ids. Inserting
// and removing record a list-change record in the owner's undo recorder, which the owner's
// class replays (apply_list_change_undo).
//
// ObjectIterator walks a list forwards or backwards, optionally passing over erased entities,
// and visits the markers that bracket the owner's sequence (block begin, block end, sequence
// end). It holds no lock between calls, so it may stand on an entry that is removed meanwhile:
// the removed entity keeps its own links and the next step goes on from them.
//
// The previous and next links of an entity in a database are the entity's own (EntityImpl);
// the in-memory chain of entities outside a database is kept by this unit until the list takes
// its place in a database.
#include <cstddef>
#include <cstdint>

#include "store/handle64.h"
#include "store/handle_table.h"
#include "platform/object_id.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DatabaseFacade;
class DbObjectFacade;
class PersistentObject;
class Serializer;
class EntityList;
struct IdEntry;

// List-change operations of the owner's partial undo record.
inline constexpr int16_t kListChangeRemoval = 1;
inline constexpr int16_t kListChangeInsertion = 2;

// What the implementation of an owner answers about its sequence of entities. Owner
// implementations (PersistentObject subclasses) derive from it as well.
class EntityListOwner {
 public:
  virtual ~EntityListOwner() = default;
  // The owner's entity list; null when the owner keeps none.
  virtual EntityList* ownedEntityList() = 0;
  // The marker before the sequence (block begin) and after it (block end, sequence end); null
  // when the owner has none.
  virtual ObjectId beginMarkerId() const { return kNullId; }
  virtual ObjectId endMarkerId() const { return kNullId; }
  // Takes a marker entity appended after the sequence as its end marker (the sequence end of a
  // complex entity). StatusNotImplemented when the owner keeps no such marker.
  virtual Status takeEndMarker(DbObjectFacade* marker) {
    (void)marker;
    return StatusNotImplemented;
  }
};

// The owner interface of an object's implementation; null when it keeps no entity list. An
// entity keeps one only when it is complex (EntityImpl::isComplexEntity): a class that owns a
// list of entities says so there.
EntityListOwner* list_owner_of(const DbObjectFacade* object);

// ---- Entity links -------------------------------------------------

// The next (or previous) entity in the chain of the entity of id; with skip_erased, erased
// entities are passed over. 0 with the link (null at an end); 16 for a null id.
Status entity_next_link(ObjectId* out, ObjectId id, int skip_erased);
Status entity_previous_link(ObjectId* out, ObjectId id, int skip_erased);
void entity_set_next_link(ObjectId id, ObjectId next);
void entity_set_previous_link(ObjectId id, ObjectId previous);
// The links of an in-memory chain (entities outside a database).
DbObjectFacade* entity_next_object(const DbObjectFacade* entity);
DbObjectFacade* entity_previous_object(const DbObjectFacade* entity);
void entity_set_next_object(const DbObjectFacade* entity, DbObjectFacade* next);
void entity_set_previous_object(const DbObjectFacade* entity, DbObjectFacade* previous);
// Forgets the links kept for an id entry or an in-memory entity (an entity that is destroyed).
void forget_entity_links(const IdEntry* entry);
void forget_entity_object_links(const DbObjectFacade* entity);

// ---- The list ------------------------------------------------------------------------------

// The member rule of a list: the plain list takes any entity; the typed lists refuse the wrong
// class with 21 before anything changes.
enum class EntityListKind { Plain = 0, Block = 1, Vertex = 2, Attribute = 3 };

class EntityList {
 public:
  EntityList() = default;
  // A list of the owner object, outside a database (a null owner is asserted).
  explicit EntityList(DbObjectFacade* owner);
  virtual ~EntityList() = default;
  EntityList(const EntityList&) = delete;
  EntityList& operator=(const EntityList&) = delete;

  virtual EntityListKind kind() const { return EntityListKind::Plain; }
  // 0 when the list accepts the object as a member, else 21. The plain list takes entities.
  virtual Status acceptsMember(const DbObjectFacade* object) const;

  // Adds the object to the owner's database under the database's next handle (the null handle
  // before the list is in a database) and appends it; the out id is the new id.
  Status appendNew(ObjectId* out, DbObjectFacade* object);
  // The same with a given handle: 20 null object, 124 no database, the database's refusal, or
  // the refusal of append (the object then stays in the database).
  Status appendNewWithHandle(ObjectId* out, DbObjectFacade* object, const Handle64& handle);
  // Appends an object that is in the database already (entry given: an assertion, the object is
  // attached to it); 35 before the list is in a database; the typed lists check the class first.
  virtual Status append(DbObjectFacade* object, IdEntry* entry);
  // Inserts after previous (null: at the front): 124 outside a database, 93 when a neighbour is
  // not an entity.
  Status insertAfter(ObjectId previous, DbObjectFacade* object);
  // The same for a caller that knows the entity following previous now (next; previous null:
  // next is the first), both entities of this list or null: a run of insertions, each after
  // the one before, keeps the entity that follows the run.
  Status insertBetween(ObjectId previous, ObjectId next, DbObjectFacade* object);
  // Inserts count entities (each with its id) between previous and next as insertBetween would
  // one after the other, each after the one before it: the list change of each is recorded in
  // order and every link is stored once (those between entities of neighbouring id entries
  // stay implicit). 124 outside a database or for an entity without id, with nothing changed.
  // impls, when given, are the objects' implementations in the same order.
  Status insertChainBetween(ObjectId previous, ObjectId next, DbObjectFacade* const* objects, size_t count,
                            PersistentObject* const* impls = nullptr);
  // The same for entities the caller has just added to the database, each with its id: 124
  // outside a database, else the records and links without the check of each entity.
  Status insertAddedChainBetween(ObjectId previous, ObjectId next, DbObjectFacade* const* objects, size_t count,
                                 PersistentObject* const* impls);
  // Inserts count entities (each with its id), the i-th after previous[i] (an entity of the
  // list, not one of the batch; null: at the front), as insertAfter of each in turn would: an
  // entity named again as previous has the later one right behind it. The list change of each
  // is recorded in order, the owner asked once; linked(context, i), when given, is called as
  // soon as the i-th is in its place (the list as the insertions in turn leave it then). All or
  // nothing: 124 outside a database or for an object without id, 93 when an object or the one
  // after a previous entity is not an entity or a previous one no entity of this list, with
  // nothing changed.
  Status insertEachAfter(const ObjectId* previous, DbObjectFacade* const* objects, size_t count,
                         void (*linked)(void* context, size_t index) = nullptr, void* context = nullptr);
  // Unlinks the entity; it keeps its own links. 124 outside a database, or the open failure.
  Status remove(ObjectId id);
  // Unlinks an entity whose record cannot be read: its neighbours are found as a walk finds them
  // (its own links are in that record) and linked to each other; the entity is not opened.
  // 124 outside a database, 16 for a null id.
  Status unlinkUnreadable(ObjectId id);
  // Removes every entity, last first, then clears both ends.
  Status removeAll();
  Status clear();

  // Displays (1) or hides (0) the owner's entities; with propagate every listed entity is
  // shown or hidden. 124 when turned on before the list is in a database.
  Status setDisplayed(int flag, int propagate);
  int displayed() const { return displayed_; }
  // Gives the list its place in the owner's database (Algorithms in the source): 0, 35 for an
  // owner in another database, or the failure of an addition (the list then stays in memory).
  Status setOwner(ObjectId owner);

  ObjectId ownerId() const;
  DbObjectFacade* ownerObject() const;
  int inDatabase() const { return inDatabase_; }
  DatabaseFacade* database() const;
  ObjectId* firstId(ObjectId* out) const;
  ObjectId* lastId(ObjectId* out) const;
  ObjectId first() const { return inDatabase_ ? first_ : kNullId; }
  ObjectId last() const { return inDatabase_ ? last_ : kNullId; }
  DbObjectFacade* firstObject() const { return inDatabase_ ? nullptr : firstObject_; }
  DbObjectFacade* lastObject() const { return inDatabase_ ? nullptr : lastObject_; }
  // Raw setters, for the repair of damaged drawings.
  void setFirst(ObjectId id) { first_ = id; }
  void setLast(ObjectId id) { last_ = id; }

  Status write(Serializer* filer) const;
  Status read(Serializer* filer);

  // The in-memory chain before the list is in a database: appending and unlinking by pointers.
  // 35 once the list is in a database.
  Status appendInMemory(DbObjectFacade* object);
  Status removeInMemory(DbObjectFacade* object);

  // Writes the owner's list-change record (removal: previous is the removed entity's former
  // previous entity).
  Status recordListChange(int16_t operation, ObjectId previous, ObjectId id);
  // The insertion records of the objects, in order: the same records as one recordListChange
  // each, the owner's state asked once.
  Status recordInsertions(DbObjectFacade* const* objects, size_t count);

 private:
  // insertChainBetween's links and owners, once its checks and records are made; impl_of gives
  // an item's implementation.
  template <typename Item, typename ImplOf>
  void linkChain(ObjectId previous, ObjectId next, Item const* items, size_t count, ImplOf impl_of);
  Status recordListChanges(int16_t operation, ObjectId previous, const ObjectId* ids, DbObjectFacade* const* objects,
                           size_t count);

 protected:
  int32_t displayed_ = 0;
  int32_t inDatabase_ = 0;
  ObjectId owner_;
  DbObjectFacade* ownerObject_ = nullptr;
  ObjectId first_;
  ObjectId last_;
  DbObjectFacade* firstObject_ = nullptr;
  DbObjectFacade* lastObject_ = nullptr;
};

// The entities of a block record: anything but sub-entities and marker entities.
class BlockEntityList : public EntityList {
 public:
  using EntityList::EntityList;
  EntityListKind kind() const override { return EntityListKind::Block; }
  Status acceptsMember(const DbObjectFacade* object) const override;
};

// The vertices of a polyline or mesh: the vertex class family, or the polyface face record.
class VertexList : public EntityList {
 public:
  using EntityList::EntityList;
  EntityListKind kind() const override { return EntityListKind::Vertex; }
  Status acceptsMember(const DbObjectFacade* object) const override;
  Status append(DbObjectFacade* object, IdEntry* entry) override;
  // Adds the vertex with the handle and inserts it after previous: 35 before the list is in a
  // database, 124 when the owner has no database, 21 for the wrong class.
  Status insertWithHandle(ObjectId* out, ObjectId previous, DbObjectFacade* object, const Handle64& handle);
};

// The attributes of a block reference.
class AttributeList : public EntityList {
 public:
  using EntityList::EntityList;
  EntityListKind kind() const override { return EntityListKind::Attribute; }
  Status acceptsMember(const DbObjectFacade* object) const override;
  Status append(DbObjectFacade* object, IdEntry* entry) override;
};

// Replays one list-change record of the owner's partial undo (the class word already read):
// an undone insertion unlinks the entity, an undone removal links it back after its former
// previous entity. 0, or the failure.
Status apply_list_change_undo(EntityList* list, Serializer* filer);

// ---- The iterator --------------------------------------------------------------------------

// The walk word of an entity's id entry (id_walk_hint): the entry's object with the links its
// entity keeps implicit (EntityImpl::implicitLinkBits: 1 the next, 2 the previous) in the two
// low bits. Set by the walk from the entity it read; cleared (with the stored link its page
// keeps for it) by attaching and detaching the entry and by the entity before a link of its may
// change.
inline constexpr uintptr_t kWalkWordTag = ~uintptr_t{3};

// The link from the entry's walk word alone, when it tells (no object is read then): the
// neighbouring entry in the page, null past the page's end.
[[gnu::always_inline]] inline bool hinted_link(IdEntry* entry, bool forward, IdEntry** link) {
  // A cleared word (0) tells no link, whatever the target.
  if ((entry->flags & (kIdForwarded | kIdResident)) != kIdResident) return false;
  const uintptr_t word = id_walk_hint(entry);
  if ((word & kWalkWordTag) != reinterpret_cast<uintptr_t>(entry->target) || !(word & (forward ? 1u : 2u))) return false;
  *link = id_page_neighbour(entry, forward ? 1 : -1);
  return true;
}

class ObjectIterator {
 public:
  ObjectIterator() = default;

  // state 0 on the list (null: on nothing); with no_position the walk starts before the first.
  void start(const EntityList* list, int no_position);
  // Starts on the entity list of the owner of the id; a null id or a failed resolve starts on
  // nothing.
  void startOnId(ObjectId owner, int no_position);
  // Positions on an entity, or on a marker of its owner.
  void seek(ObjectId id);
  // Positions on an entity that may not be in a database yet.
  void seekObject(DbObjectFacade* entity);
  // The new current id (null at the end). The common step, from an entity held in memory whose
  // walk word tells its neighbour, which is not erased, is taken inline in the caller's loop.
  ObjectId step(int backward, int skip_erased) {
    if (state_ == 0 && inDatabase_ && !current_.isNull() && !owner_.isNull()) {
      IdEntry* next = nullptr;
      if (hinted_link(current_.entry(), !backward, &next) &&
          (!next || !(next->flags & (kIdForwarded | kIdErased)) || !skip_erased)) [[likely]] {
        current_ = ObjectId(next);
        return current_;
      }
    }
    return stepOn(backward, skip_erased);
  }
  // The current id, or the marker's id at a marker.
  ObjectId current() const;
  int done() const { return state_ == 0 && current_.isNull() && currentObject_ == nullptr; }
  int state() const { return state_; }
  // The owner of the list walked (null on nothing or in memory).
  ObjectId owner() const { return owner_; }

  DbObjectFacade* stepInMemory(int backward);
  DbObjectFacade* currentInMemory() const;

 private:
  const EntityList* listOfOwner() const;
  // The step when the inline one cannot be taken: an entity in memory whose neighbours are
  // read from it (passing over erased ones), else the general step.
  [[gnu::noinline]] ObjectId stepOn(int backward, int skip_erased);
  [[gnu::noinline]] ObjectId stepAnyway(int backward, int skip_erased);

  int32_t state_ = 0;  // 0 walking, 1 at the begin marker, 2 at the end marker
  int32_t inDatabase_ = 0;
  ObjectId owner_;
  DbObjectFacade* ownerObject_ = nullptr;
  ObjectId current_;
  DbObjectFacade* currentObject_ = nullptr;
};

// Empties the link store.
void reset_entity_list_state();

}  // namespace tracery
