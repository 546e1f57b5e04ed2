#pragma once
// The entity drag of add-on modules as a run-time class of its own: an add-on derives from
// EntityDragFacade, overrides sampler, update and entity, and calls drag(). The work is done by a
// drag driver (core/drag_driver.h) made with the facade; it shares the driver table with
// DragDriverFacade, so a drag of either class may nest one of the other, and a third nested drag
// of any class is refused with kInputText after an assertion report.
//
// Its acquisitions differ from DragDriverFacade's only in acquireAngle, which asks for an angle
// measured from the drawing's base angle.
#include <cstdint>

#include "api/facade.h"
#include "core/drag_driver.h"
#include "platform/object_id.h"
#include "platform/runtime_objects.h"
#include "foundation/vector3.h"

namespace tracery {

using EntityDragImpl = DragDriverImpl;

class EntityDragFacade : public RuntimeObject, private DragClient {
 public:
  // The driver is made here; it stays null when memory runs out, and every operation then
  // answers as for no input (a cancelled drag, null texts, no controls).
  EntityDragFacade();
  ~EntityDragFacade() override;

  RuntimeClass* isA() const override;

  // The add-on's operations. These defaults report an assertion and answer 0.
  int sampler() override;
  int update() override;
  EntityFacade* entity() override;

  int drag();
  // Appends entity() to the block record of the current space and gives its new id (null id
  // when a step failed; each failure is reported).
  ObjectId* appendEntity(ObjectId* out_id);
  const char* keywordList() const;
  const char* setKeywordList(const char* list);
  const char* prompt() const;
  void setPrompt(const char* text);
  int acquireAngle(double* angle, int flag);
  int acquireDistance(double* distance, int flag);
  int acquirePoint(Point3* point, int flag);  // world coordinates when the result is 0
  int requestValue() const;
  int setRequestValue(int value);
  uint32_t userInputControls() const;
  uint32_t setUserInputControls(uint32_t controls);

  EntityDragImpl* impl() const { return impl_; }

 private:
  EntityDragImpl* impl_ = nullptr;
};

// The class descriptor ("EntityDragFacade", below "RuntimeObject"); its creator makes a plain
// EntityDragFacade.
RuntimeClass* entity_drag_class();

}  // namespace tracery
