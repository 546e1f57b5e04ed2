// A drawing an add-on module made, opened by the program, which lacks the module: the line, the
// construction line and the graphics recorded for the module's entity are drawn, the listing names the line, the construction line, the
// module's entity as a proxy and the embedded data, and a save under another name keeps the
// records of the module's objects and of the embedded data byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "entities/entity_classes.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/object_records.h"
#include "model/objects/proxy_objects.h"
#include "platform/recorded_graphics.h"
#include "serialization/memory_serializer.h"
#include "support/addon_module.h"
#include "support/database_fixture.h"
#include "support/raster_run.h"
#include "support/run_program.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

using testing::AddOnDrawing;
using testing::ProgramResult;
using testing::ScreenImage;

std::vector<uint8_t> record_of(DbObjectFacade* object) {
  MemorySerializer out;
  EXPECT_EQ(writeObjectRecord(object->persistentImpl(), &out), StatusOk);
  return std::vector<uint8_t>(out.buffer().data(), out.buffer().data() + out.buffer().dataEnd());
}

class AddOnDataRun : public testing::RasterRun {
 protected:
  void SetUp() override {
    RasterRun::SetUp();
    module_start();
    install_entity_classes();
    testing::register_addon_classes();
    testing::addon_loaded() = true;
  }
  void TearDown() override {
    testing::addon_loaded() = true;
    for (DatabaseFacade* database : databases_) delete_runtime_object(database);
    databases_.clear();
    testing::end_object_module();
    RasterRun::TearDown();
  }
  DatabaseFacade* reopen(const std::string& path) {
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    databases_.push_back(database);
    EXPECT_EQ(database->readDrawingFile(path.c_str(), 0, "rb"), StatusOk) << path;
    return database;
  }
  std::string save(DatabaseFacade* database, const std::string& name) {
    const std::string path = tempPath(name);
    EXPECT_EQ(database_impl_of(database)->saveToPath(path.c_str(), 1), StatusOk);
    return path;
  }
  // The records of the module's two objects and of the embedded data, as a reader without the
  // module files them.
  std::vector<std::vector<uint8_t>> records(const std::string& path, const AddOnDrawing& made) {
    testing::addon_loaded() = false;
    DatabaseFacade* database = reopen(path);
    std::vector<std::vector<uint8_t>> out;
    for (const Handle64& handle : {made.widget, made.marker, made.embedded}) {
      DbObjectFacade* object = testing::open_by_handle(database, handle, 0);
      EXPECT_NE(object, nullptr);
      if (!object) continue;
      out.push_back(record_of(object));
      object->close();
    }
    testing::addon_loaded() = true;
    return out;
  }
  ProgramResult runOn(const std::string& drawing, const std::string& script) {
    png_ = tempPath("screen.png");
    listing_ = tempPath("entities.txt");
    return testing::run_program({TRACERY_PROGRAM, "--raster", drawing}, script,
                                {"TRACERY_CONFIG_DIR=" + tempDir(),
                                 "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                                     std::to_string(testing::kRasterHeight),
                                 "TRACERY_SCREEN_PNG=" + png_, "TRACERY_ENTITY_LISTING=" + listing_});
  }
  std::vector<DatabaseFacade*> databases_;
};

TEST_F(AddOnDataRun, TheProgramWithoutTheModuleShowsListsAndSavesItsDrawingUnchanged) {
  DatabaseFacade* db = new_database_facade();
  ASSERT_NE(db, nullptr);
  databases_.push_back(db);
  AddOnDrawing made;
  testing::make_addon_drawing(db, &made);
  if (HasFatalFailure()) return;
  // Saved, read back and saved again by the module: its records in their lasting form.
  const std::string settled = save(reopen(save(db, "made.trd")), "settled.trd");
  // The graphics a reader without the module keeps for the marker: a line at y = 7.
  testing::addon_loaded() = false;
  DatabaseFacade* without = reopen(settled);
  auto* marker = proxy_entity_of(testing::open_by_handle(without, made.marker, 1));
  ASSERT_NE(marker, nullptr);
  ASSERT_EQ(marker->beginModify(1, 1), StatusOk);
  BlockGraphicsRecorder recorder;
  const double from[3] = {2, 7, 0}, to[3] = {10, 7, 0};
  recorder.line(from, to);
  marker->graphics() = recorder.take();
  ASSERT_EQ(marker->close(), StatusOk);
  const std::string drawing = save(without, "addon.trd");
  testing::addon_loaded() = true;
  const std::vector<std::vector<uint8_t>> before = records(drawing, made);
  ASSERT_EQ(before.size(), 3u);

  const std::string copy = tempPath("copy.trd");
  // A point is added and erased again, so that the listing is written and the entities' chain
  // is as it was; the copy is saved under a new name.
  const ProgramResult r = runOn(drawing, "POINT\n11,8\nERASE\nL\n\nSAVEAS\n" + copy + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  const std::vector<std::string> lines = entities();
  auto listed = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_TRUE(listed("1 1,1,0 9,1,0")) << all;
  EXPECT_TRUE(listed("xline 5,5,0 0,1,0")) << all;
  EXPECT_TRUE(listed("proxy ")) << all;
  EXPECT_TRUE(listed("embedded 70")) << all;

  ScreenImage image;
  ASSERT_TRUE(testing::read_png(png_, &image));
  EXPECT_TRUE(testing::segment_shown(image, 1.5, 1, 8.5, 1));
  EXPECT_TRUE(testing::segment_shown(image, 5, 0.5, 5, 8.5));
  // The proxy replays the marker's recorded graphics.
  EXPECT_TRUE(testing::segment_shown(image, 2.5, 7, 9.5, 7));

  const std::vector<std::vector<uint8_t>> after = records(copy, made);
  ASSERT_EQ(after.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(after[i], before[i]) << i;
}

// The program without the module exports the module's drawing; a new drawing that imports the
// file exports the module's objects again byte for byte: they came back as proxies with their
// field bits and with their references resolved to the objects of the same handles.
TEST_F(AddOnDataRun, TheModulesObjectsSurviveExportAndImportIntoANewDrawing) {
  DatabaseFacade* db = new_database_facade();
  ASSERT_NE(db, nullptr);
  databases_.push_back(db);
  AddOnDrawing made;
  testing::make_addon_drawing(db, &made);
  if (HasFatalFailure()) return;
  const std::string drawing = save(reopen(save(db, "made.trd")), "settled.trd");
  const std::string exported = tempPath("addon.ixf");
  // Saved by the program first, which gives the drawing the view of its screen (a drawing the
  // module made alone has none to export).
  const std::string copy = tempPath("copy.trd");
  testing::addon_loaded() = false;
  ProgramResult r = runOn(drawing, "SAVEAS\n" + copy + "\nEXPORT\n" + exported + "\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::ifstream first_in(exported, std::ios::binary);
  std::string first((std::istreambuf_iterator<char>(first_in)), std::istreambuf_iterator<char>());
  // The widget's record: its references to the second widget and to the line by their handles.
  char hex[Handle64::kHexBufferSize];
  made.widget.toHex(hex);
  const size_t widget_at = first.find("PROXY_OBJECT\n  5\n" + std::string(hex) + "\n");
  ASSERT_NE(widget_at, std::string::npos) << first;
  const std::string widget = first.substr(widget_at, first.find("\n  0\n", widget_at) - widget_at);
  made.other_widget.toHex(hex);
  EXPECT_NE(widget.find("340\n" + std::string(hex) + "\n"), std::string::npos) << widget;
  made.line.toHex(hex);
  EXPECT_NE(widget.find("330\n" + std::string(hex) + "\n"), std::string::npos) << widget;

  const std::string again = tempPath("again.ixf");
  r = testing::run_program({TRACERY_PROGRAM, "--raster"}, "IMPORT\n" + exported + "\nEXPORT\n" + again + "\n\nQUIT\nN\n",
                           {"TRACERY_CONFIG_DIR=" + tempDir()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out << r.err;
  std::ifstream again_in(again, std::ios::binary);
  std::string second((std::istreambuf_iterator<char>(again_in)), std::istreambuf_iterator<char>());
  // The records of the module's objects: the same bytes. (The new drawing's own objects, made
  // at its start-up, keep their handles and their places.)
  auto proxies = [](const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = text.find("\nPROXY_OBJECT\n"); at != std::string::npos;
         at = text.find("\nPROXY_OBJECT\n", at + 1))
      out.push_back(text.substr(at, text.find("\n  0\n", at + 1) - at));
    return out;
  };
  const std::vector<std::string> before = proxies(first), after = proxies(second);
  EXPECT_EQ(before.size(), 2u);
  EXPECT_EQ(after, before) << r.out;
}

}  // namespace
}  // namespace tracery
