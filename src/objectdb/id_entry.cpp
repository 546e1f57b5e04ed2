#include "objectdb/id_entry.h"

#include "api/facade.h"
#include "foundation/base_services.h"
#include "objectdb/persistent_object.h"

namespace tracery {

namespace {

// Forwarding chains are short (an object replaced a few times); a chain this long has a cycle.
constexpr int kMaxForwardingSteps = 1 << 16;

}  // namespace

IdEntry* final_id_entry(IdEntry* id) {
  for (int steps = 0; id; ++steps) {
    if (!(id->flags & kIdForwarded)) return id;
    if (steps == kMaxForwardingSteps) {
      report_formatted("id entry %p: forwarding chain does not end", static_cast<void*>(id));
      return nullptr;
    }
    id = static_cast<IdEntry*>(id->target);
  }
  return nullptr;
}

Status resolve_id(IdEntry* id, DbObjectFacade** out) {
  if (!id) return StatusNullId;
  IdEntry* entry = final_id_entry(id);
  if (!entry) {
    *out = nullptr;
    return StatusNullId;
  }
  if (entry->flags & kIdResident) {
    *out = static_cast<DbObjectFacade*>(entry->target);
    return StatusOk;
  }
  // Objects stored in a drawing file or a page file come back once those stores exist.
  *out = nullptr;
  report_formatted("id entry %p: object in storage state %d cannot be loaded", static_cast<void*>(entry),
                   entry->flags & kIdStorageMask);
  return StatusOk;
}

Status open_by_id(IdEntry* id, DbObjectFacade** out, int mode, int flag, int internal) {
  DbObjectFacade* object = nullptr;
  Status status = resolve_id(id, &object);
  if (status != StatusOk) return status;
  if (!object) return StatusNoObject;
  *out = object;
  PersistentObject* impl = persistent_impl_of(object);
  if (!impl) return StatusNoObject;
  return impl->open(mode, flag, internal);
}

Status open_by_id_live(IdEntry* id, DbObjectFacade** out, int mode, int flag, int internal) {
  DbObjectFacade* object = nullptr;
  Status status = open_by_id(id, &object, mode, flag, internal);
  if (status != StatusOk) {
    if (object) *out = object;
    return status;
  }
  if (!(persistent_impl_of(object)->flags() & kObjEntity)) {
    Status closed = object->close();
    if (closed != StatusOk) check_call_result("object->close()", __FILE__, __LINE__, status_text(closed));
    *out = nullptr;
    return StatusNotAnEntity;
  }
  *out = object;
  return StatusOk;
}

}  // namespace tracery
