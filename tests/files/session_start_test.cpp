/*
 * Checks what happens when a session on a drawing begins: a named startup view is shown, dependent
 * records are reported and erased, linetypes are marked as used, dates are set and polyline
 * vertices take their elevation. The code under test works on global tables, viewport pointers and
 * dates, so a test puts records or values there, calls the function, and reads the globals back.
 * The fixture supplies a clock that stands still and two viewports of its own, and puts the
 * viewport globals back afterwards. Text printed on the way gathers in g_files_printed, which the
 * tests search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "bridge/database_bridge.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/day_time.h"
#include "files/files_fixture.h"
#include "files/session_start.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/viewport_record.h"

namespace tracery {
namespace {

using testing::FilesTest;
using testing::g_files_printed;

// A day number and milliseconds; 43200000 is half of a day's 86400000. The value changes only when
// a test moves it, so dates taken from it can be compared exactly.
DayTime g_clock = {2461000, 43200000};
DayTime test_clock() { return g_clock; }

class SessionStartTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    set_day_time_source(test_clock);
    // tiled() and sheet() point these globals at members of the fixture, which die with the test.
    // Without the saved values the globals would be left pointing at destroyed viewports.
    saved_list_ = g_viewport_list;
    saved_current_ = g_current_viewport;
    saved_sheet_next_ = g_sheet_viewport.next_viewport;
    // The two ratios differ so that the height needed to cover a view's width depends on the
    // viewport that shows it.
    model_.aspect_ratio = 2.0;
    second_.aspect_ratio = 1.0;
  }
  void TearDown() override {
    g_viewport_list = saved_list_;
    g_current_viewport = saved_current_;
    g_sheet_viewport.next_viewport = saved_sheet_next_;
    set_day_time_source(nullptr);
    FilesTest::TearDown();
  }
  // Tiled: the one model viewport. Sheet: the sheet view at the head, then the model viewports
  // given.
  void tiled() {
    g_tiled_mode = 1;
    model_.next_viewport = nullptr;
    g_viewport_list = g_current_viewport = &model_;
  }
  void sheet(bool with_viewport) {
    g_tiled_mode = 0;
    // g_sheet_viewport is a global, so its link to second_ has to be undone in TearDown as well as
    // the list head.
    g_sheet_viewport.next_viewport = with_viewport ? &second_ : nullptr;
    second_.next_viewport = nullptr;
    g_viewport_list = g_current_viewport = &g_sheet_viewport;
  }
  // Appends a named view to the global view table. Bit 1 of the flags marks a sheet view. The
  // ASSERT inside only leaves this helper, so a failed put is recorded but the calling test goes
  // on.
  void addView(const char* name, bool sheet_view, double height, double width, double cx) {
    CoreViewRecord view;
    view.flags = sheet_view ? 1 : 0;
    std::strcpy(view.name, name);
    view.height = height;
    view.width = width;
    view.centre[0] = cx;
    view.direction[2] = 1.0;
    view.lensLength = 42.0;
    // The count is one past the last index, so writing there adds a record instead of replacing
    // one.
    const int index = table_record_count(&g_view_table);
    ASSERT_EQ(put_table_record(&g_view_table, index, &view), StatusOk);
  }
  ViewportRecord model_;
  ViewportRecord second_;
  ViewportRecord* saved_list_ = nullptr;
  ViewportRecord* saved_current_ = nullptr;
  ViewportRecord* saved_sheet_next_ = nullptr;
};

TEST_F(SessionStartTest, StartupViewIsShownWhereItBelongsOrReported) {
  struct Case {
    const char* what;
    const char* name;
    bool sheet_mode;
    bool sheet_has_viewport;
    ViewportRecord* shown_in;  // null: not shown
    const char* message;       // empty: none
  } cases[] = {
      {"model view in tiled mode", "PLAN", false, false, &model_, ""},
      {"sheet view in tiled mode", "TITLE", false, false, nullptr, "TITLE is a sheet view and the drawing is in tiled mode"},
      {"sheet view with the sheet at the head", "TITLE", true, true, &g_sheet_viewport, ""},
      {"model view in sheet mode", "PLAN", true, true, &second_, "The view PLAN is a model view: it is shown in the first viewport"},
      {"model view without a viewport", "PLAN", true, false, nullptr, "The sheet has no viewport to show the model view in."},
      {"unknown view", "NOSUCH", false, false, nullptr, "There is no view named NOSUCH."},
      {"choice without a dialog", "~", false, false, nullptr, ""},
  };
  // The centres 7.0 and 3.0 both differ from the marker -1.0 set below; a view stored with centre
  // -1.0 would look as if it had not been shown.
  addView("PLAN", false, 10.0, 40.0, 7.0);
  addView("TITLE", true, 30.0, 10.0, 3.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_files_printed.clear();
    // Marks all three viewports, so that a view shown in the wrong one is noticed as well as a
    // view not shown at all.
    for (ViewportRecord* v : {&model_, &second_, &g_sheet_viewport}) v->view_centre[0] = -1.0;
    if (c.sheet_mode) sheet(c.sheet_has_viewport);
    else tiled();
    set_startup_view_name(c.name);
    restore_startup_view();
    EXPECT_EQ(g_startup_view_name, nullptr) << "the name is used once";
    for (ViewportRecord* v : {&model_, &second_, &g_sheet_viewport}) {
      const bool shown = v == c.shown_in;
      // Exactly the expected viewport may have lost its marker; for a null shown_in all three must
      // still have it.
      EXPECT_EQ(v->view_centre[0] != -1.0, shown);
    }
    if (c.shown_in) {
      EXPECT_EQ(g_current_viewport, c.shown_in);
    }
    if (*c.message) {
      EXPECT_TRUE(printed(c.message)) << g_files_printed;
    } else {
      EXPECT_EQ(g_files_printed, "");
    }
  }
  // The height covers the stored width at the viewport's aspect ratio.
  tiled();
  // PLAN is 10 high and 40 wide. At aspect ratio 2.0 a height of 10 shows a width of only 20, so
  // the height grows to 40 / 2.0 = 20.
  set_startup_view_name("PLAN");
  restore_startup_view();
  EXPECT_EQ(model_.view_height, 20.0);
  EXPECT_EQ(model_.lens_length, 42.0);
  takeReports();
}

// The cases pin down the rule for the mask: a record goes when it has every bit of the mask, and a
// record with the in-use bit 0x40 goes only if the mask has that bit too. So 0x10 takes DEP (0x10)
// and DEPRESOLVED (0x30) but spares DEPUSED (0x50), while 0x50 takes DEPUSED and leaves USED,
// which lacks 0x10.
TEST_F(SessionStartTest, EraseByFlagsKeepsRecordsInUseUnlessAsked) {
  struct Record {
    const char* name;
    uint8_t flags;
  } records[] = {{"DEP", 0x10}, {"DEPUSED", 0x50}, {"DEPRESOLVED", 0x30}, {"PLAIN", 0x00}, {"USED", 0x40}};
  // The block that a resolved dependency names.
  CoreBlockRecord site;
  std::strcpy(site.name, "SITE");
  const int16_t site_index = static_cast<int16_t>(table_record_count(&g_block_table));
  ASSERT_EQ(put_table_record(&g_block_table, site_index, &site), StatusOk);
  // The table may already hold layers, so the five records are addressed relative to this index.
  const int first = table_record_count(&g_layer_table);
  for (const Record& r : records) {
    CoreLayerRecord layer;
    std::strcpy(layer.name, r.name);
    layer.flags = r.flags;
    ASSERT_EQ(put_table_record(&g_layer_table, table_record_count(&g_layer_table), &layer), StatusOk);
  }
  struct Case {
    int flags;
    std::vector<std::string> erased;
  } cases[] = {
      {0x10, {"DEP", "DEPRESOLVED"}},
      {0x50, {"DEPUSED"}},
      {0x30, {"DEPRESOLVED"}},
      {0x40, {"DEPUSED", "USED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Every record back as it was.
    for (size_t i = 0; i < std::size(records); ++i) {
      CoreLayerRecord layer;
      std::strcpy(layer.name, records[i].name);
      layer.flags = records[i].flags;
      // A resolved dependency names the block of its referenced drawing.
      if (layer.flags & 0x20) layer.referenceIndex = site_index;
      // Writing to the old index replaces the record together with its erased bit, so one case
      // does not see what the case before it erased.
      ASSERT_EQ(put_table_record(&g_layer_table, first + static_cast<int>(i), &layer), StatusOk);
    }
    // The result is the number of records in the table, not the number erased: first were there
    // before and five were added.
    EXPECT_EQ(erase_records_with_flags(&g_layer_table, c.flags), first + 5);
    for (size_t i = 0; i < std::size(records); ++i) {
      CoreRecordHead head;
      ASSERT_NE(get_table_record_name(&g_layer_table, first + static_cast<int>(i), &head), 0);
      // Erasing sets bit 0x80 and leaves the record in its place, so the indexes of the other
      // records stay valid and the head can still be read.
      const bool erased = (head.flags & 0x80) != 0;
      const bool expected = std::find(c.erased.begin(), c.erased.end(), records[i].name) != c.erased.end();
      EXPECT_EQ(erased, expected) << records[i].name;
    }
  }
}

TEST_F(SessionStartTest, UnresolvedDependentRecordsAreReportedAndOrphanedLayersErased) {
  // Adds a dependent record to any table and returns its index. The cast relies on each record
  // type beginning with the fields of CoreRecordHead. EXPECT is used because ASSERT returns
  // without a value, which a lambda returning int does not allow.
  auto add = [](const ObjectId* table, void* record, const char* name) {
    auto* head = static_cast<CoreRecordHead*>(record);
    std::strcpy(head->name, name);
    // Dependent (0x10) but without the resolved bit 0x20, which is what the report looks for.
    head->flags = 0x10;
    const int index = table_record_count(table);
    EXPECT_EQ(put_table_record(table, index, record), StatusOk);
    return index;
  };
  CoreLayerRecord layer;
  const int orphan = add(&g_layer_table, &layer, "SITE|WALLS");
  CoreTextStyleRecord style;
  const int style_index = add(&g_text_style_table, &style, "SITE|NOTES");
  // One layer and one text style: the result counts records over the tables together.
  EXPECT_EQ(report_unresolved_dependent_records(), 2);
  EXPECT_TRUE(printed("These layers depend on referenced drawings that are not resolved:\n  SITE|WALLS\n"
                      "1 layers depend on drawings that are not resolved.\n"))
      << g_files_printed;
  EXPECT_TRUE(printed("These text styles depend on referenced drawings that are not resolved:\n  SITE|NOTES\n"))
      << g_files_printed;
  CoreRecordHead head;
  ASSERT_NE(get_table_record_name(&g_layer_table, orphan, &head), 0);
  EXPECT_EQ(head.flags & 0x80, 0x80) << "no drawing SITE: the layer goes";
  ASSERT_NE(get_table_record_name(&g_text_style_table, style_index, &head), 0);
  EXPECT_EQ(head.flags & 0x80, 0) << "only layers and linetypes are erased";
  // With the setting the layer stays.
  g_keep_unresolved_dependents = 1;
  CoreLayerRecord kept;
  // A second layer is needed because the first one has already been erased by the call above.
  const int kept_index = add(&g_layer_table, &kept, "SITE|DOORS");
  report_unresolved_dependent_records();
  ASSERT_NE(get_table_record_name(&g_layer_table, kept_index, &head), 0);
  EXPECT_EQ(head.flags & 0x80, 0);
}

TEST_F(SessionStartTest, LayerLinetypesAreMarkedUsed) {
  CoreLinetypeRecord dashed;
  std::strcpy(dashed.name, "DASHED");
  const int index = table_record_count(&g_linetype_table);
  ASSERT_EQ(put_table_record(&g_linetype_table, index, &dashed), StatusOk);
  CoreLayerRecord layer;
  std::strcpy(layer.name, "HIDDEN");
  layer.linetypeIndex = static_cast<int16_t>(index);
  ASSERT_EQ(put_table_record(&g_layer_table, table_record_count(&g_layer_table), &layer), StatusOk);
  // As with erasing, the result is the number of layers in the table, not the number of linetypes
  // marked.
  EXPECT_EQ(mark_layer_linetypes_used(), table_record_count(&g_layer_table));
  CoreRecordHead head;
  ASSERT_NE(get_table_record_name(&g_linetype_table, index, &head), 0);
  // 0x40 is the in-use bit that keeps a record from being erased by a mask without it.
  EXPECT_EQ(head.flags & 0x40, 0x40);
}

TEST_F(SessionStartTest, NewDrawingGetsFreshDatesAndAZeroCreationDateIsFilled) {
  // A new drawing: both dates are the session's start, the editing time starts again.
  g_total_editing_time[0] = 5;
  ASSERT_EQ(begin_editing_session(1), 0);
  EXPECT_EQ(g_creation_time[0], g_clock.day);
  EXPECT_EQ(g_last_update_time[1], g_clock.ms);
  EXPECT_EQ(g_total_editing_time[0], 0);
  // The loop starting again on the same drawing changes nothing.
  g_clock.day += 1;
  // 77 is neither the old nor the new day of the clock, so it survives only if the second call
  // leaves the dates alone.
  g_creation_time[0] = 77;
  ASSERT_EQ(begin_editing_session(1), 0);
  EXPECT_EQ(g_creation_time[0], 77);

  // An opened drawing keeps its dates unless its creation date is zero.
  ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
  g_creation_time[0] = 1000;
  g_creation_time[1] = 1;
  g_last_update_time[0] = 2000;
  ASSERT_EQ(begin_editing_session(0), 0);
  EXPECT_EQ(g_creation_time[0], 1000);
  EXPECT_EQ(g_last_update_time[0], 2000);
  ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
  // Both parts are zeroed, as the date counts as missing here with day and time zero; then the
  // last update is filled from the clock too.
  g_creation_time[0] = g_creation_time[1] = 0;
  ASSERT_EQ(begin_editing_session(0), 0);
  EXPECT_EQ(g_creation_time[0], g_clock.day);
  EXPECT_EQ(g_last_update_time[0], g_clock.day);
  EXPECT_EQ(g_current_coordsys, &g_model_coordsys);
}

TEST_F(SessionStartTest, VerticesOf2DPolylinesTakeThePolylinesElevation) {
  struct Step {
    int16_t type;
    uint16_t polyline_flags;
    double elevation;
    double after;
  } steps[] = {
      {19, 0, 5.0, 5.0},     // a 2D polyline at 5
      {20, 0, 5.0, 5.0},     // a vertex at its height
      {20, 0, 2.5, 5.0},     // a vertex elsewhere is moved, and reported
      {17, 0, 0.0, 0.0},     // the sequence end
      {20, 0, 2.5, 2.5},     // a vertex outside a polyline is left alone
      {19, 8, 1.0, 1.0},     // a 3D polyline
      {20, 0, 4.0, 4.0},     // keeps its vertices' heights
  };
  // The order of the steps matters: the check remembers the open polyline's kind and elevation
  // from one call to the next, until the sequence end closes it.
  for (const Step& s : steps) {
    g_current_entity.type = s.type;
    g_current_entity.polyline_flags = s.polyline_flags;
    g_current_entity.elevation = s.elevation;
    check_vertex_elevations();
    EXPECT_EQ(g_current_entity.elevation, s.after) << s.type;
  }
  EXPECT_TRUE(printed("The polyline vertex elevation 2.5 differs")) << g_files_printed;
  // The first and the last occurrence are the same, so just one vertex was reported: the one moved
  // from 2.5 to 5.0.
  EXPECT_EQ(g_files_printed.find("differs"), g_files_printed.rfind("differs"));
  // The current entity is a global; clearing it keeps the last step's vertex from reaching other
  // tests.
  g_current_entity = EntityRecord{};
}

}  // namespace
}  // namespace tracery
