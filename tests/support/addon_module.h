#pragma once
// An add-on module as the tests build one: it uses the facades only and brings two classes of its
// own, an object class (AddOnWidget: a number, a flag and two references) and an entity class
// (AddOnMarker: a position, a count, a flag and a reference to a widget), which a database numbers
// from 500 up. The module can be unloaded: then its classes' creators make nothing, as when a
// drawing is opened by a program without the module, and their objects come back as proxies.
//
// make_addon_drawing fills a database as the module would: a line with the module's extended
// data, a construction line, an embedded data entity with a block of 70 bytes, a widget in the
// top-level dictionary and a marker that refers to it.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/embedded_data_entity.h"
#include "entities/line_entity.h"
#include "entities/unbounded_line_entity.h"
#include "foundation/base_services.h"
#include "model/objects/block_record.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_heap.h"
#include "model/objects/persistent_object.h"
#include "model/objects/symbol_table.h"
#include "serialization/serializer.h"
#include "store/handle64.h"
#include "store/typed_values.h"

namespace tracery::testing {

inline bool& addon_loaded() {
  static bool loaded = true;
  return loaded;
}
inline RuntimeClass*& addon_widget_class() {
  static RuntimeClass* cls = nullptr;
  return cls;
}
inline RuntimeClass*& addon_marker_class() {
  static RuntimeClass* cls = nullptr;
  return cls;
}

inline constexpr const char* kAddOnApplication = "ADDON_MODULE";
inline constexpr const char* kAddOnDictionaryKey = "ADDON_WIDGETS";
inline constexpr uint32_t kAddOnBlockSize = 70;

class AddOnWidgetImpl : public PersistentObject {
 public:
  explicit AddOnWidgetImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  Status writeBinaryBody(Serializer* s) override {
    if (s->kind() != kSerializerKindIdMapping) {
      s->writeInt32(value);
      s->writeBool(flag);
    }
    s->writeStrongRef(&strong);
    s->writeWeakRef(&weak);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    if (s->kind() != kSerializerKindIdMapping) {
      s->readInt32(&value);
      s->readBool(&flag);
    }
    s->readStrongRef(&strong);
    s->readWeakRef(&weak);
    return s->status();
  }
  int32_t value = 0;
  int flag = 0;
  ObjectId strong;
  ObjectId weak;
};

class AddOnWidget : public DbObjectFacade {
 public:
  AddOnWidget() : DbObjectFacade(0) {
    if (void* memory = object_alloc(sizeof(AddOnWidgetImpl))) bind_impl(this, new (memory) AddOnWidgetImpl(this));
  }
  RuntimeClass* isA() const override { return addon_widget_class(); }
  AddOnWidgetImpl* impl() const { return static_cast<AddOnWidgetImpl*>(heldImpl()); }
};

class AddOnMarkerImpl : public EntityImpl {
 public:
  explicit AddOnMarkerImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
  Status writeBinaryBody(Serializer* s) override {
    if (EntityImpl::writeBinaryBody(s) != StatusOk) return s->status();
    if (s->kind() != kSerializerKindIdMapping) {
      const double p[3] = {position.x, position.y, position.z};
      s->writePoint3d(p);
      s->writeInt32(count);
      s->writeBool(flag);
    }
    s->writeStrongRef(&widget);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    if (EntityImpl::readBinaryBody(s) != StatusOk) return s->status();
    if (s->kind() != kSerializerKindIdMapping) {
      double p[3] = {};
      s->readPoint3d(p);
      position = Point3d::fromXyz(p);
      s->readInt32(&count);
      s->readBool(&flag);
    }
    s->readStrongRef(&widget);
    return s->status();
  }
  Point3d position;
  int32_t count = 0;
  int flag = 0;
  ObjectId widget;
};

class AddOnMarker : public EntityFacade {
 public:
  AddOnMarker() : EntityFacade(0) {
    if (void* memory = object_alloc(sizeof(AddOnMarkerImpl))) bind_impl(this, new (memory) AddOnMarkerImpl(this));
  }
  RuntimeClass* isA() const override { return addon_marker_class(); }
  AddOnMarkerImpl* impl() const { return static_cast<AddOnMarkerImpl*>(heldImpl()); }
};

inline RuntimeObject* create_addon_widget() { return addon_loaded() ? create_facade<AddOnWidget>() : nullptr; }
inline RuntimeObject* create_addon_marker() { return addon_loaded() ? create_facade<AddOnMarker>() : nullptr; }

// Registers the module's classes once (after module_start).
inline void register_addon_classes() {
  if (addon_widget_class()) return;
  addon_widget_class() = register_runtime_class("AddOnWidgetFacade", "DbObjectFacade", 0, create_addon_widget,
                                                "ADDON_WIDGET", kAddOnApplication);
  addon_marker_class() = register_runtime_class("AddOnMarkerFacade", "EntityFacade", 0, create_addon_marker,
                                                "ADDON_MARKER", kAddOnApplication);
  resolve_runtime_classes();
}

inline char* addon_text(const char* text) {
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(string_heap_alloc(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

inline std::vector<uint8_t> addon_block() {
  std::vector<uint8_t> block(kAddOnBlockSize);
  for (uint32_t i = 0; i < kAddOnBlockSize; ++i) block[i] = static_cast<uint8_t>(0xA0 ^ (i * 13));
  return block;
}

inline Handle64 handle_of(DbObjectFacade* object) {
  Handle64 handle;
  object->getHandle(&handle);
  return handle;
}

// The object of a handle, opened (mode 0 read, 1 write); null when there is none.
inline DbObjectFacade* open_by_handle(DatabaseFacade* db, const Handle64& handle, int mode) {
  ObjectId id;
  if (db->idFromHandle(&id, 0, handle, 0) != StatusOk) return nullptr;
  DbObjectFacade* object = nullptr;
  return open_object(&object, id, mode, 0) == StatusOk ? object : nullptr;
}

inline Status append_to_model_space(DatabaseFacade* db, DbObjectFacade* entity, ObjectId* out) {
  DbObjectFacade* table = nullptr;
  Status status = db->blockTable(&table, 0);
  if (status != StatusOk) return status;
  ObjectId model;
  status = static_cast<TableFacade*>(table)->tableImpl()->getIdAt(kModelSpaceIndex, &model);
  table->close();
  if (status != StatusOk) return status;
  DbObjectFacade* block = nullptr;
  status = open_object(&block, model, 1, 0);
  if (status != StatusOk) return status;
  status = static_cast<BlockRecordFacade*>(block)->impl()->appendEntity(out, entity);
  block->close();
  return status;
}

// Handles of what make_addon_drawing made.
struct AddOnDrawing {
  Handle64 line, construction_line, embedded, widget, other_widget, marker;
};

// Fills the database as the module does; every object is closed again.
inline void make_addon_drawing(DatabaseFacade* db, AddOnDrawing* made) {
  // The module's application name, for its extended data.
  DbObjectFacade* apps = nullptr;
  ASSERT_EQ(db->appNameTable(&apps, 1), StatusOk);
  auto* app = static_cast<TableRecordFacade*>(create_app_name_record_facade());
  ASSERT_EQ(app->setName(kAddOnApplication), StatusOk);
  ASSERT_EQ(static_cast<TableFacade*>(apps)->add(app), StatusOk);
  ASSERT_EQ(app->close(), StatusOk);
  ASSERT_EQ(apps->close(), StatusOk);

  auto* line = static_cast<LineFacade*>(create_line_facade());
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->setDatabaseDefaults(db), StatusOk);
  ASSERT_EQ(line->setStartPoint(Point3d(1, 1, 0)), StatusOk);
  ASSERT_EQ(line->setEndPoint(Point3d(9, 1, 0)), StatusOk);
  TypedValue* items = app_list_node_new(1001);
  items->value.text = addon_text(kAddOnApplication);
  items->next = app_list_node_new(1000);
  items->next->value.text = addon_text("survey line");
  items->next->next = app_list_node_new(1070);
  items->next->next->value.int16 = 42;
  items->next->next->next = app_list_node_new(1040);
  items->next->next->next->value.real = 2.5;
  ObjectId line_id;
  ASSERT_EQ(append_to_model_space(db, line, &line_id), StatusOk);
  ASSERT_EQ(line->setExtendedData(items), StatusOk);
  app_list_free(items);
  made->line = handle_of(line);
  ASSERT_EQ(line->close(), StatusOk);

  auto* xline = static_cast<UnboundedLineTwinFacade*>(create_unbounded_line_twin_facade());
  ASSERT_NE(xline, nullptr);
  ASSERT_EQ(xline->setDatabaseDefaults(db), StatusOk);
  ASSERT_EQ(xline->setBasePoint(Point3d(5, 5, 0)), StatusOk);
  xline->setDirection(Vector3d(0, 2, 0));
  ObjectId xline_id;
  ASSERT_EQ(append_to_model_space(db, xline, &xline_id), StatusOk);
  made->construction_line = handle_of(xline);
  ASSERT_EQ(xline->close(), StatusOk);

  auto* embedded = static_cast<EmbeddedDataEntityFacade*>(create_embedded_data_entity_facade());
  ASSERT_NE(embedded, nullptr);
  ASSERT_EQ(embedded->setDatabaseDefaults(db), StatusOk);
  const std::vector<uint8_t> block = addon_block();
  ASSERT_EQ(embedded->embeddedImpl()->setBlock(block.data(), kAddOnBlockSize), StatusOk);
  ObjectId embedded_id;
  ASSERT_EQ(append_to_model_space(db, embedded, &embedded_id), StatusOk);
  made->embedded = handle_of(embedded);
  ASSERT_EQ(embedded->close(), StatusOk);

  // Two widgets in a dictionary of the module's own under the top-level dictionary; the first
  // refers to the second and to the line.
  DbObjectFacade* root = nullptr;
  ASSERT_EQ(db->rootDictionary(&root, 1), StatusOk);
  auto* own = static_cast<DictionaryFacade*>(create_dictionary_facade());
  ObjectId own_id;
  ASSERT_EQ(static_cast<DictionaryFacade*>(root)->setAt(kAddOnDictionaryKey, own, &own_id), StatusOk);
  ASSERT_EQ(root->close(), StatusOk);
  auto* other = static_cast<AddOnWidget*>(create_addon_widget());
  ASSERT_NE(other, nullptr);
  other->impl()->value = -5;
  ObjectId other_id;
  ASSERT_EQ(own->setAt("SECOND", other, &other_id), StatusOk);
  made->other_widget = handle_of(other);
  ASSERT_EQ(other->close(), StatusOk);
  auto* widget = static_cast<AddOnWidget*>(create_addon_widget());
  ASSERT_NE(widget, nullptr);
  widget->impl()->value = 31337;
  widget->impl()->flag = 1;
  widget->impl()->strong = other_id;
  widget->impl()->weak = line_id;
  ObjectId widget_id;
  ASSERT_EQ(own->setAt("FIRST", widget, &widget_id), StatusOk);
  made->widget = handle_of(widget);
  ASSERT_EQ(widget->close(), StatusOk);
  ASSERT_EQ(own->close(), StatusOk);

  auto* marker = static_cast<AddOnMarker*>(create_addon_marker());
  ASSERT_NE(marker, nullptr);
  ASSERT_EQ(marker->setDatabaseDefaults(db), StatusOk);
  marker->impl()->position = Point3d(3, 4, 0);
  marker->impl()->count = 7;
  marker->impl()->flag = 1;
  marker->impl()->widget = widget_id;
  ObjectId marker_id;
  ASSERT_EQ(append_to_model_space(db, marker, &marker_id), StatusOk);
  made->marker = handle_of(marker);
  ASSERT_EQ(marker->close(), StatusOk);
}

}  // namespace tracery::testing
