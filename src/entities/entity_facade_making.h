#pragma once
// The making of an entity's facade with its implementation, shared by the classes that build
// their implementation into memory they are given: while a drawing loads, the facade and its
// implementation come in one cut of the arena, and an entity made to be read (as a load makes
// them) takes the constructors that test nothing. The class's facade has the constructors
// Facade() (its implementation apart), Facade(void*) and Facade(void*, BuiltForReading), which
// bind an Impl built in the memory given.
#include <new>

#include "api/facade.h"
#include "model/objects/object_heap.h"
#include "model/objects/persistent_object.h"

namespace tracery {

// Past the arena's current slab: the arena's pair cut with its slow path, else the two blocks
// apart; null when out of memory.
template <class Facade, class Impl>
[[gnu::noinline]] RuntimeObject* create_entity_facade_apart() {
  void* impl_memory = nullptr;
  if (void* joint = alloc_facade_with_object(sizeof(Facade), sizeof(Impl), &impl_memory))
    return new (joint) Facade(impl_memory);
  void* memory = interface_alloc(sizeof(Facade));
  if (!memory) return nullptr;
  auto* facade = new (memory) Facade();
  if (!facade->heldImpl()) {
    facade->deleteObject(1);
    return nullptr;
  }
  return facade;
}

template <class Facade, class Impl>
[[gnu::always_inline]] inline RuntimeObject* create_entity_facade() {
  static_assert(closes_run_as_itself<Impl>, "a class that overrides close overrides closeRun too");
  void* impl_memory = nullptr;
  if (g_objects_built_for_reading > 0) [[likely]] {
    if (void* joint = cut_facade_with_object(sizeof(Facade), sizeof(Impl), &impl_memory)) [[likely]]
      return new (joint) Facade(impl_memory, BuiltForReading{});
  }
  return create_entity_facade_apart<Facade, Impl>();
}

}  // namespace tracery
