// The dimensioning variables of a dimension-style record through its facade: every kind of
// variable reaches the variable of its group code, writes need an open for write, texts and
// colours are copies, and the text style must be of the same database.
#include "api/table_record_facade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "api/facade.h"
#include "model/objects/table_record.h"
#include "model/values/colour_value.h"
#include "model/values/dimension_variables.h"
#include "store/interface_strings.h"
#include "support/database_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// The fixture supplies the database db_ that the records are added to. Tests close their record
// themselves, since newStyle hands it over open for write.
class DimensionStyleRecordFacadeTest : public testing::DatabaseTest {
 protected:
  DimensionStyleRecordFacadeTest() : DatabaseTest({.capturePrints = true}) {}

  // A style record added to the database, left open for write.
  DimensionStyleRecordFacade* newStyle(ObjectId* id) {
    auto* style = new (interface_alloc(sizeof(DimensionStyleRecordFacade))) DimensionStyleRecordFacade;
    // EXPECT is used here since the ASSERT macros return without a value and cannot stand in a
    // function that returns a pointer.
    EXPECT_NE(style->impl(), nullptr);
    EXPECT_EQ(db_->addObject(id, style), StatusOk);
    return style;
  }
};

TEST_F(DimensionStyleRecordFacadeTest, EachKindOfVariableReachesItsGroup) {
  ObjectId id;
  DimensionStyleRecordFacade* style = newStyle(&id);
  // A reference into the implementation, so each setter's result can be read by group code without
  // passing through the facade's getters.
  const DimensionVariables& stored = style->impl()->variables;

  EXPECT_EQ(style->setArrowSize(0.25), StatusOk);
  EXPECT_EQ(style->arrowSize(), 0.25);
  EXPECT_EQ(stored.real(41), 0.25);
  EXPECT_EQ(style->setTextGap(-0.5), StatusOk);
  EXPECT_EQ(stored.real(147), -0.5);

  EXPECT_EQ(style->setToleranceEnabled(1), StatusOk);
  EXPECT_EQ(style->toleranceEnabled(), 1);
  EXPECT_EQ(stored.integer(71), 1);
  EXPECT_EQ(style->setUserPositionedText(1), StatusOk);
  EXPECT_EQ(stored.integer(288), 1);

  // A signed 8-bit variable keeps the low byte.
  EXPECT_EQ(style->setFitMode(static_cast<int8_t>(200)), StatusOk);
  // The byte 200 reads back as 200 - 256 = -56 through the signed getter, while the variable
  // itself holds 200. A stored value is therefore not always equal to what the getter gives.
  EXPECT_EQ(style->fitMode(), -56);
  EXPECT_EQ(stored.integer(287), 200);
  EXPECT_EQ(style->setTextAboveLine(1), StatusOk);
  EXPECT_EQ(stored.integer(77), 1);

  EXPECT_EQ(style->setUnitFormat(-3), StatusOk);
  EXPECT_EQ(style->unitFormat(), -3);
  // Unlike the 8-bit variable above, this one keeps its sign in the store: -3 stays -3.
  EXPECT_EQ(stored.integer(270), -3);
  EXPECT_EQ(style->setAlternateToleranceDecimalPlaces(6), StatusOk);
  EXPECT_EQ(stored.integer(274), 6);
  EXPECT_EQ(style->close(), StatusOk);
}

TEST_F(DimensionStyleRecordFacadeTest, SettersOnARecordOpenForReadStoreNothing) {
  ObjectId id;
  DimensionStyleRecordFacade* style = newStyle(&id);
  // These values are set while the new record is still open for write; they are what the refused
  // setters below must not disturb.
  ASSERT_EQ(style->setTextHeight(2.5), StatusOk);
  ASSERT_EQ(style->setArrowBlock("DOT"), StatusOk);
  ASSERT_EQ(style->close(), StatusOk);

  DbObjectFacade* opened = nullptr;
  ASSERT_EQ(open_object(&opened, id, 0, 0), StatusOk);
  auto* read = dynamic_cast<DimensionStyleRecordFacade*>(opened);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->setTextHeight(9.0), StatusNotWriteEnabled);
  EXPECT_EQ(read->setFitMode(1), StatusNotWriteEnabled);
  EXPECT_EQ(read->setArrowBlock("OPEN"), StatusNotWriteEnabled);
  ColorValue red;
  ASSERT_EQ(red.setColourIndex(1), StatusOk);
  EXPECT_EQ(read->setTextColour(red), StatusNotWriteEnabled);
  // One report for each refused setter: text height, fit mode, arrow block and text colour.
  // Setting the index of the free-standing red value is no record change and adds none.
  expectReports(ReportKind::CallResult, 4);
  EXPECT_EQ(read->textHeight(), 2.5);
  char* block = nullptr;
  ASSERT_EQ(read->arrowBlock(&block), StatusOk);
  EXPECT_STREQ(block, "DOT");
  free_interface_string(&block);
  ColorValue colour;
  // The record's initial colour is not fixed by this test, so it only checks that the refused
  // index 1 did not arrive.
  EXPECT_NE(read->textColour(&colour)->colourIndex(), 1);
  EXPECT_EQ(read->close(), StatusOk);
}

TEST_F(DimensionStyleRecordFacadeTest, TextsAreCopiesAndANullTextEmptiesTheVariable) {
  ObjectId id;
  DimensionStyleRecordFacade* style = newStyle(&id);
  ASSERT_EQ(style->setTextPostfix("<> mm"), StatusOk);
  char* postfix = nullptr;
  ASSERT_EQ(style->textPostfix(&postfix), StatusOk);
  ASSERT_NE(postfix, nullptr);
  EXPECT_STREQ(postfix, "<> mm");
  EXPECT_NE(postfix, style->impl()->variables.text(3));  // the caller's own copy
  free_interface_string(&postfix);

  ASSERT_EQ(style->setArrowBlock("ARCHTICK"), StatusOk);
  ASSERT_EQ(style->setArrowBlock(nullptr), StatusOk);
  // A non-null start value that is never followed: the null checked below must then have been
  // written by the getter.
  char* block = reinterpret_cast<char*>(style);
  EXPECT_EQ(style->arrowBlock(&block), StatusOk);
  // An emptied variable gives a null pointer and not an empty string, so there is nothing to free
  // here.
  EXPECT_EQ(block, nullptr);
  // A text longer than the variable's room is refused and the text kept.
  ASSERT_EQ(style->setFirstArrowBlock("DOT"), StatusOk);
  const std::string long_name(300, 'A');
  EXPECT_EQ(style->setFirstArrowBlock(long_name.c_str()), StatusValueOutOfRange);
  ASSERT_EQ(style->firstArrowBlock(&block), StatusOk);
  EXPECT_STREQ(block, "DOT");
  free_interface_string(&block);
  EXPECT_EQ(style->close(), StatusOk);
}

TEST_F(DimensionStyleRecordFacadeTest, AStoredColourIsAnIndependentCopy) {
  ObjectId id;
  DimensionStyleRecordFacade* style = newStyle(&id);
  ColorValue mine;
  ColourObject* object = new_runtime_object<ColourObject>(int16_t{42});
  ASSERT_NE(object, nullptr);
  // The colour now refers to a separate object instead of holding a plain index. Copying the raw
  // word alone would make both colours share that object, which is the case this test excludes.
  mine.setRawWord(reinterpret_cast<uintptr_t>(object));
  ASSERT_EQ(style->setDimensionLineColour(mine), StatusOk);
  const ColorValue* stored = style->impl()->variables.colourValue(176);
  ASSERT_NE(stored->ownedObject(), nullptr);
  EXPECT_NE(stored->ownedObject(), mine.ownedObject());
  // Changing the caller's colour after the set must not reach the record: it still reads 42, not
  // 7.
  ASSERT_EQ(mine.setColourIndex(7), StatusOk);
  ColorValue read;
  EXPECT_EQ(style->dimensionLineColour(&read)->colourIndex(), 42);
  // The getter copies as well, so the caller's colour and the record's never point to the same
  // object.
  EXPECT_NE(read.ownedObject(), stored->ownedObject());
  // The other two colours stay as they were.
  ColorValue other;
  EXPECT_EQ(style->extensionLineColour(&other)->colourIndex(), style->impl()->variables.colour(177));
  EXPECT_EQ(style->close(), StatusOk);
}

// Two text styles are made, one in a second database and one in db_, and both are closed before
// their ids are used. The check depends on the database an id belongs to, as both records are of
// the same class.
TEST_F(DimensionStyleRecordFacadeTest, TheTextStyleMustBeOfTheSameDatabase) {
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  auto* foreign = new (interface_alloc(sizeof(TextStyleRecordFacade))) TextStyleRecordFacade;
  ObjectId foreign_id;
  ASSERT_EQ(other->addObject(&foreign_id, foreign), StatusOk);
  ASSERT_EQ(foreign->close(), StatusOk);
  auto* own = new (interface_alloc(sizeof(TextStyleRecordFacade))) TextStyleRecordFacade;
  ObjectId own_id;
  ASSERT_EQ(db_->addObject(&own_id, own), StatusOk);
  ASSERT_EQ(own->close(), StatusOk);

  ObjectId id;
  DimensionStyleRecordFacade* style = newStyle(&id);
  ObjectId read;
  EXPECT_EQ(style->setTextStyleId(foreign_id), StatusWrongDatabase);
  // The refusal leaves the variable null; nothing of the foreign id is kept.
  EXPECT_TRUE(style->textStyleId(&read)->isNull());
  EXPECT_EQ(style->setTextStyleId(own_id), StatusOk);
  EXPECT_EQ(*style->textStyleId(&read), own_id);
  EXPECT_EQ(style->close(), StatusOk);
  // The second database goes last, because foreign_id refers to an entry of it and must stay valid
  // through the refused set.
  delete_runtime_object(other);
}

}  // namespace
}  // namespace tracery
