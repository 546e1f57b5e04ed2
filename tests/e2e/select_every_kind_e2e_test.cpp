// Selection in the program finds an object by what the view displays for it: a text, a wide
// polyline, a circle and an arc are each found by a pick, a window, a crossing box and a fence,
// and ERASE, MOVE and COPY act on what was found; a line elsewhere stays as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entity_listing_run.h"

namespace tracery {
namespace {

// One kind of object: how it is made, its listing, its listing moved up by 5, and the answers
// at a selection prompt that select it by each method (each ended by the empty answer that
// ends the selection).
struct Kind {
  const char* name;
  const char* make;
  std::vector<std::string> listed;
  std::vector<std::string> moved;
  const char* pick;
  const char* window;
  const char* crossing;
  const char* fence;
  const char* part_window;  // a window that holds only part of it: nothing found
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"text", "TEXT\n20,20\n8\n0\nhello\n",
       {"7 20,20,0 8 0 1 0,0 0,0 26.6667,8 hello"},
       {"7 20,25,0 8 0 1 0,0 0,0 26.6667,8 hello"},
       // The stem of the h stands at x = 20 from the base line to the top.
       "20,24\n", "W\n15,15\n50,32\n", "C\n15,15\n25,35\n", "F\n15,24\n55,24\n\n", "W\n15,15\n30,35\n"},
      {"wide polyline", "POLYLINE\n60,20\nW\n2\n2\n80,20\n80,40\n\n",
       {"19 0 0 2,2", "20 60,20 0 2,2", "20 80,20 0 2,2", "20 80,40 0 2,2", "17"},
       {"19 0 0 2,2", "20 60,25 0 2,2", "20 80,25 0 2,2", "20 80,45 0 2,2", "17"},
       // On the centre line, inside the filled band: its edges lie farther than the pick box.
       "70,20\n", "W\n55,15\n85,45\n", "C\n75,35\n90,45\n", "F\n70,10\n70,30\n\n", "W\n55,15\n85,30\n"},
      {"circle", "CIRCLE\n100,60\n10\n", {"3 100,60,0 10"}, {"3 100,65,0 10"},
       "110,60\n", "W\n88,48\n112,72\n", "C\n105,55\n115,65\n", "F\n80,60\n95,60\n\n", "W\n88,48\n112,65\n"},
      {"arc", "ARC\n20,60\n30,70\n40,60\n", {"8 30,60,0 10 0 180"}, {"8 30,65,0 10 0 180"},
       "30,70\n", "W\n18,55\n42,72\n", "C\n25,65\n35,75\n", "F\n30,75\n30,65\n\n", "W\n18,55\n42,66\n"},
  };
  return k;
}

const char kOtherLine[] = "1 0,85,0 110,85,0";

class SelectEveryKindRun : public testing::EntityListingRun {
 protected:
  // The drawing: the view on 0,0 - 120,90, the object, and a line that no selection reaches.
  testing::ProgramResult run(const Kind& kind, const std::string& commands) {
    const std::string script =
        std::string("ZOOM\nW\n0,0\n120,90\n") + kind.make + "LINE\n0,85\n110,85\n\n" + commands + "QUIT\nN\n";
    return runWith(script, {}, {"TRACERY_SCREEN_SIZE=800x600"});
  }
};

TEST_F(SelectEveryKindRun, EachKindIsFoundByEachMethodAndErasedMovedAndCopied) {
  enum Operation { kErase, kMove, kCopy };
  const struct {
    const char* name;
    Operation op;
  } operations[] = {{"ERASE", kErase}, {"MOVE", kMove}, {"COPY", kCopy}};
  for (const Kind& kind : kinds()) {
    const struct {
      const char* name;
      const char* answers;
    } methods[] = {{"pick", kind.pick}, {"window", kind.window}, {"crossing", kind.crossing}, {"fence", kind.fence}};
    for (const auto& method : methods) {
      for (const auto& operation : operations) {
        SCOPED_TRACE(std::string(kind.name) + " by " + method.name + ", " + operation.name);
        std::string commands = std::string(operation.name) + "\n" + method.answers + "\n";
        if (operation.op != kErase) commands += "0,0\n0,5\n";
        auto r = run(kind, commands);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "1 found")) << r.out;
        std::vector<std::string> expected;
        if (operation.op == kCopy) expected = kind.listed;
        if (operation.op == kMove) expected = kind.moved;
        expected.push_back(kOtherLine);
        if (operation.op == kCopy) expected.insert(expected.end(), kind.moved.begin(), kind.moved.end());
        EXPECT_EQ(entities(), expected) << r.out;
      }
    }
  }
}

// A window takes an object only when all of it is inside; ALL takes every kind.
TEST_F(SelectEveryKindRun, AWindowOverPartOfAnObjectLeavesItAndAllTakesIt) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    auto r = run(kind, std::string("ERASE\n") + kind.part_window + "\nERASE\nALL\n\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The part window found nothing, so the second ERASE follows at once.
    EXPECT_TRUE(has(r.out, "0 found\nSelect objects: \nCommand: ERASE")) << r.out;
    EXPECT_TRUE(entities().empty()) << r.out;
  }
}

}  // namespace
}  // namespace tracery
