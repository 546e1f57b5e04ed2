/*
 * Tests how edge loops are built, closed, shown, cleared and freed, and how callback lists behave
 * when they change while being dispatched. The loop tests install a table of fake services, so a
 * request to make, highlight, erase, redraw or delete an entity ends up as a record in file-wide
 * vectors instead of a drawing. Each loop test builds segments, runs loop functions, then compares
 * those records and the loop's own state. The fixture clears the vectors and the entity counter
 * before each test, which is why tests can name new entities by literal numbers. The callback
 * tests use a recorder whose action runs inside the callbacks and alters the list mid-dispatch.
 */
#include "foundation/edge_loops.h"

#include <cmath>
#include <string>
#include <vector>

#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "foundation/coordinate_system.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

const double kPiValue = std::acos(-1.0);

// Opaque entity ids: distinct addresses that are never dereferenced.
alignas(8) char g_id_storage[256][8];
// The id is the address of row n, so n must stay below 256. Row 0 has a real address too, so
// fake_id(0) is not the null id.
ObjectId fake_id(int n) { return ObjectId(reinterpret_cast<IdEntry*>(g_id_storage[n])); }
// Inverts fake_id by distance: fake_id(3) points 24 bytes into the storage, and 24 / 8 gives 3
// back. A null id has no row and reads as -1.
int id_number(ObjectId id) {
  return id.isNull() ? -1 : static_cast<int>((reinterpret_cast<char*>(id.entry()) - g_id_storage[0]) / 8);
}

// What the loops asked of the drawing and the display, in order.
struct Call {
  std::string op;
  // Number from id_number, so -1 stands for a null id; for "make" it is the number of the new
  // entity.
  int id;
};

// Arguments of one line request exactly as received, so tests can check which coordinates the loop
// code passes on.
struct MadeLine {
  Point3 start;
  Point3 end;
  std::uint16_t property;
};

struct MadeArc {
  Point3 centre;
  double radius;
  double start_angle;
  double end_angle;
  Vector3 normal;
  std::uint16_t property;
};

std::vector<Call> g_calls;
std::vector<MadeLine> g_lines;
std::vector<MadeArc> g_arcs;
// Made entities count up from 100, clear of the lower numbers the tests use for source and
// existing entities. The 256 rows of storage leave room for 156 of them in one test.
int g_next_entity = 100;

// Logs and returns the same number; the counter moves on only in the return, after the log entry
// has read it.
ObjectId fake_make_line(const Point3& start, const Point3& end, std::uint16_t property) {
  g_lines.push_back({start, end, property});
  g_calls.push_back({"make", g_next_entity});
  return fake_id(g_next_entity++);
}

// Shares the counter with lines, so numbers follow the order of making across both kinds: a line
// and then two arcs become 100, 101 and 102.
ObjectId fake_make_arc(const Point3& centre, double radius, double start_angle, double end_angle,
                       const Vector3& normal, std::uint16_t property) {
  g_arcs.push_back({centre, radius, start_angle, end_angle, normal, property});
  g_calls.push_back({"make", g_next_entity});
  return fake_id(g_next_entity++);
}

void fake_highlight(ObjectId id) { g_calls.push_back({"highlight", id_number(id)}); }
void fake_erase(ObjectId id) { g_calls.push_back({"erase", id_number(id)}); }
void fake_redraw(ObjectId id) { g_calls.push_back({"redraw", id_number(id)}); }
int fake_delete(ObjectId id) {
  g_calls.push_back({"delete", id_number(id)});
  return 1;
}

// Filled by position, so the order must match the members of the struct. Highlight, erase and
// redraw have the same signature, and swapping two of them would still compile.
const LoopEntityServices kFakeServices = {fake_make_line, fake_make_arc, fake_highlight,
                                          fake_erase,     fake_redraw,   fake_delete};

// Counts calls of one kind on one entity, for checks such as "redrawn once"; the overload below
// ignores the entity.
int count_calls(const std::string& op, int id) {
  int n = 0;
  for (const Call& c : g_calls)
    if (c.op == op && c.id == id) ++n;
  return n;
}

int count_calls(const std::string& op) {
  int n = 0;
  for (const Call& c : g_calls)
    if (c.op == op) ++n;
  return n;
}

// Gives each loop test clean module state and owns the loops on loops_. A loop that a test creates
// outside that list has to be freed by the test itself.
class EdgeLoopTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_edge_loops_state();
    reset_coordinate_system_state();
    reset_frames_state();
    g_calls.clear();
    g_lines.clear();
    g_arcs.clear();
    // Restarting at 100 is what lets tests expect literal ids for the entities they cause to be
    // made.
    g_next_entity = 100;
    set_loop_entity_services(&kFakeServices);
  }
  void TearDown() override {
    // The active list is dropped before its loops are freed, so nothing names them as active while
    // they go away. The resets come after the freeing.
    set_active_loop_list(nullptr);
    free_loop_list(&loops_);
    reset_edge_loops_state();
    reset_coordinate_system_state();
    reset_frames_state();
    TraceryTest::TearDown();
  }

  // A source of 0 means "not traced from anything" and leaves the id null. The caller has to put
  // the segment in a loop or free it.
  static BoundarySegment* line(Point3 a, Point3 b, int source = 0) {
    BoundarySegment* s = new_boundary_segment(kSegmentLine);
    s->start = a;
    s->end = b;
    if (source) s->source = fake_id(source);
    return s;
  }

  // The sweep is in radians and signed: positive runs counter-clockwise from a to b, negative
  // clockwise.
  static BoundarySegment* arc(Point3 a, Point3 b, Point3 centre, double radius, double sweep, int source = 0) {
    BoundarySegment* s = new_boundary_segment(kSegmentArc);
    s->start = a;
    s->end = b;
    s->centre = centre;
    s->radius = radius;
    s->sweep = sweep;
    if (source) s->source = fake_id(source);
    return s;
  }

  // A segment that is part of an entity already in the drawing. It is shown through that existing
  // entity, so no new one is made for it.
  static BoundarySegment* piece(Point3 a, Point3 b, int existing, int source) {
    BoundarySegment* s = line(a, b, source);
    s->origin = kSegmentPieceOfEntity;
    s->existing = fake_id(existing);
    return s;
  }

  // A closed loop of the segments, pushed on the test's loop list.
  EdgeLoop* closed_loop(std::initializer_list<BoundarySegment*> segments) {
    // New loops go to the front, so the loop built last becomes the head of loops_.
    EdgeLoop* loop = loop_list_push_new(&loops_);
    for (BoundarySegment* s : segments) loop_append_segment(loop, s);
    // Setting the kind directly bypasses close_edge_loop, so the segments stay exactly as given,
    // even where their ends do not meet.
    loop->kind = kLoopClosed;
    return loop;
  }

  EdgeLoop* loops_ = nullptr;
};

// A tolerance of 0.0 demands equal coordinates; the tests use it where a point should be copied
// rather than computed.
void expect_near(const Point3& actual, const Point3& expected, double tol, const std::string& what = "") {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
  EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

std::vector<Point3> starts_of(const EdgeLoop* loop) {
  std::vector<Point3> out;
  for (const BoundarySegment* s = loop->first; s; s = s->next) out.push_back(s->start);
  return out;
}

// ---- Segment and loop lists --------------------------------------------------------------

TEST_F(EdgeLoopTest, SegmentListOperations) {
  // Not on loops_, so the tear down does not reach it; the test frees it at the end.
  EdgeLoop* loop = new_edge_loop();
  EXPECT_EQ(loop->kind, kLoopOpen);
  EXPECT_EQ(loop_segment_count(loop), 0);
  EXPECT_EQ(loop_last_segment(loop), nullptr);
  BoundarySegment* s1 = line({1, 0, 0}, {2, 0, 0});
  BoundarySegment* s2 = line({2, 0, 0}, {3, 0, 0});
  BoundarySegment* s3 = line({3, 0, 0}, {4, 0, 0});
  BoundarySegment* s0 = line({0, 0, 0}, {1, 0, 0});
  loop_append_segment(loop, s1);
  loop_append_segment(loop, s2);
  loop_append_segment(loop, s3);
  loop_push_segment(loop, s0);
  ASSERT_EQ(loop_segment_count(loop), 4);
  EXPECT_EQ(loop->first, s0);
  EXPECT_EQ(loop_last_segment(loop), s3);

  // A run of appends through the end link keeps the order, and a plain append after the run
  // still lands at the end.
  {
    EdgeLoop* run = new_edge_loop();
    BoundarySegment* pieces[] = {line({0, 5, 0}, {1, 5, 0}), line({1, 5, 0}, {2, 5, 0}), line({2, 5, 0}, {3, 5, 0})};
    // The end link is the address of the null pointer that ends the list, at first the loop's own
    // first pointer. Each append through it returns the next end link, so a run of appends need
    // not walk the list again.
    BoundarySegment** end = loop_end_link(run);
    for (BoundarySegment* p : pieces) end = loop_append_at(end, p);
    EXPECT_EQ(*end, nullptr);
    BoundarySegment* after = line({3, 5, 0}, {4, 5, 0});
    loop_append_segment(run, after);
    ASSERT_EQ(loop_segment_count(run), 4);
    EXPECT_EQ(run->first, pieces[0]);
    EXPECT_EQ(pieces[0]->next, pieces[1]);
    EXPECT_EQ(pieces[1]->next, pieces[2]);
    EXPECT_EQ(pieces[2]->next, after);
    EXPECT_EQ(loop_end_link(run), &after->next);
    free_edge_loop(&run);
  }

  BoundarySegment* detached = nullptr;
  // Returns the new last segment and hands the removed one to the caller, who then has to free it.
  EXPECT_EQ(loop_detach_last_segment(loop, &detached), s2);
  EXPECT_EQ(detached, s3);
  EXPECT_EQ(s2->next, nullptr);
  free_boundary_segment(detached);
  // Returns the segment that followed the removed one, so a caller can carry on from there.
  EXPECT_EQ(loop_remove_segment(loop, s1), s2);
  EXPECT_EQ(s0->next, s2);
  EXPECT_EQ(loop_detach_last_segment(loop, nullptr), s0);  // the last one is freed
  EXPECT_EQ(loop_segment_count(loop), 1);

  // A segment of another loop is not removed from this one.
  EdgeLoop* other = new_edge_loop();
  BoundarySegment* foreign = line({9, 9, 0}, {8, 8, 0});
  loop_append_segment(other, foreign);
  EXPECT_EQ(loop_remove_segment(loop, foreign), nullptr);
  // Expected reports are counted per step and not as a running total, which is why 1 is expected
  // again further down.
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(loop_segment_count(other), 1);

  // Moving appends after the target's own segments and takes the kind along.
  other->kind = kLoopClosed;
  loop_move_segments(other, loop);
  EXPECT_EQ(loop_segment_count(loop), 2);
  EXPECT_EQ(loop_last_segment(loop), foreign);
  EXPECT_EQ(loop->kind, kLoopClosed);
  // The source loop is emptied but still allocated, so it is freed separately below.
  EXPECT_EQ(other->first, nullptr);

  // Dropping segments is for loops being built only.
  loop_drop_first_segments(loop, 1);
  // The loop is closed at this point, so the drop is refused with a report and both segments stay.
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(loop_segment_count(loop), 2);
  loop->kind = kLoopOpen;
  // Asking for more than the two segments present just empties the loop; the single report
  // expected below belongs to the detach that follows.
  loop_drop_first_segments(loop, 5);
  EXPECT_EQ(loop_segment_count(loop), 0);

  // On an empty loop the out pointer is set to null. Before this call it still held the address of
  // the segment freed earlier.
  EXPECT_EQ(loop_detach_last_segment(loop, &detached), nullptr);
  EXPECT_EQ(detached, nullptr);
  expectReports(ReportKind::Assertion, 1);
  // Takes the address of the pointer and sets it to null, so the caller is not left with the freed
  // loop.
  free_edge_loop(&loop);
  free_edge_loop(&other);
  EXPECT_EQ(loop, nullptr);
}

TEST_F(EdgeLoopTest, LoopListOperations) {
  EdgeLoop* a = loop_list_push_new(&loops_);
  EdgeLoop* b = new_edge_loop();
  loop_list_push(&loops_, b);
  EXPECT_EQ(loops_, b);
  EXPECT_EQ(b->next, a);
  a->first = line({0, 0, 0}, {1, 0, 0});
  a->first->created = fake_id(7);
  EXPECT_EQ(loop_list_has_created_entity(loops_, fake_id(7)), 1);
  EXPECT_EQ(loop_list_has_created_entity(loops_, fake_id(8)), 0);
  EXPECT_EQ(loop_list_has_created_entity(loops_, kNullId), 0);
  EdgeLoop* popped = loop_list_pop(&loops_);
  EXPECT_EQ(popped, b);
  // Popping cuts the link to the rest of the list, so freeing the popped loop leaves the others
  // alone.
  EXPECT_EQ(popped->next, nullptr);
  EXPECT_EQ(loops_, a);
  free_edge_loop(&popped);
  EdgeLoop* empty = nullptr;
  EXPECT_EQ(loop_list_pop(&empty), nullptr);

  // A null id gets no node in the queue.
  EXPECT_EQ(queue_entity_redraw(kNullId), nullptr);
  RedrawNode* n1 = queue_entity_redraw(fake_id(3));
  EXPECT_EQ(queue_entity_redraw(fake_id(4))->entity, fake_id(4));
  // Queuing an entity twice gives back its existing node, so it is redrawn once however many
  // segments covered it.
  EXPECT_EQ(queue_entity_redraw(fake_id(3)), n1);
  flush_redraw_queue(1);  // a set flag leaves the queue alone
  EXPECT_EQ(g_calls.size(), 0u);
  flush_redraw_queue(0);
  // Two redraws for three requests, in the order in which the entities were first queued.
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].op, "redraw");
  EXPECT_EQ(g_calls[0].id, 3);
  EXPECT_EQ(g_calls[1].id, 4);
  EXPECT_EQ(g_redraw_queue, nullptr);
}

// ---- Closing ------------------------------------------------------------------------------

TEST_F(EdgeLoopTest, ClosingJoinsEachSegmentToTheNext) {
  EdgeLoop* loop = loop_list_push_new(&loops_);
  // Starts are kept and ends are moved: the first end goes from 0.9 to 1 to meet the next start,
  // and the last end goes from (0, 0.5) to (0, 0), the start of the first segment.
  loop_append_segment(loop, line({0, 0, 0}, {0.9, 0, 0}));
  loop_append_segment(loop, line({1, 0, 0}, {1, 1.2, 0}));
  loop_append_segment(loop, line({1, 1, 0}, {0.1, 0.9, 0}));
  BoundarySegment* last = line({0, 1, 0}, {0, 0.5, 0});
  last->kind = kSegmentLine;
  // The created id and the two attached nodes are leftovers that closing has to drop from the
  // segment.
  last->created = fake_id(9);
  list_push_front(&last->attached, sizeof(ListNode));
  list_push_front(&last->attached, sizeof(ListNode));
  loop_append_segment(loop, last);
  close_edge_loop(loop);
  EXPECT_EQ(loop->kind, kLoopClosed);
  ASSERT_EQ(loop_segment_count(loop), 4);
  const Point3 corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  int i = 0;
  for (const BoundarySegment* s = loop->first; s; s = s->next, ++i) {
    expect_near(s->start, corners[i], 0.0);
    // The modulo wraps the last corner to the first, which checks that the loop really comes back
    // to its start.
    expect_near(s->end, corners[(i + 1) % 4], 0.0);
  }
  EXPECT_EQ(last->attached, nullptr);
  EXPECT_TRUE(last->created.isNull());
}

TEST_F(EdgeLoopTest, ClosingRemovesSegmentsThatShrinkToAPoint) {
  EdgeLoop* loop = loop_list_push_new(&loops_);
  loop_append_segment(loop, line({0, 0, 0}, {2, 0, 0}));
  // The next two start at the same point, so the first of them shrinks to that point.
  loop_append_segment(loop, line({2, 0, 0}, {2.5, 0.5, 0}));
  loop_append_segment(loop, line({2, 0, 0}, {2, 2, 0}));
  loop_append_segment(loop, line({2, 2, 0}, {0, 0, 0}));
  close_edge_loop(loop);
  const std::vector<Point3> starts = starts_of(loop);
  // Of four segments, the one to (2.5, 0.5) has its end pulled back to (2, 0), its own start, and
  // is removed. The second segment left must therefore end at (2, 2).
  ASSERT_EQ(starts.size(), 3u);
  expect_near(starts[1], {2, 0, 0}, 0.0);
  expect_near(loop->first->next->end, {2, 2, 0}, 0.0);

  // A loop of one segment closes onto itself and is left empty.
  EdgeLoop* single = loop_list_push_new(&loops_);
  loop_append_segment(single, line({0, 0, 0}, {5, 0, 0}));
  close_edge_loop(single);
  // The only segment is its own successor, so its end moves to its start and it vanishes as well;
  // the loop still counts as closed.
  EXPECT_EQ(single->first, nullptr);
  EXPECT_EQ(single->kind, kLoopClosed);

  EdgeLoop* wrong = loop_list_push_new(&loops_);
  // Closing accepts loops that are still open. This kind is refused with a report, and neither the
  // kind nor the segment changes.
  wrong->kind = kLoopEmpty;
  loop_append_segment(wrong, line({0, 0, 0}, {5, 0, 0}));
  close_edge_loop(wrong);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(wrong->kind, kLoopEmpty);
  expect_near(wrong->first->end, {5, 0, 0}, 0.0);
}

TEST_F(EdgeLoopTest, ClosingRecomputesArcs) {
  EdgeLoop* loop = loop_list_push_new(&loops_);
  // The upper half of the unit circle counter-clockwise, then the lower half; the ends are off
  // a little and the second is still unchecked.
  loop_append_segment(loop, arc({1, 0, 0}, {-0.99, 0, 0}, {0, 0, 0}, 1.0, kPiValue));
  BoundarySegment* lower = arc({-1, 0, 0}, {0.98, 0.01, 0}, {0, 0, 0}, 1.0, kPiValue);
  // Closing has to turn the unchecked kind into a plain arc, as the loop over the segments below
  // expects.
  lower->kind = kSegmentArcUnchecked;
  loop_append_segment(loop, lower);
  // A clockwise quarter about (5, 1) from (6, 1) down to (5, 0).
  EdgeLoop* cw = loop_list_push_new(&loops_);
  // The end moves from (5, 0.1) to (5, 0), after which centre, radius and sweep have to agree with
  // it again. The sweep must stay negative, or the arc would become the long way round.
  loop_append_segment(cw, arc({6, 1, 0}, {5, 0.1, 0}, {5, 1, 0}, 1.0, -kPiValue / 2));
  loop_append_segment(cw, line({5, 0, 0}, {6, 1, 0}));
  // An arc of a huge radius is a line.
  EdgeLoop* flat = loop_list_push_new(&loops_);
  // With a chord of 2 and a radius of 1e12 the arc bulges by about 2 * 2 / (8 * 1e12) = 5e-13, so
  // closing makes it a line and sets its sweep to zero.
  loop_append_segment(flat, arc({0, 0, 0}, {2, 0, 0}, {1, 1e12, 0}, 1e12, 1e-12));
  loop_append_segment(flat, line({2, 0, 0}, {1, 1, 0}));
  loop_append_segment(flat, line({1, 1, 0}, {0, 0, 0}));

  close_edge_loop(loop);
  close_edge_loop(cw);
  close_edge_loop(flat);

  // Once the ends are moved to (-1, 0) and (1, 0), both arcs are exact halves of the unit circle.
  for (const BoundarySegment* s = loop->first; s; s = s->next) {
    EXPECT_EQ(s->kind, kSegmentArc);
    EXPECT_NEAR(s->sweep, kPiValue, 1e-12);
    expect_near(s->centre, {0, 0, 0}, 1e-12);
    EXPECT_NEAR(s->radius, 1.0, 1e-12);
  }
  const BoundarySegment* quarter = cw->first;
  EXPECT_NEAR(quarter->sweep, -kPiValue / 2, 1e-12);
  expect_near(quarter->centre, {5, 1, 0}, 1e-12);
  EXPECT_NEAR(quarter->radius, 1.0, 1e-12);
  EXPECT_EQ(flat->first->kind, kSegmentLine);
  EXPECT_EQ(flat->first->sweep, 0.0);
}

// ---- Showing loops ------------------------------------------------------------------------

TEST_F(EdgeLoopTest, ShowingAndHidingTracedSegments) {
  BoundarySegment* l = line({0, 0, 0}, {2, 0, 0}, 1);
  l->property = 5;
  // Both arcs name source 2, so hiding them queues that entity twice.
  BoundarySegment* a = arc({2, 0, 0}, {0, 0, 0}, {1, 0, 0}, 1.0, kPiValue, 2);
  BoundarySegment* cw = arc({0, 0, 0}, {2, 0, 0}, {1, 0, 0}, 1.0, -kPiValue, 2);
  EdgeLoop* loop = closed_loop({l, a, cw});

  // The first argument selects showing (1) or hiding (0). Showing also makes this list the active
  // one, and just one list can be active at a time.
  make_all_loop_entities(1, loops_);
  EXPECT_EQ(g_active_loop_list, loops_);
  EXPECT_TRUE(loop->flags & kLoopEntitiesShown);
  ASSERT_EQ(g_lines.size(), 1u);
  expect_near(g_lines[0].start, {0, 0, 0}, 0.0);
  expect_near(g_lines[0].end, {2, 0, 0}, 0.0);
  EXPECT_EQ(g_lines[0].property, 5);
  ASSERT_EQ(g_arcs.size(), 2u);
  // Counter-clockwise from the start; a clockwise arc has its angles exchanged.
  EXPECT_NEAR(g_arcs[0].start_angle, 0.0, 1e-15);
  EXPECT_NEAR(g_arcs[0].end_angle, kPiValue, 1e-15);
  // The clockwise arc runs from (0, 0) at angle pi over the top to (2, 0) at angle 0. Drawn
  // counter-clockwise, the same curve goes from 0 to pi, so the angles swap and the normal stays
  // +Z.
  EXPECT_NEAR(g_arcs[1].start_angle, 0.0, 1e-15);
  EXPECT_NEAR(g_arcs[1].end_angle, kPiValue, 1e-15);
  expect_near(g_arcs[1].normal, {0, 0, 1}, 0.0);
  EXPECT_EQ(id_number(l->created), 100);
  EXPECT_EQ(id_number(cw->created), 102);
  for (int id = 100; id <= 102; ++id) EXPECT_EQ(count_calls("highlight", id), 1) << id;

  // Showing again while a list is active is refused.
  make_all_loop_entities(1, loops_);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_lines.size(), 1u);

  g_calls.clear();
  // Hiding erases the made entities and also flushes the redraw queue, so the source entities they
  // covered are redrawn without a separate call.
  make_all_loop_entities(0, loops_);
  EXPECT_EQ(g_active_loop_list, nullptr);
  EXPECT_FALSE(loop->flags & kLoopEntitiesShown);
  for (int id = 100; id <= 102; ++id) EXPECT_EQ(count_calls("erase", id), 1) << id;
  EXPECT_EQ(count_calls("redraw", 1), 1);
  EXPECT_EQ(count_calls("redraw", 2), 1);  // queued twice, redrawn once
  EXPECT_EQ(count_calls("delete"), 0);     // hidden, not deleted
  // The segment keeps its id after hiding; that is how the next showing can reuse the entity.
  EXPECT_EQ(id_number(l->created), 100);

  // Showing once more highlights the entities already made.
  g_calls.clear();
  make_all_loop_entities(1, loops_);
  EXPECT_EQ(count_calls("make"), 0);
  EXPECT_EQ(count_calls("highlight"), 3);
  make_all_loop_entities(0, loops_);

  // Removing a list that is not the active one is refused.
  make_all_loop_entities(0, loops_);
  // The hide just before already cleared the active list, so this second one no longer matches it.
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(EdgeLoopTest, PiecesOfAnExistingEntityAreShownAndRedrawnOnce) {
  closed_loop({piece({0, 0, 0}, {1, 0, 0}, 50, 50), piece({1, 0, 0}, {2, 0, 0}, 50, 50),
               piece({2, 0, 0}, {2, 2, 0}, 50, 50), line({2, 2, 0}, {0, 0, 0}, 60),
               piece({0, 0, 0}, {0, -1, 0}, 50, 50)});
  // Highlighting compares a segment with the one before it, so entity 50 is highlighted again when
  // the line traced from 60 comes in between.
  make_all_loop_entities(1, loops_);
  EXPECT_EQ(g_lines.size(), 1u);  // pieces are shown by their entity, never made
  // Once for the run of three, once more after the traced line breaks the run.
  EXPECT_EQ(count_calls("highlight", 50), 2);
  g_calls.clear();
  make_all_loop_entities(0, loops_);
  // Erasing goes by runs just like highlighting, while the redraw queue holds entity 50 once. That
  // gives two erases but one redraw.
  EXPECT_EQ(count_calls("erase", 50), 2);
  EXPECT_EQ(count_calls("erase", 100), 1);
  EXPECT_EQ(count_calls("redraw", 50), 1);
  EXPECT_EQ(count_calls("redraw", 60), 1);
}

TEST_F(EdgeLoopTest, EntitiesFollowTheUserFrame) {
  // A user frame turned a quarter about X: user Z is world -Y.
  g_current_coordsys->origin = {10, 20, 30};
  g_current_coordsys->x_axis = {1, 0, 0};
  g_current_coordsys->y_axis = {0, 0, 1};
  // The matrices are derived from the origin and axes, so they have to be updated after those are
  // changed.
  update_coordinate_system_matrices();
  BoundarySegment* l = line({1, 2, 0}, {3, 4, 0});
  BoundarySegment* a = arc({2, 1, 0}, {0, 1, 0}, {1, 1, 0}, 1.0, kPiValue);
  closed_loop({l, a});
  make_all_loop_entities(1, loops_);
  ASSERT_EQ(g_lines.size(), 1u);
  // User (x, y, z) is world origin + x X + y Y + z (X x Y).
  expect_near(g_lines[0].start, {11, 20, 32}, 1e-12);
  // User (3, 4, 0) gives (10 + 3, 20, 30 + 4) = (13, 20, 34): user Y adds to world Z.
  expect_near(g_lines[0].end, {13, 20, 34}, 1e-12);
  ASSERT_EQ(g_arcs.size(), 1u);
  const MadeArc& made = g_arcs[0];
  // The normal is the user Z axis in world terms: (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
  expect_near(made.normal, {0, -1, 0}, 1e-15);
  // An arc's centre is passed in the frame that belongs to its normal, not in world coordinates.
  // The expected centre, user (1, 1, 0) or world (11, 20, 31), is taken through the same matrix
  // before comparing.
  TransformMatrix to_entity;
  world_to_normal_frame_matrix(to_entity, made.normal);
  Point3 centre;
  transform_point(centre, Point3{11, 20, 31}, to_entity, 1);
  expect_near(made.centre, centre, 1e-12);
  EXPECT_EQ(made.radius, 1.0);
  // The arc's end points in the entity frame are at its two angles.
  Point3 start;
  // World (12, 20, 31) is the arc's start, user (2, 1, 0). The radius is 1, so cosine and sine of
  // the start angle are directly its offsets from the centre.
  transform_point(start, Point3{12, 20, 31}, to_entity, 1);
  EXPECT_NEAR(made.centre.x + std::cos(made.start_angle), start.x, 1e-12);
  EXPECT_NEAR(made.centre.y + std::sin(made.start_angle), start.y, 1e-12);
  // The end angle may be numerically below the start angle. From 3 pi / 2 to pi / 2 the difference
  // is -pi, and adding a full turn before the remainder gives pi.
  EXPECT_NEAR(std::fmod(made.end_angle - made.start_angle + 2 * kPiValue, 2 * kPiValue), kPiValue, 1e-12);
  make_all_loop_entities(0, loops_);
}

TEST_F(EdgeLoopTest, NothingIsMadeWhileSuppressedOrOpen) {
  EdgeLoop* loop = closed_loop({line({0, 0, 0}, {1, 0, 0}, 1), line({1, 0, 0}, {0, 0, 0}, 1)});
  g_loop_entities_suppressed = 1;
  EXPECT_EQ(make_loop_entities(1, loop), 0);
  EXPECT_TRUE(g_calls.empty());
  g_loop_entities_suppressed = 0;
  loop->kind = kLoopOpen;
  EXPECT_EQ(make_loop_entities(1, loop), 0);
  // One report for the two refused calls: showing an open loop is an error, while suppression is a
  // normal state and stays silent.
  expectReports(ReportKind::Assertion, 1);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(make_loop_entities(1, nullptr), 0);
  // Without services the loops still work, they only show nothing.
  loop->kind = kLoopClosed;
  set_loop_entity_services(nullptr);
  // Without services the call still returns 1, but no entity is made and the created ids stay
  // null.
  EXPECT_EQ(make_loop_entities(1, loop), 1);
  EXPECT_TRUE(loop->first->created.isNull());
  EXPECT_EQ(make_loop_entities(0, loop), 1);
  flush_redraw_queue(0);
  EXPECT_TRUE(g_calls.empty());
}

// ---- Clearing, freeing and redrawing ------------------------------------------------------

TEST_F(EdgeLoopTest, ClearingDeletesTheLoopsEntities) {
  EdgeLoop* loop = closed_loop({line({0, 0, 0}, {1, 0, 0}, 1), line({1, 0, 0}, {0, 0, 0}, 2)});
  // Besides its segments' entities a loop can hold one entity of its own, which clearing has to
  // delete and forget too.
  loop->loop_entity = fake_id(77);
  make_loop_entities(1, loop);
  g_calls.clear();
  EXPECT_EQ(clear_edge_loop(loop), 1);
  EXPECT_EQ(count_calls("delete", 77), 1);
  EXPECT_EQ(count_calls("erase", 100), 1);  // hidden first
  EXPECT_EQ(count_calls("delete", 100), 1);
  EXPECT_EQ(count_calls("delete", 101), 1);
  EXPECT_EQ(loop->first, nullptr);
  EXPECT_TRUE(loop->loop_entity.isNull());
  // Clearing one loop only queues the redraws of what it covered; they are carried out by this
  // flush.
  flush_redraw_queue(0);
  EXPECT_EQ(count_calls("redraw", 1), 1);
  EXPECT_EQ(count_calls("redraw", 2), 1);

  // While suppressed, the made entities stay in the drawing.
  EdgeLoop* kept = closed_loop({line({0, 0, 0}, {1, 0, 0}, 1), line({1, 0, 0}, {0, 0, 0}, 1)});
  make_loop_entities(1, kept);
  g_calls.clear();
  g_loop_entities_suppressed = 1;
  // Returns 0 while suppressed, where the cleared loop above returned 1.
  EXPECT_EQ(clear_edge_loop(kept), 0);
  EXPECT_EQ(count_calls("delete"), 0);
  // Put back to zero before the tear down frees the loops.
  g_loop_entities_suppressed = 0;
}

// Freeing one shown loop redraws what it covered, and the other shown loops traced from the same
// entity are highlighted again, except those excluded from re-creation.
TEST_F(EdgeLoopTest, FreeingALoopHighlightsTheOthersAgain) {
  constexpr std::uint16_t kDoomed = 0x8;
  EdgeLoop* keep_excluded = closed_loop({line({0, 5, 0}, {1, 5, 0}, 1), line({1, 5, 0}, {0, 5, 0}, 2)});
  EdgeLoop* keep = closed_loop({line({0, 3, 0}, {1, 3, 0}, 1), line({1, 3, 0}, {0, 3, 0}, 2)});
  EdgeLoop* doomed = closed_loop({line({0, 0, 0}, {1, 0, 0}, 1), line({1, 0, 0}, {0, 0, 0}, 3)});
  make_all_loop_entities(1, loops_);  // the list: doomed, keep, keep_excluded
  ASSERT_EQ(g_active_loop_list, doomed);
  // Set after the showing, so this loop has visible entities and is passed over only when
  // highlights are renewed.
  keep_excluded->flags |= kLoopNoRecreate;
  doomed->flags |= kDoomed;
  // Read from the loops rather than written as numbers, so the test does not depend on the order
  // in which the list was shown.
  const int keep_traced_from_1 = id_number(keep->first->created);
  const int excluded_traced_from_1 = id_number(keep_excluded->first->created);
  g_calls.clear();

  free_loops_with_flags(&loops_, kDoomed);
  EXPECT_EQ(loops_, keep);
  EXPECT_EQ(g_active_loop_list, keep);  // never left naming the freed loop
  EXPECT_EQ(count_calls("delete"), 2);
  EXPECT_EQ(count_calls("redraw", 1), 1);
  EXPECT_EQ(count_calls("redraw", 3), 1);
  EXPECT_EQ(count_calls("highlight", keep_traced_from_1), 1);
  EXPECT_EQ(count_calls("highlight", excluded_traced_from_1), 0);
  // Freeing the doomed loop redraws 1 and 3. The second segment of keep is traced from 2, which is
  // not redrawn, so its highlight is not renewed.
  EXPECT_EQ(count_calls("highlight"), 1);

  // Freeing the whole active list leaves no active list behind.
  g_calls.clear();
  free_loop_list(&loops_);
  EXPECT_EQ(loops_, nullptr);
  EXPECT_EQ(g_active_loop_list, nullptr);
  EXPECT_EQ(count_calls("delete"), 4);
  // Entity 1 is a source of both remaining loops. The queue would merge the two requests, so two
  // redraws show that it was flushed in between.
  EXPECT_EQ(count_calls("redraw", 1), 2);  // flushed after each loop
  EXPECT_EQ(g_redraw_queue, nullptr);
}

TEST_F(EdgeLoopTest, FreeingALoopInsideTheActiveListUnlinksIt) {
  EdgeLoop* c = closed_loop({line({0, 0, 0}, {1, 0, 0}, 1), line({1, 0, 0}, {0, 0, 0}, 1)});
  EdgeLoop* b = closed_loop({line({0, 0, 0}, {1, 0, 0}, 1), line({1, 0, 0}, {0, 0, 0}, 1)});
  EdgeLoop* a = closed_loop({line({0, 0, 0}, {1, 0, 0}, 1), line({1, 0, 0}, {0, 0, 0}, 1)});
  make_all_loop_entities(1, loops_);
  // A copy of the pointer, since freeing sets the passed variable to null and b is not the link
  // that holds the loop in the list.
  EdgeLoop* middle = b;
  free_edge_loop(&middle);
  EXPECT_EQ(middle, nullptr);
  EXPECT_EQ(a->next, c);
  // Showing three loops of two segments made 6 highlights. Freeing the middle one queues entity 1,
  // and its redraw highlights the 4 segments of the two loops left.
  flush_redraw_queue(0);  // walks the active list, which must not reach the freed loop
  // Both remaining loops have two segments traced from entity 1.
  EXPECT_EQ(count_calls("highlight"), 6 + 4);
  make_all_loop_entities(0, loops_);
}

// ---- Callback lists -----------------------------------------------------------------------

struct Recorder;
using Action = void (*)(Recorder& r, int who);

// What the callbacks share: the list they run from, the order in which they ran, and an optional
// action that each callback performs.
struct Recorder {
  CallbackList* list = nullptr;
  std::vector<int> calls;
  Action action = nullptr;
  // Lets an action with a nested dispatch act a single time.
  int acted = 0;
  // Starts at -1, so a real answer of 0 can be told from "never asked".
  int in_dispatch_seen = -1;
};

// User data of one pair. The tests register the same function throughout, so pairs differ only by
// the address of their tag.
struct Tag {
  Recorder* recorder;
  int who;
};

void record(void* data) {
  auto* tag = static_cast<Tag*>(data);
  // Logged before the action runs, so with nested dispatches the numbers show the order in which
  // callbacks were entered.
  tag->recorder->calls.push_back(tag->who);
  if (tag->recorder->action) tag->recorder->action(*tag->recorder, tag->who);
}

class CallbackListTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    r_.list = callback_list_create();
    for (int i = 0; i < 5; ++i) tags_[i] = Tag{&r_, i};
  }
  void TearDown() override {
    // Skipped when a test set the pointer to null because the dispatch had already freed the list.
    if (r_.list) callback_list_release(r_.list);
    TraceryTest::TearDown();
  }
  void addAll(int n) {
    // A failing ASSERT returns from this helper only; the calling test goes on.
    for (int i = 0; i < n; ++i) ASSERT_EQ(callback_list_add(r_.list, record, &tags_[i]), 0);
  }

  Recorder r_;
  Tag tags_[5];
};

TEST_F(CallbackListTest, AddFindRemove) {
  addAll(3);
  // The same function and data cannot be added twice: -1 comes back and the count stays at 3.
  EXPECT_EQ(callback_list_add(r_.list, record, &tags_[1]), -1);
  EXPECT_EQ(r_.list->count, 3);
  EXPECT_EQ(callback_list_find(r_.list, record, &tags_[2]), 2);
  EXPECT_EQ(callback_list_find(r_.list, record, &tags_[4]), -1);
  EXPECT_EQ(callback_list_remove(r_.list, record, &tags_[4]), -1);
  EXPECT_EQ(callback_list_remove(r_.list, record, &tags_[0]), 0);
  // Removing index 0 moves the later pairs down, so the pair of tag 2 goes from index 2 to 1 and
  // the order is kept.
  EXPECT_EQ(callback_list_find(r_.list, record, &tags_[2]), 1);
  callback_list_dispatch(r_.list);
  EXPECT_EQ(r_.calls, (std::vector<int>{1, 2}));
  EXPECT_EQ(callback_list_in_dispatch(r_.list), 0);
  EXPECT_EQ(r_.list->position, 0);
  // Emptied, the list keeps its array and takes pairs again.
  callback_list_remove(r_.list, record, &tags_[1]);
  callback_list_remove(r_.list, record, &tags_[2]);
  EXPECT_EQ(r_.list->count, 0);
  ASSERT_NE(r_.list->pairs, nullptr);
  EXPECT_EQ(callback_list_add(r_.list, record, &tags_[3]), 0);
  r_.calls.clear();
  callback_list_dispatch(r_.list);
  EXPECT_EQ(r_.calls, (std::vector<int>{3}));
}

// Four pairs 0 to 3 are dispatched; each case's action runs inside the callbacks.
TEST_F(CallbackListTest, ChangesDuringADispatch) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and reach the list
    // through the recorder.
    Action action;
    std::vector<int> calls;
  };
  const Case cases[] = {
      {"removes itself: the next one still runs",
       [](Recorder& r, int who) {
         // Pair 2 slides into index 1. If the dispatch went straight on to index 2 it would call 3
         // and skip 2, so the position has to step back.
         if (who == 1) callback_list_remove(r.list, record, static_cast<Tag*>(r.list->pairs[1].user_data));
       },
       {0, 1, 2, 3}},
      {"removes the one before it",
       [](Recorder& r, int who) {
         // Pairs 1 to 3 all move down by one, so the position has to move with them or pair 2
         // would be missed.
         if (who == 1) callback_list_remove(r.list, record, static_cast<Tag*>(r.list->pairs[0].user_data));
       },
       {0, 1, 2, 3}},
      {"removes a later one: it is not called",
       [](Recorder& r, int who) {
         if (who == 1) callback_list_remove(r.list, record, static_cast<Tag*>(r.list->pairs[2].user_data));
       },
       {0, 1, 3}},
      {"adds one: it is called in the same dispatch",
       [](Recorder& r, int who) {
         // Static because the list keeps the tag's address, and the second dispatch below calls it
         // after this lambda has returned.
         static Tag extra;
         extra = Tag{&r, 4};
         if (who == 1) callback_list_add(r.list, record, &extra);
       },
       {0, 1, 2, 3, 4}},
      {"dispatches again: the rest runs once",
       [](Recorder& r, int who) {
         // The nested dispatch carries on at the shared position and calls 2 and 3; the outer one
         // then finds nothing left.
         if (who == 1 && r.acted++ == 0) callback_list_dispatch(r.list);
       },
       {0, 1, 2, 3}},
      {"the first removes itself and dispatches again: the rest runs once",
       [](Recorder& r, int who) {
         if (who != 0 || r.acted++ > 0) return;
         // Pair 1 is at index 0 after the removal, and the nested dispatch has to start there
         // rather than at index 1.
         callback_list_remove(r.list, record, static_cast<Tag*>(r.list->pairs[0].user_data));
         callback_list_dispatch(r.list);
       },
       {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    // Released before the recorder is overwritten, which would lose the only pointer to the
    // previous case's list.
    if (r_.list) callback_list_release(r_.list);
    // Assigned in place, so the recorder address held by the tags stays valid.
    r_ = Recorder{};
    r_.list = callback_list_create();
    addAll(4);
    r_.action = c.action;
    callback_list_dispatch(r_.list);
    EXPECT_EQ(r_.calls, c.calls) << c.name;
    EXPECT_EQ(r_.list->position, 0) << c.name;
    // The depth counts running dispatches, so it has to be back at zero even after a nested one.
    EXPECT_EQ(r_.list->depth, 0) << c.name;
    // The list is idle and whole afterwards: a second dispatch calls what is left, in order.
    r_.action = nullptr;
    r_.calls.clear();
    callback_list_dispatch(r_.list);
    EXPECT_EQ(static_cast<int>(r_.calls.size()), r_.list->count) << c.name;
  }
}

TEST_F(CallbackListTest, ReleaseDuringADispatchFreesAtTheEnd) {
  addAll(4);
  r_.action = [](Recorder& r, int who) {
    if (who != 1) return;
    EXPECT_EQ(callback_list_in_dispatch(r.list), 1);
    callback_list_release(r.list);
    // The list can still be read after its release because the running dispatch delays the
    // freeing, yet it already reports that it is not dispatching.
    r.in_dispatch_seen = callback_list_in_dispatch(r.list);
  };
  callback_list_dispatch(r_.list);
  // Once released, the list calls no further callback, so 2 and 3 never run.
  EXPECT_EQ(r_.calls, (std::vector<int>{0, 1}));
  EXPECT_EQ(r_.in_dispatch_seen, 0);
  r_.list = nullptr;  // freed by the dispatch; the leak checker sees it if not
}

TEST_F(CallbackListTest, ReleaseInANestedDispatchWaitsForTheOutermost) {
  addAll(3);
  r_.action = [](Recorder& r, int who) {
    // Callback 0 starts the inner dispatch, which calls 1, which releases the list. The inner
    // dispatch must not free it, since the outer one still reads it on return.
    if (who == 0) callback_list_dispatch(r.list);
    if (who == 1) callback_list_release(r.list);
  };
  callback_list_dispatch(r_.list);
  EXPECT_EQ(r_.calls, (std::vector<int>{0, 1}));
  r_.list = nullptr;
}

TEST_F(CallbackListTest, InvalidListsAreReported) {
  EXPECT_EQ(callback_list_add(nullptr, record, nullptr), -1);
  callback_list_dispatch(nullptr);
  EXPECT_EQ(callback_list_find(nullptr, record, nullptr), -1);
  expectReports(ReportKind::Assertion, 3);
  // A zeroed list on the stack that claims three pairs but has no array. Each call must report and
  // refuse it; release in particular must not free it.
  CallbackList stale{};
  stale.count = 3;
  callback_list_dispatch(&stale);
  callback_list_release(&stale);
  EXPECT_EQ(callback_list_remove(&stale, record, nullptr), -1);
  expectReports(ReportKind::Assertion, 3);
  // A position beyond the count is reported and no pair past the end is called.
  addAll(2);
  r_.list->position = 5;
  callback_list_dispatch(r_.list);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_TRUE(r_.calls.empty());
  // The bad position is also set back to 0, so the next dispatch would start at the first pair.
  EXPECT_EQ(r_.list->position, 0);
}

}  // namespace
}  // namespace tracery
