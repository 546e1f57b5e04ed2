// Snapshots drawn into a dialog image: scaled into the rectangle given with their proportions,
// from a file or a library entry; what cannot be read draws nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "output/snapshot_commands.h"
#include "output/snapshot_file.h"
#include "platform/dialog_tiles.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class SnapshotImageTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    set_ = definition_set_new(4, 0, "snapshot_image");
    definition_set_push(set_);
    const char kDialog[] = "dialog picture\n tile shot image width=\"80\" height=\"40\"\n tile accept button\nend\n";
    ASSERT_EQ(dialog_load_definition_text(kDialog, sizeof kDialog - 1, "picture"), 1);
    dialog_ = dialog_new("picture", nullptr, 0);
    ASSERT_NE(dialog_, nullptr);
    // A 100 x 50 snapshot: a red diagonal from corner to corner.
    SnapshotHeader header;
    header.width = 100;
    header.height = 50;
    SnapshotWriter writer(header);
    writer.colour(1);
    writer.line(0, 0, 99, 49);
    bytes_ = writer.finish();
  }
  void TearDown() override {
    if (dialog_) dialog_free(dialog_);
    definition_set_pop();
    TraceryTest::TearDown();
  }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = tempDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // The lines drawn into the image by one call (the image keeps the steps of earlier ones).
  std::vector<ImageStep> drawn(const std::string& name, int* result) {
    const size_t before = dialog_image_steps(dialog_, "shot").size();
    dialog_image_begin(dialog_, "shot");
    *result = show_snapshot_in_image(name.c_str(), 2, 3, 50, 25, 1);
    dialog_image_end();
    const std::vector<ImageStep> steps = dialog_image_steps(dialog_, "shot");
    std::vector<ImageStep> lines;
    for (size_t i = before; i < steps.size(); ++i)
      if (steps[i].kind == 'L') lines.push_back(steps[i]);
    return lines;
  }
  DefinitionSet* set_ = nullptr;
  TileDialog* dialog_ = nullptr;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(SnapshotImageTest, AFileOrALibraryEntryIsScaledIntoTheRectangle) {
  const std::string file = write("room.tsn", bytes_);
  std::vector<std::uint8_t> library;
  ASSERT_EQ(build_snapshot_library({{"ROOM", bytes_}}, &library), 0);
  const std::string lib = write("plans.tsl", library);
  for (const std::string& name : {file, lib.substr(0, lib.size() - 4) + "(room)"}) {
    int result = 0;
    const std::vector<ImageStep> lines = drawn(name, &result);
    EXPECT_EQ(result, 1) << name;
    ASSERT_EQ(lines.size(), 1u) << name;
    // Half size: from the rectangle's corner to about its far corner, in the snapshot's colour.
    const ImageStep& l = lines[0];
    EXPECT_EQ(std::min(l.a, l.c), 2);
    EXPECT_EQ(std::min(l.b, l.d), 3);
    EXPECT_NEAR(std::max(l.a, l.c), 2 + 49, 1);
    EXPECT_NEAR(std::max(l.b, l.d), 3 + 24, 1);
    EXPECT_EQ(l.colour, 1);
  }
}

TEST_F(SnapshotImageTest, WhatCannotBeReadDrawsNothing) {
  std::vector<std::uint8_t> damaged = bytes_;
  damaged[0] = 'X';
  const std::string bad = write("bad.tsn", damaged);
  const std::string good = write("good.tsn", bytes_);
  std::vector<std::uint8_t> library;
  ASSERT_EQ(build_snapshot_library({{"ROOM", bytes_}}, &library), 0);
  const std::string lib = write("plans.tsl", library);
  for (const std::string& name : {bad, tempDir() + "/missing.tsn", lib.substr(0, lib.size() - 4) + "(hall)",
                                  "*" + lib.substr(0, lib.size() - 4) + "(room)", std::string("(")}) {
    int result = 1;
    EXPECT_TRUE(drawn(name, &result).empty()) << name;
    EXPECT_EQ(result, 0) << name;
  }
  int result = 0;
  EXPECT_EQ(drawn(good, &result).size(), 1u);
  EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace tracery
