// Entities written from the core's record through the field descriptors: the exact groups, with
// defaults left out and kept by each omission rule, the flat form and its absence, and the
// descriptor tables themselves as a reader would take them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "core/event_services.h"
#include "files/interchange_format.h"
#include "files/interchange_tables.h"
#include "files/interchange_writer_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "model/objects/database_impl.h"
#include "store/typed_values.h"
#include "platform/runtime_objects.h"
#include "model/objects/extended_data.h"
#include "model/objects/table_record.h"
#include "support/database_fixture.h"
#include "support/interchange_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Serves the naming callbacks below. An index outside 0 to 9 returns 0 and leaves the output
// string alone, which tells the writer that there is no name; index 3 with the prefix "LT" gives
// "LT3". The prefixes differ, so the text shows which callback was asked.
int fixed_name(const char* prefix, int index, std::string* out) {
  if (index < 0 || index > 9) return 0;
  *out = std::string(prefix) + std::to_string(index);
  return 1;
}
int layer_of(int i, std::string* out) { return fixed_name("L", i, out); }
int linetype_of(int i, std::string* out) { return fixed_name("LT", i, out); }
int style_of(int i, std::string* out) { return fixed_name("ST", i, out); }
int block_of(int i, std::string* out) { return fixed_name("B", i, out); }
int dim_style_of(int i, std::string* out) { return fixed_name("DS", i, out); }
// Number 0 is the shape without a name. The first argument is ignored, so a name depends on the
// number alone: 7 gives "GLYPH7".
int shape_of(int, int number, std::string* out) {
  if (number == 0) return 0;
  *out = "GLYPH" + std::to_string(number);
  return 1;
}
// Adding one keeps a valid index from giving 0: index 0 gives 1.
int status_of(int index) { return index + 1; }
// The members are filled by position and the first five callbacks have the same signature, so a
// swapped pair would still compile. It would show as a wrong prefix in the written text, for
// instance "ST0" where "L0" is expected.
const InterchangeEntityNames kNames = {layer_of, linetype_of, style_of, block_of, dim_style_of, shape_of, status_of};

// Gathers what the message output prints during one test. Text is appended, so a search finds a
// message however many calls it arrived in, and a null text adds nothing.
std::string g_printed;
void keep_printed(const char* text) { g_printed += text ? text : ""; }

class EntityWriterTest : public testing::TraceryTest {
 protected:
  // The messages are loaded because one test looks for the wording printed about a nameless shape.
  // The gathered text is cleared before the sink goes in, so nothing from an earlier test can
  // satisfy that search.
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_printed.clear();
    set_output_sink(keep_printed);
  }
  // Takes the sink out first, so tear-down output is not gathered, then frees the texts that tests
  // put into their records with set_entity_text. The base class comes last, the reverse of SetUp.
  void TearDown() override {
    set_output_sink(nullptr);
    for (EntityRecord& r : records_) free_entity_texts(r);
    reset_message_state();
    TraceryTest::TearDown();
  }
  // Gives a fresh record with just its type and handle set; other fields keep the values
  // EntityRecord starts with, and the tests rely on those being the defaults that the writer
  // leaves out. The last handle byte 0x2a is the "2A" seen in the expected texts.
  EntityRecord& record(int type) {
    records_.emplace_back();
    EntityRecord& r = records_.back();
    r.type = static_cast<int16_t>(type);
    r.handle[7] = 0x2a;
    return r;
  }
  // The groups the writer gives the record (text form at the precision, or binary).
  std::string written(EntityRecord& r, int precision = 6, int entity_list = 0, Status expected = StatusOk) {
    // The counter gives each call its own file, so a test can write several records without one
    // output overwriting another.
    const std::string path = tempPath("entity" + std::to_string(++files_));
    Stream* stream = stream_open(path.c_str(), "wb");
    EXPECT_NE(stream, nullptr);
    {
      // The writer lives in an inner block so that it is gone before the stream it writes to is
      // closed. The explicit flush lets its status be checked while the writer still exists.
      InterchangeGroupWriter w(stream, precision);
      EXPECT_EQ(write_interchange_entity(&w, r, entity_list, kNames), expected);
      EXPECT_EQ(w.flush(), StatusOk);
    }
    EXPECT_EQ(stream_close(stream), 0);
    // Read in binary mode, since the same helper serves the binary form and the comparisons are
    // byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // A deque, because the tests keep references to earlier records while adding more; growing a
  // deque at its end leaves references to its elements valid, which a vector would not.
  std::deque<EntityRecord> records_;
  int files_ = 0;
};

// The opening shared by the expected lines: type, handle, entity marker and layer. Codes are
// right-aligned in three columns, and layer index 0 becomes "L0" through layer_of.
const char kLineHead[] = "  0\nLINE\n  5\n2A\n100\nDrawingEntity\n  8\nL0\n";

// A line goes out flat when three things hold together: the flat setting is on, both ends have the
// same z, and the extrusion is the default one. Here z is 5 at both ends, so a single group 38
// replaces groups 30 and 31. The later cases break one condition at a time.
TEST_F(EntityWriterTest, ALineInItsPlaneIsFlatWithItsElevationAndOtherwiseCarriesZ) {
  EntityRecord& line = record(1);
  line.point1 = {0, 0, 5};
  line.point2 = {1, 1, 5};
  EXPECT_EQ(written(line), std::string(kLineHead) +
                               " 38\n5.0\n100\nLineSegment\n 10\n0.0\n 20\n0.0\n 11\n1.0\n 21\n1.0\n");
  // The setting is a global, so it is put back to 1 before the next cases. The check in between is
  // an EXPECT, which does not return early, so the restore is reached even when the comparison
  // fails.
  g_interchange_flat_output = 0;
  EntityRecord& deep = record(1);
  deep.point1 = {0, 0, 5};
  deep.point2 = {1, 1, 5};
  EXPECT_EQ(written(deep), std::string(kLineHead) +
                               "100\nLineSegment\n 10\n0.0\n 20\n0.0\n 30\n5.0\n 11\n1.0\n 21\n1.0\n 31\n5.0\n");
  g_interchange_flat_output = 1;
  // Ends at two heights, or a tilted plane: never flat.
  EntityRecord& sloped = record(1);
  sloped.point1 = {0, 0, 1};
  sloped.point2 = {1, 1, 2};
  EXPECT_EQ(written(sloped), std::string(kLineHead) +
                                 "100\nLineSegment\n 10\n0.0\n 20\n0.0\n 30\n1.0\n 11\n1.0\n 21\n1.0\n 31\n2.0\n");
  EntityRecord& tilted = record(1);
  tilted.point2 = {1, 0, 0};
  // A unit vector, as 1/9 + 8/9 = 1. Both ends have z 0 here, so the tilt alone prevents the flat
  // form. The direction keeps sixteen decimals although the record is written at precision 6.
  tilted.extrusion = {1.0 / 3, 0, 0.9428090415820634};
  EXPECT_EQ(written(tilted), std::string(kLineHead) +
                                 "100\nLineSegment\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n1.0\n 21\n0.0\n 31\n0.0\n"
                                 "210\n0.3333333333333333\n220\n0.0\n230\n0.9428090415820634\n");
}

// The handle is written in upper-case hexadecimal without leading zeros, zeros inside kept.
TEST_F(EntityWriterTest, TheHandleIsHexadecimalWithoutLeadingZeros) {
  // The bytes run from the most significant to the least: {..., 0x01, 0x00} is 0x100 and gives
  // "100", and {..., 0x0a, 0x00, 0xf0} gives "A00F0". A handle of zeros still writes one digit.
  struct Case {
    uint8_t bytes[8];
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
      {{0, 0, 0, 0, 0, 0, 0, 0x05}, "5"},
      {{0, 0, 0, 0, 0, 0, 0x01, 0x00}, "100"},
      {{0, 0, 0, 0, 0, 0x0a, 0x00, 0xf0}, "A00F0"},
      {{0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89}, "ABCDEF0123456789"},
  };
  for (const Case& c : cases) {
    EntityRecord& line = record(1);
    std::memcpy(line.handle, c.bytes, sizeof line.handle);
    const std::string text = written(line);
    // Compares just the part before the entity marker. If the marker were missing, find would
    // return npos and the whole text would be compared, so the check would still fail.
    EXPECT_EQ(text.substr(0, text.find("100\nDrawingEntity")), std::string("  0\nLINE\n  5\n") + c.text + "\n") << c.text;
  }
}

TEST_F(EntityWriterTest, CommonGroupsAreLeftOutAtTheirDefaultsAndKeptOtherwise) {
  EntityRecord& plain = record(3);
  plain.centre = {2, 3, 0};
  plain.radius = 1.5;
  EXPECT_EQ(written(plain), "  0\nCIRCLE\n  5\n2A\n100\nDrawingEntity\n  8\nL0\n100\nCircle\n"
                            " 10\n2.0\n 20\n3.0\n 40\n1.5\n");
  // Fixes the order of the common groups: 8, 6, 62, 38, 39, 67, then the class marker. Group 38
  // comes from the record's elevation of 4, although the centre's z is 0.
  EntityRecord& dressed = record(3);
  dressed.centre = {2, 3, 0};
  dressed.radius = 1.5;
  dressed.layer = 2;
  dressed.colour = 1;
  dressed.linetype = 3;
  dressed.thickness = 0.25;
  dressed.sheet_space = 1;
  dressed.elevation = 4;
  EXPECT_EQ(written(dressed), "  0\nCIRCLE\n  5\n2A\n100\nDrawingEntity\n  8\nL2\n  6\nLT3\n 62\n     1\n"
                              " 38\n4.0\n 39\n0.25\n 67\n     1\n100\nCircle\n 10\n2.0\n 20\n3.0\n 40\n1.5\n");
  // Colour 0 is a value of its own and not the default, so it must be written. The linetype goes
  // out as the fixed word BYBLOCK, which linetype_of could not have produced.
  EntityRecord& by_block = record(3);
  by_block.linetype = kLinetypeByBlock;
  by_block.colour = 0;
  const std::string text = written(by_block);
  EXPECT_NE(text.find("  6\nBYBLOCK\n 62\n     0\n"), std::string::npos) << text;
  // A linetype scale and invisibility are kept after the colour; a sub-entity's unset colour
  // (257) is no colour of the file and is left out.
  EntityRecord& scaled = record(3);
  scaled.radius = 1;
  scaled.linetype_scale = 2.5;
  scaled.visibility = 1;
  scaled.colour = 257;
  EXPECT_EQ(written(scaled), "  0\nCIRCLE\n  5\n2A\n100\nDrawingEntity\n  8\nL0\n 48\n2.5\n 60\n     1\n"
                             "100\nCircle\n 10\n0.0\n 20\n0.0\n 40\n1.0\n");
  // The upper edge of the colours that are written: 255 is kept, while 257 in the case above is
  // left out. The value is right-aligned in six columns.
  EntityRecord& last_colour = record(3);
  last_colour.colour = 255;
  EXPECT_NE(written(last_colour).find(" 62\n   255\n"), std::string::npos);
}

TEST_F(EntityWriterTest, TextFieldsFollowTheirOmissionRules) {
  EntityRecord& plain = record(7);
  plain.text_point = {1, 2, 0};
  plain.text_height = 0.5;
  // The caret starts an escape in the text form, so a caret in the text itself is written as a
  // caret and a space: "A^B" becomes "A^ B".
  set_entity_text(plain.text, "A^B");
  plain.text_rotation = 2 * M_PI;  // a whole turn is the default angle
  plain.align_point = {9, 9, 0};   // left out with the default justification
  EXPECT_EQ(written(plain), "  0\nTEXT\n  5\n2A\n100\nDrawingEntity\n  8\nL0\n100\nText\n"
                            " 10\n1.0\n 20\n2.0\n 40\n0.5\n  1\nA^ B\n");
  // The counterpart with its fields off their defaults. Angles are held in radians and written in
  // degrees, so pi/2 gives 90.0 and pi/12 gives 15.0. The alignment point now appears because the
  // vertical justification is set, and group 1 is written with an empty line since the text was
  // not given.
  EntityRecord& set = record(7);
  set.text_point = {1, 2, 0};
  set.text_height = 0.5;
  set.text_rotation = M_PI / 2;
  set.width_factor = 0.75;
  set.oblique_angle = M_PI / 12;
  set.text_style = 1;
  set.text_generation = 2;
  set.vertical_justification = 3;
  set.align_point = {4, 5, 0};
  EXPECT_EQ(written(set), "  0\nTEXT\n  5\n2A\n100\nDrawingEntity\n  8\nL0\n100\nText\n"
                          " 10\n1.0\n 20\n2.0\n 40\n0.5\n  1\n\n 50\n90.0\n 41\n0.75\n 51\n15.0\n  7\nST1\n"
                          " 71\n     2\n 11\n4.0\n 21\n5.0\n 73\n     3\n");
}

// The y and z scales are compared with the x scale and not with 1. For {2, 2, 2} group 41 says it
// all; for {2, 3, 2} just the y scale is added; for {1, 1, -1} the x scale is left out at 1, and z
// is written since -1 differs from x.
TEST_F(EntityWriterTest, PartnerScalesAndCountsOfABlockReference) {
  struct Case {
    double scale[3];
    const char* scales;  // the scale groups written
  };
  const Case cases[] = {
      {{1, 1, 1}, ""},
      {{2, 2, 2}, " 41\n2.0\n"},
      {{2, 3, 2}, " 41\n2.0\n 42\n3.0\n"},
      {{1, 1, -1}, " 43\n-1.0\n"},
  };
  for (const Case& c : cases) {
    EntityRecord& insert = record(14);
    insert.block_index = 4;
    insert.point1 = {1, 1, 0};
    std::memcpy(insert.scale, c.scale, sizeof insert.scale);
    EXPECT_EQ(written(insert), std::string("  0\nBLOCK_REFERENCE\n  5\n2A\n100\nDrawingEntity\n  8\nL0\n100\n"
                                           "BlockReference\n  2\nB4\n 10\n1.0\n 20\n1.0\n") + c.scales)
        << c.scale[0] << " " << c.scale[1] << " " << c.scale[2];
  }
}

// Each dimension sub-type writes the definition points, lengths and angles that belong to it.
TEST_F(EntityWriterTest, DimensionFieldsFollowTheSubType) {
  struct Case {
    int16_t type_word;
    std::set<int> written;
    std::set<int> left_out;
  };
  const Case cases[] = {
      {0x20, {13, 14, 50}, {15, 16, 40}},  // rotated linear (flag bit 0x20 is no sub-type)
      {1, {13, 14}, {15, 16, 40, 50}},    // aligned
      {2, {13, 14, 15, 16}, {40, 50}},    // angular
      {3, {15, 40}, {13, 14, 16, 50}},    // diameter
      {6, {13, 14}, {15, 16, 40, 50}},    // ordinate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_word);
    EntityRecord& dim = record(23);
    dim.dimension_type = c.type_word;
    dim.block_index = 1;
    dim.dim_style = 0;
    // The length, the angle and the points are set to non-zero values, so a missing code cannot be
    // put down to a zero value: it must be the sub-type that ruled the field out.
    dim.annotation_length = 0.5;
    dim.annotation_angle = M_PI / 6;  // a rotated dimension's angle
    dim.def_points[1] = {1, 0, 0};
    dim.def_points[2] = {2, 0, 0};
    dim.def_points[3] = {3, 0, 0};
    dim.annotation_point2 = {7, 7, 0};
    std::vector<testing::IxGroup> groups;
    std::string error;
    ASSERT_TRUE(testing::ix_parse_text(written(dim), &groups, &error)) << error;
    // Codes are gathered in a set, so this test looks at which groups are present and not at their
    // order or values.
    std::set<int> codes;
    for (const auto& g : groups) codes.insert(g.code);
    for (int code : c.written) EXPECT_TRUE(codes.count(code)) << code;
    for (int code : c.left_out) EXPECT_FALSE(codes.count(code)) << code;
    // The block and the style go by name.
    EXPECT_TRUE(codes.count(2) && codes.count(3));
  }
}

TEST_F(EntityWriterTest, TheEntityListOutputLeavesOutItsMarkedFieldsAndBinaryIsLittleEndian) {
  EntityRecord& attribute = record(16);
  attribute.text_point = {0, 0, 0};
  attribute.text_height = 1;
  set_entity_text(attribute.tag, "T");
  attribute.field_length = 12;
  // The same record is written twice: the ordinary output holds group 73 with the field length 12,
  // and the entity list output, asked for by the third argument, drops it.
  EXPECT_NE(written(attribute).find(" 73\n    12\n"), std::string::npos);
  EXPECT_EQ(written(attribute, 6, 1).find(" 73\n"), std::string::npos);

  EntityRecord& line = record(1);
  line.point2 = {1.5, 0, 0};
  std::string expected;
  // Builds a binary group by hand: the code in two bytes, low byte first, then the characters and
  // a closing zero. Code 100 becomes 0x64 0x00.
  const auto text = [&](int code, const char* value) {
    expected += std::string{static_cast<char>(code & 0xff), static_cast<char>(code >> 8)};
    expected += value;
    expected += '\0';
  };
  // The eight bytes are taken out by shifts from the lowest up, so the expectation does not depend
  // on the byte order of the machine running the test.
  const auto real = [&](int code, double value) {
    expected += std::string{static_cast<char>(code & 0xff), static_cast<char>(code >> 8)};
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) expected += static_cast<char>((bits >> (8 * i)) & 0xff);
  };
  // No sentinel is expected, since a single entity is written without one. The line lies at z 0,
  // so it is flat, and its zero elevation is left out too: no 30, 31 or 38.
  text(0, "LINE"), text(5, "2A"), text(100, "DrawingEntity"), text(8, "L0"), text(100, "LineSegment");
  real(10, 0), real(20, 0), real(11, 1.5), real(21, 0);
  EXPECT_EQ(written(line, kIxBinary), expected);
}

TEST_F(EntityWriterTest, AShapeWithoutANameIsLeftOutAndTypesWithoutDescriptorsWriteNothing) {
  EntityRecord& shape = record(4);
  shape.shape_number = 0;
  // The name group comes after the type, the handle and the point, so an empty output shows that
  // none of those slipped out first. The status is still StatusOk: a shape left out does not fail
  // the export.
  EXPECT_EQ(written(shape), "");
  EXPECT_NE(g_printed.find("Shape 0 has no name that can be read; it is left out of the file."), std::string::npos)
      << g_printed;
  EntityRecord& named = record(4);
  named.shape_number = 7;
  named.text_height = 2;
  const std::string text = written(named);
  EXPECT_NE(text.find("100\nShape\n 10\n0.0\n 20\n0.0\n 40\n2.0\n  2\nGLYPH7\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(" 71\n"), std::string::npos);
  // A type without descriptors differs from a nameless shape: it also writes nothing, but reports
  // StatusNotApplicable.
  EntityRecord& unknown = record(26);
  EXPECT_EQ(written(unknown, 6, 0, StatusNotApplicable), "");
}

// The tables as a reader takes them: every type found by its name, every field's code of the
// value type its kind holds (block, style and dimension-style indices go out by name), every
// slot a distinct place in the record, every partner a real.
TEST_F(EntityWriterTest, TheDescriptorTablesAreSoundForReadingBack) {
  // Counts the types that have a descriptor. Without the check after the loop, a lookup that
  // returned null for each type would let the test pass with nothing examined.
  int types = 0;
  for (int core_type = 1; core_type <= 26; ++core_type) {
    const EntityTypeDescriptor* type = entity_type_descriptor(core_type);
    if (!type) continue;
    ++types;
    SCOPED_TRACE(type->name);
    EXPECT_EQ(entity_type_by_name(type->name), type);
    EXPECT_STREQ(interchange_entity_type_name(core_type), type->name);
    EntityRecord r;
    std::set<const void*> slots;
    std::set<int> codes;
    for (int i = 0; i < type->field_count; ++i) {
      const EntityFieldDescriptor& f = type->fields[i];
      const int code = field_code(f);
      // A reader finds the field from the group code, so a code that appeared twice in one type
      // would be ambiguous.
      EXPECT_TRUE(codes.insert(code).second) << "code " << code << " twice";
      const void* slot = f.slot(r);
      // The slot function returns an address inside the record it is given. These two checks keep
      // it between the record's first byte and the byte just past its end.
      EXPECT_GE(static_cast<const char*>(slot), reinterpret_cast<const char*>(&r));
      EXPECT_LT(static_cast<const char*>(slot), reinterpret_cast<const char*>(&r + 1));
      // Two fields may share a slot only when they are the same point filed under two codes.
      if (!slots.insert(slot).second) {
        EXPECT_EQ(core_type, 23) << code;
      }
      const int value = interchange_value_type(code);
      switch (f.kind) {
        case kEntityFieldText: EXPECT_EQ(value, kIxText) << code; break;
        case kEntityFieldInt16:
        case kEntityFieldFlags:
        case kEntityFieldIndex:
        case kEntityFieldMinusOne: EXPECT_EQ(value, kIxInt16) << code; break;
        default: EXPECT_EQ(value, kIxReal) << code; break;
      }
      // A partner field is compared with another place in the same record, as the y scale is with
      // the x scale; a partner equal to its own slot would make the value look like a default
      // whatever it held.
      if (f.kind == kEntityFieldPartner || f.kind == kEntityFieldPartner2) {
        ASSERT_NE(f.partner, nullptr);
        EXPECT_NE(static_cast<const void*>(f.partner(r)), slot);
      }
      EXPECT_LE(f.omission, kOmitAlways);
      // A required field is never left out at its default.
      if (!f.has_default) {
        EXPECT_EQ(f.omission, kOmitNever) << code;
      }
    }
  }
  EXPECT_GE(types, 17);
  EXPECT_EQ(entity_type_by_name("NO_SUCH_TYPE"), nullptr);
}

// The extended data follows the entity's own fields, each group under its application's name.
class EntityWriterExtendedDataTest : public testing::DatabaseTest {};

TEST_F(EntityWriterExtendedDataTest, ExtendedDataFollowsTheFieldsGroupedByApplication) {
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(database_impl_of(db_)->getTable(kAppNameTableKind, &table, 1), StatusOk);
  auto* app = static_cast<TableRecordFacade*>(create_app_name_record_facade());
  ASSERT_EQ(app->setName("SURVEY"), StatusOk);
  ObjectId app_id;
  ASSERT_EQ(static_cast<TableFacade*>(table)->add(&app_id, app), StatusOk);
  ASSERT_EQ(app->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);

  // 1001 SURVEY, 1000 north, 1002 {, 1040 2.5, 1010 (1, 2, 3), 1070 -7, 1071 70000, 1002 }.
  struct Node {
    int16_t code;
    const char* text;
    double values[3];
    int32_t number;
  };
  const Node nodes[] = {{1001, "SURVEY", {}, 0}, {1000, "north", {}, 0}, {1002, "{", {}, 0},  {1040, nullptr, {2.5}, 0},
                        {1010, nullptr, {1, 2, 3}, 0}, {1070, nullptr, {}, -7}, {1071, nullptr, {}, 70000},
                        {1002, "}", {}, 0}};
  TypedValue* first = nullptr;
  // Holds the address of the pointer to fill next, first the head and then each node's next, so
  // nodes are appended in order without a special case for the first.
  TypedValue** link = &first;
  for (const Node& n : nodes) {
    TypedValue* node = app_list_node_new(n.code);
    ASSERT_NE(node, nullptr);
    if (n.text) {
      node->value.text = static_cast<char*>(string_heap_alloc(std::strlen(n.text) + 1));
      std::memcpy(node->value.text, n.text, std::strlen(n.text) + 1);
    } else if (n.code == 1040) {
      node->value.real = n.values[0];
    } else if (n.code == 1010) {
      for (int i = 0; i < 3; ++i) node->value.point[i] = n.values[i];
    } else if (n.code == 1070) {
      node->value.int16 = static_cast<int16_t>(n.number);
    } else {
      // Reached here by code 1071 alone. Its value 70000 does not fit in sixteen bits, so a mix-up
      // with the 1070 branch would show in the output.
      node->value.int32 = n.number;
    }
    *link = node;
    link = &node->next;
  }
  ExtendedDataList list;
  ASSERT_EQ(list.setItems(first, db_, nullptr), StatusOk);
  // The chain is freed before the export, so the test passes only if the list no longer depends on
  // these nodes.
  app_list_free(first);

  EntityRecord line;
  line.type = 1;
  line.point2 = {1, 0, 0};
  line.handle[7] = 0x2a;
  line.extended_data = &list;
  const std::string path = tempPath("extended.ixf");
  Stream* stream = stream_open(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  {
    InterchangeGroupWriter w(stream, 6);
    EXPECT_EQ(write_interchange_entity(&w, line, 0, kNames), StatusOk);
    EXPECT_EQ(w.flush(), StatusOk);
  }
  ASSERT_EQ(stream_close(stream), 0);
  // The record merely borrows the list, which is a local of this test, so the pointer is taken out
  // once the writing is done.
  line.extended_data = nullptr;
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // The point's single node becomes three groups, 1010, 1020 and 1030, and both integers are
  // right-aligned in six columns.
  EXPECT_EQ(bytes.str(), std::string(kLineHead) +
                             "100\nLineSegment\n 10\n0.0\n 20\n0.0\n 11\n1.0\n 21\n0.0\n"
                             "1001\nSURVEY\n1000\nnorth\n1002\n{\n1040\n2.5\n1010\n1.0\n1020\n2.0\n1030\n3.0\n"
                             "1070\n    -7\n1071\n 70000\n1002\n}\n");
}

}  // namespace
}  // namespace tracery
