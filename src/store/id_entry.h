#pragma once
// Id entries: the cell an object id names. An entry stays put for the life of its database
// while the object it names is made, stored, forwarded to another id or erased. In-process
// only: the target is a native pointer.
//
// The entries of a database live in the id pages of its handle table (store/handle_table.h, whose
// source also defines the functions below).
// A page sits on an address aligned to its own size, so an entry finds its page by clearing the
// low bits of its address; the page holds the base handle, and the entry's handle is that base
// plus the entry's offset.
#include <cstdint>

#include "store/handle64.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class HandleTable;
struct IdPage;

// Flags of an id entry.
inline constexpr uint16_t kIdStorageMask = 0x0003;  // 1 not yet loaded; bit 0x2 paged out; 0 none
inline constexpr uint16_t kIdErased = 0x0008;
inline constexpr uint16_t kIdLocked = 0x0010;
inline constexpr uint16_t kIdInChangedList = 0x0020;
inline constexpr uint16_t kIdResident = 0x0040;   // the target is the object (its facade)
inline constexpr uint16_t kIdForwarded = 0x0080;  // the target is the next entry
inline constexpr uint16_t kIdHasObservers = 0x0100;
inline constexpr uint16_t kIdHasLinkedObjects = 0x0200;  // linked objects are told of changes
inline constexpr uint16_t kIdCreationUndone = 0x0400;
// The object's record stays in the file because it cannot be read (the drawing is damaged
// there); set once that was found and told, so that it is told only once.
inline constexpr uint16_t kIdUnreadable = 0x0800;
inline constexpr uint16_t kIdModified = 0x1000;
inline constexpr uint16_t kIdSubentityMark = 0x2000;

struct IdEntry {
  void* target = nullptr;       // by the flags: the object, the next entry, or a stored position
  uint16_t flags = kIdResident;  // a new entry is resident with no object yet
  uint16_t handle_offset = 0;    // the entry's handle less the base handle of its page
  // 1 + the entry's cell in its id page; 0 for an entry that lives outside any page (made on
  // its own, as tests do). Set only by the page, so the alignment step is never taken from an
  // address that is not inside a page.
  uint32_t page_cell = 0;
};

// Marks the entry's object modified: its stored state (not loaded, paged out) no longer holds.
inline void mark_entry_modified(IdEntry* entry) {
  entry->flags = static_cast<uint16_t>((entry->flags & ~kIdStorageMask) | kIdModified);
}

// The id page that holds the entry; null for null and for an entry outside any page. An
// entry whose cell number does not match its address is reported and gives null.
IdPage* id_page_of(const IdEntry* entry);
// The handle of the entry: its page's base handle plus its offset. An entry outside any page
// counts from handle 0 (its offset alone); null gives the null handle.
Handle64 id_entry_handle(const IdEntry* entry);
// The handle table that owns the entry's page; null outside any page.
HandleTable* handle_table_of_id(const IdEntry* entry);

// The last entry of a forwarding chain (the entry itself when it is not forwarded); null for
// null, and for a chain that does not end (reported). Inline for the common entry that is not
// forwarded: it is asked for many times for every object an operation touches.
IdEntry* follow_forwarding(IdEntry* id);
inline IdEntry* final_id_entry(IdEntry* id) {
  return id && !(id->flags & kIdForwarded) ? id : follow_forwarding(id);
}

}  // namespace tracery
