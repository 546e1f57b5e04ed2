#include "store/id_entry.h"

#include "foundation/base_services.h"
#include "objectdb/handle_table.h"

namespace tracery {

namespace {

// Forwarding chains are short (an object replaced a few times); a chain this long has a cycle.
constexpr int kMaxForwardingSteps = 1 << 16;

}  // namespace

IdEntry* follow_forwarding(IdEntry* id) {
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

}  // namespace tracery
