// An add-on module as its author writes it: through the public classes alone it drags a circle's
// radius, builds a leader with a paragraph text, a multi-line in a style of its own, a spline,
// and changes a dimension style; the drawing is saved, reopened, read back, changed, saved and
// reopened again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/block_record_iterator_facade.h"
#include "api/dictionary_facade.h"
#include "api/multi_line_style_facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "core/entity_drag_facade.h"
#include "drawing/header_globals.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/leader_entity.h"
#include "entities/multi_line_entity.h"
#include "entities/paragraph_text_entity.h"
#include "entities/spline_entity.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "store/interface_strings.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

// Typed answers waiting for the drag, taken from the front by answer_line.
std::vector<std::string> g_lines;
int answer_line(char* buffer, size_t size) {
  // An empty queue returns -1, so a question without a scripted answer ends instead of waiting for
  // input.
  if (g_lines.empty()) return -1;
  copy_text_bounded(buffer, g_lines.front().c_str(), size - 1);
  g_lines.erase(g_lines.begin());
  return 0;
}

// The module's drag: the radius of its circle follows the distance the user gives.
class RadiusDrag : public EntityDragFacade {
 public:
  explicit RadiusDrag(CircleFacade* circle) : circle_(circle) {}
  int sampler() override { return acquireDistance(&radius_, 0); }
  // Returns 1 only when the circle has really taken the radius. A zero or negative distance leaves
  // the circle as it was and returns 0.
  int update() override { return radius_ > 0.0 && circle_->setRadius(radius_) == StatusOk ? 1 : 0; }
  EntityFacade* entity() override { return circle_; }

 private:
  CircleFacade* circle_;
  double radius_ = 0.0;
};

// What the module reads back from a drawing.
struct Found {
  double radius = 0.0;
  int spline_points = 0;
  ObjectId leader_annotation;
  int annotation_is_text = 0;
  std::string style_name;
  int multi_line_vertices = 0;
  double arrow_size = 0.0;
  ObjectId circle;
};

// Gives the test a database as the current one, a scripted answer source, and helpers to append
// entities, reopen a saved file and collect what it holds. The helpers that return values use
// EXPECT, since the ASSERT macros work only in functions returning void.
class AddOnModuleTest : public DatabaseTest {
 protected:
  AddOnModuleTest() : DatabaseTest(DatabaseSetup{false, true, false}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    g_current_database = db_;
    g_drag_mode = 0;
    set_answer_source(answer_line);
  }
  void TearDown() override {
    set_answer_source(nullptr);
    // The reopened databases belong to the fixture and are deleted here, so objects and ids taken
    // from them must not be used after the test body.
    for (DatabaseFacade* d : opened_) delete_runtime_object(d);
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // The entity is still open on return; the caller closes it once its last change is made.
  static ObjectId append(EntityFacade* entity) {
    ObjectId id;
    EXPECT_EQ(append_entity_to_current_space(entity, &id), StatusOk);
    return id;
  }
  // The module's own dimension style, opened in the mode.
  static DimensionStyleRecordFacade* moduleDimensionStyle(DatabaseFacade* db, int mode) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db->dimensionStyleTable(&table, 0), StatusOk);
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(static_cast<TableFacade*>(table)->getRecord("MODULE", mode, &record, 0), StatusOk);
    table->close();
    return static_cast<DimensionStyleRecordFacade*>(record);
  }
  DatabaseFacade* reopen(const std::string& path) {
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    // Recorded before the file is read, so TearDown deletes the database even when reading fails.
    opened_.push_back(database);
    EXPECT_EQ(database->readDrawingFile(path.c_str(), 0, "rb"), StatusOk);
    return database;
  }
  // Walks the model space once, recognising each entity by its class descriptor, then reads the
  // module's dimension style. With several entities of one class the last one's values remain; the
  // test makes one of each.
  static Found readBack(DatabaseFacade* db) {
    Found found;
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    EXPECT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 0, &space, 0), StatusOk);
    table->close();
    BlockRecordIteratorFacade* it = nullptr;
    EXPECT_EQ(block_record_new_iterator(static_cast<BlockRecordFacade*>(space), &it, 1, 1), StatusOk);
    for (; it && !it->done(); it->step(1, 1)) {
      EntityFacade* entity = nullptr;
      // An entity that will not open is skipped; the loop still steps, so the walk goes on.
      if (it->getEntity(0, &entity, 0) != StatusOk) continue;
      if (entity->isA() == g_circle_class_desc) {
        found.radius = static_cast<CircleFacade*>(entity)->radius();
        it->entityId(&found.circle);
      } else if (entity->isA() == g_spline_class_desc) {
        Point3dArray points;
        int order = 0, given = 0;
        double tolerance = 0.0;
        Vector3d start, end;
        // fitData fills all its outputs together; only the number of points is kept.
        static_cast<SplineFacade*>(entity)->fitData(&points, &order, &tolerance, &start, &end, &given);
        found.spline_points = points.length();
      } else if (entity->isA() == g_leader_class_desc) {
        static_cast<LeaderFacade*>(entity)->annotation(&found.leader_annotation);
        DbObjectFacade* text = nullptr;
        // Opening the id shows that the leader's link still leads to an object in this database,
        // and the class check that it is the paragraph text.
        if (!found.leader_annotation.isNull() && open_object(&text, found.leader_annotation, 0, 0) == StatusOk) {
          found.annotation_is_text = text->isA() == g_paragraph_text_class_desc;
          text->close();
        }
      } else if (entity->isA() == g_multi_line_class_desc) {
        auto* line = static_cast<MultiLineFacade*>(entity);
        found.multi_line_vertices = line->numVertices();
        DbObjectFacade* style = nullptr;
        if (open_object(&style, line->style(), 0, 0) == StatusOk) {
          char* name = static_cast<MultiLineStyleFacade*>(style)->name();
          // The name is copied before the interface string is freed, and a null name becomes an
          // empty one.
          found.style_name = name ? name : "";
          free_interface_string(&name);
          style->close();
        }
      }
      entity->close();
    }
    delete_runtime_object(it);
    space->close();
    DimensionStyleRecordFacade* style = moduleDimensionStyle(db, 0);
    found.arrow_size = style->arrowSize();
    style->close();
    return found;
  }
  std::vector<DatabaseFacade*> opened_;
};

TEST_F(AddOnModuleTest, ItsEntitiesAndStyleSurviveSaveReopenChangeAndSaveAgain) {
  // The drag: the answer 2.5 is the radius.
  auto* circle = static_cast<CircleFacade*>(create_circle_facade());
  ASSERT_NE(circle, nullptr);
  circle->setCenter(Point3d(10, 10, 0));
  RadiusDrag drag(circle);
  drag.setPrompt("Radius: ");
  // The drag's only answer. Like the other sizes in this test, 2.5 is exact in binary, so the
  // values can be compared with EXPECT_EQ after saving and reading.
  g_lines = {"2.5"};
  EXPECT_EQ(drag.drag(), 0);
  EXPECT_EQ(circle->radius(), 2.5);
  ObjectId circle_id;
  EXPECT_FALSE(drag.appendEntity(&circle_id)->isNull());

  // A spline through three points.
  Point3dArray fit;
  for (const Point3d& p : {Point3d(0, 0, 0), Point3d(5, 5, 0), Point3d(10, 0, 0)}) fit.append(p);
  auto* spline = new (interface_alloc(sizeof(SplineFacade))) SplineFacade(fit, 4, 0.0);
  append(spline);
  spline->close();

  // A leader pointing at a paragraph text.
  auto* text = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
  text->setContents("VALVE");
  text->setLocation(Point3d(20, 20, 0));
  // The text goes into the drawing before the leader is attached, because attachAnnotation needs
  // the id it receives here.
  const ObjectId text_id = append(text);
  text->close();
  auto* leader = static_cast<LeaderFacade*>(create_leader_facade());
  leader->appendVertex(Point3d(12, 12, 0));
  leader->appendVertex(Point3d(19, 19, 0));
  append(leader);
  // Attached after the leader was appended and while it is still open, hence the close comes last.
  EXPECT_EQ(leader->attachAnnotation(text_id), StatusOk);
  leader->close();

  // A multi-line in a style of its own.
  auto* style = static_cast<MultiLineStyleFacade*>(create_multi_line_style_facade());
  ASSERT_NE(style, nullptr);
  style->reset();
  // The style is named in lower case but filed under PIPE; the name read back later is expected in
  // capitals.
  ASSERT_EQ(style->setName("pipe"), StatusOk);
  ASSERT_EQ(style->addElement(nullptr, 0.5, 1, "BYLAYER"), StatusOk);
  ASSERT_EQ(style->addElement(nullptr, -0.5, 1, "BYLAYER"), StatusOk);
  DbObjectFacade* styles = nullptr;
  ASSERT_EQ(db_->multiLineStyleDictionary(&styles, 1), StatusOk);
  ObjectId style_id;
  // setAt supplies the style's id, which the multi-line needs, so the style must be in the
  // dictionary before the multi-line is built.
  ASSERT_EQ(static_cast<DictionaryFacade*>(styles)->setAt("PIPE", style, &style_id), StatusOk);
  style->close();
  styles->close();
  auto* line = static_cast<MultiLineFacade*>(create_multi_line_facade());
  ASSERT_EQ(line->setStyle(style_id), StatusOk);
  for (const Point3d& p : {Point3d(0, 30, 0), Point3d(20, 30, 0), Point3d(20, 40, 0)})
    ASSERT_EQ(line->appendVertex(p), StatusOk);
  append(line);
  line->close();

  // A dimension style of the module's, its arrows changed.
  auto* dimension_style = new (interface_alloc(sizeof(DimensionStyleRecordFacade))) DimensionStyleRecordFacade;
  ASSERT_EQ(dimension_style->setName("MODULE"), StatusOk);
  DbObjectFacade* dimension_styles = nullptr;
  ASSERT_EQ(db_->dimensionStyleTable(&dimension_styles, 1), StatusOk);
  // The record needs its name before it joins the table, as moduleDimensionStyle finds it by that
  // name. It stays open after the table closes, so the arrow size can still be set.
  ASSERT_EQ(static_cast<TableFacade*>(dimension_styles)->add(dimension_style), StatusOk);
  dimension_styles->close();
  ASSERT_EQ(dimension_style->setArrowSize(0.75), StatusOk);
  dimension_style->close();

  const std::string first = tempPath("module.trd");
  ASSERT_EQ(database_impl_of(db_)->saveToPath(first.c_str(), 1), StatusOk);
  DatabaseFacade* reopened = reopen(first);
  // Everything is read from the reopened database, not from db_, so the values can only have come
  // through the file.
  Found found = readBack(reopened);
  EXPECT_EQ(found.radius, 2.5);
  EXPECT_EQ(found.spline_points, 3);
  EXPECT_FALSE(found.leader_annotation.isNull());
  EXPECT_EQ(found.annotation_is_text, 1);
  EXPECT_EQ(found.style_name, "PIPE");
  EXPECT_EQ(found.multi_line_vertices, 3);
  EXPECT_EQ(found.arrow_size, 0.75);

  // Changed in the reopened drawing, saved again and reopened.
  DbObjectFacade* object = nullptr;
  // found.circle is an id of the reopened database, so this change and the next go there and the
  // original db_ keeps radius 2.5.
  ASSERT_EQ(open_object(&object, found.circle, 1, 0), StatusOk);
  ASSERT_EQ(static_cast<CircleFacade*>(object)->setRadius(4.0), StatusOk);
  object->close();
  DimensionStyleRecordFacade* again = moduleDimensionStyle(reopened, 1);
  ASSERT_EQ(again->setArrowSize(1.5), StatusOk);
  again->close();
  const std::string second = tempPath("module2.trd");
  ASSERT_EQ(database_impl_of(reopened)->saveToPath(second.c_str(), 1), StatusOk);
  // The second file is saved from a database that was itself read from a file. The radius and
  // arrow size must show the new values, while the spline, style name and annotation, not touched
  // in between, must come through unchanged.
  found = readBack(reopen(second));
  EXPECT_EQ(found.radius, 4.0);
  EXPECT_EQ(found.arrow_size, 1.5);
  EXPECT_EQ(found.spline_points, 3);
  EXPECT_EQ(found.style_name, "PIPE");
  EXPECT_EQ(found.annotation_is_text, 1);
  takeReports();
}

}  // namespace
}  // namespace tracery
