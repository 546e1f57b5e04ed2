/*
 * Exercises ClassNameRegistry, which maps class descriptors to numbers and stores the mapping as a
 * framed binary section, as tagged records or as single inline entries. Most tests fill a registry
 * with the built-in classes, whose numbers lie below 500, then add, read or damage classes from
 * 500 upwards and check the entries, statuses and reports. The helpers at the top build binary
 * sections byte by byte without the registry, so reading is checked against an independent writer,
 * and PairList stands in for a tagged file in memory. Runtime classes and proxy descriptors live
 * outside the registry objects, so tests share them within the process, and the fixture resets
 * what it can between tests.
 */
#include "model/objects/class_name_registry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "store/typed_values.h"
#include "foundation/messages.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/tagged_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// ---- Helpers ------------------------------------------------------------------------------

// The bytes a serializer holds.
std::vector<uint8_t> bytes_of(const MemorySerializer& s) {
  // The range ends at dataEnd(), not at the current position, so the result is the whole content
  // even after a partial read. It is a copy, and later writes to the serializer don't change it.
  return std::vector<uint8_t>(s.buffer().data(), s.buffer().data() + s.buffer().dataEnd());
}

// A fresh serializer positioned at the start of the given bytes.
void load(MemorySerializer* s, const std::vector<uint8_t>& bytes) {
  s->reset();
  // An empty vector may give a null data pointer, so writing is skipped and the serializer stays
  // empty after the reset.
  if (!bytes.empty()) s->writeRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing leaves the position behind the last byte; without the rewind the next read would start
  // at the end.
  s->seek(0, 0);
}

// One record of a class section as a file could carry it.
struct SectionRecord {
  // The int fields are narrowed to 16 bits when written, so numbers, values and markers must fit
  // in an int16. The marker tells the kind of class: 498 for an entity, 499 for another object.
  int number;
  int value;
  const char* secondName;
  const char* className;
  const char* recordName;
  int fileFlag;
  int marker;
};

// A framed class section of the given records, built without the registry.
std::vector<uint8_t> section_of(const std::vector<SectionRecord>& records) {
  BlockMemorySerializer content;
  for (const SectionRecord& r : records) {
    // The order of these writes is the record layout that readSection expects. The second name
    // comes before the class name and the record name, which differs from the argument order of
    // defineClass.
    content.writeInt16(static_cast<int16_t>(r.number));
    content.writeInt16(static_cast<int16_t>(r.value));
    content.writeString(r.secondName);
    content.writeString(r.className);
    content.writeString(r.recordName);
    content.writeBool(r.fileFlag);
    content.writeInt16(static_cast<int16_t>(r.marker));
  }
  MemorySerializer target;
  // The frame with its start and end sentinels is added around the finished content. EXPECT is
  // used because ASSERT returns without a value and so can't stand in a function that returns one.
  EXPECT_EQ(content.writeImage(&target, kClassSectionSentinel, 1, 0), StatusOk);
  return bytes_of(target);
}

// A tagged serializer over a list of pairs: writes append, reads deliver them in order.
class PairList : public TaggedSerializer {
 public:
  // Text and number share one struct, and the code decides which of them counts. addText leaves
  // the number 0, and addNumber leaves the text empty.
  struct Pair {
    int16_t code;
    std::string text;
    int32_t number;
  };

  void addText(int16_t code, const char* text) { pairs.push_back({code, text, 0}); }
  void addNumber(int16_t code, int32_t value) { pairs.push_back({code, "", value}); }

  Status status() const override { return status_; }
  Status writeText(int16_t code, const char* text) override {
    // A null text becomes an empty one, because building a std::string from a null pointer is
    // undefined.
    addText(code, text ? text : "");
    return status_;
  }
  Status writeInt32(int16_t code, int32_t value) override {
    addNumber(code, value);
    return status_;
  }
  Status writeInt16(int16_t code, int16_t value) override {
    addNumber(code, value);
    return status_;
  }
  Status readPair(TypedValue* out) override {
    // Once reportErrorList has stored a failure, reading delivers nothing more and repeats that
    // status.
    if (status_ != StatusOk) return status_;
    if (next_ >= pairs.size()) {
      // At the end the code is set to a value that no group uses here, and next_ stays where it
      // is, so further reads give the same answer.
      if (out) out->code = -9999;
      return StatusTaggedStopped;
    }
    Pair& p = pairs[next_++];
    if (out) {
      out->code = p.code;
      // The code range picks the member that is filled: 0 to 9 text, 280 to 289 a 16-bit number,
      // anything else a 32-bit one, so 90 arrives in int32 and 281 in int16. The text pointer
      // refers to the string inside pairs and holds only until the vector grows or changes.
      if (p.code >= 0 && p.code <= 9) out->value.text = p.text.data();
      else if (p.code >= 280 && p.code <= 289) out->value.int16 = static_cast<int16_t>(p.number);
      else out->value.int32 = p.number;
    }
    return StatusOk;
  }
  Status pushBack() override {
    if (next_ == 0) return StatusTaggedWriteRefused;
    // Stepping the cursor back makes the next readPair deliver the same pair again. This is how a
    // reader returns a pair that belongs to its caller; before the first read there is nothing to
    // give back.
    --next_;
    return StatusOk;
  }
  Status reportErrorList(Status status, const char* text, va_list args) override {
    char buffer[200];
    // The text is formatted with its arguments and cut to 199 characters plus the terminator, then
    // kept so a test can compare it with the message table.
    std::vsnprintf(buffer, sizeof buffer, text, args);
    message = buffer;
    // Storing the status makes it last: later reads stop at once, while writes still append but
    // return the failure. A list that has failed can't be reused, so tests build a new one.
    return status_ = status;
  }

  std::vector<Pair> pairs;
  std::string message;

 private:
  size_t next_ = 0;
  Status status_ = StatusOk;
};

// The sink is a plain function without an object to write to, so the output collects in this
// global. Text is appended because one notice may arrive in several pieces; SetUp empties it.
std::string g_printed;
void capture_output(const char* text) { g_printed += text; }

// Brings the module up after the base fixture and takes it down before it, in reverse order. A
// test that installs an output sink need not remove it, since TearDown does so even when an ASSERT
// ends the test early.
class ClassNameRegistryTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    g_printed.clear();
  }
  void TearDown() override {
    set_output_sink(nullptr);
    // This call takes no registry, so it acts on state shared between registries. It runs before
    // module_end, while the module is still up.
    reset_class_name_registry_state();
    module_end();
    TraceryTest::TearDown();
  }

  // A registry as a new database has it.
  static void fill(ClassNameRegistry* registry) { registry->registerBuiltInClasses(); }

  // Add-on classes that the running program has (registered once per process).
  static ClassDescriptor* gadget() {
    // Tests call this again and again and compare the pointers, so registering the same name must
    // give the same descriptor. The base class decides the kind: this one derives from
    // DbObjectFacade and is no entity, while the widget derives from EntityFacade and is one.
    return register_runtime_class("GadgetFacade", "DbObjectFacade", 0, nullptr, "GADGET", "Gadget");
  }
  static ClassDescriptor* widget_entity() {
    return register_runtime_class("WidgetFacade", "EntityFacade", 0, nullptr, "WIDGET", "Widget");
  }
};

// ---- Fixed numbers ------------------------------------------------------------------------

TEST_F(ClassNameRegistryTest, NewRegistryAnswersTheFixedNumbers) {
  ClassNameRegistry registry;
  fill(&registry);
  // The numbers are stored in files, so a changed row here means that existing files would name
  // other classes. The third column is 1 for entities and 0 for tables, records and other objects.
  struct Case {
    ClassDescriptor* descriptor;
    int32_t number;
    int32_t entity;
  };
  const Case cases[] = {
      {text_class_desc(), 1, 1},
      {block_array_reference_class_desc(), 8, 1},
      {polyline_vertex_class_desc(), 10, 1},
      {line_class_desc(), 19, 1},
      {ordinate_dimension_class_desc(), 20, 1},
      {rotated_dimension_class_desc(), 21, 1},
      {diameter_dimension_class_desc(), 26, 1},
      {viewport_class_desc(), 34, 1},
      {ellipse_class_desc(), 35, 1},
      {additional_entity_class_desc(), 39, 1},
      {unbounded_line_class_desc(), 40, 1},
      {unbounded_line_twin_class_desc(), 41, 1},
      {dictionary_class_desc(), 42, 0},
      {paragraph_text_class_desc(), 44, 1},
      {leader_class_desc(), 45, 1},
      {styled_text_class_desc(), 46, 1},
      {multi_line_class_desc(), 47, 1},
      {block_table_class_desc(), 48, 0},
      {block_record_class_desc(), 49, 0},
      {layer_table_class_desc(), 50, 0},
      {layer_record_class_desc(), 51, 0},
      {text_style_table_class_desc(), 52, 0},
      {text_style_record_class_desc(), 53, 0},
      {font_file_table_class_desc(), 54, 0},
      {font_file_record_class_desc(), 55, 0},
      {linetype_table_class_desc(), 56, 0},
      {linetype_record_class_desc(), 57, 0},
      {view_table_base_class_desc(), 58, 0},
      {view_record_base_class_desc(), 59, 0},
      {view_table_class_desc(), 60, 0},
      {view_record_class_desc(), 61, 0},
      {coordinate_system_table_class_desc(), 62, 0},
      {coordinate_system_record_class_desc(), 63, 0},
      {viewport_config_table_class_desc(), 64, 0},
      {viewport_config_record_class_desc(), 65, 0},
      {app_name_table_class_desc(), 66, 0},
      {app_name_record_class_desc(), 67, 0},
      {dimension_style_table_class_desc(), 68, 0},
      {dimension_style_record_class_desc(), 69, 0},
      {viewport_entity_table_class_desc(), 70, 0},
      {viewport_entity_record_class_desc(), 71, 0},
      {group_class_desc(), 72, 0},
      {multi_line_style_class_desc(), 73, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ASSERT_NE(c.descriptor, nullptr);
    // Both directions are checked, descriptor to number and number to descriptor, so two classes
    // that swapped numbers or shared one would fail.
    EXPECT_EQ(registry.numberOf(c.descriptor), c.number);
    EXPECT_EQ(registry.descriptorOf(c.number), c.descriptor);
    EXPECT_EQ(registry.isEntityClass(c.number), c.entity);
    const ClassNameEntry* entry = registry.entryOf(c.number);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->recordName, c.descriptor->recordName());
    EXPECT_STREQ(entry->className, c.descriptor->name());
    EXPECT_EQ(entry->isProxy, 0);
  }
  // 9 and 43 are holes among the fixed numbers and have no entry, just like the unused 500.
  EXPECT_EQ(registry.entryOf(9), nullptr);
  EXPECT_EQ(registry.entryOf(43), nullptr);
  EXPECT_EQ(registry.entryOf(500), nullptr);
  // The highest number in the table is 73, yet the last number is 499: the whole range below 500
  // counts as taken, so the first added class gets 500.
  EXPECT_EQ(registry.lastNumber(), 499);
  // Nothing below 500 is filed.
  MemorySerializer target;
  // A registry with nothing from 500 upwards still writes a valid section, one without records,
  // and reading it succeeds and adds nothing.
  ASSERT_EQ(registry.writeSection(&target), StatusOk);
  ClassNameRegistry other;
  fill(&other);
  ASSERT_EQ(target.seek(0, 0), StatusOk);
  EXPECT_EQ(other.readSection(&target), StatusOk);
  EXPECT_EQ(other.entryOf(500), nullptr);
  EXPECT_EQ(other.lastNumber(), 499);
}

TEST_F(ClassNameRegistryTest, ProxyClassesTakeTheirFixedNumbersWhenTheyExist) {
  ClassDescriptor* proxy_entity =
      register_runtime_class("TestProxyEntity", "EntityFacade", 0, nullptr, "PROXY_ENTITY", "ProxyEntity");
  ClassDescriptor* proxy_object =
      register_runtime_class("TestProxyObject", "DbObjectFacade", 0, nullptr, "PROXY_OBJECT", "ProxyObject");
  // The proxies are set before fill, so they are already in place when registerBuiltInClasses
  // hands out 498 and 499.
  set_proxy_class_descriptors(proxy_entity, proxy_object);
  ClassNameRegistry registry;
  fill(&registry);
  EXPECT_EQ(registry.numberOf(proxy_entity), 498);
  EXPECT_EQ(registry.numberOf(proxy_object), 499);
  // Below 500 a proxy class is an ordinary bound class.
  EXPECT_EQ(registry.entryOf(498)->isProxy, 0);
  EXPECT_EQ(registry.lastNumber(), 499);
}

// ---- Numbers handed out ---------------------------------------------------------------------

TEST_F(ClassNameRegistryTest, AddedClassesAreNumberedFrom500AndRoundTripThroughTheSection) {
  ClassNameRegistry registry;
  fill(&registry);
  // 0 is the answer for a class without a number. Asking does not register it; that takes
  // addClassWithNextNumber, which returns 1 on success.
  EXPECT_EQ(registry.numberOf(gadget()), 0);
  EXPECT_EQ(registry.addClassWithNextNumber(gadget()), 1);
  EXPECT_EQ(registry.addClassWithNextNumber(widget_entity()), 1);
  // Asked in turn and again (the last answer is kept for the next question of the class).
  for (int round = 0; round < 2; ++round) {
    // Asking twice reaches the kept answer, and switching to the widget shows that it is not given
    // for another class: a stale answer would be 500 instead of 501.
    EXPECT_EQ(registry.numberOf(gadget()), 500);
    EXPECT_EQ(registry.numberOf(gadget()), 500);
    EXPECT_EQ(registry.numberOf(widget_entity()), 501);
  }
  EXPECT_EQ(registry.lastNumber(), 501);
  RuntimeString* name = registry.recordNameOf(widget_entity());
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->text(), "WIDGET");
  // The caller owns the string that recordNameOf returns and must delete it.
  delete_runtime_object(name);
  // A file-described class carries its file values through the section.
  ClassNameEntry* defined = registry.defineClass(kNextClassNumber, "AbsentFacade", "ABSENT", "Absent", 1, 1, 0x1234);
  ASSERT_NE(defined, nullptr);
  EXPECT_EQ(defined->number, 502);

  MemorySerializer file;
  ASSERT_EQ(registry.writeSection(&file), StatusOk);
  ClassNameRegistry reread;
  fill(&reread);
  ASSERT_EQ(file.seek(0, 0), StatusOk);
  ASSERT_EQ(reread.readSection(&file), StatusOk);
  EXPECT_EQ(reread.lastNumber(), 502);
  struct Expected {
    int32_t number;
    const char* recordName;
    const char* className;
    const char* secondName;
    int32_t isEntity, fileFlag, value;
    ClassDescriptor* descriptor;
  };
  const Expected expected[] = {
      {500, "GADGET", "GadgetFacade", "Gadget", 0, 0, 0, gadget()},
      {501, "WIDGET", "WidgetFacade", "Widget", 1, 0, 0, widget_entity()},
      {502, "ABSENT", "AbsentFacade", "Absent", 1, 1, 0x1234, nullptr},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.number);
    const ClassNameEntry* entry = reread.entryOf(e.number);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->recordName, e.recordName);
    EXPECT_STREQ(entry->className, e.className);
    EXPECT_STREQ(entry->secondName, e.secondName);
    EXPECT_EQ(entry->isEntity, e.isEntity);
    EXPECT_EQ(entry->fileFlag, e.fileFlag);
    EXPECT_EQ(entry->descriptorValue, e.value);
    EXPECT_EQ(reread.descriptorOf(e.number), e.descriptor);
    // The section holds names, not pointers. The gadget and the widget are found in the running
    // program and bound again, while ABSENT has no descriptor and is marked as a proxy.
    EXPECT_EQ(entry->isProxy, e.descriptor ? 0 : 1);
    // The pointers are compared, so the look-up by name must reach the very entry that the number
    // reaches, not an equal one.
    EXPECT_EQ(reread.entryByName(e.recordName), entry);
  }
  EXPECT_EQ(reread.numberOf(gadget()), 500);
}

TEST_F(ClassNameRegistryTest, WritingStopsAtTheFirstGap) {
  ClassNameRegistry registry;
  fill(&registry);
  MemorySerializer file;
  // The records skip 501. Reading keeps the numbers of the file instead of counting on, so the
  // last number becomes 502 while 501 stays without an entry.
  load(&file, section_of({{500, 0, "A", "AFacade", "REC_A", 0, 499}, {502, 0, "C", "CFacade", "REC_C", 0, 499}}));
  ASSERT_EQ(registry.readSection(&file), StatusOk);
  EXPECT_EQ(registry.lastNumber(), 502);
  ASSERT_NE(registry.entryOf(502), nullptr);

  MemorySerializer out;
  ASSERT_EQ(registry.writeSection(&out), StatusOk);
  ClassNameRegistry reread;
  fill(&reread);
  ASSERT_EQ(out.seek(0, 0), StatusOk);
  ASSERT_EQ(reread.readSection(&out), StatusOk);
  // Writing goes up from 500 and ends at 501, the first number without an entry. Class 502 is
  // still in the first registry but does not reach the new section, so the second one ends at 500.
  EXPECT_NE(reread.entryOf(500), nullptr);
  EXPECT_EQ(reread.entryOf(502), nullptr);
  EXPECT_EQ(reread.lastNumber(), 500);
}

// ---- Unknown classes and late binding -------------------------------------------------------

TEST_F(ClassNameRegistryTest, UnknownClassesBindToTheProxyOfTheirKind) {
  ClassDescriptor* proxy_entity =
      register_runtime_class("TestProxyEntity", "EntityFacade", 0, nullptr, "PROXY_ENTITY", "ProxyEntity");
  ClassDescriptor* proxy_object =
      register_runtime_class("TestProxyObject", "DbObjectFacade", 0, nullptr, "PROXY_OBJECT", "ProxyObject");
  struct Case {
    bool proxiesSet;
    int marker;
    int32_t isEntity;
  };
  const Case cases[] = {{true, 498, 1}, {true, 499, 0}, {false, 498, 1}, {false, 499, 0}};
  for (const Case& c : cases) {
    // 1000 is added when proxies are set, so a failure shows which case it belongs to: 1498 is the
    // entity with proxies, 498 the entity without.
    SCOPED_TRACE(c.marker + (c.proxiesSet ? 1000 : 0));
    // The last two cases pass null to undo what the first two set, since the proxy descriptors
    // outlive the registry of one round.
    set_proxy_class_descriptors(c.proxiesSet ? proxy_entity : nullptr, c.proxiesSet ? proxy_object : nullptr);
    ClassNameRegistry registry;
    fill(&registry);
    MemorySerializer file;
    load(&file, section_of({{500, 7, "Missing", "MissingFacade", "MISSING", 1, c.marker}}));
    ASSERT_EQ(registry.readSection(&file), StatusOk);
    const ClassNameEntry* entry = registry.entryOf(500);
    ASSERT_NE(entry, nullptr);
    // The marker alone decides the kind, 498 giving isEntity 1 and 499 giving 0, whether or not
    // proxy descriptors exist. descriptorOf still answers null, so callers must expect an entry
    // without a descriptor.
    EXPECT_EQ(entry->isProxy, 1);
    EXPECT_EQ(entry->isEntity, c.isEntity);
    EXPECT_EQ(registry.descriptorOf(500), nullptr);
    // The proxy descriptors keep their own numbers; the missing class is not theirs.
    if (c.proxiesSet) {
      EXPECT_EQ(registry.numberOf(proxy_entity), 498);
      EXPECT_EQ(registry.numberOf(proxy_object), 499);
    }
    // The record is kept: writing files it as it was read.
    MemorySerializer out;
    ASSERT_EQ(registry.writeSection(&out), StatusOk);
    // Comparing the bytes covers the fields that are not checked one by one, such as the value 7
    // and the file flag 1.
    EXPECT_EQ(bytes_of(out), bytes_of(file));
  }
}

TEST_F(ClassNameRegistryTest, LateClassBindsToTheFileNumberOnlyWhenAllNamesMatch) {
  struct Case {
    const char* className;  // of the class loaded later; the file names "<record>Facade"
    const char* secondName;
    int32_t expected;
  };
  // The record name matches in all three cases. The second class differs from the file in its
  // class name and the third in its second name, and either difference is enough to refuse the
  // number.
  const Case cases[] = {
      {"LateAFacade", "LateA", 500},
      {"OtherFacade", "LateB", 0},
      {"LateCFacade", "Different", 0},
  };
  const char* records[] = {"LATE_A", "LATE_B", "LATE_C"};
  const char* file_classes[] = {"LateAFacade", "LateBFacade", "LateCFacade"};
  const char* file_seconds[] = {"LateA", "LateB", "LateC"};
  // Registered classes stay for the process: every run of this test names its own, so that a
  // repeated run meets none of an earlier one's classes.
  static int run = 0;
  // The suffix goes on the class name and the second name, both in the file and in the class
  // registered later, so the comparison is unaffected. In the first run the file holds
  // LateBFacade1 and the class is OtherFacade1.
  const std::string suffix = std::to_string(++run);
  const auto named = [&](const char* name) { return std::string(name) + suffix; };
  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(records[i]);
    ClassNameRegistry registry;
    fill(&registry);
    MemorySerializer file;
    // The records hold bare pointers into temporary strings. These live until the end of the full
    // statement, and section_of has copied the text by then, so the call must not be split up with
    // the pointers kept.
    load(&file, section_of({{500, 0, named(file_seconds[i]).c_str(), named(file_classes[i]).c_str(), records[i], 0, 499}}));
    ASSERT_EQ(registry.readSection(&file), StatusOk);
    ASSERT_EQ(registry.descriptorOf(500), nullptr);
    // The module comes later.
    ClassDescriptor* late = register_runtime_class(named(c.className).c_str(), "DbObjectFacade", 0, nullptr, records[i],
                                                   named(c.secondName).c_str());
    // This question does the binding: the descriptor is unknown to the registry, so the names are
    // compared and a full match fills the empty slot of 500. That is why descriptorOf is asked
    // again only afterwards.
    EXPECT_EQ(registry.numberOf(late), c.expected);
    EXPECT_EQ(registry.descriptorOf(500), c.expected ? late : nullptr);
    if (c.expected) {
      EXPECT_EQ(registry.entryOf(500)->isProxy, 0);
      RuntimeString* name = registry.recordNameOf(late);
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name->text(), records[i]);
      delete_runtime_object(name);
      // Bound now: found without the name comparison.
      EXPECT_EQ(registry.numberOf(late), 500);
    }
  }
}

TEST_F(ClassNameRegistryTest, UnbindAndClearKeepTheEntry) {
  ClassNameRegistry registry;
  fill(&registry);
  ASSERT_EQ(registry.addClassWithNextNumber(gadget()), 1);
  EXPECT_EQ(registry.numberOf(gadget()), 500);
  int32_t number = 0;
  // Two refusals: the line class has a fixed number below 500, and the widget was never added to
  // this registry.
  EXPECT_EQ(registry.unbindClass(line_class_desc(), &number), StatusInvalidInput);
  EXPECT_EQ(registry.unbindClass(widget_entity(), &number), StatusInvalidInput);
  ASSERT_EQ(registry.unbindClass(gadget(), &number), StatusOk);
  EXPECT_EQ(number, 500);
  EXPECT_NE(registry.entryOf(500), nullptr);
  EXPECT_EQ(registry.descriptorOf(500), nullptr);
  // Right after the unbind the record name can't be had through the descriptor, although the entry
  // with that name is still there.
  EXPECT_EQ(registry.recordNameOf(gadget()), nullptr);
  // The class returns: the names match, so it takes its number again.
  EXPECT_EQ(registry.numberOf(gadget()), 500);
  EXPECT_EQ(registry.descriptorOf(500), nullptr);  // no slot after the unbind: not bound
  // Clearing differs from unbinding in what follows. After unbindClass, numberOf finds the number
  // by name but leaves the descriptor unbound; after clearDescriptor there is an empty slot, and
  // the next numberOf fills it.
  EXPECT_EQ(registry.clearDescriptor(gadget(), 500), StatusOk);
  EXPECT_EQ(registry.numberOf(gadget()), 500);
  EXPECT_EQ(registry.descriptorOf(500), gadget());
  EXPECT_EQ(registry.clearDescriptor(gadget(), 500), StatusOk);
  EXPECT_EQ(registry.descriptorOf(500), nullptr);
  // Fixed classes can't be cleared, and the refused call leaves the binding of 19 as it was.
  EXPECT_EQ(registry.clearDescriptor(line_class_desc(), 19), StatusInvalidInput);
  EXPECT_EQ(registry.descriptorOf(19), line_class_desc());
}

// The look-up with the derivation answers as descriptorOf and isDerivedFrom do, asked in runs of
// one number, alternating, with other bases, and after the number's slot changes.
TEST_F(ClassNameRegistryTest, DerivationAnswersFollowTheDescriptorOfTheNumber) {
  ClassNameRegistry registry;
  fill(&registry);
  ASSERT_EQ(registry.addClassWithNextNumber(gadget()), 1);
  const int32_t gadget_number = registry.numberOf(gadget());
  const ClassDescriptor* entity_base = find_runtime_class("EntityFacade");
  ASSERT_NE(entity_base, nullptr);
  // The order matters for an answer kept from the previous call: 19 twice is a repeat, 19 between
  // two gadget numbers an alternation, and 12345 twice repeats a number that has no entry.
  const int32_t numbers[] = {19, 19, gadget_number, 19, 12345, 12345, gadget_number, gadget_number};
  // The null base must give false, and the line class is asked about itself as well as about its
  // bases.
  const RuntimeClass* bases[] = {g_db_object_class_desc, entity_base, nullptr, line_class_desc()};
  auto expect_as_general = [&](const std::string& when) {
    for (const RuntimeClass* base : bases) {
      for (int32_t number : numbers) {
        // Starting from true exposes a call that leaves the output untouched when the answer
        // should be false.
        bool derived = true;
        ClassDescriptor* descriptor = registry.descriptorDerivedFrom(number, base, &derived);
        EXPECT_EQ(descriptor, registry.descriptorOf(number)) << when << " " << number;
        // The expected value is false without a descriptor or without a base, and isDerivedFrom is
        // only called when both exist.
        EXPECT_EQ(derived, descriptor && base && descriptor->isDerivedFrom(base) != 0) << when << " " << number;
      }
    }
  };
  expect_as_general("bound");
  bool derived = false;
  EXPECT_EQ(registry.descriptorDerivedFrom(19, g_db_object_class_desc, &derived), line_class_desc());
  EXPECT_TRUE(derived);
  EXPECT_EQ(registry.descriptorDerivedFrom(gadget_number, entity_base, &derived), gadget());
  // A failed derivation does not hide the descriptor: the gadget is returned although it is no
  // entity, so callers must look at both results.
  EXPECT_FALSE(derived);
  // The slot emptied right after its number was answered yes.
  EXPECT_EQ(registry.descriptorDerivedFrom(gadget_number, g_db_object_class_desc, &derived), gadget());
  EXPECT_TRUE(derived);
  EXPECT_EQ(registry.clearDescriptor(gadget(), gadget_number), StatusOk);
  // numberOf binds the class again after the first clear, and the second clear empties the slot
  // once more. The look-up that follows must see the empty slot, not the yes it gave before.
  EXPECT_EQ(registry.numberOf(gadget()), gadget_number);
  EXPECT_EQ(registry.clearDescriptor(gadget(), gadget_number), StatusOk);
  EXPECT_EQ(registry.descriptorDerivedFrom(gadget_number, g_db_object_class_desc, &derived), nullptr);
  EXPECT_FALSE(derived);
  // The lambda never calls numberOf, which would bind the gadget again, so its slot stays empty
  // through the whole second pass.
  expect_as_general("cleared");
}

TEST_F(ClassNameRegistryTest, LookupsOfMissingNumbersAnswerZero) {
  ClassNameRegistry registry;
  fill(&registry);
  // The number is given explicitly and leaves 500 to 599 without entries. The fifth argument is
  // the file flag, which fileFlagOf reads back as 1 below.
  registry.defineClass(600, "ValuedFacade", "VALUED", "Valued", 1, 0, 77);
  int32_t value = -1;
  EXPECT_EQ(registry.getDescriptorValue(601, &value), StatusInvalidInput);
  // A failed look-up leaves the output alone, so the -1 set beforehand survives. The direct
  // getters have no status and answer 0 for a missing number.
  EXPECT_EQ(value, -1);
  EXPECT_EQ(registry.getDescriptorValue(600, &value), StatusOk);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(registry.descriptorValueOf(600), 77);
  EXPECT_EQ(registry.fileFlagOf(600), 1);
  EXPECT_EQ(registry.fileFlagOf(601), 0);
  EXPECT_EQ(registry.isEntityClass(601), 0);
  EXPECT_EQ(registry.entryByName("NOT_THERE"), nullptr);
  // A missing class name or second name is refused before anything is stored: no entry named X
  // exists afterwards, and the last number stays 600 instead of moving to 601.
  EXPECT_EQ(registry.defineClass(kNextClassNumber, nullptr, "X", "X", 0, 0, 0), nullptr);
  EXPECT_EQ(registry.defineClass(kNextClassNumber, "X", "X", nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(registry.entryByName("X"), nullptr);
  EXPECT_EQ(registry.lastNumber(), 600);
  // Asking for the number of null raises an assertion report, the one expected here; the returned
  // value is not checked.
  registry.numberOf(nullptr);
  expectReports(ReportKind::Assertion, 1);
}

// ---- Damaged class sections -------------------------------------------------------------------

TEST_F(ClassNameRegistryTest, DamagedSectionGivesAStatusAndKeepsEarlierRecords) {
  const std::vector<uint8_t> good =
      section_of({{500, 0, "A", "AFacade", "REC_A", 0, 499}, {501, 3, "B", "BFacade", "REC_B", 1, 498}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // StatusOk can't be the right result for damaged data, so it serves as a mark in this table
    // for cases where any failure is accepted.
    Status expected;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> bad_start = good;
  bad_start[0] ^= 0xFF;
  cases.push_back({"start sentinel", bad_start, StatusSentinelMismatch});
  std::vector<uint8_t> bad_end = good;
  bad_end.back() ^= 0x01;
  cases.push_back({"end sentinel", bad_end, StatusSentinelMismatch});
  std::vector<uint8_t> huge = good;
  // The length follows the 16 bytes of the start sentinel. Read low byte first, FF FF FF 7F is
  // 0x7FFFFFFF, or 2147483647, the largest positive 32-bit value and far beyond the data at hand.
  huge[16] = huge[17] = huge[18] = 0xFF;
  huge[19] = 0x7F;
  cases.push_back({"length beyond the data", huge, StatusOk /* any failure */});
  cases.push_back({"empty", {}, StatusOk /* any failure */});
  // The frame is intact here and the first record is good; the second claims 19, which belongs to
  // the line class. A file must not redefine a fixed number, so the reading fails and 19 keeps its
  // descriptor.
  cases.push_back({"fixed number", section_of({{500, 0, "A", "AFacade", "REC_A", 0, 499},
                                               {19, 0, "L", "LFacade", "REC_L", 0, 499}}),
                   StatusInvalidInput});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClassNameRegistry registry;
    fill(&registry);
    MemorySerializer file;
    load(&file, c.bytes);
    const Status status = registry.readSection(&file);
    if (c.expected == StatusOk) EXPECT_NE(status, StatusOk);
    else EXPECT_EQ(status, c.expected);
    // With the end sentinel damaged both records are readable, yet 501 must not appear: a section
    // with a broken frame does not get as far as defining it.
    EXPECT_EQ(registry.entryOf(501), nullptr);
    EXPECT_EQ(registry.descriptorOf(19), line_class_desc());
    // Damaged input may raise reports, which are taken here so that they don't count against the
    // next case.
    takeReports();
  }
  // Cut anywhere, the section is refused with a status and never read past its end.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    ClassNameRegistry registry;
    fill(&registry);
    MemorySerializer file;
    load(&file, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    EXPECT_NE(registry.readSection(&file), StatusOk);
    EXPECT_EQ(registry.entryOf(501), nullptr);
    takeReports();
  }
}

TEST_F(ClassNameRegistryTest, UnexpectedMarkerIsReportedAndTheClassStillDefined) {
  ClassNameRegistry registry;
  fill(&registry);
  MemorySerializer file;
  // 12 is neither of the two known markers. The section is still accepted, and the class is
  // treated as an object that is no entity.
  load(&file, section_of({{500, 0, "Odd", "OddFacade", "ODD", 0, 12}}));
  EXPECT_EQ(registry.readSection(&file), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  ASSERT_NE(registry.entryOf(500), nullptr);
  EXPECT_EQ(registry.isEntityClass(500), 0);
}

// ---- Tagged class records ---------------------------------------------------------------------

TEST_F(ClassNameRegistryTest, TaggedRecordsRoundTripAndLeaveTheNextPairToTheCaller) {
  ClassNameRegistry registry;
  fill(&registry);
  ASSERT_EQ(registry.addClassWithNextNumber(gadget()), 1);
  registry.defineClass(kNextClassNumber, "AbsentFacade", "ABSENT", "Absent", 1, 1, 42);
  PairList list;
  ASSERT_EQ(registry.writeTagged(&list), StatusOk);
  // Each record is seven pairs: code 0 with the record type, then 1, 2, 3, 90, 280 and 281. Two
  // records make 14, and the value of the second is at 7 + 4 = 11. The size is asserted first
  // because the lines below index into the list.
  ASSERT_EQ(list.pairs.size(), 14u);
  EXPECT_EQ(list.pairs[0].code, 0);
  EXPECT_EQ(list.pairs[0].text, kClassRecordTypeName);
  EXPECT_EQ(list.pairs[1].text, "GADGET");
  EXPECT_EQ(list.pairs[11].number, 42);  // group 90 of the second record
  list.addText(0, "ENDSEC");

  ClassNameRegistry reread;
  fill(&reread);
  // The records carry no class number, so the reader numbers them in order from 500. To notice the
  // end it has to read the next pair with code 0, which it then gives back.
  ASSERT_EQ(reread.readTagged(&list), StatusOk);
  EXPECT_EQ(reread.numberOf(gadget()), 500);
  const ClassNameEntry* absent = reread.entryOf(501);
  ASSERT_NE(absent, nullptr);
  EXPECT_STREQ(absent->recordName, "ABSENT");
  EXPECT_EQ(absent->descriptorValue, 42);
  EXPECT_EQ(absent->fileFlag, 1);
  EXPECT_EQ(absent->isEntity, 1);
  EXPECT_EQ(absent->isProxy, 1);
  EXPECT_EQ(reread.lastNumber(), 501);
  TypedValue next{};
  // ENDSEC arrives here only if readTagged pushed it back; otherwise the list would be at its end.
  ASSERT_EQ(list.readPair(&next), StatusOk);
  EXPECT_EQ(next.code, 0);
  EXPECT_STREQ(next.value.text, "ENDSEC");
}

TEST_F(ClassNameRegistryTest, TaggedRecordLackingAGroupReportsWhichOne) {
  const int16_t codes[] = {1, 2, 3, 90, 280, 281};
  // k picks the group left out and is also the number of the message expected for it: k = 4 drops
  // group 90 and must give message 4. With k = 6 nothing follows the gap, so the reader meets the
  // end of the list instead of a further pair.
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    PairList list;
    // A complete first record, then one that lacks group codes[k - 1].
    for (int record = 0; record < 2; ++record) {
      const std::string name = record == 0 ? "FIRST" : "SECOND";
      list.addText(0, kClassRecordTypeName);
      for (int i = 0; i < 6; ++i) {
        if (record == 1 && i == k - 1) continue;
        if (i < 3) list.addText(codes[i], (name + std::to_string(i)).c_str());
        else list.addNumber(codes[i], 1);
      }
    }
    ClassNameRegistry registry;
    fill(&registry);
    EXPECT_EQ(registry.readTagged(&list), StatusTaggedInvalid);
    EXPECT_EQ(list.message, lookup_message(kClassRegistryMessageGroup, k));
    // Records are defined one at a time. The complete first one stays although the call fails, and
    // nothing of the incomplete second one is kept, neither its name nor number 501.
    EXPECT_NE(registry.entryByName("FIRST0"), nullptr);
    EXPECT_EQ(registry.entryByName("SECOND0"), nullptr);
    EXPECT_EQ(registry.entryOf(501), nullptr);
  }
}

TEST_F(ClassNameRegistryTest, TaggedDuplicateIsNoticedAndNotRegisteredTwice) {
  set_output_sink(capture_output);
  PairList list;
  for (int record = 0; record < 2; ++record) {
    list.addText(0, kClassRecordTypeName);
    list.addText(1, "TWICE");
    list.addText(2, "TwiceFacade");
    list.addText(3, "Twice");
    // Only this value differs between the two records, 0 and then 1, so the 0 checked below proves
    // that the first one stays and is not overwritten.
    list.addNumber(90, record);
    list.addNumber(280, 0);
    list.addNumber(281, 0);
  }
  ClassNameRegistry registry;
  fill(&registry);
  // A repeated class is no error: reading goes on to the end, and the notice goes to the output
  // sink with the name of the class.
  EXPECT_EQ(registry.readTagged(&list), StatusOk);
  EXPECT_EQ(registry.entryByName("TWICE")->number, 500);
  EXPECT_EQ(registry.entryOf(500)->descriptorValue, 0);
  EXPECT_EQ(registry.entryOf(501), nullptr);
  EXPECT_EQ(registry.lastNumber(), 500);
  EXPECT_NE(g_printed.find("TWICE"), std::string::npos);
  EXPECT_NE(g_printed.find(lookup_message(kClassRegistryMessageGroup, 7)), std::string::npos);
}

// ---- Inline entries ---------------------------------------------------------------------------

TEST_F(ClassNameRegistryTest, InlineEntryMapsToTheReadingRegistrysNumber) {
  ClassNameRegistry source;
  fill(&source);
  // 0xBEEF is 48879 and has the top bit of 16 set. Widened as a signed number it would come back
  // as -16657, so the check below also covers the sign.
  source.defineClass(500, "InlineFacade", "INLINE", "Inline", 1, 1, 0xBEEF);
  MemorySerializer data;
  ASSERT_EQ(source.writeEntry(&data, 500), StatusOk);

  // A registry that already numbers other classes gives it its own next number.
  ClassNameRegistry target;
  fill(&target);
  // The gadget takes 500 in the target, the same number the inline class has in the source, so
  // keeping the source's number would collide.
  ASSERT_EQ(target.addClassWithNextNumber(gadget()), 1);
  int32_t number = -1;
  ASSERT_EQ(data.seek(0, 0), StatusOk);
  ASSERT_EQ(target.readEntry(&data, &number), StatusOk);
  EXPECT_EQ(number, 501);
  const ClassNameEntry* entry = target.entryOf(501);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->className, "InlineFacade");
  EXPECT_STREQ(entry->secondName, "Inline");
  EXPECT_EQ(entry->isEntity, 1);
  EXPECT_EQ(entry->fileFlag, 1);
  EXPECT_EQ(entry->descriptorValue, 0xBEEF);
  // Read again: the record name is known, no new entry.
  ASSERT_EQ(data.seek(0, 0), StatusOk);
  ASSERT_EQ(target.readEntry(&data, &number), StatusOk);
  EXPECT_EQ(number, 501);
  EXPECT_EQ(target.lastNumber(), 501);

  // A short entry gives the serializer's status and no number.
  const std::vector<uint8_t> whole = bytes_of(data);
  MemorySerializer cut;
  // Two bytes are missing at the end, so the entry breaks off only after most of it has been read.
  load(&cut, std::vector<uint8_t>(whole.begin(), whole.end() - 2));
  ClassNameRegistry fresh;
  fill(&fresh);
  EXPECT_NE(fresh.readEntry(&cut, &number), StatusOk);
  // The output still held 501 from the call before. It is set to 0 on failure, so a caller can't
  // go on with an old number, and no half-read entry is left behind.
  EXPECT_EQ(number, 0);
  EXPECT_EQ(fresh.entryOf(500), nullptr);
  takeReports();
}

TEST_F(ClassNameRegistryTest, InlineEntryOfAnUnknownNumberIsRefused) {
  ClassNameRegistry registry;
  fill(&registry);
  MemorySerializer data;
  EXPECT_EQ(registry.writeEntry(&data, 500), StatusValueOutOfRange);
  expectReports(ReportKind::Assertion, 1);
  // The number is checked before the first write, so the refusal leaves the target empty instead
  // of with a partial entry.
  EXPECT_EQ(data.buffer().dataEnd(), 0);
}

}  // namespace
}  // namespace tracery
