/*
 * Starts and ends the object module around every test and checks what exists in between: class
 * descriptors, the dispatcher in the class dictionary, the scratch serializer, the current
 * database and the registry object. The module's state is global, so a test that ends the module
 * itself starts it again before it returns, which leaves TearDown a running module to end. A
 * second fixture adds one closed object tied to its own id entry and runs the opening helpers on
 * it. Hooks on that object refuse an opening or a cancel on demand, so the helpers' failure paths
 * can be followed through status, out pointer and open state.
 */
#include "model/objects/object_module.h"
#include "serialization/memory_serializer.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "store/app_names.h"
#include "model/objects/current_database.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/persistent_object.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using Accessor = ClassDescriptor* (*)();

class ObjectModuleTest : public testing::TraceryTest {
 protected:
  // The module starts after the base fixture is up and ends before the base goes down, so the
  // base's own set-up covers the module's whole life.
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
  }
  void TearDown() override {
    module_end();
    TraceryTest::TearDown();
  }
};

// Looked up anew at each call, so a test sees the dictionary's present entries before and after
// module_end. The cast is unchecked and relies on the registry holding a RuntimeDictionary under
// this name.
RuntimeDictionary* class_dictionary() {
  return static_cast<RuntimeDictionary*>(service_registry()->lookup(kClassDictionaryName));
}

// The true rows cover direct parents as well as ancestors several steps up, such as line to root.
// The false rows cover the reverse direction, as with block reference against block array
// reference, and classes that are related but not by descent.
TEST_F(ObjectModuleTest, DescriptorsAnswerKindOfTestsThroughTheirParents) {
  struct Case {
    Accessor cls;
    Accessor parent;
    bool derived;
  };
  const Case cases[] = {
      {line_class_desc, curve_class_desc, true},
      {line_class_desc, entity_class_desc, true},
      {line_class_desc, db_object_class_desc, true},
      {line_class_desc, root_class_desc, true},
      {entity_class_desc, db_object_class_desc, true},
      {block_array_reference_class_desc, block_reference_class_desc, true},
      {attribute_class_desc, text_class_desc, true},
      {polyface_face_record_class_desc, vertex_class_desc, true},
      {three_point_angular_dimension_class_desc, dimension_class_desc, true},
      {viewport_config_table_class_desc, view_table_base_class_desc, true},
      {view_record_class_desc, table_record_class_desc, true},
      {block_table_class_desc, table_class_desc, true},
      {unbounded_line_class_desc, curve_class_desc, true},
      {multi_line_style_class_desc, db_object_class_desc, true},
      {multi_line_style_class_desc, entity_class_desc, false},
      {point_class_desc, curve_class_desc, false},
      {database_class_desc, db_object_class_desc, false},
      {block_reference_class_desc, block_array_reference_class_desc, false},
      {layer_record_class_desc, table_class_desc, false},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.cls(), nullptr);
    ASSERT_NE(c.parent(), nullptr);
    // isDerivedFrom answers an integer, so it is compared with 0 before it is matched against the
    // bool.
    EXPECT_EQ(c.cls()->isDerivedFrom(c.parent()) != 0, c.derived) << c.cls()->name() << " / " << c.parent()->name();
  }
}

TEST_F(ObjectModuleTest, AbstractClassesCreateNothingAndConcreteOnesCarryTheirRecordNames) {
  // For these classes creator() is null and create() must answer null as well, so a caller may ask
  // an abstract class for an object without a crash.
  for (Accessor abstract : {database_class_desc, entity_class_desc, db_object_class_desc, curve_class_desc, table_class_desc}) {
    EXPECT_EQ(abstract()->creator(), nullptr) << abstract()->name();
    EXPECT_EQ(abstract()->recordName(), nullptr) << abstract()->name();
    EXPECT_EQ(abstract()->create(), nullptr);
  }
  for (Accessor concrete : {line_class_desc, block_table_class_desc, dictionary_class_desc, group_class_desc}) {
    ASSERT_NE(concrete()->recordName(), nullptr) << concrete()->name();
    ASSERT_NE(concrete()->secondName(), nullptr) << concrete()->name();
  }
  // The vertex and dimension bases carry no names.
  EXPECT_EQ(vertex_class_desc()->recordName(), nullptr);
  EXPECT_EQ(dimension_class_desc()->recordName(), nullptr);
}

TEST_F(ObjectModuleTest, TheDatabaseHolderIsMadeThroughItsDescriptor) {
  RuntimeObject* made = database_holder_class_desc()->create();
  ASSERT_NE(made, nullptr);
  // The exact class is checked before the next line casts the object without a check. A new holder
  // has no database yet.
  EXPECT_EQ(made->isA(), database_holder_class_desc());
  EXPECT_EQ(static_cast<DatabaseHolder*>(made)->database(), nullptr);
  delete_runtime_object(made);
}

// The list gives relative order only: other classes may stand between two neighbours of the list,
// but the indices must rise strictly.
TEST_F(ObjectModuleTest, ClassesAreRegisteredInTheStartOrder) {
  const Accessor order[] = {
      database_class_desc,  entity_class_desc,   db_object_class_desc,     curve_class_desc,
      multi_line_class_desc, line_class_desc,     ordinate_dimension_class_desc, rotated_dimension_class_desc,
      multi_line_style_class_desc, ellipse_class_desc, group_class_desc,  memory_serializer_class_desc,
      dictionary_class_desc, database_holder_class_desc, table_class_desc, block_table_class_desc,
      viewport_entity_table_class_desc, table_record_class_desc, viewport_entity_record_class_desc,
      unbounded_line_twin_class_desc, unbounded_line_class_desc, add_on_entity_class_desc,
  };
  // Answers -1 for a class that is not registered. Since previous also starts at -1, even the
  // first class of the list fails the check when it is absent, because -1 is not greater than -1.
  auto index_of = [](const ClassDescriptor* cls) {
    for (int i = 0; i < runtime_class_count(); ++i)
      if (runtime_class_at(i) == cls) return i;
    return -1;
  };
  int previous = -1;
  for (Accessor cls : order) {
    int index = index_of(cls());
    EXPECT_GT(index, previous) << cls()->name();
    previous = index;
  }
}

TEST_F(ObjectModuleTest, ModuleEndRemovesTheDispatcherAndANewStartMakesAnother) {
  ImplDispatcher* first = get_impl_dispatcher();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(class_dictionary()->lookup(kDispatcherServiceName), first);
  // These pointers are compared with the ones taken after the restart: a new start must find the
  // existing descriptors and not register second ones.
  std::vector<ClassDescriptor*> before = {line_class_desc(), entity_class_desc(), database_holder_class_desc()};

  // The global is held by a more general type, so the dynamic_cast proves which serializer module
  // start made.
  auto* scratch = dynamic_cast<MemorySerializer*>(g_scratch_serializer);
  ASSERT_NE(scratch, nullptr) << "module start makes the scratch memory serializer";
  EXPECT_EQ(scratch->kind(), 1);

  // The end has to clear both the global pointers and the dictionary entry; an entry left behind
  // would name a dispatcher that is gone.
  module_end();
  EXPECT_EQ(get_impl_dispatcher(), nullptr);
  EXPECT_EQ(g_scratch_serializer, nullptr);
  EXPECT_EQ(class_dictionary()->lookup(kDispatcherServiceName), nullptr);
  // Descriptors live as long as the process.
  EXPECT_EQ(line_class_desc(), before[0]);

  module_start();
  ASSERT_NE(get_impl_dispatcher(), nullptr);
  EXPECT_EQ(class_dictionary()->lookup(kDispatcherServiceName), get_impl_dispatcher());
  std::vector<ClassDescriptor*> after = {line_class_desc(), entity_class_desc(), database_holder_class_desc()};
  EXPECT_EQ(after, before);
}

// The refused start leaves one assertion report and the first dispatcher in place. The single
// module_end in TearDown is therefore enough for the two starts.
TEST_F(ObjectModuleTest, SecondStartWithoutAnEndIsRefused) {
  ImplDispatcher* first = get_impl_dispatcher();
  module_start();
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(get_impl_dispatcher(), first);
}

TEST_F(ObjectModuleTest, ModuleEndDiscardsTheCurrentDatabase) {
  // The facade is put straight into the global and the test does not delete it itself; after
  // module_end current_database() has to answer null.
  g_current_database = new_database_facade();
  ASSERT_NE(g_current_database, nullptr);
  EXPECT_EQ(current_database(), g_current_database);
  module_end();
  EXPECT_EQ(current_database(), nullptr);
  module_start();
}

TEST_F(ObjectModuleTest, RegistryObjectComesFromTheServiceDictionaryEntry) {
  auto* services = static_cast<RuntimeDictionary*>(service_registry()->lookup(kServiceDictionaryName));
  RuntimeString value("registry");
  // The entry wraps a pointer to value, and module start is expected to publish the wrapped value,
  // not the entry. All three objects live on the stack, so the dictionary must let go of them
  // before the test returns.
  RegistryEntry entry(&value);
  RuntimeString wrong_kind("not an entry");
  struct Case {
    RuntimeObject* entered;
    RuntimeObject* expected;
  };
  // The cases are a proper entry, an object of another class under the same name, and no entry at
  // all; the last two both give a null registry object.
  for (const Case& c : {Case{&entry, &value}, Case{&wrong_kind, nullptr}, Case{nullptr, nullptr}}) {
    // The entry is read during module start, so the module has to be down while the dictionary is
    // changed.
    module_end();
    if (c.entered) services->enter(kRegistryEntryName, c.entered, 0);
    module_start();
    EXPECT_EQ(g_registry_object, c.expected);
    services->remove(kRegistryEntryName);
  }
  module_end();
  EXPECT_EQ(g_registry_object, nullptr);  // forgotten, not destroyed: the entry's owner keeps it
  module_start();
}

// The lowest bit of the word marks a value and is cleared on the way out: 0x1235 gives 0x1234.
// Without the mark the shared default is given, so 0x1234 gives 0x5000. The word 1 is a marked
// zero and gives 0, unlike the plain word 0, which gives the default.
TEST_F(ObjectModuleTest, TaggedWordGivesTheMarkedIdOrTheSharedDefault) {
  g_tagged_word_default = 0x5000;
  struct Case {
    uintptr_t word;
    int is_value;
    uintptr_t expected;
  };
  const Case cases[] = {{0x1235, 1, 0x1234}, {0x1234, 0, 0x5000}, {1, 1, 0}, {0, 0, 0x5000}};
  for (const Case& c : cases) {
    uintptr_t out = 0;
    EXPECT_EQ(tagged_word_is_value(c.word), c.is_value);
    // The function writes through its first argument and also returns it.
    EXPECT_EQ(tagged_word_value(&out, c.word), &out);
    EXPECT_EQ(out, c.expected) << c.word;
  }
  // The default set above is a global, so the module's state is reset before the next test.
  reset_object_module_state();
}

// A name carries an id word and a check over it. A null id has no name, and a name whose two parts
// disagree is refused before the out id is written.
TEST_F(ObjectModuleTest, AppNameRoundTripsAndAnAlteredNameIsRefused) {
  IdEntry entry;
  AppEntityName name;
  EXPECT_EQ(id_to_app_name(&name, kNullId), StatusNullId);
  ASSERT_EQ(id_to_app_name(&name, ObjectId(&entry)), StatusOk);
  ObjectId id;
  ASSERT_EQ(app_name_to_id(&id, &name), StatusOk);
  EXPECT_EQ(id.entry(), &entry);

  AppEntityName altered_check = name;
  // One flipped bit in the check, with the id word intact.
  altered_check.check ^= 1;
  AppEntityName altered_id = name;
  // Moved by the size of one entry, the word looks like the address of a neighbouring entry; only
  // the unchanged check gives it away.
  altered_id.id_word += sizeof(IdEntry);
  for (const AppEntityName& bad : {altered_check, altered_id}) {
    // Preset to a known entry, so that a refused conversion which still wrote the out value would
    // show.
    ObjectId untouched(&entry);
    EXPECT_EQ(app_name_to_id(&untouched, &bad), StatusNotValid);
    EXPECT_EQ(untouched.entry(), &entry);
  }
}

// ---- Opening helpers --------------------------------------------------------------------

// A database object whose open hook can refuse one mode and whose cancel hook can refuse;
// it notes the internal-open mark it sees.
class HookedObject : public DbObjectFacade {
 public:
  // The tests open with modes 0 and 1, so -1 refuses neither until a test sets it.
  int refuse_mode = -1;
  Status refuse_cancel = StatusOk;
  int cancels = 0;
  bool saw_internal_mark = false;

  Status openHook(int mode) override {
    // The mark is of interest only when the object is opened for write, and it has to be noted
    // here because it is cleared again before the helper returns.
    if (mode == 1 && (persistentImpl()->flags() & kObjInternalOpen)) saw_internal_mark = true;
    return mode == refuse_mode ? StatusInvalidInput : StatusOk;
  }
  Status cancelHook() override {
    // Counted before the answer is given, so refused cancels count too; the test of the 21 retries
    // depends on that.
    ++cancels;
    return refuse_cancel;
  }
};

class OpenHelperTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    // The memory comes from interface_alloc with placement new because TearDown gives the object
    // to delete_runtime_object.
    object_ = new (interface_alloc(sizeof(HookedObject))) HookedObject;
    object_->persistentImpl()->attachIdEntry(&entry_);
    // Tests begin with no opening on the object; one left over here would collide with the
    // openings they make.
    ASSERT_EQ(object_->close(), StatusOk);
  }
  void TearDown() override {
    // The entry is a member of the fixture and outlives the object, so the two are parted before
    // the object is deleted.
    object_->persistentImpl()->detachIdEntry();
    delete_runtime_object(object_);
    ObjectModuleTest::TearDown();
  }
  ObjectId id() { return ObjectId(&entry_); }

  IdEntry entry_;
  HookedObject* object_ = nullptr;
};

// The out pointer starts at object_, which tells a helper that leaves it alone from one that
// clears it. The upgrading open does both: with mode 0 it leaves it alone, with mode 1 its read
// open comes first and clears it.
TEST_F(OpenHelperTest, NullIdGives16) {
  using Helper = Status (*)(DbObjectFacade**, ObjectId, int, int);
  struct Case {
    Helper helper;
    int mode;
    bool out_untouched;
  };
  const Case cases[] = {
      {open_object, 0, true},
      {open_object_live, 0, true},
      {open_object_upgrading, 0, true},
      {open_object_upgrading, 1, false},  // a failed read open clears the out value
      {open_object_retrying, 1, false},   // so does every failure of the retrying open
  };
  for (const Case& c : cases) {
    DbObjectFacade* out = object_;
    EXPECT_EQ(c.helper(&out, kNullId, c.mode, 0), StatusNullId);
    EXPECT_EQ(out, c.out_untouched ? object_ : nullptr);
  }
}

TEST_F(OpenHelperTest, EntryWithoutObjectGives81) {
  IdEntry empty;
  DbObjectFacade* out = nullptr;
  EXPECT_EQ(open_object(&out, ObjectId(&empty), 0, 0), StatusNoObject);
}

// The object is a plain DbObjectFacade, not an entity. The helper must end its own opening when
// the class does not fit, and must clear the out pointer although it came in filled.
TEST_F(OpenHelperTest, LiveOpenRefusesAnObjectThatIsNotAnEntityAndClosesIt) {
  DbObjectFacade* out = object_;
  EXPECT_EQ(open_object_live(&out, id(), 0, 0), StatusNotAnEntity);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(object_->isOpen());
}

// The write opening is made in two steps, read and then upgrade. The hook sees the internal mark
// during the upgrade, and the flag must be gone once the helper returns.
TEST_F(OpenHelperTest, UpgradingOpenWritesWithTheInternalMarkAroundTheUpgrade) {
  DbObjectFacade* out = nullptr;
  ASSERT_EQ(open_object_upgrading(&out, id(), 1, 0), StatusOk);
  EXPECT_EQ(out, object_);
  EXPECT_TRUE(object_->isWriteEnabled());
  EXPECT_TRUE(object_->saw_internal_mark);
  EXPECT_FALSE(object_->persistentImpl()->flags() & kObjInternalOpen);
  EXPECT_EQ(object_->close(), StatusOk);
}

TEST_F(OpenHelperTest, RefusedUpgradeLeavesTheObjectClosed) {
  // Only mode 1 is refused, so the read open succeeds and the upgrade fails; the helper then has
  // to close the read opening it made.
  object_->refuse_mode = 1;
  DbObjectFacade* out = nullptr;
  EXPECT_EQ(open_object_upgrading(&out, id(), 1, 0), StatusInvalidInput);
  EXPECT_EQ(out, object_);  // the closed object's pointer is kept
  EXPECT_FALSE(object_->isOpen());
}

TEST_F(OpenHelperTest, RefusedReadOpenOfTheUpgradingOpenClearsTheOut) {
  // The erased flag stops the helper at its first step, the read open, so no upgrade is tried.
  entry_.flags |= kIdErased;
  DbObjectFacade* out = object_;
  EXPECT_EQ(open_object_upgrading(&out, id(), 1, 0), StatusOpenRefused);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(object_->isOpen());
}

// A read opening stands in the way of the write. The helper cancels it once and tries again, so
// the test closes the object only once, for the write opening.
TEST_F(OpenHelperTest, RetryingCancelsTheOtherOpening) {
  DbObjectFacade* other = nullptr;
  ASSERT_EQ(open_object(&other, id(), 0, 0), StatusOk);
  DbObjectFacade* out = nullptr;
  EXPECT_EQ(open_object_retrying(&out, id(), 1, 0), StatusOk);
  EXPECT_EQ(out, object_);
  EXPECT_EQ(object_->cancels, 1);
  EXPECT_TRUE(object_->isWriteEnabled());
  EXPECT_EQ(object_->close(), StatusOk);
}

// Each retry asks the cancel hook once, so 21 refused cancels show 21 retries. The read opening
// survives them all, and the last close ends it.
TEST_F(OpenHelperTest, RetryingGivesUpAfter21RetriesWithTheLastStatus) {
  object_->refuse_cancel = StatusInvalidInput;  // the other opening cannot be cancelled
  DbObjectFacade* other = nullptr;
  ASSERT_EQ(open_object(&other, id(), 0, 0), StatusOk);
  DbObjectFacade* out = object_;
  EXPECT_EQ(open_object_retrying(&out, id(), 1, 0), StatusAlreadyOpenForRead);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object_->cancels, 21);
  EXPECT_EQ(object_->close(), StatusOk);
}

TEST_F(OpenHelperTest, PrintIdHandleReportsTheHandleInHexadecimal) {
  // 0x2A is 42 in decimal, so finding 2A in the text shows both the base and the capital letters.
  entry_.handle_offset = 0x2A;
  print_id_handle(id());
  auto reports = expectReports(ReportKind::Formatted, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].text.find("2A"), std::string::npos) << reports[0].text;
}

// HookedObject adds no descriptor of its own, so the report names the class of its base.
// StatusNullId is printed as 16. With a null object the code 25 must still be reported.
TEST_F(OpenHelperTest, ObjectErrorReportNamesTheCodeAndTheClass) {
  report_object_error(StatusNullId, object_);
  report_object_error(25, nullptr);
  auto reports = expectReports(ReportKind::Formatted, 2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].text.find("16"), std::string::npos);
  EXPECT_NE(reports[0].text.find(db_object_class_desc()->name()), std::string::npos) << reports[0].text;
  EXPECT_NE(reports[1].text.find("25"), std::string::npos);
}

}  // namespace
}  // namespace tracery
