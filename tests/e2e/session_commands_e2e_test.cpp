// The program run on scripts for COMPILE, ABOUT and REINITIALISE, a message file of another
// version, and a start without a stored device configuration.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "annotation/shape_font_file.h"
#include "foundation/messages.h"
#include "support/outline_font_maker.h"
#include "support/program_session.h"
#include "support/raster_run.h"
#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery::testing {
namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program with its standard input and output on a terminal, as a person runs it: the
// input is typed at once, the output collected until the program ends.
ProgramResult run_on_terminal(const std::vector<std::string>& argv, const std::string& input,
                              const std::vector<std::string>& environment, const std::string& directory) {
  ProgramResult result;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return result;
  if (pid == 0) {
    if (::chdir(directory.c_str()) != 0) _exit(126);
    for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  size_t written = 0;
  char buffer[4096];
  for (;;) {
    pollfd p{master, static_cast<short>(POLLIN | (written < input.size() ? POLLOUT : 0)), 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((p.revents & POLLOUT) && written < input.size()) {
      ssize_t n = ::write(master, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the terminal closes with the program
      result.out.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(master);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

class SessionCommandsTest : public RasterRun {
 protected:
  ProgramResult runIn(const std::string& script, std::vector<std::string> args = {}) {
    args.insert(args.begin(), TRACERY_PROGRAM);
    return run_program(args, script, {"TRACERY_CONFIG_DIR=" + tempPath("config")}, tempDir());
  }
};

TEST_F(SessionCommandsTest, CompileWritesTheFontItsSourceDescribesBesideIt) {
  writeTempFile("tiny.fns",
                "; two glyphs\n*0,4,tiny\n9,3,0,0\n*65,9,A\n1,024,020,02C,2,8,(4,-9)\n0\n*66,5,B\n2,8,(1,2),0\n");
  auto r = runIn("COMPILE\ntiny\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Compiling tiny.fns.")) << r.out;
  EXPECT_TRUE(has(r.out, "Written: tiny.fnx")) << r.out;
  const std::string file = read_file(tempPath("tiny.fnx"));
  ASSERT_FALSE(file.empty());
  // Read back by the font reader, with the header and both glyphs as the source gives them.
  VectorFont font;
  const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
  ASSERT_EQ(parse_ordinary_font(data, file.size(), 2, font), kFontReadOk);
  EXPECT_DOUBLE_EQ(font.above, 9.0);
  size_t length = 0;
  const std::uint8_t* a = find_glyph_definition(font, 'A', &length);
  ASSERT_NE(a, nullptr);
  const std::vector<std::uint8_t> expected_a{'A', 0, 1, 0x24, 0x20, 0x2C, 2, 8, 4, 0xF7, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(a, a + length), expected_a);
  const std::uint8_t* b = find_glyph_definition(font, 'B', &length);
  ASSERT_NE(b, nullptr);
  const std::vector<std::uint8_t> expected_b{'B', 0, 2, 8, 1, 2, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + length), expected_b);

  // A damaged source is reported at its line, and the font compiled before stays as it was.
  writeTempFile("tiny.fns", "*0,4,tiny\n9,3,0,0\n*65,3,A\n2,1,0,0\n");
  auto bad = runIn("COMPILE\ntiny.fns\nQUIT\n");
  EXPECT_EQ(bad.exit_code, 0) << bad.out << bad.err;
  EXPECT_TRUE(has(bad.out, "Error in line 4: tiny.fns\nThe line holds more values than the definition's length.")) << bad.out;
  EXPECT_EQ(read_file(tempPath("tiny.fnx")), file);
  // A name with no source says which file it looked for.
  auto missing = runIn("COMPILE\nnosuch\nQUIT\n");
  EXPECT_TRUE(has(missing.out, "Cannot open the file nosuch.fns.")) << missing.out;
}

TEST_F(SessionCommandsTest, CompileConvertsAnOutlineFontIntoAVectorFont) {
  OutlineFontSpec spec;
  spec.glyphs = {{"A", triangle_glyph()}, {"question", bar_glyph()}};
  const Bytes bytes = make_outline_font(spec);
  writeTempFile("curves.pfb", std::string(bytes.begin(), bytes.end()));
  auto r = runIn("COMPILE\ncurves.pfb\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string file = read_file(tempPath("curves.fnx"));
  ASSERT_FALSE(file.empty()) << r.out;
  EXPECT_TRUE(has(r.out, "Compiling curves.pfb.")) << r.out;
  EXPECT_TRUE(has(r.out, "Written: curves.fnx (" + std::to_string(file.size()) + " bytes).")) << r.out;
  VectorFont font;
  const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
  ASSERT_EQ(parse_ordinary_font(data, file.size(), 2, font), kFontReadOk);
  EXPECT_DOUBLE_EQ(font.above, 100.0);
  size_t a_length = 0, b_length = 0, q_length = 0;
  const std::uint8_t* a = find_glyph_definition(font, 'A', &a_length);
  const std::uint8_t* b = find_glyph_definition(font, 'B', &b_length);
  const std::uint8_t* q = find_glyph_definition(font, '?', &q_length);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_GT(a_length, 20u);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + b_length), std::vector<std::uint8_t>(q, q + q_length));

  // A damaged outline font writes nothing and leaves the font converted before as it was.
  writeTempFile("curves.pfb", std::string(bytes.begin(), bytes.begin() + 50));
  auto bad = runIn("COMPILE\ncurves.pfb\nQUIT\n");
  EXPECT_EQ(bad.exit_code, 0) << bad.out << bad.err;
  EXPECT_TRUE(has(bad.out, "curves.pfb is not a readable outline font; no font file was made.")) << bad.out;
  EXPECT_EQ(read_file(tempPath("curves.fnx")), file);
}

TEST_F(SessionCommandsTest, AboutTellsTheProgramsNameVersionAndWhatItIs) {
  auto r = runIn("ABOUT\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Command: ABOUT\nTracery version " TRACERY_VERSION_TEXT "\nAn interactive 2D/3D drafting program\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "COMPILE turns a shape-font source into such a font.\nCommand: QUIT")) << r.out;
}

TEST_F(SessionCommandsTest, ReinitialiseRestartsTheDisplayAndDrawsTheViewsAgain) {
  // The line is drawn before the restart; the new display starts blank, so the line is on the
  // final screen only when the views were rebuilt on it.
  // The second REINITIALISE takes the answers of the first as its defaults.
  auto r = run("LINE\n2,2\n10,7\n\nREINITIALISE\nY\nY\nREINITIALISE\n\nN\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Restart the display? ")) << r.out;
  EXPECT_TRUE(has(r.out, "No alias file was found")) << r.out;
  size_t count = 0;
  for (size_t at = r.out.find("The views are drawn anew."); at != std::string::npos;
       at = r.out.find("The views are drawn anew.", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << r.out;
  ScreenImage image;
  ASSERT_TRUE(read_png(png_, &image)) << png_;
  EXPECT_TRUE(segment_shown(image, 2, 2, 10, 7));
  // Answered no, nothing is restarted.
  auto none = run("LINE\n2,2\n10,7\n\nREINITIALISE\nN\nN\nQUIT\nN\n");
  EXPECT_FALSE(has(none.out, "The views are drawn anew.")) << none.out;
  EXPECT_FALSE(has(none.out, "Command aliases are not read")) << none.out;
}

TEST_F(SessionCommandsTest, AMessageFileOfAnotherVersionIsReported) {
  std::string catalogue = read_file(default_message_catalogue_path() ? default_message_catalogue_path() : "");
  const std::string line = "291:2[1]\t1\n";
  const size_t at = catalogue.find(line);
  ASSERT_NE(at, std::string::npos);
  catalogue.replace(at, line.size(), "291:2[1]\t7\n");
  ::mkdir(tempPath("data").c_str(), 0700);
  ::mkdir(tempPath("data/messages").c_str(), 0700);
  writeTempFile("data/messages/messages.txt", catalogue);
  auto r = run_program({TRACERY_PROGRAM}, "QUIT\n",
                       {"TRACERY_CONFIG_DIR=" + tempPath("config"), "TRACERY_DATA_DIR=" + tempPath("data")}, tempDir());
  EXPECT_TRUE(has(r.out, "The message file " + tempPath("data/messages/messages.txt") +
                             " is not this program's (it says \"TRACERY\" version \"7\"; \"TRACERY\" version \"1\" is wanted)."))
      << r.out;
  // The shipped file of this version says nothing of the kind.
  auto good = runIn("QUIT\n");
  EXPECT_FALSE(has(good.out, "is not this program's")) << good.out;
}

TEST_F(SessionCommandsTest, AStartWithoutAConfigurationRunsTheConfiguration) {
  // Asked for with -r, the configuration runs from the script and stores what it was given.
  // Without a stored one it is a first configuration: display, pointing device, one output
  // configuration, the login name and locking, then the menu, left and kept.
  auto r = runIn(std::string("1\n1\n1\nplot\n\n") + testing::kKeptPlotParameters + "\n\n0\n\nQUIT\n", {"-r"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "No device configuration was found in " + tempPath("config/tracery.cfg"))) << r.out;
  EXPECT_TRUE(has(r.out, "The device configuration runs now.")) << r.out;
  EXPECT_TRUE(has(r.out, "Drivers of the display:")) << r.out;
  EXPECT_TRUE(has(r.out, "Configuration menu")) << r.out;
  EXPECT_TRUE(has(r.out, "Command: QUIT")) << r.out;
  EXPECT_TRUE(exists(tempPath("config/tracery.cfg")));
  // Stored now: the next start finds it and asks nothing.
  auto next = runIn("QUIT\n");
  EXPECT_FALSE(has(next.out, "No device configuration")) << next.out;
  EXPECT_FALSE(has(next.out, "Drivers of the display:")) << next.out;
  EXPECT_FALSE(has(next.out, "Configuration menu")) << next.out;
}

TEST_F(SessionCommandsTest, AScriptStartWithoutAConfigurationKeepsTheDefaults) {
  // Lines of a script are the drawing's, not answers to the configuration.
  auto r = runIn("QUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "No device configuration was found")) << r.out;
  EXPECT_TRUE(has(r.out, "The device configuration is not run from a script")) << r.out;
  EXPECT_FALSE(has(r.out, "Drivers of the display:")) << r.out;
  EXPECT_FALSE(has(r.out, "Configuration menu")) << r.out;
  EXPECT_TRUE(has(r.out, "Command: QUIT")) << r.out;
}

TEST_F(SessionCommandsTest, AStartWithoutATerminalOrConfigurationKeepsTheDefaultsAndGoesOn) {
  // Started from a desktop launcher (/dev/null on standard input) nobody could answer the
  // configuration's questions before the window opens: the defaults are kept.
  testing::ProgramSession session;
  ASSERT_TRUE(session.start({TRACERY_PROGRAM, "--raster"}, testing::SessionInput::Nothing, "",
                            {"TRACERY_CONFIG_DIR=" + tempPath("config")}, tempPath("session.out")));
  EXPECT_EQ(session.waitForExit(20000), 0) << session.output();
  EXPECT_TRUE(has(session.output(), "The device configuration is not run from a script or without a terminal"))
      << session.output();
  EXPECT_FALSE(has(session.output(), "Drivers of the display:")) << session.output();
  EXPECT_TRUE(has(session.output(), "Command: ")) << session.output();
}

TEST_F(SessionCommandsTest, ATerminalStartWithoutAConfigurationRunsTheConfiguration) {
  auto r = run_on_terminal({TRACERY_PROGRAM, "--raster"}, "1\r1\r1\rplot\r\r" + std::string(7, '\r') + "\r\r0\r\rQUIT\r",
                           {"TRACERY_CONFIG_DIR=" + tempPath("config"), "TERM=dumb"}, tempDir());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(has(r.out, "The device configuration runs now.")) << r.out;
  EXPECT_TRUE(has(r.out, "Drivers of the display:")) << r.out;
  EXPECT_TRUE(has(r.out, "The configuration is complete.")) << r.out;
  EXPECT_TRUE(exists(tempPath("config/tracery.cfg")));
}

}  // namespace
}  // namespace tracery::testing
