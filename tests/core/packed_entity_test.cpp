/*
 * Checks that an entity record survives being packed into bytes and unpacked again, both through a
 * heap copy and through a file, and that damaged bytes come back as a specific status. The tests
 * share global state: they fill g_current_entity, pack it into g_pack_buffer (with g_pack_used and
 * g_pack_length), clear the record and unpack into it again. A Snapshot taken before the clear
 * keeps the expected values, and expect_same_entity compares the two field by field. One table of
 * sample entities drives both round trips, while further tests pin the byte layout at fixed
 * offsets. The damage tests start from the bytes of one good circle record and alter a copy for
 * each case.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/current_entity.h"
#include "core/entity_type_table.h"
#include "core/packed_entity.h"
#include "foundation/record_stream.h"
#include "foundation/base_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Compares every field the packed form carries.
void expect_same_entity(const EntityRecord& a, const EntityRecord& b) {
// Exact comparison, with no tolerance for doubles: packing has to return the same value, not a
// close one. The stringised name tells which field differed.
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
// Expands to three statements, so a loop around it needs braces, as the def_points loop below has.
#define SAME_POINT(p) \
  EXPECT_EQ(a.p.x, b.p.x) << #p; \
  EXPECT_EQ(a.p.y, b.p.y) << #p; \
  EXPECT_EQ(a.p.z, b.p.z) << #p
// A null text and an empty one count as equal, so a sample that leaves a text unset passes
// whichever of the two the reader leaves behind.
#define SAME_TEXT(t) EXPECT_STREQ(a.t ? a.t : "", b.t ? b.t : "") << #t
  SAME(type); SAME(layer); SAME(colour); SAME(linetype); SAME(follow_flag); SAME(link_words[0]);
  SAME(link_words[1]); SAME(sheet_space); SAME(visibility); SAME(elevation); SAME(thickness);
  for (int i = 0; i < 8; ++i) SAME(handle[i]);
  SAME_POINT(point1); SAME_POINT(point2); SAME_POINT(point3); SAME_POINT(point4);
  for (int i = 0; i < 4; ++i) { SAME_POINT(def_points[i]); }
  SAME_POINT(centre); SAME_POINT(text_point); SAME_POINT(align_point); SAME_POINT(base_point);
  SAME_POINT(annotation_point1); SAME_POINT(annotation_point2); SAME_POINT(extrusion);
  SAME(radius); SAME(column_spacing); SAME(row_spacing); SAME(text_height); SAME(annotation_length);
  SAME(start_width); SAME(end_width); SAME(text_rotation); SAME(start_angle); SAME(end_angle); SAME(rotation);
  SAME(tangent_direction); SAME(annotation_angle); SAME(column_count); SAME(row_count); SAME(block_index);
  SAME(mesh_counts[0]); SAME(mesh_counts[1]); SAME(mesh_densities[0]); SAME(mesh_densities[1]); SAME(fit_type);
  for (int i = 0; i < 4; ++i) SAME(face_vertices[i]);
  SAME(viewport_id); SAME_TEXT(text); SAME_TEXT(prompt); SAME_TEXT(tag); SAME_TEXT(annotation_text);
  SAME_TEXT(block_names[0]); SAME_TEXT(block_names[1]);
  SAME(scale[0]); SAME(scale[1]); SAME(scale[2]); SAME(text_generation); SAME(attribute_flags);
  SAME(polyline_flags); SAME(vertex_flags); SAME(shape_number); SAME(shape_style);
  SAME(horizontal_justification); SAME(vertical_justification); SAME(text_style); SAME(field_length);
  SAME(dimension_type); SAME(width_factor); SAME(oblique_angle); SAME(placeholder_value); SAME(owner_id);
  SAME(vertex_start_width); SAME(vertex_end_width); SAME(bulge); SAME(annotation_value3); SAME(point_angle);
  SAME(dim_style);
#undef SAME
#undef SAME_POINT
#undef SAME_TEXT
}

// A copy of the record's fields with texts duplicated, so the original can be compared after the
// current record was replaced.
struct Snapshot {
  // Owns its texts once built from another record. The implicit copy of a Snapshot would share
  // them and free them twice, so hold it in place or through a pointer, as the file test does with
  // unique_ptr.
  EntityRecord record;
  Snapshot() = default;
  // The member copy first duplicates only the pointers; the loop then replaces each non-null text
  // with a copy of its own. Without that, clear_current_entity would free the texts the snapshot
  // still points at.
  explicit Snapshot(const EntityRecord& r) : record(r) {
    for (char** slot : slots(record)) *slot = *slot ? strdup(*slot) : nullptr;
    // The copied pointer still refers to the original record's data. It is dropped because the
    // snapshot does not own it and expect_same_entity does not compare it.
    record.extended_data = nullptr;
  }
  ~Snapshot() { free_entity_texts(record); }
  // Returns the addresses of the text pointers, so the constructor can replace them in place. A
  // text field added to the record has to be listed here too, or the snapshot would go on sharing
  // it with the original.
  static std::vector<char**> slots(EntityRecord& r) {
    return {&r.text, &r.prompt, &r.tag, &r.annotation_text, &r.block_names[0], &r.block_names[1]};
  }
};

// The texts must be freed before the assignment, which overwrites the pointers to them. Any
// reference to g_current_entity stays valid and then sees the empty record.
void clear_current_entity() {
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
}

class PackedEntityTest : public TraceryTest {
 protected:
  // Empties the global record before the base class tears down, so that texts set by one test do
  // not reach the next.
  void TearDown() override {
    clear_current_entity();
    TraceryTest::TearDown();
  }

  // Starts a fresh record of the type with a few common fields set.
  static EntityRecord& fresh(int16_t type) {
    // The reference returned is to g_current_entity itself: whatever a test writes through it is
    // what the pack functions read. Calling this again frees the texts of the earlier record.
    clear_current_entity();
    EntityRecord& e = g_current_entity;
    e.type = type;
    e.layer = 3;
    e.colour = 5;
    e.linetype = 2;
    // The handle has its most significant byte first, so these two bytes make 0x012A and the six
    // before them are leading zeros that the packed form leaves out.
    e.handle[6] = 0x01;
    e.handle[7] = 0x2A;
    return e;
  }

  // Packs the current entity into a heap copy, clears the record and loads the copy back.
  static void copy_round_trip() {
    // Starts at an arbitrary value so that a call which fails to set the status does not pass for
    // a success.
    int status = -100;
    PackedEntityRecord* packed = pack_current_entity(&status);
    // A failed ASSERT leaves only this helper. The calling test goes on to its comparison, which
    // may then report differences as well.
    ASSERT_EQ(status, kPackOk);
    ASSERT_NE(packed, nullptr);
    clear_current_entity();
    ASSERT_EQ(unpack_entity_record(packed), kPackOk);
  }
};

// One sample entity: fill changes the record it is given in place, and name labels the failures.
struct RoundTripCase {
  const char* name;
  std::function<void(EntityRecord&)> fill;
};

std::string text_of(size_t n, char c) { return std::string(n, c); }

// A sample may set only what its type stores, since the comparison covers all the fields and the
// record is cleared before loading: a value that is not packed would come back as the default and
// fail. Both round-trip tests run through this list, and in the file test the order matters as
// well, because a polyline sets the default widths for the records after it.
std::vector<RoundTripCase> round_trip_cases() {
  return {
      {"flat line", [](EntityRecord& e) { e.type = kCoreLine; e.point1 = {1, 2, 0}; e.point2 = {3, 4, 0}; }},
      {"3D line", [](EntityRecord& e) { e.type = kCoreLine; e.point1 = {1, 2, 3}; e.point2 = {-3, 4, 0}; e.thickness = 2; }},
      {"point", [](EntityRecord& e) { e.type = kCorePoint; e.point1 = {1, 2, 5}; e.point_angle = 0.5; e.extrusion = {0, 1, 0}; }},
      {"circle", [](EntityRecord& e) { e.type = kCoreCircle; e.centre = {1, 2, 0}; e.radius = 3; e.elevation = 4; e.extrusion = {0, 0, -1}; }},
      {"shape", [](EntityRecord& e) {
         e.type = kCoreShape; e.text_point = {1, 1, 0}; e.text_height = 2; e.shape_number = 130; e.shape_style = 2;
         e.text_rotation = 1; e.width_factor = 0.5; e.oblique_angle = 0.1; }},
      {"text justified", [](EntityRecord& e) {
         e.type = kCoreText; e.text_point = {1, 2, 0}; e.align_point = {5, 6, 0}; e.text_height = 2.5;
         set_entity_text(e.text, "Hello"); e.horizontal_justification = 4; e.vertical_justification = 2;
         // The style value is 0x3f12, which needs more than one byte, so storing just its low byte
         // would show up as a difference.
         e.text_generation = 6; e.text_style = static_cast<int16_t>(0x2000 | 0x1f00 | 0x12); e.text_rotation = 0.25; }},
      {"text empty", [](EntityRecord& e) { e.type = kCoreText; e.text_height = 1; set_entity_text(e.text, ""); }},
      {"arc", [](EntityRecord& e) { e.type = kCoreArc; e.centre = {1, 2, 0}; e.radius = 3; e.start_angle = 0.5; e.end_angle = 2; }},
      {"width band", [](EntityRecord& e) {
         e.type = kCoreFilledQuad; e.point1 = {0, 0, 0}; e.point2 = {1, 0, 0}; e.point3 = {0, 1, 0}; e.point4 = {1, 1, 0}; }},
      {"filled quad", [](EntityRecord& e) {
         e.type = kCoreFilledQuadVariant; e.point1 = {0, 0, 0}; e.point2 = {2, 0, 0}; e.point3 = {0, 2, 0}; e.point4 = {2, 2, 0};
         e.elevation = 1; }},
      {"block begin", [](EntityRecord& e) {
         e.type = kCoreBlockBegin; e.base_point = {1, 2, 0}; set_entity_text(e.block_names[1], "DOOR");
         set_entity_text(e.block_names[0], "*U12"); }},
      {"block end", [](EntityRecord& e) { e.type = kCoreBlockEnd; }},
      {"block reference", [](EntityRecord& e) {
         // scale[1] keeps its default between two changed factors, so a factor restored into the
         // wrong slot is noticed.
         e.type = kCoreBlockReference; e.follow_flag = 1; e.block_index = 7; e.point1 = {1, 2, 0}; e.scale[0] = 2;
         e.scale[2] = -1; e.rotation = 1.5; e.column_count = 3; e.row_count = 2; e.column_spacing = 10; e.row_spacing = 5; }},
      {"attribute definition", [](EntityRecord& e) {
         e.type = kCoreAttributeDefinition; e.text_point = {1, 1, 0}; e.text_height = 1; set_entity_text(e.text, "default");
         set_entity_text(e.prompt, "Value?"); set_entity_text(e.tag, "TAG1"); e.attribute_flags = 9; e.field_length = 12; }},
      {"attribute", [](EntityRecord& e) {
         e.type = kCoreAttribute; e.text_point = {1, 1, 0}; e.text_height = 1; set_entity_text(e.text, "v");
         set_entity_text(e.tag, "T"); e.attribute_flags = 2; e.horizontal_justification = 1; e.align_point = {3, 1, 0}; }},
      {"sequence end", [](EntityRecord& e) { e.type = kCoreSequenceEnd; }},
      {"3D polyline", [](EntityRecord& e) {
         e.type = kCorePolyline; e.follow_flag = 1; e.polyline_flags = 8 | 1; e.fit_type = 6; }},
      {"polygon mesh", [](EntityRecord& e) {
         e.type = kCorePolyline; e.follow_flag = 1; e.polyline_flags = 16; e.mesh_counts[0] = 4; e.mesh_counts[1] = 5;
         e.mesh_densities[0] = 6; e.mesh_densities[1] = 7; }},
      {"2D polyline", [](EntityRecord& e) {
         e.type = kCorePolyline; e.follow_flag = 1; e.start_width = 0.5; e.end_width = 0.25; e.elevation = 3;
         e.extrusion = {0, 0, -1}; }},
      {"2D vertex", [](EntityRecord& e) {
         // In the copy test start_width is 1, equal to vertex_start_width. The file test replaces
         // it with the polyline's 0.75, so there the vertex's 1 differs from the default and has
         // to be stored.
         e.type = kCoreVertex; e.point2 = {1, 2, 0}; e.elevation = 3; e.start_width = 1; e.end_width = 1;
         e.vertex_start_width = 1; e.vertex_end_width = 2; e.bulge = 0.5; e.vertex_flags = 2; e.tangent_direction = 1.25; }},
      {"3D vertex", [](EntityRecord& e) { e.type = kCoreVertex; e.point2 = {1, 2, 9}; e.vertex_flags = 0x20; }},
      {"polyface vertex", [](EntityRecord& e) { e.type = kCoreVertex; e.point2 = {1, 2, -9}; e.vertex_flags = 0xc0; }},
      {"face record", [](EntityRecord& e) {
         // Colour and linetype are set back to by-layer because fresh() put 5 and 2 there and a
         // face record stores neither; with those values left in place the comparison would fail.
         e.type = kCoreVertex; e.vertex_flags = 0x80; e.colour = kColourByLayer; e.linetype = kLinetypeByLayer;
         e.face_vertices[0] = 1; e.face_vertices[1] = -2; e.face_vertices[2] = 3; }},
      {"3D face", [](EntityRecord& e) {
         e.type = kCoreFace3d; e.point1 = {0, 0, 1}; e.point2 = {1, 0, 2}; e.point3 = {1, 1, 3}; e.point4 = {0, 1, 4}; e.fit_type = 5; }},
      {"flat 3D face", [](EntityRecord& e) {
         e.type = kCoreFace3d; e.point1 = {0, 0, 0}; e.point2 = {1, 0, 0}; e.point3 = {1, 1, 0}; e.point4 = {0, 1, 0}; }},
      {"dimension kind 0", [](EntityRecord& e) {
         // The whole dimension_type has to come back, including the 0x20 beside kind 0. The block
         // index of -1 checks that a negative number keeps its sign.
         e.type = kCoreDimension; e.dimension_type = 0x20; e.block_index = -1; e.annotation_point1 = {1, 2, 0};
         e.def_points[0] = {1, 2, 3}; e.annotation_angle = 0.5; set_entity_text(e.annotation_text, "<> mm"); e.dim_style = 3; }},
      {"dimension kind 2", [](EntityRecord& e) {
         e.type = kCoreDimension; e.dimension_type = 2; e.block_index = 4; e.def_points[0] = {1, 0, 0};
         e.def_points[1] = {2, 0, 0}; e.def_points[2] = {3, 0, 0}; e.def_points[3] = {4, 0, 0}; e.rotation = 1;
         e.annotation_point2 = {5, 5, 0}; e.scale[0] = 2; e.annotation_value3 = 7; }},
      {"dimension kind 3", [](EntityRecord& e) {
         e.type = kCoreDimension; e.dimension_type = 3; e.block_index = 1; e.def_points[1] = {2, 0, 0};
         e.def_points[2] = {3, 1, 0}; e.annotation_length = 2.5; }},
      // Every kind keeps the definition points it measures (groups 10, 13, 14, 15 in slots 0..3).
      {"rotated dimension points", [](EntityRecord& e) {
         e.type = kCoreDimension; e.dimension_type = 0x20; e.def_points[0] = {5, 3, 0}; e.def_points[1] = {1, 1, 0};
         e.def_points[2] = {9, 1, 0}; }},
      {"aligned dimension points", [](EntityRecord& e) {
         e.type = kCoreDimension; e.dimension_type = 1; e.def_points[0] = {5, 3, 0}; e.def_points[1] = {1, 1, 2};
         e.def_points[2] = {9, 1, 2}; }},
      {"diameter dimension points", [](EntityRecord& e) {
         // Slots 1 and 2 stay zero between two used ones: slot 3 must come back as slot 3 and not
         // move up into the gap.
         e.type = kCoreDimension; e.dimension_type = 3; e.def_points[0] = {-2, 0, 0}; e.def_points[3] = {2, 0, 0};
         e.annotation_length = 1; }},
      {"radius dimension points", [](EntityRecord& e) {
         e.type = kCoreDimension; e.dimension_type = 4; e.def_points[0] = {0, 0, 0}; e.def_points[3] = {2, 0, 0}; }},
      {"three-point angular dimension points", [](EntityRecord& e) {
         e.type = kCoreDimension; e.dimension_type = 5; e.def_points[0] = {3, 3, 0}; e.def_points[1] = {4, 0, 0};
         e.def_points[2] = {0, 4, 0}; e.def_points[3] = {0, 0, 0}; }},
      {"ordinate dimension points", [](EntityRecord& e) {
         e.type = kCoreDimension; e.dimension_type = 6 | 0x40; e.def_points[0] = {0, 0, 0}; e.def_points[1] = {4, 2, 0};
         e.def_points[2] = {6, 5, 0}; }},
      {"viewport", [](EntityRecord& e) {
         e.type = kCoreViewport; e.centre = {1, 2, 3}; e.column_spacing = 10; e.row_spacing = 7; e.viewport_id = 4; }},
      {"object only", [](EntityRecord& e) { e.type = kCoreObjectOnly; }},
      {"marked and flagged", [](EntityRecord& e) {
         // A negative type means the entity is marked, which is why the tests take std::abs of the
         // type before comparing it. The -12 checks the sign of a link word.
         e.type = -kCoreCircle; e.radius = 1; e.sheet_space = 1; e.visibility = 1; e.link_words[0] = 11;
         e.link_words[1] = -12; e.colour = 0; e.linetype = kLinetypeByBlock; }},
      {"long texts", [](EntityRecord& e) {
         // The texts add up to 50300 bytes, more than the 0x7fff that fit in the low 15 bits of
         // the length word, so in a file this record needs the extension word. Each text on its
         // own is still short enough not to be cut.
         e.type = kCoreAttributeDefinition; e.text_height = 1; set_entity_text(e.text, text_of(30000, 'a').c_str());
         set_entity_text(e.prompt, text_of(20000, 'p').c_str()); set_entity_text(e.tag, text_of(300, 't').c_str()); }},
  };
}

TEST_F(PackedEntityTest, CopyRoundTripOfEveryEntityType) {
  // The vector returned by the call lives until the loop ends, so c stays valid throughout.
  for (const RoundTripCase& c : round_trip_cases()) {
    SCOPED_TRACE(c.name);
    EntityRecord& e = fresh(0);
    c.fill(e);
    // The owner is a made-up address with no entry behind it: it may be stored and compared but
    // not followed. The file test leaves owner_id unset.
    if (std::abs(e.type) == kCoreSequenceEnd) e.owner_id = ObjectId(reinterpret_cast<IdEntry*>(0x1000));
    // The mask 0x58 covers the bits 8, 16 and 64. The 3D polyline (9 & 0x58 = 8) and the polygon
    // mesh (16) match it; the 2D polyline has flags 0 and keeps its elevation of 3.
    if (std::abs(e.type) == kCorePolyline && (e.polyline_flags & 0x58)) e.elevation = 0;  // packed as world Z, 0
    // Must be taken after all changes to the record and before the round trip, which clears it.
    Snapshot before(g_current_entity);
    copy_round_trip();
    expect_same_entity(g_current_entity, before.record);
  }
}

TEST_F(PackedEntityTest, FileRoundTripOfEveryEntityType) {
  const std::string path = tempPath("entities.bin");
  // Expected records in file order. Pointers are used so that a growing vector moves them without
  // copying a Snapshot.
  std::vector<std::unique_ptr<Snapshot>> written;
  {
    Stream* out = stream_open(path.c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    EntityStream s{out};
    // The default widths a reader would hold at this point of the file: 0 until the first
    // polyline, then that polyline's values for all the records after it.
    double widths[2] = {0, 0};
    for (const RoundTripCase& c : round_trip_cases()) {
      EntityRecord& e = fresh(0);
      c.fill(e);
      // A vertex's default widths come from its polyline in a file: keep them as the reader sees them.
      e.start_width = widths[0];
      e.end_width = widths[1];
      // Replaces the sample's own widths, such as the 0.5 and 0.25 of the 2D polyline, by 0.75 and
      // 0.5. The next turns of the loop copy these into the records that follow.
      if (std::abs(e.type) == kCorePolyline) {
        widths[0] = e.start_width = 0.75;
        widths[1] = e.end_width = 0.5;
      }
      ASSERT_EQ(pack_and_write_entity(s), kPackOk) << c.name;
      // Has to happen before the next fresh(), which frees the texts of this record.
      written.push_back(std::make_unique<Snapshot>(g_current_entity));
    }
    ASSERT_EQ(stream_close(out), 0);
  }
  Stream* in = stream_open(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  EntityStream s{in};
  // The last record written is still loaded. Clearing it makes the default widths start at 0, as
  // they did while writing.
  clear_current_entity();
  for (const auto& snapshot : written) {
    SCOPED_TRACE(entity_type_name(snapshot->record.type));
    // Each record starts from a clear record but for the polyline's default widths, which a
    // reader keeps for the vertices that follow.
    const double widths[2] = {g_current_entity.start_width, g_current_entity.end_width};
    clear_current_entity();
    g_current_entity.start_width = widths[0];
    g_current_entity.end_width = widths[1];
    // The records lie back to back with nothing between them, so reading one byte too many or too
    // few upsets the records after it.
    ASSERT_EQ(read_and_unpack_entity(s), kPackOk);
    expect_same_entity(g_current_entity, snapshot->record);
  }
  // Nothing may be left over: the reads together have to use up exactly what was written.
  EXPECT_EQ(stream_get_char(in), -1);
  stream_close(in);
}

TEST_F(PackedEntityTest, CompactCommonFields) {
  // A flat line: flag 0x04, no z values; colour and linetype by layer are not stored; the
  // handle 00 .. 01 2A is stored as a count of 2 and its two low bytes.
  EntityRecord& e = fresh(kCoreLine);
  // fresh() set colour 5 and linetype 2; by-layer values are needed here so that both items drop
  // out and the handle count follows the 8-byte header directly.
  e.colour = kColourByLayer;
  e.linetype = kLinetypeByLayer;
  e.point2 = {1, 0, 0};
  ASSERT_EQ(pack_entity_body(0), kPackOk);
  EXPECT_EQ(g_pack_buffer[1], 0x20 | 0x04);
  // 8 header bytes, 3 for the handle (count, 01, 2A) and four doubles for the x and y of two
  // points: 43 in all.
  ASSERT_EQ(g_pack_used, 8u + 3 + 4 * 8);
  EXPECT_EQ(g_pack_buffer[8], 2);
  EXPECT_EQ(g_pack_buffer[9], 0x01);
  EXPECT_EQ(g_pack_buffer[10], 0x2A);
  // The length also counts the 2 bytes of check value that end a record, here 43 + 2 = 45.
  EXPECT_EQ(g_pack_length, g_pack_used + 2);

  // A zero handle is a count of 0.
  std::memset(e.handle, 0, 8);
  // Each call packs from the start of g_pack_buffer again, so the checks that follow see just the
  // latest result.
  ASSERT_EQ(pack_entity_body(0), kPackOk);
  EXPECT_EQ(g_pack_buffer[8], 0);

  // A marked entity sets bit 7 of the type byte.
  e.type = -kCoreLine;
  ASSERT_EQ(pack_entity_body(0), kPackOk);
  EXPECT_EQ(g_pack_buffer[0], 0x80 | kCoreLine);

  // A face record stores neither colour nor linetype even when set.
  EntityRecord& face = fresh(kCoreVertex);
  face.vertex_flags = 0x80;
  face.face_vertices[0] = 1;
  ASSERT_EQ(pack_entity_body(0), kPackOk);
  // The two low bits of byte 1 announce a stored colour and linetype. Both must be clear although
  // fresh() set 5 and 2.
  EXPECT_EQ(g_pack_buffer[1] & 0x03, 0);
  // The presence word takes bytes 6 and 7, low byte first, so bit 14 is bit 6 of byte 7.
  EXPECT_EQ(g_pack_buffer[7] & 0x40, 0x40);  // bit 14 of the presence word
}

TEST_F(PackedEntityTest, HandlesOfEveryLengthKeepTheirSignificantBytes) {
  // A line has its points after the handle; a block end's record ends with it, so the reader
  // has fewer than eight bytes left there.
  for (const int16_t type : {kCoreLine, kCoreBlockEnd}) {
    // Runs from an all-zero handle, stored as the count alone, to one that uses all eight bytes.
    for (int count = 0; count <= 8; ++count) {
      SCOPED_TRACE(::testing::Message() << "type " << type << ", " << count << " handle bytes");
      EntityRecord& e = fresh(type);
      e.point1 = {1, 2, 0};
      std::memset(e.handle, 0, 8);
      // Fills the last count bytes. For a count of 3 these are A6 A7 A8 at indexes 5 to 7; the
      // next line turns the first into 80, so the stored form is 03 80 A7 A8.
      for (int i = 8 - count; i < 8; ++i) e.handle[i] = static_cast<uint8_t>(0xA1 + i);
      // The top byte must not be zero, or fewer bytes would be stored than count says; its high
      // bit would expose a sign extension. For a count of 0 the index would be 8, past the array,
      // hence the condition.
      if (count) e.handle[8 - count] = 0x80;  // the top byte of the stored part has its high bit set
      uint8_t handle[8];
      // Kept apart because clearing the record below wipes e.handle.
      std::memcpy(handle, e.handle, 8);
      ASSERT_EQ(pack_entity_body(0), kPackOk);
      // Header, colour byte, linetype word, then the count and the bytes.
      const size_t at = 8 + 1 + 2;
      ASSERT_EQ(g_pack_buffer[at], count);
      EXPECT_EQ(std::memcmp(g_pack_buffer + at + 1, handle + 8 - count, static_cast<size_t>(count)), 0);
      if (type == kCoreBlockEnd) {
        EXPECT_EQ(g_pack_used, at + 1 + static_cast<size_t>(count));
      }
      clear_current_entity();
      // Stale bytes that the reader must overwrite in full: for a short handle the leading bytes
      // have to become zero, not stay 0x55.
      std::memset(g_current_entity.handle, 0x55, 8);
      // Takes no argument: it decodes what pack_entity_body left in g_pack_buffer, so nothing may
      // be packed between the two calls.
      ASSERT_EQ(unpack_entity_body(), kPackOk);
      EXPECT_EQ(std::memcmp(g_current_entity.handle, handle, 8), 0);
      // The point was set for both types, but a block end does not store it, so there it comes
      // back as zero.
      EXPECT_EQ(g_current_entity.point1.x, type == kCoreLine ? 1.0 : 0.0);
    }
  }
}

TEST_F(PackedEntityTest, VertexEndWidthEqualToItsStartIsNotStored) {
  EntityRecord& e = fresh(kCoreVertex);
  // On a vertex, start_width stands for the default taken over from its polyline, and
  // vertex_start_width is the vertex's own value.
  e.start_width = 2;
  e.vertex_start_width = 2;  // equal to the polyline default: not stored
  e.vertex_end_width = 2;    // equal to its own start width: not stored
  ASSERT_EQ(pack_entity_body(0), kPackOk);
  EXPECT_EQ(g_pack_buffer[6] & 0x03, 0);
  const size_t short_form = g_pack_used;
  e.vertex_end_width = 3;
  ASSERT_EQ(pack_entity_body(0), kPackOk);
  // Only the end width is now stored: bit 0x02 of the presence word is set, 0x01 stays clear, and
  // the record grows by one double.
  EXPECT_EQ(g_pack_buffer[6] & 0x03, 0x02);
  EXPECT_EQ(g_pack_used, short_form + 8);
  clear_current_entity();
  // The default has to be in the record before unpacking. The start width is not in the bytes, so
  // the reader takes it from here; without this line the vertex would not come back with 2.
  g_current_entity.start_width = 2;
  ASSERT_EQ(unpack_entity_body(), kPackOk);
  EXPECT_EQ(g_current_entity.vertex_start_width, 2);
  EXPECT_EQ(g_current_entity.vertex_end_width, 3);
}

TEST_F(PackedEntityTest, MarkStoresTheLinkBaseIntoTheSecondLinkWord) {
  EntityRecord& e = fresh(kCoreCircle);
  e.link_words[0] = 1;
  e.radius = 1;
  ASSERT_EQ(pack_entity_body(0), kPackOk);
  g_entity_link_base = 77;
  // Runs after packing and nothing is packed again, so it has to change both the record and the
  // bytes in g_pack_buffer. The first two checks look at the record, those after the unpack at the
  // bytes. g_entity_link_base must be set beforehand.
  mark_packed_entity();
  EXPECT_EQ(e.type, -kCoreCircle);
  EXPECT_EQ(e.link_words[1], 77);
  clear_current_entity();
  ASSERT_EQ(unpack_entity_body(), kPackOk);
  EXPECT_EQ(g_current_entity.type, -kCoreCircle);
  EXPECT_EQ(g_current_entity.link_words[0], 1);
  EXPECT_EQ(g_current_entity.link_words[1], 77);
}

TEST_F(PackedEntityTest, LongRecordIsWrittenWithTheExtensionWord) {
  EntityRecord& e = fresh(kCoreAttributeDefinition);
  e.text_height = 1;
  set_entity_text(e.text, text_of(30000, 'x').c_str());
  set_entity_text(e.prompt, text_of(30000, 'y').c_str());
  set_entity_text(e.tag, "T");
  ASSERT_EQ(pack_entity_body(1), kPackOk);
  ASSERT_GE(g_pack_length, 0x8000u);
  // The length word lies in bytes 2 and 3, low byte first. Bit 15 says that an extension word
  // follows the header, and the other 15 bits hold the low part of the length.
  const unsigned word = g_pack_buffer[2] | g_pack_buffer[3] << 8;
  EXPECT_EQ(word & 0x8000, 0x8000u);
  const unsigned units = g_pack_buffer[8] | g_pack_buffer[9] << 8;
  // The extension counts units of 0x8000 bytes. A length of 60100, for example, is stored as 27332
  // with bit 15 set and one unit: 27332 + 32768 = 60100.
  EXPECT_EQ((word & 0x7fff) + units * 0x8000u, g_pack_length);
}

TEST_F(PackedEntityTest, TextLongerThanTheCountHoldsIsCut) {
  EntityRecord& e = fresh(kCoreText);
  e.text_height = 1;
  set_entity_text(e.text, text_of(40000, 'z').c_str());
  // The text is shortened while packing and not refused: the helper itself asserts that both the
  // packing and the loading succeed.
  copy_round_trip();
  EXPECT_EQ(std::strlen(g_current_entity.text), static_cast<size_t>(kMaxEntityTextBytes));
}

TEST_F(PackedEntityTest, JumpRecordIsSkippedToItsDeclaredLength) {
  const std::string path = tempPath("jump.bin");
  Stream* out = stream_open(path.c_str(), "w+b");
  ASSERT_NE(out, nullptr);
  EntityStream s{out};
  // Declares 16 bytes. The 6 bytes of padding below complete them, so the circle starts at offset
  // 16 and is found only if the reader skips by the declared length.
  ASSERT_EQ(write_jump_record(s, 0x1234, 16), kPackOk);
  // Padding the declared length covers beyond the written record.
  const uint8_t pad[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(write_records(pad, 1, 6, out), 6u);
  fresh(kCoreCircle).radius = 2;
  ASSERT_EQ(pack_and_write_entity(s), kPackOk);
  // The stream was opened for writing and reading, so the same one is rewound and read from its
  // start.
  ASSERT_EQ(stream_seek(out, 0, 0), 0);
  clear_current_entity();
  ASSERT_EQ(read_and_unpack_entity(s), kPackOk);
  EXPECT_EQ(g_current_entity.type, kCoreJump);
  EXPECT_EQ(g_current_entity.placeholder_value, 0x1234u);
  ASSERT_EQ(read_and_unpack_entity(s), kPackOk);
  EXPECT_EQ(g_current_entity.type, kCoreCircle);
  EXPECT_EQ(g_current_entity.radius, 2.0);
  stream_close(out);
  // A jump record cannot be packed from the current entity.
  fresh(kCoreJump);
  EXPECT_EQ(pack_entity_body(1), kPackJumpPacked);
}

// ---- Damaged input --------------------------------------------------------------------------

class DamagedEntityRecordTest : public PackedEntityTest {
 protected:
  // The file bytes of one circle record.
  std::vector<uint8_t> circle_record() {
    // Goes through a real file so that the bytes include the check value at the end. The checks
    // here use EXPECT because ASSERT cannot be used in a function that returns a value.
    const std::string path = tempPath("circle.bin");
    Stream* out = stream_open(path.c_str(), "w+b");
    EntityStream s{out};
    EntityRecord& e = fresh(kCoreCircle);
    e.radius = 2.0;
    e.sheet_space = 1;
    EXPECT_EQ(pack_and_write_entity(s), kPackOk);
    stream_close(out);
    std::vector<uint8_t> bytes;
    Stream* in = stream_open(path.c_str(), "rb");
    for (int c; (c = stream_get_char(in)) != -1;) bytes.push_back(static_cast<uint8_t>(c));
    stream_close(in);
    return bytes;
  }
  // Writes the bytes to a file and reads one record from it. Afterwards g_current_entity holds
  // whatever the reader left, so callers can look at the fields as well as the status.
  int read_bytes(const std::vector<uint8_t>& bytes) {
    const std::string path = tempPath("damaged.bin");
    Stream* out = stream_open(path.c_str(), "w+b");
    write_records(bytes.data(), 1, bytes.size(), out);
    stream_close(out);
    Stream* in = stream_open(path.c_str(), "rb");
    EntityStream s{in};
    clear_current_entity();
    const int status = read_and_unpack_entity(s);
    stream_close(in);
    return status;
  }
  // Recomputes the check value after a change.
  static void fix_check(std::vector<uint8_t>& bytes) {
    // The value covers all but the last two bytes and is stored there low byte first: 0xABCD
    // becomes CD AB. Call this after the last change of content or size, since the size decides
    // where the value goes.
    const uint16_t v = crc16_continue(crc16_start_value(), bytes.data(), bytes.size() - 2);
    bytes[bytes.size() - 2] = static_cast<uint8_t>(v);
    bytes[bytes.size() - 1] = static_cast<uint8_t>(v >> 8);
  }
};

// The base for the tests below: as the unchanged bytes load, a failure there comes from the damage
// done.
TEST_F(DamagedEntityRecordTest, GoodRecordIsAccepted) {
  const std::vector<uint8_t> good = circle_record();
  ASSERT_EQ(read_bytes(good), kPackOk);
  EXPECT_EQ(g_current_entity.radius, 2.0);
  EXPECT_EQ(g_current_entity.sheet_space, 1);
}

TEST_F(DamagedEntityRecordTest, DamageIsABadRecordStatus) {
  const std::vector<uint8_t> good = circle_record();
  const size_t n = good.size();
  // The case with the over-long length sets bit 15 and inserts an extension word of 0x7FFF, which
  // declares at least 32767 * 32768 = 1073709056 bytes. A length of 5 is less than the 8-byte
  // header itself.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    // Whether to make the check value right again, so that the status reflects the damaged item
    // and not a check mismatch. The first two cases leave it, as there the cut or the wrong value
    // is itself the damage.
    bool refix;
    int status;
  } cases[] = {
      {"cut short", [](std::vector<uint8_t>& b) { b.erase(b.end() - 5, b.end()); }, false, kPackShortRead},
      {"check value", [](std::vector<uint8_t>& b) { b[b.size() - 1] ^= 0x55; }, false, kPackCheckMismatch},
      {"bad type", [](std::vector<uint8_t>& b) { b[0] = 30; }, true, kPackBadType},
      {"length beyond the bound", [](std::vector<uint8_t>& b) { b[3] |= 0x80; b.insert(b.begin() + 8, {0xFF, 0x7F}); }, true,
       kPackBadLength},
      {"length below the header", [](std::vector<uint8_t>& b) { b[2] = 5; b[3] = 0; }, true, kPackBadLength},
      // The body is 8 bytes shorter than its items: the radius would be read past the record.
      {"items past the record", [n](std::vector<uint8_t>& b) {
         // Drops the 8 bytes before the check value and lowers the declared length by the same 8,
         // so that length and file size still agree. With n = 50 both become 42, and just the
         // radius no longer fits.
         b[2] = static_cast<uint8_t>(n - 8); b.erase(b.end() - 10, b.end() - 2); }, true, kPackOverrun},
      {"extended-data count 0", [](std::vector<uint8_t>& b) { b[8] |= 0x02; b.insert(b.begin() + 9, {0, 0}); }, true,
       kPackBadExtData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own copy, so the changes do not add up.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    if (c.refix) fix_check(bytes);
    EXPECT_EQ(read_bytes(bytes), c.status);
  }
}

TEST_F(DamagedEntityRecordTest, CheckValueMismatchInRecoveryReturnsMinusOneAndFlagsTheLoad) {
  // The last check looks for words in the recovery message, so the message texts have to be loaded
  // first.
  loadMessages();
  std::vector<uint8_t> bytes = circle_record();
  bytes[bytes.size() - 1] ^= 0x55;
  // Must be set before reading: the same damage gives kPackCheckMismatch in the test above, where
  // recovery is not switched on.
  g_entity_recovery = 1;
  EXPECT_EQ(read_bytes(bytes), kPackRecovered);
  EXPECT_EQ(g_entity_load_error, 1);
  EXPECT_NE(std::string(g_pack_recovery_message).find("check value"), std::string::npos);
}

TEST_F(DamagedEntityRecordTest, DecoderRefusesBadCountsAndShortBodies) {
  EntityRecord& e = fresh(kCoreText);
  e.text_height = 1;
  set_entity_text(e.text, "abc");
  ASSERT_EQ(pack_entity_body(0), kPackOk);
  // Takes the body without the check value, which this decoder does not expect: it gets the bytes,
  // their count and the format version directly.
  std::vector<uint8_t> bytes(g_pack_buffer, g_pack_buffer + g_pack_used);
  ASSERT_EQ(unpack_entity_bytes(bytes.data(), bytes.size(), kEntityFormatVersion), kPackOk);
  EXPECT_STREQ(g_current_entity.text, "abc");
  // Every shorter record fails with a status and never reads past its end.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // A vector of exactly the shortened size, so a read beyond the record would also leave its
    // allocation and not hit the remaining good bytes.
    std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    EXPECT_NE(unpack_entity_bytes(shorter.data(), shorter.size(), kEntityFormatVersion), kPackOk) << cut;
  }
  // The text count sits behind the header, colour, linetype, handle and two doubles.
  const size_t count_at = 8 + 1 + 2 + 3 + 16 + 8;
  std::vector<uint8_t> negative = bytes;
  // The high byte of the count, at offset 39. With the sign bit set a count of 3 would read as
  // -32765, which has to be refused before it is used as a size.
  negative[count_at + 1] = 0x80;
  EXPECT_EQ(unpack_entity_bytes(negative.data(), negative.size(), kEntityFormatVersion), kPackBadTextLength);
  std::vector<uint8_t> handle = bytes;
  // The handle count is at offset 11. A handle has eight bytes, so 9 is the smallest count that
  // cannot fit.
  handle[8 + 1 + 2] = 9;
  EXPECT_EQ(unpack_entity_bytes(handle.data(), handle.size(), kEntityFormatVersion), kPackBadHandle);
  // The bytes are the unchanged good ones, so the version number alone causes the refusal.
  EXPECT_EQ(unpack_entity_bytes(bytes.data(), bytes.size(), 11), kPackOldVersion);
}

}  // namespace
}  // namespace tracery
