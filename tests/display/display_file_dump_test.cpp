/*
 * Writes records through the display file writer into a view's scratch file and checks the text
 * that the dump makes of them. A test puts its writes between begin_display_entity and
 * end_display_records, then dumps from entity_position or from a position meant to be refused. The
 * fixture's view owns the file: SetUp makes it and TearDown deletes it, so no records carry over
 * from one test to the next.
 */
#include "display/display_file_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "display/display_files.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The writer also draws while it writes, so the sink needs something to call; these two let the
// tests look at the file alone.
void ignore_vector(ViewportRecord&, int, int, int, int, int) {}
void ignore_polygon(ViewportRecord&, const DevicePoint*, int, int) {}

class DisplayFileDumpTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_display_replay_sink = DisplayReplaySink{ignore_vector, ignore_polygon};
    ASSERT_EQ(prepare_view_display_file(view), kDisplayOk);
  }
  void TearDown() override {
    delete_view_scratch_file(view);
    TraceryTest::TearDown();
  }
  ViewportRecord view{};
};

// Every kind of record as the writer leaves it, read back as the dump's lines: continued vectors
// with the point they start from, layer and colour with their values, compact references as the
// full reference they stand for.
TEST_F(DisplayFileDumpTest, EveryRecordKindIsOneLineWithItsPayload) {
  begin_display_entity(view, 0, 0);
  write_display_vector(view, kDisplayVector, 0, 0, 1, 1);  // an entity before: the dump starts after it
  end_display_records(view);
  begin_display_entity(view, 3, 5);
  write_display_vector(view, kDisplayVector, 10, 20, 30, 40);
  write_display_vector(view, kDisplayVector, 30, 40, 50, 45);  // continues: written in 8 bytes
  write_display_marker(view, 0xC6, 700);
  write_display_reference(view, 0, 1000);
  write_display_reference(view, 0, 1008);  // + 8
  write_display_reference(view, 0, 1032);  // + 8 x 3
  write_display_reference(view, 1, 2000);
  write_display_reference(view, 1, 2008);
  write_display_tag(view, 0xCA);
  // The first argument picks the form of the begin: -1 is dumped with both following numbers
  // (POLYGON 7 9), -2 with the first alone (POLYGON-VERTICES 6).
  write_display_vector(view, kDisplayPolygonBegin, -1, 7, 9, 0);
  write_display_vector(view, kDisplayVector, 1, 2, 3, 4);
  write_display_vector(view, kDisplayPolygonEnd, 0, 0, 0, 0);
  write_display_vector(view, kDisplayPolygonBegin, -2, 6, 0, 0);
  write_display_vector(view, kDisplayPolygonEnd, 0, 0, 0, 0);
  write_display_marker(view, 0xD1, 77);
  end_display_records(view);
  const int32_t position = view.display_file.entity_position;
  // The first entity's vector lies in between, so a dump that still showed it would have ignored
  // the position.
  ASSERT_GT(position, display_records_start());
  std::string out;
  const char* expected =
      "LAYER 3\n"
      "COLOUR 5\n"
      "VECTOR 10 20 30 40\n"
      "VECTOR 30 40 50 45\n"
      "BLOCK 700\n"
      "BLOCK-ENTITY 1000\n"
      "BLOCK-ENTITY 1008\n"
      "BLOCK-ENTITY 1032\n"
      "BLOCK-VERTEX 2000\n"
      "BLOCK-VERTEX 2008\n"
      "SEQUENCE-END\n"
      "POLYGON 7 9\n"
      "VECTOR 1 2 3 4\n"
      "POLYGON-END\n"
      "POLYGON-VERTICES 6\n"
      "POLYGON-END\n"
      "OBJECT 77\n"
      "END\n";
  // 17 records and the closing END line, which is counted too.
  EXPECT_EQ(dump_display_file(view, position, &out), 18);
  EXPECT_EQ(out, expected);
  // The dump reads the file without disturbing the writer: records written after it follow.
  begin_display_entity(view, 0, 0);
  write_display_vector(view, kDisplayVector, 5, 6, 7, 8);
  end_display_records(view);
  std::string next;
  EXPECT_EQ(dump_display_file(view, view.display_file.entity_position, &next), 2);
  // A begin with layer 0 and colour 0 leaves no LAYER or COLOUR line, unlike the begin with 3 and
  // 5 above.
  EXPECT_EQ(next, "VECTOR 5 6 7 8\nEND\n");
}

TEST_F(DisplayFileDumpTest, PositionsOutsideTheRecordsAndViewsWithoutAFileGiveNothing) {
  begin_display_entity(view, 0, 0);
  write_display_vector(view, kDisplayVector, 0, 0, 1, 1);
  end_display_records(view);
  const int32_t length = display_file_length(view);
  ViewportRecord without{};
  // 0 and -5 lie before the records, length is the first position past them, and the last case
  // pairs a valid start with a view that was given no file.
  struct Case {
    ViewportRecord* v;
    int32_t position;
  } cases[] = {{&view, 0}, {&view, -5}, {&view, length}, {&view, length + 100}, {&without, display_records_start()}};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(dump_display_file(*c.v, c.position, &out), -1) << c.position;
    EXPECT_EQ(out, "") << c.position;
  }
  std::string out;
  EXPECT_EQ(dump_display_file(view, display_records_start(), &out), 2);
  EXPECT_EQ(out, "VECTOR 0 0 1 1\nEND\n");
}

TEST_F(DisplayFileDumpTest, TagNamesCoverTheRecordKinds) {
  // BLOCK-ENTITY and FILLER are each shared by two tags. 0xBF is one below the lowest named tag
  // here and 0x100 one above what a byte holds; both give a question mark, not a null pointer.
  struct Case {
    int tag;
    const char* name;
  } cases[] = {{0xC0, "END"},          {0xC4, "LAYER"},        {0xC7, "BLOCK-ENTITY"}, {0xD2, "BLOCK-VERTEX"},
               {0xD5, "BLOCK-ENTITY"}, {0xD1, "OBJECT"},       {0xD6, "FILLER"},       {0xFF, "FILLER"},
               {0xBF, "?"},            {0x100, "?"}};
  for (const Case& c : cases) EXPECT_STREQ(display_tag_name(c.tag), c.name) << c.tag;
}

}  // namespace
}  // namespace tracery
