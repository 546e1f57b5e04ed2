// A drawing an add-on module made through the public classes, opened by the program: the screen
// shows the leader, the multi-line's two elements and the spline, and a copy saved with SAVEAS
// gives every value back when it is reopened.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "api/block_record_iterator_facade.h"
#include "api/dictionary_facade.h"
#include "api/multi_line_style_facade.h"
#include "api/table_facade.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/leader_entity.h"
#include "entities/multi_line_entity.h"
#include "entities/paragraph_text_entity.h"
#include "entities/spline_entity.h"
#include "entities/styled_text_entity.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "store/interface_strings.h"
#include "support/database_fixture.h"
#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::segment_shown;

// Runs the built program on drawings made in memory through the public entity classes and compares
// the screen picture, the listings and the reopened files with the values put in. Each test fills
// db_, saves it to a temporary file and starts the program on that file, so the program sees just
// what the save wrote. SetUp must install the entity classes and make db_ the current database
// before a test appends to the current space. The fixture owns copy_, the second database that a
// test may open.
class AddOnDrawingRun : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    // append_entity_to_current_space takes no database argument, so the current database has to be
    // set before a test adds its first entity.
    g_current_database = db_;
  }
  void TearDown() override {
    // copy_ stays null in tests that reopen nothing and in a test that stops before it gets that
    // far. It goes first, while the base fixture is still set up.
    if (copy_) delete_runtime_object(copy_);
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // Closes the entity it adds, so the caller keeps only the id and must not use the pointer
  // afterwards. The status is checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value; on failure the id comes back as append_entity_to_current_space left it.
  static ObjectId append(EntityFacade* entity) {
    ObjectId id;
    EXPECT_EQ(append_entity_to_current_space(entity, &id), StatusOk);
    entity->close();
    return id;
  }
  // The module's drawing: a leader from (1,1) to (4,4) at a text, a two-element multi-line
  // from (1,7) to (11,7) with elements 0.5 above and below, and a spline through (6,1), (8,3),
  // (10,1).
  void build() {
    // The text comes first because the leader is attached by the text's id, which exists only once
    // the text is in the database.
    auto* text = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
    text->setTextHeight(0.5);
    text->setContents("NOTE");
    text->setLocation(Point3d(4.2, 4.2, 0));
    const ObjectId text_id = append(text);
    auto* leader = static_cast<LeaderFacade*>(create_leader_facade());
    leader->appendVertex(Point3d(1, 1, 0));
    leader->appendVertex(Point3d(4, 4, 0));
    ObjectId leader_id;
    // Not done with append(), which would close the leader: attachAnnotation is called on it while
    // it is still open and already in the database.
    ASSERT_EQ(append_entity_to_current_space(leader, &leader_id), StatusOk);
    ASSERT_EQ(leader->attachAnnotation(text_id), StatusOk);
    leader->close();

    auto* style = static_cast<MultiLineStyleFacade*>(create_multi_line_style_facade());
    style->reset();
    // Set in lower case but filed below under "PIPE"; the reopened style is expected to give its
    // name as "PIPE".
    ASSERT_EQ(style->setName("pipe"), StatusOk);
    // The offsets are measured from the line through the vertices: at y = 7, 0.5 and -0.5 put the
    // elements at y = 7.5 and y = 6.5, where the picture is checked.
    ASSERT_EQ(style->addElement(nullptr, 0.5, 7, "BYLAYER"), StatusOk);
    ASSERT_EQ(style->addElement(nullptr, -0.5, 7, "BYLAYER"), StatusOk);
    DbObjectFacade* styles = nullptr;
    ASSERT_EQ(db_->multiLineStyleDictionary(&styles, 1), StatusOk);
    ObjectId style_id;
    // Filing the style in the dictionary yields the id that the multi-line needs for setStyle, so
    // the style is made and stored before the line.
    ASSERT_EQ(static_cast<DictionaryFacade*>(styles)->setAt("PIPE", style, &style_id), StatusOk);
    style->close();
    styles->close();
    auto* line = static_cast<MultiLineFacade*>(create_multi_line_facade());
    ASSERT_EQ(line->setStyle(style_id), StatusOk);
    line->setJustification(1);  // the elements about the vertices
    ASSERT_EQ(line->appendVertex(Point3d(1, 7, 0)), StatusOk);
    ASSERT_EQ(line->appendVertex(Point3d(11, 7, 0)), StatusOk);
    append(line);

    Point3dArray fit;
    for (const Point3d& p : {Point3d(6, 1, 0), Point3d(8, 3, 0), Point3d(10, 1, 0)}) fit.append(p);
    // The 4 is the order that fitData gives back from the copy. With a tolerance of 0 the curve
    // passes through the fit points themselves, which is why the picture can be checked at those
    // three places.
    append(new (interface_alloc(sizeof(SplineFacade))) SplineFacade(fit, 4, 0.0));
  }
  DatabaseFacade* copy_ = nullptr;
};

// Checks two results of one run: the picture, which shows that the program read and drew the
// entities, and the copy, which shows that it wrote their values out again.
TEST_F(AddOnDrawingRun, TheProgramShowsItsEntitiesAndACopyGivesTheirValuesBack) {
  build();
  const std::string drawing = tempPath("module.trd");
  ASSERT_EQ(database_impl_of(db_)->saveToPath(drawing.c_str(), 1), StatusOk);
  const std::string png = tempPath("screen.png");
  // Given without an extension: the program adds ".trd" to the name typed at SAVEAS, and the test
  // reopens the file under that longer name.
  const std::string copy = tempPath("copy");
  const auto r = testing::run_program(
      {TRACERY_PROGRAM, "--raster", drawing}, "SAVEAS\n" + copy + "\nQUIT\n",
      {"TRACERY_CONFIG_DIR=" + tempDir(),
       "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" + std::to_string(testing::kRasterHeight),
       "TRACERY_SCREEN_PNG=" + png});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png, &image));
  // The stretch checked stops short of both ends, so it does not depend on how the leader's tip or
  // the text beside it is drawn.
  EXPECT_TRUE(segment_shown(image, 1.5, 1.5, 3.8, 3.8)) << "the leader";
  EXPECT_TRUE(testing::segment_absent(image, 7.0, 5.0, 11.0, 5.0)) << "nothing drawn between them";
  EXPECT_TRUE(segment_shown(image, 1.5, 7.5, 10.5, 7.5)) << "the upper element";
  EXPECT_TRUE(segment_shown(image, 1.5, 6.5, 10.5, 6.5)) << "the lower element";
  // Only the fit points have coordinates known beforehand; the curve between them would have to be
  // computed. litNear also allows for rounding to a pixel.
  const double fit_points[3][2] = {{6, 1}, {8, 3}, {10, 1}};
  for (const auto& p : fit_points) {
    int px = 0, py = 0;
    testing::default_view_pixel(p[0], p[1], &px, &py);
    EXPECT_TRUE(image.litNear(px, py)) << "the spline at " << p[0] << "," << p[1];
  }

  // Held in the member rather than a local variable, so that TearDown deletes it even when an
  // ASSERT below leaves the test early.
  copy_ = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
  ASSERT_EQ(copy_->readDrawingFile((copy + ".trd").c_str(), 0, "rb"), StatusOk);
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(copy_->blockTable(&table, 0), StatusOk);
  DbObjectFacade* space = nullptr;
  ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 0, &space, 0), StatusOk);
  table->close();
  BlockRecordIteratorFacade* it = nullptr;
  ASSERT_EQ(block_record_new_iterator(static_cast<BlockRecordFacade*>(space), &it, 1, 1), StatusOk);
  // The checks in the loop run only for entities that are found. The counts make a lost entity
  // fail the test too, and a duplicated one as well.
  int leaders = 0, splines = 0, lines = 0, texts = 0;
  for (; !it->done(); it->step(1, 1)) {
    EntityFacade* entity = nullptr;
    ASSERT_EQ(it->getEntity(0, &entity, 0), StatusOk);
    // Compares class descriptors by identity, so the cast in each branch is made only for an
    // entity of exactly that class.
    if (entity->isA() == g_leader_class_desc) {
      auto* leader = static_cast<LeaderFacade*>(entity);
      ++leaders;
      EXPECT_EQ(leader->vertexCount(), 2);
      // build() put the last vertex at x = 4; attaching the text, located at x = 4.2, moved it
      // there, and the copy must hold the moved value.
      Point3d last;
      // Attached, the leader ends at the text's left edge (no gap without a style).
      EXPECT_NEAR(leader->lastVertex(&last)->x, 4.2, 1e-9);
      ObjectId annotation;
      EXPECT_FALSE(leader->annotation(&annotation)->isNull());
    } else if (entity->isA() == g_spline_class_desc) {
      ++splines;
      Point3dArray points;
      int order = 0, given = 0;
      double tolerance = -1;
      Vector3d start, end;
      ASSERT_EQ(static_cast<SplineFacade*>(entity)->fitData(&points, &order, &tolerance, &start, &end, &given), StatusOk);
      ASSERT_EQ(points.length(), 3);
      // Exact comparison is meant: the fit point is a stored value that goes through both saves,
      // not one computed from the curve.
      EXPECT_EQ(points[1].y, 3.0);
      EXPECT_EQ(order, 4);
    } else if (entity->isA() == g_multi_line_class_desc) {
      ++lines;
      auto* line = static_cast<MultiLineFacade*>(entity);
      EXPECT_EQ(line->numVertices(), 2);
      DbObjectFacade* style = nullptr;
      ASSERT_EQ(open_object(&style, line->style(), 0, 0), StatusOk);
      char* name = static_cast<MultiLineStyleFacade*>(style)->name();
      EXPECT_STREQ(name, "PIPE");
      // The caller owns the string that name() returns and frees it here; the same holds for
      // contents() below.
      free_interface_string(&name);
      EXPECT_EQ(static_cast<MultiLineStyleFacade*>(style)->elementCount(), 2);
      style->close();
    } else if (entity->isA() == g_paragraph_text_class_desc) {
      ++texts;
      char* contents = static_cast<ParagraphTextFacade*>(entity)->contents();
      EXPECT_STREQ(contents, "NOTE");
      free_interface_string(&contents);
    }
    entity->close();
  }
  // The iterator was made over the open block record, so it is deleted before the record is
  // closed.
  delete_runtime_object(it);
  space->close();
  EXPECT_EQ(leaders, 1);
  EXPECT_EQ(splines, 1);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(texts, 1);
  takeReports();
}

// A framed text and a leader of a module: the program draws the text's frame, lists both with
// LIST and writes them in its entity listing.
TEST_F(AddOnDrawingRun, AFramedTextAndALeaderAreDrawnAndListed) {
  auto* framed = new (interface_alloc(sizeof(StyledTextFacade)))
      StyledTextFacade("AB%%vC", Point3d(5, 5, 0), Vector3d(0, 0, 1), Vector3d(1, 0, 0));
  ASSERT_NE(framed->styledTextImpl(), nullptr);
  framed->styledTextImpl()->setHeight(1.0);
  framed->styledTextImpl()->setGap(0.25);
  // The defaults are taken from db_ explicitly, before the text is added to it.
  ASSERT_EQ(framed->styledTextImpl()->setDatabaseDefaults(db_), StatusOk);
  append(framed);
  auto* leader = static_cast<LeaderFacade*>(create_leader_facade());
  leader->appendVertex(Point3d(1, 1, 0));
  leader->appendVertex(Point3d(4, 4, 0));
  ASSERT_EQ(leader->leaderImpl()->setDatabaseDefaults(db_), StatusOk);
  append(leader);
  const std::string drawing = tempPath("framed.trd");
  ASSERT_EQ(database_impl_of(db_)->saveToPath(drawing.c_str(), 1), StatusOk);
  const std::string png = tempPath("screen.png");
  const std::string listing = tempPath("entities.txt");
  // Both runs below write to the same paths; the picture and the listing are read only after the
  // second.
  const std::vector<std::string> environment = {
      "TRACERY_CONFIG_DIR=" + tempDir(),
      "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" + std::to_string(testing::kRasterHeight),
      "TRACERY_SCREEN_PNG=" + png, "TRACERY_ENTITY_LISTING=" + listing};
  // LIST shows the text screen: the picture and the entity listing come from a run of its own,
  // whose line makes the program write the listing.
  const auto listed = testing::run_program({TRACERY_PROGRAM, "--raster", drawing}, "LIST\nALL\n\nQUIT\n", environment);
  ASSERT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  // Searched for in addition to the exit code, so that an internal error the program reports but
  // survives still fails the test.
  EXPECT_EQ(listed.out.find("internal error"), std::string::npos) << listed.out << listed.err;
  EXPECT_NE(listed.out.find("FRAMED TEXT"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Text: AB%%vC"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("LEADER"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Path: straight"), std::string::npos) << listed.out;
  // Only the second vertex can match, as the first has X=1. This leader has no text attached, so
  // its end stays at (4,4).
  EXPECT_NE(listed.out.find("Vertex: X=4"), std::string::npos) << listed.out;

  // The added line runs from (0,8) to (1,8), clear of the places checked in the picture. It
  // changes the drawing, so QUIT asks a question that N answers; the LIST run changes nothing and
  // needs no answer.
  const auto r = testing::run_program({TRACERY_PROGRAM, "--raster", drawing}, "LINE\n0,8\n1,8\n\nQUIT\nN\n", environment);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::ifstream in(listing);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  bool framed_listed = false, leader_listed = false;
  std::string all;
  for (const std::string& line : lines) {
    all += line + "\n";
    if (line.find(" framed 5,5,0 ") != std::string::npos) {
      framed_listed = true;
      // Height 1, gap 0.25, then the text with its %% code as typed, not expanded.
      EXPECT_NE(line.find(" 1 0.25 AB%%vC"), std::string::npos) << line;
    }
    if (line.find(" leader ") != std::string::npos) {
      leader_listed = true;
      EXPECT_NE(line.find(" 1,1,0 4,4,0"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(framed_listed) << all;
  EXPECT_TRUE(leader_listed) << all;

  // The row is 1 + 4 x 0.25 = 2 high, its top 1 above the location; the frame is lit, the
  // space left of it is not.
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png, &image));
  // Top at 5 + 1 = 6 and bottom at 5 - 1 = 4, so 5.8 to 4.2 stays within the left side at x = 5
  // and clear of the corners.
  EXPECT_TRUE(segment_shown(image, 5, 5.8, 5, 4.2)) << "the frame's left side";
  EXPECT_TRUE(segment_shown(image, 5.2, 6, 6.8, 6)) << "the frame's top";
  EXPECT_TRUE(segment_shown(image, 1.5, 1.5, 3.8, 3.8)) << "the leader";
  EXPECT_TRUE(testing::segment_absent(image, 1, 5, 4.5, 5)) << "nothing left of the frame";
  takeReports();
}

// UPDATEDIM reaches a framed text of a module like a dimension: the typed text gap becomes its
// override and its gap, which SAVE keeps; a later run lists the new gap.
TEST_F(AddOnDrawingRun, UpdatingDimensionsGivesAFramedTextTheTypedGap) {
  auto* framed = new (interface_alloc(sizeof(StyledTextFacade)))
      StyledTextFacade("AB%%vC", Point3d(5, 5, 0), Vector3d(0, 0, 1), Vector3d(1, 0, 0));
  ASSERT_NE(framed->styledTextImpl(), nullptr);
  framed->styledTextImpl()->setHeight(1.0);
  // Starts at a gap other than the 0.5 typed later, so that an update that did nothing would show
  // as 0.25 in the listing.
  framed->styledTextImpl()->setGap(0.25);
  ASSERT_EQ(framed->styledTextImpl()->setDatabaseDefaults(db_), StatusOk);
  append(framed);
  const std::string drawing = tempPath("framed.trd");
  ASSERT_EQ(database_impl_of(db_)->saveToPath(drawing.c_str(), 1), StatusOk);
  const std::string listing = tempPath("entities.txt");
  const std::vector<std::string> environment = {
      "TRACERY_CONFIG_DIR=" + tempDir(),
      "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" + std::to_string(testing::kRasterHeight),
      "TRACERY_ENTITY_LISTING=" + listing};
  // The empty line after 0.5 ends the entry of variables and the one after ALL ends the selection.
  // SAVE has to come before QUIT, as the next run reads the gap from the same drawing file.
  const auto updated = testing::run_program({TRACERY_PROGRAM, "--raster", drawing},
                                            "UPDATEDIM\nTEXT_GAP\n0.5\n\nALL\n\nSAVE\nQUIT\nN\n", environment);
  ASSERT_EQ(updated.exit_code, 0) << updated.out << updated.err;
  EXPECT_EQ(updated.out.find("internal error"), std::string::npos) << updated.out << updated.err;
  // A new process, so the gap it lists can only have come from the saved file.
  const auto r = testing::run_program({TRACERY_PROGRAM, "--raster", drawing}, "LINE\n0,8\n1,8\n\nQUIT\nN\n", environment);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::ifstream in(listing);
  std::string all;
  int framed_lines = 0;
  for (std::string line; std::getline(in, line);) {
    all += line + "\n";
    if (line.find(" framed 5,5,0 ") == std::string::npos) continue;
    ++framed_lines;
    // The space before 0.5 keeps a longer number that ends in the same digits, such as 10.5, from
    // matching.
    EXPECT_NE(line.find(" 0.5 AB%%vC"), std::string::npos) << line;
    EXPECT_EQ(line.find(" 0.25 AB%%vC"), std::string::npos) << line;
  }
  // With no framed line the checks in the loop would be skipped unnoticed; more than one would
  // mean that the update left a second text behind.
  EXPECT_EQ(framed_lines, 1) << all << updated.out;
  takeReports();
}

}  // namespace
}  // namespace tracery
