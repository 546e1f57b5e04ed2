#pragma once
// Leaves an entity's id entry as a read of a damaged record does: not in memory, naming its
// record's place in the drawing file (a database made in memory has no file, so every read of
// it fails). The object is given back to its entry at the end of the scope.
#include <cstdint>

#include "platform/object_id.h"
#include "model/objects/id_resolution.h"

namespace tracery::testing {

class UnreadableEntity {
 public:
  explicit UnreadableEntity(ObjectId id)
      : entry_(final_id_entry(id.entry())), target_(entry_->target), flags_(entry_->flags) {
    entry_->flags = static_cast<uint16_t>((flags_ & ~(kIdResident | kIdStorageMask)) | 1);
    entry_->target = reinterpret_cast<void*>(intptr_t{64});
  }
  ~UnreadableEntity() {
    entry_->target = target_;
    entry_->flags = flags_;
  }
  UnreadableEntity(const UnreadableEntity&) = delete;
  UnreadableEntity& operator=(const UnreadableEntity&) = delete;

 private:
  IdEntry* entry_;
  void* target_;
  uint16_t flags_;
};

}  // namespace tracery::testing
