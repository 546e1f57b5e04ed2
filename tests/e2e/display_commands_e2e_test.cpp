// The display commands through the built program: the dumps of the display files and of the
// spatial index, the rebuild and redisplay of the views, and the viewport's curve resolution
// with its undo.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

class DisplayCommandsRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    png_ = tempPath("screen.png");
    std::remove(png_.c_str());
    return run_program({TRACERY_PROGRAM, "--raster"}, script + "QUIT\nN\n",
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_SIZE=240x120", "TRACERY_SCREEN_PNG=" + png_,
                        "TRACERY_ENTITY_LISTING=" + tempPath("listing.txt")});
  }
  // The script of a dump into the file of that name.
  std::string dump(const std::string& name) { return "DUMPDISPLAY\n" + tempPath(name) + "\n"; }
  std::string read(const std::string& name) {
    std::ifstream in(tempPath(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int litPixels() {
    testing::ScreenImage image;
    EXPECT_TRUE(testing::read_png(png_, &image));
    return image.litCount();
  }
  std::string png_;
};

const char* kLineAndCircle = "LINE\n1,1\n5,3\n\nCIRCLE\n6,4\n2\n";

// The records listed under an entity of the type in a dump: each line up to the next entity.
std::vector<std::string> records_of(const std::string& dump, const std::string& type) {
  std::vector<std::string> lines;
  std::istringstream in(dump);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("Entity ", 0) == 0) {
      inside = line.size() > type.size() && line.compare(line.size() - type.size(), type.size(), type) == 0;
      continue;
    }
    if (inside && line.rfind(" View ", 0) != 0) lines.push_back(line);
  }
  return lines;
}

int count_starting(const std::vector<std::string>& lines, const std::string& word) {
  int n = 0;
  for (const std::string& l : lines) n += l.rfind(word, 0) == 0;
  return n;
}

// The bytes of records of view 1 that the dump's header gives.
int record_bytes(const std::string& dump) {
  const size_t at = dump.find("\nView 1: ");
  int bytes = -1;
  if (at == std::string::npos || std::sscanf(dump.c_str() + at, "\nView 1: %d bytes of records", &bytes) != 1) return -1;
  return bytes;
}

// The entities that the node lines of a report say their nodes hold, and the number of nodes.
int entities_in_node_lines(const std::string& out, int* nodes) {
  int held = 0;
  *nodes = 0;
  for (size_t at = out.find("\nNode "); at != std::string::npos; at = out.find("\nNode ", at + 1)) {
    const size_t kind = out.find(", kind ", at);
    int k = 0, n = 0;
    if (kind == std::string::npos || std::sscanf(out.c_str() + kind, ", kind %d, %d entities", &k, &n) != 2) continue;
    held += n;
    ++*nodes;
  }
  return held;
}

TEST_F(DisplayCommandsRun, DumpDisplayListsTheRecordsOfALineAndACircle) {
  auto r = run(std::string(kLineAndCircle) + dump("d.txt"));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string text = read("d.txt");
  EXPECT_NE(text.find("Display files of the unnamed drawing: 1 views"), std::string::npos) << text;
  // The line is one vector; the circle a closed run of chords, each starting where the last
  // ended; both end with their end record.
  const auto line = records_of(text, "LINE");
  ASSERT_EQ(line.size(), 2u) << text;
  int x1, y1, x2, y2, last_x = 0, last_y = 0, first_x = 0, first_y = 0;
  char more = 0;
  EXPECT_EQ(std::sscanf(line[0].c_str(), "VECTOR %d %d %d %d%c", &x1, &y1, &x2, &y2, &more), 4) << line[0];
  EXPECT_EQ(line[1], "END");
  const auto circle = records_of(text, "CIRCLE");
  ASSERT_GE(circle.size(), 10u) << text;
  EXPECT_EQ(count_starting(circle, "VECTOR"), static_cast<int>(circle.size()) - 1) << text;
  EXPECT_EQ(circle.back(), "END");
  for (size_t i = 0; i + 1 < circle.size(); ++i) {
    ASSERT_EQ(std::sscanf(circle[i].c_str(), "VECTOR %d %d %d %d", &x1, &y1, &x2, &y2), 4) << circle[i];
    if (i == 0) {
      first_x = x1;
      first_y = y1;
    } else {
      EXPECT_EQ(x1, last_x) << circle[i];
      EXPECT_EQ(y1, last_y) << circle[i];
    }
    last_x = x2;
    last_y = y2;
  }
  EXPECT_EQ(last_x, first_x);
  EXPECT_EQ(last_y, first_y);
  // The line lies left of the circle's centre, rising to the right.
  ASSERT_EQ(std::sscanf(line[0].c_str(), "VECTOR %d %d %d %d", &x1, &y1, &x2, &y2), 4);
  EXPECT_LT(x1, x2);
  EXPECT_LT(y1, y2);
}

TEST_F(DisplayCommandsRun, DumpDisplayAsksAgainForAFileItCannotMakeAndEndsOnAnEmptyAnswer) {
  auto r = run(std::string(kLineAndCircle) + "DUMPDISPLAY\n" + tempDir() + "/no/such/dir/d.txt\n" + tempPath("d.txt") +
               "\nDUMPDISPLAY\n\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Cannot create " + tempDir() + "/no/such/dir/d.txt."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Display dump written to " + tempPath("d.txt")), std::string::npos) << r.out;
  EXPECT_EQ(records_of(read("d.txt"), "LINE").size(), 2u);
  // The second command ended at the empty answer: the prompt came once more, nothing was written.
  EXPECT_EQ(r.out.find("Display dump written", r.out.find("Display dump written") + 1), std::string::npos) << r.out;
}

TEST_F(DisplayCommandsRun, DumpIndexCountsTheDrawnEntitiesInTheirSpace) {
  struct Case {
    const char* drawing;
    const char* model_total;  // the count line of model space
    const char* erased;       // a line that must be there, or null
  } cases[] = {
      {"", "Counted: 3 nodes, 0 entities.", nullptr},
      {kLineAndCircle, ", 2 entities.", nullptr},
      {"LINE\n1,1\n5,3\n\nCIRCLE\n6,4\n2\nERASE\nL\n\n", ", 1 entities.", "Erased entities: 1\n"},
  };
  for (const Case& c : cases) {
    auto r = run(std::string(c.drawing) + "DUMPINDEX\nY\n");
    ASSERT_EQ(r.exit_code, 0) << c.drawing << r.out << r.err;
    const size_t model = r.out.find("Model space\n-----------\n");
    const size_t sheet = r.out.find("Sheet space\n-----------\n");
    ASSERT_NE(model, std::string::npos) << r.out;
    ASSERT_NE(sheet, std::string::npos) << r.out;
    const std::string model_part = r.out.substr(model, sheet - model);
    EXPECT_NE(model_part.find(c.model_total), std::string::npos) << c.drawing << model_part;
    EXPECT_NE(r.out.substr(sheet).find("Counted: 3 nodes, 0 entities."), std::string::npos) << r.out;
    if (c.erased) EXPECT_NE(r.out.find(c.erased), std::string::npos) << r.out;
    else EXPECT_EQ(r.out.find("Erased entities"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("misplaced"), std::string::npos) << r.out;
    // Every node is printed after the yes: the entities the nodes hold add up to the drawing's.
    int nodes = 0;
    const int held = entities_in_node_lines(r.out, &nodes);
    EXPECT_GE(nodes, 15) << r.out;
    const int drawn = c.drawing[0] ? 2 : 0;
    EXPECT_EQ(held, drawn) << r.out;
    EXPECT_EQ(r.err.find("assertion"), std::string::npos) << r.err;
  }
  // Answering no prints no node.
  auto r = run(std::string(kLineAndCircle) + "DUMPINDEX\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Counted:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Node "), std::string::npos) << r.out;
}

TEST_F(DisplayCommandsRun, RebuildEmptiesTheDisplayFileAndDrawsTheDrawingAgain) {
  // Each move of the circle appends its records again; a rebuild leaves the file as the first
  // drawing left it.
  const std::string moves = "MOVE\nL\n\n0,0\n1,0\nMOVE\nL\n\n0,0\n-1,0\n";
  for (const char* rebuild : {"REBUILDVIEW\n", "REBUILDALL\n"}) {
    auto r = run(std::string(kLineAndCircle) + dump("a.txt") + moves + dump("b.txt") + rebuild + dump("c.txt"));
    ASSERT_EQ(r.exit_code, 0) << rebuild << r.out << r.err;
    const int drawn = record_bytes(read("a.txt")), moved = record_bytes(read("b.txt")),
              rebuilt = record_bytes(read("c.txt"));
    ASSERT_GT(drawn, 0) << read("a.txt");
    EXPECT_GT(moved, drawn) << rebuild;
    EXPECT_EQ(rebuilt, drawn) << rebuild;
    EXPECT_EQ(records_of(read("c.txt"), "CIRCLE"), records_of(read("a.txt"), "CIRCLE")) << rebuild;
  }
}

TEST_F(DisplayCommandsRun, RedisplayingTheViewsPutsBackWhatAnErasureWipedOut) {
  // Erasing the upright line blanks its pixels, the crossing with the level line too; the
  // commands that draw the view again put the crossing back.
  const std::string both = "LINE\n1,4\n11,4\n\nLINE\n6,1\n6,8\n\nERASE\nL\n\n";
  auto r = run("LINE\n1,4\n11,4\n\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const int level_line = litPixels();
  ASSERT_GT(level_line, 50);
  r = run(both);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const int wiped = litPixels();
  EXPECT_LT(wiped, level_line);
  for (const char* command : {"REGENSTALE\n", "REDRAW\n", "REBUILDVIEW\n", "REBUILDALL\n"}) {
    r = run(both + command);
    ASSERT_EQ(r.exit_code, 0) << command << r.out << r.err;
    EXPECT_EQ(litPixels(), level_line) << command;
  }
}

TEST_F(DisplayCommandsRun, ViewResolutionSetsTheCurveSegmentsAndItsUndoPutsThemBack) {
  auto chords = [&](const std::string& name) {
    return count_starting(records_of(read(name), "CIRCLE"), "VECTOR");
  };
  auto r = run(std::string(kLineAndCircle) + dump("default.txt") + "VIEWRESOLUTION\n\n10\n" + dump("coarse.txt") +
               "VIEWRESOLUTION\n\n30\n" + dump("middle.txt") + "UNDO\n2\n" + dump("undone.txt") + "UNDO\n3\n" +
               dump("first.txt"));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Curve resolution (1-20000) <100>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Curve resolution (1-20000) <10>"), std::string::npos) << r.out;
  const int standard = chords("default.txt"), coarse = chords("coarse.txt"), middle = chords("middle.txt");
  EXPECT_LT(coarse, middle);
  EXPECT_LT(middle, standard);
  // Each undo of a setting (the dumps count as commands, the undo does not) rebuilds every view
  // with the resolution it had.
  EXPECT_EQ(chords("undone.txt"), coarse) << r.out;
  EXPECT_EQ(chords("first.txt"), standard) << r.out;
}

TEST_F(DisplayCommandsRun, ViewResolutionTakesTheRangeAndKeepsWhatIsNotChanged) {
  struct Case {
    const char* answers;
    int change;  // -1 fewer segments, 0 as before, 1 more
  } cases[] = {
      {"\n1\n", -1},
      {"\n\n", 0},
      {"N\n\n", 0},  // fast zoom off: the view is rebuilt, its curves as before
      // Finer than a pixel: the chords shorten down to the virtual screen's integer unit.
      {"\n20000\n", 1},
  };
  for (const Case& c : cases) {
    auto r = run(std::string(kLineAndCircle) + dump("before.txt") + "VIEWRESOLUTION\n" + c.answers + dump("after.txt"));
    ASSERT_EQ(r.exit_code, 0) << c.answers << r.out << r.err;
    const int before = count_starting(records_of(read("before.txt"), "CIRCLE"), "VECTOR");
    const int after = count_starting(records_of(read("after.txt"), "CIRCLE"), "VECTOR");
    if (c.change < 0) EXPECT_LT(after, before) << c.answers << r.out;
    else if (c.change > 0) EXPECT_GT(after, before) << c.answers << r.out;
    else EXPECT_EQ(after, before) << c.answers << r.out;
  }
  // A resolution outside 1..20000 is refused (a script stops at it); the setting is kept.
  for (const char* bad : {"0", "20001"}) {
    auto r = run(std::string(kLineAndCircle) + "VIEWRESOLUTION\n\n" + bad + "\n");
    EXPECT_NE(r.out.find("Requires a whole number between 1 and 20000."), std::string::npos) << bad << r.out;
    r = run(std::string(kLineAndCircle) + "VIEWRESOLUTION\n\n20000\nVIEWRESOLUTION\n\n\n");
    EXPECT_NE(r.out.find("Curve resolution (1-20000) <20000>"), std::string::npos) << r.out;
  }
}

// The undo of a coordinate-system change applies the system it puts back: points given after
// it are taken in that system again (and after a redo in the changed one).
TEST_F(DisplayCommandsRun, UndoOfACoordinateSystemAppliesTheSystemPutBack) {
  struct Case {
    const char* between;
    const char* listed;  // the line's world points
  } cases[] = {
      {"", "1 6,6,0 7,7,0\n"},
      {"UNDO\n\n", "1 1,1,0 2,2,0\n"},
      {"UNDO\n\nREDO\n", "1 6,6,0 7,7,0\n"},
  };
  for (const Case& c : cases) {
    auto r = run(std::string("UCS\nO\n5,5\n") + c.between + "LINE\n1,1\n2,2\n\n");
    ASSERT_EQ(r.exit_code, 0) << c.between << r.out << r.err;
    EXPECT_EQ(read("listing.txt"), c.listed) << c.between << r.out;
  }
}

}  // namespace
}  // namespace tracery
