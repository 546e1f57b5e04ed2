#pragma once
// Observers of database objects. An object (the notifier) may be watched by transient observers
// (any object that implements ObjectObserver; kept only in memory) and by persistent observers
// (the id of another database object; filed with the notifier, so it survives save and load).
// When the notifier is cancelled, changed, closed or drops its observers every observer hears
// the matching event, in the order they were added.
//
// The observers of a notifier live in an ObserverHolder kept in the notifier's optional
// observer field (PersistentObject::observerHolder / setObserverHolder). Its array holds one
// word per observer: an object pointer (bit 0 clear), or an id with bit 0 set (ids are even).
//
// Persistent observers are reached through a proxy that opens the observing object for notify,
// hands it the event and closes it again; an observer whose object no longer exists is dropped
// from the notifier on the way. A database object that wants events derives from
// ExtendedObserverBase as well as from its facade class.
#include <cstdint>

#include "store/growable_array.h"
#include "platform/object_id.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DbObjectFacade;
class PersistentObject;

// The observer events, in the order of the interface. object is the notifier's public object.
class ObjectObserver {
 public:
  virtual ~ObjectObserver() = default;
  // A write open of the notifier was cancelled.
  virtual void onCancel(const DbObjectFacade* object) = 0;
  // The notifier's contents were copied into another object.
  virtual void onCopied(const DbObjectFacade* object, const DbObjectFacade* copy) = 0;
  // A write open during which the erase state changed was closed.
  virtual void onEraseToggled(const DbObjectFacade* object, int erased) = 0;
  // The notifier drops all its observers.
  virtual void onGoingAway(const DbObjectFacade* object) = 0;
  // The first recorded modification of a write open.
  virtual void onModifyBegin(const DbObjectFacade* object) = 0;
  // A write open that announced a modification was closed.
  virtual void onModified(const DbObjectFacade* object) = 0;
  // An open made by the undo replay was closed.
  virtual void onUndoEnd(const DbObjectFacade* object) = 0;
  // A write open during which the extended data changed was closed.
  virtual void onExtendedDataModified(const DbObjectFacade* object) = 0;
  // A notice that classes outside the object core send about themselves; the core only passes
  // it on.
  virtual void onOtherNotice(const DbObjectFacade* object) = 0;
  // The notifier is no longer open at the end of a close.
  virtual void onClosed(ObjectId notifier) = 0;
};

// The observer base with empty handlers.
class ExtendedObserverBase : public ObjectObserver {
 public:
  void onCancel(const DbObjectFacade*) override {}
  void onCopied(const DbObjectFacade*, const DbObjectFacade*) override {}
  void onEraseToggled(const DbObjectFacade*, int) override {}
  void onGoingAway(const DbObjectFacade*) override {}
  void onModifyBegin(const DbObjectFacade*) override {}
  void onModified(const DbObjectFacade*) override {}
  void onUndoEnd(const DbObjectFacade*) override {}
  void onExtendedDataModified(const DbObjectFacade*) override {}
  void onOtherNotice(const DbObjectFacade*) override {}
  void onClosed(ObjectId) override {}
};

// The event that entities send to entity observers only.
class EntityObserver : public ExtendedObserverBase {
 public:
  virtual void onEntityNotice(const RuntimeObject* argument) = 0;
};

// The observers of one notifier.
class ObserverHolder : public RuntimeObject {
 public:
  static constexpr int kGrowth = 8;

  ObserverHolder() : array_(0, kGrowth) {}

  ObserverArray& array() { return array_; }
  const ObserverArray& array() const { return array_; }
  // The index of the observer being called; -1 while no notification runs.
  int notifyPosition() const { return notify_position_; }
  void setNotifyPosition(int position) { notify_position_ = position; }

 private:
  ObserverArray array_;
  int notify_position_ = -1;
};

// The words of the observer array.
inline uintptr_t observer_word(ObjectObserver* observer) { return reinterpret_cast<uintptr_t>(observer); }
inline uintptr_t persistent_observer_word(ObjectId id) { return reinterpret_cast<uintptr_t>(id.entry()) | 1u; }
inline int is_persistent_observer_word(uintptr_t word) { return static_cast<int>(word & 1u); }
inline ObjectId observer_word_id(uintptr_t word) { return ObjectId(reinterpret_cast<IdEntry*>(word & ~uintptr_t{1})); }

// The operation codes of the partial undo records of persistent observers.
inline constexpr int16_t kObserverUndoRemoved = 1;  // a persistent observer was removed
inline constexpr int16_t kObserverUndoAdded = 2;    // one was added

// ---- The operations on a notifier -----------------------------------------------------------
// Each checks that the notifier is open (status 44 through the status check otherwise, and the
// operation goes on). A null notifier is an assertion and does nothing.

// Adds a word (an object pointer, or an id with bit 0 set). A null word does nothing, a word
// already present is not added again. Marks the id entry as having observers and clears its
// storage state. 0, or 6 when the holder or the array cannot grow.
Status add_observer(PersistentObject* notifier, uintptr_t word);
// Removes a word; a running notification goes on with the observer after it. When the array
// becomes empty the id entry's observer mark is cleared; the holder stays. 0.
Status remove_observer(PersistentObject* notifier, uintptr_t word);
// Adds the id as a persistent observer (null and present ids do nothing). While the notifier
// records undo, the addition is recorded as a partial undo record; the entry is marked modified.
Status add_persistent_observer(PersistentObject* notifier, ObjectId id);
// Removes the persistent observer id, recording the removal like the addition. Needs a write
// open (status 45 through the status check otherwise).
Status remove_persistent_observer(PersistentObject* notifier, ObjectId id);
// The observer array, or null when the notifier has no holder.
ObserverArray* observers_of(const PersistentObject* notifier);
// Sends onGoingAway to every observer, then deletes the holder. Clears the notifier's new bit.
void drop_observers(PersistentObject* notifier);
// The replay of a partial undo record of the observer operations: reads the int16 operation and
// the observer id from the filer and adds (for a removal) or removes (for an addition) the
// persistent observer again. Another operation is an assertion and gives 2.
class Serializer;
Status apply_observer_undo(PersistentObject* notifier, Serializer* filer);

// ---- Notification -------------------------------------------------------------------------
// Each calls every observer of the notifier once, in array order, with the notifier marked
// notifying (except onClosed). Nothing without observers. An observer may remove itself or
// another observer during the call: the loop neither skips nor repeats anyone. A notification
// of a notifier that is already notifying is an assertion.

void notify_cancel(PersistentObject* notifier);
void notify_copied(PersistentObject* notifier, const DbObjectFacade* copy);
void notify_erase_toggled(PersistentObject* notifier, int erased);
void notify_going_away(PersistentObject* notifier);
void notify_modify_begin(PersistentObject* notifier);
void notify_modified(PersistentObject* notifier);
void notify_undo_end(PersistentObject* notifier);
void notify_extended_data_modified(PersistentObject* notifier);
void notify_other(PersistentObject* notifier);
// Sends onClosed with the notifier's id, with the id entry locked for the duration when it was
// not locked; the notifier is not marked notifying.
void notify_closed(PersistentObject* notifier);
// The entity event; only entity observers hear it (persistent ones are opened for notify with
// erased objects refused, and one that is not an entity is an assertion and is skipped).
void notify_entity_observers(PersistentObject* notifier, const RuntimeObject* argument);

// ---- Persistent-observer proxies ----------------------------------------------------------

// Delivers each event to the database object of one observer id: opens it for notify (erased
// objects allowed), delivers, closes. An observer already open for notify gets the event and
// stays open; a notifying observer is skipped; an observer whose object no longer exists is
// removed from the notifier; other failures are reported. The proxy needs the notifier to
// remove a vanished observer: setNotifier before delivering.
class PersistentObserverProxy : public RuntimeObject, public ObjectObserver {
 public:
  PersistentObserverProxy() = default;
  explicit PersistentObserverProxy(ObjectId id) : id_(id) {}

  void setId(ObjectId id) { id_ = id; }
  ObjectId* id(ObjectId* out) const {
    *out = id_;
    return out;
  }
  ObjectId observerId() const { return id_; }
  void setNotifier(PersistentObject* notifier) { notifier_ = notifier; }

  // True when other is a persistent-observer proxy holding the same id.
  bool isEqualTo(const RuntimeObject* other) const;

  void onCancel(const DbObjectFacade* object) override;
  void onCopied(const DbObjectFacade* object, const DbObjectFacade* copy) override;
  void onEraseToggled(const DbObjectFacade* object, int erased) override;
  void onGoingAway(const DbObjectFacade* object) override;
  void onModifyBegin(const DbObjectFacade* object) override;
  void onModified(const DbObjectFacade* object) override;
  void onUndoEnd(const DbObjectFacade* object) override;
  void onExtendedDataModified(const DbObjectFacade* object) override;
  void onOtherNotice(const DbObjectFacade* object) override;
  void onClosed(ObjectId notifier) override;

 protected:
  // Opens the observer, calls deliver on it as far as the open allows, and closes it; open_erased
  // 1 for the ordinary events. Returns 1 when the event was delivered.
  template <class Deliver>
  int deliverTo(int open_erased, Deliver deliver);

  ObjectId id_;
  PersistentObject* notifier_ = nullptr;
};

class EntityObserverProxy : public PersistentObserverProxy {
 public:
  using PersistentObserverProxy::PersistentObserverProxy;
  // Opened with erased observers refused; an observer that is not an entity observer is an
  // assertion and gets nothing.
  void onEntityNotice(const DbObjectFacade* object, const RuntimeObject* argument);
};

}  // namespace tracery
