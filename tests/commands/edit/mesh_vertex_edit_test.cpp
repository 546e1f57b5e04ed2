// Mesh editing from EDITPOLYLINE, answered from a queue: the marker's grid position under the
// step options (rows, columns, storage order, and the ends where a step does nothing), moving a
// vertex of a plain and of a smoothed mesh, smoothing and closing with a refit, and a cancel.
#include "commands/edit/mesh_vertex_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/edit/polyline_edit_command.h"
#include "commands/edit/spline_fit.h"
#include "drawing/header_globals.h"
#include "model/objects/object_heap.h"
#include "model/undo/undo_journal.h"
#include "platform/object_memory.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// Meshes are built and read back through the one global record g_current_entity, so each helper
// that opens it closes it again before returning. A test can then run the editor between any two
// helper calls.
class MeshEditTest : public testing::DrawingTest {
 protected:
  MeshEditTest() = default;
  explicit MeshEditTest(testing::DatabaseSetup setup) : DrawingTest(setup) {}
  void SetUp() override {
    DrawingTest::SetUp();
    install_mesh_vertex_edit();
    g_surface_fit_type = 6;
    // Set afresh for each test because the expected surface sizes depend on them: density 6 both
    // ways on an open mesh gives 7 x 7 = 49 generated vertices.
    g_surface_density1 = g_surface_density2 = 6;
  }
  // Vertex (i, j) is put at x = i, y = j, z = 0 with j running fastest, so it has index i * n + j
  // among the vertices. In a 3 x 3 mesh, index 1 is grid position (0, 1).
  static ObjectId mesh(int m, int n) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = kPolylineMesh;
    g_current_entity.mesh_counts[0] = static_cast<int16_t>(m);
    g_current_entity.mesh_counts[1] = static_cast<int16_t>(n);
    EXPECT_EQ(append_current_entity(), 0);
    // The header's id has to be taken here, before the vertices are appended through the same
    // globals.
    const ObjectId id = g_current_entity_id;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        // The record is not cleared after the header. Only the type, flags and point are set for
        // each vertex, and the rest carries over.
        g_current_entity.type = kCoreVertex;
        g_current_entity.vertex_flags = 0x40;
        g_current_entity.point2 = {static_cast<double>(i), static_cast<double>(j), 0.0};
        EXPECT_EQ(append_current_entity(), 0);
      }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  // Walks from the header to the first entity that is not a vertex. It keeps either the fitted
  // surface's vertices (generated true) or the mesh's own ones (generated false), in stored order.
  static std::vector<EntityRecord> vertices(ObjectId head, bool generated) {
    std::vector<EntityRecord> out;
    const int kept = g_show_spline_frame;
    // Fixed at 1 for the walk and put back afterwards, so the result does not depend on the
    // setting in force when a test calls this.
    g_show_spline_frame = 1;
    seek_current_entity(head);
    while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
      if (((g_current_entity.vertex_flags & kVertexSplineFit) != 0) != generated) continue;
      EntityRecord copy = g_current_entity;
      // The copy outlives the current entity, so it must not carry pointers that belong to it.
      copy.object = nullptr;
      copy.extended_data = nullptr;
      out.push_back(copy);
    }
    close_current_entity();
    g_show_spline_frame = kept;
    return out;
  }
  static uint16_t flags(ObjectId id) {
    seek_current_entity(id);
    const uint16_t f = g_current_entity.polyline_flags;
    close_current_entity();
    return f;
  }
  static std::pair<int, int> marked() {
    // No grid position is negative, so a result of (-1, -1) shows that nothing was written.
    int m = -1, n = -1;
    marked_mesh_vertex(&m, &n);
    return {m, n};
  }
};

TEST_F(MeshEditTest, StepsFollowRowsAndColumnsAndStopAtTheEdges) {
  using P = std::pair<int, int>;
  struct Case {
    const char* name;
    std::vector<const char*> answers;
    P at;
  } cases[] = {
      {"next twice", {"N", "N"}, {0, 2}},
      {"next from the last column goes to the next row", {"R", "R", "R", "N"}, {1, 0}},
      {"right at the last column does nothing", {"R", "R", "R", "R"}, {0, 3}},
      {"up on the last row does nothing, and Enter repeats it", {"U", "U", "U", "", ""}, {2, 0}},
      {"down on the first row does nothing", {"D"}, {0, 0}},
      {"Enter repeats next at first", {"", ""}, {0, 2}},
      {"up then left and down", {"R", "R", "U", "L", "D"}, {0, 1}},
      {"previous before the first stays", {"P"}, {0, 0}},
  };
  // Three rows and four columns, so the last position is (2, 3). In "up then left and down" the
  // marker goes (0, 2) after two rights, then (1, 2), (1, 1) and (0, 1). One mesh serves all
  // cases, and the expected positions hold only if each E starts the marker at (0, 0) again.
  const ObjectId id = mesh(3, 4);
  for (const Case& c : cases) {
    // Answers left by a failed case would otherwise be taken by the next one and make it fail too.
    testing::queued_answers().clear();
    answers({"E"});
    for (const char* a : c.answers) answers({a});
    // The first X leaves vertex editing, the second leaves mesh editing.
    answers({"X", "X"});
    edit_mesh_vertices(id);
    EXPECT_EQ(marked(), c.at) << c.name;
    // An empty queue shows that the editor asked as often as the case expects and did not stop
    // early.
    EXPECT_TRUE(testing::queued_answers().empty()) << c.name;
  }
}

TEST_F(MeshEditTest, MovingAVertexOfAPlainMeshMovesOnlyIt) {
  const ObjectId id = mesh(3, 3);
  // N steps from (0, 0) to (0, 1), the vertex with index 1, which lies at (0, 1, 0) before the
  // move.
  answers({"E", "N", "M", "1,5,2", "X", "X"});
  edit_mesh_vertices(id);
  const std::vector<EntityRecord> v = vertices(id, false);
  ASSERT_EQ(v.size(), 9u);
  EXPECT_EQ(v[1].point2.x, 1.0);
  EXPECT_EQ(v[1].point2.y, 5.0);
  EXPECT_EQ(v[1].point2.z, 2.0);
  EXPECT_EQ(v[0].point2.y, 0.0);
  EXPECT_TRUE(vertices(id, true).empty());
}

TEST_F(MeshEditTest, ASmoothedMeshIsFittedAgainWhenAVertexMovesOrItCloses) {
  const ObjectId id = mesh(4, 4);
  answers({"S", "X"});
  edit_mesh_vertices(id);
  EXPECT_EQ(flags(id) & 4, 4);
  // Held by value, so the old corner height can still be compared after the edit has replaced the
  // surface.
  std::vector<EntityRecord> before = vertices(id, true);
  ASSERT_EQ(before.size(), 49u);
  // A corner moved up: the surface's corner follows at once.
  answers({"E", "M", "0,0,3", "X", "X"});
  edit_mesh_vertices(id);
  std::vector<EntityRecord> after = vertices(id, true);
  ASSERT_EQ(after.size(), 49u);
  // The fitted surface passes through the corner of the mesh, so its first vertex takes the new
  // height of vertex (0, 0). An inner vertex would only pull the surface towards it.
  EXPECT_NEAR(after.front().point2.z, 3.0, 1e-12);
  EXPECT_EQ(before.front().point2.z, 0.0);
  // Closed in M: refitted over four periodic spans, six rows.
  answers({"Mclose", "X"});
  edit_mesh_vertices(id);
  EXPECT_EQ(flags(id) & 1, 1);
  // Closed in M, the last row would repeat the first, so density 6 gives 6 rows instead of 7. N is
  // still open and keeps 7 columns, 42 vertices in all.
  EXPECT_EQ(vertices(id, true).size(), 6u * 7u);
  // Desmooth takes the surface away.
  answers({"D", "X"});
  edit_mesh_vertices(id);
  EXPECT_TRUE(vertices(id, true).empty());
  EXPECT_EQ(flags(id) & 4, 0);
  // Closing a plain mesh only toggles its flag.
  answers({"Nclose", "X"});
  edit_mesh_vertices(id);
  EXPECT_EQ(flags(id) & 0x20, 0x20);
  EXPECT_TRUE(vertices(id, true).empty());
}

class MeshEditUndoTest : public MeshEditTest {
 protected:
  MeshEditUndoTest() : MeshEditTest(testing::DatabaseSetup{true, true, false}) {}
  void SetUp() override {
    MeshEditTest::SetUp();
    set_undo_mode(2);
  }
};

// A smoothing whose vertices are made in one long run (169 of them) is taken back by undo: the
// mesh is as before, the heaps stay sound, and smoothing again stores the same surface.
TEST_F(MeshEditUndoTest, UndoTakesBackASmoothingOfManyVertices) {
  // Replaces the density of 6 from SetUp: 12 gives 13 x 13 = 169 generated vertices.
  g_surface_density1 = g_surface_density2 = 12;
  const ObjectId id = mesh(5, 6);
  const std::vector<EntityRecord> plain = vertices(id, false);
  ASSERT_EQ(plain.size(), 30u);
  answers({"S", "X"});
  edit_mesh_vertices(id);
  const std::vector<EntityRecord> first = vertices(id, true);
  ASSERT_EQ(first.size(), 13u * 13u);
  // D removes the first surface, S fits a second, and U takes back only that S. The mesh therefore
  // ends without a surface, not with the first one.
  answers({"D", "S", "U", "X"});
  edit_mesh_vertices(id);
  const std::vector<EntityRecord> undone = vertices(id, true);
  EXPECT_TRUE(undone.empty()) << "the second smoothing was taken back, the desmoothing stays";
  EXPECT_EQ(flags(id) & 4, 0);
  const std::vector<EntityRecord> frame = vertices(id, false);
  ASSERT_EQ(frame.size(), plain.size());
  for (size_t k = 0; k < frame.size(); ++k) {
    // Compared exactly: undo should bring back stored values, not compute them anew.
    EXPECT_EQ(frame[k].point2.x, plain[k].point2.x) << k;
    EXPECT_EQ(frame[k].point2.y, plain[k].point2.y) << k;
    EXPECT_EQ(frame[k].vertex_flags, plain[k].vertex_flags) << k;
  }
  // Checked after the undo and before the next smoothing allocates again, so damage left by the
  // undo shows here.
  EXPECT_EQ(heap_check(module_heap()), 0);
  EXPECT_EQ(heap_check(g_object_heap), 0);
  answers({"S", "X"});
  edit_mesh_vertices(id);
  const std::vector<EntityRecord> again = vertices(id, true);
  ASSERT_EQ(again.size(), first.size());
  for (size_t k = 0; k < first.size(); ++k) {
    // Exact equality holds because the same mesh and densities go through the same computation
    // twice.
    EXPECT_EQ(again[k].point2.x, first[k].point2.x) << k;
    EXPECT_EQ(again[k].point2.y, first[k].point2.y) << k;
    EXPECT_EQ(again[k].point2.z, first[k].point2.z) << k;
  }
}

TEST_F(MeshEditTest, ACancelAtTheMovePromptEndsMeshEditing) {
  const ObjectId id = mesh(3, 3);
  // The answers run out at the move prompt: a cancel.
  answers({"E", "M"});
  edit_mesh_vertices(id);
  const std::string& said = testing::printed_text();
  size_t prompts = 0;
  // Each search starts one character past the last hit, so every printing of the mesh options is
  // counted once.
  for (size_t at = said.find("Mesh ["); at != std::string::npos; at = said.find("Mesh [", at + 1)) ++prompts;
  // The single prompt is the one answered by E. A second would mean that the cancel only fell back
  // to the mesh options.
  EXPECT_EQ(prompts, 1u) << "the mesh options are not asked again\n" << said;
  EXPECT_EQ(vertices(id, false)[0].point2.x, 0.0);
}

// Enters by edit_polyline with the answers used above for a direct smoothing. The smoothed flag is
// set only if those answers reached the mesh options.
TEST_F(MeshEditTest, EditPolylineHandsAPolygonMeshToTheMeshEditor) {
  const ObjectId id = mesh(4, 4);
  answers({"S", "X"});
  edit_polyline(id);
  EXPECT_EQ(flags(id) & 4, 4) << testing::printed_text();
}

}  // namespace
}  // namespace tracery
