// The multi-line: its vertex records and parameters, the path's vertices, transforms and
// filing, its drawing and explode with caps, joints and breaks, and the cut, weld, trim and
// vertex edits.
#include "entities/multi_line_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "api/multi_line_style_facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "model/database/multi_line_style.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_module.h"
#include "serialization/memory_serializer.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

constexpr double kPi = 3.141592653589793;

// There is no argument for z: the points must lie in the plane z = 0, to the same tolerance as x
// and y.
void expect_point(const Point3d& p, double x, double y, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, 0.0, 1e-9) << what;
}

// Two lists of breaks, equal to within rounding.
::testing::AssertionResult near_list(const std::vector<double>& got, const std::vector<double>& want) {
  // The lengths are compared first, so the loop never reads past the shorter list, and it stops at
  // the first entry that differs. On failure both lists are printed whole, which says more than a
  // single pair of numbers.
  bool same = got.size() == want.size();
  for (size_t k = 0; same && k < got.size(); ++k) same = std::fabs(got[k] - want[k]) < 1e-9;
  if (same) return ::testing::AssertionSuccess();
  auto text = [](const std::vector<double>& v) {
    std::string t = "{";
    for (double d : v) t += " " + std::to_string(d);
    return t + " }";
  };
  return ::testing::AssertionFailure() << text(got) << " is not " << text(want);
}

class Collector : public testing::PairCollector {
 public:
  // Asks the writer for every value, defaults included, so the round trip also covers values that
  // a plain file would leave out.
  int fileEveryValue() const override { return 1; }
};

class MultiLineTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
  }
  // The cached style is closed while the database still exists, so the base class must be torn
  // down last.
  void TearDown() override {
    close_cached_style();
    DatabaseTest::TearDown();
  }
  struct Element {
    double offset;
    int16_t colour;
  };
  // A style in the database with the elements and flags, closed; its id.
  ObjectId style(std::vector<Element> elements, uint16_t flags = 0, const char* name = "TWO") {
    // The style is filled while it is open and closed before its id is returned, so the
    // multi-lines can open it. The flag setters receive the masked bit itself, not 0 or 1.
    auto* s = addedObject<MultiLineStyleFacade>();
    s->reset();
    s->setName(name);
    for (const Element& e : elements) EXPECT_EQ(s->addElementById(nullptr, e.offset, e.colour, kNullId), StatusOk);
    MultiLineStyleImpl* impl = s->styleImpl();
    impl->setShowJoints(flags & kStyleShowJoints);
    impl->setFilled(flags & kStyleFilled);
    impl->setStartLineCap(flags & kStyleStartLineCap);
    impl->setStartOuterArc(flags & kStyleStartOuterArc);
    impl->setStartInnerArcs(flags & kStyleStartInnerArcs);
    impl->setEndLineCap(flags & kStyleEndLineCap);
    impl->setEndOuterArc(flags & kStyleEndOuterArc);
    impl->setEndInnerArcs(flags & kStyleEndInnerArcs);
    const ObjectId id = idOf(s);
    EXPECT_EQ(s->close(), StatusOk);
    return id;
  }
  MultiLineImpl* line(ObjectId style_id, std::vector<Point3d> points) {
    auto* facade = static_cast<MultiLineFacade*>(create_multi_line_facade());
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    MultiLineImpl* m = facade->multiLineImpl();
    // The order matters: a vertex record takes its number of elements from the style and its
    // geometry from the plane, so both must be set before the first vertex. Setting a style later
    // would also clear the closed flag.
    EXPECT_EQ(m->setStyle(style_id), StatusOk);
    m->setNormal(Vector3d(0, 0, 1));
    for (const Point3d& p : points) EXPECT_EQ(m->appendVertex(p), StatusOk);
    return m;
  }
  // The same multi-line appended to model space (it has an id), open for write.
  MultiLineImpl* addedLine(ObjectId style_id, std::vector<Point3d> points) {
    auto* facade = static_cast<MultiLineFacade*>(create_multi_line_facade());
    EXPECT_NE(facade, nullptr);
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db_->blockTable(&table, 0), StatusOk);
    ObjectId space, id;
    static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, &space, 0);
    EXPECT_EQ(table->close(), StatusOk);
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, space, 1, 0), StatusOk);
    // Unlike line(), this does not put the facade in loose_, because model space holds the entity
    // now. The entity is not closed here either, so the caller can go on changing it.
    EXPECT_EQ(block_record_impl_of(record)->appendEntity(&id, facade), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    MultiLineImpl* m = facade->multiLineImpl();
    EXPECT_EQ(m->setStyle(style_id), StatusOk);
    m->setNormal(Vector3d(0, 0, 1));
    for (const Point3d& p : points) EXPECT_EQ(m->appendVertex(p), StatusOk);
    return m;
  }
  ObjectId plain() { return style({{0.5, 1}, {-0.5, 2}}); }
  // Entry 0 of a list is the element's distance from the vertex along the miter. The entries after
  // it are positions along the segment where the element starts and stops in turn: {0.5, 0, 2, 5}
  // is drawn from 0 to 2 and from 5 on to the next vertex.
  static std::vector<double> list(const MultiLineImpl* m, int vertex, int element) {
    return m->vertexRecord(vertex)->lists[static_cast<size_t>(element)];
  }
  // The breaks: the list without its distance.
  static std::vector<double> breaks(const MultiLineImpl* m, int vertex, int element) {
    // Drops entry 0, so the list must have at least its distance; an empty list would make the
    // range invalid.
    const std::vector<double> all = list(m, vertex, element);
    return std::vector<double>(all.begin() + 1, all.end());
  }
  // Collects in a sink what the multi-line's common routine for drawing and exploding produces.
  // The order of the pieces is kept, and several tests depend on it.
  static std::vector<MultiLinePiece> pieces(const MultiLineImpl* m, bool draw = true, int mode = 0) {
    MultiLinePieceSink sink;
    sink.draw = draw;
    sink.mode = mode;
    m->drawOrExplode(&sink);
    return sink.pieces;
  }
  static std::vector<int> markers(const std::vector<MultiLinePiece>& ps) {
    std::vector<int> out;
    for (const MultiLinePiece& p : ps) out.push_back(p.marker);
    return out;
  }
};

// ---- Vertex geometry ----------------------------------------------------------------------

TEST_F(MultiLineTest, VertexRecordsPlaceTheElementsOnTheMiter) {
  const ObjectId id = plain();
  MultiLineImpl* m = line(id, {{0, 0, 0}, {10, 0, 0}});
  // A straight vertex: the distances are the offsets (justification 1, scale 1).
  EXPECT_NEAR(list(m, 0, 0)[0], 0.5, 1e-12);
  EXPECT_NEAR(list(m, 0, 1)[0], -0.5, 1e-12);
  // Two entries mean the distance and one start at 0 with no stop after it: the element is drawn
  // unbroken to the next vertex.
  EXPECT_EQ(list(m, 0, 0).size(), 2u);
  EXPECT_EQ(list(m, 0, 0)[1], 0.0);
  // The elements lie on the left (positive) and right of the path going +x.
  Point3d p;
  ASSERT_EQ(m->vertexRecord(0)->elementPoint(&p, 0, 0), StatusOk);
  expect_point(p, 0, 0.5, "element 0");
  ASSERT_EQ(m->vertexRecord(1)->elementPoint(&p, 1, 0), StatusOk);
  expect_point(p, 10, -0.5, "element 1 at the end");

  struct Case {
    const char* what;
    double miter_angle;
    double expected;  // element 0's distance
  };
  // The distance is the offset divided by the sine of the angle between the miter and the
  // direction: at 45 degrees 0.5 / 0.7071 = 0.7071. Near 0 the sine is held at 0.0001 with its
  // sign, so the distance ends at 5000 or -5000 and no division by zero happens.
  const Case cases[] = {
      {"straight", kPi / 2, 0.5},
      {"miter along the direction: sine 0.0001", 0.0, 0.5 / 0.0001},
      {"miter just below the direction", -1e-6, -0.5 / 0.0001},
      {"45 degrees", kPi / 4, 0.5 / std::sin(kPi / 4)},
  };
  for (const Case& c : cases) {
    MultiLineVertex v(2);
    v.set(m->styleRef(), m->getPlane(), Point3d(), Vector3d(1, 0, 0), c.miter_angle, 0);
    // The tolerance grows with the expected value, 0.005 for the 5000 of the flat miters, since a
    // fixed one would be too strict there.
    EXPECT_NEAR(v.lists[0][0], c.expected, 1e-6 * std::fabs(c.expected)) << c.what;
  }
  // Justification 0 runs the path along element 0; 2 along the last.
  m->setJustification(0);
  // The justification moves the path to another element, which shifts all distances by the same
  // amount: with 0.5 and -0.5, running along element 0 gives 0 and -1.
  MultiLineVertex j0(2);
  j0.set(m->styleRef(), m->getPlane(), Point3d(), Vector3d(1, 0, 0), kPi / 2, 0);
  EXPECT_NEAR(j0.lists[0][0], 0.0, 1e-12);
  EXPECT_NEAR(j0.lists[1][0], -1.0, 1e-12);
}

TEST_F(MultiLineTest, ASetRecordShiftsItsBreaksAlongItsDirectionAndDropsThemWhenItTurns) {
  MultiLineImpl* m = line(plain(), {{0, 0, 0}, {10, 0, 0}});
  struct Case {
    const char* what;
    Point3d to;
    Vector3d dir;
    std::vector<double> breaks;  // element 0 after the set, without the distance
  };
  // Moving the vertex forward brings later points nearer, so the amount is subtracted from the
  // breaks: by 1, {0, 2, 5} becomes {0, 1, 4}, with the first held at 0. By 3, the 2 would be -1
  // and is held at 0 too, and 5 becomes 2. The first start stays 0 when the vertex moves back.
  const Case cases[] = {
      {"same place", {0, 0, 0}, {1, 0, 0}, {0, 2, 5}},
      {"forward by 1", {1, 0, 0}, {1, 0, 0}, {0, 1, 4}},
      {"back by 1", {-1, 0, 0}, {1, 0, 0}, {0, 3, 6}},
      {"forward by 3: a negative break becomes 0 and the empty piece goes", {3, 0, 0}, {1, 0, 0}, {0, 0, 2}},
      {"turned", {0, 0, 0}, {0, 1, 0}, {0}},
  };
  for (const Case& c : cases) {
    // Works on a copy of the record, so each case begins with the same place, direction and
    // breaks.
    MultiLineVertex v = *m->vertexRecord(0);
    v.lists[0] = {0.5, 0, 2, 5};
    // The miter is set square to the direction, as at a straight vertex, which leaves the distance
    // at the plain offset and lets the case test the breaks alone.
    v.set(m->styleRef(), m->getPlane(), c.to, c.dir, c.dir.angleOnPlane(m->getPlane()) + kPi / 2, 0);
    std::vector<double> got(v.lists[0].begin() + 1, v.lists[0].end());
    EXPECT_EQ(got, c.breaks) << c.what;
  }
}

TEST_F(MultiLineTest, PointsOnTheElementsGiveTheirParametersAndExtensionsSignedDistances) {
  MultiLineImpl* m = line(plain(), {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  struct Case {
    const char* what;
    Point3d at;
    Status status;
    int vertex, element;
    double distance;
  };
  // The path turns left at (10, 0), so element 0 runs inside the corner and element 1 outside it,
  // turning at (10.5, -0.5). That is why (10.5, 3) is 3.5 along, not 3. Past the end the last
  // vertex is given with the distance beyond it, and before the start the distance is negative.
  const Case cases[] = {
      {"on element 0 of the first segment", {4, 0.5, 0}, StatusOk, 0, 0, 4.0},
      {"on element 1 of the second segment", {10.5, 3, 0}, StatusOk, 1, 1, 3.5},
      {"beyond the end", {10.5, 12, 0}, StatusOk, 2, 1, 2.0},
      {"before the start", {-2, -0.5, 0}, StatusOk, 0, 1, -2.0},
      {"on no element", {4, 0.2, 0}, StatusInvalidInput, 0, -1, 0.0},
  };
  for (const Case& c : cases) {
    MultiLineParam p;
    ASSERT_EQ(m->paramAtPoint(c.at, &p), c.status) << c.what;
    if (c.status != StatusOk) continue;
    EXPECT_EQ(p.vertex, c.vertex) << c.what;
    EXPECT_EQ(p.element, c.element) << c.what;
    EXPECT_NEAR(p.distance, c.distance, 1e-9) << c.what;
    // The way back must return the same point, also for the two points on the extensions.
    Point3d back;
    ASSERT_EQ(m->pointAtParam(p, &back), StatusOk);
    EXPECT_NEAR(back.distanceTo(c.at), 0.0, 1e-9) << c.what;
  }
  // Converting between elements on a straight segment keeps the distance.
  MultiLineParam on1{0, 1, 0.0};
  // The parameter that receives the result also says which element is wanted, through its second
  // field, so it has to be filled in before the call.
  ASSERT_EQ(m->convertParam({0, 0, 3.0}, &on1), StatusOk);
  EXPECT_NEAR(on1.distance, 3.0, 1e-9);
  // Along element 1 the first segment is 10.5 long: a point 2 up the second segment is 12.5 in.
  double d = 0.0;
  // The distance is measured along the element and not along the path: the outer corner makes the
  // first segment of element 1 10.5 long instead of 10, and 10.5 + 2 = 12.5.
  ASSERT_EQ(m->distAtParam({1, 1, 2.0}, &d), StatusOk);
  EXPECT_NEAR(d, 12.5, 1e-9);
}

TEST_F(MultiLineTest, IndicesOutsideARecordAreRefusedAndChangeNothing) {
  MultiLineImpl* m = line(plain(), {{0, 0, 0}, {10, 0, 0}});
  MultiLineVertex v = *m->vertexRecord(0);
  v.lists[0] = {0.5, 0, 2, 5};
  struct Case {
    int element, entry;
    Status point, remove;
  };
  // The list has four entries, so 3 is the last valid index and 4 the first outside. Element -1
  // stands for the path itself, which has a point but no breaks. Entry 0 gives a point too, but it
  // is the distance, and removing it would destroy the list.
  const Case cases[] = {
      {0, 3, StatusOk, StatusOk},                       // the last break
      {-1, 0, StatusOk, StatusInvalidInput},            // the path's point; no break to remove
      {0, 4, StatusInvalidInput, StatusInvalidInput},   // past the list
      {2, 0, StatusInvalidInput, StatusInvalidInput},   // past the elements
      {-2, 0, StatusInvalidInput, StatusInvalidInput},  // before them
      {0, 0, StatusOk, StatusInvalidInput},             // the distance is no break
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, because the first one really does remove a break.
    MultiLineVertex w = v;
    Point3d p(7, 7, 7);
    EXPECT_EQ(w.elementPoint(&p, c.element, c.entry), c.point) << c.element << "," << c.entry;
    // The point starts at (7, 7, 7), which none of the valid cases gives. The shift by -7 in z is
    // there because expect_point insists on z = 0.
    if (c.point != StatusOk) expect_point(p + Vector3d(0, 0, -7), 7, 7, "left as it was");
    EXPECT_EQ(w.removeBreak(c.element, c.entry), c.remove) << c.element << "," << c.entry;
    if (c.remove != StatusOk) {
      EXPECT_EQ(w.lists[0], v.lists[0]);
    }
  }
  Point3d p;
  ASSERT_EQ(v.elementPoint(&p, 0, 3), StatusOk);
  expect_point(p, 5, 0.5, "the break at 5 along element 0");
  // Moves of vertices outside the path are refused; an empty list of grips moves nothing.
  ValueArray<int> none;
  // The empty list has no vertex outside the path to refuse, so it succeeds. The two moves after
  // it use the indices just outside the two vertices, 2 and -1.
  EXPECT_EQ(m->moveGripPoints(&none, Vector3d(1, 0, 0)), StatusOk);
  EXPECT_EQ(m->moveVertexAt(2, {1, 1, 0}), StatusInvalidInput);
  EXPECT_EQ(m->moveVertexAt(-1, {1, 1, 0}), StatusInvalidInput);
  expect_point(m->vertexAt(1), 10, 0);
  // Records that disagree on their elements (as a damaged image leaves them) are drawn as far as
  // they go and refused by every edit.
  MultiLineImpl* torn = line(plain(), {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  // The lists are damaged directly through the records: the second record loses its last element
  // and the third has an element without even a distance. Code that indexes lists by the style's
  // element count would read outside them here.
  torn->vertexRecord(1)->lists.pop_back();
  torn->vertexRecord(2)->lists[0].clear();
  EXPECT_FALSE(pieces(torn).empty());
  EXPECT_EQ(torn->cutElements({2, 0.5, 0}, {4, 0.5, 0}, 1, nullptr, nullptr), StatusInvalidInput);
  EXPECT_EQ(torn->weld({2, 0.5, 0}, {4, 0.5, 0}), StatusInvalidInput);
  EXPECT_EQ(torn->insertVertexAt({2, 0.5, 0}), StatusInvalidInput);
  EXPECT_EQ(torn->deleteVertexNear({2, 0.5, 0}), StatusInvalidInput);
  EXPECT_EQ(torn->trimElement({0, 0, 1.0}, 1), StatusInvalidInput);
  EXPECT_EQ(torn->numVertices(), 3);
}

// ---- Entity -------------------------------------------------------------------------------

TEST_F(MultiLineTest, VerticesOutsideTheListGiveTheStartAndCloseNeedsThree) {
  MultiLineImpl* m = line(plain(), {{1, 2, 0}, {5, 2, 0}});
  expect_point(m->vertexAt(-1), 1, 2);
  expect_point(m->vertexAt(2), 1, 2);
  expect_point(m->vertexAt(1), 5, 2);
  // With two vertices the call answers StatusOk but leaves the path open, so a caller must ask
  // isClosed and not rely on the status.
  EXPECT_EQ(m->closePath(), StatusOk);
  EXPECT_EQ(m->isClosed(), 0);
  ASSERT_EQ(m->appendVertex({5, 6, 0}), StatusOk);
  EXPECT_EQ(m->closePath(), StatusOk);
  EXPECT_EQ(m->isClosed(), 1);
  // A new style clears the flags; a removed last vertex comes back.
  ASSERT_EQ(m->setStyle(m->style()), StatusOk);
  EXPECT_EQ(m->isClosed(), 0);
  expect_point(m->removeLastVertex(), 5, 6);
  EXPECT_EQ(m->numVertices(), 2);
  MultiLineImpl* empty = line(plain(), {});
  // On an empty path the call gives the origin and removes nothing, which a caller can tell from a
  // real vertex at the origin just by the count.
  expect_point(empty->removeLastVertex(), 0, 0);
  EXPECT_EQ(empty->numVertices(), 0);
  // Something that is no style is refused.
  auto* other = addedObject<DbObjectFacade>();
  const ObjectId not_style = idOf(other);
  // The object is closed before its id is used, so being open cannot be the cause of the refusal;
  // its class is.
  other->close();
  EXPECT_EQ(m->setStyle(not_style), StatusUnexpectedClass);
  EXPECT_EQ(m->setStyle(kNullId), StatusNullId);
}

TEST_F(MultiLineTest, TransformsMoveMirrorAndRefuseUnevenScales) {
  MultiLineImpl* m = line(plain(), {{0, 0, 0}, {4, 0, 0}});
  Matrix3d move;
  move.setToTranslation(Vector3d(5, 0, 0));
  ASSERT_EQ(m->transformBy(move), StatusOk);
  expect_point(m->vertexAt(0), 5, 0);
  expect_point(m->vertexAt(1), 9, 0);
  EXPECT_EQ(m->scale(), 1.0);
  // A mirror about the x axis negates the scale; the distances stay as they were.
  Matrix3d mirror;
  mirror.entry[1][1] = -1.0;
  // The side of the elements flips through the sign of the scale: the stored distance stays 0.5,
  // yet element 0 now lies at y = -0.5. A change that also negated the distances would put it back
  // on the old side.
  ASSERT_EQ(m->transformBy(mirror), StatusOk);
  EXPECT_EQ(m->scale(), -1.0);
  EXPECT_NEAR(list(m, 0, 0)[0], 0.5, 1e-12);
  Point3d p;
  m->vertexRecord(0)->elementPoint(&p, 0, 0);
  expect_point(p, 5, -0.5, "element 0 mirrored to the other side");
  // Twice as large: distances double.
  Matrix3d twice;
  for (int k = 0; k < 3; ++k) twice.entry[k][k] = 2.0;
  // The size goes into both the scale and the distances: -1 becomes -2 and 0.5 becomes 1. The sign
  // from the mirror is kept.
  ASSERT_EQ(m->transformBy(twice), StatusOk);
  EXPECT_EQ(m->scale(), -2.0);
  EXPECT_NEAR(list(m, 0, 0)[0], 1.0, 1e-12);
  // Uneven: refused, nothing changes.
  Matrix3d uneven;
  uneven.entry[0][0] = 3.0;
  // Stretching x alone by 3 cannot be expressed by one scale. Vertex 1 stays at 18, which is 9
  // doubled, and the copying form leaves its output null.
  EXPECT_EQ(m->transformBy(uneven), StatusInvalidInput);
  expect_point(m->vertexAt(1), 18, 0);
  EXPECT_EQ(m->scale(), -2.0);
  EntityFacade* copy = nullptr;
  EXPECT_EQ(m->transformedCopy(uneven, &copy), StatusInvalidInput);
  EXPECT_EQ(copy, nullptr);
}

TEST_F(MultiLineTest, BinaryAndTaggedFormsRoundTrip) {
  const ObjectId id = plain();
  MultiLineImpl* m = line(id, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}});
  m->setScale(2.0);
  // With scale 2 the distance of element 0 is 0.5 * 2 = 1. The breaks are written by hand so that
  // the image holds a list longer than a new vertex has.
  m->vertexRecord(0)->lists[0] = {1.0, 0.0, 1.0, 2.0};
  MemorySerializer s;
  ASSERT_EQ(m->writeBinaryBody(&s), StatusOk);
  s.seek(0, 0);
  MultiLineImpl* back = line(id, {});
  ASSERT_EQ(back->readBinaryBody(&s), StatusOk);
  EXPECT_EQ(back->numVertices(), 3);
  EXPECT_EQ(back->scale(), 2.0);
  EXPECT_EQ(back->style(), id);
  EXPECT_EQ(list(back, 0, 0), (std::vector<double>{1.0, 0.0, 1.0, 2.0}));
  expect_point(back->vertexAt(2), 4, 3);
  // Cut short: refused.
  for (int32_t cut : {s.buffer().length() - 1, s.buffer().length() - 9}) {
    MemorySerializer part;
    part.writeRaw(s.buffer().data(), cut);
    part.seek(0, 0);
    MultiLineImpl* target = line(id, {});
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
  }
  // Without vertices: counts 0 both ways.
  MultiLineImpl* none = line(id, {});
  MemorySerializer e;
  ASSERT_EQ(none->writeBinaryBody(&e), StatusOk);
  e.seek(0, 0);
  // The target starts with one vertex, so the count 0 in the image has to empty it; a reader that
  // skipped an empty list would leave that vertex standing.
  MultiLineImpl* none_back = line(id, {{1, 1, 0}});
  ASSERT_EQ(none_back->readBinaryBody(&e), StatusOk);
  EXPECT_EQ(none_back->numVertices(), 0);

  // Set because the layer is named just below, and cleared at the end of the test. The tagged
  // pairs are collected once and read twice, each time through a new reader.
  g_current_database = db_;
  ASSERT_EQ(m->setLayerByName("0"), StatusOk);
  Collector out;
  ASSERT_EQ(m->writeTaggedBody(&out), StatusOk);
  testing::PairListReader in(out.readerInput());
  MultiLineImpl* tagged = line(id, {});
  ASSERT_EQ(tagged->readTaggedBody(&in), StatusOk);
  EXPECT_EQ(tagged->numVertices(), 3);
  EXPECT_EQ(tagged->scale(), 2.0);
  EXPECT_EQ(list(tagged, 0, 0), (std::vector<double>{1.0, 0.0, 1.0, 2.0}));
  // A 340 that is another style than the one referred to: 50, the fields stay.
  const ObjectId other = style({{1, 1}, {0, 1}, {-1, 1}}, 0, "THREE");
  // The holder has its own style, vertices and scale, all different from those in the pairs, so a
  // field changed before the refusal would show in one of the checks below.
  MultiLineImpl* holder = line(other, {{7, 7, 0}, {8, 7, 0}});
  testing::PairListReader again(out.readerInput());
  EXPECT_EQ(holder->readTaggedBody(&again), kMultiLineBadTaggedData);
  EXPECT_EQ(holder->style(), other);
  EXPECT_EQ(holder->numVertices(), 2);
  EXPECT_EQ(holder->scale(), 1.0);
  expect_point(holder->vertexAt(0), 7, 7);
  g_current_database = nullptr;
}

// ---- Drawing and explode ------------------------------------------------------------------

TEST_F(MultiLineTest, OneVertexDrawsOnlyItsCapsAndAClosedPathJointsAndNoCaps) {
  const ObjectId id = style({{0.5, 1}, {-0.5, 1}}, kStyleShowJoints | kStyleStartLineCap | kStyleEndLineCap);
  MultiLineImpl* one = line(id, {{0, 0, 0}});
  // With a single vertex both caps belong to vertex 0 and so carry the same marker, the first
  // joint's. The elements have no length there and give no pieces.
  EXPECT_EQ(markers(pieces(one)), (std::vector<int>{kMarkerFirstJoint, kMarkerFirstJoint}));
  MultiLineImpl* closed = line(id, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
  ASSERT_EQ(closed->closePath(), StatusOk);
  // Joints at every vertex, then both elements as one closed polyline each.
  const std::vector<MultiLinePiece> ps = pieces(closed);
  // Joints are marked 33 plus the index of their vertex and elements 1 plus their index, so four
  // vertices give 33 to 36 and two elements 1 and 2. Neither cap appears, although the style asks
  // for both.
  EXPECT_EQ(markers(ps), (std::vector<int>{33, 34, 35, 36, 1, 2}));
  // The four corners and the first one again make five points. The path runs counter-clockwise, so
  // element 0, on its left, is the inner square.
  ASSERT_EQ(ps[4].points.size(), 5u);
  expect_point(ps[4].points.front(), 0.5, 0.5, "inner square's start");
  expect_point(ps[4].points.back(), 0.5, 0.5, "and its end");
  // Open: joints at the inner vertices, caps at the ends.
  MultiLineImpl* open = line(id, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}});
  // Inner joints come first, then the start cap and the end cap, then the elements. Each cap is
  // one piece because both elements have the same colour.
  EXPECT_EQ(markers(pieces(open)), (std::vector<int>{34, 33, 35, 1, 2}));
}

// What a draw context is given: segments, arcs, filled quads and colours, in order.
struct Recorded {
  std::vector<std::string> calls;
};
// The callbacks below capture nothing, so they can reach their results just through a global. It
// must be cleared before each draw, as they only append.
Recorded g_recorded;
// Rounding noise of the miter's turn is recorded as 0.
double rd(double v) { return std::fabs(v) < 1e-9 ? 0.0 : v; }
// The members are set by position, so the empty places must stay where they are. Those callbacks
// have no function, and the cases here draw nothing that needs them.
const DrawContext kRecordingContext{
    [](const Point3& a, const Point3& b, const Vector3&) {
      char text[96];
      std::snprintf(text, sizeof text, "line %g,%g %g,%g", rd(a.x), rd(a.y), rd(b.x), rd(b.y));
      g_recorded.calls.push_back(text);
    },
    [](const Point3&, const Vector3&, double radius, double start, double end, int, double) {
      char text[96];
      // Keeps just the radius and the sweep of an arc. Its centre and direction are not recorded
      // and are tested on the pieces instead.
      std::snprintf(text, sizeof text, "arc %g %.4f", radius, end - start);
      g_recorded.calls.push_back(text);
    },
    [](int16_t colour) { g_recorded.calls.push_back("colour " + std::to_string(colour)); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](const Point3* c) {
      // The corners are recorded in the order given: both elements at the first vertex, then both
      // at the next. They do not run round the outline.
      char text[128];
      std::snprintf(text, sizeof text, "quad %g,%g %g,%g %g,%g %g,%g", rd(c[0].x), rd(c[0].y), rd(c[1].x),
                    rd(c[1].y), rd(c[2].x), rd(c[2].y), rd(c[3].x), rd(c[3].y));
      g_recorded.calls.push_back(text);
    }};

TEST_F(MultiLineTest, TheDrawContextIsGivenColoursSegmentsArcsAndTheFill) {
  struct Case {
    const char* what;
    uint16_t flags;
    std::vector<Point3d> path;
    std::vector<std::string> calls;
  };
  // A colour is given before each piece. The fill comes first, so that the lines lie on top of it,
  // and then the caps and the elements. A cap between two colours is split on the path: from (0,
  // 0.5) to (0, 0) in colour 1 and on to (0, -0.5) in colour 2.
  const Case cases[] = {
      {"two elements, no caps", 0, {{0, 0, 0}, {4, 0, 0}},
       {"colour 1", "line 0,0.5 4,0.5", "colour 2", "line 0,-0.5 4,-0.5"}},
      {"a filled pair with a start cap", kStyleFilled | kStyleStartLineCap, {{0, 0, 0}, {4, 0, 0}},
       {"colour 9", "quad 0,0.5 0,-0.5 4,0.5 4,-0.5", "colour 1", "line 0,0.5 0,0", "colour 2", "line 0,0 0,-0.5",
        "colour 1", "line 0,0.5 4,0.5", "colour 2", "line 0,-0.5 4,-0.5"}},
      {"one vertex: its end arc only", kStyleEndOuterArc, {{0, 0, 0}},
       {"colour 2", "arc 0.5 1.5708", "colour 1", "arc 0.5 1.5708"}},
  };
  for (const Case& c : cases) {
    auto* s = addedObject<MultiLineStyleFacade>();
    s->reset();
    s->setName("DRAWN");
    s->addElementById(nullptr, 0.5, 1, kNullId);
    s->addElementById(nullptr, -0.5, 2, kNullId);
    s->setFillColour(9);
    MultiLineStyleImpl* impl = s->styleImpl();
    impl->setFilled(c.flags & kStyleFilled);
    impl->setStartLineCap(c.flags & kStyleStartLineCap);
    impl->setEndOuterArc(c.flags & kStyleEndOuterArc);
    const ObjectId id = idOf(s);
    s->close();
    MultiLineImpl* m = line(id, c.path);
    g_recorded.calls.clear();
    // The answer is 1 when the context was used and 0 for the context without callbacks below.
    EXPECT_EQ(m->drawGeometry(kRecordingContext), 1) << c.what;
    EXPECT_EQ(g_recorded.calls, c.calls) << c.what;
  }
  EXPECT_EQ(line(plain(), {{0, 0, 0}})->drawGeometry(DrawContext{}), 0);
}

TEST_F(MultiLineTest, AnEndCapOfTwoColoursIsTwoQuarterArcs) {
  const ObjectId id = style({{0.5, 1}, {-0.5, 5}}, kStyleEndOuterArc);
  MultiLineImpl* m = line(id, {{0, 0, 0}, {4, 0, 0}});
  std::vector<MultiLinePiece> arcs;
  for (const MultiLinePiece& p : pieces(m))
    if (p.kind == MultiLinePiece::kArc) arcs.push_back(p);
  // The half circle round the end is split where the colour changes, at its tip (4.5, 0). Both
  // quarters keep the centre (4, 0) and the radius 0.5, half the distance between the elements.
  ASSERT_EQ(arcs.size(), 2u);
  for (const MultiLinePiece& a : arcs) {
    EXPECT_NEAR(a.sweep, kPi / 2, 1e-9);
    expect_point(a.centre, 4, 0, "centre");
    EXPECT_NEAR(a.radius, 0.5, 1e-12);
  }
  // From the right element (colour 5) to the tip along the path, then on to the left one.
  expect_point(arcs[0].centre + arcs[0].start.times(0.5), 4, -0.5, "first from element 1");
  EXPECT_EQ(arcs[0].colour, 5);
  expect_point(arcs[1].centre + arcs[1].start.times(0.5), 4.5, 0, "second from the tip");
  EXPECT_EQ(arcs[1].colour, 1);
  // One colour: one half circle.
  MultiLineImpl* same = line(style({{0.5, 1}, {-0.5, 1}}, kStyleEndOuterArc, "ONE"), {{0, 0, 0}, {4, 0, 0}});
  int half = 0;
  for (const MultiLinePiece& p : pieces(same))
    if (p.kind == MultiLinePiece::kArc && std::fabs(p.sweep - kPi) < 1e-9) ++half;
  EXPECT_EQ(half, 1);
}

TEST_F(MultiLineTest, BreaksDrawTheirPiecesAndExplodeModesChooseElements) {
  MultiLineImpl* m = line(style({{1, 1}, {0.5, 2}, {0, 3}, {-0.5, 4}}, 0, "FOUR"), {{0, 0, 0}, {10, 0, 0}});
  // The three breaks after the distance 1 mean drawn from 0 to 2, a gap up to 5, and drawn from 5.
  // The last start has no stop, so its piece ends at the next vertex, x = 10.
  m->vertexRecord(0)->lists[0] = {1.0, 0.0, 2.0, 5.0};
  const std::vector<MultiLinePiece> ps = pieces(m);
  ASSERT_GE(ps.size(), 2u);
  ASSERT_EQ(ps[0].points.size(), 2u);
  expect_point(ps[0].points[0], 0, 1, "first piece start");
  expect_point(ps[0].points[1], 2, 1, "first piece end");
  expect_point(ps[1].points[0], 5, 1, "second piece start");
  expect_point(ps[1].points[1], 10, 1, "second piece end at the next vertex");
  std::vector<EntityFacade*> made;
  // Mode 3 gives a single line here, that of element 2 at offset 0, while the plain explode after
  // it gives all the pieces. The made entities belong to the caller, hence the loose_ entries.
  ASSERT_EQ(m->explodeWithMode(&made, 3), StatusOk);
  ASSERT_EQ(made.size(), 1u);
  auto* only = dynamic_cast<LineFacade*>(made[0]);
  ASSERT_NE(only, nullptr);
  Point3d a, b;
  only->startPoint(&a);
  only->endPoint(&b);
  expect_point(a, 0, 0, "element 2 (offset 0)");
  expect_point(b, 10, 0);
  for (EntityFacade* e : made) loose_.push_back(e);
  ValueArray<void*> all;
  ASSERT_EQ(m->explode(&all), StatusOk);
  EXPECT_EQ(all.length(), 5);  // two pieces of element 0, one of each other
  for (int i = 0; i < all.length(); ++i) loose_.push_back(static_cast<RuntimeObject*>(all[i]));
}

// A record of the layer or linetype table; its id.
template <class R>
ObjectId add_record(DatabaseFacade* db, bool layer, const char* name) {
  // The table is opened with mode 1 because a record is added to it. The record is named before it
  // is added, and it is closed before its table.
  DbObjectFacade* table = nullptr;
  EXPECT_EQ(layer ? db->layerTable(&table, 1) : db->linetypeTable(&table, 1), StatusOk);
  auto* record = new (interface_alloc(sizeof(R))) R;
  EXPECT_EQ(record->setName(name), StatusOk);
  ObjectId id;
  EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
  EXPECT_EQ(record->close(), StatusOk);
  EXPECT_EQ(table->close(), StatusOk);
  return id;
}

TEST_F(MultiLineTest, ExplodedPiecesTakeTheirElementsPensAndTheMultiLinesLayer) {
  const ObjectId walls = add_record<LayerRecordFacade>(db_, true, "WALLS");
  const ObjectId dashed = add_record<LinetypeRecordFacade>(db_, false, "DASHED");
  const ObjectId hidden = add_record<LinetypeRecordFacade>(db_, false, "HIDDEN");
  auto* s = addedObject<MultiLineStyleFacade>();
  s->reset();
  s->setName("PENS");
  // Element 0 has a linetype of its own. Element 1 is given the null id, so its lines must fall
  // back on the linetype of the multi-line, HIDDEN.
  ASSERT_EQ(s->addElementById(nullptr, 0.5, 1, dashed), StatusOk);
  ASSERT_EQ(s->addElementById(nullptr, -0.5, 3, kNullId), StatusOk);
  s->styleImpl()->setEndLineCap(1);
  const ObjectId pens = idOf(s);
  ASSERT_EQ(s->close(), StatusOk);
  MultiLineImpl* m = line(pens, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}});
  ASSERT_EQ(m->setLayer(walls), StatusOk);
  ASSERT_EQ(m->setLinetype(hidden), StatusOk);
  ASSERT_EQ(m->setLinetypeScale(2.0), StatusOk);
  ValueArray<void*> all;
  ASSERT_EQ(m->explode(&all), StatusOk);
  for (int i = 0; i < all.length(); ++i) loose_.push_back(static_cast<RuntimeObject*>(all[i]));
  // Two lines of each element and the end cap in two halves (its elements differ).
  ASSERT_EQ(all.length(), 6);
  struct Want {
    double x0, y0, x1, y1;
    int16_t colour;
    ObjectId linetype;
  };
  // At the turn the elements meet on the miter, the inner one at (3.5, 0.5) and the outer at (4.5,
  // -0.5). The cap's halves meet on the path at (4, 3); both keep the multi-line's linetype, even
  // the half in the colour of the dashed element.
  const Want wants[] = {
      {0, 0.5, 3.5, 0.5, 1, dashed}, {3.5, 0.5, 3.5, 3, 1, dashed},  // element 0, its own linetype
      {0, -0.5, 4.5, -0.5, 3, hidden}, {4.5, -0.5, 4.5, 3, 3, hidden},  // element 1 keeps the multi-line's
      {3.5, 3, 4, 3, 1, hidden}, {4, 3, 4.5, 3, 3, hidden},  // the cap: colours of its elements
  };
  std::vector<bool> found(std::size(wants), false);
  for (int i = 0; i < all.length(); ++i) {
    auto* piece = dynamic_cast<LineFacade*>(static_cast<RuntimeObject*>(all[i]));
    ASSERT_NE(piece, nullptr);
    Point3d a, b;
    piece->startPoint(&a);
    piece->endPoint(&b);
    ObjectId layer, linetype;
    EXPECT_EQ(*piece->layerId(&layer), walls);
    EXPECT_EQ(piece->linetypeScale(), 2.0);
    for (size_t k = 0; k < std::size(wants); ++k) {
      const Want& w = wants[k];
      // Pieces are matched by their start and end and not by their place in the result, so their
      // order is free, but their direction is not. The found list then shows any expected piece
      // that never came.
      if (a.distanceTo(Point3d(w.x0, w.y0, 0)) > 1e-9 || b.distanceTo(Point3d(w.x1, w.y1, 0)) > 1e-9) continue;
      found[k] = true;
      EXPECT_EQ(piece->colourIndex(), w.colour) << k;
      EXPECT_EQ(*piece->linetypeId(&linetype), w.linetype) << k;
    }
  }
  for (size_t k = 0; k < found.size(); ++k) EXPECT_TRUE(found[k]) << "piece " << k;
}

TEST_F(MultiLineTest, APickKeepsTheNearestPieceUnderItsMarkerUntilItIsTaken) {
  // The multi-line is put into model space because the path given back names it by id.
  MultiLineImpl* m = addedLine(style({{0.5, 1}, {-0.5, 2}}, kStyleEndLineCap, "PICKED"), {{0, 0, 0}, {10, 0, 0}});
  const ObjectId id(m->idEntry());
  Matrix3d view;  // looking down the z axis
  struct Case {
    int marker;
    Point3d pick;
    int piece_marker;
    double x0, y0, x1, y1;
  };
  // From (5, -0.4) element 1 is 0.1 away and element 0 is 0.9 away, so element 1 wins unless the
  // marker asks for element 0. The second pick lies 0.2 from the cap's upper half and about 0.28
  // from the end of element 0, and the cap carries 33 + 1 for vertex 1.
  const Case cases[] = {
      {0, {5, -0.4, 0}, 2, 0, -0.5, 10, -0.5},        // every piece: element 1 is nearest
      {0, {10.2, 0.3, 0}, 34, 10, 0.5, 10, 0},         // the end cap's half of element 0
      {1, {5, -0.4, 0}, 1, 0, 0.5, 10, 0.5},           // only element 0
      {kMarkerFill, {5, 0.4, 0}, 1, 0, 0.5, 10, 0.5},  // the fill's marker takes every piece
  };
  for (const Case& c : cases) {
    int count = -1;
    SubentityPath path;
    ASSERT_EQ(m->pieceAtPick(c.marker, c.pick, view, &count, &path), StatusOk) << c.marker;
    EXPECT_EQ(count, 1);
    ASSERT_EQ(path.objectIds().length(), 1);
    EXPECT_EQ(*path.objectIds().elementAt(0), id);
    EXPECT_EQ(path.subentityIdRef().kind(), kMultiLinePieceKind);
    EXPECT_EQ(path.subentityIdRef().index(), c.piece_marker) << c.marker;
    EntityFacade* taken = nullptr;
    // Taking hands the piece over and leaves nothing kept, so the caller now has to hold it, and a
    // second take with the same path finds nothing and sets the output to null.
    ASSERT_EQ(m->takePickedPiece(path, &taken), StatusOk);
    loose_.push_back(taken);
    auto* piece = dynamic_cast<LineFacade*>(taken);
    ASSERT_NE(piece, nullptr);
    Point3d a, b;
    piece->startPoint(&a);
    piece->endPoint(&b);
    expect_point(a, c.x0, c.y0, "picked start");
    expect_point(b, c.x1, c.y1, "picked end");
    // Taken once: the piece is the caller's now.
    EXPECT_EQ(m->takePickedPiece(path, &taken), StatusInvalidInput);
    EXPECT_EQ(taken, nullptr);
  }
  // A path of another kind or another object drops the kept piece.
  int count = 0;
  SubentityPath path;
  ASSERT_EQ(m->pieceAtPick(0, Point3d(5, 0.4, 0), view, &count, &path), StatusOk);
  // The object is the right one, but the kind is not that of a multi-line piece. The kept piece is
  // dropped as well, so it cannot be taken afterwards with the right path.
  SubentityPath vertex(id, 3, 1);
  EntityFacade* taken = nullptr;
  EXPECT_EQ(m->takePickedPiece(vertex, &taken), StatusInvalidInput);
  EXPECT_EQ(taken, nullptr);
  EXPECT_EQ(g_multi_line_picked_piece, nullptr);
  // A marker with no piece keeps nothing and gives count 0; a later pick replaces the kept one.
  ASSERT_EQ(m->pieceAtPick(0, Point3d(5, 0.4, 0), view, &count, &path), StatusOk);
  // The style has two elements, and no piece here carries the marker 7. The piece kept by the pick
  // just before is dropped too, not left for a later take.
  EXPECT_EQ(m->pieceAtPick(7, Point3d(5, 0.4, 0), view, &count, &path), StatusInvalidInput);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(g_multi_line_picked_piece, nullptr);
}

TEST_F(MultiLineTest, TheClosestPointOfAFilledMultiLineLiesOnAnElementOrCap) {
  MultiLineImpl* m = line(style({{0.5, 1}, {-0.5, 1}}, kStyleFilled | kStyleStartLineCap, "FILLED"),
                          {{0, 0, 0}, {10, 0, 0}});
  // The fill is drawn, never found.
  int polygons = 0;
  // Counts the fill first to be sure that it is there. All but the last of the points below are
  // inside it or on its level, so a fill that took part would answer with the point itself.
  for (const MultiLinePiece& p : pieces(m))
    if (p.kind == MultiLinePiece::kPolygon) ++polygons;
  EXPECT_EQ(polygons, 1);
  struct Case {
    Point3d from;
    double x, y;
  };
  // From (5, 0.1) element 0 is 0.4 away and element 1 0.6. From (0.1, 0) the start cap at x = 0 is
  // nearest. There is no end cap, so (12, 3) finds the end of element 0 at (10, 0.5).
  const Case cases[] = {{{5, 0.1, 0}, 5, 0.5}, {{5, -0.2, 0}, 5, -0.5}, {{0.1, 0, 0}, 0, 0}, {{12, 3, 0}, 10, 0.5}};
  for (const Case& c : cases) {
    Point3d p;
    ASSERT_EQ(m->closestPointTo(c.from, &p, 0, 0), StatusOk);
    expect_point(p, c.x, c.y, "closest");
  }
  Point3d p;
  EXPECT_EQ(line(plain(), {})->closestPointTo({0, 0, 0}, &p, 0, 0), StatusInvalidInput);
}

TEST_F(MultiLineTest, SnapsAreThoseOfTheNearestPiece) {
  MultiLineImpl* m = line(style({{0.5, 1}, {-0.5, 1}}, kStyleEndLineCap, "CAPPED"), {{0, 0, 0}, {10, 0, 0}});
  Matrix3d view;  // looking down the z axis
  struct Case {
    int mode;
    Point3d pick;
    double x, y;
  };
  // The nearest piece is chosen first and then gives its own snap points. The cap is a single line
  // from y 0.5 to -0.5 because the elements share a colour, so its middle is (10, 0); two halves
  // would have their middles at 0.25 and -0.25.
  const Case cases[] = {
      {kSnapEndPoint, {9, 0.6, 0}, 10, 0.5},  // end of element 0
      {kSnapMidPoint, {3, -0.4, 0}, 5, -0.5},  // middle of element 1
      {kSnapMidPoint, {10.1, 0.2, 0}, 10, 0},  // middle of the end cap
  };
  for (const Case& c : cases) {
    ValueArray<Point3d> out;
    ASSERT_EQ(m->snapPoints(c.mode, c.pick, Point3d(), view, &out), StatusOk) << c.mode;
    ASSERT_EQ(out.length(), 1) << c.mode;
    expect_point(out[0], c.x, c.y, "snap");
  }
}

TEST_F(MultiLineTest, ALineMeetsEveryPieceItCrosses) {
  MultiLineImpl* m = line(style({{0.5, 1}, {-0.5, 1}}, kStyleEndLineCap, "CAPPED"), {{0, 0, 0}, {10, 0, 0}});
  LineFacade* across = new_line(Point3d(4, -3, 0), Point3d(4, 3, 0));
  loose_.push_back(across);
  ValueArray<Point3d> met;
  // The crossings come in the order of the elements, not sorted along the crossing line, which
  // meets element 1 first on its way up from y = -3.
  ASSERT_EQ(m->intersectWith(across, 0, &met, 0, 0), StatusOk);
  ASSERT_EQ(met.length(), 2);
  expect_point(met[0], 4, 0.5, "element 0");
  expect_point(met[1], 4, -0.5, "element 1");
  // Along the path, only the end cap is met; under element 1's marker only that element.
  LineFacade* along = new_line(Point3d(-5, 0, 0), Point3d(15, 0, 0));
  loose_.push_back(along);
  ValueArray<Point3d> cap, one;
  // The line runs midway between the elements and touches neither. The style has no start cap, so
  // nothing is met at x = 0 either.
  ASSERT_EQ(m->intersectWith(along, 0, &cap, 0, 0), StatusOk);
  ASSERT_EQ(cap.length(), 1);
  expect_point(cap[0], 10, 0, "the end cap");
  ASSERT_EQ(m->intersectWith(across, 0, &one, kMarkerFirstElement + 1, 0), StatusOk);
  ASSERT_EQ(one.length(), 1);
  expect_point(one[0], 4, -0.5, "element 1 alone");
}

TEST_F(MultiLineTest, GripsAreTheVerticesAndAMoveOutsideThemIsRefused) {
  MultiLineImpl* m = line(plain(), {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}});
  ValueArray<Point3d> grips;
  ValueArray<int> ids;
  ASSERT_EQ(m->gripPoints(&grips, nullptr, &ids), StatusOk);
  ASSERT_EQ(grips.length(), 3);
  // The ids are the markers of the vertices, 33 + 2 here. The moves below take plain vertex
  // indices instead, so an id must not be passed on as it is.
  EXPECT_EQ(ids[2], 35);
  ValueArray<int> bad;
  // With three vertices the highest index is 2, so 3 is the first one refused.
  bad.append(3);
  EXPECT_EQ(m->moveGripPoints(&bad, Vector3d(1, 0, 0)), StatusInvalidInput);
  expect_point(m->vertexAt(2), 4, 4);
  ValueArray<int> last;
  last.append(2);
  ASSERT_EQ(m->moveGripPoints(&last, Vector3d(0, 2, 0)), StatusOk);
  expect_point(m->vertexAt(2), 4, 6);
  // The moved end's miter is square to the segment that arrives there.
  Point3d p;
  // The last segment now runs from (4, 0) to (4, 6). Going up, the left side is towards smaller x,
  // so element 0 ends at x = 4 - 0.5 = 3.5.
  m->vertexRecord(2)->elementPoint(&p, 0, 0);
  expect_point(p, 3.5, 6, "element 0 at the moved end");
}

// ---- Editing ------------------------------------------------------------------------------

TEST_F(MultiLineTest, CutsAndWeldsChangeTheBreaksOfTheElementsAtTheOffset) {
  struct Case {
    const char* what;
    std::vector<double> before;  // element 0 of vertex 0, after the distance
    Point3d p1, p2;
    std::vector<double> after;
  };
  // Positions on element 0 equal x, since the path starts at the origin. In the last case the
  // pieces are 0 to 2 and from 4 to 8; the cut from 3 to 5 starts in the gap between them, so
  // nothing stops at 3 and just the start 4 moves to 5.
  const Case cases[] = {
      {"inside one piece: split", {0}, {2, 0.5, 0}, {4, 0.5, 0}, {0, 2, 4}},
      {"p1 equal to p2: nothing", {0}, {2, 0.5, 0}, {2, 0.5, 0}, {0}},
      {"the two ends of a piece: it goes", {0, 2, 4, 6}, {4, 0.5, 0}, {6, 0.5, 0}, {0, 2}},
      {"from a piece start to past its end", {0, 2, 4}, {4, 0.5, 0}, {6, 0.5, 0}, {0, 2, 6}},
      {"from a gap into a piece: its start moves", {0, 2, 4, 8}, {3, 0.5, 0}, {5, 0.5, 0}, {0, 2, 5, 8}},
  };
  for (const Case& c : cases) {
    MultiLineImpl* m = line(plain(), {{0, 0, 0}, {10, 0, 0}});
    // Keeps the distance in entry 0 and replaces the breaks behind it.
    m->vertexRecord(0)->lists[0].resize(1);
    for (double b : c.before) m->vertexRecord(0)->lists[0].push_back(b);
    ASSERT_EQ(m->cutElements(c.p1, c.p2, 0, nullptr, nullptr), StatusOk) << c.what;
    EXPECT_EQ(breaks(m, 0, 0), c.after) << c.what;
    EXPECT_EQ(list(m, 0, 1).size(), 2u) << c.what << ": the other element is not cut";
  }
  // A weld across a cut restores one piece; a weld from a gap starts its piece exactly there.
  MultiLineImpl* m = line(plain(), {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  // The cut runs round the corner, from x = 2 on the first segment to y = 4 on the second. On the
  // first segment it has no end, so the list stops at 2: drawn from 0 to 2 and then nothing up to
  // the vertex.
  ASSERT_EQ(m->cutElements({2, 0.5, 0}, {9.5, 4, 0}, 1, nullptr, nullptr), StatusOk);
  EXPECT_EQ(list(m, 0, 0), (std::vector<double>{0.5, 0, 2}));
  // The weld starts before the cut and ends behind it, so it covers the gap on both segments, and
  // each record returns to a single start at 0.
  ASSERT_EQ(m->weld({1, 0.5, 0}, {9.5, 6, 0}), StatusOk);
  EXPECT_EQ(breaks(m, 0, 0), (std::vector<double>{0}));
  EXPECT_EQ(breaks(m, 1, 0), (std::vector<double>{0}));
  MultiLineImpl* gap = line(plain(), {{0, 0, 0}, {10, 0, 0}});
  gap->vertexRecord(0)->lists[0] = {0.5, 0, 2, 6};
  // The gap runs from 2 to 6 and the weld touches neither side, so a new piece from 3 to 4 appears
  // between the two old ones.
  ASSERT_EQ(gap->weld({3, 0.5, 0}, {4, 0.5, 0}), StatusOk);
  EXPECT_EQ(list(gap, 0, 0), (std::vector<double>{0.5, 0, 2, 3, 4, 6}));
}

TEST_F(MultiLineTest, TrimFromTheStartMovesOrKeepsThePieceStart) {
  struct Case {
    const char* what;
    double at;
    std::vector<double> after;
  };
  // Element 0 of the first segment drawn 1..3 and 5..7.
  const Case cases[] = {
      {"inside a piece", 2, {2, 3, 5, 7}},
      {"in a gap", 4, {5, 7}},
      {"before the first piece: it is extended back", 0.5, {0.5, 3, 5, 7}},
  };
  for (const Case& c : cases) {
    MultiLineImpl* m = line(plain(), {{0, 0, 0}, {10, 0, 0}});
    m->vertexRecord(0)->lists[0] = {0.5, 1, 3, 5, 7};
    ASSERT_EQ(m->trimElement({0, 0, c.at}, 1), StatusOk) << c.what;
    EXPECT_EQ(breaks(m, 0, 0), c.after) << c.what;
  }
  MultiLineImpl* m = line(plain(), {{0, 0, 0}, {10, 0, 0}});
  m->vertexRecord(0)->lists[0] = {0.5, 1, 3, 5, 7};
  // With 0 it is the end that is trimmed: 6 lies in the last piece, whose stop moves from 7 to 6,
  // and the first piece is untouched.
  ASSERT_EQ(m->trimElement({0, 0, 6}, 0), StatusOk);
  EXPECT_EQ(list(m, 0, 0), (std::vector<double>{0.5, 1, 3, 5, 6}));
}

TEST_F(MultiLineTest, VerticesAreInsertedOnSegmentsAndDeletedNearPoints) {
  MultiLineImpl* m = line(plain(), {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  EXPECT_EQ(m->insertVertexAt({10.2, 0, 0}), StatusInvalidInput);  // on no element
  EXPECT_EQ(m->numVertices(), 3);
  // A point at an existing vertex is accepted without adding a second one there, so the status
  // alone does not tell whether the path has grown.
  ASSERT_EQ(m->insertVertexAt({0, 0.5, 0}), StatusOk);  // at vertex 0: nothing
  EXPECT_EQ(m->numVertices(), 3);
  // The point lies on element 0, but the new vertex goes on the path itself, at y = 0.
  ASSERT_EQ(m->insertVertexAt({4, 0.5, 0}), StatusOk);
  ASSERT_EQ(m->numVertices(), 4);
  expect_point(m->vertexAt(1), 4, 0, "inserted on the path");
  expect_point(m->vertexAt(2), 10, 0);
  // Halfway between vertices 1 (4,0) and 2 (10,0): the later one goes.
  ASSERT_EQ(m->deleteVertexNear({7, 0.5, 0}), StatusOk);
  ASSERT_EQ(m->numVertices(), 3);
  expect_point(m->vertexAt(1), 4, 0);
  expect_point(m->vertexAt(2), 10, 10);
  // The kept vertex now points at the next one.
  const Vector3d dir = m->vertexRecord(1)->direction;
  EXPECT_NEAR(dir.x, 6 / std::sqrt(136.0), 1e-9);
  EXPECT_NEAR(dir.y, 10 / std::sqrt(136.0), 1e-9);
  // A path needs two vertices, so the last two cannot be deleted.
  MultiLineImpl* two = line(plain(), {{0, 0, 0}, {10, 0, 0}});
  EXPECT_EQ(two->deleteVertexNear({1, 0.5, 0}), StatusInvalidInput);
  EXPECT_EQ(two->numVertices(), 2);
}


// ---- Joints -------------------------------------------------------------------------------

TEST_F(MultiLineTest, ATeeTrimsTheStemToTheBarAndOpensTheBar) {
  const ObjectId id = plain();
  MultiLineImpl* bar = line(id, {{0, 0, 0}, {10, 0, 0}});
  MultiLineImpl* stem = line(id, {{5, 5, 0}, {5, 1, 0}});
  Point3d at;
  // The stem goes down, so element 0 is on its left at x = 5.5, where the first pick lies. The
  // answer is the crossing of the two paths, not that of the elements.
  ASSERT_EQ(stem->teeJoint(0, {5.5, 3, 0}, bar, {2, 0.5, 0}, &at), StatusOk);
  expect_point(at, 5, 0, "the paths' crossing");
  // The stem's elements run on to the bar's near element; its end caps go.
  EXPECT_TRUE(near_list(breaks(stem, 1, 0), (std::vector<double>{0, 0.5})));
  EXPECT_TRUE(near_list(breaks(stem, 1, 1), (std::vector<double>{0, 0.5})));
  EXPECT_EQ(stem->suppressEndCaps(), 1);
  EXPECT_EQ(stem->suppressStartCaps(), 0);
  // The bar's near element opens between the stem's elements; the far one stays whole.
  EXPECT_TRUE(near_list(breaks(bar, 0, 0), (std::vector<double>{0, 4.5, 5.5})));
  EXPECT_TRUE(near_list(breaks(bar, 0, 1), (std::vector<double>{0})));
}

TEST_F(MultiLineTest, JointsRefuseWhatTheyCannotJoin) {
  const ObjectId id = plain();
  struct Case {
    const char* what;
    std::vector<Point3d> stem, bar;
    bool close_stem;
    Vector3d bar_normal;
    Point3d pick1, pick2;
    Status tee;
  };
  // Each case fails for a single reason: a closed stem, a crossing exactly on the bar's vertex (5,
  // 0), paths that never meet, and normals that point different ways. The last three have statuses
  // of their own.
  const Case cases[] = {
      {"a closed stem", {{5, 5, 0}, {5, 1, 0}, {7, 1, 0}}, {{0, 0, 0}, {10, 0, 0}}, true, {0, 0, 1}, {5.5, 3, 0},
       {2, 0.5, 0}, StatusInvalidInput},
      {"the crossing at a vertex of the bar", {{5, 5, 0}, {5, 1, 0}}, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, false,
       {0, 0, 1}, {5.5, 3, 0}, {2, 0.5, 0}, kMultiLineNoCrossing},
      {"parallel paths", {{0, 5, 0}, {10, 5, 0}}, {{0, 0, 0}, {10, 0, 0}}, false, {0, 0, 1}, {2, 5.5, 0},
       {2, 0.5, 0}, kMultiLineNoCrossing},
      {"two planes", {{5, 5, 0}, {5, 1, 0}}, {{0, 0, 0}, {10, 0, 0}}, false, {0, 1, 0}, {5.5, 3, 0}, {2, 0.5, 0},
       kMultiLineNotCoplanar},
  };
  for (const Case& c : cases) {
    MultiLineImpl* stem = line(id, c.stem);
    if (c.close_stem) {
      ASSERT_EQ(stem->closePath(), StatusOk);
    }
    // The bar is made empty so that its normal can be replaced before the vertices are appended,
    // as each record is built in the plane of that moment.
    MultiLineImpl* bar = line(id, {});
    bar->setNormal(c.bar_normal);
    for (const Point3d& p : c.bar) bar->appendVertex(p);
    // Copies taken before the joint: a refusal must leave both multi-lines as they were, not just
    // the one it is called on.
    const std::vector<double> bar_before = list(bar, 0, 0), stem_before = list(stem, 0, 0);
    Point3d at;
    EXPECT_EQ(stem->teeJoint(0, c.pick1, bar, c.pick2, &at), c.tee) << c.what;
    EXPECT_EQ(list(bar, 0, 0), bar_before) << c.what;
    EXPECT_EQ(list(stem, 0, 0), stem_before) << c.what;
  }
  // The corner joint leaves a closed multi-line alone and answers 0.
  MultiLineImpl* closed = line(id, {{5, 5, 0}, {5, 1, 0}, {7, 1, 0}});
  ASSERT_EQ(closed->closePath(), StatusOk);
  Point3d at(5.5, 3, 0);
  // Unlike the tee, the corner answers StatusOk for a closed multi-line, so success does not mean
  // that anything was joined.
  EXPECT_EQ(closed->cornerJoint({5.5, 3, 0}, line(id, {{0, 0, 0}, {10, 0, 0}}), {2, 0.5, 0}, &at), StatusOk);
  EXPECT_EQ(closed->numVertices(), 3);
}

TEST_F(MultiLineTest, ACrossOfKindOneCutsOnlyThisMultiLine) {
  const ObjectId id = plain();
  struct Case {
    int kind;
    std::vector<double> other_0, other_1;
  };
  // The numbers are the same for both multi-lines because each starts 5 before the crossing: 5 -
  // 0.5 = 4.5 and 5 + 0.5 = 5.5. Kind 0 opens both, so the other's lists change as well.
  const Case cases[] = {
      {1, {0}, {0}},
      {0, {0, 4.5, 5.5}, {0, 4.5, 5.5}},
  };
  for (const Case& c : cases) {
    MultiLineImpl* a = line(id, {{0, 0, 0}, {10, 0, 0}});
    MultiLineImpl* b = line(id, {{5, -5, 0}, {5, 5, 0}});
    Point3d at;
    ASSERT_EQ(a->crossJoint(c.kind, {2, 0.5, 0}, b, {4.5, -3, 0}, &at), StatusOk) << c.kind;
    expect_point(at, 5, 0, "crossing");
    EXPECT_TRUE(near_list(breaks(a, 0, 0), (std::vector<double>{0, 4.5, 5.5}))) << c.kind;
    EXPECT_TRUE(near_list(breaks(a, 0, 1), (std::vector<double>{0, 4.5, 5.5}))) << c.kind;
    EXPECT_TRUE(near_list(breaks(b, 0, 0), c.other_0)) << c.kind;
    EXPECT_TRUE(near_list(breaks(b, 0, 1), c.other_1)) << c.kind;
  }
}

TEST_F(MultiLineTest, ASelfCornerDeletesTheVerticesBetweenItsCrossings) {
  // The path goes round a rectangle and crosses its own first segment at (5, 0) on the way down.
  // The first pick is on the last segment and the second on the first one.
  MultiLineImpl* m = line(plain(), {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 10, 0}, {5, -5, 0}});
  Point3d at(5.5, -3, 0);
  // Joining a multi-line to itself is reported with StatusEndOfList, although the change was made,
  // so a caller must not treat this status as a failure.
  EXPECT_EQ(m->cornerJoint({5.5, -3, 0}, m, {2, 0.5, 0}, &at), StatusEndOfList);
  // The loop between the crossings goes: the path turns at the crossing.
  ASSERT_EQ(m->numVertices(), 3);
  expect_point(m->vertexAt(0), 0, 0);
  expect_point(m->vertexAt(1), 5, 0);
  expect_point(m->vertexAt(2), 5, -5);
  EXPECT_TRUE(near_list(breaks(m, 0, 0), {0}));
  // Neighbouring segments of one multi-line: nothing to do.
  MultiLineImpl* bent = line(plain(), {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  Point3d there(2, 0.5, 0);
  // The two segments already meet at a vertex, so there is no loop between them to delete. The
  // answer is StatusOk here, which tells it apart from the case above.
  EXPECT_EQ(bent->cornerJoint({2, 0.5, 0}, bent, {10.5, 5, 0}, &there), StatusOk);
  EXPECT_EQ(bent->numVertices(), 3);
}


TEST_F(MultiLineTest, ACornerRunsEachElementOnToItsPartnerOfTheOther) {
  const ObjectId id = plain();
  // The two paths do not touch: one ends at x = 8 and the other begins at y = 2, and just their
  // extensions cross at (10, 0).
  MultiLineImpl* a = line(id, {{0, 0, 0}, {8, 0, 0}});
  MultiLineImpl* b = line(id, {{10, 2, 0}, {10, 10, 0}});
  Point3d at(2, 0.5, 0);
  ASSERT_EQ(a->cornerJoint({2, 0.5, 0}, b, {10.5, 6, 0}, &at), StatusOk);
  expect_point(at, 10, 0, "the paths' crossing");
  // The inner element (y 0.5) stops at the other's inner one (x 9.5), the outer at the outer.
  EXPECT_TRUE(near_list(breaks(a, 1, 0), {0, 1.5}));
  EXPECT_TRUE(near_list(breaks(a, 1, 1), {0, 2.5}));
  EXPECT_EQ(a->suppressEndCaps(), 1);
  // The other is not changed.
  EXPECT_TRUE(near_list(breaks(b, 0, 0), {0}));
  EXPECT_TRUE(near_list(breaks(b, 0, 1), {0}));
  expect_point(b->vertexAt(0), 10, 2);
}

}  // namespace
}  // namespace tracery
