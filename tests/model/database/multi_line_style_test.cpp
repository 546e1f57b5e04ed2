// The multi-line style: its element table kept in decreasing order of offset, the cap angle
// range, the bounded and upper-cased name, the flag word and its filed layout, the binary form
// and the facade's reset and copy.
#include "model/database/multi_line_style.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/file_stream.h"
#include "store/interface_strings.h"
#include "api/multi_line_style_facade.h"
#include "model/undo/undo_journal.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "store/typed_value_items.h"
#include "model/undo/undo_recorder.h"
#include "serialization/group_codes.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_reader.h"
#include "serialization/tagged_serializer.h"
#include "platform/path_services.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::PairCollector;
using testing::PairListReader;

// Tests the multi-line style through its facade and its implementation: the element table, the
// settings, and the binary, tagged and text forms. Three fixtures build on each other, adding
// first plain ids usable as linetypes, then the real linetype table, then helpers that write and
// read definition files. Most tests fill a style, pass it through one operation and compare the
// table as pairs of offset and colour, the colour telling which element ended up where. This id is
// shared at file scope because the service lambdas that answer it capture nothing.
ObjectId g_test_linetype;

// Adds two plain database objects whose ids serve as linetypes, enough for the tests that pass ids
// and never look up a name.
class MultiLineStyleTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    for (ObjectId& id : linetypes_) {
      DbObjectFacade* object = new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade;
      ASSERT_EQ(db_->addObject(&id, object), StatusOk);
      ASSERT_EQ(object->close(), StatusOk);
    }
  }

  // A new initialized style outside any database (open for write, as every new object is).
  MultiLineStyleFacade* newStyle() {
    auto* style = looseObject<MultiLineStyleFacade>();
    // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
    EXPECT_NE(style->styleImpl(), nullptr);
    // Brings the style to its defaults, on which the angle and flag tests rely as their starting
    // state.
    style->reset();
    return style;
  }

  // The offsets and colours of the table, in order.
  static std::vector<std::pair<double, int>> table(const MultiLineStyleFacade* style) {
    // Linetypes are left out of the rows; tests that care about them read them with
    // getElementById.
    std::vector<std::pair<double, int>> rows;
    for (int i = 0; i < style->elementCount(); ++i) {
      double offset = 0;
      int16_t colour = 0;
      ObjectId linetype;
      EXPECT_EQ(style->getElementById(i, &offset, &colour, &linetype), StatusOk);
      rows.emplace_back(offset, colour);
    }
    return rows;
  }

  // Takes over a string allocated by the facade, copies it and frees it. A null shows as "<null>",
  // so it cannot pass for an empty name.
  static std::string take(char* text) {
    std::string copy = text ? text : "<null>";
    free_interface_string(&text);
    return copy;
  }

  ObjectId linetypes_[2];
};

// A new element goes before those of equal offset. In the second case 0.5 and -0.5 take indexes 0
// and 1, the first 0.0 goes in at 1, and the second 0.0 also goes in at 1 and pushes the first to
// 2.
TEST_F(MultiLineStyleTest, ElementsStayInDecreasingOffsetWithTheNewestFirstAmongEquals) {
  struct Case {
    std::vector<double> offsets;                   // added in this order; colour = 1 + order
    std::vector<int> indexes;                      // index each addition answered
    std::vector<std::pair<double, int>> expected;  // the table afterwards
  } const cases[] = {
      {{0.5, -0.5, 0.5}, {0, 1, 0}, {{0.5, 3}, {0.5, 1}, {-0.5, 2}}},
      {{0.5, -0.5, 0.0, 0.0}, {0, 1, 1, 1}, {{0.5, 1}, {0.0, 4}, {0.0, 3}, {-0.5, 2}}},
      {{-1.0, 2.0}, {0, 0}, {{2.0, 2}, {-1.0, 1}}},
  };
  for (const Case& c : cases) {
    MultiLineStyleFacade* style = newStyle();
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      int index = -1;
      // The colour is the order of addition, which tells elements of equal offset apart.
      ASSERT_EQ(style->addElementById(&index, c.offsets[i], static_cast<int16_t>(i + 1), linetypes_[0]), StatusOk);
      EXPECT_EQ(index, c.indexes[i]) << "addition " << i;
    }
    EXPECT_EQ(table(style), c.expected);
  }
}

// The index is both input and output: it names the element to change and comes back as its new
// place.
TEST_F(MultiLineStyleTest, SetElementKeepsOrMovesTheElement) {
  struct Case {
    // Unlike an addition, a changed element can land behind an equal one: moving index 3 to 0.0
    // keeps it at 3, after the 0.0 at index 2. Moving index 0 to -2.0 takes it to the end, so 3 is
    // answered. Indexes 4 and -1 are refused and come back unchanged.
    int index;
    double offset;
    Status status;
    int new_index;
    std::vector<std::pair<double, int>> expected;
  } const cases[] = {
      // start: (1.0, 1) (0.5, 2) (0.0, 3) (-0.5, 4)
      {1, 0.5, StatusOk, 1, {{1.0, 1}, {0.5, 9}, {0.0, 3}, {-0.5, 4}}},
      {0, -2.0, StatusOk, 3, {{0.5, 2}, {0.0, 3}, {-0.5, 4}, {-2.0, 9}}},
      {3, 0.0, StatusOk, 3, {{1.0, 1}, {0.5, 2}, {0.0, 3}, {0.0, 9}}},  // behind the equal one
      {3, 5.0, StatusOk, 0, {{5.0, 9}, {1.0, 1}, {0.5, 2}, {0.0, 3}}},
      {4, 0.0, StatusInvalidInput, 4, {{1.0, 1}, {0.5, 2}, {0.0, 3}, {-0.5, 4}}},
      {-1, 0.0, StatusInvalidInput, -1, {{1.0, 1}, {0.5, 2}, {0.0, 3}, {-0.5, 4}}},
  };
  for (const Case& c : cases) {
    MultiLineStyleFacade* style = newStyle();
    const double start[] = {1.0, 0.5, 0.0, -0.5};
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(style->addElementById(nullptr, start[i], static_cast<int16_t>(i + 1), linetypes_[0]), StatusOk);
    int index = c.index;
    // Colour 9 and the second linetype occur in no starting element, so they mark the changed one.
    EXPECT_EQ(style->setElementById(&index, c.offset, 9, linetypes_[1]), c.status) << c.index << " " << c.offset;
    EXPECT_EQ(index, c.new_index);
    EXPECT_EQ(table(style), c.expected) << c.index << " " << c.offset;
    if (c.status == StatusOk) {
      ObjectId linetype;
      // Null outputs are accepted for values the caller does not want.
      ASSERT_EQ(style->getElementById(c.new_index, nullptr, nullptr, &linetype), StatusOk);
      EXPECT_EQ(linetype, linetypes_[1]);
    }
  }
}

TEST_F(MultiLineStyleTest, RemoveElementRefusesIndexesOutsideTheTable) {
  MultiLineStyleFacade* style = newStyle();
  ASSERT_EQ(style->addElementById(nullptr, 0.5, 1, linetypes_[0]), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, -0.5, 2, linetypes_[0]), StatusOk);
  // Two elements make 0 and 1 the valid indexes; the count itself is already outside.
  EXPECT_EQ(style->removeElement(2), StatusInvalidInput);
  EXPECT_EQ(style->removeElement(-1), StatusInvalidInput);
  EXPECT_EQ(style->elementCount(), 2);
  EXPECT_EQ(style->removeElement(0), StatusOk);
  EXPECT_EQ(table(style), (std::vector<std::pair<double, int>>{{-0.5, 2}}));

  // A value no element has, to show that a refused read leaves the output alone.
  double offset = 7.0;
  EXPECT_EQ(style->getElementById(1, &offset, nullptr, nullptr), StatusInvalidInput);
  // The refused read also raises one assertion report, which is expected here.
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(offset, 7.0);
}

// Both ends of the range belong to it, and a step of 1e-9 beyond either is refused. NaN needs its
// own row, because comparisons with it are false and a check for "below or above" alone would let
// it through.
TEST_F(MultiLineStyleTest, CapAnglesOutsideTheRangeAreRefusedAndKept) {
  struct Case {
    double angle;
    Status status;
  } const cases[] = {
      {kMinCapAngle, StatusOk},
      {kMaxCapAngle, StatusOk},
      {1.0, StatusOk},
      {kMinCapAngle - 1e-9, StatusInvalidInput},
      {kMaxCapAngle + 1e-9, StatusInvalidInput},
      {-1.0, StatusInvalidInput},
      {std::numeric_limits<double>::quiet_NaN(), StatusInvalidInput},
  };
  for (const Case& c : cases) {
    MultiLineStyleFacade* style = newStyle();
    EXPECT_EQ(style->setFirstAngle(c.angle), c.status) << c.angle;
    EXPECT_EQ(style->setSecondAngle(c.angle), c.status) << c.angle;
    // A refused angle leaves the default that reset put there, and this holds for both caps.
    const double expected = c.status == StatusOk ? c.angle : kDefaultCapAngle;
    EXPECT_EQ(style->firstAngle(), expected) << c.angle;
    EXPECT_EQ(style->secondAngle(), expected) << c.angle;
  }
}

TEST_F(MultiLineStyleTest, NameIsCutAndUpperCasedAndResetClearsEverything) {
  MultiLineStyleFacade* style = newStyle();
  // The name has 45 characters and the limit is 31, so "WALL-" and 26 of the 40 X remain.
  const std::string long_name = "wall-" + std::string(40, 'x');
  ASSERT_EQ(style->setName(long_name.c_str()), StatusOk);
  EXPECT_EQ(take(style->name()), ("WALL-" + std::string(26, 'X')));
  // The description is cut at 255 characters and keeps its case, unlike the name.
  ASSERT_EQ(style->setDescription(std::string(300, 'd').c_str()), StatusOk);
  EXPECT_EQ(take(style->description()), std::string(255, 'd'));
  // A null name is taken as an empty one, and the getter then answers an empty string instead of
  // null.
  ASSERT_EQ(style->setName(nullptr), StatusOk);
  EXPECT_EQ(take(style->name()), "");

  ASSERT_EQ(style->setName("double"), StatusOk);
  ASSERT_EQ(style->setFirstAngle(1.0), StatusOk);
  ASSERT_EQ(style->setFillColour(5), StatusOk);
  style->setFlag2(1);
  style->setFlag512(1);
  ASSERT_EQ(style->addElementById(nullptr, 0.5, 1, linetypes_[0]), StatusOk);
  style->reset();
  // A right angle in radians, written out instead of using the constant, so that a changed default
  // shows up here.
  EXPECT_EQ(style->firstAngle(), 1.5707963267948966);
  EXPECT_EQ(style->secondAngle(), 1.5707963267948966);
  EXPECT_EQ(style->elementCount(), 0);
  EXPECT_EQ(style->fillColour(), 0);
  EXPECT_EQ(style->styleImpl()->flagWord(), 0);
  EXPECT_EQ(take(style->name()), "");
}

TEST_F(MultiLineStyleTest, EachFlagPairOwnsOneBit) {
  struct Case {
    // Pointers to members let one loop run the same checks over the eight setter and getter pairs.
    void (MultiLineStyleFacade::*set)(int);
    int (MultiLineStyleFacade::*get)() const;
    uint16_t bit;
  } const cases[] = {
      {&MultiLineStyleFacade::setFlag1, &MultiLineStyleFacade::flag1, kStyleShowJoints},
      {&MultiLineStyleFacade::setFlag2, &MultiLineStyleFacade::flag2, kStyleFilled},
      {&MultiLineStyleFacade::setFlag16, &MultiLineStyleFacade::flag16, kStyleStartLineCap},
      {&MultiLineStyleFacade::setFlag32, &MultiLineStyleFacade::flag32, kStyleStartOuterArc},
      {&MultiLineStyleFacade::setFlag64, &MultiLineStyleFacade::flag64, kStyleStartInnerArcs},
      {&MultiLineStyleFacade::setFlag256, &MultiLineStyleFacade::flag256, kStyleEndLineCap},
      {&MultiLineStyleFacade::setFlag512, &MultiLineStyleFacade::flag512, kStyleEndOuterArc},
      {&MultiLineStyleFacade::setFlag1024, &MultiLineStyleFacade::flag1024, kStyleEndInnerArcs},
  };
  for (const Case& c : cases) {
    MultiLineStyleFacade* style = newStyle();
    (style->*c.set)(7);
    // Set with 7, read back as 1: any nonzero value counts as on and must not spill into
    // neighbouring bits.
    EXPECT_EQ((style->*c.get)(), 1);
    EXPECT_EQ(style->styleImpl()->flagWord(), c.bit);
    // The other bits set around it stay when it is cleared.
    for (const Case& other : cases) (style->*other.set)(1);
    (style->*c.set)(0);
    EXPECT_EQ((style->*c.get)(), 0);
    // 0x773 is 1 + 2 + 16 + 32 + 64 + 256 + 512 + 1024, the eight bits together. Clearing the one
    // worth 0x10, for example, must leave 0x763.
    EXPECT_EQ(style->styleImpl()->flagWord(), 0x773 & ~c.bit);
  }
}

// The word in memory and the word in files give some bits different meanings, so writers and
// readers have to convert. The two line caps keep their values, 16 and 256, while the fill is
// filed as 1 and the joints as 2.
TEST_F(MultiLineStyleTest, FiledFlagLayoutSwapsFillWithJointsAndOuterWithInnerArcs) {
  struct Case {
    uint16_t in_memory;
    uint16_t filed;
  } const cases[] = {
      {kStyleFilled, 1},          {kStyleShowJoints, 2},   {kStyleStartLineCap, 16},   {kStyleStartInnerArcs, 32},
      {kStyleStartOuterArc, 64},  {kStyleEndLineCap, 256}, {kStyleEndInnerArcs, 512},  {kStyleEndOuterArc, 1024},
      {kStyleFilled | kStyleEndOuterArc, 1 | 1024},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filed_style_flags(c.in_memory), c.filed) << c.in_memory;
    // The way back must be the exact inverse, also for combined bits: 1 | 1024 gives fill and end
    // outer arc again.
    EXPECT_EQ(style_flags_from_filed(c.filed), c.in_memory) << c.filed;
  }
  // Bits outside the layout are not filed.
  EXPECT_EQ(filed_style_flags(0x8000 | kStyleFilled), 1);
}

TEST_F(MultiLineStyleTest, BinaryFormCarriesEveryField) {
  MultiLineStyleFacade* style = newStyle();
  ASSERT_EQ(style->setName("Wall"), StatusOk);
  ASSERT_EQ(style->setDescription("two faces"), StatusOk);
  style->setFlag2(1);
  style->setFlag64(1);
  // A negative colour, to show that the sign survives the 16-bit field.
  ASSERT_EQ(style->setFillColour(-3), StatusOk);
  ASSERT_EQ(style->setFirstAngle(0.5), StatusOk);
  ASSERT_EQ(style->setSecondAngle(2.5), StatusOk);
  // Colour 256 does not fit in one byte, so a table filed with byte-sized colours would fail here.
  ASSERT_EQ(style->addElementById(nullptr, 0.25, 256, linetypes_[0]), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, -0.75, 3, linetypes_[1]), StatusOk);

  MultiLineStyleFacade* read = newStyle();
  ASSERT_EQ(read->addElementById(nullptr, 9.0, 9, linetypes_[0]), StatusOk);  // replaced by the read
  MemorySerializer filer;
  ASSERT_EQ(style->styleImpl()->writeBinaryBody(&filer), StatusOk);
  // Writing leaves the position at the end, so the reader needs the rewind.
  filer.rewind();
  ASSERT_EQ(read->styleImpl()->readBinaryBody(&filer), StatusOk);

  EXPECT_EQ(take(read->name()), "WALL");
  EXPECT_EQ(take(read->description()), "two faces");
  EXPECT_EQ(read->styleImpl()->flagWord(), kStyleFilled | kStyleStartInnerArcs);
  EXPECT_EQ(read->fillColour(), -3);
  EXPECT_EQ(read->firstAngle(), 0.5);
  EXPECT_EQ(read->secondAngle(), 2.5);
  // The element 9.0 is gone: the read replaces the table and does not add to it.
  EXPECT_EQ(table(read), (std::vector<std::pair<double, int>>{{0.25, 256}, {-0.75, 3}}));
  ObjectId linetype;
  // The linetype of the second element differs from the first, so an id filed once for the whole
  // table would be noticed.
  ASSERT_EQ(read->getElementById(1, nullptr, nullptr, &linetype), StatusOk);
  EXPECT_EQ(linetype, linetypes_[1]);
}

// The body is written by hand in filed order: name, description, two 16-bit values, two angles and
// the element count as one byte. A change to the layout has to be followed here.
TEST_F(MultiLineStyleTest, BinaryReadCutsLongTextsAndRefusesANegativeCount) {
  MemorySerializer filer;
  filer.writeString(std::string(50, 'n').c_str());
  filer.writeString(std::string(400, 'd').c_str());
  filer.writeInt16(0);
  filer.writeInt16(0);
  filer.writeReal(1.0);
  filer.writeReal(1.0);
  // The count is signed, so a byte of -1 has to be refused before it is used as a number of
  // elements.
  filer.writeInt8(-1);
  filer.rewind();
  MultiLineStyleFacade* style = newStyle();
  EXPECT_EQ(style->styleImpl()->readBinaryBody(&filer), StatusInvalidInput);
  // The texts come before the count and are already in place when it is refused, so this form can
  // leave a style partly read. They pass the same limits and upper-casing as the setters.
  EXPECT_EQ(take(style->name()), std::string(31, 'N'));
  EXPECT_EQ(take(style->description()), std::string(255, 'd'));
  EXPECT_EQ(style->elementCount(), 0);

  // A table cut short ends the read with the serializer's status.
  MemorySerializer short_filer;
  MultiLineStyleFacade* source = newStyle();
  ASSERT_EQ(source->addElementById(nullptr, 1.0, 1, linetypes_[0]), StatusOk);
  ASSERT_EQ(source->styleImpl()->writeBinaryBody(&short_filer), StatusOk);
  // Taking two bytes off the end cuts into the one element while the count still promises it.
  const int32_t length = short_filer.tell();
  MemorySerializer truncated;
  ASSERT_EQ(truncated.writeRaw(short_filer.buffer().data(), length - 2), StatusOk);
  truncated.rewind();
  MultiLineStyleFacade* read = newStyle();
  EXPECT_NE(read->styleImpl()->readBinaryBody(&truncated), StatusOk);
  // The element that could not be read whole is not added.
  EXPECT_EQ(read->elementCount(), 0);
}

// The settings of the other style replace those held, but its elements join the table in offset
// order: 0.3 and -0.3 land between 0.5 and -0.5.
TEST_F(MultiLineStyleTest, CopyFromAddsTheOtherElementsAndTakesItsSettings) {
  MultiLineStyleFacade* other = newStyle();
  ASSERT_EQ(other->setName("other"), StatusOk);
  ASSERT_EQ(other->setSecondAngle(2.0), StatusOk);
  other->setFlag256(1);
  ASSERT_EQ(other->addElementById(nullptr, 0.3, 1, linetypes_[0]), StatusOk);
  ASSERT_EQ(other->addElementById(nullptr, -0.3, 2, linetypes_[0]), StatusOk);
  MultiLineStyleFacade* style = newStyle();
  ASSERT_EQ(style->addElementById(nullptr, 0.5, 3, linetypes_[1]), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, -0.5, 4, linetypes_[1]), StatusOk);

  EXPECT_EQ(style->copyFrom(other), StatusOk);
  EXPECT_EQ(table(style), (std::vector<std::pair<double, int>>{{0.5, 3}, {0.3, 1}, {-0.3, 2}, {-0.5, 4}}));
  EXPECT_EQ(take(style->name()), "OTHER");
  EXPECT_EQ(style->secondAngle(), 2.0);
  EXPECT_EQ(style->flag256(), 1);

  // Onto itself: every element once more.
  EXPECT_EQ(other->copyFrom(other), StatusOk);
  EXPECT_EQ(table(other), (std::vector<std::pair<double, int>>{{0.3, 1}, {0.3, 1}, {-0.3, 2}, {-0.3, 2}}));
}

// Recording is on in both the journal and the database before the style is made, so the changes
// that cancel has to take back can be recorded.
TEST_F(MultiLineStyleTest, ClosedStyleReportsReadsAndCancelPutsFieldsBack) {
  set_undo_journal_recording(1);
  database_impl_of(db_)->setUndoRecording(1);
  auto* style = new (interface_alloc(sizeof(MultiLineStyleFacade))) MultiLineStyleFacade;
  style->reset();
  ASSERT_EQ(style->setName("kept"), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, 0.5, 1, linetypes_[0]), StatusOk);
  ObjectId id;
  ASSERT_EQ(db_->addObject(&id, style), StatusOk);
  // Ends the write access the style has had since its creation; what was set up to here is the
  // state cancel returns to.
  ASSERT_EQ(style->close(), StatusOk);

  // Reading a closed style still gives the right name, but costs one call report.
  EXPECT_EQ(take(style->name()), "KEPT");
  expectReports(ReportKind::CallResult, 1);

  ASSERT_EQ(style->styleImpl()->open(1, 0, 0), StatusOk);
  // Three kinds of change are made, a text, the element table and a plain number, and the one
  // cancel must take back all of them.
  ASSERT_EQ(style->setName("changed"), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, -0.5, 2, linetypes_[1]), StatusOk);
  ASSERT_EQ(style->setFirstAngle(0.5), StatusOk);
  ASSERT_EQ(style->cancel(), StatusOk);
  // Opened for read first, so that the following getters raise no report.
  ASSERT_EQ(style->styleImpl()->open(0, 0, 0), StatusOk);
  EXPECT_EQ(take(style->name()), "KEPT");
  EXPECT_EQ(table(style), (std::vector<std::pair<double, int>>{{0.5, 1}}));
  EXPECT_EQ(style->firstAngle(), kDefaultCapAngle);
  EXPECT_EQ(style->close(), StatusOk);
}

// ---- Linetypes by name and the tagged form ---------------------------------------------

class MultiLineStyleWithLinetypesTest : public MultiLineStyleTest {
 protected:
  // Looks up the ids the later tests compare with. byLayer_ and byBlock_ are reached through index
  // constants of their own, while first_ is record 0, the linetype an unknown name falls back to.
  void SetUp() override {
    MultiLineStyleTest::SetUp();
    DbObjectFacade* opened = nullptr;
    ASSERT_EQ(database_impl_of(db_)->linetypeTable(&opened, 0), StatusOk);
    TableImpl* table = table_impl_of(opened);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->getIdAt(kByLayerLinetypeIndex, &byLayer_), StatusOk);
    ASSERT_EQ(table->getIdAt(kByBlockLinetypeIndex, &byBlock_), StatusOk);
    ASSERT_EQ(table->getIdAt(0, &first_), StatusOk);
    // The table was opened here and is closed again, so that the tests can open it themselves.
    ASSERT_EQ(opened->close(), StatusOk);
  }
  // A style added to the database, still open for write.
  MultiLineStyleFacade* addedStyle() {
    // Adding to a database gives the style a linetype table for its names. It is returned still
    // open, and closing it is left to the caller.
    auto* style = new (interface_alloc(sizeof(MultiLineStyleFacade))) MultiLineStyleFacade;
    style->reset();
    ObjectId id;
    EXPECT_EQ(db_->addObject(&id, style), StatusOk);
    return style;
  }
  // The style's pairs after the record name.
  static std::vector<TypedValue> pairsOf(MultiLineStyleFacade* style) {
    PairCollector writer;
    EXPECT_EQ(style->styleImpl()->writeTagged(&writer, 0, nullptr), StatusOk);
    return writer.readerInput();
  }
  static std::vector<int> codesOf(const std::vector<TypedValue>& pairs) {
    std::vector<int> codes;
    for (const TypedValue& pair : pairs) codes.push_back(pair.code);
    return codes;
  }

  ObjectId byLayer_;
  ObjectId byBlock_;
  ObjectId first_;
};

TEST_F(MultiLineStyleWithLinetypesTest, ElementsByLinetypeNameGoThroughTheLinetypeTable) {
  MultiLineStyleFacade* style = addedStyle();
  int index = -1;
  // Written in lower case on purpose: the name is found without regard to case.
  ASSERT_EQ(style->addElement(&index, 0.5, 1, "bylayer"), StatusOk);
  EXPECT_EQ(index, 0);
  // An unknown name fails before the table is touched, so the count stays at one.
  EXPECT_EQ(style->addElement(&index, 0.2, 1, "NO_SUCH_LINETYPE"), StatusKeyNotFound);
  EXPECT_EQ(style->elementCount(), 1);
  ASSERT_EQ(style->addElement(&index, 0.0, 2, kByBlockLinetypeName), StatusOk);
  index = 0;
  // Index 0 holds 0.5; at -1.0 it falls behind the 0.0 element, and 1 is answered.
  ASSERT_EQ(style->setElement(&index, -1.0, 3, kContinuousLinetypeName), StatusOk);
  EXPECT_EQ(index, 1);
  // The name is good here and the index is one past the end; in the next call the index is good
  // and the name is not, so each refusal has one cause.
  int bad = 2;
  EXPECT_EQ(style->setElement(&bad, 0.0, 3, kContinuousLinetypeName), StatusInvalidInput);
  index = 0;
  EXPECT_EQ(style->setElement(&index, 0.0, 3, "NO_SUCH_LINETYPE"), StatusKeyNotFound);

  // The rows also show that the two refused changes left the table as it was.
  struct Row {
    double offset;
    int colour;
    const char* linetype;
  } const rows[] = {{0.0, 2, kByBlockLinetypeName}, {-1.0, 3, kContinuousLinetypeName}};
  for (int i = 0; i < 2; ++i) {
    double offset = 0;
    int16_t colour = 0;
    char* name = nullptr;
    ASSERT_EQ(style->getElement(i, &offset, &colour, &name), StatusOk);
    EXPECT_EQ(offset, rows[i].offset);
    EXPECT_EQ(colour, rows[i].colour);
    EXPECT_EQ(take(name), rows[i].linetype);
  }
  EXPECT_EQ(style->close(), StatusOk);

  // A style in no database, with no current database, has no linetype table to look in.
  MultiLineStyleFacade* loose = newStyle();
  // The lookup fails with a status of its own, and nothing is added.
  EXPECT_EQ(loose->addElement(nullptr, 0.5, 1, kByLayerLinetypeName), StatusNoDatabase);
  EXPECT_EQ(loose->elementCount(), 0);
}

// A full round trip through the tagged form, with three different linetypes so that a mix-up
// between elements would show.
TEST_F(MultiLineStyleWithLinetypesTest, WrittenStyleReadsBackWithItsLinetypesByName) {
  MultiLineStyleFacade* style = addedStyle();
  ASSERT_EQ(style->setName("wall"), StatusOk);
  ASSERT_EQ(style->setDescription("outer wall"), StatusOk);
  style->setFlag2(1);
  style->setFlag32(1);
  ASSERT_EQ(style->setFillColour(4), StatusOk);
  ASSERT_EQ(style->setFirstAngle(0.75), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, 0.5, 256, byLayer_), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, 0.0, 1, first_), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, -0.5, 0, byBlock_), StatusOk);
  std::vector<TypedValue> pairs = pairsOf(style);
  ASSERT_EQ(style->close(), StatusOk);

  // Only the end of the sequence is compared, as other pairs come before the style's own. The size
  // check keeps the subtraction from the end inside the vector.
  std::vector<int> body(codesOf(pairs));
  // Name, flags, description, fill colour, two angles and the element count, then 49, 62 and 6 for
  // offset, colour and linetype of each of the three elements.
  const std::vector<int> tail = {100, 2, 70, 3, 62, 51, 52, 71, 49, 62, 6, 49, 62, 6, 49, 62, 6};
  ASSERT_GE(body.size(), tail.size());
  EXPECT_EQ(std::vector<int>(body.end() - static_cast<long>(tail.size()), body.end()), tail);
  for (const TypedValue& pair : pairs) {
    if (pair.code == 70) {
      // Flags 2 and 32 in memory become 1 and 64 in the filed layout, together 65.
      EXPECT_EQ(pair.value.int16, 1 | 64);  // fill, start outer arc
    }
  }

  MultiLineStyleFacade* read = addedStyle();
  PairListReader reader(std::move(pairs));
  // Running out of pairs is how a complete read ends, so this status means success.
  EXPECT_EQ(read->styleImpl()->readFrom(&reader), StatusEndOfList);
  EXPECT_TRUE(reader.reported.empty());
  EXPECT_EQ(take(read->name()), "WALL");
  EXPECT_EQ(take(read->description()), "outer wall");
  EXPECT_EQ(read->styleImpl()->flagWord(), kStyleFilled | kStyleStartOuterArc);
  EXPECT_EQ(read->fillColour(), 4);
  EXPECT_EQ(read->firstAngle(), 0.75);
  EXPECT_EQ(table(read), (std::vector<std::pair<double, int>>{{0.5, 256}, {0.0, 1}, {-0.5, 0}}));
  // In table order, which here is also the order of addition, because the offsets were added from
  // high to low.
  const ObjectId expected[] = {byLayer_, first_, byBlock_};
  for (int i = 0; i < 3; ++i) {
    ObjectId linetype;
    ASSERT_EQ(read->getElementById(i, nullptr, nullptr, &linetype), StatusOk);
    EXPECT_EQ(linetype, expected[i]) << i;
  }
  EXPECT_EQ(read->close(), StatusOk);
}

// Edits the written pairs of a good style to get input the writer does not produce, then reads
// them into a style that already has elements.
TEST_F(MultiLineStyleWithLinetypesTest, ElementCountReplacesTheTableAndMissingValuesTakeDefaults) {
  MultiLineStyleFacade* source = addedStyle();
  ASSERT_EQ(source->setName("two"), StatusOk);
  ASSERT_EQ(source->addElementById(nullptr, 1.0, 5, byLayer_), StatusOk);
  ASSERT_EQ(source->addElementById(nullptr, -1.0, 6, byLayer_), StatusOk);
  std::vector<TypedValue> written = pairsOf(source);
  ASSERT_EQ(source->close(), StatusOk);
  // The second element loses its colour; the first names a linetype the table does not have.
  std::vector<TypedValue> pairs;
  // Counts the 49 pairs seen so far, which tells the elements apart. The fill colour is also a 62,
  // but comes while the count is 0 and so is kept.
  int offsets = 0;
  for (TypedValue& pair : written) {
    if (pair.code == 49) ++offsets;
    if (pair.code == 62 && offsets == 2) {
      // A pair left out of the new list goes to no reader, so its value is freed here.
      free_group_value(&pair);
      continue;
    }
    if (pair.code == 6 && offsets == 1) {
      // The old name is freed before copy_group_value overwrites the pair, or its text would be
      // lost.
      free_group_value(&pair);
      TypedValue source_text{};
      source_text.code = 6;
      source_text.value.text = const_cast<char*>("NO_SUCH_LINETYPE");
      copy_group_value(&pair, &source_text);
      pair.next = nullptr;
    }
    pairs.push_back(pair);
  }

  MultiLineStyleFacade* read = addedStyle();
  ASSERT_EQ(read->addElementById(nullptr, 7.0, 7, byBlock_), StatusOk);
  ASSERT_EQ(read->addElementById(nullptr, 8.0, 8, byBlock_), StatusOk);
  PairListReader reader(std::move(pairs));
  EXPECT_EQ(read->styleImpl()->readFrom(&reader), StatusEndOfList);
  // The elements 7.0 and 8.0 are gone, and the element without a colour pair has colour 0.
  EXPECT_EQ(table(read), (std::vector<std::pair<double, int>>{{1.0, 5}, {-1.0, 0}}));
  ObjectId linetype;
  ASSERT_EQ(read->getElementById(0, nullptr, nullptr, &linetype), StatusOk);
  // An unknown linetype name does not fail the read; the table's first record is used.
  EXPECT_EQ(linetype, first_);
  ASSERT_EQ(read->getElementById(1, nullptr, nullptr, &linetype), StatusOk);
  EXPECT_EQ(linetype, byLayer_);
  EXPECT_EQ(read->close(), StatusOk);
}

// A style is complete with a name and 1 to 16 elements. The limit is applied by the read and not
// by the additions, which is how a source with 17 elements can be made at all.
TEST_F(MultiLineStyleWithLinetypesTest, IncompleteStylesAndRefusedValuesEndTheRead) {
  struct Case {
    const char* name;
    int elements;
    double angle;
    Status result;
  } const cases[] = {
      {"SIXTEEN", 16, 1.0, StatusEndOfList},
      {"SEVENTEEN", 17, 1.0, 50},
      {"", 2, 1.0, 50},
      {"NONE", 0, 1.0, 50},
      {"STEEP", 2, 4.0, StatusInvalidInput},
  };
  for (const Case& c : cases) {
    MultiLineStyleFacade* source = addedStyle();
    ASSERT_EQ(source->setName(c.name), StatusOk);
    // The offsets rise from 0.0, so each new element goes to the front of the table.
    for (int i = 0; i < c.elements; ++i)
      ASSERT_EQ(source->addElementById(nullptr, i * 0.1, 1, byLayer_), StatusOk);
    std::vector<TypedValue> pairs = pairsOf(source);
    ASSERT_EQ(source->close(), StatusOk);
    for (TypedValue& pair : pairs) {
      // The angle is changed in the written pairs and not in the source, so the reader is the one
      // that meets it.
      if (pair.code == 51) pair.value.real = c.angle;
    }
    MultiLineStyleFacade* read = addedStyle();
    PairListReader reader(std::move(pairs));
    EXPECT_EQ(read->styleImpl()->readFrom(&reader), c.result) << c.name;
    // A refused value is also reported to the reader; an incomplete style ends with its status
    // alone.
    const size_t reports = c.result == StatusInvalidInput ? 1 : 0;
    EXPECT_EQ(reader.reported.size(), reports) << c.name;
    EXPECT_EQ(read->close(), StatusOk);
  }
}

// Creation through the descriptor must give a whole style, implementation included, and the object
// must name the same descriptor as its class.
TEST_F(MultiLineStyleTest, DescriptorCreatesAStyleFacade) {
  ASSERT_NE(g_multi_line_style_class_desc, nullptr);
  RuntimeObject* made = g_multi_line_style_class_desc->create();
  auto* style = dynamic_cast<MultiLineStyleFacade*>(made);
  ASSERT_NE(style, nullptr);
  EXPECT_NE(style->styleImpl(), nullptr);
  EXPECT_EQ(style->isA(), g_multi_line_style_class_desc);
  delete_runtime_object(made);
}


// ---- The style definition file -------------------------------------------------------------

class MultiLineStyleFileTest : public MultiLineStyleWithLinetypesTest {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = tempPath(name);
    // Binary mode keeps the line ends as given, so the bytes do not depend on the platform.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
  }
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison.
  static std::string read_all(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
      std::fclose(f);
    }
    return text;
  }
  // A style record of the file with the pairs given (code line, value line).
  static std::string record(const std::vector<std::pair<int, std::string>>& pairs) {
    // Puts a comment and an indented marker line in front, both of which the reader has to get
    // past. The word after the marker is not taken as the name; without a code 2 the record counts
    // as nameless.
    std::string text = "; a comment line before the record\n  MULTILINE_STYLE test\n";
    for (const auto& [code, value] : pairs) text += std::to_string(code) + "\n" + value + "\n";
    return text + "0\nEND\n";
  }
};

TEST_F(MultiLineStyleFileTest, AStyleOfThreeElementsRoundTripsThroughTheFile) {
  MultiLineStyleFacade* style = addedStyle();
  ASSERT_EQ(style->setName("wall"), StatusOk);
  // The leading blanks do not come back: the read description starts at "outer".
  ASSERT_EQ(style->setDescription("  outer wall"), StatusOk);
  style->setFlag2(1);
  style->setFlag1024(1);
  ASSERT_EQ(style->setFillColour(4), StatusOk);
  ASSERT_EQ(style->setFirstAngle(0.75), StatusOk);
  // These offsets have exact binary values, so the table can be compared without a tolerance.
  ASSERT_EQ(style->addElementById(nullptr, 0.5, 256, byLayer_), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, 0.125, 1, first_), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, -0.5, 0, byBlock_), StatusOk);
  const std::string path = tempPath("wall.styles");
  ASSERT_EQ(style->styleImpl()->writeToFile(path.c_str()), StatusOk);
  ASSERT_EQ(style->close(), StatusOk);
  const std::string text = read_all(path);
  EXPECT_EQ(text.rfind("MULTILINE_STYLE", 0), 0u) << text;
  // Angles are radians in memory and degrees in the file: 0.75 * 180 / pi is about 42.9718.
  EXPECT_NE(text.find("\n 51\n42.971834"), std::string::npos) << "the angle in degrees: " << text;

  MultiLineStyleFacade* read = addedStyle();
  // Elements held before are replaced by the file's.
  ASSERT_EQ(read->addElementById(nullptr, 9.0, 9, byBlock_), StatusOk);
  EXPECT_EQ(read->styleImpl()->readFromFile(path.c_str()), StatusEndOfList);
  EXPECT_EQ(take(read->name()), "WALL");
  EXPECT_EQ(take(read->description()), "outer wall");
  EXPECT_EQ(read->styleImpl()->flagWord(), kStyleFilled | kStyleEndInnerArcs);
  EXPECT_EQ(read->fillColour(), 4);
  // The angle passes through decimal degrees and back, so it is compared with a tolerance.
  EXPECT_NEAR(read->firstAngle(), 0.75, 1e-9);
  EXPECT_EQ(table(read), (std::vector<std::pair<double, int>>{{0.5, 256}, {0.125, 1}, {-0.5, 0}}));
  const ObjectId expected[] = {byLayer_, first_, byBlock_};
  for (int i = 0; i < 3; ++i) {
    ObjectId linetype;
    ASSERT_EQ(read->getElementById(i, nullptr, nullptr, &linetype), StatusOk);
    EXPECT_EQ(linetype, expected[i]) << i;
    // Also reads the linetype as a table index, then once more as an id, to show that the index
    // form leaves the element as it was.
    int index = -1;
    ASSERT_EQ(read->styleImpl()->getElement(i, nullptr, nullptr, &index), StatusOk);
    ObjectId back;
    ASSERT_EQ(read->getElementById(i, nullptr, nullptr, &back), StatusOk);
    EXPECT_EQ(back, expected[i]);
  }
  EXPECT_EQ(read->close(), StatusOk);
}

// Tries text that is short, malformed or out of range, plus two good records. The status is
// checked, and also that a failed read leaves no part of the file behind.
TEST_F(MultiLineStyleFileTest, DamagedFilesGiveTheirStatusAndNeverMore) {
  using Pairs = std::vector<std::pair<int, std::string>>;
  const Pairs two = {{49, "0.5"}, {62, "1"}, {6, "BYLAYER"}, {49, "-0.5"}, {62, "2"}, {6, "BYLAYER"}};
  // Joins the lead pairs of a case with the shared good elements, so that what the head holds or
  // leaves out is the cause of a failure.
  auto with = [&](Pairs head, const Pairs& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  Pairs seventeen = {{2, "MANY"}, {71, "17"}};
  // Seventeen offsets without colour or linetype, both of which have defaults, so the number of
  // elements is what fails.
  for (int i = 0; i < 17; ++i) seventeen.push_back({49, std::to_string(i)});
  struct Case {
    const char* what;
    std::string text;
    Status result;
  };
  const Case cases[] = {
      {"a good record", record(with({{2, "GOOD"}, {71, "2"}}, two)), StatusEndOfList},
      {"no marker line", "2\nGOOD\n0\n", StatusBufferPastEnd},
      {"empty", "", StatusBufferPastEnd},
      {"cut after a code line", "MULTILINE_STYLE\n2\n", StatusBufferPastEnd},
      {"a malformed offset", record(with({{2, "BAD"}, {71, "2"}, {49, "0.5x"}}, two)), StatusInvalidInput},
      {"an exponent is no number of the file", record({{2, "BAD"}, {71, "1"}, {49, "1e5"}}), StatusInvalidInput},
      {"two points", record({{2, "BAD"}, {71, "1"}, {49, "1.2.3"}}), StatusInvalidInput},
      {"an angle of 5 degrees", record(with({{2, "STEEP"}, {51, "5"}, {71, "2"}}, two)), StatusInvalidInput},
      {"seventeen elements", record(seventeen), 50},
      {"71 says three, two follow", record(with({{2, "SHORT"}, {71, "3"}}, two)), 50},
      {"no name", record(with({{71, "2"}}, two)), 50},
      {"no elements", record({{2, "EMPTY"}}), 50},
      // A line longer than the buffer is an error of its own, not cut into two lines.
      {"a line longer than the buffer", record(with({{2, std::string(5000, 'N')}, {71, "2"}}, two)), StatusInvalidInput},
      {"a line of the longest length", record(with({{2, std::string(kStyleFileLineBuffer - 1, 'N')}, {71, "2"}}, two)),
       StatusEndOfList},
  };
  for (const Case& c : cases) {
    MultiLineStyleFacade* read = addedStyle();
    // Values unlike the defaults and unlike those in the cases, so that any setting overwritten by
    // a failed read is visible.
    ASSERT_EQ(read->setFirstAngle(1.0), StatusOk);
    ASSERT_EQ(read->setDescription("kept"), StatusOk);
    ASSERT_EQ(read->setFillColour(5), StatusOk);
    ASSERT_EQ(read->addElementById(nullptr, 7.0, 3, byBlock_), StatusOk);
    const std::string path = write("case.styles", c.text);
    EXPECT_EQ(read->styleImpl()->readFromFile(path.c_str()), c.result) << c.what;
    EXPECT_LE(read->elementCount(), 16) << c.what;
    // This also holds for the good records: they have no angle pair, so the angle set before
    // stays.
    EXPECT_NEAR(read->firstAngle(), 1.0, 1e-12) << c.what << ": a refused angle is kept";
    if (c.result != StatusEndOfList) {
      // A file that fails leaves the whole style as it was.
      EXPECT_EQ(take(read->name()), "") << c.what;
      EXPECT_EQ(take(read->description()), "kept") << c.what;
      EXPECT_EQ(read->fillColour(), 5) << c.what;
      EXPECT_EQ(table(read), (std::vector<std::pair<double, int>>{{7.0, 3}})) << c.what;
    } else {
      // In a good record the file's two elements replace the 7.0 element set above.
      EXPECT_EQ(read->elementCount(), 2) << c.what;
    }
    EXPECT_EQ(read->close(), StatusOk);
  }
  // A file that does not exist gives the same status as an empty one.
  EXPECT_EQ(addedStyle()->styleImpl()->readFromFile(tempPath("missing.styles").c_str()), StatusBufferPastEnd);
}

// Three elements in one file cover an element with its own colour and linetype, one with neither,
// and one with an unknown linetype.
TEST_F(MultiLineStyleFileTest, ElementsTakeTheirOwnColoursAndLinetypesOrTheDefaults) {
  const std::string path = write(
      "own.styles", record({{2, "OWN"}, {71, "3"}, {62, "7"}, {6, "BYBLOCK"}, {49, "1"}, {62, "3"}, {6, "BYBLOCK"},
                            {49, "0"}, {49, "-1"}, {6, "NO_SUCH_LINETYPE"}}));
  MultiLineStyleFacade* read = addedStyle();
  // The printed lines are shared between tests, so old ones are cleared before the sink starts to
  // collect.
  testing::printed_lines().clear();
  set_output_sink(testing::keep_printed_line);
  EXPECT_EQ(read->styleImpl()->readFromFile(path.c_str()), StatusEndOfList);
  // The sink is removed right after the read, so that later output is not collected.
  set_output_sink(nullptr);
  std::string said;
  for (const std::string& line : testing::printed_lines()) said += line;
  // A 62 before the first 49 is the fill colour; an element without 62 has colour 0.
  EXPECT_EQ(read->fillColour(), 7);
  // Colours do not carry over: the element at 0.0 has none of its own and takes 0, not the 3 of
  // the element before it.
  EXPECT_EQ(table(read), (std::vector<std::pair<double, int>>{{1.0, 3}, {0.0, 0}, {-1.0, 0}}));
  ObjectId linetype;
  ASSERT_EQ(read->getElementById(0, nullptr, nullptr, &linetype), StatusOk);
  EXPECT_EQ(linetype, byBlock_);
  // A linetype that is neither in the drawing nor loadable takes the first one, and says so.
  ASSERT_EQ(read->getElementById(2, nullptr, nullptr, &linetype), StatusOk);
  EXPECT_EQ(linetype, first_);
  EXPECT_NE(said.find("NO_SUCH_LINETYPE"), std::string::npos) << said;
  EXPECT_EQ(read->close(), StatusOk);
}

// Follows the path for a name the drawing does not know: the name goes to the loader, the loader
// answers an index, and id_of_table_index turns that index into the id the element keeps.
TEST_F(MultiLineStyleFileTest, ALinetypeTheDrawingLacksIsLoadedThroughTheInstalledLoader) {
  const std::string path =
      write("load.styles", record({{2, "LOADED"}, {71, "1"}, {49, "0"}, {6, "DASHED_FROM_FILE"}}));
  // Static, because the lambda captures nothing and has no other way to hand back the name it was
  // asked for.
  static std::string asked;
  asked.clear();
  // The loader adds the record and answers its index: here the table's first record stands for it.
  g_multi_line_style_services.load_linetype = [](const char* name) {
    asked = name;
    return 1;
  };
  g_multi_line_style_services.id_of_table_index = [](ObjectId* out, int index, int, DatabaseFacade*) -> Status {
    *out = index == 1 ? g_test_linetype : kNullId;
    // Any index but the loader's 1 fails, so a wrong one could not pass unnoticed.
    return index == 1 ? StatusOk : 24;
  };
  g_test_linetype = byBlock_;
  MultiLineStyleFacade* read = addedStyle();
  EXPECT_EQ(read->styleImpl()->readFromFile(path.c_str()), StatusEndOfList);
  EXPECT_EQ(asked, "DASHED_FROM_FILE");
  ObjectId linetype;
  ASSERT_EQ(read->getElementById(0, nullptr, nullptr, &linetype), StatusOk);
  // The id comes from the service's answer: index 1 was given the id of byBlock_.
  EXPECT_EQ(linetype, byBlock_);
  // The services are global, so they are put back before other tests read a style.
  reset_multi_line_style_services_state();
  EXPECT_EQ(read->close(), StatusOk);
}

TEST_F(MultiLineStyleFileTest, TheTextFormRoundTripsThroughFileStreamsOfTheFacade) {
  MultiLineStyleFacade* style = addedStyle();
  ASSERT_EQ(style->setName("duct"), StatusOk);
  ASSERT_EQ(style->setDescription("air duct"), StatusOk);
  ASSERT_EQ(style->setFillColour(3), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, 0.25, 1, first_), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, -0.25, 256, byLayer_), StatusOk);
  const std::string path = tempPath("duct.styles");
  FileStreamBase* out = open_file_stream(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(style->writeTo(nullptr, out), StatusOk);
  // Deleting the stream comes before the file is opened again, so that the reader finds the whole
  // text.
  delete_runtime_object(out);
  EXPECT_EQ(open_file_stream(tempPath("no/such/dir.styles").c_str(), "rb"), nullptr);

  MultiLineStyleFacade* read = addedStyle();
  FileStreamBase* in = open_file_stream(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(read->readFrom(nullptr, in), StatusEndOfList);
  delete_runtime_object(in);
  EXPECT_EQ(take(read->name()), "DUCT");
  EXPECT_EQ(take(read->description()), "air duct");
  EXPECT_EQ(read->fillColour(), 3);
  // The source is still open, so the two tables can be compared directly.
  EXPECT_EQ(table(read), table(style));
  // Written again, the file is the same.
  const std::string again = tempPath("again.styles");
  ASSERT_EQ(read->writeToFile(again.c_str()), StatusOk);
  // Compares the text byte for byte, which also covers the spacing and the number format that the
  // field checks cannot see.
  EXPECT_EQ(read_all(again), read_all(path));
  // Neither source, or both: a caller error.
  EXPECT_EQ(read->readFrom(nullptr, static_cast<FileStreamBase*>(nullptr)), StatusInvalidInput);
  // The caller error has raised reports; they are taken here so that they do not count against the
  // test.
  takeReports();
  EXPECT_EQ(style->close(), StatusOk);
  EXPECT_EQ(read->close(), StatusOk);
}

// The old text must survive a write that breaks off, so the target may not be emptied or
// overwritten before the new text is complete.
TEST_F(MultiLineStyleFileTest, AFailedWriteLeavesTheOldFileAsItWas) {
  MultiLineStyleFacade* style = addedStyle();
  ASSERT_EQ(style->setName("new"), StatusOk);
  ASSERT_EQ(style->addElementById(nullptr, 0.5, 1, byLayer_), StatusOk);
  const std::string path = write("kept.styles", "old styles\n");
  // Makes a write call fail as if the disk were full.
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  EXPECT_NE(style->styleImpl()->writeToFile(path.c_str()), StatusOk);
  // Cleared before the files are used again, because the second write has to succeed.
  set_file_call_fault(kFileCallAny, 0, 0);
  EXPECT_EQ(read_all(path), "old styles\n");
  ASSERT_EQ(style->styleImpl()->writeToFile(path.c_str()), StatusOk);
  // The marker line carries the style's name, upper-cased as the setter stored it.
  EXPECT_EQ(read_all(path).rfind("MULTILINE_STYLE NEW\n", 0), 0u);
  EXPECT_EQ(style->close(), StatusOk);
}

// Covers the forms that name a linetype by table index, first with the built-in lookup and then
// with services whose answers the test controls.
TEST_F(MultiLineStyleWithLinetypesTest, TableIndexFormsConvertThroughTheInstalledServices) {
  MultiLineStyleFacade* style = addedStyle();
  int index = -1;
  // Without the core's services the index is the record's place in the table.
  ASSERT_EQ(style->styleImpl()->addElement(&index, 0.5, 1, 0), StatusOk);
  ObjectId id;
  ASSERT_EQ(style->getElementById(0, nullptr, nullptr, &id), StatusOk);
  EXPECT_EQ(id, first_);
  // An index far outside the table fails and adds nothing.
  EXPECT_NE(style->styleImpl()->addElement(&index, 0.1, 1, 999), StatusOk);
  EXPECT_EQ(style->elementCount(), 1);
  // With them, their answers are taken and their failures returned unchanged.
  g_multi_line_style_services.id_of_table_index = [](ObjectId* out, int index, int code, DatabaseFacade*) -> Status {
    // Answers just for the linetype table and index 7, so a call with another table code would
    // fail the test.
    if (code != kStyleLinetypeTableCode || index != 7) return 24;
    *out = g_test_linetype;
    return StatusOk;
  };
  g_multi_line_style_services.table_index_of_object = [](int16_t* out, ObjectId id, int) -> Status {
    *out = id == g_test_linetype ? 7 : 1;
    return StatusOk;
  };
  g_test_linetype = byBlock_;
  // The service's own status, 24, must come back as it is and not be turned into another one.
  EXPECT_EQ(style->styleImpl()->addElement(&index, -0.5, 2, 3), 24);
  ASSERT_EQ(style->styleImpl()->addElement(&index, -0.5, 2, 7), StatusOk);
  int back = -1;
  ASSERT_EQ(style->styleImpl()->getElement(index, nullptr, nullptr, &back), StatusOk);
  // The way back goes through the second service, which answers 7 for the id that index 7 gave.
  EXPECT_EQ(back, 7);
  int at = 0;
  // The refused change leaves both elements in place, as the table check after it shows.
  EXPECT_EQ(style->styleImpl()->setElement(&at, 0.5, 1, 3), 24);
  EXPECT_EQ(table(style), (std::vector<std::pair<double, int>>{{0.5, 1}, {-0.5, 2}}));
  reset_multi_line_style_services_state();
  EXPECT_EQ(style->close(), StatusOk);
}

// The style cache lets go of its style when the style is opened for write or its database ends.
TEST_F(MultiLineStyleWithLinetypesTest, TheStyleCacheLetsGoOfItsStyleForWritesAndWithItsDatabase) {
  MultiLineStyleFacade* style = addedStyle();
  ASSERT_EQ(style->setName("held"), StatusOk);
  const ObjectId id = idOf(style);
  ASSERT_EQ(style->close(), StatusOk);
  // Opening through the cache makes it hold the style, which the next check confirms by id.
  ASSERT_NE(open_cached_style(id), nullptr);
  EXPECT_EQ(cached_style_id(), id);
  DbObjectFacade* writing = nullptr;
  ASSERT_EQ(open_object(&writing, id, 1, 0), StatusOk);
  // Opening for write has to empty the cache; otherwise the cache's hold on the style would stand
  // in the way of the writer.
  EXPECT_TRUE(cached_style_id().isNull());
  ASSERT_EQ(writing->close(), StatusOk);
  // Held again, so that the database now ends with the cache in use.
  ASSERT_NE(open_cached_style(id), nullptr);
  // The database goes with the style still held: the cache lets go first.
  delete_runtime_object(db_);
  db_ = nullptr;
  // An id left in the cache would refer to an object that went with its database.
  EXPECT_TRUE(cached_style_id().isNull());
  // Gives the fixture a live database again in place of the one deleted above.
  db_ = new_database_facade();
}

}  // namespace
}  // namespace tracery
