/*
 * Builds binary exchange files byte by byte, imports them into a fresh drawing and judges the
 * result by what the drawing exports as text. ExchangeFile makes the bytes, importFile runs the
 * import between undo records, exportTo writes and reads back the drawing, and entityGroups,
 * entitiesOf, real_of and text_of pick values out of that text. Messages gather in g_printed,
 * which a test empties before the import it wants to check. A refused file must leave the drawing
 * as it was, so the fixture switches undo recording on before anything is drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/table_hooks.h"
#include "core/command_loop.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "core/undo_command.h"
#include "model/undo/undo_journal.h"
#include "model/undo/undo_recorder.h"
#include "drawing/header_globals.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "entities/polyline_entity.h"
#include "entities/text_entity.h"
#include "files/drawing_files.h"
#include "files/interchange_format.h"
#include "files/binary_exchange_import.h"
#include "files/interchange_import.h"
#include "files/interchange_writer.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/input_services.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_module.h"
#include "platform/path_services.h"
#include "support/interchange_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::IxGroup;

std::string g_printed;
std::vector<std::string> g_answers;

// Hands out the queued answers in order, one for each call, and returns -1 once the queue is
// empty. The copy is bounded by size - 1, which leaves room for the terminator.
int answer_line(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.erase(g_answers.begin());
  return 0;
}

// Opens a new unnamed drawing for each test with the entity classes, table hooks, messages and
// undo recording that an import needs. One test calls TearDown and SetUp itself to start over, so
// the pair must stay repeatable: state set up here and not reset there would leak into the next
// drawing.
class BinaryExchangeImportTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    install_drawing_file_commands();
    install_entity_classes();
    install_table_hooks();
    loadMessages();
    module_start();
    reset_header_globals_state();
    g_printed.clear();
    // The sink is a plain function, hence the global string; printed text is appended piece by
    // piece, so a message may arrive in several calls.
    set_output_sink([](const char* text) { g_printed += text; });
    g_close_counter_setting = 0;
    copy_text_bounded(g_temp_directory, tempDir().c_str(), kTempDirectorySize - 1);
    ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
    // The journal records as in the program, so that a failed import can be taken back.
    set_undo_journal_recording(1);
    g_current_database->databaseImpl()->setUndoRecording(1);
    set_undo_mode(2);
  }
  void TearDown() override {
    // The drawing is closed first, while the modules and the entity classes it was made with are
    // still in place.
    close_drawing(1);
    reset_undo_recorder_state();
    reset_undo_journal_state();
    module_end();
    set_output_sink(nullptr);
    reset_table_hooks_state();
    reset_command_loop_state();
    reset_script_input_state();
    reset_input_services_state();
    reset_event_services_state();
    reset_drawing_session_state();
    reset_startup_state();
    reset_header_globals_state();
    reset_entity_class_creators_state();
    reset_message_state();
    TraceryTest::TearDown();
  }
  // The assertions stop this helper only, not the test that called it; the failure is recorded all
  // the same.
  void append(EntityFacade* entity) {
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(entity->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(append_object_to_space(entity, 0), 0);
  }
  // Gives the drawing contents of its own, so that a test can tell an import that was taken back
  // from one that also removed earlier entities. The kinds vary on purpose: a line off the plane,
  // a text with a caret and a tab, and a polyline with one bulge value for each point.
  void drawSample() {
    append(new_line(Point3d(1.25, 2.5, 0), Point3d(4, 6.125, 0)));
    append(new_line(Point3d(0, 0, 1), Point3d(3, 4, 5)));
    append(new_circle(Point3d(10, 10, 0), Vector3d(0, 0, 1), 2.75));
    append(new_arc(Point3d(-3, 4, 0), Vector3d(0, 0, 1), 1.5, 0.0, M_PI / 2));
    append(new_text(Point3d(0, -5, 0), 0.5, "Plan ^1\tA"));
    const std::vector<double> bulges{0.5, 0, 0};
    append(new_polyline({Point3d(0, 0, 0), Point3d(5, 0, 0), Point3d(5, 5, 0)}, &bulges, 1));
  }
  std::string exportTo(const std::string& name, int precision) {
    const std::string path = tempPath(name);
    EXPECT_EQ(export_interchange_file(path.c_str(), precision, nullptr), StatusOk);
    // Read in binary mode so that no line end is translated and two exports can be compared byte
    // for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // The entities section's groups without handles and owner references (a merge gives new ones).
  static std::vector<std::string> entityGroups(const std::string& text) {
    std::vector<IxGroup> groups;
    std::string error;
    EXPECT_TRUE(testing::ix_parse_text(text, &groups, &error)) << error;
    std::vector<std::string> out;
    bool in_entities = false;
    bool sub_entity = false;
    for (size_t i = 0; i < groups.size(); ++i) {
      // The section name is the group after SECTION. The flag changes only at the next SECTION, so
      // the section's own opening and closing groups are kept too; they are the same on both sides
      // of a comparison.
      if (groups[i].code == 0 && groups[i].text == "SECTION") in_entities = groups[i + 1].text == "ENTITIES";
      // Worked out anew at each group of code 0, so it holds for all groups up to the start of the
      // next entity.
      if (groups[i].code == 0) sub_entity = groups[i].text == "POLYLINE_VERTEX" || groups[i].text == "SEQUENCE_END";
      if (!in_entities || groups[i].code == 5 || groups[i].code == 330) continue;
      // The sub-entities of a polyline are on its layer, whether they name it or not.
      if (sub_entity && groups[i].code == 8) continue;
      out.push_back(std::to_string(groups[i].code) + ":" + groups[i].text);
    }
    return out;
  }
  // Imports as the command loop runs a command: between its undo records.
  static int importFile(const std::string& path, const char* block = nullptr) {
    begin_command_undo("BINARYIMPORT");
    // The result is held back so that the undo record is closed after a failed import as well.
    const int result = binary_exchange_import(path.c_str(), block);
    end_command_undo();
    return result;
  }
  // A text file holding only an entities section with the given records.
  std::string entitiesFile(const std::string& records) {
    return writeTempFile("in.ixf", "  0\nSECTION\n  2\nENTITIES\n" + records + "  0\nENDSEC\n  0\nEOF\n");
  }
  static std::string value(const std::vector<std::string>& groups, const std::string& type, int code, int nth = 0) {
    bool in = false;
    for (const std::string& g : groups) {
      if (g.rfind("0:", 0) == 0) in = g == "0:" + type;
      else if (in && g.rfind(std::to_string(code) + ":", 0) == 0 && nth-- == 0) return g.substr(g.find(':') + 1);
    }
    return "";
  }
};


// An exchange file built item by item, little-endian.
struct ExchangeFile {
  // Built with an explicit length, so exactly the signature's bytes are taken, whatever they are.
  // The methods append and return the object for chaining; a copy such as ExchangeFile(good) can
  // be extended without changing good.
  std::string bytes = std::string(kExchangeSignature, kExchangeSignatureSize);
  ExchangeFile& item(int type) { bytes.push_back(static_cast<char>(type)); return *this; }
  // Writes the low 16 bits, low byte first: 257 becomes 01 01 and -1 becomes ff ff, which lets the
  // tests store colours outside the range.
  ExchangeFile& i16(int v) {
    bytes.push_back(static_cast<char>(v & 0xff));
    bytes.push_back(static_cast<char>((v >> 8) & 0xff));
    return *this;
  }
  ExchangeFile& i32(int32_t v) {
    // Shifted as an unsigned value, so the sign bit plays no part in the shifts.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
    return *this;
  }
  ExchangeFile& real(double v) {
    uint64_t u;
    // Copies the bit pattern, so NaN and infinity reach the file unchanged; the loop then fixes
    // the byte order whatever the machine's own is.
    std::memcpy(&u, &v, sizeof u);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    return *this;
  }
  ExchangeFile& name(const std::string& text) {
    bytes += text;
    // A name carries no length; the zero byte is what ends it.
    bytes.push_back('\0');
    return *this;
  }
  // Numbers as int16 (integer mode) or reals.
  ExchangeFile& numbers(bool reals, std::initializer_list<double> values) {
    for (double v : values) reals ? real(v) : i16(static_cast<int>(v));
    return *this;
  }
  // The final item is a single zero byte. It goes onto a copy, so bytes itself stays unended and
  // can serve as a file that breaks off.
  std::string end() const { return bytes + std::string(1, '\0'); }
};

// The groups of the entities of a type in order, as "code:value".
std::vector<std::vector<std::string>> entitiesOf(const std::vector<std::string>& groups, const std::string& type) {
  std::vector<std::vector<std::string>> out;
  bool in = false;
  for (const std::string& g : groups) {
    // Any group of code 0 ends the entity before it. The vertices of a polyline are therefore
    // lists of their own under POLYLINE_VERTEX, and the list of a POLYLINE holds just its own
    // groups.
    if (g.rfind("0:", 0) == 0) {
      in = g == "0:" + type;
      if (in) out.emplace_back();
    } else if (in) {
      out.back().push_back(g);
    }
  }
  return out;
}
// Takes the first group of the code; the colon in the prefix keeps code 4 from matching 40. A
// missing group reads as 0.0, so an expected 0.0 is also met by a group that was not written.
double real_of(const std::vector<std::string>& entity, int code) {
  for (const std::string& g : entity)
    if (g.rfind(std::to_string(code) + ":", 0) == 0) return std::stod(g.substr(g.find(':') + 1));
  return 0.0;
}
std::string text_of(const std::vector<std::string>& entity, int code) {
  for (const std::string& g : entity)
    if (g.rfind(std::to_string(code) + ":", 0) == 0) {
      const std::string value = g.substr(g.find(':') + 1);
      // Leading blanks are padding: "     3" gives "3". For a value of blanks only,
      // find_first_not_of returns npos, and the minimum turns that into an empty result instead of
      // an exception.
      return value.substr(std::min(value.find_first_not_of(' '), value.size()));
    }
  return "";
}

TEST_F(BinaryExchangeImportTest, EachPrimitiveBecomesAnEntityInEitherNumberMode) {
  // Both modes describe the same drawing, so one set of expectations serves them. With the scale
  // of 2, a line from 1,2 to 3,4 becomes one from 2,4 to 6,8.
  for (bool reals : {false, true}) {
    SCOPED_TRACE(reals ? "real mode" : "integer mode");
    ExchangeFile f;
    // The scale is 8 bytes whatever the mode.
    f.item(kExchangeScale).real(2.0);
    if (reals) f.item(kExchangeNumberMode).i16(1);
    f.item(kExchangeLine).numbers(reals, {1, 2, 3, 4});
    f.item(kExchangeLineOn).numbers(reals, {5, 6});
    f.item(kExchangePoint).numbers(reals, {7, 8});
    f.item(kExchangeCircle).numbers(reals, {1, 1, 3});
    f.item(kExchangeArc).numbers(reals, {0, 0, 1});
    // Angles do not follow the number mode like coordinates: in integer mode they are 4-byte
    // millionths of a degree, so 90 degrees is 90000000. The scale leaves them alone.
    if (reals) f.real(90.0).real(180.0);
    else f.i32(90000000).i32(180000000);
    f.item(kExchangeLine3).numbers(reals, {0, 0, 1, 1, 1, 2});
    f.item(kExchangeLine3On).numbers(reals, {2, 2, 3});
    f.item(kExchangeFace3).numbers(reals, {0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1});
    // A polyline: widths before the first vertex are also its defaults, the bulge belongs to the
    // vertex before it.
    f.item(kExchangePolyline).i16(1);
    f.item(kExchangeWidths).numbers(reals, {1, 1});
    f.item(kExchangeVertex).numbers(reals, {0, 0});
    f.item(kExchangeBulge);
    // The bulge follows the same rule as the angles, 500000 millionths being 0.5, and is not
    // scaled either.
    if (reals) f.real(0.5);
    else f.i32(500000);
    f.item(kExchangeVertex).numbers(reals, {5, 0});
    // These widths come after the second vertex and belong to it: 2 and 3 turn into 4.0 and 6.0
    // under the scale.
    f.item(kExchangeWidths).numbers(reals, {2, 3});
    f.item(kExchangeVertex).numbers(reals, {5, 5});
    f.item(kExchangeSequenceEnd);
    const std::string path = writeTempFile(reals ? "real.exb" : "int.exb", f.end());
    ASSERT_EQ(importFile(path), 0) << g_printed;
    const std::vector<std::string> groups = entityGroups(exportTo("out.ixf", 6));
    // The groups are already copied out, so the drawing can go; the second mode then starts empty
    // and the entity counts below hold for it too.
    close_drawing(1);
    ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
    const auto lines = entitiesOf(groups, "LINE");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(real_of(lines[0], 10), 2.0);
    EXPECT_EQ(real_of(lines[0], 21), 8.0);
    // The continuation starts where the line ended.
    EXPECT_EQ(real_of(lines[1], 10), 6.0);
    EXPECT_EQ(real_of(lines[1], 20), 8.0);
    EXPECT_EQ(real_of(lines[1], 11), 10.0);
    EXPECT_EQ(real_of(lines[1], 21), 12.0);
    EXPECT_EQ(real_of(lines[2], 30), 2.0);
    EXPECT_EQ(real_of(lines[2], 31), 4.0);
    // The 3D continuation starts at the scaled end 2,2,4 of the line before it and ends at 4,4,6.
    EXPECT_EQ(real_of(lines[3], 10), 2.0);
    EXPECT_EQ(real_of(lines[3], 31), 6.0);
    const auto points = entitiesOf(groups, "POINT");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(real_of(points[0], 20), 16.0);
    const auto circles = entitiesOf(groups, "CIRCLE");
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(real_of(circles[0], 40), 6.0);
    const auto arcs = entitiesOf(groups, "ARC");
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(real_of(arcs[0], 40), 2.0);
    EXPECT_NEAR(real_of(arcs[0], 50), 90.0, 1e-9);
    EXPECT_NEAR(real_of(arcs[0], 51), 180.0, 1e-9);
    const auto faces = entitiesOf(groups, "FACE_3D");
    ASSERT_EQ(faces.size(), 1u);
    // Code 32 is the height of the third corner, 1 in the file and 2 after scaling.
    EXPECT_EQ(real_of(faces[0], 32), 2.0);
    const auto polylines = entitiesOf(groups, "POLYLINE");
    ASSERT_EQ(polylines.size(), 1u);
    EXPECT_EQ(text_of(polylines[0], 70), "1");
    EXPECT_EQ(real_of(polylines[0], 40), 2.0);
    const auto vertices = entitiesOf(groups, "POLYLINE_VERTEX");
    ASSERT_EQ(vertices.size(), 3u);
    EXPECT_EQ(real_of(vertices[0], 40), 2.0);
    EXPECT_EQ(real_of(vertices[0], 42), 0.5);
    EXPECT_EQ(real_of(vertices[1], 10), 10.0);
    // A bulge counts for one vertex only and is not handed on to the next.
    EXPECT_EQ(real_of(vertices[1], 42), 0.0);
    EXPECT_EQ(real_of(vertices[1], 40), 4.0);
    EXPECT_EQ(real_of(vertices[1], 41), 6.0);
    // The last vertex has no widths item of its own; it goes on with the end width 6.0 of the
    // vertex before it.
    EXPECT_EQ(real_of(vertices[2], 41), 6.0);
    EXPECT_EQ(entitiesOf(groups, "SEQUENCE_END").size(), 1u);
  }
}

// A file of every primitive between layer and colour items, and a polyline among them.
std::string mixed_file(int lines) {
  ExchangeFile f;
  // The differing remainders scatter the item kinds, so layer and colour changes fall between
  // different primitives. At i = 4 the layer is "0" and at i = 13 it is "WALLS"; the single
  // polyline comes halfway.
  for (int i = 0; i < lines; ++i) {
    const double x = i;
    if (i % 9 == 4) f.item(kExchangeLayer).name(i % 2 ? "WALLS" : "0");
    if (i % 7 == 2) f.item(kExchangeColour).i16(i % 5);
    f.item(kExchangeLine).numbers(false, {x, 0, x + 1, 3});
    // A continuation needs its line directly before it, so it is written at once; the quad and its
    // continuation below follow the same order.
    if (i % 5 == 0) f.item(kExchangeLineOn).numbers(false, {x, 6});
    if (i % 11 == 3) f.item(kExchangeCircle).numbers(false, {x, 2, 1});
    if (i % 13 == 5) f.item(kExchangePoint).numbers(false, {x, 1});
    if (i % 17 == 6) f.item(kExchangeQuad).numbers(false, {0, 0, 1, 0, 0, 1, 1, 1}).item(kExchangeQuadOn).numbers(false, {0, 2, 1, 2});
    if (i % 19 == 7) f.item(kExchangeFace3).numbers(false, {0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1});
    if (i == lines / 2)
      f.item(kExchangePolyline).i16(0).item(kExchangeVertex).numbers(false, {0, 0}).item(kExchangeVertex)
          .numbers(false, {4, 4}).item(kExchangeSequenceEnd);
  }
  return f.end();
}

// The primitives go in as one run of bulk appends, in space and in block mode: the drawing is
// the one the one-by-one appends make, byte for byte, and one U takes the import back.
TEST_F(BinaryExchangeImportTest, TheImportRunsThroughTheBulkAppendsAndMakesTheSameDrawing) {
  int runs = 0;
  for (const char* block : {static_cast<const char*>(nullptr), "PARTS"}) {
    SCOPED_TRACE(block ? block : "space");
    std::string exported[2];
    for (int bulk : {0, 1}) {
      // Each road starts from the same new drawing, so that the handles agree.
      if (runs++) {
        // The first pass uses the drawing that the fixture has just opened; the other three
        // replace it.
        TearDown();
        SetUp();
      }
      // Written after the restart, so the file belongs to the fixture run that reads it.
      const std::string path = writeTempFile("mixed.exb", mixed_file(120));
      drawSample();
      const std::string before = exportTo("before.ixf", 6);
      // The switch returns its earlier setting, which is put back right after the import so that
      // later steps and tests run as usual.
      const int was = set_bulk_append_enabled(bulk);
      // The counter runs on over the whole program, so only the difference tells what this import
      // did. With 120 lines and 24 continuations, the lines alone already take it past the bound
      // of 120.
      const size_t made = bulk_appends_made();
      g_printed.clear();
      EXPECT_EQ(importFile(path, block), 0) << g_printed;
      set_bulk_append_enabled(was);
      // Nearly all of them are plain: only the polyline and the block markers are not.
      if (bulk) EXPECT_GT(bulk_appends_made() - made, 120u);
      else EXPECT_EQ(bulk_appends_made(), made);
      // The whole text is kept, handles included, since the comparison after the loop is meant to
      // be exact.
      exported[bulk] = exportTo("after.ixf", 6);
      EXPECT_NE(exported[bulk], before);
      // The undo is a command as well and needs its own pair of undo records around it.
      begin_command_undo("U");
      undo_one_command(0, nullptr);
      end_command_undo();
      EXPECT_EQ(entityGroups(exportTo("undone.ixf", 6)), entityGroups(before));
      // entityGroups sees the entities section only, so a block definition left behind by the undo
      // has to be looked for in the full text.
      EXPECT_EQ(exportTo("undone.ixf", 6).find("PARTS"), std::string::npos);
    }
    EXPECT_EQ(exported[1], exported[0]);
  }
}

// The import draws each entity as it comes: with an index that could file entities by id after
// their chains, each bulk appended entity is still current, open, when the index is told of it,
// and nothing is filed by id.
int g_filed_current = 0;
int g_filed_current_closed = 0;
int g_filed_by_id = 0;
// Stands in for the index hook and looks at the current entity at the very moment of the call;
// afterwards it would be too late to tell whether it was open.
void note_current_filing() {
  ++g_filed_current;
  if (!g_current_entity.object || !g_current_entity.object->isOpen()) ++g_filed_current_closed;
}
void note_filing_by_id(ObjectId) { ++g_filed_by_id; }

TEST_F(BinaryExchangeImportTest, EntitiesDrawnAsTheyComeStayCurrentForTheIndex) {
  const std::string path = writeTempFile("mixed.exb", mixed_file(40));
  // The whole hook table is copied and put back right after the import, so only that import is
  // counted and no later export or test meets the counting functions.
  const BridgeProgramHooks kept = g_bridge_program_hooks;
  g_bridge_program_hooks.index_current_entity = note_current_filing;
  g_bridge_program_hooks.index_entity_by_id = note_filing_by_id;
  g_filed_current = g_filed_current_closed = g_filed_by_id = 0;
  const size_t made = bulk_appends_made();
  g_printed.clear();
  EXPECT_EQ(importFile(path), 0) << g_printed;
  g_bridge_program_hooks = kept;
  EXPECT_GT(bulk_appends_made() - made, 40u);
  // At least as many, not exactly: entities that take another way than the bulk append may be
  // filed as current too.
  EXPECT_GE(static_cast<size_t>(g_filed_current), bulk_appends_made() - made);
  EXPECT_EQ(g_filed_current_closed, 0);
  EXPECT_EQ(g_filed_by_id, 0);
}

// A file that breaks off after many primitives that went in the bulk way leaves nothing of
// them, in space and in block mode.
TEST_F(BinaryExchangeImportTest, ADamagedFileAfterBulkAppendsLeavesNothing) {
  // Earlier entities must outlive the refused import, so the drawing is not empty when it starts.
  drawSample();
  const std::string before = exportTo("before.ixf", 6);
  std::string cut = mixed_file(80);
  cut.pop_back();  // no final item
  const std::string path = writeTempFile("cut.exb", cut);
  // Both passes share one drawing, which works only because the first leaves nothing behind.
  for (const char* block : {static_cast<const char*>(nullptr), "CUT"}) {
    SCOPED_TRACE(block ? block : "space");
    const size_t made = bulk_appends_made();
    g_printed.clear();
    EXPECT_EQ(importFile(path, block), -1);
    // The counter is not wound back with the drawing; it shows that entities had really gone in
    // before the file broke off.
    EXPECT_GT(bulk_appends_made() - made, 80u);
    // The offset is the full length of the file, the place where the next item was expected.
    EXPECT_NE(g_printed.find("past byte " + std::to_string(cut.size())), std::string::npos) << g_printed;
    EXPECT_NE(g_printed.find("nothing was imported"), std::string::npos) << g_printed;
    EXPECT_EQ(entityGroups(exportTo("after.ixf", 6)), entityGroups(before));
    EXPECT_EQ(exportTo("after.ixf", 6).find("\nCUT\n"), std::string::npos);
  }
}

TEST_F(BinaryExchangeImportTest, ColoursOutsideTheRangeTakeTheCurrentColourAndLayersAreMade) {
  // The fallback colour differs from all the colours in the file, so a 3 in the export can only
  // have come from the current colour.
  g_current_colour = 3;
  const int16_t layer_before = g_current_layer;
  ExchangeFile f;
  // The values sit on both sides of the limits: 257 and -1 fall back to 3, while 0, 256 and 5 are
  // taken as they are.
  for (int colour : {257, -1, 0, 256, 5}) {
    f.item(kExchangeColour).i16(colour);
    f.item(kExchangeLine).numbers(false, {0, 0, 1, 1});
  }
  f.item(kExchangeLayer).name("WALLS");
  // No colour item comes before this line, so it keeps the 5 from the loop; a layer change does
  // not reset the colour.
  f.item(kExchangeLine).numbers(false, {0, 0, 2, 2});
  ASSERT_EQ(importFile(writeTempFile("colours.exb", f.end())), 0) << g_printed;
  // Layer items hold for the import only; the drawing's current layer is the old one again
  // afterwards.
  EXPECT_EQ(g_current_layer, layer_before);
  const std::vector<std::string> groups = entityGroups(exportTo("out.ixf", 6));
  const auto lines = entitiesOf(groups, "LINE");
  ASSERT_EQ(lines.size(), 6u);
  const char* colours[] = {"3", "3", "0", "", "5", "5"};  // 256 (by layer) is written as nothing
  for (int i = 0; i < 6; ++i) EXPECT_EQ(text_of(lines[i], 62), colours[i]) << i;
  EXPECT_EQ(text_of(lines[4], 8), "0");
  EXPECT_EQ(text_of(lines[5], 8), "WALLS");
}

TEST_F(BinaryExchangeImportTest, SignatureOnlyImportsNothingAndReportsNothing) {
  ExchangeFile f;
  EXPECT_EQ(importFile(writeTempFile("empty.exb", f.end())), 0);
  // Not even a message is printed, so a file without primitives counts as a success and not as
  // damage.
  EXPECT_EQ(g_printed, "");
  EXPECT_EQ(entitiesOf(entityGroups(exportTo("out.ixf", 6)), "LINE").size(), 0u);
}

TEST_F(BinaryExchangeImportTest, DamagedFilesAreRefusedWithTheirOffsetAndNothingIsKept) {
  drawSample();
  // One snapshot serves all cases, as each must leave the drawing as it found it; a case that left
  // something would fail the later ones too.
  const std::vector<std::string> before = entityGroups(exportTo("before.ixf", 6));
  ExchangeFile good;
  good.item(kExchangeLine).numbers(false, {1, 1, 2, 2});  // 19 + 9 bytes
  struct Case {
    const char* what;
    std::string bytes;
    // The offset in a message is where reading stopped. The good file has 28 bytes; a scale item
    // adds its type byte, so a NaN there is reported at 29. For the infinite value, 28 plus 3 for
    // the mode, 1 for the line item and 8 for the first real gives 40, the start of the second
    // real.
    const char* message;
  } cases[] = {
      {"no final item", good.bytes, "past byte 28"},
      {"cut in a line", good.bytes.substr(0, 24), "past byte 24"},
      {"not the signature", "NOT AN EXCHANGE FILE AT ALL", "starts with \"NOT AN EXCHANGE FIL\""},
      {"short signature", "TRACERY", "past byte 7"},
      {"unknown item", ExchangeFile(good).item(77).end(), "Item 77"},
      {"continuation first", ExchangeFile().item(kExchangeLineOn).numbers(false, {1, 1}).end(), "Item 130"},
      {"quad continuation first", ExchangeFile().item(kExchangeQuadOn).numbers(false, {1, 1, 2, 2}).end(),
       "Item 131"},
      {"one vertex",
       ExchangeFile(good).item(kExchangePolyline).i16(0).item(kExchangeVertex).numbers(false, {0, 0})
           .item(kExchangeSequenceEnd).end(),
       "single vertex"},
      {"polyline without its end",
       ExchangeFile(good).item(kExchangePolyline).i16(0).item(kExchangeVertex).numbers(false, {0, 0})
           .item(kExchangeVertex).numbers(false, {1, 0}).end(),
       "past byte"},
      {"unknown polyline item",
       ExchangeFile(good).item(kExchangePolyline).i16(0).item(kExchangeVertex).numbers(false, {0, 0}).item(3).end(),
       "Item 3 inside"},
      {"not a number", ExchangeFile(good).item(kExchangeScale).real(std::nan("")).end(), "past byte 29"},
      {"infinite in a line",
       ExchangeFile(good).item(kExchangeNumberMode).i16(1).item(kExchangeLine).real(1).real(HUGE_VAL).end(),
       "past byte 40"},
      {"bad layer name", ExchangeFile(good).item(kExchangeLayer).name("A B").end(), "\"A B\""},
      {"long layer name", ExchangeFile(good).item(kExchangeLayer).name(std::string(249, 'L')).end(),
       "longer than 248"},
  };
  for (const Case& c : cases) {
    g_printed.clear();
    // Some cases name a layer before they fail, so the current layer is compared as well as the
    // entities.
    const int16_t layer = g_current_layer;
    EXPECT_EQ(importFile(writeTempFile("bad.exb", c.bytes)), -1) << c.what;
    EXPECT_NE(g_printed.find(c.message), std::string::npos) << c.what << ": " << g_printed;
    EXPECT_NE(g_printed.find("nothing was imported"), std::string::npos) << c.what << ": " << g_printed;
    EXPECT_EQ(g_current_layer, layer) << c.what;
    EXPECT_EQ(entityGroups(exportTo("after.ixf", 6)), before) << c.what;
  }
  // A name at the limit is taken.
  ExchangeFile limit;
  // 248 characters is the longest name accepted; the case with 249 is refused above.
  limit.item(kExchangeLayer).name(std::string(248, 'L')).item(kExchangeLine).numbers(false, {0, 0, 1, 1});
  EXPECT_EQ(importFile(writeTempFile("limit.exb", limit.end())), 0) << g_printed;
  const auto lines = entitiesOf(entityGroups(exportTo("after.ixf", 6)), "LINE");
  ASSERT_EQ(lines.size(), entitiesOf(before, "LINE").size() + 1);
  // The new line is the last one in the export, behind the lines of the sample.
  EXPECT_EQ(text_of(lines.back(), 8), std::string(248, 'L'));
}

TEST_F(BinaryExchangeImportTest, BlockModeMakesANewBlockFromTheEntities) {
  ExchangeFile f;
  // The base point has to come before the first entity of the block; the file made further down
  // turns this order round and is refused.
  f.item(kExchangeBasePoint).numbers(false, {3, 4});
  f.item(kExchangeLine).numbers(false, {0, 0, 1, 1});
  f.item(kExchangeCircle).numbers(false, {0, 0, 2});
  ASSERT_EQ(importFile(writeTempFile("block.exb", f.end()), "PART"), 0) << g_printed;
  const std::string text = exportTo("out.ixf", 6);
  EXPECT_EQ(entitiesOf(entityGroups(text), "LINE").size(), 0u);  // nothing in the drawing itself
  const size_t blocks = text.find("SECTION\n  2\nBLOCKS\n");
  ASSERT_NE(blocks, std::string::npos);
  // Searched from the blocks section on, so that a mention of the name earlier in the text does
  // not count.
  const size_t part = text.find("\nPART\n", blocks);
  ASSERT_NE(part, std::string::npos) << text.substr(blocks, 2000);
  const size_t end = text.find("BLOCK_END", part);
  ASSERT_NE(end, std::string::npos);
  // Cut at the first BLOCK_END after the name, so the searches below cannot be met by another
  // block's entities.
  const std::string body = text.substr(part, end - part);
  EXPECT_NE(body.find("\nLINE\n"), std::string::npos) << body;
  EXPECT_NE(body.find("\nCIRCLE\n"), std::string::npos) << body;
  // The base point 3,4 is written as the block's origin in codes 10 and 20.
  EXPECT_NE(body.find(" 10\n3.0\n 20\n4.0\n"), std::string::npos) << body;
  // The name is taken now; a base point after the first entity is refused.
  g_printed.clear();
  EXPECT_EQ(importFile(writeTempFile("again.exb", f.end()), "PART"), -1);
  EXPECT_NE(g_printed.find("exists already"), std::string::npos) << g_printed;
  ExchangeFile late;
  late.item(kExchangeLine).numbers(false, {0, 0, 1, 1}).item(kExchangeBasePoint).numbers(false, {3, 4});
  g_printed.clear();
  EXPECT_EQ(importFile(writeTempFile("late.exb", late.end()), "LATE"), -1);
  EXPECT_NE(g_printed.find("after the block's first entity"), std::string::npos) << g_printed;
  // The line had already been read when the late base point was refused, so the started block has
  // to go as a whole.
  EXPECT_EQ(exportTo("after.ixf", 6).find("\nLATE\n"), std::string::npos);
  // A polyline left open inside the block is taken back with the block.
  ExchangeFile open;
  // Closing the polyline after one vertex is the error, so the import stops with both the polyline
  // and the block begun.
  open.item(kExchangePolyline).i16(0).item(kExchangeVertex).numbers(false, {0, 0}).item(kExchangeSequenceEnd);
  g_printed.clear();
  EXPECT_EQ(importFile(writeTempFile("open.exb", open.end()), "OPEN"), -1);
  EXPECT_NE(g_printed.find("single vertex"), std::string::npos) << g_printed;
  EXPECT_EQ(exportTo("open.ixf", 6).find("\nOPEN\n"), std::string::npos);
  // A file of nothing but its signature makes no block.
  EXPECT_EQ(importFile(writeTempFile("none.exb", ExchangeFile().end()), "NONE"), 0);
  EXPECT_EQ(exportTo("none.ixf", 6).find("\nNONE\n"), std::string::npos);
}

TEST_F(BinaryExchangeImportTest, TheCommandAuditsACleanImportWhenTheConfigurationAsksForIt) {
  ExchangeFile f;
  f.item(kExchangeLine).numbers(false, {0, 0, 1, 1});
  const std::string good = writeTempFile("good.exb", f.end());
  // Taken from bytes and not from end(), so the final item is missing and the import fails.
  const std::string bad = writeTempFile("bad.exb", f.bytes);
  struct Case {
    int16_t options;
    std::string path;
    // An audit needs both the option and a successful import; the failing file is tried with the
    // option set to show that the option alone is not enough.
    bool audited;
  } cases[] = {{kAuditAfterImport, good, true}, {0, good, false}, {kAuditAfterImport, bad, false}};
  const int16_t kept = audit_options();
  // Answers are typed on the command line.
  const LineSource source = set_terminal_line_source(answer_line);
  set_answer_source(read_input_line);
  g_stdin_is_script = 0;
  g_display_phase = 3;
  for (const Case& c : cases) {
    set_audit_options(c.options);
    // The one answer the command reads is the path of the file.
    g_answers = {c.path};
    g_printed.clear();
    begin_command_undo("BINARYIMPORT");
    binary_exchange_import_command(75, nullptr);
    end_command_undo();
    // The audit's own report is the sign that it ran, so its text must appear in exactly the cases
    // marked as audited.
    EXPECT_EQ(g_printed.find("Problems found") != std::string::npos, c.audited) << c.options << " " << c.path << g_printed;
    EXPECT_EQ(g_printed.find("nothing was imported") != std::string::npos, c.path == bad) << g_printed;
  }
  // The line source, the answer source and the audit options go beyond this drawing and are put
  // back by hand.
  set_terminal_line_source(source);
  set_answer_source(nullptr);
  set_audit_options(kept);
  // The good file was imported twice, with and without the audit, and the bad one added nothing:
  // two lines in all.
  EXPECT_EQ(entitiesOf(entityGroups(exportTo("out.ixf", 6)), "LINE").size(), 2u);
}

}  // namespace
}  // namespace tracery
