#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/run_program.h"
#include "support/session_lock.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::TraceryTest;

using testing::OtherSessionLock;

// Runs of the program on the files of one test folder, which is also the configuration and
// temporary directory (automatic saves go there). The entity listing, written after every line
// drawn, tells what a drawing holds when it is opened again.
class WrittenFilesRun : public TraceryTest {
 protected:
  testing::ProgramResult run(const std::vector<std::string>& args, const std::string& script,
                             const std::string& working_directory = "",
                             const std::vector<std::string>& before_program = {}) {
    std::vector<std::string> argv = before_program;
    argv.push_back(TRACERY_PROGRAM);
    argv.push_back("--raster");
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, script, {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_ENTITY_LISTING=" + listing()},
                       working_directory);
  }
  std::string listing() { return tempDir() + "/entities.txt"; }
  // The lines a drawing holds: opened in a run that draws one more line (the listing's last).
  std::vector<std::string> linesOf(const std::string& path) {
    std::remove(listing().c_str());
    auto r = run({path}, "LINE\n9,9\n10,10\n\nQUIT\nN\n");
    EXPECT_TRUE(has(r.out, "Opened " + path)) << r.out;
    std::ifstream in(listing());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (!lines.empty()) lines.pop_back();
    return lines;
  }
  // A drawing saved by the program (made anew) with one line from (x,0) to (x,5).
  std::string savedDrawing(const std::string& name, int x) {
    const std::string path = tempDir() + "/" + name;
    ::unlink(path.c_str());
    auto r = run({path}, line(x) + "SAVE\nQUIT\n");
    EXPECT_TRUE(has(r.out, "Saved " + path)) << r.out;
    return path;
  }
  static std::string line(int x) { return "LINE\n" + std::to_string(x) + ",0\n" + std::to_string(x) + ",5\n\n"; }
  static std::string listed(int x) { return "1 " + std::to_string(x) + ",0,0 " + std::to_string(x) + ",5,0"; }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
  static bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(directory.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
      ::closedir(d);
    }
    return names;
  }
  static bool anyEndsWith(const std::set<std::string>& names, const std::string& ending) {
    for (const std::string& n : names)
      if (n.size() >= ending.size() && n.compare(n.size() - ending.size(), ending.size(), ending) == 0) return true;
    return false;
  }
};

// The commands that write a file the user names, each with the script that gives it the name and
// the answer to the replace question (an empty answer: none is asked), and what it says once the
// file is written.
struct Writer {
  const char* command;
  std::string (*script)(const std::string& target, const std::string& answer);
  const char* written;  // followed by the file's name
};

const Writer kWriters[] = {
    {"EXPORT",
     [](const std::string& t, const std::string& a) {
       return "EXPORT\n" + t + "\n" + (a.empty() ? "" : a + "\n" + (a == "Y" ? "\n" : ""));
     },
     "The interchange file "},
    {"EXPORTEPS",
     [](const std::string& t, const std::string& a) {
       return "EXPORTEPS\n" + t + "\n" + (a.empty() ? "" : a + "\n" + (a == "Y" ? "E\n\n\n1=20\n\n" : ""));
     },
     "The page was written to "},
    {"PLOT", [](const std::string& t, const std::string& a) { return "PLOT\nE\nN\n" + t + "\n" + (a.empty() ? "" : a + "\n"); },
     "The plot was written to "},
};

// Every writer keeps off the drawing being edited (by its name or another spelling of it) and
// a drawing another session holds, says why and leaves the file as it was; an existing file is
// replaced only when the user says yes, and a no keeps it.
TEST_F(WrittenFilesRun, WritersRefuseTheOpenDrawingAndALockedOneAndAskBeforeReplacingAFile) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.command);
    const std::string plan = savedDrawing("plan.trd", 1);
    const std::string shared = savedDrawing("shared.trd", 2);
    const std::string old = tempDir() + "/old.out";
    std::ofstream(old) << "keep me";
    struct Case {
      std::string what;
      std::string target;
      std::string answer;
      std::string said;  // followed by nothing when empty: the file is written
      bool changed;
    } cases[] = {
        {"the open drawing", plan, "", plan + " is the file of the drawing being edited", false},
        {"the open drawing by another spelling", tempDir() + "/./plan.trd", "",
         tempDir() + "/./plan.trd is the file of the drawing being edited", false},
        {"a drawing another session holds", shared, "", shared + " is a drawing another session is using", false},
        {"an existing file, kept", old, "N", "", false},
        {"an existing file, replaced", old, "Y", "", true},
    };
    OtherSessionLock other(tempDir() + "/shared.lck");
    ASSERT_TRUE(other.held());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string before = contents(c.target);
      auto r = run({plan}, line(7) + w.script(c.target, c.answer) + "QUIT\nN\n");
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(has(r.out, c.target + " exists"), !c.answer.empty()) << r.out;
      if (!c.said.empty()) {
        EXPECT_TRUE(has(r.out, c.said)) << r.out;
      }
      EXPECT_EQ(has(r.out, w.written + c.target), c.changed) << r.out;
      EXPECT_EQ(contents(c.target) != before, c.changed) << r.out;
      // The drawing kept its changes: the quit question came.
      EXPECT_TRUE(has(r.out, "Save the changes to " + plan)) << r.out;
    }
    EXPECT_EQ(linesOf(plan), std::vector<std::string>{listed(1)});
    EXPECT_FALSE(anyEndsWith(namesIn(tempDir()), ".saving"));
  }
}

// A write past the file-size limit fails as a write: the save (or export) says why and the
// file on disk stays; at the end of input the changes go to the automatic-save file when it
// fits; nothing is left beside the files, and the lock goes with the session.
TEST_F(WrittenFilesRun, AWritePastTheFileSizeLimitFailsAsASaveFailsAndTheSessionEndsInOrder) {
  std::string many;
  for (int i = 0; i < 200; ++i) many += line(i + 10);
  struct Case {
    std::string what;
    std::string script;
    std::vector<std::string> said;
    bool autosaved;  // the automatic save fits under the limit
  } cases[] = {
      {"a save", line(3) + many + "SAVE\n",
       {"Writing the drawing failed: File too large.", "the file on disk is unchanged",
        "they could not be written to "},
       false},
      {"an export", line(3) + "EXPORT\n" + tempDir() + "/big.ixf\n\n",
       {"The interchange file " + tempDir() + "/big.ixf could not be written", "they were written to "},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string plan = savedDrawing("plan.trd", 1);
    const std::string before = contents(plan);
    ASSERT_LT(before.size(), 6000u);
    auto r = run({plan}, c.script, "", {"prlimit", "--fsize=6000"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    for (const std::string& s : c.said) EXPECT_TRUE(has(r.out, s)) << s << "\n" << r.out;
    EXPECT_EQ(contents(plan), before);
    const std::set<std::string> names = namesIn(tempDir());
    EXPECT_FALSE(anyEndsWith(names, ".saving")) << r.out;
    EXPECT_FALSE(exists(tempDir() + "/plan.lck"));
    EXPECT_FALSE(exists(tempDir() + "/big.ixf"));
    const std::string autosave = tempDir() + "/plan.autosave.trd";
    EXPECT_EQ(exists(autosave), c.autosaved) << r.out;
    if (c.autosaved) {
      EXPECT_TRUE(has(r.out, "they were written to " + autosave + ".")) << r.out;
      EXPECT_EQ(linesOf(autosave), (std::vector<std::string>{listed(1), listed(3)}));
      ::unlink(autosave.c_str());
    }
  }
}

// What saves that were cut off left beside a drawing (its new files not yet renamed) goes once
// the session holds the drawing's lock: when it is opened, and at a save under its name. A link
// of such a name, and the new files of another drawing, stay.
TEST_F(WrittenFilesRun, InterruptedSavesLeftoversGoAtOpenAndAtTheNextSave) {
  struct Case {
    std::string what;
    bool open_it;  // opened at start-up, else saved under its name from an unnamed drawing
  } cases[] = {{"at open", true}, {"at a save under its name", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string plan = tempDir() + "/plan.trd";
    if (c.open_it) savedDrawing("plan.trd", 1);
    else ::unlink(plan.c_str());
    for (const char* n : {"0", "7"}) std::ofstream(plan + "." + n + ".saving") << "cut off";
    ASSERT_EQ(::symlink((tempDir() + "/elsewhere").c_str(), (plan + ".3.saving").c_str()), 0);
    std::ofstream(tempDir() + "/other.trd.0.saving") << "another drawing's";
    auto r = c.open_it ? run({plan}, "QUIT\n") : run({}, line(4) + "SAVEAS\n" + plan + "\nQUIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Files left beside " + plan + " by an interrupted save were removed.")) << r.out;
    EXPECT_FALSE(exists(plan + ".0.saving"));
    EXPECT_FALSE(exists(plan + ".7.saving"));
    EXPECT_TRUE(exists(plan + ".3.saving"));
    EXPECT_TRUE(exists(tempDir() + "/other.trd.0.saving"));
    EXPECT_EQ(linesOf(plan), std::vector<std::string>{listed(c.open_it ? 1 : 4)});
    ::unlink((plan + ".3.saving").c_str());
    ::unlink((tempDir() + "/other.trd.0.saving").c_str());
  }
}

// Two sessions whose drawings have the same base name (two unnamed drawings, or two plan.trd
// in different folders) write different automatic-save files, each named in full; each holds
// its own session's lines.
TEST_F(WrittenFilesRun, AutomaticSavesOfTwoDrawingsOfOneNameNeverMeet) {
  const std::string first = tempDir() + "/first", second = tempDir() + "/second";
  ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
  struct Case {
    std::string what;
    std::vector<std::string> first_args, second_args;
  } cases[] = {
      {"unnamed drawings", {}, {}},
      {"plan.trd in two folders", {first + "/plan.trd"}, {second + "/plan.trd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> written;
    int x = 20;
    for (const auto& [args, folder] : {std::pair{c.first_args, first}, std::pair{c.second_args, second}}) {
      auto r = run(args, line(x++), folder);
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      const std::string said = "they were written to ";
      const size_t at = r.out.find(said);
      ASSERT_NE(at, std::string::npos) << r.out;
      const std::string rest = r.out.substr(at + said.size());
      std::string path = rest.substr(0, rest.find('\n'));
      if (!path.empty() && path.back() == '.') path.pop_back();
      EXPECT_EQ(path.substr(0, tempDir().size() + 1), tempDir() + "/") << path;
      written.push_back(path);
    }
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[0], written[1]);
    EXPECT_EQ(linesOf(written[0]), std::vector<std::string>{listed(20)});
    EXPECT_EQ(linesOf(written[1]), std::vector<std::string>{listed(21)});
    for (const std::string& p : written) ::unlink(p.c_str());
  }
}

// Names a save or a start cannot use are refused with their own reason, and nothing is written
// under them: a name that ends in a directory separator, a full name past 260 characters, a
// drawing name that is a directory.
TEST_F(WrittenFilesRun, UnusableDrawingNamesAreRefusedWithTheirOwnReason) {
  const std::string folder = tempDir() + "/dir";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((tempDir() + "/dird.trd").c_str(), 0700), 0);
  // A working directory whose full name leaves no room for a drawing's name within 260.
  std::string deep = tempDir();
  while (deep.size() < 250) {
    deep += "/" + std::string(40, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  const std::string long_name = deep + "/plan";
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string script;
    std::string said;
    std::string not_made;
  } cases[] = {
      {"SAVEAS into a directory", {}, line(1) + "SAVEAS\n" + folder + "/\nQUIT\nN\n",
       folder + "/ is a directory, not a drawing file.", folder + "/.trd"},
      {"SAVEAS to a full name past 260 characters", {}, line(1) + "SAVEAS\nplan\nQUIT\nN\n",
       "plan is too long for a drawing file", long_name + ".trd"},
      {"a start-up name that is a directory", {tempDir() + "/dird"}, "QUIT\n",
       tempDir() + "/dird.trd is a directory, not a drawing file.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = run(c.args, c.script, deep);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.said)) << r.out;
    EXPECT_FALSE(has(r.out, "its directory does not exist")) << r.out;
    if (!c.not_made.empty()) {
      EXPECT_FALSE(exists(c.not_made));
    }
  }
  // A name that fits is saved.
  auto r = run({}, line(1) + "SAVEAS\n" + folder + "/plan\nQUIT\n");
  EXPECT_TRUE(has(r.out, "Saved " + folder + "/plan.trd.")) << r.out;
}

}  // namespace
}  // namespace tracery
