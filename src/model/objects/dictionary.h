#pragma once
// DictionaryImpl: a database object that holds other database objects under names, the
// implementation behind DictionaryFacade. Entries live in a keyed map (platform/keyed_map.h),
// one entry object per name holding the object id, in insertion order. On top of the map the
// dictionary checks names, owns what it holds (each held object takes the dictionary as owner
// and persistent observer), records undo for every change, drops the entry of a held object
// that is erased (and puts it back at its old position when the erase is undone), hands out
// iterators and files itself in the binary and the tagged form.
//
// Names: a name that begins with '*' is anonymous and valid whatever follows; setAt stores such
// an object under the prefix and a number the map makes unique. Any other name must pass the
// table-entry name rule (letters, digits, '$', '-', '_').
#include <cstdint>

#include "platform/object_id.h"
#include "model/objects/persistent_object.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DbObjectFacade;
class DictionaryFacade;
class DictionaryIterator;
class KeyedMap;
class KeyedMapEntry;
class KeyedMapIterator;
class Serializer;
class TaggedSerializer;

// The map refused an insertion.
inline constexpr Status StatusInsertionRefused = 25;

// Operations of the dictionary's undo records.
inline constexpr int16_t kDictionaryUndoRemoved = 1;
inline constexpr int16_t kDictionaryUndoSet = 2;
inline constexpr int16_t kDictionaryUndoRenamed = 3;

// The prefix of anonymous names and the subclass marker of the tagged form.
extern const char* const kAnonymousNamePrefix;
extern const char* const kDictionarySubclassMarker;

// 1 when the name is acceptable to a dictionary.
int name_is_valid(const char* name);

class DictionaryImpl : public PersistentObject {
 public:
  explicit DictionaryImpl(DbObjectFacade* facade);
  // Detaches every live iterator, then frees the map.
  ~DictionaryImpl() override;

  // ---- Reading ---------------------------------------------------------------------------
  // Each reports status 44 when the dictionary is not open, and goes on.

  // 33 for a null or invalid name, 22 when no entry or the entry holds a null id.
  virtual Status getIdAt(const char* name, ObjectId* out) const;
  virtual Status getIdAt(const RuntimeString* name, ObjectId* out) const;
  // 22 when the position holds nothing.
  virtual Status getIdAtPosition(int position, ObjectId* out) const;
  // Finds the id and opens the object in the mode: 46 (out null, object closed) when it is not
  // a database object; the failure of the open otherwise.
  virtual Status getAt(const char* name, int mode, DbObjectFacade** out) const;
  virtual Status getAt(const RuntimeString* name, int mode, DbObjectFacade** out) const;
  virtual Status getAtPosition(int position, int mode, DbObjectFacade** out) const;
  // 0 for a null or invalid name, else 1 when present.
  virtual int has(const char* name) const;
  virtual int has(const RuntimeString* name) const;
  // The key object at a position; null when there is none.
  virtual const RuntimeString* nameAt(int position) const;
  // The name of the first entry holding the id: 0, or 22 when none does. *out points into the
  // map and is valid until the entry changes.
  virtual Status nameOf(ObjectId id, const char** out) const;
  virtual int count() const;
  // The position of a name (0 when absent, null or invalid).
  virtual int positionOf(const char* name) const;

  // ---- Changing --------------------------------------------------------------------------

  // Puts the object under the name (Algorithms in the source): 20 null object, 45 not open for
  // write, 33 invalid name, 46 when the object held so far is not a database object. The
  // position of the entry goes to *out_position when given.
  virtual Status setAt(const char* name, DbObjectFacade* object, int* out_position);
  // The same at a position of the map: 25 when the map refuses it.
  virtual Status setAtPosition(const char* name, int position, DbObjectFacade* object);
  // 33 for a null or invalid name, 22 when absent (24 for a missing position). The removed id
  // goes to *out_id when given.
  virtual Status remove(const char* name, ObjectId* out_id = nullptr);
  virtual Status removeAtPosition(int position);
  // 0 (nothing) for null or invalid names; 22 when the old name is absent, 97 when the new one
  // is taken. A new name beginning with '*' becomes a unique anonymous name.
  virtual Status rename(const char* old_name, const char* new_name);
  // Erases (flag 1) every held object and drops its entry.
  virtual Status eraseAll(int flag);

  // ---- Iterators -------------------------------------------------------------------------

  // A new iterator over the entries, in position order; null when memory is short.
  virtual DictionaryIterator* newIterator(int flag);
  virtual void removeIterator(DictionaryIterator* iterator);
  int liveIteratorCount() const;

  // ---- Notifications and undo ------------------------------------------------------------

  // A held object was erased (erased 1) or restored: its entry is dropped on erase, with an
  // undo record that puts it back at its old position.
  virtual Status objectErased(DbObjectFacade* object, int erased);
  // The hand-back of an entry the map removed.
  virtual Status entryRemoved(KeyedMapEntry* entry, const char* name, int position);
  // Adds the object to the dictionary's database and makes an entry holding the new id.
  virtual Status addToDatabase(ObjectId* out_id, KeyedMapEntry** out_entry, DbObjectFacade* object);
  Status applyPartialUndo(Serializer* filer, ClassDescriptor* cls) override;

  // ---- Filing ----------------------------------------------------------------------------

  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // The header, the subclass marker, then group 3 (name) and 350 (id) per entry whose object
  // opens and is not erased.
  Status writeTaggedDictionary(TaggedSerializer* filer);
  Status writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) override;
  Status readTagged(TaggedSerializer* filer) override;
  Status readTaggedDictionary(TaggedSerializer* filer);

  const KeyedMap* map() const { return entries_; }

 private:
  friend class DictionaryIterator;
  // Whether a change is recorded for undo now.
  int recordsUndo() const;
  // Announces a change; with recording writes the record head. 1 when a record was started.
  int announceChange(int16_t operation, int with_undo);
  Status idOfObject(DbObjectFacade* object, ObjectId* out);
  Status takeOwnership(DbObjectFacade* object);
  Status insertEntryAt(int position, const char* name, ObjectId id);
  Status readUndoImage(Serializer* filer, uint32_t n);
  Status put(const char* name, int position, DbObjectFacade* object, int* out_position);
  void writeUndoName(int recording, const char* name);
  void detachIterators();

  [[maybe_unused]] DbObjectFacade* facade_;  // the back-reference the dispatcher gives
  KeyedMap* entries_ = nullptr;
  DictionaryIterator** iterators_ = nullptr;  // the live iterators
  int iteratorCount_ = 0;
  int iteratorCapacity_ = 0;
};

// The dictionary implementation of a facade; null for null or for another class.
DictionaryImpl* dictionary_impl_of(const DbObjectFacade* object);

// A walk over a dictionary's entries in position order. It removes itself from its dictionary
// when it reaches the end or is destroyed.
class DictionaryIterator : public RuntimeObject {
 public:
  DictionaryIterator(DictionaryImpl* dictionary, int flag);
  ~DictionaryIterator() override;
  RuntimeClass* isA() const override;

  int done() const;
  // Steps on; at the end the iterator leaves its dictionary.
  void next();
  const char* name() const;
  ObjectId* objectId(ObjectId* out) const;
  // 130 without map iterator, 129 without current entry, else the open as in getAt.
  Status getObject(int mode, DbObjectFacade** out);
  Status lastStatus() const { return status_; }
  int position() const;
  int equals(const DictionaryIterator* other) const;
  // Restarts and steps until the current entry holds the id: 1, or 0 when none does.
  int seekTo(ObjectId id);
  // The dictionary is going away.
  void detach();
  DictionaryImpl* dictionary() const { return dictionary_; }

 private:
  KeyedMapIterator* mapIterator_ = nullptr;
  DictionaryImpl* dictionary_;
  Status status_ = StatusOk;
  [[maybe_unused]] int32_t flag_;  // the iteration flag it was made with
};

}  // namespace tracery
