// Lines, circles and arcs moved by their own stored-field transform end exactly as the
// current-entity record's road leaves them, undo to what they were, and members that the stored
// transform must not take go the record's road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "store/interface_strings.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/pending_redraw.h"
#include "commands/edit/transform_selection.h"
#include "core/transform_context.h"
#include "core/undo_command.h"
#include "entities/circle_entity.h"
#include "entities/line_entity.h"
#include "entities/stored_transform.h"
#include "foundation/entity_record.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "store/typed_values.h"
#include "model/undo/undo_filers.h"
#include "model/undo/undo_recorder.h"
#include "model/undo/undo_journal.h"
#include "model/objects/table_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// The texts of the records read, in order.
std::vector<std::string> g_texts;

// The record's road: any callback other than the commands' own one.
void through_the_record() { transform_current_entity(); }

enum class Kind { Line, Circle, Arc, Text, AlignedText };

struct Shape {
  const char* name;
  Kind kind;
  double thickness;
  Vector3 normal;
};

// Base point, second point, angle and scale of the edit-transform state.
struct Motion {
  const char* name;
  Point3 base;
  Point3 second;
  double angle;
  double scale;
};

const Shape kShapes[] = {
    {"plain line", Kind::Line, 0.0, {0, 0, 1}},
    {"thick tilted line", Kind::Line, 0.75, {0.6, 0.0, 0.8}},
    {"plain circle", Kind::Circle, 0.0, {0, 0, 1}},
    {"thick tilted circle", Kind::Circle, 1.5, {0.0, 0.6, 0.8}},
    {"plain arc", Kind::Arc, 0.0, {0, 0, 1}},
    {"arc seen from below", Kind::Arc, 0.25, {0, 0, -1}},
    {"plain text", Kind::Text, 0.0, {0, 0, 1}},
    {"right-aligned tilted text", Kind::AlignedText, 0.5, {0.0, -0.6, 0.8}},
};

const Motion kMotions[] = {
    {"move", {1, 1, 0}, {4, 5, 2}, 0.0, 1.0},
    {"rotate", {1, 2, 0}, {1, 2, 0}, 0.7, 1.0},
    {"rotate past a half turn", {0, 0, 0}, {0, 0, 0}, 4.0, 1.0},
    {"scale", {1, 1, 0}, {1, 1, 0}, 0.0, 2.5},
    {"rotate, scale and move", {2, -1, 0}, {-3, 4, 1}, -1.2, 0.4},
};

class StoredTransformTest : public testing::DrawingTest {
 protected:
  StoredTransformTest() : DrawingTest(testing::DatabaseSetup{true, true, false}) {}
  void SetUp() override {
    DrawingTest::SetUp();
    set_undo_mode(2);
  }
  void TearDown() override {
    set_edit_transform(0);
    DrawingTest::TearDown();
  }

  static ObjectId make(const Shape& shape) {
    clearRecord();
    g_current_entity.thickness = shape.thickness;
    g_current_entity.extrusion = shape.normal;
    if (shape.kind == Kind::Text || shape.kind == Kind::AlignedText) {
      g_current_entity.type = kCoreText;
      g_current_entity.text_point = Point3{2.0, 1.0, 0.0};
      g_current_entity.elevation = 1.5;
      g_current_entity.text_height = 0.35;
      g_current_entity.text_rotation = 0.4;
      g_current_entity.width_factor = 0.8;
      g_current_entity.oblique_angle = 0.2;
      if (shape.kind == Kind::AlignedText) {
        g_current_entity.horizontal_justification = 2;
        g_current_entity.align_point = Point3{5.0, 2.0, 0.0};
      }
      set_entity_text(g_current_entity.text, "DOOR");
    } else if (shape.kind == Kind::Line) {
      g_current_entity.type = kCoreLine;
      g_current_entity.point1 = Point3{1.25, -2.0, 0.5};
      g_current_entity.point2 = Point3{7.0, 3.5, -1.0};
    } else {
      g_current_entity.type = shape.kind == Kind::Arc ? kCoreArc : kCoreCircle;
      g_current_entity.centre = Point3{3.0, -1.5, 0.0};
      g_current_entity.elevation = 2.0;
      g_current_entity.radius = 1.75;
      g_current_entity.start_angle = shape.kind == Kind::Arc ? 0.3 : 0.0;
      g_current_entity.end_angle = shape.kind == Kind::Arc ? 5.9 : 0.0;
    }
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  // The record's copy of the extended data belongs to it.
  static void clearRecord() {
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    free_entity_texts(g_current_entity);
    g_current_entity = EntityRecord{};
  }
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    copy.object = nullptr;
    copy.extended_data = nullptr;
    // The text is compared by value.
    copy.text = nullptr;
    g_texts.emplace_back(g_current_entity.text ? g_current_entity.text : "");
    close_current_entity();
    clearRecord();
    return copy;
  }
  static void begin(const Motion& motion) {
    g_edit_base_point = motion.base;
    g_edit_second_point = motion.second;
    g_edit_angle = motion.angle;
    g_edit_scale = motion.scale;
    set_edit_transform(1);
  }
  // Transforms the members; true when the current-entity record was used (the stored-field
  // transform leaves it as it was).
  static bool transform(const std::vector<ObjectId>& ids, void (*callback)()) {
    close_current_entity();
    clearRecord();
    transform_selection(ids, callback, kTransformNoEvents);
    return g_current_entity.type != 0;
  }
  // Every stored value the record shows, compared exactly.
  static void expectSame(const EntityRecord& a, const EntityRecord& b, const std::string& what) {
    auto same_point = [&](const Point3& p, const Point3& q, const char* field) {
      EXPECT_EQ(p.x, q.x) << what << " " << field;
      EXPECT_EQ(p.y, q.y) << what << " " << field;
      EXPECT_EQ(p.z, q.z) << what << " " << field;
    };
    ASSERT_EQ(a.type, b.type) << what;
    // The record keeps what another type left in fields this type does not use.
    const int type = a.type < 0 ? -a.type : a.type;
    if (type == kCoreLine) {
      same_point(a.point1, b.point1, "point1");
      same_point(a.point2, b.point2, "point2");
    } else if (type == kCoreText) {
      same_point(a.text_point, b.text_point, "text point");
      same_point(a.align_point, b.align_point, "alignment point");
      EXPECT_EQ(a.elevation, b.elevation) << what;
      EXPECT_EQ(a.text_height, b.text_height) << what;
      EXPECT_EQ(a.text_rotation, b.text_rotation) << what;
      EXPECT_EQ(a.width_factor, b.width_factor) << what;
      EXPECT_EQ(a.oblique_angle, b.oblique_angle) << what;
      EXPECT_EQ(a.text_generation, b.text_generation) << what;
      EXPECT_EQ(a.horizontal_justification, b.horizontal_justification) << what;
      EXPECT_EQ(a.vertical_justification, b.vertical_justification) << what;
      EXPECT_EQ(a.text_style, b.text_style) << what;
    } else {
      same_point(a.centre, b.centre, "centre");
      EXPECT_EQ(a.elevation, b.elevation) << what;
      EXPECT_EQ(a.radius, b.radius) << what;
    }
    if (type == kCoreArc) {
      EXPECT_EQ(a.start_angle, b.start_angle) << what;
      EXPECT_EQ(a.end_angle, b.end_angle) << what;
    }
    same_point(a.extrusion, b.extrusion, "extrusion");
    EXPECT_EQ(a.thickness, b.thickness) << what;
    EXPECT_EQ(a.layer, b.layer) << what;
    EXPECT_EQ(a.colour, b.colour) << what;
    EXPECT_EQ(a.linetype, b.linetype) << what;
    EXPECT_EQ(a.linetype_scale, b.linetype_scale) << what;
    EXPECT_EQ(a.visibility, b.visibility) << what;
    EXPECT_EQ(a.sheet_space, b.sheet_space) << what;
  }
  template <class F>
  static void command(const char* name, F&& body) {
    begin_command_undo(name);
    body();
    end_command_undo();
  }
};

TEST_F(StoredTransformTest, EachClassEndsAsTheRecordRoadLeavesItForEveryMotion) {
  for (const Shape& shape : kShapes) {
    for (const Motion& motion : kMotions) {
      const std::string what = std::string(shape.name) + ", " + motion.name;
      const ObjectId fast = make(shape);
      const ObjectId slow = make(shape);
      const EntityRecord before = read(fast);
      begin(motion);
      EXPECT_FALSE(transform({fast}, transform_by_edit_context)) << what << ": the stored fields were not used";
      EXPECT_TRUE(transform({slow}, through_the_record)) << what;
      set_edit_transform(0);
      const EntityRecord moved = read(fast);
      expectSame(moved, read(slow), what);
      // Something did move (the base point of a turn or scale is not on these shapes; a tilted
      // shape turned about the origin keeps its own coordinates in its turned frame).
      EXPECT_TRUE(moved.point1.x != before.point1.x || moved.centre.x != before.centre.x ||
                  moved.centre.y != before.centre.y || moved.text_point.x != before.text_point.x ||
                  moved.elevation != before.elevation || moved.extrusion.x != before.extrusion.x ||
                  moved.extrusion.y != before.extrusion.y)
          << what;
      if (moved.type == kCoreText) {
        ASSERT_GE(g_texts.size(), 2u);
        EXPECT_EQ(g_texts[g_texts.size() - 1], "DOOR") << what;
        EXPECT_EQ(g_texts[g_texts.size() - 2], "DOOR") << what;
      }
    }
  }
}

TEST_F(StoredTransformTest, ATurnTurnsATextAndKeepsItsObliquingAngleOnBothRoads) {
  const Motion quarter{"quarter turn", {0, 0, 0}, {0, 0, 0}, std::acos(0.0), 1.0};
  for (void (*callback)() : {transform_by_edit_context, through_the_record}) {
    const ObjectId id = make(kShapes[6]);
    begin(quarter);
    transform({id}, callback);
    set_edit_transform(0);
    const EntityRecord turned = read(id);
    EXPECT_NEAR(turned.text_rotation, 0.4 + std::acos(0.0), 1e-12);
    EXPECT_EQ(turned.oblique_angle, 0.2);
    EXPECT_EQ(turned.width_factor, 0.8);
    EXPECT_NEAR(turned.text_point.x, -1.0, 1e-12);
    EXPECT_NEAR(turned.text_point.y, 2.0, 1e-12);
  }
}

TEST_F(StoredTransformTest, UndoPutsBackExactlyWhatTheStoredTransformChanged) {
  std::vector<ObjectId> ids;
  std::vector<EntityRecord> before;
  for (const Shape& shape : kShapes) {
    ids.push_back(make(shape));
    before.push_back(read(ids.back()));
  }
  command("ROTATE", [&] {
    begin(kMotions[4]);
    EXPECT_FALSE(transform(ids, transform_by_edit_context));
    set_edit_transform(0);
  });
  EXPECT_NE(read(ids[0]).point1.x, before[0].point1.x);
  command("U", [] { undo_one_command(87, nullptr); });
  for (size_t i = 0; i < ids.size(); ++i) expectSame(read(ids[i]), before[i], kShapes[i].name);
}

struct CountingObserver final : ExtendedObserverBase {
  int modified = 0;
  void onModified(const DbObjectFacade*) override { ++modified; }
};

TEST_F(StoredTransformTest, MembersTheStoredTransformMustNotTakeGoTheRecordRoad) {
  // In sheet space.
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.point2 = Point3{1, 0, 0};
  g_current_entity.sheet_space = 1;
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId sheet = g_current_entity_id;
  close_current_entity();
  // With extended data of a registered application.
  {
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db_)->getTable(kAppNameTableKind, &table, 1), StatusOk);
    auto* app = static_cast<TableRecordFacade*>(create_app_name_record_facade());
    ASSERT_EQ(app->setName("SURVEY"), StatusOk);
    ObjectId app_id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&app_id, app), StatusOk);
    ASSERT_EQ(app->close(), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
  }
  const ObjectId tagged = make(kShapes[0]);
  {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, tagged, 1, 0), StatusOk);
    TypedValue* items = app_list_node_new(1001);
    ASSERT_EQ(duplicate_interface_string("SURVEY", &items->value.text), StatusOk);
    items->next = app_list_node_new(1040);
    items->next->value.real = 2.5;
    EXPECT_EQ(object->setExtendedData(items), StatusOk);
    app_list_free(items);
    ASSERT_EQ(object->close(), StatusOk);
  }
  // Observed: the observers hear of the change.
  const ObjectId watched = make(kShapes[2]);
  CountingObserver observer;
  {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, watched, 1, 0), StatusOk);
    ASSERT_EQ(object->addObserver(&observer), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }
  const int heard_before = observer.modified;

  const struct Case {
    const char* name;
    ObjectId id;
    Point3 (*where)(const EntityRecord&);
  } cases[] = {
      {"sheet space", sheet, [](const EntityRecord& r) { return r.point2; }},
      {"extended data", tagged, [](const EntityRecord& r) { return r.point2; }},
      {"observed", watched, [](const EntityRecord& r) { return Point3{r.centre.x, r.centre.y, r.elevation}; }},
  };
  for (const Case& c : cases) {
    const Point3 before = c.where(read(c.id));
    begin(kMotions[0]);
    EXPECT_TRUE(transform({c.id}, transform_by_edit_context)) << c.name;
    set_edit_transform(0);
    const Point3 after = c.where(read(c.id));
    // Moved by (3, 4, 2).
    EXPECT_NEAR(after.x - before.x, 3.0, 1e-12) << c.name;
    EXPECT_NEAR(after.y - before.y, 4.0, 1e-12) << c.name;
    EXPECT_NEAR(after.z - before.z, 2.0, 1e-12) << c.name;
  }
  EXPECT_GT(observer.modified, heard_before);
  {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, watched, 1, 0), StatusOk);
    EXPECT_EQ(object->removeObserver(&observer), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }
  // An erased member stays where it is, next to a plain one that moves.
  const ObjectId gone = make(kShapes[0]);
  const ObjectId plain = make(kShapes[0]);
  seek_current_entity(gone);
  erase_current_entity_plain();
  close_current_entity();
  const EntityRecord gone_before = read(gone);
  begin(kMotions[0]);
  transform({gone, plain}, transform_by_edit_context);
  set_edit_transform(0);
  expectSame(read(gone), gone_before, "erased");
  EXPECT_NEAR(read(plain).point1.x, gone_before.point1.x + 3.0, 1e-12);
}

// What the display was given to draw: the current entity's id and record at each redraw.
std::vector<std::pair<ObjectId, EntityRecord>> g_drawn;

TEST_F(StoredTransformTest, TheDisplayDrawsTheMovedRecordOnceAndNothingIsLeftPendingOnBothRoads) {
  g_edit_display_hooks.erase = [](ObjectId) {};
  g_edit_display_hooks.redraw = [] {
    EntityRecord copy = g_current_entity;
    copy.object = nullptr;
    copy.extended_data = nullptr;
    g_drawn.emplace_back(g_current_entity_id, copy);
  };
  install_pending_redraw();
  g_pending_redraw_display.drop_display = [](ObjectId) {};
  g_pending_redraw_display.draw_current = [] { ADD_FAILURE() << "a moved entity was left pending"; };
  for (const Shape& shape : kShapes) {
    const ObjectId fast = make(shape);
    const ObjectId slow = make(shape);
    begin(kMotions[4]);
    g_drawn.clear();
    // The drawing makes the entity current on both roads.
    transform({fast}, transform_by_edit_context);
    ASSERT_EQ(g_drawn.size(), 1u) << shape.name;
    const std::pair<ObjectId, EntityRecord> fast_drawn = g_drawn[0];
    g_drawn.clear();
    transform({slow}, through_the_record);
    ASSERT_EQ(g_drawn.size(), 1u) << shape.name;
    set_edit_transform(0);
    EXPECT_EQ(fast_drawn.first, fast) << shape.name;
    EXPECT_EQ(g_drawn[0].first, slow) << shape.name;
    expectSame(fast_drawn.second, g_drawn[0].second, std::string(shape.name) + " as drawn");
    expectSame(fast_drawn.second, read(fast), std::string(shape.name) + " drawn as stored");
    EXPECT_EQ(pending_redraw_count(), 0) << shape.name;
    redraw_pending_entities();
  }
  g_drawn.clear();
}

// A transform with the world frame for the entity-level cases.
class PlainTransform final : public StoredTransform {
 public:
  PlainTransform(const TransformMatrix& whole, double scale) : StoredTransform(whole, whole, scale) {}
  void setFrame(const Vector3&) override {}
  Point3 mapFrame(const Point3& point) const override { return mapWorld(point); }
  double rotation() const override { return 0.0; }
  Vector3 newNormal() const override { return Vector3{0, 0, 1}; }
};

TEST_F(StoredTransformTest, ACircleRefusesARadiusItsRecordWouldRefuseAndRecordsNothing) {
  const ObjectId id = make(kShapes[2]);
  const EntityRecord before = read(id);
  TransformMatrix flat;
  matrix_identity(flat);
  const struct {
    const char* name;
    double scale;
    int done;
  } cases[] = {{"zero", 0.0, 0}, {"negative", -1.0, 0}, {"not a number", std::nan(""), 0}, {"positive", 2.0, 1}};
  for (const auto& c : cases) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    auto* entity = static_cast<EntityImpl*>(object->persistentImpl());
    const int64_t journal = undo_journal_end();
    PlainTransform transform(flat, c.scale);
    EXPECT_EQ(transform_stored_entity(entity, transform), c.done) << c.name;
    if (c.done) {
      ASSERT_EQ(object->close(), StatusOk);
      EXPECT_GT(undo_journal_end(), journal) << c.name;
      EXPECT_EQ(read(id).radius, before.radius * c.scale) << c.name;
    } else {
      ASSERT_EQ(object->cancel(), StatusOk);
      EXPECT_EQ(undo_journal_end(), journal) << c.name;
      expectSame(read(id), before, c.name);
    }
  }
}

// The object's whole image as an undo record holds it.
std::vector<uint8_t> image_of(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 1) != StatusOk || !object) return {};
  UndoRecorder recorder;
  EXPECT_EQ(persistent_impl_of(object)->writeBinary(&recorder), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
  const uint8_t* data = recorder.buffer().data();
  return std::vector<uint8_t>(data, data + recorder.buffer().dataEnd());
}

// The bytes of each object record of the member written after the journal offset, oldest first.
std::vector<std::vector<uint8_t>> object_records_after(int64_t from, ObjectId member) {
  std::vector<std::vector<uint8_t>> out;
  UndoJournalRecord record;
  for (int64_t end = undo_journal_end(); end > from && undo_journal_record_before(end, &record) == StatusOk;
       end = record.start) {
    if (record.tag != kUndoObjectTag || record.start < from) continue;
    Stream* stream = undo_journal_seek_body(record);
    ObjectId id;
    uint8_t form = 0;
    if (read_undo_record_head(stream, &id, &form) != StatusOk || id != member) continue;
    UndoRecorder loaded;
    EXPECT_EQ(loaded.load_from(stream), StatusOk);
    const uint8_t* data = loaded.buffer().data();
    out.insert(out.begin(), std::vector<uint8_t>(data, data + loaded.buffer().dataEnd()));
  }
  return out;
}

bool erased(ObjectId id) {
  const IdEntry* entry = final_id_entry(id.entry());
  return entry && (entry->flags & kIdErased);
}

bool holds(const std::vector<uint8_t>& record, const std::vector<uint8_t>& image) {
  return !image.empty() && std::search(record.begin(), record.end(), image.begin(), image.end()) != record.end();
}

TEST_F(StoredTransformTest, EveryEditJournalsTheBeforeImageAndUndoAndRedoPutBackItsExactBytes) {
  // An erase changes the entry's state, not the image; its record tells the change alone.
  const struct Edit {
    const char* name;
    bool erases;
    void (*run)(ObjectId id);
  } edits[] = {
      {"move of the stored fields", false,
       [](ObjectId id) {
         begin(kMotions[4]);
         EXPECT_FALSE(transform({id}, transform_by_edit_context));
         set_edit_transform(0);
       }},
      {"move through the record", false,
       [](ObjectId id) {
         begin(kMotions[4]);
         EXPECT_TRUE(transform({id}, through_the_record));
         set_edit_transform(0);
       }},
      {"colour written back", false,
       [](ObjectId id) {
         seek_current_entity(id);
         g_current_entity.colour = 3;
         update_current_entity();
         close_current_entity();
       }},
      {"erase", true,
       [](ObjectId id) {
         seek_current_entity(id);
         erase_current_entity_plain();
         close_current_entity();
       }},
  };
  for (const Shape& shape : {kShapes[1], kShapes[2], kShapes[5], kShapes[7]}) {
    for (const Edit& edit : edits) {
      const std::string what = std::string(shape.name) + ", " + edit.name;
      const ObjectId id = make(shape);
      const std::vector<uint8_t> before = image_of(id);
      const int64_t from = undo_journal_end();
      command("EDIT", [&] { edit.run(id); });
      const std::vector<uint8_t> after = image_of(id);
      ASSERT_FALSE(before.empty()) << what;
      const std::vector<std::vector<uint8_t>> records = object_records_after(from, id);
      ASSERT_FALSE(records.empty()) << what;
      if (edit.erases) {
        EXPECT_EQ(after, before) << what;
        EXPECT_TRUE(erased(id)) << what;
      } else {
        EXPECT_NE(after, before) << what;
        // The first record of the member written by the edit holds the image it had before.
        EXPECT_TRUE(holds(records.front(), before)) << what;
      }
      EXPECT_EQ(undo_recorder_pool_in_use(), 0) << what << ": a recorder was left with the object";
      command("U", [] { undo_one_command(87, nullptr); });
      EXPECT_EQ(image_of(id), before) << what << ": undo";
      EXPECT_FALSE(erased(id)) << what << ": undo";
      command("REDO", [] { redo_command(88, nullptr); });
      EXPECT_EQ(image_of(id), after) << what << ": redo";
      EXPECT_EQ(erased(id), edit.erases) << what << ": redo";
    }
  }
}

TEST_F(StoredTransformTest, WithoutUndoAMoveJournalsNothingAndLeavesNoRecorder) {
  const ObjectId line = make(kShapes[0]);
  const ObjectId circle = make(kShapes[3]);
  const EntityRecord line_before = read(line);
  set_undo_mode(0);
  const int64_t from = undo_journal_end();
  command("MOVE", [&] {
    begin(kMotions[0]);
    EXPECT_FALSE(transform({line, circle}, transform_by_edit_context));
    set_edit_transform(0);
  });
  EXPECT_EQ(undo_journal_end(), from);
  EXPECT_EQ(undo_recorder_pool_in_use(), 0);
  EXPECT_NEAR(read(line).point1.x, line_before.point1.x + 3.0, 1e-12);
}

// Counts the database's notices of each of two objects.
struct TwinNotices final : DatabaseObserver {
  const DbObjectFacade* objects[2] = {nullptr, nullptr};
  int modified[2] = {0, 0};
  void onObjectModified(DatabaseFacade*, const DbObjectFacade* object) override {
    for (int i = 0; i < 2; ++i)
      if (object == objects[i]) ++modified[i];
  }
};

// The stored-field road opens and closes its members through the plain write open and close:
// with undo on and off, with a redraw following and without, each member ends closed with the
// same object flags, read count and id-entry marks as its twin moved through the record, and
// the database hears of each once.
TEST_F(StoredTransformTest, BothRoadsLeaveEachMemberClosedWithTheSameMarksAndNotices) {
  for (const bool undo : {false, true}) {
    for (const bool redraw : {false, true}) {
      set_undo_mode(undo ? 2 : 0);
      g_edit_display_hooks.redraw = nullptr;
      if (redraw) g_edit_display_hooks.redraw = [] {};
      for (const Shape& shape : kShapes) {
        const std::string what = std::string(shape.name) + (undo ? ", undo on" : ", undo off") +
                                 (redraw ? ", redrawn" : "");
        const ObjectId ids[2] = {make(shape), make(shape)};
        TwinNotices notices;
        for (int i = 0; i < 2; ++i) {
          DbObjectFacade* object = nullptr;
          ASSERT_EQ(open_object(&object, ids[i], 0, 0), StatusOk);
          notices.objects[i] = object;
          ASSERT_EQ(object->close(), StatusOk);
        }
        DatabaseImpl* db = database_impl_of(db_);
        ASSERT_EQ(db->addObserver(&notices), StatusOk);
        int64_t journalled[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
          const int64_t before = undo_journal_end();
          command("MOVE", [&] {
            begin(kMotions[4]);
            // A redraw makes the moved member current on both roads.
            const bool record_used = transform({ids[i]}, i == 0 ? transform_by_edit_context : through_the_record);
            EXPECT_EQ(record_used, i == 1 || redraw) << what;
            set_edit_transform(0);
          });
          journalled[i] = undo_journal_end() - before;
        }
        ASSERT_EQ(db->removeObserver(&notices), StatusOk);
        EXPECT_EQ(notices.modified[0], 1) << what;
        EXPECT_EQ(notices.modified[1], 1) << what;
        EXPECT_EQ(journalled[0], journalled[1]) << what;
        EXPECT_EQ(journalled[0] > 0, undo) << what;
        PersistentObject* impls[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i) {
          DbObjectFacade* object = nullptr;
          ASSERT_EQ(resolve_id(ids[i].entry(), &object), StatusOk);
          impls[i] = persistent_impl_of(object);
          ASSERT_NE(impls[i], nullptr);
        }
        EXPECT_EQ(impls[0]->flags(), impls[1]->flags()) << what;
        EXPECT_FALSE(impls[0]->isOpen()) << what;
        EXPECT_EQ(impls[0]->readCount(), impls[1]->readCount()) << what;
        EXPECT_EQ(impls[0]->finalIdEntry()->flags, impls[1]->finalIdEntry()->flags) << what;
        expectSame(read(ids[0]), read(ids[1]), what);
      }
    }
  }
  g_edit_display_hooks.redraw = nullptr;
  EXPECT_EQ(undo_recorder_pool_in_use(), 0);
}

// Counts every notice an object observer hears, and the database's notices of the object.
struct NoticeCounter final : ExtendedObserverBase {
  int modify_begin = 0, modified = 0, closed = 0;
  void onModifyBegin(const DbObjectFacade*) override { ++modify_begin; }
  void onModified(const DbObjectFacade*) override { ++modified; }
  void onClosed(ObjectId) override { ++closed; }
};

struct DatabaseNotices final : DatabaseObserver {
  DbObjectFacade* watched = nullptr;
  int modified = 0, others = 0;
  void onObjectModified(DatabaseFacade*, const DbObjectFacade* object) override {
    (object == watched ? modified : others)++;
  }
};

TEST_F(StoredTransformTest, AnObservedMemberIsToldOfItsChangeAndTheDatabaseHearsItOnce) {
  for (const bool suspended : {false, true}) {
    const ObjectId watched = make(kShapes[0]);
    const ObjectId plain = make(kShapes[0]);
    NoticeCounter observer;
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, watched, 1, 0), StatusOk);
    ASSERT_EQ(object->addObserver(&observer), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
    DatabaseNotices notices;
    ASSERT_EQ(open_object(&notices.watched, plain, 0, 0), StatusOk);
    ASSERT_EQ(notices.watched->close(), StatusOk);
    DatabaseImpl* impl = database_impl_of(db_);
    ASSERT_EQ(impl->addObserver(&notices), StatusOk);
    if (suspended) impl->suspendNotifications();
    observer.modify_begin = observer.modified = observer.closed = 0;
    command("MOVE", [&] {
      begin(kMotions[0]);
      transform({watched, plain}, transform_by_edit_context);
      set_edit_transform(0);
    });
    if (suspended) impl->resumeNotifications();
    ASSERT_EQ(impl->removeObserver(&notices), StatusOk);
    const char* what = suspended ? "suspended" : "told";
    // The observed member hears of the change once it is recorded, and of the ends of the
    // write-back's write open and of the record's read open.
    EXPECT_EQ(observer.modify_begin, 1) << what;
    EXPECT_EQ(observer.modified, suspended ? 0 : 1) << what;
    EXPECT_EQ(observer.closed, suspended ? 0 : 2) << what;
    // The plain member, moved in its stored fields, is announced to the database once.
    EXPECT_EQ(notices.modified, suspended ? 0 : 1) << what;
    ASSERT_EQ(open_object(&object, watched, 1, 0), StatusOk);
    EXPECT_EQ(object->removeObserver(&observer), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }
}


// What a member's move leaves, for comparing the two roads.
struct MoveOutcome {
  uint32_t flags = 0;
  uint16_t entry_flags = 0;
  int read_count = 0;
};

MoveOutcome outcome_of(ObjectId id) {
  MoveOutcome out;
  DbObjectFacade* object = nullptr;
  if (resolve_id(id.entry(), &object) != StatusOk) return out;
  PersistentObject* impl = persistent_impl_of(object);
  if (!impl) return out;
  out.flags = impl->flags();
  out.entry_flags = impl->finalIdEntry()->flags;
  out.read_count = impl->readCount();
  return out;
}

// Database notices of any object.
struct AnyNotices final : DatabaseObserver {
  int modified = 0;
  void onObjectModified(DatabaseFacade*, const DbObjectFacade*) override { ++modified; }
};

// What the linked member's event does to the database while the pass runs.
enum class MidPass { Nothing, RecordingOn, RecordingOff, Suspend, Resume, ObserverAdded };

struct MidPassState {
  MidPass change = MidPass::Nothing;
  ObjectId linked;
  DatabaseImpl* db = nullptr;
  AnyNotices* notices = nullptr;
  int events = 0;
};
MidPassState g_mid_pass;

int linked_first(ObjectId id) { return id == g_mid_pass.linked ? 1 : 0; }

void change_the_database(const EditEvent& event) {
  if (event.kind != kEventChanged || event.first != g_mid_pass.linked) return;
  ++g_mid_pass.events;
  switch (g_mid_pass.change) {
    case MidPass::Nothing: break;
    case MidPass::RecordingOn: g_mid_pass.db->setUndoRecording(1); break;
    case MidPass::RecordingOff: g_mid_pass.db->setUndoRecording(0); break;
    case MidPass::Suspend: g_mid_pass.db->suspendNotifications(); break;
    case MidPass::Resume: g_mid_pass.db->resumeNotifications(); break;
    case MidPass::ObserverAdded: EXPECT_EQ(g_mid_pass.db->addObserver(g_mid_pass.notices), StatusOk); break;
  }
}

// The facts a pass takes once (undo recording, suspended notifications, no database observer)
// against the record's road, which asks them for every member: for each start and for an event
// of the first member that changes them while the pass runs, every member ends with the same
// flags, entry marks and values on both roads, the journal grows by the same bytes and the
// database hears the same notices.
TEST_F(StoredTransformTest, APassKeepsTheDatabaseFactsOnlyWhileNothingOutsideChangesThem) {
  struct Case {
    const char* name;
    bool recording;   // the database records undo at the start
    bool suspended;   // its notifications are suspended at the start
    bool observed;    // an observer of the database is attached at the start
    bool redraw;      // a redraw follows each member
    MidPass change;
  };
  const Case cases[] = {
      {"undo off", false, false, false, false, MidPass::Nothing},
      {"undo on", true, false, false, false, MidPass::Nothing},
      {"undo on, redrawn", true, false, false, true, MidPass::Nothing},
      {"suspended, undo on", true, true, false, false, MidPass::Nothing},
      {"observed, undo off", false, false, true, false, MidPass::Nothing},
      {"observed, undo on, redrawn", true, false, true, true, MidPass::Nothing},
      {"recording turned on", false, false, false, false, MidPass::RecordingOn},
      {"recording turned on, redrawn", false, false, false, true, MidPass::RecordingOn},
      {"recording turned off", true, false, false, false, MidPass::RecordingOff},
      {"notifications suspended", true, false, false, false, MidPass::Suspend},
      {"notifications resumed", false, true, false, false, MidPass::Resume},
      {"observer attached", true, false, false, false, MidPass::ObserverAdded},
  };
  const Shape shapes[] = {kShapes[0], kShapes[3], kShapes[5], kShapes[7]};
  DatabaseImpl* db = database_impl_of(db_);
  ASSERT_NE(db, nullptr);
  int64_t command_only = -1;
  for (const Case& c : cases) {
    g_edit_display_hooks.redraw = nullptr;
    if (c.redraw) g_edit_display_hooks.redraw = [] {};
    std::vector<ObjectId> members[2];
    for (int road = 0; road < 2; ++road)
      for (int i = 0; i < 2; ++i)
        for (const Shape& shape : shapes) members[road].push_back(make(shape));
    int64_t journalled[2] = {0, 0};
    int notices_heard[2] = {0, 0};
    int events[2] = {0, 0};
    for (int road = 0; road < 2; ++road) {
      AnyNotices notices;
      if (c.observed) {
        ASSERT_EQ(db->addObserver(&notices), StatusOk);
      }
      g_mid_pass = MidPassState{c.change, members[road][0], db, &notices, 0};
      g_edit_event_hooks.is_linked = linked_first;
      g_edit_event_hooks.notify = change_the_database;
      const int64_t before = undo_journal_end();
      command("MOVE", [&] {
        // The command's start sets the database's switch from the undo setting.
        db->setUndoRecording(c.recording ? 1 : 0);
        if (c.suspended) db->suspendNotifications();
        begin(kMotions[4]);
        close_current_entity();
        clearRecord();
        transform_selection(members[road], road == 0 ? transform_by_edit_context : through_the_record, 0);
        set_edit_transform(0);
        db->resumeNotifications();
        db->setUndoRecording(1);
      });
      journalled[road] = undo_journal_end() - before;
      g_edit_event_hooks = EditEventHooks{};
      if (c.observed || c.change == MidPass::ObserverAdded) {
        ASSERT_EQ(db->removeObserver(&notices), StatusOk);
      }
      notices_heard[road] = notices.modified;
      events[road] = g_mid_pass.events;
    }
    EXPECT_EQ(events[0], 1) << c.name;
    EXPECT_EQ(events[1], 1) << c.name;
    EXPECT_EQ(journalled[0], journalled[1]) << c.name;
    EXPECT_EQ(notices_heard[0], notices_heard[1]) << c.name;
    // The cases reach what they are meant to: records after a switch turned on, notices after
    // an observer came.
    // (The first case records only the command's own marks.)
    if (&c == &cases[0]) command_only = journalled[0];
    if (c.change == MidPass::RecordingOn || c.recording) {
      EXPECT_GT(journalled[0], command_only) << c.name;
    }
    if (c.change == MidPass::ObserverAdded) {
      EXPECT_EQ(notices_heard[0], static_cast<int>(members[0].size()) - 1) << c.name;
    }
    for (size_t i = 0; i < members[0].size(); ++i) {
      const std::string what = std::string(c.name) + ", member " + std::to_string(i);
      const MoveOutcome fast = outcome_of(members[0][i]);
      const MoveOutcome general = outcome_of(members[1][i]);
      EXPECT_EQ(fast.flags, general.flags) << what;
      EXPECT_EQ(fast.entry_flags, general.entry_flags) << what;
      EXPECT_EQ(fast.read_count, general.read_count) << what;
      expectSame(read(members[0][i]), read(members[1][i]), what);
    }
  }
  g_edit_display_hooks.redraw = nullptr;
  EXPECT_EQ(undo_recorder_pool_in_use(), 0);
}


// The edit context as the commands' own road takes it.
class ContextMapping final : public StoredTransform {
 public:
  explicit ContextMapping(const TransformContext& context)
      : StoredTransform(context.whole_matrix, context.matrix, context.scale) {}
  void setFrame(const Vector3& normal) override { transform_context_set_frame(normal); }
  Point3 mapFrame(const Point3& point) const override { return transform_context_map_frame(point); }
  double rotation() const override { return g_transform_context->rotation; }
  Vector3 newNormal() const override { return g_transform_context->new_normal; }
};

// A line whose hooks count their calls; the close hook may refuse or attach an observer.
struct HookedLine final : LineFacade {
  int opens = 0, closes = 0;
  Status refuse_close = StatusOk;
  ObjectObserver* attach_at_close = nullptr;
  Status openHook(int) override {
    ++opens;
    return StatusOk;
  }
  Status closeHook() override {
    ++closes;
    if (attach_at_close) {
      EXPECT_EQ(addObserver(attach_at_close), StatusOk);
      attach_at_close = nullptr;
    }
    return refuse_close;
  }
};

// What one road left of a member: its answer, the close's status, the object's and the entry's
// marks, the journal's growth and what its observers and hooks heard.
struct RoadOutcome {
  int done = -1;
  Status closed = StatusOk;
  uint32_t flags = 0;
  int read_count = 0;
  uint16_t entry_flags = 0;
  int64_t journalled = 0;
  int records = 0;
  int modify_begin = 0, modified = 0, closed_notices = 0;
  int opens = 0, closes = 0;
};

// The one road of a plain line, circle or arc (move_plain_stored_entity) against the steps it
// stands for (transform_stored_entity, the write-back's notice, closePlainWrite with the pass),
// on twin members over undo on and off, every class with a stored transform, members that must
// take those steps themselves (another class, observers from the start, undo off for the object,
// a radius the circle refuses) and close hooks that refuse or attach an observer: both roads
// give the same answer, close status, flags, read count, entry marks, stored values, journal
// bytes, notices and hook calls.
TEST_F(StoredTransformTest, TheOneRoadOfAPassLeavesEachMemberAsTheStepsItStandsFor) {
  enum class Start { Plain, Observed, UndoOffObject, Hooked, HookRefusesClose, HookAttachesObserver };
  struct Case {
    const char* name;
    int shape;  // index into kShapes, -1 a hooked plain line
    Start start;
    double scale;  // the motion's scale (0: a circle refuses it)
  };
  const Case cases[] = {
      {"plain line", 0, Start::Plain, 0.4},
      {"thick tilted line", 1, Start::Plain, 0.4},
      {"plain circle", 2, Start::Plain, 0.4},
      {"thick tilted circle", 3, Start::Plain, 0.4},
      {"plain arc", 4, Start::Plain, 0.4},
      {"arc seen from below", 5, Start::Plain, 0.4},
      {"text (another class)", 6, Start::Plain, 0.4},
      {"aligned tilted text", 7, Start::Plain, 0.4},
      {"observed line", 0, Start::Observed, 0.4},
      {"observed arc", 4, Start::Observed, 0.4},
      {"line with undo off", 0, Start::UndoOffObject, 0.4},
      {"circle with undo off", 3, Start::UndoOffObject, 0.4},
      {"circle refusing the radius", 2, Start::Plain, 0.0},
      {"arc refusing the radius", 5, Start::Plain, 0.0},
      {"hooked line", -1, Start::Hooked, 0.4},
      {"hooked line, close refused", -1, Start::HookRefusesClose, 0.4},
      {"hooked line, observer attached at close", -1, Start::HookAttachesObserver, 0.4},
  };
  DatabaseImpl* db = database_impl_of(db_);
  ASSERT_NE(db, nullptr);
  for (const bool undo : {false, true}) {
    set_undo_mode(undo ? 2 : 0);
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + (undo ? ", undo on" : ", undo off");
      ObjectId ids[2];
      HookedLine* hooked[2] = {nullptr, nullptr};
      NoticeCounter observers[2];
      RoadOutcome out[2];
      for (int road = 0; road < 2; ++road) {
        if (c.shape >= 0) {
          ids[road] = make(kShapes[c.shape]);
        } else {
          hooked[road] = new (interface_alloc(sizeof(HookedLine))) HookedLine;
          ASSERT_EQ(hooked[road]->setStartPoint(Point3d(1.25, -2.0, 0.5)), StatusOk);
          ASSERT_EQ(hooked[road]->setEndPoint(Point3d(7.0, 3.5, -1.0)), StatusOk);
          ASSERT_EQ(append_object_to_space(hooked[road], 0), 0);
          hooked[road]->objectId(&ids[road]);
          if (hooked[road]->persistentImpl()->isOpen()) {
            ASSERT_EQ(hooked[road]->close(), StatusOk);
          }
        }
        DbObjectFacade* object = nullptr;
        if (c.start == Start::Observed || c.start == Start::UndoOffObject) {
          ASSERT_EQ(open_object(&object, ids[road], 1, 0), StatusOk);
          if (c.start == Start::Observed) {
            ASSERT_EQ(object->addObserver(&observers[road]), StatusOk);
          } else {
            object->persistentImpl()->setUndoOff(1);
          }
          ASSERT_EQ(object->close(), StatusOk);
        }
      }
      const EntityRecord before = read(ids[0]);
      for (int road = 0; road < 2; ++road) {
        observers[road].modify_begin = observers[road].modified = observers[road].closed = 0;
        if (hooked[road]) {
          hooked[road]->opens = hooked[road]->closes = 0;
          // Only the move's close: the reads around it close as usual.
          if (c.start == Start::HookRefusesClose) hooked[road]->refuse_close = StatusInvalidInput;
          if (c.start == Start::HookAttachesObserver) hooked[road]->attach_at_close = &observers[road];
        }
        command("MOVE", [&] {
          begin(kMotions[4]);
          DbObjectFacade* object = nullptr;
          ASSERT_EQ(resolve_id(ids[road].entry(), &object), StatusOk);
          auto* entity = static_cast<EntityImpl*>(persistent_impl_of(object));
          ASSERT_NE(entity, nullptr);
          const int kind = has_stored_transform(entity);
          ASSERT_NE(kind, 0) << what;
          ASSERT_EQ(entity->openPlainWrite(), StatusOk) << what;
          PlainWritePass pass;
          ASSERT_EQ(take_plain_write_pass(entity, &pass), 1) << what;
          EXPECT_EQ(pass.recording, undo ? 1 : 0) << what;
          TransformMatrix flat;
          matrix_identity(flat);
          ContextMapping context(*g_transform_context);
          PlainTransform refused(flat, 0.0);
          StoredTransform& transform = c.scale == 0.0 ? static_cast<StoredTransform&>(refused) : context;
          transform.setPass(&pass);
          const int64_t from = undo_journal_end();
          if (road == 0) {
            out[road].done = move_plain_stored_entity(entity, transform, pass, kind, &out[road].closed);
          } else {
            out[road].done = transform_stored_entity(entity, transform, kind);
            if (out[road].done) {
              entity->clearFlags(kObjGraphicsModified);
              out[road].closed = entity->closePlainWrite(pass);
            }
          }
          // A refused member is left open for write on both roads: the caller's cancel ends it.
          if (!out[road].done) {
            EXPECT_TRUE(entity->flags() & kObjWriteOpen) << what;
            EXPECT_EQ(object->cancel(), StatusOk) << what;
          }
          out[road].flags = entity->flags();
          out[road].read_count = entity->readCount();
          out[road].entry_flags = entity->finalIdEntry()->flags;
          out[road].journalled = undo_journal_end() - from;
          out[road].records = static_cast<int>(object_records_after(from, ids[road]).size());
          if (hooked[road]) {
            out[road].opens = hooked[road]->opens;
            out[road].closes = hooked[road]->closes;
            hooked[road]->refuse_close = StatusOk;
          }
          set_edit_transform(0);
        });
        out[road].modify_begin = observers[road].modify_begin;
        out[road].modified = observers[road].modified;
        out[road].closed_notices = observers[road].closed;
      }
      const bool refused = c.scale == 0.0;
      EXPECT_EQ(out[0].done, refused ? 0 : 1) << what;
      EXPECT_EQ(out[0].done, out[1].done) << what;
      EXPECT_EQ(out[0].closed, out[1].closed) << what;
      EXPECT_EQ(out[0].closed, c.start == Start::HookRefusesClose ? StatusInvalidInput : StatusOk) << what;
      EXPECT_EQ(out[0].flags, out[1].flags) << what;
      EXPECT_EQ(out[0].read_count, out[1].read_count) << what;
      EXPECT_EQ(out[0].entry_flags, out[1].entry_flags) << what;
      EXPECT_EQ(out[0].journalled, out[1].journalled) << what;
      EXPECT_EQ(out[0].records, out[1].records) << what;
      // A refused close keeps the record open with the object.
      const bool journals = undo && !refused && c.start != Start::UndoOffObject && c.start != Start::HookRefusesClose;
      EXPECT_EQ(out[0].records, journals ? 1 : 0) << what;
      EXPECT_EQ(out[0].modify_begin, out[1].modify_begin) << what;
      EXPECT_EQ(out[0].modified, out[1].modified) << what;
      EXPECT_EQ(out[0].closed_notices, out[1].closed_notices) << what;
      EXPECT_EQ(out[0].opens, out[1].opens) << what;
      EXPECT_EQ(out[0].closes, out[1].closes) << what;
      if (c.start == Start::HookAttachesObserver) {
        EXPECT_EQ(out[0].closed_notices, 1) << what;
      }
      if (c.start == Start::HookRefusesClose) {
        // Left open for write by the refusal on both roads; closed once the hook lets it.
        EXPECT_TRUE(out[0].flags & kObjWriteOpen) << what;
        for (HookedLine* line : hooked) {
          EXPECT_EQ(line->close(), StatusOk) << what;
        }
      } else {
        EXPECT_FALSE(out[0].flags & kObjOpenByte) << what;
      }
      const EntityRecord moved = read(ids[0]);
      expectSame(moved, read(ids[1]), what);
      if (refused) {
        expectSame(moved, before, what);
      } else {
        EXPECT_TRUE(moved.point1.x != before.point1.x || moved.centre.x != before.centre.x ||
                    moved.text_point.x != before.text_point.x)
            << what;
      }
      for (int road = 0; road < 2; ++road) {
        if (c.start != Start::Observed && c.start != Start::HookAttachesObserver) continue;
        DbObjectFacade* object = nullptr;
        ASSERT_EQ(open_object(&object, ids[road], 1, 0), StatusOk);
        EXPECT_EQ(object->removeObserver(&observers[road]), StatusOk);
        ASSERT_EQ(object->close(), StatusOk);
      }
    }
  }
  EXPECT_EQ(undo_recorder_pool_in_use(), 0);
}


// The thickness goes as the record's road scales it (thickness times scale) for every scale,
// including those that turn no thickness into one (an infinite or undefined scale).
TEST_F(StoredTransformTest, TheThicknessIsScaledAsTheRecordScalesItForEveryScale) {
  const double kInf = std::numeric_limits<double>::infinity();
  const double scales[] = {2.0, -0.5, 0.0, kInf, -kInf, std::nan("")};
  // Lines and circles with and without a thickness (a circle refuses a radius that is not
  // positive).
  const int shapes[] = {0, 1, 2, 3};
  TransformMatrix flat;
  matrix_identity(flat);
  for (const int shape : shapes) {
    for (const double scale : scales) {
      const bool circle = kShapes[shape].kind == Kind::Circle;
      const bool refused = circle && !(scale > 0.0);
      for (const bool one_road : {false, true}) {
        const std::string what = std::string(kShapes[shape].name) + ", scale " + std::to_string(scale) +
                                 (one_road ? ", one road" : ", steps");
        const ObjectId id = make(kShapes[shape]);
        const double before = read(id).thickness;
        DbObjectFacade* object = nullptr;
        ASSERT_EQ(resolve_id(id.entry(), &object), StatusOk);
        auto* entity = static_cast<EntityImpl*>(persistent_impl_of(object));
        ASSERT_EQ(entity->openPlainWrite(), StatusOk) << what;
        PlainWritePass pass;
        ASSERT_EQ(take_plain_write_pass(entity, &pass), 1) << what;
        PlainTransform transform(flat, scale);
        transform.setPass(&pass);
        Status closed = StatusOk;
        const int kind = has_stored_transform(entity);
        int done = 0;
        if (one_road) {
          done = move_plain_stored_entity(entity, transform, pass, kind, &closed);
        } else {
          done = transform_stored_entity(entity, transform, kind);
          if (done) {
            entity->clearFlags(kObjGraphicsModified);
            closed = entity->closePlainWrite(pass);
          }
        }
        EXPECT_EQ(done, refused ? 0 : 1) << what;
        if (!done) {
          EXPECT_EQ(object->cancel(), StatusOk) << what;
        }
        EXPECT_EQ(closed, StatusOk) << what;
        const double after = read(id).thickness;
        const double expected = refused ? before : before * scale;
        if (std::isnan(expected)) {
          EXPECT_TRUE(std::isnan(after)) << what << ": " << after;
        } else {
          // (A zero of either sign is kept as no thickness, as the record's load keeps it.)
          EXPECT_EQ(after, expected) << what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tracery
