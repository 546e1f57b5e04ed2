#include "objectdb/id_entry.h"

#include "api/facade.h"
#include "foundation/base_services.h"
#include "objectdb/handle_table.h"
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

// ---- Id entries and their pages -----------------------------------------------------------

IdPage* id_page_of(const IdEntry* entry) {
  if (!entry || entry->page_cell == 0) return nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
  auto* page = reinterpret_cast<IdPage*>(address & ~(uintptr_t{kIdPageAlignment} - 1));
  const uint32_t cell = entry->page_cell - 1;
  if (cell >= static_cast<uint32_t>(kIdPageEntries) || &page->cells[cell] != entry) {
    report_formatted("id entry %p: cell %u is not its place in an id page",
                     static_cast<const void*>(entry), entry->page_cell);
    return nullptr;
  }
  return page;
}

Handle64 id_entry_handle(const IdEntry* entry) {
  if (!entry) return Handle64();
  const IdPage* page = id_page_of(entry);
  if (!page) return Handle64(0, entry->handle_offset);
  const uint64_t base = (uint64_t{page->base_high} << 32) | page->base_low;
  const uint64_t handle = base + entry->handle_offset;
  return Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle));
}

HandleTable* handle_table_of_id(const IdEntry* entry) {
  const IdPage* page = id_page_of(entry);
  return page ? page->table : nullptr;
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
