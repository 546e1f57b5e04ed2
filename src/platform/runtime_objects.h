#pragma once
// The run-time object library: the root class of run-time objects, one class descriptor per
// registered class name (kind-of tests and creation), named string objects, dictionaries of
// named objects under one root service registry, and the allocators of run-time objects and of
// the interface string heap.
#include <cstddef>

namespace tracery {

class RuntimeClass;

// Memory of run-time objects; null when out of memory (callers test).
void* object_new(size_t size);
void object_delete(void* memory);
// Text buffers handed across the programming interface; null when out of memory.
void* string_heap_alloc(size_t size);
void string_heap_free(void* memory);

using ReleaseRoutine = void (*)(void* memory);

// The root of every run-time object.
class RuntimeObject {
 public:
  RuntimeObject() = default;
  virtual ~RuntimeObject() = default;
  RuntimeObject(const RuntimeObject&) = delete;
  RuntimeObject& operator=(const RuntimeObject&) = delete;

  // The deleting destructor: destroys the object; with bit 0 of the flag it also frees the
  // object's memory through its class's release routine. Returns the object's address.
  RuntimeObject* deleteObject(int flag);
  // The object's class descriptor; null for a class that has none.
  virtual RuntimeClass* isA() const { return nullptr; }
  // A new object of the same class with this one's contents; null when not supported.
  virtual RuntimeObject* clone() const { return nullptr; }

 protected:
  // How this object's memory is freed by the deleting destructor: object_delete by default.
  virtual ReleaseRoutine releaseRoutine() const { return object_delete; }
};

// Makes an object of class T in memory of object_new; null when out of memory.
template <class T, class... Args>
T* new_runtime_object(Args&&... args) {
  void* memory = object_new(sizeof(T));
  return memory ? new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}

// Destroys and frees an object through its deleting destructor; nothing for null.
inline void delete_runtime_object(RuntimeObject* object) {
  if (object) object->deleteObject(1);
}

using ClassCreator = RuntimeObject* (*)();

// One descriptor per registered class name; made once and never freed while the program runs.
class RuntimeClass {
 public:
  RuntimeClass(const char* name, const char* parent_name, ClassCreator creator,
               const char* record_name, const char* second_name);
  virtual ~RuntimeClass();
  RuntimeClass(const RuntimeClass&) = delete;
  RuntimeClass& operator=(const RuntimeClass&) = delete;

  virtual const char* name() const { return name_; }
  // A new instance through the creator; null for an abstract class or when out of memory.
  virtual RuntimeObject* create() const { return creator_ ? creator_() : nullptr; }
  // Non-zero for the class itself and for every class registered below it.
  virtual int isDerivedFrom(const RuntimeClass* other) const;

  const char* parentName() const { return parent_name_; }
  // Found by name at the first call, then kept (the kind tests walk it on every object).
  RuntimeClass* parent() const { return parent_ || !parent_name_ ? parent_ : findParent(); }
  const char* recordName() const { return record_name_; }  // null when none was given
  const char* secondName() const { return second_name_; }  // null when none was given
  ClassCreator creator() const { return creator_; }

 private:
  char* name_;
  char* parent_name_;
  char* record_name_;
  char* second_name_;
  ClassCreator creator_;
  mutable RuntimeClass* parent_ = nullptr;
  // The steps up to the root once every parent on the way is registered; -1 before.
  mutable int depth_ = -1;
  RuntimeClass* findParent() const;
  int depth() const;
};

using ClassDescriptor = RuntimeClass;

// Registers a class once: (class name, parent name, 0, creator or null, record name or null,
// second name or null). A second registration of a name gives the first descriptor back.
RuntimeClass* register_runtime_class(const char* name, const char* parent_name, int reserved,
                                     ClassCreator creator, const char* record_name,
                                     const char* second_name);
// Completes the class tree after a batch of registrations: links every parent by name and
// reports a parent that was never registered.
void resolve_runtime_classes();
// Class enumeration.
int runtime_class_count();
RuntimeClass* runtime_class_at(int index);
RuntimeClass* find_runtime_class(const char* name);

// Kind test: the object when it is non-null and either has no descriptor or its descriptor
// derives from the class; else null.
RuntimeObject* kind_cast(RuntimeObject* object, const RuntimeClass* cls);
inline int is_kind_of(const RuntimeObject* object, const RuntimeClass* cls) {
  return kind_cast(const_cast<RuntimeObject*>(object), cls) != nullptr;
}

// A run-time string object (file names, record names, dictionary keys).
class RuntimeString : public RuntimeObject {
 public:
  explicit RuntimeString(const char* text);
  ~RuntimeString() override;
  const char* text() const { return text_; }
  RuntimeClass* isA() const override;
  RuntimeObject* clone() const override;

 private:
  char* text_;
};

// A named service: a run-time object entered in a dictionary under its name.
class NamedService : public RuntimeObject {
 public:
  explicit NamedService(const char* service_name);
  ~NamedService() override;
  const char* serviceName() const { return name_; }
  RuntimeClass* isA() const override;

 private:
  char* name_;
};

// A dictionary of named run-time objects. Entering an object does not give it to the
// dictionary: its owner removes and frees it.
class RuntimeDictionary : public RuntimeObject {
 public:
  RuntimeDictionary();
  ~RuntimeDictionary() override;
  RuntimeClass* isA() const override;
  // The named object, or null when nothing is registered under the name.
  virtual RuntimeObject* lookup(const char* name) const;
  // Enters (or replaces) an object under a name; returns the object held before, or null.
  virtual RuntimeObject* enter(const char* name, RuntimeObject* object, int flags);
  // Removes the name; returns the object that was held, or null.
  virtual RuntimeObject* remove(const char* name);
  int count() const;

 private:
  struct Impl;
  Impl* impl_;
};

// The root registry of named run-time objects; made at first use.
RuntimeDictionary* service_registry();
// Names under which the root registry keeps its two standing dictionaries.
extern const char* const kServiceDictionaryName;  // services that modules look up by name
extern const char* const kClassDictionaryName;    // registered class objects

const RuntimeClass* dictionary_class_descriptor();
const RuntimeClass* dictionary_entry_descriptor();
const RuntimeClass* named_service_descriptor();

// An entry of a registry dictionary that holds an object for a module (for example the
// registry object kept by the object model). It does not own the object.
class RegistryEntry : public RuntimeObject {
 public:
  explicit RegistryEntry(RuntimeObject* value) : value_(value) {}
  RuntimeObject* value() const { return value_; }
  void setValue(RuntimeObject* value) { value_ = value; }
  RuntimeClass* isA() const override;

 private:
  RuntimeObject* value_;
};

// Empties the registry's dictionaries as at start-up (tests). Class descriptors stay: they live
// as long as the process.
void reset_runtime_object_state();

}  // namespace tracery
