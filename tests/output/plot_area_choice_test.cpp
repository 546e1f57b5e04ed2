// The named view of the plot area choice: offered as the default only while it exists and can be
// shown, refused when it belongs to the sheet in tiled viewports or is a model view while the
// sheet is the only view. In sheet mode an accepted choice writes the views on the screen into
// their viewport entities without marking the drawing changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "commands/settings/sheet_viewports.h"
#include "core/command_loop.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "entities/viewport_entity.h"
#include "foundation/coordinate_system.h"
#include "foundation/view_data.h"
#include "foundation/viewport_record.h"
#include "model/objects/object_module.h"
#include "output/plot_settings.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

struct Answers {
  std::vector<std::string> lines;
  std::size_t next = 0;
  std::vector<std::string> prompts;
};

int reader(const char* prompt, char* out, std::size_t size, void* context) {
  auto* a = static_cast<Answers*>(context);
  a->prompts.push_back(prompt);
  if (a->next >= a->lines.size()) return kPlotAnswerCancelled;
  std::snprintf(out, size, "%s", a->lines[a->next++].c_str());
  return 0;
}

class PlotAreaChoice : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    addView("FRONT", 0);
    addView("SHEET1", 1);
    tiled_ = g_tiled_mode;
    list_ = g_viewport_list;
    current_ = g_current_viewport;
    coordsys_ = g_current_coordsys;
  }
  void TearDown() override {
    g_tiled_mode = tiled_;
    g_viewport_list = list_;
    g_current_viewport = current_;
    g_current_coordsys = coordsys_;
    g_sheet_viewport.next_viewport = nullptr;
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  void addView(const char* name, int flags) {
    CoreViewRecord v;
    std::snprintf(v.name, sizeof v.name, "%s", name);
    v.flags = static_cast<std::uint8_t>(flags);
    v.height = 10;
    v.width = 20;
    v.direction[2] = 1;
    const ObjectId* table = current_table_id(kTableKindView);
    ASSERT_EQ(put_table_record(table, table_record_count(table), &v), StatusOk);
  }
  static PlotSettings viewSettings(const char* name) {
    PlotSettings s = default_plot_settings();
    s.area_kind = 'V';
    std::memset(s.area, 0, sizeof s.area);
    std::memcpy(s.area, name, std::strlen(name));
    return s;
  }
  std::int16_t tiled_ = 0;
  ViewportRecord* list_ = nullptr;
  ViewportRecord* current_ = nullptr;
  CoordinateSystemRecord* coordsys_ = nullptr;
};

TEST_F(PlotAreaChoice, AStoredViewIsTheDefaultWhileItExists) {
  g_tiled_mode = 1;
  PlotSettings s = viewSettings("FRONT");
  Answers a{{"V", ""}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, reader, &a), 2);
  EXPECT_NE(a.prompts[1].find("<FRONT>"), std::string::npos) << a.prompts[1];
  EXPECT_STREQ(reinterpret_cast<const char*>(s.area), "FRONT");
  // A view that is gone is not offered, and an empty answer is refused.
  PlotSettings gone = viewSettings("GONE");
  Answers b{{"V", "", "V", "front"}, 0, {}};
  EXPECT_EQ(choose_plot_area(gone, reader, &b), 2);
  EXPECT_EQ(b.prompts[1].find("GONE"), std::string::npos) << b.prompts[1];
  EXPECT_EQ(b.next, 4u);
  EXPECT_EQ(gone.area_kind, 'V');
}

TEST_F(PlotAreaChoice, ViewsThatCannotBeShownAreRefused) {
  // A sheet view while tiled viewports are shown.
  g_tiled_mode = 1;
  PlotSettings s = default_plot_settings();
  Answers a{{"V", "SHEET1", "V", "NOSUCH", "E"}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, reader, &a), 2);
  EXPECT_NE(testing::printed_text().find("The view SHEET1 belongs to the sheet"), std::string::npos)
      << testing::printed_text();
  EXPECT_NE(testing::printed_text().find("The drawing has no view named NOSUCH."), std::string::npos);
  EXPECT_EQ(s.area_kind, 'E');
  // In sheet mode with the sheet alone, a model view has nothing to show it; the sheet view is
  // taken.
  g_tiled_mode = 0;
  g_viewport_list = &g_sheet_viewport;
  g_sheet_viewport.next_viewport = nullptr;
  testing::printed_text().clear();
  Answers b{{"V", "FRONT", "V", "SHEET1"}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, reader, &b), 2);
  EXPECT_NE(testing::printed_text().find("The view FRONT is a model view"), std::string::npos)
      << testing::printed_text();
  EXPECT_STREQ(reinterpret_cast<const char*>(s.area), "SHEET1");
  // With a model viewport on the sheet the model view is taken, and offered as the default.
  ViewportRecord model;
  g_sheet_viewport.next_viewport = &model;
  testing::printed_text().clear();
  Answers c{{"V", "FRONT", "V", ""}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, reader, &c), 2);
  EXPECT_EQ(choose_plot_area(s, reader, &c), 2);
  EXPECT_EQ(testing::printed_text().find("is a model view"), std::string::npos) << testing::printed_text();
  EXPECT_NE(c.prompts[3].find("<FRONT>"), std::string::npos) << c.prompts[3];
  EXPECT_STREQ(reinterpret_cast<const char*>(s.area), "FRONT");
  g_sheet_viewport.next_viewport = nullptr;
}

// The list of views, head first, as letters: S the sheet view, A and B two model viewports.
std::string list_letters(const ViewportRecord* a, const ViewportRecord* b) {
  std::string letters;
  for (const ViewportRecord* v = g_viewport_list; v && letters.size() < 8; v = v->next_viewport)
    letters += v == &g_sheet_viewport ? 'S' : v == a ? 'A' : v == b ? 'B' : '?';
  return letters;
}

// In sheet mode an accepted view brings its space to the head of the list with that space's
// coordinate system: the sheet viewport for a sheet view, the viewport after the sheet for a
// model view while the sheet leads. A model viewport at the head, or tiled mode, keeps the list.
TEST_F(PlotAreaChoice, AViewBringsItsSpaceToTheHeadOfTheList) {
  ViewportRecord a = g_sheet_viewport, b = g_sheet_viewport;
  a.view_number = 2;
  b.view_number = 3;
  const struct {
    const char* what;
    std::int16_t tiled;
    const char* before;  // the list, head first
    const char* view;
    int result;          // 0: refused, then cancelled
    const char* after;
    bool sheet_coordsys;  // the coordinate system made current (when the list changed)
    const char* said;     // a message expected, or null
  } kCases[] = {
      {"a sheet view moves the sheet up", 0, "ABS", "SHEET1", 2, "SAB", true, nullptr},
      {"a sheet view at the head", 0, "SAB", "SHEET1", 2, "SAB", false, nullptr},
      {"a model view takes the viewport after the sheet", 0, "SBA", "FRONT", 2, "BSA", false, nullptr},
      {"a model viewport at the head stays", 0, "ASB", "FRONT", 2, "ASB", false, nullptr},
      {"the sheet alone has none for a model view", 0, "S", "FRONT", 0, "S", false, "is a model view"},
      {"a sheet view in tiled mode", 1, "AB", "SHEET1", 0, "AB", false, "belongs to the sheet"},
      {"a model view in tiled mode", 1, "AB", "FRONT", 2, "AB", false, nullptr},
  };
  for (const auto& c : kCases) {
    g_tiled_mode = c.tiled;
    ViewportRecord* views[3] = {};
    int n = 0;
    for (const char* p = c.before; *p; ++p) views[n++] = *p == 'S' ? &g_sheet_viewport : *p == 'A' ? &a : &b;
    for (int i = 0; i < n; ++i) views[i]->next_viewport = i + 1 < n ? views[i + 1] : nullptr;
    g_viewport_list = g_current_viewport = views[0];
    g_current_coordsys = nullptr;
    testing::printed_text().clear();
    PlotSettings s = default_plot_settings();
    Answers answers{{"V", c.view}, 0, {}};
    EXPECT_EQ(choose_plot_area(s, reader, &answers), c.result) << c.what;
    EXPECT_EQ(list_letters(&a, &b), c.after) << c.what;
    EXPECT_EQ(g_current_viewport, g_viewport_list) << c.what;
    const bool moved = std::string(c.before) != c.after;
    EXPECT_EQ(g_current_coordsys, !moved ? nullptr : c.sheet_coordsys ? &g_sheet_coordsys : &g_model_coordsys)
        << c.what;
    if (c.said) {
      EXPECT_NE(testing::printed_text().find(c.said), std::string::npos) << c.what << ": " << testing::printed_text();
    } else {
      EXPECT_STREQ(reinterpret_cast<const char*>(s.area), c.view) << c.what;
    }
  }
}

// Sheet mode with the sheet's own viewport entity and one model viewport entity (entry 2) whose
// view is on the screen.
class PlotAreaViewportStore : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    tiled_ = g_tiled_mode;
    list_ = g_viewport_list;
    current_ = g_current_viewport;
    sheet_ = g_sheet_viewport;
    g_tiled_mode = 0;
    g_viewport_list = g_current_viewport = &g_sheet_viewport;
    g_sheet_viewport.next_viewport = nullptr;
    g_sheet_viewport.screen_width = 240;
    g_sheet_viewport.screen_height = 120;
    rebuild_sheet_views();
    model_ = create_viewport_entity(Point3{1, 1, 0}, Point3{9, 8, 0});
    ASSERT_FALSE(model_.isNull());
    view_ = g_sheet_viewport;
    view_.view_number = 2;
    view_.next_viewport = nullptr;
    g_sheet_viewport.next_viewport = &view_;
  }
  void TearDown() override {
    g_sheet_viewport = sheet_;
    g_tiled_mode = tiled_;
    g_viewport_list = list_;
    g_current_viewport = current_;
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  // The view centre and height the entity keeps.
  static std::vector<double> kept_view(ObjectId id) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    if (!object) return {};
    ViewDataGroup group;
    static_cast<ViewportFacade*>(object)->viewportImpl()->readViewDataGroup(&group);
    object->close();
    return {group.fields.values[kViewFieldCentreX].reals[0], group.fields.values[kViewFieldCentreY].reals[0],
            group.fields.values[kViewFieldHeight].reals[0]};
  }
  // The centre of the sheet's own entity, which takes the sheet view's window.
  static double sheet_centre_x() {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, entity_of_entry(1), 0, 0), StatusOk);
    if (!object) return 0.0;
    Point3d centre;
    static_cast<ViewportFacade*>(object)->viewportImpl()->center(&centre);
    object->close();
    return centre.x;
  }
  std::int16_t tiled_ = 0;
  ViewportRecord* list_ = nullptr;
  ViewportRecord* current_ = nullptr;
  ViewportRecord sheet_;
  ViewportRecord view_;
  ObjectId model_;
};

TEST_F(PlotAreaViewportStore, AnAcceptedChoiceStoresEachViewKeepingTheModifiedWord) {
  // The view on the screen moved away from what its entity keeps, unchanged and changed drawing.
  const struct { std::uint32_t modified; double x, y, height; } kCases[] = {{0u, 40.0, -7.5, 33.0},
                                                                            {0x101u, 41.0, 2.0, 34.0}};
  for (const auto& c : kCases) {
    view_.view_centre[0] = c.x;
    view_.view_centre[1] = c.y;
    view_.view_height = c.height;
    ASSERT_NE(kept_view(model_), (std::vector<double>{c.x, c.y, c.height}));
    g_drawing_modified = c.modified;
    PlotSettings s = default_plot_settings();
    Answers a{{"L"}, 0, {}};
    EXPECT_EQ(choose_plot_area(s, reader, &a), 2);
    EXPECT_EQ(kept_view(model_), (std::vector<double>{c.x, c.y, c.height}));
    EXPECT_EQ(g_drawing_modified, c.modified);
  }
  // The sheet view goes into the sheet's own entity too; an empty answer (the area kept) stores.
  ASSERT_NE(sheet_centre_x(), 6.25);
  g_sheet_viewport.view_centre[0] = 6.25;
  view_.view_height = 12.0;
  PlotSettings s = default_plot_settings();
  Answers keep{{""}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, reader, &keep), 1);
  EXPECT_EQ(kept_view(model_)[2], 12.0);
  EXPECT_EQ(sheet_centre_x(), 6.25);
}

TEST_F(PlotAreaViewportStore, ACancelledChoiceOrTiledModeStoresNothing) {
  const std::vector<double> before = kept_view(model_);
  view_.view_centre[0] = 40.0;
  view_.view_height = 33.0;
  PlotSettings s = default_plot_settings();
  Answers cancelled{{"W", "1,1"}, 0, {}};  // the second corner cancelled
  EXPECT_EQ(choose_plot_area(s, reader, &cancelled), 0);
  EXPECT_EQ(kept_view(model_), before);
  g_tiled_mode = 1;
  Answers limits{{"L"}, 0, {}};
  EXPECT_EQ(choose_plot_area(s, reader, &limits), 2);
  EXPECT_EQ(kept_view(model_), before);
}

}  // namespace
}  // namespace tracery
