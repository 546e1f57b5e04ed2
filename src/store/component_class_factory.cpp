/*
 * Hands out class factories and objects by 16-byte interface id, in the manner of COM. Classes are
 * registered under an id; createInstance looks the id up, creates an object and gives it out if
 * its class fits. The two fixed ids are answered by the holders themselves and never reach the
 * table. Class table, allocator and trace sink are process-wide, are used without locking, and go
 * back to their defaults on a state reset.
 */
#include "store/component_class_factory.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/runtime_objects.h"
#include "platform/state_reset.h"

namespace tracery {

const ComponentId kBaseInterfaceId = {{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const ComponentId kClassFactoryInterfaceId = {{1, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool operator==(const ComponentId& a, const ComponentId& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

namespace {

// The class is only pointed to: clearing the table does not delete it, so it must outlive its
// entry.
struct ClassEntry {
  ComponentId iid;
  const RuntimeClass* cls;
};
std::vector<ClassEntry> g_classes;

void* default_allocator(size_t size) { return object_new(size); }
ComponentAllocator g_allocator = default_allocator;

void default_trace_sink(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}
ComponentTraceSink g_trace_sink = default_trace_sink;

// The id in the registry's textual form, bytes in their stored order.
void format_id(const ComponentId& id, char (&text)[33]) {
  // Each call writes two digits and a terminator; the last one, at offset 30, fills the 33
  // characters exactly.
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", id.bytes[i]);
}

bool is_fixed_id(const ComponentId& iid) { return iid == kBaseInterfaceId || iid == kClassFactoryInterfaceId; }

template <class T>
T* new_holder(RuntimeObject* held) {
  void* memory = g_allocator(sizeof(T));
  return memory ? new (memory) T(held) : nullptr;
}

template <class T>
void delete_holder(T* holder) {
  holder->~T();
  // Holders are released with object_delete whichever allocator made them, so an installed
  // allocator must return memory that object_delete accepts.
  object_delete(holder);
}

void set_out(void** out, void* value) {
  if (out) *out = value;
}

// The held object when its class is, or derives from, the class registered for the id (an
// object without a class is given too).
uint32_t give_held_object(RuntimeObject* held, const ComponentId& iid, void** out) {
  const RuntimeClass* cls = find_component_class(iid);
  if (!held || !cls || !is_kind_of(held, cls)) {
    set_out(out, nullptr);
    return kComponentNoInterface;
  }
  // The object is given as it is and no reference is counted, unlike the answers for the fixed
  // ids.
  set_out(out, held);
  return kComponentOk;
}

// A new factory holder asked for the interface; deleted again when it does not give it.
uint32_t new_factory_for(RuntimeObject* held, const ComponentId& iid, void** out) {
  FactoryHolder* holder = new_holder<FactoryHolder>(held);
  if (!holder) {
    set_out(out, nullptr);
    return kComponentOutOfMemory;
  }
  // On success the reference counted by queryInterface is the caller's.
  const uint32_t rc = holder->queryInterface(iid, out);
  if (rc != kComponentOk) {
    set_out(out, nullptr);
    delete_holder(holder);
  }
  return rc;
}

}  // namespace

uint32_t FactoryHolder::queryInterface(const ComponentId& iid, void** out) {
  if (!out) return kComponentNoInterface;
  if (is_fixed_id(iid)) {
    *out = static_cast<ComponentClassFactory*>(this);
    addRef();
    return kComponentOk;
  }
  return give_held_object(held_, iid, out);
}

uint32_t FactoryHolder::addRef() {
  // A static holder does no counting, and release never deletes it.
  if (static_) return 1;
  return ++count_;
}

uint32_t FactoryHolder::release() {
  if (static_) return 1;
  if (count_ <= 1) {
    delete_holder(this);
    return 0;
  }
  return --count_;
}

uint32_t FactoryHolder::createInstance(void* outer, const ComponentId& iid, void** out) {
  // Cleared first, so that the refusals below leave null in the caller's pointer.
  set_out(out, nullptr);
  if (outer) return kComponentNoAggregation;
  if (!out) return kComponentNoInterface;
  // A fixed id yields another factory here, not an instance of a class.
  if (is_fixed_id(iid)) return new_factory_for(nullptr, iid, out);
  const RuntimeClass* cls = find_component_class(iid);
  if (!cls) return kComponentNoInterface;
  RuntimeObject* instance = cls->create();
  if (!instance) return kComponentOutOfMemory;
  // The instance answers for itself: it is given when it is of the class of the id.
  const uint32_t rc = give_held_object(instance, iid, out);
  // An instance that is not of the registered class was given to nobody, so it is deleted here.
  if (rc != kComponentOk) delete_runtime_object(instance);
  return rc;
}

uint32_t ObjectHolder::queryInterface(const ComponentId& iid, void** out) {
  if (!out) return kComponentNoInterface;
  if (iid == kBaseInterfaceId) {
    *out = static_cast<ComponentObject*>(this);
    addRef();
    return kComponentOk;
  }
  // The answer is a separate new holder around the same held object; this holder's count does not
  // change.
  if (iid == kClassFactoryInterfaceId) return new_factory_for(held_, iid, out);
  return give_held_object(held_, iid, out);
}

uint32_t ObjectHolder::addRef() { return ++count_; }

uint32_t ObjectHolder::release() {
  if (count_ <= 1) {
    delete_holder(this);
    return 0;
  }
  return --count_;
}

namespace {

uint32_t answer_class_object(const ComponentId& iid, void** out) {
  if (!is_fixed_id(iid)) {
    set_out(out, nullptr);
    return kComponentNoInterface;
  }
  if (!out) return kComponentNoInterface;
  return new_factory_for(nullptr, iid, out);
}

}  // namespace

uint32_t get_class_object(const ComponentId& class_id, const ComponentId& iid, void** out) {
  char class_text[33];
  char iid_text[33];
  format_id(class_id, class_text);
  format_id(iid, iid_text);
  // The longest line is 30 + 32 + 12 + 32 = 106 characters plus the terminator, so 128 is enough.
  char line[128];
  std::snprintf(line, sizeof line, "class object requested: class %s, interface %s", class_text, iid_text);
  g_trace_sink(line);
  // The result depends on the interface id alone; the class id appears only in the trace.
  const uint32_t rc = answer_class_object(iid, out);
  std::snprintf(line, sizeof line, "class object request done: result 0x%08" PRIx32, rc);
  g_trace_sink(line);
  return rc;
}

ComponentTraceSink set_component_trace_sink(ComponentTraceSink sink) {
  ComponentTraceSink previous = g_trace_sink;
  g_trace_sink = sink ? sink : default_trace_sink;
  return previous;
}

FactoryHolder* static_class_factory() {
  static FactoryHolder factory(nullptr, 1);
  return &factory;
}

int register_component_class(const ComponentId& iid, const RuntimeClass* cls) {
  // Fixed ids are refused because queryInterface and createInstance test for them before the
  // table, so a class under one could not be reached that way.
  if (!cls || is_fixed_id(iid)) return -1;
  // The first registration stays: a second one for the same id returns 1 and changes nothing, even
  // with another class.
  if (find_component_class(iid)) return 1;
  g_classes.push_back({iid, cls});
  return 0;
}

const RuntimeClass* find_component_class(const ComponentId& iid) {
  for (const ClassEntry& entry : g_classes)
    if (entry.iid == iid) return entry.cls;
  return nullptr;
}

ComponentAllocator set_component_allocator(ComponentAllocator allocator) {
  ComponentAllocator previous = g_allocator;
  // Passing null restores the default. The previous allocator is returned so that a caller can put
  // it back.
  g_allocator = allocator ? allocator : default_allocator;
  return previous;
}

void reset_component_class_factory_state() {
  g_classes.clear();
  g_allocator = default_allocator;
  g_trace_sink = default_trace_sink;
}
TR_REGISTER_STATE_RESET(reset_component_class_factory_state, kResetRankDataModel);

}  // namespace tracery
