/*
 * Keeps one event service object in the run-time registry's service dictionary under a fixed name,
 * and provides the class descriptor that a lookup checks the entry against. Registering swaps the
 * entry and hands back the one it displaced; finding reads the dictionary afresh on every call, so
 * no pointer to the service is cached here. The notice methods have empty bodies, so a notifier
 * that overrides none of them can still be called.
 */
#include "tables/reference_events.h"

#include "platform/state_reset.h"

namespace tracery {

namespace {

RuntimeClass* g_event_notifier_class = nullptr;

RuntimeDictionary* service_dictionary() {
  // The cast gives null for an entry of another type as well as for none, so the callers test the
  // result before using it.
  return dynamic_cast<RuntimeDictionary*>(service_registry()->lookup(kServiceDictionaryName));
}

}  // namespace

const RuntimeClass* event_notifier_descriptor() {
  if (!g_event_notifier_class) {
    // Asked for first, because the registration that follows names that class as the parent.
    named_service_descriptor();
    g_event_notifier_class = register_runtime_class("EventNotifier", "NamedService", 0, nullptr, nullptr, nullptr);
  }
  return g_event_notifier_class;
}

RuntimeClass* EventNotifier::isA() const { return const_cast<RuntimeClass*>(event_notifier_descriptor()); }

void EventNotifier::referenceLoaded(DatabaseFacade*, const char*, DatabaseFacade*) {}
void EventNotifier::referenceTablesImported(DatabaseFacade*, DatabaseFacade*) {}
void EventNotifier::referenceUnloading(DatabaseFacade*) {}
void EventNotifier::referencesResolved(DatabaseFacade*) {}
void EventNotifier::identityExchanged(ObjectId, ObjectId) {}
void EventNotifier::recordAdded(DatabaseFacade*, ObjectId, DatabaseFacade*) {}
void EventNotifier::referenceAttach(int, const char*) {}
void EventNotifier::referenceOverlay(int, const char*) {}
void EventNotifier::referenceDetach(int, ObjectId) {}
void EventNotifier::referenceBind(int, ObjectId) {}
void EventNotifier::referencePath(int, ObjectId, const char*) {}
void EventNotifier::referenceReload(int, ObjectId) {}

EventNotifier* register_event_notifier(EventNotifier* notifier) {
  RuntimeDictionary* services = service_dictionary();
  if (!services) return nullptr;
  // A null notifier means removal, not a null entry. A displaced object of another class comes
  // back as null, so a null result does not prove that the name was free.
  RuntimeObject* previous =
      notifier ? services->enter(kEventNotifierServiceName, notifier, 0) : services->remove(kEventNotifierServiceName);
  return dynamic_cast<EventNotifier*>(kind_cast(previous, event_notifier_descriptor()));
}

EventNotifier* find_event_notifier() {
  RuntimeDictionary* services = service_dictionary();
  RuntimeObject* found = services ? services->lookup(kEventNotifierServiceName) : nullptr;
  // An entry without a descriptor of its own is no event service.
  if (!found || !found->isA() || !found->isA()->isDerivedFrom(event_notifier_descriptor())) return nullptr;
  return dynamic_cast<EventNotifier*>(found);
}

namespace {

// The service belongs to whoever registered it: a reset only takes the entry out.
void reset_reference_events_state() {
  if (RuntimeDictionary* services = service_dictionary()) services->remove(kEventNotifierServiceName);
}

}  // namespace

TR_REGISTER_STATE_RESET(reset_reference_events_state, kResetRankProgram)

}  // namespace tracery
