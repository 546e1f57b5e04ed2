#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/text_drawing.h"
#include "display/view_frames.h"
#include "drawing/table_kinds.h"
#include "foundation/viewport_record.h"
#include "output/page_description_device.h"
#include "output/page_description_export.h"
#include "output/plot_command.h"
#include "output/plot_engine.h"
#include "support/drawing_fixture.h"
#include "support/page_paths.h"
#include "support/page_render.h"

namespace tracery {
namespace {

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class PageExportDrawing : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_text_drawing();
    prologue = testing::file_text(testing::source_path("data/support/tracery.pro"));
    ASSERT_FALSE(prologue.empty());
  }
  void TearDown() override {
    free_entity_texts(g_current_entity);
    DrawingTest::TearDown();
  }
  // The current entity becomes the record given (its own texts freed first).
  static void make_current(const EntityRecord& e) {
    close_current_entity();
    free_entity_texts(g_current_entity);
    g_current_entity = e;
  }
  static void append(EntityRecord e) {
    make_current(e);
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
  static EntityRecord line(double x1, double y1, double x2, double y2, int colour = kColourByLayer) {
    EntityRecord e;
    e.type = kCoreLine;
    e.colour = static_cast<int16_t>(colour);
    e.point1 = {x1, y1, 0};
    e.point2 = {x2, y2, 0};
    return e;
  }
  static void polyline(const std::vector<Point3>& points, double width, int colour = kColourByLayer) {
    make_current(EntityRecord{});
    g_current_entity.type = kCorePolyline;
    g_current_entity.colour = static_cast<int16_t>(colour);
    g_current_entity.follow_flag = 1;
    g_current_entity.start_width = g_current_entity.end_width = width;
    EXPECT_EQ(append_current_entity(), 0);
    for (const Point3& p : points) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = p;
      g_current_entity.vertex_start_width = g_current_entity.vertex_end_width = width;
      g_current_entity.bulge = 0.0;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
  template <class B>
  static int appendRecord(int kind, const B& buffer) {
    const int count = table_record_count(current_table_id(kind));
    EXPECT_EQ(put_table_record(current_table_id(kind), count, &buffer), StatusOk);
    return count;
  }
  // The style every text here uses: the font file "txt", which the shipped font map names.
  static int16_t textStyle(const char* font) {
    CoreTextStyleRecord style;
    std::strcpy(style.name, (std::string("PAGE_") + font).c_str());
    std::strcpy(style.fontName, font);
    return static_cast<int16_t>(appendRecord(kTableKindTextStyle, style));
  }
  static void text(const char* value, double x, double y, double height, int16_t style) {
    EntityRecord e;
    e.type = kCoreText;
    e.text_point = {x, y, 0};
    e.text_height = height;
    e.text_style = style;
    make_current(e);
    ASSERT_EQ(set_entity_text(g_current_entity.text, value), 0);
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
  // A frame 0..100 by 0..60 of one red line and three by layer, a dashed line, a circle, an
  // arc, a wide polyline, a green filled face (a polyline segment 10 units wide) and a text.
  void drawing() {
    append(line(0, 0, 100, 0, 1));
    append(line(100, 0, 100, 60));
    append(line(100, 60, 0, 60));
    append(line(0, 60, 0, 0));
    CoreLinetypeRecord dashed;
    std::strcpy(dashed.name, "DASHED");
    dashed.dashCount = 2;
    dashed.dashLengths[0] = 5.0;
    dashed.dashLengths[1] = -2.5;
    dashed.patternLength = 7.5;
    const int linetype = appendRecord(kTableKindLinetype, dashed);
    EntityRecord d = line(10, 55, 90, 55);
    d.linetype = static_cast<int16_t>(linetype);
    append(d);
    EntityRecord c;
    c.type = kCoreCircle;
    c.centre = {50, 30, 0};
    c.radius = 10;
    c.colour = 5;
    append(c);
    EntityRecord a;
    a.type = kCoreArc;
    a.centre = {20, 20, 0};
    a.radius = 5;
    a.start_angle = 0.0;
    a.end_angle = M_PI;
    append(a);
    polyline({{10, 45, 0}, {60, 45, 0}}, 2.0);
    polyline({{70, 15, 0}, {90, 15, 0}}, 10.0, 3);  // a filled face 20 by 10
    text("A(B)", 10, 5, 5, textStyle("txt"));
  }
  // Extents at 1 plotted inch = 20 drawing units: 15 steps a unit.
  PlotSettings settings() {
    PageExportOptions o;
    reset_page_export_options(o, nullptr);
    o.flags = kPlotScaleGiven;
    o.scale_plotted = 1.0;
    o.scale_drawing = 20.0;
    PlotSettings s = default_plot_settings();
    s.area_kind = 'E';
    apply_page_export_options(o, s);
    return s;
  }
  std::string prologue;
};

TEST_F(PageExportDrawing, TheExportCarriesEveryPartOfTheDrawing) {
  drawing();
  std::string page;
  PlotGeometry g;
  ASSERT_EQ(build_page_description(settings(), prologue, "plan.eps", &page, &g), 0);
  // The words as one line, for the searches that do not care where lines end.
  std::string words = page;
  for (char& c : words)
    if (c == '\n') c = ' ';
  EXPECT_EQ(g.steps_x, 1500);
  EXPECT_EQ(g.steps_y, 900);
  // Header and bounding box: 100 by 60 units at 3.6 points a unit, behind the margin.
  EXPECT_EQ(page.rfind("%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 20 20 380 236\n%%Title: plan.eps\n", 0), 0u) << page;
  EXPECT_NE(page.find("%%EndComments\n%%BeginProlog\n"), std::string::npos);
  EXPECT_NE(page.find("/TrStep 0.24 def\n"), std::string::npos);
  EXPECT_NE(page.find("%%EndProlog\n%%Page: 1 1\n"), std::string::npos);
  // The red line, then the frame's by-layer lines (black) joined into one closed path.
  EXPECT_NE(page.find("1 1 0 0 TrC (0) TrLy"), std::string::npos) << page;
  EXPECT_NE(words.find("0 0 1500 0 TrML TrS 7 0 0 0 TrC 1500 0 1500 900 TrML 0 900 TrL 0 0 TrL TrS"),
            std::string::npos)
      << page;
  // The dashed line: its linetype with the dash lengths, then its dashes as separate strokes.
  const std::size_t dashed = words.find("(DASHED) [ 5 -2.5 ] 65 TrLt");
  ASSERT_NE(dashed, std::string::npos) << page;
  const std::size_t after_dashes = words.find("TrA", dashed);
  EXPECT_GE(count_of(words.substr(dashed, after_dashes - dashed), "TrSML"), 8u) << page;
  // The blue circle and the arc whole, in device steps.
  EXPECT_NE(words.find("5 0 0 1 TrC"), std::string::npos) << page;
  EXPECT_NE(words.find("750 450 150 0 360 TrA"), std::string::npos) << page;
  EXPECT_NE(words.find("300 300 75 0 180 TrA"), std::string::npos) << page;
  // The wide segment and the green face as filled polygons.
  EXPECT_EQ(count_of(page, " TrPf"), 2u) << page;
  EXPECT_NE(words.find("1050 300 TrPm 1050 150 TrPl 1350 150 TrPl 1350 300 TrPl TrPf"), std::string::npos) << page;
  EXPECT_NE(words.find("3 0 1 0 TrC"), std::string::npos) << page;
  // The text in its page font, escaped; the font in both trailer lists.
  EXPECT_NE(words.find("/Helvetica [75 0 0 75 150 75] TrT (A\\(B\\)) TrTs TrTe"), std::string::npos) << page;
  EXPECT_EQ(page.substr(page.find("TrEnd end\n")),
            "TrEnd end\nshowpage\n%%Trailer\n%%DocumentFonts: Helvetica\n%%DocumentNeededFonts: Helvetica\n%%EOF\n");
  for (std::size_t start = 0, end; (end = page.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, static_cast<std::size_t>(kPageLineLimit)) << page.substr(start, end - start);

  // Ghostscript reads it without a complaint and finds the ink where the box says.
  const std::string eps = writeTempFile("plan.eps", page);
  double measured[4];
  std::string output;
  ASSERT_TRUE(testing::measured_bounding_box(eps, measured, &output)) << "gs must be installed: " << output;
  EXPECT_EQ(output.find("Error"), std::string::npos) << output;
  const double expected[4] = {20, 20, 380, 236};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::lround(measured[i]), expected[i]) << i << ": " << output;
}

// Whole circles, arcs and texts go through the view: a twisted plan view turns and moves them
// (a quarter turn: display x = -y, display y = x); a view from the front sees the plan edge-on,
// so they go out as vectors.
TEST_F(PageExportDrawing, WholeEntitiesFollowTheViewsTransformation) {
  drawing();
  ViewportRecord view{};
  ViewportRecord* saved = g_current_viewport;
  g_current_viewport = &view;
  view.twist_angle = M_PI / 2;
  update_view_matrices();
  std::string page;
  ASSERT_EQ(build_page_description(settings(), prologue, "t.eps", &page, nullptr), 0);
  std::string words = page;
  for (char& c : words)
    if (c == '\n') c = ' ';
  // The extents turned: x -60..0, y 0..100, 15 steps a unit.
  EXPECT_NE(words.find("450 750 150 0 360 TrA"), std::string::npos) << page;
  EXPECT_NE(words.find("600 300 75 90 270 TrA"), std::string::npos) << page;
  EXPECT_NE(words.find(" 75 -75 0 825 150] TrT (A\\(B\\)) TrTs"), std::string::npos) << page;

  view.view_direction = Vector3{0, -1, 0};
  view.twist_angle = 0.0;
  update_view_matrices();
  ASSERT_EQ(build_page_description(settings(), prologue, "t.eps", &page, nullptr), 0);
  g_current_viewport = saved;
  EXPECT_EQ(count_of(page, " TrA"), 0u) << page;
  EXPECT_EQ(count_of(page, " TrT "), 0u) << page;
  EXPECT_GT(count_of(page, "TrML") + count_of(page, "TrSML"), 5u) << page;
}

TEST_F(PageExportDrawing, AFontTheMapDoesNotNameAndTextWithSwitchesGoOutAsVectors) {
  append(line(0, 0, 100, 0));
  append(line(0, 60, 100, 60));
  const int16_t plain = textStyle("plain");  // the shipped vector font
  text("vectors", 10, 10, 5, plain);
  // A font map without the font: the text's glyphs go out as lines.
  std::string page;
  ASSERT_EQ(build_page_description(settings(), "*FONTS\nTXT Helvetica\n*PROCS\n", "t.eps", &page, nullptr), 0);
  EXPECT_EQ(page.find("(vectors)"), std::string::npos) << page;
  EXPECT_EQ(page.find(" TrT "), std::string::npos) << page;
  EXPECT_GT(count_of(page, "TrML") + count_of(page, "TrSML"), 10u) << page;
  EXPECT_NE(page.find("%%DocumentFonts:\n%%DocumentNeededFonts:\n"), std::string::npos);
  // With the shipped map: a formatting switch keeps the text in vectors; percent signs and
  // character codes are decoded.
  text("%%uunderlined", 10, 20, 5, plain);
  text("50%%%", 10, 30, 5, plain);
  text("%%176C", 10, 40, 5, plain);
  // Character escapes: a Latin-1 letter, a character without a single-byte code, one cut short.
  text("\\U+00e9t\\U+20AC\\U+12", 10, 50, 5, plain);
  ASSERT_EQ(build_page_description(settings(), prologue, "t.eps", &page, nullptr), 0);
  EXPECT_NE(page.find("(vectors) TrTs"), std::string::npos) << page;
  EXPECT_EQ(page.find("underlined"), std::string::npos) << page;
  EXPECT_NE(page.find("(50%) TrTs"), std::string::npos) << page;
  EXPECT_NE(page.find("(\\260C) TrTs"), std::string::npos) << page;
  EXPECT_NE(page.find("(\\351t?\\\\U+12) TrTs"), std::string::npos) << page;
  EXPECT_EQ(count_of(page, " TrT "), 4u) << page;
}

TEST_F(PageExportDrawing, AnEntityOnALayerThatIsOffIsNotWritten) {
  append(line(0, 0, 100, 0));
  const int layer = layer_index_by_name("HIDDEN", 1);
  ASSERT_GE(layer, 0);
  ASSERT_TRUE(get_layer_record(layer));
  g_layer_record.colour = -1;  // off
  ASSERT_EQ(put_layer_record(layer), StatusOk);
  refresh_layer_maps();
  EntityRecord off = line(0, 60, 100, 60, 2);
  off.layer = static_cast<int16_t>(layer);
  append(off);
  EntityRecord c;
  c.type = kCoreCircle;
  c.layer = static_cast<int16_t>(layer);
  c.centre = {50, 30, 0};
  c.radius = 10;
  append(c);
  std::string page;
  ASSERT_EQ(build_page_description(settings(), prologue, "t.eps", &page, nullptr), 0);
  EXPECT_EQ(page.find("(HIDDEN) TrLy"), std::string::npos) << page;
  EXPECT_EQ(count_of(page, " TrA"), 0u) << page;
  EXPECT_EQ(page.find("2 1 1 0 TrC"), std::string::npos) << page;
}

TEST_F(PageExportDrawing, AStoppedPassGivesNoPage) {
  drawing();
  for (int i = 0; i < 40; ++i) append(line(i, 0, i, 60));
  g_plot_cancel_poll = [] { return 1; };
  std::string page = "previous";
  EXPECT_EQ(build_page_description(settings(), prologue, "t.eps", &page, nullptr), -2);
  g_plot_cancel_poll = nullptr;
  EXPECT_EQ(page, "previous");
}

using testing::page_segments;

std::vector<EntityRecord> g_page_faces;
std::size_t g_next_page_face = 0;

TEST_F(PageExportDrawing, WithHiddenLinesTheFaceBelowIsLeftOutOfThePage) {
  // A level 3D face over 2..8 at height 0 under one over 0..10 at height 5.
  for (const double lo : {0.0, 2.0}) {
    EntityRecord f;
    f.type = kCoreFace3d;
    f.colour = 1;
    f.extrusion = {0, 0, 1};
    const double hi = 10.0 - lo, z = lo == 0.0 ? 5.0 : 0.0;
    f.point1 = {lo, lo, z};
    f.point2 = {hi, lo, z};
    f.point3 = {hi, hi, z};
    f.point4 = {lo, hi, z};
    g_page_faces.push_back(f);
  }
  // Each walk (the extents' and the page's) starts again at the first face.
  g_plot_entity_source = [] {
    if (g_next_page_face >= g_page_faces.size()) {
      g_next_page_face = 0;
      return 1;
    }
    g_current_entity = g_page_faces[g_next_page_face++];
    return 0;
  };
  PlotSettings s = settings();
  s.area_kind = 'W';
  const double window[4] = {-1, -1, 11, 11};
  set_plot_window(s, window);
  std::string plain, hidden;
  g_next_page_face = 0;
  ASSERT_EQ(build_page_description(s, prologue, "t.eps", &plain, nullptr), 0);
  s.flags |= kPlotHideLines;
  g_next_page_face = 0;
  ASSERT_EQ(build_page_description(s, prologue, "t.eps", &hidden, nullptr), 0) << testing::printed_text();
  g_plot_entity_source = nullptr;
  g_page_faces.clear();
  const auto all = page_segments(plain), shown = page_segments(hidden);
  ASSERT_EQ(all.size(), 8u) << plain;
  ASSERT_EQ(shown.size(), 4u) << hidden;
  // What is shown is the outer (upper) square: its corners are the extremes of the whole page.
  long lo = all.begin()->at(0), hi = lo;
  for (const auto& seg : all) {
    lo = std::min({lo, seg[0], seg[1], seg[2], seg[3]});
    hi = std::max({hi, seg[0], seg[1], seg[2], seg[3]});
  }
  for (const auto& seg : shown) {
    EXPECT_EQ(all.count(seg), 1u);
    EXPECT_TRUE((seg[0] == lo || seg[0] == hi || seg[1] == lo || seg[1] == hi)) << seg[0] << " " << seg[1];
  }
}

// PLOT through the page-description device: the pens' vectors of a plot at the settings' own
// steps become coloured paths on a page whose box Ghostscript confirms.
TEST_F(PageExportDrawing, APlotThroughThePageDeviceRenders) {
  drawing();
  const OutputDriverEntry* eps = find_output_driver("Page-description file (EPS)");
  ASSERT_NE(eps, nullptr);
  PlotSettings s;
  DeviceParameters parameters;
  eps->initial_configuration(&s, &parameters);
  EXPECT_STREQ(s.file_extension, "eps");
  EXPECT_EQ(s.steps_per_unit_x, kPageStepsPerInch);
  // A configuration changed to another resolution: the page keeps its size in points.
  s.steps_per_unit_x = s.steps_per_unit_y = 1000.0;
  s.area_kind = 'E';
  s.flags |= kPlotScaleGiven;
  s.scale_plotted = 1.0;
  s.scale_drawing = 20.0;
  PlotGeometry g;
  compute_plot_transform(s, current_plot_area_sources(), 2, 0, &g);
  const std::string path = tempPath("plot.eps");
  PlotDriver driver;
  ASSERT_EQ(eps->open_file(path.c_str(), s, g, &driver), 0);
  EXPECT_EQ(run_plot_passes(s, g, driver), 1);
  EXPECT_EQ(eps->close_file(&driver), 0);
  const std::string page = testing::file_text(path);
  int written[4];
  ASSERT_TRUE(testing::written_bounding_box(page, written)) << page;
  EXPECT_EQ(written[2] - written[0], 360);
  EXPECT_EQ(written[3] - written[1], 216);
  EXPECT_NE(page.find(" TrC"), std::string::npos) << page;
  EXPECT_NE(page.find("%%EOF\n"), std::string::npos);
  double measured[4];
  std::string output;
  ASSERT_TRUE(testing::measured_bounding_box(path, measured, &output)) << "gs must be installed: " << output;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::lround(measured[i]), written[i]) << i << ": " << output;

  // A page that cannot be written is reported (with the write's errno) and leaves nothing.
  const std::string lost = tempDir() + "/no/such/dir/plot.eps";
  ASSERT_EQ(eps->open_file(lost.c_str(), s, g, &driver), 0);
  EXPECT_EQ(run_plot_passes(s, g, driver), 0);
  EXPECT_GT(eps->close_file(&driver), 0);
  EXPECT_EQ(driver.context, nullptr);
}

}  // namespace
}  // namespace tracery
