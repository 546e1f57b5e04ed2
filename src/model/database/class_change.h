#pragma once
// Class changes: objects rebuilt under another class while they keep their identity. When a
// module's classes come (registered while a drawing holds their objects as proxies), each proxy
// is turned into an object of its class; when they go, each of their objects is turned into a
// proxy, so that the drawing keeps the data and can still be saved. Either way the object's
// drawing-file record is written into memory, a new object is read back from it under the class
// its class number names now, and the old object hands its id, handle and observers over to the
// new one. An object that someone else holds open stays as it is.
//
// Provisional: only objects resident in memory are rebuilt (an object still in its file or
// paged out is read back under the class its number names at that time), and the classes that
// go are given by the caller (there is no module unload service yet).
#include <vector>

#include "platform/runtime_objects.h"

namespace tracery {

class DatabaseFacade;

// Binds every registered run-time class of database objects that the database's registry
// knows by name, then turns each proxy whose class is now bound into an object of that class.
void convert_proxies_to_objects(DatabaseFacade* database);
// Turns every object of the given classes (added classes, numbered 500 and above; others are
// left alone) into a proxy and leaves the classes unbound in the database's registry, so that
// a later convert_proxies_to_objects binds them again.
void convert_objects_to_proxies(DatabaseFacade* database, const std::vector<ClassDescriptor*>& removed);

}  // namespace tracery
