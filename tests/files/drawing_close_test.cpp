/*
 * Checks what happens to the open drawing when a session quits, closes or ends with the program,
 * including its backup, its lock and a running script. The tests work on the global current
 * database, which the fixture leaves open at the start, and judge a close by whether that pointer
 * is null afterwards. Questions are answered from g_answers in order, and messages are looked up
 * with printed(). A successful quit leaves no drawing, so loops that close one begin a new session
 * before their next case.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/drawing_file_check.h"
#include "core/line_reader.h"
#include "core/script_input.h"
#include "files/drawing_close.h"
#include "files/files_fixture.h"
#include "foundation/coordinate_system.h"
#include "model/objects/current_database.h"
#include "platform/path_services.h"

namespace tracery {
namespace {

using testing::FilesTest;
using testing::g_files_printed;
using testing::g_answers;
using testing::next_answer;

class DrawingCloseTest : public FilesTest {
 protected:
  static bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
  }
  // A file that cannot be opened reads as an empty string, so the tests compare against non-empty
  // texts to prove that the file is there as well.
  static std::string contents(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(DrawingCloseTest, QuitOfAnUnmodifiedDrawingEndsTheSessionWithoutAQuestion) {
  ASSERT_NE(g_current_database, nullptr);
  EXPECT_EQ(quit_current_drawing(1), 0);
  EXPECT_EQ(g_current_database, nullptr);
  EXPECT_FALSE(printed("Save the changes"));
  EXPECT_TRUE(printed("The drawing is closed without further changes."));
  EXPECT_STREQ(g_session_reason, kQuitModeText);
}

TEST_F(DrawingCloseTest, QuitOfAModifiedDrawingGoesThroughTheSaveRequest) {
  const std::string saved = tempPath("kept");
  // Flag 1 asks whether to save first, while flag 0 goes straight to the save and its file name.
  // That is why "saved when asked" queues two answers, Y and the name, and "end saves first" only
  // the name. Running out of answers counts as a cancel and gives -1. The name is given without an
  // extension, and the file appears with ".trd" added.
  struct Case {
    const char* what;
    int flag;
    std::vector<std::string> answers;
    int result;
    bool file_written;
  } cases[] = {
      {"cancelled question", 1, {}, -1, false},
      {"discarded", 1, {"N"}, 0, false},
      {"saved when asked", 1, {"Y", saved}, 0, true},
      {"end saves first", 0, {saved}, 0, true},
      {"save cannot be written", 0, {tempPath("no/such/dir/x")}, -1, false},
      {"save name not given", 0, {}, -1, false},
  };
  // The references' housekeeping runs on the drawing still open, once the quit goes through.
  static int housekeeping = 0;
  // The hook below captures nothing, so whatever it records has to live in static variables, which
  // are set back before each case.
  static bool database_open = false;
  g_references_discarded_at_close = [] {
    ++housekeeping;
    database_open = g_current_database != nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file of an earlier case would make file_written true for a case that wrote nothing.
    std::remove((saved + ".trd").c_str());
    if (!g_current_database) {
      ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
    }
    reset_script_input_state();
    set_terminal_line_source(next_answer);
    g_answers = c.answers;
    // A newly begun drawing has no changes, and an unmodified one would quit without reaching the
    // question.
    mark_drawing_modified(1);
    housekeeping = 0;
    database_open = false;
    EXPECT_EQ(quit_current_drawing(c.flag), c.result);
    // Exactly one call on success, and none when the quit is refused: discarding references for a
    // session that goes on would damage it.
    EXPECT_EQ(housekeeping, c.result == 0 ? 1 : 0);
    EXPECT_EQ(database_open, c.result == 0);
    EXPECT_EQ(exists(saved + ".trd"), c.file_written);
    // A refused or failed save keeps the session as it was.
    EXPECT_EQ(g_current_database != nullptr, c.result != 0);
    if (c.result != 0) {
      EXPECT_NE(g_drawing_modified, 0u);
    }
  }
  // A save that fails as it writes: the file is not made and the session stays.
  if (!g_current_database) {
    ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
  }
  std::remove((saved + ".trd").c_str());
  reset_script_input_state();
  set_terminal_line_source(next_answer);
  g_answers = {saved};
  mark_drawing_modified(1);
  // The file name is valid here, so the failure comes from the write itself, unlike the missing
  // directory in the table. The fault is cleared right after the quit to keep it away from later
  // file calls.
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  EXPECT_EQ(quit_current_drawing(0), -1);
  set_file_call_fault(kFileCallWrite, 0, 0);
  EXPECT_TRUE(printed("could not be saved")) << g_files_printed;
  EXPECT_FALSE(exists(saved + ".trd"));
  EXPECT_NE(g_current_database, nullptr);
  takeReports();
}

TEST_F(DrawingCloseTest, CloseLeavesTheWorldSystemAndTiledModeAndFlagZeroKeepsTheLock) {
  // Every value set here differs from what a close must leave behind, so the checks below cannot
  // pass by chance.
  g_model_coordsys.origin = Point3{5, 6, 7};
  g_sheet_coordsys.name_index = 3;
  g_current_coordsys = &g_sheet_coordsys;
  g_tiled_mode = 0;
  const std::string drawing = tempPath("held.trd");
  ASSERT_EQ(take_drawing_lock(drawing.c_str()), 0);
  close_current_drawing(0);
  EXPECT_EQ(g_current_database, nullptr);
  EXPECT_EQ(g_current_coordsys, &g_model_coordsys);
  EXPECT_EQ(g_model_coordsys.origin.x, 0.0);
  EXPECT_EQ(g_sheet_coordsys.name_index, -1);
  EXPECT_EQ(g_tiled_mode, 1);
  EXPECT_STREQ(g_session_reason, kCloseModeText);
  ASSERT_NE(held_drawing_lock(), nullptr) << "flag 0 leaves the lock";
  // The close with flag 1 needs a drawing of its own to close, since the first close left none.
  ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
  close_current_drawing(1);
  EXPECT_EQ(held_drawing_lock(), nullptr);
}

TEST_F(DrawingCloseTest, OldBackupMovesToTheFirstFreeRotationName) {
  const std::string backup = tempPath("plan.bak");
  // "k1".."k9" are taken: the backup becomes "ka".
  for (char c = '1'; c <= '9'; ++c) writeTempFile(std::string("plan.bk") + c, "older");
  writeTempFile("plan.bak", "newest backup");
  // The second argument chooses between keeping the old backup under a rotation name (1) and
  // deleting it (0). The result is 1 when a backup was dealt with either way, and 0 when there was
  // none.
  EXPECT_EQ(move_aside_old_backup(backup.c_str(), 1), 1);
  EXPECT_FALSE(exists(backup));
  EXPECT_EQ(contents(tempPath("plan.bka")), "newest backup");
  EXPECT_EQ(contents(tempPath("plan.bk9")), "older") << "a taken name is never replaced";
  EXPECT_TRUE(printed("The older backup was kept as " + tempPath("plan.bka") + "."));

  // Nothing to move: nothing happens. Keep 0 removes the file.
  EXPECT_EQ(move_aside_old_backup(backup.c_str(), 1), 0);
  writeTempFile("plan.bak", "x");
  EXPECT_EQ(move_aside_old_backup(backup.c_str(), 0), 1);
  EXPECT_FALSE(exists(backup));

  // The second-to-last character steps on after "z".
  for (const char* c = "123456789abcdefghijklmnopqrstuvwxyz"; *c; ++c) writeTempFile(std::string("two.bk") + *c, "");
  // All 35 last characters, 1 to 9 and a to z, are taken for "bk", so k steps on to l and the last
  // character starts again at 1, giving "bl1".
  writeTempFile("two.bak", "two");
  EXPECT_EQ(move_aside_old_backup(tempPath("two.bak").c_str(), 1), 1);
  EXPECT_EQ(contents(tempPath("two.bl1")), "two");
}

TEST_F(DrawingCloseTest, ExitSavesOrDiscardsByThePolicyAndKeepsTheOldDrawingAsBackup) {
  const std::string drawing = tempPath("exit.trd");
  writeTempFile("exit.trd", "the drawing before");
  set_drawing_name(drawing.c_str());
  struct Case {
    uint16_t policy;
    // With both policy bits set the drawing is saved: the save bit wins over the discard bit.
    bool saved;
  } cases[] = {{kExitSaveUnasked, true}, {kExitDiscardUnasked, false}, {kExitSaveUnasked | kExitDiscardUnasked, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    // A saving case replaces this file and makes a backup, so both are put back to their starting
    // state for the next one.
    writeTempFile("exit.trd", "the drawing before");
    std::remove(tempPath("exit.bak").c_str());
    if (!g_current_database) {
      ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
      set_drawing_name(drawing.c_str());
    }
    g_exit_save_policy = c.policy;
    mark_drawing_modified(1);
    close_at_exit();
    EXPECT_EQ(g_current_database, nullptr);
    // The text written above is no drawing, so finding the object-map format here proves that the
    // exit save replaced the file.
    EXPECT_EQ(probe_drawing_file(drawing.c_str()) == kDrawingObjectMap, c.saved);
    EXPECT_EQ(exists(tempPath("exit.bak")), c.saved);
    if (c.saved) {
      EXPECT_EQ(contents(tempPath("exit.bak")), "the drawing before");
    }
    EXPECT_FALSE(exists(tempPath("exit.twk")));
  }
  char question[256];
  EXPECT_EQ(std::string(build_save_question(question, sizeof question)),
            "Tracery: the drawing has unsaved changes. Save them before the program ends?");
}

TEST_F(DrawingCloseTest, ExitSaveThatCannotBeWrittenLeavesTheDrawingAsItWas) {
  const std::string drawing = tempPath("locked/exit.trd");
  set_drawing_name(drawing.c_str());  // its directory does not exist
  mark_drawing_modified(1);
  EXPECT_EQ(save_at_exit(1), -1);
  EXPECT_TRUE(printed("The drawing could not be written at exit; the file on disk is unchanged."));
  EXPECT_NE(g_current_database, nullptr);
  takeReports();
}

TEST_F(DrawingCloseTest, SuspendedScriptIsStoppedAtCloseAndARunningOneGoesOn) {
  const std::string path = writeTempFile("s.scr", "ZOOM\n");
  Stream* stream = stream_open(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  start_script(stream, path.c_str());
  settle_script_at_close();
  EXPECT_NE(g_script_stream, nullptr) << "a running script reads on in the next session";
  control_script(kScriptSuspend);
  // The same call as before; the suspension alone makes the difference between keeping the script
  // and stopping it.
  settle_script_at_close();
  EXPECT_EQ(g_script_stream, nullptr);
}

}  // namespace
}  // namespace tracery
