#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/drawing_file_check.h"
#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// The bytes two savings of one drawing may differ by: their times.
constexpr long long kTimesSlack = 16;

using testing::run_program;
using testing::TraceryTest;

class DrawingSessionProgramTest : public TraceryTest {
 protected:
  void TearDown() override {
    release_drawing_lock();
    TraceryTest::TearDown();
  }
  testing::ProgramResult run(std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), TRACERY_PROGRAM);
    return run_program(args, input, {"TRACERY_CONFIG_DIR=" + tempDir()});
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static long long size_of(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  }
  // A drawing of the object-map format with lines in it, saved by the program.
  std::string savedDrawing(const std::string& name, int lines) {
    std::string path = tempPath(name);
    std::string script;
    for (int i = 0; i < lines; ++i) script += "LINE\n" + std::to_string(i) + ",0\n" + std::to_string(i) + ",5\n\n";
    auto r = run({path}, script + "SAVE\nQUIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Saved " + path + ".trd")) << r.out;
    return path + ".trd";
  }
};

TEST_F(DrawingSessionProgramTest, DamagedOrUnusableDrawingNamesAreReportedAndTheProgramGoesOnAtItsPrompt) {
  const std::string drawing = contents(savedDrawing("whole", 3));
  ASSERT_GT(drawing.size(), 200u);
  std::string directory = tempPath("folder.trd");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  struct Case {
    std::string path;
    std::string message;
    std::string startup_message;  // when it differs
  } cases[] = {
      {writeTempFile("notes.trd", "this is a shopping list\n"), " cannot be read as a drawing.", ""},
      {directory, " is a directory, not a drawing file.",
       " cannot be used as a drawing name; a new unnamed drawing is started."},
      {writeTempFile("empty.trd", ""), " is empty: it holds no drawing.", ""},
      {writeTempFile("cut.trd", drawing.substr(0, drawing.size() / 2)), " is damaged or cut short; it cannot be opened.", ""},
      {writeTempFile("stub.trd", drawing.substr(0, 8)), " cannot be read: its first record is damaged.", ""},
      {writeTempFile("future.trd", "TR1099" + std::string(400, '\0')), " was written by a newer version", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Named at start-up: the message, then a new unnamed drawing at the prompt.
    auto r = run({c.path}, "QUIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.path + (c.startup_message.empty() ? c.message : c.startup_message))) << r.out;
    EXPECT_TRUE(has(r.out, "Command: QUIT")) << r.out;
    EXPECT_EQ(r.err, "");
    // Asked for by OPEN in a script: the message, and the script stops there (its next lines
    // are no drawing names); the name is asked again from the input that follows, and an empty
    // answer keeps the drawing that was open.
    const std::string script = writeTempFile("open.scr", "OPEN\n" + c.path + "\n");
    auto o = run({".", script}, "\nLINE\n0,0\n1,1\n\nQUIT\nN\n");
    EXPECT_EQ(o.exit_code, 1) << o.out << o.err;
    EXPECT_TRUE(has(o.out, c.path + c.message)) << o.out;
    EXPECT_TRUE(has(o.out, "The script stops here, at line 2 of " + script)) << o.out;
    EXPECT_TRUE(has(o.out, "Save the changes to the unnamed drawing?")) << o.out;
  }
}

TEST_F(DrawingSessionProgramTest, UnreadableDrawingIsReported) {
  std::string path = writeTempFile("locked-away.trd", "TR1020");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "file permissions do not bind this user";
  auto r = run({path}, "QUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(has(r.out, path + " cannot be opened for reading.")) << r.out;
}

TEST_F(DrawingSessionProgramTest, PrototypeStartsTheNewDrawingAndAMissingNameStartsANewOne) {
  const std::string prototype = savedDrawing("proto", 20);
  std::string from_prototype = tempPath("fromproto");
  // The prototype is named without its extension (a '.' in the prototype part means none).
  auto r = run({from_prototype + "=" + tempPath("proto")}, "SAVE\nQUIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Saved " + from_prototype + ".trd")) << r.out;
  std::string plain = tempPath("plain");
  auto p = run({plain}, "SAVE\nQUIT\n");
  EXPECT_EQ(p.exit_code, 0) << p.out << p.err;
  EXPECT_TRUE(has(p.out, "Saved " + plain + ".trd")) << p.out;
  // The twenty lines of the prototype came along.
  EXPECT_GT(size_of(from_prototype + ".trd"), size_of(plain + ".trd") + 20 * 40);
  // The same drawing to within its times (dates and editing times are filed in compact forms
  // whose lengths vary a few bytes from session to session).
  const auto same_drawing_size = [&](const std::string& a, const std::string& b) {
    return std::abs(static_cast<long long>(size_of(a)) - static_cast<long long>(size_of(b))) <= kTimesSlack;
  };
  EXPECT_TRUE(same_drawing_size(from_prototype + ".trd", prototype));

  // The profile's prototype starts the new unnamed drawing of a start without a drawing name.
  writeTempFile("tracery.ini", "[tracery]\nversion=1\nprototype=" + tempPath("proto") + "\n");
  std::string copy = tempPath("copy");
  auto u = run({}, "SAVE\n" + copy + "\nQUIT\n");
  EXPECT_EQ(u.exit_code, 0) << u.out << u.err;
  EXPECT_TRUE(same_drawing_size(copy + ".trd", prototype)) << u.out;
  writeTempFile("tracery.ini", "[tracery]\nversion=1\nprototype=\n");

  // NEW with an equals sign: a prototype that cannot be found makes no drawing (and stops the
  // script that named it); nothing after the sign means none.
  std::string other = tempPath("other");
  const std::string script = writeTempFile("new.scr", "NEW\n" + other + "=" + tempPath("nosuch") + "\n");
  auto n = run({".", script}, "\nNEW\n" + other + "=\nSAVE\nQUIT\n");
  EXPECT_EQ(n.exit_code, 1) << n.out << n.err;
  EXPECT_TRUE(has(n.out, "The script stops here, at line 2 of " + script)) << n.out;
  EXPECT_TRUE(has(n.out, "The prototype drawing " + tempPath("nosuch") + " cannot be found")) << n.out;
  EXPECT_TRUE(has(n.out, "Saved " + other + ".trd")) << n.out;
  EXPECT_TRUE(same_drawing_size(other + ".trd", plain + ".trd"));
}

TEST_F(DrawingSessionProgramTest, NewOpenAndQuitAskTheSaveQuestionOnlyForAModifiedDrawing) {
  const std::string drawing = savedDrawing("existing", 1);
  const std::string line = "LINE\n0,0\n3,4\n\n";
  const std::string question = "Save the changes to";
  struct Case {
    std::string what;
    std::string script;
    bool asked;
    std::string after;  // printed once the command went on
  } cases[] = {
      {"unmodified NEW", "NEW\n" + tempPath("n1") + "\nQUIT\n", false, "Command: QUIT"},
      {"modified NEW", line + "NEW\nN\n" + tempPath("n2") + "\nQUIT\n", true, "Name of the new drawing: "},
      {"unmodified OPEN", "OPEN\n" + drawing + "\nQUIT\n", false, "Opened " + drawing + "."},
      {"modified OPEN", line + "OPEN\nN\n" + drawing + "\nQUIT\n", true, "Opened " + drawing + "."},
      {"unmodified QUIT", "QUIT\n", false, "Tracery ended."},
      {"modified QUIT", line + "QUIT\nN\n", true, "Tracery ended."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = run({}, c.script);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Asked once at most: the drawing opened or made afterwards has no changes of its own.
    size_t asked = 0;
    for (size_t at = r.out.find(question); at != std::string::npos; at = r.out.find(question, at + 1)) ++asked;
    EXPECT_EQ(asked, c.asked ? 1u : 0u) << r.out;
    EXPECT_TRUE(has(r.out, c.after)) << r.out;
  }
}

TEST_F(DrawingSessionProgramTest, DrawingLockedByAnotherSessionOpensReadOnlyOrNotAtAll) {
  const std::string drawing = savedDrawing("shared", 1);
  // This test process holds the drawing's lock, as another session would.
  ASSERT_EQ(take_drawing_lock(drawing.c_str()), 0);
  auto yes = run({}, "OPEN\n" + drawing + "\nY\nSAVE\nQUIT\n");
  EXPECT_EQ(yes.exit_code, 0) << yes.out << yes.err;
  EXPECT_TRUE(has(yes.out, drawing + " is in use by another session. Open it read-only?")) << yes.out;
  EXPECT_TRUE(has(yes.out, "Opened " + drawing + " read-only.")) << yes.out;
  EXPECT_TRUE(has(yes.out, "was opened read-only; save it under another name")) << yes.out;

  auto no = run({}, "OPEN\n" + drawing + "\nN\n\nQUIT\n");
  EXPECT_EQ(no.exit_code, 0) << no.out << no.err;
  EXPECT_FALSE(has(no.out, "Opened " + drawing)) << no.out;

  auto fresh = run({}, "NEW\n" + drawing + "\n\nQUIT\n");
  EXPECT_TRUE(has(fresh.out, drawing + " is in use by another session; no new drawing is made under its name."))
      << fresh.out;

  // Once the lock is let go the drawing opens for writing, and its session holds the lock while
  // it runs: the lock file is gone after it.
  release_drawing_lock();
  auto free_open = run({drawing}, "SAVE\nQUIT\n");
  EXPECT_TRUE(has(free_open.out, "Opened " + drawing + ".")) << free_open.out;
  EXPECT_TRUE(has(free_open.out, "Saved " + drawing)) << free_open.out;
  char lock[512];
  lock_file_path(drawing.c_str(), lock, sizeof lock);
  EXPECT_EQ(size_of(lock), -1);
}

}  // namespace
}  // namespace tracery
