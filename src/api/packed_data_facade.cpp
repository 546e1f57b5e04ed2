#include "api/packed_data_facade.h"

#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/packed_data.h"

namespace tracery {

namespace {
constexpr Status kEndOfItems = 129;
}

PackedDataFacade::PackedDataFacade() : DbObjectFacade(0) {
  if (ImplDispatcher* dispatcher = get_impl_dispatcher()) {
    if (PackedDataImpl* impl = dispatcher->createPackedData(this)) dispatcher->bind(this, impl);
  }
}

RuntimeClass* PackedDataFacade::isA() const { return packed_data_class_desc(); }

PackedDataImpl* PackedDataFacade::packedImpl() const { return packed_data_impl_of(this); }

Status PackedDataFacade::items(TypedValue** out, DatabaseFacade* database) const {
  if (out) *out = nullptr;
  const PackedDataImpl* impl = packedImpl();
  if (!impl) return StatusNullObject;
  if (!out) return StatusNullArgument;
  return impl->items(out, database);
}

Status PackedDataFacade::setItems(const TypedValue* chain, intptr_t) {
  PackedDataImpl* impl = packedImpl();
  return impl ? impl->setItems(chain) : StatusNullObject;
}

RuntimeObject* create_packed_data_facade() { return create_facade<PackedDataFacade>(); }

PackedValueItem::PackedValueItem(const PackedDataFacade* object) {
  ImplDispatcher* dispatcher = get_impl_dispatcher();
  if (dispatcher && object) reader_ = dispatcher->createPackedValueReader(const_cast<PackedDataFacade*>(object));
}

PackedValueItem::~PackedValueItem() { delete_runtime_object(reader_); }

RuntimeClass* PackedValueItem::isA() const { return packed_value_item_class_desc(); }

void PackedValueItem::start() {
  if (reader_) reader_->start();
}

int PackedValueItem::done() const { return reader_ ? reader_->done() : 1; }

Status PackedValueItem::next() { return reader_ ? reader_->next() : kEndOfItems; }

int PackedValueItem::code() const { return reader_ ? reader_->code() : -1; }

Status PackedValueItem::item(TypedValue* out, DatabaseFacade* database) const {
  return reader_ ? reader_->item(out, database) : kEndOfItems;
}

}  // namespace tracery
