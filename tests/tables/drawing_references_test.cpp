// The reference commands' parts that work on the current drawing's tables alone: the refusal of
// names and paths before any file is read, the erasing of dependent records and the naming of
// the reference a dependent record came from.
#include "tables/drawing_references.h"

#include <gtest/gtest.h>

#include "tables/reference_closure.h"

#include <cmath>
#include <cstring>
#include <string>

#include "bridge/table_records.h"
#include "core/message_text.h"
#include "drawing/table_kinds.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

std::string message(int id, std::initializer_list<const char*> args = {}) {
  return format_message_text(kReferenceResolveMessageGroup, id, args);
}

class DrawingReferencesTest : public testing::DrawingTest {
 protected:
  static int addLayer(const char* name, int flags, int owner) {
    const ObjectId* table = current_table_id(kTableKindLayer);
    const int index = table_record_count(table);
    CoreLayerRecord layer;
    std::strcpy(layer.name, name);
    layer.flags = static_cast<uint8_t>(flags);
    layer.referenceIndex = static_cast<int16_t>(owner);
    EXPECT_EQ(put_table_record(table, index, &layer), StatusOk) << name;
    return index;
  }
  static int addBlock(const char* name, int flags) {
    const ObjectId* table = current_table_id(kTableKindBlock);
    const int index = table_record_count(table);
    CoreBlockRecord block;
    std::strcpy(block.name, name);
    block.flags = static_cast<uint8_t>(flags);
    block.referenceIndex = static_cast<int16_t>((flags & kReferenceFlag) ? index : -1);
    EXPECT_EQ(put_table_record(table, index, &block), StatusOk) << name;
    return index;
  }
  static int addDependentBlock(const char* name, int owner) {
    const ObjectId* table = current_table_id(kTableKindBlock);
    const int index = table_record_count(table);
    CoreBlockRecord block;
    std::strcpy(block.name, name);
    block.flags = kDependentFlag | kResolvedFlag;
    block.referenceIndex = static_cast<int16_t>(owner);
    EXPECT_EQ(put_table_record(table, index, &block), StatusOk) << name;
    return index;
  }
  static bool liveBlock(const char* name) {
    CoreBlockRecord block;
    return find_table_record(current_table_id(kTableKindBlock), name, &block) >= 0;
  }
  static bool live(const char* name) {
    CoreLayerRecord layer;
    return find_table_record(current_table_id(kTableKindLayer), name, &layer) >= 0;
  }
};

TEST_F(DrawingReferencesTest, PathsOverTheLimitAreRefusedWhileAPathAtTheLimitIsLookedFor) {
  struct Case {
    size_t length;
    bool refused;
  };
  const Case cases[] = {{261, true}, {400, true}, {260, false}, {20, false}};
  const int blocks = table_record_count(current_table_id(kTableKindBlock));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    printed_text().clear();
    const std::string path = "/" + std::string(c.length - 5, 'q') + "/sub";
    EXPECT_EQ(attach_reference_file(path.c_str(), 0), -1);
    const bool told_limit = printed_text().find(message(48)) != std::string::npos;
    EXPECT_EQ(told_limit, c.refused) << printed_text();
    // A path inside the limit is searched for (and not found here): the full name is reported.
    if (!c.refused) {
      EXPECT_NE(printed_text().find(message(12, {path.c_str()})), std::string::npos) << printed_text();
    }
    EXPECT_EQ(table_record_count(current_table_id(kTableKindBlock)), blocks);
  }
}

TEST_F(DrawingReferencesTest, ANameWithoutAFileAttachesNothingAndABadNameIsRefused) {
  const int blocks = table_record_count(current_table_id(kTableKindBlock));
  printed_text().clear();
  EXPECT_EQ(attach_reference_file("SUB=", 0), -1);
  EXPECT_EQ(attach_reference_file("", 0), -1);
  EXPECT_TRUE(printed_text().empty()) << printed_text();
  // A name with the separator would read as a dependent name.
  EXPECT_EQ(attach_reference_file("A|B=/nowhere/sub", 0), -1);
  EXPECT_NE(printed_text().find(message(47, {"A|B"})), std::string::npos) << printed_text();
  EXPECT_EQ(table_record_count(current_table_id(kTableKindBlock)), blocks);
}

TEST_F(DrawingReferencesTest, ErasingDependentsTakesOnlyTheRecordsOfThatReference) {
  const int sub = addBlock("SUB", kReferenceFlag | kResolvedFlag);
  const int other = addBlock("OTHER", kReferenceFlag | kResolvedFlag);
  addLayer("SUB|WALLS", kDependentFlag | kResolvedFlag, sub);
  addLayer("SUB|DOORS", kDependentFlag | kResolvedFlag, sub);
  addLayer("OTHER|WALLS", kDependentFlag | kResolvedFlag, other);
  // A local layer is never a dependent, whatever its index field says.
  addLayer("LOCAL", 0, -1);
  addDependentBlock("SUB|DOOR", sub);
  addDependentBlock("OTHER|DOOR", other);
  erase_dependent_records(sub);
  EXPECT_FALSE(liveBlock("SUB|DOOR"));
  EXPECT_TRUE(liveBlock("OTHER|DOOR"));
  EXPECT_TRUE(liveBlock("SUB"));
  EXPECT_FALSE(live("SUB|WALLS"));
  EXPECT_FALSE(live("SUB|DOORS"));
  EXPECT_TRUE(live("OTHER|WALLS"));
  EXPECT_TRUE(live("LOCAL"));
  EXPECT_TRUE(live("0"));
  EXPECT_EQ(drawing_reference_name(other), "OTHER");
  EXPECT_EQ(drawing_reference_name(sub), "SUB");
  // No record at the index: no name.
  EXPECT_EQ(drawing_reference_name(30000), "");
}

TEST_F(DrawingReferencesTest, TheClosureOfAReferenceKeepsOnlyItsNamedDependentBlocks) {
  const int sub = addBlock("SUB", kReferenceFlag | kResolvedFlag);
  const int other = addBlock("OTHER", kReferenceFlag | kResolvedFlag);
  const int named = addDependentBlock("SUB|DOOR", sub);
  const int unnamed = addDependentBlock("DOOR", sub);
  const int others = addDependentBlock("OTHER|DOOR", other);
  const int local = addBlock("LOCAL", 0);
  printed_text().clear();
  const std::vector<uint8_t> marks = compute_reference_closure({sub}, 0);
  ASSERT_EQ(marks.size(), static_cast<size_t>(table_record_count(current_table_id(kTableKindBlock))));
  EXPECT_EQ(marks[sub], kInClosure);
  EXPECT_EQ(marks[named], kInClosure);
  // A dependent block without the reference's name in front is left alone, and said so.
  EXPECT_EQ(marks[unnamed], 0);
  EXPECT_NE(printed_text().find("DOOR is a dependent block without its reference's name"), std::string::npos)
      << printed_text();
  // What the selection does not reach is not marked for it.
  EXPECT_EQ(marks[other] & kInClosure, 0);
  EXPECT_EQ(marks[others] & kInClosure, 0);
  EXPECT_EQ(marks[local] & kInClosure, 0);
  // Quiet: the same marks without a word.
  printed_text().clear();
  EXPECT_EQ(compute_reference_closure({sub}, kClosureQuiet)[named], kInClosure);
  EXPECT_TRUE(printed_text().empty()) << printed_text();

  // Placed in the drawing: a detach still acts on it, the housekeeping of a save keeps it.
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreBlockReference;
  g_current_entity.block_index = static_cast<int16_t>(sub);
  g_current_entity.scale[0] = g_current_entity.scale[1] = g_current_entity.scale[2] = 1.0;
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  EXPECT_EQ(compute_reference_closure({sub}, 0)[sub], kInClosure);
  EXPECT_EQ(compute_reference_closure({sub}, kClosureQuiet)[sub], 0);
}

// Binding renames each dependent record REFERENCE$n$NAME; a bound name too long takes the whole
// step back, the records renamed before it included.
TEST_F(DrawingReferencesTest, ABoundNameTooLongTakesTheBindBack) {
  const int sub = addBlock("SUB", kReferenceFlag | kResolvedFlag);
  addLayer("SUB|OK", kDependentFlag | kResolvedFlag, sub);
  const std::string longest = "SUB|" + std::string(244, 'W');
  addLayer(longest.c_str(), kDependentFlag | kResolvedFlag, sub);
  printed_text().clear();
  answers({"SUB"});
  bind_references();
  EXPECT_NE(printed_text().find("The bound layer name for " + longest + " would be too long."), std::string::npos)
      << printed_text();
  EXPECT_EQ(printed_text().find("SUB bound."), std::string::npos) << printed_text();
  EXPECT_TRUE(live("SUB|OK"));
  EXPECT_FALSE(live("SUB$0$OK"));
  EXPECT_TRUE(live(longest.c_str()));
  CoreBlockRecord block;
  ASSERT_EQ(find_table_record(current_table_id(kTableKindBlock), "SUB", &block), sub);
  EXPECT_TRUE(block.flags & kReferenceFlag);

  // Without the long one the reference binds; a name taken moves the counter on.
  CoreLayerRecord layer;
  const int index = find_table_record(current_table_id(kTableKindLayer), longest.c_str(), &layer);
  ASSERT_GE(index, 0);
  layer.flags |= 0x80;
  ASSERT_EQ(put_table_record(current_table_id(kTableKindLayer), index, &layer), StatusOk);
  addLayer("SUB$0$OK", 0, -1);
  printed_text().clear();
  answers({"SUB"});
  bind_references();
  EXPECT_NE(printed_text().find("SUB bound."), std::string::npos) << printed_text();
  EXPECT_TRUE(live("SUB$1$OK"));
  EXPECT_FALSE(live("SUB|OK"));
  ASSERT_GE(find_table_record(current_table_id(kTableKindLayer), "SUB$1$OK", &layer), 0);
  EXPECT_EQ(layer.flags & (kDependentFlag | kResolvedFlag), 0);
  ASSERT_EQ(find_table_record(current_table_id(kTableKindBlock), "SUB", &block), sub);
  EXPECT_EQ(block.flags & (kReferenceFlag | kResolvedFlag), 0);
}

TEST_F(DrawingReferencesTest, NearlyEqualScalesMeetAtTheirGeometricMeanAndTinyOnesAreRefused) {
  const double x = 2.0, y = 2.0 * (1 + 1e-12);
  const double mean = std::sqrt(x * y);
  struct Case {
    double in[3];
    double out[3];
  };
  const Case cases[] = {
      {{x, y, 1.0}, {mean, mean, 1.0}},
      {{-x, y, x}, {-mean, mean, mean}},
      {{x, -y, -y}, {mean, -mean, -mean}},
      // Plainly different or equal scales stay as given.
      {{2.0, 3.0, 2.0}, {2.0, 3.0, 2.0}},
      {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}},
      {{-2.0, 2.0, 5.0}, {-2.0, 2.0, 5.0}},
  };
  for (const Case& c : cases) {
    double scale[3] = {c.in[0], c.in[1], c.in[2]};
    settle_reference_scales(scale);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(scale[i], c.out[i]) << c.in[0] << " " << c.in[1] << " " << i;
  }
  EXPECT_NE(mean, x);
  const double tiny[3] = {1.0, 1e-11, 1.0};
  const double zero[3] = {0.0, 1.0, 1.0};
  const double fine[3] = {1e-9, -2.0, 3.0};
  EXPECT_EQ(reference_scale_too_small(tiny), 1);
  EXPECT_EQ(reference_scale_too_small(zero), 1);
  EXPECT_EQ(reference_scale_too_small(fine), 0);
}

}  // namespace
}  // namespace tracery
