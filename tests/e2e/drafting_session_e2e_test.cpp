// A drafter's whole session in the program's window, for a start from a terminal and a start
// with /dev/null on standard input: commands typed with the keyboard into the window, points
// typed and picked with the pointer, a radius dragged, a window selection erased, an undo, a
// mistyped command, ZOOM E, SAVE and QUIT. The saved drawing holds what was drawn, and the
// window read back shows the command area's text, the crosshair at the pointer and the drawing.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "display/raster_display_driver.h"
#include "platform/raster_font.h"
#include "platform/raster_surface.h"
#include "support/program_session.h"
#include "support/run_program.h"
#include "support/tracery_test.h"
#include "support/virtual_display.h"
#include "support/window_capture.h"

namespace tracery {
namespace {

using testing::count_of;
using testing::ProgramSession;
using testing::SessionInput;
using testing::VirtualDisplay;
using testing::WindowCapture;

constexpr int kWidth = 480;
constexpr int kHeight = 240;
constexpr int kWindowHeight = kHeight + kTextAreaHeight;

long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// A view of the graphics area: the drawing's height shown and the point at its centre.
struct View {
  double height;
  double cx;
  double cy;
  // The window pixel of a drawing point (y downwards).
  void pixel(double x, double y, int* px, int* py) const {
    const double left = cx - height * kWidth / kHeight / 2.0, lower = cy - height / 2.0;
    *px = static_cast<int>(std::floor((x - left) * kHeight / height));
    *py = kHeight - 1 - static_cast<int>(std::floor((y - lower) * kHeight / height));
  }
  double unitsPerPixel() const { return height / kHeight; }
};
// ZOOM W from (0,0) to (24,12): twenty pixels a unit, the origin at the lower left corner.
constexpr View kWindowed{12.0, 12.0, 6.0};

// A text row as the command area draws it, over the window's width.
std::vector<bool> text_row(const std::string& text) {
  RasterSurface row;
  row.resize(kWidth, kTextCellHeight);
  draw_text_cells(row, kTextMargin, 0, text.data(), text.size(), kTextColour, 0);
  std::vector<bool> lit;
  for (int y = 0; y < kTextCellHeight; ++y)
    for (int x = 0; x < kWidth; ++x) lit.push_back(row.pixel(x, y) != 0);
  return lit;
}
// The window's row of the command area: 0 the oldest line shown, ScreenText::kCommandLines - 1
// the prompt line.
int command_row_top(int line) { return kHeight + text_area_row_top(1 + line); }

// Samples of a segment between two drawing points, away from its ends and off the crosshair
// through the pointer pixel (px, py), that are lit; *samples is how many were looked at.
int lit_on_segment(const WindowCapture& screen, const View& view, double x1, double y1, double x2, double y2, int px,
                   int py, int* samples) {
  int lit = 0;
  *samples = 0;
  for (int k = 3; k <= 17; ++k) {
    int x, y;
    view.pixel(x1 + (x2 - x1) * k / 20.0, y1 + (y2 - y1) * k / 20.0, &x, &y);
    if (std::abs(x - px) <= 2 || std::abs(y - py) <= 2) continue;
    ++*samples;
    lit += screen.near(x, y);
  }
  return lit;
}
// The same for points around a circle.
int lit_on_circle(const WindowCapture& screen, const View& view, double cx, double cy, double r, int px, int py,
                  int* samples) {
  int lit = 0;
  *samples = 0;
  for (int k = 0; k < 24; ++k) {
    int x, y;
    view.pixel(cx + r * std::cos(k * M_PI / 12.0), cy + r * std::sin(k * M_PI / 12.0), &x, &y);
    if (std::abs(x - px) <= 2 || std::abs(y - py) <= 2) continue;
    ++*samples;
    lit += screen.near(x, y);
  }
  return lit;
}
bool all_lit(int lit, int samples) { return samples >= 8 && lit == samples; }
bool none_lit(int lit, int samples) { return samples >= 8 && lit == 0; }

// One entity of a listing: its type and its numbers (points' coordinates, a radius).
struct Listed {
  int type = 0;
  std::vector<double> numbers;
};
std::vector<Listed> parse_listing(const std::string& text) {
  std::vector<Listed> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    for (char& c : line)
      if (c == ',') c = ' ';
    std::istringstream fields(line);
    Listed entity;
    fields >> entity.type;
    for (double v; fields >> v;) entity.numbers.push_back(v);
    out.push_back(entity);
  }
  return out;
}
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The drawing the session leaves: its first point typed, the others picked within a pixel.
const std::vector<Listed> kExpected = {
    {1, {2, 2, 0, 8, 2, 0}},
    {1, {8, 2, 0, 8, 6, 0}},
    {3, {16, 6, 0, 3}},
};
void expect_drawing(const std::string& listing, const std::string& where) {
  SCOPED_TRACE(where);
  const std::vector<Listed> got = parse_listing(listing);
  ASSERT_EQ(got.size(), kExpected.size()) << listing;
  const double tolerance = 1.5 * kWindowed.unitsPerPixel();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type, kExpected[i].type) << listing;
    ASSERT_EQ(got[i].numbers.size(), kExpected[i].numbers.size()) << listing;
    for (size_t k = 0; k < got[i].numbers.size(); ++k)
      EXPECT_NEAR(got[i].numbers[k], kExpected[i].numbers[k], tolerance) << "entity " << i << " number " << k << "\n" << listing;
  }
}

class DraftingSessionTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // A missing server fails the test: scripts/deps installs it.
    ASSERT_TRUE(display_.start()) << display_.error();
    other_ = XOpenDisplay(display_.name().c_str());
    ASSERT_NE(other_, nullptr);
    // A stored configuration, as a drafter has after the first start: a start from a terminal
    // goes straight to the drawing instead of the configuration's questions.
    ASSERT_TRUE(testing::store_device_configuration(TRACERY_PROGRAM, tempDir()));
  }
  void TearDown() override {
    session_.reset();
    if (other_) XCloseDisplay(other_);
    display_.stop();
    TraceryTest::TearDown();
  }
  int xdotool(const std::string& arguments) { return testing::run_on_display(display_.name(), "xdotool", arguments); }
  bool moveTo(int x, int y) {
    return xdotool("mousemove --window " + std::to_string(window_) + " " + std::to_string(x) + " " + std::to_string(y)) == 0;
  }
  bool moveToPoint(const View& view, double x, double y) {
    int px, py;
    view.pixel(x, y, &px, &py);
    return moveTo(px, py);
  }
  // Runs the action, then waits until the output holds the prompt once more than before it.
  bool thenPrompt(const std::function<bool()>& action, const std::string& prompt) {
    const size_t before = count_of(session_->output(), prompt);
    if (!action()) return false;
    return session_->waitForOutput(prompt, before + 1, 15000);
  }
  // Types a line (Return alone for an empty one) into the window and waits for the prompt.
  bool typeLine(const std::string& text, const std::string& prompt) {
    return thenPrompt([&] { return (text.empty() || xdotool("type " + text) == 0) && xdotool("key Return") == 0; }, prompt);
  }
  // Picks the drawing point with the pointer and waits for the prompt.
  bool pick(double x, double y, const std::string& prompt) {
    return thenPrompt([&] { return moveToPoint(kWindowed, x, y) && xdotool("click 1") == 0; }, prompt);
  }
  // Reads the window back until the condition holds (fifteen seconds at most).
  bool screenShows(const std::function<bool(const WindowCapture&)>& condition) {
    for (long deadline = now_ms() + 15000; now_ms() < deadline; usleep(50000))
      if (condition(testing::capture_window(other_, window_, kWidth, kWindowHeight))) return true;
    return false;
  }

  VirtualDisplay display_;
  Display* other_ = nullptr;
  std::unique_ptr<ProgramSession> session_;  // the case's run
  Window window_ = 0;
};

TEST_F(DraftingSessionTest, ADraftersSessionInTheWindowIsSavedAndShown) {
  struct Case {
    const char* name;
    SessionInput input;
    bool undo_at_terminal;  // U is typed at the terminal, not into the window
  } cases[] = {
      {"a terminal", SessionInput::Terminal, true},
      {"standard input from /dev/null", SessionInput::Nothing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string drawing = tempPath(std::string("plan-") + (c.undo_at_terminal ? "t" : "n"));
    const std::string listing = tempPath("entities.txt");
    std::remove(listing.c_str());
    session_ = std::make_unique<ProgramSession>();
    ASSERT_TRUE(session_->start({TRACERY_PROGRAM, drawing}, c.input, "",
                               {"DISPLAY=" + display_.name(), "TRACERY_CONFIG_DIR=" + tempDir(),
                                "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                "TRACERY_ENTITY_LISTING=" + listing},
                               tempPath("session.out")));
    window_ = testing::wait_for_program_window(other_);
    ASSERT_NE(window_, 0u) << session_->output();
    ASSERT_TRUE(session_->waitForOutput("Command: ")) << session_->output();
    // Without a window manager the keys go to the window under the pointer.
    ASSERT_TRUE(moveTo(5, 5));
    ASSERT_TRUE(typeLine("ZOOM", "Zoom: "));
    ASSERT_TRUE(typeLine("W", "First corner: "));
    ASSERT_TRUE(typeLine("0,0", "Other corner: "));
    ASSERT_TRUE(typeLine("24,12", "Command: ")) << session_->output();

    // LINE from a typed point through two picked ones.
    ASSERT_TRUE(typeLine("LINE", "From point: "));
    ASSERT_TRUE(typeLine("2,2", "To point: "));
    ASSERT_TRUE(pick(8, 2, "To point: ")) << session_->output();
    ASSERT_TRUE(pick(8, 6, "To point: ")) << session_->output();
    ASSERT_TRUE(typeLine("", "Command: "));

    // CIRCLE with a typed centre and its radius dragged: the circle follows the pointer before
    // the pick takes it.
    ASSERT_TRUE(typeLine("CIRCLE", "Centre point"));
    ASSERT_TRUE(typeLine("16,6", "Radius or Diameter: "));
    int px, py;
    kWindowed.pixel(19, 6, &px, &py);
    ASSERT_TRUE(moveTo(px, py));
    EXPECT_TRUE(screenShows([&](const WindowCapture& s) {
      int n;
      const int lit = lit_on_circle(s, kWindowed, 16, 6, 3, px, py, &n);
      return all_lit(lit, n);
    })) << "no dragged circle\n" << session_->output();
    ASSERT_TRUE(thenPrompt([&] { return xdotool("click 1") == 0; }, "Command: ")) << session_->output();

    // A line taken away by a window selection picked from left to right around it only.
    ASSERT_TRUE(typeLine("LINE", "From point: "));
    ASSERT_TRUE(typeLine("3,9", "To point: "));
    ASSERT_TRUE(typeLine("6,10", "To point: "));
    ASSERT_TRUE(typeLine("", "Command: "));
    ASSERT_TRUE(typeLine("ERASE", "Select objects: "));
    ASSERT_TRUE(pick(2.5, 8.5, "Other corner: ")) << session_->output();
    ASSERT_TRUE(pick(7, 11, "Select objects: ")) << session_->output();
    EXPECT_NE(session_->output().find("1 found"), std::string::npos) << session_->output();
    ASSERT_TRUE(typeLine("", "Command: "));

    // A mistyped command is reported and the session goes on.
    ASSERT_TRUE(typeLine("LINX", "Command: "));
    EXPECT_NE(session_->output().find("Unknown command \"LINX\"."), std::string::npos) << session_->output();

    // A line undone again.
    ASSERT_TRUE(typeLine("LINE", "From point: "));
    ASSERT_TRUE(typeLine("20,1", "To point: "));
    ASSERT_TRUE(typeLine("23,1", "To point: "));
    ASSERT_TRUE(typeLine("", "Command: "));
    if (c.undo_at_terminal) {
      ASSERT_TRUE(thenPrompt([&] { return session_->typeAtTerminal("U\n"); }, "Command: ")) << session_->output();
    } else {
      ASSERT_TRUE(typeLine("U", "Command: "));
    }

    // The window shows the typed word after the prompt, the answered lines above it (the one
    // typed at the terminal as well), the crosshair at the pointer and the drawing as it is.
    ASSERT_EQ(xdotool("type ZOOM"), 0);
    kWindowed.pixel(12, 10.5, &px, &py);
    ASSERT_TRUE(moveTo(px, py));
    const std::vector<bool> want_rows[ScreenText::kCommandLines] = {text_row("Command: U"), text_row("LINE"),
                                                                     text_row("Command: ZOOM")};
    std::string missing;
    const bool shown = screenShows([&](const WindowCapture& s) {
      missing.clear();
      for (int line = 0; line < ScreenText::kCommandLines; ++line)
        if (s.area(0, command_row_top(line), kWidth, kTextCellHeight) != want_rows[line])
          missing += "command line " + std::to_string(line) + "; ";
      // The crosshair runs across the graphics area through the pointer.
      for (int x : {3, px / 2, px + 30, kWidth - 3})
        if (!s.at(x, py)) missing += "crosshair row at x " + std::to_string(x) + "; ";
      for (int y : {3, py + 40, kHeight - 3})
        if (!s.at(px, y)) missing += "crosshair column at y " + std::to_string(y) + "; ";
      int n, lit;
      lit = lit_on_segment(s, kWindowed, 2, 2, 8, 2, px, py, &n);
      if (!all_lit(lit, n)) missing += "first line; ";
      lit = lit_on_segment(s, kWindowed, 8, 2, 8, 6, px, py, &n);
      if (!all_lit(lit, n)) missing += "second line; ";
      lit = lit_on_circle(s, kWindowed, 16, 6, 3, px, py, &n);
      if (!all_lit(lit, n)) missing += "circle; ";
      lit = lit_on_segment(s, kWindowed, 3, 9, 6, 10, px, py, &n);
      if (!none_lit(lit, n)) missing += "the erased line is shown; ";
      lit = lit_on_segment(s, kWindowed, 20, 1, 23, 1, px, py, &n);
      if (!none_lit(lit, n)) missing += "the undone line is shown; ";
      return missing.empty();
    });
    EXPECT_TRUE(shown) << missing << "\n" << session_->output();

    // ZOOM E: the drawing's extents (2,2)-(19,9) fill the view's width from its lower left
    // corner.
    ASSERT_TRUE(thenPrompt([&] { return xdotool("key Return") == 0; }, "Zoom: "));
    ASSERT_TRUE(typeLine("E", "Command: "));
    const View extents{17.0 * kHeight / kWidth, 10.5, 2.0 + 17.0 * kHeight / kWidth / 2.0};
    EXPECT_TRUE(screenShows([&](const WindowCapture& s) {
      int n, lit, m, around;
      lit = lit_on_segment(s, extents, 2, 2, 8, 2, px, py, &n);
      around = lit_on_circle(s, extents, 16, 6, 3, px, py, &m);
      return all_lit(lit, n) && all_lit(around, m);
    })) << "the extents are not shown\n" << session_->output();

    ASSERT_TRUE(typeLine("SAVE", "Command: "));
    EXPECT_NE(session_->output().find("Saved " + drawing + ".trd."), std::string::npos) << session_->output();
    ASSERT_TRUE(xdotool("type QUIT") == 0 && xdotool("key Return") == 0);
    EXPECT_EQ(session_->waitForExit(15000), 0) << session_->output();
    const std::string out = session_->output();
    EXPECT_EQ(out.find("Save the changes"), std::string::npos) << out;
    // The session's text (the terminal's, for a terminal start) shows the window's answers after
    // their prompts, and the line typed at the terminal once.
    for (const char* piece : {"From point: 2,2", "Other corner: 24,12", "Command: LINX", "Command: SAVE"})
      EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
    EXPECT_EQ(count_of(out, "Command: U"), 1u) << out;
    expect_drawing(read_file(listing), "the session's drawing");

    // The saved file opens with the same entities (the listing is written when the second run
    // draws one more line, which is not kept).
    std::remove(listing.c_str());
    const testing::ProgramResult reopened =
        testing::run_program({TRACERY_PROGRAM, "--raster", drawing + ".trd"}, "LINE\n9,9\n10,10\n\nQUIT\nN\n",
                             {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing});
    EXPECT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
    std::string reopened_listing = read_file(listing);
    const std::string extra = "1 9,9,0 10,10,0\n";
    ASSERT_GE(reopened_listing.size(), extra.size()) << reopened_listing;
    EXPECT_EQ(reopened_listing.substr(reopened_listing.size() - extra.size()), extra) << reopened_listing;
    expect_drawing(reopened_listing.substr(0, reopened_listing.size() - extra.size()), "the saved drawing");
  }
}

}  // namespace
}  // namespace tracery
