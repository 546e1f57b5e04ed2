#include "appinterface/app_table_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app_list_fixture.h"
#include "appinterface/app_selection_sets.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/group_access.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"

namespace tracery {
namespace {

using testing::AppListTest;
using testing::ListMaker;
using testing::node_of;

class AppTableListsTest : public AppListTest {
 protected:
  static std::string nameOf(const TypedValue* list) {
    const TypedValue* n = node_of(list, 2);
    return n && n->value.text ? n->value.text : "";
  }
  // The names a walk of the table from its start gives, until it gives nothing.
  static std::vector<std::string> stepAll(const char* type) {
    std::vector<std::string> names;
    TypedValue* list = nullptr;
    int rewind = 1;
    while (app_next_table_record(rewind, type, &list) == 1 && list) {
      names.push_back(nameOf(list));
      app_list_free(list);
      rewind = 0;
      if (names.size() > 100) break;
    }
    return names;
  }
  static int makeLayer(const char* name, const char* linetype = nullptr, int change = 0, int16_t flags = 0) {
    ListMaker list;
    list.word(70, flags).text(0, "LAYER").text(2, name).word(62, 3);
    if (linetype) list.text(6, linetype);
    return app_make_table_record(list.get(), change);
  }
};

TEST_F(AppTableListsTest, SteppingGivesEachLiveRecordOnceThenNothing) {
  ASSERT_EQ(makeLayer("A"), 1);
  ASSERT_EQ(makeLayer("B"), 1);
  ASSERT_EQ(makeLayer("C"), 1);
  CoreLayerRecord record;
  const int b = find_table_record(current_table_id(kTableKindLayer), "B", &record);
  ASSERT_GE(b, 0);
  ASSERT_EQ(erase_table_record(current_table_id(kTableKindLayer), b), StatusOk);
  const std::vector<std::string> names = stepAll("LAYER");
  EXPECT_EQ(names, (std::vector<std::string>{"0", "A", "C"}));
  // Once at the end the walk stays there until it is rewound.
  TypedValue* list = nullptr;
  EXPECT_EQ(app_next_table_record(0, "LAYER", &list), 1);
  EXPECT_EQ(list, nullptr);
  // A record found by name with set-next makes the walk go on after it.
  ASSERT_EQ(app_find_table_record("LAYER", "a", 1, &list), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nameOf(list), "A");
  EXPECT_EQ(node_of(list, 62)->value.int16, 3);
  app_list_free(list);
  ASSERT_EQ(app_next_table_record(0, "LAYER", &list), 1);
  EXPECT_EQ(nameOf(list), "C");
  app_list_free(list);
  // A deleted record is not found; an unknown type is an error.
  EXPECT_EQ(app_find_table_record("LAYER", "B", 0, &list), 1);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(app_next_table_record(1, "PLANETS", &list), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableField);
  EXPECT_EQ(app_find_table_record("PLANETS", "A", 0, &list), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableName);
}

TEST_F(AppTableListsTest, ReadingADimensionStyleLeavesTheCurrentSettingsAsTheyWere) {
  ObjectId* table = current_table_id(kTableKindDimensionStyle);
  ASSERT_NE(table, nullptr);
  std::strcpy(g_dim_settings.name, "STORED");
  ASSERT_EQ(put_dim_style_record(table_record_count(table)), StatusOk);
  // The current settings differ from every stored style.
  std::strcpy(g_dim_settings.name, "CURRENT");
  const CoreDimStyleRecord before = g_dim_settings;
  TypedValue* list = nullptr;
  ASSERT_EQ(app_next_table_record(1, "DIMENSION_STYLE", &list), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nameOf(list), "STORED");
  app_list_free(list);
  EXPECT_TRUE(dimension_style_records_equal(before, g_dim_settings));
  EXPECT_STREQ(g_dim_settings.name, "CURRENT");
}

TEST_F(AppTableListsTest, AFailedMakeOrChangeLeavesTheTableAsItWas) {
  ASSERT_EQ(makeLayer("KEEP"), 1);
  const int count = table_record_count(current_table_id(kTableKindLayer));
  // A layer with a missing linetype, making a name that exists, changing one that does not,
  // changing with other flags.
  EXPECT_EQ(makeLayer("NEW", "NOSUCH"), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableLinetype);
  EXPECT_EQ(makeLayer("keep"), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableName);
  EXPECT_EQ(makeLayer("OTHER", nullptr, 1), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableName);
  EXPECT_EQ(makeLayer("KEEP", nullptr, 1, 4), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableField);
  EXPECT_EQ(table_record_count(current_table_id(kTableKindLayer)), count);
  // A change with the record's own flags is taken.
  ListMaker change;
  change.word(70, 0).text(0, "LAYER").text(2, "KEEP").word(62, 5);
  ASSERT_EQ(app_make_table_record(change.get(), 1), 1);
  CoreLayerRecord record;
  ASSERT_GE(find_table_record(current_table_id(kTableKindLayer), "KEEP", &record), 0);
  EXPECT_EQ(record.colour, 5);
  // A block list is taken only for an external reference, which nothing attaches yet.
  ListMaker block;
  block.word(70, 4).text(0, "BLOCK").text(2, "XREF").text(1, "other.dwg");
  EXPECT_EQ(app_make_table_record(block.get(), 0), 0);
  EXPECT_EQ(g_app_error, kAppErrorNotReference);
  CoreBlockRecord b;
  EXPECT_LT(find_table_record(current_table_id(kTableKindBlock), "XREF", &b), 0);
}

TEST_F(AppTableListsTest, ALinetypesDashesAreBoundedByTheRecordAndAgreeWithTheirCount) {
  auto linetype = [](const char* name, int dashes, int declared) {
    ListMaker list;
    list.word(70, 0).text(0, "LINETYPE").text(2, name).text(3, "dashed").word(72, 65).real(40, 1.0 * dashes);
    if (declared >= 0) list.word(73, static_cast<int16_t>(declared));
    for (int i = 0; i < dashes; ++i) list.real(49, i % 2 ? -0.5 : 0.5);
    return app_make_table_record(list.get(), 0);
  };
  EXPECT_EQ(linetype("TOO_MANY", kCoreMaxDashes + 1, kCoreMaxDashes + 1), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableField);
  EXPECT_EQ(linetype("DISAGREES", 4, 3), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableField);
  ASSERT_EQ(linetype("FULL", kCoreMaxDashes, kCoreMaxDashes), 1);
  TypedValue* list = nullptr;
  ASSERT_EQ(app_find_table_record("LINETYPE", "FULL", 0, &list), 1);
  int dashes = 0;
  for (const TypedValue* n = list; n; n = n->next) dashes += n->code == 49;
  EXPECT_EQ(dashes, kCoreMaxDashes);
  EXPECT_EQ(node_of(list, 73)->value.int16, kCoreMaxDashes);
  app_list_free(list);
  ASSERT_EQ(app_find_table_record("LINETYPE", "TOO_MANY", 0, &list), 1);
  EXPECT_EQ(list, nullptr);
  // The layer may now name it.
  EXPECT_EQ(makeLayer("DASHED", "FULL"), 1);
}

AppViewValues g_view;
int g_view_sets = 0;

TEST_F(AppTableListsTest, AViewportsViewTakesEachCodeOnceAndACheckedView) {
  g_view = AppViewValues{};
  g_view_sets = 0;
  g_app_entity_services.viewport_view = [](int16_t number, AppViewValues* out) {
    if (number != 2) return 0;
    *out = g_view;
    return 1;
  };
  g_app_entity_services.set_viewport_view = [](int16_t, const AppViewValues& view) {
    g_view = view;
    ++g_view_sets;
  };
  ListMaker twice, unknown, bad, good;
  twice.real(40, 5.0).real(40, 6.0);
  unknown.real(45, 1.0);
  bad.real(40, -1.0);
  good.real(40, 8.0).point(10, 3, 4).real(50, 0.25);
  EXPECT_EQ(app_set_viewport_view(twice.get(), 2), 0);
  EXPECT_EQ(g_app_error, kAppErrorViewCodeTwice);
  EXPECT_EQ(app_set_viewport_view(unknown.get(), 2), 0);
  EXPECT_EQ(g_app_error, kAppErrorViewCode);
  EXPECT_EQ(app_set_viewport_view(bad.get(), 2), 0);
  EXPECT_EQ(g_app_error, kAppErrorBadView);
  EXPECT_EQ(app_set_viewport_view(good.get(), 7), 0);
  EXPECT_EQ(g_app_error, kAppErrorNoViewport);
  EXPECT_EQ(g_view_sets, 0);
  ASSERT_EQ(app_set_viewport_view(good.get(), 2), 1);
  EXPECT_EQ(g_view_sets, 1);
  EXPECT_DOUBLE_EQ(g_view.height, 8.0);
  EXPECT_DOUBLE_EQ(g_view.centre[1], 4.0);
  EXPECT_DOUBLE_EQ(g_view.twist, 0.25);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The members of the selection set a group's list names under 340.
std::vector<ObjectId> set_members(const TypedValue* list) {
  std::vector<ObjectId> ids;
  const TypedValue* n = testing::node_of(list, 340);
  if (!n) return ids;
  TempList* members = app_find_selection_set(AppSetName{n->value.words[0], n->value.words[1]}, 0);
  if (!members) return ids;
  int index = -1;
  TempListEntry entry;
  while (temp_list_step_next(members, &index, &entry) == 0) ids.push_back(entry.id);
  return ids;
}

TEST_F(AppTableListsTest, GroupsAreReadWithTheirFlagsDescriptionAndLiveMembersButNotMade) {
  const ObjectId a = line(0, 0, 1, 0), b = line(0, 1, 1, 1), c = line(0, 2, 1, 2);
  ObjectId doors, loose;
  ASSERT_EQ(make_named_group("DOORS", "front doors", {a, b, c}, &doors), StatusOk);
  ASSERT_EQ(make_unnamed_group({a}, &loose), StatusOk);
  ASSERT_EQ(set_group_selectable(loose, 0), StatusOk);
  seek_current_entity(b);
  erase_current_entity_dropping_display();
  close_current_entity();
  EXPECT_EQ(stepAll("GROUP").size(), 2u);
  TypedValue* list = nullptr;
  ASSERT_EQ(app_find_table_record("group", "doors", 0, &list), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nameOf(list), "DOORS");
  EXPECT_EQ(testing::node_of(list, 70)->value.int16, 2) << "named and selectable";
  EXPECT_STREQ(testing::node_of(list, 300)->value.text, "front doors");
  EXPECT_EQ(set_members(list), (std::vector<ObjectId>{a, c})) << "the erased member left out";
  app_list_free(list);
  const std::string unnamed = group_name(loose);
  ASSERT_EQ(app_find_table_record("GROUP", unnamed.c_str(), 0, &list), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(testing::node_of(list, 70)->value.int16, 1) << "unnamed, not selectable";
  app_list_free(list);
  ASSERT_EQ(app_find_table_record("GROUP", "WINDOWS", 0, &list), 1);
  EXPECT_EQ(list, nullptr);

  // The groups are read only.
  ListMaker make;
  make.word(70, 0).text(0, "GROUP").text(2, "WINDOWS");
  EXPECT_EQ(app_make_table_record(make.get(), 0), 0);
  EXPECT_EQ(g_app_error, kAppErrorTableCheck);
  EXPECT_EQ(find_named_group("WINDOWS", &loose), StatusNoSuchGroup);
}

}  // namespace
}  // namespace tracery
