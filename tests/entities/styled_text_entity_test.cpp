#include "entities/styled_text_entity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/table_facade.h"
#include "entities/entity_classes.h"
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

ObjectId g_default_style;
ObjectId default_style() { return g_default_style; }

class StyledTextEntityTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
    ASSERT_EQ(database_impl_of(db_)->addDefaultDimensionStyle(), StatusOk);
    DbObjectFacade* styles = nullptr;
    ASSERT_EQ(database_impl_of(db_)->dimensionStyleTable(&styles, 0), StatusOk);
    ASSERT_EQ(table_impl_of(styles)->getIdByName("DEFAULT", &g_default_style, 0, 0), StatusOk);
    styles->close();
    g_styled_text_hooks.current_style = default_style;
  }
  void TearDown() override {
    reset_styled_text_state();
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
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
  EXPECT_EQ(text("A")->dimensionStyle(), g_default_style);
  RuntimeObject* made = g_styled_text_class_desc->create();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<StyledTextFacade*>(made), nullptr);
  delete_runtime_object(made);
}

TEST_F(StyledTextEntityTest, RowsAndBoxesOfTheText) {
  struct Case {
    const char* contents;
    int rows;
    int boxes_of_first;
  };
  const Case cases[] = {{"a%%vb%%vc", 1, 3}, {"a%%v %%vc", 1, 2}, {"one\ntwo%%vthree", 2, 1}, {"", 0, 0}};
  for (const Case& c : cases) {
    StyledTextImpl* t = text(c.contents);
    std::string row;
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
      free_group_value(&pair);
      pair = testing::text_pair(3, "NOWHERE");
    }
  testing::PairListReader in(input);
  StyledTextImpl* back = text("");
  back->setDimensionStyle(ObjectId());
  ASSERT_EQ(back->readTaggedBody(&in), StatusOk);
  EXPECT_EQ(back->dimensionStyle(), g_default_style);
  EXPECT_EQ(back->contents(), "a%%vb");
  EXPECT_EQ(back->location().y, 2.0);
  Collector again;
  ASSERT_EQ(back->writeTaggedBody(&again), StatusOk);
  std::string name;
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
  KindSerializer entity(kSerializerKindMemory);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  for (int32_t cut = entity.buffer().length(); cut < s.buffer().length(); cut += 5) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(s.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    StyledTextImpl* target = text("KEPT");
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
    EXPECT_EQ(target->contents(), "KEPT");
  }
}

}  // namespace
}  // namespace tracery
