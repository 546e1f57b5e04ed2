/*
 * Answers two requests of the add-on helpers in terms of the program's own types: translating a
 * point or displacement between coordinate systems, and reading a setting as a typed value. Typed
 * values are unpacked into the program's structures on the way in and packed again on the way out,
 * with 0 for a refusal. install_addon_procedures has to run before the helpers can reach either
 * function.
 */
#include "appinterface/addon_procedures.h"

#include <cstring>

#include "appinterface/app_translation.h"
#include "bridge/system_variables.h"
#include "foundation/coordinate_system.h"

namespace tracery {

namespace {

// A short selects a coordinate system by number, a point gives the normal of the plane to use. On
// another type code *out stays unset, so callers must test the result first.
bool system_of(const TypedValue& designator, CoordinateSystemName* out) {
  if (designator.code == kAddonValueShort) {
    out->kind = CoordinateSystemName::Short;
    out->number = designator.value.int16;
    return true;
  }
  if (designator.code == kAddonValuePoint) {
    out->kind = CoordinateSystemName::Vector;
    out->normal = Vector3{designator.value.point[0], designator.value.point[1], designator.value.point[2]};
    return true;
  }
  return false;
}

void put_point(TypedValue* out, double x, double y, double z) {
  out->code = kAddonValuePoint;
  out->value.point[0] = x;
  out->value.point[1] = y;
  out->value.point[2] = z;
}

}  // namespace

int addon_translate_coordinates(const Point3d& in, const TypedValue& from, const TypedValue& to, int displacement,
                                Point3d* out) {
  CoordinateSystemName source;
  CoordinateSystemName target;
  // Both designators are decoded before anything is translated, so a refusal leaves the caller's
  // point unchanged.
  if (!system_of(from, &source) || !system_of(to, &target)) return 0;
  Point3 point{in.x, in.y, in.z};
  if (app_translate_point(&point, false, source, target, displacement != 0) != kTranslationDone) return 0;
  *out = Point3d(point.x, point.y, point.z);
  return kAddonDone;
}

int addon_get_setting_typed(const char* name, TypedValue* out) {
  if (!name || !out) return 0;
  const CoordinateSystemRecord& current = *g_current_coordsys;
  // The three user-system names are matched exactly, case included, and come from the current
  // record before the setting table is asked.
  if (std::strcmp(name, kUserOriginSetting) == 0) {
    put_point(out, current.origin.x, current.origin.y, current.origin.z);
    return kAddonDone;
  }
  if (std::strcmp(name, kUserXDirectionSetting) == 0) {
    put_point(out, current.x_axis.x, current.x_axis.y, current.x_axis.z);
    return kAddonDone;
  }
  if (std::strcmp(name, kUserYDirectionSetting) == 0) {
    put_point(out, current.y_axis.x, current.y_axis.y, current.y_axis.z);
    return kAddonDone;
  }
  SettingValue value;
  if (!get_setting_value(name, nullptr, &value, 0)) return 0;
  switch (value.kind) {
    case kSettingReal:
      out->code = 5001;
      out->value.real = value.real;
      return kAddonDone;
    case kSettingPoint2:
      out->code = 5002;
      out->value.point[0] = value.point[0];
      out->value.point[1] = value.point[1];
      // The third coordinate is cleared so that a caller reading all three numbers finds no
      // leftover value.
      out->value.point[2] = 0.0;
      return kAddonDone;
    case kSettingShort:
      out->code = kAddonValueShort;
      out->value.int16 = static_cast<int16_t>(value.integer);
      return kAddonDone;
    case kSettingPoint3:
      put_point(out, value.point[0], value.point[1], value.point[2]);
      return kAddonDone;
    case kSettingLong:
      out->code = 5010;
      out->value.int32 = value.integer;
      return kAddonDone;
    default:
      return 0;
  }
}

void install_addon_procedures() {
  AddonProcedures procedures;
  procedures.translate_coordinates = addon_translate_coordinates;
  procedures.get_setting_typed = addon_get_setting_typed;
  set_addon_procedures(procedures);
}

}  // namespace tracery
