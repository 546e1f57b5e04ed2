// Dimensions end to end: a new drawing's default dimension style carries all its variables in
// the interchange file; a drawing that an add-on module writes with one dimension of each kind
// (each with its own block and one override of its style) opens in the program, regenerates
// and exports with its points and overrides unchanged, and each block's line is on the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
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

// Reads the file byte for byte, with no newline translation. A file that cannot be opened gives an
// empty string and no error, so callers notice it through their own checks on the parsed content.
std::string bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The groups of the interchange file.
std::vector<testing::IxGroup> groups_of(const std::string& path) {
  std::vector<testing::IxGroup> groups;
  std::string error;
  // EXPECT, not ASSERT: gtest's fatal checks need a function returning void. After a parse error
  // the test goes on with whatever groups were stored, and the callers' ASSERT on the number of
  // objects stops it before an object is indexed.
  EXPECT_TRUE(testing::ix_parse_text(bytes(path), &groups, &error)) << error;
  return groups;
}

// The group lists of each object of the type name in the file, in order.
std::vector<std::vector<testing::IxGroup>> objects_named(const std::vector<testing::IxGroup>& groups,
                                                        const std::string& name) {
  // A group of code 0 starts an object and its text is the type name. The groups up to the next
  // code 0 belong to it; the code 0 group itself is not kept. For the name DIMENSION, the groups
  // (0 LINE)(8 A)(0 DIMENSION)(2 B)(70 32)(0 POINT) give one list holding (2 B)(70 32).
  std::vector<std::vector<testing::IxGroup>> out;
  bool inside = false;
  for (const testing::IxGroup& g : groups) {
    if (g.code == 0) {
      // Set again at each code 0, so an object of another type ends the collecting. Two
      // neighbouring objects of the wanted type still get a list each, because a new list is
      // pushed for both.
      inside = g.text == name;
      if (inside) out.push_back({});
      continue;
    }
    if (inside) out.back().push_back(g);
  }
  return out;
}

class DimensionRun : public testing::RasterRun {};

TEST_F(DimensionRun, ANewDrawingsDefaultStyleCarriesAllItsVariables) {
  const std::string exported = tempPath("new.ixf");
  // The empty line after the path answers a further prompt of EXPORT with its default; without it
  // QUIT would be taken as that answer.
  auto r = run("EXPORT\n" + exported + "\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto styles = objects_named(groups_of(exported), "DIMENSION_STYLE_RECORD");
  ASSERT_EQ(styles.size(), 1u) << bytes(exported);
  std::vector<int> codes;
  // Groups before the DimensionStyleRecord marker are common to the record and are no style
  // variables. After it, codes 2 and 70 are left out as well, so the list compared below holds the
  // variables alone.
  bool after_marker = false;
  std::map<int, std::string> values;
  for (const testing::IxGroup& g : styles[0]) {
    if (g.code == 100 && g.text == "DimensionStyleRecord") {
      after_marker = true;
      continue;
    }
    if (!after_marker || g.code == 2 || g.code == 70) continue;
    // The vector keeps the order in the file and would show a repeated code; the map serves the
    // lookup of single values and keeps the last one of a code.
    codes.push_back(g.code);
    values[g.code] = g.text;
  }
  const std::vector<int> expected = {3,   4,   5,   6,   7,   40,  41,  42,  43,  44,  45,  46,  47,  48,
                                     140, 141, 142, 143, 144, 145, 146, 147, 71,  72,  73,  74,  75,  76,
                                     77,  78,  170, 171, 172, 173, 174, 175, 176, 177, 178, 270, 271, 272,
                                     273, 274, 340, 275, 280, 281, 282, 283, 284, 285, 286, 287, 288};
  // Comparing whole vectors checks presence, order and the absence of extra codes at once. The
  // order is not numeric: 140 to 147 come before 71, and 340 stands between 274 and 275.
  EXPECT_EQ(codes, expected);
  // The defaults of the message catalogue.
  EXPECT_DOUBLE_EQ(std::stod(values[41]), 0.18);
  EXPECT_EQ(std::stoi(values[171]), 2);
  EXPECT_EQ(std::stoi(values[287]), 3);
}

// One dimension of each kind, each with a block of one vertical line at x = 1 + 2 kind from
// y = 1 to 4, the ordinate's block placed 4 higher.
struct Placed {
  // The kind is also the row's index in kPlaced, the index of its block and of its maker, and its
  // position among the exported dimensions. A new or moved row has to keep all of these in step.
  // p13 and p14 stay empty for kinds 3 and 4, which take a point 15 and a length instead.
  int kind;
  Point3d definition, p13, p14;
};
const Placed kPlaced[7] = {
    {0, {1, 6, 0}, {0.5, 0, 0}, {1.5, 0, 0}},  {1, {3, 6, 0}, {2.5, 0, 0}, {3.5, 0, 0}},
    {2, {5, 6, 0}, {4.5, 0, 0}, {5.5, 0, 0}},  {3, {7, 6, 0}, {}, {}},
    {4, {9, 6, 0}, {}, {}},                    {5, {11, 6, 0}, {10.5, 0, 0}, {11.5, 0, 0}},
    {6, {13, 6, 0}, {12.5, 0, 0}, {13.5, 0, 0}},
};
// Used both when the drawing is written and when the screen is checked. The block's line from y =
// 1 to 4 then appears from y = 5 to 8, still inside the zoom window that ends at y = 9.
constexpr double kOrdinateLift = 4.0;
// The override of each: text height 140, the real 0.25 + kind / 8.
double override_value(int kind) { return 0.25 + kind / 8.0; }

// Copies a literal to the string heap, terminating zero included: TRACERY takes 8 bytes. The list
// nodes get such copies, never the literals themselves, since the list is later handed to
// app_list_free.
char* heap_text(const char* text) {
  char* copy = static_cast<char*>(string_heap_alloc(std::strlen(text) + 1));
  std::memcpy(copy, text, std::strlen(text) + 1);
  return copy;
}

// Builds the extended data that overrides one style variable: application name, marker, opening
// brace, variable code 140, its value, closing brace. The export test expects exactly this order
// of codes. The caller owns the list and frees it. Values run from 0.25 for kind 0 to 1.0 for kind
// 6, so an override that lands on the wrong dimension is noticed.
TypedValue* override_chain(int kind) {
  TypedValue* first = nullptr;
  TypedValue* last = nullptr;
  auto add = [&](int16_t code) {
    TypedValue* node = app_list_node_new(code);
    // Appends at the tail: the first node sets the head, later ones are linked behind the last.
    // Adding at the head would reverse the braces and the pair.
    if (last)
      last->next = node;
    else
      first = node;
    last = node;
    return node;
  };
  add(1001)->value.text = heap_text("TRACERY");
  add(1000)->value.text = heap_text("STYLE_OVERRIDES");
  add(1002)->value.text = heap_text("{");
  add(1070)->value.int16 = 140;
  add(1040)->value.real = override_value(kind);
  add(1002)->value.text = heap_text("}");
  return first;
}

class DimensionDrawingRun : public DimensionRun {
 protected:
  // Adds a block with a single vertical line at the given x and returns its id. The checks are
  // EXPECT because the function returns a value, which gtest's ASSERT does not allow.
  ObjectId addBlock(DatabaseFacade* db, const std::string& name, double x) {
    DbObjectFacade* table = nullptr;
    // The table is opened with mode 1 because a record is added to it; the places that just look
    // something up pass 0.
    EXPECT_EQ(database_impl_of(db)->blockTable(&table, 1), StatusOk);
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    EXPECT_EQ(record->impl()->setName(name.c_str()), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    LineFacade* line = new_line(Point3d(x, 1, 0), Point3d(x, 4, 0));
    ObjectId line_id;
    EXPECT_EQ(record->impl()->appendEntity(&line_id, line), StatusOk);
    // Closed from the inside out: the line, then the record that holds it, then the table. The id
    // remains usable after the closes, and it is what the dimensions refer to.
    line->close();
    record->close();
    table->close();
    return id;
  }

  // Builds the drawing with the library inside the test process, before the program is run on it.
  // Everything between module_start and module_end belongs to that one session, and the drawing
  // reaches the program through the saved file.
  void writeDrawing(const std::string& path) {
    module_start();
    install_entity_classes();
    DatabaseFacade* db = new_database_facade();
    ASSERT_NE(db, nullptr);
    // The style has to exist before it is looked up by name below; each dimension refers to it,
    // and the export is expected to name DEFAULT in group 3.
    ASSERT_EQ(database_impl_of(db)->addDefaultDimensionStyle(), StatusOk);
    DbObjectFacade* styles = nullptr;
    ASSERT_EQ(database_impl_of(db)->dimensionStyleTable(&styles, 0), StatusOk);
    ObjectId style;
    ASSERT_EQ(table_impl_of(styles)->getIdByName("DEFAULT", &style, 0, 0), StatusOk);
    styles->close();
    std::vector<ObjectId> blocks;
    // Pushed in the order of kPlaced, so blocks[kind] is the block of that kind. The name, such as
    // PICTURE3 for kind 3, is what group 2 of the exported dimension is compared with.
    for (const Placed& p : kPlaced) blocks.push_back(addBlock(db, "PICTURE" + std::to_string(p.kind), 1 + 2 * p.kind));
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    // The model space record is opened with mode 1 since entities are appended to it. It stays
    // open through the whole loop and is closed before the save.
    ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    auto* model = static_cast<BlockRecordFacade*>(space);
    // Made as an add-on module makes them: through the facades.
    RuntimeObject* (*const makers[7])() = {create_rotated_dimension_facade,       create_aligned_dimension_facade,
                                           create_two_line_angular_dimension_facade, create_diameter_dimension_facade,
                                           create_radius_dimension_facade,        create_three_point_angular_dimension_facade,
                                           create_ordinate_dimension_facade};
    for (const Placed& p : kPlaced) {
      // The maker is chosen by kind, and the static_cast in the matching case below is not checked
      // at run time. The order of makers must therefore follow the kind numbers, diameter at 3 and
      // radius at 4, or a setter would work on an object of another class.
      auto* facade = static_cast<DimensionFacade*>(makers[p.kind]());
      ASSERT_NE(facade, nullptr);
      ASSERT_EQ(facade->setDatabaseDefaults(db), StatusOk);
      ASSERT_EQ(DimensionFacade::setBlockId(facade, blocks[static_cast<size_t>(p.kind)]), StatusOk);
      ASSERT_EQ(facade->setDimensionStyleId(style), StatusOk);
      // The text stands at y = 5 above the block's line; the export is checked for it in groups 11
      // and 21.
      ASSERT_EQ(facade->setTextPosition(Point3d(p.definition.x, 5, 0)), StatusOk);
      if (p.kind == 6) {
        ASSERT_EQ(DimensionFacade::setBlockInsertionPoint(facade, Point3d(0, kOrdinateLift, 0)), StatusOk);
      }
      // The points are set through kindImpl of the concrete facade, so each kind needs its own
      // cast even where the calls look the same.
      switch (p.kind) {
        case 0: {
          auto* k = static_cast<RotatedDimensionFacade*>(facade);
          k->kindImpl()->setDefinitionPoint(p.definition);
          k->kindImpl()->setPoint13(p.p13);
          k->kindImpl()->setPoint14(p.p14);
          break;
        }
        case 1: {
          auto* k = static_cast<AlignedDimensionFacade*>(facade);
          k->kindImpl()->setDefinitionPoint(p.definition);
          k->kindImpl()->setPoint13(p.p13);
          k->kindImpl()->setPoint14(p.p14);
          break;
        }
        case 2: {
          auto* k = static_cast<TwoLineAngularDimensionFacade*>(facade);
          k->kindImpl()->setDefinitionPoint(p.definition);
          k->kindImpl()->setPoint13(p.p13);
          k->kindImpl()->setPoint14(p.p14);
          break;
        }
        case 3: {
          auto* k = static_cast<DiameterDimensionFacade*>(facade);
          k->kindImpl()->setDefinitionPoint(p.definition);
          // Point 15 at y = 2 and the length 0.5 come back as groups 15, 25 and 40. They differ
          // from the definition point at y = 6, so swapped points would fail the comparison.
          k->kindImpl()->setPoint15(Point3d(p.definition.x, 2, 0));
          k->kindImpl()->setLength(0.5);
          break;
        }
        case 4: {
          auto* k = static_cast<RadiusDimensionFacade*>(facade);
          k->kindImpl()->setDefinitionPoint(p.definition);
          k->kindImpl()->setPoint15(Point3d(p.definition.x, 2, 0));
          k->kindImpl()->setLength(0.5);
          break;
        }
        case 5: {
          auto* k = static_cast<ThreePointAngularDimensionFacade*>(facade);
          k->kindImpl()->setDefinitionPoint(p.definition);
          k->kindImpl()->setPoint13(p.p13);
          k->kindImpl()->setPoint14(p.p14);
          break;
        }
        case 6: {
          auto* k = static_cast<OrdinateDimensionFacade*>(facade);
          k->kindImpl()->setDefinitionPoint(p.definition);
          k->kindImpl()->setPoint13(p.p13);
          k->kindImpl()->setPoint14(p.p14);
          break;
        }
      }
      DimensionImpl* d = facade->dimensionImpl();
      ObjectId id;
      ASSERT_EQ(model->impl()->appendEntity(&id, facade), StatusOk);
      TypedValue* chain = override_chain(p.kind);
      ASSERT_EQ(d->setExtendedDataItems(chain), StatusOk) << p.kind;
      // The list is still the caller's after setExtendedDataItems, so it is freed here, once for
      // each dimension.
      app_list_free(chain);
      facade->close();
    }
    model->close();
    ASSERT_EQ(database_impl_of(db)->saveToPath(path.c_str(), 1), StatusOk);
    // The database goes first, while the library is still running; then the state of the single
    // parts is reset and the module ended. The later fixture that writes a drawing closes down in
    // the same order.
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
};

TEST_F(DimensionDrawingRun, EveryKindOpensRegeneratesAndExportsUnchangedAndShowsItsBlock) {
  const std::string drawing = tempPath("dimensions.trd");
  writeDrawing(drawing);
  const std::string exported = tempPath("dimensions.ixf");
  // The window from 0,0 to 18,9 holds all seven lines, at x = 1 to 13 and up to y = 8. REGEN runs
  // before the export, so the export shows what regeneration leaves: the blocks must still be the
  // PICTURE ones given by hand.
  auto r = run("OPEN\n" + drawing + "\nZOOM\nW\n0,0\n18,9\nREGEN\nEXPORT\n" + exported + "\n\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out << r.err;
  const auto dimensions = objects_named(groups_of(exported), "DIMENSION");
  // Fatal, because the loop below uses the position in the file as index into kPlaced. This relies
  // on the export keeping the order in which the dimensions were appended.
  ASSERT_EQ(dimensions.size(), 7u) << r.out << bytes(exported);
  for (size_t i = 0; i < dimensions.size(); ++i) {
    const Placed& p = kPlaced[i];
    // The maps keep the last group of a code, which is enough for codes that occur once. Code 1002
    // occurs twice, for the two braces, so the sequence of extended data codes is gathered
    // separately in xdata.
    std::map<int, double> reals;
    std::map<int, std::string> texts;
    std::vector<int> xdata;
    for (const testing::IxGroup& g : dimensions[i]) {
      reals[g.code] = g.real;
      texts[g.code] = g.text;
      if (g.code >= 1000) xdata.push_back(g.code);
    }
    SCOPED_TRACE("kind " + std::to_string(p.kind));
    EXPECT_EQ(texts[2], "PICTURE" + std::to_string(p.kind));
    EXPECT_DOUBLE_EQ(reals[10], p.definition.x);
    EXPECT_DOUBLE_EQ(reals[20], p.definition.y);
    EXPECT_DOUBLE_EQ(reals[11], p.definition.x) << "the text position";
    EXPECT_DOUBLE_EQ(reals[21], 5.0);
    // Diameter and radius have no points 13 and 14; their rows leave these empty, and point 15 and
    // the length are checked in their place.
    if (p.kind != 3 && p.kind != 4) {
      EXPECT_DOUBLE_EQ(reals[13], p.p13.x);
      EXPECT_DOUBLE_EQ(reals[14], p.p14.x);
    } else {
      EXPECT_DOUBLE_EQ(reals[15], p.definition.x);
      EXPECT_DOUBLE_EQ(reals[25], 2.0);
      EXPECT_DOUBLE_EQ(reals[40], 0.5);
    }
    if (p.kind == 6) {
      EXPECT_DOUBLE_EQ(reals[22], kOrdinateLift) << "the block position";
    }
    EXPECT_EQ(texts[3], "DEFAULT");
    // The override: the application, the marker and one pair in braces.
    EXPECT_EQ(xdata, (std::vector<int>{1001, 1000, 1002, 1070, 1040, 1002})) << bytes(exported);
    EXPECT_EQ(texts[1001], "TRACERY");
    EXPECT_EQ(texts[1000], "STYLE_OVERRIDES");
    EXPECT_EQ(std::stoi(texts[1070]), 140);
    EXPECT_DOUBLE_EQ(reals[1040], override_value(p.kind));
  }
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image)) << r.out;
  for (const Placed& p : kPlaced) {
    // The same formula as when the blocks were made: kind 6 gives x = 13, with the line lifted to
    // run from y = 5 to 8.
    const double x = 1 + 2 * p.kind;
    const double lift = p.kind == 6 ? kOrdinateLift : 0.0;
    EXPECT_TRUE(testing::segment_shown(image, x, 1 + lift, x, 4 + lift)) << "kind " << p.kind;
  }
  // Seeing the lifted line alone would not rule out a second copy at the block's own place, so
  // that place is checked to be empty.
  EXPECT_TRUE(testing::segment_absent(image, 13, 1, 13, 4)) << "the ordinate's block is placed higher";
}

// A rotated linear dimension from (1,1) to (9,1) with its line at y = 3 and its text above the
// line (an override of its style), made through the library and closed: its block is generated
// at the close.
class GeneratedDimensionRun : public DimensionRun {
 protected:
  // Unlike the drawing with ready-made blocks, no block is set here. The database is made current
  // and dimension generation installed before the dimension is created, so that closing it can
  // produce the block.
  void writeDrawing(const std::string& path) {
    module_start();
    install_entity_classes();
    DatabaseFacade* db = new_database_facade();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(database_impl_of(db)->addDefaultDimensionStyle(), StatusOk);
    DbObjectFacade* styles = nullptr;
    ASSERT_EQ(database_impl_of(db)->dimensionStyleTable(&styles, 0), StatusOk);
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
    auto* facade = static_cast<RotatedDimensionFacade*>(create_rotated_dimension_facade());
    ASSERT_NE(facade, nullptr);
    ASSERT_EQ(facade->setDatabaseDefaults(db), StatusOk);
    ASSERT_EQ(facade->setDimensionStyleId(style), StatusOk);
    // The text position lies on the dimension line, halfway between x = 1 and 9. It is the
    // override below that asks for the text above the line.
    ASSERT_EQ(facade->setTextPosition(Point3d(5, 3, 0)), StatusOk);
    facade->kindImpl()->setPoint13(Point3d(1, 1, 0));
    facade->kindImpl()->setPoint14(Point3d(9, 1, 0));
    // The definition point gives the dimension line its height, y = 3; the two points before it
    // are the origins of the extension lines at y = 1.
    facade->kindImpl()->setDefinitionPoint(Point3d(9, 3, 0));
    ObjectId id;
    ASSERT_EQ(model->impl()->appendEntity(&id, facade), StatusOk);
    // Text vertical placement (code 77 in the overrides) above the line.
    TypedValue* first = nullptr;
    TypedValue* last = nullptr;
    auto add = [&](int16_t code) {
      TypedValue* node = app_list_node_new(code);
      (last ? last->next : first) = node;
      last = node;
      return node;
    };
    add(1001)->value.text = heap_text("TRACERY");
    add(1000)->value.text = heap_text("STYLE_OVERRIDES");
    add(1002)->value.text = heap_text("{");
    add(1070)->value.int16 = 77;
    // The second 1070 is the value belonging to the code 77 before it. This variable is an
    // integer, so the pair is two 1070 groups, where the text height in override_chain is a 1070
    // followed by a 1040.
    add(1070)->value.int16 = 1;
    add(1002)->value.text = heap_text("}");
    ASSERT_EQ(facade->dimensionImpl()->setExtendedDataItems(first), StatusOk);
    app_list_free(first);
    // As a dimension on the screen is: closed after the change, it is drawn again.
    facade->dimensionImpl()->attachDisplayLink(new_short_link());
    ASSERT_EQ(facade->close(), StatusOk);
    ObjectId block;
    DbObjectFacade* opened = nullptr;
    // After the close the dimension is reached by its id again, not through the old facade
    // pointer. A null block id here means that the close generated nothing.
    ASSERT_EQ(open_object(&opened, id, 0, 0), StatusOk);
    ASSERT_EQ(DimensionFacade::blockId(static_cast<DimensionFacade*>(opened), &block), StatusOk);
    opened->close();
    EXPECT_FALSE(block.isNull()) << "the block is generated at the close";
    model->close();
    // The database stops being the current one and the cursor state is reset before the save and
    // the delete, so nothing current refers to it once it is gone.
    leave_current_database(database_impl_of(db));
    reset_entity_cursor_state();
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
  // The dimension's picture on the screen: its line, extension lines and text.
  static void expectPicture(const testing::ScreenImage& image) {
    // One unbroken segment is asked for, through the middle at x = 5. If the override were lost
    // and the text sat in the line, the gap around it would fail this check.
    EXPECT_TRUE(testing::segment_shown(image, 1.25, 3, 8.75, 3)) << "the dimension line";
    // Up to 3.1, because the extension lines run a little past the dimension line at y = 3.
    EXPECT_TRUE(testing::segment_shown(image, 1, 1.2, 1, 3.1)) << "the first extension line";
    EXPECT_TRUE(testing::segment_shown(image, 9, 1.2, 9, 3.1)) << "the second extension line";
    int lit = 0;
    // Samples a row at y = 3.2 about every 0.05 units around the middle, looking at two
    // neighbouring pixels each time. Characters have gaps and their exact shape is not the point
    // here, so one lit sample is enough.
    for (double x = 4.6; x <= 5.4; x += 0.05) {
      int px, py;
      testing::default_view_pixel(x, 3.2, &px, &py);
      lit += image.lit(px, py) || image.lit(px, py - 1);
    }
    EXPECT_GT(lit, 0) << "the text above the line";
  }
};

TEST_F(GeneratedDimensionRun, BlockGeneratedAtTheCloseIsShownAndSavedAgain) {
  const std::string drawing = tempPath("generated.trd");
  writeDrawing(drawing);
  const std::string exported = tempPath("generated.ixf");
  // SAVE writes the opened drawing back to its own path, so the second run below reads a file
  // written by the program and no longer the one the library made.
  auto r = run("OPEN\n" + drawing + "\nZOOM\nW\n0,0\n18,9\nEXPORT\n" + exported + "\n\nSAVE\nQUIT\nN\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out << r.err;
  // The dimension names its own block (flag 0x20), which holds the definition points on the
  // reserved layer.
  const auto groups = groups_of(exported);
  const auto dimensions = objects_named(groups, "DIMENSION");
  ASSERT_EQ(dimensions.size(), 1u) << bytes(exported);
  std::string block_name;
  int flags = 0;
  for (const testing::IxGroup& g : dimensions[0]) {
    if (g.code == 2) block_name = g.text;
    if (g.code == 70) flags = std::stoi(g.text);
  }
  // rfind with position 0 tests for a prefix: *D1 gives 0, while a name with *D further on gives
  // npos.
  EXPECT_EQ(block_name.rfind("*D", 0), 0u) << block_name;
  // Only the bit is tested, since the low part of the flags holds the kind; a rotated dimension
  // with its own block is 0 + 0x20 = 32.
  EXPECT_TRUE(flags & 0x20) << flags;
  // The name in the dimension is not enough: a block definition of that name must be in the same
  // file, or the reference would lead nowhere.
  bool named_block = false;
  for (const auto& block : objects_named(groups, "BLOCK_BEGIN"))
    for (const testing::IxGroup& g : block) named_block |= g.code == 2 && g.text == block_name;
  EXPECT_TRUE(named_block) << "[" << block_name << "]";
  int points = 0;
  bool in_point = false;
  for (const testing::IxGroup& g : groups) {
    if (g.code == 0) in_point = g.text == "POINT";
    // in_point holds from a POINT's code 0 to the next code 0, so layer groups of other entities
    // are not counted. The three expected are as many as the points set when the dimension was
    // made: 13, 14 and the definition point.
    if (in_point && g.code == 8 && g.text == "*DIMENSION_POINTS") ++points;
  }
  EXPECT_EQ(points, 3) << bytes(exported);
  testing::ScreenImage first;
  ASSERT_TRUE(testing::read_png(png_, &first)) << r.out;
  expectPicture(first);
  // Saved and opened again: the same picture.
  auto again = run("OPEN\n" + drawing + "\nZOOM\nW\n0,0\n18,9\nQUIT\nN\n");
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  testing::ScreenImage second;
  ASSERT_TRUE(testing::read_png(png_, &second)) << again.out;
  expectPicture(second);
  // Both runs zoom to the same window, so the pictures can be compared pixel for pixel; this also
  // catches changes that expectPicture does not look at.
  EXPECT_EQ(first.rgb, second.rgb);
}

}  // namespace
}  // namespace tracery
