// The proxy part outside drawing-file records: field bits and the kind-tagged reference list
// through a plain serializer.
#include "model/objects/proxy_objects.h"

#include <gtest/gtest.h>

#include <vector>

#include <string>

#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_records.h"
#include "platform/recorded_graphics.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/group_codes.h"
#include "serialization/tagged_serializer.h"
#include "store/id_list.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The plain form: bit count, the bytes, per reference the kind byte and the reference (null
// here: no database), a 0 byte at the end.
std::vector<uint8_t> plain_form(uint32_t bits, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& kinds) {
  HandleMemorySerializer s(kSerializerKindMemory, nullptr);
  s.writeUint32(bits);
  if (!bytes.empty()) s.writeRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
  for (uint8_t kind : kinds) {
    s.writeUint8(kind);
    const ObjectId none;
    s.writeStrongRef(&none);
  }
  s.writeUint8(0);
  EXPECT_EQ(s.status(), StatusOk);
  return std::vector<uint8_t>(s.buffer().data(), s.buffer().data() + s.buffer().dataEnd());
}

class ProxyDataTest : public TraceryTest {
 protected:
  Status read(const std::vector<uint8_t>& bytes, ProxyData* data) {
    HandleMemorySerializer in(kSerializerKindMemory, nullptr);
    in.writeRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.rewind();
    return data->read(&in, ObjectId());
  }
};

// Field bits that are no whole number of bytes, and every reference kind, survive a write and
// a read exactly.
TEST_F(ProxyDataTest, FieldBitsAndReferenceKindsSurviveThePlainForm) {
  struct Case {
    uint32_t bits;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> kinds;
  };
  const Case cases[] = {
      {0, {}, {}},
      {13, {0xAB, 0xC8}, {kReferenceStrong}},
      {1017, std::vector<uint8_t>(128, 0x5A),
       {kReferenceOwningWeak, kReferenceOwningStrong, kReferenceWeak, kReferenceStrong, kReferenceBasedWeak,
        kReferenceBasedStrong}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::vector<uint8_t> bytes = plain_form(c.bits, c.bytes, c.kinds);
    ProxyData data;
    ASSERT_EQ(read(bytes, &data), StatusOk);
    EXPECT_EQ(data.fieldBitCount(), c.bits);
    EXPECT_EQ(data.fieldBytes(), c.bytes);
    ASSERT_EQ(data.references().size(), c.kinds.size());
    for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(data.references()[i].kind, c.kinds[i]);
    HandleMemorySerializer out(kSerializerKindMemory, nullptr);
    ASSERT_EQ(data.write(&out, ObjectId()), StatusOk);
    EXPECT_EQ(std::vector<uint8_t>(out.buffer().data(), out.buffer().data() + out.buffer().dataEnd()), bytes);
  }
}

// A reference of no kind is refused with 53 (and reported); bits announced but missing give
// the serializer's status for a short read.
TEST_F(ProxyDataTest, DamagedPlainFormsAreRefused) {
  ProxyData data;
  EXPECT_EQ(read(plain_form(8, {0x11}, {0x11}), &data), StatusStreamError);
  expectReports(ReportKind::Assertion, 1);

  std::vector<uint8_t> short_bits = plain_form(64, std::vector<uint8_t>(8, 1), {});
  short_bits.resize(6);
  ProxyData cut;
  const Status status = read(short_bits, &cut);
  EXPECT_EQ(status, StatusStreamError);
  EXPECT_EQ(cut.fieldBitCount(), 0);
}


// ---- The tagged form ------------------------------------------------------------------------

// Keeps every pair the proxy writes, byte chunks among them.
class ChunkCollector : public testing::PairCollector {
 public:
  // The entity part writes only the values that differ from their defaults.
  int fileEveryValue() const override { return 0; }
  Status writeBytes(int16_t code, const ByteBlock* chunk) override {
    TypedValue source{};
    source.code = code;
    source.value.chunk.length = chunk->length;
    source.value.chunk.data = chunk->data;
    TypedValue copy{};
    copy_group_value(&copy, &source);
    copy.next = nullptr;
    pairs.push_back(copy);
    return StatusOk;
  }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const TypedValue& pair : pairs) out.push_back(pair.code);
    return out;
  }
  std::vector<int> chunkLengths() const {
    std::vector<int> out;
    for (const TypedValue& pair : pairs)
      if (pair.code == 310) out.push_back(pair.value.chunk.length);
    return out;
  }
};

TypedValue int32_pair(int16_t code, int32_t value) {
  TypedValue pair{};
  pair.code = code;
  pair.value.int32 = value;
  return pair;
}

TypedValue chunk_pair(const std::vector<uint8_t>& bytes) {
  TypedValue source{};
  source.code = 310;
  source.value.chunk.length = static_cast<uint16_t>(bytes.size());
  source.value.chunk.data = const_cast<uint8_t*>(bytes.data());
  TypedValue copy{};
  copy_group_value(&copy, &source);
  copy.next = nullptr;
  return copy;
}

class ProxyTaggedTest : public testing::DatabaseTest {
 protected:
  ProxyTaggedTest() : DatabaseTest(testing::DatabaseSetup{false, false, true}) {}
  // A proxy added to the database (is_entity: a proxy entity).
  DbObjectFacade* addProxy(int32_t number, int is_entity, ObjectId* id) {
    DbObjectFacade* proxy = make_proxy(number, is_entity);
    EXPECT_NE(proxy, nullptr);
    EXPECT_EQ(database_impl_of(db_)->addObject(id, proxy), StatusOk);
    return proxy;
  }
};

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Field bits go in chunks of 127 bytes (1016 bits), the last holding the rest rounded up to whole
// bytes; each reference kind has its group; the form reads back to the same bits and references.
TEST_F(ProxyTaggedTest, FieldBitsGoInChunksOf127BytesAndRoundTrip) {
  ObjectId a, b;
  DbObjectFacade* object = addProxy(600, 0, &a);
  addProxy(601, 0, &b);
  struct Case {
    int64_t bits;
    std::vector<int> chunks;
  };
  const Case cases[] = {{1016, {127}}, {1017, {127, 1}}, {13, {2}}, {2032, {127, 127}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    ProxyData* data = proxy_data_of(object);
    std::vector<ProxyReference> references = {{kReferenceOwningWeak, a}, {kReferenceOwningStrong, b},
                                              {kReferenceWeak, a}, {kReferenceStrong, ObjectId()}};
    data->setFromStreams(pattern(static_cast<size_t>((c.bits + 7) / 8)), c.bits, references);
    ChunkCollector out;
    ASSERT_EQ(static_cast<ProxyObject*>(object)->writeTaggedProxy(&out), StatusOk);
    std::vector<int> expected = {100, 90, 91, 93};
    for (size_t i = 0; i < c.chunks.size(); ++i) expected.push_back(310);
    for (int code : {350, 360, 330, 340, 94}) expected.push_back(code);
    EXPECT_EQ(out.codes(), expected);
    EXPECT_EQ(out.chunkLengths(), c.chunks);
    EXPECT_EQ(out.find(90)->value.int32, kProxyObjectClassNumber);
    EXPECT_EQ(out.find(91)->value.int32, 600);
    EXPECT_EQ(out.find(93)->value.int32, c.bits);

    testing::PairListReader in(out.readerInput());
    ProxyObject back;
    ASSERT_EQ(back.readTaggedProxy(&in), StatusOk);
    EXPECT_EQ(back.data().missingClassNumber(), 600);
    EXPECT_EQ(back.data().isEmpty(), 0);
    EXPECT_EQ(back.data().fieldBitCount(), c.bits);
    EXPECT_EQ(back.data().fieldBytes(), data->fieldBytes());
    ASSERT_EQ(back.data().references().size(), references.size());
    for (size_t i = 0; i < references.size(); ++i) {
      EXPECT_EQ(back.data().references()[i].kind, references[i].kind);
      EXPECT_TRUE(back.data().references()[i].id == references[i].id);
    }
  }
  EXPECT_EQ(object->close(), StatusOk);
}

// A proxy entity without graphics writes 92 = 0 and no chunk before its data; with graphics the
// block goes in chunks of 127 bytes and reads back the same.
TEST_F(ProxyTaggedTest, AProxyEntityFilesItsGraphicsBeforeItsData) {
  ObjectId id;
  auto* entity = static_cast<ProxyEntity*>(addProxy(700, 1, &id));
  entity->data().setFromStreams({0x0F}, 4, {});
  ChunkCollector bare;
  ASSERT_EQ(entity->writeTaggedProxy(&bare), StatusOk);
  EXPECT_EQ(bare.codes(), (std::vector<int>{100, 90, 91, 92, 93, 310, 94}));
  EXPECT_EQ(bare.find(92)->value.int32, 0);
  EXPECT_EQ(bare.find(90)->value.int32, kProxyEntityClassNumber);

  BlockGraphicsRecorder recorder;
  const double p[3] = {0, 0, 0}, q[3] = {10, 0, 0};
  for (int i = 0; i < 4; ++i) recorder.line(p, q);
  entity->graphics() = recorder.take();
  const size_t g = entity->graphics().size();  // 4 + 4 x 49 = 200 bytes
  ChunkCollector drawn;
  ASSERT_EQ(entity->writeTaggedProxy(&drawn), StatusOk);
  EXPECT_EQ(drawn.find(92)->value.int32, static_cast<int32_t>(g));
  EXPECT_EQ(drawn.chunkLengths(), (std::vector<int>{127, static_cast<int>(g) - 127, 1}));
  testing::PairListReader in(drawn.readerInput());
  ProxyEntity back;
  ASSERT_EQ(back.readTaggedProxy(&in), StatusOk);
  EXPECT_EQ(back.graphics(), entity->graphics());
  EXPECT_EQ(back.data().fieldBitCount(), 4);
  EXPECT_EQ(entity->close(), StatusOk);
}

// Input out of the form is refused with 52 and leaves the proxy's data as it was; the same
// input in order is taken. Equal class numbers make the proxy stand in for its own class.
TEST_F(ProxyTaggedTest, TaggedInputOutOfTheFormIsRefused) {
  const std::vector<uint8_t> two(2, 0x55);
  auto head = [](int16_t first, int16_t second) {
    std::vector<TypedValue> pairs;
    pairs.push_back(testing::text_pair(100, kProxyObjectSubclassMarker));
    pairs.push_back(int32_pair(first, kProxyObjectClassNumber));
    pairs.push_back(int32_pair(second, 600));
    return pairs;
  };
  struct Case {
    const char* what;
    int16_t first, second;
    std::vector<std::pair<int16_t, int32_t>> rest;  // 310 with a value: a chunk of two bytes
    Status expected;
  };
  const Case cases[] = {
      {"in order", 90, 91, {{93, 16}, {310, 0}, {340, 0}, {94, 0}}, StatusOk},
      {"91 before 90", 91, 90, {{93, 16}, {310, 0}, {94, 0}}, StatusTaggedInvalid},
      {"310 before 93", 90, 91, {{310, 0}, {93, 16}, {94, 0}}, StatusTaggedInvalid},
      {"94 without bits", 90, 91, {{93, 16}, {94, 0}}, StatusTaggedInvalid},
      {"94 without a count", 90, 91, {{94, 0}}, StatusTaggedInvalid},
      {"chunks cut short", 90, 91, {{93, 40}, {310, 0}, {94, 0}}, StatusTaggedInvalid},
      {"a group of no place", 90, 91, {{93, 16}, {310, 0}, {40, 0}, {94, 0}}, StatusTaggedInvalid},
      {"a negative count", 90, 91, {{93, -8}, {94, 0}}, StatusTaggedInvalid},
      {"no end", 90, 91, {{93, 16}, {310, 0}}, StatusTaggedInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TypedValue> pairs = head(c.first, c.second);
    for (const auto& r : c.rest) {
      if (r.first == 310) {
        pairs.push_back(chunk_pair(two));
      } else if (r.first == 40) {
        TypedValue real{};
        real.code = 40;
        real.value.real = 1.0;
        pairs.push_back(real);
      } else if (r.first == 340) {
        TypedValue id{};
        id.code = 340;
        pairs.push_back(id);
      } else {
        pairs.push_back(int32_pair(r.first, r.second));
      }
    }
    testing::PairListReader in(std::move(pairs));
    ProxyObject proxy;
    proxy.data().setFromStreams({0x77}, 8, {});
    EXPECT_EQ(proxy.readTaggedProxy(&in), c.expected);
    if (c.expected == StatusOk) {
      EXPECT_EQ(proxy.data().fieldBitCount(), 16);
      EXPECT_EQ(proxy.data().fieldBytes(), two);
      EXPECT_EQ(proxy.data().references().size(), 1u);
    } else {
      EXPECT_EQ(proxy.data().fieldBitCount(), 8);
      EXPECT_EQ(proxy.data().fieldBytes(), std::vector<uint8_t>{0x77});
    }
  }

  // A proxy entity needs 92 after 91, and a graphics length the chunks deliver.
  for (int32_t length : {-1, 10}) {
    std::vector<TypedValue> pairs;
    pairs.push_back(testing::text_pair(100, kProxyEntitySubclassMarker));
    pairs.push_back(int32_pair(90, kProxyEntityClassNumber));
    pairs.push_back(int32_pair(91, 700));
    pairs.push_back(int32_pair(92, length));
    pairs.push_back(chunk_pair(two));
    pairs.push_back(int32_pair(93, 0));
    pairs.push_back(int32_pair(94, 0));
    testing::PairListReader in(std::move(pairs));
    ProxyEntity entity;
    EXPECT_EQ(entity.readTaggedProxy(&in), StatusTaggedInvalid) << length;
    EXPECT_TRUE(entity.graphics().empty());
  }

  // Equal numbers: the data is empty, the class number reported is the proxy class's own.
  std::vector<TypedValue> own = head(90, 91);
  own[2].value.int32 = kProxyObjectClassNumber;
  own.push_back(int32_pair(93, 16));
  own.push_back(chunk_pair(two));
  own.push_back(int32_pair(94, 0));
  testing::PairListReader in(std::move(own));
  ProxyObject empty;
  ASSERT_EQ(empty.readTaggedProxy(&in), StatusOk);
  EXPECT_EQ(empty.data().isEmpty(), 1);
  EXPECT_EQ(empty.data().fieldBitCount(), 0);
  EXPECT_EQ(empty.classNumber(db_), kProxyObjectClassNumber);
  ProxyObject full;
  full.data().setMissingClassNumber(612);
  EXPECT_EQ(full.classNumber(db_), 612);
}

// The object's whole tagged form carries the proxy part: a proxy entity's after its common
// entity part, a proxy object's after its header. Read back into another proxy, the class
// number, bits and references are the same; the same pairs without 91 are refused with 52.
TEST_F(ProxyTaggedTest, TheWholeTaggedFormCarriesTheProxyPart) {
  for (int is_entity : {1, 0}) {
    SCOPED_TRACE(is_entity);
    ObjectId id, back_id;
    DbObjectFacade* proxy = addProxy(620, is_entity, &id);
    if (is_entity) {
      ASSERT_EQ(static_cast<EntityFacade*>(proxy)->setDatabaseDefaults(), StatusOk);
    }
    proxy_data_of(proxy)->setFromStreams(pattern(2), 13, {{static_cast<uint8_t>(kReferenceStrong), id}});
    ChunkCollector out;
    ASSERT_EQ(proxy->writeTagged(&out, 0, nullptr), StatusOk);
    const char* marker = is_entity ? kProxyEntitySubclassMarker : kProxyObjectSubclassMarker;
    std::vector<int> tail;
    bool in_proxy = false;
    for (const TypedValue& pair : out.pairs) {
      if (pair.code == 100 && std::string(pair.value.text) == marker) in_proxy = true;
      if (in_proxy) tail.push_back(pair.code);
    }
    std::vector<int> expected = {100, 90, 91};
    if (is_entity) expected.push_back(92);
    for (int code : {93, 310, 340, 94}) expected.push_back(code);
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(out.codes().front(), 0);

    DbObjectFacade* back = addProxy(1, is_entity, &back_id);
    {
      testing::PairListReader in(out.readerInput());
      ASSERT_EQ(back->readTagged(&in), StatusOk);
    }
    const ProxyData* data = proxy_data_of(back);
    EXPECT_EQ(data->missingClassNumber(), 620);
    EXPECT_EQ(data->isEmpty(), 0);
    EXPECT_EQ(data->fieldBitCount(), 13);
    EXPECT_EQ(data->fieldBytes(), pattern(2));
    ASSERT_EQ(data->references().size(), 1u);
    EXPECT_TRUE(data->references()[0].id == id);

    std::vector<TypedValue> cut = out.readerInput();
    for (auto it = cut.begin(); it != cut.end(); ++it)
      if (it->code == 91) {
        free_group_value(&*it);
        cut.erase(it);
        break;
      }
    DbObjectFacade* refused = addProxy(1, is_entity, &back_id);
    {
      testing::PairListReader in(std::move(cut));
      EXPECT_EQ(refused->readTagged(&in), StatusTaggedInvalid);
    }
    EXPECT_EQ(proxy_data_of(refused)->missingClassNumber(), 1);
    for (DbObjectFacade* object : {proxy, back, refused}) EXPECT_EQ(object->close(), StatusOk);
  }
}

// The listing prints the three lines of the missing class's registry entry; a proxy of a class
// the registry does not know prints nothing.
TEST_F(ProxyTaggedTest, TheListingNamesTheMissingClass) {
  ClassNameRegistry* registry = database_impl_of(db_)->classRegistry();
  ClassNameEntry* entry = registry->defineClass(kNextClassNumber, "WidgetFacade", "WIDGET", "WidgetModule", 0, 0, 0);
  ASSERT_NE(entry, nullptr);
  ObjectId id, unknown_id;
  auto* proxy = static_cast<ProxyObject*>(addProxy(entry->number, 0, &id));
  loadMessages();
  testing::printed_lines().clear();
  proxy->list();
  std::string all;
  for (const std::string& line : testing::printed_lines()) all += line;
  EXPECT_NE(all.find("WIDGET"), std::string::npos) << all;
  EXPECT_NE(all.find("WidgetFacade"), std::string::npos) << all;
  EXPECT_NE(all.find("WidgetModule"), std::string::npos) << all;
  EXPECT_NE(all.find("Proxy of class"), std::string::npos) << all;
  auto* unknown = static_cast<ProxyObject*>(addProxy(4321, 0, &unknown_id));
  testing::printed_lines().clear();
  unknown->list();
  EXPECT_TRUE(testing::printed_lines().empty());
  EXPECT_EQ(proxy->close(), StatusOk);
  EXPECT_EQ(unknown->close(), StatusOk);
}

class LineCounter final : public GraphicsRecorder {
 public:
  void line(const double*, const double*) override { ++lines; }
  void face(const double (*)[3], int) override { ++faces; }
  int lines = 0;
  int faces = 0;
};

// The graphics replay every piece of a sound block; a block whose length field is not its size,
// or whose piece runs past its end, draws nothing and is reported.
TEST_F(ProxyTaggedTest, GraphicsReplayOnlyFromASoundBlock) {
  BlockGraphicsRecorder recorder;
  const double p[3] = {0, 0, 0}, q[3] = {1, 1, 0};
  const double corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  recorder.line(p, q);
  recorder.face(corners, 3);
  ProxyEntity entity;
  entity.graphics() = recorder.take();
  LineCounter counter;
  EXPECT_EQ(entity.draw(&counter), 1);
  EXPECT_EQ(counter.lines, 1);
  EXPECT_EQ(counter.faces, 1);

  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>*);
  };
  const Case cases[] = {
      {"length field too large", [](std::vector<uint8_t>* b) { (*b)[0] = static_cast<uint8_t>((*b)[0] + 1); }},
      {"piece cut", [](std::vector<uint8_t>* b) {
         b->resize(b->size() - 5);
         end_recorded_graphics(b);
       }},
      {"unknown kind", [](std::vector<uint8_t>* b) { (*b)[4] = 9; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProxyEntity damaged;
    damaged.graphics() = entity.graphics();
    c.damage(&damaged.graphics());
    LineCounter none;
    EXPECT_EQ(damaged.draw(&none), 1);
    EXPECT_EQ(none.lines + none.faces, 0);
    expectReports(ReportKind::Assertion, 1);
  }
}

}  // namespace
}  // namespace tracery
