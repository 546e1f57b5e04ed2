#pragma once
// The two procedures of the application interface that the add-on helpers call
// (entities/addon_helpers.h): point translation between coordinate systems and the typed value
// of a setting.
#include "entities/addon_helpers.h"

namespace tracery {

// 5100 with *out the translated point or displacement; a designator of another type, or a
// translation the interface refuses, gives 0.
int addon_translate_coordinates(const Point3d& in, const TypedValue& from, const TypedValue& to, int displacement,
                                Point3d* out);
// 5100 with the value: the origin and the X and Y directions of the current user coordinate
// system under their helper names (5009 points), and the numeric and point settings of the
// setting table (5001 real, 5002 2D point, 5003 short, 5009 3D point, 5010 long). Text settings
// and unknown names give 0.
int addon_get_setting_typed(const char* name, TypedValue* out);

// Installs both into the add-on helpers.
void install_addon_procedures();

}  // namespace tracery
