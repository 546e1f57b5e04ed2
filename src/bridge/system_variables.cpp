/*
 * Holds the table of named settings and reads or changes them by name or index. A descriptor
 * supplies the kind, limits and either the address of the value or an accessor that handles reads
 * and sets itself. Reading copies the value into a SettingValue; setting checks permissions,
 * raises a busy flag, calls the begin hook, validates, stores with an undo record where the
 * descriptor asks for one, and calls the end hook. Locking changes the read-only bit in the table
 * itself, so the built flags are copied before the first change and put back by the reset.
 */
#include "bridge/system_variables.h"

#include <cmath>
#include <cstring>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/coordinate_system.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"

namespace tracery {

// The flags of the latest get_setting_value that found a setting it may read. They stay set after
// that read, and a direct read_setting_at does not change them.
int g_setting_read_flags = 0;

namespace {

// Milliseconds in a day: 24 * 60 * 60 * 1000.
constexpr double kDayLength = 86400000.0;
// Set while set_setting_at runs, so a hook or accessor that tries to set another setting is
// refused with kSettingErrorBusy.
int g_setting_busy = 0;
SettingChangeBegin g_setting_change_begin = nullptr;
SettingChangeEnd g_setting_change_end = nullptr;

// The first number is the form checked_short tests: form 1 accepts 0 and 1, form 2 accepts the
// range from the second number to the third, both included.
constexpr ShortLimits kOnOff{1, 0, 1};
constexpr ShortLimits kLengthUnits{2, 1, 5};
constexpr ShortLimits kAngleUnits{2, 0, 4};
constexpr ShortLimits kPrecision{2, 0, 8};
constexpr ShortLimits kActiveViewports{2, 2, kMaxActiveViewportsLimit};
constexpr ShortLimits kColour{2, 0, 256};
constexpr ShortLimits kSurfaceDensity{2, 2, 32766};
// Without kTextBlanks a layer name containing a space is refused.
constexpr TextLimits kLayerName{kTextName | kTextFitsField, 248};
// kTextOwned means the descriptor's address leads to a char pointer and not to the characters
// themselves.
constexpr TextLimits kStatusText{kTextOwned | kTextBlanks, 235};
// The maximum is one less than the buffer, which leaves room for the terminator; a single "."
// empties the text.
constexpr TextLimits kUnitText{kTextBlanks | kTextDotEmpties, static_cast<int16_t>(kUnitTextBufferSize - 1)};

// A time stamp of the drawing as a real: the day number and the fraction of the day.
int read_time(const int32_t pair[2], SettingValue* value) {
  // A pair of 10 and 21600000 reads as 10.25, since 21600000 milliseconds are a quarter of a day.
  value->real = pair[0] + pair[1] / kDayLength;
  return 1;
}
int created_accessor(int set, int, SettingValue* value, int* error) {
  // The comma stores the error and then returns 0, which is how an accessor reports failure; 1
  // means success.
  if (set) return *error = kSettingErrorReadOnly, 0;
  return read_time(g_creation_time, value);
}
int updated_accessor(int set, int, SettingValue* value, int* error) {
  if (set) return *error = kSettingErrorReadOnly, 0;
  return read_time(g_last_update_time, value);
}
// Durations as days and the fraction of a day.
int editing_time_accessor(int set, int, SettingValue* value, int* error) {
  if (set) return *error = kSettingErrorReadOnly, 0;
  return read_time(g_total_editing_time, value);
}
int user_timer_accessor(int set, int, SettingValue* value, int* error) {
  if (set) return *error = kSettingErrorReadOnly, 0;
  return read_time(g_user_elapsed_time, value);
}

// The current layer by name: a set must name a live layer that is not frozen.
int current_layer_accessor(int set, int, SettingValue* value, int* error) {
  if (!set) {
    // get_layer_record fills g_layer_record, so the name is valid only when the call succeeds;
    // otherwise the text is empty.
    value->text = get_layer_record(g_current_layer) ? g_layer_record.name : "";
    return 1;
  }
  CoreLayerRecord layer;
  // Looked up into a local record, so checking a candidate does not disturb g_layer_record.
  const int index = find_table_record(current_table_id(kTableKindLayer), value->text.c_str(), &layer);
  if (index < 0 || (layer.flags & 1)) return *error = kSettingErrorBadValue, 0;
  // Recorded before the assignment, while the old index is still there. set_setting_at makes no
  // undo record for settings with an accessor, so this one has to do it.
  record_undo(0, &g_current_layer, sizeof g_current_layer, 1);
  g_current_layer = static_cast<int16_t>(index);
  return 1;
}

// The extents of model space, read only.
int extents_accessor(int set, int index, SettingValue* value, int* error) {
  if (set) return *error = kSettingErrorReadOnly, 0;
  // One accessor serves both descriptors; any name other than EXTENTSMIN gives the maximum.
  const Point3& p = std::strcmp(g_setting_descriptors[index].name, "EXTENTSMIN") == 0 ? g_model_space.extents_min
                                                                                         : g_model_space.extents_max;
  value->point[0] = p.x;
  value->point[1] = p.y;
  value->point[2] = p.z;
  return 1;
}

int16_t g_setting_unused_short = 0;  // storage of the descriptor for no value

// A switch of a module above the bridge, found by the descriptor's name: 0 off, 1 on.
int program_switch_accessor(int set, int index, SettingValue* value, int* error) {
  const char* name = g_setting_descriptors[index].name;
  // A name that matches none of the three falls through to the preselection switch, so a new
  // descriptor using this accessor needs its own branch here.
  ProgramSwitch& s = std::strcmp(name, "KEYPOINTS") == 0           ? g_key_points_switch
                     : std::strcmp(name, "KEYPOINTSINBLOCKS") == 0 ? g_key_points_in_blocks_switch
                     : std::strcmp(name, "REFERENCELOG") == 0      ? g_reference_log_switch
                                                                   : g_preselection_switch;
  if (!set) {
    value->kind = 3;
    // Until a module supplies storage the switch reads as 0, and a set is refused as read only.
    value->integer = s.storage ? *s.storage : 0;
    return 1;
  }
  if (!s.storage) return *error = kSettingErrorReadOnly, 0;
  if (value->integer != 0 && value->integer != 1) return *error = kSettingErrorBadValue, 0;
  *s.storage = static_cast<int16_t>(value->integer);
  // Called after the store, so the module sees the new value, and also when the value did not
  // change.
  if (s.changed) s.changed();
  return 1;
}

int tiled_mode_accessor(int set, int, SettingValue* value, int* error) {
  if (!set) {
    value->kind = 3;
    value->integer = g_tiled_mode;
    return 1;
  }
  if (value->integer != 0 && value->integer != 1) return *error = kSettingErrorBadValue, 0;
  const int16_t wanted = static_cast<int16_t>(value->integer);
  // Setting the mode already in force succeeds without calling the switch function.
  if (wanted == g_tiled_mode) return 1;
  // An installed switch function takes over the whole change, including g_tiled_mode itself; the
  // plain store is only for when none is installed.
  if (g_tiled_mode_switch) g_tiled_mode_switch(wanted);
  else g_tiled_mode = wanted;
  return 1;
}

}  // namespace

// While this is null, setting TILEDMODE just stores the number.
int (*g_tiled_mode_switch)(int16_t value) = nullptr;
// The text behind STATUSEXPRESSION, reached through the address of this pointer; null reads as an
// empty text.
char* g_status_expression = nullptr;
int16_t g_macro_trace_setting = 0;
ProgramSwitch g_preselection_switch;
ProgramSwitch g_key_points_switch;
ProgramSwitch g_key_points_in_blocks_switch;
ProgramSwitch g_reference_log_switch;

// In name order within each group; the internal ones begin with '*'.
SettingDescriptor g_setting_descriptors[] = {
    {"ANGLEBASE", &g_base_angle, kSettingAngle, nullptr, nullptr, 1},
    {"ANGLEDIRECTION", &g_angle_clockwise, kSettingShort, &kOnOff, nullptr, 1},
    {"ANGLEPRECISION", &g_angle_precision, kSettingShort, &kPrecision, nullptr, 1},
    {"ANGLEUNITS", &g_angle_unit_mode, kSettingShort, &kAngleUnits, nullptr, 1},
    {"CREATED", nullptr, kSettingReal | kSettingReadOnly, nullptr, created_accessor, 0},
    {"CURRENTCOLOUR", &g_current_colour, kSettingShort, &kColour, nullptr, 1},
    {"CURRENTLAYER", nullptr, kSettingText, &kLayerName, current_layer_accessor, 1},
    {"CURVESEGMENTS", &g_curve_segments, kSettingShort | kSettingNotZero | kSettingNotNegative, nullptr, nullptr, 1},
    {"EDITINGTIME", nullptr, kSettingReal | kSettingReadOnly, nullptr, editing_time_accessor, 0},
    {"EXTENTSMAX", nullptr, kSettingPoint3 | kSettingReadOnly, nullptr, extents_accessor, 0},
    {"EXTENTSMIN", nullptr, kSettingPoint3 | kSettingReadOnly, nullptr, extents_accessor, 0},
    {"FILLETRADIUS", &g_fillet_radius, kSettingReal | kSettingNotNegative, nullptr, nullptr, 1},
    {"INSERTBASE", &g_model_space.base_point, kSettingPoint3, nullptr, nullptr, 1},
    {"KEYPOINTS", nullptr, kSettingShort, &kOnOff, program_switch_accessor, 0},
    {"KEYPOINTSINBLOCKS", nullptr, kSettingShort, &kOnOff, program_switch_accessor, 0},
    {"LENGTHPRECISION", &g_length_precision, kSettingShort, &kPrecision, nullptr, 1},
    {"LENGTHUNITS", &g_length_unit_mode, kSettingShort, &kLengthUnits, nullptr, 1},
    {"LIMITSCHECK", &g_model_limits_check, kSettingShort, &kOnOff, nullptr, 1},
    {"LIMITSMAX", g_model_space.limits_max, kSettingPoint2, nullptr, nullptr, 1},
    {"LIMITSMIN", g_model_space.limits_min, kSettingPoint2, nullptr, nullptr, 1},
    {"LINETYPESCALE", &g_global_linetype_scale, kSettingReal | kSettingNotZero | kSettingNotNegative, nullptr, nullptr,
     1},
    {"MACROTRACE", &g_macro_trace_setting, kSettingShort, &kOnOff, nullptr, 0},
    {"MAXACTIVEVIEWPORTS", &g_max_active_viewports, kSettingShort, &kActiveViewports, nullptr, 1},
    {"POLYLINEWIDTH", &g_polyline_width, kSettingReal | kSettingNotNegative, nullptr, nullptr, 1},
    {"PRESELECTION", nullptr, kSettingShort, &kOnOff, program_switch_accessor, 0},
    {"STATUSEXPRESSION", &g_status_expression, kSettingText, &kStatusText, nullptr, 0},
    {"SURFACEDENSITY1", &g_surface_density1, kSettingShort, &kSurfaceDensity, nullptr, 1},
    {"SURFACEDENSITY2", &g_surface_density2, kSettingShort, &kSurfaceDensity, nullptr, 1},
    {"REFERENCELOG", nullptr, kSettingShort, &kOnOff, program_switch_accessor, 0},
    {"REFERENCERETAIN", &g_reference_tables_flag, kSettingShort, &kOnOff, nullptr, 1},
    {"SURFACESASLINES", &g_surfaces_as_lines, kSettingShort, &kOnOff, nullptr, 1},
    {"TEXTHEIGHT", &g_text_height, kSettingReal | kSettingNotZero | kSettingNotNegative, nullptr, nullptr, 1},
    {"THICKNESS", &g_current_thickness, kSettingReal, nullptr, nullptr, 1},
    {"TILEDMODE", nullptr, kSettingShort | kSettingNotTransparent, &kOnOff, tiled_mode_accessor, 0},
    {"UNITSMODE", &g_unit_flags, kSettingShort | kSettingNotNegative, nullptr, nullptr, 1},
    {"UNITSNAME", g_display_unit_name, kSettingText, &kUnitText, nullptr, 1},
    {"UPDATED", nullptr, kSettingReal | kSettingReadOnly, nullptr, updated_accessor, 0},
    {"USERTIMER", nullptr, kSettingReal | kSettingReadOnly, nullptr, user_timer_accessor, 0},
    {"USERTIMERON", &g_user_timer_on, kSettingShort, &kOnOff, nullptr, 1},
    {"WORLDVIEW", &g_world_view_setting, kSettingShort, &kOnOff, nullptr, 1},
    {"*PLOTTING", &g_plotting, kSettingShort | kSettingHidden, &kOnOff, nullptr, 0},
    {"*REGENDEPTH", &g_regeneration_setting, kSettingShort | kSettingNotNegative, nullptr, nullptr, 1},
    {"*NOVALUE", &g_setting_unused_short, kSettingNone6, nullptr, nullptr, 0},
};
// Derived from the array, so an added row is counted by itself. A setting's index is its position
// in the table, and accessors use it to find their own descriptor.
const int16_t g_setting_count = static_cast<int16_t>(sizeof g_setting_descriptors / sizeof g_setting_descriptors[0]);

// Changes the caller's buffer to upper case; find_setting_name is the form for constant strings.
int find_setting(char* name) {
  if (!name) return -1;
  upcase_in_place(name);
  for (int i = 0; i < g_setting_count; ++i) {
    const char* own = g_setting_descriptors[i].name;
    // An internal setting can be asked for with or without its star: both "plotting" and
    // "*plotting" find *PLOTTING. Finding it grants nothing, as the hidden flag is tested by the
    // callers.
    if (own[0] == '*' && name[0] != '*') ++own;
    if (std::strcmp(own, name) == 0) return i;
  }
  return -1;
}

int find_setting_name(const char* name) {
  if (!name) return -1;
  char buffer[132];
  // A name of 132 characters or more is refused outright, because a shortened copy would be a
  // different name.
  if (std::strlen(name) >= sizeof buffer) return -1;
  copy_text_bounded(buffer, name, sizeof buffer - 1);
  return find_setting(buffer);
}

// Returns 1 with the value filled in, or 0 for a bad index, a null value or a failing accessor.
// Hidden settings are not held back here; get_setting_value does that.
int read_setting_at(int index, SettingValue* value) {
  if (index < 0 || index >= g_setting_count || !value) return 0;
  const SettingDescriptor& d = g_setting_descriptors[index];
  *value = SettingValue{};
  const int kind = setting_kind(d);
  int error = 0;
  value->kind = static_cast<int16_t>(kind);
  switch (kind) {
    case kSettingShort:
      if (d.accessor) return d.accessor(0, index, value, &error);
      value->integer = *static_cast<const int16_t*>(d.value_address);
      return 1;
    case kSettingReal:
    case kSettingAngle:
    case kSettingBaseAngle:
      // The two angle kinds are reported as plain reals, so callers have one kind to handle.
      value->kind = kSettingReal;
      if (d.accessor) return d.accessor(0, index, value, &error);
      value->real = *static_cast<const double*>(d.value_address);
      return 1;
    case kSettingText:
      if (d.accessor) return d.accessor(0, index, value, &error);
      // A text with neither accessor nor address reads as empty and still succeeds.
      if (!d.value_address) return 1;
      if (d.limits && (static_cast<const TextLimits*>(d.limits)->flags & kTextOwned)) {
        // The address is that of a char pointer, so it takes one more step to reach the
        // characters.
        const char* owned = *static_cast<char* const*>(d.value_address);
        value->text = owned ? owned : "";
      } else {
        value->text = static_cast<const char*>(d.value_address);
      }
      return 1;
    case kSettingPoint3:
    case kSettingPoint3Frame:
      value->kind = kSettingPoint3;
      if (d.accessor) return d.accessor(0, index, value, &error);
      std::memcpy(value->point, d.value_address, sizeof value->point);
      return 1;
    case kSettingLong:
      if (d.accessor) return d.accessor(0, index, value, &error);
      value->integer = *static_cast<const int32_t*>(d.value_address);
      return 1;
    case kSettingPoint2:
    case kSettingPoint2b:
      value->kind = kSettingPoint2;
      if (d.accessor) return d.accessor(0, index, value, &error);
      // Only two doubles exist at the address, so reading three would run into whatever follows
      // it; the third coordinate keeps its initial value.
      std::memcpy(value->point, d.value_address, 2 * sizeof(double));
      return 1;
    default:
      return 1;  // a bare tag
  }
}

int get_setting_value(const char* name, int* index, SettingValue* value, int flags) {
  const int i = find_setting_name(name);
  // Cleared before the name is judged, so a failed lookup never leaves an earlier result in the
  // caller's value.
  if (value) *value = SettingValue{};
  // Flag 2 is what lets a caller read hidden settings.
  if (i < 0 || ((g_setting_descriptors[i].kind_word & kSettingHidden) && !(flags & 2))) return 0;
  g_setting_read_flags = flags;
  if (index) *index = i;
  return read_setting_at(i, value);
}

namespace {

// The checks of a short by its limits: 0 with the value to store, or the error number.
int checked_short(const SettingDescriptor& d, int32_t typed, int16_t* out) {
  const auto* limits = static_cast<const ShortLimits*>(d.limits);
  // The 16-bit range is tested before anything else, so the narrowing at the end cannot change the
  // value.
  if (typed < -32768 || typed > 32767) return kSettingErrorBadValue;
  int32_t v = typed;
  if ((d.kind_word & kSettingNotZero) && v == 0) return kSettingErrorZero;
  // A negative short is refused, while set_setting_at makes a negative real positive: -5 is an
  // error for CURVESEGMENTS but stores 5 for FILLETRADIUS.
  if ((d.kind_word & kSettingNotNegative) && v < 0) return kSettingErrorBadValue;
  if (limits) {
    if (limits->form == 1 || limits->form == 3) {
      if (v != 0 && v != 1) return kSettingErrorBadValue;
    } else if (limits->form == 2) {
      // Both ends are allowed: ANGLEUNITS takes 0 and 4 and refuses 5.
      if (v < limits->min || v > limits->max) return kSettingErrorBadValue;
    }
  }
  *out = static_cast<int16_t>(v);
  return 0;
}

// The TextLimits rules in their order: "." under flag 4, the length, the field of flag 0x10,
// blanks, the name check of flag 8. A text that breaks one is refused without an error number.
int checked_text(const SettingDescriptor& d, const std::string& typed, std::string* out) {
  const auto* limits = static_cast<const TextLimits*>(d.limits);
  std::string text = typed;
  // A text setting without limits accepts any text here.
  if (!limits) return *out = text, 0;
  // Comes before the other tests, so they see the empty text and not the dot.
  if ((limits->flags & kTextDotEmpties) && text == ".") text.clear();
  if (limits->max_length > 0 && text.size() > static_cast<size_t>(limits->max_length)) return -1;
  // The field size grows with the limit: for the layer name's 248 it is 8 * 248 + 1 = 1985.
  if ((limits->flags & kTextFitsField) && limits->max_length > 0 &&
      !fits_text_field(8 * static_cast<size_t>(limits->max_length) + 1, text.c_str()))
    return -1;
  if (!(limits->flags & kTextBlanks) && text.find(' ') != std::string::npos) return -1;
  // An empty text passes without the name check only where "." may empty the setting.
  if ((limits->flags & kTextName) && !(text.empty() && (limits->flags & kTextDotEmpties))) {
    const char* checked = text.c_str();
    // Only one leading star is passed over; the rest of the name is still checked.
    if ((limits->flags & kTextStarSkipped) && *checked == '*') ++checked;
    if (!check_name_characters(checked, 0)) return -1;
  }
  *out = text;
  return 0;
}

template <class T>
void keep_before(const SettingDescriptor& d, T* field, size_t size = sizeof(T)) {
  // Has to be called before the store, because the undo record is taken from the field as it
  // stands. Arrays must pass their size, since T is only the element type.
  if (d.change_flags & 1) record_undo(0, field, static_cast<uint16_t>(size), 1);
}

}  // namespace

// Returns 0 when the value was stored, -1 when it is refused without an error number, and
// otherwise one of the kSettingError codes.
int set_setting_at(int index, const SettingValue& value, int from_application, int nesting) {
  if (index < 0 || index >= g_setting_count) return -1;
  SettingDescriptor& d = g_setting_descriptors[index];
  if ((d.kind_word & kSettingHidden) && !from_application) return -1;
  if (d.kind_word & kSettingReadOnly) return kSettingErrorReadOnly;
  // For TILEDMODE, nesting 1 is accepted when the call does not come from an application and
  // refused when it does; nesting 2 is refused for both.
  if ((d.kind_word & kSettingNotTransparent) && (nesting > 1 || (nesting == 1 && from_application)))
    return kSettingErrorReadOnly;
  if (g_setting_busy) return kSettingErrorBusy;
  // From here on every path has to leave through the end of the switch. A return inside a case
  // would skip the end hook and leave the flag set, and every later set would answer
  // kSettingErrorBusy.
  g_setting_busy = 1;
  if (g_setting_change_begin) g_setting_change_begin(d.name);
  int error = 0;
  // A working copy, since the cases convert and normalise the value before it is stored or handed
  // to an accessor.
  SettingValue v = value;
  const int kind = setting_kind(d);
  switch (kind) {
    case kSettingReal:
    case kSettingAngle:
    case kSettingBaseAngle: {
      // Whole numbers are widened to a real; text and points are refused.
      if (v.kind == kSettingShort || v.kind == kSettingLong) v.real = v.integer;
      else if (v.kind != kSettingReal) { error = -1; break; }
      if (!std::isfinite(v.real)) { error = kSettingErrorBadValue; break; }
      if ((d.kind_word & kSettingNotZero) && v.real == 0.0) { error = kSettingErrorZero; break; }
      if (d.kind_word & kSettingNotNegative) v.real = std::fabs(v.real);
      if (d.accessor) {
        // An accessor that fails without naming a reason is reported as kSettingErrorBadValue, so
        // a refusal cannot pass for success.
        if (!d.accessor(1, index, &v, &error) && !error) error = kSettingErrorBadValue;
        break;
      }
      auto* field = static_cast<double*>(d.value_address);
      keep_before(d, field);
      *field = v.real;
      break;
    }
    case kSettingShort: {
      if (v.kind == kSettingReal) {
        // A real outside the 16-bit range is refused before it is truncated toward zero.
        if (!std::isfinite(v.real) || v.real <= -32769.0 || v.real >= 32768.0) { error = kSettingErrorBadValue; break; }
        // Truncation explains the open bounds above: 32767.9 becomes 32767 and -32768.5 becomes
        // -32768, and both fit a short.
        v.integer = static_cast<int32_t>(v.real);
      } else if (v.kind == kSettingLong && from_application) {
        error = kSettingErrorBadValue;  // an application's long item does not narrow
        break;
      } else if (v.kind != kSettingShort && v.kind != kSettingLong) {
        error = -1;
        break;
      }
      int16_t stored = 0;
      error = checked_short(d, v.integer, &stored);
      if (error) break;
      if (d.accessor) {
        // The accessor receives the checked number, not the one the caller passed.
        v.integer = stored;
        if (!d.accessor(1, index, &v, &error) && !error) error = kSettingErrorBadValue;
        break;
      }
      auto* field = static_cast<int16_t*>(d.value_address);
      keep_before(d, field);
      *field = stored;
      break;
    }
    case kSettingText: {
      if (v.kind != kSettingText) { error = -1; break; }
      std::string text;
      error = checked_text(d, v.text, &text);
      if (error) break;
      // The accessor and the stores below get the checked text, in which "." may have become
      // empty.
      v.text = text;
      if (d.accessor) {
        if (!d.accessor(1, index, &v, &error) && !error) error = kSettingErrorBadValue;
        break;
      }
      const auto* limits = static_cast<const TextLimits*>(d.limits);
      if (!limits || !d.value_address) { error = -1; break; }
      if (limits->flags & kTextOwned) {
        auto* owned = static_cast<char**>(d.value_address);
        // An owned text has its own kind of undo record, because saving only the pointer would not
        // keep the old characters.
        if (d.change_flags & 1) record_undo_string(owned);
        copy_into_buffer(v.text.c_str(), *owned);
        break;
      }
      // A fixed buffer holds max_length characters and the terminator; without a bound it
      // cannot be written safely.
      if (limits->max_length <= 0) { error = -1; break; }
      auto* buffer = static_cast<char*>(d.value_address);
      // The journal takes the whole buffer including the terminator, so an undo restores the old
      // text in full, whatever the length of the new one.
      keep_before(d, buffer, static_cast<size_t>(limits->max_length) + 1);
      copy_text_bounded(buffer, v.text.c_str(), static_cast<size_t>(limits->max_length));
      break;
    }
    case kSettingPoint2:
    case kSettingPoint2b:
    case kSettingPoint3:
    case kSettingPoint3Frame: {
      const bool three = kind == kSettingPoint3 || kind == kSettingPoint3Frame;
      if (v.kind != kSettingPoint2 && v.kind != kSettingPoint3) { error = -1; break; }
      // A 2D point given to a 3D variable stands at the current elevation.
      if (v.kind == kSettingPoint2) v.point[2] = g_current_coordsys ? g_current_coordsys->elevation : 0.0;
      // All three coordinates are tested even for a 2D setting, so a 3D point with an infinite
      // height is refused for LIMITSMAX too. A break here would only leave the loop, hence the
      // separate test after it.
      for (double c : v.point)
        if (!std::isfinite(c)) error = kSettingErrorBadValue;
      if (error) break;
      if (d.accessor) {
        if (!d.accessor(1, index, &v, &error) && !error) error = kSettingErrorBadValue;
        break;
      }
      auto* field = static_cast<double*>(d.value_address);
      // Two doubles for LIMITSMAX, three for INSERTBASE; a 3D point given to a 2D setting loses
      // its height.
      const size_t size = (three ? 3 : 2) * sizeof(double);
      keep_before(d, field, size);
      std::memcpy(field, v.point, size);
      break;
    }
    case kSettingLong: {
      // Unlike the short case, a real is not converted here but refused.
      if (v.kind != kSettingLong && v.kind != kSettingShort) { error = -1; break; }
      if ((d.kind_word & kSettingNotZero) && v.integer == 0) { error = kSettingErrorZero; break; }
      if ((d.kind_word & kSettingNotNegative) && v.integer < 0) v.integer = -v.integer;
      if (d.accessor) {
        if (!d.accessor(1, index, &v, &error) && !error) error = kSettingErrorBadValue;
        break;
      }
      auto* field = static_cast<int32_t*>(d.value_address);
      keep_before(d, field);
      *field = v.integer;
      break;
    }
    default:
      error = -1;  // a variable without a value cannot be set
      break;
  }
  // The busy flag is still up during this call, so the end hook cannot set another setting. It
  // receives 1 on success and 0 on failure.
  if (g_setting_change_end) g_setting_change_end(d.name, error == 0 ? 1 : 0);
  g_setting_busy = 0;
  return error;
}

// An unknown name becomes index -1, which set_setting_at answers with -1.
int set_setting_value(const char* name, const SettingValue& value, int from_application, int nesting) {
  return set_setting_at(find_setting_name(name), value, from_application, nesting);
}

namespace {
// The read-only flags the table is built with, taken before the first lock changes one.
uint16_t g_built_read_only[sizeof g_setting_descriptors / sizeof g_setting_descriptors[0]];
bool g_built_read_only_taken = false;
void take_built_read_only() {
  // The copy is made once only; a second one would record locks already in place as built flags.
  if (g_built_read_only_taken) return;
  for (int i = 0; i < g_setting_count; ++i) g_built_read_only[i] = g_setting_descriptors[i].kind_word & kSettingReadOnly;
  g_built_read_only_taken = true;
}
}  // namespace

void lock_setting(const char* name) {
  // Must come before the flag changes, or the copy would contain the change.
  take_built_read_only();
  const int i = find_setting_name(name);
  if (i >= 0) g_setting_descriptors[i].kind_word |= kSettingReadOnly;
}
void unlock_setting(const char* name) {
  take_built_read_only();
  const int i = find_setting_name(name);
  // This also opens settings that are read only by construction, but accessors such as
  // extents_accessor still refuse the set themselves.
  if (i >= 0) g_setting_descriptors[i].kind_word &= static_cast<uint16_t>(~kSettingReadOnly);
}

// Replaces both hooks at once; a null one is simply not called.
void set_setting_change_hooks(SettingChangeBegin begin, SettingChangeEnd end) {
  g_setting_change_begin = begin;
  g_setting_change_end = end;
}

void reset_system_variables_state() {
  copy_into_buffer(nullptr, g_status_expression);
  g_macro_trace_setting = 0;
  g_tiled_mode_switch = nullptr;
  g_setting_read_flags = 0;
  g_setting_change_begin = nullptr;
  g_setting_change_end = nullptr;
  g_setting_busy = 0;
  // Without a lock or unlock no copy was taken and g_built_read_only is all zero; restoring from
  // it would make every built read-only setting writable.
  if (g_built_read_only_taken)
    for (int i = 0; i < g_setting_count; ++i)
      g_setting_descriptors[i].kind_word =
          static_cast<uint16_t>((g_setting_descriptors[i].kind_word & ~kSettingReadOnly) | g_built_read_only[i]);
}
TR_REGISTER_STATE_RESET(reset_system_variables_state, kResetRankProgram)

}  // namespace tracery
