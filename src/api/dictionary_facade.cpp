#include "api/dictionary_facade.h"

#include <new>

#include "foundation/base_services.h"
#include "model/objects/dictionary.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/object_heap.h"

namespace tracery {

DictionaryFacade::DictionaryFacade() : DbObjectFacade(0) {
  void* memory = object_alloc(sizeof(DictionaryImpl));
  if (memory) bind_impl(this, new (memory) DictionaryImpl(this));
}

RuntimeClass* DictionaryFacade::isA() const { return g_dictionary_class_desc; }

DictionaryImpl* DictionaryFacade::dictionaryImpl() const { return dictionary_impl_of(this); }

Status DictionaryFacade::setAt(const char* name, DbObjectFacade* object, int* out_position) {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->setAt(name, object, out_position) : StatusNullObject;
}

Status DictionaryFacade::getAt(const char* name, int mode, DbObjectFacade** out) {
  DictionaryImpl* impl = dictionaryImpl();
  if (!impl) {
    *out = nullptr;
    return StatusNullObject;
  }
  return impl->getAt(name, mode, out);
}

Status DictionaryFacade::getIdAt(const char* name, ObjectId* out) {
  DictionaryImpl* impl = dictionaryImpl();
  if (!impl) {
    *out = kNullId;
    return StatusNullObject;
  }
  return impl->getIdAt(name, out);
}

Status DictionaryFacade::remove(const char* name) {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->remove(name) : StatusNullObject;
}

Status DictionaryFacade::rename(const char* old_name, const char* new_name) {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->rename(old_name, new_name) : StatusNullObject;
}

int DictionaryFacade::has(const char* name) {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->has(name) : 0;
}

int DictionaryFacade::count() {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->count() : 0;
}

DictionaryIterator* DictionaryFacade::newIterator(int flag) {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->newIterator(flag) : nullptr;
}

void DictionaryFacade::onEraseToggled(const DbObjectFacade* object, int erased) {
  if (DictionaryImpl* impl = dictionaryImpl()) {
    const Status status = impl->objectErased(const_cast<DbObjectFacade*>(object), erased);
    if (status != StatusOk) check_call_result("objectErased", __FILE__, __LINE__, status_text(status));
  }
}

RuntimeObject* create_dictionary_facade() { return create_facade<DictionaryFacade>(); }

}  // namespace tracery
