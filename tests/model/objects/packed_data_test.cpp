// Packed data: the packed size of each value type, items set and given back, references as
// entity names (null ones, forged ones), the binary form with its damaged inputs, the tagged
// form, and the translation of references after a clone.
#include "model/objects/packed_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/packed_data_facade.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_map.h"
#include "model/objects/object_module.h"
#include "serialization/group_codes.h"
#include "serialization/memory_serializer.h"
#include "store/app_names.h"
#include "store/class_descriptors.h"
#include "store/handle64.h"
#include "store/id_entry.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

// Copies by the string's size and not up to the first zero byte, so a chunk such as a, 0, b, c
// keeps its four bytes; a closing zero makes it five. The block comes from string_heap_alloc, as
// the node that takes it is freed through app_list_free.
char* heap_text(const std::string& text) {
  auto* copy = static_cast<char*>(string_heap_alloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Nodes of a chain, built one by one (freed with app_list_free).
class Chain {
 public:
  // Whatever first() returned is gone after this, so a chain has to outlive the setItems call that
  // reads it.
  ~Chain() { app_list_free(first_); }
  // Appends at the tail, since the order of the nodes is the order of the packed items. The node
  // stays with the chain: a caller fills its value but must not free it.
  TypedValue* add(int16_t code) {
    TypedValue* node = app_list_node_new(code);
    if (last_)
      last_->next = node;
    else
      first_ = node;
    last_ = node;
    return node;
  }
  Chain& real(int16_t code, double v) {
    add(code)->value.real = v;
    return *this;
  }
  Chain& int32(int16_t code, int32_t v) {
    add(code)->value.int32 = v;
    return *this;
  }
  Chain& int16(int16_t code, int16_t v) {
    add(code)->value.int16 = v;
    return *this;
  }
  Chain& text(int16_t code, const std::string& t) {
    add(code)->value.text = heap_text(t);
    return *this;
  }
  Chain& chunk(int16_t code, const std::string& bytes) {
    TypedValue* node = add(code);
    // The length leaves out the closing zero that heap_text adds. It has 16 bits, so 256 gets
    // through here whole and it is left to setItems to refuse it.
    node->value.chunk.length = static_cast<uint16_t>(bytes.size());
    node->value.chunk.data = heap_text(bytes);
    return *this;
  }
  Chain& handle(int16_t code, const uint8_t (&bytes)[8]) {
    std::memcpy(add(code)->value.handle, bytes, 8);
    return *this;
  }
  Chain& point(int16_t code, double x, double y, double z) {
    TypedValue* node = add(code);
    node->value.point[0] = x;
    node->value.point[1] = y;
    node->value.point[2] = z;
    return *this;
  }
  // A reference as the entity name an application holds (null stays null).
  Chain& reference(int16_t code, ObjectId id) {
    TypedValue* node = add(code);
    AppEntityName name;
    if (!id.isNull()) {
      EXPECT_EQ(id_to_app_name(&name, id), StatusOk);
    }
    // The value member is plain storage with no AppEntityName in it, so the name goes in as bytes;
    // items_of takes it out the same way.
    std::memcpy(node->value.bytes, &name, sizeof name);
    return *this;
  }
  Chain& none(int16_t code) {
    add(code);
    return *this;
  }
  const TypedValue* first() const { return first_; }

 private:
  TypedValue* first_ = nullptr;
  TypedValue* last_ = nullptr;
};

// An item as the test reads it back.
struct Item {
  // One shape for all value types: items_of fills the member that fits the code and leaves the
  // rest empty or zero, so whole items compare with ==. A point uses three values, a real the
  // first one.
  int16_t code;
  std::string text;
  double values[3] = {0, 0, 0};
  int64_t number = 0;
  bool operator==(const Item&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when an expectation fails, so it has to stay
// in the namespace of Item.
void PrintTo(const Item& item, std::ostream* os) {
  *os << item.code << ":" << item.text << "/" << item.values[0] << "," << item.values[1] << "," << item.values[2]
      << "/" << item.number;
}

std::vector<Item> items_of(const TypedValue* chain) {
  std::vector<Item> out;
  for (const TypedValue* node = chain; node; node = node->next) {
    Item item{node->code, ""};
    switch (group_code_value_type(node->code)) {
      case kValueText: item.text = node->value.text; break;
      case kValueChunk:
        item.text.assign(static_cast<const char*>(node->value.chunk.data), node->value.chunk.length);
        break;
      // A handle is given as eight raw bytes but comes back as zero-terminated text of 16 digits,
      // so it is read as a string here.
      case kValueHandle: item.text = reinterpret_cast<const char*>(node->value.bytes); break;
      case kValuePoint:
        for (int i = 0; i < 3; ++i) item.values[i] = node->value.point[i];
        break;
      case kValueReal: item.values[0] = node->value.real; break;
      case kValueInt16:
      // The 16-bit member serves both types. For code 280 the value 200 has to come back as 200;
      // read as a signed byte it would be -56.
      case kValueInt8: item.number = node->value.int16; break;
      case kValueInt32: item.number = node->value.int32; break;
      case kValueNone: break;
      // Reached by the types without a case of their own, which are taken to be references. A new
      // value type needs its own case above, or its bytes would be read as an entity name.
      default: {
        AppEntityName name;
        std::memcpy(&name, node->value.bytes, sizeof name);
        item.number = static_cast<int64_t>(name.id_word);
        // A handed-out reference carries a check word that verifies.
        if (name.id_word) {
          EXPECT_TRUE(app_name_check(&name));
        }
        break;
      }
    }
    out.push_back(item);
  }
  return out;
}

// The number a reference item is expected to hold: the address of the id entry, which matches the
// id_word that items_of takes from the entity name.
int64_t word_of(ObjectId id) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(id.entry())); }

class PackedDataTest : public testing::DatabaseTest {
 protected:
  // The object comes back open for write, which lets a test call setItems on it at once. The test
  // closes it when done.
  PackedDataFacade* newObject() {
    auto* object = static_cast<PackedDataFacade*>(create_packed_data_facade());
    EXPECT_NE(object, nullptr);
    ObjectId id;
    EXPECT_EQ(db_->addObject(&id, object), StatusOk);
    return object;
  }
  ObjectId target() {
    PackedDataFacade* object = newObject();
    const ObjectId id = idOf(object);
    EXPECT_EQ(object->close(), StatusOk);
    return id;
  }
  static std::vector<Item> itemsOf(const PackedDataFacade* object, DatabaseFacade* database = nullptr) {
    TypedValue* chain = nullptr;
    EXPECT_EQ(object->items(&chain, database), StatusOk);
    std::vector<Item> items = items_of(chain);
    app_list_free(chain);
    return items;
  }
};

// Packs one item at a time and checks the byte count, then the item read back. The size is two
// bytes of code plus the value: 2 + 8 = 10 for a real, 2 + 24 = 26 for a point. A text has five
// bytes in front of its characters, so "hello" takes 10; a chunk has three, so 255 bytes take 258.
TEST_F(PackedDataTest, EachValueTypeTakesItsPackedSizeAndComesBackAsGiven) {
  const ObjectId referenced = target();
  static const uint8_t kHandle[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture; the id to refer to arrives as the
    // second argument.
    void (*fill)(Chain&, ObjectId);
    int size;
    Item item;
  };
  const Case cases[] = {
      {"no value", [](Chain& c, ObjectId) { c.none(-3); }, 2, {-3, ""}},
      {"real", [](Chain& c, ObjectId) { c.real(40, 2.5); }, 10, {40, "", {2.5, 0, 0}}},
      {"32-bit", [](Chain& c, ObjectId) { c.int32(90, -70000); }, 6, {90, "", {0, 0, 0}, -70000}},
      {"16-bit", [](Chain& c, ObjectId) { c.int16(70, -7); }, 4, {70, "", {0, 0, 0}, -7}},
      {"byte", [](Chain& c, ObjectId) { c.int16(280, 200); }, 3, {280, "", {0, 0, 0}, 200}},
      {"text of 5", [](Chain& c, ObjectId) { c.text(1, "hello"); }, 5 + 5, {1, "hello"}},
      {"empty text", [](Chain& c, ObjectId) { c.text(300, ""); }, 5, {300, ""}},
      {"text of a high text code", [](Chain& c, ObjectId) { c.text(410, "xy"); }, 5 + 2, {410, "xy"}},
      {"comment", [](Chain& c, ObjectId) { c.text(999, "note"); }, 5 + 4, {999, "note"}},
      {"chunk of 4", [](Chain& c, ObjectId) { c.chunk(310, std::string("a\0bc", 4)); }, 3 + 4,
       {310, std::string("a\0bc", 4)}},
      {"chunk of 255", [](Chain& c, ObjectId) { c.chunk(310, std::string(255, 'z')); }, 3 + 255,
       {310, std::string(255, 'z')}},
      {"handle as 16 hexadecimal digits", [](Chain& c, ObjectId) { c.handle(160, kHandle); }, 10,
       {160, "0123456789ABCDEF"}},
      {"reference", [](Chain& c, ObjectId id) { c.reference(340, id); }, 10, {340, "", {0, 0, 0}, word_of(referenced)}},
      {"null reference", [](Chain& c, ObjectId) { c.reference(330, kNullId); }, 10, {330, ""}},
      {"point", [](Chain& c, ObjectId) { c.point(10, 1, 2, 3); }, 26, {10, "", {1, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackedDataFacade* object = newObject();
    Chain chain;
    c.fill(chain, referenced);
    ASSERT_EQ(object->setItems(chain.first()), StatusOk);
    EXPECT_EQ(object->packedImpl()->length(), c.size);
    EXPECT_EQ(itemsOf(object), std::vector<Item>{c.item});
    ASSERT_EQ(object->close(), StatusOk);
  }
  // What the items give back packs to the same bytes (the handle's text included).
  {
    PackedDataFacade* original = newObject();
    Chain all;
    all.text(1, "a").handle(160, kHandle).reference(340, referenced).reference(330, kNullId).point(10, 1, 2, 3);
    ASSERT_EQ(original->setItems(all.first()), StatusOk);
    TypedValue* items = nullptr;
    ASSERT_EQ(original->items(&items, nullptr), StatusOk);
    // The second object is packed from the items of the first: the handle went in as eight raw
    // bytes there and goes in as 16 digits here, yet both buffers have to be equal.
    PackedDataFacade* again = newObject();
    EXPECT_EQ(again->setItems(items), StatusOk);
    app_list_free(items);
    EXPECT_EQ(std::vector<uint8_t>(again->packedImpl()->bytes(), again->packedImpl()->bytes() + again->packedImpl()->length()),
              std::vector<uint8_t>(original->packedImpl()->bytes(),
                                   original->packedImpl()->bytes() + original->packedImpl()->length()));
    ASSERT_EQ(again->close(), StatusOk);
    ASSERT_EQ(original->close(), StatusOk);
  }
  // A null reference is stored as the null handle.
  PackedDataFacade* object = newObject();
  Chain chain;
  chain.reference(330, kNullId);
  ASSERT_EQ(object->setItems(chain.first()), StatusOk);
  // Bytes 0 and 1 are the code, bytes 2 to 9 the handle.
  EXPECT_EQ(std::vector<uint8_t>(object->packedImpl()->bytes() + 2, object->packedImpl()->bytes() + 10),
            std::vector<uint8_t>(8, 0));
  ASSERT_EQ(object->close(), StatusOk);
}

// The chain in each case is a real, a 16-bit item, the bad item and another 16-bit item. Packing
// stops at the bad one with its status and leaves 10 + 4 = 14 bytes.
TEST_F(PackedDataTest, AnItemThatCannotBePackedEndsThePackingAndKeepsTheItemsBefore) {
  PackedDataFacade* object = newObject();
  Chain good;
  // The old text in third place would show if a failed setItems kept or mixed in the earlier
  // contents.
  good.real(40, 1).int16(70, 2).text(1, "old");
  ASSERT_EQ(object->setItems(good.first()), StatusOk);
  const std::vector<Item> two = {{40, "", {1, 0, 0}}, {70, "", {0, 0, 0}, 2}};
  struct Case {
    const char* what;
    void (*third)(Chain&);
    Status status;
  };
  const Case cases[] = {
      {"a code without a value type", [](Chain& c) { c.real(150, 3); }, StatusUnpackableValue},
      {"a chunk over 255 bytes", [](Chain& c) { c.chunk(310, std::string(256, 'c')); }, StatusInvalidInput},
      {"a forged entity name",
       [](Chain& c) {
         TypedValue* node = c.add(330);
         AppEntityName name;
         // Not zero, so this is no null reference; the check word does not fit it, and setItems
         // answers StatusNotValid.
         name.id_word = 0x1000;
         name.check = 12345;
         std::memcpy(node->value.bytes, &name, sizeof name);
       },
       StatusNotValid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain chain;
    chain.real(40, 1).int16(70, 2);
    c.third(chain);
    // Packable on its own. That it is missing afterwards shows that packing ends at the failure
    // and does not skip over it.
    chain.int16(71, 9);
    EXPECT_EQ(object->setItems(chain.first()), c.status);
    EXPECT_EQ(object->packedImpl()->length(), 10 + 4);
    EXPECT_EQ(itemsOf(object), two);
  }
  ASSERT_EQ(object->close(), StatusOk);
}

TEST_F(PackedDataTest, AnEmptyObjectFilesLengthZeroAndItsReaderIsDoneAtOnce) {
  PackedDataFacade* object = newObject();
  PackedValueItem reader(object);
  EXPECT_TRUE(reader.done());
  EXPECT_EQ(reader.next(), StatusEndOfItems);
  EXPECT_EQ(reader.code(), -1);
  TypedValue node{};
  EXPECT_EQ(reader.item(&node, db_), StatusEndOfItems);
  // Neither null nor a real chain, so the check below shows that items() sets the pointer to null
  // even when there is nothing to hand out.
  TypedValue* chain = reinterpret_cast<TypedValue*>(1);
  EXPECT_EQ(object->items(&chain, nullptr), StatusOk);
  EXPECT_EQ(chain, nullptr);

  MemorySerializer filer;
  ASSERT_EQ(object->packedImpl()->writeBinaryBody(&filer), StatusOk);
  // Just the 32-bit length is filed, with no item bytes after it.
  EXPECT_EQ(filer.tell(), 4);
  ASSERT_EQ(filer.seek(0, 0), StatusOk);
  int32_t length = -1;
  filer.readInt32(&length);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(filer.seek(0, 0), StatusOk);
  ASSERT_EQ(object->packedImpl()->readBinaryBody(&filer), StatusOk);
  EXPECT_EQ(object->packedImpl()->bytes(), nullptr);
  ASSERT_EQ(object->close(), StatusOk);
}

// item() fills the node from the item the reader stands on and next() steps on, so code() is read
// before the step. start() puts the reader back at the first item, and two passes give 1, 70, 10
// twice.
TEST_F(PackedDataTest, TheReaderWalksEveryItemAndStartsOverAfterAFullWalk) {
  PackedDataFacade* object = newObject();
  Chain chain;
  chain.text(1, "a").int16(70, 5).point(10, 1, 2, 3);
  ASSERT_EQ(object->setItems(chain.first()), StatusOk);
  PackedValueItem reader(object);
  std::vector<int> codes;
  for (int pass = 0; pass < 2; ++pass) {
    reader.start();
    while (!reader.done()) {
      TypedValue node{};
      ASSERT_EQ(reader.item(&node, db_), StatusOk);
      codes.push_back(reader.code());
      // The node is on the stack, so just the value it holds is released; app_list_free is for
      // nodes from the heap.
      free_group_value(&node);
      // The step from the last item already gives StatusEndOfItems, so both answers are good
      // inside the loop.
      const Status stepped = reader.next();
      EXPECT_TRUE(stepped == StatusOk || stepped == StatusEndOfItems);
    }
    EXPECT_EQ(reader.next(), StatusEndOfItems);
  }
  EXPECT_EQ(codes, (std::vector<int>{1, 70, 10, 1, 70, 10}));
  ASSERT_EQ(object->close(), StatusOk);
}

// The body is a 32-bit length followed by that many packed bytes. Reading checks the length
// against the input; damage inside the bytes shows up when items() walks them, so a case has one
// status for the read and one for the items.
TEST_F(PackedDataTest, BinaryFormRoundTripsAndDamagedInputIsRefused) {
  const ObjectId referenced = target();
  PackedDataFacade* object = newObject();
  Chain chain;
  chain.text(1, "abc").reference(340, referenced).real(40, 4.5);
  ASSERT_EQ(object->setItems(chain.first()), StatusOk);
  MemorySerializer filer;
  ASSERT_EQ(object->packedImpl()->writeBinaryBody(&filer), StatusOk);
  ASSERT_EQ(filer.seek(0, 0), StatusOk);
  PackedDataFacade* copy = newObject();
  ASSERT_EQ(copy->packedImpl()->readBinaryBody(&filer), StatusOk);
  EXPECT_EQ(copy->packedImpl()->capacity(), copy->packedImpl()->length());
  EXPECT_EQ(itemsOf(copy), itemsOf(object));
  ASSERT_EQ(object->close(), StatusOk);

  struct Case {
    const char* what;
    int32_t length;
    std::vector<uint8_t> bytes;
    Status read;   // of the binary form
    Status items;  // of the items read
  };
  // Codes and text lengths are stored low byte first: {0x54, 0x01} is 0x154 = 340, and {40, 0}
  // announces 40 characters where one is left. The reference needs 2 + 8 = 10 bytes and gets six.
  // Where the read is refused, the items status is not looked at.
  const Case cases[] = {
      {"a negative length", -5, {}, StatusInvalidInput, StatusOk},
      {"a length far beyond the input", 1 << 30, {1, 0}, StatusInvalidInput, StatusOk},
      {"a text running past the buffer", 6, {1, 0, 40, 0, 30, 'a'}, StatusOk, StatusInvalidInput},
      {"a code the packed form has no type for", 4, {150, 0, 0, 0}, StatusOk, StatusUnpackableValue},
      {"half a code", 1, {1}, StatusOk, StatusInvalidInput},
      {"a reference cut short", 6, {0x54, 0x01, 1, 2, 3, 4}, StatusOk, StatusInvalidInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySerializer damaged;
    damaged.writeInt32(c.length);
    damaged.writeRaw(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    ASSERT_EQ(damaged.seek(0, 0), StatusOk);
    EXPECT_EQ(copy->packedImpl()->readBinaryBody(&damaged), c.read);
    if (c.read != StatusOk) {
      // One object takes all the damaged inputs, so a refused read also has to drop what the read
      // before it left.
      EXPECT_EQ(copy->packedImpl()->length(), 0);
      continue;
    }
    // Starts null, so the free below has a defined pointer even if the failing call sets nothing.
    TypedValue* items = nullptr;
    EXPECT_EQ(copy->items(&items, nullptr), c.items);
    app_list_free(items);
    // A damaged buffer is still filed as it is, its references collected up to the damage.
    MemorySerializer again;
    EXPECT_EQ(copy->packedImpl()->writeBinaryBody(&again), StatusOk);
    EXPECT_EQ(again.tell(), 4 + c.length);
  }
  ASSERT_EQ(copy->close(), StatusOk);
}

// The pair collector, keeping handle pairs too.
class HandleCollector : public testing::PairCollector {
 public:
  Status writeHandle(int16_t code, const Handle64* handle) override {
    // The object's own handle (code 5) is the header's, not an item.
    if (group_code_value_type(code) != kValueHandle) return testing::PairCollector::writeHandle(code, handle);
    TypedValue pair{};
    pair.code = code;
    handle->toBytes(pair.value.handle);
    pairs.push_back(pair);
    return StatusOk;
  }
};

// The pairs of the object's header come before the items, and their number is not fixed here. The
// test therefore looks at the last four pairs, one for each item of the chain.
TEST_F(PackedDataTest, TaggedFormWritesEveryItemAsAPair) {
  const ObjectId referenced = target();
  PackedDataFacade* object = newObject();
  static const uint8_t kHandle[8] = {0, 0, 0, 0, 0, 0, 0x12, 0x34};
  Chain chain;
  chain.text(1, "abc").reference(340, referenced).int16(70, 3).handle(160, kHandle);
  ASSERT_EQ(object->setItems(chain.first()), StatusOk);
  HandleCollector out;
  ASSERT_EQ(object->packedImpl()->writeTagged(&out, 0, nullptr), StatusOk);
  std::vector<int16_t> codes;
  for (const TypedValue& pair : out.pairs) codes.push_back(pair.code);
  // Needed before end() - 4: with fewer pairs that iterator would lie before the start.
  ASSERT_GE(codes.size(), 4u);
  const std::vector<int16_t> tail(codes.end() - 4, codes.end());
  EXPECT_EQ(tail, (std::vector<int16_t>{1, 340, 70, 160})) << "the items after the header";
  const TypedValue& reference = out.pairs[out.pairs.size() - 3];
  EXPECT_EQ(typed_value_id(&reference), referenced);
  // The handle item is written as the handle itself, not as its text.
  EXPECT_EQ(std::vector<uint8_t>(out.pairs.back().value.handle, out.pairs.back().value.handle + 8),
            std::vector<uint8_t>(kHandle, kHandle + 8));
  // The code is tested before the text is compared, because other pairs hold values that are not
  // text.
  bool marker = false;
  for (const TypedValue& pair : out.pairs)
    marker = marker || (pair.code == kCodeSubclassMarker && std::strcmp(pair.value.text, kPackedDataSubclassMarker) == 0);
  EXPECT_TRUE(marker);
  ASSERT_EQ(object->close(), StatusOk);
}

TEST_F(PackedDataTest, TaggedFormReadsBackTheSameItemsAndStopsAtTheExtendedData) {
  const ObjectId referenced = target();
  PackedDataFacade* object = newObject();
  Chain chain;
  chain.text(1, "abc").reference(340, referenced).int16(70, 3).point(10, 1, 2, 3);
  ASSERT_EQ(object->setItems(chain.first()), StatusOk);
  testing::PairCollector out;
  ASSERT_EQ(object->packedImpl()->writeTagged(&out, 0, nullptr), StatusOk);
  std::vector<TypedValue> pairs = out.readerInput();
  pairs.push_back(testing::text_pair(1001, "NEXT"));
  testing::PairListReader reader(std::move(pairs));
  PackedDataFacade* read = newObject();
  ASSERT_EQ(read->packedImpl()->readTagged(&reader), StatusOk);
  // The same items: the application name that follows them is not taken as one.
  EXPECT_EQ(itemsOf(read), itemsOf(object));
  ASSERT_EQ(read->close(), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
}

// translateReferences rewrites the references inside the packed bytes and leaves other items
// alone, so code 70 has to come through as 1. The null reference of code 360 stays null in all the
// rounds.
TEST_F(PackedDataTest, ReferencesAreTranslatedThroughTheMapOfAClone) {
  const ObjectId mapped = target();
  const ObjectId unmapped = target();
  const ObjectId copy_target = target();
  // The chain ends with the lambda while the object is used further; setItems keeps bytes of its
  // own.
  auto fresh = [&](PackedDataFacade* object) {
    Chain chain;
    chain.reference(340, mapped).reference(330, unmapped).reference(360, kNullId).int16(70, 1);
    ASSERT_EQ(object->setItems(chain.first()), StatusOk);
  };
  // Within the database: mapped references follow the map; an unmapped one stays unless the
  // map drops unmapped ids.
  for (int drops : {0, 1}) {
    SCOPED_TRACE(drops);
    PackedDataFacade* object = newObject();
    fresh(object);
    IdMapFacade map(drops);
    ASSERT_EQ(map.assign(IdPair(mapped, copy_target, 1, 0, 0)), StatusOk);
    ASSERT_EQ(object->packedImpl()->translateReferences(&map), StatusOk);
    EXPECT_EQ(itemsOf(object), (std::vector<Item>{{340, "", {0, 0, 0}, word_of(copy_target)},
                                                 {330, "", {0, 0, 0}, drops ? 0 : word_of(unmapped)},
                                                 {360, ""},
                                                 {70, "", {0, 0, 0}, 1}}));
    ASSERT_EQ(object->close(), StatusOk);
  }
  // Into another database: an unmapped reference becomes null.
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  auto* copy = static_cast<PackedDataFacade*>(create_packed_data_facade());
  ObjectId copy_id;
  ASSERT_EQ(other->addObject(&copy_id, copy), StatusOk);
  auto* other_target = static_cast<PackedDataFacade*>(create_packed_data_facade());
  ObjectId other_target_id;
  ASSERT_EQ(other->addObject(&other_target_id, other_target), StatusOk);
  ASSERT_EQ(other_target->close(), StatusOk);
  // The copy holds the source's bytes, as a clone reads them.
  PackedDataFacade* source = newObject();
  fresh(source);
  MemorySerializer image;
  ASSERT_EQ(source->packedImpl()->writeBinaryBody(&image), StatusOk);
  ASSERT_EQ(image.seek(0, 0), StatusOk);
  ASSERT_EQ(copy->packedImpl()->readBinaryBody(&image), StatusOk);
  // This map keeps unmapped ids, as with drops 0 above, and still code 330 ends up null, since its
  // id belongs to the source database.
  IdMapFacade map(0);
  ASSERT_EQ(map.assign(IdPair(mapped, other_target_id, 1, 0, 0)), StatusOk);
  ASSERT_EQ(copy->packedImpl()->translateReferences(&map), StatusOk);
  EXPECT_EQ(itemsOf(copy), (std::vector<Item>{{340, "", {0, 0, 0}, word_of(other_target_id)},
                                             {330, ""},
                                             {360, ""},
                                             {70, "", {0, 0, 0}, 1}}));
  ASSERT_EQ(copy->close(), StatusOk);
  ASSERT_EQ(source->close(), StatusOk);
  delete_runtime_object(other);
}

TEST_F(PackedDataTest, TheClassesAreRegisteredWithTheFacadeCreator) {
  ASSERT_NE(packed_data_class_desc(), nullptr);
  RuntimeObject* made = packed_data_class_desc()->create();
  auto* facade = dynamic_cast<PackedDataFacade*>(made);
  ASSERT_NE(facade, nullptr);
  EXPECT_NE(facade->packedImpl(), nullptr);
  EXPECT_EQ(facade->isA(), packed_data_class_desc());
  EXPECT_TRUE(facade->isA()->isDerivedFrom(g_db_object_class_desc));
  // The implementation class has a descriptor but cannot be created through it; an implementation
  // comes with its facade.
  EXPECT_EQ(packed_data_impl_class_desc()->create(), nullptr);
  delete_runtime_object(made);
}

}  // namespace
}  // namespace tracery
