// REFERENCE: a drawing file attached as a reference brings its layers along as dependent
// records named REFERENCE|LAYER; the references are listed with their paths, resolved again
// when the drawing is reopened, and detached with everything they brought.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "support/raster_run.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

using ReferenceRun = testing::RasterRun;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The answers that place an attached reference: at the origin, unscaled, unrotated.
const std::string kPlace = "0,0\n\n\n\n";

class DrawingReferences : public ReferenceRun {
 protected:
  // Saves the drawing "sub": a line on its own layer WALLS.
  std::string save_sub() {
    const std::string sub = tempPath("sub");
    auto made = run("LAYER\nNew\nWALLS\n\nLINE\n0,0\n5,5\n\nSAVE\n" + sub + "\nQUIT\n");
    EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
    return sub;
  }
  // The layer listing and the reference listing of the session's end.
  static std::string listings() { return "LAYER\n?\n\n\nREFERENCE\n?\n\n"; }
};

TEST_F(DrawingReferences, AnAttachedDrawingIsListedSavedResolvedAgainAtOpenAndDetached) {
  const std::string sub = save_sub();
  const std::string before = file_bytes(sub + ".trd");
  ASSERT_FALSE(before.empty());
  const std::string main = tempPath("main");

  auto attached = run("REFERENCE\n\n" + sub + "\n" + kPlace + listings() + "SAVE\n" + main + "\nQUIT\n");
  ASSERT_EQ(attached.exit_code, 0) << attached.out << attached.err;
  EXPECT_TRUE(has(attached.out, "SUB attached.")) << attached.out;
  // The drawing's layer WALLS comes in as a dependent layer owned by SUB; layer 0 is matched with
  // the drawing's own, not copied.
  EXPECT_TRUE(has(attached.out, "SUB|WALLS")) << attached.out;
  EXPECT_TRUE(has(attached.out, "from SUB")) << attached.out;
  EXPECT_FALSE(has(attached.out, "SUB|0")) << attached.out;
  EXPECT_TRUE(has(attached.out, "SUB                      " + sub + ".trd attached")) << attached.out;
  EXPECT_TRUE(has(attached.out, "References: 1")) << attached.out;
  EXPECT_TRUE(attached.err.empty()) << attached.err;
  // The referenced file is only read.
  EXPECT_EQ(file_bytes(sub + ".trd"), before);

  // Reopened: the reference is read again and its layer is back.
  auto reopened = run("OPEN\n" + main + ".trd\n" + listings() + "REFERENCE\nDetach\nSUB\n" + listings() +
                      "SAVE\nOPEN\n" + main + ".trd\n" + listings() + "QUIT\n");
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  EXPECT_TRUE(reopened.err.empty()) << reopened.err;
  const size_t detach = reopened.out.find("SUB detached.");
  ASSERT_NE(detach, std::string::npos) << reopened.out;
  const std::string opened = reopened.out.substr(0, detach);
  EXPECT_TRUE(has(opened, "SUB|WALLS")) << opened;
  EXPECT_TRUE(has(opened, "from SUB")) << opened;
  EXPECT_TRUE(has(opened, "References: 1")) << opened;
  // Detached, and again after the save and the next open: no SUB records at all.
  const std::string after = reopened.out.substr(detach);
  EXPECT_FALSE(has(after, "SUB|WALLS")) << after;
  EXPECT_FALSE(has(after, "References: 1")) << after;
  EXPECT_TRUE(has(after, "References: 0")) << after;
  EXPECT_EQ(file_bytes(sub + ".trd"), before);
}

// The interchange file's handle seed: the value after $handleSeed, and the bytes without it.
std::string without_handle_seed(const std::string& text, std::string* seed) {
  const std::string key = "$handleSeed\n  5\n";
  const size_t at = text.find(key);
  if (at == std::string::npos) return text;
  const size_t value = at + key.size(), end = text.find('\n', value);
  *seed = text.substr(value, end - value);
  return text.substr(0, value) + text.substr(end);
}

// Exported with an attached reference, the drawing imports into a new one with the reference
// resolved again (its layer back as SUB|WALLS) and exports to the same file. Only the handle seed
// may have moved on: what the reference brings along is read again under handles of its own.
TEST_F(DrawingReferences, ADrawingWithAReferenceExportsImportsAndExportsTheSameFile) {
  const std::string sub = save_sub();
  const std::string first = tempPath("a.ixf"), again = tempPath("b.ixf");
  auto exported = run("REFERENCE\n\n" + sub + "\n" + kPlace + "EXPORT\n" + first + "\n\nQUIT\nN\n");
  ASSERT_EQ(exported.exit_code, 0) << exported.out << exported.err;
  EXPECT_TRUE(has(exported.out, "is written")) << exported.out;
  const std::string written = file_bytes(first);
  EXPECT_TRUE(has(written, "\nSUB|WALLS\n")) << written;
  EXPECT_TRUE(has(written, "\n  1\n" + sub + ".trd\n")) << written;

  auto imported = run("IMPORT\n" + first + "\n" + listings() + "EXPORT\n" + again + "\n\nQUIT\nN\n");
  ASSERT_EQ(imported.exit_code, 0) << imported.out << imported.err;
  EXPECT_TRUE(has(imported.out, "SUB|WALLS")) << imported.out;
  EXPECT_TRUE(has(imported.out, "from SUB")) << imported.out;
  EXPECT_FALSE(has(imported.out, "not loaded")) << imported.out;
  EXPECT_TRUE(has(imported.out, "References: 1")) << imported.out;
  std::string seed_first, seed_again;
  const std::string a = without_handle_seed(written, &seed_first);
  const std::string b = without_handle_seed(file_bytes(again), &seed_again);
  ASSERT_FALSE(seed_first.empty());
  ASSERT_FALSE(seed_again.empty());
  EXPECT_GE(std::stoul(seed_again, nullptr, 16), std::stoul(seed_first, nullptr, 16));
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  EXPECT_TRUE(a == b) << "differs at byte " << at << ": " << a.substr(at > 80 ? at - 80 : 0, 200) << "\n----\n"
                      << b.substr(at > 80 ? at - 80 : 0, 200);
}

TEST_F(DrawingReferences, ASaveLeavesOutAReferenceWhosePlacementWasErasedAndKeepsThePlacedOne) {
  const std::string sub = save_sub();
  const std::string other = tempPath("other");
  auto made = run("CIRCLE\n0,0\n2\nSAVE\n" + other + "\nQUIT\n");
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string main = tempPath("main");
  auto saved = run("REFERENCE\n\n" + sub + "\n" + kPlace + "REFERENCE\n\n" + other + "\n" + kPlace +
                   "ERASE\nL\n\nREFERENCE\n?\n\nSAVE\n" + main + "\nQUIT\n");
  ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  // Both are in the drawing until the save.
  EXPECT_TRUE(has(saved.out, "References: 2")) << saved.out;
  EXPECT_TRUE(has(saved.out, "Leaving the references nothing uses out of the file.")) << saved.out;

  auto reopened = run("OPEN\n" + main + ".trd\nREFERENCE\n?\n\nQUIT\n");
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  EXPECT_TRUE(reopened.err.empty()) << reopened.err;
  EXPECT_TRUE(has(reopened.out, "SUB                      " + sub + ".trd attached")) << reopened.out;
  EXPECT_FALSE(has(reopened.out, "OTHER")) << reopened.out;
  EXPECT_TRUE(has(reopened.out, "References: 1")) << reopened.out;
}

TEST_F(DrawingReferences, AReferenceWhoseDrawingIsGoneStaysUnresolvedAndTheDrawingOpens) {
  const std::string sub = save_sub();
  const std::string main = tempPath("main");
  auto attached = run("REFERENCE\n\n" + sub + "\n" + kPlace + "LINE\n1,1\n2,2\n\nSAVE\n" + main + "\nQUIT\n");
  ASSERT_EQ(attached.exit_code, 0) << attached.out << attached.err;
  for (const char* replacement : {"", "not a drawing at all", "cut"}) {
    SCOPED_TRACE(replacement);
    if (*replacement == 'c') {
      // A drawing cut short.
      const std::string whole = file_bytes(main + ".trd");
      std::ofstream(sub + ".trd", std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 3);
    } else if (*replacement) {
      std::ofstream(sub + ".trd", std::ios::binary | std::ios::trunc) << replacement;
    } else {
      std::remove((sub + ".trd").c_str());
    }
    auto reopened = run("OPEN\n" + main + ".trd\n" + listings() + "QUIT\n");
    ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
    EXPECT_TRUE(has(reopened.out, *replacement ? "cannot be read." : "cannot be found.")) << reopened.out;
    EXPECT_TRUE(has(reopened.out, "The reference SUB stays unresolved.")) << reopened.out;
    EXPECT_FALSE(has(reopened.out, "SUB|WALLS")) << reopened.out;
    // The reference stays placed, and the drawing's own line is there.
    EXPECT_TRUE(has(reopened.out, "References: 1")) << reopened.out;
    const std::vector<std::string> listed = entities();
    ASSERT_EQ(listed.size(), 2u) << reopened.out;
    EXPECT_EQ(listed[0].rfind("14 SUB 0,0,0", 0), 0u) << listed[0];
    EXPECT_EQ(listed[1], "1 1,1,0 2,2,0");
  }
}

TEST_F(DrawingReferences, AnswersThatCannotAttachChangeNothing) {
  const std::string sub = save_sub();
  std::ofstream(tempPath("junk.trd"), std::ios::binary) << "\x01\x02 no drawing";
  struct Case {
    std::string script;
    std::vector<std::string> told;
    int references;  // listed at the end
  };
  const Case cases[] = {
      // Accepted: a name given before the file names the reference.
      {"REFERENCE\n\nOTHER=" + sub + "\n" + kPlace, {"OTHER attached.", sub + ".trd attached"}, 1},
      {"REFERENCE\nOverlay\n" + sub + "\n" + kPlace, {"SUB attached.", sub + ".trd overlay"}, 1},
      {"REFERENCE\n\n" + sub + "\n" + kPlace + "REFERENCE\n\n" + sub + "\n" + kPlace,
       {"SUB is a reference already; it is used as it is."}, 1},
      {"REFERENCE\n\nsub=\n", {}, 0},
      {"REFERENCE\n\n" + tempPath("none") + "\n", {"cannot be found.", "The reference NONE stays unresolved."}, 0},
      {"REFERENCE\n\n" + tempPath("junk") + "\n", {"junk.trd cannot be read.", "The reference JUNK stays unresolved."}, 0},
      {"REFERENCE\n\n" + std::string(250, 'N') + "=" + sub + "\n", {"is too long."}, 0},
      // A block of the drawing's own is not replaced by a reference of its name.
      {"LINE\n0,0\n1,0\n\nBLOCK\nsub\n0,0\nL\n\nREFERENCE\n\n" + sub + "\n",
       {"SUB is a block of this drawing, not a reference.", "Nothing was attached."}, 0},
      // The drawing itself.
      {"SAVE\n" + tempPath("self") + "\nREFERENCE\n\n" + tempPath("self") + "\n", {"A drawing cannot refer to itself."}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto result = run(c.script + listings() + "QUIT\nN\n");
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    for (const std::string& line : c.told) EXPECT_TRUE(has(result.out, line)) << result.out;
    EXPECT_TRUE(has(result.out, "References: " + std::to_string(c.references))) << result.out;
    EXPECT_EQ(has(result.out, "|WALLS"), c.references > 0) << result.out;
    EXPECT_TRUE(result.err.empty()) << result.err;
  }
}

TEST_F(DrawingReferences, DetachOfNoMatchAndTheRestrictedVariantLeaveTheReferences) {
  const std::string sub = save_sub();
  struct Case {
    const char* options;
    const char* told;
  };
  const Case cases[] = {
      {"REFERENCE\nDetach\nNOPE\n", "Matched no reference."},
      {"REFERENCEVARIANT\n?\n", "Nothing to list with this command."},
      {"REFERENCEVARIANT\nDetach\n", "References are detached with REFERENCE."},
      {"REFERENCEVARIANT\n\n", "References are attached with REFERENCE."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    auto result = run("REFERENCE\n\n" + sub + "\n" + kPlace + c.options + listings() + "QUIT\nN\n");
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(has(result.out, c.told)) << result.out;
    EXPECT_TRUE(has(result.out, "References: 1")) << result.out;
    EXPECT_TRUE(has(result.out, "SUB|WALLS")) << result.out;
  }
  // A detach that matches takes the layer with it.
  auto detached = run("REFERENCE\n\n" + sub + "\n" + kPlace + "REFERENCE\nDetach\nS*\n" + listings() + "QUIT\nN\n");
  EXPECT_TRUE(has(detached.out, "SUB detached.")) << detached.out;
  EXPECT_TRUE(has(detached.out, "References: 0")) << detached.out;
  EXPECT_FALSE(has(detached.out.substr(detached.out.find("SUB detached.")), "SUB|WALLS")) << detached.out;
  // One undo brings the reference and its layer back.
  auto undone =
      run("REFERENCE\n\n" + sub + "\n" + kPlace + "REFERENCE\nDetach\nSUB\nUNDO\n1\n" + listings() + "QUIT\nN\n");
  const size_t undo = undone.out.find("Command: UNDO");
  ASSERT_NE(undo, std::string::npos) << undone.out;
  EXPECT_TRUE(has(undone.out.substr(undo), "SUB|WALLS")) << undone.out;
  EXPECT_TRUE(has(undone.out.substr(undo), "References: 1")) << undone.out;
}

TEST_F(DrawingReferences, AReloadTakesTheChangedDrawingOverAndAFailedReloadChangesNothing) {
  const std::string sub = tempPath("sub");
  const std::string changed = tempPath("changed");
  auto made = run("LAYER\nNew\nWALLS,DOORS\n\nSAVE\n" + sub + "\nQUIT\n");
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  made = run("LAYER\nNew\nDOORS,ROOF\n\nSAVE\n" + changed + "\nQUIT\n");
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  // Attached, a dependent layer given a colour of its own here (kept: the retain setting is
  // on); then the drawing is replaced by one that lost WALLS and gained ROOF, and the
  // reference reloaded.
  auto reloaded = run("SETVARIABLE\nREFERENCERETAIN\n1\nREFERENCE\n\n" + sub + "\n" + kPlace + "LAYER\nColor\n3\nSUB|DOORS\n\n" +
                      "FILES\n3\n" + sub + ".trd\n5\n" + changed + ".trd\n" + sub + ".trd\n0\n" +
                      "REFERENCE\nReload\nSUB\n" + listings() +
                      // With the drawing gone, the reload fails and the layers stay as they were.
                      "FILES\n3\n" + sub + ".trd\n0\nREFERENCE\nReload\nSUB\n" + listings() + "QUIT\nN\n");
  ASSERT_EQ(reloaded.exit_code, 0) << reloaded.out << reloaded.err;
  EXPECT_TRUE(reloaded.err.empty()) << reloaded.err;
  const size_t done = reloaded.out.find("SUB reloaded.");
  ASSERT_NE(done, std::string::npos) << reloaded.out;
  const size_t failed = reloaded.out.find("cannot be found.", done);
  ASSERT_NE(failed, std::string::npos) << reloaded.out;
  const std::string report = reloaded.out.substr(0, done);
  EXPECT_TRUE(has(report, "Dependent layer records no longer in their drawing:")) << report;
  EXPECT_TRUE(has(report, "  layer SUB|WALLS")) << report;
  EXPECT_TRUE(has(report, "1 dependent layer records erased.")) << report;
  for (const std::string& after : {reloaded.out.substr(done, failed - done), reloaded.out.substr(failed)}) {
    EXPECT_FALSE(has(after, "SUB|WALLS")) << after;
    EXPECT_TRUE(has(after, "SUB|ROOF ")) << after;
    // The local colour of a layer that stays is kept.
    EXPECT_TRUE(has(after, "SUB|DOORS                       On              3 (green)")) << after;
    EXPECT_TRUE(has(after, "References: 1")) << after;
  }
  EXPECT_TRUE(has(reloaded.out.substr(failed), "The reference SUB stays unresolved.")) << reloaded.out;
}

TEST_F(DrawingReferences, LocalLayerStateSurvivesAReloadOnlyWithTheRetainSetting) {
  const std::string sub = save_sub();
  const std::string local = "LAYER\nColor\n3\nSUB|WALLS\n\n";
  const std::string reload = "REFERENCE\nReload\nSUB\nLAYER\n?\nSUB|*\n\n";
  auto r = run("REFERENCE\n\n" + sub + "\n" + kPlace + local + reload + "SETVARIABLE\nREFERENCERETAIN\n1\n" + local +
               "LAYER\nOff\nSUB|WALLS\n\n" + reload + "SETVARIABLE\nREFERENCERETAIN\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  const size_t first = r.out.find("SUB reloaded.");
  ASSERT_NE(first, std::string::npos) << r.out;
  const size_t second = r.out.find("SUB reloaded.", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  // Off: the reload gives the layer its drawing's colour again.
  const std::string off = r.out.substr(first, second - first);
  EXPECT_TRUE(has(off, "SUB|WALLS                       On              7 (white)")) << off;
  // On: the colour and the off state given here stay.
  const std::string on = r.out.substr(second);
  EXPECT_TRUE(has(on, "SUB|WALLS                       Off             3 (green)")) << on;
  // Reading the referenced drawing (whose own value is off) left the setting as it was.
  EXPECT_TRUE(has(on, "New value for REFERENCERETAIN <on>")) << on;
}

// Saves a drawing: its own layer with a line on it, then the script's further commands.
class NestedReferences : public DrawingReferences {
 protected:
  void save(const std::string& name, const std::string& layer, const std::string& line, const std::string& more = "") {
    auto made = run("LAYER\nMake\n" + layer + "\n\nLINE\n" + line + "\n\n" + more + "SAVE\n" + tempPath(name) +
                    "\nQUIT\n");
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  EXPECT_TRUE(made.err.empty()) << made.err;
    ASSERT_TRUE(has(made.out, "Saved ")) << made.out;
  }
  std::string attach(const std::string& name, const std::string& at = "0,0", const std::string& option = "") {
    return "REFERENCE\n" + option + "\n" + tempPath(name) + "\n" + at + "\n\n\n\n";
  }
};

TEST_F(NestedReferences, TheReferencedDrawingIsDrawnWhereItIsPlaced) {
  save("sub", "WALLS", "0,0\n5,5");
  auto placed = run(attach("sub", "2,1") + "QUIT\nN\n");
  ASSERT_EQ(placed.exit_code, 0) << placed.out << placed.err;
  EXPECT_TRUE(placed.err.empty()) << placed.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_TRUE(testing::segment_shown(image, 2, 1, 7, 6));
  EXPECT_TRUE(testing::segment_absent(image, 0, 0, 1.6, 1.6));
  // The contents stay with the reference, not with the drawing's own entities.
  ASSERT_EQ(entities().size(), 1u);
  EXPECT_EQ(entities()[0].rfind("14 SUB 2,1,0", 0), 0u) << entities()[0];
}

TEST_F(NestedReferences, ALayersLinetypeComesAlongAsADependentLinetype) {
  auto made = run("LINETYPE\nLoad\nDASHED\n\n\nLAYER\nNew\nWALLS\nLtype\nDASHED\nWALLS\n\nSAVE\n" +
                  tempPath("sub") + "\nQUIT\n");
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  auto attached = run(attach("sub") + "LAYER\n?\n\n\nQUIT\nN\n");
  ASSERT_EQ(attached.exit_code, 0) << attached.out << attached.err;
  EXPECT_TRUE(attached.err.empty()) << attached.err;
  EXPECT_TRUE(has(attached.out, "SUB|WALLS                       On              7 (white)    SUB|DASHED")) << attached.out;
}

TEST_F(NestedReferences, ADrawingsOwnReferencesAreFollowedButNotItsOverlays) {
  save("c", "ROOF", "0,0\n0,3");
  save("b", "WALLS", "0,0\n3,0", attach("c", "1,0"));
  auto nested = run(attach("b") + "LAYER\n?\n\n\nREFERENCE\n?\n\nQUIT\nN\n");
  ASSERT_EQ(nested.exit_code, 0) << nested.out << nested.err;
  EXPECT_TRUE(nested.err.empty()) << nested.err;
  EXPECT_TRUE(has(nested.out, "B|WALLS")) << nested.out;
  EXPECT_TRUE(has(nested.out, "C|ROOF ")) << nested.out;
  EXPECT_TRUE(has(nested.out, "C                        " + tempPath("c") + ".trd attached")) << nested.out;
  EXPECT_TRUE(has(nested.out, "References: 2")) << nested.out;

  // A drawing that overlays C instead: C is not followed, and the line that placed it is not
  // shown.
  save("b2", "WALLS", "0,0\n3,0", attach("c", "1,0", "Overlay"));
  auto overlaid = run(attach("b2", "0,1") + "REFERENCE\n?\n\nGRAPHSCR\nQUIT\nN\n");
  ASSERT_EQ(overlaid.exit_code, 0) << overlaid.out << overlaid.err;
  EXPECT_TRUE(overlaid.err.empty()) << overlaid.err;
  EXPECT_TRUE(has(overlaid.out, "References: 1")) << overlaid.out;
  EXPECT_FALSE(has(overlaid.out, "C|ROOF")) << overlaid.out;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_TRUE(testing::segment_shown(image, 0, 1, 3, 1));
  EXPECT_TRUE(testing::segment_absent(image, 1, 1, 1, 4));
}

TEST_F(NestedReferences, AReferenceThatLeadsBackIsRefusedAtAttachAndAtOpen) {
  // X attaching Y, which refers to X: nothing is attached.
  save("x", "OWN", "0,0\n1,1");
  save("y", "WALLS", "0,0\n3,0", attach("x"));
  auto attached = run("OPEN\n" + tempPath("x") + ".trd\nREFERENCE\n\n" + tempPath("y") + "\nLAYER\n?\n\n\nREFERENCE\n?\n\nQUIT\nN\n");
  ASSERT_EQ(attached.exit_code, 0) << attached.out << attached.err;
  EXPECT_TRUE(attached.err.empty()) << attached.err;
  EXPECT_TRUE(has(attached.out, "X leads back to a drawing it lies in; it is not followed.")) << attached.out;
  EXPECT_TRUE(has(attached.out, "The reference Y stays unresolved.")) << attached.out;
  EXPECT_TRUE(has(attached.out, "References: 0")) << attached.out;
  EXPECT_FALSE(has(attached.out, "Y|WALLS")) << attached.out;

  // A drawing that refers to B, which refers to A, becomes A.
  const std::string a = tempPath("a");
  save("a", "OWN", "0,0\n1,1");
  save("b", "WALLS", "0,0\n3,0", attach("a"));
  auto both = run(attach("b") + "SAVE\n" + tempPath("a2") + "\nQUIT\n");
  ASSERT_EQ(both.exit_code, 0) << both.out << both.err;
  EXPECT_TRUE(both.err.empty()) << both.err;
  std::ofstream(a + ".trd", std::ios::binary | std::ios::trunc) << file_bytes(tempPath("a2") + ".trd");
  // B opened: its A leads back to B; B's own line is there.
  auto opened_b = run("OPEN\n" + tempPath("b") + ".trd\nREFERENCE\n?\n\nQUIT\n");
  ASSERT_EQ(opened_b.exit_code, 0) << opened_b.out << opened_b.err;
  EXPECT_TRUE(opened_b.err.empty()) << opened_b.err;
  EXPECT_TRUE(has(opened_b.out, "B leads back to a drawing it lies in; it is not followed.")) << opened_b.out;
  EXPECT_TRUE(has(opened_b.out, "The reference A stays unresolved.")) << opened_b.out;
  const std::vector<std::string> listed = entities();
  EXPECT_NE(std::find(listed.begin(), listed.end(), "1 0,0,0 3,0,0"), listed.end());
  // A opened: its B leads back to A, and its reference to itself is refused.
  auto opened = run("OPEN\n" + a + ".trd\nLAYER\n?\n\n\nREFERENCE\n?\n\nQUIT\n");
  ASSERT_EQ(opened.exit_code, 0) << opened.out << opened.err;
  EXPECT_TRUE(has(opened.out, "A leads back to a drawing it lies in; it is not followed.")) << opened.out;
  EXPECT_TRUE(has(opened.out, "The reference B stays unresolved.")) << opened.out;
  EXPECT_TRUE(has(opened.out, "A drawing cannot refer to itself.")) << opened.out;
  EXPECT_TRUE(has(opened.out, "The reference A stays unresolved.")) << opened.out;
  EXPECT_TRUE(opened.err.empty()) << opened.err;

  // A reference that led back keeps that mark when the drawing is saved, and the next open does
  // not read it: B, marked at the open of A, stays unresolved in a3 before anything is read
  // (without the mark it would be read and lead back first); A is read and leads back there.
  const std::string a3 = tempPath("a3");
  auto saved = run("OPEN\n" + a + ".trd\nSAVEAS\n" + a3 + "\nQUIT\n");
  ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  EXPECT_TRUE(has(saved.out, "A leads back to a drawing it lies in; it is not followed.")) << saved.out;
  auto marked = run("OPEN\n" + a3 + ".trd\nQUIT\n");
  ASSERT_EQ(marked.exit_code, 0) << marked.out << marked.err;
  EXPECT_TRUE(marked.err.empty()) << marked.err;
  const size_t b_left = marked.out.find("The reference B stays unresolved.");
  ASSERT_NE(b_left, std::string::npos) << marked.out;
  EXPECT_FALSE(has(marked.out.substr(0, b_left), "leads back")) << marked.out;
  EXPECT_TRUE(has(marked.out.substr(b_left), "A leads back to a drawing it lies in")) << marked.out;
}

TEST_F(NestedReferences, DetachTakesTheNestedReferencesThatNothingElseUses) {
  save("c", "ROOF", "0,0\n0,3");
  save("b", "WALLS", "0,0\n3,0", attach("c", "1,0"));
  auto alone = run(attach("b") + "REFERENCE\nDetach\nB\n" + listings() + "QUIT\nN\n");
  ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
  EXPECT_TRUE(alone.err.empty()) << alone.err;
  EXPECT_TRUE(has(alone.out, "B detached.")) << alone.out;
  EXPECT_TRUE(has(alone.out, "C detached.")) << alone.out;
  const std::string after = alone.out.substr(alone.out.find("B detached."));
  EXPECT_TRUE(has(after, "References: 0")) << after;
  EXPECT_FALSE(has(after, "C|ROOF")) << after;
  // C placed in the drawing too: it stays, with its layer.
  auto shared = run(attach("b") + attach("c", "5,5") + "REFERENCE\nDetach\nB\n" + listings() + "QUIT\nN\n");
  ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
  EXPECT_TRUE(shared.err.empty()) << shared.err;
  EXPECT_TRUE(has(shared.out, "C is a reference already; it is used as it is.")) << shared.out;
  EXPECT_TRUE(has(shared.out, "C is still used elsewhere in the drawing; it stays.")) << shared.out;
  EXPECT_FALSE(has(shared.out, "C detached.")) << shared.out;
  const std::string kept = shared.out.substr(shared.out.find("B detached."));
  EXPECT_TRUE(has(kept, "References: 1")) << kept;
  EXPECT_TRUE(has(kept, "C|ROOF")) << kept;
  EXPECT_FALSE(has(kept, "B|WALLS")) << kept;
}

TEST_F(NestedReferences, AReferenceWhoseDrawingIsGoneShowsItsPathWhereItIsPlaced) {
  save("sub", "WALLS", "0,0\n5,5");
  const std::string main = tempPath("main");
  auto attached = run(attach("sub", "1,1") + "SAVE\n" + main + "\nQUIT\n");
  ASSERT_EQ(attached.exit_code, 0) << attached.out << attached.err;
  EXPECT_TRUE(attached.err.empty()) << attached.err;
  // The lit pixels of the drawing area: above the rule that separates the command lines.
  auto drawn = [this](int* lit) {
    testing::ScreenImage image;
    ASSERT_TRUE(testing::read_png(png_, &image));
    *lit = 0;
    for (int y = 0; y < image.height; ++y) {
      int row = 0;
      for (int x = 0; x < image.width; ++x) row += image.lit(x, y);
      if (row > image.width * 9 / 10) break;
      *lit += row;
    }
  };
  const std::string zoom = "ZOOM\nW\n0.5,0.5\n5,2\n";
  auto resolved = run("OPEN\n" + main + ".trd\n" + zoom + "QUIT\n");
  ASSERT_EQ(resolved.exit_code, 0) << resolved.out << resolved.err;
  EXPECT_TRUE(resolved.err.empty()) << resolved.err;
  int lit_resolved = 0;
  drawn(&lit_resolved);
  std::remove((tempPath("sub") + ".trd").c_str());
  auto gone = run("OPEN\n" + main + ".trd\n" + zoom + "QUIT\n");
  ASSERT_EQ(gone.exit_code, 0) << gone.out << gone.err;
  EXPECT_TRUE(gone.err.empty()) << gone.err;
  EXPECT_TRUE(has(gone.out, "The reference SUB stays unresolved.")) << gone.out;
  int lit_gone = 0;
  drawn(&lit_gone);
  // The line of the drawing crosses the window; the text of the path fills more of it.
  EXPECT_GT(lit_resolved, 0);
  EXPECT_GT(lit_gone, 2 * lit_resolved) << gone.out;
}

TEST_F(NestedReferences, DetachErasesThePlacedReferences) {
  save("sub", "WALLS", "0,0\n5,5");
  auto detached = run(attach("sub", "1,1") + attach("sub", "2,2") + "LINE\n0,0\n1,0\n\nREFERENCE\nDetach\nSUB\nQUIT\nN\n");
  ASSERT_EQ(detached.exit_code, 0) << detached.out << detached.err;
  EXPECT_TRUE(detached.err.empty()) << detached.err;
  EXPECT_TRUE(has(detached.out, "SUB detached.")) << detached.out;
  const std::vector<std::string> listed = entities();
  ASSERT_EQ(listed.size(), 1u) << detached.out;
  EXPECT_EQ(listed[0], "1 0,0,0 1,0,0");
}

TEST_F(NestedReferences, APathIsNotTheDrawingItselfAndTheNewFileIsReadAtOnce) {
  save("sub", "WALLS", "0,0\n5,5");
  save("other", "ROOF", "0,0\n1,0");
  const std::string main = tempPath("main");
  auto changed = run("SAVE\n" + main + "\n" + attach("sub") + "REFERENCE\nPath\nSUB\n" + main + "\n" +
                     tempPath("nothing") + "\n" + tempPath("other") + "\n" + listings() + "QUIT\nN\n");
  ASSERT_EQ(changed.exit_code, 0) << changed.out << changed.err;
  EXPECT_TRUE(changed.err.empty()) << changed.err;
  EXPECT_TRUE(has(changed.out, "SUB refers to " + tempPath("sub") + ".trd.")) << changed.out;
  EXPECT_TRUE(has(changed.out, "That is the file of this drawing; give another path.")) << changed.out;
  EXPECT_TRUE(has(changed.out, "nothing cannot be found.")) << changed.out;
  EXPECT_TRUE(has(changed.out, "SUB reloaded.")) << changed.out;
  const std::string after = changed.out.substr(changed.out.find("SUB reloaded."));
  EXPECT_TRUE(has(after, "SUB|ROOF")) << after;
  EXPECT_FALSE(has(after, "SUB|WALLS")) << after;
  EXPECT_TRUE(has(after, "SUB                      " + tempPath("other") + " attached")) << after;
  // An empty answer keeps the path.
  auto kept = run(attach("sub") + "REFERENCE\nPath\nSUB\n\n" + listings() + "QUIT\nN\n");
  EXPECT_TRUE(has(kept.out, "SUB keeps its path.")) << kept.out;
  EXPECT_TRUE(has(kept.out, "SUB                      " + tempPath("sub") + ".trd attached")) << kept.out;
}

// REFERENCELOG on: each option appends its header and its messages to the drawing's log file;
// a log that cannot be opened is said once and the option goes on.
TEST_F(DrawingReferences, TheLogOfReferenceOperationsIsAppendedBesideTheDrawing) {
  const std::string sub = save_sub();
  const std::string main = tempPath("main");
  const std::string log = main + ".rlg";
  auto r = run("SAVE\n" + main + "\nREFERENCELOG\n1\nREFERENCE\n\n" + tempPath("gone/sub") + "\n" + kPlace +
               "REFERENCE\nReload\nSUB\nREFERENCE\nDetach\nSUB\nQUIT\nY\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "SUB detached.")) << r.out;
  const std::string text = file_bytes(log);
  // The operations in order, each with its header and its messages.
  const std::vector<std::string> expected = {
      "Drawing " + main + ".trd", ": attach", tempPath("gone/sub") + " not found.",
      "Attaching reference SUB: " + sub + ".trd", "SUB attached.", ": reload",
      "Reloading reference SUB: " + sub + ".trd", "SUB reloaded.", ": detach", "SUB detached."};
  size_t at = 0;
  for (const std::string& part : expected) {
    const size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n" << text;
    at = found + part.size();
  }
  // A second run appends.
  auto again = run("OPEN\n" + main + ".trd\nREFERENCELOG\n1\nREFERENCE\n\n" + sub + "\n" + kPlace + "QUIT\nN\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  const std::string longer = file_bytes(log);
  ASSERT_GT(longer.size(), text.size());
  EXPECT_EQ(longer.substr(0, text.size()), text);

  // Off (as at start): no log is written.
  std::remove(log.c_str());
  auto off = run("OPEN\n" + main + ".trd\nREFERENCE\n\n" + sub + "\n" + kPlace + "QUIT\nN\n");
  ASSERT_EQ(off.exit_code, 0) << off.out << off.err;
  EXPECT_TRUE(has(off.out, "SUB attached.")) << off.out;
  EXPECT_TRUE(file_bytes(log).empty());

  // A log that cannot be opened (a folder of its name): said, and the attach goes on.
  ASSERT_EQ(::mkdir(log.c_str(), 0700), 0);
  auto blocked = run("OPEN\n" + main + ".trd\nREFERENCELOG\n1\nREFERENCE\n\n" + sub + "\n" + kPlace + "QUIT\nN\n");
  ASSERT_EQ(blocked.exit_code, 0) << blocked.out << blocked.err;
  EXPECT_TRUE(has(blocked.out, "The reference log " + log + " cannot be opened; going on without it.")) << blocked.out;
  EXPECT_TRUE(has(blocked.out, "SUB attached.")) << blocked.out;
}

// Bind: the reference becomes a block of the drawing and its layer the drawing's own under a
// bound name (counter 1 when 0 is taken); the drawing keeps them with the referenced file gone.
TEST_F(NestedReferences, ABoundReferenceStaysDrawnWhenItsFileIsGone) {
  save("sub", "WALLS", "0,0\n5,5");
  const std::string main = tempPath("main");
  auto bound = run("LAYER\nNew\nSUB$0$WALLS\n\n" + attach("sub", "2,1") + "REFERENCE\nBind\nSUB\n" +
                   "LAYER\n?\n\n\nREFERENCE\n?\n\nSAVE\n" + main + "\nQUIT\n");
  ASSERT_EQ(bound.exit_code, 0) << bound.out << bound.err;
  EXPECT_TRUE(has(bound.out, "SUB bound.")) << bound.out;
  EXPECT_TRUE(has(bound.out, "SUB$1$WALLS")) << bound.out;
  EXPECT_FALSE(has(bound.out, "SUB|WALLS")) << bound.out;
  EXPECT_TRUE(has(bound.out, "References: 0")) << bound.out;
  ASSERT_EQ(std::remove((tempPath("sub") + ".trd").c_str()), 0);
  auto listed = run("OPEN\n" + main + ".trd\nLAYER\n?\n\n\nQUIT\n");
  ASSERT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  EXPECT_FALSE(has(listed.out, "cannot be found")) << listed.out;
  EXPECT_TRUE(has(listed.out, "SUB$1$WALLS")) << listed.out;
  // The screen of the drawing as opened.
  auto reopened = run("OPEN\n" + main + ".trd\nQUIT\n");
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_TRUE(testing::segment_shown(image, 2, 1, 7, 6));
  ASSERT_EQ(entities().size(), 1u);
  EXPECT_EQ(entities()[0].rfind("14 SUB 2,1,0", 0), 0u) << entities()[0];
}

// A reference whose drawing is gone is not bound: it would lose the only link to its drawing.
TEST_F(NestedReferences, AnUnresolvedReferenceIsNotBound) {
  save("sub", "WALLS", "0,0\n5,5");
  const std::string main = tempPath("main");
  auto attached = run(attach("sub") + "SAVE\n" + main + "\nQUIT\n");
  ASSERT_EQ(attached.exit_code, 0) << attached.out << attached.err;
  ASSERT_EQ(std::remove((tempPath("sub") + ".trd").c_str()), 0);
  auto r = run("OPEN\n" + main + ".trd\nREFERENCE\nBind\nSUB\nREFERENCE\n?\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "SUB is not resolved; it stays a reference.")) << r.out;
  EXPECT_FALSE(has(r.out, "SUB bound.")) << r.out;
  EXPECT_TRUE(has(r.out, "References: 1")) << r.out;
}

// BINDNAMES makes chosen dependent records the drawing's own; a pattern that meets only the
// drawing's own records converts nothing; the reference itself stays.
TEST_F(NestedReferences, BindNamesConvertsTheChosenDependentRecordsOnly) {
  save("sub", "WALLS", "0,0\n5,5", "LAYER\nMake\nDOORS\n\n");
  auto r = run(attach("sub") + "LAYER\nMake\nOWN\n\nBINDNAMES\nLayer\nOWN\nBINDNAMES\nLayer\nSUB|W*\n" +
               "LAYER\n?\n\n\nREFERENCE\n?\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Matched no dependent layer record.")) << r.out;
  EXPECT_TRUE(has(r.out, "1 layer records bound.")) << r.out;
  const std::string listed = r.out.substr(r.out.find("1 layer records bound."));
  EXPECT_TRUE(has(listed, "SUB$0$WALLS")) << listed;
  EXPECT_FALSE(has(listed, "SUB|WALLS")) << listed;
  EXPECT_TRUE(has(listed, "SUB|DOORS")) << listed;
  EXPECT_TRUE(has(listed, "References: 1")) << listed;
}

// Placing: a scale too small to draw is refused and asked again; a scale of 2
// draws the drawing twice as large from the point given.
TEST_F(NestedReferences, APlacedReferenceIsScaledAndATinyScaleIsAskedAgain) {
  save("sub", "WALLS", "0,0\n4,4");
  auto r = run("REFERENCE\n\n" + tempPath("sub") + "\n1,0\n1e-12\n2\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "That scale is too small.\nX scale factor")) << r.out;
  ASSERT_EQ(entities().size(), 1u) << r.out;
  EXPECT_EQ(entities()[0].rfind("14 SUB 1,0,0 2,2,2", 0), 0u) << entities()[0];
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_TRUE(testing::segment_shown(image, 1, 0, 9, 8));
  EXPECT_TRUE(testing::segment_absent(image, 0, 1, 3, 4));
}

}  // namespace
}  // namespace tracery
