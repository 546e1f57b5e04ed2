#pragma once
// The component class factory: how a client of the component object model gets instances of
// this program's run-time classes. The client asks for the class object (a factory), the
// factory creates an instance for an interface identifier, and holders count the references
// the client keeps. Only identifiers registered here for a run-time class are answered; any
// other identifier gets "no such interface". Nothing of the platform's component model is used
// but the two fixed interface identifiers and the result codes.
//
// The class-object request writes a trace line on entry and one on exit (with its result) to
// the trace sink; registering the classes with the operating system is outside this layer.
#include <cstddef>
#include <cstdint>

namespace tracery {

class RuntimeClass;
class RuntimeObject;

// A 16-byte interface identifier in its stored byte order.
struct ComponentId {
  uint8_t bytes[16] = {};
};
bool operator==(const ComponentId& a, const ComponentId& b);
inline bool operator!=(const ComponentId& a, const ComponentId& b) { return !(a == b); }

// The component model's base interface and its class-factory interface.
extern const ComponentId kBaseInterfaceId;
extern const ComponentId kClassFactoryInterfaceId;

// Result codes.
constexpr uint32_t kComponentOk = 0;
constexpr uint32_t kComponentNoInterface = 0x80004002u;
constexpr uint32_t kComponentOutOfMemory = 0x8007000Eu;
constexpr uint32_t kComponentNoAggregation = 0x80040110u;

// The base interface: every object handed to a client answers these.
class ComponentObject {
 public:
  virtual ~ComponentObject() = default;
  virtual uint32_t queryInterface(const ComponentId& iid, void** out) = 0;
  virtual uint32_t addRef() = 0;
  virtual uint32_t release() = 0;
};

class ComponentClassFactory : public ComponentObject {
 public:
  virtual uint32_t createInstance(void* outer, const ComponentId& iid, void** out) = 0;
  virtual uint32_t lockServer(int flag) = 0;
};

// A factory, holding the run-time object it was asked for through an object holder (or none).
// Its reference count starts at 0; the release that takes it from 1 deletes it.
class FactoryHolder final : public ComponentClassFactory {
 public:
  explicit FactoryHolder(RuntimeObject* held, int is_static = 0) : held_(held), static_(is_static) {}
  uint32_t queryInterface(const ComponentId& iid, void** out) override;
  uint32_t addRef() override;
  uint32_t release() override;
  uint32_t createInstance(void* outer, const ComponentId& iid, void** out) override;
  uint32_t lockServer(int) override { return kComponentOk; }
  RuntimeObject* held() const { return held_; }
  uint32_t count() const { return count_; }

 private:
  uint32_t count_ = 0;
  RuntimeObject* held_;
  int static_;
};

// A run-time object handed to a client under the base interface. It does not own the object.
class ObjectHolder final : public ComponentObject {
 public:
  explicit ObjectHolder(RuntimeObject* held) : held_(held) {}
  uint32_t queryInterface(const ComponentId& iid, void** out) override;
  uint32_t addRef() override;
  uint32_t release() override;
  RuntimeObject* held() const { return held_; }

 private:
  uint32_t count_ = 0;
  RuntimeObject* held_;
};

// Answers the component model's class-object request: a new factory under either fixed id
// (*out set, one reference), kComponentNoInterface (*out null) for any other. The class id is
// not looked at: every class is made by the same factory.
uint32_t get_class_object(const ComponentId& class_id, const ComponentId& iid, void** out);
// Receives the trace lines of the class-object request. The default writes them to standard
// error; null restores it. Returns the previous sink.
using ComponentTraceSink = void (*)(const char* line);
ComponentTraceSink set_component_trace_sink(ComponentTraceSink sink);

// The class-object entry's own factory: never deleted, its reference calls answer 1.
FactoryHolder* static_class_factory();

// The identifiers the factory answers: one per run-time class. 0 registered, 1 the id names a
// class already (the first stays), -1 refused (a fixed id, or no class).
int register_component_class(const ComponentId& iid, const RuntimeClass* cls);
// The class registered for the id, or null.
const RuntimeClass* find_component_class(const ComponentId& iid);

// Memory of holders; null when out of memory. Tests replace it (null restores the default).
using ComponentAllocator = void* (*)(size_t size);
ComponentAllocator set_component_allocator(ComponentAllocator allocator);

void reset_component_class_factory_state();

}  // namespace tracery
