#pragma once
// Interactive drags for add-on modules. An add-on derives from DragDriverFacade and supplies
// three operations: a sampler that acquires input (through the acquire calls, which run the
// core's typed input with the driver's prompt, keywords and input controls), an update that
// changes the entity from that input, and the entity itself. drag() makes the entity the core's
// current entity and runs the core's drag loop, whose point callback calls the sampler and whose
// preview callback calls the update, until the sampler gives an answer that is no pointer motion.
//
// The drag loop's callbacks carry no context, so two fixed pairs of callbacks stand in a table
// of two entries, each with the driver it serves: a sampler may start a second (nested) drag; a
// third is refused with an assertion and the cancel result.
//
// The public class lives with the core rather than with the other facades because it runs the
// core's drag loop and typed input.
#include <cstdint>

#include "foundation/input_services.h"
#include "platform/object_id.h"
#include "foundation/vector3.h"
#include "store/status.h"

namespace tracery {

class DbObjectFacade;
class DragDriverFacade;
class RuntimeClass;

// Public input controls of the acquire calls.
constexpr uint32_t kDragControlBasePoint = 0x001;
constexpr uint32_t kDragControlEmptyAllowed = 0x002;
constexpr uint32_t kDragControlQuietCancel = 0x004;
constexpr uint32_t kDragControlKeepLastPoint = 0x008;
constexpr uint32_t kDragControlNoLimits = 0x010;
constexpr uint32_t kDragControlNoZero = 0x020;
constexpr uint32_t kDragControlNoNegative = 0x040;
constexpr uint32_t kDragControl3d = 0x080;
constexpr uint32_t kDragControlExtraPointer = 0x100;
constexpr uint32_t kDragControlBlankEnds = 0x200;
constexpr uint32_t kDragControlBlankEndsEmpty = 0x400;
constexpr uint32_t kDragControlNoZeroAlias = 0x800;  // the same request bit as kDragControlNoZero

// Input results that may leave the driver: 0 (a value), a keyword number (> 0), and these.
bool is_accepted_drag_result(int result);

// What a drag serves: the add-on's three operations.
class DragClient {
 public:
  virtual int sampler() = 0;             // an input result
  virtual int update() = 0;              // non-zero when the entity changed
  virtual DbObjectFacade* entity() = 0;  // the dragged entity

 protected:
  ~DragClient() = default;
};

// How a driver's acquisitions and refusals differ between the two public drag classes.
struct DragFlavour {
  bool measured_angle = false;  // acquireAngle asks for an angle measured from the base angle
  int nesting_refused = -4;     // the result of a drag started while both table entries are busy
};

class DragDriverImpl {
 public:
  explicit DragDriverImpl(DragClient* owner, DragFlavour flavour = {}) : owner_(owner), flavour_(flavour) {}
  ~DragDriverImpl();
  DragDriverImpl(const DragDriverImpl&) = delete;
  DragDriverImpl& operator=(const DragDriverImpl&) = delete;

  int drag();
  Status appendToCurrentSpace(ObjectId* out_id);
  const char* keywordList() const { return keyword_list_; }
  void setKeywordList(const char* list);
  const char* prompt() const { return prompt_; }
  void setPrompt(const char* text);
  int acquireAngle(double* angle, int flag);
  int acquireDistance(double* distance, int flag);
  int acquirePoint(Point3* point, int flag);  // world coordinates when the result is 0
  int optionValue() const;
  void setOptionValue(int value);
  uint32_t userInputControls() const;
  uint32_t setUserInputControls(uint32_t controls);

  // The request the acquire calls hand to the typed input.
  const InputRequest& request() const { return request_; }
  InputRequest& request() { return request_; }
  DragClient* owner() const { return owner_; }

 private:
  int finishAcquire(int result);

  DragClient* owner_;
  DragFlavour flavour_;
  InputRequest request_{};
  char* keyword_list_ = nullptr;
  char* prompt_ = nullptr;
};

// The class an add-on derives from; each method forwards to the driver.
class DragDriverFacade : public DragClient {
 public:
  DragDriverFacade() : impl_(this) {}
  virtual ~DragDriverFacade() = default;

  int drag() { return impl_.drag(); }
  Status appendToCurrentSpace(ObjectId* out_id) { return impl_.appendToCurrentSpace(out_id); }
  const char* keywordList() const { return impl_.keywordList(); }
  void setKeywordList(const char* list) { impl_.setKeywordList(list); }
  const char* prompt() const { return impl_.prompt(); }
  void setPrompt(const char* text) { impl_.setPrompt(text); }
  int acquireAngle(double* angle, int flag = 0) { return impl_.acquireAngle(angle, flag); }
  int acquireDistance(double* distance, int flag = 0) { return impl_.acquireDistance(distance, flag); }
  int acquirePoint(Point3* point, int flag = 0) { return impl_.acquirePoint(point, flag); }
  int optionValue() const { return impl_.optionValue(); }
  void setOptionValue(int value) { impl_.setOptionValue(value); }
  uint32_t userInputControls() const { return impl_.userInputControls(); }
  uint32_t setUserInputControls(uint32_t controls) { return impl_.setUserInputControls(controls); }
  DragDriverImpl* impl() { return &impl_; }

 private:
  DragDriverImpl impl_;
};

// The class descriptor of drag drivers (registered at the first request; not creatable: the
// add-on's own class makes the facade).
RuntimeClass* drag_driver_class();
// The driver that the drag of that level (1 or 2) serves, or null. Drivers of both public drag
// classes share the table.
DragDriverImpl* active_drag_driver(int level);

void reset_drag_driver_state();

}  // namespace tracery
