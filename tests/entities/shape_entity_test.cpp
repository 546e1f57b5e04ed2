// The shape as a database object: finding a glyph by name in the drawing's shape files, the
// tagged form with its name or number, transforms (mirrors among them), extents, the record copy
// and the binary image.
#include "entities/shape_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "foundation/entity_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "drawing/table_kinds.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// A memory stream that reports a chosen kind. Entities decide by kind() how much to write, so the
// same in-memory buffer can take the full image or the one that holds references only.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

// Collects tagged pairs, with a switch that decides whether values at their defaults are asked for
// too. Each class in the chain starts its part with a group 100 marker; the shape's part is the
// second, so everything from the second marker on counts as its own.
class Collector : public testing::PairCollector {
 public:
  explicit Collector(int every) : every_(every) {}
  int fileEveryValue() const override { return every_; }
  std::vector<TypedValue> own() const {
    std::vector<TypedValue> out;
    int markers = 0;
    for (const TypedValue& pair : pairs) {
      if (pair.code == 100) ++markers;
      if (markers >= 2) out.push_back(pair);
    }
    return out;
  }
  std::vector<int> ownCodes() const {
    std::vector<int> out;
    for (const TypedValue& pair : own()) out.push_back(pair.code);
    return out;
  }
  // Searches pairs directly and not through own(), which returns a copy that would be gone when
  // the pointer is used. The result points into pairs, holds until that vector changes, and is
  // null when the code is missing.
  const TypedValue* ownPair(int code) const {
    int markers = 0;
    for (const TypedValue& pair : pairs) {
      if (pair.code == 100) ++markers;
      if (markers >= 2 && pair.code == code) return &pair;
    }
    return nullptr;
  }

 private:
  int every_;
};

// Two shape files as the fake shape-file service knows them (the glyph names by number).
ObjectId g_symbols_file, g_more_file;
// Glyph numbers start at 1, so BOX is 1, the nameless glyph 3 and ARROW 4. BOX is in both files,
// which lets a test see which file is searched first.
const std::vector<std::string> kSymbols = {"BOX", "Tri", "", "ARROW"};
const std::vector<std::string> kMore = {"STAR", "BOX"};
const std::vector<std::string>* glyphs_of(ObjectId style) {
  if (style == g_symbols_file) return &kSymbols;
  if (style == g_more_file) return &kMore;
  return nullptr;
}
// Answers 0 for a style that is not one of the two shape files, such as PLAIN, and leaves the
// outputs untouched.
int fake_range(ObjectId style, int* first, int* last) {
  const auto* glyphs = glyphs_of(style);
  if (!glyphs) return 0;
  *first = 0;  // below 1: the search starts at 1
  *last = static_cast<int>(glyphs->size());
  return 1;
}
int fake_name(ObjectId style, int number, char* out, int size) {
  const auto* glyphs = glyphs_of(style);
  if (!glyphs || number < 1 || number > static_cast<int>(glyphs->size())) return 0;
  // strncpy writes no terminator when the name fills the space it is given, so the last byte is
  // set separately. The nameless glyph succeeds with an empty string, which is different from a
  // number out of range.
  std::strncpy(out, (*glyphs)[number - 1].c_str(), size - 1);
  out[size - 1] = '\0';
  return 1;
}

// Fixture whose database has one ordinary text style followed by two shape files, with the fake
// glyph service in place. The styles are added in that order because the search for a name goes
// through the table in order.
class ShapeEntityTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    // Names are resolved only while the shape's database is the current one; without this line
    // setName() answers StatusWrongDatabase.
    g_current_database = db_;
    addStyle("PLAIN", 0);
    g_symbols_file = addStyle("SYMBOLS", 1);
    g_more_file = addStyle("MORE", 1);
    g_shape_entity_services.glyph_range = fake_range;
    g_shape_entity_services.glyph_name = fake_name;
  }
  void TearDown() override {
    // Shapes from drawn() stay open for the whole test and are closed here, while their database
    // still exists. The base TearDown therefore has to come last.
    for (DbObjectFacade* open : open_) open->close();
    g_current_database = nullptr;
    reset_shape_entity_services_state();
    DatabaseTest::TearDown();
  }
  ObjectId addStyle(const char* name, int shape_file) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->getTable(kTableKindTextStyle, &table, 1), StatusOk);
    if (!table) return kNullId;
    auto* record = new (interface_alloc(sizeof(TextStyleRecordFacade))) TextStyleRecordFacade;
    EXPECT_EQ(table_record_impl_of(record)->storeName(name), StatusOk);
    // The shape-file mark is set before the record joins the table, so the table does not hold a
    // shape file that still looks like a plain style. After add() the record is closed, not
    // deleted.
    static_cast<TextStyleRecordImpl*>(table_record_impl_of(record))->shapeFile = shape_file;
    ObjectId id;
    EXPECT_EQ(table_impl_of(table)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  // A shape outside any database.
  ShapeImpl* loose() {
    auto* facade = static_cast<ShapeFacade*>(create_shape_facade());
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade->shapeImpl();
  }
  // A shape of the drawing's model space, open for write.
  ShapeImpl* drawn() {
    // The shape is appended first and then opened again by its id, for writing. The pointer
    // returned belongs to that second opening, which open_ keeps so that TearDown can close it.
    auto* facade = static_cast<ShapeFacade*>(create_shape_facade());
    EXPECT_EQ(facade->shapeImpl()->setLayerByName("0"), StatusOk);
    ObjectId id;
    EXPECT_EQ(append_entity_to_current_space(facade, &id), StatusOk);
    DbObjectFacade* open = nullptr;
    EXPECT_EQ(open_object(&open, id, 1, 0), StatusOk);
    open_.push_back(open);
    return static_cast<ShapeFacade*>(open)->shapeImpl();
  }
  std::vector<DbObjectFacade*> open_;
};

void expect_point(const Point3d& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

// Writes the diagonal only. The other entries stay as the default constructor left them and have
// to be 0 for this to be a pure scale.
Matrix3d scale_matrix(double x, double y, double z) {
  Matrix3d m;
  m.entry[0][0] = x;
  m.entry[1][1] = y;
  m.entry[2][2] = z;
  return m;
}

TEST_F(ShapeEntityTest, NamesAreFoundUpperCasedInTheShapeFilesInTableOrder) {
  ShapeImpl* s = drawn();
  struct Case {
    const char* name;
    Status status;
    int16_t number;
    ObjectId* file;
  };
  // All rows run on one shape, in order. A failed search leaves number and file as they were, so
  // the last three rows still expect glyph 4, set by Arrow. The empty name fails too, although
  // glyph 3 has an empty name.
  const Case cases[] = {
      {"box", StatusOk, 1, &g_symbols_file},     // the first file that has it
      {"star", StatusOk, 1, &g_more_file},       // in the second file
      {"Arrow", StatusOk, 4, &g_symbols_file},   // past a glyph without a name
      {"tri", StatusShapeNotFound, 4, &g_symbols_file},  // a stored name with lower case is never found
      {"CIRCLE", StatusShapeNotFound, 4, &g_symbols_file},
      {"", StatusShapeNotFound, 4, &g_symbols_file},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s->setName(c.name), c.status) << c.name;
    EXPECT_EQ(s->shapeNumber(), c.number) << c.name;
    EXPECT_EQ(s->shapeFile(), *c.file) << c.name;
  }
  // A name far longer than the field is cut, not copied whole.
  const std::string long_name(4000, 'B');
  EXPECT_EQ(s->setName(long_name.c_str()), StatusShapeNotFound);
  EXPECT_EQ(s->shapeNumber(), 4);
  // Without a shape-file service nothing is found.
  reset_shape_entity_services_state();
  EXPECT_EQ(s->setName("BOX"), StatusShapeNotFound);
  EXPECT_EQ(s->shapeNumber(), 4);
}

TEST_F(ShapeEntityTest, ANameOutsideTheCurrentDatabaseAnswers35AndChangesNothing) {
  ShapeImpl* outside = loose();
  EXPECT_EQ(outside->setName("BOX"), StatusWrongDatabase);
  EXPECT_EQ(outside->shapeNumber(), 0);
  EXPECT_EQ(outside->name(), nullptr);
  ShapeImpl* s = drawn();
  ASSERT_EQ(s->setName("BOX"), StatusOk);
  // name() hands out newly allocated memory that the caller releases with module_free(). It gives
  // null when no name can be looked up, as for the shape outside the database.
  char* name = s->name();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "BOX");
  module_free(name);
  g_current_database = nullptr;
  // Without a current database the shape can neither take a new name nor tell its old one, but its
  // file and number stay: once the database is current again, the file is still the first one.
  EXPECT_EQ(s->setName("STAR"), StatusWrongDatabase);
  EXPECT_EQ(s->name(), nullptr);
  g_current_database = db_;
  EXPECT_EQ(s->shapeFile(), g_symbols_file);
}

TEST_F(ShapeEntityTest, TheTaggedFormWritesTheNameWhenItHasOneElseTheNumber) {
  ShapeImpl* fresh = loose();
  ASSERT_EQ(fresh->setLayerByName("0"), StatusOk);
  {
    Collector out(0);
    ASSERT_EQ(fresh->writeTaggedBody(&out), StatusOk);
    // A new shape's width factor is 0, not 1: group 41 is written.
    EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 10, 40, 70, 41}));
    EXPECT_EQ(out.ownPair(41)->value.real, 0.0);
    EXPECT_STREQ(out.own()[0].value.text, kShapeSubclassMarker);
    Collector every(1);
    ASSERT_EQ(fresh->writeTaggedBody(&every), StatusOk);
    // Asking for every value adds the groups 50, 51 and 210. The thickness is left out even here,
    // as group 39 is written only when it is not 0.
    EXPECT_EQ(every.ownCodes(), (std::vector<int>{100, 10, 40, 70, 50, 41, 51, 210}));
  }
  ShapeImpl* s = drawn();
  ASSERT_EQ(s->setName("star"), StatusOk);
  s->setThickness(2.0);
  s->setWidthFactor(1.0);
  s->setSize(0.5);
  {
    Collector out(0);
    ASSERT_EQ(s->writeTaggedBody(&out), StatusOk);
    // Thickness 2 brings in group 39, width factor 1 is the default and drops group 41, and the
    // name found for the glyph goes out as group 2 in place of the number in group 70.
    EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 39, 10, 40, 2}));
    EXPECT_STREQ(out.ownPair(2)->value.text, "STAR");
    EXPECT_EQ(out.ownPair(40)->value.real, 0.5);
  }
  // A glyph without a name files its number.
  ASSERT_EQ(s->setShape(g_symbols_file, 3), StatusOk);
  Collector out(0);
  ASSERT_EQ(s->writeTaggedBody(&out), StatusOk);
  EXPECT_EQ(out.ownCodes(), (std::vector<int>{100, 39, 10, 40, 70}));
  EXPECT_EQ(out.ownPair(70)->value.int16, 3);
}

TEST_F(ShapeEntityTest, RotationsAreKeptInOneTurn) {
  ShapeImpl* s = loose();
  // Each pair holds the angle given and the angle expected. A negative angle gains a full turn, so
  // -0.5 becomes about 5.783, and an angle beyond one turn loses it.
  const double cases[][2] = {{-0.5, 2.0 * M_PI - 0.5}, {0.25, 0.25}, {2.0 * M_PI + 1.0, 1.0}};
  for (const auto& c : cases) {
    ASSERT_EQ(s->setRotation(c[0]), StatusOk);
    EXPECT_NEAR(s->rotation(), c[1], 1e-12) << c[0];
  }
}

TEST_F(ShapeEntityTest, TransformsScaleAndMirrorButRefuseUnevenMatrices) {
  ShapeImpl* s = loose();
  s->setPosition(Point3d(1, 2, 0));
  s->setSize(2.0);
  s->setWidthFactor(0.5);
  s->setThickness(1.0);
  // The width factor grows with the shape, from 0.5 to 1.5, just as the size goes from 2 to 6 and
  // the thickness from 1 to 3.
  ASSERT_EQ(s->transformBy(scale_matrix(3, 3, 3)), StatusOk);
  Point3d p;
  expect_point(*s->position(&p), 3, 6, 0, "scaled");
  EXPECT_DOUBLE_EQ(s->size(), 6.0);
  EXPECT_DOUBLE_EQ(s->widthFactor(), 1.5);
  EXPECT_DOUBLE_EQ(s->thickness(), 3.0);
  EXPECT_NEAR(s->rotation(), 0.0, 1e-12);
  // A mirror in the X axis: the shape turns by the mirror angle and its width changes sign.
  ASSERT_EQ(s->transformBy(scale_matrix(1, -1, 1)), StatusOk);
  expect_point(*s->position(&p), 3, -6, 0, "mirrored");
  EXPECT_NEAR(s->rotation(), kShapeMirrorAngle, 1e-12);
  EXPECT_DOUBLE_EQ(s->widthFactor(), -1.5);
  EXPECT_DOUBLE_EQ(s->size(), 6.0);
  // A quarter turn about Z adds a quarter turn.
  Matrix3d turn;
  turn.entry[0][0] = 0.0;
  turn.entry[0][1] = -1.0;
  turn.entry[1][0] = 1.0;
  turn.entry[1][1] = 0.0;
  // The turn takes (x, y) to (-y, x), so (3, -6) goes to (6, 3). The rotation is the half turn
  // left by the mirror plus a quarter, 1.5 pi.
  ASSERT_EQ(s->transformBy(turn), StatusOk);
  EXPECT_NEAR(s->rotation(), 1.5 * M_PI, 1e-12);
  expect_point(*s->position(&p), 6, 3, 0, "turned");
  EXPECT_EQ(s->transformBy(scale_matrix(1, 2, 1)), StatusMatrixRefused);
  expect_point(*s->position(&p), 6, 3, 0, "after the refusal");
  EXPECT_NEAR(s->rotation(), 1.5 * M_PI, 1e-12);
  EXPECT_DOUBLE_EQ(s->widthFactor(), -1.5);
}

// The cell starts at the position and is 1 wide and 2 high, so it ends at (2, 4). Turned a quarter
// about (1, 2), its height runs towards negative x and its width along y, giving -1 to 1 and 2 to
// 3. The second call replaces the box: its maximum x falls from 2 to 1.
TEST_F(ShapeEntityTest, ExtentsCoverTheCellAndTheThickness) {
  ShapeImpl* s = loose();
  s->setPosition(Point3d(1, 2, 0));
  s->setSize(2.0);
  s->setWidthFactor(1.0);
  EntityExtents e;
  ASSERT_EQ(s->geomExtents(&e), StatusOk);
  expect_point(Point3d(e.min[0], e.min[1], e.min[2]), 1, 2, 0, "low");
  expect_point(Point3d(e.max[0], e.max[1], e.max[2]), 2, 4, 0, "high");
  s->setRotation(M_PI / 2);
  s->setThickness(3.0);
  ASSERT_EQ(s->geomExtents(&e), StatusOk);
  expect_point(Point3d(e.min[0], e.min[1], e.min[2]), -1, 2, 0, "low turned");
  expect_point(Point3d(e.max[0], e.max[1], e.max[2]), 1, 3, 3, "high turned and thick");
}

TEST_F(ShapeEntityTest, BinaryImagesRoundTripAndCutImagesChangeNothing) {
  ShapeImpl* source = drawn();
  ASSERT_EQ(source->setName("STAR"), StatusOk);
  source->setPosition(Point3d(1, 2, 3));
  source->setSize(1.5);
  source->setRotation(0.5);
  source->setWidthFactor(0.75);
  source->setOblique(0.1);
  source->setThickness(-2.0);
  source->setNormal(Vector3d(0, 0.6, 0.8));
  // The memory image keeps the file's id as it stands (a drawing file's references go through
  // the file's handle map).
  {
    KindSerializer s(kSerializerKindMemory);
    ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
    s.seek(0, 0);
    ShapeImpl* copy = loose();
    ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
    Point3d a, b;
    source->position(&a);
    copy->position(&b);
    expect_point(b, a.x, a.y, a.z, "position");
    EXPECT_EQ(copy->size(), 1.5);
    EXPECT_EQ(copy->rotation(), 0.5);
    EXPECT_EQ(copy->widthFactor(), 0.75);
    EXPECT_EQ(copy->oblique(), 0.1);
    EXPECT_EQ(copy->thickness(), -2.0);
    EXPECT_EQ(copy->shapeNumber(), 1);
    EXPECT_EQ(copy->shapeFile(), g_more_file);
  }
  // The header-only kind files the file reference alone.
  KindSerializer header(kSerializerKindIdMapping);
  ASSERT_EQ(source->writeBinaryBody(&header), StatusOk);
  KindSerializer base(kSerializerKindIdMapping);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&base), StatusOk);
  EXPECT_GT(header.tell(), base.tell());
  header.seek(0, 0);
  ShapeImpl* ids = loose();
  // Reading this kind sets the file and nothing else, so the number stays at 0 although the source
  // has glyph 1.
  ASSERT_EQ(ids->readBinaryBody(&header), StatusOk);
  EXPECT_EQ(ids->shapeFile(), g_more_file);
  EXPECT_EQ(ids->shapeNumber(), 0);
  KindSerializer whole(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&whole), StatusOk);
  KindSerializer entity(kSerializerKindMemory);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  // The cuts run from the end of the entity part to one byte short of the whole image, so each one
  // ends within the shape's own fields.
  for (int32_t cut = entity.buffer().length(); cut < whole.buffer().length(); ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    ShapeImpl* target = loose();
    // 9.0 is neither a new shape's size nor the 1.5 in the image, so finding it afterwards shows
    // that a failed read has stored nothing.
    target->setSize(9.0);
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
    EXPECT_EQ(target->size(), 9.0) << cut;
    EXPECT_EQ(target->shapeNumber(), 0) << cut;
    EXPECT_TRUE(target->shapeFile().isNull()) << cut;
  }
}

TEST_F(ShapeEntityTest, TheRecordCarriesTheShapeAndItsFileAsATableIndex) {
  ShapeImpl* s = drawn();
  ASSERT_EQ(s->setName("ARROW"), StatusOk);
  s->setPosition(Point3d(4, 5, 6));
  s->setSize(2.0);
  s->setRotation(0.25);
  s->setWidthFactor(1.0);
  s->setThickness(0.5);
  EXPECT_EQ(s->storeToCoreRecord(), kCoreShape);
  EntityRecord& r = g_current_entity;
  EXPECT_EQ(r.text_point.x, 4.0);
  // The z of the position travels as the record's elevation, apart from the point. The load below
  // puts the two together again as (4, 5, 6).
  EXPECT_EQ(r.elevation, 6.0);
  EXPECT_EQ(r.text_height, 2.0);
  EXPECT_EQ(r.text_rotation, 0.25);
  EXPECT_EQ(r.width_factor, 1.0);
  EXPECT_EQ(r.shape_number, 4);
  EXPECT_EQ(r.thickness, 0.5);
  ShapeImpl* back = loose();
  // Reads the same global record that the store above filled, so nothing that writes to the record
  // may come between the two.
  ASSERT_EQ(back->loadFromCoreRecord(), StatusOk);
  Point3d p;
  expect_point(*back->position(&p), 4, 5, 6, "position");
  EXPECT_EQ(back->shapeNumber(), 4);
  EXPECT_EQ(back->size(), 2.0);
  EXPECT_EQ(back->rotation(), 0.25);
  EXPECT_EQ(back->thickness(), 0.5);
}

}  // namespace
}  // namespace tracery
