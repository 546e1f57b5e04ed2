// Selection and object snap find their candidates through the spatial index of the drawing's
// entities: the same objects (in the same order) and the same snapped points as a walk over
// every entity of the drawing; and a pick made with the cycling modifier cycles through the
// objects under it, driven by scripted pointer events.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/entity_writeback.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/drawing_refile.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/raster_display_driver.h"
#include "display/spatial_index.h"
#include "display/spatial_index_walk.h"
#include "model/objects/display_link.h"
#include "foundation/viewport_record.h"
#include "selection/object_selection.h"
#include "selection/object_snap.h"
#include "selection/selection_methods.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::g_scripted_answers;
using testing::g_selection_output;
using testing::SelectionTest;

constexpr int kWidth = 400;
constexpr int kHeight = 300;

std::string g_keys;
size_t g_key_at = 0;
int next_key() { return g_key_at < g_keys.size() ? static_cast<unsigned char>(g_keys[g_key_at++]) : -1; }

// A drawing on the screen: entities drawn into the views and filed in the spatial index.
class IndexSearchTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    ASSERT_EQ(driver_.openScreen(kWidth, kHeight), 0);
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    install_selection_display_conversion();
    ASSERT_EQ(start_screen_views(), 0);
    ASSERT_NE(g_current_viewport, nullptr);
  }
  void TearDown() override {
    destroy_index_tree();
    g_display_driver = nullptr;
    SelectionTest::TearDown();
  }
  // A grid of short lines, circles and long diagonals over the limits, filed anew.
  void drawGrid() {
    for (int i = 0; i < 12; ++i) {
      for (int j = 0; j < 9; ++j) {
        const double x = i + 0.2, y = j + 0.2;
        if ((i + j) % 3 == 0) ids_.push_back(circle(x + 0.3, y + 0.3, 0.25));
        else ids_.push_back(line(x, y, x + 0.6, y + 0.4 * ((i * j) % 3)));
      }
    }
    ids_.push_back(line(0, 0, 12, 9));
    ids_.push_back(line(0, 9, 12, 0));
    file_drawing_entities();
    ASSERT_NE(g_index_root, nullptr);
  }
  // A line appended in sheet space and not drawn (as a drawing read from a file holds it).
  static ObjectId sheetLine(double x1, double y1, double x2, double y2) {
    close_current_entity();
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.sheet_space = 1;
    g_current_entity.point1 = {x1, y1, 0.0};
    g_current_entity.point2 = {x2, y2, 0.0};
    const ObjectId id = append_current_entity() == 0 ? current_entity_id() : ObjectId();
    close_current_entity();
    return id;
  }
  // The objects of an entry, found through the index and (brute force) by the walk of the
  // drawing with the index out of the way.
  void findBothWays(const MethodEntry& entry, std::vector<ObjectId>* indexed, std::vector<ObjectId>* walked,
                    long* nodes) {
    std::vector<FoundObject> found;
    g_index_walk_nodes_visited = 0;
    find_entry_objects(entry, &found);
    *nodes = g_index_walk_nodes_visited;
    indexed->clear();
    for (const FoundObject& f : found) indexed->push_back(f.id);
    IndexNode* root = g_index_root;
    g_index_root = nullptr;
    find_entry_objects(entry, &found);
    g_index_root = root;
    walked->clear();
    for (const FoundObject& f : found) walked->push_back(f.id);
  }
  static PixelRect rectOf(double x1, double y1, double x2, double y2) {
    int32_t ax, ay, bx, by;
    selection_point_to_display({x1, y1, 0.0}, &ax, &ay);
    selection_point_to_display({x2, y2, 0.0}, &bx, &by);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  }
  static PolygonEdge edgeOf(double x1, double y1, double x2, double y2) {
    PolygonEdge e;
    selection_point_to_display({x1, y1, 0.0}, &e.x1, &e.y1);
    selection_point_to_display({x2, y2, 0.0}, &e.x2, &e.y2);
    return e;
  }
  RasterDisplayDriver driver_;
  std::vector<ObjectId> ids_;
};

TEST_F(IndexSearchTest, RegionMethodsFindTheSameObjectsAsTheWalkOfTheDrawing) {
  // In handle order a pick meets the objects as the walk of the drawing from its end does.
  g_entity_order_flags = kSelectionHandleOrderBit;
  drawGrid();
  struct Case {
    const char* name;
    int method;
    std::vector<PixelRect> boxes;
    std::vector<PolygonEdge> edges;
  };
  std::vector<Case> cases = {
      {"window over a corner", kMethodWindow, {rectOf(0, 0, 3.1, 2.1)}, {}},
      {"window over everything", kMethodWindow, {rectOf(-1, -1, 13, 10)}, {}},
      {"crossing in the middle", kMethodCrossing, {rectOf(4.5, 3.5, 6.2, 5.1)}, {}},
      {"small crossing on a diagonal", kMethodCrossing, {rectOf(5.95, 4.45, 6.05, 4.55)}, {}},
      {"crossing in empty space", kMethodCrossing, {rectOf(11.85, 0.05, 11.95, 0.1)}, {}},
      {"fence", kMethodFence, {}, {edgeOf(0.5, 0.1, 7.5, 8.8), edgeOf(7.5, 8.8, 11.5, 2.5)}},
      {"window polygon", kMethodWindowPolygon, {}, {edgeOf(1, 1, 5, 1), edgeOf(5, 1, 5, 4), edgeOf(5, 4, 1, 4)}},
      {"crossing polygon", kMethodCrossingPolygon, {}, {edgeOf(6, 6, 9, 6), edgeOf(9, 6, 9, 8.5), edgeOf(9, 8.5, 6, 8.5)}},
  };
  // Pick boxes around points of a grid over the drawing, one pick each.
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j < 18; ++j) {
      const Point3 p = {i * 0.5 + 0.25, j * 0.5 + 0.25, 0.0};
      cases.push_back({"pick", kMethodPick, {pick_box_around_point(p)}, {}});
    }
  }
  cases.push_back({"three picks", 3, {pick_box_around_point({0.5, 0.2, 0}), pick_box_around_point({6, 4.5, 0}),
                                      pick_box_around_point({6.05, 4.55, 0})}, {}});
  int with_hits = 0;
  for (const Case& c : cases) {
    MethodEntry entry;
    entry.method = c.method;
    entry.boxes = c.boxes;
    entry.edges = c.edges;
    entry.points = c.method > 0 ? c.method : 0;
    std::vector<ObjectId> indexed, walked;
    long nodes = 0;
    findBothWays(entry, &indexed, &walked, &nodes);
    EXPECT_EQ(indexed, walked) << c.name;
    EXPECT_GT(nodes, 0) << c.name << ": the index was not walked";
    if (!walked.empty()) ++with_hits;
  }
  EXPECT_GT(with_hits, 100);  // the grid of picks meets objects, not only empty space
}

TEST_F(IndexSearchTest, WindowsHoldingWholeNodesFindTheSameObjectsAsTheWalkOfTheDrawing) {
  // Dense short lines (taken with whole nodes), circles among them (always tested one by one),
  // lines on a frozen layer, on an off layer, on a layer frozen after filing, lines erased
  // before and after filing; more entities than one pass of the handle sort orders.
  const int16_t frozen = layer("FROZEN", 1);
  const int16_t off = layer("OFF", 0, -7);
  const int16_t late = layer("LATE", 0);
  std::vector<ObjectId> erase_later;
  constexpr int kColumns = 60, kRows = 45;
  for (int i = 0; i < kColumns; ++i) {
    for (int j = 0; j < kRows; ++j) {
      const double x = i * 0.2, y = j * 0.2;
      const int k = i * kRows + j;
      if (k % 11 == 0) ids_.push_back(circle(x + 0.07, y + 0.07, 0.05));
      else if (k % 13 == 0) ids_.push_back(line(x, y, x + 0.13, y + 0.07, frozen));
      else if (k % 17 == 0) ids_.push_back(line(x, y, x + 0.13, y + 0.07, off));
      else if (k % 19 == 0) ids_.push_back(line(x, y, x + 0.13, y + 0.07, late));
      else ids_.push_back(line(x, y, x + 0.13, y + 0.07));
      if (k % 23 == 0) {
        seek_current_entity(ids_.back());
        erase_current_entity_plain();
        close_current_entity();
      } else if (k % 29 == 0) {
        erase_later.push_back(ids_.back());
      }
    }
  }
  uint8_t last_handle[8] = {};
  g_index_entity_access.handle_of(ids_.back(), last_handle);
  ASSERT_GT(last_handle[6], 0x07);  // past 2,047
  file_drawing_entities();
  ASSERT_NE(g_index_root, nullptr);
  for (const ObjectId& id : erase_later) {
    seek_current_entity(id);
    erase_current_entity_plain();
    close_current_entity();
  }
  ASSERT_TRUE(get_layer_record(late));
  g_layer_record.flags = static_cast<uint8_t>(g_layer_record.flags | 1);
  ASSERT_EQ(put_layer_record(late), StatusOk);

  struct Case {
    const char* name;
    int method;
    PixelRect box;
    bool whole;  // some node lies inside the rectangle
  };
  const Case cases[] = {
      {"window over everything", kMethodWindow, rectOf(-1, -1, 13, 10), true},
      {"window over the lower half", kMethodWindow, rectOf(-0.5, -0.5, 12.5, 4.4), true},
      {"window in the middle", kMethodWindow, rectOf(3.05, 2.05, 8.95, 6.95), true},
      {"window over a few lines", kMethodWindow, rectOf(0.25, 0.25, 1.15, 0.95), false},
      {"window cutting lines", kMethodWindow, rectOf(1.1, 1.05, 7.1, 7.05), true},
      {"crossing over everything", kMethodCrossing, rectOf(-1, -1, 13, 10), true},
      {"crossing in the middle", kMethodCrossing, rectOf(2.95, 1.95, 9.05, 7.05), true},
      {"crossing along a row", kMethodCrossing, rectOf(-1, 2.95, 13, 3.05), false},
  };
  for (const Case& c : cases) {
    MethodEntry entry;
    entry.method = c.method;
    entry.boxes = {c.box};
    std::vector<ObjectId> indexed, walked;
    long nodes = 0;
    g_index_walk_nodes_taken_whole = 0;
    findBothWays(entry, &indexed, &walked, &nodes);
    EXPECT_EQ(indexed, walked) << c.name;
    EXPECT_FALSE(walked.empty()) << c.name;
    if (c.whole) {
      EXPECT_GT(g_index_walk_nodes_taken_whole, 0) << c.name << ": no node was taken whole";
    }
  }
  // What the walk leaves out: the erased lines and those on the frozen, off and late-frozen
  // layers; every other line and every circle is in the window over everything.
  MethodEntry all;
  all.method = kMethodWindow;
  all.boxes = {rectOf(-1, -1, 13, 10)};
  std::vector<FoundObject> found;
  find_entry_objects(all, &found);
  size_t expected = 0;
  for (int k = 0; k < kColumns * kRows; ++k)
    if (k % 23 != 0 && k % 29 != 0 && (k % 11 == 0 || (k % 13 != 0 && k % 17 != 0 && k % 19 != 0))) ++expected;
  EXPECT_EQ(found.size(), expected);
}

// Lines in sheet space appended before the model-space grid, none of them drawn yet (as a
// drawing read from a file holds them): filing puts both spaces in the index, whether by the
// filing of the drawing or by the re-filing after an undo or REGEN, and each search finds the
// entities of its own space only.
TEST_F(IndexSearchTest, FilingWithSheetEntitiesKeepsEachSpaceToItsOwnSearches) {
  std::vector<ObjectId> sheet_ids;
  for (int i = 0; i < 3; ++i) {
    sheet_ids.push_back(sheetLine(1.0 + i, 1.0, 2.0 + i, 2.0));
    ASSERT_FALSE(sheet_ids.back().isNull());
  }
  drawGrid();
  const double everything[4] = {-1e6, 1e6, -1e6, 1e6};
  for (const char* filing : {"filing the drawing", "re-filing and rebuilding the views"}) {
    if (filing[0] == 'r') refile_drawing_and_rebuild_views();
    ASSERT_NE(g_index_root, nullptr) << filing;
    struct Space {
      int sheet;
      const std::vector<ObjectId>* ids;
    };
    for (const Space& space : {Space{0, &ids_}, Space{1, &sheet_ids}}) {
      std::vector<ObjectId> under;
      EXPECT_EQ(entities_under_display_box(everything, space.sheet, 100000, &under), 1) << filing;
      EXPECT_EQ(under, *space.ids) << filing << ", space " << space.sheet;
      std::vector<IndexRegionEntity> region;
      EXPECT_EQ(entities_in_display_region(everything, space.sheet, 100000, 100000, nullptr, nullptr, &region), 1)
          << filing;
      std::vector<ObjectId> in_region;
      for (const IndexRegionEntity& e : region) in_region.push_back(e.id);
      EXPECT_EQ(in_region, *space.ids) << filing << ", space " << space.sheet;
    }
    // Model-space selection over the sheet lines' area and the whole grid matches the walk of
    // the drawing, which takes model-space entities only while the model view is current.
    const struct {
      const char* name;
      int method;
      PixelRect box;
    } cases[] = {
        {"window over everything", kMethodWindow, rectOf(-1, -1, 13, 10)},
        {"crossing over the sheet lines' area", kMethodCrossing, rectOf(0.9, 0.9, 4.1, 2.1)},
        {"pick on a sheet line's place", kMethodPick, pick_box_around_point({1.5, 1.5, 0.0})},
    };
    for (const auto& c : cases) {
      MethodEntry entry;
      entry.method = c.method;
      entry.boxes = {c.box};
      entry.points = 0;
      std::vector<ObjectId> indexed, walked;
      long nodes = 0;
      findBothWays(entry, &indexed, &walked, &nodes);
      EXPECT_FALSE(walked.empty()) << filing << ": " << c.name;
      EXPECT_EQ(indexed, walked) << filing << ": " << c.name;
      for (ObjectId id : sheet_ids)
        EXPECT_EQ(std::count(indexed.begin(), indexed.end(), id), 0) << filing << ": " << c.name;
    }
  }
}

TEST_F(IndexSearchTest, SmallPickBoxVisitsFewNodes) {
  drawGrid();
  MethodEntry whole, pick;
  whole.method = kMethodCrossing;
  whole.boxes = {rectOf(-1, -1, 13, 10)};
  pick.method = kMethodPick;
  pick.boxes = {pick_box_around_point({3.5, 2.5, 0.0})};
  std::vector<ObjectId> indexed, walked;
  long whole_nodes = 0, pick_nodes = 0;
  findBothWays(whole, &indexed, &walked, &whole_nodes);
  EXPECT_EQ(indexed.size(), ids_.size());
  findBothWays(pick, &indexed, &walked, &pick_nodes);
  EXPECT_LT(pick_nodes * 3, whole_nodes);
  // Past the limit the walk gives up and the caller walks the drawing instead.
  const double everything[4] = {-1e6, 1e6, -1e6, 1e6};
  std::vector<ObjectId> all;
  EXPECT_EQ(entities_under_display_box(everything, 0, ids_.size(), &all), 1);
  EXPECT_EQ(all.size(), ids_.size());
  EXPECT_EQ(entities_under_display_box(everything, 0, 3, &all), 0);
  EXPECT_EQ(entities_under_display_box(everything, 1, ids_.size(), &all), 1);
  EXPECT_TRUE(all.empty());  // nothing in the sheet
  RecordProperty("nodes_whole", static_cast<int>(whole_nodes));
  RecordProperty("nodes_pick", static_cast<int>(pick_nodes));
  std::printf("selection nodes visited: whole drawing %ld, one pick box %ld\n", whole_nodes, pick_nodes);
}

TEST_F(IndexSearchTest, RegionSearchAnswersInHandleOrderOrSaysWhyNot) {
  drawGrid();
  const double everything[4] = {-1e6, 1e6, -1e6, 1e6};
  std::vector<IndexRegionEntity> found;
  ASSERT_EQ(entities_in_display_region(everything, 0, ids_.size(), ids_.size(), nullptr, nullptr, &found), 1);
  ASSERT_EQ(found.size(), ids_.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].id, ids_[i]);  // the grid was drawn in handle order
    EXPECT_FALSE(found[i].inside);    // no region test: no node is taken whole
  }
  struct Case {
    const char* name;
    size_t limit, seek_limit;
    bool rebuild, no_index;
    int result;
  };
  const Case cases[] = {
      {"more entities than the limit", ids_.size() - 1, ids_.size(), false, false, 0},
      {"more to open than the seek limit", ids_.size(), 3, false, false, 0},
      {"a rebuild pending", ids_.size(), ids_.size(), true, false, -1},
      {"no index", ids_.size(), ids_.size(), false, true, -1},
  };
  for (const Case& c : cases) {
    IndexNode* root = g_index_root;
    if (c.rebuild) g_index_rebuild_requested = 1;
    if (c.no_index) g_index_root = nullptr;
    EXPECT_EQ(entities_in_display_region(everything, 0, c.limit, c.seek_limit, nullptr, nullptr, &found), c.result)
        << c.name;
    EXPECT_TRUE(found.empty()) << c.name;
    g_index_root = root;
    g_index_rebuild_requested = 0;
  }
}

int region_holds_everything(const double*, const double*, void*) { return 1; }

// A region holding the drawing reads the entities of the nodes it takes whole in the
// drawing's order: the same entities, with the same records, spaces and inside marks, and the
// same answer at the limits as the search along the chains, and the same objects as the walk of
// the drawing. Among them: circles (read by loading), erased entities (before and after filing),
// frozen, off and late-frozen layers, sheet-space lines, a line outside the frames (default box),
// entities waiting in the pending class and one appended without being filed.
TEST_F(IndexSearchTest, RegionHoldingTheDrawingReadsTheDrawingOrderAsTheChainsDo) {
  const int16_t frozen = layer("FROZEN", 1);
  const int16_t off = layer("OFF", 0, -7);
  const int16_t late = layer("LATE", 0);
  std::vector<ObjectId> erase_later, sheet_ids;
  for (int k = 0; k < 900; ++k) {
    const double x = (k % 30) * 0.4, y = (k / 30) * 0.3;
    if (k % 11 == 0) ids_.push_back(circle(x + 0.1, y + 0.1, 0.08));
    else if (k % 13 == 0) ids_.push_back(line(x, y, x + 0.2, y + 0.1, frozen));
    else if (k % 17 == 0) ids_.push_back(line(x, y, x + 0.2, y + 0.1, off));
    else if (k % 19 == 0) ids_.push_back(line(x, y, x + 0.2, y + 0.1, late));
    else ids_.push_back(line(x, y, x + 0.2, y + 0.1));
    if (k % 23 == 0) {
      seek_current_entity(ids_.back());
      erase_current_entity_plain();
      close_current_entity();
    } else if (k % 29 == 0) {
      erase_later.push_back(ids_.back());
    }
    if (k % 97 == 0) {
      sheet_ids.push_back(sheetLine(x, y, x + 1.0, y + 1.0));
      ASSERT_FALSE(sheet_ids.back().isNull());
    }
  }
  file_drawing_entities();
  ASSERT_NE(g_index_root, nullptr);
  for (const ObjectId& id : erase_later) {
    seek_current_entity(id);
    erase_current_entity_plain();
    close_current_entity();
  }
  ASSERT_TRUE(get_layer_record(late));
  g_layer_record.flags = static_cast<uint8_t>(g_layer_record.flags | 1);
  ASSERT_EQ(put_layer_record(late), StatusOk);
  const ObjectId far_line = line(500, 500, 501, 501);
  file_entity_by_id(far_line);

  // Against the walk of the drawing, through window selection.
  {
    MethodEntry all;
    all.method = kMethodWindow;
    all.boxes = {rectOf(-1, -1, 13, 10)};
    std::vector<ObjectId> indexed, walked;
    long nodes = 0;
    g_index_region_drawing_order_walks = 0;
    findBothWays(all, &indexed, &walked, &nodes);
    EXPECT_GT(g_index_region_drawing_order_walks, 0) << "the window did not read the drawing's order";
    EXPECT_FALSE(walked.empty());
    EXPECT_EQ(indexed, walked);
  }

  // Entities put in the pending class, and one appended and left unfiled.
  for (size_t i = 5; i < ids_.size(); i += 41) {
    EntityCoreRecord record;
    ASSERT_TRUE(g_index_entity_access.load(ids_[i], &record));
    index_entity_pending(&record, ids_[i]);
    g_index_entity_access.store_links(ids_[i], &record);
  }
  close_current_entity();
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.point1 = {1.0, 1.0, 0.0};
  g_current_entity.point2 = {2.0, 2.0, 0.0};
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();

  const double everything[4] = {-1e6, 1e6, -1e6, 1e6};
  struct Case {
    const char* name;
    int sheet;
    size_t limit, seek_limit;
  };
  const Case cases[] = {
      {"model space", 0, 100000, 100000},
      {"sheet space", 1, 100000, 100000},
      {"more entities than the limit", 0, 200, 100000},
      {"more to open than the seek limit", 0, 100000, 20},
  };
  for (const Case& c : cases) {
    std::vector<IndexRegionEntity> chains, ordered;
    g_index_region_in_drawing_order = 0;
    const int by_chains =
        entities_in_display_region(everything, c.sheet, c.limit, c.seek_limit, region_holds_everything, nullptr, &chains);
    g_index_region_in_drawing_order = 1;
    g_index_region_drawing_order_walks = 0;
    const int in_order =
        entities_in_display_region(everything, c.sheet, c.limit, c.seek_limit, region_holds_everything, nullptr, &ordered);
    EXPECT_EQ(in_order, by_chains) << c.name;
    ASSERT_EQ(ordered.size(), chains.size()) << c.name;
    size_t inside = 0;
    for (size_t i = 0; i < chains.size(); ++i) {
      EXPECT_EQ(ordered[i].id, chains[i].id) << c.name << " at " << i;
      EXPECT_EQ(ordered[i].handle, chains[i].handle) << c.name << " at " << i;
      EXPECT_EQ(ordered[i].inside, chains[i].inside) << c.name << " at " << i;
      EXPECT_EQ(ordered[i].sheet, chains[i].sheet) << c.name << " at " << i;
      EXPECT_EQ(ordered[i].record.flags, chains[i].record.flags) << c.name << " at " << i;
      EXPECT_EQ(ordered[i].record.layer_index, chains[i].record.layer_index) << c.name << " at " << i;
      if (i > 0) {
        EXPECT_LT(ordered[i - 1].handle, ordered[i].handle) << c.name << " at " << i;
      }
      if (ordered[i].inside) ++inside;
    }
    if (c.limit == 100000 && c.seek_limit == 100000) {
      EXPECT_EQ(g_index_region_drawing_order_walks, 1) << c.name;
      EXPECT_EQ(in_order, 1) << c.name;
      std::vector<ObjectId> got;
      for (const IndexRegionEntity& e : ordered) got.push_back(e.id);
      if (c.sheet) {
        EXPECT_EQ(got, sheet_ids) << c.name;
      } else {
        EXPECT_GT(inside, 0u) << c.name << ": nothing was read in place";
        EXPECT_LT(inside, got.size()) << c.name << ": nothing was read by loading";
        EXPECT_EQ(std::count(got.begin(), got.end(), far_line), 1) << c.name;
        for (size_t i = 5; i < ids_.size(); i += 41) {
          EXPECT_EQ(std::count(got.begin(), got.end(), ids_[i]), 0) << c.name << ": a pending entity was found";
        }
      }
    } else {
      EXPECT_EQ(in_order, 0) << c.name;
    }
  }
}

// The index's access to the drawing steps through each space's list as the list itself gives
// it (erased entities too, an empty space giving nothing), gives each handle as the number of
// its bytes, and reads an entity in place, its handle and the next one at once as it does each
// alone (lines read in place, circles not).
TEST_F(IndexSearchTest, AccessStepsThroughEachSpaceAsItsListAndGivesHandlesAsNumbers) {
  ASSERT_NE(g_index_entity_access.space_entity_after, nullptr);
  ASSERT_NE(g_index_entity_access.space_entities, nullptr);
  ASSERT_NE(g_index_entity_access.handle_value, nullptr);
  const auto stepped = [](int sheet) {
    std::vector<ObjectId> ids;
    for (ObjectId id = g_index_entity_access.space_entity_after(sheet, kNullId); !id.isNull() && ids.size() < 10000;
         id = g_index_entity_access.space_entity_after(sheet, id)) {
      ids.push_back(id);
    }
    return ids;
  };
  ASSERT_NE(g_index_entity_access.peek_listed, nullptr);
  const auto check_spaces = [&](const char* stage, size_t model_count, size_t sheet_count) {
    for (int sheet = 0; sheet < 2; ++sheet) {
      std::vector<ObjectId> listed;
      g_index_entity_access.space_entities(sheet, &listed);
      EXPECT_EQ(stepped(sheet), listed) << stage << ", space " << sheet;
      EXPECT_EQ(listed.size(), sheet ? sheet_count : model_count) << stage << ", space " << sheet;
      size_t peeked = 0;
      for (size_t i = 0; i < listed.size(); ++i) {
        const ObjectId id = listed[i];
        uint8_t bytes[8] = {};
        g_index_entity_access.handle_of(id, bytes);
        uint64_t value = 0;
        for (uint8_t b : bytes) value = (value << 8) | b;
        EXPECT_NE(value, 0u) << stage;
        EXPECT_EQ(g_index_entity_access.handle_value(id), value) << stage;
        // All three at once: the same record, space, handle and next entity.
        EntityCoreRecord alone, together;
        together.flags = 0xEE;
        int alone_sheet = -1, together_sheet = -1;
        uint64_t handle = 0;
        ObjectId next;
        const int peeked_alone = g_index_entity_access.peek(id, &alone, &alone_sheet);
        EXPECT_EQ(g_index_entity_access.peek_listed(sheet, id, &together, &together_sheet, &handle, &next),
                  peeked_alone)
            << stage << " at " << i;
        EXPECT_EQ(handle, value) << stage << " at " << i;
        EXPECT_EQ(next, i + 1 < listed.size() ? listed[i + 1] : kNullId) << stage << " at " << i;
        if (!peeked_alone) {
          EXPECT_EQ(together.flags, 0xEE) << stage << ": a record read for an entity not peeked";
          continue;
        }
        ++peeked;
        EXPECT_EQ(together_sheet, alone_sheet) << stage << " at " << i;
        EXPECT_EQ(together_sheet, sheet) << stage << " at " << i;
        EXPECT_EQ(together.flags, alone.flags) << stage << " at " << i;
        EXPECT_EQ(together.layer_index, alone.layer_index) << stage << " at " << i;
        EXPECT_EQ(together.link_a, alone.link_a) << stage << " at " << i;
        EXPECT_EQ(together.link_b, alone.link_b) << stage << " at " << i;
        EXPECT_EQ(together.display_word, alone.display_word) << stage << " at " << i;
      }
      if (!listed.empty()) {
        EXPECT_GT(peeked, 0u) << stage << ", space " << sheet;
      }
    }
  };
  check_spaces("an empty drawing", 0, 0);
  for (int k = 0; k < 40; ++k) ids_.push_back(k % 5 == 4 ? circle(k, 0, 0.4) : line(k, 0, k + 0.5, 1));
  for (size_t k = 3; k < ids_.size(); k += 7) {
    seek_current_entity(ids_[k]);
    erase_current_entity_plain();
    close_current_entity();
  }
  check_spaces("model lines, some erased", ids_.size(), 0);
  std::vector<ObjectId> sheet_ids;
  for (int k = 0; k < 5; ++k) sheet_ids.push_back(sheetLine(k, 2, k + 1, 3));
  ids_.push_back(line(50, 0, 51, 1));
  check_spaces("sheet lines between model lines", ids_.size(), sheet_ids.size());
  EXPECT_EQ(g_index_entity_access.handle_value(kNullId), 0u);
}

// A chain's links read without an open of the entity answer as its whole record gives them
// (lines and circles, erased ones, sheet lines, the entity held current, one appended after the filing),
// and each space's entities are filed under that space's branch.
TEST_F(IndexSearchTest, ChainLinksReadWithoutAnOpenAnswerAsTheWholeRecord) {
  ASSERT_NE(g_index_entity_access.load_links, nullptr);
  std::vector<ObjectId> sheet_ids;
  for (int k = 0; k < 4; ++k) sheet_ids.push_back(sheetLine(k, 2, k + 1, 3));
  drawGrid();
  for (size_t k = 3; k < ids_.size(); k += 7) {
    seek_current_entity(ids_[k]);
    erase_current_entity_plain();
    close_current_entity();
  }
  const ObjectId later = line(40, 40, 41, 41);
  const auto compare = [](ObjectId id, const char* stage) {
    constexpr uint8_t kLinkFlags = kCoreLinkABit | kCoreLinkBBit | kCoreIndexFlag;
    EntityCoreRecord whole, links;
    links.flags = 0xFF;
    links.link_a = links.link_b = 0xDEAD;
    g_index_entity_access.load(id, &whole);
    g_index_entity_access.load_links(id, &links);
    EXPECT_EQ(links.flags & kLinkFlags, whole.flags & kLinkFlags) << stage;
    EXPECT_EQ(links.link_a, whole.link_a) << stage;
    EXPECT_EQ(links.link_b, whole.link_b) << stage;
    return whole.link_a != 0 || whole.link_b != 0;
  };
  size_t linked = 0;
  for (ObjectId id : ids_) linked += compare(id, "model") ? 1 : 0;
  for (ObjectId id : sheet_ids) linked += compare(id, "sheet") ? 1 : 0;
  EXPECT_EQ(linked, ids_.size() + sheet_ids.size()) << "every filed entity is in a chain";
  compare(later, "appended after the filing");
  seek_current_entity(ids_[1]);
  compare(ids_[1], "current");
  close_current_entity();
  // The skeleton's space split: model entities under its first side, sheet ones its second.
  const IndexNode* split = find_node_by_path(g_index_root, "00");
  ASSERT_NE(split, nullptr);
  const auto side_of = [&](ObjectId id) {
    EntityCoreRecord record;
    g_index_entity_access.load(id, &record);
    const IndexNode* node = node_of_entity(record);
    while (node && node->parent != split) node = node->parent;
    return node ? node->side : -1;
  };
  for (size_t k = 0; k < ids_.size(); k += 5) {
    if (k % 7 == 3) continue;  // erased: filed apart from both spaces
    EXPECT_EQ(side_of(ids_[k]), 0) << "model entity " << k;
  }
  for (ObjectId id : sheet_ids) EXPECT_EQ(side_of(id), 1);
}

// The filing's one open of an entity answers as its record, its space and its extents read
// each alone: lines and circles, erased ones, sheet lines, and the entity held current.
TEST_F(IndexSearchTest, OneOpenForFilingAnswersAsTheThreeReadsAlone) {
  ASSERT_NE(g_index_entity_access.load_measured, nullptr);
  for (int k = 0; k < 12; ++k) ids_.push_back(k % 3 == 2 ? circle(k, 0, 0.4) : line(k, 0, k + 0.5, 1));
  for (size_t k = 1; k < ids_.size(); k += 4) {
    seek_current_entity(ids_[k]);
    erase_current_entity_plain();
    close_current_entity();
  }
  for (int k = 0; k < 3; ++k) ids_.push_back(sheetLine(k, 2, k + 1, 3));
  const auto compare = [](ObjectId id, const char* stage, size_t i) {
    EntityCoreRecord alone, together;
    double alone_min[3] = {}, alone_max[3] = {}, min[3] = {}, max[3] = {};
    const ObjectId loaded = g_index_entity_access.load(id, &alone);
    const int alone_sheet = g_index_entity_access.in_sheet_space(id);
    const int alone_measured = g_index_entity_access.world_extents(id, alone_min, alone_max);
    int sheet = -1, measured = -1;
    EXPECT_EQ(g_index_entity_access.load_measured(id, &together, &sheet, &measured, min, max), loaded)
        << stage << " at " << i;
    EXPECT_EQ(sheet, alone_sheet) << stage << " at " << i;
    EXPECT_EQ(measured, alone_measured) << stage << " at " << i;
    EXPECT_EQ(together.flags, alone.flags) << stage << " at " << i;
    EXPECT_EQ(together.link_a, alone.link_a) << stage << " at " << i;
    EXPECT_EQ(together.link_b, alone.link_b) << stage << " at " << i;
    EXPECT_EQ(together.display_word, alone.display_word) << stage << " at " << i;
    if (measured && alone_measured) {
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(min[a], alone_min[a]) << stage << " at " << i;
        EXPECT_EQ(max[a], alone_max[a]) << stage << " at " << i;
      }
    }
    return std::make_pair(sheet, measured);
  };
  int sheets = 0, unmeasured = 0, measured = 0;
  for (size_t i = 0; i < ids_.size(); ++i) {
    const auto [sheet, known] = compare(ids_[i], "closed", i);
    sheets += sheet;
    (known ? measured : unmeasured) += 1;
  }
  EXPECT_EQ(sheets, 3);
  EXPECT_EQ(unmeasured, 3) << "the erased entities are left unmeasured";
  EXPECT_EQ(measured, static_cast<int>(ids_.size()) - 3);
  for (size_t i : {size_t{0}, size_t{2}, ids_.size() - 1}) {
    seek_current_entity(ids_[i]);
    compare(ids_[i], "current", i);
    close_current_entity();
  }
  // A polyline: its header as any entity; its vertex and its end, filed through the header, are
  // read as they load, in no space of their own.
  const auto appended = [] {
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    return id;
  };
  close_current_entity();
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.follow_flag = 1;
  const ObjectId header = appended();
  std::vector<ObjectId> parts;
  for (double x : {0.0, 4.0}) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreVertex;
    g_current_entity.point2 = {x, 1.0, 0.0};
    parts.push_back(appended());
  }
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreSequenceEnd;
  parts.push_back(appended());
  EXPECT_EQ(compare(header, "polyline", 0).second, 1);
  for (size_t i = 0; i < parts.size(); ++i) {
    EntityCoreRecord alone, together;
    double min[3], max[3];
    int sheet = -1, measured = -1;
    const ObjectId loaded = g_index_entity_access.load(parts[i], &alone);
    EXPECT_EQ(g_index_entity_access.load_measured(parts[i], &together, &sheet, &measured, min, max), loaded);
    EXPECT_EQ(together.flags, alone.flags) << "part " << i;
    EXPECT_NE(together.flags & kCoreSequenceKindMask, 0) << "part " << i;
    EXPECT_EQ(sheet, 0) << "part " << i;
  }
}

// Gathers what a region search hands over.
struct Receiver {
  std::vector<IndexRegionEntity> taken;
  int restarts = 0;
  size_t reserved = 0;
  IndexRegionReceiver receiver;
  Receiver() {
    receiver.data = this;
    receiver.take = [](const IndexRegionEntity& e, void* data) { static_cast<Receiver*>(data)->taken.push_back(e); };
    receiver.restart = [](void* data) {
      auto* r = static_cast<Receiver*>(data);
      r->taken.clear();
      ++r->restarts;
    };
    receiver.reserve = [](size_t most, void* data) { static_cast<Receiver*>(data)->reserved += most; };
  }
};

// The list order the drawing walk follows.
std::vector<ObjectId> g_walk_order;
ObjectId walk_order_after(int, ObjectId id) {
  if (id.isNull()) return g_walk_order.empty() ? kNullId : g_walk_order.front();
  const auto it = std::find(g_walk_order.begin(), g_walk_order.end(), id);
  return it == g_walk_order.end() || it + 1 == g_walk_order.end() ? kNullId : *(it + 1);
}

// A region holding the drawing gives its entities in handle order, field by field as the
// search along the chains does, whatever order the space's list holds them in: entities found
// in nodes the region does not take whole (here lines filed with the default box) are
// merged into the drawing walk while its list is in handle order, and put back and sorted at
// its first step down. The limit counts the entities waiting to be merged.
TEST_F(IndexSearchTest, RegionHoldingTheDrawingGivesHandleOrderWhateverTheListOrder) {
  for (int k = 0; k < 600; ++k) {
    const double x = (k % 30) * 0.4, y = (k / 30) * 0.3;
    ids_.push_back(line(x, y, x + 0.2, y + 0.1));
  }
  file_drawing_entities();
  ASSERT_NE(g_index_root, nullptr);
  // Lines of early and middle handles moved beyond the frames: filed with the default box, in
  // a node no region takes whole (every other line is read in place).
  for (size_t k : {1u, 2u, 150u, 151u, 301u, 599u}) {
    seek_current_entity(ids_[k]);
    ASSERT_EQ(g_current_entity_id, ids_[k]);
    g_current_entity.point1 = {900.0 + k, 900.0, 0.0};
    g_current_entity.point2 = {901.0 + k, 901.0, 0.0};
    update_current_entity();
    close_current_entity();
    file_entity_by_id(ids_[k]);
  }
  std::vector<ObjectId> listed;
  g_index_entity_access.space_entities(0, &listed);
  ASSERT_EQ(listed, ids_);
  const double everything[4] = {-1e6, 1e6, -1e6, 1e6};
  std::vector<IndexRegionEntity> chains;
  g_index_region_in_drawing_order = 0;
  ASSERT_EQ(entities_in_display_region(everything, 0, 100000, 100000, region_holds_everything, nullptr, &chains), 1);
  g_index_region_in_drawing_order = 1;
  ASSERT_EQ(chains.size(), ids_.size());
  // Entities found outside the nodes taken whole lie between those read in place, so that the
  // drawing walk has them to merge.
  size_t first_inside = chains.size(), last_inside = 0, outside_between = 0;
  for (size_t i = 0; i < chains.size(); ++i) {
    if (chains[i].inside) first_inside = std::min(first_inside, i), last_inside = i;
  }
  for (size_t i = first_inside; i < last_inside; ++i) outside_between += chains[i].inside ? 0 : 1;
  ASSERT_GT(outside_between, 3u);

  struct Case {
    const char* name;
    void (*reorder)(std::vector<ObjectId>*);  // null: the drawing's own list, read at once
  };
  const Case cases[] = {
      {"the drawing's list", nullptr},
      {"as filed", [](std::vector<ObjectId>*) {}},
      {"reversed", [](std::vector<ObjectId>* v) { std::reverse(v->begin(), v->end()); }},
      {"first and last swapped", [](std::vector<ObjectId>* v) { std::swap(v->front(), v->back()); }},
      {"neighbours swapped late", [](std::vector<ObjectId>* v) { std::swap((*v)[540], (*v)[541]); }},
      {"the last hundred moved first",
       [](std::vector<ObjectId>* v) { std::rotate(v->begin(), v->end() - 100, v->end()); }},
  };
  const auto saved_access = g_index_entity_access;
  for (const Case& c : cases) {
    g_walk_order = listed;
    g_index_entity_access = saved_access;
    if (c.reorder) {
      c.reorder(&g_walk_order);
      g_index_entity_access.space_entity_after = walk_order_after;
      g_index_entity_access.peek_listed = nullptr;
    }
    struct Limit {
      size_t limit;
      int result;
    };
    const bool ascending = std::is_sorted(g_walk_order.begin(), g_walk_order.end(), [&](ObjectId a, ObjectId b) {
      return g_index_entity_access.handle_value(a) < g_index_entity_access.handle_value(b);
    });
    for (const Limit& l : {Limit{100000, 1}, Limit{chains.size(), 1}, Limit{chains.size() - 1, 0}}) {
      // Gathered as the result, and handed to a receiver as they are read.
      for (const bool handed : {false, true}) {
        std::vector<IndexRegionEntity> ordered, scratch;
        Receiver r;
        g_index_region_drawing_order_walks = 0;
        const int result =
            handed ? entities_in_display_region_to(everything, 0, l.limit, 100000, region_holds_everything, nullptr,
                                                   &r.receiver, &scratch)
                   : entities_in_display_region(everything, 0, l.limit, 100000, region_holds_everything, nullptr,
                                                &ordered);
        const std::string name = std::string(c.name) + (handed ? ", handed over" : ", gathered") + ", limit " +
                                 std::to_string(l.limit);
        EXPECT_EQ(result, l.result) << name;
        EXPECT_EQ(g_index_region_drawing_order_walks, 1) << name;
        if (handed) {
          EXPECT_TRUE(scratch.empty()) << name;
          // A list out of handle order makes the search give its entities again.
          EXPECT_EQ(r.restarts, ascending ? 0 : 1) << name;
          EXPECT_GE(r.reserved, l.result ? chains.size() : 0u) << name;
          ordered = r.taken;
        }
        if (l.result == 0) {
          if (!handed) {
            EXPECT_TRUE(ordered.empty()) << name;
          }
          continue;
        }
        ASSERT_EQ(ordered.size(), chains.size()) << name;
        for (size_t i = 0; i < chains.size(); ++i) {
          EXPECT_EQ(ordered[i].id, chains[i].id) << name << " at " << i;
          EXPECT_EQ(ordered[i].handle, chains[i].handle) << name << " at " << i;
          EXPECT_EQ(ordered[i].inside, chains[i].inside) << name << " at " << i;
          EXPECT_EQ(ordered[i].sheet, chains[i].sheet) << name << " at " << i;
          EXPECT_EQ(ordered[i].record.flags, chains[i].record.flags) << name << " at " << i;
          EXPECT_EQ(ordered[i].record.layer_index, chains[i].record.layer_index) << name << " at " << i;
        }
      }
    }
    // Window selection through the receiver finds what the walk of the drawing finds.
    MethodEntry window;
    window.method = kMethodWindow;
    window.boxes = {rectOf(-1, -1, 13, 10)};
    std::vector<ObjectId> indexed, walked;
    long nodes = 0;
    g_index_region_drawing_order_walks = 0;
    findBothWays(window, &indexed, &walked, &nodes);
    EXPECT_EQ(g_index_region_drawing_order_walks, 1) << c.name;
    EXPECT_EQ(indexed.size(), ids_.size() - 6) << c.name;  // the lines moved away are outside
    EXPECT_EQ(indexed, walked) << c.name;
  }
  g_index_entity_access = saved_access;
  g_walk_order.clear();
}

// With more entities in the nodes a search leaves out than the drawing walk is worth (here the
// other space), the search follows the chains again and gives the same answer.
TEST_F(IndexSearchTest, RegionSearchWithMostEntitiesElsewhereFollowsTheChains) {
  std::vector<ObjectId> sheet_ids;
  for (int i = 0; i < 3; ++i) {
    sheet_ids.push_back(sheetLine(1.0 + i, 1.0, 2.0 + i, 2.0));
    ASSERT_FALSE(sheet_ids.back().isNull());
  }
  for (int k = 0; k < 5000; ++k) {
    const double x = (k % 100) * 0.12, y = (k / 100) * 0.18;
    ids_.push_back(line(x, y, x + 0.05, y + 0.05));
  }
  file_drawing_entities();
  ASSERT_NE(g_index_root, nullptr);
  const double everything[4] = {-1e6, 1e6, -1e6, 1e6};
  struct Case {
    const char* name;
    int sheet;
    long drawing_order_walks;
    const std::vector<ObjectId>* expected;
  };
  const Case cases[] = {
      {"sheet space: the model lines are too many to pass by", 1, 0, &sheet_ids},
      {"model space: the sheet lines are few", 0, 1, &ids_},
  };
  for (const Case& c : cases) {
    std::vector<IndexRegionEntity> found;
    g_index_region_drawing_order_walks = 0;
    EXPECT_EQ(entities_in_display_region(everything, c.sheet, 100000, 100000, region_holds_everything, nullptr, &found),
              1)
        << c.name;
    EXPECT_EQ(g_index_region_drawing_order_walks, c.drawing_order_walks) << c.name;
    std::vector<ObjectId> got;
    for (const IndexRegionEntity& e : found) got.push_back(e.id);
    EXPECT_EQ(got, *c.expected) << c.name;
  }
}

TEST_F(IndexSearchTest, SnapThroughTheIndexGivesTheSamePointsAsTheWalkOfTheDrawing) {
  drawGrid();
  const uint32_t modes[] = {kOsnapEnd, kOsnapMid | kOsnapCentre, kOsnapIntersection, kOsnapNearest | kOsnapQuadrant,
                            kOsnapEnd | kOsnapQuick};
  int snapped = 0;
  for (uint32_t mode : modes) {
    for (int i = 0; i < 48; ++i) {
      for (int j = 0; j < 36; ++j) {
        const Point3 pick = {i * 0.25 + 0.1, j * 0.25 + 0.1, 0.0};
        Point3 by_index = pick, by_walk = pick;
        g_index_walk_nodes_visited = 0;
        const int found_index = object_snap(mode, &by_index, nullptr, 0);
        EXPECT_GT(g_index_walk_nodes_visited, 0);
        IndexNode* root = g_index_root;
        g_index_root = nullptr;
        const int found_walk = object_snap(mode, &by_walk, nullptr, 0);
        g_index_root = root;
        ASSERT_EQ(found_index, found_walk) << "mode " << mode << " at " << pick.x << "," << pick.y;
        EXPECT_EQ(by_index.x, by_walk.x) << "mode " << mode << " at " << pick.x << "," << pick.y;
        EXPECT_EQ(by_index.y, by_walk.y) << "mode " << mode << " at " << pick.x << "," << pick.y;
        snapped += found_walk;
      }
    }
  }
  EXPECT_GT(snapped, 200);
}

TEST_F(IndexSearchTest, SnapLeavesEntitiesOnFrozenAndOffLayersAlone) {
  const int16_t off = layer("HIDDEN", 0, -7);
  const int16_t frozen = layer("COLD", 1);
  line(1, 1, 3, 1, off);
  line(1, 1.1, 3, 1.1, frozen);
  const ObjectId shown = line(1, 3, 3, 3);
  file_drawing_entities();
  for (int with_index : {1, 0}) {
    IndexNode* root = g_index_root;
    if (!with_index) g_index_root = nullptr;
    Point3 p = {2.9, 1.0, 0.0};
    EXPECT_EQ(object_snap(kOsnapEnd, &p, nullptr, 0), 0) << with_index;
    Point3 q = {2.9, 3.0, 0.0};
    EXPECT_EQ(object_snap(kOsnapEnd, &q, nullptr, 0), 1) << with_index;
    EXPECT_EQ(q.x, 3.0);
    g_index_root = root;
  }
  (void)shown;
}

// A pick with the cycling modifier over two crossing lines: each further pick shows the next
// one (the line drawn last first, in handle order), Enter takes the one shown, a cancel takes
// none.
TEST_F(IndexSearchTest, CyclingModifierPickCyclesThroughTheObjectsUnderThePick) {
  g_entity_order_flags = kSelectionHandleOrderBit;
  const ObjectId first = line(1, 1, 9, 7);
  const ObjectId second = line(1, 7, 9, 1);
  line(1, 8, 2, 8.5);
  file_drawing_entities();
  int px = 0, py = 0;
  ASSERT_EQ(screen_point_to_pixel(Point3{5.0, 4.0, 0.0}, &px, &py), 0);
  struct Case {
    const char* name;
    int modifiers;      // of the first pick
    int further_picks;  // picks while cycling
    const char* keys;   // then
    std::vector<ObjectId> selected;
  } cases[] = {
      {"plain pick takes the one drawn last", 0, 0, "\n", {second}},
      {"cycling, Enter at once takes the one drawn last", kModifierSecond, 0, "\n\n", {second}},
      {"cycling, one more pick takes the other", kModifierSecond, 1, "\n\n", {first}},
      {"cycling wraps round after the last", kModifierSecond, 2, "\n\n", {second}},
      {"cycling cancelled takes none", kModifierSecond, 1, "\x03\n", {}},
  };
  set_answer_source(read_input_line);
  set_key_source(next_key);
  for (const Case& c : cases) {
    g_selection_output.clear();
    g_keys = c.keys;
    g_key_at = 0;
    post_pick_event(kDeviceMouse, px, py, c.modifiers);
    for (int k = 0; k < c.further_picks; ++k) post_pick_event(kDeviceMouse, px, py, 0);
    const int n = select_objects_default(0, nullptr);
    EXPECT_EQ(n, static_cast<int>(c.selected.size())) << c.name << "\n" << g_selection_output;
    if (!c.selected.empty()) {
      EXPECT_EQ(previous(), c.selected) << c.name << "\n" << g_selection_output;
    }
    const bool cycled = g_selection_output.find("Cycling ended.") != std::string::npos;
    EXPECT_EQ(cycled, c.modifiers != 0) << c.name << "\n" << g_selection_output;
    EXPECT_EQ(queued_event_count(), 0) << c.name;
  }
  set_key_source(nullptr);
}

// The shift key of a pick reaches the select loop: a shift pick on a selected object takes it
// out again.
TEST_F(IndexSearchTest, ShiftPickRemovesThePickedObject) {
  const ObjectId kept = line(1, 1, 4, 1);
  line(1, 3, 4, 3);
  file_drawing_entities();
  int ax, ay, bx, by;
  ASSERT_EQ(screen_point_to_pixel(Point3{2.0, 1.0, 0.0}, &ax, &ay), 0);
  ASSERT_EQ(screen_point_to_pixel(Point3{2.0, 3.0, 0.0}, &bx, &by), 0);
  set_answer_source(read_input_line);
  set_key_source(next_key);
  g_keys = "\n";
  g_key_at = 0;
  post_pick_event(kDeviceMouse, ax, ay, 0);
  post_pick_event(kDeviceMouse, bx, by, 0);
  post_pick_event(kDeviceMouse, bx, by, kModifierFirst);
  EXPECT_EQ(select_objects_default(0, nullptr), 1) << g_selection_output;
  EXPECT_EQ(previous(), std::vector<ObjectId>{kept}) << g_selection_output;
  EXPECT_NE(g_selection_output.find("1 removed"), std::string::npos) << g_selection_output;
  set_key_source(nullptr);
}

}  // namespace
}  // namespace tracery

