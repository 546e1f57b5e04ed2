/*
 * Implements run-time objects, their class descriptors and the dictionaries that hold them by
 * name. Registration puts descriptors into one process-wide list without looking for their
 * parents; a parent is linked by name when first asked for, so classes may be registered in any
 * order. Kind tests go from an object's isA() to its descriptor and up those links. Dictionaries
 * store bare pointers and never free what was entered, and the root registry with its two standing
 * dictionaries is built on first use and torn down as one.
 */
#include "platform/runtime_objects.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_services.h"
#include "platform/object_memory.h"
#include "platform/reports.h"
#include "platform/state_reset.h"

namespace tracery {

// A size of 0 asks for one byte, because malloc(0) may return null and callers would take that for
// a lack of memory.
void* object_new(size_t size) { return std::malloc(size ? size : 1); }
// Facades are built in module heap memory and deleted as run-time objects, so the memory goes
// back to whichever of the two gave it out.
void object_delete(void* memory) {
  if (memory && heap_of_plain_block(memory) == module_heap()) module_heap_free(memory, __FILE__, __LINE__);
  else std::free(memory);
}
void* string_heap_alloc(size_t size) { return std::malloc(size ? size : 1); }
void string_heap_free(void* memory) { std::free(memory); }

RuntimeObject* RuntimeObject::deleteObject(int flag) {
  // Fetched while the object is still alive: releaseRoutine() is virtual and must not be called
  // once the destructor has run. With bit 0 set, the returned address points to freed memory and
  // serves only as a value.
  ReleaseRoutine release = releaseRoutine();
  this->~RuntimeObject();
  if (flag & 1) release(this);
  return this;
}

namespace {

// Null stays null, so a name that was not given remains distinct from an empty one. The copy
// belongs to the caller, who frees it with mem_free.
char* copy_name(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(alloc_checked(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

// The class list: descriptors in registration order and by name. Never freed.
struct ClassList {
  // Both members hold the same pointers: order serves access by index, by_name the search. A class
  // must be added to both.
  std::vector<RuntimeClass*> order;
  std::map<std::string, RuntimeClass*> by_name;
};

ClassList& classes() {
  // Made at the first call and never destroyed, so it can be used from static initialisers and
  // during exit.
  static ClassList* list = new ClassList;
  return *list;
}

RuntimeClass* builtin_class(RuntimeClass*& slot, const char* name) {
  // The slot saves the search by name on later calls. If the name was registered earlier by
  // someone else, that descriptor is the one kept.
  if (!slot) slot = register_runtime_class(name, "RuntimeObject", 0, nullptr, nullptr, nullptr);
  return slot;
}

RuntimeClass* g_string_class = nullptr;
RuntimeClass* g_service_class = nullptr;
RuntimeClass* g_dictionary_class = nullptr;
RuntimeClass* g_entry_class = nullptr;

}  // namespace

RuntimeClass::RuntimeClass(const char* name, const char* parent_name, ClassCreator creator,
                           const char* record_name, const char* second_name)
    : name_(copy_name(name)),
      parent_name_(copy_name(parent_name)),
      record_name_(copy_name(record_name)),
      second_name_(copy_name(second_name)),
      creator_(creator) {}

RuntimeClass::~RuntimeClass() {
  mem_free(name_);
  mem_free(parent_name_);
  mem_free(record_name_);
  mem_free(second_name_);
}

RuntimeClass* RuntimeClass::findParent() const {
  // A miss leaves parent_ null, so the next parent() call searches again and finds a class
  // registered in the meantime.
  parent_ = find_runtime_class(parent_name_);
  return parent_;
}

// Counts the steps to the root: 0 for the root, 1 for its direct child. Only a finished count is
// kept. Calling parent() at each step also links the whole chain, which isDerivedFrom relies on.
// The limit of 256 steps ends the walk when parents form a circle.
int RuntimeClass::depth() const {
  if (depth_ >= 0) return depth_;
  int steps = 0;
  for (const RuntimeClass* c = this; steps < 256; c = c->parent(), ++steps) {
    if (c->parent()) continue;
    // A parent not registered yet may still come: the depth is not known until it does.
    if (c->parentName()) return -1;
    depth_ = steps;
    return depth_;
  }
  return -1;  // a circle of parents
}

int RuntimeClass::isDerivedFrom(const RuntimeClass* other) const {
  if (!other) return 0;
  // With both chains complete only the ancestor at the other's depth can be the other.
  const int mine = this->depth();
  const int theirs = mine >= 0 ? other->depth() : -1;
  if (theirs >= 0) {
    // A class lying deeper than this one cannot be its ancestor.
    if (theirs > mine) return 0;
    const RuntimeClass* c = this;
    // With depths 3 and 1 this climbs two links and compares once. Reading parent_ directly is
    // enough, since depth() has linked every step.
    for (int up = mine - theirs; up > 0; --up) c = c->parent_;
    return c == other ? 1 : 0;
  }
  // Some chain is incomplete or circular: compare each ancestor that can be reached, at most 256
  // of them.
  int depth = 0;
  for (const RuntimeClass* c = this; c && depth < 256; c = c->parent(), ++depth)
    if (c == other) return 1;
  return 0;
}

RuntimeClass* register_runtime_class(const char* name, const char* parent_name, int,
                                     ClassCreator creator, const char* record_name,
                                     const char* second_name) {
  if (!name || !*name) {
    report_assertion("name && *name", __FILE__, __LINE__);
    return nullptr;
  }
  ClassList& list = classes();
  auto found = list.by_name.find(name);
  // The first registration wins; the parent, creator and other names of a later one are ignored.
  if (found != list.by_name.end()) return found->second;
  auto* cls = new RuntimeClass(name, parent_name, creator, record_name, second_name);
  list.order.push_back(cls);
  list.by_name.emplace(name, cls);
  return cls;
}

void resolve_runtime_classes() {
  // By index: linking a parent may register the root class, which grows the list.
  for (size_t i = 0; i < classes().order.size(); ++i) {
    RuntimeClass* cls = classes().order[i];
    // The parent() call does the linking; a class without a parent name is a root and is passed
    // over.
    if (cls->parentName() && !cls->parent())
      report_formatted("class %s names the unknown parent class %s", cls->name(), cls->parentName());
  }
}

int runtime_class_count() { return static_cast<int>(classes().order.size()); }

RuntimeClass* runtime_class_at(int index) {
  ClassList& list = classes();
  if (index < 0 || index >= static_cast<int>(list.order.size())) return nullptr;
  return list.order[static_cast<size_t>(index)];
}

RuntimeClass* find_runtime_class(const char* name) {
  if (!name) return nullptr;
  // The root is registered on demand, because the built-in classes name it as their parent without
  // registering it themselves.
  if (!std::strcmp(name, "RuntimeObject") && !classes().by_name.count(name))
    register_runtime_class("RuntimeObject", nullptr, 0, nullptr, nullptr, nullptr);
  ClassList& list = classes();
  auto found = list.by_name.find(name);
  return found == list.by_name.end() ? nullptr : found->second;
}

RuntimeObject* kind_cast(RuntimeObject* object, const RuntimeClass* cls) {
  if (!object) return nullptr;
  RuntimeClass* own = object->isA();
  // An object without a descriptor passes for every class, so a non-null result does not prove its
  // type. For an object that has one, a null cls gives null.
  if (!own || own->isDerivedFrom(cls)) return object;
  return nullptr;
}

// ---- Strings, services, dictionaries ------------------------------------------------------

RuntimeString::RuntimeString(const char* text) : text_(copy_name(text ? text : "")) {}
RuntimeString::~RuntimeString() { mem_free(text_); }
RuntimeClass* RuntimeString::isA() const { return builtin_class(g_string_class, "RuntimeString"); }
// The constructor copies the text, so the clone and the original each free their own.
RuntimeObject* RuntimeString::clone() const { return new_runtime_object<RuntimeString>(text_); }

NamedService::NamedService(const char* service_name) : name_(copy_name(service_name ? service_name : "")) {}
NamedService::~NamedService() { mem_free(name_); }
RuntimeClass* NamedService::isA() const { return builtin_class(g_service_class, "NamedService"); }

RuntimeClass* RegistryEntry::isA() const { return builtin_class(g_entry_class, "RegistryEntry"); }

struct RuntimeDictionary::Impl {
  // Ordered by name; a look-up by a C string compares in place, making no string of it.
  std::map<std::string, RuntimeObject*, std::less<>> entries;
};

RuntimeDictionary::RuntimeDictionary() : impl_(new Impl) {}
// Frees the table alone; the objects entered stay with their owners.
RuntimeDictionary::~RuntimeDictionary() { delete impl_; }
RuntimeClass* RuntimeDictionary::isA() const { return builtin_class(g_dictionary_class, "RuntimeDictionary"); }

RuntimeObject* RuntimeDictionary::lookup(const char* name) const {
  if (!name) return nullptr;
  auto found = impl_->entries.find(std::string_view(name));
  return found == impl_->entries.end() ? nullptr : found->second;
}

RuntimeObject* RuntimeDictionary::enter(const char* name, RuntimeObject* object, int) {
  if (!name) return nullptr;
  // A new name gets a null slot, so its first entry returns null. Entering a null object keeps the
  // name: count() includes it, though lookup() answers null as for an unknown name.
  RuntimeObject*& slot = impl_->entries[name];
  RuntimeObject* previous = slot;
  slot = object;
  return previous;
}

RuntimeObject* RuntimeDictionary::remove(const char* name) {
  if (!name) return nullptr;
  auto found = impl_->entries.find(std::string_view(name));
  if (found == impl_->entries.end()) return nullptr;
  // Read before the erase, which destroys the entry that found points to.
  RuntimeObject* held = found->second;
  impl_->entries.erase(found);
  return held;
}

int RuntimeDictionary::count() const { return static_cast<int>(impl_->entries.size()); }

const char* const kServiceDictionaryName = "ServiceDictionary";
const char* const kClassDictionaryName = "ClassDictionary";

namespace {

// Set and cleared together; g_registry alone tells whether all three exist.
RuntimeDictionary* g_registry = nullptr;
RuntimeDictionary* g_service_dictionary = nullptr;
RuntimeDictionary* g_class_dictionary = nullptr;

}  // namespace

RuntimeDictionary* service_registry() {
  if (!g_registry) {
    g_registry = new RuntimeDictionary;
    g_service_dictionary = new RuntimeDictionary;
    g_class_dictionary = new RuntimeDictionary;
    g_registry->enter(kServiceDictionaryName, g_service_dictionary, 0);
    g_registry->enter(kClassDictionaryName, g_class_dictionary, 0);
  }
  return g_registry;
}

const RuntimeClass* dictionary_class_descriptor() { return builtin_class(g_dictionary_class, "RuntimeDictionary"); }
const RuntimeClass* dictionary_entry_descriptor() { return builtin_class(g_entry_class, "RegistryEntry"); }
const RuntimeClass* named_service_descriptor() { return builtin_class(g_service_class, "NamedService"); }

void reset_runtime_object_state() {
  // Class descriptors and the cached class pointers are left alone, as they last as long as the
  // process.
  if (!g_registry) return;
  // The standing dictionaries are emptied; what modules entered belongs to them.
  delete g_service_dictionary;
  // Deleted one by one, since deleting the registry would not free the dictionaries entered in it.
  delete g_class_dictionary;
  delete g_registry;
  // Null makes the next service_registry() call build a new, empty set; dictionary pointers
  // obtained earlier must not be used any more.
  g_registry = g_service_dictionary = g_class_dictionary = nullptr;
}
TR_REGISTER_STATE_RESET(reset_runtime_object_state, kResetRankPlatform)

}  // namespace tracery
