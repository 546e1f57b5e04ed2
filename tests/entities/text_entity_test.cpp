/*
 * Checks the text entity's implementation object from creation through storage, geometry and
 * editing, with fakes in place of the services it calls for measuring, font descent, the mirror
 * setting and the editor. The fixture installs the entity classes and the fakes in the global
 * g_text_entity_services, and its helper makes loose texts that the tests drive directly. Storage
 * tests write a text out, read it into another text that starts with different values, and
 * compare. Geometry tests rest on the fixed character size of the fake measure, so their expected
 * numbers can be worked out by hand. Some tests also go through the globals g_current_database and
 * g_current_entity, so the order of setting, using and clearing these matters.
 */
#include "entities/text_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "entities/entity_classes.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "model/objects/current_database.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "support/database_fixture.h"
#include "support/entity_filers.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

using testing::KindSerializer;
using Collector = testing::FilingCollector;
// Characters 0.6 of the height wide, from the origin up to the height: a font without surprises.
int g_measured = 0;
// At height 1 and width factor 1, "ABC" gives a box 1.8 wide and 1 high. An empty string returns
// before the box is touched, so the caller keeps whatever the box held. The absolute value keeps
// max_x on the right of min_x for a negative width factor.
int fake_measure(const char* text, ObjectId, double height, double width_factor, double, int, int, TextBox* box) {
  ++g_measured;
  const double n = static_cast<double>(std::strlen(text));
  if (n == 0) return 0;
  box->min_x = 0.0;
  box->max_x = 0.6 * height * std::fabs(width_factor) * n;
  box->min_y = 0.0;
  box->max_y = height;
  return 0;
}
int g_mirror_setting = 0;
// Read again on every call, so a test can change g_mirror_setting between two transforms of the
// same text.
int mirror_setting(DatabaseFacade*) { return g_mirror_setting; }
// The same descent for any font; it shows up as y = 0.25 in the alignment case with vertical mode
// 1.
double descent(ObjectId) { return 0.25; }

// Compares with an absolute tolerance of 1e-9, because points pass through plane conversions that
// may round.
void expect_point(const Point3d& p, double x, double y, double z, const std::string& what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

class TextEntityTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Gives the descriptors their creators; once these are reset, create() on the text descriptor
    // returns null.
    install_entity_classes();
    g_measured = 0;
    g_mirror_setting = 0;
    g_text_entity_services.measure = fake_measure;
    g_text_entity_services.mirror_text = mirror_setting;
    g_text_entity_services.font_descent = descent;
  }
  // Makes a text and hands back its implementation, while the facade goes into loose_; the tests
  // never delete either themselves. The null check is an EXPECT because gtest's ASSERT macros only
  // work in functions returning void.
  TextImpl* text(const Point3d& at, double height, const char* string) {
    TextFacade* facade = new_text(at, height, string);
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    return facade->textImpl();
  }
};

TEST_F(TextEntityTest, TheDescriptorMakesTextsOnceInstalled) {
  RuntimeObject* made = g_text_class_desc->create();
  ASSERT_NE(made, nullptr);
  loose_.push_back(made);
  EXPECT_EQ(static_cast<EntityFacade*>(made)->isA(), g_text_class_desc);
  // Resetting takes the creator away but leaves the descriptor usable: it can still be asked, and
  // create() answers null.
  reset_entity_class_creators_state();
  EXPECT_EQ(class_has_creator(g_text_class_desc), 0);
  EXPECT_EQ(g_text_class_desc->create(), nullptr);
}

TEST_F(TextEntityTest, PointsLieInTheTextPlaneAndShareOneElevation) {
  TextImpl* t = text(Point3d(1, 2, 3), 1.0, "A");
  Point3d p;
  // position() fills p and returns a pointer to the point, which lets the call sit inside the
  // comparison.
  expect_point(*t->position(&p), 1, 2, 3, "position");
  // A point off the plane moves the elevation of both points.
  ASSERT_EQ(t->setAlignmentPoint(Point3d(5, 6, 7)), StatusOk);
  expect_point(*t->alignmentPoint(&p), 5, 6, 7, "alignment");
  // Only z follows the alignment point, from 3 to 7; x and y stay, since one elevation serves both
  // points.
  expect_point(*t->position(&p), 1, 2, 7, "position after");
  // In a tilted plane the world points come back as given.
  TextImpl* tilted = text(Point3d(), 1.0, "B");
  // The normal has unit length (0.36 + 0.64 = 1) and is set before the position, so the point is
  // converted with the tilted plane already in force. Its elevation along that normal is 2 * 0.6 +
  // 3 * 0.8 = 3.6, not the world z of 3.
  tilted->setNormal(Vector3d(0, 0.6, 0.8));
  tilted->setPosition(Point3d(1, 2, 3));
  expect_point(*tilted->position(&p), 1, 2, 3, "tilted");
  EXPECT_EQ(tilted->normalState(), kExtrudedNormalStored);
  // Rotation is kept in [0, 2pi); flags touch only their bit.
  t->setRotation(-kPi / 2);
  // -pi/2 is brought into range by adding a full turn: 2pi - pi/2 = 1.5pi.
  EXPECT_NEAR(t->rotation(), 1.5 * kPi, 1e-12);
  t->setBackward(1);
  t->setUpsideDown(1);
  t->setBackward(0);
  EXPECT_EQ(t->generationFlags(), kTextGenerationUpsideDown);
  EXPECT_EQ(t->isBackward(), 0);
  EXPECT_NE(t->isUpsideDown(), 0);
  struct Case {
    int16_t horizontal, vertical;
    int expected;
  };
  // Horizontal 0 counts as default only with vertical 0, while horizontal 4 does so with vertical
  // 3 as well. Both modes are set on each turn, so no case depends on the one before.
  for (const Case& k : {Case{0, 0, 1}, Case{4, 0, 1}, Case{4, 3, 1}, Case{1, 0, 0}, Case{0, 1, 0}, Case{3, 0, 0}}) {
    t->setHorizontalMode(k.horizontal);
    t->setVerticalMode(k.vertical);
    EXPECT_EQ(t->isDefaultAlignment(), k.expected) << k.horizontal << "," << k.vertical;
  }
}

TEST_F(TextEntityTest, BinaryImagesRoundTripAndACutImageLeavesTheTextWhole) {
  TextImpl* source = text(Point3d(1, 2, 3), 2.5, "Hello");
  source->setAlignmentPoint(Point3d(4, 5, 3));
  source->setNormal(Vector3d(0, 0.6, 0.8));
  source->setThickness(-1.5);
  source->setOblique(0.2);
  source->setRotation(1.0);
  source->setWidthFactor(0.8);
  source->setBackward(1);
  source->setHorizontalMode(kTextRight);
  source->setVerticalMode(2);
  KindSerializer s(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
  // Writing leaves the serializer at the end of the data, so it has to go back to the start before
  // reading.
  s.seek(0, 0);
  TextImpl* copy = text(Point3d(), 1.0, "x");
  ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
  Point3d a, b;
  // The copy is compared with what the source reports, not with the literals above, because the
  // normal was changed after the points were set.
  source->position(&a);
  copy->position(&b);
  expect_point(b, a.x, a.y, a.z, "position");
  source->alignmentPoint(&a);
  copy->alignmentPoint(&b);
  expect_point(b, a.x, a.y, a.z, "alignment");
  EXPECT_STREQ(copy->keptText(), "Hello");
  // Exact comparison is right here: the binary form carries the doubles without rounding.
  EXPECT_EQ(copy->thickness(), -1.5);
  EXPECT_EQ(copy->oblique(), 0.2);
  EXPECT_EQ(copy->rotation(), 1.0);
  EXPECT_EQ(copy->height(), 2.5);
  EXPECT_EQ(copy->widthFactor(), 0.8);
  EXPECT_EQ(copy->generationFlags(), kTextGenerationBackward);
  EXPECT_EQ(copy->horizontalMode(), kTextRight);
  EXPECT_EQ(copy->verticalMode(), 2);

  // Kind 4 carries only the style reference after the entity part.
  KindSerializer mapping(kSerializerKindIdMapping);
  ASSERT_EQ(source->writeBinaryBody(&mapping), StatusOk);
  KindSerializer base(kSerializerKindIdMapping);
  // The qualified call writes the entity part alone, so the difference between the two positions
  // is what the text adds. Under 16 bytes leaves no room for even two doubles, hence none for a
  // point.
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&base), StatusOk);
  EXPECT_GT(mapping.tell(), base.tell());
  EXPECT_LT(mapping.tell() - base.tell(), 16);

  KindSerializer entity(kSerializerKindMemory);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  // Cuts start where the entity part ends, so that part reads whole and the failure falls in the
  // text's own data. The last cut lacks just one byte.
  for (int32_t cut = entity.buffer().length(); cut < s.buffer().length(); ++cut) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(s.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    // A fresh target for each cut: string and height must keep these values after the error, so a
    // reader may not store fields before it knows that the rest can be read.
    TextImpl* target = text(Point3d(7, 7, 0), 3.0, "kept");
    EXPECT_EQ(target->readBinaryBody(&part), StatusStreamError) << cut;
    EXPECT_STREQ(target->keptText(), "kept") << cut;
    EXPECT_EQ(target->height(), 3.0) << cut;
  }
}

// Filed codes are compared as ordered lists, so a change in the order of writing fails as surely
// as a missing or extra code.
TEST_F(TextEntityTest, TaggedFormSkipsDefaultsAndReadsBackWhole) {
  g_current_database = db_;
  TextImpl* t = text(Point3d(1, 2, 0), 2.0, "Note");
  ASSERT_EQ(t->setLayerByName("0"), StatusOk);
  {
    Collector out(0);
    ASSERT_EQ(t->writeTaggedBody(&out), StatusOk);
    // Entity marker, the text's, the second one: 10, 40 and 1 only, and no 73.
    EXPECT_EQ(out.section(2), (std::vector<int>{10, 40, 1}));
    EXPECT_EQ(out.section(3), std::vector<int>{});
  }
  // Values at or within the tolerance of their defaults are not filed; the alignment point
  // is, as soon as either mode is set.
  t->setWidthFactor(1.0 + kTextWidthFactorTolerance / 4);
  // Negative zero compares equal to zero, so 50 is left out too.
  t->setRotation(-0.0);
  // The vertical mode alone is enough to bring in 11, although the horizontal mode is still 0 and
  // 72 is not filed.
  t->setVerticalMode(1);
  {
    Collector out(0);
    ASSERT_EQ(t->writeTaggedBody(&out), StatusOk);
    EXPECT_EQ(out.section(2), (std::vector<int>{10, 40, 1, 11}));
    EXPECT_EQ(out.section(3), std::vector<int>{73});
  }
  t->setThickness(0.5);
  t->setRotation(0.75);
  t->setWidthFactor(0.5);
  t->setOblique(0.1);
  t->setUpsideDown(1);
  t->setHorizontalMode(kTextFitted);
  t->setAlignmentPoint(Point3d(9, 2, 0));
  t->setNormal(Vector3d(1, 0, 0));
  Collector out(0);
  ASSERT_EQ(t->writeTaggedBody(&out), StatusOk);
  // The optional values set above appear as 39 thickness, 50 rotation, 41 width factor, 51
  // oblique, 71 generation flags, 72 horizontal mode, 11 alignment point and 210 normal. The
  // vertical mode is still 1 and goes after the second marker as 73.
  EXPECT_EQ(out.section(2), (std::vector<int>{39, 10, 40, 1, 50, 41, 51, 71, 72, 11, 210}));
  Collector every(1);
  ASSERT_EQ(t->writeTaggedBody(&every), StatusOk);
  EXPECT_EQ(every.section(3), std::vector<int>{73});

  testing::PairListReader in(out.readerInput());
  TextImpl* back = text(Point3d(), 1.0, "other");
  ASSERT_EQ(back->readTaggedBody(&in), StatusOk);
  EXPECT_STREQ(back->keptText(), "Note");
  EXPECT_EQ(back->thickness(), 0.5);
  EXPECT_EQ(back->rotation(), 0.75);
  EXPECT_EQ(back->widthFactor(), 0.5);
  EXPECT_EQ(back->oblique(), 0.1);
  EXPECT_EQ(back->generationFlags(), kTextGenerationUpsideDown);
  EXPECT_EQ(back->horizontalMode(), kTextFitted);
  EXPECT_EQ(back->verticalMode(), 1);
  Point3d a, b;
  t->alignmentPoint(&a);
  back->alignmentPoint(&b);
  // Uses the tolerance, unlike the plain values, because the point is converted to and from the
  // plane of the new normal.
  expect_point(b, a.x, a.y, a.z, "alignment");
  g_current_database = nullptr;
}

TEST_F(TextEntityTest, TransformsScaleSizesAndMirrorsFollowTheMirrorTextSetting) {
  Matrix3d scale;
  for (int i = 0; i < 3; ++i) scale.entry[i][i] = 2.0;
  TextImpl* t = text(Point3d(1, 1, 0), 1.0, "AB");
  t->setWidthFactor(0.5);
  ASSERT_EQ(t->transformBy(scale), StatusOk);
  EXPECT_EQ(t->height(), 2.0);
  // Width factor is scaled along with height: 0.5 * 2 = 1.0.
  EXPECT_EQ(t->widthFactor(), 1.0);
  EXPECT_EQ(t->thickness(), 0.0);
  Point3d p;
  expect_point(*t->position(&p), 2, 2, 0, "scaled");
  t->setThickness(0.25);
  ASSERT_EQ(t->transformBy(scale), StatusOk);
  EXPECT_EQ(t->thickness(), 0.5);

  Matrix3d uneven;
  // A new matrix starts as identity, so this one stretches x only.
  uneven.entry[0][0] = 2.0;
  EXPECT_EQ(t->transformBy(uneven), StatusMatrixRefused);
  // 4.0 comes from the two accepted scalings (1 to 2 to 4); the refused matrix must not change it.
  EXPECT_EQ(t->height(), 4.0);

  // Mirror about the y axis.
  Matrix3d mirror;
  mirror.entry[0][0] = -1.0;
  g_mirror_setting = 1;
  TextImpl* m = text(Point3d(1, 0, 0), 1.0, "ABC");
  ASSERT_EQ(m->transformBy(mirror), StatusOk);
  EXPECT_NEAR(m->rotation(), 0.0, 1e-12);  // pi from the mirror, plus a half turn
  // isBackward() returns the flag's own bit, not 1, so compare it with the constant or with 0.
  EXPECT_EQ(m->isBackward(), kTextGenerationBackward);
  expect_point(*m->position(&p), -1, 0, 0, "mirrored");
  // A second mirror toggles the flag off again and brings the position back to x = 1.
  ASSERT_EQ(m->transformBy(mirror), StatusOk);
  EXPECT_EQ(m->isBackward(), 0);
  expect_point(*m->position(&p), 1, 0, 0, "mirrored back");

  // With the setting off the text stays readable: same rotation, its box where the mirrored
  // box lies ([-2.8, -1] for a box of [1, 2.8]).
  g_mirror_setting = 0;
  TextImpl* r = text(Point3d(1, 0, 0), 1.0, "ABC");
  ASSERT_EQ(r->transformBy(mirror), StatusOk);
  EXPECT_NEAR(r->rotation(), 0.0, 1e-12);
  EXPECT_EQ(r->isBackward(), 0);
  expect_point(*r->position(&p), -2.8, 0, 0, "readable");
  // Mirrored about the x axis: the text moves down by its height and keeps reading left to right.
  Matrix3d flip;
  flip.entry[1][1] = -1.0;
  TextImpl* f = text(Point3d(1, 0, 0), 1.0, "ABC");
  ASSERT_EQ(f->transformBy(flip), StatusOk);
  EXPECT_NEAR(f->rotation(), 0.0, 1e-12);
  // The box [0, 1] in y is mirrored to [-1, 0], and the position goes to its lower edge.
  expect_point(*f->position(&p), 1, -1, 0, "flipped");
  // The readable mirror keeps the alignment point at its distance from the position.
  TextImpl* j = text(Point3d(1, 0, 0), 1.0, "ABC");
  j->setHorizontalMode(kTextCentre);
  // 1.9 is the middle of the box: 1 + 1.8 / 2.
  j->setAlignmentPoint(Point3d(1.9, 0, 0));
  ASSERT_EQ(j->transformBy(mirror), StatusOk);
  Point3d q;
  j->position(&p);
  j->alignmentPoint(&q);
  // Mirroring each point on its own would give -1.9 - (-1) = -0.9. The position moves to -2.8
  // instead, and the alignment point follows at +0.9.
  EXPECT_NEAR(q.x - p.x, 0.9, 1e-9);
  EXPECT_NEAR(q.y - p.y, 0.0, 1e-9);
}

TEST_F(TextEntityTest, AdjustAlignmentPlacesThePositionByTheModes) {
  struct Case {
    int16_t horizontal, vertical;
    double x, y;            // the position after
    double height, width;   // the height and width factor after
  };
  // "ABC" at height 1 measures 1.8 wide; the alignment point is (10, 0).
  const Case cases[] = {
      {kTextCentre, 0, 9.1, 0, 1, 1},    {kTextRight, 0, 8.2, 0, 1, 1},   {kTextMiddle, 0, 9.1, -0.5, 1, 1},
      {kTextLeft, 3, 10, -1, 1, 1},      {kTextLeft, 2, 10, -0.5, 1, 1},  {kTextLeft, 1, 10, 0.25, 1, 1},
      {kTextCentre, 3, 9.1, -1, 1, 1},   {kTextAligned, 0, 0, 0, 10.0 / 1.8, 1},
      {kTextFitted, 0, 0, 0, 1, 10.0 / 1.8},
  };
  // Centre and middle step back half the width (10 - 0.9 = 9.1), right the whole width (10 - 1.8 =
  // 8.2). Vertical 3 drops by the height, 2 and middle by half of it, and 1 rises by the descent
  // of 0.25. Aligned and fitted keep the position and stretch the text over the distance of 10:
  // aligned through the height, fitted through the width factor, each by 10 / 1.8.
  for (const Case& k : cases) {
    TextImpl* t = text(Point3d(0, 0, 0), 1.0, "ABC");
    t->setHorizontalMode(k.horizontal);
    t->setVerticalMode(k.vertical);
    t->setAlignmentPoint(Point3d(10, 0, 0));
    // The modes and the alignment point must be set before this call, which works out the position
    // from them and the measured string.
    ASSERT_EQ(t->adjustAlignment("ABC"), StatusOk);
    Point3d p;
    expect_point(*t->position(&p), k.x, k.y, 0, std::to_string(k.horizontal) + "/" + std::to_string(k.vertical));
    EXPECT_NEAR(t->height(), k.height, 1e-9) << k.horizontal;
    EXPECT_NEAR(t->widthFactor(), k.width, 1e-9) << k.horizontal;
    EXPECT_NEAR(t->rotation(), 0.0, 1e-12);
  }
  // Aligned text on an empty box keeps height 1; both modes 0 clear the alignment point.
  g_text_entity_services.measure = nullptr;
  TextImpl* empty = text(Point3d(0, 0, 0), 3.0, "ABC");
  empty->setHorizontalMode(kTextAligned);
  empty->setAlignmentPoint(Point3d(0, 4, 0));
  ASSERT_EQ(empty->adjustAlignment("ABC"), StatusOk);
  EXPECT_EQ(empty->height(), 1.0);
  // The alignment point lies straight above the position, so aligned text turns to run towards it.
  EXPECT_NEAR(empty->rotation(), kPi / 2, 1e-12);
  empty->setHorizontalMode(0);
  empty->setVerticalMode(0);
  empty->adjustAlignment("ABC");
  Point3d p;
  expect_point(*empty->alignmentPoint(&p), 0, 0, 0, "cleared");
  // Nothing moves while a drawing loads.
  g_text_entity_services.measure = fake_measure;
  g_text_entity_services.loading = [] { return 1; };
  TextImpl* loading = text(Point3d(0, 0, 0), 1.0, "ABC");
  loading->setHorizontalMode(kTextRight);
  loading->setAlignmentPoint(Point3d(10, 0, 0));
  loading->adjustAlignment("ABC");
  expect_point(*loading->position(&p), 0, 0, 0, "loading");
}

TEST_F(TextEntityTest, ExtentsAreTheMeasuredBoxPlacedInTheWorld) {
  TextImpl* t = text(Point3d(1, 2, 0), 1.0, "ABC");
  t->setRotation(kPi / 2);
  EntityExtents box;
  ASSERT_EQ(t->geomExtents(&box), StatusOk);
  // The unrotated box is 1.8 by 1. A quarter turn about (1, 2) sends its height towards negative
  // x, giving x from 0 to 1, and its width up in y, giving 2 to 3.8.
  EXPECT_NEAR(box.min[0], 0.0, 1e-9);
  EXPECT_NEAR(box.max[0], 1.0, 1e-9);
  EXPECT_NEAR(box.min[1], 2.0, 1e-9);
  EXPECT_NEAR(box.max[1], 3.8, 1e-9);
  EXPECT_NEAR(box.max[2], 0.0, 1e-9);
  t->setThickness(2.0);
  ASSERT_EQ(t->geomExtents(&box), StatusOk);
  // Thickness extrudes the box along the normal, here z, from 0 to 2.
  EXPECT_NEAR(box.max[2], 2.0, 1e-9);
  // An empty text has no extents.
  TextImpl* empty = text(Point3d(), 1.0, "");
  EXPECT_EQ(empty->geomExtents(&box), StatusInvalidExtents);
  TextBox measured;
  EXPECT_EQ(empty->measureText("", &measured), StatusInvalidExtents);
  EXPECT_EQ(measured.max_x, 0.0);
  EXPECT_EQ(measured.min_x, 0.0);
}

TEST_F(TextEntityTest, CoreRecordCarriesEveryField) {
  TextImpl* t = text(Point3d(1, 2, 5), 2.0, "Core text");
  t->setAlignmentPoint(Point3d(3, 4, 5));
  t->setRotation(0.5);
  t->setWidthFactor(0.75);
  t->setOblique(0.25);
  t->setThickness(1.5);
  t->setBackward(1);
  t->setHorizontalMode(kTextRight);
  t->setVerticalMode(3);
  // The record holds allocated strings; they are released before the assignment below overwrites
  // the pointers to them.
  free_entity_texts(g_current_entity);
  g_current_entity = EntityRecord{};
  // Stores into the global g_current_entity and returns the record kind; r below is a reference to
  // that same global.
  EXPECT_EQ(t->storeToCoreRecord(), kCoreText);
  const EntityRecord& r = g_current_entity;
  EXPECT_EQ(r.text_point.x, 1.0);
  EXPECT_EQ(r.text_point.y, 2.0);
  EXPECT_EQ(r.align_point.x, 3.0);
  // The z of 5 common to both points is stored once, as the elevation.
  EXPECT_EQ(r.elevation, 5.0);
  EXPECT_EQ(r.text_height, 2.0);
  EXPECT_EQ(r.text_rotation, 0.5);
  EXPECT_EQ(r.width_factor, 0.75);
  EXPECT_EQ(r.oblique_angle, 0.25);
  EXPECT_EQ(r.thickness, 1.5);
  EXPECT_EQ(r.text_generation, 2);
  EXPECT_EQ(r.horizontal_justification, kTextRight);
  EXPECT_EQ(r.vertical_justification, 3);
  EXPECT_STREQ(r.text, "Core text");
  TextImpl* back = text(Point3d(), 1.0, "x");
  // Reads the same global record, so its texts may be freed only after this.
  ASSERT_EQ(back->loadFromCoreRecord(), StatusOk);
  EXPECT_STREQ(back->keptText(), "Core text");
  Point3d p;
  expect_point(*back->alignmentPoint(&p), 3, 4, 5, "alignment");
  EXPECT_EQ(back->verticalMode(), 3);
  EXPECT_EQ(back->thickness(), 1.5);
  free_entity_texts(g_current_entity);
}

std::string g_edit_result;
int edit_answer = 0;
// Keeps what it was handed before changing the buffer, so the test can see the text the editor
// received. Only answer 1 writes to the buffer.
int fake_edit(char* buffer, int size) {
  g_edit_result = buffer;
  if (edit_answer == 1) copy_text_bounded(buffer, "edited", size - 1);
  return edit_answer;
}

TEST_F(TextEntityTest, EditTextGoesThroughTheEditorAndKeepsTheTextUnlessChanged) {
  TextImpl* t = text(Point3d(), 1.0, "before");
  EXPECT_EQ(t->editText(), 1);  // no editor
  g_text_entity_services.edit = fake_edit;
  struct Case {
    int answer, result;
    const char* after;
  };
  // Answer -1 gives result 1, and both 0 and 1 give 0; the new text is taken only for 1.
  for (const Case& k : {Case{-1, 1, "before"}, Case{0, 0, "before"}, Case{1, 0, "edited"}}) {
    // Put back on each turn, so that a case does not start from an earlier edit.
    t->setTextString("before");
    edit_answer = k.answer;
    EXPECT_EQ(t->editText(), k.result) << k.answer;
    EXPECT_EQ(g_edit_result, "before");
    EXPECT_STREQ(t->keptText(), k.after) << k.answer;
  }
  // A text longer than the editing buffer is not handed over, and not cut.
  const std::string long_text(kTextEditBufferSize + 10, 'x');
  t->setTextString(long_text.c_str());
  // With this answer the fake would put "edited" in place of the text, so the surviving long
  // string shows that the editor's result was not used.
  edit_answer = 1;
  g_edit_result.clear();
  EXPECT_EQ(t->editText(), 1);
  EXPECT_EQ(g_edit_result, "");
  EXPECT_EQ(std::string(t->keptText()), long_text);
}

TEST_F(TextEntityTest, DatabaseDefaultsFillTheStyleAndANearlyZeroHeight) {
  database_impl_of(db_)->headerVariables()->setTextHeight(3.5);
  // A height of 0 is replaced by the header's 3.5, while the 2.0 of the second text below is kept.
  TextImpl* t = text(Point3d(), 0.0, "A");
  ASSERT_EQ(t->setSubclassDefaults(db_), StatusOk);
  EXPECT_EQ(t->height(), 3.5);
  ObjectId style, current;
  database_impl_of(db_)->currentTextStyleId(&current);
  EXPECT_EQ(*t->textStyle(&style), current);
  TextImpl* sized = text(Point3d(), 2.0, "B");
  sized->setSubclassDefaults(db_);
  EXPECT_EQ(sized->height(), 2.0);
}

TEST(TextReadability, UpsideDownClassOfAngles) {
  struct Case {
    double angle;
    int upside_down;
  };
  // The upside-down range is open at pi/2 and closed at 1.5pi. Negative angles are judged by their
  // equivalent within one turn: -pi counts as pi and is upside down, -0.1 as 2pi - 0.1 and is not.
  for (const Case& k : {Case{0.0, 0}, Case{kPi / 2, 0}, Case{kPi / 2 + 0.01, 1}, Case{kPi, 1}, Case{1.5 * kPi, 1},
                        Case{1.5 * kPi + 0.01, 0}, Case{-kPi, 1}, Case{-0.1, 0}})
    EXPECT_EQ(is_text_upside_down_angle(k.angle), k.upside_down) << k.angle;
}

}  // namespace
}  // namespace tracery
