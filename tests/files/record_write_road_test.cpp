// Object records written on the block-memory serializer's write road (the entity's common
// fields, the header and a line's reals each in one pass) and through the single writes on its
// stream's road are the same bytes for every object of a drawing holding every filed kind
// (tables and their records, dictionaries, block records, lines of every common-field form,
// circles, arcs, texts, polylines with their vertices, extended data); a drawing saved on the
// road reopens with every object writing back the record it was saved with.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_append.h"
#include "bridge/table_hooks.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "entities/polyline_entity.h"
#include "entities/text_entity.h"
#include "files/drawing_save.h"
#include "entity_files_fixture.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_records.h"
#include "model/objects/persistent_object.h"
#include "store/typed_values.h"
#include "platform/runtime_objects.h"

namespace tracery {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::entry_handle_value;

struct Records {
  std::map<uint64_t, Bytes> bytes;        // by handle
  std::map<uint64_t, std::string> kinds;  // the class name of each
};

// Every live object's record, written on the road or off it.
Records records_of(DatabaseImpl* db, bool road) {
  Records out;
  g_record_write_road = road ? 1 : 0;
  for (HandleTableIterator it(db->handleTable()); !it.done(); it.next()) {
    IdEntry* entry = it.current();
    if (!entry || (entry->flags & (kIdForwarded | kIdErased))) continue;
    DbObjectFacade* object = nullptr;
    if (open_object(&object, ObjectId(entry), 0, 0) != StatusOk || !object) continue;
    MemorySerializer filer;
    EXPECT_EQ(writeObjectRecord(object->persistentImpl(), &filer), StatusOk);
    const GrowableMemoryBuffer& written = filer.buffer();
    out.bytes[entry_handle_value(entry)] = Bytes(written.data(), written.data() + written.dataEnd());
    const char* name = object->isA() ? object->isA()->name() : "";
    out.kinds[entry_handle_value(entry)] = name ? name : "";
    EXPECT_EQ(object->close(), StatusOk);
  }
  g_record_write_road = 1;
  return out;
}

class RecordWriteRoadTest : public testing::EntityFilesTest {
 protected:
  void TearDown() override {
    g_record_write_road = 1;
    EntityFilesTest::TearDown();
  }
  // A drawing with every kind the record writer meets.
  void build() {
    addRecord(kLinetypeTableKind, create_linetype_record_facade(), "DASHED");
    addRecord(kAppNameTableKind, create_app_name_record_facade(), "SURVEY");
    addRecord(kLayerTableKind, create_layer_record_facade(), "WALLS");
    const std::function<Status(LineFacade*)> dresses[] = {
        [](LineFacade*) { return StatusOk; },
        [](LineFacade* l) { return l->setColourIndex(5); },
        [](LineFacade* l) { return l->setLinetypeByName("DASHED"); },
        [](LineFacade* l) { return l->setLinetypeByName("BYBLOCK"); },
        [](LineFacade* l) { return l->setLinetypeScale(2.5); },
        [](LineFacade* l) { return l->setVisibility(1); },
        [](LineFacade* l) { return l->setThickness(-1.5); },
        [](LineFacade* l) { return l->setNormal(Vector3d(0, 0.6, 0.8)); },
        [](LineFacade* l) { return l->setLayerByName("WALLS"); },
        [](LineFacade* l) {
          TypedValue* app = app_list_node_new(1001);
          app->value.text = static_cast<char*>(string_heap_alloc(7));
          std::memcpy(app->value.text, "SURVEY", 7);
          app->next = app_list_node_new(1040);
          app->next->value.real = 2.5;
          const Status s = l->setExtendedData(app);
          app_list_free(app);
          return s;
        },
    };
    int made = 0;
    for (const auto& dress : dresses) {
      for (int copy = 0; copy < 2; ++copy) {
        LineFacade* line = new_line(Point3d(made, 1.25 * copy, 2), Point3d(3.5, -4e9, 0.0));
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(dress(line), StatusOk) << made;
        ASSERT_EQ(append_object_to_space(line, 0), 0) << made;
      }
      ++made;
    }
    CircleFacade* circle = new_circle(Point3d(20, 5, 1), Vector3d(0, 0.6, 0.8), 2.5);
    ASSERT_NE(circle, nullptr);
    ASSERT_EQ(circle->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(circle->setThickness(1.5), StatusOk);
    ASSERT_EQ(append_object_to_space(circle, 0), 0);
    ArcFacade* arc = new_arc(Point3d(30, 5, 0), Vector3d(0, 0, 1), 4.0, 0.5, 2.25);
    ASSERT_NE(arc, nullptr);
    ASSERT_EQ(arc->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(append_object_to_space(arc, 1), 0);
    TextFacade* text = new_text(Point3d(1, 2, 0), 2.5, "a note of some length");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(append_object_to_space(text, 0), 0);
    const std::vector<double> bulges = {0.0, 0.5, -1.0};
    PolylineFacade* polyline = new_polyline({Point3d(0, 0, 0), Point3d(5, 0, 0), Point3d(5, 5, 0)}, &bulges, 1);
    ASSERT_NE(polyline, nullptr);
    ASSERT_EQ(polyline->setDatabaseDefaults(), StatusOk);
    ASSERT_EQ(append_object_to_space(polyline, 0), 0);
  }

};

TEST_F(RecordWriteRoadTest, RecordsOfEveryObjectAreTheSameBytesOnAndOffTheRoad) {
  build();
  const Records on = records_of(current(), true);
  const Records off = records_of(current(), false);
  ASSERT_EQ(on.bytes.size(), off.bytes.size());
  std::set<std::string> kinds;
  for (const auto& [handle, bytes] : off.bytes) {
    SCOPED_TRACE(::testing::Message() << "object " << std::hex << handle << " " << off.kinds.at(handle));
    ASSERT_TRUE(on.bytes.count(handle));
    EXPECT_EQ(on.bytes.at(handle), bytes);
    kinds.insert(off.kinds.at(handle));
  }
  // The drawing held the kinds it was built with, beside its tables.
  for (const char* kind : {"LineFacade", "CircleFacade", "ArcFacade", "TextFacade", "PolylineFacade",
                           "PolylineVertexFacade", "SequenceEndFacade", "LayerRecordFacade", "LinetypeRecordFacade",
                           "BlockRecordFacade", "DictionaryFacade"})
    EXPECT_TRUE(kinds.count(kind)) << kind << " among the records";
}

TEST_F(RecordWriteRoadTest, ADrawingSavedOnTheRoadReopensWritingTheRecordsItWasSavedWith) {
  build();
  const Records saved = records_of(current(), false);
  const std::string path = tempPath("kinds.trd");
  ASSERT_EQ(save_current_drawing_to(path.c_str(), 0), StatusOk);
  DatabaseImpl* read = reopen(path);
  const Records again = records_of(read, false);
  // The save leaves the font-file table out by design; the reopened drawing makes its own.
  std::set<std::string> kinds;
  for (const auto& [handle, bytes] : again.bytes) {
    if (again.kinds.at(handle) == "FontFileTableFacade") continue;
    SCOPED_TRACE(::testing::Message() << "object " << std::hex << handle << " " << again.kinds.at(handle));
    ASSERT_TRUE(saved.bytes.count(handle));
    EXPECT_EQ(saved.kinds.at(handle), again.kinds.at(handle));
    EXPECT_EQ(bytes, saved.bytes.at(handle));
    kinds.insert(again.kinds.at(handle));
  }
  for (const auto& [handle, kind] : saved.kinds) {
    if (kind != "FontFileTableFacade") {
      EXPECT_TRUE(again.bytes.count(handle)) << std::hex << handle << " " << kind;
    }
  }
  for (const char* kind : {"LineFacade", "CircleFacade", "ArcFacade", "TextFacade", "PolylineFacade",
                           "PolylineVertexFacade", "SequenceEndFacade", "LayerRecordFacade"})
    EXPECT_TRUE(kinds.count(kind)) << kind << " reopened";
}

}  // namespace
}  // namespace tracery
