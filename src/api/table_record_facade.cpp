/*
 * Builds the record facades and forwards their calls to the implementations behind them. A
 * registering constructor asks the global dispatcher for the matching implementation and binds it
 * to the facade; later calls fetch it back through a cast to the expected class. Readers test for
 * an implementation and mostly make the open check before touching it, while the layer setters
 * announce the change first and store only if that succeeds. A facade without an implementation
 * stays usable: its methods answer with a null-object status, a zero, a null id or an untouched
 * slot.
 */
#include "api/table_record_facade.h"

#include <new>

#include "foundation/base_services.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/objects/block_record.h"
#include "model/objects/table_record.h"
#include "model/values/colour_value.h"
#include "model/objects/object_heap.h"
#include "foundation/geometry_values.h"
#include "platform/remembered_cast.h"
#include "platform/reports.h"

namespace tracery {

namespace {

// Allocation and construction are split so that the constructor runs only on memory that was
// really obtained. A failed allocation comes out as null, and the factories below pass that null
// on to their caller.
template <class T>
T* heap_new(DbObjectFacade* facade) {
  void* memory = object_alloc(sizeof(T));
  return memory ? new (memory) T(facade) : nullptr;
}

// The implementation is looked up again on each call and never cached in the facade. The result
// can be null, so callers test it before use.
template <class T>
T* record_of(const DbObjectFacade* facade) {
  return remembered_cast<T>(persistent_impl_of(facade));
}

}  // namespace

// ---- Factories of the dispatcher ----------------------------------------------------------
TableRecordImpl* ImplDispatcher::createTableRecord(DbObjectFacade* facade) { return heap_new<TableRecordImpl>(facade); }
// Each factory pairs one facade class with one implementation class. The facade is handed to the
// implementation's constructor, so it must already exist; the registering constructors therefore
// call these from their bodies, after their bases are built.
BlockRecordImpl* ImplDispatcher::createBlockRecord(DbObjectFacade* facade) { return heap_new<BlockRecordImpl>(facade); }
LayerRecordImpl* ImplDispatcher::createLayerRecord(DbObjectFacade* facade) { return heap_new<LayerRecordImpl>(facade); }
TextStyleRecordImpl* ImplDispatcher::createTextStyleRecord(DbObjectFacade* facade) { return heap_new<TextStyleRecordImpl>(facade); }
FontFileRecordImpl* ImplDispatcher::createFontFileRecord(DbObjectFacade* facade) { return heap_new<FontFileRecordImpl>(facade); }
LinetypeRecordImpl* ImplDispatcher::createLinetypeRecord(DbObjectFacade* facade) { return heap_new<LinetypeRecordImpl>(facade); }
ViewRecordBaseImpl* ImplDispatcher::createViewRecordBase(DbObjectFacade* facade) { return heap_new<ViewRecordBaseImpl>(facade); }
ViewRecordImpl* ImplDispatcher::createViewRecord(DbObjectFacade* facade) { return heap_new<ViewRecordImpl>(facade); }
CoordinateSystemRecordImpl* ImplDispatcher::createCoordinateSystemRecord(DbObjectFacade* facade) { return heap_new<CoordinateSystemRecordImpl>(facade); }
ViewportConfigRecordImpl* ImplDispatcher::createViewportConfigRecord(DbObjectFacade* facade) { return heap_new<ViewportConfigRecordImpl>(facade); }
AppNameRecordImpl* ImplDispatcher::createAppNameRecord(DbObjectFacade* facade) { return heap_new<AppNameRecordImpl>(facade); }
DimensionStyleRecordImpl* ImplDispatcher::createDimensionStyleRecord(DbObjectFacade* facade) { return heap_new<DimensionStyleRecordImpl>(facade); }
ViewportEntityRecordImpl* ImplDispatcher::createViewportEntityRecord(DbObjectFacade* facade) { return heap_new<ViewportEntityRecordImpl>(facade); }

// ---- TableRecordFacade ----------------------------------------------------------------------

TableRecordFacade::TableRecordFacade() : DbObjectFacade(0) {
  // With no dispatcher installed the facade is still constructed, only without an implementation.
  // The factory receives an object whose constructor is still running, so a virtual call made
  // through it at this point resolves to this class.
  if (g_dispatcher) bind_impl(this, g_dispatcher->createTableRecord(this));
}

// Derived records construct this base through here, so that only their own implementation is made.
// If they used the default constructor, a plain TableRecordImpl would be created and bound before
// theirs. The argument only selects the overload; its value is ignored.
TableRecordFacade::TableRecordFacade(int) : DbObjectFacade(0) {}

// The descriptor is read from its global at each call, so the answer follows whatever that
// variable holds at the time.
RuntimeClass* TableRecordFacade::isA() const { return g_table_record_class_desc; }

TableRecordImpl* TableRecordFacade::recordImpl() const { return record_of<TableRecordImpl>(this); }

// The slot is cleared before anything can fail, so a caller who gets StatusNullObject also finds
// null there and not a stale pointer.
Status TableRecordFacade::getName(char** out) const {
  *out = nullptr;
  TableRecordImpl* impl = recordImpl();
  if (!impl) return StatusNullObject;
  assertOpen();
  return impl->getName(out);
}

// Nothing is announced at this level; the name goes straight to the implementation and its status
// is the answer.
Status TableRecordFacade::setName(const char* name) {
  TableRecordImpl* impl = recordImpl();
  return impl ? impl->setName(name) : StatusNullObject;
}

// Unlike getName, this makes no open check here before asking the implementation.
Status TableRecordFacade::lookupName(char** out) const {
  *out = nullptr;
  TableRecordImpl* impl = recordImpl();
  return impl ? impl->lookupName(out) : StatusNullObject;
}

// A 0 has two meanings here and in the next two queries: the property is absent, or there is no
// implementation. The null test has to precede the open check so that an unbound facade simply
// answers 0.
int TableRecordFacade::isDependent() const {
  TableRecordImpl* impl = recordImpl();
  if (!impl) return 0;
  assertOpen();
  return impl->dependent();
}

int TableRecordFacade::isResolved() const {
  TableRecordImpl* impl = recordImpl();
  if (!impl) return 0;
  assertOpen();
  return impl->isResolved();
}

int TableRecordFacade::isReferenced() const {
  TableRecordImpl* impl = recordImpl();
  if (!impl) return 0;
  assertOpen();
  return impl->referenced();
}

ObjectId TableRecordFacade::associatedId() const {
  TableRecordImpl* impl = recordImpl();
  if (!impl) return kNullId;
  assertOpen();
  return impl->associatedId();
}

// Without an implementation the call does nothing, and the caller gets no sign of it.
void TableRecordFacade::setAssociatedId(ObjectId id) {
  if (TableRecordImpl* impl = recordImpl()) impl->setAssociatedId(id);
}

// Mode 1 is the write open. Opening a layer record with 1 notes one table change; opening a block
// record with 1, or any record with another mode, notes none. The result is StatusOk in every
// case, so this hook never refuses an open.
Status TableRecordFacade::openHook(int mode) {
  if (mode == 1) {
    TableRecordImpl* impl = recordImpl();
    if (impl && impl->recordKind() != RecordKind::Block) note_table_change();
  }
  return StatusOk;
}

// A missing implementation counts as success here and in eraseHook, in contrast to the accessors'
// StatusNullObject: there is no record state to settle, so the operation on the facade is not held
// up.
Status TableRecordFacade::closeHook() {
  TableRecordImpl* impl = recordImpl();
  return impl ? impl->closeHook() : StatusOk;
}

Status TableRecordFacade::eraseHook(int flag) {
  TableRecordImpl* impl = recordImpl();
  return impl ? impl->eraseHook(flag) : StatusOk;
}

// Passing 0 selects the plain base constructor, which leaves the binding to this body. The other
// derived records follow the same pattern.
BlockRecordFacade::BlockRecordFacade() : TableRecordFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createBlockRecord(this));
}
RuntimeClass* BlockRecordFacade::isA() const { return g_block_record_class_desc; }
BlockRecordImpl* BlockRecordFacade::impl() const { return record_of<BlockRecordImpl>(this); }
Status BlockRecordFacade::appendEntity(DbObjectFacade* entity) {
  return impl() ? impl()->appendEntity(entity) : StatusNullObject;
}
Status BlockRecordFacade::appendEntity(ObjectId* out, DbObjectFacade* entity) {
  return impl() ? impl()->appendEntity(out, entity) : StatusNullObject;
}
// Without an implementation the caller's point keeps its old value and is returned as it was, so
// it should be initialised beforehand if that case can occur.
Point3d* BlockRecordFacade::origin(Point3d* out) const {
  if (!impl()) return out;
  double point[3];
  impl()->origin(point);
  *out = Point3d(point[0], point[1], point[2]);
  return out;
}

LayerRecordFacade::LayerRecordFacade() : TableRecordFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createLayerRecord(this));
}
RuntimeClass* LayerRecordFacade::isA() const { return g_layer_record_class_desc; }
LayerRecordImpl* LayerRecordFacade::impl() const { return record_of<LayerRecordImpl>(this); }

namespace {

// The layer record for a change, announced; null (reported) when it cannot be written.
LayerRecordImpl* writable_layer(LayerRecordFacade* facade) {
  // The implementation is tested before beginModify, so an unbound facade yields null quietly,
  // with no announcement and no report. A refused announcement is reported here because the
  // setters using this helper return void and could not pass the status on.
  LayerRecordImpl* record = facade->impl();
  if (!record) return nullptr;
  const Status status = facade->beginModify(1, 1);
  if (status == StatusOk) return record;
  check_call_result("beginModify(layer)", __FILE__, __LINE__, status_text(status));
  return nullptr;
}

}  // namespace

// Generates a getter and a setter over one field of LayerRecordImpl. Both reduce the value to 0 or
// 1: setFrozen(5) stores 1, and isFrozen then answers 1. The field is written only after
// writable_layer has returned a record, so a refused change leaves it as it was.
#define TR_LAYER_FLAG(getter, setter, field)                                 \
  int LayerRecordFacade::getter() const {                                   \
    LayerRecordImpl* record = impl();                                       \
    if (!record) return 0;                                                  \
    assertOpen();                                                           \
    return record->field ? 1 : 0;                                           \
  }                                                                         \
  void LayerRecordFacade::setter(int flag) {                                \
    if (LayerRecordImpl* record = writable_layer(this)) record->field = flag ? 1 : 0; \
  }
// The third argument must be the exact member name in LayerRecordImpl, since it is pasted behind
// the arrow. A further flag needs its two methods declared in the class as well.
TR_LAYER_FLAG(isFrozen, setFrozen, frozen)
TR_LAYER_FLAG(isOff, setOff, off)
TR_LAYER_FLAG(isFrozenInNewViewports, setFrozenInNewViewports, frozenInNewViewports)
TR_LAYER_FLAG(isLocked, setLocked, locked)
#undef TR_LAYER_FLAG

ColorValue* LayerRecordFacade::colour(ColorValue* out) const {
  // With no implementation the slot is left untouched, unlike linetypeId, which clears its slot
  // first.
  LayerRecordImpl* record = impl();
  if (!record) return out;
  assertOpen();
  // The slot may be the record's own colour object; the address test avoids assigning an owning
  // object to itself.
  if (&record->colour != out) *out = record->colour;
  return out;
}

void LayerRecordFacade::setColour(const ColorValue& colour) {
  // The change is announced before the addresses are compared, so passing the record's own colour
  // still counts as a modification although nothing is copied.
  LayerRecordImpl* record = writable_layer(this);
  if (record && &record->colour != &colour) record->colour = colour;
}

ObjectId* LayerRecordFacade::linetypeId(ObjectId* out) const {
  *out = kNullId;
  // From here on an early return leaves the null id in the slot, so a null answer can mean either
  // no linetype or no implementation.
  LayerRecordImpl* record = impl();
  if (!record) return out;
  assertOpen();
  *out = record->linetypeId;
  return out;
}

// This setter can return a status, so it does not go through writable_layer: a refused
// announcement goes back to the caller and is not reported. The announcement comes before
// setLinetypeId, so an id refused there has already had its change announced.
Status LayerRecordFacade::setLinetype(ObjectId id) {
  LayerRecordImpl* record = impl();
  if (!record) return StatusNullObject;
  const Status status = beginModify(1, 1);
  return status == StatusOk ? record->setLinetypeId(id) : status;
}

TextStyleRecordFacade::TextStyleRecordFacade() : TableRecordFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createTextStyleRecord(this));
}
RuntimeClass* TextStyleRecordFacade::isA() const { return g_text_style_record_class_desc; }
TextStyleRecordImpl* TextStyleRecordFacade::impl() const { return record_of<TextStyleRecordImpl>(this); }

FontFileRecordFacade::FontFileRecordFacade() : TableRecordFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createFontFileRecord(this));
}
RuntimeClass* FontFileRecordFacade::isA() const { return g_font_file_record_class_desc; }
FontFileRecordImpl* FontFileRecordFacade::impl() const { return record_of<FontFileRecordImpl>(this); }

LinetypeRecordFacade::LinetypeRecordFacade() : TableRecordFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createLinetypeRecord(this));
}
RuntimeClass* LinetypeRecordFacade::isA() const { return g_linetype_record_class_desc; }
LinetypeRecordImpl* LinetypeRecordFacade::impl() const { return record_of<LinetypeRecordImpl>(this); }

ViewRecordBaseFacade::ViewRecordBaseFacade() : TableRecordFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createViewRecordBase(this));
}
RuntimeClass* ViewRecordBaseFacade::isA() const { return g_view_record_base_class_desc; }
ViewRecordBaseImpl* ViewRecordBaseFacade::impl() const { return record_of<ViewRecordBaseImpl>(this); }

// The 0 travels through ViewRecordBaseFacade to TableRecordFacade, so neither base makes an
// implementation and only the view record's own is bound.
ViewRecordFacade::ViewRecordFacade() : ViewRecordBaseFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createViewRecord(this));
}
RuntimeClass* ViewRecordFacade::isA() const { return g_view_record_class_desc; }
// impl() is not virtual and hides the base's version. The static type of the facade expression
// decides the result type: through a ViewRecordBaseFacade pointer the same object yields a
// ViewRecordBaseImpl.
ViewRecordImpl* ViewRecordFacade::impl() const { return record_of<ViewRecordImpl>(this); }

CoordinateSystemRecordFacade::CoordinateSystemRecordFacade() : TableRecordFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createCoordinateSystemRecord(this));
}
RuntimeClass* CoordinateSystemRecordFacade::isA() const { return g_coordinate_system_record_class_desc; }
CoordinateSystemRecordImpl* CoordinateSystemRecordFacade::impl() const { return record_of<CoordinateSystemRecordImpl>(this); }

// Shares its base with the view record, so a dynamic_cast to ViewRecordBaseFacade accepts both
// kinds, while a cast to either derived class tells them apart.
ViewportConfigRecordFacade::ViewportConfigRecordFacade() : ViewRecordBaseFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createViewportConfigRecord(this));
}
RuntimeClass* ViewportConfigRecordFacade::isA() const { return g_viewport_config_record_class_desc; }
ViewportConfigRecordImpl* ViewportConfigRecordFacade::impl() const { return record_of<ViewportConfigRecordImpl>(this); }

AppNameRecordFacade::AppNameRecordFacade() : TableRecordFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createAppNameRecord(this));
}
RuntimeClass* AppNameRecordFacade::isA() const { return g_app_name_record_class_desc; }
AppNameRecordImpl* AppNameRecordFacade::impl() const { return record_of<AppNameRecordImpl>(this); }

DimensionStyleRecordFacade::DimensionStyleRecordFacade() : TableRecordFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createDimensionStyleRecord(this));
}
RuntimeClass* DimensionStyleRecordFacade::isA() const { return g_dimension_style_record_class_desc; }
DimensionStyleRecordImpl* DimensionStyleRecordFacade::impl() const { return record_of<DimensionStyleRecordImpl>(this); }

ViewportEntityRecordFacade::ViewportEntityRecordFacade() : TableRecordFacade(0) {
  if (g_dispatcher) bind_impl(this, g_dispatcher->createViewportEntityRecord(this));
}
RuntimeClass* ViewportEntityRecordFacade::isA() const { return g_viewport_entity_record_class_desc; }
ViewportEntityRecordImpl* ViewportEntityRecordFacade::impl() const { return record_of<ViewportEntityRecordImpl>(this); }

// ---- Creators ------------------------------------------------------------------------------

RuntimeObject* create_table_record_facade() { return create_facade<TableRecordFacade>(); }
// The creators share one signature without arguments and return the common RuntimeObject base, so
// class descriptors can treat them alike. A new record class needs its own creator here besides
// its dispatcher factory.
RuntimeObject* create_block_record_facade() { return create_facade<BlockRecordFacade>(); }
RuntimeObject* create_layer_record_facade() { return create_facade<LayerRecordFacade>(); }
RuntimeObject* create_text_style_record_facade() { return create_facade<TextStyleRecordFacade>(); }
RuntimeObject* create_font_file_record_facade() { return create_facade<FontFileRecordFacade>(); }
RuntimeObject* create_linetype_record_facade() { return create_facade<LinetypeRecordFacade>(); }
RuntimeObject* create_view_record_base_facade() { return create_facade<ViewRecordBaseFacade>(); }
RuntimeObject* create_view_record_facade() { return create_facade<ViewRecordFacade>(); }
RuntimeObject* create_coordinate_system_record_facade() { return create_facade<CoordinateSystemRecordFacade>(); }
RuntimeObject* create_viewport_config_record_facade() { return create_facade<ViewportConfigRecordFacade>(); }
RuntimeObject* create_app_name_record_facade() { return create_facade<AppNameRecordFacade>(); }
RuntimeObject* create_dimension_style_record_facade() { return create_facade<DimensionStyleRecordFacade>(); }
RuntimeObject* create_viewport_entity_record_facade() { return create_facade<ViewportEntityRecordFacade>(); }

}  // namespace tracery
