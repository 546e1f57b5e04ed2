// An add-on module through the facades: what it puts in a drawing (extended data on a line, a
// construction line, embedded data, objects and an entity of its own classes) is read back from
// the saved file, and a program without the module keeps its objects as proxies that save back
// to the same records, so that the module finds its objects intact again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entities/entity_classes.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_records.h"
#include "model/objects/proxy_objects.h"
#include "serialization/memory_serializer.h"
#include "support/addon_module.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::AddOnDrawing;
using testing::AddOnMarker;
using testing::AddOnWidget;
using testing::open_by_handle;

class AddOnDataModuleTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    testing::register_addon_classes();
    testing::addon_loaded() = true;
  }
  void TearDown() override {
    testing::addon_loaded() = true;
    for (DatabaseFacade* database : opened_) delete_runtime_object(database);
    opened_.clear();
    DatabaseTest::TearDown();
  }
  DatabaseFacade* reopen(const std::string& path) {
    auto* database = new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0);
    opened_.push_back(database);
    EXPECT_EQ(database->readDrawingFile(path.c_str(), 0, "rb"), StatusOk) << path;
    return database;
  }
  std::string save(DatabaseFacade* database, const char* name) {
    const std::string path = tempPath(name);
    EXPECT_EQ(database_impl_of(database)->saveToPath(path.c_str(), 1), StatusOk);
    return path;
  }
  // The record the object's class (or its proxy) files.
  static std::vector<uint8_t> record_of(DbObjectFacade* object) {
    MemorySerializer out;
    EXPECT_EQ(writeObjectRecord(object->persistentImpl(), &out), StatusOk);
    return std::vector<uint8_t>(out.buffer().data(), out.buffer().data() + out.buffer().dataEnd());
  }
  std::vector<DatabaseFacade*> opened_;
};

TEST_F(AddOnDataModuleTest, EverythingTheModuleFiledIsReadBackFromTheSavedDrawing) {
  AddOnDrawing made;
  testing::make_addon_drawing(db_, &made);
  if (HasFatalFailure()) return;
  DatabaseFacade* back = reopen(save(db_, "addon.trd"));

  DbObjectFacade* line = open_by_handle(back, made.line, 0);
  ASSERT_NE(line, nullptr);
  TypedValue* items = line->extendedDataFor(testing::kAddOnApplication);
  std::vector<std::string> seen;
  for (const TypedValue* n = items; n; n = n->next) {
    if (n->code == 1070) seen.push_back("1070:" + std::to_string(n->value.int16));
    else if (n->code == 1040) seen.push_back("1040:" + std::to_string(n->value.real));
    else seen.push_back(std::to_string(n->code) + ":" + (n->value.text ? n->value.text : ""));
  }
  app_list_free(items);
  EXPECT_EQ(seen, (std::vector<std::string>{"1001:ADDON_MODULE", "1000:survey line", "1070:42", "1040:2.500000"}));
  ASSERT_EQ(line->close(), StatusOk);

  auto* xline = dynamic_cast<UnboundedLineTwinFacade*>(open_by_handle(back, made.construction_line, 0));
  ASSERT_NE(xline, nullptr);
  EXPECT_EQ(xline->basePoint().y, 5.0);
  EXPECT_EQ(xline->direction().y, 1.0);
  ASSERT_EQ(xline->close(), StatusOk);

  auto* embedded = dynamic_cast<EmbeddedDataEntityFacade*>(open_by_handle(back, made.embedded, 0));
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->embeddedImpl()->block(), testing::addon_block());
  ASSERT_EQ(embedded->close(), StatusOk);

  auto* widget = dynamic_cast<AddOnWidget*>(open_by_handle(back, made.widget, 0));
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->impl()->value, 31337);
  EXPECT_EQ(widget->impl()->flag, 1);
  ObjectId other, line_id;
  ASSERT_EQ(back->idFromHandle(&other, 0, made.other_widget, 0), StatusOk);
  ASSERT_EQ(back->idFromHandle(&line_id, 0, made.line, 0), StatusOk);
  EXPECT_TRUE(widget->impl()->strong == other);
  EXPECT_TRUE(widget->impl()->weak == line_id);
  EXPECT_GE(database_impl_of(back)->classNumberOf(widget->isA()), 500);
  ASSERT_EQ(widget->close(), StatusOk);

  auto* marker = dynamic_cast<AddOnMarker*>(open_by_handle(back, made.marker, 0));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->impl()->count, 7);
  EXPECT_EQ(marker->impl()->position.y, 4.0);
  ASSERT_EQ(marker->close(), StatusOk);
}

// Without the module the widget is a proxy object and the marker a proxy entity, each with the
// module's class number; their records are the ones the module's classes wrote, also after a
// save by the program without the module; with the module back, the objects are whole again.
TEST_F(AddOnDataModuleTest, WithoutTheModuleItsObjectsAreProxiesThatSaveBackUnchanged) {
  AddOnDrawing made;
  testing::make_addon_drawing(db_, &made);
  if (HasFatalFailure()) return;
  // A new entity's first record names its by-layer linetype by id, where a record read back names
  // the standard linetype: the module's drawing is saved once more after reading, so that its
  // records are in the form they keep from then on.
  const std::string first = save(reopen(save(db_, "addon.trd")), "settled.trd");
  DatabaseFacade* with_module = reopen(first);
  std::vector<uint8_t> records[2];
  int32_t numbers[2] = {};
  const Handle64 handles[2] = {made.widget, made.marker};
  for (int i = 0; i < 2; ++i) {
    DbObjectFacade* object = open_by_handle(with_module, handles[i], 0);
    ASSERT_NE(object, nullptr);
    records[i] = record_of(object);
    numbers[i] = database_impl_of(with_module)->classNumberOf(object->isA());
    ASSERT_EQ(object->close(), StatusOk);
  }

  testing::addon_loaded() = false;
  DatabaseFacade* without = reopen(first);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    DbObjectFacade* object = open_by_handle(without, handles[i], 0);
    ASSERT_NE(object, nullptr);
    ProxyData* data = proxy_data_of(object);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(i == 1, proxy_entity_of(object) != nullptr);
    EXPECT_EQ(data->missingClassNumber(), numbers[i]);
    EXPECT_GE(data->missingClassNumber(), 500);
    EXPECT_GT(data->fieldBitCount(), 0);
    EXPECT_FALSE(data->references().empty());
    EXPECT_EQ(record_of(object), records[i]);
    ASSERT_EQ(object->close(), StatusOk);
  }
  const std::string second = save(without, "again.trd");
  DatabaseFacade* still_without = reopen(second);
  for (int i = 0; i < 2; ++i) {
    DbObjectFacade* object = open_by_handle(still_without, handles[i], 0);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(proxy_data_of(object), nullptr);
    EXPECT_EQ(record_of(object), records[i]) << i;
    ASSERT_EQ(object->close(), StatusOk);
  }
  // The embedded block went through the program without a host unchanged as well.
  auto* embedded = dynamic_cast<EmbeddedDataEntityFacade*>(open_by_handle(still_without, made.embedded, 0));
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->embeddedImpl()->block(), testing::addon_block());
  ASSERT_EQ(embedded->close(), StatusOk);

  testing::addon_loaded() = true;
  DatabaseFacade* restored = reopen(second);
  auto* widget = dynamic_cast<AddOnWidget*>(open_by_handle(restored, made.widget, 0));
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->impl()->value, 31337);
  ObjectId other;
  ASSERT_EQ(restored->idFromHandle(&other, 0, made.other_widget, 0), StatusOk);
  EXPECT_TRUE(widget->impl()->strong == other);
  ASSERT_EQ(widget->close(), StatusOk);
  auto* marker = dynamic_cast<AddOnMarker*>(open_by_handle(restored, made.marker, 0));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->impl()->count, 7);
  ObjectId widget_id;
  ASSERT_EQ(restored->idFromHandle(&widget_id, 0, made.widget, 0), StatusOk);
  EXPECT_TRUE(marker->impl()->widget == widget_id);
  ASSERT_EQ(marker->close(), StatusOk);
}

}  // namespace
}  // namespace tracery
