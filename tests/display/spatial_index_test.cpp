#include "display/spatial_index.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "display/spatial_index_walk.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/path_services.h"
#include "foundation/viewport_record.h"
#include "fake_index_entities.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class SpatialIndexTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    install_fake_index_entities();
  }
  void TearDown() override {
    destroy_index_tree();
    TraceryTest::TearDown();
  }
  size_t addEntity(const GridBox& box, uint64_t handle, int sheet = 0) { return add_fake_entity(box, handle, sheet); }
  size_t place(const GridBox& box, uint64_t handle, int sheet = 0) { return place_fake_entity(box, handle, sheet); }
  IndexNode* nodeOf(size_t i) { return node_of_entity(g_fakes[i].record); }
  // The entities of a node's chain, head to tail.
  std::vector<size_t> chain(const IndexNode* node) {
    std::vector<size_t> out;
    for (ObjectId id = node->head; !id.isNull();) {
      const size_t i = index_of(id);
      out.push_back(i);
      const EntityCoreRecord& r = g_fakes[i].record;
      if (r.flags & kIndexLast) break;
      id = entity_by_link(r.link_a);
    }
    return out;
  }
};

TEST_F(SpatialIndexTest, DepthSettingGivesLimitsAndPlanarFlag) {
  const struct {
    int16_t setting;
    int16_t model, sheet;
    int planar;
  } cases[] = {{3020, 30, 20, 0}, {-3020, 30, 20, 1}, {0, 0, 0, 0}, {5, 0, 5, 0}, {-100, 1, 0, 1}};
  for (const auto& c : cases) {
    g_index_depth_setting = c.setting;
    read_index_depth_setting();
    EXPECT_EQ(g_index_depth_model, c.model) << c.setting;
    EXPECT_EQ(g_index_depth_sheet, c.sheet) << c.setting;
    EXPECT_EQ(g_index_planar, c.planar) << c.setting;
  }
}

TEST_F(SpatialIndexTest, SkeletonHasFixedKindsAndAxes) {
  for (int16_t setting : {3020, -3020}) {
    g_index_depth_setting = setting;
    build_index_tree();
    const struct {
      const char* path;
      uint8_t kind;
      uint8_t axes;
    } nodes[] = {{"", 6, 1},    {"1", 7, 1},    {"0", 5, 1},    {"01", 4, 1},     {"010", 7, 1},
                 {"011", 7, 1}, {"00", 4, 1},   {"000", 3, 1},  {"001", 3, 1},    {"0001", 7, 1},
                 {"0011", 7, 1}, {"0000", 0, 1}, {"0010", 0, 1}, {"00000", 0, uint8_t(setting < 0 ? 2 : 3)},
                 {"00100", 0, 2}};
    for (const auto& n : nodes) {
      IndexNode* node = find_node_by_path(g_index_root, n.path);
      ASSERT_NE(node, nullptr) << n.path;
      EXPECT_EQ(node->kind, n.kind) << n.path;
      EXPECT_EQ(node->axes, n.axes) << n.path;
      EXPECT_EQ(node->depth, static_cast<int>(std::strlen(n.path))) << n.path;
    }
    EXPECT_EQ(find_node_by_path(g_index_root, "0000")->split, 0xFFFFFFFCu);
    EXPECT_EQ(find_node_by_path(g_index_root, "00000")->split, 0x7FFFFFFEu);
    EXPECT_EQ(find_node_by_path(g_index_root, "00001"), nullptr);  // made on demand
    destroy_index_tree();
    EXPECT_EQ(g_index_root, nullptr);
    EXPECT_EQ(g_index_node_count, 0);
  }
  g_index_depth_setting = 0;
  build_index_tree();
  EXPECT_TRUE(index_is_single_leaf());
}

TEST_F(SpatialIndexTest, ClassificationChoosesSkeletonLeaf) {
  build_index_tree();
  g_fake_layer_colours[3] = kLayerFrozenMarker;
  const size_t erased = addEntity(box_of(1, 1, 2, 2), 1);
  g_fakes[erased].record.flags |= kCoreErased;
  const size_t frozen_model = addEntity(box_of(1, 1, 2, 2), 2);
  g_fakes[frozen_model].record.layer_index = 3;
  const size_t frozen_sheet = addEntity(box_of(1, 1, 2, 2), 3, 1);
  g_fakes[frozen_sheet].record.layer_index = 3;
  const size_t pending_model = addEntity(box_of(1, 1, 2, 2), 4);
  const size_t pending_sheet = addEntity(box_of(1, 1, 2, 2), 5, 1);
  const size_t sub_entity = addEntity(box_of(1, 1, 2, 2), 6);
  g_fakes[sub_entity].record.flags |= kCoreSequenceSubEntity;
  for (size_t i : {erased, frozen_model, frozen_sheet}) index_insert_entity(&g_fakes[i].record, id_of(i));
  for (size_t i : {pending_model, pending_sheet, sub_entity}) index_entity_pending(&g_fakes[i].record, id_of(i));
  EXPECT_EQ(nodeOf(erased), find_node_by_path(g_index_root, "1"));
  EXPECT_EQ(nodeOf(frozen_model), find_node_by_path(g_index_root, "010"));
  EXPECT_EQ(nodeOf(frozen_sheet), find_node_by_path(g_index_root, "011"));
  EXPECT_EQ(nodeOf(pending_model), find_node_by_path(g_index_root, "0001"));
  EXPECT_EQ(nodeOf(pending_sheet), find_node_by_path(g_index_root, "0011"));
  EXPECT_EQ(g_fakes[sub_entity].record.flags & (kIndexFirst | kIndexLast), 0);
  EXPECT_EQ(g_fakes[sub_entity].record.link_a, 0u);
}

TEST_F(SpatialIndexTest, StraddlingBoxStaysAtSplitNode) {
  build_index_tree();
  IndexNode* kd_root = find_node_by_path(g_index_root, "00000");
  const uint32_t split = kd_root->split;
  // High equal to the split goes to neither child while low lies below it.
  const size_t straddle = place(box_of(split - 10, 5, split, 6), 1);
  EXPECT_EQ(nodeOf(straddle), kd_root);
  const size_t low = place(box_of(5, 5, 6, 6), 2);
  EXPECT_NE(nodeOf(low), kd_root);
  EXPECT_GT(nodeOf(low)->depth, kd_root->depth);
  EXPECT_LE(nodeOf(low)->high[0], split);
  const size_t high = place(box_of(split, 5, split + 3, 6), 3);
  EXPECT_GE(nodeOf(high)->low[0], split);
  // The default box (unknown extents) stays where the reserved band of x is split off.
  const size_t unknown = addEntity(g_index_default_box, 4);
  index_insert_entity(&g_fakes[unknown].record, id_of(unknown));
  EXPECT_EQ(nodeOf(unknown), find_node_by_path(g_index_root, "0000"));
  // A box in the reserved band goes to the band's subtree, made on demand.
  const size_t band = place(box_of(0xFFFFFFFDu, 1, 0xFFFFFFFEu, 2), 5);
  EXPECT_EQ(nodeOf(band)->low[0] >= 0xFFFFFFFCu, true);
  EXPECT_NE(find_node_by_path(g_index_root, "00001"), nullptr);
  EXPECT_EQ(find_index_node(box_of(5, 5, 6, 6), 0), nodeOf(low));
}

TEST_F(SpatialIndexTest, OneUnitRegionBecomesLeaf) {
  g_index_depth_setting = -9900;  // planar and deep enough that only the region width stops the split
  build_index_tree();
  const size_t point = place(box_of(7, 9, 7, 9), 1);
  IndexNode* node = nodeOf(point);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->kind, kNodeLeaf);
  EXPECT_LT(node->depth, 99);
  bool one_unit = false;
  for (int a = 0; a < 3; ++a) one_unit = one_unit || node->high[a] - node->low[a] == 1;
  EXPECT_TRUE(one_unit);
  // With a shallow limit the same box stops at the limit.
  destroy_index_tree();
  g_index_depth_setting = 1010;
  build_index_tree();
  const size_t shallow = place(box_of(7, 9, 7, 9), 2);
  EXPECT_EQ(nodeOf(shallow)->depth, 10);
  EXPECT_EQ(nodeOf(shallow)->kind, kNodeLeaf);
}

TEST_F(SpatialIndexTest, ChainsKeepEndMarksAndMovesTouchAtMostThreeRecords) {
  build_index_tree();
  const GridBox box = box_of(100, 100, 120, 120);
  const size_t a = place(box, 1);
  EXPECT_EQ(g_fakes[a].record.flags & (kIndexFirst | kIndexLast), kIndexFirst | kIndexLast);
  const size_t b = place(box, 2);
  const size_t c = place(box, 3);
  IndexNode* node = nodeOf(a);
  ASSERT_EQ(nodeOf(c), node);
  EXPECT_EQ(chain(node), (std::vector<size_t>{a, b, c}));
  for (size_t i : {a, b, c}) fake_store(id_of(i), &g_fakes[i].record);
  // Move the middle entity far away.
  g_touched.clear();
  g_fakes[b].box = box_of(0x70000000u, 0x70000000u, 0x70000010u, 0x70000010u);
  index_entity_with_box(&g_fakes[b].record, id_of(b), g_fakes[b].box);
  g_touched.erase(b);
  EXPECT_LE(g_touched.size(), 3u);
  EXPECT_EQ(chain(node), (std::vector<size_t>{a, c}));
  EXPECT_NE(nodeOf(b), node);
  // Detaching the only entity of a node empties it.
  unindex_entity(&g_fakes[b].record, id_of(b));
  EXPECT_EQ(g_fakes[b].record.link_a, 0u);
  EXPECT_EQ(g_fakes[b].record.link_b, 0u);
  unindex_entity(&g_fakes[a].record, id_of(a));
  unindex_entity(&g_fakes[c].record, id_of(c));
  EXPECT_TRUE(node->head.isNull());
  EXPECT_TRUE(node->tail.isNull());
}

TEST_F(SpatialIndexTest, NodeBudgetStopsGrowthWithOneNotice) {
  build_index_tree();
  g_index_node_limit = g_index_node_count;
  const size_t a = place(box_of(5, 5, 6, 6), 1);
  EXPECT_EQ(nodeOf(a), find_node_by_path(g_index_root, "00000"));
  const size_t b = place(box_of(9, 9, 10, 10), 2);
  EXPECT_EQ(nodeOf(b), nodeOf(a));
  reset_node_limit_notice();
  g_index_node_limit = 1 << 20;
  const size_t c = place(box_of(5, 5, 6, 6), 3);
  EXPECT_GT(nodeOf(c)->depth, 5);
}

// Entities whose entries lie 256 bytes apart all take the same place within a block of the
// index's table of slots: every one is still filed, and found again, past the table's growth.
TEST_F(SpatialIndexTest, EntitiesWithEntriesFarApartAreAllFiled) {
  constexpr size_t kSpacing = 256, kPlaced = 300;
  build_index_tree();
  for (size_t i = 0; i < kSpacing * kPlaced; ++i) add_fake_entity(box_of(0, 0, 1, 1), i + 1);
  for (size_t n = 0; n < kPlaced; ++n) {
    const size_t i = n * kSpacing;
    const uint32_t x = static_cast<uint32_t>(n % 20) * 50, y = static_cast<uint32_t>(n / 20) * 50;
    g_fakes[i].box = box_of(x, y, x + 2, y + 2);
    index_entity_with_box(&g_fakes[i].record, id_of(i), g_fakes[i].box);
  }
  for (size_t n = 0; n < kPlaced; ++n) {
    const size_t i = n * kSpacing;
    const IndexNode* node = nodeOf(i);
    ASSERT_NE(node, nullptr) << i;
    const std::vector<size_t> held = chain(node);
    EXPECT_NE(std::find(held.begin(), held.end(), i), held.end()) << i;
  }
}

TEST_F(SpatialIndexTest, HandleLengthWidensWithHandles) {
  build_index_tree();
  place(box_of(1, 1, 2, 2), 0x12);
  EXPECT_EQ(g_index_handle_length, 1);
  place(box_of(1, 1, 2, 2), 0x1234);
  EXPECT_EQ(g_index_handle_length, 2);
  place(box_of(1, 1, 2, 2), 0x5);
  EXPECT_EQ(g_index_handle_length, 2);
  place(box_of(1, 1, 2, 2), 0x8100000000000001ull);
  EXPECT_EQ(g_index_handle_length, 8);
}

// ---- Walks ----------------------------------------------------------------------------------

class SpatialIndexWalkTest : public SpatialIndexTest {
 protected:
  void SetUp() override {
    SpatialIndexTest::SetUp();
    views_.resize(4);
    for (auto& v : views_) v = ViewportRecord{};
  }
  // Links the first n views into a chain with the given boxes.
  ViewportRecord* chainOf(const std::vector<GridBox>& boxes) {
    for (size_t i = 0; i < boxes.size(); ++i) {
      views_[i].index_state.member.box = boxes[i];
      views_[i].next_work = i + 1 < boxes.size() ? &views_[i + 1] : nullptr;
    }
    return &views_[0];
  }
  size_t viewIndex(const ViewportRecord* vp) { return static_cast<size_t>(vp - views_.data()); }
  // Every entity of a walk with the set of views that accepted it.
  std::map<size_t, std::set<size_t>> walk(ViewportRecord* chain, int handle_order = 0, int backwards = 0,
                                          std::vector<size_t>* order = nullptr) {
    std::map<size_t, std::set<size_t>> out;
    IndexQuery query;
    EntityCoreRecord record;
    ObjectId id;
    for (ObjectId e = begin_index_query(&query, chain, handle_order, backwards, &record, &id); !e.isNull();
         e = index_query_next(&query, &record, &id)) {
      EXPECT_EQ(e, id);
      const size_t i = index_of(e);
      EXPECT_EQ(out.count(i), 0u) << "entity returned twice";
      std::set<size_t> views;
      for (ViewportRecord* vp = query.accepted; vp; vp = vp->next_query) views.insert(viewIndex(vp));
      out[i] = views;
      if (order) order->push_back(i);
    }
    end_index_query(&query);
    return out;
  }
  static bool overlaps(const GridBox& a, const GridBox& b) {
    for (int k = 0; k < 3; ++k) {
      if (a.high[k] < b.low[k] || b.high[k] < a.low[k]) return false;
    }
    return true;
  }
  std::vector<ViewportRecord> views_;
};

TEST_F(SpatialIndexWalkTest, EachEntityOnceWithExactlyTheAcceptingViews) {
  for (int16_t setting : {3020, 0, 404}) {
    g_fakes.clear();
    g_index_depth_setting = setting;
    build_index_tree();
    std::mt19937 rng(42);
    std::uniform_int_distribution<uint32_t> coord(0, 1u << 20);
    for (int i = 0; i < 400; ++i) {
      const uint32_t x = coord(rng), y = coord(rng);
      place(box_of(x, y, x + coord(rng) / 64, y + coord(rng) / 64), static_cast<uint64_t>(i + 1));
    }
    const size_t erased = 7;
    g_fakes[erased].record.flags |= kCoreErased;
    reindex_entity_by_id(id_of(erased));
    const std::vector<GridBox> boxes = {box_of(0, 0, 1u << 19, 1u << 19), box_of(1u << 19, 0, 1u << 20, 1u << 20),
                                        box_of(1000, 1000, 90000, 90000), g_index_default_box};
    const auto got = walk(chainOf(boxes));
    for (size_t i = 0; i < g_fakes.size(); ++i) {
      std::set<size_t> want;
      if (i != erased) {
        for (size_t v = 0; v < boxes.size(); ++v) {
          if (overlaps(boxes[v], g_fakes[i].box)) want.insert(v);
        }
      }
      auto it = got.find(i);
      if (want.empty()) {
        EXPECT_EQ(it, got.end()) << "setting " << setting << " entity " << i;
      } else {
        ASSERT_NE(it, got.end()) << "setting " << setting << " entity " << i;
        EXPECT_EQ(it->second, want) << "setting " << setting << " entity " << i;
      }
    }
    destroy_index_tree();
  }
}

TEST_F(SpatialIndexWalkTest, SmallViewportVisitsOnlyNodesItsBoxReaches) {
  build_index_tree();
  for (uint32_t gx = 0; gx < 100; ++gx) {
    for (uint32_t gy = 0; gy < 100; ++gy) {
      const uint32_t x = gx * 40000000u, y = gy * 40000000u;
      place(box_of(x, y, x + 1000, y + 1000), gx * 100 + gy + 1);
    }
  }
  g_index_walk_nodes_visited = 0;
  const auto whole = walk(chainOf({box_of(0, 0, 0xFFFFFFF0u, 0xFFFFFFF0u)}));
  const long whole_nodes = g_index_walk_nodes_visited;
  EXPECT_EQ(whole.size(), 10000u);
  g_index_walk_nodes_visited = 0;
  const auto small = walk(chainOf({box_of(0, 0, 390000000u, 390000000u)}));  // 1% of the drawing
  const long small_nodes = g_index_walk_nodes_visited;
  EXPECT_EQ(small.size(), 100u);
  EXPECT_LT(small_nodes * 10, whole_nodes);
  RecordProperty("nodes_whole", static_cast<int>(whole_nodes));
  RecordProperty("nodes_one_percent", static_cast<int>(small_nodes));
  std::printf("nodes visited: whole drawing %ld, 1%% viewport %ld\n", whole_nodes, small_nodes);
}

TEST_F(SpatialIndexWalkTest, HandleOrderedWalksAscendAndDescend) {
  build_index_tree();
  std::mt19937 rng(7);
  std::vector<uint64_t> handles;
  for (int i = 0; i < 300; ++i) {
    const uint64_t h = (static_cast<uint64_t>(rng()) << 16) | static_cast<uint64_t>(i);
    handles.push_back(h);
    const uint32_t x = rng() % 100000, y = rng() % 100000;
    place(box_of(x, y, x + 50, y + 50), h);
  }
  for (int backwards : {0, 1}) {
    std::vector<size_t> order;
    walk(chainOf({g_index_default_box, box_of(0, 0, 50000, 50000)}), 1, backwards, &order);
    ASSERT_EQ(order.size(), handles.size());
    for (size_t k = 1; k < order.size(); ++k) {
      const uint64_t before = handles[order[k - 1]], after = handles[order[k]];
      EXPECT_TRUE(backwards ? before > after : before < after) << k;
    }
  }
  // Accepting views survive the sort.
  const auto sorted = walk(chainOf({box_of(0, 0, 50000, 50000), box_of(50001, 0, 100100, 100100)}), 1);
  const auto plain = walk(chainOf({box_of(0, 0, 50000, 50000), box_of(50001, 0, 100100, 100100)}), 0);
  EXPECT_EQ(sorted, plain);
}

// The records of a handle-ordered walk go through a spill stream: without memory for the sort
// they come in walk order with a message; a stream that cannot be written or read back ends the
// walk with a message, and the next walk works again.
TEST_F(SpatialIndexWalkTest, SpillStreamWithoutSortMemoryAndWithFailedCalls) {
  build_index_tree();
  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    const uint32_t x = rng() % 100000, y = rng() % 100000;
    place(box_of(x, y, x + 50, y + 50), (static_cast<uint64_t>(rng()) << 8) | static_cast<uint64_t>(i));
  }
  const std::vector<GridBox> boxes = {g_index_default_box, box_of(0, 0, 50000, 50000)};
  std::vector<size_t> tree_order, sorted_order;
  const auto plain = walk(chainOf(boxes), 0, 0, &tree_order);
  ASSERT_EQ(plain.size(), 200u);
  EXPECT_EQ(walk(chainOf(boxes), 1, 0, &sorted_order), plain);
  ASSERT_NE(sorted_order, tree_order);

  g_index_sort_allocate = [](size_t) -> void* { return nullptr; };
  std::vector<size_t> unsorted_order;
  ::testing::internal::CaptureStdout();
  const auto unsorted = walk(chainOf(boxes), 1, 0, &unsorted_order);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find(lookup_message(408, kSortMemoryMessage)), std::string::npos) << said;
  EXPECT_EQ(unsorted, plain);
  EXPECT_EQ(unsorted_order, tree_order);
  g_index_sort_allocate = mem_alloc;

  struct Case {
    int kind;
    long n;
  } cases[] = {
      {kFileCallWrite, 1},  // the records cannot be written
      {kFileCallRead, 1},   // the records cannot be read back for the sort
      {kFileCallRead, 2},   // the sorted records cannot be read while the walk hands them out
  };
  for (const Case& c : cases) {
    set_file_call_fault(c.kind, c.n, ENOSPC);
    ::testing::internal::CaptureStdout();
    const auto cut = walk(chainOf(boxes), 1);
    const std::string failed = ::testing::internal::GetCapturedStdout();
    set_file_call_fault(kFileCallAny, 0, 0);
    EXPECT_NE(failed.find(lookup_message(408, kSpillFailedMessage)), std::string::npos) << c.kind << failed;
    EXPECT_LT(cut.size(), plain.size()) << c.kind;
    for (const auto& [entity, views] : cut) EXPECT_EQ(views, plain.at(entity)) << c.kind;
    std::vector<size_t> again;
    EXPECT_EQ(walk(chainOf(boxes), 1, 0, &again), plain) << c.kind;
    EXPECT_EQ(again, sorted_order) << c.kind;
  }
  // A record whose handle names no entity ends the walk the same way.
  const auto id_from_handle = g_index_entity_access.id_from_handle;
  g_index_entity_access.id_from_handle = [](const uint8_t*) { return kNullId; };
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(walk(chainOf(boxes), 1).empty());
  const std::string unknown = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(unknown.find(lookup_message(408, kSpillFailedMessage)), std::string::npos) << unknown;
  g_index_entity_access.id_from_handle = id_from_handle;
  EXPECT_EQ(walk(chainOf(boxes), 1), plain);
}

// Filing the drawing: every entity is measured, the frames fitted to what the drawing holds
// (here far outside the default frame, at negative coordinates), links left by an old tree
// cleared, and a walk for a small window hands out exactly the entities that reach it.
std::vector<std::array<double, 6>> g_world_boxes;
TEST_F(SpatialIndexWalkTest, FilingTheDrawingPlacesEveryEntityWithItsMeasuredBox) {
  g_world_boxes.clear();
  for (int i = 0; i < 400; ++i) {
    const double x = -5000.0 + 25.0 * (i % 20), y = -3000.0 + 25.0 * (i / 20);
    g_world_boxes.push_back({x, y, 0.0, x + 10.0, y + 10.0, 0.0});
    addEntity(g_index_default_box, static_cast<uint64_t>(i + 1));
  }
  g_fakes[7].record.flags |= kCoreErased;
  g_index_entity_access.world_extents = [](ObjectId id, double min[3], double max[3]) {
    const auto& b = g_world_boxes[index_of(id)];
    for (int a = 0; a < 3; ++a) min[a] = b[a], max[a] = b[a + 3];
    return 1;
  };
  g_index_entity_access.entity_after = [](ObjectId id) {
    const size_t next = id.isNull() ? 0 : index_of(id) + 1;
    return next < g_fakes.size() ? id_of(next) : kNullId;
  };
  // An old tree whose links stay in the records.
  build_index_tree();
  for (size_t i = 0; i < g_fakes.size(); ++i) index_entity(&g_fakes[i].record, id_of(i), nullptr, 0);
  file_drawing_entities();
  ASSERT_NE(g_index_root, nullptr);
  // Every entity below the k-d root of model space, the erased one in the erased leaf.
  IndexNode* kd_root = find_node_by_path(g_index_root, "00000");
  int deep = 0;
  for (size_t i = 0; i < g_fakes.size(); ++i) {
    const IndexNode* node = nodeOf(i);
    ASSERT_NE(node, nullptr) << i;
    if (i == 7) {
      EXPECT_EQ(node, find_node_by_path(g_index_root, "1"));
      continue;
    }
    if (node->depth > kd_root->depth + 4) ++deep;
  }
  EXPECT_GT(deep, 300);
  // The window (-4990,-2990)-(-4930,-2940) reaches columns 0..2 and rows 0..2 only.
  const double low[3] = {-4990.0, -2990.0, 0.0}, high[3] = {-4930.0, -2940.0, 0.0};
  const GridBox window = grid_box_of_world(0, low, high);
  const auto seen = walk(chainOf({window}));
  std::set<size_t> expected, got;
  for (size_t i = 0; i < g_fakes.size(); ++i) {
    const auto& b = g_world_boxes[i];
    if (i != 7 && b[3] >= low[0] && b[0] <= high[0] && b[4] >= low[1] && b[1] <= high[1]) expected.insert(i);
  }
  for (const auto& [entity, views] : seen) got.insert(entity);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(expected.size(), 9u);
  // Moved into the window and filed again: the walk finds it there, once.
  g_world_boxes[399] = {-4960.0, -2960.0, 0.0, -4955.0, -2955.0, 0.0};
  file_entity_by_id(id_of(399));
  const auto after = walk(chainOf({window}));
  EXPECT_EQ(after.size(), 10u);
  EXPECT_EQ(after.count(399), 1u);
}

// Entities whose records cannot be read (the drawing is damaged there) load as nothing.
std::set<size_t> g_unreadable_fakes;
ObjectId load_readable_fake(ObjectId id, EntityCoreRecord* record) {
  if (!g_unreadable_fakes.count(index_of(id))) return fake_load(id, record);
  *record = EntityCoreRecord{};
  return kNullId;
}

TEST_F(SpatialIndexWalkTest, EntitiesThatCannotBeReadAreNeitherFiledNorKeepARebuildGoing) {
  // Six entities of a drawing just opened: no links in their records yet.
  auto open_drawing = [this] {
    destroy_index_tree();
    install_fake_index_entities();
    for (int i = 0; i < 6; ++i) addEntity(g_index_default_box, static_cast<uint64_t>(i + 1));
    g_index_entity_access.load = load_readable_fake;
    g_index_entity_access.entity_after = [](ObjectId id) {
      const size_t next = id.isNull() ? 0 : index_of(id) + 1;
      return next < g_fakes.size() ? id_of(next) : kNullId;
    };
  };
  const std::set<size_t> everything = {0, 1, 2, 3, 4, 5};
  auto walked = [&] {
    std::set<size_t> got;
    for (const auto& [entity, views] : walk(chainOf({g_index_default_box}))) got.insert(entity);
    return got;
  };
  struct Case {
    std::set<size_t> unreadable;
    std::set<size_t> filed;
  } cases[] = {{{}, everything}, {{2}, {0, 1, 3, 4, 5}}, {{0, 5}, {1, 2, 3, 4}}};
  for (const Case& c : cases) {
    open_drawing();
    g_unreadable_fakes = c.unreadable;
    file_drawing_entities();
    ASSERT_NE(g_index_root, nullptr);
    for (size_t i = 0; i < g_fakes.size(); ++i) {
      const EntityCoreRecord& r = g_fakes[i].record;
      const bool chained = (r.flags & (kIndexFirst | kIndexLast)) || r.link_b != 0;
      EXPECT_EQ(chained, c.filed.count(i) == 1) << i;
    }
    g_unreadable_fakes.clear();
    EXPECT_EQ(walked(), c.filed);
  }
  // One that can no longer be read at the head of an old chain: the rebuild ends, with the old
  // tree let go, instead of draining that chain for ever.
  open_drawing();
  file_drawing_entities();
  const IndexNode* node = nodeOf(0);
  ASSERT_NE(node, nullptr);
  const size_t head = index_of(node->head);
  start_index_rebuild();
  g_unreadable_fakes = {head};
  finish_index_rebuild();
  EXPECT_EQ(g_index_old_root, nullptr);
  EXPECT_EQ(walked().count(head), 0u);
  g_unreadable_fakes.clear();
  // The next filing of the drawing takes every entity again.
  file_drawing_entities();
  EXPECT_EQ(walked(), everything);
}

TEST_F(SpatialIndexWalkTest, FiltersRefuseErasedFrozenAndOffLayersPerEntity) {
  for (int16_t setting : {3020, 0}) {
    g_fakes.clear();
    g_fake_layer_colours.assign(8, 7);
    g_index_depth_setting = setting;
    build_index_tree();
    const size_t plain = place(box_of(10, 10, 20, 20), 1);
    const size_t erased = addEntity(box_of(10, 10, 20, 20), 2);
    g_fakes[erased].record.flags |= kCoreErased;
    index_entity_with_box(&g_fakes[erased].record, id_of(erased), g_fakes[erased].box);
    const size_t frozen_later = place(box_of(10, 10, 20, 20), 3);
    g_fakes[frozen_later].record.layer_index = 2;
    const size_t off = place(box_of(10, 10, 20, 20), 4);
    g_fakes[off].record.layer_index = 5;
    const size_t off_kept = place(box_of(10, 10, 20, 20), 5);
    g_fakes[off_kept].record.layer_index = 5;
    g_fakes[off_kept].record.flags |= kIndexKeepLayerOff;
    const size_t sheet = place(box_of(10, 10, 20, 20), 6, 1);
    g_fake_layer_colours[2] = kLayerFrozenMarker;  // frozen after placing
    g_fake_layer_colours[5] = -7;                  // off
    const auto got = walk(chainOf({g_index_default_box}));
    std::set<size_t> ids;
    for (const auto& [i, views] : got) ids.insert(i);
    EXPECT_EQ(ids, (std::set<size_t>{plain, off_kept})) << setting;
    // Several views: what the entity's record and layer say holds for each of them, and each
    // still tests its own box (the last one lies away from every entity).
    const auto several = walk(chainOf({box_of(0, 0, 15, 15), g_index_default_box, box_of(100, 100, 200, 200)}));
    const std::map<size_t, std::set<size_t>> want = {{plain, {0, 1}}, {off_kept, {0, 1}}};
    EXPECT_EQ(several, want) << setting;
    (void)sheet;
    destroy_index_tree();
  }
}

TEST_F(SpatialIndexWalkTest, SplitEdgeIsExclusiveForNodesAndInclusiveForEntities) {
  build_index_tree();
  IndexNode* kd_root = find_node_by_path(g_index_root, "00000");
  const uint32_t split = kd_root->split;
  const size_t right = place(box_of(split, 5, split + 10, 6), 1);
  const size_t touching = place(box_of(split - 5, 5, split, 6), 2);
  const auto got = walk(chainOf({box_of(split - 100, 0, split, 100)}));
  EXPECT_EQ(got.count(right), 0u);
  EXPECT_EQ(got.count(touching), 1u);
  // At a leaf, an entity whose low equals the member's high is accepted.
  const size_t leaf_entity = place(box_of(500, 500, 510, 510), 3);
  const auto edge = walk(chainOf({box_of(400, 400, 500, 500)}));
  EXPECT_EQ(edge.count(leaf_entity), 1u);
}

TEST_F(SpatialIndexWalkTest, WalksFreeNodesThatEmptied) {
  build_index_tree();
  const size_t a = place(box_of(5, 5, 6, 6), 1);
  IndexNode* deep = nodeOf(a);
  ASSERT_GT(deep->depth, kSkeletonDepth);
  const int with_nodes = g_index_node_count;
  unindex_entity(&g_fakes[a].record, id_of(a));
  walk(chainOf({g_index_default_box}));
  EXPECT_LT(g_index_node_count, with_nodes);
  EXPECT_EQ(find_node_by_path(g_index_root, "00000")->child[0], nullptr);
  EXPECT_NE(find_node_by_path(g_index_root, "00000"), nullptr);  // skeleton stays
}

// A rebuild walk re-places every entity it is given; the rest must still reach the new tree.
TEST_F(SpatialIndexWalkTest, RebuildKeepsEveryEntityAcrossDepthChanges) {
  const struct {
    int16_t before, after;
  } cases[] = {{3020, 3020}, {3020, 0}, {0, 3020}, {3020, 1010}};
  for (const auto& c : cases) {
    g_fakes.clear();
    g_index_depth_setting = c.before;
    build_index_tree();
    for (uint32_t i = 0; i < 50; ++i) place(box_of(i * 1000, i * 1000, i * 1000 + 10, i * 1000 + 10), i + 1);
    const size_t erased = 3;
    g_fakes[erased].record.flags |= kCoreErased;
    reindex_entity_by_id(id_of(erased));
    g_index_depth_setting = c.after;
    request_index_rebuild(1);
    IndexQuery query;
    EntityCoreRecord record;
    ObjectId id;
    size_t seen = 0;
    for (ObjectId e = begin_index_query(&query, chainOf({g_index_default_box}), 0, 0, &record, &id); !e.isNull();
         e = index_query_next(&query, &record, &id)) {
      const size_t i = index_of(e);
      index_entity_with_box(&record, e, g_fakes[i].box);
      fake_store(e, &record);
      ++seen;
    }
    end_index_query(&query);
    EXPECT_EQ(seen, 49u);
    EXPECT_EQ(g_index_old_root, nullptr);
    EXPECT_EQ(index_is_single_leaf(), c.after == 0);
    // Every entity is found in the new tree, the erased one too.
    std::vector<size_t> order;
    auto got = walk(chainOf({g_index_default_box}));
    EXPECT_EQ(got.size(), 49u) << c.before << " -> " << c.after;
    IndexNode* holder = nodeOf(erased);
    ASSERT_NE(holder, nullptr);
    IndexNode* top = holder;
    while (top->parent) top = top->parent;
    EXPECT_EQ(top, g_index_root);
    destroy_index_tree();
  }
}

// A rebuild walk that passes over subtrees (its query covers only a corner of the drawing, as
// the sheet view's filters pass over model space) still leaves every entity in the new tree.
TEST_F(SpatialIndexWalkTest, RebuildByAWalkOfACornerKeepsTheEntitiesItPassedOver) {
  g_index_depth_setting = 3020;
  build_index_tree();
  for (uint32_t i = 0; i < 50; ++i) place(box_of(i * 1000, i * 1000, i * 1000 + 10, i * 1000 + 10), i + 1);
  request_index_rebuild(1);
  IndexQuery query;
  EntityCoreRecord record;
  ObjectId id;
  size_t seen = 0;
  for (ObjectId e = begin_index_query(&query, chainOf({box_of(0, 0, 10, 10)}), 0, 0, &record, &id); !e.isNull();
       e = index_query_next(&query, &record, &id)) {
    const size_t i = index_of(e);
    index_entity_with_box(&record, e, g_fakes[i].box);
    fake_store(e, &record);
    ++seen;
  }
  end_index_query(&query);
  EXPECT_LT(seen, 50u);
  EXPECT_EQ(g_index_old_root, nullptr);
  EXPECT_EQ(walk(chainOf({g_index_default_box})).size(), 50u);
  destroy_index_tree();
}

}  // namespace
}  // namespace tracery
