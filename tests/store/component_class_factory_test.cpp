/*
 * Checks how a component id leads to an object: get_class_object hands out a reference-counted
 * factory, whose createInstance finds the run-time class registered for an id and makes an
 * instance, while queryInterface on a holder gives an object that already exists. SetUp registers
 * four ids for the test classes and collects trace lines, so the registry must hold none of these
 * ids when a test starts. g_widgets_alive counts the living test objects, and TearDown expects it
 * back at 0, which catches refused or forgotten instances that were not deleted.
 */
#include "store/component_class_factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/runtime_objects.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

int g_widgets_alive = 0;

RuntimeClass* widget_class();
RuntimeClass* gadget_class();

class Widget : public RuntimeObject {
 public:
  Widget() { ++g_widgets_alive; }
  ~Widget() override { --g_widgets_alive; }
  RuntimeClass* isA() const override { return widget_class(); }
};
class Gadget : public Widget {  // derives from Widget
 public:
  RuntimeClass* isA() const override { return gadget_class(); }
};
class Stranger : public RuntimeObject {
 public:
  Stranger() { ++g_widgets_alive; }
  ~Stranger() override { --g_widgets_alive; }
  RuntimeClass* isA() const override;
};

RuntimeObject* make_widget() { return new_runtime_object<Widget>(); }
RuntimeObject* make_gadget() { return new_runtime_object<Gadget>(); }
RuntimeObject* make_stranger() { return new_runtime_object<Stranger>(); }
RuntimeObject* make_nothing() { return nullptr; }

// The static makes the registration run once per process, at the first request. The parent is
// given by name only, so resolve_runtime_classes() follows the registration before the class is
// handed out.
RuntimeClass* widget_class() {
  static RuntimeClass* c = [] {
    RuntimeClass* r = register_runtime_class("FactoryTestWidget", "RuntimeObject", 0, make_widget, nullptr, nullptr);
    resolve_runtime_classes();
    return r;
  }();
  return c;
}
RuntimeClass* gadget_class() {
  static RuntimeClass* c = [] {
    // The parent is registered first, so that its name is known when this class is resolved.
    widget_class();
    RuntimeClass* r =
        register_runtime_class("FactoryTestGadget", "FactoryTestWidget", 0, make_gadget, nullptr, nullptr);
    resolve_runtime_classes();
    return r;
  }();
  return c;
}
RuntimeClass* Stranger::isA() const {
  static RuntimeClass* c = [] {
    RuntimeClass* r =
        register_runtime_class("FactoryTestStranger", "RuntimeObject", 0, make_stranger, nullptr, nullptr);
    resolve_runtime_classes();
    return r;
  }();
  return c;
}
// A class that claims an id but creates objects of another class, and one out of memory.
RuntimeClass* liar_class() {
  static RuntimeClass* c = [] {
    widget_class();
    // The class passes as a kind of FactoryTestWidget, but its creator makes a Stranger, so only a
    // look at the made object's own class can reveal the mismatch.
    RuntimeClass* r = register_runtime_class("FactoryTestLiar", "FactoryTestWidget", 0, make_stranger, nullptr, nullptr);
    resolve_runtime_classes();
    return r;
  }();
  return c;
}
RuntimeClass* barren_class() {
  static RuntimeClass* c = [] {
    RuntimeClass* r = register_runtime_class("FactoryTestBarren", "RuntimeObject", 0, make_nothing, nullptr, nullptr);
    resolve_runtime_classes();
    return r;
  }();
  return c;
}

// The bytes between stay zero, which the trace test relies on. The last byte 0x5A keeps these ids
// apart from the two fixed ids, which end in 0x46.
ComponentId id_of(uint8_t first) {
  ComponentId id;
  id.bytes[0] = first;
  id.bytes[15] = 0x5A;
  return id;
}
const ComponentId kWidgetId = id_of(0x10);
const ComponentId kGadgetId = id_of(0x11);
const ComponentId kLiarId = id_of(0x12);
const ComponentId kBarrenId = id_of(0x13);
// SetUp registers neither this id nor the next, so createInstance must refuse both.
const ComponentId kStrangerId = id_of(0x14);
const ComponentId kUnregisteredId = id_of(0x7F);

void* failing_allocator(size_t) { return nullptr; }

// The sink is a plain function without a context argument, so the lines go to a global; each is
// copied into a string and does not depend on the caller's buffer.
std::vector<std::string> g_trace_lines;
void keep_trace_line(const char* line) { g_trace_lines.emplace_back(line); }

class ComponentFactoryTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_widgets_alive = 0;
    g_trace_lines.clear();
    set_component_trace_sink(keep_trace_line);
    // 0 means newly registered; an id left over from an earlier test would answer 1.
    ASSERT_EQ(register_component_class(kWidgetId, widget_class()), 0);
    ASSERT_EQ(register_component_class(kGadgetId, gadget_class()), 0);
    ASSERT_EQ(register_component_class(kLiarId, liar_class()), 0);
    ASSERT_EQ(register_component_class(kBarrenId, barren_class()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(g_widgets_alive, 0);
    TraceryTest::TearDown();
  }
  // A factory from the class-object request, with one reference.
  FactoryHolder* factory() {
    void* out = nullptr;
    EXPECT_EQ(get_class_object(kWidgetId, kClassFactoryInterfaceId, &out), kComponentOk);
    // out carries a ComponentClassFactory pointer, so it has to be cast back to exactly that type
    // before going down to FactoryHolder; a direct cast from void* would skip any base offset. The
    // caller owns the one reference.
    return static_cast<FactoryHolder*>(static_cast<ComponentClassFactory*>(out));
  }
};

TEST_F(ComponentFactoryTest, TheFixedIdsAreTheComponentModelsOwnByteForByte) {
  const uint8_t base[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  const uint8_t factory[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(0, std::memcmp(kBaseInterfaceId.bytes, base, 16));
  EXPECT_EQ(0, std::memcmp(kClassFactoryInterfaceId.bytes, factory, 16));
}

TEST_F(ComponentFactoryTest, ClassObjectRequestGivesAFactoryOnlyForTheFixedIds) {
  struct Case {
    ComponentId iid;
    uint32_t rc;
  } cases[] = {
      {kBaseInterfaceId, kComponentOk},
      {kClassFactoryInterfaceId, kComponentOk},
      {kWidgetId, kComponentNoInterface},  // a class id is not an interface of the class object
      {kUnregisteredId, kComponentNoInterface},
  };
  for (const Case& c : cases) {
    // The pointer starts as a non-null marker, so a null afterwards proves that the failing call
    // cleared it.
    void* out = reinterpret_cast<void*>(0x1);
    // The class id is an unregistered one, yet two of the requests succeed: only the interface id
    // decides here.
    EXPECT_EQ(get_class_object(kUnregisteredId, c.iid, &out), c.rc);
    if (c.rc != kComponentOk) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    auto* f = static_cast<ComponentClassFactory*>(out);
    EXPECT_EQ(f->addRef(), 2u);
    EXPECT_EQ(f->release(), 1u);
    EXPECT_EQ(f->release(), 0u);  // deleted (the address sanitizer sees any leak or reuse)
  }
}

TEST_F(ComponentFactoryTest, ClassObjectRequestTracesItsEntryAndItsResult) {
  struct Case {
    ComponentId iid;
    const char* result;
  } cases[] = {
      {kClassFactoryInterfaceId, "result 0x00000000"},
      {kUnregisteredId, "result 0x80004002"},
  };
  for (const Case& c : cases) {
    g_trace_lines.clear();
    void* out = nullptr;
    get_class_object(kWidgetId, c.iid, &out);
    if (out) static_cast<ComponentClassFactory*>(out)->release();
    ASSERT_EQ(g_trace_lines.size(), 2u);
    // Entry: the class and the interface asked for, bytes in stored order.
    EXPECT_NE(g_trace_lines[0].find("class 10" + std::string(28, '0') + "5a"), std::string::npos) << g_trace_lines[0];
    char iid_text[33];
    // Each pass writes two digits and a terminator that the next pass overwrites; the last
    // terminator lands at index 32, hence the 33 characters.
    for (int i = 0; i < 16; ++i) std::snprintf(iid_text + 2 * i, 3, "%02x", c.iid.bytes[i]);
    EXPECT_NE(g_trace_lines[0].find(std::string("interface ") + iid_text), std::string::npos) << g_trace_lines[0];
    EXPECT_NE(g_trace_lines[1].find(c.result), std::string::npos) << g_trace_lines[1];
  }
  // The other entries write no trace.
  g_trace_lines.clear();
  FactoryHolder* f = static_class_factory();
  void* out = nullptr;
  EXPECT_EQ(f->createInstance(nullptr, kWidgetId, &out), kComponentOk);
  delete_runtime_object(static_cast<RuntimeObject*>(out));
  EXPECT_TRUE(g_trace_lines.empty());
}

TEST_F(ComponentFactoryTest, CreateInstanceAnswersRegisteredIdsOnly) {
  FactoryHolder* f = factory();
  ASSERT_NE(f, nullptr);
  struct Case {
    const char* what;
    ComponentId iid;
    uint32_t rc;
    const RuntimeClass* made;
  } cases[] = {
      {"registered", kWidgetId, kComponentOk, widget_class()},
      {"registered subclass", kGadgetId, kComponentOk, gadget_class()},
      {"unregistered", kUnregisteredId, kComponentNoInterface, nullptr},
      {"registered run-time class without an id", kStrangerId, kComponentNoInterface, nullptr},
      {"creator of another class", kLiarId, kComponentNoInterface, nullptr},
      {"creator out of memory", kBarrenId, kComponentOutOfMemory, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(f->createInstance(nullptr, c.iid, &out), c.rc);
    if (!c.made) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(g_widgets_alive, 0);  // a refused instance is deleted again
      continue;
    }
    ASSERT_NE(out, nullptr);
    // For a class id, out is the RuntimeObject itself, without a reference count, so the caller
    // deletes it instead of releasing it.
    auto* object = static_cast<RuntimeObject*>(out);
    EXPECT_EQ(object->isA(), c.made);
    EXPECT_EQ(g_widgets_alive, 1);
    delete_runtime_object(object);
  }
  EXPECT_EQ(f->release(), 0u);
}

TEST_F(ComponentFactoryTest, CreateInstanceWithAnOuterObjectMakesNothing) {
  FactoryHolder* f = factory();
  int outer = 0;
  void* out = reinterpret_cast<void*>(0x1);
  // An outer object asks for aggregation, which is refused even for a registered id, with no
  // instance left behind.
  EXPECT_EQ(f->createInstance(&outer, kWidgetId, &out), kComponentNoAggregation);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_widgets_alive, 0);
  // Without the outer object the same request makes the instance.
  EXPECT_EQ(f->createInstance(nullptr, kWidgetId, &out), kComponentOk);
  EXPECT_EQ(g_widgets_alive, 1);
  delete_runtime_object(static_cast<RuntimeObject*>(out));
  f->release();
}

TEST_F(ComponentFactoryTest, CreateInstanceForAFixedIdGivesANewFactory) {
  FactoryHolder* f = factory();
  void* out = nullptr;
  EXPECT_EQ(f->createInstance(nullptr, kClassFactoryInterfaceId, &out), kComponentOk);
  auto* second = static_cast<FactoryHolder*>(static_cast<ComponentClassFactory*>(out));
  ASSERT_NE(second, f);
  // The new factory has its own count, so releasing it to 0 leaves the first one at 1.
  EXPECT_EQ(second->count(), 1u);
  EXPECT_EQ(second->release(), 0u);
  EXPECT_EQ(f->release(), 0u);
}

TEST_F(ComponentFactoryTest, HolderMemoryExhaustedGivesOutOfMemory) {
  set_component_allocator(failing_allocator);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(get_class_object(kWidgetId, kClassFactoryInterfaceId, &out), kComponentOutOfMemory);
  EXPECT_EQ(out, nullptr);
  Widget widget;
  // This holder lives on the stack, so it must not be released to 0, which would delete it.
  ObjectHolder holder(&widget);
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(holder.queryInterface(kClassFactoryInterfaceId, &out), kComponentOutOfMemory);
  EXPECT_EQ(out, nullptr);
  set_component_allocator(nullptr);
  EXPECT_EQ(get_class_object(kWidgetId, kClassFactoryInterfaceId, &out), kComponentOk);
  static_cast<ComponentClassFactory*>(out)->release();
}

TEST_F(ComponentFactoryTest, ObjectHolderGivesItsObjectForItsClassAndItsParents) {
  // The object lives on the stack, so neither the holder nor the factory made from it may delete
  // it when their counts reach 0.
  Gadget gadget;
  void* memory = object_new(sizeof(ObjectHolder));
  // A new holder starts with a count of 0. Of the queries below only the one for the base id adds
  // a reference, which makes 1, so addRef() at the end answers 2.
  auto* holder = new (memory) ObjectHolder(&gadget);
  struct Case {
    const char* what;
    ComponentId iid;
    uint32_t rc;
    void* expected;
  } cases[] = {
      {"its own class", kGadgetId, kComponentOk, &gadget},
      {"a parent class", kWidgetId, kComponentOk, &gadget},
      {"a class it is not of", kBarrenId, kComponentNoInterface, nullptr},
      {"unregistered", kUnregisteredId, kComponentNoInterface, nullptr},
      {"base", kBaseInterfaceId, kComponentOk, static_cast<ComponentObject*>(holder)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* out = reinterpret_cast<void*>(0x1);
    // A query for the parent class gives the same address as one for the object's own class: the
    // match accepts parents and hands out the object unchanged.
    EXPECT_EQ(holder->queryInterface(c.iid, &out), c.rc);
    EXPECT_EQ(out, c.expected);
  }
  // The factory id gives a new factory holding the same object, which it gives for its class.
  void* out = nullptr;
  ASSERT_EQ(holder->queryInterface(kClassFactoryInterfaceId, &out), kComponentOk);
  auto* f = static_cast<FactoryHolder*>(static_cast<ComponentClassFactory*>(out));
  EXPECT_EQ(f->held(), &gadget);
  void* given = nullptr;
  EXPECT_EQ(f->queryInterface(kWidgetId, &given), kComponentOk);
  EXPECT_EQ(given, &gadget);
  EXPECT_EQ(f->queryInterface(kBarrenId, &given), kComponentNoInterface);
  EXPECT_EQ(f->release(), 0u);
  // The base query took one reference: the release from 1 deletes the holder.
  EXPECT_EQ(holder->addRef(), 2u);
  EXPECT_EQ(holder->release(), 1u);
  EXPECT_EQ(holder->release(), 0u);
}

TEST_F(ComponentFactoryTest, AFactoryWithoutAnObjectGivesNoClassInterface) {
  FactoryHolder* f = factory();
  void* out = reinterpret_cast<void*>(0x1);
  // kWidgetId is registered, but this factory holds no object, and queryInterface does not make
  // one; that is left to createInstance.
  EXPECT_EQ(f->queryInterface(kWidgetId, &out), kComponentNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(f->lockServer(1), kComponentOk);
  EXPECT_EQ(f->release(), 0u);
}

TEST_F(ComponentFactoryTest, TheStaticFactoryAnswersOneAndStays) {
  FactoryHolder* f = static_class_factory();
  // A counted factory would answer 2 here and be deleted by the releases; this one is shared,
  // stays at 1 and can be used after them.
  EXPECT_EQ(f->addRef(), 1u);
  EXPECT_EQ(f->release(), 1u);
  EXPECT_EQ(f->release(), 1u);
  void* out = nullptr;
  EXPECT_EQ(f->createInstance(nullptr, kWidgetId, &out), kComponentOk);
  delete_runtime_object(static_cast<RuntimeObject*>(out));
}

TEST_F(ComponentFactoryTest, RegistrationRefusesFixedIdsAndKeepsTheFirstClass) {
  // -1 refuses the request, 1 says the id already has a class and keeps it, and 0 says the class
  // was added.
  EXPECT_EQ(register_component_class(kBaseInterfaceId, widget_class()), -1);
  EXPECT_EQ(register_component_class(kClassFactoryInterfaceId, widget_class()), -1);
  EXPECT_EQ(register_component_class(kUnregisteredId, nullptr), -1);
  EXPECT_EQ(register_component_class(kWidgetId, gadget_class()), 1);
  EXPECT_EQ(find_component_class(kWidgetId), widget_class());
  EXPECT_EQ(find_component_class(kUnregisteredId), nullptr);
  // A class may stand under several ids: widget_class() already has kWidgetId.
  EXPECT_EQ(register_component_class(kStrangerId, widget_class()), 0);
  EXPECT_EQ(find_component_class(kStrangerId), widget_class());
}

}  // namespace
}  // namespace tracery
