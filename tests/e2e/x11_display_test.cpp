#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "display/raster_display_driver.h"
#include "display/x11_display_driver.h"
#include "foundation/base_services.h"
#include "platform/display_events.h"
#include "platform/raster_font.h"
#include "platform/raster_surface.h"
#include "platform/x11_window.h"
#include "support/run_program.h"
#include "support/tracery_test.h"
#include "support/virtual_display.h"
#include "support/window_capture.h"

namespace tracery {
namespace {

using testing::TraceryTest;
using testing::VirtualDisplay;

std::vector<std::string> g_events;

void record_key(int code, int modifiers) {
  g_events.push_back("key " + std::to_string(code) + " " + std::to_string(modifiers));
}
void record_motion(int x, int y, int) { g_events.push_back("motion " + std::to_string(x) + "," + std::to_string(y)); }
void record_button(int button, int pressed, int x, int y, int) {
  g_events.push_back("button " + std::to_string(button) + (pressed ? " down " : " up ") + std::to_string(x) + "," +
                     std::to_string(y));
}
void record_close() { g_events.push_back("close"); }

bool seen(const std::string& event) {
  for (const std::string& e : g_events)
    if (e == event) return true;
  return false;
}

long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Every window test runs on its own virtual display, started and stopped by the test. A
// missing server fails the test: scripts/deps installs it.
class X11DisplayTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_events.clear();
    ASSERT_TRUE(display_.start()) << display_.error();
    DisplayEventSink sink{record_key, record_motion, record_button, record_close};
    install_display_event_sink(&sink);
  }
  void TearDown() override {
    driver_.reset();
    display_.stop();
    TraceryTest::TearDown();
  }
  X11DisplayDriver* openWindow(int width, int height) {
    driver_.reset(X11DisplayDriver::open(display_.name().c_str(), width, height));
    return driver_.get();
  }
  // Polls the window until the condition holds or five seconds pass.
  template <typename Condition>
  bool pollUntil(Condition condition) {
    long deadline = now_ms() + 15000;
    while (!condition()) {
      if (now_ms() > deadline) return false;
      if (poll_display_events(50) < 0) return condition();
    }
    return true;
  }
  int xdotool(const std::string& arguments) { return testing::run_on_display(display_.name(), "xdotool", arguments); }
  std::string windowId() { return std::to_string(driver_->window()->windowId()); }

  VirtualDisplay display_;
  std::unique_ptr<X11DisplayDriver> driver_;
};

// The same calls, given to a driver.
void draw_sample(DisplayDriver& d) {
  d.vector(1, 1, 9, 9, 1);
  d.vector(0, 119, 159, 0, 3);
  d.box(20, 30, 60, 50, 5, 0, 1, kBoxFillMode);
  DevicePoint triangle[] = {{80, 10}, {150, 40}, {95, 100}};
  d.polygon(triangle, 3, 1, 140, 0);
  d.box(10, 110, 150, 110, 2, 1, 0, 0);
  d.drawCursor(70, 60);
}

TEST_F(X11DisplayTest, TheWindowShowsTheSamePixelsAsTheRasterDriver) {
  X11DisplayDriver* window = openWindow(160, 120);
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(window->name(), "x11");
  EXPECT_EQ(window->driverKind(), 1);
  EXPECT_EQ(window->polygonFillCode(), 3);
  draw_sample(*window);
  window->flush();
  std::unique_ptr<DisplayDriver> raster_owner(open_raster_display_driver("160x120"));
  auto* raster = static_cast<RasterDisplayDriver*>(raster_owner.get());
  ASSERT_NE(raster, nullptr);
  draw_sample(*raster);
  EXPECT_EQ(raster->surface().pixels(), window->surface().pixels());
  std::vector<RasterRgb> shown;
  ASSERT_EQ(window->window()->readPixels(0, 0, 160, 120, &shown), 0);
  const RasterRgb* palette = raster_palette();
  int differ = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      const RasterRgb& want = palette[raster->surface().pixel(x, y)];
      const RasterRgb& got = shown[static_cast<size_t>(y) * 160 + x];
      if (want.r != got.r || want.g != got.g || want.b != got.b) ++differ;
    }
  }
  EXPECT_EQ(differ, 0);
  // The line from (1, 1) to (9, 9) is red on the window.
  EXPECT_EQ(shown[5 * 160 + 5].r, 255);
  EXPECT_EQ(shown[5 * 160 + 5].g, 0);
  // Erasing the crosshair shows the screen as it was before it.
  window->eraseCursor(70, 60);
  window->flush();
  ASSERT_EQ(window->window()->readPixels(0, 60, 160, 1, &shown), 0);
  EXPECT_EQ(shown[0].r + shown[0].g + shown[0].b, 0);
  EXPECT_EQ(X11Window::takeErrorCount(), 0);
}

TEST_F(X11DisplayTest, KeysPointerMotionAndClicksReachTheEventSink) {
  X11DisplayDriver* window = openWindow(200, 150);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(xdotool("mousemove --window " + windowId() + " 20 30"), 0);
  ASSERT_EQ(xdotool("key a"), 0);
  ASSERT_EQ(xdotool("key shift+b Return Escape F2 Left"), 0);
  ASSERT_EQ(xdotool("click 1"), 0);
  EXPECT_TRUE(pollUntil([] { return seen("button 1 up 20,30"); })) << ::testing::PrintToString(g_events);
  EXPECT_TRUE(seen("motion 20,30")) << ::testing::PrintToString(g_events);
  EXPECT_TRUE(seen("key 97 0"));
  EXPECT_TRUE(seen("key 66 1"));
  EXPECT_TRUE(seen("key 13 0"));
  EXPECT_TRUE(seen("key 27 0"));
  EXPECT_TRUE(seen("key " + std::to_string(kDisplayKeyF1 + 1) + " 0"));
  EXPECT_TRUE(seen("key " + std::to_string(kDisplayKeyLeft) + " 0"));
  EXPECT_TRUE(seen("button 1 down 20,30"));
  // Keys come in the order typed.
  std::vector<std::string> keys;
  for (const std::string& e : g_events)
    if (e.rfind("key ", 0) == 0) keys.push_back(e);
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0], "key 97 0");
  EXPECT_EQ(keys[1], "key 66 1");
}

TEST_F(X11DisplayTest, AResizedWindowAnswersSlot22OnceWithTheNewSizeAndDrawsAgain) {
  X11DisplayDriver* window = openWindow(200, 150);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->screenSizeChanged(), 0);
  window->window()->requestSize(260, 90);
  ASSERT_TRUE(pollUntil([&] { return window->window()->graphicsWidth() == 260; }));
  EXPECT_EQ(window->screenSizeChanged(), 1);
  EXPECT_EQ(window->screenSizeChanged(), 0);
  int w = 0, h = 0;
  window->screenSize(&w, &h);
  EXPECT_EQ(w, 260);
  EXPECT_EQ(h, 90);
  window->vector(250, 0, 250, 89, 7);
  window->flush();
  std::vector<RasterRgb> column;
  ASSERT_EQ(window->window()->readPixels(250, 0, 1, 90, &column), 0);
  for (const RasterRgb& p : column) EXPECT_EQ(p.r + p.g + p.b, 3 * 255);
}

TEST_F(X11DisplayTest, ClosingTheWindowIsACloseRequestToTheSink) {
  X11DisplayDriver* window = openWindow(120, 80);
  ASSERT_NE(window, nullptr);
  // What a window manager sends when the user closes the window.
  Display* other = XOpenDisplay(display_.name().c_str());
  ASSERT_NE(other, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window->window()->windowId();
  event.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
  XSendEvent(other, window->window()->windowId(), False, NoEventMask, &event);
  XFlush(other);
  EXPECT_TRUE(pollUntil([] { return seen("close"); }));
  XCloseDisplay(other);
  driver_.reset();
  EXPECT_EQ(poll_display_events(0), 0);  // no window: no source
}

TEST_F(X11DisplayTest, ALostDisplayStopsTheWindowButNotTheProgram) {
  X11DisplayDriver* window = openWindow(120, 80);
  ASSERT_NE(window, nullptr);
  display_.stop();
  EXPECT_TRUE(pollUntil([&] { return window->window()->broken() != 0; }));
  EXPECT_EQ(poll_display_events(10), -1);
  // Drawing goes on into the raster; nothing reaches the dead connection.
  window->vector(0, 0, 50, 50, 1);
  window->flush();
  EXPECT_EQ(window->surface().pixel(10, 10), 1);
  driver_.reset();
}

TEST_F(X11DisplayTest, CommandLineOutputShowsOnTheWindowsPromptLine) {
  X11DisplayDriver* window = openWindow(300, 100);
  ASSERT_NE(window, nullptr);
  print_message("Command: LINE\nFrom point: ");
  window->flush();
  X11Window* w = window->window();
  EXPECT_EQ(w->textLine(kX11PromptLine), "From point: ");
  EXPECT_EQ(w->textLine(kX11PromptLine - 1), "Command: LINE");
  std::vector<RasterRgb> line;
  int top = w->textTop() + 1 + kX11PromptLine * w->lineHeight();
  ASSERT_EQ(w->readPixels(0, top, 300, w->lineHeight(), &line), 0);
  int lit = 0;
  for (const RasterRgb& p : line) lit += p.r + p.g + p.b > 0;
  EXPECT_GT(lit, 20);
  // The graphics area stays empty.
  std::vector<RasterRgb> graphics;
  ASSERT_EQ(w->readPixels(0, 0, 300, 100, &graphics), 0);
  for (const RasterRgb& p : graphics) ASSERT_EQ(p.r + p.g + p.b, 0);
}

TEST_F(X11DisplayTest, TheProgramOpensItsWindowOnTheDisplayAndEndsCleanly) {
  std::string config = "TRACERY_CONFIG_DIR=" + tempDir();
  for (const char* choice : {"x11", "raster"}) {
    // A script on standard input runs first; with a window open the session would go on from
    // the window after it, so the script quits.
    auto result = testing::run_program({TRACERY_PROGRAM}, "QUIT\n", {config, "DISPLAY=" + display_.name(),
                                                                      std::string("TRACERY_DISPLAY=") + choice});
    EXPECT_EQ(result.exit_code, 0) << choice << " " << result.err;
    EXPECT_NE(result.out.find("Tracery"), std::string::npos) << choice << " " << result.out;
    EXPECT_EQ(result.out.find("No window"), std::string::npos) << choice << " " << result.out;
  }
}

// The program on the display, its standard input /dev/null (so that nothing but the window gives
// it input) and its output in a file.
class WindowSession {
 public:
  bool start(const std::string& display, const std::string& dir) {
    out_path_ = dir + "/session.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "TRACERY_", 8) != 0) env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    env.push_back("TRACERY_DISPLAY=x11");
    env.push_back("TRACERY_CONFIG_DIR=" + dir);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = TRACERY_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return pid_ > 0;
  }
  // The exit status once the program ended within the time, else -1 (it is then killed).
  int waitForExit(long timeout_ms) {
    long deadline = now_ms() + timeout_ms;
    while (pid_ > 0) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (now_ms() > deadline) break;
      usleep(20000);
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
  std::string output() const {
    std::ifstream in(out_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  ~WindowSession() { stop(); }

 private:
  pid_t pid_ = -1;
  std::string out_path_;
};

// The program's window on the display (its name is the program's), or 0.
TEST_F(X11DisplayTest, TypingAndClosingTheProgramsWindowDriveItsCommandLine) {
  Display* other = XOpenDisplay(display_.name().c_str());
  ASSERT_NE(other, nullptr);
  for (int close_window : {0, 1}) {
    WindowSession session;
    ASSERT_TRUE(session.start(display_.name(), tempDir()));
    const Window window = testing::wait_for_program_window(other);
    ASSERT_NE(window, 0u) << session.output();
    if (close_window) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
      XSendEvent(other, window, False, NoEventMask, &event);
      XFlush(other);
    } else {
      // Without a window manager the keys go to the window under the pointer.
      ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window) + " 10 10"), 0);
      ASSERT_EQ(xdotool("type QUIT"), 0);
      ASSERT_EQ(xdotool("key Return"), 0);
    }
    EXPECT_EQ(session.waitForExit(10000), 0) << close_window << " " << session.output();
    // The command word reached the prompt line of the command loop, which echoed and ran it.
    EXPECT_NE(session.output().find("QUIT"), std::string::npos) << close_window << " " << session.output();
  }
  XCloseDisplay(other);
}

// The lit (non-black) pixels of a rectangle of a window, row by row.
std::vector<bool> grab_lit(Display* display, Window window, int x, int y, int width, int height) {
  std::vector<bool> lit(static_cast<size_t>(width) * height, false);
  XSync(display, False);
  XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  if (!image) return lit;
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) lit[static_cast<size_t>(row) * width + col] = XGetPixel(image, col, row) != 0;
  XDestroyImage(image);
  return lit;
}

// A row of text as the command area draws it: its lit pixels over the window's width.
std::vector<bool> text_row(const std::string& text, int width) {
  RasterSurface row;
  row.resize(width, kTextCellHeight);
  draw_text_cells(row, kTextMargin, 0, text.data(), text.size(), 7, 0);
  std::vector<bool> lit;
  for (int y = 0; y < kTextCellHeight; ++y)
    for (int x = 0; x < width; ++x) lit.push_back(row.pixel(x, y) != 0);
  return lit;
}

// A drafter's session in the program's window: what is typed shows at the prompt of the command
// area, answers end their lines, the crosshair stands at the pointer and the drawn line is there.
TEST_F(X11DisplayTest, TheWindowShowsTheTypedTextTheCrosshairAndTheDrawing) {
  Display* other = XOpenDisplay(display_.name().c_str());
  ASSERT_NE(other, nullptr);
  WindowSession session;
  ASSERT_TRUE(session.start(display_.name(), tempDir()));
  const Window window = testing::wait_for_program_window(other);
  ASSERT_NE(window, 0u) << session.output();
  const std::string id = std::to_string(window);
  // The graphics area of the default size; a new drawing's view (0,0)-(12,9) fills it.
  const int width = kDefaultScreenWidth, height = kDefaultScreenHeight;
  const double scale = height / 9.0;
  ASSERT_EQ(xdotool("mousemove --window " + id + " 600 300"), 0);
  for (const char* keys : {"LINE", "1,1", "5,1", ""}) {
    if (*keys) {
      ASSERT_EQ(xdotool(std::string("type ") + keys), 0);
    }
    ASSERT_EQ(xdotool("key Return"), 0);
  }
  ASSERT_EQ(xdotool("type ZOOM"), 0);
  ASSERT_EQ(xdotool("mousemove --window " + id + " 400 200"), 0);
  // The prompt row shows the typed word after its prompt, the row above the answered prompt.
  const int prompt_top = height + text_area_row_top(kTextAreaRows - 1);
  const std::vector<bool> want_prompt = text_row("Command: ZOOM", width);
  const std::vector<bool> want_above = text_row("To point: ", width);
  bool shown = false;
  for (long deadline = now_ms() + 15000; !shown && now_ms() < deadline; usleep(30000))
    shown = grab_lit(other, window, 0, prompt_top, width, kTextCellHeight) == want_prompt &&
            grab_lit(other, window, 0, prompt_top - kTextCellHeight, width, kTextCellHeight) == want_above;
  EXPECT_TRUE(shown) << session.output();
  // The crosshair: the pointer's row and column across the graphics area.
  bool crosshair = false;
  for (long deadline = now_ms() + 15000; !crosshair && now_ms() < deadline; usleep(30000)) {
    const std::vector<bool> row = grab_lit(other, window, 0, 200, width, 1);
    const std::vector<bool> column = grab_lit(other, window, 400, 0, 1, height);
    crosshair = row[5] && row[width / 2] && row[width - 5] && column[5] && column[height / 2] && column[height - 5];
  }
  EXPECT_TRUE(crosshair);
  // The line from (1,1) to (5,1), and nothing on its row beyond its ends.
  const int line_y = height - 1 - static_cast<int>(1.0 * scale);
  const std::vector<bool> band = grab_lit(other, window, 0, line_y - 1, width, 3);
  auto lit_at = [&](int x) { return band[x] || band[static_cast<size_t>(width) + x] || band[2 * static_cast<size_t>(width) + x]; };
  for (double x : {1.5, 2.5, 3.5, 4.5}) EXPECT_TRUE(lit_at(static_cast<int>(x * scale))) << x;
  for (double x : {6.0, 8.0, 11.0}) EXPECT_FALSE(lit_at(static_cast<int>(x * scale))) << x;
  ASSERT_EQ(xdotool("key Escape"), 0);
  ASSERT_EQ(xdotool("type QUIT"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_EQ(xdotool("type N"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  EXPECT_EQ(session.waitForExit(10000), 0) << session.output();
  XCloseDisplay(other);
}

// Typing with the cursor keys in the program's window: the answer is corrected in its middle
// and the corrected command runs. Its point prompt shows the crosshair at the pointer, the
// selection prompt of the next command the pick box.
TEST_F(X11DisplayTest, CursorKeysCorrectTheAnswerAndPromptsShowTheirCursor) {
  Display* other = XOpenDisplay(display_.name().c_str());
  ASSERT_NE(other, nullptr);
  WindowSession session;
  ASSERT_TRUE(session.start(display_.name(), tempDir()));
  const Window window = testing::wait_for_program_window(other);
  ASSERT_NE(window, 0u) << session.output();
  const std::string id = std::to_string(window);
  const int width = kDefaultScreenWidth, height = kDefaultScreenHeight;
  ASSERT_EQ(xdotool("mousemove --window " + id + " 600 300"), 0);
  // "LXNE", back over N and E, the X taken away and I put in: LINE. Each step is sent once the
  // prompt line shows the one before, as a drafter sees it before typing on.
  const int prompt_top = height + text_area_row_top(kTextAreaRows - 1);
  auto prompt_shows = [&](const char* line) {
    const std::vector<bool> want = text_row(line, width);
    for (long deadline = now_ms() + 15000; now_ms() < deadline; usleep(30000))
      if (grab_lit(other, window, 0, prompt_top, width, kTextCellHeight) == want) return true;
    return false;
  };
  ASSERT_EQ(xdotool("type LXNE"), 0);
  EXPECT_TRUE(prompt_shows("Command: LXNE")) << session.output();
  ASSERT_EQ(xdotool("key Left Left BackSpace"), 0);
  EXPECT_TRUE(prompt_shows("Command: LNE")) << session.output();
  ASSERT_EQ(xdotool("type I"), 0);
  const std::vector<bool> want_prompt = text_row("Command: LINE", width);
  bool shown = false;
  for (long deadline = now_ms() + 15000; !shown && now_ms() < deadline; usleep(30000))
    shown = grab_lit(other, window, 0, prompt_top, width, kTextCellHeight) == want_prompt;
  EXPECT_TRUE(shown) << session.output();
  ASSERT_EQ(xdotool("key Return"), 0);
  // The line command asks its first point: the crosshair stands at the pointer, across the view.
  auto crosshair_at = [&](int x, int y) {
    const std::vector<bool> row = grab_lit(other, window, 0, y, width, 1);
    const std::vector<bool> column = grab_lit(other, window, x, 0, 1, height);
    return row[5] && row[width / 2 + 7] && row[width - 5] && column[5] && column[height / 2 + 7] && column[height - 5];
  };
  bool crosshair = false;
  for (long deadline = now_ms() + 15000; !crosshair && now_ms() < deadline; usleep(30000)) crosshair = crosshair_at(600, 300);
  EXPECT_TRUE(crosshair) << session.output();
  EXPECT_NE(session.output().find("From point:"), std::string::npos) << session.output();
  for (const char* keys : {"1,1", "5,1", ""}) {
    if (*keys) {
      ASSERT_EQ(xdotool(std::string("type ") + keys), 0);
    }
    ASSERT_EQ(xdotool("key Return"), 0);
  }
  // Object selection: the pick box (3 pixels each way) at the pointer, and no crosshair.
  ASSERT_EQ(xdotool("type ERASE"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_EQ(xdotool("mousemove --window " + id + " 400 200"), 0);
  bool pick_box = false;
  for (long deadline = now_ms() + 15000; !pick_box && now_ms() < deadline; usleep(30000)) {
    const std::vector<bool> box = grab_lit(other, window, 394, 194, 13, 13);  // 400 +- 6
    auto at = [&](int dx, int dy) { return static_cast<bool>(box[static_cast<size_t>(6 + dy) * 13 + 6 + dx]); };
    pick_box = at(-3, -3) && at(3, -3) && at(-3, 3) && at(3, 3) && at(0, -3) && at(-3, 0) && !at(0, 0) &&
               !at(-5, 0) && !at(0, 5) && !crosshair_at(400, 200);
  }
  EXPECT_TRUE(pick_box) << session.output();
  ASSERT_EQ(xdotool("key Escape"), 0);
  ASSERT_EQ(xdotool("type QUIT"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_EQ(xdotool("type N"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  EXPECT_EQ(session.waitForExit(10000), 0) << session.output();
  XCloseDisplay(other);
}

// Without a server on the display the program says so and draws off screen.
class X11FallbackTest : public TraceryTest {};

TEST_F(X11FallbackTest, TheProgramFallsBackToTheRasterWhenNoWindowOpens) {
  auto result = testing::run_program({TRACERY_PROGRAM}, "", {"TRACERY_CONFIG_DIR=" + tempDir(), "DISPLAY=:7391",
                                                              "TRACERY_DISPLAY=x11"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("No window can be opened on display :7391"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Tracery"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace tracery
