// The colour value: inline colour numbers and owned colour objects, copies that own their own
// objects, both binary forms, the colour object's tagged form and the base-call check of the
// data objects' field filers.
#include "model/values/colour_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/interface_strings.h"
#include "store/typed_values.h"
#include "serialization/memory_serializer.h"
#include "serialization/tagged_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

class ColourValueTest : public TraceryTest {};

// A value that owns a colour object of the given colour.
void own_object(OwningPointer* value, int16_t colour) {
  // A new object starts with one reference, and the value takes that one over; nothing here
  // releases it.
  ColourObject* object = new_runtime_object<ColourObject>(colour);
  ASSERT_NE(object, nullptr);
  // The raw word is either an object's address, which is even, or an inline colour, which is odd.
  // Storing the address is therefore enough to make the value an owning one.
  value->setRawWord(reinterpret_cast<uintptr_t>(object));
}

// Takes ownership of the text: it is copied first and then freed. A null becomes "<null>", since a
// std::string cannot be built from a null pointer.
std::string take_text(char* text) {
  std::string copy = text ? text : "<null>";
  free_interface_string(&text);
  return copy;
}

TEST_F(ColourValueTest, SetColourIndexAcceptsUpToByLayerInlineAndInObjects) {
  struct Case {
    int16_t colour;
    Status status;
    int16_t after;  // the colour afterwards, starting from 5
  } const cases[] = {
      {0, StatusOk, 0}, {7, StatusOk, 7}, {255, StatusOk, 255}, {256, StatusOk, 256}, {257, StatusOutOfRange151, 5},
      {1000, StatusOutOfRange151, 5},
  };
  for (const Case& c : cases) {
    // Each number is tried on an inline value and on an owning one, because the limit has to hold
    // in both.
    for (int owned = 0; owned < 2; ++owned) {
      OwningPointer value;
      if (owned) own_object(&value, 5);
      else ASSERT_EQ(value.setColourIndex(5), StatusOk);
      EXPECT_EQ(value.setColourIndex(c.colour), c.status) << c.colour << " owned " << owned;
      // A refused number must leave the starting 5 in place, as 257 and 1000 do.
      EXPECT_EQ(value.colourIndex(), c.after) << c.colour << " owned " << owned;
      // Setting a colour does not change how it is stored: an owning value stays owning and the
      // number changes inside its object.
      EXPECT_EQ(value.holdsObject(), owned) << c.colour;
    }
  }
}

TEST_F(ColourValueTest, NewValueIsColourZeroAndInline) {
  OwningPointer value;
  EXPECT_EQ(value.colourIndex(), 0);
  EXPECT_EQ(value.holdsObject(), 0);
  EXPECT_EQ(value.ownedObject(), nullptr);
  // An inline colour is stored as twice the number plus one, so colour 0 gives the word 1 and
  // colour 256 gives 513. The low bit is what tells it from an address.
  EXPECT_EQ(value.rawWord(), 1u);
  ASSERT_EQ(value.setColourIndex(256), StatusOk);
  EXPECT_EQ(value.rawWord(), 2u * 256 + 1);
}

TEST_F(ColourValueTest, CopiesOwnSeparateObjects) {
  OwningPointer original;
  own_object(&original, 30);
  OwningPointer copy(original);
  ASSERT_EQ(copy.holdsObject(), 1);
  EXPECT_NE(copy.ownedObject(), original.ownedObject());
  EXPECT_EQ(copy.colourIndex(), 30);
  // A count of 1 shows that the copy made a new object and did not add a reference to the
  // original's.
  EXPECT_EQ(copy.ownedObject()->references(), 1);

  OwningPointer assigned;
  OwningPointer slot;
  // One call fills both the target and the slot and returns the slot. Each gets an object of its
  // own, so three separate objects exist afterwards.
  EXPECT_EQ(assigned.assign(original, &slot), &slot);
  ASSERT_EQ(slot.holdsObject(), 1);
  ASSERT_EQ(assigned.holdsObject(), 1);
  EXPECT_NE(assigned.ownedObject(), original.ownedObject());
  EXPECT_NE(slot.ownedObject(), assigned.ownedObject());

  // Changing one copy leaves the others as they were.
  ASSERT_EQ(copy.setColourIndex(40), StatusOk);
  ASSERT_EQ(slot.setColourIndex(41), StatusOk);
  EXPECT_EQ(original.colourIndex(), 30);
  EXPECT_EQ(assigned.colourIndex(), 30);

  // An inline value over an owning one lets its object go.
  OwningPointer inline_value;
  ASSERT_EQ(inline_value.setColourIndex(9), StatusOk);
  assigned = inline_value;
  EXPECT_EQ(assigned.holdsObject(), 0);
  EXPECT_EQ(assigned.colourIndex(), 9);
  // Assigning a value to itself must keep its colour.
  assigned = assigned;
  EXPECT_EQ(assigned.colourIndex(), 9);
  original.copyConstruct(inline_value);
  EXPECT_EQ(original.holdsObject(), 0);
}

TEST_F(ColourValueTest, SharedObjectSurvivesTheValueThatDropsIt) {
  ColourObject* object = new_runtime_object<ColourObject>(12);
  ASSERT_NE(object, nullptr);
  // With the reference it was created with, the object now counts 2. The value below takes over
  // one of them and gives it up when the scope ends, which leaves 1.
  object->addReference();  // the test's own reference
  {
    OwningPointer value;
    value.setRawWord(reinterpret_cast<uintptr_t>(object));
    EXPECT_EQ(value.colourIndex(), 12);
  }
  EXPECT_EQ(object->references(), 1);
  EXPECT_EQ(object->colourIndex(), 12);
  // The value is gone and the last reference is the test's own, so the test deletes the object.
  delete_runtime_object(object);
}

TEST_F(ColourValueTest, TypeNamesComeFromTheObjectOrTheFixedTexts) {
  OwningPointer value;
  // The caller owns the text that typeName and typeName2 return, so each result goes through
  // take_text to be freed.
  EXPECT_EQ(take_text(value.typeName()), kInlineColourTypeName);
  EXPECT_EQ(take_text(value.typeName2()), kInlineColourTypeName2);
  own_object(&value, 1);
  EXPECT_EQ(take_text(value.typeName()), kColourObjectTypeName);
  EXPECT_EQ(take_text(value.typeName2()), kColourObjectTypeName2);
}

// The bytes a value writes in the 16-bit form.
std::vector<uint8_t> written(OwningPointer& value, Status* status) {
  MemorySerializer filer;
  *status = value.writeBinary(&filer);
  const auto* data = static_cast<const uint8_t*>(filer.buffer().data());
  // The bytes are copied out here because the buffer ends with the local filer. Writing started at
  // 0, so tell() is their number.
  return std::vector<uint8_t>(data, data + filer.tell());
}

// An inline colour takes two bytes and an owned one four. The marker 265 lies above 256, the
// highest inline number, so a reader can tell the two apart from the first two bytes.
TEST_F(ColourValueTest, BinaryFormIsTheNumberOrTheMarkerAndTheObject) {
  struct Case {
    bool owned;
    int16_t colour;
    std::vector<uint8_t> bytes;
  } const cases[] = {
      {false, 0, {0, 0}},  // by block
      {false, 7, {7, 0}},
      {false, 256, {0, 1}},  // by layer
      {true, 200, {9, 1, 200, 0}},  // 265 little-endian, then the object's colour
  };
  for (const Case& c : cases) {
    OwningPointer value;
    if (c.owned) own_object(&value, c.colour);
    else ASSERT_EQ(value.setColourIndex(c.colour), StatusOk);
    // Starts at a value other than StatusOk, so that the check below proves the write has set it.
    Status status = -1;
    EXPECT_EQ(written(value, &status), c.bytes) << c.colour;
    EXPECT_EQ(status, StatusOk);

    // Read back into values that start inline and owning.
    for (int start_owned = 0; start_owned < 2; ++start_owned) {
      MemorySerializer filer;
      ASSERT_EQ(value.writeBinary(&filer), StatusOk);
      filer.rewind();
      OwningPointer read;
      // 99 appears in no case, so a value that kept its old object's colour would be noticed.
      if (start_owned) own_object(&read, 99);
      EXPECT_EQ(read.readBinary(&filer), StatusOk);
      // What was read decides the storage, not what the value held before: an owning value turns
      // inline and an inline one gains an object.
      EXPECT_EQ(read.holdsObject(), c.owned ? 1 : 0) << c.colour << " from owned " << start_owned;
      EXPECT_EQ(read.colourIndex(), c.colour);
    }
  }
}

TEST_F(ColourValueTest, RawFormRefusesAWordThatIsNotAnInlineColour) {
  OwningPointer value;
  ASSERT_EQ(value.setColourIndex(3), StatusOk);
  MemorySerializer filer;
  // Colour 3 is written as its whole 32-bit word, 2 * 3 + 1 = 7, hence the four bytes.
  ASSERT_EQ(value.writeRaw(&filer), StatusOk);
  EXPECT_EQ(filer.tell(), 4);
  ASSERT_EQ(filer.writeUint32(0x1000), StatusOk);  // an even word: a pointer, not a colour
  filer.rewind();

  OwningPointer read;
  EXPECT_EQ(read.readRaw(&filer), StatusOk);
  EXPECT_EQ(read.colourIndex(), 3);
  // The second word is refused, and the value keeps the colour 3 from the first read. Accepting it
  // would make a number from the data act as an address.
  EXPECT_EQ(read.readRaw(&filer), StatusInvalidInput);
  EXPECT_EQ(read.holdsObject(), 0);
  EXPECT_EQ(read.colourIndex(), 3);

  // An owned object's raw entry files nothing and answers 1.
  own_object(&read, 8);
  const int32_t before = filer.tell();
  EXPECT_EQ(read.writeRaw(&filer), StatusNotImplemented);
  EXPECT_EQ(filer.tell(), before);
}

// No form reads a colour number above by-layer: such a number is damage, refused with a status,
// and the value keeps what it held. Negative numbers (a layer that is off) are read.
TEST_F(ColourValueTest, ReadersRefuseColourNumbersAboveByLayer) {
  // The raw cases hold twice the colour plus one: 0x0201 is 513, colour 256, and 0x0323 is 803,
  // colour 401. The last, 0x2000F, is odd like a proper inline word but stands for 65543, which
  // would pass as colour 7 if it were cut to 16 bits before the range check.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int form;  // 0 binary, 1 raw
    Status expected;
    int16_t colour;  // after the read
  } const cases[] = {
      {"binary by layer", {0x00, 0x01}, 0, StatusOk, 256},
      {"binary layer off", {0xF9, 0xFF}, 0, StatusOk, -7},
      {"binary 257", {0x01, 0x01}, 0, StatusOutOfRange151, 5},
      {"binary 401", {0x91, 0x01}, 0, StatusOutOfRange151, 5},
      {"binary owned object of 300", {9, 1, 0x2C, 0x01}, 0, StatusOutOfRange151, 5},
      {"raw by layer", {0x01, 0x02, 0, 0}, 1, StatusOk, 256},
      {"raw 401", {0x23, 0x03, 0, 0}, 1, StatusInvalidInput, 5},
      {"raw word beyond a colour", {0x0F, 0x00, 0x02, 0x00}, 1, StatusInvalidInput, 5},
  };
  for (const Case& c : cases) {
    MemorySerializer filer;
    ASSERT_EQ(filer.writeRaw(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), StatusOk);
    filer.rewind();
    OwningPointer read;
    // Starts at 5, a colour that no case reads, so a refused read can be seen to change nothing.
    ASSERT_EQ(read.setColourIndex(5), StatusOk);
    EXPECT_EQ(c.form ? read.readRaw(&filer) : read.readBinary(&filer), c.expected) << c.what;
    // The filer's own status is checked for the binary form only.
    if (c.expected != StatusOk && c.form == 0) {
      EXPECT_EQ(filer.status(), c.expected) << c.what << ": the damage stops the record's reading";
    }
    EXPECT_EQ(read.colourIndex(), c.colour) << c.what;
    EXPECT_LE(read.colourIndex(), kMaxColourIndex) << c.what;
  }
  // The colour object's raw reader is tried on its own as well: it applies the same limit and
  // keeps its 4.
  ColourObject object(4);
  MemorySerializer raw;
  ASSERT_EQ(raw.writeInt16(1000), StatusOk);
  raw.rewind();
  EXPECT_EQ(object.readRawFields(&raw), StatusOutOfRange151);
  EXPECT_EQ(object.colourIndex(), 4);
}

// A tagged filer that hands out given pairs and keeps the 16-bit pairs written.
class PairFiler : public TaggedSerializer {
 public:
  explicit PairFiler(std::vector<TypedValue> pairs) : pairs_(std::move(pairs)) {}
  Status readPair(TypedValue* out) override {
    // Once the given pairs are used up, and from the start with an empty list, the answer is
    // StatusEndOfList.
    if (next_ >= pairs_.size()) return StatusEndOfList;
    *out = pairs_[next_++];
    return StatusOk;
  }
  Status writeInt16(int16_t code, int16_t value) override {
    // Written pairs go to a list of their own and are never handed out by readPair.
    written.emplace_back(code, value);
    return StatusOk;
  }
  std::vector<std::pair<int16_t, int16_t>> written;

 private:
  std::vector<TypedValue> pairs_;
  size_t next_ = 0;
};

TypedValue pair16(int16_t code, int16_t value) {
  TypedValue pair{};
  pair.code = code;
  pair.value.int16 = value;
  return pair;
}

// A pair with another code is answered with status 50 and a colour that is too high with the range
// status; in both cases the object keeps its 4.
TEST_F(ColourValueTest, ColourObjectTaggedFormIsGroup62) {
  struct Case {
    TypedValue pair;
    Status status;
    int16_t colour;  // starting from 4
  } const cases[] = {
      {pair16(62, 17), StatusOk, 17},
      {pair16(62, 300), StatusOutOfRange151, 4},
      {pair16(63, 17), 50, 4},
  };
  for (const Case& c : cases) {
    ColourObject object(4);
    PairFiler filer({c.pair});
    EXPECT_EQ(object.readTaggedFields(&filer), c.status) << c.pair.code << " " << c.pair.value.int16;
    EXPECT_EQ(object.colourIndex(), c.colour);
  }
  ColourObject object(123);
  PairFiler filer({});
  EXPECT_EQ(object.writeTaggedFields(&filer), StatusOk);
  ASSERT_EQ(filer.written.size(), 1u);
  EXPECT_EQ(filer.written[0].first, 62);
  EXPECT_EQ(filer.written[0].second, 123);
}

TEST_F(ColourValueTest, CopyFromTakesTheOtherColourObjectsFields) {
  ColourObject source(77);
  // The source counts 2 before the copy, so the target's count of 2 afterwards shows that copyFrom
  // carries the reference count over along with the colour.
  source.addReference();
  ColourObject target(1);
  EXPECT_EQ(target.copyFrom(&source), StatusOk);
  EXPECT_EQ(target.colourIndex(), 77);
  EXPECT_EQ(target.references(), 2);
  // A source that is not a colour object has no colour to give: the call still answers StatusOk
  // and the 77 stays.
  CustomObjectBase other;
  EXPECT_EQ(target.copyFrom(&other), StatusOk);
  EXPECT_EQ(target.colourIndex(), 77);
}

// Data objects whose field reader calls its base filer a chosen number of times.
class CountingData : public CustomObjectBase {
 public:
  explicit CountingData(int calls) : calls_(calls) {}
  Status readBinaryFields(Serializer* filer) override {
    // A count of 0 plays a reader that forgets its base, 2 one that calls it twice.
    for (int i = 0; i < calls_; ++i) CustomObjectBase::readBinaryFields(filer);
    return filer->status();
  }
  Status writeBinaryFields(Serializer* filer) override {
    for (int i = 0; i < calls_; ++i) CustomObjectBase::writeBinaryFields(filer);
    return filer->status();
  }

 private:
  int calls_;
};

TEST_F(ColourValueTest, FieldFilersMustCallTheirBaseOnce) {
  struct Case {
    int calls;
    int reports;  // per direction
  } const cases[] = {{1, 0}, {0, 1}, {2, 1}};
  for (const Case& c : cases) {
    CountingData data(c.calls);
    MemorySerializer filer;
    FilingContext* context = filer.filingContext();
    ASSERT_NE(context, nullptr);
    context->flags = kFilingHeaderFiled;  // filed among the fields of an object whose header is filed
    // The wrong number of base calls is raised as an assertion report, while the filing itself
    // still answers StatusOk.
    EXPECT_EQ(data.writeBinary(&filer), StatusOk);
    filer.rewind();
    EXPECT_EQ(data.readBinary(&filer), StatusOk);
    // The write and the read each raise their own report, so a bad case gives two.
    expectReports(ReportKind::Assertion, static_cast<size_t>(2 * c.reports));
    // Whatever the number of base calls, the context ends as it began, with the header marked as
    // filed and the busy flag off.
    EXPECT_EQ(context->flags & (kFilingHeaderFiled | kFilingHeaderBusy), kFilingHeaderFiled) << c.calls;
  }
}

}  // namespace
}  // namespace tracery
