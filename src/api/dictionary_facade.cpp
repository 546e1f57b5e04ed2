/*
 * Offers the public dictionary operations by forwarding them to the DictionaryImpl bound in the
 * constructor. The operations fetch the implementation afresh and, if there is none, return
 * StatusNullObject, zero or null, so a facade whose allocation failed can still be called. The
 * text forms unwrap their TextSource and go through the plain-name forms. Erase notices from held
 * objects arrive in onEraseToggled and are passed on to the implementation.
 */
#include "api/dictionary_facade.h"

#include <new>

#include "foundation/base_services.h"
#include "store/interface_strings.h"
#include "model/objects/symbol_table.h"
#include "model/objects/dictionary.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/object_heap.h"

namespace tracery {

DictionaryFacade::DictionaryFacade() : DbObjectFacade(0) {
  // The implementation is built by placement new in memory from object_alloc. If that gives null,
  // nothing is bound, and later calls find this out through dictionaryImpl().
  void* memory = object_alloc(sizeof(DictionaryImpl));
  if (memory) bind_impl(this, new (memory) DictionaryImpl(this));
}

RuntimeClass* DictionaryFacade::isA() const { return g_dictionary_class_desc; }

DictionaryImpl* DictionaryFacade::dictionaryImpl() const { return dictionary_impl_of(this); }

Status DictionaryFacade::setAt(const char* name, DbObjectFacade* object, ObjectId* out_id) {
  if (out_id) *out_id = kNullId;
  DictionaryImpl* impl = dictionaryImpl();
  if (!impl) return StatusNullObject;
  const Status status = impl->setAt(name, object, nullptr);
  // The id is read from the object only after the store has succeeded; on a failure *out_id stays
  // null from the line at the top.
  if (status == StatusOk && out_id && object) object->objectId(out_id);
  return status;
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

Status DictionaryFacade::nameOf(ObjectId id, char** out) {
  *out = nullptr;
  DictionaryImpl* impl = dictionaryImpl();
  if (!impl) return StatusNullObject;
  // Receives the implementation's own text, which is not handed out; the caller gets a copy. *out
  // is already null when the copy is made, so the slot holds no earlier string.
  const char* held = nullptr;
  const Status status = impl->nameOf(id, &held);
  if (status != StatusOk) return status;
  return replace_interface_string(held, out);
}

Status DictionaryFacade::removeWithId(const char* name, ObjectId* out) {
  *out = kNullId;
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->remove(name, out) : StatusNullObject;
}

Status DictionaryFacade::remove(const char* name) {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->remove(name) : StatusNullObject;
}

Status DictionaryFacade::rename(const char* old_name, const char* new_name) {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->rename(old_name, new_name) : StatusNullObject;
}

namespace {
// A null source and a source without text both become a null name, so the plain forms decide what
// a missing name means.
const char* text_of(const TextSource* source) { return source ? source->text() : nullptr; }
}  // namespace

Status DictionaryFacade::getAtByText(const TextSource* name, int mode, DbObjectFacade** out) {
  return getAt(text_of(name), mode, out);
}
Status DictionaryFacade::getIdAtByText(const TextSource* name, ObjectId* out) { return getIdAt(text_of(name), out); }
Status DictionaryFacade::removeByText(const TextSource* name) { return remove(text_of(name)); }
Status DictionaryFacade::renameByText(const TextSource* old_name, const TextSource* new_name) {
  return rename(text_of(old_name), text_of(new_name));
}

int DictionaryFacade::entryQueryA(int position) {
  DictionaryImpl* impl = dictionaryImpl();
  // Presence is judged by the name: a position for which nameAt gives null counts as having no
  // entry.
  return impl && impl->nameAt(position) ? 1 : 0;
}

int DictionaryFacade::entryQueryB(const char* name) {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->has(name) : 0;
}

Status DictionaryFacade::removeEntry(int position) {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->removeAtPosition(position) : StatusNullObject;
}

Status DictionaryFacade::changeA(int flag) {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->eraseAll(flag) : StatusNullObject;
}

int DictionaryFacade::numEntries() {
  // Without an implementation the count is 0, the same as for an empty dictionary.
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->count() : 0;
}

DictionaryIterator* DictionaryFacade::newIterator(int flag) {
  DictionaryImpl* impl = dictionaryImpl();
  return impl ? impl->newIterator(flag) : nullptr;
}

void DictionaryFacade::onEraseToggled(const DbObjectFacade* object, int erased) {
  if (DictionaryImpl* impl = dictionaryImpl()) {
    // The notice carries a const object while the implementation takes a mutable one, hence the
    // cast. The notice returns nothing, so a failure can only be reported.
    const Status status = impl->objectErased(const_cast<DbObjectFacade*>(object), erased);
    if (status != StatusOk) check_call_result("objectErased", __FILE__, __LINE__, status_text(status));
  }
}

RuntimeObject* create_dictionary_facade() { return create_facade<DictionaryFacade>(); }

}  // namespace tracery
