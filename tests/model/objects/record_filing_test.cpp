// The binary and tagged forms of the table records: every class survives a round trip through
// the file serializer and the block-memory serializer; the tagged readers take what the writers
// give and refuse malformed input with the statuses and messages of the design.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_record_facade.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "model/undo/undo_journal.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "serialization/block_memory_serializer.h"
#include "model/objects/block_record.h"
#include "serialization/group_codes.h"
#include "serialization/stream_serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_reader.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// ---- Pairs -------------------------------------------------------------------------------

using testing::int_pair;
using testing::PairListReader;
using testing::point_pair;
using testing::real_pair;
using testing::text_pair;

// A writer of a record body: the record name is left out, as it belongs to the object header,
// which the reader's caller consumes.
class PairWriter : public testing::PairCollector {
 public:
  // The kind defaults to 0, which is what most tests here write with; the interchange tests also
  // pass 3, because several writers give a different result for the same record under that kind.
  explicit PairWriter(int kind = 0) : PairCollector(kind, RecordName::LeftOut) {}
};

// ---- Fixture -------------------------------------------------------------------------------

class RecordFilingTest : public testing::DatabaseTest {
 public:
  // A new record facade outside the database (deleted at the end of the test).
  template <class F>
  F* loose() {
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and does not compile
    // in a function that returns a pointer. A record without an implementation is thus reported
    // here, and the test goes on with the pointer.
    F* record = looseObject<F>();
    EXPECT_NE(record->heldImpl(), nullptr);
    return record;
  }
  // A new record in the database, open for write.
  template <class F>
  F* inDatabase() {
    return addedObject<F>();
  }
  // The tagged body of a record read from the pairs; the status of the reader.
  static Status readTagged(DbObjectFacade* record, std::vector<TypedValue> pairs, int kind, std::string* message) {
    // The pairs are moved into the reader, so a caller that wants to use its list again has to
    // pass a copy.
    PairListReader reader(std::move(pairs), kind);
    reader.resetCapture();
    reader.setStrictOrder(1);
    // The implementation's reader is called directly, so no object header is consumed and the
    // pairs must begin with the subclass markers.
    const Status status = table_record_impl_of(record)->readTagged(&reader);
    // The text is copied into the caller's string because the reader is a local that ends with
    // this function. A null message pointer means the caller does not want the text.
    if (message) *message = reader.messageText();
    return status;
  }
};

// ---- Binary round trips ------------------------------------------------------------------------

// One record class: its maker and a filler that sets every filed field to a non-default value
// (ids name objects of the database).
struct BinaryCase {
  // Used unchanged as the gtest parameter name, so it has to be unique and made of letters, digits
  // or underscores.
  const char* name;
  // Called three times by one test, for the original and for the two copies, so it has to return a
  // new record on each call.
  std::function<DbObjectFacade*(RecordFilingTest*)> make;
  // Returns void so that fillers may use the ASSERT macros.
  std::function<void(TableRecordImpl*, ObjectId)> fill;
};

// Fixes the record class at compile time so that a table row can hold a plain callable. The
// fixture comes in as an argument because the tables are built before any test object exists.
template <class F>
std::function<DbObjectFacade*(RecordFilingTest*)> maker() {
  return [](RecordFilingTest* test) -> DbObjectFacade* { return test->template loose<F>(); };
}

// Fills what all record classes share. The name is given in mixed case and is expected back as
// RECORD_1. A failed ASSERT leaves this helper alone; the filler that called it carries on.
void fill_base(TableRecordImpl* record, ObjectId other) {
  ASSERT_EQ(record->storeName("Record_1"), StatusOk);
  set_table_record_core_flags(record, kCoreFlagReferenced | kCoreFlagResolved | kCoreFlagDependent);
  record->setAssociatedId(other);
}

// Shared by the view and the viewport configuration, which both derive from this base. The numbers
// differ from field to field, so two fields exchanged between writer and reader would show; the
// clip distances differ in sign only. The direction parts 0.6 and 0.8 have squares that add up to
// 1.
void fill_view_base(ViewRecordBaseImpl* v) {
  v->height = 2.5;
  v->width = 4.5;
  v->centre[0] = 1.0;
  v->centre[1] = -2.0;
  v->target[2] = 3.0;
  v->direction[0] = 0.6;
  v->direction[2] = 0.8;
  v->twist = 0.3;
  v->lensLength = 85.0;
  v->frontClip = 1.5;
  v->backClip = -1.5;
  v->perspective = 1;
  v->frontClipOn = 1;
  v->backClipOn = 1;
  v->frontClipAtEye = 1;
}

// The filler gets the implementation as its base type and casts it down without a check, so the
// class named in the maker and the class in the cast must agree within a row. A new record class
// needs a row here to take part in the round trip.
const BinaryCase kBinaryCases[] = {
    {"TableRecord", maker<TableRecordFacade>(), [](TableRecordImpl* r, ObjectId o) { fill_base(r, o); }},
    {"Layer", maker<LayerRecordFacade>(),
     [](TableRecordImpl* r, ObjectId o) {
       fill_base(r, o);
       auto* layer = static_cast<LayerRecordImpl*>(r);
       layer->frozen = layer->off = layer->frozenInNewViewports = layer->locked = 1;
       layer->colour.setColourIndex(42);
       layer->linetypeId = o;
     }},
    {"TextStyle", maker<TextStyleRecordFacade>(),
     [](TableRecordImpl* r, ObjectId o) {
       fill_base(r, o);
       auto* style = static_cast<TextStyleRecordImpl*>(r);
       style->shapeFile = style->vertical = 1;
       style->fixedHeight = 2.0;
       style->widthFactor = 0.75;
       style->obliqueAngle = 0.25;
       style->generationFlags = 6;
       style->lastHeight = 3.5;
       // The field is a bare char pointer, so the text goes into memory from module_alloc and not
       // into a literal or a local. The size must cover the terminator: "roman" takes 6 of the 8
       // bytes.
       style->fontFileName = static_cast<char*>(module_alloc(8));
       std::strcpy(style->fontFileName, "roman");
       style->bigFontFileName = static_cast<char*>(module_alloc(8));
       std::strcpy(style->bigFontFileName, "wide");
     }},
    {"FontFile", maker<FontFileRecordFacade>(),
     [](TableRecordImpl* r, ObjectId o) {
       fill_base(r, o);
       auto* font = static_cast<FontFileRecordImpl*>(r);
       // Gives 0, 1, 0, 1 and so on, so that a shift by one place between neighbouring flags
       // changes the result.
       for (int i = 0; i < 8; ++i) font->flags[i] = i % 2;
       font->reals[0] = 1.25;
       font->reals[1] = -7.5;
       // 65535 needs all 16 bits, and the word set below has the top one of its 32 bits set, so a
       // form that filed either with fewer bits would not give it back.
       font->shorts[0] = 65535;
       font->shorts[1] = 7;
       font->word = 0xDEADBEEF;
       font->text = static_cast<char*>(module_alloc(8));
       std::strcpy(font->text, "glyphs");
     }},
    {"Linetype", maker<LinetypeRecordFacade>(),
     [](TableRecordImpl* r, ObjectId o) {
       fill_base(r, o);
       auto* lt = static_cast<LinetypeRecordImpl*>(r);
       lt->comments = static_cast<char*>(module_alloc(16));
       std::strcpy(lt->comments, "dash dot");
       lt->patternLength = 1.75;
       lt->alignment = 66;
       // The count comes first, since it makes the dashes that the lines below fill through
       // dash(0) and dash(1).
       ASSERT_EQ(lt->setDashCount(2), StatusOk);
       lt->dash(0)->length = 0.5;
       lt->dash(1)->length = -0.25;
       lt->dash(1)->typeFlags = kDashTypeText;
       lt->dash(1)->shapeStyleId = o;
       // In a text dash this field holds the place of its text within the linetype's text area,
       // which is what appendDashText returns. The cast narrows that place to the field's 16 bits.
       lt->dash(1)->shapeOrOffset = static_cast<int16_t>(lt->appendDashText("GAS"));
       lt->dash(1)->offset[0] = 0.1;
       lt->dash(1)->offset[1] = -0.05;
       lt->dash(1)->scale = 0.2;
       lt->dash(1)->rotation = 0.5;
     }},
    {"View", maker<ViewRecordFacade>(),
     [](TableRecordImpl* r, ObjectId o) {
       fill_base(r, o);
       fill_view_base(static_cast<ViewRecordBaseImpl*>(r));
       static_cast<ViewRecordImpl*>(r)->paperSpace = 1;
     }},
    {"CoordinateSystem", maker<CoordinateSystemRecordFacade>(),
     [](TableRecordImpl* r, ObjectId o) {
       fill_base(r, o);
       auto* cs = static_cast<CoordinateSystemRecordImpl*>(r);
       cs->origin[0] = 5.0;
       // The axes are turned a quarter about z: x becomes (0, 1) and y becomes (-1, 0). Their
       // product is 0 * -1 + 1 * 0 = 0, so they stay perpendicular while both differ from the
       // unturned pair.
       cs->xAxis[0] = 0.0;
       cs->xAxis[1] = 1.0;
       cs->yAxis[0] = -1.0;
       cs->yAxis[1] = 0.0;
     }},
    {"ViewportConfig", maker<ViewportConfigRecordFacade>(),
     [](TableRecordImpl* r, ObjectId o) {
       fill_base(r, o);
       auto* vc = static_cast<ViewportConfigRecordImpl*>(r);
       fill_view_base(vc);
       vc->lowerLeft[0] = 0.5;
       vc->upperRight[1] = 0.5;
       vc->extraFlag = 1;
       vc->circleZoom = 250;
       vc->fastZoom = 0;
       // The icon is set to 0 because on is its state in a new record: the tagged round trip below
       // expects it on without having set it.
       vc->iconOn = 0;
       vc->iconAtOrigin = vc->gridOn = vc->snapOn = vc->snapStyle = 1;
       vc->gridSpacing[0] = 0.5;
       vc->isometricPlane = 2;
       vc->snapRotation = 0.125;
       vc->snapBase[1] = 3.0;
       vc->snapSpacing[0] = 0.25;
     }},
    {"AppName", maker<AppNameRecordFacade>(),
     [](TableRecordImpl* r, ObjectId o) {
       fill_base(r, o);
       static_cast<AppNameRecordImpl*>(r)->flagByte = 1;
     }},
    {"DimensionStyle", maker<DimensionStyleRecordFacade>(),
     [](TableRecordImpl* r, ObjectId o) {
       fill_base(r, o);
       auto* ds = static_cast<DimensionStyleRecordImpl*>(r);
       ds->anonymous = 1;
       // Variables are addressed by number, and the tagged form uses the same numbers as group
       // codes: pair 41 of a tagged dimension style lands in real(41).
       ds->variables.setReal(41, 0.5);
       ds->variables.setReal(147, 0.25);
       ds->variables.setInteger(271, 6);
       ds->variables.setInteger(288, 1);
       ds->variables.setText(3, "<> mm");
       ds->variables.setText(7, "ARROW2");
       ds->variables.setColour(177, 3);
       ds->variables.setTextStyleId(o);
     }},
    {"ViewportEntity", maker<ViewportEntityRecordFacade>(),
     [](TableRecordImpl* r, ObjectId o) {
       fill_base(r, o);
       auto* ve = static_cast<ViewportEntityRecordImpl*>(r);
       ve->flag = 1;
       ve->firstId = o;
       ve->secondId = o;
     }},
    {"Block", [](RecordFilingTest* test) -> DbObjectFacade* { return test->inDatabase<BlockRecordFacade>(); },
     [](TableRecordImpl* r, ObjectId o) {
       // The maker of this row adds its record to the database, whereas the other rows work with
       // loose records.
       fill_base(r, o);
       auto* block = static_cast<BlockRecordImpl*>(r);
       block->setAnonymous(1);
       block->setHasAttributeDefinitions(1);
       const double origin[3] = {1.0, 2.0, 3.0};
       block->setOrigin(origin);
       block->setPathName("parts/bolt.drw");
     }},
};

// gtest finds this function by argument-dependent lookup, so it has to stay in the namespace of
// the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const BinaryCase& c, std::ostream* os) { *os << c.name; }

// The parameter interface is added beside the common fixture, so the makers, which take a
// RecordFilingTest pointer, accept this test object as it is.
class BinaryRoundTripTest : public RecordFilingTest, public ::testing::WithParamInterface<BinaryCase> {
 protected:
  // The bytes of the record's body in the file form.
  std::vector<uint8_t> fileBytes(DbObjectFacade* record, const std::string& name) {
    // The mode used below empties an existing file, so a test gives a different name for each
    // record it turns into bytes.
    const std::string path = tempPath(name);
    Stream* stream = stream_open(path.c_str(), "w+b");
    EXPECT_NE(stream, nullptr);
    StreamSerializer filer(stream);
    // Set before the write, because the body holds object ids, such as the associated id, and
    // these are filed by way of the handle table.
    filer.setIdTable(database_impl_of(db_)->handleTable());
    EXPECT_EQ(table_record_impl_of(record)->writeBinaryBody(&filer), StatusOk);
    // The file was empty and writing began at its start, so the position after the write is the
    // length of the body. It has to be taken before the seek back to 0.
    const int32_t size = filer.tell();
    filer.seek(0, 0);
    // A negative position, which would turn into a huge size_t, is treated as an empty body. For
    // the original record the size check in the test then reports it.
    std::vector<uint8_t> bytes(static_cast<size_t>(size > 0 ? size : 0));
    if (!bytes.empty()) {
      EXPECT_EQ(filer.readRaw(bytes.data(), size), StatusOk);
    }
    stream_close(stream);
    return bytes;
  }
};

// Compares bytes and not fields, so one test body serves all classes: the original is written,
// read into a new record, and that record is written again; the two byte strings must match.
// Whatever the writer files is covered without naming a field here.
TEST_P(BinaryRoundTripTest, EveryFieldSurvivesTheFileAndTheBlockMemoryForms) {
  const BinaryCase& c = GetParam();
  DbObjectFacade* other = inDatabase<AppNameRecordFacade>();
  // This object is there to lend its id to the records under test. It is closed before the round
  // trips begin, and its id is still used afterwards.
  ASSERT_EQ(other->close(), StatusOk);
  DbObjectFacade* original = c.make(this);
  c.fill(table_record_impl_of(original), idOf(other));
  const std::vector<uint8_t> expected = fileBytes(original, "original");
  // Two empty results would compare equal and prove nothing, so the original must first give a
  // body of some size.
  ASSERT_GT(expected.size(), 20u);

  // Through the file serializer.
  DbObjectFacade* from_file = c.make(this);
  {
    const std::string path = tempPath("through_file");
    Stream* stream = stream_open(path.c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    StreamSerializer filer(stream);
    filer.setIdTable(database_impl_of(db_)->handleTable());
    // The body is written once more because fileBytes returns the bytes and closes its own stream.
    // The write leaves the position at the end, hence the seek to 0 before the read.
    ASSERT_EQ(table_record_impl_of(original)->writeBinaryBody(&filer), StatusOk);
    filer.seek(0, 0);
    EXPECT_EQ(table_record_impl_of(from_file)->readBinaryBody(&filer), StatusOk);
    stream_close(stream);
  }
  EXPECT_EQ(fileBytes(from_file, "from_file"), expected) << c.name;

  // Through the block-memory serializer.
  DbObjectFacade* from_memory = c.make(this);
  {
    // This serializer takes the handle table in its constructor, where the stream serializer needs
    // the separate setIdTable call. The same table serves both, so an id read back names the same
    // object.
    BlockMemorySerializer filer(database_impl_of(db_)->handleTable(), nullptr);
    ASSERT_EQ(table_record_impl_of(original)->writeBinaryBody(&filer), StatusOk);
    filer.seek(0, 0);
    EXPECT_EQ(table_record_impl_of(from_memory)->readBinaryBody(&filer), StatusOk);
  }
  EXPECT_EQ(fileBytes(from_memory, "from_memory"), expected) << c.name;
  // Equal bytes show that the forms agree with each other; these two checks tie them to known
  // values. "Record_1" from fill_base comes back in upper case, and the associated id must still
  // name the other object.
  EXPECT_STREQ(table_record_impl_of(from_memory)->storedName(), "RECORD_1");
  EXPECT_EQ(table_record_impl_of(from_memory)->associatedId(), idOf(other));
}

// Names the tests after the rows, so a failure shows the record class instead of an index.
INSTANTIATE_TEST_SUITE_P(AllRecordClasses, BinaryRoundTripTest, ::testing::ValuesIn(kBinaryCases),
                         [](const ::testing::TestParamInfo<BinaryCase>& info) { return std::string(info.param.name); });

// Places in the text area run from 0 to kDashTextAreaSize - 1, and the dash here is given the
// first one beyond. The check belongs to the reader: the writer files the bad place and reports
// success, which lets the test produce its input without building bytes by hand.
TEST_F(RecordFilingTest, LinetypeBinaryInputRefusesATextDashOutsideTheTextArea) {
  auto* lt = loose<LinetypeRecordFacade>()->impl();
  ASSERT_EQ(lt->setDashCount(1), StatusOk);
  lt->dash(0)->typeFlags = kDashTypeText;
  lt->dash(0)->shapeOrOffset = kDashTextAreaSize;  // one past the area
  BlockMemorySerializer filer(database_impl_of(db_)->handleTable(), nullptr);
  ASSERT_EQ(lt->writeBinaryBody(&filer), StatusOk);
  filer.seek(0, 0);
  auto* copy = loose<LinetypeRecordFacade>()->impl();
  EXPECT_EQ(copy->readBinaryBody(&filer), StatusInvalidInput);
  // After the refused read the copy must give null for the dash text, not a pointer past the end
  // of the text area.
  EXPECT_EQ(copy->dashText(0), nullptr);
}

// ---- Tagged writers and readers ------------------------------------------------------------------

TEST_F(RecordFilingTest, TaggedFormsRoundTripThroughTheReaders) {
  // The filler runs on the original and the check on the copy, so a check can look only at what
  // travelled through the pairs or at the defaults of a new record.
  struct Case {
    const char* name;
    std::function<DbObjectFacade*(RecordFilingTest*)> make;
    std::function<void(TableRecordImpl*)> fill;
    std::function<void(TableRecordImpl*)> check;
  };
  // The checks also look at some fields the fillers leave alone, for example frozenInNewViewports
  // and shapeFile, to catch a reader that takes one flag bit for another.
  const Case cases[] = {
      {"layer", maker<LayerRecordFacade>(),
       [](TableRecordImpl* r) {
         auto* l = static_cast<LayerRecordImpl*>(r);
         l->frozen = l->locked = l->off = 1;
         l->colour.setColourIndex(5);
       },
       [](TableRecordImpl* r) {
         auto* l = static_cast<LayerRecordImpl*>(r);
         EXPECT_TRUE(l->frozen && l->locked && l->off && !l->frozenInNewViewports);
         // The layer is off, so its colour 5 travels as -5 in pair 62, and the reader has to give
         // back both the plain 5 and the off state.
         EXPECT_EQ(l->colour.colourIndex(), 5);
       }},
      {"text style", maker<TextStyleRecordFacade>(),
       [](TableRecordImpl* r) {
         auto* s = static_cast<TextStyleRecordImpl*>(r);
         s->vertical = 1;
         s->widthFactor = 0.8;
         s->obliqueAngle = 0.2;
         s->generationFlags = 4;
       },
       [](TableRecordImpl* r) {
         auto* s = static_cast<TextStyleRecordImpl*>(r);
         EXPECT_TRUE(s->vertical && !s->shapeFile);
         EXPECT_DOUBLE_EQ(s->widthFactor, 0.8);
         EXPECT_DOUBLE_EQ(s->obliqueAngle, 0.2);
         EXPECT_EQ(s->generationFlags, 4);
       }},
      {"linetype", maker<LinetypeRecordFacade>(),
       [](TableRecordImpl* r) {
         auto* lt = static_cast<LinetypeRecordImpl*>(r);
         // Matches the dashes set below: 0.5 + 0.25 + 0.25 = 1.0, with the negative lengths
         // counted by their size.
         lt->patternLength = 1.0;
         ASSERT_EQ(lt->setDashCount(3), StatusOk);
         lt->dash(0)->length = 0.5;
         lt->dash(1)->length = -0.25;
         lt->dash(1)->typeFlags = kDashTypeText;
         lt->dash(1)->shapeOrOffset = static_cast<int16_t>(lt->appendDashText("HW"));
         lt->dash(1)->scale = 0.1;
         lt->dash(2)->length = -0.25;
       },
       [](TableRecordImpl* r) {
         auto* lt = static_cast<LinetypeRecordImpl*>(r);
         ASSERT_EQ(lt->dashCount(), 3);
         EXPECT_DOUBLE_EQ(lt->dash(0)->length, 0.5);
         EXPECT_EQ(lt->dash(1)->typeFlags, kDashTypeText);
         ASSERT_NE(lt->dashText(1), nullptr);
         EXPECT_STREQ(lt->dashText(1), "HW");
         EXPECT_DOUBLE_EQ(lt->dash(1)->scale, 0.1);
         EXPECT_DOUBLE_EQ(lt->dash(2)->length, -0.25);
       }},
      {"view", maker<ViewRecordFacade>(),
       [](TableRecordImpl* r) {
         auto* v = static_cast<ViewRecordImpl*>(r);
         v->height = 3.0;
         v->width = 4.0;
         v->direction[2] = 1.0;
         v->perspective = 1;
         v->paperSpace = 1;
       },
       [](TableRecordImpl* r) {
         auto* v = static_cast<ViewRecordImpl*>(r);
         EXPECT_DOUBLE_EQ(v->width, 4.0);
         EXPECT_TRUE(v->perspective && v->paperSpace && !v->frontClipAtEye);
       }},
      {"viewport configuration", maker<ViewportConfigRecordFacade>(),
       [](TableRecordImpl* r) {
         auto* v = static_cast<ViewportConfigRecordImpl*>(r);
         v->height = 2.0;
         // The tagged reader works out the width as height times the aspect ratio in pair 41, so
         // 5.0 comes back when the writer has filed the ratio 2.5 for the height 2.0.
         v->width = 5.0;
         v->gridOn = 1;
         v->iconAtOrigin = 1;
         v->circleZoom = 400;
       },
       [](TableRecordImpl* r) {
         auto* v = static_cast<ViewportConfigRecordImpl*>(r);
         EXPECT_DOUBLE_EQ(v->width, 5.0);
         EXPECT_TRUE(v->gridOn && v->iconOn && v->iconAtOrigin);
         EXPECT_EQ(v->circleZoom, 400);
       }},
      {"application", maker<AppNameRecordFacade>(),
       [](TableRecordImpl* r) { static_cast<AppNameRecordImpl*>(r)->flagByte = 1; },
       [](TableRecordImpl* r) { EXPECT_TRUE(static_cast<AppNameRecordImpl*>(r)->transient()); }},
      {"dimension style", maker<DimensionStyleRecordFacade>(),
       [](TableRecordImpl* r) {
         auto* d = static_cast<DimensionStyleRecordImpl*>(r);
         d->variables.setReal(140, 0.3);
         d->variables.setInteger(280, 2);
         d->variables.setText(5, "DOT");
         d->variables.setColour(178, 1);
       },
       [](TableRecordImpl* r) {
         auto* d = static_cast<DimensionStyleRecordImpl*>(r);
         EXPECT_DOUBLE_EQ(d->variables.real(140), 0.3);
         EXPECT_EQ(d->variables.integer(280), 2);
         EXPECT_STREQ(d->variables.text(5), "DOT");
         EXPECT_EQ(d->variables.colour(178), 1);
       }},
      {"coordinate system", maker<CoordinateSystemRecordFacade>(),
       [](TableRecordImpl* r) { static_cast<CoordinateSystemRecordImpl*>(r)->origin[1] = 9.0; },
       [](TableRecordImpl* r) { EXPECT_DOUBLE_EQ(static_cast<CoordinateSystemRecordImpl*>(r)->origin[1], 9.0); }},
  };
  for (const Case& c : cases) {
    // All classes run in one test body, so the trace is what tells in a failure message which of
    // them was at work.
    SCOPED_TRACE(c.name);
    DbObjectFacade* original = c.make(this);
    TableRecordImpl* impl = table_record_impl_of(original);
    // The name has neither a space nor the separator, as these are refused for some of the
    // classes, and the upper-case form checked below shows that it came through the reader.
    ASSERT_EQ(impl->storeName("Main_1"), StatusOk);
    impl->setReferenced(1);
    c.fill(impl);
    PairWriter writer;
    // A failure here ends the whole test, so the classes after it in the list are not tried. The
    // mismatches further down use EXPECT and let the loop go on.
    ASSERT_EQ(impl->writeTagged(&writer, 0, original), StatusOk);
    DbObjectFacade* copy = c.make(this);
    std::string message;
    EXPECT_EQ(readTagged(copy, writer.readerInput(), 0, &message), StatusOk) << message;
    EXPECT_STREQ(table_record_impl_of(copy)->storedName(), "MAIN_1");
    EXPECT_TRUE(table_record_impl_of(copy)->referenced());
    c.check(table_record_impl_of(copy));
  }
}

// Runs the rule both ways. Pair 62 with -5 reads as colour 5 with the layer off, and writing that
// layer gives -5 again. The linetype arrives as a name, and the record keeps it in upper case as
// pending instead of turning it into an id.
TEST_F(RecordFilingTest, LayerColourIsFiledNegatedWhileOff) {
  auto* layer = loose<LayerRecordFacade>();
  std::string message;
  ASSERT_EQ(readTagged(layer,
                       {text_pair(100, kTableRecordSubclassMarker), text_pair(100, "LayerRecord"), text_pair(2, "Walls"),
                        int_pair(70, 0), int_pair(62, -5), text_pair(6, "dashed")},
                       0, &message),
            StatusOk)
      << message;
  EXPECT_EQ(layer->impl()->off, 1);
  EXPECT_EQ(layer->impl()->colour.colourIndex(), 5);
  EXPECT_STREQ(layer->impl()->pendingLinetypeName, "DASHED");
  PairWriter writer;
  ASSERT_EQ(layer->impl()->writeTaggedBody(&writer), StatusOk);
  // ASSERT, because the next line dereferences the pair that was found.
  ASSERT_NE(writer.find(62), nullptr);
  EXPECT_EQ(writer.find(62)->value.int16, -5);
}

// Input cases of the tagged readers: the pairs after the object header, the tagged kind, the
// status and a piece of the message expected, and a check of the record afterwards.
struct TaggedCase {
  // May hold spaces, unlike the names of the binary cases, since the instantiation below replaces
  // them.
  const char* name;
  std::function<DbObjectFacade*(RecordFilingTest*)> make;
  // A function and not a list, so that the pairs are made when the test runs and not while the
  // table is initialised.
  std::function<std::vector<TypedValue>()> pairs;
  int kind;
  Status status;
  // The number is looked up with record_message when the test runs, so a change of wording needs
  // no change in the table.
  int message_id;  // 0: no message
  // May be null. It also runs after a refused read, to show what the record has kept.
  std::function<void(TableRecordImpl*)> check;
};

// Declares one number of dashes in pair 73 and supplies another, which is how the count errors are
// provoked: (13, 0) fails on the declared count, (2, 3) on the third dash and (2, 1) for the dash
// that never came. The given dashes are plain ones, a length in pair 49 and type 0 in pair 74;
// dashes of other kinds go into extra.
std::vector<TypedValue> linetype_with(int declared, int given, std::vector<TypedValue> extra = {}) {
  std::vector<TypedValue> pairs = {text_pair(100, kTableRecordSubclassMarker), text_pair(100, "LinetypeRecord"),
                                   text_pair(2, "Dashed"), int_pair(70, 0), int_pair(73, declared)};
  for (int i = 0; i < given; ++i) {
    pairs.push_back(real_pair(49, 0.5));
    pairs.push_back(int_pair(74, 0));
  }
  for (TypedValue& pair : extra) pairs.push_back(pair);
  return pairs;
}

// Starts with the marker common to all table records, followed by that of the class. A null name
// leaves pair 2 out altogether, which is different from an empty name.
std::vector<TypedValue> named(const char* marker, const char* name, std::vector<TypedValue> rest) {
  std::vector<TypedValue> pairs = {text_pair(100, kTableRecordSubclassMarker), text_pair(100, marker)};
  if (name) pairs.push_back(text_pair(2, name));
  for (TypedValue& pair : rest) pairs.push_back(pair);
  return pairs;
}

// One character more than a record holds, all of them valid letters, so that the length is the one
// thing wrong. It has static storage, which keeps the pointer handed to text_pair valid while the
// pairs are in use.
const std::string kLongName(kMaxRecordNameLength + 1, 'N');

// Several rows come in pairs that differ in one point, so that the refusal can be put down to that
// point: text dashes outside and inside the area, skew and perpendicular axes, and the separator
// in a layer name and in a view name. Keep such partners alike when changing one of them.
const TaggedCase kTaggedCases[] = {
    {"linetype with 13 dashes", maker<LinetypeRecordFacade>(), [] { return linetype_with(13, 0); }, 0,
     StatusDashCountTooLarge, 9, nullptr},
    {"linetype with more dashes than declared", maker<LinetypeRecordFacade>(), [] { return linetype_with(2, 3); }, 0,
     StatusTooManyDashes, 10, [](TableRecordImpl* r) { EXPECT_EQ(static_cast<LinetypeRecordImpl*>(r)->dashCount(), 2); }},
    {"linetype with fewer dashes than declared", maker<LinetypeRecordFacade>(), [] { return linetype_with(2, 1); }, 0,
     StatusTooFewDashes, 11, nullptr},
    {"linetype dash pairs out of order", maker<LinetypeRecordFacade>(),
     [] { return linetype_with(1, 0, {real_pair(49, 0.5), int_pair(74, 1), real_pair(50, 0.0)}); }, 0,
     StatusTaggedInvalid, 27, nullptr},
    {"linetype dash before its count", maker<LinetypeRecordFacade>(),
     [] { return named("LinetypeRecord", "Dashed", {int_pair(70, 0), real_pair(49, 0.5), int_pair(74, 0)}); }, 0,
     StatusTaggedInvalid, 28, nullptr},
    {"linetype text dash outside the text area", maker<LinetypeRecordFacade>(),
     [] {
       // Pair 75 carries the place in the text area and pair 9 the text. Apart from these two
       // values the pairs are those of the next row, so the place 300 is what gets refused.
       return linetype_with(1, 0,
                            {real_pair(49, 0.5), int_pair(74, kDashTypeText), int_pair(75, 300), TypedValue{nullptr, 340, {}},
                             real_pair(46, 1.0), real_pair(50, 0.0), real_pair(44, 0.0), real_pair(45, 0.0),
                             text_pair(9, "X")});
     },
     0, StatusInvalidInput, 29, nullptr},
    {"linetype text dash inside the text area", maker<LinetypeRecordFacade>(),
     [] {
       return linetype_with(1, 0,
                            {real_pair(49, 0.5), int_pair(74, kDashTypeText), int_pair(75, 1), TypedValue{nullptr, 340, {}},
                             real_pair(46, 1.0), real_pair(50, 0.0), real_pair(44, 0.0), real_pair(45, 0.0),
                             text_pair(9, "GAS")});
     },
     0, StatusOk, 0, [](TableRecordImpl* r) { EXPECT_STREQ(static_cast<LinetypeRecordImpl*>(r)->dashText(0), "GAS"); }},
    {"name longer than a record holds", maker<AppNameRecordFacade>(),
     [] { return named("AppNameRecord", kLongName.c_str(), {int_pair(70, 0)}); }, 0, StatusRecordTaggedError, 17,
     [](TableRecordImpl* r) { EXPECT_EQ(r->storedName(), nullptr); }},
    {"layer name with invalid characters", maker<LayerRecordFacade>(),
     [] { return named("LayerRecord", "a b", {int_pair(70, 0)}); }, 0, StatusRecordTaggedError, 2,
     [](TableRecordImpl* r) { EXPECT_EQ(r->storedName(), nullptr); }},
    {"layer name with the separator", maker<LayerRecordFacade>(),
     [] { return named("LayerRecord", "plan|walls", {int_pair(70, kCoreFlagDependent)}); }, 0, StatusOk, 0,
     [](TableRecordImpl* r) {
       // The separator is accepted here together with the dependent flag in pair 70. The view row
       // below has it with flags 0 and is refused.
       EXPECT_STREQ(r->storedName(), "PLAN|WALLS");
       EXPECT_TRUE(r->dependent());
     }},
    {"view name with the separator", maker<ViewRecordFacade>(),
     [] { return named("ViewRecord", "plan|top", {int_pair(70, 0)}); }, 0, StatusRecordTaggedError, 12, nullptr},
    {"record without flags keeps its name", maker<AppNameRecordFacade>(),
     [] { return named("AppNameRecord", "Survey", {}); }, 0, StatusTaggedInvalid, 23,
     [](TableRecordImpl* r) { EXPECT_STREQ(r->storedName(), "SURVEY"); }},
    {"record without a name", maker<AppNameRecordFacade>(), [] { return named("AppNameRecord", nullptr, {int_pair(70, 0)}); },
     0, StatusTaggedInvalid, 22, nullptr},
    {"flags never set the resolved state", maker<AppNameRecordFacade>(),
     [] { return named("AppNameRecord", "Survey", {int_pair(70, kCoreFlagResolved | kCoreFlagReferenced)}); }, 0,
     StatusOk, 0,
     [](TableRecordImpl* r) {
       // Both bits are in pair 70, but only the referenced one is taken over; the resolved state
       // cannot be switched on from tagged input.
       EXPECT_EQ(r->resolved(), 0);
       EXPECT_TRUE(r->referenced());
     }},
    {"view lens length 0 reads as the standard lens", maker<ViewRecordFacade>(),
     [] { return named("ViewRecord", "Top", {int_pair(70, 0), real_pair(42, 0.0), point_pair(11, 0.0, 0.0, 0.0)}); }, 0,
     StatusOk, 0,
     [](TableRecordImpl* r) {
       auto* v = static_cast<ViewRecordImpl*>(r);
       // Pair 42 holds 0.0, which the reader replaces with the standard length instead of refusing
       // the view.
       EXPECT_DOUBLE_EQ(v->lensLength, kStandardLensLength);
       EXPECT_DOUBLE_EQ(v->direction[2], 1.0) << "a null direction becomes the z axis";
     }},
    {"view with a negative height", maker<ViewRecordFacade>(),
     [] { return named("ViewRecord", "Top", {int_pair(70, 0), real_pair(40, -1.0)}); }, 0, StatusTaggedInvalid, 30,
     nullptr},
    {"viewport configuration width from the aspect ratio", maker<ViewportConfigRecordFacade>(),
     [] { return named("ViewportConfigRecord", "*Active", {int_pair(70, 0), real_pair(40, 2.0), real_pair(41, 1.5)}); },
     0, StatusOk, 0,
     [](TableRecordImpl* r) {
       // Height 2.0 from pair 40 times aspect ratio 1.5 from pair 41 gives 3.0. A ratio of 0 would
       // give no usable width, and the next row expects it to be refused.
       EXPECT_DOUBLE_EQ(static_cast<ViewportConfigRecordImpl*>(r)->width, 3.0);
       EXPECT_STREQ(r->storedName(), kActiveViewportConfigName);
     }},
    {"viewport configuration with aspect ratio 0", maker<ViewportConfigRecordFacade>(),
     [] { return named("ViewportConfigRecord", "Four", {int_pair(70, 0), real_pair(41, 0.0)}); }, 0,
     StatusTaggedInvalid, 30, nullptr},
    {"coordinate system with skew axes", maker<CoordinateSystemRecordFacade>(),
     [] {
       // Both axes have length 1, but their product is 1.0 * 0.6 = 0.6 and not 0, so the angle
       // between them is the one thing wrong.
       return named("CoordinateSystemRecord", "Skew",
                    {int_pair(70, 0), point_pair(11, 1.0, 0.0, 0.0), point_pair(12, 0.6, 0.8, 0.0)});
     },
     0, StatusBadAxes, 15, nullptr},
    {"coordinate system with unit perpendicular axes", maker<CoordinateSystemRecordFacade>(),
     [] {
       // The product is 0.6 * -0.8 + 0.8 * 0.6 = 0 and both lengths are 1, so axes that do not lie
       // along x and y are accepted too.
       return named("CoordinateSystemRecord", "Turned",
                    {int_pair(70, 0), point_pair(11, 0.6, 0.8, 0.0), point_pair(12, -0.8, 0.6, 0.0)});
     },
     0, StatusOk, 0, nullptr},
    {"shape-file style with a name", maker<TextStyleRecordFacade>(),
     [] { return named("TextStyleRecord", "Symbols", {int_pair(70, 1)}); }, 0, StatusShapeStyleNamed, 6, nullptr},
    {"text style oblique angle is normalised", maker<TextStyleRecordFacade>(),
     [] { return named("TextStyleRecord", "Slanted", {int_pair(70, 0), real_pair(50, -0.5)}); }, 0, StatusOk, 0,
     [](TableRecordImpl* r) {
       // The angle -0.5 is brought into the range of one full turn by adding 2 pi, about 5.783.
       // The tolerance allows for rounding in that sum.
       EXPECT_NEAR(static_cast<TextStyleRecordImpl*>(r)->obliqueAngle, 6.283185307179586 - 0.5, 1e-12);
     }},
    {"dimension style keeps the text style for completion", maker<DimensionStyleRecordFacade>(),
     [] {
       return named("DimensionStyleRecord", "Metric",
                    {int_pair(70, 1), real_pair(41, 0.25), int_pair(176, 2), TypedValue{nullptr, 340, {}}});
     },
     0, StatusOk, 0,
     [](TableRecordImpl* r) {
       auto* d = static_cast<DimensionStyleRecordImpl*>(r);
       EXPECT_TRUE(d->anonymous);
       // The style reference of pair 340 is noted as pending rather than resolved during the read.
       EXPECT_TRUE(d->hasPendingTextStyle);
       EXPECT_DOUBLE_EQ(d->variables.real(41), 0.25);
       EXPECT_EQ(d->variables.colour(176), 2);
     }},
    {"dimension style text too long for its variable", maker<DimensionStyleRecordFacade>(),
     [] {
       // Static, so that the characters outlive the lambda: the returned pairs are read after it
       // has ended. A text of exactly this many characters is already too long.
       static const std::string long_text(kDimensionPostfixTextSize, 'x');
       return named("DimensionStyleRecord", "Metric", {int_pair(70, 0), text_pair(3, long_text.c_str())});
     },
     0, StatusValueOutOfRange, 20, nullptr},
};

void PrintTo(const TaggedCase& c, std::ostream* os) { *os << c.name; }

// A fixture of its own, because a parameterised gtest class has one parameter type and the binary
// tests use another.
class RecordTaggedReaderTest : public RecordFilingTest, public ::testing::WithParamInterface<TaggedCase> {};

TEST_P(RecordTaggedReaderTest, GivesTheStatusAndMessageOfTheInput) {
  const TaggedCase& c = GetParam();
  DbObjectFacade* record = c.make(this);
  std::string message;
  // EXPECT keeps the test going, so that a wrong status is reported along with the message and the
  // state of the record.
  EXPECT_EQ(readTagged(record, c.pairs(), c.kind, &message), c.status) << message;
  if (c.message_id) {
    // The expected text may stand anywhere in the reader's message, so text around it does not
    // matter.
    const std::string expected = record_message(c.message_id);
    EXPECT_NE(message.find(expected), std::string::npos) << message << " / " << expected;
  }
  // The leftovers differ by error: a refused name leaves the record without one, while a missing
  // flags pair is reported after the name has been stored, and the name stays.
  if (c.check) c.check(table_record_impl_of(record));
}

INSTANTIATE_TEST_SUITE_P(Inputs, RecordTaggedReaderTest, ::testing::ValuesIn(kTaggedCases),
                         [](const ::testing::TestParamInfo<TaggedCase>& info) {
                           std::string name;
                           // gtest accepts letters, digits and underscores in these names, so
                           // other characters become underscores. Two rows whose names differ only
                           // in such characters would collide.
                           for (const char* c = info.param.name; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

// Covers values that are skipped without failing the read. 300 does not fit the byte of variable
// 171 and 400 is no colour for 177; both are reported and the status stays StatusOk. A text that
// is too long, by contrast, ends the read with an error in the table above.
TEST_F(RecordFilingTest, ADimensionStyleValueItsVariableCannotHoldIsReportedAndLeftOut) {
  auto* style = loose<DimensionStyleRecordFacade>();
  std::string message;
  EXPECT_EQ(readTagged(style,
                       named("DimensionStyleRecord", "Metric",
                             {int_pair(70, 0), int_pair(171, 300), int_pair(172, 1), int_pair(177, 400),
                              int_pair(270, 3), real_pair(41, 0.5)}),
                       0, &message),
            StatusOk)
      << message;
  // One report for 171 and one for 177; the three good values must cause none.
  EXPECT_EQ(takeReports().size(), 2u);
  const DimensionVariables& v = static_cast<DimensionStyleRecordImpl*>(table_record_impl_of(style))->variables;
  // Compared with a newly made set of variables, so the test does not have to repeat the default
  // value. The pairs 172 and 270 stand after the two bad ones and prove that the reader did not
  // stop there.
  EXPECT_EQ(v.integer(171), DimensionVariables().integer(171)) << "the byte keeps its default";
  EXPECT_EQ(v.colour(177), DimensionVariables().colour(177));
  EXPECT_EQ(v.integer(172), 1) << "reading went on";
  EXPECT_EQ(v.integer(270), 3);
  EXPECT_DOUBLE_EQ(v.real(41), 0.5);
}

// The record is dependent before the read, and pair 70 arrives with flags 0. Under kind 3 the
// reader has to refuse this and leave the flag set. Layer and linetype have messages of their own,
// 3 and 8, so both are tried.
TEST_F(RecordFilingTest, TaggedKindThreeMayNotDropTheDependentFlag) {
  auto* layer = loose<LayerRecordFacade>();
  layer->impl()->setDependent(1);
  std::string message;
  EXPECT_EQ(readTagged(layer, named("LayerRecord", "plan|walls", {int_pair(70, 0)}), 3, &message),
            StatusDependentFlagDropped);
  EXPECT_NE(message.find(record_message(3)), std::string::npos) << message;
  EXPECT_TRUE(layer->impl()->dependent());
  auto* linetype = loose<LinetypeRecordFacade>();
  linetype->impl()->setDependent(1);
  // The message string is used again; readTagged overwrites it, so the text of the layer is not
  // searched by mistake.
  EXPECT_EQ(readTagged(linetype, named("LinetypeRecord", "plan|dash", {int_pair(70, 0)}), 3, &message),
            StatusDependentFlagDropped);
  EXPECT_NE(message.find(record_message(8)), std::string::npos) << message;
}

// Whether a dependent record is written depends on its class and on the kind. Under kind 0 most
// classes are left out, but layers and linetypes are written; the text style is written under kind
// 3, while a block is left out even there.
TEST_F(RecordFilingTest, InterchangeWritersLeaveDependentRecordsOut) {
  struct Case {
    const char* name;
    std::function<DbObjectFacade*(RecordFilingTest*)> make;
    int kind;
    Status expected;
  };
  const Case cases[] = {
      {"text style", maker<TextStyleRecordFacade>(), 0, StatusRecordLeftOut},
      {"text style, other kind", maker<TextStyleRecordFacade>(), 3, StatusOk},
      {"view", maker<ViewRecordFacade>(), 0, StatusRecordLeftOut},
      {"coordinate system", maker<CoordinateSystemRecordFacade>(), 0, StatusRecordLeftOut},
      {"viewport configuration", maker<ViewportConfigRecordFacade>(), 0, StatusRecordLeftOut},
      {"application", maker<AppNameRecordFacade>(), 0, StatusRecordLeftOut},
      {"dimension style", maker<DimensionStyleRecordFacade>(), 0, StatusRecordLeftOut},
      {"block, any kind", maker<BlockRecordFacade>(), 3, StatusRecordLeftOut},
      {"layer", maker<LayerRecordFacade>(), 0, StatusOk},
      {"linetype", maker<LinetypeRecordFacade>(), 0, StatusOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbObjectFacade* record = c.make(this);
    TableRecordImpl* impl = table_record_impl_of(record);
    ASSERT_EQ(impl->storeName("plan|part"), StatusOk);
    impl->setDependent(1);
    PairWriter writer(c.kind);
    EXPECT_EQ(impl->writeTaggedBody(&writer), c.expected);
    // Being left out must leave no trace: the writer may not put out a marker or name before it
    // decides. The classes that are written must give at least one pair.
    EXPECT_EQ(writer.pairs.empty(), c.expected == StatusRecordLeftOut);
  }
  // A dependent shape-file style is written.
  auto* shapes = loose<TextStyleRecordFacade>();
  // The shape-file flag is what makes the difference to the first row of the table, where a
  // dependent text style is left out under the same kind. The record gets no name, as the reader
  // refuses a shape-file style that has one.
  shapes->impl()->shapeFile = 1;
  shapes->impl()->setDependent(1);
  PairWriter writer(0);
  EXPECT_EQ(shapes->impl()->writeTaggedBody(&writer), StatusOk);
}

// One layer is written under two kinds. Kind 0 replaces the linetype of a dependent layer with the
// fixed name, and kind 3 gives the layer's own. Writing kind 0 first also shows that the
// replacement goes into the output and not into the record.
TEST_F(RecordFilingTest, DependentLayerWritesTheFixedLinetypeInTheInterchangeForm) {
  auto* layer = loose<LayerRecordFacade>();
  ASSERT_EQ(layer->impl()->storeName("plan|walls"), StatusOk);
  layer->impl()->setDependent(1);
  // Sets the pending name directly, which stands in for a linetype id on a loose layer. "HIDDEN"
  // takes 7 of the 8 bytes with its terminator.
  layer->impl()->pendingLinetypeName = static_cast<char*>(module_alloc(8));
  std::strcpy(layer->impl()->pendingLinetypeName, "HIDDEN");
  PairWriter interchange(0);
  ASSERT_EQ(layer->impl()->writeTaggedBody(&interchange), StatusOk);
  ASSERT_NE(interchange.find(6), nullptr);
  EXPECT_STREQ(interchange.find(6)->value.text, kDependentLayerLinetypeName);
  PairWriter list(3);
  ASSERT_EQ(layer->impl()->writeTaggedBody(&list), StatusOk);
  ASSERT_NE(list.find(6), nullptr);
  EXPECT_STREQ(list.find(6)->value.text, "HIDDEN");
}

// Both directions must answer StatusNotImplemented: the writer before it puts out a pair, the
// reader even when the markers and the name are in their usual places. The binary form of this
// class is covered by the round trip above.
TEST_F(RecordFilingTest, FontFileRecordsHaveNoTaggedForm) {
  auto* font = loose<FontFileRecordFacade>();
  PairWriter writer;
  EXPECT_EQ(font->impl()->writeTaggedBody(&writer), StatusNotImplemented);
  EXPECT_TRUE(writer.pairs.empty());
  std::string message;
  EXPECT_EQ(readTagged(font, named("FontFileRecord", "x", {}), 0, &message), StatusNotImplemented);
}

}  // namespace
}  // namespace tracery
