#include "entities/embedded_data_entity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "entities/entity_classes.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_module.h"
#include "serialization/group_codes.h"
#include "serialization/memory_serializer.h"
#include "serialization/serializer.h"
#include "store/class_descriptors.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }

 private:
  int kind_;
};

// A collector that also keeps byte chunks, in either filing dialect.
class Collector : public testing::PairCollector {
 public:
  explicit Collector(int every = 0) : every_(every) {}
  int fileEveryValue() const override { return every_; }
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
  // The pairs from the embedded entity's own marker on.
  std::vector<const TypedValue*> own() const {
    std::vector<const TypedValue*> out;
    bool in = false;
    for (const TypedValue& pair : pairs) {
      if (pair.code == 100 && pair.value.text && std::string(pair.value.text) == kEmbeddedDataSubclassMarker) in = true;
      if (in) out.push_back(&pair);
    }
    return out;
  }

 private:
  int every_;
};

// The host of the tests: an item holds a copy of the block it was made from; calls are counted.
class BlobService : public EmbeddedObjectService {
 public:
  struct Blob {
    std::vector<uint8_t> data;
    Point3d corners[2];
  };
  EmbeddedItem* create(ObjectId, int kind) override {
    ++created;
    EXPECT_EQ(kind, 1);
    return add({});
  }
  EmbeddedItem* load(ObjectId, const uint8_t* block, uint32_t size) override {
    ++loaded;
    return add(std::vector<uint8_t>(block, block + size));
  }
  int save(EmbeddedItem* item, ObjectId, std::vector<uint8_t>* out) override {
    *out = blob(item)->data;
    return 0;
  }
  void release(EmbeddedItem* item) override { released.push_back(item); }
  void hook(EmbeddedItem* item, std::intptr_t argument) override { hooks.emplace_back(item, argument); }
  int frameCorners(EmbeddedItem* item, Point3d* a, Point3d* b) override {
    *a = blob(item)->corners[0];
    *b = blob(item)->corners[1];
    return 1;
  }
  EmbeddedItem* add(std::vector<uint8_t> data) {
    blobs.push_back(std::make_unique<Blob>());
    blobs.back()->data = std::move(data);
    blobs.back()->corners[0] = Point3d(1, 2, 0);
    blobs.back()->corners[1] = Point3d(4, 6, 0);
    return reinterpret_cast<EmbeddedItem*>(blobs.back().get());
  }
  static Blob* blob(EmbeddedItem* item) { return reinterpret_cast<Blob*>(item); }

  std::vector<std::unique_ptr<Blob>> blobs;
  std::vector<EmbeddedItem*> released;
  std::vector<std::pair<EmbeddedItem*, std::intptr_t>> hooks;
  int created = 0;
  int loaded = 0;
};

std::vector<uint8_t> counting_block(size_t size) {
  std::vector<uint8_t> block(size);
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(i + 1);
  return block;
}

class EmbeddedDataTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
  }
  void TearDown() override {
    g_current_database = nullptr;
    set_embedded_object_service(nullptr);
    DatabaseTest::TearDown();
  }
  EmbeddedDataEntityFacade* make(const std::vector<uint8_t>& block = {}) {
    auto* facade = static_cast<EmbeddedDataEntityFacade*>(create_embedded_data_entity_facade());
    EXPECT_NE(facade, nullptr);
    loose_.push_back(facade);
    EXPECT_EQ(facade->embeddedImpl()->setLayerByName("0"), StatusOk);
    if (!block.empty()) {
      EXPECT_EQ(facade->embeddedImpl()->setBlock(block.data(), static_cast<uint32_t>(block.size())), StatusOk);
    }
    return facade;
  }
};

TEST_F(EmbeddedDataTest, TheClassIsRegisteredAndMakesTheFacade) {
  ASSERT_NE(g_embedded_data_entity_class_desc, nullptr);
  EXPECT_EQ(class_has_creator(g_embedded_data_entity_class_desc), 1);
  RuntimeObject* made = g_embedded_data_entity_class_desc->create();
  ASSERT_NE(made, nullptr);
  loose_.push_back(made);
  auto* facade = dynamic_cast<EmbeddedDataEntityFacade*>(made);
  ASSERT_NE(facade, nullptr);
  EXPECT_EQ(facade->isA(), g_embedded_data_entity_class_desc);
  EXPECT_EQ(facade->embeddedImpl()->kindValue(), 1);
}

// The file dialect: 70, 90 the size, chunks of at most 32 bytes and the end text; an empty block
// ends after 90. The value-list dialect gives 91 the item's table index and the in-memory end.
TEST_F(EmbeddedDataTest, TheTaggedFormWritesTheBlockInChunksOfThirtyTwoBytes) {
  struct Case {
    size_t size;
    std::vector<int> codes;
    std::vector<int> chunk_lengths;
  };
  const Case cases[] = {
      {70, {100, 70, 90, 310, 310, 310, 1}, {32, 32, 6}},
      {64, {100, 70, 90, 310, 310, 1}, {32, 32}},
      {0, {100, 70, 90}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EmbeddedDataEntityFacade* facade = make(counting_block(c.size));
    Collector out;
    ASSERT_EQ(facade->embeddedImpl()->writeTaggedBody(&out), StatusOk);
    std::vector<int> codes;
    std::vector<int> lengths;
    std::vector<uint8_t> bytes;
    for (const TypedValue* pair : out.own()) {
      codes.push_back(pair->code);
      if (pair->code == 90) {
        EXPECT_EQ(pair->value.int32, static_cast<int32_t>(c.size));
      }
      if (pair->code == 70) {
        EXPECT_EQ(pair->value.int16, 1);
      }
      if (pair->code == 1) {
        EXPECT_STREQ(pair->value.text, kEmbeddedDataFileEndText);
      }
      if (pair->code == 310) {
        lengths.push_back(pair->value.chunk.length);
        const auto* from = static_cast<const uint8_t*>(pair->value.chunk.data);
        bytes.insert(bytes.end(), from, from + pair->value.chunk.length);
      }
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(lengths, c.chunk_lengths);
    EXPECT_EQ(bytes, counting_block(c.size));
  }

  BlobService service;
  set_embedded_object_service(&service);
  EmbeddedDataEntityFacade* live = make();
  EmbeddedItem* item = live->liveObject();
  ASSERT_NE(item, nullptr);
  Collector values(1);
  ASSERT_EQ(live->embeddedImpl()->writeTaggedBody(&values), StatusOk);
  std::vector<int> codes;
  for (const TypedValue* pair : values.own()) codes.push_back(pair->code);
  EXPECT_EQ(codes, (std::vector<int>{100, 70, 91, 1}));
  const TypedValue* index = values.find(91);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(embedded_item_at(static_cast<uint32_t>(index->value.int32)), item);
  EXPECT_STREQ(values.find(1)->value.text, kEmbeddedDataMemoryEndText);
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

TypedValue int32_pair(int16_t code, int32_t value) {
  TypedValue pair{};
  pair.code = code;
  pair.value.int32 = value;
  return pair;
}

// The entity base's pairs of a written entity, then the given own pairs (the marker first).
std::vector<TypedValue> with_base_pairs(const Collector& written, std::vector<TypedValue> own) {
  std::vector<TypedValue> input = written.readerInput();
  for (auto it = input.begin(); it != input.end(); ++it) {
    if (it->code == 100 && it->value.text && std::string(it->value.text) == kEmbeddedDataSubclassMarker) {
      for (auto rest = it; rest != input.end(); ++rest) free_group_value(&*rest);
      input.erase(it, input.end());
      break;
    }
  }
  input.push_back(testing::text_pair(100, kEmbeddedDataSubclassMarker));
  input.insert(input.end(), own.begin(), own.end());
  return input;
}

// Without a host the block read is kept and written back the same. A chunk that would run past
// the announced size is dropped (its bytes stay zero); the offset still grows by it.
TEST_F(EmbeddedDataTest, TaggedInputKeepsTheBlockAndDropsAChunkThatOverruns) {
  const std::vector<uint8_t> block = counting_block(70);
  EmbeddedDataEntityFacade* source = make(block);
  Collector out;
  ASSERT_EQ(source->embeddedImpl()->writeTaggedBody(&out), StatusOk);
  {
    testing::PairListReader in(out.readerInput());
    EmbeddedDataEntityFacade* back = make();
    ASSERT_EQ(back->embeddedImpl()->readTaggedBody(&in), StatusOk);
    EXPECT_EQ(back->embeddedImpl()->block(), block);
    EXPECT_EQ(back->embeddedImpl()->item(), nullptr);
  }
  const std::vector<uint8_t> a(32, 0xA1), b(40, 0xB2), c(6, 0xC3);
  struct Case {
    const char* what;
    int32_t announced;
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint8_t> expected;
  };
  std::vector<uint8_t> a_then_zeros = a;
  a_then_zeros.resize(70, 0);
  std::vector<uint8_t> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  std::vector<uint8_t> a_zeros_c = a;
  a_zeros_c.resize(72, 0);
  a_zeros_c.insert(a_zeros_c.end(), c.begin(), c.end());
  const Case cases[] = {
      {"the second chunk overruns", 70, {a, b, c}, a_then_zeros},
      {"every chunk fits", 78, {a, b, c}, all},
      {"a dropped chunk moves the next one on", 78, {a, std::vector<uint8_t>(48, 0xD4), c}, std::vector<uint8_t>()},
      {"fewer bytes than announced", 1000000, {a}, a},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<TypedValue> own;
    own.push_back(int32_pair(90, k.announced));
    for (const auto& bytes : k.chunks) own.push_back(chunk_pair(bytes));
    own.push_back(testing::text_pair(1, kEmbeddedDataFileEndText));
    testing::PairListReader in(with_base_pairs(out, std::move(own)));
    EmbeddedDataEntityFacade* back = make(counting_block(5));
    ASSERT_EQ(back->embeddedImpl()->readTaggedBody(&in), StatusOk);
    std::vector<uint8_t> expected = k.expected;
    // 32 + 48 = 80 runs past 78: dropped; the 6 at 80 overrun too: the first 32 and zeros.
    if (expected.empty()) {
      expected = a;
      expected.resize(78, 0);
    }
    EXPECT_EQ(back->embeddedImpl()->block(), expected);
  }

  // With a host the item is made from the block as read.
  BlobService service;
  set_embedded_object_service(&service);
  testing::PairListReader in(out.readerInput());
  EmbeddedDataEntityFacade* live = make();
  ASSERT_EQ(live->embeddedImpl()->readTaggedBody(&in), StatusOk);
  EXPECT_EQ(service.loaded, 1);
  ASSERT_NE(live->embeddedImpl()->item(), nullptr);
  EXPECT_EQ(BlobService::blob(live->embeddedImpl()->item())->data, block);
}

// The drawing-file image keeps the block byte for byte; in-memory images keep the item and the
// pending flag; a size that claims more than the image holds is an error that leaves the entity
// as it was.
TEST_F(EmbeddedDataTest, BinaryImagesKeepTheBlockAndRefuseACutOne) {
  const std::vector<uint8_t> block = counting_block(70);
  EmbeddedDataEntityFacade* source = make(block);
  KindSerializer file(kSerializerKindDrawingFile);
  ASSERT_EQ(source->embeddedImpl()->writeBinaryBody(&file), StatusOk);
  KindSerializer base(kSerializerKindDrawingFile);
  ASSERT_EQ(source->embeddedImpl()->EntityImpl::writeBinaryBody(&base), StatusOk);
  // Kind value, size, the bytes.
  EXPECT_EQ(file.buffer().length() - base.buffer().length(), 4 + 4 + 70);
  file.seek(0, 0);
  EmbeddedDataEntityFacade* back = make();
  ASSERT_EQ(back->embeddedImpl()->readBinaryBody(&file), StatusOk);
  EXPECT_EQ(back->embeddedImpl()->block(), block);

  BlobService service;
  set_embedded_object_service(&service);
  EmbeddedDataEntityFacade* live = make(block);
  EmbeddedItem* item = live->liveObject();
  KindSerializer memory(kSerializerKindMemory);
  ASSERT_EQ(live->embeddedImpl()->writeBinaryBody(&memory), StatusOk);
  memory.seek(0, 0);
  EmbeddedDataEntityFacade* copy = make();
  ASSERT_EQ(copy->embeddedImpl()->readBinaryBody(&memory), StatusOk);
  EXPECT_EQ(copy->embeddedImpl()->item(), item);
  EXPECT_EQ(copy->embeddedImpl()->block(), block);
  EXPECT_TRUE(service.released.empty());
  set_embedded_object_service(nullptr);

  // The size says 70 but only 20 bytes follow.
  KindSerializer cut(kSerializerKindDrawingFile);
  const int32_t keep = base.buffer().length() + 8 + 20;
  ASSERT_EQ(cut.writeRaw(file.buffer().data(), keep), StatusOk);
  cut.seek(0, 0);
  EmbeddedDataEntityFacade* target = make(counting_block(3));
  EXPECT_NE(target->embeddedImpl()->readBinaryBody(&cut), StatusOk);
  EXPECT_EQ(target->embeddedImpl()->block(), counting_block(3));
}

// Setting the held item again releases nothing; a different one releases the old one. Asking
// for the live object makes one through the host when none is held.
TEST_F(EmbeddedDataTest, ReplacingTheLiveObjectReleasesOnlyADifferentOne) {
  BlobService service;
  set_embedded_object_service(&service);
  EmbeddedDataEntityFacade* facade = make();
  EmbeddedItem* first = facade->liveObject();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(service.created, 1);
  EXPECT_EQ(facade->liveObject(), first);
  EXPECT_EQ(service.created, 1);
  facade->setLiveObject(first);
  EXPECT_TRUE(service.released.empty());
  EmbeddedItem* second = service.add({1, 2, 3});
  facade->setLiveObject(second);
  ASSERT_EQ(service.released.size(), 1u);
  EXPECT_EQ(service.released[0], first);
  EXPECT_EQ(facade->liveObject(), second);
  // Without a host there is no live object and nothing to release.
  set_embedded_object_service(nullptr);
  EmbeddedDataEntityFacade* plain = make();
  EXPECT_EQ(plain->liveObject(), nullptr);
}

// The object hook through the entity facade reaches the host with the live item and the
// argument; without an item the host hears nothing (and none is made for the hook). Entities of
// other classes answer it themselves: a line takes it, the markers of sequences and blocks
// refuse it.
TEST_F(EmbeddedDataTest, TheObjectHookReachesTheHostThroughTheEntityFacade) {
  BlobService service;
  set_embedded_object_service(&service);
  EmbeddedDataEntityFacade* bare = make();
  EXPECT_EQ(bare->entityQueryB(5), StatusOk);
  EXPECT_TRUE(service.hooks.empty());
  EXPECT_EQ(service.created, 0);
  EmbeddedDataEntityFacade* live = make();
  EmbeddedItem* item = live->liveObject();
  ASSERT_NE(item, nullptr);
  EntityFacade* as_entity = live;
  EXPECT_EQ(as_entity->entityQueryB(42), StatusOk);
  EXPECT_EQ(as_entity->entityQueryB(-1), StatusOk);
  ASSERT_EQ(service.hooks.size(), 2u);
  EXPECT_EQ(service.hooks[0].first, item);
  EXPECT_EQ(service.hooks[0].second, 42);
  EXPECT_EQ(service.hooks[1].second, -1);
  // With the host gone the entity keeps its item and the hook still answers 0.
  set_embedded_object_service(nullptr);
  EXPECT_EQ(as_entity->entityQueryB(1), StatusOk);
  EXPECT_EQ(service.hooks.size(), 2u);

  const struct {
    ClassDescriptor* cls;
    Status answer;
  } others[] = {
      {g_line_class_desc, StatusOk},
      {g_sequence_end_class_desc, StatusOperationRefused},
      {g_block_begin_class_desc, StatusOperationRefused},
      {g_block_end_class_desc, StatusOperationRefused},
  };
  for (const auto& other : others) {
    ASSERT_NE(other.cls, nullptr);
    RuntimeObject* made = other.cls->create();
    ASSERT_NE(made, nullptr) << other.cls->name();
    loose_.push_back(made);
    auto* entity = dynamic_cast<EntityFacade*>(made);
    ASSERT_NE(entity, nullptr) << other.cls->name();
    EXPECT_EQ(entity->entityQueryB(42), other.answer) << other.cls->name();
  }
  EXPECT_EQ(service.hooks.size(), 2u);
}

std::vector<std::pair<Point3, Point3>> g_lines;
void keep_line(const Point3& a, const Point3& b, const Vector3&) { g_lines.emplace_back(a, b); }

// With an item the frame is drawn as four lines and grows the extents; without one nothing is
// drawn and the box is left as it was.
TEST_F(EmbeddedDataTest, TheFrameIsDrawnAndBoundedOnlyWithAnItem) {
  DrawContext context{};
  context.line = keep_line;
  g_lines.clear();
  EmbeddedDataEntityFacade* plain = make(counting_block(4));
  EXPECT_EQ(plain->embeddedImpl()->drawGeometry(context), 1);
  EXPECT_TRUE(g_lines.empty());
  EntityExtents box{{0, 0, 0}, {1, 1, 1}};
  EXPECT_EQ(plain->embeddedImpl()->geomExtents(&box), StatusOk);
  EXPECT_EQ(box.max[0], 1.0);

  BlobService service;
  set_embedded_object_service(&service);
  EmbeddedDataEntityFacade* live = make();
  ASSERT_NE(live->liveObject(), nullptr);
  EXPECT_EQ(live->embeddedImpl()->drawGeometry(context), 1);
  ASSERT_EQ(g_lines.size(), 4u);
  EXPECT_EQ(g_lines[0].first.x, 1.0);
  EXPECT_EQ(g_lines[1].second.y, 6.0);
  EXPECT_EQ(live->embeddedImpl()->geomExtents(&box), StatusOk);
  EXPECT_EQ(box.max[0], 4.0);
  EXPECT_EQ(box.max[1], 6.0);
  EXPECT_EQ(box.min[0], 0.0);
}

// The item table gives indices, never addresses: an index it does not hold names no item.
TEST_F(EmbeddedDataTest, ItemIndicesNameOnlyItemsOfTheTable) {
  BlobService service;
  EmbeddedItem* a = service.add({});
  EmbeddedItem* b = service.add({});
  const uint32_t ia = embedded_item_index(a);
  const uint32_t ib = embedded_item_index(b);
  EXPECT_NE(ia, 0u);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(embedded_item_index(a), ia);
  EXPECT_EQ(embedded_item_at(ia), a);
  EXPECT_EQ(embedded_item_at(ib), b);
  EXPECT_EQ(embedded_item_index(nullptr), 0u);
  EXPECT_EQ(embedded_item_at(0), nullptr);
  EXPECT_EQ(embedded_item_at(ib + 1), nullptr);
  EXPECT_EQ(embedded_item_at(0xFFFFFFFFu), nullptr);
}

}  // namespace
}  // namespace tracery
