/*
 * Checks how a viewport's fields and its frozen layers are kept as one tagged group inside a flat
 * list of items. Data goes from a record through view_fields_of into a group, through
 * write_view_data_group into the list, and back by way of read_view_data_group and
 * apply_view_fields. The tests also cut or alter the list to see how damage is answered and how a
 * new write repairs it. Edits of the frozen layers are checked on a group alone, without a list.
 */
#include "foundation/view_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tracery {
namespace {

ViewDataItem text_item(int16_t code, const char* text) {
  ViewDataItem item;
  item.code = code;
  item.text = text;
  return item;
}
ViewDataItem int_item(int16_t code, int value) {
  ViewDataItem item;
  item.code = code;
  item.integer = value;
  return item;
}

ViewDataGroup sample_group() {
  ViewportRecord view;
  // Differs from the default height of 1.0, so a field lost on the way would show.
  view.view_height = 12.5;
  view.view_centre[0] = 3.0;
  view.view_centre[1] = -4.0;
  view.target = Point3{1.0, 2.0, 3.0};
  view.grid_on = 1;
  view.plot_flag = 1;
  ViewDataGroup group;
  view_fields_of(view, &group.fields);
  group.frozen_layers = {"WALLS", "DOORS"};
  return group;
}

}  // namespace

TEST(ViewDataTest, TheFieldsTravelBetweenARecordAndAGroupExactly) {
  const ViewDataGroup group = sample_group();
  std::vector<ViewDataItem> items;
  write_view_data_group(&items, group);
  // Tag, open, version, 25 fields, open, two layers, close, close.
  ASSERT_EQ(items.size(), 3u + kViewFieldCount + 5u);
  // Item 0 is the tag, item 1 the opening control and item 2 the version, so the fields begin at
  // item 3.
  EXPECT_EQ(items[0].text, kViewDataTag);
  EXPECT_EQ(items[2].integer, kViewDataVersion);
  ViewDataGroup back;
  ASSERT_EQ(read_view_data_group(items, &back), kViewDataWhole);
  EXPECT_EQ(back.frozen_layers, group.frozen_layers);
  ViewportRecord view;
  apply_view_fields(back.fields, &view);
  EXPECT_EQ(view.view_height, 12.5);
  EXPECT_EQ(view.view_centre[1], -4.0);
  EXPECT_EQ(view.target.z, 3.0);
  EXPECT_EQ(view.grid_on, 1);
  EXPECT_EQ(view.plot_flag, 1);
  // Fields outside the 25 are not touched.
  view.window_width = 77;
  apply_view_fields(default_view_fields(), &view);
  EXPECT_EQ(view.window_width, 77);
  EXPECT_EQ(view.view_height, 1.0);
}

TEST(ViewDataTest, StoringIntoAListWithoutAGroupKeepsTheOtherItemsInPlace) {
  std::vector<ViewDataItem> items = {text_item(1000, "OTHER"), int_item(1070, 5)};
  write_view_data_group(&items, sample_group());
  // Stops the test before item 2 is read from a list that is too short.
  ASSERT_GT(items.size(), 2u);
  EXPECT_EQ(items[0].text, "OTHER");
  EXPECT_EQ(items[1].integer, 5);
  EXPECT_EQ(items[2].text, kViewDataTag);
  // Replacing the group leaves the items before and after it alone.
  items.push_back(text_item(1000, "AFTER"));
  ViewDataGroup changed = sample_group();
  // One layer instead of two makes the new group shorter, so the item after it has to move up
  // without being lost.
  changed.frozen_layers = {"ONE"};
  write_view_data_group(&items, changed);
  EXPECT_EQ(items[0].text, "OTHER");
  EXPECT_EQ(items.back().text, "AFTER");
  ViewDataGroup back;
  ASSERT_EQ(read_view_data_group(items, &back), kViewDataWhole);
  EXPECT_EQ(back.frozen_layers, std::vector<std::string>{"ONE"});
}

TEST(ViewDataTest, DamagedGroupsAreAnsweredAsSuchAndRepairedByAWrite) {
  std::vector<ViewDataItem> whole;
  write_view_data_group(&whole, sample_group());
  ViewDataGroup out;
  EXPECT_EQ(read_view_data_group({text_item(1000, "OTHER")}, &out), kViewDataMissing);
  // The layer block without its closing control: all 25 fields read, answer 0.
  std::vector<ViewDataItem> no_close(whole.begin(), whole.end() - 2);
  ASSERT_EQ(read_view_data_group(no_close, &out), kViewDataLayersDamaged);
  EXPECT_EQ(out.fields.values[kViewFieldHeight].reals[0], 12.5);
  EXPECT_EQ(out.fields.values[kViewFieldPlotFlag].integer, 1);
  // Both layer names are still among the items, but a layer block that doesn't close yields no
  // layers at all.
  EXPECT_TRUE(out.frozen_layers.empty());
  // Cut inside the fields, or a field of the wrong kind: damaged.
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{10}}) {
    std::vector<ViewDataItem> part(whole.begin(), whole.begin() + static_cast<long>(cut));
    EXPECT_EQ(read_view_data_group(part, &out), kViewDataDamaged) << cut;
    // The write replaces the broken remains, so the read that follows finds one whole group.
    write_view_data_group(&part, sample_group());
    EXPECT_EQ(read_view_data_group(part, &out), kViewDataWhole) << cut;
  }
  std::vector<ViewDataItem> wrong = whole;
  // The 3 skips tag, opening control and version. The height is a real, and an item with the
  // integer code 1070 in its place spoils the whole group.
  wrong[3 + kViewFieldHeight].code = 1070;
  EXPECT_EQ(read_view_data_group(wrong, &out), kViewDataDamaged);
}

TEST(ViewDataTest, FrozenLayerEditsAnswerWhetherTheListChanged) {
  ViewDataGroup group;
  // There is nothing to thaw, so nothing changed and the answer is 0.
  EXPECT_EQ(thaw_all_layers_in_group(&group), 0);
  EXPECT_EQ(freeze_layer_in_group(&group, "B"), 1);
  EXPECT_EQ(freeze_layer_in_group(&group, "A"), 1);
  // Names are compared without regard to case: "b" finds the "B" already listed and isn't added
  // again.
  EXPECT_EQ(freeze_layer_in_group(&group, "b"), 0);
  // In freezing order, not sorted.
  EXPECT_EQ(group.frozen_layers, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(layer_frozen_in_group(group, "a"), 1);
  EXPECT_EQ(thaw_layer_in_group(&group, "C"), 0);
  EXPECT_EQ(thaw_layer_in_group(&group, "B"), 1);
  EXPECT_EQ(group.frozen_layers, std::vector<std::string>{"A"});
  EXPECT_EQ(thaw_all_layers_in_group(&group), 1);
  EXPECT_TRUE(group.frozen_layers.empty());
}

}  // namespace tracery
