#pragma once
// Sub-entity paths: one part of the drawing as the user sees it, named by the chain of entity
// ids from an entity of the drawing down through nested block references (ids[0] the outermost,
// the last id the entity that holds the part) and the part's own id within that entity. Plain
// values: no virtual operations, kept in arrays by their users.
#include <cstdint>

#include "store/growable_array.h"
#include "platform/object_id.h"

namespace tracery {

// A part of an entity: kind 0 is no part (the whole entity).
class SubentityId {
 public:
  constexpr SubentityId() = default;
  constexpr SubentityId(int32_t kind, int32_t index) : kind_(kind), index_(index) {}

  SubentityId& clear() {
    kind_ = 0;
    index_ = 0;
    return *this;
  }
  SubentityId& set(int32_t kind, int32_t index) {
    kind_ = kind;
    index_ = index;
    return *this;
  }
  int operator==(const SubentityId& other) const { return kind_ == other.kind_ && index_ == other.index_; }
  int operator!=(const SubentityId& other) const { return !(*this == other); }
  int32_t kind() const { return kind_; }
  int32_t index() const { return index_; }

 private:
  int32_t kind_ = 0;
  int32_t index_ = 0;
};

// The one "no part" id.
extern const SubentityId g_null_subentity_id;

class SubentityPath {
 public:
  static constexpr int kIdGrowth = 8;

  SubentityPath() : ids_(0, kIdGrowth) {}
  SubentityPath(int32_t kind, int32_t index) : ids_(0, kIdGrowth), subentity_(kind, index) {}
  SubentityPath(ObjectId id, int32_t kind, int32_t index);
  SubentityPath(ObjectId id, const SubentityId& subentity);
  // The other's subentity, then its ids appended in order.
  SubentityPath(const SubentityPath& other);
  // Releases the id list.
  ~SubentityPath();

  // Nothing when other is this path; else appends the other's ids and takes its subentity
  // (callers assign into new, empty paths).
  SubentityPath& assign(const SubentityPath& other);
  SubentityPath& operator=(const SubentityPath& other) { return assign(other); }

  // Subentities first, then the id counts, then the ids position by position.
  int operator==(const SubentityPath& other) const;
  int operator!=(const SubentityPath& other) const { return !(*this == other); }

  // Appends the path's ids, in order, to the array.
  void appendIdsTo(IdArray& out) const;
  const IdArray& objectIds() const { return ids_; }
  IdArray& objectIds() { return ids_; }
  SubentityId* subentityId(SubentityId* out) const {
    *out = subentity_;
    return out;
  }
  SubentityId& subentityIdRef() { return subentity_; }
  const SubentityId& subentityIdRef() const { return subentity_; }

 private:
  IdArray ids_;
  SubentityId subentity_;
};

}  // namespace tracery
