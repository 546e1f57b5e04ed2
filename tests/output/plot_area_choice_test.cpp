// The named view of the plot area choice: offered as the default only while it exists and can be
// shown, refused when it belongs to the sheet in tiled viewports or is a model view while the
// sheet is the only view.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/viewport_record.h"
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
  }
  void TearDown() override {
    g_tiled_mode = tiled_;
    g_viewport_list = list_;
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
}

}  // namespace
}  // namespace tracery
