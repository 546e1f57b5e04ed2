/*
 * Exercises a paragraph text entity from its setters to filing, checking, transforming, drawing,
 * exploding and outside editing, with a fixed-pitch measurer standing in for real fonts so that
 * expected positions can be worked out by hand. The fixture points the global measurer, current
 * database and style lookups at its own database before a test makes an entity, because layout and
 * filing go through them. Results cross-check each other: what a recording draw context collects
 * serves as the expected placement for exploded entities and for walked fragments. Recorder, code
 * page and editor setting are process-wide, so the tests set them just before the call that reads
 * them.
 */
#include "entities/paragraph_text_entity.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "entities/text_entity.h"
#include "model/objects/entity_draw.h"
#include "foundation/code_page.h"
#include "foundation/math_library.h"
#include "platform/path_services.h"
#include "model/objects/current_database.h"
#include "store/check_report.h"
#include "model/values/core_record_services.h"
#include "store/interface_strings.h"
#include "support/database_fixture.h"
#include "support/entity_filers.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;
using testing::KindSerializer;
using Collector = testing::FilingCollector;

// The line gap stays symbolic in the expected values, so they follow the layout's own constant
// instead of a copied number.
constexpr double kL = kParagraphLayout.L;

// Every character 0.6 of the height wide, strokes from 0.2 of the height below the base line to
// the height.
int fixed_pitch(const char* text, int length, const TextRunState& state, int with_blanks, int, double* width,
                double* height, TextBox* box) {
  // Trailing blanks count only when the caller asks for them: "ab " at height 1 measures 1.8 with
  // blanks and 1.2 without. The pen advance and the visible width of a line can therefore differ.
  int n = length;
  if (!with_blanks)
    while (n > 0 && text[n - 1] == ' ') --n;
  *width = 0.6 * state.height * n;
  *height = n ? state.height : 0.0;
  *box = TextBox{0.0, *width, n ? -0.2 * state.height : 0.0, n ? state.height : 0.0};
  return 1;
}

// The style table as the core sees it: the database's current style is its first record.
ObjectId g_first_style;
// Any style but the first maps to index 1, which the reverse lookup turns into a null id. Only the
// current style survives a trip through both functions.
int16_t index_of_style(ObjectId id, int) { return id == g_first_style ? 0 : 1; }
ObjectId style_of_index(int index, int, DatabaseFacade*) { return index == 0 ? g_first_style : ObjectId(); }

class ParagraphTextTest : public DatabaseTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below read db_. The first style is fetched
    // before the two lookups are installed, as both compare against it.
    DatabaseTest::SetUp();
    install_entity_classes();
    g_paragraph_run_measurer = fixed_pitch;
    g_current_database = db_;
    database_impl_of(db_)->currentTextStyleId(&g_first_style);
    g_core_record_services.index_of_id = index_of_style;
    g_core_record_services.id_of_index = style_of_index;
  }
  void TearDown() override {
    // The global is cleared before the base tears down, so it does not outlive the fixture's use
    // of the database.
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // Builds a text that belongs to no database but takes its defaults from db_. The facade goes
  // into loose_, so tests use the returned pointer without deleting it. Contents are set last,
  // over the height and defaults already in place; a later setter lays the text out again.
  ParagraphTextImpl* make(const char* contents, double height = 1.0) {
    auto* facade = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    ParagraphTextImpl* impl = facade->paragraphTextImpl();
    impl->setSubclassDefaults(db_);
    impl->setLayerByName("0");
    impl->setHeight(height);
    impl->setContents(contents);
    return impl;
  }
  static std::string contents_of(const ParagraphTextImpl* t) {
    // contents() hands over a string that the caller must release, so it is copied before it is
    // freed. A null result reads as an empty string.
    char* c = t->contents();
    std::string out = c ? c : "";
    free_interface_string(&c);
    return out;
  }
  // The texts of the pairs with these codes, in order.
  static std::vector<std::string> texts(const Collector& out, int code) {
    std::vector<std::string> found;
    for (const TypedValue& pair : out.pairs)
      if (pair.code == code) found.emplace_back(pair.value.text ? pair.value.text : "");
    return found;
  }
};

TEST_F(ParagraphTextTest, TheClassIsRegisteredAndMakesParagraphTexts) {
  ASSERT_NE(g_paragraph_text_class_desc, nullptr);
  EXPECT_EQ(class_has_creator(g_paragraph_text_class_desc), 1);
  // The object is made through the class descriptor, not the factory function that make() uses, so
  // this covers creation by registered class. The values checked below are those a new object has
  // before any defaults are set.
  RuntimeObject* made = g_paragraph_text_class_desc->create();
  ASSERT_NE(made, nullptr);
  auto* facade = dynamic_cast<ParagraphTextFacade*>(made);
  ASSERT_NE(facade, nullptr);
  loose_.push_back(facade);
  EXPECT_EQ(facade->paragraphTextImpl()->attachment(), 1);
  EXPECT_EQ(facade->paragraphTextImpl()->drawingDirection(), 1);
}

TEST_F(ParagraphTextTest, SettersKeepTheirBoundsAndLayTheTextOut) {
  ParagraphTextImpl* t = make("abc", 2.0);
  // Three characters at height 2 give 3 x 0.6 x 2 = 3.6. The layout height is 2 above the base
  // line plus 0.2 x 2 below it, 2.4.
  EXPECT_NEAR(t->layoutWidth(), 3.6, 1e-12);
  EXPECT_NEAR(t->layoutHeight(), 2.4, 1e-12);
  // A height of zero or less is ignored and the previous one stays, whereas a negative width below
  // is stored as 0, which means no wrapping.
  for (double bad : {0.0, -1.0}) {
    t->setHeight(bad);
    EXPECT_EQ(t->height(), 2.0) << bad;
  }
  t->setHeight(1.0);
  EXPECT_NEAR(t->layoutWidth(), 1.8, 1e-12);
  t->setWidth(-5.0);
  EXPECT_EQ(t->width(), 0.0);
  // "aaa" is 1.8 wide and fits in 2.0, but the second word does not fit beside it, so the text
  // takes two lines and the last line index is 1.
  t->setWidth(2.0);
  t->setContents("aaa bbb");
  EXPECT_EQ(t->formattedText().lastLine(), 1);
  // The contents are handed out without the layout's line breaks.
  EXPECT_EQ(contents_of(t), "aaa bbb");
  // The open brace is never closed, which counts as one error. Null contents on the next line act
  // as an empty text.
  EXPECT_EQ(t->setContents("{x"), 1);  // the count of format errors
  t->setContents(nullptr);
  EXPECT_EQ(contents_of(t), "");
  // A normal sets the direction of rotation 0 in its plane; a rotation turns it.
  t->setNormal(Vector3d(0.0, 0.0, 2.0));
  Vector3d n;
  t->normal(&n);
  EXPECT_NEAR(n.z, 1.0, 1e-12);
  // The normal is +z, so a quarter turn takes the direction from +x to +y.
  t->setRotation(kPi / 2);
  EXPECT_NEAR(t->rotation(), kPi / 2, 1e-12);
  Vector3d d;
  t->direction(&d);
  EXPECT_NEAR(d.y, 1.0, 1e-12);
}

TEST_F(ParagraphTextTest, TheTaggedFormCutsLongContentsIntoPiecesAndReadsThemBackWhole) {
  // Lengths sit on both sides of the 250-character limit. An exact multiple ends with a full piece
  // and no empty one after it (10000 gives 40 pieces), while empty contents still file one empty
  // piece.
  struct Case {
    size_t length;
    std::vector<size_t> pieces;  // group 3 pieces, then the group 1 remainder
  } cases[] = {
      {0, {0}}, {250, {250}}, {251, {250, 1}}, {600, {250, 250, 100}}, {10000, std::vector<size_t>(40, 250)},
  };
  for (const Case& c : cases) {
    std::string contents;
    // The repeating alphabet does not line up with the pieces: 250 % 26 is 16, so the second piece
    // starts with 'q'. A lost or swapped piece would therefore change the text compared after
    // reading back.
    for (size_t i = 0; i < c.length; ++i) contents += static_cast<char>('a' + i % 26);
    ParagraphTextImpl* t = make(contents.c_str());
    t->setAttachment(5);
    t->setWidth(41.0);
    Collector out(0);
    ASSERT_EQ(t->writeTaggedBody(&out), StatusOk) << c.length;
    std::vector<size_t> lengths;
    for (const std::string& p : texts(out, 3)) lengths.push_back(p.size());
    for (const std::string& p : texts(out, 1)) lengths.push_back(p.size());
    EXPECT_EQ(lengths, c.pieces) << c.length;
    // The first style is not filed unless every value is.
    EXPECT_TRUE(texts(out, 7).empty());
    Collector every(1);
    ASSERT_EQ(t->writeTaggedBody(&every), StatusOk);
    EXPECT_EQ(texts(every, 7).size(), 1u);

    testing::PairListReader in(out.readerInput());
    // The target starts with other contents, so a reader that appended to them or left them in
    // place would fail the comparison.
    ParagraphTextImpl* back = make("other");
    ASSERT_EQ(back->readTaggedBody(&in), StatusOk) << c.length;
    EXPECT_EQ(contents_of(back), contents) << c.length;
    EXPECT_EQ(back->attachment(), 5);
    EXPECT_EQ(back->width(), 41.0);
  }
}

TEST_F(ParagraphTextTest, BinaryImagesRoundTripAndACutImageLeavesTheTextAsItWas) {
  ParagraphTextImpl* source = make("first\\Psecond", 2.5);
  source->setLocation(Point3d(1, 2, 3));
  source->setWidth(30.0);
  source->setAttachment(9);
  source->setDrawingDirection(2);
  KindSerializer s(kSerializerKindMemory);
  ASSERT_EQ(source->writeBinaryBody(&s), StatusOk);
  // Writing leaves the position at the end of the image; reading has to start from its beginning.
  s.seek(0, 0);
  ParagraphTextImpl* copy = make("x");
  ASSERT_EQ(copy->readBinaryBody(&s), StatusOk);
  Point3d p;
  copy->location(&p);
  testing::expect_point(p, 1, 2, 3, "location");
  EXPECT_EQ(contents_of(copy), "first\\Psecond");
  EXPECT_EQ(copy->height(), 2.5);
  EXPECT_EQ(copy->width(), 30.0);
  EXPECT_EQ(copy->attachment(), 9);
  EXPECT_EQ(copy->drawingDirection(), 2);
  // Equal layout sizes show that the copy was laid out from the values it read, not left with the
  // layout of "x".
  EXPECT_EQ(copy->layoutHeight(), source->layoutHeight());
  EXPECT_EQ(copy->layoutWidth(), source->layoutWidth());

  // The base part is written alone to learn its length. Cuts start there, so the base values are
  // complete and the shortage falls within the paragraph's own values. The loop stops short of the
  // full image, which would read without error.
  KindSerializer entity(kSerializerKindMemory);
  ASSERT_EQ(source->EntityImpl::writeBinaryBody(&entity), StatusOk);
  for (int32_t cut = entity.buffer().length(); cut < s.buffer().length(); cut += 3) {
    KindSerializer part(kSerializerKindMemory);
    ASSERT_EQ(part.writeRaw(s.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    // Contents and height both differ from the source ("kept" and 3.0 against 2.5), so a value
    // stored before the reader notices the end would show up.
    ParagraphTextImpl* target = make("kept", 3.0);
    EXPECT_NE(target->readBinaryBody(&part), StatusOk) << cut;
    EXPECT_EQ(contents_of(target), "kept") << cut;
    EXPECT_EQ(target->height(), 3.0) << cut;
  }
}

TEST_F(ParagraphTextTest, TheCheckPassReportsOrRepairsEachBadValue) {
  ParagraphTextImpl* t = make("abc");
  CheckReport report_only;
  // With every value good the result is the entity base's own (outside a database: no handle).
  const Status base = t->EntityImpl::checkObject(&report_only);
  EXPECT_EQ(t->checkObject(&report_only), base);
  // The setter accepts an out-of-range attachment, which is how a bad value gets in for the check
  // to find. A report-only pass names the fault but leaves the 0; the fixing pass puts 1 in its
  // place.
  t->setAttachment(0);
  EXPECT_EQ(t->checkObject(&report_only), StatusCheckFaultFound);
  EXPECT_EQ(t->attachment(), 0);
  CheckReport fixing;
  fixing.fixing = 1;
  EXPECT_EQ(t->checkObject(&fixing), StatusCheckFaultFixed);
  EXPECT_EQ(t->attachment(), 1);
  EXPECT_EQ(t->checkObject(&report_only), base);
  t->setDrawingDirection(7);
  EXPECT_EQ(t->checkObject(&fixing), StatusCheckFaultFixed);
  EXPECT_EQ(t->drawingDirection(), 1);
  t->setTextStyle(ObjectId());
  EXPECT_EQ(t->checkObject(&report_only), StatusCheckFaultFound);
  // The repair has to supply a style, not just clear the fault, so the id read back must not be
  // null.
  EXPECT_EQ(t->checkObject(&fixing), StatusCheckFaultFixed);
  ObjectId style;
  t->textStyle(&style);
  EXPECT_FALSE(style.isNull());
}

TEST_F(ParagraphTextTest, AMirrorKeepsTheTextReadable) {
  // Attachments run in rows of three: 1 to 3 top, 4 to 6 middle, 7 to 9 bottom. A mirror in y
  // swaps top and bottom rows (1 to 7, 8 to 2); one in x swaps left and right columns (1 to 3, 4
  // to 6). The centre, 5, maps to itself. The direction must stay at +x, or the letters would run
  // backwards.
  struct Case {
    int attachment;
    double sx, sy;  // the mirror's scale in x and y
    int expected;
    double direction_x;
  } cases[] = {
      {1, 1, -1, 7, 1.0}, {5, 1, -1, 5, 1.0}, {3, 1, -1, 9, 1.0}, {8, 1, -1, 2, 1.0},
      {1, -1, 1, 3, 1.0}, {4, -1, 1, 6, 1.0}, {5, -1, 1, 5, 1.0},
  };
  for (const Case& c : cases) {
    ParagraphTextImpl* t = make("abc");
    t->setAttachment(c.attachment);
    Matrix3d mirror;
    mirror.entry[0][0] = c.sx;
    mirror.entry[1][1] = c.sy;
    ASSERT_EQ(t->transformBy(mirror), StatusOk);
    EXPECT_EQ(t->attachment(), c.expected) << c.attachment << " " << c.sx;
    Vector3d d;
    t->direction(&d);
    EXPECT_NEAR(d.x, c.direction_x, 1e-12) << c.attachment << " " << c.sx;
  }
  // Scaling scales the sizes.
  ParagraphTextImpl* t = make("abc", 1.0);
  t->setWidth(10.0);
  Matrix3d twice;
  for (int i = 0; i < 3; ++i) twice.entry[i][i] = 2.0;
  ASSERT_EQ(t->transformBy(twice), StatusOk);
  EXPECT_EQ(t->height(), 2.0);
  EXPECT_EQ(t->width(), 20.0);
}

TEST_F(ParagraphTextTest, GripsAndExtentsFollowTheBox) {
  ParagraphTextImpl* t = make("abc");
  t->setLocation(Point3d(5, 5, 0));
  ValueArray<Point3d> grips;
  ASSERT_EQ(t->gripPoints(&grips, nullptr, nullptr), StatusOk);
  ASSERT_EQ(grips.length(), 1);  // unwrapped: the location alone
  t->setWidth(4.0);
  // Attachment 5 puts the location in the middle of the box, where it matches no corner, so it
  // appears as a fifth grip at index 4.
  t->setAttachment(5);
  ValueArray<Point3d> wrapped;
  ASSERT_EQ(t->gripPoints(&wrapped, nullptr, nullptr), StatusOk);
  ASSERT_EQ(wrapped.length(), 5);  // the corners and the location of a middle attachment
  EXPECT_NEAR(wrapped.at(1).x - wrapped.at(0).x, 4.0, 1e-12);
  EXPECT_NEAR(wrapped.at(4).x, 5.0, 1e-12);
  EntityExtents box;
  ASSERT_EQ(t->geomExtents(&box), StatusOk);
  // The extents come from the wrapping width, not the text's own 1.8: a box 4 wide centred on x =
  // 5 runs from 3 to 7.
  EXPECT_NEAR(box.min[0], 3.0, 1e-12);
  EXPECT_NEAR(box.max[0], 7.0, 1e-12);
  EXPECT_NEAR((box.min[1] + box.max[1]) / 2, 5.0, 1e-12);
}

// What a draw context was handed, in order.
struct DrawnText {
  // Holds its own copy of the run, so it can be compared after the draw call has returned.
  std::string text;
  Point3 at;
  double height;
};
struct Drawn {
  std::vector<DrawnText> texts;
  std::vector<std::pair<Point3, Point3>> lines;
  std::vector<int> colours;
  int frame_only = 0;
};
// The draw context is a table of plain functions with no argument for user data, so the recorders
// share this global.
Drawn g_drawn;
void record_line(const Point3& a, const Point3& b, const Vector3&) { g_drawn.lines.emplace_back(a, b); }
void record_colour(int16_t colour) { g_drawn.colours.push_back(colour); }
void record_text(const Point3& at, const Vector3&, const Vector3&, const char* text, int length,
                 const DrawTextFormat& format) {
  // The run is bounded by the given length, not by a terminating zero.
  g_drawn.texts.push_back({std::string(text, static_cast<size_t>(length)), at, format.height});
}
int record_frame_only() { return g_drawn.frame_only; }
const DrawContext kRecording{record_line, nullptr, record_colour, record_text, record_frame_only};

Drawn draw(const ParagraphTextImpl* t, int frame_only = 0) {
  // The recorder is emptied first and the flag set afterwards, since the reset would clear it. The
  // result is returned by value, so a later draw does not disturb one kept by a test.
  g_drawn = Drawn{};
  g_drawn.frame_only = frame_only;
  EXPECT_EQ(t->drawGeometry(kRecording), 1);
  return g_drawn;
}

// The exploded entities, deleted at the end.
struct Exploded {
  ValueArray<void*> list;
  ~Exploded() {
    // The list stores untyped pointers to entity facades; they must be cast back to that type
    // before use. This struct owns them and deletes them even when an assertion leaves the test
    // early.
    for (int i = 0; i < list.length(); ++i) static_cast<EntityFacade*>(list.at(i))->deleteObject(1);
  }
  TextImpl* text(int i) const {
    // Gives null when the entity at this place is of another kind, so a wrong order in the list
    // shows as a failed null check.
    auto* t = dynamic_cast<TextFacade*>(static_cast<EntityFacade*>(list.at(i)));
    return t ? t->textImpl() : nullptr;
  }
  LineFacade* line(int i) const { return dynamic_cast<LineFacade*>(static_cast<EntityFacade*>(list.at(i))); }
};

TEST_F(ParagraphTextTest, EachRunIsDrawnAtItsLineInItsColour) {
  // Line 0 stands its above (the height) under the location; line 1 a pitch and a line gap lower.
  ParagraphTextImpl* t = make("ab\\P{\\C1;cd}e");
  t->setLocation(Point3d(10, 20, 0));
  const Drawn d = draw(t);
  ASSERT_EQ(d.texts.size(), 3u);
  EXPECT_EQ(d.texts[0].text, "ab");
  EXPECT_NEAR(d.texts[0].at.x, 10.0, 1e-12);
  EXPECT_NEAR(d.texts[0].at.y, 19.0, 1e-12);
  EXPECT_EQ(d.texts[1].text, "cd");
  // The first base line is at 20 - 1 = 19. The second lies one pitch (kL + 1) and one gap (kL)
  // below it.
  const double second = 19.0 - (kL + 1.0) - kL;
  EXPECT_NEAR(d.texts[1].at.x, 10.0, 1e-12);
  EXPECT_NEAR(d.texts[1].at.y, second, 1e-12);
  // The pen moved on by the run's advance.
  EXPECT_EQ(d.texts[2].text, "e");
  // "cd" advances the pen by 2 x 0.6, from 10 to 11.2.
  EXPECT_NEAR(d.texts[2].at.x, 11.2, 1e-12);
  EXPECT_NEAR(d.texts[2].at.y, second, 1e-12);
  // A colour is set for each of the three runs. The closing brace ends the colour code, so the
  // third run is back to the colour of the first.
  ASSERT_EQ(d.colours.size(), 3u);
  EXPECT_EQ(d.colours[1], 1);
  EXPECT_EQ(d.colours[0], d.colours[2]);
  EXPECT_NE(d.colours[0], 1);
  EXPECT_TRUE(d.lines.empty());
}

TEST_F(ParagraphTextTest, AFractionIsCentredOverItsBarAndACaretStackIsLeftAlignedWithout) {
  struct Case {
    const char* contents;
    double lower_x;
    size_t bars;
  } cases[] = {{"\\S12/3;", 0.3, 1}, {"\\S12^3;", 0.0, 0}};
  for (const Case& c : cases) {
    ParagraphTextImpl* t = make(c.contents);
    const Drawn d = draw(t);
    ASSERT_EQ(d.texts.size(), 2u) << c.contents;
    EXPECT_EQ(d.texts[0].text, "12");
    EXPECT_EQ(d.texts[1].text, "3");
    EXPECT_NEAR(d.texts[0].at.x, 0.0, 1e-12) << c.contents;
    EXPECT_NEAR(d.texts[0].at.y, -1.0, 1e-12) << c.contents;  // its top at the box's top
    // The upper part is 1.2 wide and the lower 0.6, so centring shifts the lower by (1.2 - 0.6) /
    // 2 = 0.3. The caret form leaves it at 0.
    EXPECT_NEAR(d.texts[1].at.x, c.lower_x, 1e-12) << c.contents;
    EXPECT_NEAR(d.texts[1].at.y, -1.0 - (kL + 1.0), 1e-12) << c.contents;
    ASSERT_EQ(d.lines.size(), c.bars) << c.contents;
    if (c.bars) {
      // The bar lies K2 below the upper part's base line and is as wide as the wider part.
      EXPECT_NEAR(d.lines[0].first.y, -1.0 - kParagraphLayout.K2, 1e-12);
      EXPECT_NEAR(d.lines[0].second.x - d.lines[0].first.x, 1.2, 1e-12);
    }
  }
}

TEST_F(ParagraphTextTest, AWrappedTextShowsItsFrameAloneWhenTheContextAsksForIt) {
  ParagraphTextImpl* t = make("abc def");
  t->setWidth(3.0);
  Drawn d = draw(t, 1);
  EXPECT_TRUE(d.texts.empty());
  ASSERT_EQ(d.lines.size(), 4u);
  EXPECT_NEAR(d.lines[0].second.x - d.lines[0].first.x, 3.0, 1e-12);  // the top edge
  EXPECT_NEAR(d.lines[3].second.x, d.lines[0].first.x, 1e-12);       // closed
  EXPECT_NEAR(d.lines[3].second.y, d.lines[0].first.y, 1e-12);
  // Unwrapped, the frame-only request draws the text as usual.
  t->setWidth(0.0);
  d = draw(t, 1);
  EXPECT_EQ(d.texts.size(), 1u);
  EXPECT_TRUE(d.lines.empty());
}

TEST_F(ParagraphTextTest, ExplodeGivesATextPerRunAndLinesForUnderlinesAndBars) {
  ParagraphTextImpl* t = make("ab\\P\\Lcd\\l\\S1/2;");
  t->setLocation(Point3d(1, 2, 0));
  t->setRotation(0.0);
  // The drawing supplies the expected text and position of every exploded run, so both outputs
  // must place runs alike.
  const Drawn d = draw(t);
  Exploded out;
  ASSERT_EQ(t->explode(&out.list), StatusOk);
  // ab, cd and its underline, the fraction's two parts and its bar.
  ASSERT_EQ(out.list.length(), 6);
  // List places of the four texts; places 2 and 4 hold the underline and the bar. The k-th entry
  // pairs with the k-th drawn text.
  const int texts[] = {0, 1, 3, 5};
  for (int k = 0; k < 4; ++k) {
    TextImpl* text = out.text(texts[k]);
    ASSERT_NE(text, nullptr) << k;
    char* s = text->textString();
    EXPECT_EQ(std::string(s ? s : ""), d.texts[static_cast<size_t>(k)].text) << k;
    free_interface_string(&s);
    Point3d at;
    text->position(&at);
    EXPECT_NEAR(at.x, d.texts[static_cast<size_t>(k)].at.x, 1e-12) << k;
    EXPECT_NEAR(at.y, d.texts[static_cast<size_t>(k)].at.y, 1e-12) << k;
    EXPECT_EQ(text->height(), 1.0);
  }
  LineFacade* underline = out.line(2);
  ASSERT_NE(underline, nullptr);
  Point3d from, to;
  underline->startPoint(&from);
  underline->endPoint(&to);
  // The underline runs U below the base line of "cd", over its full width of 2 x 0.6.
  EXPECT_NEAR(from.y, d.texts[1].at.y - kParagraphLayout.U, 1e-12);
  EXPECT_NEAR(to.x - from.x, 1.2, 1e-12);
  ASSERT_NE(out.line(4), nullptr);  // the bar, after the upper part
  // A null list is refused, a list given is filled.
  EXPECT_EQ(t->explode(nullptr), StatusInvalidInput);
}

TEST_F(ParagraphTextTest, CornerGripsChangeTheWidthAndMoveTheLocationOnlyWhenItIsThatCorner) {
  // Grip numbers follow the order gripPoints gives: corners from 0, top left then top right, and
  // the separate location at 4.
  ValueArray<int> top_left, top_right, location;
  top_left.append(0);
  top_right.append(1);
  location.append(4);
  struct Case {
    int attachment;
    const ValueArray<int>* grips;
    double width;
    double location_x, location_y;
  } cases[] = {
      {1, &top_left, 9.0, 1.0, 1.0},    // the location is the corner: it moves with the offset
      {1, &top_right, 11.0, 0.0, 0.0},  // the other edge: the width alone
      {3, &top_right, 11.0, 1.0, 1.0},
      {7, &top_left, 9.0, 1.0, 0.0},    // on the moving edge: along the text
      {5, &location, 10.0, 1.0, 1.0},   // the location's grip moves the text
  };
  for (const Case& c : cases) {
    ParagraphTextImpl* t = make("abc");
    t->setWidth(10.0);
    t->setAttachment(c.attachment);
    // The offset moves one unit right and one up. Dragging the left edge right narrows 10 to 9;
    // dragging the right edge widens it to 11. For attachment 7 the location shares the left edge
    // but not the corner, so it follows in x and ignores the y part.
    ASSERT_EQ(t->moveGripPoints(c.grips, Vector3d(1, 1, 0)), StatusOk);
    Point3d at;
    t->location(&at);
    EXPECT_NEAR(t->width(), c.width, 1e-12) << c.attachment;
    EXPECT_NEAR(at.x, c.location_x, 1e-12) << c.attachment;
    EXPECT_NEAR(at.y, c.location_y, 1e-12) << c.attachment;
  }
  // Unwrapped, any grip moves the text; a width that would fall to nothing is kept.
  ParagraphTextImpl* t = make("abc");
  // Grip 1 is accepted here although an unwrapped text offers a single grip.
  ASSERT_EQ(t->moveGripPoints(&top_right, Vector3d(2, 0, 0)), StatusOk);
  Point3d at;
  t->location(&at);
  EXPECT_NEAR(at.x, 2.0, 1e-12);
  t->setWidth(1.0);
  // Moving the left edge by 5 would leave 1 - 5 = -4, so the width stays at 1.
  ASSERT_EQ(t->moveGripPoints(&top_left, Vector3d(5, 0, 0)), StatusOk);
  EXPECT_NEAR(t->width(), 1.0, 1e-12);
}

TEST_F(ParagraphTextTest, TheLocationIsItsOnlySnapPoint) {
  ParagraphTextImpl* t = make("abc");
  t->setLocation(Point3d(3, 4, 0));
  const Matrix3d view;
  // One array serves both calls, so the refused mode must add nothing, or the count after the
  // second call would be off.
  ValueArray<Point3d> points;
  EXPECT_EQ(t->snapPoints(kSnapEndPoint, Point3d(), Point3d(), view, &points), StatusInvalidInput);
  EXPECT_EQ(points.length(), 0);
  ASSERT_EQ(t->snapPoints(kSnapNearestEnd, Point3d(), Point3d(), view, &points), StatusOk);
  ASSERT_EQ(points.length(), 1);
  EXPECT_EQ(points.at(0).x, 3.0);
  EXPECT_EQ(points.at(0).y, 4.0);
}

TEST_F(ParagraphTextTest, CharacterCodesBecomeTheDrawingsCharactersUnlessEscapedOrCutShort) {
  // The code page is a global; it is put back at the end so that later tests see the one they
  // expect.
  const int kept_page = g_drawing_code_page;
  // In the first row the stored text is split into two literals because a hex escape takes every
  // hex digit that follows: written as one, the 'b' would join the E9. In the two-byte row the
  // digits 82A0 become the bytes 82 and A0.
  const struct {
    int code_page;
    const char* given;
    const char* stored;
  } cases[] = {
      {30, "a\\U+00E9b", "a\xE9" "b"},       // converted where the page has the character
      {30, "\\\\U+00E9", "\\\\U+00E9"},  // an escaped backslash: no code
      {30, "x\\U+00", "x\\U+00"},            // cut short by the end
      {30, "\\U00E9", "\\U00E9"},            // no plus
      {6, "\\U+00E9", "\\U+00E9"},           // a page without it keeps the code
      {22, "\\M+182A0z", "\x82\xA0z"},       // a two-byte character of the page
      {22, "\\M+182A", "\\M+182A"},          // too short for its form
  };
  for (const auto& c : cases) {
    // The page must be set before make(), as the codes are converted while the contents are being
    // set.
    g_drawing_code_page = c.code_page;
    ParagraphTextImpl* t = make(c.given);
    EXPECT_EQ(contents_of(t), c.stored) << c.given;
  }
  g_drawing_code_page = kept_page;
}

// An editor for the tests: a script that keeps what it was given beside itself and leaves the
// lines it is made with (or removes the file).
std::string editor_script(const std::string& action) { return "#!/bin/sh\ncp \"$1\" \"$0.seen\"\n" + action + "\n"; }
std::string executable(const std::string& path) {
  // The script is started as a program, so its owner needs the right to execute it. The path is
  // returned to let the call wrap writeTempFile.
  EXPECT_EQ(file_set_mode(path.c_str(), 0700), 0);
  return path;
}
std::string file_bytes(const std::string& path) {
  // Binary mode keeps line ends as written, so the comparison sees the exact bytes the editor was
  // given.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ParagraphTextTest, TheOutsideEditorGetsAParagraphALineAndItsLinesBecomeTheContents) {
  // After C++, shell and printf have each taken their escapes, the file holds "first line ",
  // "wrapped on" with a backslash at its end, "second" with a carriage return, "third" and an
  // empty line. The backslash joins its line to the next with nothing between, the carriage return
  // is dropped, and the line ends after "third" add no paragraph.
  const std::string editor =
      executable(
      writeTempFile("edit.sh", editor_script("printf 'first line \\nwrapped on\\\\\\nsecond\\r\\nthird\\n\\n' > \"$1\"")));
  // The length must be strictly below the size, since strcpy also writes the terminating zero.
  ASSERT_LT(editor.size(), kParagraphEditorSize);
  std::strcpy(g_paragraph_text_editor, editor.c_str());
  struct Case {
    double width;
    const char* edited;
  } cases[] = {
      {0.0, "first line \\Pwrapped onsecond\\Pthird"},  // unwrapped: every line a paragraph
      {20.0, "first line wrapped onsecond\\Pthird"},    // wrapped: a blank at a line's end goes on
  };
  for (const Case& c : cases) {
    // Each case needs a fresh text, because editing replaces the contents. The editor should see
    // the first \P as a line end and the second left alone, as the backslash before it is itself
    // escaped.
    ParagraphTextImpl* t = make("a\\Pb\\\\Pc");
    t->setWidth(c.width);
    ASSERT_EQ(t->edit_text_externally(), 1) << c.width;
    EXPECT_EQ(file_bytes(editor + ".seen"), "a\nb\\\\Pc") << "an escaped backslash starts no paragraph";
    EXPECT_EQ(contents_of(t), c.edited) << c.width;
  }
  // The application part of a setting is passed over; the editor after '#' runs.
  std::strcpy(g_paragraph_text_editor, (":app#" + editor).c_str());
  ParagraphTextImpl* t = make("x");
  ASSERT_EQ(t->edit_text_externally(), 1);
  EXPECT_EQ(contents_of(t), "first line \\Pwrapped onsecond\\Pthird");
}

TEST_F(ParagraphTextTest, AnEditorThatLeavesNoFileOrAFileThatCannotBeMadeLeavesTheContents) {
  std::strcpy(g_paragraph_text_editor, executable(writeTempFile("gone.sh", editor_script("rm \"$1\""))).c_str());
  ParagraphTextImpl* t = make("keep\\Pme");
  EXPECT_EQ(t->edit_text_externally(), 0);
  EXPECT_EQ(contents_of(t), "keep\\Pme");
  std::strcpy(g_paragraph_text_editor, executable(writeTempFile("ok.sh", editor_script("printf 'new' > \"$1\""))).c_str());
  // The fault makes opening the file fail once. It is spent by the next call, so the same editor
  // succeeds afterwards without the fault being cleared.
  set_file_call_fault(kFileCallOpen, 1, ENOSPC);
  EXPECT_EQ(t->edit_text_externally(), 0);
  EXPECT_EQ(contents_of(t), "keep\\Pme");
  EXPECT_EQ(t->edit_text_externally(), 1);  // with the file made, the same editor's text is taken
  EXPECT_EQ(contents_of(t), "new");
}

struct Walked {
  // Texts and flags get an entry for every call, breaks included, while fragments skips breaks.
  // After a break the indexes differ: "cd" is texts[2] but fragments[1].
  std::vector<std::string> texts;  // "" for a paragraph break
  std::vector<int> flags;
  std::vector<ParagraphFragment> fragments;
  int stop_after = -1;
};
int keep_fragment(const ParagraphFragment* f, void* argument) {
  auto& w = *static_cast<Walked*>(argument);
  w.texts.emplace_back(f ? f->text : "");
  w.flags.push_back(f ? f->flags : -1);
  if (f) w.fragments.push_back(*f);
  // The current call is already counted here, so stop_after = 2 answers 0 on the second call. A
  // negative value lets the walk run to its end.
  return w.stop_after < 0 || static_cast<int>(w.texts.size()) < w.stop_after;
}

TEST_F(ParagraphTextTest, TheFragmentWalkHandsEachPieceABreakAsNullAndStopsWhenAsked) {
  ParagraphTextImpl* t = make("ab\\P\\Lcd\\l\\S1/2;");
  const Drawn d = draw(t);
  Walked w;
  ASSERT_EQ(t->walkFragments(keep_fragment, &w), 1);
  EXPECT_EQ(w.texts, (std::vector<std::string>{"ab", "", "cd", "1", "2"}));
  EXPECT_EQ(w.flags, (std::vector<int>{0, -1, kFragmentUnderline, kFragmentUpper | kFragmentUnderline, kFragmentLower}));
  ASSERT_EQ(w.fragments.size(), 4u);
  // A break draws no text, so the fragments and the drawn texts match index for index.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(w.fragments[i].position.x, d.texts[i].at.x, 1e-12) << i;  // placed as drawn
    EXPECT_NEAR(w.fragments[i].position.y, d.texts[i].at.y, 1e-12) << i;
    EXPECT_EQ(w.fragments[i].height, 1.0);
  }
  EXPECT_NEAR(w.fragments[1].extents[0], 1.2, 1e-12);
  EXPECT_NEAR(w.fragments[1].underline[0].y, d.texts[1].at.y - kParagraphLayout.U, 1e-12);
  // The fraction's bar is the upper part's underline, where the drawing puts it.
  ASSERT_EQ(d.lines.size(), 1u);
  // A fragment carries its line as two end points: the first is checked for height, the second for
  // where the bar ends.
  EXPECT_NEAR(w.fragments[2].underline[0].y, d.lines[0].first.y, 1e-12);
  EXPECT_NEAR(w.fragments[2].underline[1].x, d.lines[0].second.x, 1e-12);
  // An answer of 0 ends the walk there.
  Walked stopped;
  // The second call is the paragraph break, so a null fragment can end the walk as well. The walk
  // then returns 0 instead of 1.
  stopped.stop_after = 2;
  EXPECT_EQ(t->walkFragments(keep_fragment, &stopped), 0);
  EXPECT_EQ(stopped.texts.size(), 2u);
}

}  // namespace
}  // namespace tracery
