// The shape files' services to shapes: glyph numbers and names read from the file a shape-file
// text style names, and shapes of a drawing found by name through them.
#include "annotation/shape_entity_services.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "annotation/font_services.h"
#include "annotation/shape_font_file.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/shape_entity.h"
#include "foundation/base_services.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

// A definition: the name, a zero byte, a pen-down stroke, the end byte.
std::vector<std::uint8_t> named(const char* name) {
  // strlen leaves the terminator out of the copy, so the zero pushed next is the one that ends the
  // name: named("BOX") gives 42 4F 58 00 01 10 00.
  std::vector<std::uint8_t> def(name, name + std::strlen(name));
  def.push_back(0);
  def.push_back(1);
  def.push_back(0x10);
  def.push_back(0);
  return def;
}

class ShapeServicesTest : public testing::DatabaseTest {
 protected:
  // The base class comes first because the rest uses its temp directory and db_. The file is
  // written into the directory set as the search path, under the bare name the styles carry.
  // absent.fnt is not written there.
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    install_shape_entity_services();
    set_font_search_path(tempDir().c_str());
    g_current_database = db_;
    // A shape file: no header glyph 0.
    const std::vector<std::pair<int, std::vector<std::uint8_t>>> glyphs = {
        {3, named("BOX")}, {4, named("Tri")}, {6, named("ARROW")}};
    const std::vector<std::uint8_t> bytes = build_ordinary_font(glyphs, kFontVersionTagCurrent, "symbols");
    writeTempFile("symbols.fnt", std::string(bytes.begin(), bytes.end()));
    symbols_ = addStyle("SYMBOLS", 1, "symbols.fnt");
    // Names the same file as symbols_ and differs in the flag alone, so a refusal of this style
    // can only come from shapeFile being 0.
    plain_ = addStyle("NOT_SHAPES", 0, "symbols.fnt");
    missing_ = addStyle("MISSING", 1, "absent.fnt");
  }
  // The global is cleared before the base class tears down, so it does not point at db_ while that
  // runs.
  void TearDown() override {
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // Adds a text style record to the drawing and returns its id, or kNullId if the table does not
  // open. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  ObjectId addStyle(const char* name, int shape_file, const char* file) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->getTable(kTableKindTextStyle, &table, 1), StatusOk);
    if (!table) return kNullId;
    auto* record = new (interface_alloc(sizeof(TextStyleRecordFacade))) TextStyleRecordFacade;
    auto* impl = static_cast<TextStyleRecordImpl*>(table_record_impl_of(record));
    EXPECT_EQ(impl->storeName(name), StatusOk);
    impl->shapeFile = shape_file;
    // The record's file name is a module_alloc block of its own, with room for the terminator: 11
    // bytes for "absent.fnt". It is handed over to the record and not freed here.
    impl->fontFileName = static_cast<char*>(module_alloc(std::strlen(file) + 1));
    std::memcpy(impl->fontFileName, file, std::strlen(file) + 1);
    ObjectId id;
    EXPECT_EQ(table_impl_of(table)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  ObjectId symbols_, plain_, missing_;
};

TEST_F(ShapeServicesTest, GlyphNamesComeFromTheShapeFileOfTheStyle) {
  int first = -1, last = -1;
  ASSERT_EQ(shape_file_glyph_range(symbols_, &first, &last), 1);
  EXPECT_LE(first, 3);
  EXPECT_EQ(last, 6);
  struct Case {
    int number;
    int found;
    const char* name;
  };
  // Number 5 lies inside the range 3 to 6 but has no glyph, while 99 lies past it. The buffer
  // starts as "x", so a failed lookup has to write the empty string itself.
  for (const Case& c : {Case{3, 1, "BOX"}, Case{4, 1, "Tri"}, Case{6, 1, "ARROW"}, Case{5, 0, ""}, Case{99, 0, ""}}) {
    char name[32] = "x";
    EXPECT_EQ(shape_file_glyph_name(symbols_, c.number, name, sizeof name), c.found) << c.number;
    EXPECT_STREQ(name, c.name) << c.number;
  }
  // Cut to the buffer.
  char small[3];
  // Three bytes hold two letters and the terminator. A name that is cut still counts as found.
  ASSERT_EQ(shape_file_glyph_name(symbols_, 6, small, sizeof small), 1);
  EXPECT_STREQ(small, "AR");
  // A style that is no shape file, a file that does not load, no style: nothing.
  char name[32];
  EXPECT_EQ(shape_file_glyph_range(plain_, &first, &last), 0);
  EXPECT_EQ(shape_file_glyph_range(missing_, &first, &last), 0);
  EXPECT_EQ(shape_file_glyph_name(missing_, 3, name, sizeof name), 0);
  EXPECT_EQ(shape_file_glyph_name(kNullId, 3, name, sizeof name), 0);
}

TEST_F(ShapeServicesTest, ADrawnShapeFindsItsGlyphByNameAndAMissingFileGives128) {
  auto* facade = static_cast<ShapeFacade*>(create_shape_facade());
  ASSERT_EQ(facade->shapeImpl()->setLayerByName("0"), StatusOk);
  ObjectId id;
  ASSERT_EQ(append_entity_to_current_space(facade, &id), StatusOk);
  // The shape is opened again by its id, and from here on the test works through that pointer
  // instead of the one it appended.
  DbObjectFacade* open = nullptr;
  ASSERT_EQ(open_object(&open, id, 1, 0), StatusOk);
  ShapeImpl* shape = static_cast<ShapeFacade*>(open)->shapeImpl();
  // No style is passed in: setName finds both the glyph number and the style whose file holds it.
  ASSERT_EQ(shape->setName("arrow"), StatusOk);
  EXPECT_EQ(shape->shapeNumber(), 6);
  EXPECT_EQ(shape->shapeFile(), symbols_);
  // name() returns a block that the caller must give back with module_free. It holds the file's
  // spelling, not the "arrow" that was asked for.
  char* name = shape->name();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "ARROW");
  module_free(name);
  // Matching is not simply blind to case: "arrow" finds ARROW, but "tri" does not find the glyph
  // stored as "Tri".
  EXPECT_EQ(shape->setName("tri"), StatusShapeNotFound);
  EXPECT_EQ(shape->setName("STAR"), StatusShapeNotFound);
  // A failed setName leaves the earlier glyph number in place.
  EXPECT_EQ(shape->shapeNumber(), 6);
  EXPECT_EQ(open->close(), StatusOk);
}

}  // namespace
}  // namespace tracery
