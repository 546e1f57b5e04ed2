// The split, sequence, database-order and pick walks over the spatial index.
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "display/spatial_index.h"
#include "display/spatial_index_walk.h"
#include "drawing/header_globals.h"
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

// Walks of many views against a filter that tests every entity against every view: each entity
// once, with exactly the views that accept it, in the order of the walk that prunes nothing.
// The view layouts make the per-node pruning matter: views holding whole subtrees, views whose
// edges lie on split values (exclusive for nodes, inclusive for entities), views that meet none
// of a node's children, and up to 64 views. The same views with more that take no entity, 65 in
// all, are more than the walk keeps as bits: both walks give the same accepting chains, in the
// same order.
class ManyViewWalkTest : public IndexWalksTest {
 protected:
  struct Got {
    std::vector<size_t> order;
    std::map<size_t, std::vector<size_t>> chains;  // accepting views, in chain order
  };
  Got walkViews(size_t count, int handle_order, int backwards, bool split) {
    Got got;
    ViewportRecord* chain = chainOf(boxes_, count);
    IndexQuery query;
    EntityCoreRecord record;
    ObjectId id;
    ObjectId e = split ? begin_split_query(&query, chain, handle_order, 0, kFilterClear, &record, &id)
                       : begin_index_query(&query, chain, handle_order, backwards, &record, &id);
    for (; !e.isNull(); e = split ? split_query_next(&query, &record, &id) : index_query_next(&query, &record, &id)) {
      const size_t i = index_of(e);
      EXPECT_EQ(got.chains.count(i), 0u) << "entity returned twice: " << i;
      std::vector<size_t>& views = got.chains[i];
      uint64_t mask = 0;
      for (ViewportRecord* vp = query.accepted; vp; vp = split ? vp->next_work : vp->next_query) {
        views.push_back(viewIndex(vp));
        if (viewIndex(vp) < 64) mask |= uint64_t{1} << viewIndex(vp);
      }
      if (count <= kQueryMaskMembers) {
        EXPECT_EQ(query.accepted_mask, mask) << "entity " << i;
      }
      got.order.push_back(i);
    }
    end_index_query(&query);
    return got;
  }
  ViewportRecord* chainOf(const std::vector<GridBox>& boxes, size_t count) {
    views_.assign(count, ViewportRecord{});
    for (size_t i = 0; i < count; ++i) {
      views_[i].index_state.member.box = boxes[i];
      views_[i].next_work = i + 1 < count ? &views_[i + 1] : nullptr;
    }
    return &views_[0];
  }
  // Whether view v takes entity i, entity by entity and view by view.
  bool takes(size_t v, size_t i, bool split) const {
    const FakeEntity& f = g_fakes[i];
    if (f.record.flags & kCoreErased) return false;
    if (f.sheet) return false;
    const int16_t colour = g_fake_layer_colours[static_cast<size_t>(f.record.layer_index)];
    if (colour == kLayerFrozenMarker) return false;
    if (!split && colour <= 0 && !(f.record.flags & kIndexKeepLayerOff)) return false;
    return overlaps(boxes_[v], f.box);
  }
  std::vector<GridBox> boxes_;
};

TEST_F(ManyViewWalkTest, AcceptingViewsMatchABruteForceFilter) {
  constexpr uint32_t kHalf = 1u << 31, kQuarter = 1u << 30;
  struct Layout {
    const char* name;
    std::vector<GridBox> boxes;
  };
  std::mt19937 rng(29);
  std::uniform_int_distribution<uint32_t> any(0, 0xFFFFFFFFu);
  std::vector<GridBox> random_boxes;
  for (int v = 0; v < 64; ++v) {
    const uint32_t x = any(rng), y = any(rng);
    const uint32_t w = any(rng) >> (v % 8 + 1), h = any(rng) >> (v % 5 + 1);
    random_boxes.push_back(box_of(x, y, x > 0xFFFFFFFFu - w ? 0xFFFFFFFFu : x + w, y > 0xFFFFFFFFu - h ? 0xFFFFFFFFu : y + h));
  }
  // Edges on the first splits and their neighbours; a thin box on a split line meets the boxes
  // that reach the line but none of the node's children wholly.
  std::vector<GridBox> edges = {box_of(0, 0, kHalf, 0xFFFFFFFFu),          box_of(kHalf, 0, 0xFFFFFFFFu, 0xFFFFFFFFu),
                                box_of(0, 0, kHalf - 1, kHalf - 1),         box_of(kHalf + 1, kHalf + 1, 0xFFFFFFFFu, 0xFFFFFFFFu),
                                box_of(kHalf, 0, kHalf, 0xFFFFFFFFu),       box_of(0, kQuarter, 0xFFFFFFFFu, kQuarter),
                                box_of(kQuarter, kQuarter, kHalf, kHalf),   box_of(kHalf - 5, kHalf - 5, kHalf + 5, kHalf + 5)};
  const std::vector<Layout> layouts = {
      {"whole drawing and whole quarters",
       {g_index_default_box, box_of(0, 0, kHalf - 1, kHalf - 1), box_of(kHalf, kHalf, 0xFFFFFFFFu, 0xFFFFFFFFu),
        box_of(0, kHalf, kHalf - 1, 0xFFFFFFFFu)}},
      {"edges on splits", edges},
      {"boxes away from every entity and a whole one",
       {box_of(5, 5, 6, 6), box_of(0xFFFFFFF0u, 0, 0xFFFFFFFFu, 5), g_index_default_box}},
      {"four boxes that differ by a cell", {box_of(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu), box_of(0, 0, 0xFFFFFFFEu, 0xFFFFFFFFu),
                                            box_of(1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu), box_of(0, 1, 0xFFFFFFFFu, 0xFFFFFFFEu)}},
      {"64 views", random_boxes},
  };
  for (int16_t setting : {3020, 0}) {
    g_fakes.clear();
    g_fake_layer_colours.assign(8, 7);
    g_index_depth_setting = setting;
    build_index_tree();
    for (int i = 0; i < 500; ++i) {
      const uint32_t x = any(rng), y = any(rng);
      const uint32_t w = any(rng) >> (i % 16 + 4), h = any(rng) >> (i % 12 + 4);
      place_fake_entity(box_of(x, y, x > 0xFFFFFFFFu - w ? 0xFFFFFFFFu : x + w, y > 0xFFFFFFFFu - h ? 0xFFFFFFFFu : y + h),
                        static_cast<uint64_t>(i + 1), i % 37 == 0 ? 1 : 0);
    }
    // Boxes that touch the split lines from either side or straddle them.
    for (const GridBox& b : {box_of(kHalf - 10, 7, kHalf - 1, 9), box_of(kHalf, 7, kHalf + 3, 9), box_of(kHalf - 1, 5, kHalf, 6),
                             box_of(3, kQuarter, 4, kQuarter), box_of(kHalf + 6, kHalf + 6, kHalf + 9, kHalf + 9)}) {
      place_fake_entity(b, g_fakes.size() + 1);
    }
    g_fakes[3].record.flags |= kCoreErased;
    reindex_entity_by_id(id_of(3));
    g_fakes[8].record.layer_index = 2;  // frozen after placing
    g_fakes[9].record.layer_index = 5;  // off
    g_fakes[10].record.layer_index = 5;
    g_fakes[10].record.flags |= kIndexKeepLayerOff;
    g_fake_layer_colours[2] = kLayerFrozenMarker;
    g_fake_layer_colours[5] = -7;
    for (const Layout& layout : layouts) {
      boxes_ = layout.boxes;
      const size_t n = boxes_.size();
      for (bool split : {false, true}) {
        for (int order = 0; order < 3; ++order) {
          if (split && order == 2) continue;
          const int handle_order = order == 1, backwards = order == 2;
          SCOPED_TRACE(::testing::Message() << layout.name << ", setting " << setting << (split ? ", split" : "")
                                          << ", order " << order);
          const Got got = walkViews(n, handle_order, backwards, split);
          for (size_t i = 0; i < g_fakes.size(); ++i) {
            std::vector<size_t> want;
            for (size_t v = 0; v < n; ++v) {
              if (takes(v, i, split)) want.push_back(v);
            }
            const auto it = got.chains.find(i);
            if (it == got.chains.end()) {
              EXPECT_TRUE(want.empty()) << "entity " << i << " missing";
              continue;
            }
            std::vector<size_t> have = it->second;
            std::sort(have.begin(), have.end());
            EXPECT_EQ(have, want) << "entity " << i;
          }
          // The same views and more that take nothing (every entity lies at z 0): a walk over
          // lists alone.
          boxes_.push_back(GridBox{{0, 0, 5}, {0xFFFFFFFFu, 0xFFFFFFFFu, 5}});
          for (size_t pad = n + 1; pad <= kQueryMaskMembers; ++pad) boxes_.push_back(boxes_.back());
          const Got lists = walkViews(boxes_.size(), handle_order, backwards, split);
          boxes_.resize(n);
          EXPECT_EQ(lists.order, got.order);
          for (auto& [i, chain] : lists.chains) {
            std::vector<size_t> own;
            for (size_t v : chain) {
              if (v < n) own.push_back(v);
            }
            EXPECT_EQ(own.size(), chain.size()) << "the extra views took entity " << i;
            const auto it = got.chains.find(i);
            if (it != got.chains.end()) {
              EXPECT_EQ(own, it->second) << "entity " << i;
            }
          }
        }
      }
    }
    destroy_index_tree();
  }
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
