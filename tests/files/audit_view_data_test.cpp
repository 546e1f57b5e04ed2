/*
 * Audits lists of view data items, once only reporting and once repairing, and checks the counts,
 * the reported lines and the returned items. A test builds a list with group_with, damages items
 * in place and hands it to run, which empties g_lines before the audit fills it again through
 * collect. So said knows just the lines of the latest run and has to be asked before the next one.
 * The input list is never altered by run, which lets one damaged list serve both modes.
 */
#include "files/audit_view_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

// Global because collect is a plain function and run passes a null context; the lines have no
// other way back to the test.
std::vector<std::string> g_lines;
void collect(void*, const char* line) { g_lines.push_back(line); }

// LIVE and FROZEN are live layers, OLD is erased, every other name is no layer.
int layer_state(const char* name) {
  if (!std::strcmp(name, "LIVE") || !std::strcmp(name, "FROZEN")) return 1;
  if (!std::strcmp(name, "OLD")) return -1;
  return 0;
}

ViewDataItem layer(const char* name, int16_t code = 1003) {
  ViewDataItem item;
  item.code = code;
  item.text = name;
  return item;
}

// A whole group of a new view freezing the layers, behind an item of no view data.
std::vector<ViewDataItem> group_with(const std::vector<std::string>& frozen) {
  std::vector<ViewDataItem> items;
  // The note stands for foreign data that the audit must carry over, and it puts the group at
  // index 1 instead of 0.
  ViewDataItem other;
  other.code = 1000;
  other.text = "NOTE";
  items.push_back(other);
  ViewDataGroup group;
  group.fields = default_view_fields();
  group.frozen_layers = frozen;
  write_view_data_group(&items, group);
  return items;
}

// The place of the first item of the code after the tag (the version item is code 1070).
size_t index_of(const std::vector<ViewDataItem>& items, int16_t code, size_t from = 0) {
  for (size_t i = from; i < items.size(); ++i)
    if (items[i].code == code) return i;
  // Without a match the result is one past the last item, so a caller may index with it only when
  // the code is known to be in the list.
  return items.size();
}

bool said(const char* words) {
  for (const std::string& l : g_lines)
    if (l.find(words) != std::string::npos) return true;
  return false;
}

// The messages have to be loaded before a run, since the tests match the wording of the reported
// lines.
class AuditViewData : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
  }
};

ViewDataAudit run(const std::vector<ViewDataItem>& items, bool fix) {
  g_lines.clear();
  ViewFields current = default_view_fields();
  current.values[kViewFieldHeight].reals[0] = 42.0;  // tells a rebuilt group from a kept one
  return audit_view_data(items, fix, current, layer_state, collect, nullptr);
}

TEST_F(AuditViewData, AWholeGroupWithLiveFrozenLayersIsClean) {
  const std::vector<ViewDataItem> items = group_with({"LIVE", "FROZEN"});
  for (bool fix : {false, true}) {
    const ViewDataAudit a = run(items, fix);
    EXPECT_EQ(a.found, 0);
    EXPECT_FALSE(a.broken);
    EXPECT_FALSE(a.changed);
    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(a.items.size(), items.size());
  }
  EXPECT_EQ(static_cast<int>(items.size()) - 1 - 2, kViewDataTemplateSize) << "the note and two frozen layers";
}

// Only the bad items of the frozen-layer list go; the live ones stay in order.
TEST_F(AuditViewData, FrozenLayerItemsThatNameNoLiveLayerAreDroppedOneByOne) {
  // Four of the six layer items are bad in the end: OLD is erased, NONE is unknown, one name is
  // empty, and the item put in behind LIVE has code 1000. Only LIVE and FROZEN may survive.
  std::vector<ViewDataItem> items = group_with({"LIVE", "OLD", "NONE", "", "FROZEN"});
  // One layer item of a wrong code.
  items.insert(items.begin() + static_cast<long>(index_of(items, 1003)) + 1, layer("X", 1000));
  ViewDataAudit a = run(items, false);
  EXPECT_EQ(a.found, 4);
  EXPECT_EQ(a.fixed, 0);
  EXPECT_FALSE(a.broken);
  EXPECT_EQ(a.items.size(), items.size()) << "nothing changes without fix mode";
  EXPECT_TRUE(said("The frozen layer OLD is erased.")) << g_lines.size();
  EXPECT_TRUE(said("The frozen layer NONE does not exist."));
  EXPECT_TRUE(said("A frozen-layer item has no layer name."));
  EXPECT_TRUE(said("The frozen-layer list holds an item of code 1000."));
  EXPECT_FALSE(said("dropped"));

  a = run(items, true);
  EXPECT_EQ(a.found, 4);
  EXPECT_EQ(a.fixed, 4);
  EXPECT_TRUE(a.changed);
  EXPECT_EQ(a.items.size(), items.size() - 4);
  ViewDataGroup read;
  // The reader is given the group alone, so the note at index 0 is left out.
  std::vector<ViewDataItem> group(a.items.begin() + 1, a.items.end());
  ASSERT_EQ(read_view_data_group(group, &read), kViewDataWhole);
  EXPECT_EQ(read.frozen_layers, (std::vector<std::string>{"LIVE", "FROZEN"}));
  EXPECT_EQ(a.items[0].text, "NOTE");
  // The repaired list is clean.
  EXPECT_EQ(run(a.items, true).found, 0);
}

TEST_F(AuditViewData, AValueThatFailsItsTestTakesItsDefault) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int field;
    double value;
  } const cases[] = {{kViewFieldTwist, nan}, {kViewFieldHeight, 0.0}, {kViewFieldLensLength, -5.0},
                     {kViewFieldTarget, std::numeric_limits<double>::infinity()}};
  const ViewFields defaults = default_view_fields();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field);
    std::vector<ViewDataItem> items = group_with({"LIVE"});
    // The field items follow the version item in the order of the field numbers, one item each:
    // field 0 is the item right after code 1070, field 3 the fourth one after it.
    const size_t at = index_of(items, 1070) + 1 + static_cast<size_t>(k.field);
    items[at].values[0] = k.value;
    ViewDataAudit a = run(items, false);
    EXPECT_EQ(a.found, 1);
    EXPECT_TRUE(said("has a value that is not allowed"));
    // Compared as bytes because a NaN is unequal to itself, so an ordinary comparison would fail
    // for the twist case even with the value kept.
    EXPECT_EQ(std::memcmp(&a.items[at].values[0], &k.value, sizeof k.value), 0) << "kept without fix mode";
    a = run(items, true);
    EXPECT_EQ(a.fixed, 1);
    EXPECT_FALSE(a.broken);
    EXPECT_TRUE(said("The item takes its default value."));
    EXPECT_EQ(a.items[at].values[0], defaults.values[k.field].reals[0]);
    EXPECT_EQ(a.items.size(), items.size());
  }
  // A version other than the group's breaks nothing either.
  std::vector<ViewDataItem> items = group_with({});
  // The version item is put right in place, without a rebuild, just like a bad field value.
  items[index_of(items, 1070)].integer = 3;
  const ViewDataAudit a = run(items, true);
  EXPECT_EQ(a.fixed, 1);
  EXPECT_EQ(a.items[index_of(a.items, 1070)].integer, kViewDataVersion);
}

// A group whose structure is broken is written afresh from the current view in fix mode,
// keeping the items that are not view data.
TEST_F(AuditViewData, ABrokenGroupIsRebuiltFromTheCurrentView) {
  struct Case {
    const char* what;
    const char* line;
    // Each damage changes the list in place, and its lambda captures nothing, so it converts to a
    // plain function pointer. For example, the cut at the version's index plus 5 keeps the version
    // and four field items, and the group never reaches its closing control.
    void (*damage)(std::vector<ViewDataItem>&);
  } const cases[] = {
      {"no view data", "The viewport has no view data.", [](std::vector<ViewDataItem>& v) { v.resize(1); }},
      {"a real where a point belongs", "item code 1040 where another item belongs",
       [](std::vector<ViewDataItem>& v) { v[index_of(v, 1010)].code = 1040; }},
      {"cut short", "The view data ends before its group is closed.",
       [](std::vector<ViewDataItem>& v) { v.resize(index_of(v, 1070) + 5); }},
      {"a closing control where the opening belongs", "item code 1002 where another item belongs",
       [](std::vector<ViewDataItem>& v) { v[index_of(v, 1002)].integer = 1; }},
      {"a second application name", "a second application name",
       [](std::vector<ViewDataItem>& v) { v[index_of(v, 1070) + 4].code = 1001; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<ViewDataItem> items = group_with({"LIVE"});
    k.damage(items);
    ViewDataAudit a = run(items, false);
    EXPECT_TRUE(a.broken);
    // A lower bound, as one broken structure may lead to more than one report; the exact line is
    // checked next.
    EXPECT_GE(a.found, 1);
    EXPECT_TRUE(said(k.line)) << (g_lines.empty() ? "" : g_lines[0]);
    EXPECT_EQ(a.items.size(), items.size()) << "nothing changes without fix mode";
    a = run(items, true);
    EXPECT_EQ(a.found, a.fixed);
    EXPECT_TRUE(said("written afresh from the current view"));
    ASSERT_FALSE(a.items.empty());
    EXPECT_EQ(a.items[0].text, "NOTE");
    ViewDataGroup read;
    // Everything behind the note must form one whole group, so remains of the damaged one would
    // show up here.
    std::vector<ViewDataItem> group(a.items.begin() + 1, a.items.end());
    ASSERT_EQ(read_view_data_group(group, &read), kViewDataWhole);
    // The height 42 is set by run in the current view only, while group_with uses the defaults;
    // finding it proves that the group was rebuilt and not patched.
    EXPECT_EQ(read.fields.values[kViewFieldHeight].reals[0], 42.0);
    // The damaged group froze LIVE, but a rebuild takes over no frozen layers from it.
    EXPECT_TRUE(read.frozen_layers.empty());
    EXPECT_EQ(run(a.items, true).found, 0) << "the rebuilt group is clean";
  }
}

}  // namespace
}  // namespace tracery
