// Filing the drawing anew after an undo or redo: the spatial index holds every entity once, an
// entity an undo took out of its list keeps no links into an old tree, and no entity keeps a
// position into display records that a rebuild started anew.
#include "display/drawing_refile.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/pending_redraw.h"
#include "core/command_loop.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/new_entity.h"
#include "core/screen_drawing.h"
#include "core/undo_command.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/owed_picture.h"
#include "display/regeneration.h"
#include "display/raster_display_driver.h"
#include "display/spatial_index.h"
#include "display/spatial_index_walk.h"
#include "display/view_change.h"
#include "entities/entity_classes.h"
#include "fake_index_entities.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_draw.h"
#include "model/undo/undo_journal.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;
using testing::TraceryTest;

// ---- The filing on plain records ------------------------------------------------------------

std::vector<size_t> g_listed;   // the drawing's list, in order
std::set<size_t> g_forgotten;  // entities told to forget their display positions

class RefileRecordsTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    install_fake_index_entities();
    g_listed.clear();
    g_forgotten.clear();
    g_index_entity_access.world_extents = [](ObjectId id, double min[3], double max[3]) {
      const double x = 10.0 * static_cast<double>(index_of(id));
      min[0] = x, min[1] = 0.0, min[2] = 0.0;
      max[0] = x + 5.0, max[1] = 5.0, max[2] = 0.0;
      return 1;
    };
    g_index_entity_access.entity_after = [](ObjectId id) {
      size_t at = 0;
      if (!id.isNull()) {
        while (at < g_listed.size() && g_listed[at] != index_of(id)) ++at;
        ++at;
      }
      return at < g_listed.size() ? id_of(g_listed[at]) : kNullId;
    };
    g_index_entity_access.forget_display = [](ObjectId id, ViewportRecord*) { g_forgotten.insert(index_of(id)); };
    for (uint64_t h = 1; h <= 4; ++h) {
      add_fake_entity(g_index_default_box, h);
      g_listed.push_back(static_cast<size_t>(h - 1));
    }
  }
  void TearDown() override {
    destroy_index_tree();
    TraceryTest::TearDown();
  }
  // How often each entity stands in a chain of the tree, every chain's links checked.
  static std::map<size_t, int> chained() {
    std::map<size_t, int> seen;
    std::vector<const IndexNode*> nodes{g_index_root};
    while (!nodes.empty()) {
      const IndexNode* node = nodes.back();
      nodes.pop_back();
      if (!node) continue;
      nodes.push_back(node->child[0]);
      nodes.push_back(node->child[1]);
      ObjectId previous;
      int steps = 0;  // a chain that runs in a circle ends the walk
      for (ObjectId id = node->head; !id.isNull() && ++steps <= 64;) {
        const EntityCoreRecord& r = g_fakes[index_of(id)].record;
        ++seen[index_of(id)];
        if (previous.isNull()) {
          EXPECT_TRUE(r.flags & kIndexFirst) << "entity " << index_of(id);
          EXPECT_EQ(node_by_link(r.link_b), node) << "entity " << index_of(id);
        } else {
          EXPECT_FALSE(r.flags & kIndexFirst) << "entity " << index_of(id);
          EXPECT_EQ(entity_by_link(r.link_b), previous) << "entity " << index_of(id);
        }
        if (r.flags & kIndexLast) {
          EXPECT_EQ(id, node->tail);
          EXPECT_EQ(node_by_link(r.link_a), node);
          break;
        }
        previous = id;
        id = entity_by_link(r.link_a);
      }
    }
    return seen;
  }
};

TEST_F(RefileRecordsTest, AnEntityTakenOutOfItsListKeepsNoLinksIntoTheOldTree) {
  file_drawing_entities();
  EXPECT_EQ(chained(), (std::map<size_t, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
  // An undone creation: the entity is erased and leaves the drawing's list; the drawing is
  // filed anew without it.
  g_fakes[1].record.flags |= kCoreErased;
  g_listed = {0, 2, 3};
  file_drawing_entities();
  const EntityCoreRecord& taken = g_fakes[1].record;
  EXPECT_EQ(taken.flags & (kIndexFirst | kIndexLast), 0);
  EXPECT_EQ(taken.link_a, 0u);
  EXPECT_EQ(taken.link_b, 0u);
  EXPECT_EQ(chained(), (std::map<size_t, int>{{0, 1}, {2, 1}, {3, 1}}));
  // Filed on its own again (as a queued redraw of it would), it goes where its erased state puts
  // it, once, and the chains of the others stay whole.
  file_entity_by_id(id_of(1));
  EXPECT_EQ(node_of_entity(g_fakes[1].record), find_node_by_path(g_index_root, "1"));
  EXPECT_EQ(chained(), (std::map<size_t, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
  // The redo puts it back into its list: filed anew, it is a live entity again.
  g_fakes[1].record.flags &= static_cast<uint8_t>(~kCoreErased);
  g_listed = {0, 1, 2, 3};
  file_drawing_entities();
  EXPECT_EQ(chained(), (std::map<size_t, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
  EXPECT_NE(node_of_entity(g_fakes[1].record), find_node_by_path(g_index_root, "1"));
}

TEST_F(RefileRecordsTest, ARebuildForgetsThePositionsOfEveryEntityTheIndexKnows) {
  ViewportRecord view{};
  forget_filed_display_positions(&view);
  EXPECT_TRUE(g_forgotten.empty()) << "no tree, no entities known";
  file_drawing_entities();
  g_listed = {0, 2, 3};
  g_fakes[1].record.flags |= kCoreErased;
  file_drawing_entities();
  forget_filed_display_positions(&view);
  // The one out of the list too: its records were in the files the rebuild starts anew.
  EXPECT_EQ(g_forgotten, (std::set<size_t>{0, 1, 2, 3}));
}

// ---- Commands, undo and redo on the screen --------------------------------------------------

constexpr int kWidth = 240;
constexpr int kHeight = 120;

// The program's pieces as it installs them: the screen with the index, the queue of redraws
// worked off after each command, and the undo walk's refresh.
class UndoRefileTest : public DatabaseTest {
 protected:
  UndoRefileTest() : DatabaseTest({.undo = true, .capturePrints = true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    init_cursor_module();
    make_database_current_full(db_);
    g_current_entity = EntityRecord{};
    set_undo_mode(2);
    ASSERT_EQ(driver_.openScreen(kWidth, kHeight), 0);
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };  // continuous
    install_screen_drawing();
    install_pending_redraw();
    g_pending_redraw_display.drop_display = [](ObjectId id) { erase_entity_from_views(id, 1); };
    g_pending_redraw_display.index_entity = file_entity_by_id;
    g_pending_redraw_display.draw_current = draw_current_entity_into_views;
    UndoDisplayHooks hooks;
    hooks.regenerate = refile_drawing_and_rebuild_views;
    set_undo_display_hooks(hooks);
    beforeShown();
    showSession();
  }
  // The session's display as a drawing's first display shows it: drawn, and filed by it.
  virtual void showSession() {
    start_session_display();
    ASSERT_NE(g_index_root, nullptr);
    ASSERT_EQ(drawing_filing_owed(), 0);
  }
  // What the drawing holds before it is shown, as a drawing read from its file does.
  virtual void beforeShown() {}
  void TearDown() override {
    close_current_entity();
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity.extended_data = nullptr;
    destroy_index_tree();
    g_display_driver = nullptr;
    if (g_current_database) leave_current_database(database_impl_of(g_current_database));
    reset_entity_cursor_state();
    DatabaseTest::TearDown();
  }
  // One command as the loop runs it: its journal bracket, then the queue worked off.
  template <class F>
  void command(const char* name, F&& body) {
    begin_command_undo(name);
    body();
    end_command_undo();
    redraw_pending_entities();
  }
  // An undo or redo refiles and redraws the whole drawing itself: what its walk queued is gone
  // before the loop comes to the queue, so nothing is placed or drawn a second time.
  template <class F>
  void walk(const char* name, F&& body) {
    begin_command_undo(name);
    body();
    end_command_undo();
    EXPECT_EQ(pending_redraw_count(), 0) << name;
    redraw_pending_entities();
  }
  ObjectId line(double y) {
    ObjectId id;
    command("LINE", [&] {
      g_current_entity = EntityRecord{};
      g_current_entity.type = kCoreLine;
      g_current_entity.colour = 2;
      g_current_entity.linetype = kLinetypeByBlock;
      g_current_entity.point1 = Point3{1.0, y, 0.0};
      g_current_entity.point2 = Point3{9.0, y, 0.0};
      ASSERT_EQ(commit_new_entity(), 0);
      id = g_current_entity_id;
      close_current_entity();
    });
    return id;
  }
  void erase(ObjectId id) {
    command("ERASE", [&] {
      seek_current_entity(id);
      erase_current_entity_dropping_display_1();
      close_current_entity();
    });
  }
  void undo() {
    walk("U", [] { undo_one_command(0, nullptr); });
  }
  void redo() {
    walk("REDO", [] { redo_command(0, nullptr); });
  }
  bool shownAt(double x, double y) const {
    int px, py;
    EXPECT_EQ(screen_point_to_pixel(Point3{x, y, 0.0}, &px, &py), 0);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (driver_.surface().pixel(px + dx, py + dy)) return true;
    return false;
  }
  // Which of the lines (by their heights) the screen shows.
  std::vector<double> shown(const std::vector<double>& heights) const {
    std::vector<double> out;
    for (double y : heights)
      if (shownAt(3.0, y) && shownAt(7.0, y)) out.push_back(y);
    return out;
  }
  // Every entity of the drawing: in one chain of the index (an erased one in the erased leaf),
  // and with a display position that lies inside the view's display file.
  void expectFiledAndPlaced(const std::vector<ObjectId>& entities) const {
    const IndexNode* erased_leaf = find_node_by_path(g_index_root, "1");
    for (ObjectId id : entities) {
      EntityCoreRecord record;
      ASSERT_FALSE(load_entity_record(id, &record).isNull());
      const bool erased = (record.flags & kCoreErased) != 0;
      const IndexNode* node = node_of_entity(record);
      if (!erased) {
        EXPECT_NE(node, nullptr);
        EXPECT_NE(node, erased_leaf);
      }
      for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
        const uint32_t position = entity_display_position(id, v);
        EXPECT_LE(position, static_cast<uint32_t>(v->display_file.length));
        if (erased) EXPECT_EQ(position, 0u) << "an erased entity keeps no records";
        else EXPECT_NE(position, 0u) << "a live entity is drawn";
      }
    }
  }
  RasterDisplayDriver driver_;
};

TEST_F(UndoRefileTest, RedoThenUOfALineLeavesTheIndexAndTheScreenRight) {
  const ObjectId a = line(1.0);
  const ObjectId b = line(3.0);
  undo();
  EXPECT_EQ(shown({1.0, 3.0}), std::vector<double>{1.0});
  expectFiledAndPlaced({a});
  redo();
  EXPECT_EQ(shown({1.0, 3.0}), (std::vector<double>{1.0, 3.0}));
  expectFiledAndPlaced({a, b});
  undo();
  EXPECT_EQ(shown({1.0, 3.0}), std::vector<double>{1.0});
  expectFiledAndPlaced({a});
  // What the undo took out, filed again through the entry of the queued redraws.
  file_entity_by_id(b);
  expectFiledAndPlaced({a});
  EXPECT_EQ(pending_redraw_count(), 0);
}

TEST_F(UndoRefileTest, RedoOfAnEraseLeavesNoPositionIntoTheRebuiltFile) {
  const ObjectId a = line(1.0);
  const ObjectId b = line(3.0);
  const ObjectId c = line(5.0);
  erase(b);
  EXPECT_EQ(shown({1.0, 3.0, 5.0}), (std::vector<double>{1.0, 5.0}));
  undo();
  EXPECT_EQ(shown({1.0, 3.0, 5.0}), (std::vector<double>{1.0, 3.0, 5.0}));
  expectFiledAndPlaced({a, b, c});
  redo();
  EXPECT_EQ(shown({1.0, 3.0, 5.0}), (std::vector<double>{1.0, 5.0}));
  expectFiledAndPlaced({a, b, c});
  // Taking the erased line off the screen once more replays nothing: its records went with the
  // file the rebuild started anew.
  erase_entity_from_views(b, 1);
  EXPECT_EQ(shown({1.0, 3.0, 5.0}), (std::vector<double>{1.0, 5.0}));
  undo();
  EXPECT_EQ(shown({1.0, 3.0, 5.0}), (std::vector<double>{1.0, 3.0, 5.0}));
  expectFiledAndPlaced({a, b, c});
}

// A drawing opened with entities, filed and drawn by its first display; one whose filing is owed
// (as without a screen) is filed by the first walk or rebuild that needs the index.
class OpenedDrawingTest : public UndoRefileTest {
 protected:
  void SetUp() override {
    UndoRefileTest::SetUp();
    // The display leaves the last entity it drew current.
    close_current_entity();
  }
  // The index let go and the filing owed, as a session without a screen leaves it.
  static void oweFiling() {
    destroy_index_tree();
    owe_drawing_filing();
    ASSERT_EQ(drawing_filing_owed(), 1);
  }
  void beforeShown() override {
    for (int i = 0; i < 3; ++i) {
      g_current_entity = EntityRecord{};
      g_current_entity.type = kCoreLine;
      g_current_entity.colour = 2;
      g_current_entity.point1 = Point3{1.0, 1.0 + 2.0 * i, 0.0};
      g_current_entity.point2 = Point3{9.0, 1.0 + 2.0 * i, 0.0};
      ASSERT_EQ(append_current_entity(), 0);
      lines_.push_back(g_current_entity_id);
      close_current_entity();
    }
    // The middle one erased: no walk or drawing hands it out.
    seek_current_entity(lines_[1]);
    erase_current_entity_dropping_display_1();
    close_current_entity();
  }
  std::vector<ObjectId> lines_;
};

TEST_F(OpenedDrawingTest, TheFirstDisplayFilesAndDrawsTheLiveEntities) {
  EXPECT_EQ(shown({1.0, 3.0, 5.0}), (std::vector<double>{1.0, 5.0}));
  expectFiledAndPlaced(lines_);
  // A change after the filing is filed and drawn as in any filed drawing.
  lines_.push_back(line(7.0));
  EXPECT_EQ(shown({1.0, 3.0, 5.0, 7.0}), (std::vector<double>{1.0, 5.0, 7.0}));
  expectFiledAndPlaced(lines_);
}

TEST_F(OpenedDrawingTest, ASearchFilesAnOwedDrawingFirst) {
  oweFiling();
  std::vector<ObjectId> found;
  const double box[4] = {-1000.0, -1000.0, 1000.0, 1000.0};
  entities_under_display_box(box, 0, 10, &found);
  ASSERT_NE(g_index_root, nullptr);
  EXPECT_EQ(drawing_filing_owed(), 0);
  // The live lines are found; the erased one is not.
  EXPECT_EQ(std::set<ObjectId>(found.begin(), found.end()), (std::set<ObjectId>{lines_[0], lines_[2]}));
}

TEST_F(OpenedDrawingTest, AnEntityAddedWhileTheFilingIsOwedIsFiledWithTheOthers) {
  oweFiling();
  // Drawn while the filing is owed: nothing is filed yet, and the rebuild's filing takes it in.
  const ObjectId d = line(7.0);
  EXPECT_EQ(g_index_root, nullptr);
  EXPECT_EQ(shown({1.0, 3.0, 5.0, 7.0}), (std::vector<double>{1.0, 5.0, 7.0}));
  rebuild_all_views();
  close_current_entity();
  ASSERT_NE(g_index_root, nullptr);
  EXPECT_EQ(drawing_filing_owed(), 0);
  // Drawn again into the new display file: none kept a position into the earlier records.
  lines_.push_back(d);
  expectFiledAndPlaced(lines_);
  EXPECT_EQ(shown({1.0, 3.0, 5.0, 7.0}), (std::vector<double>{1.0, 5.0, 7.0}));
}

// The program's display of a drawing opened from its file: the first prompt comes before the
// picture, which is drawn as a whole when the views are first needed at the top command level.
class OwedPictureTest : public OpenedDrawingTest {
 protected:
  void showSession() override {
    start_session_display_owing_picture(kSessionOpened);
    ASSERT_EQ(first_picture_owed(), 1);
  }
  void TearDown() override {
    g_command_nesting = 0;
    OpenedDrawingTest::TearDown();
  }
  // Nothing of the drawing is on the screen, in the views' files or in the index.
  void expectNothingDrawn() const {
    EXPECT_TRUE(shown({1.0, 3.0, 5.0, 7.0}).empty());
    EXPECT_EQ(g_index_root, nullptr);
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
      for (ObjectId id : lines_) EXPECT_EQ(entity_display_position(id, v), 0u);
  }
};

TEST_F(OwedPictureTest, NothingIsDrawnUntilThePictureIsDrawnWithWhatTheDrawingThenHolds) {
  expectNothingDrawn();
  EXPECT_EQ(drawing_filing_owed(), 1);
  // A line added meanwhile is not drawn on its own.
  lines_.push_back(line(7.0));
  expectNothingDrawn();
  EXPECT_EQ(first_picture_owed(), 1);
  // The picture shows the live lines, the new one among them, and files them.
  EXPECT_EQ(draw_owed_picture(), 1);
  close_current_entity();
  EXPECT_EQ(first_picture_owed(), 0);
  EXPECT_EQ(shown({1.0, 3.0, 5.0, 7.0}), (std::vector<double>{1.0, 5.0, 7.0}));
  expectFiledAndPlaced(lines_);
  EXPECT_EQ(draw_owed_picture(), 0);
  // Drawn from then on as in any drawing.
  lines_.push_back(line(9.0));
  EXPECT_EQ(shown({1.0, 3.0, 5.0, 7.0, 9.0}), (std::vector<double>{1.0, 5.0, 7.0, 9.0}));
  expectFiledAndPlaced(lines_);
}

TEST_F(OwedPictureTest, InsideANestedCommandThePictureStaysOwed) {
  struct Case {
    const char* what;
    int (*ask)();
  };
  const Case cases[] = {
      {"draw", draw_owed_picture},
      {"redisplay", redisplay_current_view_command},
      {"idle", run_idle_work},
  };
  g_command_nesting = 3;
  for (const Case& c : cases) {
    c.ask();
    EXPECT_EQ(first_picture_owed(), 1) << c.what;
    expectNothingDrawn();
  }
  // At the top level a redisplay draws it first.
  g_command_nesting = 1;
  redisplay_current_view_command();
  close_current_entity();
  EXPECT_EQ(first_picture_owed(), 0);
  EXPECT_EQ(shown({1.0, 3.0, 5.0}), (std::vector<double>{1.0, 5.0}));
  expectFiledAndPlaced(lines_);
}

TEST_F(OwedPictureTest, TheIdleWorkDrawsItOnlyAtTheCommandPrompt) {
  // Waiting for an answer inside a command: not now.
  g_command_nesting = 1;
  EXPECT_EQ(run_idle_work(), 0);
  EXPECT_EQ(first_picture_owed(), 1);
  g_command_nesting = 0;
  EXPECT_EQ(run_idle_work(), 1);
  close_current_entity();
  EXPECT_EQ(first_picture_owed(), 0);
  EXPECT_EQ(shown({1.0, 3.0, 5.0}), (std::vector<double>{1.0, 5.0}));
  // Nothing left to do.
  EXPECT_EQ(run_idle_work(), 0);
}

TEST_F(OwedPictureTest, ARebuildOfEveryViewIsThePicture) {
  rebuild_all_views();
  close_current_entity();
  EXPECT_EQ(first_picture_owed(), 0);
  EXPECT_EQ(shown({1.0, 3.0, 5.0}), (std::vector<double>{1.0, 5.0}));
  expectFiledAndPlaced(lines_);
}

TEST_F(OwedPictureTest, ANewDrawingIsDrawnAtOnceAndAnotherDrawingOwesNothing) {
  start_session_display_owing_picture(kSessionNew);
  close_current_entity();
  EXPECT_EQ(first_picture_owed(), 0);
  EXPECT_EQ(shown({1.0, 3.0, 5.0}), (std::vector<double>{1.0, 5.0}));
  // Owed for this drawing only: a drawing made current after it owes none.
  owe_first_picture();
  DatabaseFacade* other = new_database();
  make_database_current_full(other);
  EXPECT_EQ(first_picture_owed(), 0);
  EXPECT_EQ(draw_owed_picture(), 0);
  make_database_current_full(db_);
  EXPECT_EQ(first_picture_owed(), 1);
  delete_database(other);
}

}  // namespace
}  // namespace tracery
