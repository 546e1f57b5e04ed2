/*
 * Shows the properties a selection has in common, asks for new ones in a loop, then writes all the
 * answers to the selected entities and their following parts in one pass. change_properties drives
 * it: collect_common_properties fills a Values with the first entity's properties and sets a bit
 * in g_properties_varies for each one that differs elsewhere. Each question overwrites its value
 * and returns a bit for the mask, and apply_properties uses the mask to choose what to change.
 * Records are read and changed through the single g_current_entity, so a record must be written
 * back before the cursor moves on. Elevations are shown and asked from the coordinate system's
 * origin but stored in the normal frame.
 */
#include "commands/edit/change_properties_command.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/edit/edit_geometry.h"
#include "commands/edit/transform_selection.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/line_reader.h"
#include "core/message_text.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "platform/state_reset.h"
#include "selection/object_selection.h"

namespace tracery {

// One bit per property. While a bit is set the prompt shows the word for varying values instead of
// a value; compare sets bits and answered clears them.
uint16_t g_properties_varies = 0;
// load_linetype may be unset. A linetype name not found in the table is then reported as missing.
ChangePropertiesHooks g_change_properties_hooks;

namespace {

// Messages of group 61.
constexpr int kMsgVaries = 1, kMsgThicknessRefused = 2;
constexpr int kMsgFaces = 3, kMsgDimensions = 5, kMsgViewports = 6, kMsg3dPolylines = 7;
constexpr int kMsgMeshes = 8;
constexpr int kMsgMainPrompt = 31, kMsgFromChange = 32, kMsgCommandKeywords = 33, kMsgChangeKeywords = 34;
constexpr int kMsgThicknessWord = 35, kMsgElevationWord = 36, kMsgColourPrompt = 37, kMsgLayerPrompt = 38;
constexpr int kMsgLayerKind = 39, kMsgLinetypePrompt = 41, kMsgLinetypeKeywords = 42, kMsgLinetypeKind = 43;
constexpr int kMsgLinetypeMissing = 44, kMsgRealPrompt = 45, kMsgViewportElevation = 46;
constexpr int kMsg3dPolylineElevation = 47, kMsgNotFlatElevation = 48, kMsgViewportLinetype = 49;
constexpr int kMsgScaleWord = 52, kMsgByBlock = 60, kMsgByLayer = 61, kMsgColourNames = 62;
constexpr int kMsgPromptClose = 63, kMsgFromCommand = 64;

// Two elevations, thicknesses or scales closer than this are equal.
constexpr double kEqualTolerance = 1e-10;

// The kinds whose thickness refusal is said once per command.
enum RefusalKind { kRefuseFace, kRefuse3dPolyline, kRefuseMesh, kRefuseDimension, kRefuseViewport };
// Indexed by RefusalKind; 1 means the message is still to be said. change_properties sets them all
// again at each run, so a selection of fifty faces gives one message.
int g_thickness_refusals[5] = {1, 1, 1, 1, 1};
// One flag shared by the messages for sloping lines and faces, uneven 3D polylines or meshes, and
// viewports, so the first of them met silences the others for the rest of the run.
int g_elevation_warning_pending = 1;

const char* message(int id) { return lookup_message(kChangeMessageGroup, id); }
void say(int id) { print_message("%s\n", message(id)); }

// 0x58 joins 0x08, the 3D polyline, with 0x50, the meshes; apply_thickness tells the two apart.
// The heights of these kinds lie in their vertices, not in the elevation of the head record.
bool is_3d_polyline_kind(const EntityRecord& e) { return e.type == kCorePolyline && (e.polyline_flags & 0x58); }
// A vertex with one of these bits carries its height in point2; other vertices use the elevation
// field.
bool is_3d_vertex(const EntityRecord& e) { return e.type == kCoreVertex && (e.vertex_flags & 0xe0); }

// The elevation measured from the coordinate system's origin is this much below the normal frame's.
double user_frame_z_offset() {
  Point3 origin{};
  user_to_normal_point(Point3{0.0, 0.0, 0.0}, origin);
  return origin.z;
}

Point3 to_normal(const Point3& world) {
  Point3 p{};
  world_to_normal_point(world, p);
  return p;
}
Point3 to_world(const Point3& normal) {
  Point3 p{};
  normal_to_world_point(normal, p);
  return p;
}

// The current polyline's vertices in the normal frame: the first one's height, and whether all
// lie at it. The polyline is current again afterwards.
bool polyline_flat(double* first_z) {
  const ObjectId head = g_current_entity_id;
  bool flat = true, first = true;
  // The walk ends at the first record that is not a vertex. With no vertices the result is true
  // and first_z stays untouched, so callers set it to 0 beforehand.
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    const double z = to_normal(g_current_entity.point2).z;
    // Each height is held against the first one, not the one before it, so small steps cannot add
    // up: 0, 0.6e-10 and 1.2e-10 are not flat, although neighbours differ by less than the
    // tolerance.
    if (first) *first_z = z, first = false;
    else if (std::fabs(z - *first_z) >= kEqualTolerance) flat = false;
  }
  // Callers go on working with the head through g_current_entity, which the walk has replaced with
  // later records.
  seek_current_entity(head);
  return flat;
}

// The current entity's elevation in the normal frame and whether its points lie at one height.
double entity_elevation(bool* flat) {
  // This is a reference to the shared record, not a copy, so it shows another entity whenever the
  // cursor moves.
  const EntityRecord& e = g_current_entity;
  *flat = true;
  switch (e.type) {
    case kCoreLine:
    case kCoreOldLine: {
      const double z1 = to_normal(e.point1).z, z2 = to_normal(e.point2).z;
      *flat = std::fabs(z2 - z1) < kEqualTolerance;
      return z1;
    }
    case kCorePoint: return to_normal(e.point1).z;
    case kCoreFace3d: {
      const double z1 = to_normal(e.point1).z;
      for (const Point3* p : {&e.point2, &e.point3, &e.point4})
        if (std::fabs(to_normal(*p).z - z1) >= kEqualTolerance) *flat = false;
      return z1;
    }
    case kCorePolyline:
      if (e.polyline_flags & 0x58) {
        double z = 0.0;
        *flat = polyline_flat(&z);
        return z;
      }
      return e.elevation;
    // Provisional: entities kept only in the object model wait for its elevation service; their
    // elevation is taken as 0.
    case kCoreObjectOnly: return 0.0;
    default: return e.elevation;
  }
}

// Holds the common values first and the answers later. The initial values remain when no selected
// record has a type above 0.
struct Values {
  int16_t colour = kColourByLayer;
  int16_t layer = 0;
  int16_t linetype = kLinetypeByLayer;
  double elevation = 0.0;  // from the coordinate system's origin
  double thickness = 0.0;
  double linetype_scale = 1.0;
};

// Sets bits and never clears one, so a single differing record is enough to mark the property as
// varying for the whole selection.
void compare(const EntityRecord& e, double elevation, const Values& v) {
  if (e.linetype != v.linetype) g_properties_varies |= kPropertyLinetype;
  if (std::fabs(elevation - v.elevation) >= kEqualTolerance) g_properties_varies |= kPropertyElevation;
  if (std::fabs(e.thickness - v.thickness) >= kEqualTolerance) g_properties_varies |= kPropertyThickness;
  if (std::fabs(e.linetype_scale - v.linetype_scale) >= kEqualTolerance) g_properties_varies |= kPropertyLinetypeScale;
  // An attribute keeps its own colour and layer in apply_properties, so a difference there is not
  // counted.
  if (e.type != kCoreAttribute) {
    if (e.colour != v.colour) g_properties_varies |= kPropertyColour;
    if (e.layer != v.layer) g_properties_varies |= kPropertyLayer;
  }
}

void collect_common_properties(const std::vector<ObjectId>& set, Values* v) {
  const double offset = user_frame_z_offset();
  bool first = true;
  for (ObjectId id : set) {
    seek_current_entity(id);
    if (g_current_entity.type <= 0) continue;
    bool flat = true;
    const double elevation = entity_elevation(&flat) - offset;
    // An entity whose points lie at several heights has no single elevation to show, so the
    // property varies even if this is the sole entity or its first point matches.
    if (!flat) g_properties_varies |= kPropertyElevation;
    const EntityRecord& e = g_current_entity;
    if (first) {
      v->colour = e.colour;
      v->layer = e.layer;
      v->linetype = e.linetype;
      v->elevation = elevation;
      v->thickness = e.thickness;
      v->linetype_scale = e.linetype_scale;
      first = false;
      continue;
    }
    compare(e, elevation, *v);
    // The parts are compared with their head's elevation passed in, so their own heights are not
    // examined here; their linetype, thickness and scale are. The walk ends with the sequence end
    // or when no record follows.
    if (!e.follow_flag) continue;
    while (next_entity_unskipped() == 0) {
      compare(g_current_entity, elevation, *v);
      if (g_current_entity.type == kCoreSequenceEnd) break;
    }
  }
  close_current_entity();
}

// ---- The questions ----------------------------------------------------------------------------

std::string prompt_of(int id, uint16_t bit, const std::string& common) {
  std::string p = message(id);
  p += (g_properties_varies & bit) ? message(kMsgVaries) : common;
  p += message(kMsgPromptClose);
  return p;
}

std::string colour_text(int16_t colour) {
  if (colour == kColourByBlock) return message(kMsgByBlock);
  if (colour == kColourByLayer) return message(kMsgByLayer);
  std::string out = std::to_string(colour);
  // The name is found by stepping over colour - 1 spaces. With a list "a b c d", colour 3 steps
  // over two and gives "3 (c)". A list with too few words leaves the bare number.
  if (colour >= 1 && colour <= 7) {
    // The standard colours by name, from the list of their words.
    std::string names = message(kMsgColourNames);
    size_t start = 0;
    for (int i = 1; i < colour && start != std::string::npos; ++i) {
      start = names.find(' ', start);
      if (start != std::string::npos) ++start;
    }
    // The last word has no space after it; find then gives npos, and substr cuts the oversized
    // length at the end of the list.
    if (start != std::string::npos) out += " (" + names.substr(start, names.find(' ', start) - start) + ")";
  }
  return out;
}

std::string real_text(double value) {
  char buffer[64];
  format_real(kFormatDistance, buffer, sizeof buffer, &value, 16);
  const char* p = buffer;
  while (*p == ' ') ++p;
  return p;
}

// After an answer the property no longer varies, so the next prompt shows the new value. The
// returned bit is meant to be joined into the caller's mask.
uint16_t answered(uint16_t bit) {
  g_properties_varies = static_cast<uint16_t>(g_properties_varies & ~bit);
  return bit;
}

// Returns 0 for an empty or failed answer and leaves the value alone. As the caller joins bits
// with "or", that does not withdraw an answer given earlier in the same run.
uint16_t ask_change_colour(int16_t* colour) {
  show_prompt(prompt_of(kMsgColourPrompt, kPropertyColour, colour_text(*colour)).c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  int16_t value = *colour;
  if (get_color(&r, kColourByBlockAllowed | kColourByLayerAllowed, &value) != kInputValue) return 0;
  *colour = value;
  return answered(kPropertyColour);
}

uint16_t ask_change_layer(int16_t* layer) {
  // The name is copied into a string because g_layer_record is handed to the table question below
  // as its record.
  const std::string common = get_layer_record(*layer) ? g_layer_record.name : "";
  show_prompt(prompt_of(kMsgLayerPrompt, kPropertyLayer, common).c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  int index = -1;
  if (get_existing_table_name(&r, message(kMsgLayerKind), current_table_id(kTableKindLayer), &g_layer_record, 1,
                              &index) != 0 ||
      index < 0)
    return 0;
  *layer = static_cast<int16_t>(index);
  return answered(kPropertyLayer);
}

uint16_t ask_change_linetype(int16_t* linetype) {
  std::string common;
  if (*linetype == kLinetypeByBlock) common = message(kMsgByBlock);
  else if (*linetype == kLinetypeByLayer) common = message(kMsgByLayer);
  else common = get_linetype_record(*linetype) ? g_linetype_record.name : "";
  show_prompt(prompt_of(kMsgLinetypePrompt, kPropertyLinetype, common).c_str());
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputKeywords;
  r.keywords = message(kMsgLinetypeKeywords);
  int index = -1;
  const int rc = get_existing_table_name(&r, message(kMsgLinetypeKind), current_table_id(kTableKindLinetype),
                                         &g_linetype_record, 0, &index);
  // Results 1 and 2 are the keywords for by block and by layer, which have no table index to look
  // up.
  if (rc == 1 || rc == 2) {
    *linetype = rc == 1 ? kLinetypeByBlock : kLinetypeByLayer;
    return answered(kPropertyLinetype);
  }
  if (rc != 0) return 0;
  // A result of 0 with a negative index means the typed name is not in the table. The load hook
  // gets a chance to supply it; if that fails too, the message is given and the earlier linetype
  // stays.
  if (index < 0) {
    char name[kInputBufferSize];
    copy_text_bounded(name, g_input_buffer, sizeof name - 1);
    // The upper-casing works on the copy, so g_input_buffer keeps the name as typed.
    upcase_text(name);
    if (g_change_properties_hooks.load_linetype) index = g_change_properties_hooks.load_linetype(name);
    if (index < 0) {
      report_input_error(format_message_text(kChangeMessageGroup, kMsgLinetypeMissing, {name}).c_str(), 0);
      return 0;
    }
  }
  *linetype = static_cast<int16_t>(index);
  return answered(kPropertyLinetype);
}

uint16_t ask_change_real(int word, uint16_t bit, double* value) {
  std::string prompt = format_message_text(kChangeMessageGroup, kMsgRealPrompt, {message(word)});
  prompt += (g_properties_varies & bit) ? message(kMsgVaries) : real_text(*value);
  prompt += message(kMsgPromptClose);
  show_prompt(prompt.c_str());
  InputRequest r{};
  // A linetype scale of zero is refused at the question, while zero is a valid elevation or
  // thickness. A negative scale is accepted and loses its sign in apply_properties.
  r.flags = kInputEmptyAllowed | (bit == kPropertyLinetypeScale ? kInputNoZero : 0);
  double given = 0.0;
  if (get_distance_value(&r, &given) != kInputValue) return 0;
  *value = given;
  return answered(bit);
}

// ---- Applying ---------------------------------------------------------------------------------

void refuse_thickness(RefusalKind kind, int text) {
  if (!g_thickness_refusals[kind]) return;
  print_message("%s\n", format_message_text(kChangeMessageGroup, kMsgThicknessRefused, {message(text)}).c_str());
  g_thickness_refusals[kind] = 0;
}

// Works on the current record and leaves the write-back to the caller. Kinds without a thickness
// return early with their value unchanged.
void apply_thickness(double value, bool in_3d_polyline) {
  EntityRecord& e = g_current_entity;
  switch (e.type) {
    case kCoreFace3d: refuse_thickness(kRefuseFace, kMsgFaces); return;
    case kCoreDimension: refuse_thickness(kRefuseDimension, kMsgDimensions); return;
    case kCoreViewport: refuse_thickness(kRefuseViewport, kMsgViewports); return;
    // Provisional: entities kept only in the object model keep their thickness unsaid until
    // its thickness service reports their class.
    case kCoreObjectOnly: return;
    case kCorePolyline:
      // Tested before the mesh bits, so a record carrying both is reported as a 3D polyline.
      if (e.polyline_flags & 0x08) return refuse_thickness(kRefuse3dPolyline, kMsg3dPolylines);
      if (e.polyline_flags & 0x50) return refuse_thickness(kRefuseMesh, kMsgMeshes);
      break;
    case kCoreVertex:
      // Parts of 3D polylines and meshes are passed over without a message, since their head has
      // already caused it.
      if (e.vertex_flags & 0xe0) return;
      break;
    case kCoreSequenceEnd:
      // A sequence end is not tested by flags of its own here, so the caller passes in what the
      // head was.
      if (in_3d_polyline) return;
      break;
    default: break;
  }
  e.thickness = value;
}

// Changes the height along the normal frame's z axis and keeps the point's x and y in that frame.
// The world z alone would be wrong when the frame is tilted.
void set_point_elevation(double z, Point3& point) {
  Point3 n = to_normal(point);
  n.z = z;
  point = to_world(n);
}

// The elevation z (normal frame) for the current entity; move is the world shift of a block
// reference's attributes. skip is set for a 3D polyline off one height, whose parts then keep
// theirs.
void apply_elevation(double z, const Vector3& move, int* skip) {
  EntityRecord& e = g_current_entity;
  switch (e.type) {
    case kCoreLine:
    case kCoreOldLine:
    case kCoreFace3d: {
      bool flat = true;
      // Called for the flat result alone. A line with ends at heights 0 and 3 is left as it is,
      // because giving both ends one height would alter its slope and length.
      entity_elevation(&flat);
      if (!flat) {
        if (g_elevation_warning_pending) say(kMsgNotFlatElevation);
        g_elevation_warning_pending = 0;
        return;
      }
      if (e.type == kCoreFace3d) {
        set_point_elevation(z, e.point3);
        set_point_elevation(z, e.point4);
      }
      set_point_elevation(z, e.point2);
      set_point_elevation(z, e.point1);
      return;
    }
    case kCorePoint: set_point_elevation(z, e.point1); return;
    case kCorePolyline:
      if (e.polyline_flags & 0x58) {
        double first = 0.0;
        // With uneven heights the head is left alone and skip makes the caller pass over the
        // vertices too. With even heights the head takes z here, and each vertex gets it in its
        // own pass.
        if (!polyline_flat(&first)) {
          *skip = 1;
          if (g_elevation_warning_pending) say(kMsg3dPolylineElevation);
          g_elevation_warning_pending = 0;
          return;
        }
      }
      e.elevation = z;
      return;
    case kCoreViewport:
      // The message does not stop the change: the viewport's elevation is still stored.
      if (g_elevation_warning_pending) say(kMsgViewportElevation);
      g_elevation_warning_pending = 0;
      e.elevation = z;
      return;
    case kCoreObjectOnly: return;
    case kCoreAttribute: {
      // The attribute moves with its reference, by the move taken into its own frame.
      const Point3 local = to_frame(move, e.extrusion);
      const Point3 origin = to_frame(Point3{0.0, 0.0, 0.0}, e.extrusion);
      // Subtracting the image of the origin leaves the pure shift. Its x and y go to the text
      // point and its z to the elevation, as an attribute keeps its height apart from its point.
      e.text_point.x += local.x - origin.x;
      e.text_point.y += local.y - origin.y;
      e.elevation += local.z - origin.z;
      return;
    }
    case kCoreVertex:
    case kCoreSequenceEnd:
      if (is_3d_vertex(e)) set_point_elevation(z, e.point2);
      else e.elevation = z;
      return;
    default: e.elevation = z; return;
  }
}

// The redraw hook takes no argument and draws the current record, so the parts must be visited one
// by one. The cursor is left on the last part.
void redraw_entity(ObjectId id) {
  if (!g_edit_display_hooks.redraw) return;
  seek_current_entity(id);
  g_edit_display_hooks.redraw();
  if (!g_current_entity.follow_flag) return;
  while (next_entity_unskipped() == 0) {
    g_edit_display_hooks.redraw();
    if (g_current_entity.type == kCoreSequenceEnd) break;
  }
}

void apply_properties(const std::vector<ObjectId>& set, uint16_t mask, const Values& v) {
  // The whole selection is erased before the first change, while the records still hold their old
  // properties.
  if (g_edit_display_hooks.erase)
    for (ObjectId id : set) g_edit_display_hooks.erase(id);
  const double offset = user_frame_z_offset();
  // Turns the answer back into a normal-frame height, the reverse of the subtraction in
  // collect_common_properties. With the origin at height 5, an entity at 12 is shown as 7, and an
  // answer of 3 is stored as 8.
  const double z = v.elevation + offset;
  int skip = 0;
  for (ObjectId id : set) {
    seek_current_entity(id);
    if (g_current_entity.type <= 0) continue;
    const bool follows = g_current_entity.follow_flag != 0;
    const bool in_3d_polyline = is_3d_polyline_kind(g_current_entity);
    Vector3 move{};
    if (g_current_entity.type == kCoreBlockReference) {
      // The shift must be found before the loop, whose first pass overwrites the reference's
      // elevation. For a reference at 2 and z = 5 it is 3 along the normal axis; subtracting the
      // two world points leaves a direction free of the frame's origin.
      const Point3 a = to_world(Point3{0.0, 0.0, z - g_current_entity.elevation});
      const Point3 b = to_world(Point3{0.0, 0.0, 0.0});
      move = Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
    }
    // One pass per record: the head first, then its parts up to the sequence end. An entity
    // without parts leaves after the first pass.
    for (;;) {
      EntityRecord& e = g_current_entity;
      if (mask & kPropertyLinetype) {
        if (e.type == kCoreViewport) say(kMsgViewportLinetype);
        else e.linetype = v.linetype;
      }
      if (mask & kPropertyElevation) {
        // skip is set by the head of an uneven 3D polyline or mesh and holds for its vertices and
        // sequence end. It concerns the elevation alone; the other properties are still applied to
        // those parts.
        if (!skip) apply_elevation(z, move, &skip);
        if (e.type == kCoreSequenceEnd) skip = 0;
      }
      if (mask & kPropertyThickness) apply_thickness(v.thickness, in_3d_polyline);
      if (mask & kPropertyLinetypeScale) e.linetype_scale = std::fabs(v.linetype_scale);
      if (e.type != kCoreAttribute) {
        if (mask & kPropertyLayer) e.layer = v.layer;
        if (mask & kPropertyColour) e.colour = v.colour;
      }
      // Must come before the cursor moves, because the next record replaces g_current_entity and
      // with it the changes just made.
      update_current_entity();
      if (!follows || e.type == kCoreSequenceEnd) break;
      if (next_entity_unskipped() != 0) break;
    }
    // Clears the flag also for a chain that stopped without a sequence end, so it cannot carry
    // over to the next entity.
    skip = 0;
    redraw_entity(id);
  }
  close_current_entity();
}

int change_properties_handler(int, const char*) { return change_properties_command(); }

}  // namespace

// Nothing is written until the questions end. Colour followed by layer gives a mask with both bits
// and one write per record; asking a property twice keeps the later answer.
void change_properties(int from_command, const std::vector<ObjectId>& set) {
  for (int& flag : g_thickness_refusals) flag = 1;
  g_elevation_warning_pending = 1;
  g_properties_varies = 0;
  Values v;
  collect_common_properties(set, &v);
  uint16_t mask = 0;
  for (;;) {
    // The questions return 0 for a cancel just as for an empty answer, so a cancel inside one is
    // noticed here and drops all earlier answers too.
    if (input_cancelled()) {
      mask = 0;
      break;
    }
    show_prompt(format_message_text(kChangeMessageGroup, kMsgMainPrompt,
                                    {message(from_command ? kMsgFromCommand : kMsgFromChange)})
                    .c_str());
    InputRequest r{};
    r.flags = kInputKeywords | kInputEmptyAllowed;
    r.keywords = message(from_command ? kMsgCommandKeywords : kMsgChangeKeywords);
    const int rc = get_keyword(&r);
    if (rc == kInputCancelled) {
      mask = 0;
      break;
    }
    // The numbers are the results for the keywords in the list chosen above. 7 and 8 lead back to
    // the prompt without a question; a result outside 1 to 9 ends the loop and applies what was
    // gathered.
    if (rc == 1 || rc == 2) mask |= ask_change_colour(&v.colour);
    else if (rc == 3) mask |= ask_change_layer(&v.layer);
    else if (rc == 4) mask |= ask_change_linetype(&v.linetype);
    else if (rc == 5) mask |= ask_change_real(kMsgScaleWord, kPropertyLinetypeScale, &v.linetype_scale);
    else if (rc == 6) mask |= ask_change_real(kMsgThicknessWord, kPropertyThickness, &v.thickness);
    else if (rc == 9) mask |= ask_change_real(kMsgElevationWord, kPropertyElevation, &v.elevation);
    else if (rc == 7 || rc == 8) continue;
    else break;
  }
  // Catches a cancel that came in after the check at the top of the loop, before anything is
  // written.
  if (input_cancelled()) mask = 0;
  if (mask) apply_properties(set, mask, v);
  unhighlight_previous_selection(mask ? 0 : 1);
}

int change_properties_command() {
  std::vector<ObjectId> set;
  if (select_edit_members(&set) == 0) return kCommandDone;
  change_properties(1, set);
  // The listing is written when a path is set, whether or not the questions led to a change.
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return kCommandDone;
}

void install_change_properties_command() { set_command_handler(123, change_properties_handler); }

// Restores the varies bits and message flags to their start-up values; the installed hooks are
// left in place.
void reset_change_properties_state() {
  g_properties_varies = 0;
  for (int& flag : g_thickness_refusals) flag = 1;
  g_elevation_warning_pending = 1;
}
TR_REGISTER_STATE_RESET(reset_change_properties_state, kResetRankProgram)

}  // namespace tracery
