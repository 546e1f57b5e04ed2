#include "api/table_facade.h"

#include "foundation/base_services.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/symbol_table.h"

namespace tracery {

// ---- TableIteratorFacade -------------------------------------------------------------------

TableIteratorFacade::~TableIteratorFacade() {
  TableIteratorImpl* impl = impl_;
  impl_ = nullptr;
  if (impl) impl->deleteObject(1);
}

void TableIteratorFacade::start(int at_beginning, int skip_erased) {
  if (impl_) impl_->start(at_beginning, skip_erased);
}

int TableIteratorFacade::done() const { return impl_ ? impl_->done() : 1; }

Status TableIteratorFacade::getRecordId(ObjectId* out) const {
  return impl_ ? impl_->getRecordId(out) : StatusNullObject;
}

Status TableIteratorFacade::getRecord(int mode, DbObjectFacade** out, int open_erased) const {
  return impl_ ? impl_->getRecord(mode, out, open_erased) : StatusNullObject;
}

Status TableIteratorFacade::getRecordOfKind(int mode, DbObjectFacade** out, int open_erased,
                                             int (*of_kind)(const DbObjectFacade*), int* done) const {
  DbObjectFacade* record = nullptr;
  const Status status = getRecord(mode, &record, open_erased);
  *done = status == StatusIteratorPastEnd;
  if (*done) return status;
  if (record && !of_kind(record)) {
    if (status == StatusOk) record->close();
    *out = nullptr;
    return StatusUnexpectedClass;
  }
  *out = record;
  return status;
}

void TableIteratorFacade::step(int forward, int skip_erased) {
  if (impl_) impl_->step(forward, skip_erased);
}

Status TableIteratorFacade::seek(ObjectId id) { return impl_ ? impl_->seek(id) : StatusNullObject; }

Status TableIteratorFacade::seek(DbObjectFacade* record) { return impl_ ? impl_->seek(record) : StatusNullObject; }

// ---- TableFacade ---------------------------------------------------------------------------

TableFacade::TableFacade() : DbObjectFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createTable(this) : nullptr); }

RuntimeClass* TableFacade::isA() const { return g_table_class_desc; }

void TableFacade::bindImpl(TableImpl* impl) {
  if (impl) bind_impl(this, impl);
}

TableImpl* TableFacade::tableImpl() const { return table_impl_of(this); }

Status TableFacade::getRecord(const char* name, int mode, DbObjectFacade** out, int open_erased) {
  TableImpl* impl = tableImpl();
  if (!impl) return StatusNullObject;
  return impl->getRecord(name, mode, out, open_erased);
}

Status TableFacade::getRecord(const TextSource* name, int mode, DbObjectFacade** out, int open_erased) {
  TableImpl* impl = tableImpl();
  if (!impl) return StatusNullObject;
  return impl->getRecord(name, mode, out, open_erased);
}

Status TableFacade::getIdByName(const char* name, ObjectId* out, int include_erased) {
  TableImpl* impl = tableImpl();
  if (!impl) return StatusNullObject;
  return impl->getIdByName(name, out, 0, include_erased);
}

Status TableFacade::getIdByName(const TextSource* name, ObjectId* out, int include_erased) {
  TableImpl* impl = tableImpl();
  if (!impl) return StatusNullObject;
  return impl->getIdByName(name, out, include_erased);
}

int TableFacade::has(const char* name) {
  TableImpl* impl = tableImpl();
  return impl ? impl->has(name) : 0;
}

int TableFacade::has(const TextSource* name) {
  TableImpl* impl = tableImpl();
  return impl ? impl->has(name) : 0;
}

Status TableFacade::newIterator(TableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

Status TableFacade::makeIterator(TableIteratorFacade* iterator, int at_beginning, int skip_erased) {
  TableImpl* impl = tableImpl();
  Status status = StatusNullObject;
  TableIteratorImpl* made = impl ? impl->newIterator(&status, iterator, this, at_beginning, skip_erased) : nullptr;
  iterator->setImpl(made);
  if ((made != nullptr) != (status == StatusOk))
    check_call_result("(made != nullptr) == (status == StatusOk)", __FILE__, __LINE__, status_text(status));
  if (status != StatusOk) iterator->deleteObject(1);
  return status;
}

Status TableFacade::add(DbObjectFacade* record) {
  TableImpl* impl = tableImpl();
  return impl ? impl->add(record) : StatusNullObject;
}

Status TableFacade::add(ObjectId* out, DbObjectFacade* record) {
  TableImpl* impl = tableImpl();
  return impl ? impl->add(out, record) : StatusNullObject;
}

Status TableFacade::eraseHook(int flag) {
  TableImpl* impl = tableImpl();
  return impl ? impl->eraseHook(flag) : StatusOk;
}

Status TableFacade::openHook(int mode) {
  if (mode == 1) {
    TableImpl* impl = tableImpl();
    if (impl && impl->kind() != kTableKindBlock) note_table_change();
  }
  return StatusOk;
}

Status TableFacade::closeHook() {
  TableImpl* impl = tableImpl();
  return impl ? impl->closeHook() : StatusOk;
}

// ---- The table classes ---------------------------------------------------------------------

BlockTableFacade::BlockTableFacade() : TableFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createBlockTable(this) : nullptr); }
RuntimeClass* BlockTableFacade::isA() const { return g_block_table_class_desc; }
Status BlockTableFacade::newIterator(BlockTableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

LayerTableFacade::LayerTableFacade() : TableFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createLayerTable(this) : nullptr); }
RuntimeClass* LayerTableFacade::isA() const { return g_layer_table_class_desc; }
Status LayerTableFacade::newIterator(LayerTableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

TextStyleTableFacade::TextStyleTableFacade() : TableFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createTextStyleTable(this) : nullptr); }
RuntimeClass* TextStyleTableFacade::isA() const { return g_text_style_table_class_desc; }
Status TextStyleTableFacade::newIterator(TextStyleTableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

FontFileTableFacade::FontFileTableFacade() : TableFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createFontFileTable(this) : nullptr); }
RuntimeClass* FontFileTableFacade::isA() const { return g_font_file_table_class_desc; }
Status FontFileTableFacade::newIterator(FontFileTableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

LinetypeTableFacade::LinetypeTableFacade() : TableFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createLinetypeTable(this) : nullptr); }
RuntimeClass* LinetypeTableFacade::isA() const { return g_linetype_table_class_desc; }
Status LinetypeTableFacade::newIterator(LinetypeTableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

ViewTableBaseFacade::ViewTableBaseFacade() : TableFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createViewTableBase(this) : nullptr); }
RuntimeClass* ViewTableBaseFacade::isA() const { return g_view_table_base_class_desc; }
Status ViewTableBaseFacade::newIterator(ViewTableBaseIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

ViewTableFacade::ViewTableFacade() : ViewTableBaseFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createViewTable(this) : nullptr); }
RuntimeClass* ViewTableFacade::isA() const { return g_view_table_class_desc; }
Status ViewTableFacade::newIterator(ViewTableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

CoordinateSystemTableFacade::CoordinateSystemTableFacade() : TableFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createCoordinateSystemTable(this) : nullptr); }
RuntimeClass* CoordinateSystemTableFacade::isA() const { return g_coordinate_system_table_class_desc; }
Status CoordinateSystemTableFacade::newIterator(CoordinateSystemTableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

ViewportConfigTableFacade::ViewportConfigTableFacade() : ViewTableBaseFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createViewportConfigTable(this) : nullptr); }
RuntimeClass* ViewportConfigTableFacade::isA() const { return g_viewport_config_table_class_desc; }
Status ViewportConfigTableFacade::newIterator(ViewportConfigTableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

AppNameTableFacade::AppNameTableFacade() : TableFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createAppNameTable(this) : nullptr); }
RuntimeClass* AppNameTableFacade::isA() const { return g_app_name_table_class_desc; }
Status AppNameTableFacade::newIterator(AppNameTableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

DimensionStyleTableFacade::DimensionStyleTableFacade() : TableFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createDimensionStyleTable(this) : nullptr); }
RuntimeClass* DimensionStyleTableFacade::isA() const { return g_dimension_style_table_class_desc; }
Status DimensionStyleTableFacade::newIterator(DimensionStyleTableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

ViewportEntityTableFacade::ViewportEntityTableFacade() : TableFacade(0) { bindImpl(g_dispatcher ? g_dispatcher->createViewportEntityTable(this) : nullptr); }
RuntimeClass* ViewportEntityTableFacade::isA() const { return g_viewport_entity_table_class_desc; }
Status ViewportEntityTableFacade::newIterator(ViewportEntityTableIteratorFacade** out, int at_beginning, int skip_erased) {
  return newIteratorOf(out, at_beginning, skip_erased);
}

// ---- Descriptor creators -------------------------------------------------------------------

RuntimeObject* create_block_table_facade() { return create_facade<BlockTableFacade>(); }
RuntimeObject* create_layer_table_facade() { return create_facade<LayerTableFacade>(); }
RuntimeObject* create_text_style_table_facade() { return create_facade<TextStyleTableFacade>(); }
RuntimeObject* create_font_file_table_facade() { return create_facade<FontFileTableFacade>(); }
RuntimeObject* create_linetype_table_facade() { return create_facade<LinetypeTableFacade>(); }
RuntimeObject* create_view_table_base_facade() { return create_facade<ViewTableBaseFacade>(); }
RuntimeObject* create_view_table_facade() { return create_facade<ViewTableFacade>(); }
RuntimeObject* create_coordinate_system_table_facade() { return create_facade<CoordinateSystemTableFacade>(); }
RuntimeObject* create_viewport_config_table_facade() { return create_facade<ViewportConfigTableFacade>(); }
RuntimeObject* create_app_name_table_facade() { return create_facade<AppNameTableFacade>(); }
RuntimeObject* create_dimension_style_table_facade() { return create_facade<DimensionStyleTableFacade>(); }
RuntimeObject* create_viewport_entity_table_facade() { return create_facade<ViewportEntityTableFacade>(); }

}  // namespace tracery
