// Leaders drawn through the program: the arrow, the chain of lines, the hook of a steep end on
// the side the leader runs to, the note beside its end, the undo of the chain's lines and of
// its arrow, and the looks of the leader child of the current dimension style with the user's
// current values over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/raster_run.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

struct Listed {
  std::vector<std::vector<double>> lines;   // x1 y1 x2 y2
  std::vector<std::vector<double>> solids;  // the four corners
  struct Note {
    double x = 0, y = 0, height = 0;
    int attachment = 0;
    std::string text;
  };
  std::vector<Note> notes;
};

Listed parse(const std::vector<std::string>& lines) {
  Listed out;
  for (std::string line : lines) {
    for (char& c : line)
      if (c == ',') c = ' ';
    std::istringstream in(line);
    int type = 0;
    in >> type;
    if (type == 1) {
      double x1, y1, z1, x2, y2, z2;
      in >> x1 >> y1 >> z1 >> x2 >> y2 >> z2;
      out.lines.push_back({x1, y1, x2, y2});
    } else if (type == 11 || type == 9) {
      std::vector<double> corners(8);
      for (double& v : corners) in >> v;
      out.solids.push_back(corners);
    } else if (type == 26) {
      std::string kind;
      in >> kind;
      if (kind != "paragraph") continue;
      Listed::Note n;
      double z;
      in >> n.x >> n.y >> z >> n.height >> n.attachment;
      std::getline(in, n.text);
      if (!n.text.empty() && n.text[0] == ' ') n.text.erase(0, 1);
      out.notes.push_back(n);
    }
  }
  return out;
}

class LeaderRun : public testing::RasterRun {
 protected:
  Listed leader(const std::string& script, testing::ProgramResult* result = nullptr) {
    auto r = run(script + "QUIT\nN\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out << r.err;
    if (result) *result = r;
    return parse(entities());
  }
};

constexpr double kArrow = 0.18;  // the default style's arrow size
constexpr double kGap = 0.09;    // and text gap
// The listing writes six significant digits.
constexpr double kListed = 1e-5;

TEST_F(LeaderRun, ArrowChainAndNoteOfALeaderWithALevelEnd) {
  for (const char* command : {"LEADER", "_LEADER"}) {
    SCOPED_TRACE(command);
    const Listed l = leader(std::string(command) + "\n1,1\n4,4\n6,4\n\nNOTE\n");
    ASSERT_EQ(l.solids.size(), 1u);
    const std::vector<double>& s = l.solids[0];
    EXPECT_NEAR(s[4], 1.0, kListed) << "the arrow's tip";
    EXPECT_NEAR(s[5], 1.0, kListed);
    const double tail = 1.0 + kArrow / std::sqrt(2.0);
    EXPECT_NEAR((s[0] + s[2]) / 2, tail, kListed) << "the middle of the arrow's base";
    EXPECT_NEAR((s[1] + s[3]) / 2, tail, kListed);
    ASSERT_EQ(l.lines.size(), 2u) << "no hook on a level end";
    EXPECT_NEAR(l.lines[0][0], tail, kListed);
    EXPECT_NEAR(l.lines[0][1], tail, kListed);
    EXPECT_EQ(l.lines[0][2], 4.0);
    EXPECT_EQ(l.lines[0][3], 4.0);
    EXPECT_EQ(l.lines[1], (std::vector<double>{4, 4, 6, 4}));
    ASSERT_EQ(l.notes.size(), 1u);
    EXPECT_EQ(l.notes[0].text, "NOTE");
    EXPECT_EQ(l.notes[0].attachment, 4) << "middle left";
    EXPECT_NEAR(l.notes[0].x, 6.0 + kGap, kListed);
    EXPECT_NEAR(l.notes[0].y, 4.0, kListed);
  }
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_TRUE(testing::segment_shown(image, 1.3, 1.3, 4, 4));
  EXPECT_TRUE(testing::segment_shown(image, 4, 4, 6, 4));
}

TEST_F(LeaderRun, HookGoesToTheSideOfASteepEndAndTheNoteBeyondIt) {
  struct Case {
    const char* points;
    bool hook;
    double end_x, end_y;  // where the note is measured from
    int attachment;
  };
  const Case cases[] = {
      {"1,1\n4,4\n", true, 4 + kArrow, 4, 4},
      {"5,1\n2,4\n", true, 2 - kArrow, 4, 6},
      {"1,1\n4,4\n6,4.1\n", false, 6, 4.1, 4},
      {"6,1\n5,5\n", true, 5 - kArrow, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    const Listed l = leader(std::string("LEADER\n") + c.points + "\nNOTE\n");
    ASSERT_EQ(l.notes.size(), 1u);
    const size_t segments = std::count(c.points, c.points + std::strlen(c.points), '\n') - 1;
    ASSERT_EQ(l.lines.size(), segments + (c.hook ? 1u : 0u));
    if (c.hook) {
      const std::vector<double>& hook = l.lines.back();
      EXPECT_NEAR(hook[2], c.end_x, kListed);
      EXPECT_EQ(hook[3], hook[1]) << "level";
    }
    const double side = c.attachment == 4 ? 1.0 : -1.0;
    EXPECT_NEAR(l.notes[0].x, c.end_x + side * kGap, kListed);
    EXPECT_NEAR(l.notes[0].y, c.end_y, kListed);
    EXPECT_EQ(l.notes[0].attachment, c.attachment);
  }
}

TEST_F(LeaderRun, AShortFirstSegmentHasNoArrowAndOnePointDrawsNothing) {
  const Listed short_one = leader("LEADER\n1,1\n1.2,1.2\n3,1.2\n\nN\n");
  EXPECT_TRUE(short_one.solids.empty());
  ASSERT_EQ(short_one.lines.size(), 2u);
  EXPECT_EQ(short_one.lines[0], (std::vector<double>{1, 1, 1.2, 1.2}));
  testing::ProgramResult r;
  const Listed none = leader("LEADER\n1,1\n\n", &r);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_TRUE(none.solids.empty());
  EXPECT_TRUE(none.notes.empty());
}

TEST_F(LeaderRun, UndoTakesBackTheLineThenTheArrowAndThenSaysThereIsNothing) {
  testing::ProgramResult r;
  const Listed l = leader("LEADER\n1,1\n4,4\nU\nU\nU\n5,1\n\nX\n", &r);
  EXPECT_NE(r.out.find("There is nothing to undo."), std::string::npos) << r.out;
  EXPECT_TRUE(l.solids.empty()) << r.out;
  ASSERT_EQ(l.lines.size(), 1u) << r.out;
  EXPECT_EQ(l.lines[0], (std::vector<double>{1, 1, 5, 1})) << "the chain goes on from the arrow's tip";
  ASSERT_EQ(l.notes.size(), 1u);
  EXPECT_EQ(l.notes[0].text, "X");
  // Only the last line is taken back when the chain is longer.
  const Listed longer = leader("LEADER\n1,1\n4,4\n6,4\nU\n7,4.5\n\nY\n");
  EXPECT_EQ(longer.solids.size(), 1u);
  ASSERT_EQ(longer.lines.size(), 2u);
  EXPECT_EQ(longer.lines[1], (std::vector<double>{4, 4, 7, 4.5}));
}

TEST_F(LeaderRun, TheLeaderChildStyleGivesItsLooksUnderTheUsersValues) {
  // The arrow size set to 0.5 at a prompt, saved as the leader child of the default style; then
  // the default style back, and the text height set to 0.4 as the user's own value.
  const std::string setup =
      "EDITDIM\nR\nARROW_SIZE\n0.5\n0\n\nDIMENSIONSTYLE\nS\nDEFAULT$7\nDIMENSIONSTYLE\nR\nDEFAULT\n"
      "EDITDIM\nR\nTEXT_HEIGHT\n0.4\n0\n\n";
  const Listed l = leader(setup + "LEADER\n1,1\n4,4\n6,4\n\nNOTE\n");
  ASSERT_EQ(l.solids.size(), 1u);
  const std::vector<double>& s = l.solids[0];
  const double base = std::hypot((s[0] + s[2]) / 2 - 1.0, (s[1] + s[3]) / 2 - 1.0);
  EXPECT_NEAR(base, 0.5, kListed) << "the child style's arrow";
  ASSERT_EQ(l.notes.size(), 1u);
  EXPECT_NEAR(l.notes[0].height, 0.4, kListed) << "the user's text height";
  // Without the child the default style's arrow.
  const Listed plain = leader("EDITDIM\nR\nTEXT_HEIGHT\n0.4\n0\n\nLEADER\n1,1\n4,4\n6,4\n\nNOTE\n");
  ASSERT_EQ(plain.solids.size(), 1u);
  const std::vector<double>& p = plain.solids[0];
  EXPECT_NEAR(std::hypot((p[0] + p[2]) / 2 - 1.0, (p[1] + p[3]) / 2 - 1.0), kArrow, kListed);
}

}  // namespace
}  // namespace tracery
