// The block begin and block end markers: the block records make them of their own classes, the
// begin files its record's name, flags, base point and path, and reads them back in both tagged
// dialects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/block_markers.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "model/objects/current_database.h"
#include "model/objects/impl_dispatcher.h"
#include "store/typed_value_items.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/block_record.h"
#include "model/objects/table_record.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"
#include "support/entity_filers.h"

namespace tracery {
namespace {

using testing::DatabaseTest;
using testing::PairListReader;

using testing::KindSerializer;

class Collector : public testing::PairCollector {
 public:
  explicit Collector(int every) : every_(every) {}
  int fileEveryValue() const override { return every_; }
  // The codes after the block begin's subclass marker.
  std::vector<int> ownCodes() const {
    std::vector<int> out;
    bool own = false;
    for (const TypedValue& pair : pairs) {
      if (own) out.push_back(pair.code);
      if (pair.code == 100 && pair.value.text && std::strcmp(pair.value.text, kBlockBeginSubclassMarker) == 0) own = true;
    }
    return out;
  }

 private:
  int every_;
};

// A reader of the every-value dialect.
class EveryValueReader : public PairListReader {
 public:
  using PairListReader::PairListReader;
  int fileEveryValue() const override { return 1; }
};

// A reader of the file dialect.
class FileDialectReader : public PairListReader {
 public:
  using PairListReader::PairListReader;
  int fileEveryValue() const override { return 0; }
};

class BlockMarkersTest : public DatabaseTest {
 protected:
  // The entity base's pairs of an entity on layer 0, followed by the pairs given: the tagged
  // input of a marker.
  std::vector<TypedValue> withBase(std::vector<TypedValue> own) {
    auto* donor = static_cast<BlockEndFacade*>(create_block_marker(1));
    loose_.push_back(donor);
    EXPECT_EQ(donor->blockEndImpl()->setLayerByName("0"), StatusOk);
    Collector base(0);
    EXPECT_EQ(donor->blockEndImpl()->EntityImpl::writeTaggedBody(&base), StatusOk);
    std::vector<TypedValue> pairs = base.readerInput();
    pairs.insert(pairs.end(), own.begin(), own.end());
    return pairs;
  }
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
  }
  void TearDown() override {
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  DatabaseImpl* impl() const { return database_impl_of(db_); }

  // A block record of the name in the block table, with the lines given; its id.
  ObjectId addBlock(const char* name, int lines) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(impl()->blockTable(&table, 1), StatusOk);
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    EXPECT_EQ(record->impl()->setName(name), StatusOk);
    const double origin[3] = {1.0, 2.0, 3.0};
    record->impl()->setOrigin(origin);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    for (int i = 0; i < lines; ++i) {
      LineFacade* line = new_line(Point3d(i, 0, 0), Point3d(i, 1, 0));
      ObjectId line_id;
      EXPECT_EQ(record->impl()->appendEntity(&line_id, line), StatusOk);
      EXPECT_EQ(line->close(), StatusOk);
    }
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  // Opens the block begin of the record (made when missing) for write.
  BlockBeginImpl* openBegin(ObjectId record_id, DbObjectFacade** begin) {
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, record_id, 1, 0), StatusOk);
    EXPECT_EQ(block_record_impl_of(record)->openBlockBegin(begin, 1), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    auto* facade = dynamic_cast<BlockBeginFacade*>(*begin);
    EXPECT_NE(facade, nullptr);
    return facade ? facade->blockBeginImpl() : nullptr;
  }
};

TEST_F(BlockMarkersTest, BlockRecordsMakeMarkersOfTheirOwnClasses) {
  const ObjectId id = addBlock("PART", 1);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, id, 1, 0), StatusOk);
  DbObjectFacade* begin = nullptr;
  DbObjectFacade* end = nullptr;
  ASSERT_EQ(block_record_impl_of(record)->openBlockBegin(&begin, 0), StatusOk);
  ASSERT_EQ(block_record_impl_of(record)->openBlockEnd(&end, 0), StatusOk);
  EXPECT_EQ(begin->isA(), g_block_begin_class_desc);
  EXPECT_EQ(end->isA(), g_block_end_class_desc);
  EXPECT_NE(dynamic_cast<BlockBeginFacade*>(begin), nullptr);
  EXPECT_NE(dynamic_cast<BlockEndFacade*>(end), nullptr);
  EXPECT_EQ(is_marker_entity(begin), 1);
  EXPECT_EQ(is_marker_entity(end), 1);
  EXPECT_EQ(static_cast<BlockBeginFacade*>(begin)->blockBeginImpl()->ownerRecordImpl(), block_record_impl_of(record));
  EXPECT_EQ(static_cast<BlockEndFacade*>(end)->blockEndImpl()->ownerRecordImpl(), block_record_impl_of(record));
  LineFacade* line = new_line(Point3d(), Point3d(1, 1, 1));
  loose_.push_back(line);
  EXPECT_EQ(is_marker_entity(line), 0);
  begin->close();
  end->close();
  record->close();
}

// The drawing-file form carries the record's name after the entity base; every other kind of
// serializer gets the entity base alone.
TEST_F(BlockMarkersTest, BinaryFormAddsTheNameOnlyForTheDrawingFile) {
  const ObjectId id = addBlock("P", 0);
  DbObjectFacade* begin = nullptr;
  BlockBeginImpl* marker = openBegin(id, &begin);
  ASSERT_NE(marker, nullptr);
  auto size_of = [&](int kind) {
    KindSerializer out(kind);
    EXPECT_EQ(marker->writeBinaryBody(&out), StatusOk);
    return out.buffer().dataEnd();
  };
  const auto file_short = size_of(kSerializerKindDrawingFile);
  const auto memory_short = size_of(kSerializerKindMemory);
  begin->close();
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, id, 1, 0), StatusOk);
  ASSERT_EQ(block_record_impl_of(record)->setName("PARTLONG"), StatusOk);
  record->close();
  marker = openBegin(id, &begin);
  EXPECT_EQ(size_of(kSerializerKindDrawingFile), file_short + 7);
  EXPECT_EQ(size_of(kSerializerKindMemory), memory_short);

  // Read back: the name is dropped, the read consumes exactly what was written.
  KindSerializer out(kSerializerKindDrawingFile);
  ASSERT_EQ(marker->writeBinaryBody(&out), StatusOk);
  out.writeInt16(0x1234);
  out.seek(0, 0);
  ASSERT_EQ(marker->readBinaryBody(&out), StatusOk);
  int16_t after = 0;
  ASSERT_EQ(out.readInt16(&after), StatusOk);
  EXPECT_EQ(after, 0x1234);
  // A record cut short inside the name is a stream error, whatever the cut.
  KindSerializer whole(kSerializerKindDrawingFile);
  ASSERT_EQ(marker->writeBinaryBody(&whole), StatusOk);
  for (int32_t cut = static_cast<int32_t>(file_short) - 1; cut < static_cast<int32_t>(whole.buffer().dataEnd()); ++cut) {
    KindSerializer part(kSerializerKindDrawingFile);
    ASSERT_EQ(part.writeRaw(whole.buffer().data(), cut), StatusOk);
    part.seek(0, 0);
    EXPECT_EQ(marker->readBinaryBody(&part), StatusStreamError) << cut;
  }
  begin->close();
}

TEST_F(BlockMarkersTest, FileDialectWritesNameFlagsBaseNameAgainAndPath) {
  const ObjectId id = addBlock("PART", 2);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, id, 1, 0), StatusOk);
  ASSERT_EQ(block_record_impl_of(record)->setPathName("/lib/part.trd"), StatusOk);
  block_record_impl_of(record)->setReference(1);
  record->close();
  DbObjectFacade* begin = nullptr;
  BlockBeginImpl* marker = openBegin(id, &begin);
  Collector out(0);
  ASSERT_EQ(marker->writeTaggedBody(&out), StatusOk);
  EXPECT_EQ(out.ownCodes(), (std::vector<int>{2, 70, 10, 3, 1}));
  EXPECT_STREQ(out.find(2)->value.text, "PART");
  EXPECT_EQ(out.find(70)->value.int16, kBlockFlagReference);
  EXPECT_EQ(out.find(10)->value.point[1], 2.0);
  EXPECT_STREQ(out.find(1)->value.text, "/lib/part.trd");

  // Every-value dialect: flags, base, the first entity, name and path.
  Collector every(1);
  ASSERT_EQ(marker->writeTaggedBody(&every), StatusOk);
  EXPECT_EQ(every.ownCodes(), (std::vector<int>{70, 10, -2, 2, 3}));
  begin->close();
}

TEST_F(BlockMarkersTest, AnEmptyBlockNamesItsEndMarkerAsTheFirstEntity) {
  const ObjectId id = addBlock("EMPTY", 0);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, id, 1, 0), StatusOk);
  DbObjectFacade* end = nullptr;
  ASSERT_EQ(block_record_impl_of(record)->openBlockEnd(&end, 0), StatusOk);
  ObjectId end_id;
  end->objectId(&end_id);
  end->close();
  record->close();
  DbObjectFacade* begin = nullptr;
  BlockBeginImpl* marker = openBegin(id, &begin);
  Collector every(1);
  ASSERT_EQ(marker->writeTaggedBody(&every), StatusOk);
  const TypedValue* first = every.find(-2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(typed_value_id(first).entry(), end_id.entry());
  begin->close();
}

// The file dialect finds the record by name and sets it from the pairs: a 70 value of 0x24 sets
// the reference flag and drops the core bit 0x20; an unknown, missing or erased record is
// refused with its status.
TEST_F(BlockMarkersTest, FileDialectReadsIntoTheRecordOfTheName) {
  const ObjectId id = addBlock("PART", 0);
  std::vector<ObjectId> found;
  static std::vector<ObjectId>* s_found = nullptr;
  s_found = &found;
  g_block_begin_record_found = [](ObjectId record) { s_found->push_back(record); };
  DbObjectFacade* begin = nullptr;
  BlockBeginImpl* marker = openBegin(id, &begin);
  begin->close();
  auto* loose = static_cast<BlockBeginFacade*>(create_block_marker(0));
  loose_.push_back(loose);
  marker = loose->blockBeginImpl();

  FileDialectReader in(withBase({testing::text_pair(100, kBlockBeginSubclassMarker), testing::text_pair(2, "PART"),
                              testing::int_pair(70, 0x24), testing::point_pair(10, 7, 8, 9),
                              testing::text_pair(3, "PART"), testing::text_pair(1, "/x/part.trd")}));
  ASSERT_EQ(marker->readTaggedBody(&in), StatusOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].entry(), id.entry());
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, id, 0, 0), StatusOk);
  BlockRecordImpl* r = block_record_impl_of(record);
  EXPECT_EQ(r->isReference(), 1);
  EXPECT_EQ(table_record_core_flags(r) & 0x70, 0);
  double base[3];
  r->origin(base);
  EXPECT_EQ(base[2], 9.0);
  EXPECT_STREQ(r->pathName(), "/x/part.trd");
  record->close();

  struct Case {
    const char* what;
    std::vector<TypedValue> pairs;
    Status status;
  };
  std::vector<Case> cases;
  cases.push_back({"unknown name", {testing::text_pair(100, kBlockBeginSubclassMarker), testing::text_pair(2, "NONE")},
                   StatusBadTaggedValue});
  cases.push_back({"no name", {testing::text_pair(100, kBlockBeginSubclassMarker), testing::int_pair(70, 0)},
                   StatusMissingTaggedGroup});
  cases.push_back({"erased flag",
                   {testing::text_pair(100, kBlockBeginSubclassMarker), testing::text_pair(2, "PART"),
                    testing::int_pair(70, 0x80)},
                   StatusOpenRefused});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    found.clear();
    FileDialectReader bad(withBase(std::move(c.pairs)));
    EXPECT_EQ(marker->readTaggedBody(&bad), c.status);
    if (c.status == StatusBadTaggedValue) {
      EXPECT_TRUE(found.empty());
    }
  }
  g_block_begin_record_found = nullptr;
}

// A block begin read from a value list before it belongs to a record holds a record of its
// own; given to a record later, that record takes the name, base point and path.
TEST_F(BlockMarkersTest, ValueListBeginHoldsItsOwnRecordUntilItHasAnOwner) {
  auto* loose = static_cast<BlockBeginFacade*>(create_block_marker(0));
  loose_.push_back(loose);
  BlockBeginImpl* marker = loose->blockBeginImpl();
  EveryValueReader in(withBase({testing::text_pair(100, kBlockBeginSubclassMarker), testing::text_pair(2, "HELD"),
                                testing::point_pair(10, 4, 5, 6), testing::text_pair(3, "/held.trd")}));
  ASSERT_EQ(marker->readTaggedBody(&in), StatusOk);
  ASSERT_EQ(marker->holdsRecord(), 1);
  BlockRecordImpl* held = marker->blockRecord()->impl();
  char* name = nullptr;
  ASSERT_EQ(held->getName(&name), StatusOk);
  EXPECT_STREQ(name, "HELD");
  module_free(name);
  EXPECT_STREQ(held->pathName(), "/held.trd");

  // Given to a record, the begin hands over the base point and path; the record keeps its name.
  const ObjectId id = addBlock("PART", 0);
  ObjectId begin_id;
  ASSERT_EQ(impl()->addObject(&begin_id, loose), StatusOk);
  loose_.erase(std::find(loose_.begin(), loose_.end(), loose));  // the database owns it now
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, id, 1, 0), StatusOk);
  block_record_impl_of(record)->setBlockBegin(loose);
  ASSERT_EQ(record->close(), StatusOk);
  BlockRecordFacade* owner = marker->blockRecord();
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(marker->holdsRecord(), 0);
  ASSERT_EQ(open_object(&record, id, 0, 0), StatusOk);
  BlockRecordImpl* r = block_record_impl_of(record);
  EXPECT_EQ(owner->impl(), r);
  double base[3];
  r->origin(base);
  EXPECT_EQ(base[0], 4.0);
  EXPECT_STREQ(r->pathName(), "/held.trd");
  ASSERT_EQ(r->getName(&name), StatusOk);
  EXPECT_STREQ(name, "PART");
  module_free(name);
  record->close();

  // A name the record refuses is status 47.
  EveryValueReader bad(withBase({testing::text_pair(100, kBlockBeginSubclassMarker), testing::text_pair(2, "a<b")}));
  EXPECT_EQ(marker->readTaggedBody(&bad), StatusBadTaggedValue);
  EXPECT_EQ(loose->close(), StatusOk);
}

TEST_F(BlockMarkersTest, BlockEndFilesTheEntityBaseAndItsMarker) {
  const ObjectId id = addBlock("PART", 0);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, id, 1, 0), StatusOk);
  DbObjectFacade* end = nullptr;
  ASSERT_EQ(block_record_impl_of(record)->openBlockEnd(&end, 1), StatusOk);
  record->close();
  BlockEndImpl* marker = static_cast<BlockEndFacade*>(end)->blockEndImpl();
  ASSERT_EQ(marker->setLayerByName("0"), StatusOk);
  Collector out(0);
  ASSERT_EQ(marker->writeTaggedBody(&out), StatusOk);
  ASSERT_FALSE(out.pairs.empty());
  EXPECT_EQ(out.pairs.back().code, 100);
  EXPECT_STREQ(out.pairs.back().value.text, kBlockEndSubclassMarker);
  PairListReader in(out.readerInput());
  EXPECT_EQ(marker->readTaggedBody(&in), StatusOk);
  PairListReader wrong(withBase({testing::text_pair(100, "Other")}));
  EXPECT_NE(marker->readTaggedBody(&wrong), StatusOk);
  end->close();
}

}  // namespace
}  // namespace tracery
