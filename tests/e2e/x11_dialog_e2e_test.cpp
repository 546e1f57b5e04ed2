// Dialogs in the program's window on a virtual display, worked with xdotool: PROPERTIES shows
// its dialog as a child window; a click on the colour button opens the colour dialog above it;
// a click in the first palette's top left cell picks colour 18; Enter accepts both, and the next
// line is drawn in colour 18. Tab moves the focus frame; ESC leaves every setting as it was.
// LAYERDIALOG shows the layers; a layer typed, made, coloured and set current there takes the
// next line.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dialog_tiles.h"
#include "platform/raster_surface.h"
#include "support/tracery_test.h"
#include "support/virtual_display.h"
#include "support/window_capture.h"
#include "support/x11_program_window.h"

namespace tracery {
namespace {

constexpr int kGraphicsWidth = 480;
constexpr int kGraphicsHeight = 320;

// The program with a graphics area large enough for the dialogs; its input only the window.
class LargeProgramWindow {
 public:
  bool start(const std::string& display, const std::string& dir, int width = kGraphicsWidth, int height = kGraphicsHeight) {
    out_ = dir + "/session.out";
    listing_ = dir + "/entities.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "TRACERY_", 8) != 0) env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    env.push_back("TRACERY_DISPLAY=x11");
    env.push_back("TRACERY_CONFIG_DIR=" + dir);
    env.push_back("TRACERY_SCREEN_SIZE=" + std::to_string(width) + "x" + std::to_string(height));
    env.push_back("TRACERY_ENTITY_LISTING=" + listing_);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = TRACERY_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return pid_ > 0;
  }
  int waitForExit(long timeout_ms) {
    for (const long deadline = testing::now_ms() + timeout_ms; pid_ > 0 && testing::now_ms() < deadline; usleep(20000)) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    stop();
    return -1;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  ~LargeProgramWindow() { stop(); }
  std::string output() const { return read(out_); }
  std::string listing() const { return read(listing_); }

 private:
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  pid_t pid_ = -1;
  std::string out_, listing_;
};

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

class X11DialogRun : public testing::X11ProgramRun {
 protected:
  void SetUp() override {
    X11ProgramRun::SetUp();
    set_ = definition_set_new(25, 0, "layout");
    definition_set_push(set_);
    ASSERT_EQ(dialog_load_definitions(testing::source_path("data/dialogs/properties.dlg").c_str()), 1);
    ASSERT_EQ(dialog_load_definitions(testing::source_path("data/dialogs/settings.dlg").c_str()), 1);
  }
  // A tile's box in its dialog, laid out as the program lays it out.
  Box tile(const char* dialog, const char* key) {
    Box b;
    TileDialog* d = dialog_new(dialog, nullptr, 0);
    EXPECT_NE(d, nullptr) << dialog;
    EXPECT_TRUE(dialog_tile_rect(d, key, &b.x, &b.y, &b.w, &b.h)) << key;
    dialog_free(d);
    return b;
  }
  // The child windows of the program's window (the dialogs shown), the top one last.
  std::vector<Window> dialogs(Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    XSync(other_, False);
    if (XQueryTree(other_, window, &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(other_, children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
      }
      if (children) XFree(children);
    }
    return out;
  }
  bool waitForDialogs(Window window, size_t count) {
    for (const long deadline = testing::now_ms() + 15000; testing::now_ms() < deadline; usleep(30000))
      if (dialogs(window).size() == count) return true;
    return false;
  }
  Box geometry(Window child) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(other_, child, &root, &x, &y, &w, &h, &border, &depth);
    return {x, y, static_cast<int>(w), static_cast<int>(h)};
  }
  // The colour number whose palette entry a pixel of the window shows (-1 for none).
  int colourAt(Window window, int x, int y) {
    XSync(other_, False);
    XImage* image = XGetImage(other_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff), b = static_cast<int>(p & 0xff);
    const RasterRgb* palette = raster_palette();
    for (int i = 0; i < 256; ++i)
      if (palette[i].r == r && palette[i].g == g && palette[i].b == b) return i;
    return -1;
  }
  template <typename Condition>
  bool waitUntil(Condition condition) {
    for (const long deadline = testing::now_ms() + 15000; testing::now_ms() < deadline; usleep(30000))
      if (condition()) return true;
    return false;
  }
  int click(Window child, int x, int y) {
    return xdotool("mousemove --window " + std::to_string(child) + " " + std::to_string(x) + " " + std::to_string(y) +
                   " click 1");
  }
  // The window pixel of a drawing point in a new drawing's view.
  void pixel_of(double x, double y, int* px, int* py) const {
    const double aspect = static_cast<double>(width_) / height_;
    const double height = std::max(12.0 / aspect, 9.0);
    *px = static_cast<int>(std::floor(x * height_ / height));
    *py = height_ - 1 - static_cast<int>(std::floor(y * height_ / height));
  }
  // The samples of a segment away from its ends shown in the colour.
  int samplesInColour(Window window, double x1, double y1, double x2, double y2, int colour) {
    int n = 0;
    for (int k = 3; k <= 17; ++k) {
      const double t = k / 20.0;
      int px, py;
      pixel_of(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, &px, &py);
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) found = colourAt(window, px + dx, py + dy) == colour;
      n += found;
    }
    return n;
  }
  DefinitionSet* set_ = nullptr;
  int width_ = kGraphicsWidth, height_ = kGraphicsHeight;
};

TEST_F(X11DialogRun, PropertiesPicksAPaletteColourForTheNextLineAndEscChangesNothing) {
  LargeProgramWindow program;
  ASSERT_TRUE(program.start(display_.name(), tempDir()));
  const Window window = waitForProgramWindow();
  ASSERT_NE(window, 0u) << program.output();
  ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " 5 5"), 0);
  // A line across the middle, where the dialogs will stand.
  for (const char* line : {"LINE", "0.5,8.5", "11.5,0.5", ""}) ASSERT_TRUE(typeLine(line));
  EXPECT_TRUE(waitUntil([&] { return samplesInColour(window, 0.5, 8.5, 11.5, 0.5, 7) == 15; })) << program.output();
  ASSERT_TRUE(typeLine("PROPERTIES"));
  ASSERT_TRUE(waitForDialogs(window, 1)) << program.output();
  const Window properties = dialogs(window)[0];
  const Box shown = geometry(properties);
  // The line still shows beside the dialog, not under it.
  EXPECT_GT(samplesInColour(window, 0.5, 8.5, 11.5, 0.5, 7), 2);
  EXPECT_LT(samplesInColour(window, 0.5, 8.5, 11.5, 0.5, 7), 15);
  // The dialog's frame and title bar at their places in the program's window.
  EXPECT_TRUE(waitUntil([&] { return colourAt(window, shown.x, shown.y) == 251; }));
  EXPECT_EQ(colourAt(window, shown.x + shown.w - 1, shown.y + shown.h - 1), 251);
  EXPECT_EQ(colourAt(window, shown.x + shown.w / 2, shown.y + 5), 5);
  ASSERT_GT(shown.x, 0);  // centred in the window
  EXPECT_EQ(colourAt(window, shown.x - 1, shown.y + 5), 0);
  // The colour button opens the colour dialog above the properties dialog.
  const Box button = tile("properties", "colour_button");
  ASSERT_EQ(click(properties, button.x + button.w / 2, button.y + button.h / 2), 0);
  ASSERT_TRUE(waitForDialogs(window, 2)) << program.output();
  const Window colours = dialogs(window)[1];
  const Box palette = tile("colour", "palette_even");
  const Box at = geometry(colours);
  // The first palette's top left cell shows colour 18; a click there picks it.
  EXPECT_TRUE(waitUntil([&] { return colourAt(window, at.x + palette.x + 3, at.y + palette.y + 3) == 18; }));
  ASSERT_EQ(click(colours, palette.x + 3, palette.y + 3), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_TRUE(waitForDialogs(window, 1)) << program.output();
  // Tab moves the focus frame from the colour button to the layer button, and three more past
  // the linetype and text style buttons to the elevation box.
  const Box layer = tile("properties", "layer_button");
  const Box elevation = tile("properties", "elevation");
  EXPECT_TRUE(waitUntil([&] { return colourAt(properties, button.x - 2, button.y - 2) == 0; }));
  EXPECT_EQ(colourAt(properties, layer.x - 2, layer.y - 2), 253);
  ASSERT_EQ(xdotool("key Tab"), 0);
  EXPECT_TRUE(waitUntil([&] { return colourAt(properties, layer.x - 2, layer.y - 2) == 0; }));
  EXPECT_EQ(colourAt(properties, button.x - 2, button.y - 2), 253);
  ASSERT_EQ(xdotool("key Tab key Tab key Tab"), 0);
  EXPECT_TRUE(waitUntil([&] { return colourAt(properties, elevation.x - 2, elevation.y - 2) == 0; }));
  EXPECT_EQ(colourAt(properties, layer.x - 2, layer.y - 2), 253);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_TRUE(waitForDialogs(window, 0)) << program.output();
  for (const char* line : {"LINE", "1,1", "9,7", ""}) ASSERT_TRUE(typeLine(line));
  EXPECT_TRUE(waitUntil([&] { return samplesInColour(window, 1, 1, 9, 7, 18) == 15; })) << program.output();
  // ESC: the typed elevation and a new colour are dropped.
  ASSERT_TRUE(typeLine("PROPERTIES"));
  ASSERT_TRUE(waitForDialogs(window, 1)) << program.output();
  ASSERT_EQ(xdotool("key Tab key Tab key Tab key Tab"), 0);
  ASSERT_EQ(xdotool("type 5"), 0);
  ASSERT_EQ(xdotool("key Escape"), 0);
  ASSERT_TRUE(waitForDialogs(window, 0)) << program.output();
  // What the dialogs covered shows again.
  EXPECT_TRUE(waitUntil([&] { return samplesInColour(window, 0.5, 8.5, 11.5, 0.5, 7) == 15; })) << program.output();
  for (const char* line : {"LINE", "2,5", "10,5", ""}) ASSERT_TRUE(typeLine(line));
  EXPECT_TRUE(waitUntil([&] { return samplesInColour(window, 2, 5, 10, 5, 18) == 15; })) << program.output();
  ASSERT_TRUE(typeLine("QUIT"));
  ASSERT_TRUE(typeLine("N"));
  EXPECT_EQ(program.waitForExit(10000), 0) << program.output();
  EXPECT_EQ(program.listing(), "1 0.5,8.5,0 11.5,0.5,0\n1 1,1,0 9,7,0\n1 2,5,0 10,5,0\n") << program.output();
}

TEST_F(X11DialogRun, LayerDialogMakesAColouredCurrentLayerThatTheNextLineLiesOn) {
  width_ = 560;
  height_ = 440;
  LargeProgramWindow program;
  ASSERT_TRUE(program.start(display_.name(), tempDir(), width_, height_));
  const Window window = waitForProgramWindow();
  ASSERT_NE(window, 0u) << program.output();
  ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " 5 5"), 0);
  ASSERT_TRUE(typeLine("LAYERDIALOG"));
  ASSERT_TRUE(waitForDialogs(window, 1)) << program.output();
  const Window layers = dialogs(window)[0];
  const Box shown = geometry(layers);
  ASSERT_GE(shown.x, 0);
  ASSERT_LE(shown.x + shown.w, width_);
  ASSERT_LE(shown.y + shown.h, height_);
  // The list shows layer 0 in its first row (pixels of its text unlike the row's far end), its
  // second row empty.
  const Box list = tile("layer_dialog", "layers");
  const auto row_lit = [&](int row) {
    const int top = list.y + 3 + row * 11;
    const int background = colourAt(layers, list.x + list.w - 4, top + 5);
    int lit = 0;
    for (int x = list.x + 3; x < list.x + 3 + 6 * 6; ++x)
      for (int y = top; y < top + 11; ++y) lit += colourAt(layers, x, y) != background;
    return lit;
  };
  EXPECT_TRUE(waitUntil([&] { return row_lit(0) > 3; })) << program.output();
  EXPECT_EQ(row_lit(1), 0);
  // WALLS typed and made: it is the second row.
  const Box name = tile("layer_dialog", "name");
  ASSERT_EQ(click(layers, name.x + name.w - 10, name.y + name.h / 2), 0);
  ASSERT_EQ(xdotool("type WALLS"), 0);
  const Box make = tile("layer_dialog", "new");
  ASSERT_EQ(click(layers, make.x + make.w / 2, make.y + make.h / 2), 0);
  EXPECT_TRUE(waitUntil([&] { return row_lit(1) > 3; })) << program.output();
  // Chosen in the list, given colour 18 from the colour dialog's first palette, set current.
  ASSERT_EQ(click(layers, list.x + 20, list.y + 3 + 11 + 5), 0);
  const Box colour = tile("layer_dialog", "colour");
  ASSERT_EQ(click(layers, colour.x + colour.w / 2, colour.y + colour.h / 2), 0);
  ASSERT_TRUE(waitForDialogs(window, 2)) << program.output();
  const Window colours = dialogs(window)[1];
  const Box palette = tile("colour", "palette_even");
  const Box at = geometry(colours);
  EXPECT_TRUE(waitUntil([&] { return colourAt(window, at.x + palette.x + 3, at.y + palette.y + 3) == 18; }));
  ASSERT_EQ(click(colours, palette.x + 3, palette.y + 3), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_TRUE(waitForDialogs(window, 1)) << program.output();
  const Box current = tile("layer_dialog", "set_current");
  ASSERT_EQ(click(layers, current.x + current.w / 2, current.y + current.h / 2), 0);
  const Box accept = tile("layer_dialog", "accept");
  ASSERT_EQ(click(layers, accept.x + accept.w / 2, accept.y + accept.h / 2), 0);
  ASSERT_TRUE(waitForDialogs(window, 0)) << program.output();
  // The next line is drawn in the layer's colour, and LIST names the layer.
  for (const char* line : {"LINE", "1,1", "9,7", ""}) ASSERT_TRUE(typeLine(line));
  EXPECT_TRUE(waitUntil([&] { return samplesInColour(window, 1, 1, 9, 7, 18) == 15; })) << program.output();
  for (const char* line : {"LIST", "L", ""}) ASSERT_TRUE(typeLine(line));
  ASSERT_TRUE(typeLine("QUIT"));
  ASSERT_TRUE(typeLine("N"));
  EXPECT_EQ(program.waitForExit(10000), 0) << program.output();
  EXPECT_NE(program.output().find("Layer: WALLS"), std::string::npos) << program.output();
  EXPECT_EQ(program.listing(), "1 1,1,0 9,7,0\n") << program.output();
}

// LINETYPEDIALOG's slider in the window: its thumb dragged to the end shows the last page, whose
// first row is then picked for the next line.
TEST_F(X11DialogRun, LinetypeDialogSliderDraggedToTheEndShowsTheLastPage) {
  width_ = 560;
  height_ = 440;
  LargeProgramWindow program;
  ASSERT_TRUE(program.start(display_.name(), tempDir(), width_, height_));
  const Window window = waitForProgramWindow();
  ASSERT_NE(window, 0u) << program.output();
  ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " 5 5"), 0);
  for (const char* line : {"LINETYPE", "Load", "*", "", ""}) ASSERT_TRUE(typeLine(line));
  ASSERT_TRUE(typeLine("LINETYPEDIALOG"));
  ASSERT_TRUE(waitForDialogs(window, 1)) << program.output();
  const Window shown = dialogs(window)[0];
  // Eleven choices in name order: by layer, by block, BORDER, CENTER, CONTINUOUS, DASHDOT,
  // DASHED, ...; the last page begins at DASHED.
  const Box slider = tile("linetype_dialog", "slider");
  const int track_x = slider.x + 5 * 6 + slider.h, cy = slider.y + slider.h / 2;
  const std::string w = std::to_string(shown);
  ASSERT_EQ(xdotool("mousemove --window " + w + " " + std::to_string(track_x + 2) + " " + std::to_string(cy) +
                    " mousedown 1"),
            0);
  for (int step = 1; step <= 4; ++step)
    ASSERT_EQ(xdotool("mousemove --window " + w + " " + std::to_string(track_x + 2 + step * slider.w / 3) + " " +
                      std::to_string(cy)),
              0);
  ASSERT_EQ(xdotool("mouseup 1"), 0);
  const Box row = tile("linetype_dialog", "ltimg_1");
  usleep(300000);
  ASSERT_EQ(click(shown, row.x + row.w / 2, row.y + row.h / 2), 0);
  const Box accept = tile("linetype_dialog", "accept");
  ASSERT_EQ(click(shown, accept.x + accept.w / 2, accept.y + accept.h / 2), 0);
  ASSERT_TRUE(waitForDialogs(window, 0)) << program.output();
  for (const char* line : {"LINE", "1,1", "9,7", "", "LIST", "L", ""}) ASSERT_TRUE(typeLine(line));
  ASSERT_TRUE(typeLine("QUIT"));
  ASSERT_TRUE(typeLine("N"));
  EXPECT_EQ(program.waitForExit(10000), 0) << program.output();
  EXPECT_NE(program.output().find("Linetype: DASHED"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace tracery
