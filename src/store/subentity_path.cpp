#include "store/subentity_path.h"

namespace tracery {

const SubentityId g_null_subentity_id{};

SubentityPath::SubentityPath(ObjectId id, int32_t kind, int32_t index) : ids_(0, kIdGrowth), subentity_(kind, index) {
  ids_.append(id);
}

SubentityPath::SubentityPath(ObjectId id, const SubentityId& subentity) : ids_(0, kIdGrowth), subentity_(subentity) {
  ids_.append(id);
}

SubentityPath::SubentityPath(const SubentityPath& other) : ids_(0, kIdGrowth), subentity_(other.subentity_) {
  other.appendIdsTo(ids_);
}

SubentityPath::~SubentityPath() { ids_.setCapacity(0); }

SubentityPath& SubentityPath::assign(const SubentityPath& other) {
  if (&other == this) return *this;
  other.appendIdsTo(ids_);
  subentity_ = other.subentity_;
  return *this;
}

int SubentityPath::operator==(const SubentityPath& other) const {
  if (subentity_ != other.subentity_) return 0;
  const int count = ids_.count();
  if (count != other.ids_.count()) return 0;
  ObjectId mine;
  ObjectId theirs;
  for (int i = 0; i < count; ++i) {
    if (ids_.getAt(mine, i) != other.ids_.getAt(theirs, i)) return 0;
  }
  return 1;
}

void SubentityPath::appendIdsTo(IdArray& out) const {
  const int count = ids_.count();
  ObjectId id;
  for (int i = 0; i < count; ++i) out.append(ids_.getAt(id, i));
}

}  // namespace tracery
