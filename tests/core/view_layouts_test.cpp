// Layouts of views and sheet space, in process over a drawing with its tables: configurations
// saved to and restored from the viewport-configuration table, the undo record of the whole
// viewport set, the scale relative to sheet space and named views across the two spaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/command_loop.h"
#include "core/point_entry.h"
#include "core/view_commands.h"
#include "core/viewport_undo.h"
#include "display/device_output.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "display/viewport_layout.h"
#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "selection/object_selection.h"
#include "model/objects/table_record.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

std::deque<std::string> g_answers;
std::string g_printed;

int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

// The sheet view record as the session's one view: 200 x 100 pixels, height 9 at (9, 4.5).
class ViewLayoutsTest : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    loadMessages();
    g_answers.clear();
    g_printed.clear();
    set_answer_source(queued_answer);
    set_output_sink([](const char* text) { g_printed += text; });
    install_point_entry();
    g_model_space.limits_max[0] = 12.0;
    g_model_space.limits_max[1] = 9.0;
    ViewportRecord& v = g_sheet_viewport;
    v.view_number = 1;
    v.screen_width = 200;
    v.screen_height = 100;
    append_view(&v);
    g_current_viewport = &v;
    remap_view_to_screen(v, 200, 100, 0);
    setView(v, 9.0, 9.0, 4.5);
  }
  void TearDown() override {
    set_output_sink(nullptr);
    BridgeTest::TearDown();
  }
  static void setView(ViewportRecord& v, double height, double cx, double cy) {
    ViewportRecord* saved = g_current_viewport;
    g_current_viewport = &v;
    v.view_height = height;
    v.view_centre[0] = cx;
    v.view_centre[1] = cy;
    update_view_matrices();
    update_view_transform(kViewAllowVirtualScreen);
    g_current_viewport = saved;
  }
  static int viewCount() {
    int n = 0;
    for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) ++n;
    return n;
  }
  static void setFractions(ViewportRecord* v, double l, double b, double r, double t) {
    v->screen_fraction[0] = l;
    v->screen_fraction[1] = b;
    v->screen_fraction[2] = r;
    v->screen_fraction[3] = t;
  }
  // Two side-by-side views: the sheet view's record on the left, a copy on the right.
  ViewportRecord* splitInTwo() {
    setFractions(&g_sheet_viewport, 0.0, 0.0, 0.5, 1.0);
    ViewportRecord* right = duplicate_current_view();
    right->view_number = static_cast<int16_t>(new_view_number());
    setFractions(right, 0.5, 0.0, 1.0, 1.0);
    for (ViewportRecord* v : {&g_sheet_viewport, right}) remap_view_to_screen(*v, 200, 100, 0);
    setView(g_sheet_viewport, 9.0, 9.0, 4.5);
    setView(*right, 3.0, 4.0, 2.0);
    right->snap_on = 1;
    right->grid_spacing[0] = right->grid_spacing[1] = 0.5;
    return right;
  }
  void run(int (*command)(int, const char*), const std::vector<const char*>& answers) {
    g_answers.assign(answers.begin(), answers.end());
    command(0, nullptr);
    g_input_pending = 0;
  }
  // The last record of the undo journal.
  static UndoJournalRecord lastRecord() {
    UndoJournalRecord record;
    EXPECT_EQ(undo_journal_record_before(undo_journal_end(), &record), StatusOk);
    return record;
  }
};

std::vector<std::pair<char, ViewportRecord*>> g_notices;
const ViewportListener kRecordingListener{[](ViewportRecord* v) { g_notices.push_back({'+', v}); },
                                          [](ViewportRecord* v) { g_notices.push_back({'-', v}); }};

TEST_F(ViewLayoutsTest, DuplicatedAndRemovedViewsKeepTheListAndTheMultipleViewsFlag) {
  g_notices.clear();
  g_viewport_listener = &kRecordingListener;
  ViewportRecord* copy = duplicate_current_view();
  ASSERT_NE(copy, nullptr);
  // The listener hears of the copy once it is in the list; the copy has a slot stream of its own.
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].first, '+');
  EXPECT_EQ(g_notices[0].second, copy);
  EXPECT_NE(copy->entity_slot_stream, nullptr);
  EXPECT_EQ(g_sheet_viewport.entity_slot_stream, nullptr);
  EXPECT_EQ(view_window_open(copy), 0);
  EXPECT_EQ(viewCount(), 2);
  EXPECT_EQ(g_multiple_viewports, 1);
  EXPECT_EQ(g_sheet_viewport.next_viewport, copy);
  EXPECT_EQ(copy->display_file.handle, -1);
  EXPECT_EQ(copy->layer_bits, nullptr);
  EXPECT_EQ(copy->index_state.member.owner, copy);
  EXPECT_EQ(copy->view_height, 9.0);
  g_current_viewport = &g_sheet_viewport;
  EXPECT_EQ(remove_current_view(), copy);
  EXPECT_EQ(g_viewport_list, copy);
  EXPECT_EQ(g_multiple_viewports, 0);
  // Told before the view leaves the list.
  ASSERT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(g_notices[1].first, '-');
  EXPECT_EQ(g_notices[1].second, &g_sheet_viewport);
  // The sheet view is never freed: it is back in the list with one more copy, which discarding
  // frees again.
  append_view(&g_sheet_viewport);
  g_current_viewport = copy;
  duplicate_current_view();
  EXPECT_EQ(views_made(), 2);
  // Mapped afresh under a number of its own, a copy opens its driver window; discarding closes
  // every window with the views.
  ViewportRecord* second = g_sheet_viewport.next_viewport;
  ASSERT_NE(second, nullptr);
  second->view_number = static_cast<int16_t>(new_view_number());
  remap_new_view_to_screen(*second);
  EXPECT_EQ(view_window_open(second), 1);
  EXPECT_EQ(viewport_window_count(), 1);
  discard_extra_views();
  EXPECT_EQ(viewport_window_count(), 0);
  EXPECT_EQ(views_made(), 0);
  EXPECT_EQ(g_viewport_list, &g_sheet_viewport);
  EXPECT_EQ(g_sheet_viewport.next_viewport, nullptr);
  EXPECT_EQ(g_current_viewport, &g_sheet_viewport);
}

TEST_F(ViewLayoutsTest, ASavedConfigurationIsRestoredWithItsViewsAndScreenMapping) {
  ViewportRecord* right = splitInTwo();
  (void)right;
  ASSERT_EQ(save_view_layout_all_views("TWO"), StatusOk);
  ASSERT_EQ(save_view_layout("ONE"), StatusOk);
  EXPECT_EQ(count_view_layout("two"), 2);
  discard_extra_views();
  setFractions(&g_sheet_viewport, 0.0, 0.0, 1.0, 1.0);
  setView(g_sheet_viewport, 20.0, 0.0, 0.0);

  ASSERT_EQ(restore_view_layout("TWO"), 1);
  ASSERT_EQ(viewCount(), 2);
  ViewportRecord* first = g_viewport_list;
  ViewportRecord* second = first->next_viewport;
  EXPECT_EQ(first, &g_sheet_viewport);
  EXPECT_EQ(first->view_number, 2);
  EXPECT_EQ(second->view_number, 3);
  EXPECT_EQ(g_current_viewport, first);
  // Each view has its settings and its place on the screen: the right half from pixel 100.
  EXPECT_EQ(second->screen_fraction[0], 0.5);
  EXPECT_EQ(second->pixel_box[0], 100);
  EXPECT_EQ(second->pixel_box[2], 199);
  EXPECT_EQ(first->pixel_box[2], 99);
  EXPECT_DOUBLE_EQ(second->aspect_ratio, 100.0 / 100.0);
  EXPECT_EQ(second->snap_on, 1);
  EXPECT_EQ(second->grid_spacing[0], 0.5);
  EXPECT_NEAR(second->view_height, 3.0, 1e-9);
  EXPECT_NEAR(first->view_height, 9.0, 1e-9);
  EXPECT_EQ(second->previous_view_count, 0);
  EXPECT_GE(second->display_file.handle, 0);

  // A configuration of one entry reuses the current view and makes none.
  discard_extra_views();
  const int made = views_made();
  ASSERT_EQ(restore_view_layout("ONE"), 1);
  EXPECT_EQ(viewCount(), 1);
  EXPECT_EQ(views_made(), made);
  EXPECT_EQ(g_sheet_viewport.screen_fraction[2], 0.5);

  // An unknown name restores nothing; deleting erases every entry of the name.
  EXPECT_EQ(restore_view_layout("NONE"), 0);
  EXPECT_EQ(delete_view_layout("TWO"), 2);
  EXPECT_EQ(count_view_layout("TWO"), 0);
  EXPECT_EQ(restore_view_layout("TWO"), 0);
  EXPECT_EQ(viewCount(), 1);
}

// The arrangement on the screen is kept under the active name, written over in place at every
// keep (so repeated saves do not grow the table), and its head is shown again with its window
// whole, at its lower-left corner, under the screen's aspect.
TEST_F(ViewLayoutsTest, TheActiveArrangementIsKeptInPlaceAndShownAgain) {
  const ObjectId* table = current_table_id(kTableKindViewportConfig);
  ASSERT_EQ(g_tiled_mode, 1);
  const int live_before = count_view_layout(kActiveViewportConfigName);
  setView(g_sheet_viewport, 4.0, 100.0, 50.0);
  ASSERT_EQ(keep_active_view_layout(), StatusOk);
  EXPECT_EQ(count_view_layout(kActiveViewportConfigName), 1);
  const int entries = table_record_count(table);
  EXPECT_LE(entries, live_before + 1);
  setView(g_sheet_viewport, 6.0, 10.0, 20.0);
  ASSERT_EQ(keep_active_view_layout(), StatusOk);
  EXPECT_EQ(count_view_layout(kActiveViewportConfigName), 1);
  EXPECT_EQ(table_record_count(table), entries);
  // Two views give two entries; back to one, the left-over entry is erased.
  splitInTwo();
  ASSERT_EQ(keep_active_view_layout(), StatusOk);
  EXPECT_EQ(count_view_layout(kActiveViewportConfigName), 2);
  discard_extra_views();
  setFractions(&g_sheet_viewport, 0.0, 0.0, 1.0, 1.0);
  remap_view_to_screen(g_sheet_viewport, 200, 100, 0);
  setView(g_sheet_viewport, 4.0, 100.0, 50.0);  // 8 wide on the 200 x 100 screen
  ASSERT_EQ(keep_active_view_layout(), StatusOk);
  EXPECT_EQ(count_view_layout(kActiveViewportConfigName), 1);

  const struct {
    const char* name;
    int width, height;
    double view_height;         // shown: the kept window, (96, 48) to (104, 52), whole on the screen
    double centre_x, centre_y;  // with its lower-left corner kept
  } screens[] = {{"the same screen", 200, 100, 4.0, 100.0, 50.0},
                 {"a square screen", 100, 100, 8.0, 100.0, 52.0},
                 {"a wide screen", 400, 100, 4.0, 104.0, 50.0}};
  for (const auto& c : screens) {
    SCOPED_TRACE(c.name);
    remap_view_to_screen(g_sheet_viewport, c.width, c.height, 0);
    setView(g_sheet_viewport, 20.0, 0.0, 0.0);
    ASSERT_EQ(restore_active_view(g_sheet_viewport), 1);
    EXPECT_NEAR(g_sheet_viewport.view_height, c.view_height, 1e-9);
    EXPECT_NEAR(g_sheet_viewport.view_centre[0], c.centre_x, 1e-9);
    EXPECT_NEAR(g_sheet_viewport.view_centre[1], c.centre_y, 1e-9);
    EXPECT_DOUBLE_EQ(g_sheet_viewport.aspect_ratio, static_cast<double>(c.width) / c.height);
    EXPECT_EQ(g_sheet_viewport.pixel_box[2], c.width - 1);
    // The transform follows the view: the window's lower-left corner is the screen's, and its
    // upper-right corner lies on the screen.
    int32_t x = 0, y = 0;
    world_to_pixel(96.0, 48.0, &x, &y);
    EXPECT_NEAR(x, 0, 1);
    EXPECT_NEAR(y, 0, 1);
    world_to_pixel(104.0, 52.0, &x, &y);
    EXPECT_LE(x, c.width);
    EXPECT_LE(y, c.height);
  }

  // Without a kept arrangement, and in sheet mode, the view stays as it is.
  remap_view_to_screen(g_sheet_viewport, 200, 100, 0);
  g_tiled_mode = 0;
  setView(g_sheet_viewport, 20.0, 0.0, 0.0);
  EXPECT_EQ(restore_active_view(g_sheet_viewport), 0);
  EXPECT_EQ(keep_active_view_layout(), StatusOk);
  g_tiled_mode = 1;
  EXPECT_EQ(delete_view_layout(kActiveViewportConfigName), 1);
  EXPECT_EQ(restore_active_view(g_sheet_viewport), 0);
  EXPECT_EQ(g_sheet_viewport.view_height, 20.0);
}

TEST_F(ViewLayoutsTest, AConfigurationOfTooManyViewsOrOfNoViewValuesIsRefused) {
  for (int i = 0; i <= g_max_views; ++i) ASSERT_EQ(save_view_layout("MANY"), StatusOk);
  setView(g_sheet_viewport, 5.0, 1.0, 1.0);
  EXPECT_EQ(restore_view_layout("MANY"), 0);
  EXPECT_NE(g_printed.find("holds more views than the screen can show"), std::string::npos) << g_printed;
  EXPECT_EQ(viewCount(), 1);
  EXPECT_EQ(g_sheet_viewport.view_height, 5.0);

  // An entry whose values are no view's (height 0, a rectangle off the screen) is passed over;
  // the good entry of the same name is restored.
  ASSERT_EQ(save_view_layout("MIXED"), StatusOk);
  const ObjectId* table = current_table_id(kTableKindViewportConfig);
  CoreViewportConfigRecord bad = g_viewport_config_record;
  bad.height = 0.0;
  ASSERT_EQ(put_table_record(table, table_record_count(table), &bad), StatusOk);
  bad.height = 4.0;
  bad.corners[2] = 1.5;
  ASSERT_EQ(put_table_record(table, table_record_count(table), &bad), StatusOk);
  EXPECT_EQ(count_view_layout("MIXED"), 3);
  setView(g_sheet_viewport, 7.0, 1.0, 1.0);
  EXPECT_EQ(restore_view_layout("MIXED"), 1);
  EXPECT_EQ(viewCount(), 1);
  EXPECT_NEAR(g_sheet_viewport.view_height, 5.0, 1e-9);
}

TEST_F(ViewLayoutsTest, TheAllViewportsRecordMakesTheViewsAgain) {
  set_undo_mode(2);
  ViewportRecord* right = splitInTwo();
  g_current_viewport = right;
  set_view_layer_bit(3);
  remember_view(get_view_record());
  setView(*right, 2.0, 4.0, 2.0);
  g_current_viewport = g_viewport_list;
  record_undo_views(0);
  const UndoJournalRecord record = lastRecord();
  EXPECT_EQ(record.tag, kUndoAllViewportsTag);

  // One view again, with other values.
  discard_extra_views();
  setFractions(&g_sheet_viewport, 0.0, 0.0, 1.0, 1.0);
  setView(g_sheet_viewport, 20.0, 0.0, 0.0);
  ASSERT_EQ(restore_undo_views(record, 0), StatusOk);
  ASSERT_EQ(viewCount(), 2);
  ViewportRecord* left = g_viewport_list;
  ViewportRecord* again = left->next_viewport;
  EXPECT_EQ(left, &g_sheet_viewport);
  EXPECT_EQ(left->view_number, 1);
  EXPECT_EQ(again->view_number, 2);
  EXPECT_EQ(left->pixel_box[2], 99);
  EXPECT_EQ(again->pixel_box[0], 100);
  EXPECT_NEAR(left->view_height, 9.0, 1e-9);
  EXPECT_NEAR(again->view_height, 2.0, 1e-9);
  EXPECT_EQ(view_layer_bit(again, 3), 1);
  EXPECT_EQ(view_layer_bit(again, 2), 0);
  EXPECT_EQ(again->snap_on, 1);
  EXPECT_EQ(g_multiple_viewports, 1);
  // The ring came back: the view remembered before is the previous one.
  EXPECT_EQ(again->previous_view_count, 1);
  g_current_viewport = again;
  uint8_t ring[kPreviousViewRingBytes];
  previous_views_bytes(again->view_number, ring);
  ViewSnapshot remembered;
  ASSERT_EQ(unpack_view_snapshot(ring, &remembered), 1);
  EXPECT_NEAR(remembered.height, 3.0, 1e-9);
  g_current_viewport = g_viewport_list;
}

TEST_F(ViewLayoutsTest, ADamagedAllViewportsRecordChangesNothing) {
  set_undo_mode(2);
  splitInTwo();
  g_current_viewport = g_viewport_list;
  record_undo_views(0);
  const UndoJournalRecord good = lastRecord();
  ASSERT_EQ(good.end, undo_journal_end());
  Stream* stream = undo_journal_seek_body(good);
  ASSERT_NE(stream, nullptr);
  std::vector<uint8_t> body(good.body_size);
  ASSERT_EQ(read_records(body.data(), 1, body.size(), stream), body.size());
  // The replays below write nothing into the journal they read.
  set_undo_mode(0);
  // Offsets in the body: tiled word 0, first number 2, its settings 4 (height at 4 + 32).
  const size_t height_at = 4 + 32;
  const size_t second_number = 4 + kViewSettingsBytes + 2;
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    Status status;
  };
  std::vector<Case> cases;
  cases.push_back({"the record as written", body, StatusOk});
  {
    std::vector<uint8_t> b = body;
    b[0] = 0;  // sheet mode, while the drawing is tiled
    cases.push_back({"the other mode", b, StatusNoObject});
  }
  {
    std::vector<uint8_t> b = body;
    b.erase(b.end() - 7, b.end());
    cases.push_back({"truncated", b, StatusStreamError});
  }
  {
    std::vector<uint8_t> b = body;
    std::memset(b.data() + height_at, 0, 8);
    cases.push_back({"a height of 0", b, StatusStreamError});
  }
  {
    // A twist of more whole turns than the angle functions reduce: it would end the program.
    std::vector<uint8_t> b = body;
    const double twist = 1e300;
    std::memcpy(b.data() + 4 + 17 * 8, &twist, 8);
    cases.push_back({"a twist far beyond a turn", b, StatusStreamError});
  }
  {
    std::vector<uint8_t> b = body;
    b[second_number] = b[2];
    b[second_number + 1] = b[3];
    cases.push_back({"a number twice", b, StatusStreamError});
  }
  for (const Case& c : cases) {
    // Each case's body framed as the one record of a journal.
    std::vector<uint8_t> journal = {static_cast<uint8_t>(kUndoAllViewportsTag),
                                    static_cast<uint8_t>(kUndoAllViewportsTag >> 8)};
    journal.insert(journal.end(), c.body.begin(), c.body.end());
    journal.insert(journal.end(), {0, 0, 0, 0});
    ASSERT_EQ(load_undo_journal_bytes(journal.data(), journal.size()), StatusOk) << c.what;
    // One view with its own values before each replay.
    discard_extra_views();
    setFractions(&g_sheet_viewport, 0.0, 0.0, 1.0, 1.0);
    setView(g_sheet_viewport, 20.0, 0.0, 0.0);
    UndoJournalRecord record;
    ASSERT_EQ(undo_journal_record_before(undo_journal_end(), &record), StatusOk) << c.what;
    EXPECT_EQ(restore_undo_views(record, 0), c.status) << c.what;
    if (c.status == StatusOk) {
      EXPECT_EQ(viewCount(), 2) << c.what;
    } else {
      EXPECT_EQ(viewCount(), 1) << c.what;
      EXPECT_EQ(g_sheet_viewport.view_height, 20.0) << c.what;
    }
  }
}

// Sheet mode: the sheet view heads the list while sheet space is active; a model viewport of
// the sheet has its rectangle on the sheet, here 6 x 6 units at (2, 1).
class SheetSpaceTest : public ViewLayoutsTest {
 protected:
  void SetUp() override {
    ViewLayoutsTest::SetUp();
    g_tiled_mode = 0;
    g_sheet_space.limits_max[0] = 12.0;
    g_sheet_space.limits_max[1] = 9.0;
  }
  ViewportRecord* addModelViewport() {
    g_current_viewport = &g_sheet_viewport;
    ViewportRecord* model = duplicate_current_view();
    model->view_number = 2;
    setFractions(model, 2.0, 1.0, 8.0, 7.0);
    setView(*model, 10.0, 5.0, 5.0);
    g_current_viewport = g_viewport_list;
    return model;
  }
};

TEST_F(SheetSpaceTest, SwitchingBetweenTheSpacesMovesTheCurrentView) {
  EXPECT_EQ(sheet_space_active(), 1);
  EXPECT_EQ(switch_into_sheet_space(), 0);
  EXPECT_NE(g_printed.find("Sheet space is active already."), std::string::npos);
  EXPECT_EQ(switch_into_model_space(), 0);
  EXPECT_NE(g_printed.find("There is no model viewport on the sheet."), std::string::npos);
  ViewportRecord* model = addModelViewport();
  EXPECT_EQ(switch_into_model_space(), 1);
  EXPECT_EQ(g_current_viewport, model);
  EXPECT_EQ(g_viewport_list, model);
  EXPECT_EQ(sheet_space_active(), 0);
  EXPECT_EQ(current_view_in_sheet_viewport(), 1);
  EXPECT_EQ(g_current_coordsys, &g_model_coordsys);
  EXPECT_EQ(switch_into_model_space(), 0);
  EXPECT_EQ(switch_into_sheet_space(), 1);
  EXPECT_EQ(g_viewport_list, &g_sheet_viewport);
  EXPECT_EQ(g_current_coordsys, &g_sheet_coordsys);
  // The model viewport used last follows the sheet view.
  EXPECT_EQ(g_sheet_viewport.next_viewport, model);
}

TEST_F(SheetSpaceTest, ScaleRelativeToSheetSpaceInAViewportOfTheSheet) {
  ViewportRecord* model = addModelViewport();
  ASSERT_EQ(switch_into_model_space(), 1);
  // 2XP: one sheet unit shows two drawing units: the rectangle's 6 units high show height 3.
  run(zoom_command, {"2XP"});
  EXPECT_NEAR(model->view_height, 3.0, 1e-9) << g_printed;
  EXPECT_NEAR(model->view_centre[0], 5.0, 1e-9);
  run(zoom_command, {"2X"});
  EXPECT_NEAR(model->view_height, 1.5, 1e-9);
  // In sheet space nXP scales the sheet view's own height.
  ASSERT_EQ(switch_into_sheet_space(), 1);
  run(zoom_command, {"2XP"});
  EXPECT_NEAR(g_sheet_viewport.view_height, 4.5, 1e-9);
  EXPECT_NEAR(model->view_height, 1.5, 1e-9);
  // A plain factor scales the sheet's limits: max(12 / 2, 9) / 3.
  g_model_space.limits_max[1] = 90.0;
  run(zoom_command, {"3"});
  EXPECT_NEAR(g_sheet_viewport.view_height, 3.0, 1e-9);
}

TEST_F(SheetSpaceTest, AZoomInSheetSpaceRecordsEveryViewportBeforeTheChange) {
  set_undo_mode(2);
  addModelViewport();
  run(zoom_command, {"2X"});
  EXPECT_NEAR(g_sheet_viewport.view_height, 4.5, 1e-9);
  EXPECT_EQ(g_sheet_viewport.previous_view_count, 1);
  // Walking the journal back to the all-viewports record and replaying it gives the old view.
  int64_t end = undo_journal_end();
  UndoJournalRecord record;
  bool found = false;
  while (end > 0 && undo_journal_record_before(end, &record) == StatusOk) {
    if (record.tag == kUndoAllViewportsTag) {
      found = true;
      break;
    }
    end = record.start;
  }
  ASSERT_TRUE(found);
  ASSERT_EQ(restore_undo_views(record, 0), StatusOk);
  EXPECT_NEAR(g_sheet_viewport.view_height, 9.0, 1e-9);
  EXPECT_EQ(g_sheet_viewport.previous_view_count, 0);
  EXPECT_EQ(viewCount(), 2);
  EXPECT_EQ(sheet_space_active(), 1);
}

TEST_F(SheetSpaceTest, EveryZoomFormInSheetSpaceRecordsTheViewportsAndRemembersTheOldView) {
  set_undo_mode(2);
  addModelViewport();
  g_sheet_space.extents_min = Point3{1.0, 1.0, 0.0};
  g_sheet_space.extents_max = Point3{3.0, 2.0, 0.0};
  const std::vector<std::vector<const char*>> cases = {
      {"K", "1", "1", "5", "3"}, {"S", "1", "1", "5", "3"}, {"E"}, {"A"}, {"W", "2,2", "4,3"}};
  for (const auto& answers : cases) {
    setView(g_sheet_viewport, 7.0, 2.0, 1.0);
    const int count = g_sheet_viewport.previous_view_count;
    const int64_t before = undo_journal_end();
    run(zoom_command, answers);
    EXPECT_NE(g_sheet_viewport.view_height, 7.0) << answers[0];
    EXPECT_EQ(g_sheet_viewport.previous_view_count, count < kPreviousViewSlots ? count + 1 : count) << answers[0];
    // The all-viewports record written by this zoom gives the old view back.
    int64_t end = undo_journal_end();
    UndoJournalRecord record;
    bool found = false;
    while (end > before && undo_journal_record_before(end, &record) == StatusOk) {
      if (record.tag == kUndoAllViewportsTag) {
        found = true;
        break;
      }
      end = record.start;
    }
    ASSERT_TRUE(found) << answers[0];
    ASSERT_EQ(restore_undo_views(record, 0), StatusOk) << answers[0];
    EXPECT_NEAR(g_sheet_viewport.view_height, 7.0, 1e-9) << answers[0];
    EXPECT_EQ(sheet_space_active(), 1) << answers[0];
  }
}

TEST_F(SheetSpaceTest, NamedViewsAreSavedAndRestoredInTheirOwnSpace) {
  ViewportRecord* model = addModelViewport();
  // Saved in sheet space: a sheet-space view; in the model viewport: a model-space view.
  setView(g_sheet_viewport, 6.0, 3.0, 3.0);
  run(named_views_command, {"S", "PAPER"});
  ASSERT_EQ(switch_into_model_space(), 1);
  run(named_views_command, {"S", "MODEL"});
  // The sheet view differs from the model viewport's view, but inside another command a view of
  // the other space does not count.
  EXPECT_EQ(named_view_differs_from_current("PAPER"), 1);
  EXPECT_EQ(named_view_differs_from_current("MODEL"), 0);
  const int16_t nesting = g_command_nesting;
  g_command_nesting = 2;
  EXPECT_EQ(named_view_differs_from_current("PAPER"), 0);
  g_command_nesting = nesting;
  g_printed.clear();
  run(named_views_command, {"?", ""});
  EXPECT_NE(g_printed.find("  MODEL  M\n"), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("  PAPER  S\n"), std::string::npos) << g_printed;

  // The sheet-space view restored from the model viewport: sheet space comes first.
  setView(g_sheet_viewport, 1.0, 0.0, 0.0);
  g_printed.clear();
  run(named_views_command, {"R", "PAPER"});
  EXPECT_NE(g_printed.find("Switching to sheet space"), std::string::npos) << g_printed;
  EXPECT_EQ(sheet_space_active(), 1);
  EXPECT_NEAR(g_sheet_viewport.view_height, 6.0, 1e-9);
  EXPECT_NEAR(g_sheet_viewport.view_centre[0], 3.0, 1e-9);

  // The model-space view restored in sheet space goes into the model viewport.
  setView(*model, 50.0, 0.0, 0.0);
  run(named_views_command, {"R", "MODEL"});
  EXPECT_EQ(g_current_viewport, model);
  EXPECT_EQ(sheet_space_active(), 0);
  EXPECT_NEAR(model->view_height, 10.0, 1e-9) << g_printed;
  EXPECT_NEAR(model->view_centre[0], 5.0, 1e-9);
  EXPECT_NEAR(g_sheet_viewport.view_height, 6.0, 1e-9);
}

TEST_F(SheetSpaceTest, NamedViewsThatCannotBeShownInTheirSpaceAreRefused) {
  // A model-space view in sheet space without a model viewport.
  g_tiled_mode = 1;
  run(named_views_command, {"S", "MODEL"});
  g_tiled_mode = 0;
  setView(g_sheet_viewport, 2.0, 0.0, 0.0);
  run(named_views_command, {"R", "MODEL"});
  EXPECT_NE(g_printed.find("no model viewport on the sheet to show that view"), std::string::npos) << g_printed;
  EXPECT_EQ(g_sheet_viewport.view_height, 2.0);
  // A sheet-space view in tiled mode. (A sheet-space view that is not a plan view cannot be
  // stored: the table record refuses it when it is closed.)
  run(named_views_command, {"S", "PAPER"});
  const ObjectId* table = current_table_id(kTableKindView);
  CoreViewRecord paper;
  ASSERT_GE(find_table_record(table, "PAPER", &paper), 0);
  EXPECT_EQ(paper.flags & 0x01, 0x01);
  g_tiled_mode = 1;
  g_printed.clear();
  run(named_views_command, {"R", "PAPER"});
  EXPECT_NE(g_printed.find("belongs to sheet space, and the drawing is in tiled mode"), std::string::npos)
      << g_printed;
  g_tiled_mode = 0;
  // The good sheet view restores.
  run(named_views_command, {"R", "PAPER"});
  EXPECT_EQ(g_sheet_viewport.view_height, 2.0);
  setView(g_sheet_viewport, 8.0, 0.0, 0.0);
  run(named_views_command, {"R", "PAPER"});
  EXPECT_NEAR(g_sheet_viewport.view_height, 2.0, 1e-9);
}

TEST_F(ViewLayoutsTest, EmptyingThePreviousSelectionIsJournalled) {
  set_undo_mode(2);
  open_temp_list(&g_previous_selection);
  reset_previous_selection();
  const int64_t before = undo_journal_end();
  // An empty selection has nothing to take back.
  reset_previous_selection();
  EXPECT_EQ(undo_journal_end(), before);
  temp_list_append(&g_previous_selection, *current_table_id(kTableKindLayer), nullptr, nullptr, 0);
  ASSERT_FALSE(temp_list_is_empty(&g_previous_selection));
  reset_previous_selection();
  EXPECT_EQ(lastRecord().tag, kUndoSelectionResetTag);
  close_temp_list(&g_previous_selection);
}

}  // namespace
}  // namespace tracery
