#pragma once
// The event service that add-on modules register to hear of the reference operations: a named
// service of the run-time registry, looked up by name and checked to be of its class before each
// notice. Every operation of the base does nothing, so a module overrides only what it wants.
#include "platform/object_id.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DatabaseFacade;

inline constexpr const char* kEventNotifierServiceName = "EventNotifier";

class EventNotifier : public NamedService {
 public:
  EventNotifier() : NamedService(kEventNotifierServiceName) {}
  RuntimeClass* isA() const override;

  // A referenced drawing was read (path: the file it was read from).
  virtual void referenceLoaded(DatabaseFacade* current, const char* path, DatabaseFacade* referenced);
  // Its records were taken over.
  virtual void referenceTablesImported(DatabaseFacade* current, DatabaseFacade* referenced);
  // The referenced drawing's database is about to be closed.
  virtual void referenceUnloading(DatabaseFacade* referenced);
  // A resolution run ended normally.
  virtual void referencesResolved(DatabaseFacade* current);
  // A record of the referenced drawing was matched with the local one.
  virtual void identityExchanged(ObjectId local, ObjectId referenced);
  // A record was copied into the current drawing.
  virtual void recordAdded(DatabaseFacade* current, ObjectId record, DatabaseFacade* source);
  // Phase 0 before, 1 after (text: the path).
  virtual void referenceAttach(int phase, const char* text);
  virtual void referenceOverlay(int phase, const char* text);
  // Phase 0 before, 1 after, 2 failed (definition: the reference's block begin).
  virtual void referenceDetach(int phase, ObjectId definition);
  virtual void referenceBind(int phase, ObjectId definition);
  virtual void referencePath(int phase, ObjectId definition, const char* path);
  virtual void referenceReload(int phase, ObjectId definition);
};

// The class descriptor of the event service.
const RuntimeClass* event_notifier_descriptor();

// Enters the service in the registry's service dictionary (null takes it out again); the caller
// keeps the object. Returns the service held before.
EventNotifier* register_event_notifier(EventNotifier* notifier);
// The registered service, or null when none is registered or the entry is of another class.
EventNotifier* find_event_notifier();

}  // namespace tracery
