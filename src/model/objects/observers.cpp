#include "model/objects/observers.h"

#include "api/facade.h"
#include "foundation/base_services.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_filers.h"
#include "serialization/serializer.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

namespace {

// The undo kind of the partial records of the observer operations.
constexpr int kObserverUndoKind = 64;

IdEntry* final_entry_of(const PersistentObject* notifier) { return final_id_entry(notifier->idEntry()); }

// The notifier must be open for the observer operations; the operation goes on regardless.
void check_open(const PersistentObject* notifier) {
  if (!notifier->isOpen()) TR_REPORT_STATUS("notifier open", StatusNotOpen);
}

void check_write_enabled(const PersistentObject* notifier) {
  if (!notifier->isWriteEnabled()) TR_REPORT_STATUS("notifier open for write", StatusNotWriteEnabled);
}

bool null_notifier(const PersistentObject* notifier) {
  if (notifier) return false;
  report_assertion("notifier", __FILE__, __LINE__);
  return true;
}

// The observer list is part of the filed object: a change invalidates the stored forms.
void clear_storage_state(PersistentObject* notifier) {
  if (IdEntry* entry = final_entry_of(notifier)) entry->flags &= ~kIdStorageMask;
}

// Records a change of the persistent observers as a partial undo record, when the notifier
// records undo; otherwise the change needs a write open. While a notification of the notifier
// runs (a vanished observer found at its close) nothing is recorded: the announcement of the
// modification would start a notification inside the running one.
void record_persistent_observer_change(PersistentObject* notifier, int16_t operation, ObjectId id) {
  const ObserverHolder* holder = notifier->observerHolder();
  if (holder && holder->notifyPosition() != -1) return;
  const uint32_t flags = notifier->flags();
  // A cancel or an undo replay puts observers back from their own records: nothing to record.
  if (flags & (kObjCancelling | kObjUndoing)) return;
  if (notifier->isRecording() && !(flags & (kObjUndoOff | kObjNew)) && !(flags & kObjTransactionHeld)) {
    notifier->beginModify(0, 1, kObserverUndoKind);
    UndoRecorder* recorder = notifier->undoRecorder();
    if (!recorder) {
      report_assertion("notifier->undoRecorder()", __FILE__, __LINE__);
      return;
    }
    write_undo_class(recorder, db_object_class_desc());
    recorder->writeInt16(operation);
    recorder->writeWeakRef(&id);
    if (recorder->status() != StatusOk) TR_REPORT_STATUS("observer undo record", recorder->status());
  } else {
    check_write_enabled(notifier);
  }
}

int find_word(const ObserverHolder* holder, uintptr_t word) {
  int index = -1;
  return holder->array().find(word, index) ? index : -1;
}

// Removes a word from the holder, keeping a running notification on its course.
void remove_word_at(PersistentObject* notifier, ObserverHolder* holder, int index) {
  if (holder->notifyPosition() >= index) holder->setNotifyPosition(holder->notifyPosition() - 1);
  holder->array().removeAt(index);
  clear_storage_state(notifier);
  if (holder->array().isEmpty()) {
    if (IdEntry* entry = final_entry_of(notifier)) entry->flags &= ~kIdHasObservers;
  }
}

// Removes a persistent observer whose object no longer exists, found while an event is being
// delivered. The notifier is notifying then: a modification announcement would start a
// notification inside this one, so the removal is not recorded for undo (an undo could only
// bring back an id without an object).
void drop_vanished_observer(PersistentObject* notifier, ObjectId id) {
  ObserverHolder* holder = notifier->observerHolder();
  if (!holder) return;
  const int index = find_word(holder, persistent_observer_word(id));
  if (index < 0) return;
  remove_word_at(notifier, holder, index);
  if (IdEntry* entry = final_entry_of(notifier)) entry->flags |= kIdModified;
}

// Calls event(observer) for every observer of the notifier, in array order. The position lives
// in the holder and is read again after each call, so that removals during a call (which move
// it back) neither skip nor repeat anyone.
template <class Event>
void deliver(PersistentObject* notifier, bool mark_notifying, Event event) {
  // The presence bit first: most objects have no observers.
  if (!notifier || !(notifier->flags() & kObjHasObservers)) return;
  ObserverHolder* holder = notifier->observerHolder();
  if (!holder || holder->array().isEmpty()) return;
  if (holder->notifyPosition() != -1) {
    // A notification inside a running one would take over its position.
    report_assertion("holder->notifyPosition() == -1", __FILE__, __LINE__);
    return;
  }
  const bool was_notifying = (notifier->flags() & kObjNotifying) != 0;
  if (mark_notifying) notifier->setFlags(kObjNotifying);
  PersistentObserverProxy proxy;
  proxy.setNotifier(notifier);
  for (holder->setNotifyPosition(0); holder->notifyPosition() < holder->array().count();
       holder->setNotifyPosition(holder->notifyPosition() + 1)) {
    const uintptr_t word = holder->array().getAt(holder->notifyPosition());
    if (is_persistent_observer_word(word)) {
      proxy.setId(observer_word_id(word));
      event(static_cast<ObjectObserver*>(&proxy));
    } else {
      event(reinterpret_cast<ObjectObserver*>(word));
    }
  }
  if (mark_notifying && !was_notifying) notifier->clearFlags(kObjNotifying);
  holder->setNotifyPosition(-1);
}

}  // namespace

// ---- The operations on a notifier -----------------------------------------------------------

Status add_observer(PersistentObject* notifier, uintptr_t word) {
  if (null_notifier(notifier)) return StatusNullObject;
  check_open(notifier);
  if (!word) return StatusOk;
  ObserverHolder* holder = notifier->observerHolder();
  if (!holder) {
    holder = new_runtime_object<ObserverHolder>();
    if (!holder) return StatusOutOfMemory;
    notifier->setObserverHolder(holder);
  } else if (find_word(holder, word) >= 0) {
    return StatusOk;
  }
  if (IdEntry* entry = final_entry_of(notifier)) {
    entry->flags |= kIdHasObservers;
    entry->flags &= ~kIdStorageMask;
  }
  const int count = holder->array().count();
  holder->array().append(word);
  return holder->array().count() > count ? StatusOk : StatusOutOfMemory;
}

Status remove_observer(PersistentObject* notifier, uintptr_t word) {
  if (null_notifier(notifier)) return StatusNullObject;
  check_open(notifier);
  ObserverHolder* holder = notifier->observerHolder();
  if (!holder) return StatusOk;
  const int index = find_word(holder, word);
  if (index >= 0) remove_word_at(notifier, holder, index);
  return StatusOk;
}

Status add_persistent_observer(PersistentObject* notifier, ObjectId id) {
  if (null_notifier(notifier)) return StatusNullObject;
  if (id.isNull()) return StatusOk;
  ObserverHolder* holder = notifier->observerHolder();
  const uintptr_t word = persistent_observer_word(id);
  if (holder && find_word(holder, word) >= 0) return StatusOk;
  record_persistent_observer_change(notifier, kObserverUndoAdded, id);
  if (IdEntry* entry = final_entry_of(notifier)) entry->flags |= kIdModified;
  return add_observer(notifier, word);
}

Status remove_persistent_observer(PersistentObject* notifier, ObjectId id) {
  if (null_notifier(notifier)) return StatusNullObject;
  ObserverHolder* holder = notifier->observerHolder();
  if (!holder) return StatusOk;
  check_write_enabled(notifier);
  const uintptr_t word = persistent_observer_word(id);
  if (find_word(holder, word) < 0) return StatusOk;
  record_persistent_observer_change(notifier, kObserverUndoRemoved, id);
  remove_observer(notifier, word);
  if (IdEntry* entry = final_entry_of(notifier)) entry->flags |= kIdModified;
  return StatusOk;
}

ObserverArray* observers_of(const PersistentObject* notifier) {
  if (!notifier) return nullptr;
  ObserverHolder* holder = notifier->observerHolder();
  return holder ? &holder->array() : nullptr;
}

void drop_observers(PersistentObject* notifier) {
  if (null_notifier(notifier)) return;
  check_open(notifier);
  ObserverHolder* holder = notifier->observerHolder();
  if (holder && holder->notifyPosition() != -1) {
    // The running notification walks this holder: it cannot go away under it.
    report_assertion("no notification running", __FILE__, __LINE__);
    return;
  }
  if (holder && !holder->array().isEmpty()) {
    notify_going_away(notifier);
    // An observer may have dropped the holder while it heard of it.
    holder = notifier->observerHolder();
    notifier->setObserverHolder(nullptr);
    delete_runtime_object(holder);
    if (IdEntry* entry = final_entry_of(notifier)) entry->flags &= ~kIdHasObservers;
  }
  notifier->clearFlags(kObjNew);
}

Status apply_observer_undo(PersistentObject* notifier, Serializer* filer) {
  if (null_notifier(notifier) || !filer) return StatusNullArgument;
  int16_t operation = 0;
  ObjectId id;
  filer->readInt16(&operation);
  filer->readWeakRef(&id);
  if (filer->status() != StatusOk) return filer->status();
  switch (operation) {
    case kObserverUndoRemoved: return add_persistent_observer(notifier, id);
    case kObserverUndoAdded: return remove_persistent_observer(notifier, id);
    default:
      report_assertion("observer undo operation 1 or 2", __FILE__, __LINE__);
      return StatusUnbounded;
  }
}

// ---- Notification -------------------------------------------------------------------------

// Delivers an event whose only argument is the notifier's public object.
static void deliver_about(PersistentObject* notifier, void (ObjectObserver::*event)(const DbObjectFacade*)) {
  const DbObjectFacade* object = notifier ? notifier->publicObject() : nullptr;
  deliver(notifier, true, [object, event](ObjectObserver* o) { (o->*event)(object); });
}

void notify_cancel(PersistentObject* notifier) { deliver_about(notifier, &ObjectObserver::onCancel); }

void notify_copied(PersistentObject* notifier, const DbObjectFacade* copy) {
  const DbObjectFacade* object = notifier ? notifier->publicObject() : nullptr;
  deliver(notifier, true, [object, copy](ObjectObserver* o) { o->onCopied(object, copy); });
}

void notify_erase_toggled(PersistentObject* notifier, int erased) {
  const DbObjectFacade* object = notifier ? notifier->publicObject() : nullptr;
  deliver(notifier, true, [object, erased](ObjectObserver* o) { o->onEraseToggled(object, erased); });
}

void notify_going_away(PersistentObject* notifier) { deliver_about(notifier, &ObjectObserver::onGoingAway); }

// The two notices of every recorded change: most objects have no observers, so the presence bit
// is tested before anything is set up (deliver tests it first as well).
void notify_modify_begin(PersistentObject* notifier) {
  if (notifier && (notifier->flags() & kObjHasObservers)) deliver_about(notifier, &ObjectObserver::onModifyBegin);
}

void notify_modified(PersistentObject* notifier) {
  if (notifier && (notifier->flags() & kObjHasObservers)) deliver_about(notifier, &ObjectObserver::onModified);
}

void notify_undo_end(PersistentObject* notifier) { deliver_about(notifier, &ObjectObserver::onUndoEnd); }

void notify_extended_data_modified(PersistentObject* notifier) { deliver_about(notifier, &ObjectObserver::onExtendedDataModified); }

void notify_other(PersistentObject* notifier) { deliver_about(notifier, &ObjectObserver::onOtherNotice); }

void notify_closed(PersistentObject* notifier) {
  if (!notifier || !notifier->observerHolder()) return;
  IdEntry* entry = final_entry_of(notifier);
  const bool lock_here = entry && !(entry->flags & kIdLocked);
  if (lock_here) entry->flags |= kIdLocked;
  const ObjectId id(notifier->idEntry());
  deliver(notifier, false, [id](ObjectObserver* o) { o->onClosed(id); });
  if (lock_here) entry->flags &= ~kIdLocked;
}

void notify_entity_observers(PersistentObject* notifier, const RuntimeObject* argument) {
  if (!notifier) return;
  const DbObjectFacade* object = notifier->publicObject();
  ObserverHolder* holder = notifier->observerHolder();
  if (!holder || holder->array().isEmpty()) return;
  if (holder->notifyPosition() != -1) {
    report_assertion("holder->notifyPosition() == -1", __FILE__, __LINE__);
    return;
  }
  const bool was_notifying = (notifier->flags() & kObjNotifying) != 0;
  notifier->setFlags(kObjNotifying);
  EntityObserverProxy proxy;
  proxy.setNotifier(notifier);
  for (holder->setNotifyPosition(0); holder->notifyPosition() < holder->array().count();
       holder->setNotifyPosition(holder->notifyPosition() + 1)) {
    const uintptr_t word = holder->array().getAt(holder->notifyPosition());
    if (is_persistent_observer_word(word)) {
      proxy.setId(observer_word_id(word));
      proxy.onEntityNotice(object, argument);
    } else if (auto* observer = dynamic_cast<EntityObserver*>(reinterpret_cast<ObjectObserver*>(word))) {
      observer->onEntityNotice(argument);
    }
  }
  if (!was_notifying) notifier->clearFlags(kObjNotifying);
  holder->setNotifyPosition(-1);
}

// ---- Persistent-observer proxies ----------------------------------------------------------

bool PersistentObserverProxy::isEqualTo(const RuntimeObject* other) const {
  const auto* proxy = dynamic_cast<const PersistentObserverProxy*>(other);
  return proxy && proxy->id_ == id_;
}

template <class Deliver>
int PersistentObserverProxy::deliverTo(int open_erased, Deliver deliver) {
  if (id_.isNull()) return 0;
  DbObjectFacade* observer = nullptr;
  Status status = open_object(&observer, id_, 2, open_erased);
  if (status == StatusOk && !(db_object_class_desc() && is_kind_of(observer, db_object_class_desc()))) {
    Status closed = observer->close();
    if (closed != StatusOk) TR_REPORT_STATUS("observer->close()", closed);
    status = StatusUnexpectedClass;
  }
  switch (status) {
    case StatusOk: {
      deliver(observer);
      Status closed = observer->close();
      if (closed != StatusOk) TR_REPORT_STATUS("observer->close()", closed);
      return 1;
    }
    case StatusAlreadyOpenForNotify:
      // The observer is open for notify already (it is closing, for one): it hears the event
      // and stays open.
      deliver(observer);
      return 1;
    case StatusBusyNotifying:
      return 0;
    case StatusNoObject:
      // The observer's object no longer exists. At a close the notifier is closed already;
      // its list loses the observer directly in every case (opening the notifier for write to
      // remove it would close it again inside this notification, and that close would have to
      // tell the same observers).
      if (notifier_) drop_vanished_observer(notifier_, id_);
      return 0;
    default:
      TR_REPORT_STATUS("open_object(&observer, id_, 2, open_erased)", status);
      return 0;
  }
}

// Each event goes to the watching object's own handler of the database-object facade (the
// facade's bases do nothing; a class that also is an ObjectObserver overrides both at once).
void PersistentObserverProxy::onCancel(const DbObjectFacade* object) {
  deliverTo(1, [object](DbObjectFacade* o) {
    o->onCancel(object);
  });
}

void PersistentObserverProxy::onCopied(const DbObjectFacade* object, const DbObjectFacade* copy) {
  deliverTo(1, [object, copy](DbObjectFacade* o) {
    o->onCopied(object, copy);
  });
}

void PersistentObserverProxy::onEraseToggled(const DbObjectFacade* object, int erased) {
  deliverTo(1, [object, erased](DbObjectFacade* o) {
    o->onEraseToggled(object, erased);
  });
}

void PersistentObserverProxy::onGoingAway(const DbObjectFacade* object) {
  deliverTo(1, [object](DbObjectFacade* o) {
    o->onGoingAway(object);
  });
}

void PersistentObserverProxy::onModifyBegin(const DbObjectFacade* object) {
  deliverTo(1, [object](DbObjectFacade* o) {
    o->onModifyBegin(object);
  });
}

void PersistentObserverProxy::onModified(const DbObjectFacade* object) {
  deliverTo(1, [object](DbObjectFacade* o) {
    o->onModified(object);
  });
}

void PersistentObserverProxy::onUndoEnd(const DbObjectFacade* object) {
  deliverTo(1, [object](DbObjectFacade* o) {
    o->onUndoEnd(object);
  });
}

void PersistentObserverProxy::onExtendedDataModified(const DbObjectFacade* object) {
  deliverTo(1, [object](DbObjectFacade* o) {
    o->onExtendedDataModified(object);
  });
}

void PersistentObserverProxy::onOtherNotice(const DbObjectFacade* object) {
  deliverTo(1, [object](DbObjectFacade* o) {
    o->onOtherNotice(object);
  });
}

void PersistentObserverProxy::onClosed(ObjectId notifier) {
  deliverTo(1, [notifier](DbObjectFacade* o) {
    o->onClosed(notifier);
  });
}

void EntityObserverProxy::onEntityNotice(const DbObjectFacade* object, const RuntimeObject* argument) {
  (void)object;
  if (id_.isNull()) return;
  DbObjectFacade* observer = nullptr;
  Status status = open_object(&observer, id_, 2, 0);
  auto deliver_to = [argument](DbObjectFacade* o) {
    PersistentObject* impl = persistent_impl_of(o);
    auto* target = dynamic_cast<EntityObserver*>(o);
    if (!impl || !(impl->flags() & kObjEntity) || !target) {
      report_assertion("entity observer", __FILE__, __LINE__);
      return;
    }
    target->onEntityNotice(argument);
  };
  switch (status) {
    case StatusOk: {
      deliver_to(observer);
      Status closed = observer->close();
      if (closed != StatusOk) TR_REPORT_STATUS("observer->close()", closed);
      return;
    }
    case StatusAlreadyOpenForNotify:
      deliver_to(observer);
      return;
    case StatusBusyNotifying:
      return;
    case StatusNoObject:
      if (notifier_) drop_vanished_observer(notifier_, id_);
      return;
    default:
      // An erased observer refuses the open (80): that is reported, as any other refusal.
      TR_REPORT_STATUS("open_object(&observer, id_, 2, 0)", status);
      return;
  }
}

}  // namespace tracery
