/*
 * Checks the interchange output from the bottom up: the encoding of numbers and texts, then single
 * groups through the group writer, then whole drawings. The fixtures share one path: write to a
 * temporary file, close it, read the bytes back, and compare them exactly or as parsed groups. The
 * drawing tests need an open session, because the export works on the current drawing, and they
 * build their content through the database's facades before exporting it. Much of the state
 * involved is global, so SetUp and TearDown install and reset it in a fixed order. Many of the
 * tests run once in the text form and once in the binary form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_append.h"
#include "bridge/table_hooks.h"
#include "core/command_loop.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "entities/polyline_entity.h"
#include "entities/text_entity.h"
#include "bridge/entity_cursor.h"
#include "bridge/database_bridge.h"
#include "foundation/entity_record.h"
#include "model/objects/observers.h"
#include "store/typed_values.h"
#include "files/drawing_files.h"
#include "files/interchange_format.h"
#include "files/interchange_tables.h"
#include "files/interchange_writer.h"
#include "files/interchange_writer_entity.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/header_variables.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "platform/code_page_library.h"
#include "platform/path_services.h"
#include "model/objects/block_record.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/proxy_objects.h"
#include "platform/recorded_graphics.h"
#include "store/id_list.h"
#include "support/interchange_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::IxGroup;

// ---- Encoding ---------------------------------------------------------------------------------

TEST(InterchangeFormat, RealsAreTrimmedAtThePrecision) {
  // A null text marks a value that is checked by reading it back instead of by its spelling.
  // Trailing zeros go but one stays after the point, so 3.0 at precision 6 is "3.0", while
  // precision 0 drops the point as well. The value -0.125 is an exact tie at two places and rounds
  // to the even digit, "-0.12".
  struct Case {
    double value;
    int precision;
    const char* text;
  } cases[] = {
      {2.5, 4, "2.5"},      {3.0, 0, "3"},          {3.0, 6, "3.0"},           {-0.125, 2, "-0.12"},
      {1.0 / 3, 16, "0.3333333333333333"}, {100.0, 3, "100.0"}, {0.0, 6, "0.0"}, {1e300, 2, nullptr},
      {12.3456789, 6, "12.345679"},
  };
  for (const Case& c : cases) {
    // Large enough for 1e300 written out in full, which takes 301 digits before the point.
    char out[400];
    const int n = format_interchange_real(c.value, c.precision, out, sizeof out);
    // The returned count is the length of the text without its closing zero.
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    if (c.text) EXPECT_STREQ(out, c.text) << c.value << " at " << c.precision;
    else EXPECT_EQ(std::strtod(out, nullptr), c.value) << out;  // a long value still reads back
  }
}

TEST(InterchangeFormat, ValueTypesFollowTheCodeDecades) {
  // The rows sit at the edges of the ranges and at the exceptions: 9 is text and 10 a real, 1004
  // is a chunk, 1070 and 1071 differ in width. 1090 has no type although 90 has one, so the type
  // cannot be taken from the code modulo 1000.
  struct Case {
    int code;
    int type;
  } cases[] = {{0, kIxText},    {-5, kIxText},  {9, kIxText},      {10, kIxReal},   {38, kIxReal},  {50, kIxReal},
               {62, kIxInt16},  {70, kIxInt16}, {81, kIxInvalid},  {90, kIxInt32},  {100, kIxText}, {140, kIxReal},
               {210, kIxReal},  {280, kIxInt16}, {310, kIxChunk},  {330, kIxText},  {999, kIxComment},
               {1004, kIxChunk}, {1010, kIxReal}, {1070, kIxInt16}, {1071, kIxInt32}, {1090, kIxInvalid},
               {-10, kIxInvalid}};
  for (const Case& c : cases) EXPECT_EQ(interchange_value_type(c.code), c.type) << c.code;
}

// Covers the two kinds of escape. A caret becomes a caret and a space; a control byte becomes a
// caret and the character 0x40 above it, so the line feed 0x0a gives "^J" and 0x01 gives "^A".
// Neither leaves a raw line feed, which would end the value's line early.
TEST(InterchangeFormat, CaretEscapesReadBackToTheSameBytes) {
  // The literal is split before the "d" because a hexadecimal escape takes as many hex digits as
  // follow it; joined, "\x01d" would be one character.
  const std::string original = "a^b\nc\x01" "d";
  std::vector<char> escaped;
  escape_interchange_text(original.c_str(), &escaped);
  // The string is built from the vector's full range, so the comparison also shows that no closing
  // zero is stored in it.
  const std::string line(escaped.begin(), escaped.end());
  EXPECT_EQ(line, "a^ b^Jc^Ad");
  std::string back;
  ASSERT_TRUE(testing::ix_unescape(line, &back));
  EXPECT_EQ(back, original);
}

// Writes through a group writer into a temporary file and gives back the bytes.
class GroupWriterTest : public testing::TraceryTest {
 protected:
  // The body receives a ready writer and puts its groups; the helper deals with the file. The
  // precision also picks the form, as kIxBinary is passed in its place.
  template <class F>
  std::string written(int precision, F&& body) {
    const std::string path = tempPath("groups.ixf");
    Stream* stream = stream_open(path.c_str(), "wb");
    EXPECT_NE(stream, nullptr);
    {
      // No flush is called here, so what the writer has gathered must have reached the stream by
      // the time it is destroyed at the end of this block, before the stream is closed.
      InterchangeGroupWriter w(stream, precision);
      // Called for both forms. In the text form it adds nothing, as the expected texts start
      // straight with their first group.
      w.writeSentinel();
      body(w);
      EXPECT_EQ(w.status(), StatusOk);
    }
    EXPECT_EQ(stream_close(stream), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
};

TEST_F(GroupWriterTest, TextFormRightAlignsCodesAndEscapesTexts) {
  const std::string text = written(4, [](InterchangeGroupWriter& w) {
    w.putText(0, "LINE");
    w.putText(1, "x^y\tz");
    w.putReal(10, 2.5);
    // The writer's precision is 4, yet group 210 shows sixteen decimals, while group 10 follows
    // the precision.
    w.putReal(210, 1.0 / 3);  // directions keep every decimal place
    w.putInt(70, -3);
    w.putInt(90, 100000);
    w.putInt(81, 7);  // byte-valued: written under 71
    const uint8_t bytes[] = {0x0a, 0xff};
    w.putChunk(310, bytes, 2);
  });
  // Codes take three columns and integers six. The tab 0x09 is escaped as "^I", and the chunk is
  // written as two upper-case hexadecimal digits for each byte.
  EXPECT_EQ(text,
            "  0\nLINE\n  1\nx^ y^Iz\n 10\n2.5\n210\n0.3333333333333333\n 70\n    -3\n 90\n100000\n 71\n     7\n"
            "310\n0AFF\n");
}

TEST_F(GroupWriterTest, AnOverlongTextIsCutToOneReadableLineWithoutSplittingAnEscape) {
  // 2049 plain bytes then a line feed: the escape would straddle the reader's line limit.
  const std::string long_text = std::string(2049, 'a') + "\n" + "tail";
  // A second, short text follows so that the test also shows the cut ending cleanly: the next
  // group must parse as its own.
  const std::string shorter = std::string(10, 'b');
  const std::string text = written(6, [&](InterchangeGroupWriter& w) {
    w.putText(1, long_text.c_str());
    w.putText(1, shorter.c_str());
  });
  std::vector<IxGroup> groups;
  std::string error;
  ASSERT_TRUE(testing::ix_parse_text(text, &groups, &error)) << error;
  ASSERT_EQ(groups.size(), 2u);
  // The escape of the line feed would be the 2050th and 2051st characters. Keeping its caret alone
  // would leave a broken escape, so both characters go, and the tail behind them with them.
  EXPECT_EQ(groups[0].text, std::string(2049, 'a'));
  EXPECT_EQ(groups[1].text, shorter);
}

TEST_F(GroupWriterTest, BinaryFormHasTheSentinelTwoByteCodesAndLittleEndianValues) {
  const std::string data = written(kIxBinary, [](InterchangeGroupWriter& w) {
    w.putText(0, "SECTION");
    w.putReal(10, 1.5);
    w.putInt(70, 0x1234);
    w.putInt(90, -2);
    const uint8_t bytes[] = {1, 2, 3};
    w.putChunk(1004, bytes, 3);
  });
  ASSERT_GE(data.size(), static_cast<size_t>(kIxSentinelSize));
  EXPECT_EQ(std::memcmp(data.data(), kIxSentinel, kIxSentinelSize), 0);
  std::string expected(reinterpret_cast<const char*>(kIxSentinel), kIxSentinelSize);
  // The length is passed because the bytes contain zeros, which would end a plain C string. Two
  // bytes of code, seven letters and a closing zero make 10.
  expected += std::string("\x00\x00SECTION\x00", 10);
  expected += std::string("\x0a\x00", 2);
  expected += std::string("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8);  // 1.5
  // Code 70 is 0x46, and its value takes two bytes, low byte first: 0x1234 gives 34 12. Code 90,
  // on the next line, takes four, so -2 becomes fe ff ff ff.
  expected += std::string("\x46\x00\x34\x12", 4);
  expected += std::string("\x5a\x00\xfe\xff\xff\xff", 6);
  // Code 1004 is 0x03ec, written ec 03. A chunk carries its length in one byte before its data,
  // here 3.
  expected += std::string("\xec\x03\x03\x01\x02\x03", 6);
  EXPECT_EQ(data, expected);
}

TEST_F(GroupWriterTest, CodesOfNoTypeAndOverlongChunksAreRefusedAndNothingIsWritten) {
  const std::string path = tempPath("refused.ixf");
  Stream* stream = stream_open(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  {
    // Each case has a writer of its own on the same stream, so a refusal recorded in one cannot
    // influence the result of the next.
    InterchangeGroupWriter w(stream, 6);
    EXPECT_EQ(w.putInt(81 + 1000, 1), StatusTaggedInvalid);  // 1081: no type
    InterchangeGroupWriter chunk(stream, kIxBinary);
    // One byte more than the longest chunk accepted; the 127 bytes below are the largest size that
    // goes through.
    std::vector<uint8_t> long_chunk(128, 7);
    EXPECT_EQ(chunk.putChunk(310, long_chunk.data(), 128), StatusTaggedInvalid);
    InterchangeGroupWriter comment(stream, kIxBinary);
    EXPECT_EQ(comment.putText(999, "note"), StatusTaggedInvalid);  // comments are of the text form only
    InterchangeGroupWriter fine(stream, kIxBinary);
    std::vector<uint8_t> longest(127, 7);
    EXPECT_EQ(fine.putChunk(310, longest.data(), 127), StatusOk);
  }
  EXPECT_EQ(stream_close(stream), 0);
  // The size is taken after the writers are gone and the stream is closed, so it includes whatever
  // they still held.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // A two-byte code, one length byte and 127 data bytes make 130. A refused group that had already
  // put out its code would make the file longer.
  EXPECT_EQ(st.st_size, 2 + 1 + 127);  // only the accepted chunk
}

// A held record reaches the stream only when kept: a dropped one leaves nothing behind, even
// when it is longer than the writer gathers before handing its output on.
TEST_F(GroupWriterTest, AHeldRecordIsWrittenWhenKeptAndLeavesNothingWhenDropped) {
  const std::string long_text(1000, 'x');
  const std::string text = written(6, [&](InterchangeGroupWriter& w) {
    w.putText(0, "BEFORE");
    // From here on the groups are held back until the record is kept or dropped. The sequence is
    // run twice in a row to show that a drop leaves the writer ready to hold another record.
    w.holdRecord();
    for (int i = 0; i < 200; ++i) w.putText(1, long_text.c_str());  // about three flushes' worth
    w.dropRecord();
    w.holdRecord();
    w.putText(0, "KEPT");
    EXPECT_EQ(w.keepRecord(), StatusOk);
    w.putText(0, "AFTER");
  });
  // The group before the held records and the one after them are both present, so the drop removed
  // exactly what was put since the hold.
  EXPECT_EQ(text, "  0\nBEFORE\n  0\nKEPT\n  0\nAFTER\n");
  // A long kept record arrives whole.
  const std::string kept = written(kIxBinary, [&](InterchangeGroupWriter& w) {
    w.holdRecord();
    for (int i = 0; i < 200; ++i) w.putText(1, long_text.c_str());
    EXPECT_EQ(w.keepRecord(), StatusOk);
  });
  // 22 bytes of sentinel, then 200 groups of 2 code bytes, 1000 characters and a closing zero: 22
  // + 200 * 1003 = 200622.
  EXPECT_EQ(kept.size(), 22u + 200u * (2 + long_text.size() + 1));
}

// ---- The drawing ------------------------------------------------------------------------------

class InterchangeExportTest : public testing::TraceryTest {
 protected:
  // Installs the commands, entity classes and table hooks and loads the messages before the
  // session begins, so that all of them are in place when the new drawing is made.
  void SetUp() override {
    TraceryTest::SetUp();
    install_drawing_file_commands();
    install_entity_classes();
    install_table_hooks();
    loadMessages();
    module_start();
    reset_header_globals_state();
    // Swallows what the commands print, so it does not mix with the test output.
    set_output_sink([](const char*) {});
    g_close_counter_setting = 0;
    // Points the global temporary directory at the test's own, so files made through this setting
    // do not land elsewhere.
    copy_text_bounded(g_temp_directory, tempDir().c_str(), kTempDirectorySize - 1);
    // A fatal failure in SetUp keeps the test body from running, so the tests may take an open
    // current drawing for granted.
    ASSERT_EQ(begin_drawing_session(kSessionNewUnnamed, nullptr, 0), kSessionNew);
  }
  // The drawing is closed while the module is still running, and the module ends before the hooks
  // and the class creators are reset. The resets return the globals to their starting state for
  // the next test, and the base class goes last.
  void TearDown() override {
    close_drawing(1);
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
  // Reads the current database on each call, so it holds good only between the session's start in
  // SetUp and its close in TearDown.
  DatabaseImpl* db() const { return g_current_database->databaseImpl(); }

  // Puts the entity into model space, which is space 0, after giving it the drawing's defaults.
  // The ASSERTs leave this helper alone: a failure is recorded, but the calling test goes on with
  // its next statement.
  void append(EntityFacade* entity) {
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(static_cast<EntityFacade*>(entity)->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(append_object_to_space(entity, 0), 0);
  }
  // Makes a line, a circle, an arc and a text in model space, then a block DOOR holding one line.
  // Tests rely on this order and on these numbers. The line's coordinates are exact both in binary
  // and in a few decimals, so they can be compared for equality.
  void drawSample() {
    append(new_line(Point3d(1.25, 2.5, 0), Point3d(4, 6.125, 0)));
    append(new_circle(Point3d(10, 10, 0), Vector3d(0, 0, 1), 2.75));
    append(new_arc(Point3d(-3, 4, 0), Vector3d(0, 0, 1), 1.5, 0.0, M_PI / 2));
    // The text holds a caret and a tab, so both kinds of escape are exercised whenever the sample
    // is exported in the text form.
    append(new_text(Point3d(0, -5, 0), 0.5, "Plan ^1\tA"));
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(db()->blockTable(&table, 1), StatusOk);
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->impl()->setName("DOOR"), StatusOk);
    ObjectId id;
    // The block record joins its table before the line is appended to it, and the closes run from
    // the inside out: line, record, table.
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(0.5, 0.75, 0));
    ObjectId line_id;
    ASSERT_EQ(record->impl()->appendEntity(&line_id, line), StatusOk);
    ASSERT_EQ(line->close(), StatusOk);
    ASSERT_EQ(record->close(), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
  }
  // Exports the whole drawing when the selection is null, otherwise just the selected entities,
  // and returns the file's bytes. The status check does not stop the test, so after a failed
  // export the caller sees whatever the file holds, perhaps nothing.
  std::string exportTo(const std::string& name, int precision, const std::vector<ObjectId>* selection = nullptr) {
    const std::string path = tempPath(name);
    EXPECT_EQ(export_interchange_file(path.c_str(), precision, selection), StatusOk);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static std::vector<IxGroup> parse(const std::string& data, bool binary) {
    // Data that does not parse is reported as a failure here, but the groups read so far are still
    // returned, so callers check for emptiness before using a record.
    std::vector<IxGroup> groups;
    std::string error;
    EXPECT_TRUE(binary ? testing::ix_parse_binary(data, &groups, &error) : testing::ix_parse_text(data, &groups, &error))
        << error;
    return groups;
  }
  // The groups of the first record of the type in the section, up to the next record.
  static std::vector<IxGroup> record(const std::vector<IxGroup>& groups, const std::string& section,
                                     const std::string& type, int nth = 0) {
    // The section in force is remembered from its SECTION group, whose name is in the group after
    // it. This keeps a LINE inside a block apart from a LINE among the entities.
    std::string current;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].code == 0 && groups[i].text == "SECTION") current = groups[i + 1].text;
      if (current != section || groups[i].code != 0 || groups[i].text != type) continue;
      // Counts down over the matching records: nth 0 takes the first, nth 1 skips one. When too
      // few exist the result is an empty list.
      if (nth-- > 0) continue;
      std::vector<IxGroup> out;
      // Collects up to the next group 0. The type group itself is not included, unlike in
      // sectionRecords further down.
      for (size_t j = i + 1; j < groups.size() && groups[j].code != 0; ++j) out.push_back(groups[j]);
      return out;
    }
    return {};
  }
  // Returns a pointer into the given list, or null if the code does not occur often enough. The
  // list must outlive the pointer, so callers keep the record in a local variable instead of
  // passing a temporary.
  static const IxGroup* find(const std::vector<IxGroup>& r, int code, int nth = 0) {
    for (const IxGroup& g : r)
      if (g.code == code && nth-- == 0) return &g;
    return nullptr;
  }
};

// Checks the frame of a whole export in both forms: section order, a structure without faults, and
// the types in each section. Values are left to the tests that follow.
TEST_F(InterchangeExportTest, TheDrawingIsWrittenInSectionOrderWithSoundStructureInBothForms) {
  drawSample();
  for (int precision : {6, kIxBinary}) {
    const bool binary = precision == kIxBinary;
    const std::string data = exportTo(binary ? "plan_b.ixf" : "plan.ixf", precision);
    if (binary) {
      ASSERT_EQ(std::memcmp(data.data(), kIxSentinel, kIxSentinelSize), 0);
    }
    const auto groups = parse(data, binary);
    const testing::IxStructure s = testing::ix_check_structure(groups);
    EXPECT_EQ(s.sections, (std::vector<std::string>{"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"}));
    EXPECT_TRUE(s.faults.empty()) << ::testing::PrintToString(s.faults);
    const auto& entities = s.records.at("ENTITIES");
    EXPECT_EQ(entities, (std::vector<std::string>{"LINE", "CIRCLE", "ARC", "TEXT"}));
    // The block definition: its markers around its line, after the two spaces' markers.
    const auto& blocks = s.records.at("BLOCKS");
    // Two markers for each of the two spaces, then begin, line and end for DOOR: 2 + 2 + 3 = 7.
    ASSERT_EQ(blocks.size(), 7u) << ::testing::PrintToString(blocks);
    EXPECT_EQ(std::vector<std::string>(blocks.end() - 3, blocks.end()),
              (std::vector<std::string>{"BLOCK_BEGIN", "LINE", "BLOCK_END"}));
    const auto& objects = s.records.at("OBJECTS");
    ASSERT_FALSE(objects.empty());
    // The objects section has to open with a dictionary, ahead of other objects.
    EXPECT_EQ(objects.front(), "DICTIONARY");
  }
}

// Reads the sample back and compares it with the numbers given in drawSample, once from decimal
// text and once from the binary form.
TEST_F(InterchangeExportTest, EntityValuesMatchTheDatabaseFieldByField) {
  drawSample();
  for (int precision : {6, kIxBinary}) {
    const bool binary = precision == kIxBinary;
    const auto groups = parse(exportTo("fields.ixf", precision), binary);
    const auto line = record(groups, "ENTITIES", "LINE");
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(find(line, 5));
    ASSERT_TRUE(find(line, 8));
    EXPECT_EQ(find(line, 8)->text, "0");
    EXPECT_EQ(find(line, 62), nullptr);  // by layer
    // A line in the plane z = 0 is written flat: x and y of its ends, no z and no elevation.
    const double expected_line[] = {1.25, 2.5, 4, 6.125};
    const int line_codes[] = {10, 20, 11, 21};
    for (int i = 0; i < 4; ++i) {
      const IxGroup* g = find(line, line_codes[i]);
      ASSERT_TRUE(g) << line_codes[i];
      // Exact equality is right here: the numbers have at most three decimals, so six places lose
      // nothing, and they have exact binary forms.
      EXPECT_EQ(g->real, expected_line[i]) << line_codes[i];
    }
    for (int absent : {30, 31, 38}) EXPECT_EQ(find(line, absent), nullptr) << absent;
    const auto circle = record(groups, "ENTITIES", "CIRCLE");
    ASSERT_TRUE(find(circle, 40));
    EXPECT_EQ(find(circle, 40)->real, 2.75);
    EXPECT_EQ(find(circle, 10)->real, 10.0);
    const auto arc = record(groups, "ENTITIES", "ARC");
    ASSERT_TRUE(find(arc, 50) && find(arc, 51));
    // Angles go out in degrees.
    EXPECT_NEAR(find(arc, 50)->real, 0.0, 1e-9);
    // The arc ends at pi/2, which is 90 degrees. The text form is limited by its six decimals, the
    // binary form just by the conversion from radians, hence the two tolerances.
    EXPECT_NEAR(find(arc, 51)->real, 90.0, binary ? 1e-12 : 1e-6);
    const auto text = record(groups, "ENTITIES", "TEXT");
    ASSERT_TRUE(find(text, 1));
    // The parsed text equals the original, caret and tab included, so the escapes were undone by
    // the reading helper.
    EXPECT_EQ(find(text, 1)->text, "Plan ^1\tA");
    EXPECT_EQ(find(text, 40)->real, 0.5);
    if (!binary) {
      // The spelling matters in the text form: trailing zeros are trimmed, so six places still
      // give "2.75".
      EXPECT_EQ(find(circle, 40)->text, "2.75");
    }
  }
}

TEST_F(InterchangeExportTest, OnlySheetSpaceEntitiesCarryTheSpaceFlag) {
  append(new_line(Point3d(1, 1, 0), Point3d(2, 2, 0)));
  LineFacade* sheet_line = new_line(Point3d(5, 5, 0), Point3d(6, 7, 0));
  ASSERT_NE(sheet_line, nullptr);
  ASSERT_EQ(sheet_line->setDatabaseDefaults(), StatusOk);
  // Space 1 is sheet space. This line is appended between a model-space line and a circle, yet the
  // export has to put it after both, which is why the second LINE record is looked up as the sheet
  // one.
  ASSERT_EQ(append_object_to_space(sheet_line, 1), 0);
  append(new_circle(Point3d(3, 3, 0), Vector3d(0, 0, 1), 1));
  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    const auto groups = parse(exportTo("spaces.ixf", precision), precision == kIxBinary);
    // Model space's entities come first, then sheet space's.
    const auto model_line = record(groups, "ENTITIES", "LINE", 0);
    const auto circle = record(groups, "ENTITIES", "CIRCLE");
    const auto sheet = record(groups, "ENTITIES", "LINE", 1);
    ASSERT_FALSE(model_line.empty());
    ASSERT_FALSE(circle.empty());
    ASSERT_FALSE(sheet.empty());
    // Group 67 is left out for model space, not written as 0.
    EXPECT_EQ(find(model_line, 67), nullptr);
    EXPECT_EQ(find(circle, 67), nullptr);
    ASSERT_TRUE(find(sheet, 67));
    EXPECT_EQ(find(sheet, 67)->integer, 1);
    ASSERT_TRUE(find(sheet, 10));
    // The x of 5 confirms that the flagged record is the sheet line and not the model line, which
    // starts at 1.
    EXPECT_EQ(find(sheet, 10)->real, 5.0);
  }
  // A selection export marks the sheet-space entity the same way.
  ObjectId sheet_id;
  // The id serves as the selection. The export takes ids, so the entity need not be looked up
  // through its handle.
  sheet_line->objectId(&sheet_id);
  const std::vector<ObjectId> selection{sheet_id};
  const auto groups = parse(exportTo("sheet_selection.ixf", 6, &selection), false);
  const auto only = record(groups, "ENTITIES", "LINE");
  ASSERT_TRUE(find(only, 67));
  EXPECT_EQ(find(only, 67)->integer, 1);
}

TEST_F(InterchangeExportTest, TheHeaderHoldsEveryVariableInTableOrderWithItsValue) {
  // A value off its default, so the final check cannot be met by a value that was merely left
  // alone. The caret in it also goes through the escape and back.
  ASSERT_EQ(db()->headerVariables()->setUnitsExpression("feet^2"), StatusOk);
  const auto groups = parse(exportTo("header.ixf", 6), false);
  std::vector<std::string> names;
  std::map<std::string, std::vector<IxGroup>> values;
  bool in_header = false;
  // Holds the name of the variable being read. Group 9 starts a variable and the groups after it
  // are filed under that name, until the ENDSEC that closes the header.
  std::string current;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].code == 2 && groups[i].text == "HEADER") in_header = true;
    else if (groups[i].code == 0 && groups[i].text == "ENDSEC" && in_header) break;
    else if (in_header && groups[i].code == 9) names.push_back(current = groups[i].text);
    else if (in_header) values[current].push_back(groups[i]);
  }
  // An ASSERT, since the loop below uses the table index for the list of names; with a different
  // count it would read past its end.
  ASSERT_EQ(static_cast<int>(names.size()), g_header_variable_descriptor_count);
  const HeaderVariables& header = *db()->headerVariables();
  for (int i = 0; i < g_header_variable_descriptor_count; ++i) {
    const HeaderVariableDescriptor& row = g_header_variable_descriptors[i];
    // The file's order has to be that of the descriptor table, and each name gains a dollar sign
    // in front.
    ASSERT_EQ(names[i], std::string("$") + row.name);
    HeaderValue v;
    // The expected value comes from the row's own getter, so a new variable in the table is
    // covered here without a change to the test.
    row.get(header, &v);
    const auto& got = values[names[i]];
    switch (row.kind) {
      case kHeaderText:
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, v.text) << row.name;
        break;
      case kHeaderInt16:
      case kHeaderByte:
        ASSERT_EQ(got.size(), 1u);
        // A row whose code is 80 or above is written ten lower: 81 goes out as 71, as the group
        // writer does for byte values. Codes under 80 stay as they are.
        EXPECT_EQ(got[0].code, row.code < 80 ? row.code : row.code - 10) << row.name;
        EXPECT_EQ(got[0].integer, v.integer) << row.name;
        break;
      case kHeaderReal:
        ASSERT_EQ(got.size(), 1u);
        // The tolerance is 1e-6 for small values and grows with larger ones: a value of 1000 may
        // differ by 0.001.
        EXPECT_NEAR(got[0].real, v.point[0], 1e-6 * std::max(1.0, std::fabs(v.point[0]))) << row.name;
        break;
      case kHeaderPoint3:
        ASSERT_EQ(got.size(), 3u) << row.name;
        EXPECT_EQ(got[0].code, 10);
        EXPECT_EQ(got[2].code, 30);
        // Points are compared far more strictly than single reals, because the header writes them
        // with sixteen places even when the export runs at six.
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(got[k].real, v.point[k]) << row.name;  // 16 places
        break;
      case kHeaderPoint2:
        ASSERT_EQ(got.size(), 2u) << row.name;
        EXPECT_EQ(got[1].code, 20);
        break;
      case kHeaderDate:
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, 40);
        // A date is one real: the whole part plus the milliseconds divided by the length of a day,
        // so the time of day is the fraction.
        EXPECT_NEAR(got[0].real, v.integer + v.milliseconds / kHeaderDateDayLength, 1e-6) << row.name;
        break;
      default:
        // For the remaining kinds just the number of groups is checked, not the value.
        ASSERT_EQ(got.size(), 1u) << row.name;
        break;
    }
  }
  EXPECT_EQ(values["$unitsExpression"].at(0).text, "feet^2");
}

// The code page goes by its name; with the flat-output setting off the header stops before its
// cut-off variable, and with it on (as at start-up) every variable is written.
TEST_F(InterchangeExportTest, TheHeaderNamesTheCodePageAndEndsBeforeTheCutOffWhenFlatOutputIsOff) {
  const HeaderVariableDescriptor* cut_off = find_header_variable(kFlatOutputCutOffVariable);
  ASSERT_NE(cut_off, nullptr);
  // The distance from the start of the table is the number of variables ahead of the cut-off, and
  // so the number expected when the header stops before it.
  const size_t before = static_cast<size_t>(cut_off - g_header_variable_descriptors);
  ASSERT_GT(before, 2u);
  // A set code page and one not set yet (the default is named).
  const char* utf8 = code_page_encoding_name(kDefaultCodePage);
  ASSERT_NE(utf8, nullptr);
  // Searches for a code page other than the default whose name leads back to the same number. A
  // page without a name, or one whose name leads to another number, is passed over, since the
  // comparisons below would be ambiguous with it.
  int other = 1;
  while (other <= kMaxCodePage && (other == kDefaultCodePage || !code_page_encoding_name(other) ||
                                   code_page_number_from_name(code_page_encoding_name(other)) != other))
    ++other;
  ASSERT_LE(other, kMaxCodePage);
  // Two conditions change together: with the setting off the code page is 0, not set, and the
  // default's name is expected; with it on, the page found above is set and its own name is
  // expected.
  for (int flat : {0, 1}) {
    SCOPED_TRACE(flat);
    ASSERT_EQ(db()->headerVariables()->setDrawingCodePage(static_cast<int16_t>(flat ? other : 0)), StatusOk);
    g_interchange_flat_output = flat;
    const auto groups = parse(exportTo("flat" + std::to_string(flat) + ".ixf", 6), false);
    // Put back directly after the export, before the ASSERTs below can leave the test, because the
    // setting is a global that would reach later tests.
    g_interchange_flat_output = 1;
    std::vector<std::string> names;
    std::map<std::string, std::vector<IxGroup>> values;
    bool in_header = false;
    for (const IxGroup& g : groups) {
      if (g.code == 2 && g.text == "HEADER") in_header = true;
      else if (g.code == 0 && g.text == "ENDSEC" && in_header) break;
      else if (in_header && g.code == 9) names.push_back(g.text);
      else if (in_header && !names.empty()) values[names.back()].push_back(g);
    }
    ASSERT_EQ(names.size(), flat ? static_cast<size_t>(g_header_variable_descriptor_count) : before);
    // The last name written must be the table row at that place, so the header neither skipped a
    // row on the way nor ended on a different one.
    EXPECT_EQ(names.back(), std::string("$") + g_header_variable_descriptors[names.size() - 1].name);
    const auto& page = values["$" + std::string(kCodePageVariable)];
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].code, 3);
    EXPECT_EQ(page[0].text, flat ? code_page_encoding_name(other) : utf8);
  }
  // The name reads back to the number through the same row; an unknown name is refused.
  const HeaderVariableDescriptor* row = find_header_variable(kCodePageVariable);
  ASSERT_NE(row, nullptr);
  HeaderValue value;
  row->get(*db()->headerVariables(), &value);
  // The loop's second pass left the other code page in the drawing, so this number is not the
  // default. Setting the name just read has to give the same number again.
  const int16_t number = db()->headerVariables()->drawingCodePage();
  EXPECT_EQ(row->set(*db()->headerVariables(), value), StatusOk);
  EXPECT_EQ(db()->headerVariables()->drawingCodePage(), number);
  value.text = "NO-SUCH-PAGE";
  // A refused name must leave the earlier code page in place, which the next line checks.
  EXPECT_EQ(row->set(*db()->headerVariables(), value), StatusInvalidInput);
  EXPECT_EQ(db()->headerVariables()->drawingCodePage(), number);
}

TEST_F(InterchangeExportTest, EachEntityCarriesTheNameOfItsOwnLayer) {
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db()->layerTable(&table, 1), StatusOk);
  // Both layers get their records before lines are put on them by name, since setLayerByName is
  // expected to succeed.
  for (const char* name : {"WALLS", "DOORS"}) {
    auto* layer = static_cast<LayerRecordFacade*>(create_layer_record_facade());
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->impl()->setName(name), StatusOk);
    ObjectId id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&id, layer), StatusOk);
    ASSERT_EQ(layer->close(), StatusOk);
  }
  ASSERT_EQ(table->close(), StatusOk);
  // Runs of one layer and changes between layers, the first layer coming back.
  const std::vector<std::string> layers{"WALLS", "WALLS", "DOORS", "0", "WALLS", "DOORS", "DOORS"};
  for (size_t i = 0; i < layers.size(); ++i) {
    // The x coordinate is the line's index, so group 10 further down proves that the nth record
    // read is the nth line drawn and its layer is compared with the right entry.
    LineFacade* line = new_line(Point3d(static_cast<double>(i), 0, 0), Point3d(static_cast<double>(i), 1, 0));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(line->setLayerByName(layers[i].c_str()), StatusOk);
    ASSERT_EQ(append_object_to_space(line, 0), 0);
  }
  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    const auto groups = parse(exportTo("layers.ixf", precision), precision == kIxBinary);
    for (size_t i = 0; i < layers.size(); ++i) {
      const auto line = record(groups, "ENTITIES", "LINE", static_cast<int>(i));
      ASSERT_TRUE(find(line, 8)) << i;
      // The lines change layer and return to earlier ones, so a name kept from the previous entity
      // beyond its run would show up here.
      EXPECT_EQ(find(line, 8)->text, layers[i]) << i;
      ASSERT_TRUE(find(line, 10)) << i;
      EXPECT_EQ(find(line, 10)->real, static_cast<double>(i));
    }
  }
}

TEST_F(InterchangeExportTest, TablesHoldTheirRecordsAndErasedRecordsAreLeftOut) {
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db()->layerTable(&table, 1), StatusOk);
  for (const char* name : {"WALLS", "GONE"}) {
    auto* layer = static_cast<LayerRecordFacade*>(create_layer_record_facade());
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->impl()->setName(name), StatusOk);
    ObjectId id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&id, layer), StatusOk);
    // The record is erased after it was added, while it is still open, and is closed like the
    // other. The table then holds an erased record, which is the case being tested.
    if (std::strcmp(name, "GONE") == 0) {
      ASSERT_EQ(layer->erase(1), StatusOk);
    }
    ASSERT_EQ(layer->close(), StatusOk);
  }
  ASSERT_EQ(table->close(), StatusOk);
  const auto groups = parse(exportTo("tables.ixf", 6), false);
  std::vector<std::string> table_names, layers;
  std::string section, current_table;
  // Stops one group early because the body looks at the next group for a section's or table's
  // name.
  for (size_t i = 0; i + 1 < groups.size(); ++i) {
    if (groups[i].code == 0 && groups[i].text == "SECTION") section = groups[i + 1].text;
    if (section != "TABLES") continue;
    // The table's name is in the group after its TABLE group, and it stays current until the next
    // table begins.
    if (groups[i].code == 0 && groups[i].text == "TABLE") table_names.push_back(current_table = groups[i + 1].text);
    if (current_table == "LAYERS" && groups[i].code == 0 && groups[i].text == "LAYER_RECORD") {
      const IxGroup* name = nullptr;
      for (size_t j = i + 1; j < groups.size() && groups[j].code != 0; ++j)
        if (groups[j].code == 2) name = &groups[j];
      ASSERT_TRUE(name);
      layers.push_back(name->text);
    }
  }
  // The table order is part of the format: the block table comes last, after the tables that hold
  // names such as layers and linetypes.
  EXPECT_EQ(table_names, (std::vector<std::string>{"VIEWPORT_CONFIGS", "LINETYPES", "LAYERS", "TEXT_STYLES", "VIEWS",
                                                   "COORDINATE_SYSTEMS", "APP_NAMES", "DIMENSION_STYLES", "BLOCKS"}));
  // Layer "0" was not added by the test; it comes with the new drawing and stands ahead of
  // "WALLS".
  EXPECT_EQ(layers, (std::vector<std::string>{"0", "WALLS"}));
}

// A drawing holding a reference to another drawing: the reference's block record is written with
// its path and flags on its block begin and only its markers (its entities come from its file);
// a dependent layer is written under its REFERENCE|NAME with the dependent flag; a dependent text
// style and a dependent (nested) block are left out whole, in both forms.
TEST_F(InterchangeExportTest, AReferenceIsWrittenWithItsPathAndItsDependentLayerWhileOtherDependentsAreLeftOut) {
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db()->layerTable(&table, 1), StatusOk);
  auto* layer = static_cast<LayerRecordFacade*>(create_layer_record_facade());
  // The bar separates the reference's name from the layer's own. The dependent flag is set by hand
  // below, because the test builds the state directly and does not load another drawing.
  ASSERT_EQ(layer->impl()->setName("SUB|WALLS"), StatusOk);
  layer->impl()->setDependent(1);
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(layer), StatusOk);
  ASSERT_EQ(layer->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  ASSERT_EQ(db()->textStyleTable(&table, 1), StatusOk);
  auto* style = static_cast<TextStyleRecordFacade*>(create_text_style_record_facade());
  ASSERT_EQ(style->impl()->setName("SUB|NOTES"), StatusOk);
  // Flagged in the same way as the layer, so the different results further down come from the kind
  // of record and not from how it was set up.
  style->impl()->setDependent(1);
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(style), StatusOk);
  ASSERT_EQ(style->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  ASSERT_EQ(db()->blockTable(&table, 1), StatusOk);
  // The test does not create this file. The path is needed just as text that must come out on the
  // block begin.
  const std::string path = tempPath("sub.trd");
  for (const char* name : {"SUB", "SUB|INNER"}) {
    auto* block = static_cast<BlockRecordFacade*>(create_block_record_facade());
    ASSERT_EQ(block->impl()->setName(name), StatusOk);
    if (std::strcmp(name, "SUB") == 0) {
      block->impl()->setReference(1);
      ASSERT_EQ(block->impl()->setPathName(path.c_str()), StatusOk);
    } else {
      block->impl()->setDependent(1);
    }
    ObjectId id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&id, block), StatusOk);
    // Both blocks are given a line, so when no entity shows up between SUB's markers it was left
    // out by the export and not missing from the start.
    LineFacade* line = new_line(Point3d(0, 0, 0), Point3d(5, 5, 0));
    ASSERT_EQ(block->impl()->appendEntity(line), StatusOk);
    ASSERT_EQ(line->close(), StatusOk);
    ASSERT_EQ(block->close(), StatusOk);
  }
  ASSERT_EQ(table->close(), StatusOk);

  // Takes the flags from the printed text in the text form and from the parsed integer in the
  // binary form. std::stol skips the spaces that right-align the number.
  auto flag_value = [](const IxGroup& g, int precision) {
    return precision == kIxBinary ? g.integer : std::stol(g.text);
  };
  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    const auto groups = parse(exportTo("reference.ixf", precision), precision == kIxBinary);
    // Every record's name under its type, by section.
    std::vector<std::string> tables, blocks;
    std::string section;
    for (size_t i = 0; i + 1 < groups.size(); ++i) {
      if (groups[i].code == 0 && groups[i].text == "SECTION") section = groups[i + 1].text;
      if (groups[i].code != 0) continue;
      // The name is the first group 2 before the next record; it stays null for a record without
      // one, such as a block end.
      const IxGroup* name = nullptr;
      for (size_t j = i + 1; j < groups.size() && groups[j].code != 0; ++j)
        if (groups[j].code == 2 && !name) name = &groups[j];
      // A record left out leaves no header of its own: every record goes on with its handle.
      const bool marker = groups[i].text == "SECTION" || groups[i].text == "ENDSEC" || groups[i].text == "ENDTAB" ||
                          groups[i].text == "TABLE";
      if (section == "TABLES" && !marker) {
        // Group 105 is accepted beside 5 as the code of a handle. A record that was dropped after
        // its type had gone out would be followed by another group 0 and fail here.
        EXPECT_TRUE(groups[i + 1].code == 5 || groups[i + 1].code == 105) << groups[i].text;
        if (name) tables.push_back(groups[i].text + " " + name->text);
      }
      if (section == "BLOCKS" && groups[i].text != "ENDSEC" && groups[i].text != "SECTION")
        blocks.push_back(groups[i].text + (name ? " " + name->text : ""));
    }
    // Entries are the type and the name joined by a space, so a layer and a block of the same name
    // cannot be confused.
    auto listed = [&](const std::string& what) { return std::find(tables.begin(), tables.end(), what) != tables.end(); };
    EXPECT_TRUE(listed("LAYER_RECORD SUB|WALLS"));
    EXPECT_TRUE(listed("BLOCK_RECORD SUB"));
    EXPECT_TRUE(listed("LAYER_RECORD 0"));
    EXPECT_FALSE(listed("TEXT_STYLE_RECORD SUB|NOTES"));
    EXPECT_FALSE(listed("BLOCK_RECORD SUB|INNER"));
    // The reference's definition is its two markers; the dependent block has none.
    const auto at = std::find(blocks.begin(), blocks.end(), "BLOCK_BEGIN SUB");
    ASSERT_NE(at, blocks.end());
    ASSERT_NE(at + 1, blocks.end());
    EXPECT_EQ(*(at + 1), "BLOCK_END");
    EXPECT_EQ(std::find(blocks.begin(), blocks.end(), "BLOCK_BEGIN SUB|INNER"), blocks.end());
    int begins = 0;
    // rfind with position 0 matches only at the start of the string, so this counts the entries
    // that begin with the marker's type.
    for (const std::string& b : blocks) begins += b.rfind("BLOCK_BEGIN", 0) == 0;
    EXPECT_EQ(begins, 3);  // the two spaces and SUB
    // The block begin carries the reference flag and the path.
    std::vector<IxGroup> begin;
    // The position of SUB among the begin markers is not assumed: up to three are looked through,
    // and an empty result fails the ASSERT below.
    for (int nth = 0; nth < 3 && begin.empty(); ++nth) {
      std::vector<IxGroup> r = record(groups, "BLOCKS", "BLOCK_BEGIN", nth);
      const IxGroup* name = find(r, 2);
      if (name && name->text == "SUB") begin = r;
    }
    ASSERT_FALSE(begin.empty());
    const IxGroup* flags = find(begin, 70);
    ASSERT_TRUE(flags);
    // Bit 0x04 marks a block as a reference. Other bits may be set as well, so just this one is
    // tested.
    EXPECT_TRUE(flag_value(*flags, precision) & 0x04) << flags->text;
    const IxGroup* file = find(begin, 1);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->text, path);
    // The dependent layer keeps its dependent flag.
    std::vector<IxGroup> walls;
    for (int nth = 0; nth < 4 && walls.empty(); ++nth) {
      std::vector<IxGroup> r = record(groups, "TABLES", "LAYER_RECORD", nth);
      const IxGroup* name = find(r, 2);
      if (name && name->text == "SUB|WALLS") walls = r;
    }
    ASSERT_FALSE(walls.empty());
    const IxGroup* layer_flags = find(walls, 70);
    ASSERT_TRUE(layer_flags);
    // Bit 0x10 marks a dependent record, tested by itself for the same reason.
    EXPECT_TRUE(flag_value(*layer_flags, precision) & 0x10) << layer_flags->text;
  }
}

TEST_F(InterchangeExportTest, ASelectionExportHoldsOnlyItsEntitiesInTheEntitiesSection) {
  drawSample();
  // The circle alone: the second entity of model space.
  append(new_circle(Point3d(7, 8, 0), Vector3d(0, 0, 1), 0.25));
  // The appended circle is the last entity: find it through the entities section's handles.
  const auto whole = parse(exportTo("whole.ixf", 6), false);
  // The sample has one circle already, so the second one, nth 1, is the circle appended here.
  const auto circles_before = record(whole, "ENTITIES", "CIRCLE", 1);
  ASSERT_TRUE(find(circles_before, 5));
  ObjectId id;
  // Turns the handle text from the first export back into an id, so this step also shows that a
  // written handle names an entity of the drawing.
  ASSERT_EQ(g_current_database->idFromHandle(&id, 0, Handle64(find(circles_before, 5)->text.c_str()), 0), StatusOk);
  const std::vector<ObjectId> selection = {id};
  const auto groups = parse(exportTo("selected.ixf", 6, &selection), false);
  const testing::IxStructure s = testing::ix_check_structure(groups);
  // A selection has no header, tables, blocks or objects: the one section is the entities.
  EXPECT_EQ(s.sections, std::vector<std::string>{"ENTITIES"});
  EXPECT_EQ(s.records.at("ENTITIES"), std::vector<std::string>{"CIRCLE"});
  const auto c = record(groups, "ENTITIES", "CIRCLE");
  // The radius 0.25 tells the chosen circle from the sample's, whose radius is 2.75.
  EXPECT_EQ(find(c, 40)->real, 0.25);
}

TEST_F(InterchangeExportTest, AFailedExportLeavesTheOldFileAsItWas) {
  drawSample();
  const std::string path = tempPath("kept.ixf");
  {
    // The inner block closes the file, so the old content is on disk before the export starts.
    std::ofstream old(path);
    old << "old content\n";
  }
  // Every write fails.
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  // With ENOSPC returned for writes, the export must report an error. The old file can survive
  // this only if its content is not replaced before the new output has been written in full.
  EXPECT_NE(export_interchange_file(path.c_str(), 6, nullptr), StatusOk);
  // Clears the fault before the file is read and before the second export, which has to succeed.
  set_file_call_fault(kFileCallAny, 0, 0);
  std::ifstream in(path);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "old content\n");
  // And with the writes working the file is replaced.
  EXPECT_EQ(export_interchange_file(path.c_str(), 6, nullptr), StatusOk);
  std::ifstream again(path);
  std::string first;
  std::getline(again, first);
  // The first line is now the code of the first group, so the old content has been replaced.
  EXPECT_EQ(first, "  0");
}

// ---- Entities from their records -------------------------------------------------------------

// A line that watches other entities, so that an entity can carry a persistent observer.
class WatchingLine : public LineFacade, public EntityObserver {
 public:
  // Notices are ignored: the tests need an entity that can be registered as an observer, not one
  // that reacts.
  void onEntityNotice(const RuntimeObject*) override {}
};

class EntityExportTest : public InterchangeExportTest {
 protected:
  // Names the record, adds it to the table of the given kind, and closes record and table in that
  // order. The returned id is the one filled in by the table.
  ObjectId addRecord(int kind, TableRecordFacade* record, const char* name) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db()->getTable(kind, &table, 1), StatusOk);
    EXPECT_EQ(record->setName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  // Appends with the drawing's defaults and the linetype by layer unless one is given; keeps
  // the handle (in the order of the entities section).
  template <class F>
  F* add(F* entity, int space = 0, const char* linetype = "BYLAYER") {
    EXPECT_NE(entity, nullptr);
    // Some callers have already set a layer, colour or thickness. The expected records still show
    // those values, so this call must fill in just what has not been set.
    EXPECT_EQ(entity->setDatabaseDefaults(), StatusOk);
    EXPECT_EQ(entity->setLinetypeByName(linetype), StatusOk);
    EXPECT_EQ(append_object_to_space(entity, space), 0);
    Handle64 handle;
    // The handle is read after the append, when the entity belongs to the database. The entity is
    // returned still open; a test that wants to reopen it by id closes it first.
    entity->getHandle(&handle);
    char hex[Handle64::kHexBufferSize];
    handle.toHex(hex);
    handles_.push_back(hex);
    return entity;
  }
  // Lines flat and not flat, circles, an arc, a polyline with its vertices and end marker, a
  // text, with layer, colour, linetype, linetype scale, visibility, thickness, extrusion and
  // extended data set on some; a line in sheet space; a block holding a polyline.
  void drawEveryClass() {
    // The layer, linetype and application name come first, since the entities below refer to them
    // by name.
    addRecord(kTableKindLayer, static_cast<TableRecordFacade*>(create_layer_record_facade()), "WALLS");
    addRecord(kTableKindLinetype, static_cast<TableRecordFacade*>(create_linetype_record_facade()), "DASHED");
    addRecord(kAppNameTableKind, static_cast<TableRecordFacade*>(create_app_name_record_facade()), "SURVEY");
    LineFacade* dressed = new_line(Point3d(1.25, 2.5, 0), Point3d(4, 6.125, 0));
    ASSERT_EQ(dressed->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(dressed->setLayerByName("WALLS"), StatusOk);
    ASSERT_EQ(dressed->setColourIndex(1), StatusOk);
    ASSERT_EQ(dressed->setThickness(2), StatusOk);
    add(dressed, 0, "DASHED");
    // The ends differ in height, 0 and 5, so this one keeps its z values; the next has 5 at both
    // ends and goes out flat with an elevation.
    add(new_line(Point3d(0, 0, 0), Point3d(3, 4, 5)));
    add(new_line(Point3d(0, 0, 5), Point3d(1, 1, 5)));
    // With the normal (0, 1, 0) the ends are still expected as given, (0, 0, 0) and (1, 0, 0): a
    // line's ends are not turned into the plane of its normal, while the centre of the circle with
    // this normal is.
    LineFacade* upright = new_line(Point3d(0, 0, 0), Point3d(1, 0, 0));
    ASSERT_EQ(upright->setNormal(Vector3d(0, 1, 0)), StatusOk);
    ASSERT_EQ(upright->setLinetypeScale(2), StatusOk);
    ASSERT_EQ(upright->setVisibility(1), StatusOk);
    add(upright);
    LineFacade* surveyed = new_line(Point3d(0, 0, 0), Point3d(2, 0, 0));
    ASSERT_EQ(surveyed->setDatabaseDefaults(), StatusOk);
    // A chain of two nodes, the application's name and a real. Seven bytes are the six letters of
    // SURVEY and the closing zero.
    TypedValue* app = app_list_node_new(1001);
    app->value.text = static_cast<char*>(string_heap_alloc(7));
    std::memcpy(app->value.text, "SURVEY", 7);
    app->next = app_list_node_new(1040);
    app->next->value.real = 2.5;
    ASSERT_EQ(surveyed->setExtendedData(app), StatusOk);
    // The chain is released as soon as it has been handed over, before the entity is appended or
    // exported.
    app_list_free(app);
    add(surveyed, 0, "BYBLOCK");
    CircleFacade* thick = new_circle(Point3d(10, 10, 0), Vector3d(0, 0, 1), 2.75);
    // Here the thickness is set before the defaults, in the other order from the first line, and
    // the expected 1.5 shows that it survives them.
    ASSERT_EQ(thick->setThickness(1.5), StatusOk);
    ASSERT_EQ(thick->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(thick->setColourIndex(3), StatusOk);
    add(thick);
    add(new_circle(Point3d(1, 2, 3), Vector3d(0, 1, 0), 1));
    add(new_arc(Point3d(-3, 4, 0), Vector3d(0, 0, 1), 1.5, 0.0, M_PI / 2));
    // Just the first vertex bulges, so group 42 is expected on that vertex and absent from the
    // second and third.
    const std::vector<double> bulges{0.5, 0, 0};
    PolylineFacade* outline = new_polyline({Point3d(0, 0, 0), Point3d(5, 0, 0), Point3d(5, 5, 0)}, &bulges, 1);
    ASSERT_NE(outline, nullptr);
    // The elevation and the start width belong to the polyline as a whole: they appear on its own
    // record as 38 and 40, and its vertices have neither 30 nor 40.
    outline->polylineImpl()->setElevation(2);
    outline->polylineImpl()->setDefaultStartWidth(0.25);
    add(outline);
    // The vertices and the end marker follow the polyline (their handles are not checked).
    for (int i = 0; i < 3; ++i) handles_.push_back("");
    // Three empty entries for the vertices and this one for the end marker keep the list in step
    // with the written records, so later entries still match by index.
    handles_.push_back("");
    TextFacade* label = new_text(Point3d(0, -5, 0), 0.5, "Plan ^1\tA");
    // pi/6 is written as 30 degrees. The horizontal mode is off its default, so the alignment
    // point set below is written too.
    ASSERT_EQ(label->textImpl()->setRotation(M_PI / 6), StatusOk);
    ASSERT_EQ(label->textImpl()->setWidthFactor(0.8), StatusOk);
    ASSERT_EQ(label->textImpl()->setHorizontalMode(1), StatusOk);
    ASSERT_EQ(label->textImpl()->setAlignmentPoint(Point3d(2, -5, 0)), StatusOk);
    add(label);
    // Drawn in sheet space, so it comes last in the section, which agrees with its being the last
    // handle kept.
    add(new_line(Point3d(5, 5, 0), Point3d(6, 7, 0)), 1);
    // A block holding a polyline.
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(db()->blockTable(&table, 1), StatusOk);
    auto* block = static_cast<BlockRecordFacade*>(create_block_record_facade());
    ASSERT_EQ(block->impl()->setName("FRAME"), StatusOk);
    ObjectId block_id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&block_id, block), StatusOk);
    // Open and without bulges, the plainest polyline: two vertices, so with its end marker four
    // records are expected between the block's markers.
    PolylineFacade* frame = new_polyline({Point3d(0, 0, 0), Point3d(1, 0, 0)}, nullptr, 0);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->setDatabaseDefaults(), StatusOk);
    ObjectId frame_id;
    ASSERT_EQ(block->impl()->appendEntity(&frame_id, frame), StatusOk);
    ASSERT_EQ(frame->close(), StatusOk);
    ASSERT_EQ(block->close(), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
  }
  // Splits a section into its records, each beginning with its own group 0. The section's name
  // group is stepped over, and groups ahead of the first record are ignored.
  static std::vector<std::vector<IxGroup>> sectionRecords(const std::vector<IxGroup>& groups, const std::string& name) {
    std::vector<std::vector<IxGroup>> out;
    std::string section;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].code == 0 && groups[i].text == "SECTION" && i + 1 < groups.size()) {
        section = groups[++i].text;
        continue;
      }
      if (section != name) continue;
      if (groups[i].code == 0 && groups[i].text == "ENDSEC") break;
      if (groups[i].code == 0) out.push_back({groups[i]});
      else if (!out.empty()) out.back().push_back(groups[i]);
    }
    return out;
  }
  // Handles in the order in which the entities section is expected to list them. An empty string
  // stands where a record is written but its handle was not noted.
  std::vector<std::string> handles_;
};

// One entity's expected groups: values (reals, or integers for integer codes), texts, and
// groups that must be absent.
struct EntityExpectation {
  // The fields are filled by position in the table below. A code that appears in none of the lists
  // is not checked, so a row need only name what matters for its case.
  const char* type;
  std::vector<std::pair<int, double>> values;
  std::vector<std::pair<int, std::string>> texts;
  std::vector<int> absent;
};

TEST_F(EntityExportTest, EveryEntityClassIsWrittenFromItsRecordWithItsValues) {
  drawEveryClass();
  // A circle with the extrusion (0, 1, 0) keeps its centre in its own plane: the plane's X axis
  // is (-1, 0, 0) and its Y axis (0, 0, 1), so (1, 2, 3) lies at (-1, 3) and height 2.
  const std::vector<EntityExpectation> expected = {
      {"LINE", {{62, 1}, {39, 2}, {10, 1.25}, {20, 2.5}, {11, 4}, {21, 6.125}}, {{8, "WALLS"}, {6, "DASHED"}},
       {30, 31, 38, 48, 60, 67, 210}},
      {"LINE", {{10, 0}, {20, 0}, {30, 0}, {11, 3}, {21, 4}, {31, 5}}, {{8, "0"}}, {6, 38, 62, 39}},
      {"LINE", {{38, 5}, {10, 0}, {20, 0}, {11, 1}, {21, 1}}, {}, {30, 31}},
      {"LINE", {{48, 2}, {60, 1}, {10, 0}, {30, 0}, {11, 1}, {31, 0}, {210, 0}, {220, 1}, {230, 0}}, {}, {38}},
      {"LINE", {{11, 2}, {1040, 2.5}}, {{6, "BYBLOCK"}, {1001, "SURVEY"}}, {30}},
      {"CIRCLE", {{62, 3}, {39, 1.5}, {10, 10}, {20, 10}, {40, 2.75}}, {}, {30, 38, 210}},
      {"CIRCLE", {{10, -1}, {20, 3}, {30, 2}, {40, 1}, {210, 0}, {220, 1}, {230, 0}}, {}, {38}},
      {"ARC", {{10, -3}, {20, 4}, {40, 1.5}, {50, 0}, {51, 90}}, {}, {30}},
      {"POLYLINE", {{66, 1}, {38, 2}, {70, 1}, {40, 0.25}}, {}, {10, 30, 41, 62}},
      {"POLYLINE_VERTEX", {{10, 0}, {20, 0}, {42, 0.5}}, {}, {30, 40, 62}},
      {"POLYLINE_VERTEX", {{10, 5}, {20, 0}}, {}, {30, 42, 62}},
      {"POLYLINE_VERTEX", {{10, 5}, {20, 5}}, {}, {30, 42}},
      {"SEQUENCE_END", {}, {}, {10}},
      {"TEXT", {{10, 0}, {20, -5}, {40, 0.5}, {50, 30}, {41, 0.8}, {72, 1}, {11, 2}, {21, -5}},
       {{1, "Plan ^1\tA"}}, {30, 31, 73, 71}},
      {"LINE", {{67, 1}, {10, 5}, {20, 5}, {11, 6}, {21, 7}}, {}, {30}},
  };
  // The common groups in the order written, up to the class's own marker.
  const std::vector<int> common_order = {0, 5, 100, 8, 6, 62, 48, 60, 38, 39, 67, 66};
  // The position of each code in the list above is its place in the output; codes that an entity
  // leaves out are simply passed over.
  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    const bool binary = precision == kIxBinary;
    const auto groups = parse(exportTo(binary ? "every_b.ixf" : "every.ixf", precision), binary);
    const testing::IxStructure s = testing::ix_check_structure(groups);
    EXPECT_TRUE(s.faults.empty()) << ::testing::PrintToString(s.faults);
    const auto entities = sectionRecords(groups, "ENTITIES");
    // These are ASSERTs because the loop indexes the records, the handles and the expectations
    // with the same number.
    ASSERT_EQ(entities.size(), expected.size());
    ASSERT_EQ(handles_.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const EntityExpectation& e = expected[i];
      const std::vector<IxGroup>& r = entities[i];
      SCOPED_TRACE(std::to_string(i) + " " + e.type);
      EXPECT_EQ(r[0].text, e.type);
      // The handle names the entity of the database that was written.
      const IxGroup* handle = find(r, 5);
      ASSERT_TRUE(handle);
      if (!handles_[i].empty()) {
        EXPECT_EQ(handle->text, handles_[i]);
      }
      ObjectId id;
      // Checked for each record, the vertices and the end marker included, so handles that were
      // not noted still have to lead to an object of the database.
      EXPECT_EQ(g_current_database->idFromHandle(&id, 0, Handle64(handle->text.c_str()), 0), StatusOk);
      EXPECT_FALSE(id.isNull());
      for (const auto& [code, value] : e.values) {
        const IxGroup* g = find(r, code);
        ASSERT_TRUE(g) << code;
        // The code decides how a value is compared: reals with a small tolerance, which absorbs
        // the conversion of angles, and integers exactly.
        const char kind = testing::ix_kind(code);
        if (kind == 'r') EXPECT_NEAR(g->real, value, 1e-9) << code;
        else EXPECT_EQ(g->integer, static_cast<long>(value)) << code;
      }
      for (const auto& [code, text] : e.texts) {
        const IxGroup* g = find(r, code);
        ASSERT_TRUE(g) << code;
        EXPECT_EQ(g->text, text) << code;
      }
      // Absent codes are as much a part of the expectation as the values: they show that defaults
      // and fields not meant for this case were left out.
      for (int code : e.absent) EXPECT_EQ(find(r, code), nullptr) << code;
      // Exactly two markers: the entity's, after the handle, and the class's, after the
      // common groups, which keep their order.
      std::vector<size_t> markers;
      for (size_t k = 0; k < r.size(); ++k)
        if (r[k].code == 100) markers.push_back(k);
      ASSERT_EQ(markers.size(), 2u);
      EXPECT_EQ(r[markers[0]].text, kIxEntityMarker);
      // The expected class marker comes from the descriptor found by the type's name, so the
      // writer's table and its output are held against each other.
      EXPECT_EQ(r[markers[1]].text, entity_type_by_name(e.type)->subclass_marker);
      // This place moves forward only. After layer (place 3) a colour moves it to 5; a linetype
      // coming after that colour would find its place 4 already passed, run to the end at 12 and
      // fail the check.
      size_t at = 0;
      for (size_t k = 0; k < markers[1]; ++k) {
        while (at < common_order.size() && common_order[at] != r[k].code) ++at;
        EXPECT_LT(at, common_order.size()) << "group " << r[k].code << " out of order";
      }
    }
    // The block's polyline brings its vertices and end marker between the block's markers.
    const auto blocks = s.records.at("BLOCKS");
    ASSERT_GE(blocks.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(blocks.end() - 6, blocks.end()),
              (std::vector<std::string>{"BLOCK_BEGIN", "POLYLINE", "POLYLINE_VERTEX", "POLYLINE_VERTEX",
                                        "SEQUENCE_END", "BLOCK_END"}));
  }
}

// The smallest whole case byte for byte: a flat line at a height with a colour, and an open
// polyline of two vertices in the plane z = 0.
TEST_F(EntityExportTest, TheEntitiesSectionOfASmallDrawingIsExact) {
  LineFacade* line = new_line(Point3d(0, 0, 5), Point3d(1, 1, 5));
  ASSERT_EQ(line->setDatabaseDefaults(), StatusOk);
  ASSERT_EQ(line->setColourIndex(2), StatusOk);
  add(line);
  // No bulges and not closed, so neither a flag group 70 nor any bulge 42 is expected, and the
  // elevation 0 is left out.
  add(new_polyline({Point3d(0, 0, 0), Point3d(2, 1, 0)}, nullptr, 0));
  const std::string text = exportTo("small.ixf", 4);
  const auto groups = parse(text, false);
  const auto entities = sectionRecords(groups, "ENTITIES");
  // The line, the polyline, its two vertices and the end marker.
  ASSERT_EQ(entities.size(), 5u);
  std::vector<std::string> handle;
  // Handles are given out by the database, so they are taken from the output and set into the
  // expected text; everything else in it is fixed.
  for (const auto& r : entities) handle.push_back(find(r, 5) ? find(r, 5)->text : "?");
  // Shared by the line, the polyline and the end marker. The vertices are spelled out separately
  // because they carry no layer group.
  const std::string common = "100\nDrawingEntity\n  8\n0\n";
  const std::string expected =
      "  0\nSECTION\n  2\nENTITIES\n"
      "  0\nLINE\n  5\n" + handle[0] + "\n" + common + " 62\n     2\n 38\n5.0\n100\nLineSegment\n"
      " 10\n0.0\n 20\n0.0\n 11\n1.0\n 21\n1.0\n"
      "  0\nPOLYLINE\n  5\n" + handle[1] + "\n" + common + " 66\n     1\n100\nPolyline\n"
      "  0\nPOLYLINE_VERTEX\n  5\n" + handle[2] + "\n100\nDrawingEntity\n100\nPolylineVertex\n 10\n0.0\n 20\n0.0\n"
      "  0\nPOLYLINE_VERTEX\n  5\n" + handle[3] + "\n100\nDrawingEntity\n100\nPolylineVertex\n 10\n2.0\n 20\n1.0\n"
      "  0\nSEQUENCE_END\n  5\n" + handle[4] + "\n" + common + "100\nSequenceEnd\n"
      "  0\nENDSEC\n";
  const size_t start = text.find("  0\nSECTION\n  2\nENTITIES\n");
  ASSERT_NE(start, std::string::npos);
  // The search begins at the section's start, so the ENDSEC of an earlier section cannot be taken
  // for this one.
  const size_t end = text.find("  0\nENDSEC\n", start);
  ASSERT_NE(end, std::string::npos);
  // The closing "  0\nENDSEC\n" is 11 characters long, 4 for the code line and 7 for the word, and
  // belongs to the compared text.
  EXPECT_EQ(text.substr(start, end + 11 - start), expected);
}

// The blocks section byte for byte: the two spaces' blocks hold only their markers, and a block
// of the drawing holds its line between its begin marker (name, base point) and its end marker.
TEST_F(EntityExportTest, TheBlocksSectionOfASmallDrawingIsExact) {
  // The drawing gets one block with one line, closed from the inside out before the export.
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db()->blockTable(&table, 1), StatusOk);
  auto* block = static_cast<BlockRecordFacade*>(create_block_record_facade());
  ASSERT_EQ(block->impl()->setName("DOOR"), StatusOk);
  ObjectId block_id;
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(&block_id, block), StatusOk);
  LineFacade* leaf = new_line(Point3d(0, 0, 0), Point3d(0.5, 0.75, 0));
  ASSERT_EQ(leaf->setDatabaseDefaults(), StatusOk);
  ObjectId leaf_id;
  ASSERT_EQ(block->impl()->appendEntity(&leaf_id, leaf), StatusOk);
  ASSERT_EQ(leaf->close(), StatusOk);
  ASSERT_EQ(block->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  const std::string text = exportTo("blocks.ixf", 4);
  const auto blocks = sectionRecords(parse(text, false), "BLOCKS");
  // Four markers for the two spaces and three records for DOOR; the expected text below uses the
  // handles by these positions.
  ASSERT_EQ(blocks.size(), 7u);
  std::vector<std::string> handle;
  for (const auto& r : blocks) handle.push_back(find(r, 5) ? find(r, 5)->text : "?");
  // The markers are made by their block records with no layer and no colour of their own.
  auto marker = [](const std::string& type, const std::string& h, bool sheet) {
    // Unlike the entities written through the descriptors, these markers do carry the colour 257
    // and an empty layer. The sheet-space markers also have group 67, placed ahead of the layer.
    return "  0\n" + type + "\n  5\n" + h + "\n100\nDrawingEntity\n" + (sheet ? " 67\n     1\n" : "") +
           "  8\n\n 62\n   257\n";
  };
  auto begin = [&](const std::string& name, const std::string& h, bool sheet) {
    // The name is written twice, under 2 and 3, with the base point between them in full, z
    // included. Group 1 is the path, empty here because the block refers to no other drawing.
    return marker("BLOCK_BEGIN", h, sheet) + "100\nBlockBegin\n  2\n" + name +
           "\n 70\n     0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n  3\n" + name + "\n  1\n\n";
  };
  auto end_of = [&](const std::string& h, bool sheet) { return marker("BLOCK_END", h, sheet) + "100\nBlockEnd\n"; };
  const std::string expected =
      "  0\nSECTION\n  2\nBLOCKS\n" + begin("*MODEL", handle[0], false) + end_of(handle[1], false) +
      begin("*PAGE", handle[2], true) + end_of(handle[3], true) + begin("DOOR", handle[4], false) +
      "  0\nLINE\n  5\n" + handle[5] + "\n100\nDrawingEntity\n  8\n0\n100\nLineSegment\n"
      " 10\n0.0\n 20\n0.0\n 11\n0.5\n 21\n0.75\n" +
      end_of(handle[6], false) + "  0\nENDSEC\n";
  // The section is cut out of the whole file, so the comparison does not depend on the header or
  // the tables.
  const size_t start = text.find("  0\nSECTION\n  2\nBLOCKS\n");
  ASSERT_NE(start, std::string::npos);
  const size_t end = text.find("  0\nENDSEC\n", start);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(text.substr(start, end + 11 - start), expected);
}

// An entity's own dictionary and its persistent observers are named between their markers, and
// the dictionary is written in the objects section, so that every reference resolves.
TEST_F(EntityExportTest, AttachedDictionaryAndObserversAreWrittenAndTheDictionaryReachesTheObjects) {
  LineFacade* line = add(new_line(Point3d(0, 0, 0), Point3d(0, 2, 0)));
  auto* watcher = new (interface_alloc(sizeof(WatchingLine))) WatchingLine;
  // The class has two bases, so the cast settles which one add works with: the line, not the
  // observer.
  add(static_cast<LineFacade*>(watcher));
  ObjectId line_id, watcher_id;
  // The ids are read while both facades are at hand; the line is then closed so that it can be
  // opened again through its id.
  line->objectId(&line_id);
  watcher->objectId(&watcher_id);
  ASSERT_EQ(line->close(), StatusOk);
  DbObjectFacade* open = nullptr;
  ASSERT_EQ(open_object(&open, line_id, 1, 0), StatusOk);
  ASSERT_EQ(open->createAttachedDictionary(), StatusOk);
  ASSERT_EQ(open->addPersistentObserver(watcher_id), StatusOk);
  ObjectId dictionary_id;
  // The dictionary's id is asked for before the close, while the entity that owns it is still
  // open.
  open->attachedDictionaryId(&dictionary_id);
  ASSERT_EQ(open->close(), StatusOk);
  Handle64 dictionary_handle;
  char dictionary_hex[Handle64::kHexBufferSize];
  DbObjectFacade* dictionary = nullptr;
  ASSERT_EQ(open_object(&dictionary, dictionary_id, 0, 0), StatusOk);
  // The dictionary is opened just long enough to read its handle, which the output is searched for
  // below.
  dictionary->getHandle(&dictionary_handle)->toHex(dictionary_hex);
  ASSERT_EQ(dictionary->close(), StatusOk);
  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    const auto groups = parse(exportTo("owned.ixf", precision), precision == kIxBinary);
    const testing::IxStructure s = testing::ix_check_structure(groups);
    EXPECT_TRUE(s.faults.empty()) << ::testing::PrintToString(s.faults);
    const auto entities = sectionRecords(groups, "ENTITIES");
    ASSERT_EQ(entities.size(), 2u);
    const auto& r = entities[0];
    // The type, the handle and the seven groups of the expected head: 2 + 7 = 9.
    ASSERT_GE(r.size(), 9u);
    const std::vector<std::pair<int, std::string>> head = {
        {102, "{OWN_DICTIONARY"}, {330, dictionary_hex}, {102, "}"},
        {102, "{PERSISTENT_OBSERVERS"}, {330, handles_[1]}, {102, "}"}, {100, "DrawingEntity"}};
    for (size_t k = 0; k < head.size(); ++k) {
      // The offset 2 skips the type and the handle. The attached parts therefore stand directly
      // after the handle and before the entity marker, with the dictionary ahead of the observers.
      EXPECT_EQ(r[2 + k].code, head[k].first) << k;
      EXPECT_EQ(r[2 + k].text, head[k].second) << k;
    }
    // The watcher itself has neither.
    EXPECT_EQ(find(entities[1], 102), nullptr);
    // A reference to the dictionary would lead nowhere if the dictionary itself were not written,
    // so the objects section is searched for a record with the same handle.
    bool dictionary_written = false;
    for (const auto& object : sectionRecords(groups, "OBJECTS"))
      if (object[0].text == "DICTIONARY" && find(object, 5) && find(object, 5)->text == dictionary_hex)
        dictionary_written = true;
    EXPECT_TRUE(dictionary_written);
  }
}

// A proxy entity goes out after the common entity part with what its missing class left: the
// two class numbers, its graphics and field bits in chunks, its references as handles, the end.
TEST_F(EntityExportTest, AProxyEntityCarriesItsClassNumbersGraphicsBitsAndReferences) {
  // An ordinary line that the proxy can refer to. It is added first, so its handle is the first
  // one kept.
  LineFacade* line = add(new_line(Point3d(0, 0, 0), Point3d(3, 0, 0)));
  ObjectId line_id;
  line->objectId(&line_id);
  ASSERT_EQ(line->close(), StatusOk);
  // 700 is the number of the class that the proxy stands for; the output has it under 91, apart
  // from the proxy's own class number under 90.
  auto* proxy = static_cast<ProxyEntity*>(make_proxy(700, 1));
  ASSERT_NE(proxy, nullptr);
  // Twelve bits in two bytes, so the count is not a multiple of eight: the output must give 12 as
  // the length and still write both bytes, A5 and 0F. One weak reference points at the line.
  proxy->data().setFromStreams({0xA5, 0x0F}, 12, {{static_cast<uint8_t>(kReferenceWeak), line_id}});
  BlockGraphicsRecorder recorder;
  const double p[3] = {0, 0, 0}, q[3] = {10, 0, 0};
  recorder.line(p, q);
  // The recorder's result becomes the proxy's graphics. Their length is noted below, before the
  // export, to be compared with group 92.
  proxy->graphics() = recorder.take();
  const auto graphics_length = static_cast<long>(proxy->graphics().size());
  add(proxy);
  ASSERT_EQ(proxy->close(), StatusOk);
  for (int precision : {6, kIxBinary}) {
    SCOPED_TRACE(precision);
    const auto groups = parse(exportTo("proxy.ixf", precision), precision == kIxBinary);
    const testing::IxStructure s = testing::ix_check_structure(groups);
    EXPECT_TRUE(s.faults.empty()) << ::testing::PrintToString(s.faults);
    const auto entities = sectionRecords(groups, "ENTITIES");
    ASSERT_EQ(entities.size(), 2u);
    const auto& r = entities[1];
    EXPECT_EQ(r[0].text, "PROXY_ENTITY");
    EXPECT_EQ(find(r, 5)->text, handles_[1]);
    EXPECT_EQ(find(r, 8)->text, "0");
    // The proxy part follows the common part's marker and layer.
    std::vector<int> tail;
    bool in_proxy = false;
    for (const IxGroup& g : r) {
      if (g.code == 100 && g.text == "ProxyEntity") in_proxy = true;
      if (in_proxy) tail.push_back(g.code);
    }
    // Each length stands directly before its data: 92 with the graphics, 93 with the field bits.
    // There is one 310 for each, so both fit in a single chunk. Group 94 closes the list of
    // references.
    EXPECT_EQ(tail, (std::vector<int>{100, 90, 91, 92, 310, 93, 310, 330, 94}));
    EXPECT_EQ(find(r, 90)->integer, kProxyEntityClassNumber);
    EXPECT_EQ(find(r, 91)->integer, 700);
    EXPECT_EQ(find(r, 92)->integer, graphics_length);
    EXPECT_EQ(find(r, 93)->integer, 12);
    EXPECT_EQ(find(r, 330)->text, handles_[0]);  // the reference names the line
    EXPECT_EQ(find(r, 94)->integer, 0);
    if (precision != kIxBinary) {
      // The second 310 holds the field bits, the first the graphics, hence nth 1.
      EXPECT_EQ(find(r, 310, 1)->text, "A50F");
    }
  }
}

// The export walks the entities with the core's cursor saved: the command's current entity
// and its place are the same afterwards.
TEST_F(EntityExportTest, TheCoresCurrentEntityIsKeptAcrossAnExport) {
  drawEveryClass();
  ObjectId circle;
  // Place 5 in the list is the circle of radius 2.75 and thickness 1.5, after five lines.
  ASSERT_EQ(g_current_database->idFromHandle(&circle, 0, Handle64(handles_[5].c_str()), 0), StatusOk);
  // Makes the circle the core's current entity, which loads its record into g_current_entity.
  seek_current_entity(circle);
  ASSERT_EQ(g_current_entity.type, kCoreCircle);
  // Noted before the exports and compared after both, the whole drawing and the selection, so
  // neither way of walking may move the iterator.
  const EntityPosition position = entity_iterator_position();
  EXPECT_FALSE(exportTo("kept_cursor.ixf", 6).empty());
  const std::vector<ObjectId> selection{circle};
  EXPECT_FALSE(exportTo("kept_cursor_selection.ixf", 6, &selection).empty());
  EXPECT_EQ(current_entity_id(), circle);
  EXPECT_EQ(g_current_entity.type, kCoreCircle);
  // The record's content is checked besides its id: an export that read its entities into the same
  // record without putting it back would leave the data of another entity here.
  EXPECT_EQ(g_current_entity.radius, 2.75);
  EXPECT_EQ(g_current_entity.thickness, 1.5);
  EXPECT_EQ(entity_iterator_position(), position);
  EXPECT_EQ(close_current_entity(), StatusOk);
}

// Entities come from the core's records, which belong to the current drawing: another
// database is refused and nothing is written for it.
TEST_F(EntityExportTest, OnlyTheCurrentDrawingIsExported) {
  add(new_line(Point3d(0, 0, 0), Point3d(1, 0, 0)));
  // A second database beside the current one. It does not become current, which is the condition
  // the writer has to notice.
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  const std::string path = tempPath("other.ixf");
  Stream* stream = stream_open(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  // Both ways of writing refuse it, and the stream position of 0 below shows that the refusal
  // comes before the first byte, not after a header.
  EXPECT_EQ(write_interchange_file(other->databaseImpl(), stream, 6), StatusWrongDatabase);
  EXPECT_EQ(write_interchange_selection(other->databaseImpl(), stream, 6, {}), StatusWrongDatabase);
  EXPECT_EQ(stream_tell(stream), 0);
  // The same stream then takes the current drawing, so the refusals have not left it unusable.
  EXPECT_EQ(write_interchange_file(db(), stream, 6), StatusOk);
  EXPECT_GT(stream_tell(stream), 0);
  EXPECT_EQ(stream_close(stream), 0);
  delete_database(other);
}

}  // namespace
}  // namespace tracery
