#include "core/drag_driver.h"

#include <cstring>

#include "bridge/entity_writeback.h"
#include "core/drag_loop.h"
#include "core/typed_input.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kDragLevels = 2;
constexpr uint32_t kOptionFlag = 0x1;        // the acquire call's flag
constexpr uint32_t kOptionKeywords = kInputKeywords;
constexpr uint32_t kOptionValueSet = kInputCursorKindValid;

// Public controls and the request bits they stand for.
struct ControlBit {
  uint32_t control;
  uint32_t request;
};
constexpr ControlBit kControlBits[] = {
    {kDragControlBasePoint, kInputBasePointShown},
    {kDragControlEmptyAllowed, kInputEmptyAllowed},
    {kDragControlQuietCancel, kInputQuietCancel},
    {kDragControlKeepLastPoint, kInputKeepLastPoint},
    {kDragControlNoLimits, kInputNoLimitsCheck},
    {kDragControlNoZero | kDragControlNoZeroAlias, kInputNoZero},
    {kDragControlNoNegative, kInputNoNegative},
    {kDragControl3d, kInput3dPoint},
    {kDragControlExtraPointer, kInputExtraPointerClass},
    {kDragControlBlankEnds, kInputBlankEnds},
    {kDragControlBlankEndsEmpty, kInputBlankEndsEmpty},
};

// An unknown result is reported; the sampler's then counts as a value.
int checked(int result, int replacement) {
  if (is_accepted_drag_result(result)) return result;
  TR_ASSERT(is_accepted_drag_result(result));
  return replacement;
}

struct DragEntry {
  DragPointCallback sample;
  DragDrawCallback change;
  DragDriverImpl* driver;
};

template <int level>
int sample_callback(DragCursor*);
template <int level>
int change_callback(DragCursor*);

DragEntry g_drag_table[kDragLevels] = {
    {sample_callback<0>, change_callback<0>, nullptr},
    {sample_callback<1>, change_callback<1>, nullptr},
};

template <int level>
int sample_callback(DragCursor*) {
  DragDriverImpl* driver = g_drag_table[level].driver;
  if (!driver) return kInputCancelled;
  driver->request().flags = 0;
  return checked(driver->owner()->sampler(), 0);
}

template <int level>
int change_callback(DragCursor*) {
  DragDriverImpl* driver = g_drag_table[level].driver;
  if (!driver) return kInputText;
  return driver->owner()->update() ? kDragNothingNew : kInputText;
}

char* copy_text(const char* text) {
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(mem_alloc(n + 1));
  TR_ASSERT(copy != nullptr);
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

bool is_accepted_drag_result(int result) {
  switch (result) {
    case 0: case -1: case -3: case -4: case -6: case -8: case -9: case -12: case -13: case -15: return true;
    default: return result > 0;
  }
}

DragDriverImpl::~DragDriverImpl() {
  for (DragEntry& entry : g_drag_table)
    if (entry.driver == this) entry.driver = nullptr;
  mem_free(keyword_list_);
  mem_free(prompt_);
}

int DragDriverImpl::drag() {
  int level = 0;
  while (level < kDragLevels && g_drag_table[level].driver) ++level;
  TR_ASSERT(level < kDragLevels);
  if (level >= kDragLevels) return flavour_.nesting_refused;
  DbObjectFacade* entity = owner_->entity();
  TR_ASSERT(entity != nullptr);
  if (!entity) return kInputCancelled;
  // A nested drag runs inside the outer one's sampler: the outer drag is suspended meanwhile and
  // its entity made current again afterwards.
  DbObjectFacade* outer_entity = level > 0 ? g_current_entity.object : nullptr;
  if (level > 0) {
    suspend_drag();
    if (outer_entity) drop_detached_entity();  // not owned: the outer entity stays as it is
  }
  DragEntry& entry = g_drag_table[level];
  entry.driver = this;
  set_current_entity_object(entity, 0);
  request_.flags = 0;
  int result = run_drag_loop(kDragAtOnce, entry.sample, nullptr, entry.change, nullptr);
  entry.driver = nullptr;
  if (result == 0 && owner_->update() == 0) result = kInputText;
  drop_detached_entity();
  if (level > 0) {
    if (outer_entity) set_current_entity_object(outer_entity, 0);
    resume_drag();
  }
  return checked(result, result);
}

Status DragDriverImpl::appendToCurrentSpace(ObjectId* out_id) {
  if (out_id) *out_id = kNullId;
  return append_entity_to_current_space(owner_->entity(), out_id);
}

void DragDriverImpl::setKeywordList(const char* list) {
  mem_free(keyword_list_);
  keyword_list_ = list ? copy_text(list) : nullptr;
  if (keyword_list_) {
    request_.flags |= kOptionKeywords;
    request_.keywords = keyword_list_;
  } else {
    request_.flags &= ~kOptionKeywords;
    request_.keywords = nullptr;
  }
}

void DragDriverImpl::setPrompt(const char* text) {
  mem_free(prompt_);
  prompt_ = text ? copy_text(text) : nullptr;
  show_prompt(prompt_ ? prompt_ : "");
}

int DragDriverImpl::finishAcquire(int result) {
  request_.flags = 0;
  return checked(result, result);
}

int DragDriverImpl::acquireAngle(double* angle, int flag) {
  if (flag) request_.flags |= kOptionFlag;
  else request_.flags &= ~kOptionFlag;
  return finishAcquire(flavour_.measured_angle ? get_angle_measured(&request_, angle)
                                                : get_angle_absolute(&request_, angle));
}

int DragDriverImpl::acquireDistance(double* distance, int flag) {
  if (flag) request_.flags |= kOptionFlag;
  else request_.flags &= ~kOptionFlag;
  return finishAcquire(get_distance_value(&request_, distance));
}

int DragDriverImpl::acquirePoint(Point3* point, int flag) {
  if (flag) request_.flags |= kOptionFlag;
  else request_.flags &= ~kOptionFlag;
  Point3 normal = *point;
  const int result = get_point(&request_, &normal);
  if (result == 0) normal_to_world_point(normal, *point);
  else *point = normal;
  return finishAcquire(result);
}

int DragDriverImpl::optionValue() const { return (request_.flags & kOptionValueSet) ? request_.cursor_kind : -1; }

void DragDriverImpl::setOptionValue(int value) {
  if (value == -1) {
    request_.flags &= ~kOptionValueSet;
    return;
  }
  request_.flags |= kOptionValueSet;
  request_.cursor_kind = static_cast<int16_t>(value);
}

uint32_t DragDriverImpl::userInputControls() const {
  uint32_t controls = 0;
  for (const ControlBit& bit : kControlBits)
    if (request_.flags & bit.request) controls |= bit.control;
  return controls;
}

uint32_t DragDriverImpl::setUserInputControls(uint32_t controls) {
  for (const ControlBit& bit : kControlBits) {
    if (controls & bit.control) request_.flags |= bit.request;
    else request_.flags &= ~bit.request;
  }
  return controls;
}

RuntimeClass* drag_driver_class() {
  static RuntimeClass* descriptor = [] {
    RuntimeClass* c = register_runtime_class("DragDriverFacade", "RuntimeObject", 0, nullptr, nullptr, nullptr);
    resolve_runtime_classes();
    return c;
  }();
  return descriptor;
}

DragDriverImpl* active_drag_driver(int level) {
  return level >= 1 && level <= kDragLevels ? g_drag_table[level - 1].driver : nullptr;
}

void reset_drag_driver_state() {
  for (DragEntry& entry : g_drag_table) entry.driver = nullptr;
}
TR_REGISTER_STATE_RESET(reset_drag_driver_state, kResetRankProgram);

}  // namespace tracery
