// The split, sequence, database-order and pick walks over the spatial index.
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "display/spatial_index.h"
#include "display/spatial_index_walk.h"
#include "foundation/header_globals.h"
#include "foundation/viewport_record.h"
#include "fake_index_entities.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The fake entities in their drawing order (their index order).
ObjectId fake_entity_after(ObjectId id) {
  const size_t next = id.isNull() ? 0 : index_of(id) + 1;
  return next < g_fakes.size() ? id_of(next) : kNullId;
}

bool overlaps(const GridBox& a, const GridBox& b) {
  for (int k = 0; k < 3; ++k) {
    if (a.high[k] < b.low[k] || b.high[k] < a.low[k]) return false;
  }
  return true;
}

class IndexWalksTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    install_fake_index_entities();
    g_index_entity_access.entity_after = fake_entity_after;
    views_.assign(4, ViewportRecord{});
  }
  void TearDown() override {
    destroy_index_tree();
    TraceryTest::TearDown();
  }
  ViewportRecord* chainOf(const std::vector<GridBox>& boxes) {
    for (size_t i = 0; i < boxes.size(); ++i) {
      views_[i].index_state.member.box = boxes[i];
      views_[i].next_work = i + 1 < boxes.size() ? &views_[i + 1] : nullptr;
    }
    return &views_[0];
  }
  size_t viewIndex(const ViewportRecord* vp) { return static_cast<size_t>(vp - views_.data()); }

  struct Step {
    std::set<size_t> accepted;
    std::set<size_t> refused;
  };
  enum Kind { kSplit, kSequence, kDatabase };
  // Every entity of a walk with its accepting and refusing views, in walk order.
  std::vector<std::pair<size_t, Step>> run(Kind kind, ViewportRecord* chain, ObjectId start = kNullId) {
    std::vector<std::pair<size_t, Step>> out;
    IndexQuery query;
    EntityCoreRecord record;
    ObjectId id;
    ObjectId e = kind == kSplit      ? begin_split_query(&query, chain, 0, 0, kFilterClear, &record, &id)
                 : kind == kSequence ? begin_sequence_query(&query, chain, start, &record, &id)
                                     : begin_database_query(&query, chain, start, &record, &id);
    while (!e.isNull()) {
      EXPECT_EQ(e, id);
      Step step;
      for (ViewportRecord* vp = query.accepted; vp; vp = vp->next_work) step.accepted.insert(viewIndex(vp));
      for (ViewportRecord* vp = query.refused; vp; vp = vp->next_work) step.refused.insert(viewIndex(vp));
      out.emplace_back(index_of(e), step);
      e = kind == kSplit ? split_query_next(&query, &record, &id)
          : kind == kSequence ? sequence_query_next(&query, &record, &id)
                              : database_query_next(&query, &record, &id);
    }
    end_index_query(&query);
    return out;
  }
  std::vector<ViewportRecord> views_;
};

// The split walk hands out every entity once, each with exactly the views that accept it and the
// others, also those no view accepts; only the erased subtree, which every view refuses, is
// skipped (in a single-leaf index the erased entity comes with every view refusing it). The
// caller's chain is whole again after the walk.
TEST_F(IndexWalksTest, SplitWalkGivesEveryEntityOnceWithAcceptingAndOtherViews) {
  for (int16_t setting : {3020, 0}) {
    g_fakes.clear();
    g_index_depth_setting = setting;
    build_index_tree();
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> coord(0, 1u << 20);
    for (int i = 0; i < 300; ++i) {
      const uint32_t x = coord(rng), y = coord(rng);
      place_fake_entity(box_of(x, y, x + coord(rng) / 64, y + coord(rng) / 64), static_cast<uint64_t>(i + 1));
    }
    const size_t erased = 5;
    g_fakes[erased].record.flags |= kCoreErased;
    reindex_entity_by_id(id_of(erased));
    const std::vector<GridBox> boxes = {box_of(0, 0, 1u << 19, 1u << 19), box_of(1u << 19, 0, 1u << 20, 1u << 20),
                                        box_of(5000, 5000, 6000, 6000)};
    ViewportRecord* chain = chainOf(boxes);
    const auto got = run(kSplit, chain);
    std::map<size_t, Step> by_entity;
    for (const auto& [i, step] : got) {
      EXPECT_EQ(by_entity.count(i), 0u) << "entity returned twice";
      by_entity[i] = step;
    }
    const bool single_leaf = setting == 0;
    ASSERT_EQ(by_entity.size(), g_fakes.size() - (single_leaf ? 0 : 1)) << setting;
    EXPECT_EQ(by_entity.count(erased), single_leaf ? 1u : 0u) << setting;
    for (size_t i = 0; i < g_fakes.size(); ++i) {
      if (i == erased && !single_leaf) continue;
      std::set<size_t> want, others;
      for (size_t v = 0; v < boxes.size(); ++v) {
        if (i != erased && overlaps(boxes[v], g_fakes[i].box)) want.insert(v);
        else others.insert(v);
      }
      EXPECT_EQ(by_entity[i].accepted, want) << "setting " << setting << " entity " << i;
      EXPECT_EQ(by_entity[i].refused, others) << "setting " << setting << " entity " << i;
    }
    EXPECT_EQ(chain, &views_[0]);
    EXPECT_EQ(views_[0].next_work, &views_[1]);
    EXPECT_EQ(views_[1].next_work, &views_[2]);
    EXPECT_EQ(views_[2].next_work, nullptr);
    destroy_index_tree();
  }
}

// Sequence and database walks run over the drawing's order, from the first entity or a given
// one, skip the parts of complex entities, and test erasure and space per entity.
TEST_F(IndexWalksTest, SequenceAndDatabaseWalksFollowTheDrawingOrder) {
  build_index_tree();
  const size_t a = place_fake_entity(box_of(10, 10, 20, 20), 1);
  const size_t polyline = place_fake_entity(box_of(100, 100, 200, 200), 2);
  g_fakes[polyline].record.flags |= kCoreSequenceComplex;
  const size_t vertex = add_fake_entity(box_of(100, 100, 100, 100), 3);
  g_fakes[vertex].record.flags |= kCoreSequenceSubEntity;
  const size_t end = add_fake_entity(box_of(100, 100, 100, 100), 4);
  g_fakes[end].record.flags |= kCoreSequenceEndMarker;
  const size_t erased = place_fake_entity(box_of(10, 10, 20, 20), 5);
  g_fakes[erased].record.flags |= kCoreErased;
  const size_t sheet = place_fake_entity(box_of(10, 10, 20, 20), 6, 1);
  const size_t far = place_fake_entity(box_of(900000, 900000, 900010, 900010), 7);
  ViewportRecord* chain = chainOf({box_of(0, 0, 50, 50), box_of(0, 0, 300, 300)});
  const std::vector<size_t> all = {a, polyline, erased, sheet, far};
  const std::map<size_t, std::set<size_t>> accepted = {{a, {0, 1}}, {polyline, {1}}, {erased, {}}, {sheet, {}}, {far, {}}};
  for (Kind kind : {kSequence, kDatabase}) {
    const auto got = run(kind, chain);
    std::vector<size_t> order;
    for (const auto& [i, step] : got) {
      order.push_back(i);
      EXPECT_EQ(step.accepted, accepted.at(i)) << kind << " entity " << i;
      std::set<size_t> both = step.accepted;
      both.insert(step.refused.begin(), step.refused.end());
      EXPECT_EQ(both, (std::set<size_t>{0, 1})) << kind << " entity " << i;
    }
    EXPECT_EQ(order, all) << kind;
    // From a given entity: it and the ones after it.
    std::vector<size_t> tail;
    for (const auto& [i, step] : run(kind, chain, id_of(erased))) tail.push_back(i);
    EXPECT_EQ(tail, (std::vector<size_t>{erased, sheet, far})) << kind;
    EXPECT_EQ(views_[0].next_work, &views_[1]);
    EXPECT_EQ(views_[1].next_work, nullptr);
  }
}

// A requested rebuild of the tree is started by a sequence walk and finished at its end; every
// entity the walk re-places ends in the new tree.
TEST_F(IndexWalksTest, SequenceWalkCarriesARequestedRebuild) {
  build_index_tree();
  for (uint32_t i = 0; i < 50; ++i) place_fake_entity(box_of(i * 1000, 0, i * 1000 + 10, 10), i + 1);
  request_index_rebuild(1);
  IndexQuery query;
  EntityCoreRecord record;
  ObjectId id;
  ViewportRecord* chain = chainOf({g_index_default_box});
  size_t count = 0;
  for (ObjectId e = begin_sequence_query(&query, chain, kNullId, &record, &id); !e.isNull();
       e = sequence_query_next(&query, &record, &id)) {
    EXPECT_NE(g_index_old_root, nullptr);
    GridBox box = g_fakes[index_of(e)].box;
    index_entity(&record, e, &box, 0);
    g_fakes[index_of(e)].record = record;
    ++count;
  }
  end_index_query(&query);
  EXPECT_EQ(count, 50u);
  EXPECT_EQ(g_index_old_root, nullptr);
  EXPECT_EQ(g_index_rebuild_requested, 0);
  std::set<size_t> found;
  IndexQuery check;
  for (ObjectId e = begin_index_query(&check, chainOf({g_index_default_box}), 0, 0, &record, &id); !e.isNull();
       e = index_query_next(&check, &record, &id))
    found.insert(index_of(e));
  end_index_query(&check);
  EXPECT_EQ(found.size(), 50u);
}

class PickWalkTest : public IndexWalksTest {
 protected:
  // Every entity of a pick walk with the records that accept it, in walk order.
  std::vector<std::pair<size_t, std::set<size_t>>> pickWalk(std::vector<IndexPickRecord>& records, int handle_order = 0) {
    std::vector<std::pair<size_t, std::set<size_t>>> out;
    IndexQuery query;
    EntityCoreRecord record;
    ObjectId id;
    for (ObjectId e = begin_pick_query(&query, static_cast<int>(records.size()), records.data(), handle_order, &record, &id);
         !e.isNull(); e = pick_query_next(&query, &record, &id)) {
      std::set<size_t> accepting;
      for (IndexPickRecord* r = query.picked; r; r = r->next) accepting.insert(static_cast<size_t>(r - records.data()));
      out.emplace_back(index_of(e), accepting);
    }
    end_index_query(&query);
    return out;
  }
  // A grid of 100 x 100 small boxes, 40,000,000 apart.
  void placeGrid() {
    for (uint32_t gx = 0; gx < 100; ++gx)
      for (uint32_t gy = 0; gy < 100; ++gy) {
        const uint32_t x = gx * 40000000u, y = gy * 40000000u;
        place_fake_entity(box_of(x, y, x + 1000, y + 1000), gx * 100 + gy + 1);
      }
  }
};

TEST_F(PickWalkTest, EachEntityOnceWithExactlyTheRecordsThatAcceptIt) {
  for (int handle_order : {0, 1}) {
    g_fakes.clear();
    build_index_tree();
    std::mt19937 rng(5);
    std::uniform_int_distribution<uint32_t> coord(0, 1u << 20);
    for (int i = 0; i < 300; ++i) {
      const uint32_t x = coord(rng), y = coord(rng);
      place_fake_entity(box_of(x, y, x + coord(rng) / 32, y + coord(rng) / 32), static_cast<uint64_t>(i + 1));
    }
    g_fakes[9].record.flags |= kCoreErased;
    reindex_entity_by_id(id_of(9));
    std::vector<IndexPickRecord> records(3);
    records[0].member.box = box_of(1000, 1000, 40000, 40000);
    records[1].member.box = box_of(500000, 500000, 520000, 520000);
    records[2].member.box = box_of(0, 0, 1u << 20, 1u << 20);
    const auto got = pickWalk(records, handle_order);
    std::map<size_t, std::set<size_t>> by_entity;
    for (const auto& [i, accepting] : got) {
      EXPECT_EQ(by_entity.count(i), 0u) << "entity returned twice";
      by_entity[i] = accepting;
    }
    for (size_t i = 0; i < g_fakes.size(); ++i) {
      std::set<size_t> want;
      for (size_t r = 0; r < records.size(); ++r)
        if (i != 9 && overlaps(records[r].member.box, g_fakes[i].box)) want.insert(r);
      if (want.empty()) {
        EXPECT_EQ(by_entity.count(i), 0u) << i;
      } else {
        EXPECT_EQ(by_entity[i], want) << i;
      }
    }
    if (handle_order) {
      // Descending handles (the handle of entity i is i + 1).
      for (size_t k = 1; k < got.size(); ++k) EXPECT_GT(got[k - 1].first, got[k].first);
    }
    destroy_index_tree();
  }
}

TEST_F(PickWalkTest, SmallPickBoxVisitsOnlyTheNodesItReaches) {
  build_index_tree();
  placeGrid();
  std::vector<IndexPickRecord> whole(1), small(1);
  whole[0].member.box = box_of(0, 0, 0xFFFFFFF0u, 0xFFFFFFF0u);
  // An aperture around the entity at grid (37, 62).
  const uint32_t x = 37 * 40000000u, y = 62 * 40000000u;
  small[0].member.box = box_of(x - 2000, y - 2000, x + 2000, y + 2000);
  g_index_walk_nodes_visited = 0;
  const auto all = pickWalk(whole);
  const long whole_nodes = g_index_walk_nodes_visited;
  g_index_walk_nodes_visited = 0;
  const auto one = pickWalk(small);
  const long small_nodes = g_index_walk_nodes_visited;
  EXPECT_EQ(all.size(), 10000u);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].first, 37u * 100 + 62);
  EXPECT_LT(small_nodes * 100, whole_nodes);
  RecordProperty("nodes_whole", static_cast<int>(whole_nodes));
  RecordProperty("nodes_pick_box", static_cast<int>(small_nodes));
  std::printf("pick walk nodes visited: whole drawing %ld, one pick box %ld\n", whole_nodes, small_nodes);
}

// Within a chain the pick walk goes from tail to head: the entity placed last comes first.
TEST_F(PickWalkTest, ChainIsWalkedBackwards) {
  build_index_tree();
  std::vector<size_t> placed;
  for (uint64_t h = 1; h <= 5; ++h) placed.push_back(place_fake_entity(box_of(100, 100, 110, 110), h));
  std::vector<IndexPickRecord> records(1);
  records[0].member.box = box_of(105, 105, 106, 106);
  std::vector<size_t> order;
  for (const auto& [i, accepting] : pickWalk(records)) order.push_back(i);
  EXPECT_EQ(order, (std::vector<size_t>{placed[4], placed[3], placed[2], placed[1], placed[0]}));
}

// A dropped record takes no part in the rest of the walk, in tree order and in handle order.
TEST_F(PickWalkTest, DroppedRecordStaysOutForTheRestOfTheWalk) {
  for (int handle_order : {0, 1}) {
    g_fakes.clear();
    build_index_tree();
    for (uint64_t h = 1; h <= 6; ++h) place_fake_entity(box_of(100, 100, 110, 110), h);
    const size_t other = place_fake_entity(box_of(5000, 5000, 5010, 5010), 7);
    std::vector<IndexPickRecord> records(2);
    records[0].member.box = box_of(100, 100, 110, 110);
    records[1].member.box = box_of(0, 0, 6000, 6000);
    IndexQuery query;
    EntityCoreRecord record;
    ObjectId id;
    std::vector<std::set<size_t>> steps;
    std::set<size_t> entities;
    bool dropped = false;
    for (ObjectId e = begin_pick_query(&query, 2, records.data(), handle_order, &record, &id); !e.isNull();
         e = pick_query_next(&query, &record, &id)) {
      std::set<size_t> accepting;
      for (IndexPickRecord* r = query.picked; r; r = r->next) accepting.insert(static_cast<size_t>(r - records.data()));
      if (dropped) {
        EXPECT_EQ(accepting.count(0), 0u) << handle_order;
      }
      steps.push_back(accepting);
      entities.insert(index_of(e));
      if (!dropped && accepting.count(0)) {
        drop_pick_record(&query, &query.picked, &records[0]);
        dropped = true;
        for (IndexPickRecord* r = query.picked; r; r = r->next) EXPECT_NE(r, &records[0]);
      }
    }
    end_index_query(&query);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(entities.size(), 7u) << handle_order;  // record 1 still takes every entity
    EXPECT_EQ(entities.count(other), 1u);
    destroy_index_tree();
  }
}

// With the sheet viewport current and the sheet shown, picks take sheet entities only.
TEST_F(PickWalkTest, SheetViewportPicksSheetEntities) {
  build_index_tree();
  const size_t model = place_fake_entity(box_of(10, 10, 20, 20), 1, 0);
  const size_t sheet = place_fake_entity(box_of(10, 10, 20, 20), 2, 1);
  std::vector<IndexPickRecord> records(1);
  records[0].member.box = box_of(0, 0, 100, 100);
  const struct {
    int16_t tiled;
    bool sheet_current;
    size_t want;
  } cases[] = {{1, true, model}, {0, false, model}, {0, true, sheet}};
  for (const auto& c : cases) {
    g_tiled_mode = c.tiled;
    g_current_viewport = c.sheet_current ? &g_sheet_viewport : &views_[0];
    const auto got = pickWalk(records);
    ASSERT_EQ(got.size(), 1u) << c.tiled << c.sheet_current;
    EXPECT_EQ(got[0].first, c.want) << c.tiled << c.sheet_current;
  }
  g_current_viewport = nullptr;
}

}  // namespace
}  // namespace tracery
