/*
 * Runs the mesh, polyface and 3D polyline commands on queued answers and checks the entities they
 * leave in the drawing. A test queues its answers, calls the command and reads the drawing back
 * through parts, which lists the header, the vertices or face records and the sequence end in
 * stored order. A queue that runs out during a command acts as a cancel, and several tests end it
 * early for that reason. The splitting of faces and the storing of a mesh are also tested
 * directly, without prompts.
 */
#include "commands/create/mesh_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "core/new_entity.h"
#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;

using Record = std::array<int16_t, 4>;

class MeshCommandTest : public DrawingTest {
 protected:
  // Answers left over from an earlier command are cleared first, so a command that stopped early
  // cannot feed the next one.
  static void queue(const std::vector<const char*>& list) {
    testing::queued_answers().clear();
    for (const char* a : list) testing::queued_answers().emplace_back(a);
  }
  static bool printed(const char* text) { return testing::printed_text().find(text) != std::string::npos; }
  struct Part {
    int type;
    int flags;
    Point3 at;
    Record face;
  };
  // Each entity is copied into a Part before the walk moves on, because next_entity reloads the
  // shared current entity. The walk starts with a rewind, so it can be repeated within a test.
  static std::vector<Part> parts() {
    std::vector<Part> out;
    rewind_entity_iterator();
    while (next_entity() == 0) {
      const EntityRecord& e = g_current_entity;
      Part p{e.type, e.type == kCorePolyline ? e.polyline_flags : e.vertex_flags, g_entity_point2, {}};
      // For a header, the face field holds the two mesh counts padded with zeros; for a vertex it
      // holds the four face numbers.
      if (e.type == kCorePolyline) p.face = {e.mesh_counts[0], e.mesh_counts[1], 0, 0};
      else if (e.type == kCoreVertex) p.face = {e.face_vertices[0], e.face_vertices[1], e.face_vertices[2], e.face_vertices[3]};
      out.push_back(p);
    }
    close_current_entity();
    return out;
  }
};

TEST(PolyfaceFaceRecords, FacesOfMoreThanFourVerticesBecomeFansWithHiddenInnerEdges) {
  struct Case {
    std::vector<int16_t> numbers;
    std::vector<Record> records;
  };
  // A negative number hides the edge that starts at that vertex, and 0 fills the unused fourth
  // place. Five vertices become the quad 1, 2, 3, -4, whose edge from 4 back to 1 is hidden, and
  // the triangle -1, 4, 5, which hides the same edge from its side.
  const Case cases[] = {
      {{1, 2, 3}, {{1, 2, 3, 0}}},
      {{1, -2, 3, 4}, {{1, -2, 3, 4}}},
      {{1, 2, 3, 4, 5}, {{1, 2, 3, -4}, {-1, 4, 5, 0}}},
      {{1, 2, 3, 4, 5, 6}, {{1, 2, 3, -4}, {-1, 4, -5, 0}, {-1, 5, 6, 0}}},
      // hidden edges given by the drafter stay hidden; the last number keeps its sign
      {{-1, 2, 3, -4, 5, -6}, {{-1, 2, 3, -4}, {-1, -4, -5, 0}, {-1, 5, -6, 0}}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(polyface_face_records(c.numbers), c.records) << c.numbers.size();
}

TEST_F(MeshCommandTest, ATwoByTwoMeshAsksFourPointsCountedFromZero) {
  queue({"2", "2", "0,0,0", "1,0,0", "0,1,0", "1,1,1"});
  mesh_command();
  EXPECT_TRUE(printed("(0, 0)")) << testing::printed_text();
  EXPECT_TRUE(printed("(1, 1)"));
  EXPECT_FALSE(printed("(2, 0)"));
  const std::vector<Part> all = parts();
  // One header, four vertices and the sequence end.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].flags, 16);
  EXPECT_EQ(all[0].face, (Record{2, 2, 0, 0}));
  EXPECT_EQ(all[4].flags, 0x40);
  EXPECT_DOUBLE_EQ(all[4].at.z, 1.0);
  EXPECT_EQ(all[5].type, kCoreSequenceEnd);
}

TEST_F(MeshCommandTest, MeshCountsOutsideTwoTo256AreAskedAgainAndAnInterruptedMeshMakesNothing) {
  // The first count refuses 1 and 257 and takes 2, the second takes 3. Only two of the six points
  // follow, so the mesh is interrupted.
  queue({"1", "257", "2", "3", "0,0,0", "1,0,0"});
  mesh_command();
  EXPECT_TRUE(parts().empty());
  queue({"1", "2", "2", "0,0", "1,0", "0,1", "1,1"});
  mesh_command();
  EXPECT_EQ(parts().size(), 6u);
}

// The writing of a mesh asks its cancel poll before every sixteenth vertex: a cancel takes away
// what was written, no poll or no cancel keeps the whole mesh.
int g_polls = 0;
// A value of 0 never cancels, because the counter is raised before the comparison and is at least
// 1 by then.
int g_cancel_at_poll = 0;
int cancel_at_poll() { return ++g_polls == g_cancel_at_poll ? 1 : 0; }

TEST_F(MeshCommandTest, ACancelWhileAMeshIsWrittenLeavesNothing) {
  std::vector<Point3> points;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 8; ++j) points.push_back(Point3{static_cast<double>(j), static_cast<double>(i), 0.0});
  struct Case {
    int cancel_at;  // 0: never
    bool stored;
    int polls;
  };
  // 40 vertices: polled before vertices 0, 16 and 32.
  const Case cases[] = {{1, false, 1}, {3, false, 3}, {0, true, 3}};
  for (const Case& c : cases) {
    g_polls = 0;
    g_cancel_at_poll = c.cancel_at;
    EXPECT_EQ(store_polygon_mesh(16, 5, 8, points, cancel_at_poll), c.stored) << c.cancel_at;
    EXPECT_EQ(g_polls, c.polls) << c.cancel_at;
    EXPECT_EQ(parts().size(), c.stored ? 42u : 0u) << c.cancel_at;
  }
}

TEST_F(MeshCommandTest, APolyfaceStoresVerticesThenFaceRecords) {
  // The empty answers end first the vertex list, then each face, and finally the command. The 0 in
  // the second face is refused and asked again, which leaves that face as 6, -1, 2.
  queue({"0,0", "1,0", "2,0", "2,1", "1,1", "0,1", "", "1", "2", "3", "4", "5", "6", "", "6", "0", "-1", "2", "", ""});
  polyface_command();
  EXPECT_TRUE(printed("A vertex number cannot be 0."));
  const std::vector<Part> all = parts();
  // The six-sided face needs three records and the triangle one, which makes the 4.
  ASSERT_EQ(all.size(), 1u + 6 + 4 + 1);
  EXPECT_EQ(all[0].flags, 64);
  // The second count is the number of faces as entered, 2, and not the number of records.
  EXPECT_EQ(all[0].face, (Record{6, 2, 0, 0}));
  // Vertices and face records share the bit 0x80; the extra 0x40 marks a vertex.
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(all[i].flags, 0xC0) << i;
  EXPECT_EQ(all[7].face, (Record{1, 2, 3, -4}));
  EXPECT_EQ(all[8].face, (Record{-1, 4, -5, 0}));
  EXPECT_EQ(all[9].face, (Record{-1, 5, 6, 0}));
  EXPECT_EQ(all[10].face, (Record{6, -1, 2, 0}));
  EXPECT_EQ(all[10].flags, 0x80);
}

TEST_F(MeshCommandTest, APolyfaceWithoutVerticesOrCancelledAtAFaceMakesNothing) {
  // In the last list one face is complete, but the command is still cancelled before the empty
  // answer that would end it, so nothing is kept.
  const std::vector<std::vector<const char*>> cancels = {{""}, {"0,0", "1,0", "1,1", "", "1", "2"},
                                                         {"0,0", "1,0", "1,1", "", "1", "2", "3", ""}};
  for (const auto& list : cancels) {
    queue(list);
    polyface_command();
    EXPECT_TRUE(parts().empty()) << list.size();
  }
  // A vertex number beyond the vertices is refused and asked again.
  queue({"0,0", "1,0", "1,1", "", "1", "4", "2", "3", "", ""});
  polyface_command();
  ASSERT_EQ(parts().size(), 1u + 3 + 1 + 1);
  // Index 4 is the first record after the header and three vertices. The refused 4 has left no gap
  // in it.
  EXPECT_EQ(parts()[4].face, (Record{1, 2, 3, 0}));
}

TEST_F(MeshCommandTest, APolyline3dOfOnePointKeepsOneVertex) {
  queue({"1,2,3", ""});
  polyline3d_command();
  const std::vector<Part> all = parts();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].flags, 8);
  EXPECT_EQ(all[1].flags, 0x20);
  EXPECT_DOUBLE_EQ(all[1].at.z, 3.0);
}

TEST_F(MeshCommandTest, Polyline3dUndoAndCloseKeepTheCommandRunning) {
  // The first U takes back (1, 0, 1). With only the start point left, both C and the second U are
  // refused and the command goes on. Two more points then make two segments, enough to close.
  queue({"0,0,0", "1,0,1", "U", "C", "U", "1,1,2", "3,3,3", "C"});
  polyline3d_command();
  EXPECT_TRUE(printed("Close needs at least two segments."));
  EXPECT_TRUE(printed("There is no segment to undo."));
  const std::vector<Part> all = parts();
  ASSERT_EQ(all.size(), 5u);
  // The 3D polyline flag 8 plus the closed flag 1.
  EXPECT_EQ(all[0].flags, 9);
  EXPECT_DOUBLE_EQ(all[2].at.z, 2.0);
  EXPECT_DOUBLE_EQ(all[3].at.x, 3.0);
  // The continuation runs from the last point back to the first.
  EXPECT_NEAR(g_line_continuation.direction.x, -3.0 / std::sqrt(27.0), 1e-12);
}

TEST_F(MeshCommandTest, APolyline3dCancelledAfterItsFirstPointLeavesNothing) {
  queue({"0,0,0"});
  polyline3d_command();
  EXPECT_TRUE(parts().empty());
  // Once there is a segment, the same cancel keeps what was drawn: header, two vertices and
  // sequence end.
  queue({"0,0,0", "1,1,1"});
  polyline3d_command();
  EXPECT_EQ(parts().size(), 4u);
}

}  // namespace
}  // namespace tracery
