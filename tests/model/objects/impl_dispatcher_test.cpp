/*
 * Checks how the record in g_current_entity is turned into entity objects, and how databases and
 * owned objects are made and opened. Type number and flag fields of the record pick a class
 * descriptor; the descriptor leads to a creator; the object made is then filled from the same
 * record. Many tests share that global record and the module's descriptor slots, so fixtures reset
 * the record around each test and test classes are put into a slot for one scope. Objects are
 * taken off their id entry, where they have one, before they are deleted, and that happens before
 * the module ends.
 */
#include "model/objects/impl_dispatcher.h"

#include <gtest/gtest.h>

#include <new>

#include "api/facade.h"
#include "foundation/entity_record.h"
#include "model/objects/entity_impl.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using Accessor = ClassDescriptor* (*)();

// Base fixture for the whole suite. The record state is reset once the module is up and again
// before it goes down, because tests write into the global record and leave their values there.
// Derived fixtures call this SetUp first and this TearDown last, so their own objects live inside
// the module's lifetime.
class DispatcherTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    reset_entity_record_state();
  }
  void TearDown() override {
    reset_entity_record_state();
    module_end();
    TraceryTest::TearDown();
  }
};

// ---- The class map ----------------------------------------------------------------------

TEST_F(DispatcherTest, CoreTypesMapToTheirClasses) {
  struct Case {
    int16_t type;
    // Looked at for type 14: one positive count is enough for the array class (0 and 2, or 3 and
    // 0), while -1 and -1 give the plain block reference.
    int16_t columns, rows;
    // Flag bits overlap, so the order of the tests counts. Vertex flags 0x60 hold 0x40 and 0x20
    // and give the mesh vertex, 0x20 alone gives the 3D vertex; 0xC0 is a polyface mesh vertex,
    // but 0x80 without 0x40 is a face record.
    uint8_t polyline_flags, vertex_flags;
    // The rows agree with a kind held in the low three bits: 0x0082 gives 2, 0x0043 gives 3,
    // 0x00A6 gives 6. Kind 7 has no class, whatever the higher bits are, so 0x0007, 0x0107 and -1
    // (all bits set) end in null.
    int16_t dimension_type;
    Accessor expected;  // null: no class
  };
  // Type numbers inside the range without a class (5, 6, 10, 18, 21) are listed as well as those
  // just outside it (-1, 0, 25), so both a gap and an overrun must answer null.
  const Case cases[] = {
      {1, 0, 0, 0, 0, 0, line_class_desc},
      {2, 0, 0, 0, 0, 0, point_class_desc},
      {3, 0, 0, 0, 0, 0, circle_class_desc},
      {4, 0, 0, 0, 0, 0, shape_class_desc},
      {7, 0, 0, 0, 0, 0, text_class_desc},
      {8, 0, 0, 0, 0, 0, arc_class_desc},
      {9, 0, 0, 0, 0, 0, filled_quad_class_desc},
      {11, 0, 0, 0, 0, 0, filled_quad_variant_class_desc},
      {12, 0, 0, 0, 0, 0, block_begin_class_desc},
      {13, 0, 0, 0, 0, 0, block_end_class_desc},
      {14, 0, 0, 0, 0, 0, block_reference_class_desc},
      {14, 0, 2, 0, 0, 0, block_array_reference_class_desc},
      {14, 3, 0, 0, 0, 0, block_array_reference_class_desc},
      {14, -1, -1, 0, 0, 0, block_reference_class_desc},
      {15, 0, 0, 0, 0, 0, attribute_definition_class_desc},
      {16, 0, 0, 0, 0, 0, attribute_class_desc},
      {17, 0, 0, 0, 0, 0, sequence_end_class_desc},
      {19, 0, 0, 0x00, 0, 0, polyline_class_desc},
      {19, 0, 0, 0x01, 0, 0, polyline_class_desc},
      {19, 0, 0, 0x08, 0, 0, polyline3d_class_desc},
      {19, 0, 0, 0x18, 0, 0, polygon_mesh_class_desc},
      {19, 0, 0, 0x48, 0, 0, polyface_mesh_class_desc},  // 0x40 is tested first
      {20, 0, 0, 0, 0x00, 0, polyline_vertex_class_desc},
      {20, 0, 0, 0, 0x20, 0, polyline3d_vertex_class_desc},
      {20, 0, 0, 0, 0x60, 0, polygon_mesh_vertex_class_desc},
      {20, 0, 0, 0, 0xC0, 0, polyface_mesh_vertex_class_desc},
      {20, 0, 0, 0, 0x80, 0, polyface_face_record_class_desc},
      {22, 0, 0, 0, 0, 0, face3d_class_desc},
      {23, 0, 0, 0, 0, 0x0000, rotated_dimension_class_desc},
      {23, 0, 0, 0, 0, 0x0001, aligned_dimension_class_desc},
      {23, 0, 0, 0, 0, 0x0082, two_line_angular_dimension_class_desc},
      {23, 0, 0, 0, 0, 0x0043, diameter_dimension_class_desc},
      {23, 0, 0, 0, 0, 0x0004, radius_dimension_class_desc},
      {23, 0, 0, 0, 0, 0x0025, three_point_angular_dimension_class_desc},  // bit 5 set, kind 5
      {23, 0, 0, 0, 0, 0x00A6, ordinate_dimension_class_desc},
      {23, 0, 0, 0, 0, 0x0007, nullptr},
      {23, 0, 0, 0, 0, 0x0107, nullptr},
      {23, 0, 0, 0, 0, -1, nullptr},
      {24, 0, 0, 0, 0, 0, viewport_class_desc},
      {5, 0, 0, 0, 0, 0, nullptr},
      {6, 0, 0, 0, 0, 0, nullptr},
      {10, 0, 0, 0, 0, 0, nullptr},
      {18, 0, 0, 0, 0, 0, nullptr},
      {21, 0, 0, 0, 0, 0, nullptr},
      {0, 0, 0, 0, 0, 0, nullptr},
      {-1, 0, 0, 0, 0, 0, nullptr},
      {25, 0, 0, 0, 0, 0, nullptr},
  };
  // The record is global and carried from case to case, so a case writes all the fields the table
  // varies; a flag left from the row before could otherwise choose the class.
  for (const Case& c : cases) {
    g_current_entity.type = c.type;
    g_current_entity.column_count = c.columns;
    g_current_entity.row_count = c.rows;
    g_current_entity.polyline_flags = c.polyline_flags;
    g_current_entity.vertex_flags = c.vertex_flags;
    g_current_entity.dimension_type = c.dimension_type;
    ClassDescriptor* expected = c.expected ? c.expected() : nullptr;
    // An accessor that gave null would match a null answer and let the case pass for the wrong
    // reason, so a named class must first prove to exist.
    if (c.expected) {
      ASSERT_NE(expected, nullptr);
    }
    EXPECT_EQ(class_for_core_type(), expected)
        << "type " << c.type << " counts " << c.columns << "/" << c.rows << " flags " << int(c.polyline_flags) << "/"
        << int(c.vertex_flags) << " dimension " << c.dimension_type;
  }
}

// The kind tests must go by what isA() answers, since the object here has no facade base and no
// implementation. The table also pins close neighbours: an attribute is a subentity but its
// definition is not, and the block begin, block end and sequence end are markers without being
// subentities.
TEST_F(DispatcherTest, KindTestsByDescriptor) {
  // A run-time object answering a given descriptor, as a facade of that class would.
  struct Classed : RuntimeObject {
    explicit Classed(RuntimeClass* c) : cls(c) {}
    RuntimeClass* isA() const override { return cls; }
    RuntimeClass* cls;
  };
  struct Case {
    Accessor cls;
    // Expected answers are compared as exact integers, so a kind test must give 1 for yes, not
    // just some nonzero value.
    int polyline, subentity, marker;
  };
  const Case cases[] = {
      {polyline_class_desc, 1, 0, 0},          {polyline3d_class_desc, 1, 0, 0},
      {polyface_mesh_class_desc, 1, 0, 0},     {polygon_mesh_class_desc, 1, 0, 0},
      {line_class_desc, 0, 0, 0},              {polyline3d_vertex_class_desc, 0, 1, 0},
      {polyface_face_record_class_desc, 0, 1, 0}, {attribute_class_desc, 0, 1, 0},
      {attribute_definition_class_desc, 0, 0, 0}, {sequence_end_class_desc, 0, 0, 1},
      {block_begin_class_desc, 0, 0, 1},       {block_end_class_desc, 0, 0, 1},
      {block_reference_class_desc, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Classed object(c.cls());
    EXPECT_EQ(is_polyline_kind(&object), c.polyline) << c.cls()->name();
    EXPECT_EQ(is_subentity_kind(&object), c.subentity) << c.cls()->name();
    EXPECT_EQ(is_marker_entity(&object), c.marker) << c.cls()->name();
  }
  EXPECT_EQ(is_polyline_kind(nullptr), 0);
  EXPECT_EQ(is_marker_entity(nullptr), 0);
}

// ---- Making entity objects --------------------------------------------------------------

// Entity classes of the tests: their implementation notes how often it took the record.
class RecordingImpl : public EntityImpl {
 public:
  using EntityImpl::EntityImpl;
  // Copies the type out of the global record at the moment of the call, so a test can tell which
  // record filled the object even after the record has changed. The count shows a load that was
  // skipped or done twice.
  Status loadFromCoreRecord() override {
    ++loads;
    loaded_type = g_current_entity.type;
    return load_result;
  }
  // A value easy to recognise: a test that gets 42 back knows the call reached this implementation
  // and its result was passed on unchanged.
  int storeToCoreRecord() override { return 42; }
  // Keeps the pointer as evidence of the call. The old facade may be deleted afterwards, so
  // taken_from may be compared with null but not followed.
  Status takeOverFrom(DbObjectFacade* old_object) override {
    taken_from = old_object;
    return StatusOk;
  }
  int loads = 0;
  int16_t loaded_type = 0;
  // Set by a test to make the load fail, to see whether the caller passes the status on.
  Status load_result = StatusOk;
  DbObjectFacade* taken_from = nullptr;
};

// Filled when the fixture registers the classes. The test classes take the address of these
// variables as template argument, since an address is known at compile time and a descriptor is
// not.
ClassDescriptor* g_test_line = nullptr;
ClassDescriptor* g_test_circle = nullptr;
ClassDescriptor* g_test_plain = nullptr;

// One body for several run-time classes: isA() reads the variable when called, so objects must be
// made after the registration has filled it.
template <ClassDescriptor** Cls>
class TestCurve : public CurveFacade {
 public:
  TestCurve() : CurveFacade(0) {
    // The implementation is built by placement new in module-heap memory and bound while the
    // facade is being constructed, so no TestCurve is seen without its RecordingImpl.
    void* memory = module_alloc(sizeof(RecordingImpl));
    get_impl_dispatcher()->bind(this, new (memory) RecordingImpl(this));
  }
  RuntimeClass* isA() const override { return *Cls; }
  // The cast is unchecked and holds because the constructor bound a RecordingImpl.
  RecordingImpl* recording() const { return static_cast<RecordingImpl*>(persistentImpl()); }
};
using TestLine = TestCurve<&g_test_line>;
using TestCircle = TestCurve<&g_test_circle>;

// The test line's creator: it makes nothing (as when out of memory) while refusals remain.
int g_test_line_refusals = 0;
// Counts down one refusal per call: with the counter at 1 the first call gives null and leaves 0,
// and the second call makes a line.
RuntimeObject* make_test_line() {
  if (g_test_line_refusals > 0) {
    --g_test_line_refusals;
    return nullptr;
  }
  return create_facade<TestLine>();
}

// Derives from the database-object facade and not from the entity facade, in C++ and in its
// registration alike. Put in an entity class's slot, it gives a creator that succeeds but whose
// object must be turned down.
class PlainObject : public DbObjectFacade {
 public:
  RuntimeClass* isA() const override { return g_test_plain; }
};

// Puts a test class in place of one of the module's descriptors for the length of a test.
class DescriptorSwap {
 public:
  // The slot is held by reference, and its old value is saved in the initialiser list, before the
  // body overwrites it.
  DescriptorSwap(ClassDescriptor*& slot, ClassDescriptor* replacement) : slot_(slot), saved_(slot) {
    slot_ = replacement;
  }
  // Running in the destructor, this also restores the slot when a fatal assertion leaves the test
  // early.
  ~DescriptorSwap() { slot_ = saved_; }

 private:
  ClassDescriptor*& slot_;
  ClassDescriptor* saved_;
};

class EntityObjectTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    // The counter is a global, so refusals left by a test that ended early must not reach the next
    // one.
    g_test_line_refusals = 0;
    g_test_line = register_runtime_class("TestLineFacade", "CurveFacade", 0, make_test_line, "TEST_LINE", "TestLine");
    g_test_circle =
        register_runtime_class("TestCircleFacade", "CurveFacade", 0, create_facade<TestCircle>, "TEST_CIRCLE", "TestCircle");
    g_test_plain = register_runtime_class("TestPlainFacade", "DbObjectFacade", 0, create_facade<PlainObject>, nullptr, nullptr);
    // The registrations name their parent classes by string, and resolving follows once all three
    // are registered.
    resolve_runtime_classes();
  }
  // Deletes a test object, first taking it out of its id.
  static void discard(DbObjectFacade* object) {
    // Objects straight from new_entity_object carry no id here, while those of the class change
    // tests do, so the entry is asked for before it is detached.
    if (object->persistentImpl()->idEntry()) object->persistentImpl()->detachIdEntry();
    delete_runtime_object(object);
  }
};

TEST_F(EntityObjectTest, CoreTypesWithoutAClassGive21AndAReport) {
  for (int16_t type : {5, 6, 10, 18, 21}) {
    g_current_entity.type = type;
    EntityFacade* out = nullptr;
    EXPECT_EQ(new_entity_object(&out), StatusWrongClass) << type;
    EXPECT_EQ(out, nullptr);
    // One report is expected on each turn of the loop, not a growing total.
    expectReports(ReportKind::Formatted, 1);
  }
}

// No swap here: the line type does map to a class, but no creator is installed for it. That is why
// the status differs from that of a type without any class.
TEST_F(EntityObjectTest, ClassWhoseFacadeIsNotBuiltMakesNoObject) {
  g_current_entity.type = kCoreLine;
  EntityFacade* out = nullptr;
  EXPECT_EQ(new_entity_object(&out), StatusClassNotBuilt);
  EXPECT_EQ(out, nullptr);
  expectReports(ReportKind::Formatted, 1);
}

TEST_F(EntityObjectTest, NewEntityObjectIsMadeThroughTheDescriptorAndFilledFromTheRecord) {
  // Replacing the slot redirects what a line record makes; the mapping from type to slot stays as
  // it is.
  DescriptorSwap swap(g_line_class_desc, g_test_line);
  g_current_entity.type = kCoreLine;
  EntityFacade* out = nullptr;
  ASSERT_EQ(new_entity_object(&out), StatusOk);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->isA(), g_test_line);
  auto* made = static_cast<TestLine*>(out);
  EXPECT_EQ(made->recording()->publicObject(), out);
  EXPECT_EQ(made->recording()->loads, 1);
  EXPECT_EQ(made->recording()->loaded_type, kCoreLine);
  // The 42 comes from storeToCoreRecord of the bound implementation.
  EXPECT_EQ(load_core_record_from_object(out), 42);
  discard(out);
}

TEST_F(EntityObjectTest, ClassThatMakesNoEntityIsRefused) {
  DescriptorSwap swap(g_line_class_desc, g_test_plain);
  g_current_entity.type = kCoreLine;
  EntityFacade* out = nullptr;
  EXPECT_EQ(new_entity_object(&out), StatusWrongClass);
  EXPECT_EQ(out, nullptr);
  expectReports(ReportKind::Formatted, 1);
}

// In a run of list members the classes take turns: each member is made of its own class and
// filled from its record, and a class that makes no entity is still refused within the run,
// after classes that passed, and after the run as well.
TEST_F(EntityObjectTest, AListMemberRunMakesEachMemberOfItsOwnClassAndRefusesANonEntityClass) {
  DescriptorSwap line_swap(g_line_class_desc, g_test_line);
  DescriptorSwap circle_swap(g_circle_class_desc, g_test_circle);
  DescriptorSwap point_swap(g_point_class_desc, g_test_plain);
  // The order holds a repeated class, changes of class, a refusal between two members that pass
  // and a refusal at the end. Anything remembered wrongly from the member before would show as a
  // wrong class or a wrong status.
  const int16_t types[] = {kCoreLine, kCoreLine, kCoreCircle, kCoreLine, kCorePoint, kCoreCircle, kCoreCircle, kCorePoint};
  // The same members are made first inside a run and then without one; the results must not
  // differ.
  for (int run : {1, 0}) {
    SCOPED_TRACE(run);
    if (run) begin_list_member_run();
    for (int16_t type : types) {
      SCOPED_TRACE(type);
      g_current_entity.type = type;
      EntityFacade* out = nullptr;
      if (type == kCorePoint) {
        EXPECT_EQ(new_list_member_object(&out), StatusWrongClass);
        EXPECT_EQ(out, nullptr);
        expectReports(ReportKind::Formatted, 1);
        continue;
      }
      ASSERT_EQ(new_list_member_object(&out), StatusOk);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->isA(), type == kCoreLine ? g_test_line : g_test_circle);
      auto* recording = static_cast<RecordingImpl*>(out->persistentImpl());
      EXPECT_EQ(recording->loads, 1);
      EXPECT_EQ(recording->loaded_type, type);
      discard(out);
    }
    if (run) end_list_member_run();
  }
}

// A member whose class's maker makes nothing in the middle of a run is refused with 6 and a
// report, and nothing is loaded; the members before and after it, of its class and of another,
// are made and filled as usual.
TEST_F(EntityObjectTest, AMakerThatFailsInTheMiddleOfARunRefusesThatMemberAlone) {
  DescriptorSwap line_swap(g_line_class_desc, g_test_line);
  DescriptorSwap circle_swap(g_circle_class_desc, g_test_circle);
  struct Step {
    // Failures are placed after a member of the same class and after one of another class, and are
    // followed by both kinds too.
    int16_t type;
    int refusals;  // of the line's maker before the member
    Status expected;
  };
  const Step steps[] = {{kCoreLine, 0, StatusOk},  {kCoreLine, 0, StatusOk},           {kCoreLine, 1, StatusOutOfMemory},
                        {kCoreLine, 0, StatusOk},  {kCoreCircle, 0, StatusOk},         {kCoreLine, 1, StatusOutOfMemory},
                        {kCoreCircle, 0, StatusOk}, {kCoreLine, 0, StatusOk}};
  begin_list_member_run();
  for (const Step& step : steps) {
    // The difference gives the step's index, which works because the loop variable is a reference
    // into the array and not a copy.
    SCOPED_TRACE(&step - steps);
    g_current_entity.type = step.type;
    g_test_line_refusals = step.refusals;
    EntityFacade* out = nullptr;
    ASSERT_EQ(new_list_member_object(&out), step.expected);
    if (step.expected != StatusOk) {
      EXPECT_EQ(out, nullptr);
      // The counter going from 1 to 0 shows that the maker was really asked. A second try within
      // the same call would have found 0 and made a line, so the refusal also rules out a retry.
      EXPECT_EQ(g_test_line_refusals, 0);
      expectReports(ReportKind::Formatted, 1);
      continue;
    }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->isA(), step.type == kCoreLine ? g_test_line : g_test_circle);
    auto* recording = static_cast<RecordingImpl*>(out->persistentImpl());
    EXPECT_EQ(recording->loads, 1);
    EXPECT_EQ(recording->loaded_type, step.type);
    discard(out);
  }
  end_list_member_run();
}

// The maker of a class: its descriptor's own creator for a class outside the entity layer's
// table; for an entity class the creator the entity layer installed, none while none is.
TEST_F(EntityObjectTest, AClassMakerIsTheCreatorThatMakesTheObjects) {
  EXPECT_EQ(class_maker(g_test_line), &make_test_line);
  EXPECT_EQ(class_maker(g_test_circle), g_test_circle->creator());
  EXPECT_EQ(class_maker(nullptr), nullptr);
  EXPECT_EQ(class_maker(g_entity_class_desc), nullptr);
  // No entity layer in these tests: an entity class's descriptor creator finds nothing installed.
  ASSERT_NE(g_line_class_desc->creator(), nullptr);
  EXPECT_EQ(class_maker(g_line_class_desc), nullptr);
  RuntimeObject* (*const installed)() = create_facade<TestLine>;
  // Installing takes effect at the next lookup, with no new registration, and the reset below
  // takes it away again.
  g_entity_class_creators.line = installed;
  EXPECT_EQ(class_maker(g_line_class_desc), installed);
  reset_entity_class_creators_state();
  EXPECT_EQ(class_maker(g_line_class_desc), nullptr);
}

// Starts with a test line as the held object of the record, attached to entry_ and owned by the id
// on owner_entry_, so that a class change has an identity and an owner to hand over.
class ClassChangeTest : public EntityObjectTest {
 protected:
  void SetUp() override {
    EntityObjectTest::SetUp();
    line_ = static_cast<TestLine*>(create_facade<TestLine>());
    line_->persistentImpl()->attachIdEntry(&entry_);
    line_->persistentImpl()->setOwnerId(ObjectId(&owner_entry_));
    g_current_entity.object = line_;
  }
  void TearDown() override {
    // Goes by the record and not by line_, because a class change may have deleted the line and
    // left its successor there. It must come before the base TearDown, which resets the record and
    // ends the module.
    if (g_current_entity.object) discard(g_current_entity.object);
    EntityObjectTest::TearDown();
  }
  // The entries are members of the fixture, so they outlive the objects attached to them, which
  // are discarded in TearDown.
  IdEntry entry_;
  IdEntry owner_entry_;
  TestLine* line_ = nullptr;
};

TEST_F(ClassChangeTest, ObjectOfAnotherClassReplacesTheHeldOneUnderTheSameId) {
  DescriptorSwap line_swap(g_line_class_desc, g_test_line);
  DescriptorSwap circle_swap(g_circle_class_desc, g_test_circle);
  g_current_entity.type = kCoreCircle;
  EXPECT_EQ(update_entity_object_class(&g_current_entity.object), StatusOk);
  ASSERT_NE(g_current_entity.object, nullptr);
  ASSERT_NE(g_current_entity.object, static_cast<DbObjectFacade*>(line_));  // the old facade is deleted
  auto* circle = static_cast<TestCircle*>(g_current_entity.object);
  EXPECT_EQ(circle->isA(), g_test_circle);
  // The entry itself stays and its target changes, so an id that was taken before the change now
  // leads to the circle.
  EXPECT_EQ(entry_.target, circle);
  ObjectId id;
  EXPECT_EQ(circle->objectId(&id)->entry(), &entry_);
  EXPECT_EQ(circle->persistentImpl()->ownerId().entry(), &owner_entry_);
  EXPECT_NE(circle->recording()->taken_from, nullptr);
  EXPECT_EQ(circle->recording()->loads, 1);
  EXPECT_EQ(circle->recording()->loaded_type, kCoreCircle);
}

TEST_F(ClassChangeTest, ObjectOfTheRightClassOnlyTakesTheRecord) {
  DescriptorSwap swap(g_line_class_desc, g_test_line);
  g_current_entity.type = kCoreLine;
  // The failing load makes the path visible: its status comes back as the result, the object stays
  // where it was, and a load count of 1 shows that it was asked once.
  line_->recording()->load_result = StatusInvalidInput;
  EXPECT_EQ(update_entity_object_class(&g_current_entity.object), StatusInvalidInput);
  EXPECT_EQ(g_current_entity.object, line_);
  EXPECT_EQ(line_->recording()->loads, 1);
}

// The cases run one after another on the same line object, so each failure must leave it fit for
// the next. The case that detaches the id stands last because nothing attaches it again.
TEST_F(ClassChangeTest, FailuresLeaveTheOldObjectInPlaceAndAreReported) {
  DescriptorSwap line_swap(g_line_class_desc, g_test_line);
  struct Case {
    ClassDescriptor* circle_class;
    bool detach_first;  // an object without id cannot hand it over
    Status expected;
  };
  const Case cases[] = {
      {nullptr, false, StatusClassNotBuilt},                     // the real circle class: no facade yet (25)
      {database_holder_class_desc(), false, StatusWrongClass},     // made an object that is no database object (25)
      {g_test_plain, false, StatusHandOverRefused},               // an entity hands over to entities only (26)
      {g_test_circle, true, StatusHandOverRefused},               // an object without id has none to give (26)
  };
  for (const Case& c : cases) {
    // For a null entry the slot is swapped with its own value, which leaves the real circle class
    // in place.
    DescriptorSwap circle_swap(g_circle_class_desc, c.circle_class ? c.circle_class : g_circle_class_desc);
    if (c.detach_first) line_->persistentImpl()->detachIdEntry();
    g_current_entity.type = kCoreCircle;
    EXPECT_EQ(update_entity_object_class(&g_current_entity.object), c.expected);
    EXPECT_EQ(g_current_entity.object, line_);
    // The count adds up over the cases, so 0 means that no failed change so far has loaded the
    // record into the old object.
    EXPECT_EQ(line_->recording()->loads, 0);
    expectReports(ReportKind::Formatted, 1);
  }
}

TEST_F(ClassChangeTest, NoHeldObjectIsReportedWith16) {
  discard(line_);
  // Without this the record would still point to the deleted line, and TearDown would discard it a
  // second time.
  g_current_entity.object = nullptr;
  EXPECT_EQ(update_entity_object_class(&g_current_entity.object), StatusNullId);
  expectReports(ReportKind::Formatted, 1);
}

// ---- Databases and owned objects --------------------------------------------------------

TEST_F(DispatcherTest, NewDatabaseFacadeIsBoundToItsImplementation) {
  DatabaseFacade* database = new_database_facade();
  ASSERT_NE(database, nullptr);
  ASSERT_NE(database->databaseImpl(), nullptr);
  // The links are followed in both directions: from facade to implementation and back, and through
  // the implementation's holder to the same facade.
  EXPECT_EQ(database->databaseImpl()->facade(), database);
  ASSERT_NE(database->databaseImpl()->holder(), nullptr);
  EXPECT_EQ(database->databaseImpl()->holder()->database(), database);
  EXPECT_EQ(database->isA(), database_class_desc());
  delete_runtime_object(database);
}

// Owners whose implementation adds owned objects under an id of its own: an entity owner and a
// plain database-object owner.
template <class ImplBase>
class AddingImpl : public ImplBase {
 public:
  using ImplBase::ImplBase;
  // Does what open_or_create_owned relies on: gives the object an id and writes that id into the
  // caller's cell. The single entry is enough for one owned object at a time.
  Status addOwnedObject(int, DbObjectFacade* object, ObjectId* cell) override {
    ++added;
    object->persistentImpl()->attachIdEntry(&owned_entry);
    *cell = ObjectId(&owned_entry);
    return StatusOk;
  }
  // Lives inside the owner's implementation, so the owned object must be discarded before its
  // owner.
  IdEntry owned_entry;
  int added = 0;
};

template <class FacadeBase, class ImplBase>
class Owner : public FacadeBase {
 public:
  Owner() : FacadeBase(0) {
    void* memory = module_alloc(sizeof(AddingImpl<ImplBase>));
    get_impl_dispatcher()->bind(this, new (memory) AddingImpl<ImplBase>(this));
  }
  // The base class depends on a template parameter, so persistentImpl() is found only through
  // this->.
  AddingImpl<ImplBase>* adding() const { return static_cast<AddingImpl<ImplBase>*>(this->persistentImpl()); }
  DbObjectFacade* owned() const { return static_cast<DbObjectFacade*>(adding()->owned_entry.target); }
};
using EntityOwner = Owner<EntityFacade, EntityImpl>;
using PlainOwner = Owner<DbObjectFacade, PersistentObject>;

ClassDescriptor* g_test_sequence_end = nullptr;
ClassDescriptor* g_test_vertex = nullptr;

template <ClassDescriptor** Cls>
class OwnedEntity : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return *Cls; }
};

class OwnedObjectTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    // The C++ base is the plain entity facade; what makes this a sequence end is the parent named
    // in the registration. The linking rule tested below therefore follows the descriptor, not the
    // C++ type.
    g_test_sequence_end = register_runtime_class("TestSequenceEndFacade", "SequenceEndFacade", 0,
                                                 create_facade<OwnedEntity<&g_test_sequence_end>>, nullptr, nullptr);
    g_test_vertex = register_runtime_class("TestVertexFacade", "VertexFacade", 0,
                                           create_facade<OwnedEntity<&g_test_vertex>>, nullptr, nullptr);
    resolve_runtime_classes();
  }
  // Makes an owner under owner_entry_, open for write as every new object is.
  template <class T>
  T* makeOwner() {
    // Several owners are made in turn within one test, so the entry is cleared of what the one
    // before left in it.
    owner_entry_ = IdEntry{};
    T* owner = static_cast<T*>(create_facade<T>());
    owner->persistentImpl()->attachIdEntry(&owner_entry_);
    return owner;
  }
  static void discard(DbObjectFacade* object) {
    if (!object) return;
    // Detaches without asking, unlike the discard of the entity object tests: whatever is passed
    // here must have an id.
    object->persistentImpl()->detachIdEntry();
    delete_runtime_object(object);
  }
  ObjectId ownerId() { return ObjectId(&owner_entry_); }

  IdEntry owner_entry_;
};

// Walks through the refusals with the mode as last argument, 0 for read and 1 for write. A closed
// owner gives a different status for each mode, and an owner open for read is still refused for
// write.
TEST_F(OwnedObjectTest, OwnerMustBeGivenAndOpenInTheMode) {
  EntityOwner* owner = makeOwner<EntityOwner>();
  DbObjectFacade* out = nullptr;
  ObjectId cell;
  EXPECT_EQ(open_or_create_owned(&out, &cell, owner, kNullId, g_test_vertex, 0), StatusNoDatabase);

  // A new owner is open for write and would pass the checks, so it is closed first.
  ASSERT_EQ(owner->close(), StatusOk);
  EXPECT_EQ(open_or_create_owned(&out, &cell, owner, ownerId(), g_test_vertex, 0), StatusOwnerNotOpen);
  EXPECT_EQ(open_or_create_owned(&out, &cell, owner, ownerId(), g_test_vertex, 1), StatusOwnerNotOpenForWrite);
  expectReports(ReportKind::Formatted, 2);  // the closed owner, each time

  ASSERT_EQ(owner->persistentImpl()->open(0, 0, 0), StatusOk);
  EXPECT_EQ(open_or_create_owned(&out, &cell, owner, ownerId(), g_test_vertex, 1), StatusOwnerNotOpenForWrite);
  // An id whose entry pointer is the bare value 1, neither null nor a real entry. It must be
  // refused without being followed.
  ObjectId refused(reinterpret_cast<IdEntry*>(static_cast<uintptr_t>(1)));
  EXPECT_EQ(open_or_create_owned(&out, &refused, owner, ownerId(), g_test_vertex, 0), StatusMissingArgument);
  // None of the refused calls may have got as far as adding an object.
  EXPECT_EQ(owner->adding()->added, 0);
  EXPECT_EQ(out, nullptr);
  discard(owner);
}

TEST_F(OwnedObjectTest, EmptyCellGetsANewOwnedObjectThatIsThenOpened) {
  struct Case {
    bool entity_owner;
    ClassDescriptor** cls;
    bool linked;  // whether the new entity names its owner object
  };
  const Case cases[] = {
      {true, &g_test_vertex, true},
      {true, &g_test_sequence_end, true},
      {false, &g_test_vertex, true},
      {false, &g_test_sequence_end, false},  // a sequence end belongs to entity owners only
  };
  for (const Case& c : cases) {
    DbObjectFacade* owner = c.entity_owner ? static_cast<DbObjectFacade*>(makeOwner<EntityOwner>())
                                           : static_cast<DbObjectFacade*>(makeOwner<PlainOwner>());
    // The two owner types share no base that has owned(), so the flag of the case decides which
    // type the pointer is cast back to.
    auto owned = [&] {
      return c.entity_owner ? static_cast<EntityOwner*>(owner)->owned() : static_cast<PlainOwner*>(owner)->owned();
    };
    ObjectId cell;
    DbObjectFacade* out = nullptr;
    ASSERT_EQ(open_or_create_owned(&out, &cell, owner, ownerId(), *c.cls, 0), StatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out, owned());
    EXPECT_EQ(out->isA(), *c.cls);
    EXPECT_TRUE(out->isOpen());
    EXPECT_FALSE(out->isWriteEnabled());  // made, closed, then opened in the mode asked
    auto* impl = static_cast<EntityImpl*>(out->persistentImpl());
    // The owner's id is expected in all four cases, while the pointer to the owner object is set
    // only for the linked ones.
    EXPECT_EQ(impl->ownerId(), ownerId());
    EXPECT_EQ(impl->ownerObject(), c.linked ? owner : nullptr);

    // The cell now holds the id: a second call only opens it.
    DbObjectFacade* again = nullptr;
    ASSERT_EQ(open_or_create_owned(&again, &cell, owner, ownerId(), *c.cls, 0), StatusOk);
    EXPECT_EQ(again, out);
    // The owned object goes first, since its id entry is part of the owner's implementation.
    discard(out);
    discard(owner);
  }
}

TEST_F(OwnedObjectTest, OwnerThatCannotAddIsReportedAndNothingIsKept) {
  // A plain entity owner: its implementation owns no objects yet.
  auto* plain = static_cast<EntityFacade*>(create_facade<OwnedEntity<&g_test_vertex>>());
  // The owner has a valid id and is open for write as a new object, so mode 1 passes the owner
  // checks and the refusal comes from the adding itself. It shares its status with the null owner
  // id, but here a report of the CallResult kind comes with it.
  plain->persistentImpl()->attachIdEntry(&owner_entry_);
  ObjectId cell;
  DbObjectFacade* out = nullptr;
  EXPECT_EQ(open_or_create_owned(&out, &cell, plain, ownerId(), g_test_vertex, 1), StatusNoDatabase);
  // The cell must stay null, or a later call would try to open an object that was not kept.
  EXPECT_TRUE(cell.isNull());
  expectReports(ReportKind::CallResult, 1);
  discard(plain);
}

}  // namespace
}  // namespace tracery
