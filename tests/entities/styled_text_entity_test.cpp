/*
 * Follows framed text from its string to its drawing: rows split at line breaks, boxes split at
 * "%%v", then filing, frame corners, intersections, grips, snaps and the listing. Three fixtures
 * build on one another: the first supplies a database and a default style, the second fixed
 * settings and a simple text measure, the third callbacks that record what is drawn. The
 * replacements are installed in globals, so each TearDown resets its own before calling the base.
 * The geometry tests share one set of sizes: height 2, gap 0.5, and characters as wide as the
 * height.
 */
#include "entities/styled_text_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "model/objects/block_record.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "entities/paragraph_layout.h"
#include "entities/text_entity.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_module.h"
#include "foundation/geometry_values.h"
#include "model/database/new_database_contents.h"
#include "platform/runtime_objects.h"
#include "store/typed_values.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/symbol_table.h"
#include "serialization/memory_serializer.h"
#include "serialization/serializer.h"
#include "store/class_descriptors.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// A memory serializer that answers with the kind the test chose, for code that asks the serializer
// what it is.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

class Collector : public testing::PairCollector {
 public:
  int fileEveryValue() const override { return 0; }
};

// Held at namespace level because the style hook is a free function and has no fixture to read it
// from. SetUp fills it anew for each test.
ObjectId g_default_style;
ObjectId default_style() { return g_default_style; }

class StyledTextEntityTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
    // The style must exist before it can be looked up by name, and its id must be known before the
    // hook that returns it is put in place below.
    ASSERT_EQ(database_impl_of(db_)->addDefaultDimensionStyle(), StatusOk);
    DbObjectFacade* styles = nullptr;
    ASSERT_EQ(database_impl_of(db_)->dimensionStyleTable(&styles, 0), StatusOk);
    ASSERT_EQ(table_impl_of(styles)->getIdByName("DEFAULT", &g_default_style, 0, 0), StatusOk);
    styles->close();
    g_styled_text_hooks.current_style = default_style;
  }
  void TearDown() override {
    // The hooks and the current database are cleared while the base fixture is still set up, so no
    // global refers to this test's objects once it has been torn down.
    reset_styled_text_state();
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // Makes a text that is in no database and returns its implementation; the facade stays on
  // loose_. The layer is set here so that the filing tests can write the text at once.
  StyledTextImpl* text(const char* contents) {
    auto* f = static_cast<StyledTextFacade*>(create_styled_text_facade());
    EXPECT_NE(f, nullptr);
    loose_.push_back(f);
    EXPECT_EQ(f->styledTextImpl()->setLayerByName("0"), StatusOk);
    EXPECT_EQ(f->styledTextImpl()->setContents(contents), StatusOk);
    return f->styledTextImpl();
  }
};

TEST_F(StyledTextEntityTest, ANewTextTakesTheCurrentStyleAndTheDescriptorMakesIt) {
  // The style is not passed in, so it can only have come through the current_style hook.
  EXPECT_EQ(text("A")->dimensionStyle(), g_default_style);
  RuntimeObject* made = g_styled_text_class_desc->create();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<StyledTextFacade*>(made), nullptr);
  // This one was not put on loose_, so the test deletes it itself.
  delete_runtime_object(made);
}

TEST_F(StyledTextEntityTest, RowsAndBoxesOfTheText) {
  struct Case {
    const char* contents;
    int rows;
    int boxes_of_first;
  };
  // The second case has a blank between two separators, which is not counted as a box: "a", " ",
  // "c" gives 2. The third counts the boxes of its first row, "one", and not those of the second.
  // Empty contents have no row at all.
  const Case cases[] = {{"a%%vb%%vc", 1, 3}, {"a%%v %%vc", 1, 2}, {"one\ntwo%%vthree", 2, 1}, {"", 0, 0}};
  for (const Case& c : cases) {
    StyledTextImpl* t = text(c.contents);
    std::string row;
    // rowText answers 0 for the first index past the last row, so the loop ends with the number of
    // rows.
    int rows = 0;
    while (t->rowText(rows, &row)) ++rows;
    EXPECT_EQ(rows, c.rows) << c.contents;
    EXPECT_EQ(t->boxCount(0), c.boxes_of_first) << c.contents;
  }
  std::string row;
  EXPECT_EQ(text("no separator")->rowText(1, &row), 0);
  // Percent codes other than the box code stay in the box.
  std::string box;
  size_t cursor = 0;
  // The separators stand at offsets 5 and 10. The "%%d" before the first is not a separator, and
  // neither are the single "%" signs. The result is 1 while a separator ended the box and 0 for
  // the last one, whose text is still delivered and leaves the cursor at the end, 15.
  const std::string line = "90%%d%%v%c%%vx%";
  EXPECT_EQ(next_box_text(line, &cursor, &box), 1);
  EXPECT_EQ(box, "90%%d");
  EXPECT_EQ(next_box_text(line, &cursor, &box), 1);
  EXPECT_EQ(box, "%c");
  EXPECT_EQ(next_box_text(line, &cursor, &box), 0);
  EXPECT_EQ(box, "x%");
  EXPECT_EQ(cursor, line.size());
}

TEST_F(StyledTextEntityTest, TwoRowsThatBeginAlikeShareASymbolBox) {
  // The first nine characters of both rows are compared. "123456789" matches itself, while
  // "12345678X" differs in the ninth. A single row has nothing to share with, and rows of four
  // characters are too short even when equal.
  EXPECT_EQ(text("123456789%%vA\n123456789%%vB")->sharesSymbol(), 1);
  EXPECT_EQ(text("123456789%%vA\n12345678X%%vB")->sharesSymbol(), 0);
  EXPECT_EQ(text("123456789%%vA")->sharesSymbol(), 0) << "one row";
  EXPECT_EQ(text("1234\n1234")->sharesSymbol(), 0) << "rows shorter than the symbol";
}

TEST_F(StyledTextEntityTest, AStyleNameTheTableLacksReadsAsTheCurrentStyleAndIsWrittenSo) {
  StyledTextImpl* t = text("a%%vb");
  t->setLocation(Point3d(1, 2, 0));
  Collector out;
  ASSERT_EQ(t->writeTaggedBody(&out), StatusOk);
  std::vector<TypedValue> input = out.readerInput();
  for (TypedValue& pair : input)
    if (pair.code == 3) {
      // The pair's old value is freed before the pair is overwritten, since the assignment would
      // lose the pointer to its string.
      free_group_value(&pair);
      pair = testing::text_pair(3, "NOWHERE");
    }
  testing::PairListReader in(input);
  StyledTextImpl* back = text("");
  // The new text already has the default style from the hook, so it is cleared first; otherwise
  // the check after the read would pass without the read setting anything.
  back->setDimensionStyle(ObjectId());
  ASSERT_EQ(back->readTaggedBody(&in), StatusOk);
  EXPECT_EQ(back->dimensionStyle(), g_default_style);
  EXPECT_EQ(back->contents(), "a%%vb");
  EXPECT_EQ(back->location().y, 2.0);
  Collector again;
  ASSERT_EQ(back->writeTaggedBody(&again), StatusOk);
  std::string name;
  // Written out again, the text names the style it really has, so the unknown name does not
  // survive a round trip.
  for (const TypedValue& pair : again.pairs)
    if (pair.code == 3 && pair.value.text) name = pair.value.text;
  EXPECT_EQ(name, "DEFAULT");
  // Another group code is passed over and reported in the result.
  std::vector<TypedValue> odd = out.readerInput();
  odd.push_back(testing::int_pair(70, 1));
  testing::PairListReader with_odd(odd);
  EXPECT_EQ(text("")->readTaggedBody(&with_odd), 50);
}

TEST_F(StyledTextEntityTest, BinaryImagesRoundTripAndCutOnesLeaveTheTarget) {
  StyledTextImpl* source = text("a%%vb\nc");
  source->setHeight(0.25);
  source->setGap(0.05);
  source->setLocation(Point3d(3, 4, 0));
  KindSerializer s(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
  s.seek(0, 0);
  StyledTextImpl* copy = text("");
  ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
  EXPECT_EQ(copy->contents(), "a%%vb\nc");
  EXPECT_EQ(copy->height(), 0.25);
  EXPECT_EQ(copy->gap(), 0.05);
  EXPECT_EQ(copy->location().x, 3.0);
  // The common entity part is written alone to learn its length. Cuts begin there, where the
  // common fields are whole and the text's own are missing, and go on in steps of 5 bytes up to
  // the full image.
  KindSerializer entity(kSerializerKindMemory);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  for (int32_t cut = entity.buffer().length(); cut < s.buffer().length(); cut += 5) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(s.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    // A fresh target for each cut, so that what an earlier failed read did cannot hide or cause a
    // change here.
    StyledTextImpl* target = text("KEPT");
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
    EXPECT_EQ(target->contents(), "KEPT");
  }
}


// A text measures as wide as its characters times the height.
int measure_by_characters(const char* text, ObjectId, double height, double, double, int, int, TextBox* box) {
  box->min_x = 0.0;
  // At height 2, "AB" measures 4 by 2 with its lower left corner at the origin.
  box->max_x = static_cast<double>(std::strlen(text)) * height;
  box->min_y = 0.0;
  box->max_y = height;
  return 0;
}

// Counts the calls and keeps the last style asked for, so that tests can tell when the settings
// were taken and for which style.
int g_settings_calls = 0;
ObjectId g_settings_style;
int give_settings(ObjectId style, StyledTextSettings* out) {
  ++g_settings_calls;
  g_settings_style = style;
  out->gap = 0.5;
  out->height = 2.0;
  out->text_style = 0;
  out->text_colour = 3;
  out->frame_colour = 5;
  // The overrides are a linked list of two nodes: an application name under 1001, then a 16-bit
  // value under 1070. The name is copied to the string heap with room for its closing zero. The
  // list is handed over through out->overrides and is not freed here.
  TypedValue* app = app_list_node_new(1001);
  app->value.text = static_cast<char*>(string_heap_alloc(std::strlen(kProgramAppName) + 1));
  std::strcpy(app->value.text, kProgramAppName);
  TypedValue* value = app_list_node_new(1070);
  value->value.int16 = 147;
  app->next = value;
  out->overrides = app;
  return 1;
}

class StyledTextFacadeTest : public StyledTextEntityTest {
 protected:
  void SetUp() override {
    // The base comes first because it sets up the database and the default style. The call count
    // is a global that outlives a test, so it starts again from 0.
    StyledTextEntityTest::SetUp();
    g_settings_calls = 0;
    g_text_entity_services.measure = measure_by_characters;
    g_styled_text_hooks.current_settings = give_settings;
  }
  void TearDown() override {
    reset_text_entity_services_state();
    StyledTextEntityTest::TearDown();
  }
  // A framed text added to the database through the four-argument constructor, open for write.
  StyledTextFacade* made(const char* contents, const Point3d& at, const Vector3d& direction) {
    // The facade is not put on loose_, because appendEntity below gives it to the database. It
    // comes back open, and the tests close it when they are done.
    auto* f = new (interface_alloc(sizeof(StyledTextFacade)))
        StyledTextFacade(contents, at, Vector3d(0, 0, 1), direction);
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    // The model space record is opened with mode 1, for writing, since appending changes it. The
    // table was needed only to find the record and is closed before the append.
    EXPECT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(space)->impl()->appendEntity(&id, f), StatusOk);
    space->close();
    return f;
  }
};

}  // namespace

TEST_F(StyledTextFacadeTest, ANullTextLeavesThePlainEntityBoundAndTheFramedOperationsRefused) {
  // With no contents the constructor binds the plain entity implementation: heldImpl is there
  // while styledTextImpl is null, and the settings hook is not asked.
  auto* f = new (interface_alloc(sizeof(StyledTextFacade)))
      StyledTextFacade(nullptr, Point3d(1, 2, 3), Vector3d(0, 0, 1), Vector3d(1, 0, 0));
  loose_.push_back(f);
  ASSERT_NE(f->heldImpl(), nullptr);
  EXPECT_EQ(f->styledTextImpl(), nullptr) << "not a framed text";
  EXPECT_EQ(g_settings_calls, 0);
  // The entity operations reach the plain implementation.
  EXPECT_EQ(f->entityImplForWrite()->setLayerByName("0"), StatusOk);
  EXPECT_EQ(f->setText("A"), StatusNullObject);
  // The point starts at (7, 7, 7) and must come back so: without a framed text, position returns
  // the pointer it was given and writes nothing to it.
  Point3d p(7, 7, 7);
  EXPECT_EQ(f->position(&p)->x, 7.0);
  Point3dArray corners;
  EXPECT_EQ(f->frameCorners(&corners), StatusNullObject);
  EXPECT_EQ(f->frameWidth(), 0.0);
  EXPECT_EQ(f->moduleOperation(), 0);
  EXPECT_EQ(f->moduleRoutine(2, {1, 2}), StatusNullObject);
}

TEST_F(StyledTextFacadeTest, TheFourArgumentConstructorTakesTheSettingsTextPositionAndOrientation) {
  StyledTextFacade* f = made("AB%%vC\nDEF", Point3d(1, 1, 0), Vector3d(0, 1, 0));
  StyledTextImpl* t = f->styledTextImpl();
  ASSERT_NE(t, nullptr);
  // One construction asks for the settings once, for the style that the current_style hook gave.
  EXPECT_EQ(g_settings_calls, 1);
  EXPECT_EQ(g_settings_style, g_default_style);
  EXPECT_EQ(t->contents(), "AB%%vC\nDEF");
  EXPECT_EQ(t->gap(), 0.5);
  EXPECT_EQ(t->height(), 2.0);
  EXPECT_EQ(t->textColour(), 3);
  EXPECT_EQ(t->frameColour(), 5);
  EXPECT_NE(t->extendedData(), nullptr) << "the overrides are kept as extended data";
  Point3d p;
  EXPECT_EQ(f->position(&p)->x, 1.0);
  Vector3d d, n;
  EXPECT_EQ(f->direction(&d)->y, 1.0);
  EXPECT_EQ(f->normal(&n)->z, 1.0);
  ObjectId style;
  EXPECT_EQ(*f->dimensionStyleId(&style), g_default_style);
  // A null style is accepted and read back as null; it is not replaced by the current one here.
  EXPECT_EQ(f->setDimensionStyleId(ObjectId()), StatusOk);
  EXPECT_TRUE(f->dimensionStyleId(&style)->isNull());
  f->close();
}

TEST_F(StyledTextFacadeTest, TheFrameIsTheWidestRowWideAndAllRowsHighAndLeavesFourCorners) {
  // Boxes "AB" and "C" are 4 and 2 wide, "DEF" 6; each box has 2 of gap on each side; rows are
  // 2 high with 2 above and below.
  StyledTextFacade* f = made("AB%%vC\nDEF", Point3d(1, 1, 0), Vector3d(1, 0, 0));
  Point3dArray corners;
  // Seven wrong corners are put in first, so a result of four shows that the array is replaced and
  // not added to.
  for (int i = 0; i < 7; ++i) corners.append(Point3d(99, 99, 99));
  ASSERT_EQ(f->frameCorners(&corners), StatusOk);
  ASSERT_EQ(corners.length(), 4);
  // Row 0 is (4 + 2) + (2 + 2) = 10 wide and row 1 is 6 + 2 = 8, so the frame runs from x = 1 to
  // 11. A row is 2 + 2 = 4 high, and half of the first row lies above the location: the top is at
  // 1 + 2 = 3 and two rows lead down to 3 - 8 = -5.
  const Point3d expected[4] = {Point3d(1, 3, 0), Point3d(11, 3, 0), Point3d(11, -5, 0), Point3d(1, -5, 0)};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(corners[i].x, expected[i].x, 1e-12);
    EXPECT_NEAR(corners[i].y, expected[i].y, 1e-12);
    EXPECT_NEAR(corners[i].z, expected[i].z, 1e-12);
  }
  EXPECT_DOUBLE_EQ(f->frameWidth(), corners[0].distanceTo(corners[1]));
  EXPECT_DOUBLE_EQ(f->frameWidth(), 10.0);
  EXPECT_DOUBLE_EQ(f->frameHeight(), 8.0);
  // Turned a quarter: the frame follows the direction, its rows going down across it.
  ASSERT_EQ(f->setNormalAndDirection(Vector3d(0, 0, 1), Vector3d(0, 1, 0)), StatusOk);
  // With the direction along +y and the normal along +z, up is -x. The top edge is therefore at x
  // = 1 - 2 = -1, the width of 10 runs from y = 1 to 11, and 8 of height lead to x = 7.
  ASSERT_EQ(f->frameCorners(&corners), StatusOk);
  EXPECT_NEAR(corners[0].x, -1.0, 1e-12);
  EXPECT_NEAR(corners[1].y, 11.0, 1e-12);
  EXPECT_NEAR(corners[2].x, 7.0, 1e-12);
  // A text of one empty row has a frame of no size at its location.
  ASSERT_EQ(f->setText(""), StatusOk);
  ASSERT_EQ(f->frameCorners(&corners), StatusOk);
  EXPECT_EQ(corners.length(), 4);
  EXPECT_EQ(f->frameWidth(), 0.0);
  EXPECT_EQ(corners[3].x, 1.0);
  f->close();
}

TEST_F(StyledTextFacadeTest, TheOuterFrameMeetsOtherEntitiesAlongItsFourEdges) {
  // The frame runs from (1, 3) to (11, -5), as in the frame test above.
  StyledTextFacade* f = made("AB%%vC\nDEF", Point3d(1, 1, 0), Vector3d(1, 0, 0));
  const StyledTextImpl* t = f->styledTextImpl();
  struct Case {
    const char* what;
    Point3d from, to;
    int kind;
    Status result;
    std::vector<double> xs;  // where the line is met, along y = 0 or the frame's top
  };
  // Kind 0 takes both as they are, 2 extends the line, and 3 extends the line and the frame's
  // edges. In the last case the line y = x meets the extended edges at the left x = 1, the right x
  // = 11, the top y = 3 and the bottom y = -5, hence four values. Meeting nothing is a status of
  // its own and not an empty success.
  const Case cases[] = {
      {"a line across both sides", Point3d(0, 0, 0), Point3d(20, 0, 0), 0, StatusOk, {1.0, 11.0}},
      {"a line inside the frame", Point3d(5, 0, 0), Point3d(6, 0, 0), 0, StatusOutOfRange151, {}},
      {"the same line extended", Point3d(5, 0, 0), Point3d(6, 0, 0), 2, StatusOk, {1.0, 11.0}},
      {"a line through one side", Point3d(5, 1, 0), Point3d(5, 9, 0), 0, StatusOk, {5.0}},
      {"a line far off", Point3d(30, 30, 0), Point3d(40, 40, 0), 0, StatusOutOfRange151, {}},
      {"the same extended both ways", Point3d(30, 30, 0), Point3d(40, 40, 0), 3, StatusOk, {-5.0, 1.0, 3.0, 11.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineFacade* line = new_line(c.from, c.to);
    ASSERT_NE(line, nullptr);
    ValueArray<Point3d> points;
    EXPECT_EQ(t->intersectWith(line, c.kind, &points, 0, 0), c.result);
    std::vector<double> xs;
    for (int i = 0; i < points.length(); ++i) xs.push_back(points[i].x);
    // The values are sorted because the order in which the four edges report their points is not
    // part of what is checked.
    std::sort(xs.begin(), xs.end());
    ASSERT_EQ(xs.size(), c.xs.size());
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.xs[i], 1e-9);
    delete_runtime_object(line);
  }
  // Seen along the normal, a line above the plane meets it too.
  LineFacade* above = new_line(Point3d(0, 0, 5), Point3d(20, 0, 5));
  // The line lies 5 above the frame's plane. Projected, it crosses both sides as the first case
  // did; in space the two do not touch.
  Plane3d plane;
  ValueArray<Point3d> points;
  EXPECT_EQ(t->intersectWithProjected(above, 0, plane, &points, 0, 0), StatusOk);
  EXPECT_EQ(points.length(), 2);
  EXPECT_EQ(t->intersectWith(above, 0, &points, 0, 0), StatusOutOfRange151) << "not in space";
  delete_runtime_object(above);
  EXPECT_STRNE(t->kindName(), "");
  f->close();
}

TEST_F(StyledTextFacadeTest, TheModuleOperationHandsTheTextToTheModuleAndAnswersItsWord) {
  StyledTextFacade* f = made("A", Point3d(), Vector3d(1, 0, 0));
  // Asked twice, the module is called twice: its answer is not remembered. What it receives is the
  // facade, not the implementation.
  EXPECT_EQ(f->moduleOperation(), kStyledTextModuleWord);
  EXPECT_EQ(f->moduleOperation(), kStyledTextModuleWord);
  EXPECT_EQ(g_counting_styled_text_module.calls(), 2);
  EXPECT_EQ(g_counting_styled_text_module.last(), f);
  f->close();
}

// Answers with 70 plus the routine's number, so a result shows both that this module was reached
// and which routine was asked for.
class SevenModule : public StyledTextModule {
 public:
  int update(DbObjectFacade*) override { return 0; }
  int routine(int number, DbObjectFacade*, const intptr_t*, int) override { return 70 + number; }
};

TEST_F(StyledTextFacadeTest, TheModulesFurtherRoutinesGetWhatEachPassesAndAnswerUnchanged) {
  StyledTextFacade* f = made("A", Point3d(), Vector3d(1, 0, 0));
  const StyledTextImpl* t = f->styledTextImpl();
  struct Case {
    int number;
    std::initializer_list<intptr_t> args;
    bool entity;
  };
  // The routines differ in how many arguments they need and in whether the entity goes along: 3
  // and 5 pass the facade, 2 and 4 pass null.
  const Case cases[] = {{2, {1, 2}, false}, {3, {1, 2, 3, 4, 5}, true}, {4, {1, 2, 3, 4}, false}, {5, {1, 2, 3, 4}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(t->moduleRoutine(c.number, c.args), StatusNotImplemented) << "the stand-in has none";
    EXPECT_EQ(g_counting_styled_text_module.lastRoutine(), c.number);
    EXPECT_EQ(g_counting_styled_text_module.lastRoutineEntity(), c.entity ? f : nullptr);
    EXPECT_EQ(g_counting_styled_text_module.lastArguments(), std::vector<intptr_t>(c.args));
  }
  SevenModule seven;
  g_styled_text_module = &seven;
  EXPECT_EQ(t->moduleRoutine(3, {1, 2, 3, 4, 5}), 73) << "the module's word unchanged";
  EXPECT_EQ(f->moduleRoutine(4, {1, 2, 3, 4}), 74) << "through the facade";
  // The module above is a local object, so the global must point back at the counting one before
  // this test ends.
  g_styled_text_module = &g_counting_styled_text_module;
  const int calls = g_counting_styled_text_module.calls();
  // Earlier reports are dropped, so that the two counted below come from the wrong argument count
  // and the unknown routine number.
  takeReports();
  EXPECT_EQ(t->moduleRoutine(3, {1, 2}), StatusInvalidInput) << "a wrong count";
  EXPECT_EQ(t->moduleRoutine(9, {}), StatusInvalidInput) << "no such routine";
  expectReports(ReportKind::Assertion, 2);
  EXPECT_EQ(g_counting_styled_text_module.calls(), calls) << "nothing handed over";
  f->close();
}

TEST_F(StyledTextFacadeTest, TakingTheSettingsWithoutTheHookChangesNothing) {
  StyledTextFacade* f = made("A", Point3d(), Vector3d(1, 0, 0));
  g_styled_text_hooks.current_settings = nullptr;
  // A gap of 4 differs from the 0.5 that give_settings would supply, so settings taken by some
  // other way would be noticed.
  f->styledTextImpl()->setGap(4.0);
  EXPECT_EQ(f->takeCurrentDimensionSettings(), StatusOk);
  EXPECT_EQ(f->styledTextImpl()->gap(), 4.0);
  f->close();
}

namespace {

// Every character as wide as the height, as measure_by_characters measures the boxes.
int square_pitch(const char* text, int length, const TextRunState& state, int, int, double* width, double* height,
                 TextBox* box) {
  (void)text;
  *width = state.height * length;
  *height = length ? state.height : 0.0;
  *box = TextBox{0.0, *width, 0.0, *height};
  return 1;
}

// One recorded stroke, with the colour that was in force when it was drawn.
struct DrawnLine {
  Point3d from, to;
  int16_t colour;
};
struct DrawnText {
  Point3d at;
  std::string text;
  int16_t colour;
};
std::vector<DrawnLine> g_drawn_lines;
std::vector<DrawnText> g_drawn_texts;
// The colour callback sets this and the line and text callbacks copy it, so the records depend on
// the colour being set before the drawing it is for. A value of -1 means that none has been set.
int16_t g_drawn_colour = -1;
void draw_colour(int16_t colour) { g_drawn_colour = colour; }
void draw_line(const Point3& a, const Point3& b, const Vector3&) {
  g_drawn_lines.push_back({Point3d::fromPoint3(a), Point3d::fromPoint3(b), g_drawn_colour});
}
void draw_text(const Point3& at, const Vector3&, const Vector3&, const char* text, int length, const DrawTextFormat&) {
  // The text is taken by its length, because a box or symbol is a piece of a longer row and need
  // not end with a zero where the piece ends.
  g_drawn_texts.push_back({Point3d::fromPoint3(at), std::string(text, static_cast<size_t>(length)), g_drawn_colour});
}

// Compares x and y and leaves z out; the drawings here lie in a plane of constant z.
bool same_point(const Point3d& p, double x, double y) { return std::fabs(p.x - x) < 1e-9 && std::fabs(p.y - y) < 1e-9; }
// The drawn line between the two points (either way round); null when none.
const DrawnLine* drawn_between(double x1, double y1, double x2, double y2) {
  // A side may be drawn from either end, so both directions are accepted. The first match is
  // returned, and the pointer is good until the list of lines changes.
  for (const DrawnLine& l : g_drawn_lines)
    if ((same_point(l.from, x1, y1) && same_point(l.to, x2, y2)) ||
        (same_point(l.from, x2, y2) && same_point(l.to, x1, y1)))
      return &l;
  return nullptr;
}

int g_reports = 0;
ObjectId g_reported_style;
void record_report(ObjectId style, const DbObjectFacade*) {
  ++g_reports;
  g_reported_style = style;
  // The printed line serves as a marker: the listing test finds it in the output to see where the
  // report falls.
  print_message("style report\n");
}

class FramedTextDrawingTest : public StyledTextFacadeTest {
 protected:
  void SetUp() override {
    StyledTextFacadeTest::SetUp();
    // The drawn runs must measure as the boxes do, or the text positions would not fit the frames.
    // The recordings below are globals and are emptied so that a test sees its own drawing.
    g_paragraph_run_measurer = square_pitch;
    g_drawn_lines.clear();
    g_drawn_texts.clear();
    g_drawn_colour = -1;
  }
  void TearDown() override {
    reset_paragraph_layout_state();
    StyledTextFacadeTest::TearDown();
  }
  DrawContext recording() const {
    // The context starts zeroed and gets just the three callbacks these drawings are recorded
    // through.
    DrawContext context{};
    context.line = draw_line;
    context.colour = draw_colour;
    context.text = draw_text;
    return context;
  }
};

}  // namespace

// Height 2 and gap 0.5 (give_settings): a box is its text 2 a character wide with 1 on each
// side, a row 4 high, the first row's top 2 above the location.
TEST_F(FramedTextDrawingTest, RowsDrawTheirBoxTextsSeparatorsAndFramesInTheirColours) {
  StyledTextFacade* f = made("AB%%vC\nDEF", Point3d(1, 1, 0), Vector3d(1, 0, 0));
  StyledTextImpl* t = f->styledTextImpl();
  EXPECT_EQ(t->drawGeometry(recording()), 1);
  ASSERT_EQ(g_drawn_lines.size(), 9u) << "two frames of four sides and one separator";
  struct Edge {
    double x1, y1, x2, y2;
    const char* what;
  };
  // From the left edge at 1, the box of "AB" is 4 + 2 = 6 wide, which puts the separator at 7, and
  // the box of "C" ends at 7 + 4 = 11. Row 1 ends at 1 + 8 = 9. The heights step by 4 from 3 to -1
  // and -5.
  const Edge edges[] = {{7, 3, 7, -1, "the separator after AB"}, {1, 3, 11, 3, "row 0's top"},
                        {11, 3, 11, -1, "row 0's right side"},    {1, -1, 11, -1, "row 0's bottom"},
                        {1, 3, 1, -1, "row 0's left side"},      {1, -1, 9, -1, "row 1's top"},
                        {9, -1, 9, -5, "row 1's right side"},    {1, -5, 9, -5, "row 1's bottom"}};
  for (const Edge& e : edges) {
    const DrawnLine* l = drawn_between(e.x1, e.y1, e.x2, e.y2);
    ASSERT_NE(l, nullptr) << e.what;
    EXPECT_EQ(l->colour, 5) << e.what << " in the frame colour";
  }
  ASSERT_EQ(g_drawn_texts.size(), 3u);
  // Text starts one gap inside its box: 1 + 1 = 2 for "AB" and "DEF", 7 + 1 = 8 for "C". The
  // middle of row 0 is 3 - 2 = 1 and that of row 1 is -1 - 2 = -3.
  const struct {
    const char* text;
    double x, middle_y;
  } texts[] = {{"AB", 2, 1}, {"C", 8, 1}, {"DEF", 2, -3}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(texts[i].text);
    EXPECT_EQ(g_drawn_texts[i].text, texts[i].text);
    EXPECT_NEAR(g_drawn_texts[i].at.x, texts[i].x, 1e-9) << "one gap inside the box";
    // The allowance is half the text height, so the anchor may be anywhere from the bottom to the
    // top of text centred in its row.
    EXPECT_NEAR(g_drawn_texts[i].at.y, texts[i].middle_y, 1.0 + 1e-9) << "about the middle of its row";
    EXPECT_EQ(g_drawn_texts[i].colour, 3) << "in the text colour";
  }
  // Colours of 0 are the entity's own.
  ASSERT_EQ(t->setColourIndex(6), StatusOk);
  t->setTextColour(0);
  t->setFrameColour(0);
  // The recordings grow from one drawing to the next, so they are emptied before the text is drawn
  // again.
  g_drawn_lines.clear();
  g_drawn_texts.clear();
  t->drawGeometry(recording());
  // Checked first, because the loop over an empty list would pass without comparing anything.
  ASSERT_FALSE(g_drawn_lines.empty());
  for (const DrawnLine& l : g_drawn_lines) EXPECT_EQ(l.colour, 6);
  ASSERT_FALSE(g_drawn_texts.empty());
  for (const DrawnText& d : g_drawn_texts) EXPECT_EQ(d.colour, 6);
  // An empty text draws nothing.
  g_drawn_lines.clear();
  g_drawn_texts.clear();
  ASSERT_EQ(t->setContents(""), StatusOk);
  // The result is 1 as for a text with rows: having nothing to draw is not a failure.
  EXPECT_EQ(t->drawGeometry(recording()), 1);
  EXPECT_TRUE(g_drawn_lines.empty());
  EXPECT_TRUE(g_drawn_texts.empty());
  f->close();
}

TEST_F(FramedTextDrawingTest, TwoRowsSharingTheirFirstNineCharactersDrawOneSymbolBox) {
  // Both rows begin with "ABCDEFGHI". What remains is "x" and "y" in row 0 and "z" in row 1, and
  // those remainders are the ordinary boxes.
  StyledTextFacade* f = made("ABCDEFGHIx%%vy\nABCDEFGHIz", Point3d(0, 0, 0), Vector3d(1, 0, 0));
  StyledTextImpl* t = f->styledTextImpl();
  t->drawGeometry(recording());
  std::vector<std::string> drawn;
  for (const DrawnText& d : g_drawn_texts) drawn.push_back(d.text);
  ASSERT_EQ(drawn, (std::vector<std::string>{"ABCDEFGHI", "x", "y", "z"})) << "the symbol once";
  // The symbol box is 9 x 2 + 2 = 20 wide and spans both rows (8 high); the rows start after it.
  EXPECT_NE(drawn_between(0, 2, 20, 2), nullptr) << "the symbol box's top";
  // The right side goes from 2 down to -6, the height of two rows, in one line and not one for
  // each row.
  EXPECT_NE(drawn_between(20, 2, 20, -6), nullptr) << "its right side across both rows";
  EXPECT_NE(drawn_between(0, -6, 20, -6), nullptr) << "its bottom under row 1";
  // The remaining boxes hold one character and are 2 + 2 = 4 wide, so row 0 goes on from 20 to 24
  // and 28, while row 1 stops at 24.
  EXPECT_NE(drawn_between(20, 2, 28, 2), nullptr) << "row 0's boxes after it";
  EXPECT_NE(drawn_between(24, 2, 24, -2), nullptr) << "the separator between x and y";
  EXPECT_NE(drawn_between(20, -2, 24, -2), nullptr) << "row 1's box after it";
  EXPECT_NEAR(g_drawn_texts[1].at.x, 21.0, 1e-9);
  EXPECT_NEAR(g_drawn_texts[3].at.x, 21.0, 1e-9) << "row 1's box also starts after the symbol";
  // A row's width includes the shared symbol: 20 + 4 + 4 = 28 and 20 + 4 = 24.
  EXPECT_DOUBLE_EQ(t->rowWidth(0), 28.0);
  EXPECT_DOUBLE_EQ(t->rowWidth(1), 24.0);
  f->close();
}

TEST_F(FramedTextDrawingTest, GripsAreTheLocationAndEachRowsCornersAndSnapsTakeTheNearerEnd) {
  StyledTextFacade* f = made("AB%%vC\nDEF", Point3d(1, 1, 0), Vector3d(1, 0, 0));
  StyledTextImpl* t = f->styledTextImpl();
  ValueArray<Point3d> grips;
  ASSERT_EQ(t->gripPoints(&grips, nullptr, nullptr), StatusOk);
  // The location comes first, then four corners for each row, going from the top left to the right
  // and around. The rows touch, so (1, -1) appears twice, as row 0's last corner and row 1's
  // first; it is not merged.
  const double expected[9][2] = {{1, 1},  {1, 3},  {11, 3}, {11, -1}, {1, -1},
                                 {1, -1}, {9, -1}, {9, -5}, {1, -5}};
  ASSERT_EQ(grips.length(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(same_point(grips[i], expected[i][0], expected[i][1])) << i;
  const Matrix3d view;
  struct Case {
    int mode;
    Point3d pick;
    Status result;
    double x, y;
  };
  // Mode 1 finds the nearest edge and gives the end of it nearer the pick; mode 7 gives the
  // location wherever the pick is. For (6, 3.2) both ends are 5 away along x, and the second end
  // wins. For (9.5, -4) the side at x = 9 is 0.5 away, and its end at -5 is nearer than the one at
  // -1. Modes 2 and 8 are refused.
  const Case cases[] = {
      {1, Point3d(10, 2.5, 0), StatusOk, 11, 3},    // nearest the top edge, nearer its right end
      {1, Point3d(6, 3.2, 0), StatusOk, 11, 3},     // both ends of the top edge as near: the second
      {1, Point3d(9.5, -4, 0), StatusOk, 9, -5},    // row 1's right side
      {7, Point3d(50, 50, 0), StatusOk, 1, 1},      // the location
      {2, Point3d(6, 3, 0), StatusInvalidInput, 0, 0},
      {8, Point3d(6, 3, 0), StatusInvalidInput, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ValueArray<Point3d> out;
    EXPECT_EQ(t->snapPoints(c.mode, c.pick, Point3d(), view, &out), c.result);
    if (c.result != StatusOk) {
      // A refused mode must add nothing to the output.
      EXPECT_EQ(out.length(), 0);
      continue;
    }
    ASSERT_EQ(out.length(), 1);
    EXPECT_TRUE(same_point(out[0], c.x, c.y)) << out[0].x << "," << out[0].y;
  }
  // Moving grips announces the change and moves nothing.
  ValueArray<int> indices;
  // Index 0 is the location grip, the one that would be expected to shift the text. The call
  // succeeds, yet the location stays at (1, 1).
  indices.append(0);
  EXPECT_EQ(t->moveGripPoints(&indices, Vector3d(5, 5, 0)), StatusOk);
  EXPECT_TRUE(same_point(t->location(), 1, 1));
  f->close();
}

TEST(FramedTextClosestSegment, TheNearestSegmentTheEarlierOnATieAndNoneWithFewerThanTwoPoints) {
  // The first point is repeated at the end because the points are taken as an open chain: five
  // points make four segments, and segment i runs from point i to point i + 1.
  const Point3d square[5] = {Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 4, 0), Point3d(0, 4, 0),
                             Point3d(0, 0, 0)};
  int segment = -1;
  Point3d nearest;
  ASSERT_EQ(closest_segment(square, 5, Point3d(5, 2, 0), &segment, &nearest), 1);
  EXPECT_EQ(segment, 1);
  EXPECT_TRUE(same_point(nearest, 4, 2));
  // The centre is 2 away from all four sides, so the result shows that a later segment has to be
  // strictly nearer to replace an earlier one.
  ASSERT_EQ(closest_segment(square, 5, Point3d(2, 2, 0), &segment, &nearest), 1);
  EXPECT_EQ(segment, 0) << "all four as near: the first";
  EXPECT_TRUE(same_point(nearest, 2, 0));
  // Set to -1 again so that the last check shows the output left untouched when one point makes no
  // segment.
  segment = -1;
  EXPECT_EQ(closest_segment(square, 1, Point3d(2, 2, 0), &segment, &nearest), 0);
  EXPECT_EQ(segment, -1);
}

TEST_F(FramedTextDrawingTest, TheListingGivesLocationTextAndTheStyleReport) {
  // Both the listing and the closing text looked up below come from the message tables, so these
  // must be loaded first.
  loadMessages();
  g_styled_text_hooks.report_style = record_report;
  g_reports = 0;
  StyledTextFacade* f = made("AB%%vC", Point3d(1, 2, 3), Vector3d(1, 0, 0));
  // Emptied after the text is made, so that what is kept comes from the listing alone.
  testing::printed_lines().clear();
  const OutputSink kept = set_output_sink(testing::keep_printed_line);
  f->styledTextImpl()->list();
  // The old sink goes back before the first check, because a failed ASSERT leaves the test at once
  // and would leave the sink replaced.
  set_output_sink(kept);
  std::string all;
  // The lines are joined, so positions in one string give the order of the parts: location,
  // contents, style report, closing message.
  for (const std::string& line : testing::printed_lines()) all += line;
  const size_t location = all.find("X=1");
  const size_t text_at = all.find("AB%%vC");
  const size_t report = all.find("style report");
  const size_t end = all.find(lookup_message(659, 11));
  ASSERT_NE(location, std::string::npos) << all;
  EXPECT_NE(all.find("Z=3"), std::string::npos) << all;
  ASSERT_NE(text_at, std::string::npos) << all;
  ASSERT_NE(report, std::string::npos) << all;
  ASSERT_NE(end, std::string::npos) << all;
  EXPECT_LT(location, text_at);
  EXPECT_LT(text_at, report);
  EXPECT_LT(report, end);
  EXPECT_EQ(g_reports, 1);
  EXPECT_EQ(g_reported_style, g_default_style) << "the text's own style is reported";
  f->close();
}

TEST_F(StyledTextFacadeTest, ATaggedReadTakesTheStyleValuesAgainAtTheClose) {
  StyledTextFacade* f = made("A", Point3d(), Vector3d(1, 0, 0));
  ObjectId id;
  // The id is taken while the text is open; after the close it is the way to reach the text again.
  f->objectId(&id);
  ASSERT_EQ(f->styledTextImpl()->setLayerByName("0"), StatusOk);
  Collector out;
  ASSERT_EQ(f->styledTextImpl()->writeTaggedBody(&out), StatusOk);
  // The gap becomes 9 after the pairs were collected, while the settings hook gives 0.5, so the
  // two sources cannot be confused in the checks below.
  f->styledTextImpl()->setGap(9.0);
  f->close();
  const int before = g_settings_calls;
  // Opens the same object for writing. The pointer is good until the next close, which is why f is
  // assigned again after each one.
  auto reopen = [&]() {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 1, 0), StatusOk);
    return static_cast<StyledTextFacade*>(object);
  };
  // A close without a tagged read leaves the fields.
  reopen()->close();
  EXPECT_EQ(g_settings_calls, before);
  f = reopen();
  std::vector<TypedValue> input = out.readerInput();
  testing::PairListReader in(input);
  // The read itself leaves the gap at 9 and asks for no settings. The close that follows asks once
  // and takes the style's values, so code that needs them has to close and reopen the text first.
  ASSERT_EQ(f->styledTextImpl()->readTaggedBody(&in), StatusOk);
  EXPECT_EQ(f->styledTextImpl()->gap(), 9.0) << "not before the close";
  f->close();
  EXPECT_EQ(g_settings_calls, before + 1);
  f = reopen();
  EXPECT_EQ(f->styledTextImpl()->gap(), 0.5) << "the style's gap";
  f->close();
  // The closes without a new tagged read, before and after, add no call: one read leads to one
  // taking of the settings.
  EXPECT_EQ(g_settings_calls, before + 1) << "only once";
}

}  // namespace tracery
