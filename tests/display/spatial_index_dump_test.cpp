#include "display/spatial_index_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fake_index_entities.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class SpatialIndexDumpTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    install_fake_index_entities();
    g_index_depth_setting = 3020;
    build_index_tree();
  }
  void TearDown() override {
    destroy_index_tree();
    TraceryTest::TearDown();
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
};

// An entity whose classification changed after it was placed is counted as misplaced, in the
// first kind that fits: erasure, then a frozen layer, then its space.
TEST_F(SpatialIndexDumpTest, EntitiesWhoseClassificationChangedAreCountedAsMisplaced) {
  struct Case {
    const char* what;
    int erase, freeze, to_sheet;
    NodeEntityCount expected;
  } cases[] = {
      {"as placed", 0, 0, 0, {3, 0, 0, 0}},
      {"erased", 1, 0, 0, {3, 1, 0, 0}},
      {"erased on a frozen layer", 1, 1, 0, {3, 1, 0, 0}},
      {"frozen", 0, 1, 0, {3, 0, 1, 0}},
      {"frozen and moved to the sheet", 0, 1, 1, {3, 0, 1, 0}},
      {"moved to the sheet", 0, 0, 1, {3, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    destroy_index_tree();
    install_fake_index_entities();
    build_index_tree();
    // Three entities with the same box share its node.
    for (int k = 0; k < 3; ++k) place_fake_entity(box_of(10, 10, 0x7FFFFFFF, 20), 10 + k);
    const IndexNode* node = node_of_entity(g_fakes[1].record);
    ASSERT_NE(node, nullptr);
    FakeEntity& e = g_fakes[1];
    if (c.erase) e.record.flags |= kCoreErased;
    if (c.freeze) {
      e.record.layer_index = 2;
      g_fake_layer_colours[2] = kLayerFrozenMarker;
    }
    if (c.to_sheet) e.sheet = 1;
    const NodeEntityCount n = count_node_entities(node);
    EXPECT_EQ(n.entities, c.expected.entities) << c.what;
    EXPECT_EQ(n.misplaced_erased, c.expected.misplaced_erased) << c.what;
    EXPECT_EQ(n.misplaced_frozen, c.expected.misplaced_frozen) << c.what;
    EXPECT_EQ(n.misplaced_space, c.expected.misplaced_space) << c.what;
    const std::string report = index_tree_report(0);
    EXPECT_EQ(has(report, "misplaced"), c.erase || c.freeze || c.to_sheet) << c.what << report;
  }
}

TEST_F(SpatialIndexDumpTest, ReportCountsEachSpaceAndTheNodesAddUp) {
  for (int k = 0; k < 40; ++k) {
    const uint32_t x = static_cast<uint32_t>(k) * 0x3000000u;
    place_fake_entity(box_of(x, x, x + 0x100000u, x + 0x100000u), 100 + k);
  }
  place_fake_entity(box_of(5, 5, 6, 6), 200, 1);
  place_fake_entity(box_of(5, 5, 6, 6), 201, 1);
  const std::string report = index_tree_report(1);
  const size_t sheet = report.find("Sheet space\n-----------\n");
  ASSERT_NE(sheet, std::string::npos) << report;
  const std::string model = report.substr(0, sheet);
  // Depth setting 3020: model space splits on three axes down to 30, sheet space on two to 20.
  EXPECT_TRUE(has(model, "Splits on x, y and z, down to depth 30.")) << report;
  EXPECT_TRUE(has(report.substr(sheet), "Splits on x and y, down to depth 20.")) << report;
  EXPECT_TRUE(has(model, ", 40 entities.\n")) << report;
  EXPECT_TRUE(has(report.substr(sheet), ", 2 entities.\n")) << report;
  // The node lines hold every entity once.
  int held = 0, nodes = 0;
  for (size_t at = report.find("Node "); at != std::string::npos; at = report.find("\nNode ", at + 1)) {
    const size_t kind = report.find(", kind ", at);
    int k = 0, n = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + kind, ", kind %d, %d entities", &k, &n), 2);
    held += n;
    ++nodes;
  }
  EXPECT_EQ(held, 42);
  EXPECT_EQ(nodes, g_index_node_count);
}

TEST_F(SpatialIndexDumpTest, SingleLeafIndexAndNoIndex) {
  destroy_index_tree();
  g_index_depth_setting = 0;
  build_index_tree();
  ASSERT_TRUE(index_is_single_leaf());
  for (int k = 0; k < 3; ++k) place_fake_entity(box_of(1, 1, 2, 2), 10 + k);
  const std::string report = index_tree_report(0);
  EXPECT_TRUE(has(report, "The index is a single node holding 3 entities.")) << report;
  EXPECT_FALSE(has(report, "Model space")) << report;
  destroy_index_tree();
  EXPECT_FALSE(has(index_tree_report(1), "Node ")) << index_tree_report(1);
}

// A chain whose link no longer leads back to its predecessor is reported by assertion; the count
// goes on.
TEST_F(SpatialIndexDumpTest, BrokenChainLinkIsReported) {
  for (int k = 0; k < 3; ++k) place_fake_entity(box_of(10, 10, 0x7FFFFFFF, 20), 10 + k);
  const IndexNode* node = node_of_entity(g_fakes[0].record);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(count_node_entities(node).entities, 3);
  // The middle entity's back link names itself (the last one's back link).
  const uint32_t saved = g_fakes[1].record.link_b;
  g_fakes[1].record.link_b = g_fakes[2].record.link_b;
  EXPECT_EQ(count_node_entities(node).entities, 3);
  expectReports(ReportKind::Assertion, 1);
  g_fakes[1].record.link_b = saved;
  EXPECT_EQ(count_node_entities(node).entities, 3);
}

}  // namespace
}  // namespace tracery
