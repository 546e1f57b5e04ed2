#pragma once
// Object ids: the address of an id entry of the object database. Ids, never object pointers,
// cross subsystem borders. In-process only: an id is never written to a file.
#include <cstdint>
#include <functional>

namespace tracery {

struct IdEntry;

class ObjectId {
 public:
  constexpr ObjectId() = default;
  constexpr ObjectId(IdEntry* entry) : entry_(entry) {}  // NOLINT: ids convert from entries
  constexpr IdEntry* entry() const { return entry_; }
  constexpr bool isNull() const { return entry_ == nullptr; }
  constexpr explicit operator bool() const { return entry_ != nullptr; }
  friend constexpr bool operator==(ObjectId a, ObjectId b) { return a.entry_ == b.entry_; }
  friend bool operator<(ObjectId a, ObjectId b) { return std::less<IdEntry*>()(a.entry_, b.entry_); }

 private:
  IdEntry* entry_ = nullptr;
};

inline constexpr ObjectId kNullId{};

}  // namespace tracery
