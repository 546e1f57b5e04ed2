// Dimensions changed through the program: a named style saved and applied, a new text, a text
// moved with its dimension line, oblique extension lines, an update that removes the overrides
// or records a few variables, the justification of a dimension drawn right to left, and the
// refusals of objects that are no dimensions. The drawing is made as an add-on module makes it:
// a line and one aligned dimension of the default style with one override.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "annotation/dimension_generation.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "entities/dimension_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "model/objects/block_record.h"
#include "model/objects/database_impl.h"
#include "model/objects/display_link.h"
#include "model/objects/entity_list.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "model/undo/undo_journal.h"
#include "model/undo/undo_recorder.h"
#include "platform/runtime_objects.h"
#include "serialization/group_codes.h"
#include "store/typed_values.h"
#include "support/interchange_pairs.h"
#include "support/raster_run.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

// Builds a small drawing in process, drives the program over it with typed command scripts, and
// checks what comes of it. The fixture's writeDrawing leaves a file with one line and one
// dimension, and run or edit then feeds the commands, one answer to a line. Results are read back
// in up to four ways: the printed messages, the listing parsed by dimensions_of, the groups of an
// exported file parsed by dimension_xdata and override_values, and the pixels of the screen image.
// Picked points in the scripts depend on the coordinates writeDrawing uses, so the two must change
// together.
std::string bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both calls add 1 to the length so that the terminating zero is allocated and copied too. The
// block comes from string_heap_alloc and is not freed here; it passes to the caller, which stores
// it in a list node.
char* heap_text(const char* text) {
  char* copy = static_cast<char*>(string_heap_alloc(std::strlen(text) + 1));
  std::memcpy(copy, text, std::strlen(text) + 1);
  return copy;
}

// One dimension's listing line: kind, style, text, text position, points 1..4, angles.
struct ListedDimension {
  int kind = -1;
  std::string style, text;
  double tx = 0, ty = 0;
  // The first index counts from 0, so points[3] is point 4 and points[3][1] its y.
  double points[4][3] = {};
  double oblique = 0, text_angle = 0;
};

std::vector<ListedDimension> dimensions_of(const std::vector<std::string>& lines) {
  std::vector<ListedDimension> out;
  for (const std::string& line : lines) {
    const size_t at = line.find("|| dimension ");
    if (at == std::string::npos) continue;
    // 13 is the length of the marker "|| dimension ", so the stream starts at the kind number.
    std::istringstream in(line.substr(at + 13));
    ListedDimension d;
    in >> d.kind >> d.style;
    std::string rest;
    // The style is read up to the first blank, so this works for style names without spaces. The
    // dimension text may hold spaces and even brackets: it runs from the first '[' to the last
    // ']', so " [A]B] 5,3" gives the text "A]B" and leaves " 5,3" for the numbers.
    std::getline(in, rest);
    const size_t open = rest.find('['), close = rest.rfind(']');
    d.text = rest.substr(open + 1, close - open - 1);
    std::istringstream tail(rest.substr(close + 1));
    char comma;
    // Coordinates are printed with commas, which the stream does not skip by itself; each is read
    // into a throwaway character.
    tail >> d.tx >> comma >> d.ty;
    for (auto& p : d.points) tail >> p[0] >> comma >> p[1] >> comma >> p[2];
    tail >> d.oblique >> d.text_angle;
    out.push_back(d);
  }
  return out;
}

// The extended-data groups (codes 1000 and up) of the dimensions of an interchange file.
std::vector<std::vector<testing::IxGroup>> dimension_xdata(const std::string& path) {
  std::vector<testing::IxGroup> groups;
  std::string error;
  // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function that
  // returns one. After a parse failure the caller still gets a list, and its size check then
  // matters.
  EXPECT_TRUE(testing::ix_parse_text(bytes(path), &groups, &error)) << error;
  std::vector<std::vector<testing::IxGroup>> out;
  bool inside = false;
  for (const testing::IxGroup& g : groups) {
    if (g.code == 0) {
      // Code 0 begins a new record, so it both ends the previous dimension and decides whether the
      // next groups count. A dimension without extended data still gets an empty list, which keeps
      // the indices in step with the dimensions of the file.
      inside = g.text == "DIMENSION";
      if (inside) out.push_back({});
      continue;
    }
    if (inside && g.code >= 1000) out.back().push_back(g);
  }
  return out;
}

// The override codes (1070 items right after the opening brace or a value) of a group list.
std::map<int, std::string> override_values(const std::vector<testing::IxGroup>& xdata) {
  // Walks the groups as pairs of code and value while inside braces. The groups {, 1070 "140",
  // 1040 "0.3", } give 140 -> "0.3". The application name before the brace is not looked at, and a
  // code that occurs twice keeps its last value.
  std::map<int, std::string> out;
  bool open = false;
  for (size_t i = 0; i < xdata.size(); ++i) {
    if (xdata[i].code == 1002) {
      open = xdata[i].text == "{";
      continue;
    }
    // A code directly before a brace has no value and is passed over.
    if (open && xdata[i].code == 1070 && i + 1 < xdata.size() && xdata[i + 1].code != 1002) {
      out[std::stoi(xdata[i].text)] = xdata[i + 1].text;
      // Skips the value as well, because a value may itself have code 1070. For 1070 "71", 1070
      // "1" the result is 71 -> "1"; without the skip, the "1" would be taken as the next code.
      ++i;
    }
  }
  return out;
}

class DimensionEditRun : public testing::RasterRun {
 protected:
  // A drawing with the line (1,1)-(9,1) and an aligned dimension of it, its line at y = 3 and
  // its text at (5,3), or with its points given the other way round (drawn right to left).
  void writeDrawing(const std::string& path, bool right_to_left = false) {
    // The calls below follow an order: the classes are installed before any object is made, the
    // database gets its default style before that style is looked up, and it is made current
    // before the entities are created. The ASSERT macros require this function to return void, so
    // a failure shows in the test result and not in a return value.
    module_start();
    install_entity_classes();
    DatabaseFacade* db = new_database_facade();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(database_impl_of(db)->addDefaultDimensionStyle(), StatusOk);
    DbObjectFacade* styles = nullptr;
    ASSERT_EQ(database_impl_of(db)->dimensionStyleTable(&styles, 0), StatusOk);
    // The id is kept, not the open table, so the table can be closed before the dimension is made.
    ObjectId style;
    ASSERT_EQ(table_impl_of(styles)->getIdByName("DEFAULT", &style, 0, 0), StatusOk);
    styles->close();
    init_cursor_module();
    make_database_current_full(db);
    install_dimension_generation();
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    auto* model = static_cast<BlockRecordFacade*>(space);
    LineFacade* line = new_line(Point3d(1, 1, 0), Point3d(9, 1, 0));
    ASSERT_EQ(line->setDatabaseDefaults(db), StatusOk);
    ObjectId line_id;
    ASSERT_EQ(model->impl()->appendEntity(&line_id, line), StatusOk);
    line->close();
    auto* facade = static_cast<AlignedDimensionFacade*>(create_aligned_dimension_facade());
    ASSERT_NE(facade, nullptr);
    ASSERT_EQ(facade->setDatabaseDefaults(db), StatusOk);
    ASSERT_EQ(facade->setDimensionStyleId(style), StatusOk);
    ASSERT_EQ(facade->setTextPosition(Point3d(5, 3, 0)), StatusOk);
    // Points 13 and 14 are the two measured ends. The definition point lies on the dimension line
    // at y = 3, straight above point 14: x = 9 from left to right, x = 1 with the ends swapped.
    facade->kindImpl()->setPoint13(right_to_left ? Point3d(9, 1, 0) : Point3d(1, 1, 0));
    facade->kindImpl()->setPoint14(right_to_left ? Point3d(1, 1, 0) : Point3d(9, 1, 0));
    facade->kindImpl()->setDefinitionPoint(Point3d(right_to_left ? 1 : 9, 3, 0));
    ObjectId id;
    ASSERT_EQ(model->impl()->appendEntity(&id, facade), StatusOk);
    // One override: the text height (code 140) 0.3.
    TypedValue* first = nullptr;
    TypedValue* last = nullptr;
    // Appends a node at the tail: the first call sets first, later ones link behind last. The node
    // is returned so that the caller can fill in the member of value that fits its code.
    auto add = [&](int16_t code) {
      TypedValue* node = app_list_node_new(code);
      (last ? last->next : first) = node;
      last = node;
      return node;
    };
    // The order of the nodes is the format: names first, then the pair of code and value between
    // braces, the shape that override_values reads back.
    add(1001)->value.text = heap_text("TRACERY");
    add(1000)->value.text = heap_text("STYLE_OVERRIDES");
    add(1002)->value.text = heap_text("{");
    add(1070)->value.int16 = 140;
    add(1040)->value.real = 0.3;
    add(1002)->value.text = heap_text("}");
    ASSERT_EQ(facade->dimensionImpl()->setExtendedDataItems(first), StatusOk);
    // The nodes are freed only after they have been handed over, and first and last must not be
    // used from here on.
    app_list_free(first);
    facade->dimensionImpl()->attachDisplayLink(new_short_link());
    ASSERT_EQ(facade->close(), StatusOk);
    model->close();
    leave_current_database(database_impl_of(db));
    reset_entity_cursor_state();
    // The file is written while the database still exists. Some tests call this function several
    // times in one process, so once the database is deleted the module state is reset by hand, and
    // the next call starts afresh.
    ASSERT_EQ(database_impl_of(db)->saveToPath(path.c_str(), 1), StatusOk);
    delete_runtime_object(db);
    reset_database_impl_state();
    reset_symbol_table_state();
    reset_table_record_state();
    reset_persistent_object_state();
    reset_undo_recorder_state();
    reset_undo_journal_state();
    reset_entity_list_state();
    reset_entity_class_creators_state();
    module_end();
  }

  // Opens the drawing, runs the script and exports the drawing; the run's result.
  testing::ProgramResult edit(const std::string& drawing, const std::string& script, const std::string& exported) {
    // EXPORT is joined directly to the script, so a script must be empty or end with a line break;
    // otherwise its last answer and the command would run together. No SAVE is sent here, so
    // changes are judged by the exported file or the listing.
    return run("OPEN\n" + drawing + "\n" + script + "EXPORT\n" + exported + "\n\nQUIT\nN\n");
  }
};

// Samples a box in drawing units, reach to either side and half of that up and down, in steps of
// 0.05. Around (7, 4.1) with reach 0.5 that is x from 6.5 to 7.5 and y from 3.85 to 4.35. Several
// samples can fall on one pixel, so the result is a count of hits and is fit for comparison with
// zero, not for measuring. The conversion assumes the default view.
int lit_near(const testing::ScreenImage& image, double x, double y, double reach) {
  int lit = 0;
  for (double dx = -reach; dx <= reach; dx += 0.05)
    for (double dy = -reach / 2; dy <= reach / 2; dy += 0.05) {
      int px, py;
      testing::default_view_pixel(x + dx, y + dy, &px, &py);
      lit += image.lit(px, py);
    }
  return lit;
}

// The first run saves a style, applies it, replaces the text and drags it from (5,3) to (7,4). The
// second run only opens the file, so the listing and the image checked below come from what was
// stored, not from the session that made the changes.
TEST_F(DimensionEditRun, SavedStyleNewTextAndMovedTextSurviveSaveAndOpen) {
  const std::string drawing = tempPath("walls.trd");
  writeDrawing(drawing);
  auto r = run("OPEN\n" + drawing +
               "\nDIMENSIONSTYLE\nS\nWALLS\nDIMENSIONSTYLE\nA\n5,3\n\nEDITDIM\nN\nWIDTH\n5,3\n\n"
               "MOVEDIMTEXT\n5,3\n7,4\nSAVE\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out << r.err;
  auto again = run("OPEN\n" + drawing + "\nQUIT\nN\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  // The listing after the open: what the file holds.
  const auto listed = dimensions_of(entities());
  ASSERT_EQ(listed.size(), 1u) << r.out;
  const ListedDimension& d = listed[0];
  EXPECT_EQ(d.kind, 1);
  EXPECT_EQ(d.style, "WALLS");
  EXPECT_EQ(d.text, "WIDTH");
  EXPECT_DOUBLE_EQ(d.tx, 7.0);
  EXPECT_DOUBLE_EQ(d.ty, 4.0);
  EXPECT_NEAR(d.points[3][1], 4.0, 1e-9) << "the dimension line follows the text";
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image)) << again.out;
  // The checks stop 0.3 short of both ends. The extension lines at x = 1 and x = 9 still cross y =
  // 3 on their way up to y = 4, so a test over the full width would find lit pixels there.
  EXPECT_TRUE(testing::segment_shown(image, 1.3, 4, 8.7, 4)) << "the dimension line at y = 4";
  EXPECT_TRUE(testing::segment_absent(image, 1.3, 3, 8.7, 3)) << "nothing left at y = 3";
  EXPECT_GT(lit_near(image, 7, 4.1, 0.5), 0) << "the text near (7,4)";
  EXPECT_EQ(lit_near(image, 5, 3.1, 0.3), 0) << "no text left near (5,3.1)";
}

TEST_F(DimensionEditRun, ObliqueAnglesAreStoredFromTheLineAndAQuarterTurnIsRefused) {
  struct Case {
    const char* answer;
    double stored;
    bool refused;
  };
  // The second angle is just off 90, so the refusal has to allow for a small tolerance and not
  // compare for equality. The empty answer is accepted without a message and leaves the angle at
  // 0.
  const Case cases[] = {{"60", 60.0, false}, {"90.00000001", 0.0, true}, {"", 0.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string drawing = tempPath("oblique.trd");
    writeDrawing(drawing);
    auto r = run("OPEN\n" + drawing + "\nEDITDIM\nO\n5,3\n\n" + c.answer + "\nQUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto listed = dimensions_of(entities());
    ASSERT_EQ(listed.size(), 1u) << r.out;
    EXPECT_NEAR(listed[0].oblique, c.stored, 1e-6);
    // Compares both ways: the message must appear for the refused angle and must be missing for
    // the others.
    EXPECT_EQ(r.out.find("cannot run at that angle") != std::string::npos, c.refused) << r.out;
  }
}

TEST_F(DimensionEditRun, UpdateWithApplyAloneRemovesTheOverrides) {
  const std::string drawing = tempPath("update.trd");
  writeDrawing(drawing);
  const std::string before = tempPath("before.ixf"), after = tempPath("after.ixf");
  // An export without any edit gives the baseline. It shows that the override reaches the exported
  // file, so its absence after the update is the work of the command.
  ASSERT_EQ(edit(drawing, "", before).exit_code, 0);
  auto r = edit(drawing, "UPDATEDIM\nA\n5,3\n\n", after);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto kept = dimension_xdata(before), removed = dimension_xdata(after);
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(override_values(kept[0]).count(140), 1u) << "the override is there to begin with";
  EXPECT_TRUE(override_values(removed[0]).empty()) << r.out;
}

TEST_F(DimensionEditRun, UpdateRecordsTheTypedVariablesAndTurnsTheirExcludedPartnerOff) {
  // The script goes on through two refusals: the unknown name is reported and the next variable is
  // still taken, and A is turned down because values were typed before it. The blank line then
  // ends the typing, 5,3 picks the dimension and the last blank line ends the selection.
  const std::string drawing = tempPath("update.trd");
  writeDrawing(drawing);
  const std::string after = tempPath("after.ixf");
  // Apply after a variable is refused; the tolerances turned on record limits off.
  auto r = edit(drawing, "UPDATEDIM\nTEXT_GAP\n0.25\nNO_SUCH_VARIABLE\nTOLERANCE_MODE\n1\nA\n\n5,3\n\n", after);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("There is no dimension variable of that name."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Apply must come before any variable is typed."), std::string::npos) << r.out;
  const auto xdata = dimension_xdata(after);
  ASSERT_EQ(xdata.size(), 1u);
  const auto values = override_values(xdata[0]);
  // The count is asserted first because at() throws for a missing code. Values are compared as
  // numbers, so the way the file writes 0.25 does not matter.
  ASSERT_EQ(values.count(147), 1u) << "the text gap";
  EXPECT_DOUBLE_EQ(std::stod(values.at(147)), 0.25);
  ASSERT_EQ(values.count(71), 1u) << "tolerances";
  EXPECT_EQ(std::stoi(values.at(71)), 1);
  EXPECT_EQ(values.count(140), 1u) << "the dimension's own override stays";
  // Limits are off in the style already: the dimension keeps no override of them, but the
  // current settings after the command are as before it.
  EXPECT_EQ(values.count(72), 0u);
}

TEST_F(DimensionEditRun, JustificationOfADimensionDrawnRightToLeftIsMirrored) {
  struct Case {
    bool right_to_left;
    const char* keyword;
    int stored;
  };
  // The answer is meant as seen on the screen, while the stored value follows the direction of the
  // points. L gives 1 when point 13 is on the left and 2 when it is on the right; R on the swapped
  // dimension gives 1 again.
  const Case cases[] = {{false, "L", 1}, {true, "L", 2}, {true, "R", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + (c.right_to_left ? " right to left" : " left to right"));
    const std::string name = std::string(c.keyword) + (c.right_to_left ? "-rtl" : "-ltr");
    const std::string drawing = tempPath(name + ".trd");
    writeDrawing(drawing, c.right_to_left);
    const std::string after = tempPath(name + ".ixf");
    auto r = edit(drawing, std::string("MOVEDIMTEXT\n5,3\n") + c.keyword + "\n", after);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto xdata = dimension_xdata(after);
    ASSERT_EQ(xdata.size(), 1u);
    const auto values = override_values(xdata[0]);
    ASSERT_EQ(values.count(280), 1u) << r.out;
    EXPECT_EQ(std::stoi(values.at(280)), c.stored);
  }
}

TEST_F(DimensionEditRun, MovingTheTextOfALineIsRefusedAndChangesNothing) {
  const std::string drawing = tempPath("refuse.trd");
  writeDrawing(drawing);
  // The point (3,1) lies on the plain line from (1,1) to (9,1), away from the dimension line at y
  // = 3.
  auto r = run("OPEN\n" + drawing + "\nMOVEDIMTEXT\n3,1\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("That is not a dimension."), std::string::npos) << r.out;
  const auto listed = dimensions_of(entities());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_DOUBLE_EQ(listed[0].tx, 5.0);
  EXPECT_DOUBLE_EQ(listed[0].ty, 3.0);
}

TEST_F(DimensionEditRun, HomeAndRotatedTextsAndTheTextOfTheWholeSelection) {
  const std::string drawing = tempPath("home.trd");
  writeDrawing(drawing);
  // After the move the text stands at (7,4), where the rotation picks it. Home picks (5,4)
  // instead, a point on the dimension line, which followed the text to y = 4. The expected x of 5
  // is the middle between 1 and 9.
  auto r = run("OPEN\n" + drawing + "\nMOVEDIMTEXT\n5,3\n7,4\nEDITDIM\nR\n30\n7,4\n\nEDITDIM\nH\n5,4\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto listed = dimensions_of(entities());
  ASSERT_EQ(listed.size(), 1u) << r.out;
  EXPECT_DOUBLE_EQ(listed[0].text_angle, 0.0) << "home clears the text angle";
  EXPECT_NEAR(listed[0].tx, 5.0, 1e-9) << "and puts the text back in the middle";
}

// The rotation first stores 30, then the angle given to the text move replaces it with 45. The
// aligned dimension is made last, so it shows whether the height typed on the way became a current
// setting.
TEST_F(DimensionEditRun, AVariableTypedAtTheTextAngleIsSetAndTheAngleAskedAgain) {
  const std::string drawing = tempPath("angle-variable.trd");
  writeDrawing(drawing);
  const std::string after = tempPath("angle-variable.ixf");
  // At the text angle prompts of both commands a variable name sets the variable and the
  // prompt comes back for the angle.
  auto r = edit(drawing,
                "EDITDIM\nR\nTEXT_HEIGHT\n0.5\n30\n5,3\n\n"
                "MOVEDIMTEXT\n5,3\nA\nTEXT_GAP\n0.125\n45\n"
                "ALIGNEDDIM\n1,1\n9,1\n5,6\n",
                after);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto listed = dimensions_of(entities());
  ASSERT_EQ(listed.size(), 2u) << r.out;
  EXPECT_NEAR(listed[0].text_angle, 45.0, 1e-9) << "the angle of the text move, after the rotation";
  EXPECT_NE(r.out.find("New value for DIM_TEXT_GAP"), std::string::npos) << r.out;
  // The new dimension carries the height set at the rotation's prompt.
  const auto xdata = dimension_xdata(after);
  ASSERT_EQ(xdata.size(), 2u);
  // Index 1 is the dimension created by the script; the one from writeDrawing comes first.
  const auto values = override_values(xdata[1]);
  ASSERT_EQ(values.count(140), 1u) << r.out;
  EXPECT_DOUBLE_EQ(std::stod(values.at(140)), 0.5);
}

// The blank line after the angle 0 selects nothing, so EDITDIM serves here just to set the
// overshoot. Saving over DEFAULT then has to redraw the dimension within the same run, as the
// drawing is not opened again. The extension lines should reach y = 3 + 1 = 4, and the checks from
// 3.3 to 3.9 stay inside the added part.
TEST_F(DimensionEditRun, SavingOverTheStyleOfADimensionDrawsItAnew) {
  const std::string drawing = tempPath("resave.trd");
  writeDrawing(drawing);
  // The extension lines run one unit past the dimension line once the style is saved again.
  auto r = run("OPEN\n" + drawing + "\nZOOM\nW\n0,0\n18,9\nEDITDIM\nR\nEXTENSION_OVERSHOOT\n1\n0\n\n"
               "DIMENSIONSTYLE\nS\nDEFAULT\nY\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Replace it?"), std::string::npos) << r.out;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image)) << r.out;
  EXPECT_TRUE(testing::segment_shown(image, 1, 3.3, 1, 3.9)) << "the first extension line, longer";
  EXPECT_TRUE(testing::segment_shown(image, 9, 3.3, 9, 3.9)) << "the second";
}

// DEFAULT is restored by name before the dimension is picked, so the 0.35 in the last report has
// to come from the dimension and not from settings left over by earlier commands.
TEST_F(DimensionEditRun, RestoringFromADimensionOfAChildStyleMakesTheParentCurrentWithItsValues) {
  const std::string drawing = tempPath("child.trd");
  writeDrawing(drawing);
  auto r = run("OPEN\n" + drawing +
               "\nDIMENSIONSTYLE\nS\nDEFAULT$0\nDIMENSIONSTYLE\nA\n5,3\n\nUPDATEDIM\nTEXT_HEIGHT\n0.35\n\n5,3\n\n"
               "DIMENSIONSTYLE\nR\nDEFAULT\nDIMENSIONSTYLE\nR\n\n5,3\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto listed = dimensions_of(entities());
  ASSERT_EQ(listed.size(), 1u) << r.out;
  EXPECT_EQ(listed[0].style, "DEFAULT$0");
  // The last report of the command: the parent current, the dimension's text height its override.
  const size_t last = r.out.rfind("Dimension style: ");
  ASSERT_NE(last, std::string::npos) << r.out;
  const std::string report = r.out.substr(last);
  // Finding the text at position 0 tests how the report begins. The line break in it matters:
  // without it, "DEFAULT$0" would match too.
  EXPECT_EQ(report.rfind("Dimension style: DEFAULT\n", 0), 0u) << report;
  const size_t height = report.find("TEXT_HEIGHT");
  ASSERT_NE(height, std::string::npos) << report;
  EXPECT_NE(report.find("0.35", height), std::string::npos) << report;
}

}  // namespace
}  // namespace tracery
