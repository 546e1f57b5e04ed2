/*
 * Builds polylines with their vertices and sequence ends, damages what ties the parts together,
 * and checks what the link audit reports, repairs and leaves alone. The table-driven test works on
 * g_current_entity and an owner state in memory, while the others append entities and run the
 * whole audit command. In both, a polyline comes before its vertices, because a vertex is judged
 * by the flags, layer and elevation of its owner. Where damage is repaired, a run without fix mode
 * comes first, so that a report which changes data is noticed.
 */
#include "files/audit_links.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "api/facade.h"
#include "bridge/entity_writeback.h"
#include "files/audit_command.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

using testing::SelectionTest;
using testing::g_selection_output;

class AuditLinksTest : public SelectionTest {
 protected:
  // Appends a copy of the record and returns its id. The id is read while the new entity is still
  // current, so it has to be taken before the second close; the first close lets go of whatever
  // entity a test left current.
  static ObjectId add(const EntityRecord& e) {
    close_current_entity();
    g_current_entity = e;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = current_entity_id();
    close_current_entity();
    return id;
  }
  // A polyline of two vertices: the ids of the header, the vertices and (unless left out) the
  // sequence end.
  static std::vector<ObjectId> polyline(uint16_t flags, uint16_t vertex_flags, double elevation, bool with_end = true) {
    // Callers rely on the order of this list: front() is the header, [1] and [2] are the vertices,
    // and back() is the sequence end, or the second vertex when with_end is false.
    std::vector<ObjectId> ids;
    EntityRecord head;
    head.type = kCorePolyline;
    head.follow_flag = 1;
    head.polyline_flags = flags;
    head.elevation = elevation;
    ids.push_back(add(head));
    for (int i = 0; i < 2; ++i) {
      EntityRecord v;
      v.type = kCoreVertex;
      v.point2 = {double(i), 1.0, 0.0};
      v.vertex_flags = vertex_flags;
      ids.push_back(add(v));
    }
    // Without this record the vertices run straight into whatever is appended next, or into the
    // end of the drawing.
    if (with_end) {
      EntityRecord end;
      end.type = kCoreSequenceEnd;
      ids.push_back(add(end));
    }
    return ids;
  }
};

// One record checked after its owner: what the owner is, the record, and what fix mode makes
// of it.
struct LinkCase {
  const char* name;
  uint16_t owner_flags;  // the polyline's flags
  double owner_elevation;
  std::function<void(EntityRecord&)> make;  // the record checked (a vertex unless it says so)
  // Counts problems, not records: a vertex with both a wrong colour and a wrong thickness has 2.
  int found;
  // Has to be false for a damaged record and true for the repaired one, because the run without
  // fix mode uses it to prove that nothing changed. Where found is 0 it holds from the start.
  std::function<bool(const EntityRecord&)> repaired;
};

TEST_F(AuditLinksTest, EachLinkProblemOfARecordIsFoundAndRepairedOnlyInFixMode) {
  // The expected flags show which bits a repair touches. Under a spline owner (0x04), 0x28 loses
  // 0x20 and keeps 0x08; under a curve-fit owner (0x02), 0x09 loses 0x08 and keeps 0x01. For the
  // polylines, 0x18 becomes 0x08 and 0x07 becomes 0x03, so one of two conflicting bits stays.
  const LinkCase cases[] = {
      {"3D vertex without a kind bit", 0x08, 0.0, [](EntityRecord& e) { e.vertex_flags = 0; }, 1,
       [](const EntityRecord& e) { return e.vertex_flags == 0x20; }},
      {"mesh vertex without a kind bit", 0x10, 0.0, [](EntityRecord& e) { e.vertex_flags = 0; }, 1,
       [](const EntityRecord& e) { return e.vertex_flags == 0x40; }},
      {"2D spline vertex with a 3D bit keeps its low bits", 0x04, 0.0, [](EntityRecord& e) { e.vertex_flags = 0x28; },
       1, [](const EntityRecord& e) { return e.vertex_flags == 0x08; }},
      {"vertex on another layer", 0x00, 0.0, [](EntityRecord& e) { e.layer = 3; }, 1,
       [](const EntityRecord& e) { return e.layer == 0; }},
      {"vertex of another colour and thickness", 0x00, 0.0,
       [](EntityRecord& e) {
         e.colour = 5;
         e.thickness = 2.0;
       },
       2, [](const EntityRecord& e) { return e.colour == kColourByLayer && e.thickness == 0.0; }},
      {"polyface vertex keeps its own layer", 0x40, 0.0,
       [](EntityRecord& e) {
         e.vertex_flags = 0xC0;
         e.layer = 3;
       },
       0, [](const EntityRecord& e) { return e.layer == 3 && e.vertex_flags == 0xC0; }},
      {"2D vertex off its polyline's elevation", 0x00, 4.0, [](EntityRecord& e) { e.elevation = 1.0; }, 1,
       [](const EntityRecord& e) { return e.elevation == 4.0; }},
      {"3D vertex elevation is not compared", 0x08, 0.0,
       [](EntityRecord& e) {
         e.vertex_flags = 0x20;
         e.elevation = 7.0;
       },
       0, [](const EntityRecord& e) { return e.elevation == 7.0; }},
      {"tangent on a 3D vertex", 0x08, 0.0, [](EntityRecord& e) { e.vertex_flags = 0x22; }, 1,
       [](const EntityRecord& e) { return e.vertex_flags == 0x20; }},
      {"spline vertex in a curve-fit polyline", 0x02, 0.0, [](EntityRecord& e) { e.vertex_flags = 0x09; }, 1,
       [](const EntityRecord& e) { return e.vertex_flags == 0x01; }},
      {"unused bit of the visibility word", 0x00, 0.0, [](EntityRecord& e) { e.visibility = 0x0103; }, 1,
       [](const EntityRecord& e) { return e.visibility == 1; }},
      {"3D polyline that is also a mesh", 0x00, 0.0,
       [](EntityRecord& e) {
         e.type = kCorePolyline;
         e.follow_flag = 1;
         e.polyline_flags = 0x18;
       },
       1, [](const EntityRecord& e) { return e.polyline_flags == 0x08; }},
      {"curve-fit and spline-fit polyline", 0x00, 0.0,
       [](EntityRecord& e) {
         e.type = kCorePolyline;
         e.follow_flag = 1;
         e.polyline_flags = 0x07;
       },
       1, [](const EntityRecord& e) { return e.polyline_flags == 0x03; }},
      {"clean 2D vertex", 0x00, 4.0, [](EntityRecord& e) { e.elevation = 4.0; }, 0,
       [](const EntityRecord& e) { return e.vertex_flags == 0 && e.layer == 0; }},
  };
  for (const LinkCase& k : cases) {
    SCOPED_TRACE(k.name);
    for (bool fix : {false, true}) {
      // The owner state and the context are built anew for each run, so neither counts nor a
      // repaired owner carry over from the run without fix mode.
      SequenceOwnerState owner;
      g_current_entity = EntityRecord{};
      g_current_entity.type = kCorePolyline;
      g_current_entity.follow_flag = 1;
      g_current_entity.polyline_flags = k.owner_flags;
      g_current_entity.elevation = k.owner_elevation;
      // The owner state is filled from g_current_entity, so the polyline has to be current here,
      // before the record under test takes its place.
      update_sequence_owner(owner, ObjectId());
      check_flag_rules(owner, false);
      EntityRecord record;
      record.type = kCoreVertex;
      k.make(record);
      g_current_entity = record;
      AuditContext c;
      c.fix = fix;
      bool changed = false;
      update_sequence_owner(owner, ObjectId());
      // The answer is 1 for a record with problems however many it has; the number of problems
      // goes into c.found. The case with colour and thickness therefore answers 1 and counts 2.
      EXPECT_EQ(check_entity_links(c, owner, ObjectId(), false, &changed), k.found ? 1 : 0);
      EXPECT_EQ(c.found, k.found);
      EXPECT_EQ(c.fixed, fix ? k.found : 0);
      EXPECT_EQ(changed, fix && k.found > 0);
      // The repair is made in g_current_entity, not in the local record, which still holds the
      // damaged values.
      if (fix) EXPECT_TRUE(k.repaired(g_current_entity)) << g_selection_output;
      else EXPECT_EQ(k.found == 0, k.repaired(g_current_entity)) << "changed without fix mode";
    }
  }
}

TEST_F(AuditLinksTest, CleanPolylinesOfEveryKindHaveNoLinkProblem) {
  polyline(0x00, 0x00, 5.0);  // a 2D polyline above the ground: its vertices lie at its elevation
  polyline(0x08, 0x20, 0.0);
  polyline(0x10, 0x40, 0.0);
  polyline(0x40, 0xC0, 0.0);
  line(0, 0, 1, 1);
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  EXPECT_TRUE(printed("No entity has a problem with its links.")) << g_selection_output;
}

TEST_F(AuditLinksTest, ASequenceEndOwnedByAnotherPolylineIsReportedAndTheObjectPassGivesItBack) {
  const std::vector<ObjectId> a = polyline(0x00, 0x00, 0.0);
  const std::vector<ObjectId> b = polyline(0x00, 0x00, 0.0);
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
  // A's sequence end names B as its owner.
  DbObjectFacade* end = nullptr;
  // Opened for writing to change the owner, and closed again before the audit has to open the same
  // object.
  ASSERT_EQ(open_object(&end, a.back(), 1, 0), StatusOk);
  ASSERT_EQ(end->persistentImpl()->setOwnerId(b.front()), StatusOk);
  end->close();

  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("The sequence end does not close the sub-entities of its owner.")) << g_selection_output;
  EXPECT_TRUE(printed("Entity link problems found: 1")) << g_selection_output;
  // The selection left by the audit holds the polyline that lists the sequence end, not the end
  // itself and not B, which the end names.
  EXPECT_EQ(previous(), std::vector<ObjectId>{a.front()});

  // The link pass reports it and, repairing nothing itself, does not count it fixed; the object
  // pass gives the end back to the polyline that lists it.
  g_selection_output.clear();
  EXPECT_EQ(audit_command(1), kAuditProblemsLeft) << g_selection_output;
  // The same damage is counted once by each pass, which makes 2 found and 1 fixed. The command
  // therefore still answers that problems are left, and only the next audit shows that the drawing
  // is whole.
  EXPECT_TRUE(printed("Problems found: 2, fixed: 1")) << g_selection_output;
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, a.back(), 0, 0), StatusOk);
  EXPECT_EQ(object->persistentImpl()->ownerId(), a.front()) << g_selection_output;
  object->close();
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

TEST_F(AuditLinksTest, APolylineWhoseVerticesRunIntoAPlainEntityHasLostItsSequenceEnd) {
  // Covers both ways a sequence can break off: here a line follows the second vertex, and below
  // nothing follows at all.
  const std::vector<ObjectId> open = polyline(0x00, 0x00, 0.0, false);
  line(0, 0, 1, 1);
  const std::vector<ObjectId> last = polyline(0x08, 0x20, 0.0, false);  // the drawing ends after it
  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("Entity link problems found: 2")) << g_selection_output;
  EXPECT_TRUE(printed("19     The complex entity has no sequence end.")) << g_selection_output;
  // Each unclosed polyline is selected by its header, in drawing order; the line between them is
  // not selected.
  EXPECT_EQ(previous(), (std::vector<ObjectId>{open.front(), last.front()}));
}

TEST_F(AuditLinksTest, AVertexMovesToItsPolylinesLayerAndTakesItsKindBitInFixMode) {
  const int16_t other = layer("OTHER", 0);
  const std::vector<ObjectId> p = polyline(0x08, 0x20, 0.0);
  // Damages the first vertex in the drawing itself: seeking makes it current, and the update
  // writes the changed record back before it is closed.
  seek_current_entity(p[1]);
  g_current_entity.layer = other;
  g_current_entity.vertex_flags = 0;
  update_current_entity();
  close_current_entity();

  EXPECT_EQ(audit_command(0), kAuditProblemsLeft) << g_selection_output;
  EXPECT_TRUE(printed("Entity link problems found: 2")) << g_selection_output;
  // Both problems belong to one vertex, yet the selection holds a single id, that of the polyline
  // which owns it.
  EXPECT_EQ(previous(), std::vector<ObjectId>{p.front()});
  EXPECT_EQ(audit_command(1), kAuditAllFixed) << g_selection_output;
  // Seeks the vertex again so that the stored record is checked, not what an earlier step left in
  // g_current_entity.
  seek_current_entity(p[1]);
  EXPECT_EQ(g_current_entity.layer, 0);
  EXPECT_EQ(g_current_entity.vertex_flags, 0x20);
  close_current_entity();
  g_selection_output.clear();
  EXPECT_EQ(audit_command(0), kAuditClean) << g_selection_output;
}

}  // namespace
}  // namespace tracery
