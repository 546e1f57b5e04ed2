#pragma once
// What the editing commands ask of the sheet viewports when they move, scale, rotate or copy a
// viewport entity of sheet space (installed with the sheet viewports; while null such entities
// are passed over).
#include "foundation/vector3.h"
#include "platform/object_id.h"

namespace tracery {

struct ViewportEditHooks {
  // Before the rectangle of the current entity, the viewport of the entry index, is changed in
  // place: what an undo of the edit needs is kept. The entity stays as it is opened.
  void (*before)(int index) = nullptr;
  // After the entity's rectangle was changed and written back (old centre and height of the
  // rectangle): its view follows, and its viewport is placed again on the screen.
  void (*changed)(ObjectId id, const Point3& old_centre, double old_height) = nullptr;
  // A new entry for a copy of the viewport of the entry index: the new index, or 0 when none
  // can be made (nothing is copied then).
  int (*new_entry)(int index) = nullptr;
  // The copy was appended with that entry: the entry takes it, and its viewport comes onto the
  // screen when the entry is on.
  void (*copied)(ObjectId id, int index) = nullptr;
};
extern ViewportEditHooks g_viewport_edit_hooks;

}  // namespace tracery
