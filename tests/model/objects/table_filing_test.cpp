/*
 * Sends symbol tables through the stream, block-memory and tagged serializers and checks which
 * records come out, and in which order. Tests build a source table with newTable and addRecord;
 * the binary round trips go through roundTrip, which reads the written bytes into a second table
 * of the same class. Writer and reader use the handle table of one database, so the two tables can
 * be compared by record ids through idsOf. Records are closed as soon as they are added, while
 * tables stay open for write until the test closes them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "model/undo/undo_journal.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "store/id_list.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "serialization/block_memory_serializer.h"
#include "model/objects/block_record.h"
#include "serialization/group_codes.h"
#include "serialization/stream_serializer.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_reader.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::PairCollector;
using testing::PairListReader;
using testing::RecordFacade;

// A memory serializer that keeps the references handed to it ahead of an object.
class ReferenceKeeper : public MemorySerializer {
 public:
  // Drains the list: take hands out one id with its kind per call until it answers something other
  // than StatusOk. The order of merged is therefore the order in which the table handed its
  // references over.
  Status mergeIdList(IdList* list) override {
    ObjectId id;
    int kind = 0;
    while (list->take(&id, &kind) == StatusOk) merged.emplace_back(id, kind);
    return StatusOk;
  }
  std::vector<std::pair<ObjectId, int>> merged;
};

// Owns the streams that openStream makes; the serializers in roundTrip work on them but are gone
// again when it returns.
class TableFilingTest : public testing::DatabaseTest {
 protected:
  TableFilingTest() : DatabaseTest({.undo = true, .keepInMemory = true}) {}
  void TearDown() override {
    // The streams are closed before the base fixture is torn down.
    for (Stream* s : streams_) stream_close(s);
    DatabaseTest::TearDown();
  }

  // A table of the class in the database, open for write (made through its descriptor).
  TableFacade* newTable(ClassDescriptor* cls) {
    // The cast doubles as a check that the descriptor makes a table. The caller has to close what
    // it gets.
    auto* table = dynamic_cast<TableFacade*>(cls->create());
    EXPECT_NE(table, nullptr);
    ObjectId id;
    EXPECT_EQ(db_->addObject(&id, table), StatusOk);
    return table;
  }
  // Adds a closed record and answers its id. An index of -100 means "no fixed place" and goes
  // through the table's add; another value, such as kModelSpaceIndex, goes to setAt. The fill
  // function runs before the record is added, so that flags such as setDependent are already in
  // place when the table receives it.
  template <class Impl = TableRecordImpl>
  static ObjectId addRecord(TableFacade* table, const char* name, int index = -100,
                            const std::function<void(Impl*)>& fill = nullptr) {
    auto* record = new (interface_alloc(sizeof(RecordFacade<Impl>))) RecordFacade<Impl>;
    EXPECT_EQ(record->impl()->storeName(name), StatusOk);
    if (fill) fill(record->impl());
    ObjectId id;
    const Status status = index == -100 ? table->add(&id, record) : table->tableImpl()->setAt(index, &id, record);
    EXPECT_EQ(status, StatusOk) << name;
    EXPECT_EQ(record->close(), StatusOk);
    return id;
  }
  // The ids of a table in its iterators' order (fixed records first), erased ones too.
  static std::vector<ObjectId> idsOf(TableFacade* table) {
    std::vector<ObjectId> ids;
    // The table makes the iterator, but it is deleted here after the walk. If newIterator leaves
    // the pointer null, the loop does not run and the list stays empty.
    TableIteratorFacade* it = nullptr;
    EXPECT_EQ(table->newIterator(&it, 1, 0), StatusOk);
    for (; it && !it->done(); it->step(1, 0)) {
      ObjectId id;
      EXPECT_EQ(it->getRecordId(&id), StatusOk);
      ids.push_back(id);
    }
    if (it) it->deleteObject(1);
    return ids;
  }
  // An empty file is written first because r+b, in the stdio sense, opens an existing file for
  // both reading and writing. Both are needed, as roundTrip writes a table and reads it back
  // through the same stream.
  Stream* openStream(const std::string& name) {
    const std::string path = writeTempFile(name, "");
    Stream* s = stream_open(path.c_str(), "r+b");
    EXPECT_NE(s, nullptr);
    if (s) streams_.push_back(s);
    return s;
  }
  // The status is dropped, so a failed lookup shows only when the caller compares the id.
  static ObjectId lookUp(TableFacade* table, const char* name) {
    ObjectId id;
    table->getIdByName(name, &id, 0);
    return id;
  }
  HandleTable* handles() const { return database_impl_of(db_)->handleTable(); }

  // Writes the table with a serializer of the drawing-file form and reads it into a new table
  // of the same class; the new table, open for write.
  TableFacade* roundTrip(TableFacade* source, int use_stream, Status* status) {
    // The target starts without records. Writing and rewinding are checked here, while the status
    // of the read goes to the caller to judge.
    TableFacade* target = newTable(source->isA());
    if (use_stream) {
      // The number of streams opened so far keeps the file names of one test apart: table_0, then
      // table_1.
      Stream* stream = openStream("table_" + std::to_string(streams_.size()));
      StreamSerializer writer(stream);
      writer.setIdTable(handles());
      EXPECT_EQ(source->writeBinary(&writer), StatusOk);
      // Writer and reader share one stream, so it has to go back to the start before the reader
      // begins; otherwise the reader would start behind the table.
      EXPECT_EQ(writer.seek(0, 0), StatusOk);
      StreamSerializer reader(stream);
      reader.setIdTable(handles());
      *status = target->readBinary(&reader);
    } else {
      // One serializer serves both directions here: it is filled, rewound and then read.
      BlockMemorySerializer filer(handles(), nullptr);
      EXPECT_EQ(source->writeBinary(&filer), StatusOk);
      EXPECT_EQ(filer.seek(0, 0), StatusOk);
      *status = target->readBinary(&filer);
    }
    return target;
  }

  std::vector<Stream*> streams_;
};

// Eleven classes each go through both serializers with three ordinary records; block and linetype
// tables get two fixed records as well. The fixed ones do not count in storedCount, which is 3 for
// each class, but they do count in count, which is then 5.
TEST_F(TableFilingTest, EveryTableClassSurvivesBothBinarySerializers) {
  ClassDescriptor* const classes[] = {
      g_block_table_class_desc,          g_layer_table_class_desc,           g_text_style_table_class_desc,
      g_font_file_table_class_desc,      g_linetype_table_class_desc,        g_view_table_class_desc,
      g_coordinate_system_table_class_desc, g_viewport_config_table_class_desc, g_app_name_table_class_desc,
      g_dimension_style_table_class_desc, g_viewport_entity_table_class_desc,
  };
  for (ClassDescriptor* cls : classes) {
    for (int use_stream : {1, 0}) {
      SCOPED_TRACE(std::string(cls->name()) + (use_stream ? " through a stream" : " through block memory"));
      TableFacade* source = newTable(cls);
      const int kind = source->tableImpl()->kind();
      if (kind == kTableKindBlock) {
        addRecord(source, "*MODEL_SPACE", kModelSpaceIndex);
        addRecord(source, "*PAPER_SPACE", kSheetSpaceIndex);
      } else if (kind == kTableKindLinetype) {
        addRecord(source, kByBlockLinetypeName, kByBlockLinetypeIndex);
        addRecord(source, kByLayerLinetypeName, kByLayerLinetypeIndex);
      }
      for (const char* name : {"FIRST", "SECOND", "THIRD"}) addRecord(source, name);
      Status status = -1;
      TableFacade* target = roundTrip(source, use_stream, &status);
      EXPECT_EQ(status, StatusOk);
      EXPECT_EQ(idsOf(target), idsOf(source));
      EXPECT_EQ(target->tableImpl()->storedCount(), 3);
      // The index is rebuilt from what was read.
      const std::vector<ObjectId> ids = idsOf(source);
      ASSERT_EQ(ids.size(), static_cast<size_t>(target->tableImpl()->count()));
      // Counting from the end skips the fixed records: with 5 ids SECOND is at 3, with 3 ids at 1.
      // The lower-case spelling shows that the lookup ignores case.
      EXPECT_EQ(lookUp(target, "second"), ids[ids.size() - 2]);
      EXPECT_EQ(source->close(), StatusOk);
      EXPECT_EQ(target->close(), StatusOk);
    }
  }
}

// Dependent records (of referenced drawings) go into the drawing file only where the table
// kind, the record or the header's reference flag asks for it; the others read back as
// removed slots.
TEST_F(TableFilingTest, DependentRecordsAreLeftOutOfTheDrawingFileByTheirRules) {
  // Static, so that the hook, a lambda without captures, can read it. Each case sets it before its
  // table is written.
  static int reference_flag;
  g_table_hooks.reference_flag = [] { return reference_flag; };
  // The field flag is what the reference_flag hook answers during the write, and shape_file goes
  // into the dependent record. Layers follow the flag, application names are kept without it,
  // views are dropped in spite of it, and text styles need both the flag and shapeFile.
  struct Case {
    const char* what;
    ClassDescriptor* cls;
    int shape_file;
    int flag;
    bool kept;
  } cases[] = {
      {"layer", g_layer_table_class_desc, 0, 0, false},
      {"layer, reference flag set", g_layer_table_class_desc, 0, 1, true},
      {"application name", g_app_name_table_class_desc, 0, 0, true},
      {"view, reference flag set", g_view_table_class_desc, 0, 1, false},
      {"text style, reference flag set", g_text_style_table_class_desc, 0, 1, false},
      {"shape-file style, reference flag set", g_text_style_table_class_desc, 1, 1, true},
      {"shape-file style", g_text_style_table_class_desc, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reference_flag = c.flag;
    TableFacade* source = newTable(c.cls);
    const ObjectId a = addRecord(source, "A");
    // The dependent record is a text style record whatever the table's class, so that one fill
    // function can set shapeFile in each case.
    const ObjectId dependent = addRecord<TextStyleRecordImpl>(source, "REF|B", -100, [&](TextStyleRecordImpl* r) {
      r->setDependent(1);
      r->shapeFile = c.shape_file;
    });
    const ObjectId b = addRecord(source, "C");
    // The modified flag is set by hand so that its state after the write tells the two outcomes
    // apart: it stays on a record that was written and is cleared on one that was left out.
    IdEntry* entry = final_id_entry(dependent.entry());
    entry->flags |= kIdModified;
    Status status = -1;
    TableFacade* target = roundTrip(source, 1, &status);
    EXPECT_EQ(status, StatusOk);
    const std::vector<ObjectId> expected = c.kept ? std::vector<ObjectId>{a, dependent, b} : std::vector<ObjectId>{a, b};
    EXPECT_EQ(idsOf(target), expected);
    EXPECT_EQ((entry->flags & kIdModified) != 0, c.kept);
    EXPECT_EQ(source->close(), StatusOk);
    EXPECT_EQ(target->close(), StatusOk);
  }
}

// SITE is dependent and a reference, so it is kept; SITE|DOOR is only dependent and is dropped;
// CHAIR is neither and stays. The round trip uses block memory, so the rules for leaving records
// out hold there as well as for a stream.
TEST_F(TableFilingTest, DependentBlocksGoIntoTheDrawingFileOnlyAsExternalReferences) {
  TableFacade* source = newTable(g_block_table_class_desc);
  const ObjectId model = addRecord<BlockRecordImpl>(source, "*MODEL_SPACE", kModelSpaceIndex);
  const ObjectId sheet = addRecord<BlockRecordImpl>(source, "*PAPER_SPACE", kSheetSpaceIndex);
  const ObjectId reference = addRecord<BlockRecordImpl>(source, "SITE", -100, [](BlockRecordImpl* r) {
    r->setDependent(1);
    r->setReference(1);
  });
  addRecord<BlockRecordImpl>(source, "SITE|DOOR", -100, [](BlockRecordImpl* r) { r->setDependent(1); });
  const ObjectId own = addRecord<BlockRecordImpl>(source, "CHAIR");
  Status status = -1;
  TableFacade* target = roundTrip(source, 0, &status);
  EXPECT_EQ(status, StatusOk);
  EXPECT_EQ(idsOf(target), (std::vector<ObjectId>{model, sheet, reference, own}));
  EXPECT_EQ(source->close(), StatusOk);
  EXPECT_EQ(target->close(), StatusOk);
}

// The stored indices are CONTINUOUS 0, REF|DASHED 1 and HIDDEN 2. The dependent record is dropped,
// so HIDDEN moves up: 2 translates to 1, and 1 to -1. Index 3 lies past the last record and also
// gives -1, while the indices of the two fixed linetypes translate to themselves.
TEST_F(TableFilingTest, LinetypeIndicesOfDroppedRecordsTranslateToMinusOne) {
  TableFacade* source = newTable(g_linetype_table_class_desc);
  addRecord(source, kByBlockLinetypeName, kByBlockLinetypeIndex);
  addRecord(source, kByLayerLinetypeName, kByLayerLinetypeIndex);
  addRecord(source, "CONTINUOUS");
  addRecord<TableRecordImpl>(source, "REF|DASHED", -100, [](TableRecordImpl* r) { r->setDependent(1); });
  addRecord(source, "HIDDEN");
  auto* untranslated = dynamic_cast<LinetypeTableImpl*>(source->tableImpl());
  ASSERT_NE(untranslated, nullptr);
  // An index beyond the three stored records still comes back as it is, because there is no
  // translation to apply.
  EXPECT_EQ(untranslated->translateIndex(5), 5);  // no file read yet

  Status status = -1;
  TableFacade* target = roundTrip(source, 1, &status);
  ASSERT_EQ(status, StatusOk);
  auto* linetypes = dynamic_cast<LinetypeTableImpl*>(target->tableImpl());
  ASSERT_NE(linetypes, nullptr);
  struct Case {
    int16_t stored, current;
  } cases[] = {{0, 0}, {1, -1}, {2, 1}, {3, -1}, {-1, -1}, {kByLayerLinetypeIndex, kByLayerLinetypeIndex},
               {kByBlockLinetypeIndex, kByBlockLinetypeIndex}};
  for (const Case& c : cases) {
    EXPECT_EQ(linetypes->translateIndex(c.stored), c.current) << c.stored;
  }
  EXPECT_EQ(source->close(), StatusOk);
  EXPECT_EQ(target->close(), StatusOk);
}

// A linetype table hands over its first ordinary record, not the fixed ones and not DASHED. A view
// table hands over nothing, and a viewport configuration table the run of active configurations at
// its end.
TEST_F(TableFilingTest, MemoryCopiesHandTheFirstRecordsOverAheadOfTheTable) {
  TableFacade* linetypes = newTable(g_linetype_table_class_desc);
  addRecord(linetypes, kByBlockLinetypeName, kByBlockLinetypeIndex);
  addRecord(linetypes, kByLayerLinetypeName, kByLayerLinetypeIndex);
  const ObjectId continuous = addRecord(linetypes, "CONTINUOUS");
  addRecord(linetypes, "DASHED");
  TableFacade* views = newTable(g_view_table_class_desc);
  addRecord(views, "FRONT");
  TableFacade* configs = newTable(g_viewport_config_table_class_desc);
  // The walk from the end stops at SAVED: this older active configuration is not handed over.
  addRecord<ViewportConfigRecordImpl>(configs, kActiveViewportConfigName);
  addRecord<ViewportConfigRecordImpl>(configs, "SAVED");
  // These two form the run at the end of the table. The walk goes backwards, so active_2 is
  // expected ahead of active_1.
  const ObjectId active_1 = addRecord<ViewportConfigRecordImpl>(configs, kActiveViewportConfigName);
  const ObjectId active_2 = addRecord<ViewportConfigRecordImpl>(configs, kActiveViewportConfigName);

  struct Case {
    const char* what;
    TableFacade* table;
    std::vector<std::pair<ObjectId, int>> expected;
  } cases[] = {
      {"linetypes", linetypes, {{continuous, kReferenceStrong}}},
      {"views", views, {}},
      {"viewport configurations", configs, {{active_2, kReferenceStrong}, {active_1, kReferenceStrong}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new keeper for each table, so that merged starts out empty.
    ReferenceKeeper filer;
    EXPECT_EQ(c.table->writeBinary(&filer), StatusOk);
    EXPECT_EQ(filer.merged, c.expected);
    EXPECT_EQ(c.table->close(), StatusOk);
  }
}

// One set of written pairs is read by a table of the same kind and by one of another kind; the
// type name in the pairs decides which read is accepted.
TEST_F(TableFilingTest, TaggedFormChecksTheTypeName) {
  TableFacade* layers = newTable(g_layer_table_class_desc);
  addRecord(layers, "A");
  PairCollector writer;
  ASSERT_EQ(layers->tableImpl()->writeTagged(&writer, 0, nullptr), StatusOk);
  // The type name and the count follow the subclass marker.
  bool saw_name = false;
  for (const TypedValue& pair : writer.pairs) {
    if (pair.code == 70) {
      EXPECT_EQ(pair.value.int16, 1);
    }
    if (pair.code == 2) saw_name = std::strcmp(pair.value.text, layers->tableImpl()->typeName()) == 0;
  }
  EXPECT_TRUE(saw_name);

  struct Case {
    const char* what;
    ClassDescriptor* reader_class;
    Status expected;
  } cases[] = {{"same kind", g_layer_table_class_desc, StatusOk},
               {"another kind", g_text_style_table_class_desc, StatusRecordTaggedError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record name is read by whoever makes the table.
    PairListReader reader(writer.readerInput());
    TableFacade* target = newTable(c.reader_class);
    EXPECT_EQ(target->tableImpl()->readTagged(&reader), c.expected);
    if (c.expected == StatusRecordTaggedError) {
      // The message has to name the type found in the input, that of the layer table, and not the
      // type of the table doing the reading.
      EXPECT_NE(std::strstr(reader.messageText(), layers->tableImpl()->typeName()), nullptr) << reader.messageText();
      takeReports();
    }
    EXPECT_EQ(target->close(), StatusOk);
  }
  EXPECT_EQ(layers->close(), StatusOk);
}

}  // namespace
}  // namespace tracery
