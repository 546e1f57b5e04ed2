// A drawing file whose attribute definitions become a block's: INSERT asks their values, the
// attributes follow the reference in the listing, move and copy with it, and come back from the
// saved drawing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/attribute_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_journal.h"
#include "model/undo/undo_recorder.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "support/interchange_pairs.h"
#include "support/raster_run.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::segment_shown;
using Image = testing::ScreenImage;

// Lit pixels in the drawing's box (x0,y0)-(x1,y1).
int lit_in_box(const Image& image, double x0, double y0, double x1, double y1) {
  int left, top, right, bottom;
  testing::default_view_pixel(x0, y1, &left, &top);
  testing::default_view_pixel(x1, y0, &right, &bottom);
  int n = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) n += image.lit(x, y);
  return n;
}

class BlockAttributesRun : public testing::RasterRun {
 protected:
  // A drawing of a line (0,0)-(2,0) and two attribute definitions above it, ROOM (default 101,
  // verified) and OWNER (no default), saved under the path.
  void writeTagDrawing(const std::string& path) {
    module_start();
    install_entity_classes();
    DatabaseFacade* db = new_database_facade();
    ASSERT_NE(db, nullptr);
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db)->blockTable(&table, 0), StatusOk);
    DbObjectFacade* space = nullptr;
    ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &space, 0), StatusOk);
    table->close();
    auto* model = static_cast<BlockRecordFacade*>(space);
    ObjectId id;
    LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(2, 0, 0));
    ASSERT_EQ(model->impl()->appendEntity(&id, line), StatusOk);
    line->close();
    const struct {
      const char* tag;
      const char* prompt;
      const char* value;
      bool verify;
      double y;
    } definitions[] = {{"ROOM", "Room number", "101", true, 0.5}, {"OWNER", "Owner", "", false, 2.0}};
    for (const auto& d : definitions) {
      auto* facade = static_cast<AttributeDefinitionFacade*>(create_attribute_definition_facade());
      ASSERT_NE(facade, nullptr);
      AttributeDefinitionImpl* impl = facade->attributeDefinitionImpl();
      impl->setTag(d.tag);
      impl->setPrompt(d.prompt);
      impl->setTextString(d.value);
      impl->setPosition(Point3d(0.0, d.y, 0.0));
      impl->setHeight(0.5);
      impl->setVerifiable(d.verify ? 1 : 0);
      ASSERT_EQ(model->impl()->appendEntity(&id, facade), StatusOk);
      facade->close();
    }
    model->close();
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
};

TEST_F(BlockAttributesRun, InsertAsksTheValuesAndTheAttributesFollowTheReferenceIntoTheSavedDrawing) {
  const std::string tags = tempPath("tags") + ".trd", saved = tempPath("placed");
  writeTagDrawing(tags);
  // Placed at 3,3 turned a quarter at scale 2: ROOM keeps its default and is confirmed as 7,
  // OWNER is given; a copy goes 4 to the right.
  auto r = run("INSERT\ntag=" + tags + "\n3,3\n2\n\n90\n\nSmith\n7\n"
               "COPY\nL\n\n0,0\n4,0\n"
               "SAVE\n" + saved + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const size_t enter = r.out.find("Enter the attribute values.");
  ASSERT_NE(enter, std::string::npos) << r.out;
  const size_t room = r.out.find("Room number <101>: ", enter);
  const size_t owner = r.out.find("Owner: ", room);
  const size_t check = r.out.find("Check the attribute values.", owner);
  EXPECT_NE(r.out.find("Room number <101>: ", check), std::string::npos) << r.out;
  const std::vector<std::string> placed = {
      "14 TAG 3,3,0 2,2,2 90 0,0 0,0",
      "16 ROOM 2,3,0 1 90 1 4 7",
      "16 OWNER -1,3,0 1 90 1 0 Smith",
      "17",
      "14 TAG 7,3,0 2,2,2 90 0,0 0,0",
      "16 ROOM 6,3,0 1 90 1 4 7",
      "16 OWNER 3,3,0 1 90 1 0 Smith",
      "17",
  };
  EXPECT_EQ(entities(), placed) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  // The block's line turned a quarter at scale 2: from 3,3 up to 3,7, and the copy's.
  EXPECT_TRUE(segment_shown(image, 3, 3, 3, 7));
  EXPECT_TRUE(segment_shown(image, 7, 3, 7, 7));
  // The value 7 of ROOM stands left of each line, turned with it; nothing else is drawn there.
  EXPECT_GT(lit_in_box(image, 1.1, 3.05, 1.9, 3.9), 0);
  EXPECT_GT(lit_in_box(image, 5.1, 3.05, 5.9, 3.9), 0);
  EXPECT_EQ(lit_in_box(image, 1.1, 4.5, 1.9, 6.5), 0);

  // Reopened, moved back by the copy's distance: the attributes move with their reference.
  auto again = run("OPEN\n" + saved + ".trd\nMOVE\nL\n\n4,0\n0,0\nQUIT\nN\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(again.err, "");
  std::vector<std::string> moved = placed;
  moved[4] = "14 TAG 3,3,0 2,2,2 90 0,0 0,0";
  moved[5] = "16 ROOM 2,3,0 1 90 1 4 7";
  moved[6] = "16 OWNER -1,3,0 1 90 1 0 Smith";
  EXPECT_EQ(entities(), moved) << again.out;
}

TEST_F(BlockAttributesRun, TheInterchangeFileCarriesTheAttributesAfterTheirReference) {
  const std::string tags = tempPath("tags") + ".trd", exported = tempPath("placed") + ".ixf";
  writeTagDrawing(tags);
  auto r = run("INSERT\ntag=" + tags + "\n3,3\n\n\n\n\nSmith\n\nEXPORT\n" + exported + "\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::ifstream in(exported, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::vector<testing::IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(bytes.str(), &groups, &error)) << error << r.out;
  EXPECT_TRUE(testing::ix_check_structure(groups).faults.empty());
  // The entities section: the reference with 66 set, its two attributes with their tags and
  // values, the sequence end.
  std::vector<std::string> seen;
  bool inside = false;
  for (const testing::IxGroup& g : groups) {
    if (g.code == 2 && g.text == "ENTITIES") inside = true;
    else if (inside && g.code == 0 && g.text == "ENDSEC") break;
    else if (inside && (g.code == 0 || g.code == 66 || (g.code == 1 && !g.text.empty()) || g.code == 2))
      seen.push_back(std::to_string(g.code) + " " + (g.code == 66 ? std::to_string(g.integer) : g.text));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0 BLOCK_REFERENCE", "66 1", "2 TAG", "0 ATTRIBUTE", "1 101", "2 ROOM",
                                            "0 ATTRIBUTE", "1 Smith", "2 OWNER", "0 SEQUENCE_END"}))
      << bytes.str();
}

TEST_F(BlockAttributesRun, OneUndoTakesBackTheReferenceWithItsAttributes) {
  const std::string tags = tempPath("tags") + ".trd";
  writeTagDrawing(tags);
  auto r = run("LINE\n7,7\n8,8\n\nINSERT\ntag=" + tags + "\n3,3\n\n\n\n\nSmith\n\nU\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 7,7,0 8,8,0"})) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_EQ(lit_in_box(image, 2.9, 3.5, 4.9, 5.5), 0);
}

TEST_F(BlockAttributesRun, ADrawingWithAttributesInsertedAsABlockOrAsEntitiesKeepsThem) {
  const std::string tags = tempPath("tags") + ".trd", placed = tempPath("placed");
  writeTagDrawing(tags);
  ASSERT_EQ(run("INSERT\ntag=" + tags + "\n1,1\n\n\n\n\nSmith\n\nSAVE\n" + placed + "\nQUIT\n").exit_code, 0);
  // As a block placed at 5,5, and as loose entities at 0,0: the loose copy keeps the
  // reference with its attributes.
  auto r = run("INSERT\n" + placed + "\n5,5\n\n\n\nINSERT\n*" + placed + "\n0,0\n\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(entities(), (std::vector<std::string>{"14 PLACED 5,5,0 1,1,1 0 0,0 0,0", "14 TAG 1,1,0 1,1,1 0 0,0 0,0",
                                                  "16 ROOM 1,1.5,0 0.5 0 1 4 101", "16 OWNER 1,3,0 0.5 0 1 0 Smith",
                                                  "17"}))
      << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  // The block draws the reference it holds, and the loose copy its line.
  EXPECT_TRUE(segment_shown(image, 6, 6, 8, 6));
  EXPECT_TRUE(segment_shown(image, 1, 1, 3, 1));
  // The loose copy draws its attributes: ROOM's value above 1,1.
  EXPECT_GT(lit_in_box(image, 1.0, 1.55, 1.9, 1.95), 0);
}

TEST_F(BlockAttributesRun, ACancelledValueLeavesTheDrawingWithoutTheReference) {
  const std::string tags = tempPath("tags") + ".trd";
  writeTagDrawing(tags);
  // The input ends at the second value.
  auto r = run("INSERT\ntag=" + tags + "\n3,3\n\n\n\n\n");
  EXPECT_NE(r.out.find("Owner: "), std::string::npos) << r.out;
  EXPECT_TRUE(entities().empty()) << r.out;
}

}  // namespace
}  // namespace tracery
