#include "files/audit_links.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>

#include "bridge/entity_cursor.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "model/objects/entity_list.h"
#include "store/id_entry.h"
#include "model/objects/id_resolution.h"
#include "api/facade.h"

namespace tracery {

namespace {

constexpr int kEntityGroup = 36;
constexpr int kWrongEndId = 63, kWrongEndInBlockId = 84, kMissingEndId = 85, kElevationId = 68,
              kElevationSetId = 69;
constexpr int kLayerLabelId = 70, kLinetypeLabelId = 71, kColourLabelId = 72, kThicknessLabelId = 73,
              kNotOwnersId = 74, kKindBitsLabelId = 75, kKindBitsMissingId = 77, kFlatKindBitsLabelId = 79,
              kKindBitsForbiddenId = 81;
constexpr double kTolerance = 1e-10;
constexpr uint16_t k3dPolyline = 0x08, kPolygonMesh = 0x10, kPolyfaceMesh = 0x40, kNot2d = 0x58;
constexpr uint16_t k3dVertex = 0x20, kMeshVertex = 0x40, kFaceVertex = 0x80, kKindBits = 0xE0, kLowBits = 0x1F;

// A flag rule: when the trigger word shares a bit with trigger, the target word must hold every
// required bit and none of the forbidden ones; result names the problem (message 36:result).
struct FlagRule {
  uint16_t trigger, required, forbidden, result;
};
enum RuleResult : uint16_t { kTwoKinds = 1, kFittedMesh = 2, kTwoFittings = 3, kWrongForPolyline = 4, kUnusedBit = 5 };

// Polyline flags: 1 closed, 2 curve-fit, 4 spline-fit, 8 3D, 16 polygon mesh, 64 polyface.
constexpr FlagRule kPolylineRules[4] = {
    {0x08, 0, 0x50, kTwoKinds},     // a 3D polyline is no mesh
    {0x10, 0, 0x40, kTwoKinds},     // a polygon mesh is no polyface mesh
    {0x58, 0, 0x02, kFittedMesh},   // only a 2D polyline is curve-fit
    {0x02, 0, 0x04, kTwoFittings},  // curve fitting and spline fitting exclude each other
};
// Vertex flags: 1 made by curve fitting, 2 tangent given, 8 made by spline fitting, 16 spline
// frame, 32 3D, 64 mesh, 128 polyface (0xC0 its vertex, 0x80 alone a face record).
constexpr FlagRule kVertexRules[6] = {
    {0x20, 0, 0xC0, kTwoKinds},     // a 3D vertex is no mesh vertex
    {0x20, 0, 0x03, kFittedMesh},   // nor curve-fit
    {0xC0, 0, 0x03, kFittedMesh},   // no mesh vertex is curve-fit
    {0x01, 0, 0x18, kTwoFittings},  // a curve-fit vertex is no spline vertex
    {0x02, 0, 0x18, kTwoFittings},
    {0x04, 0, 0x04, kUnusedBit},
};
// Triggered by the polyline's flags, over the vertex's.
constexpr FlagRule kVertexOfPolylineRules[5] = {
    {0x08, 0, 0xC0, kWrongForPolyline},  // the vertex of a 3D polyline is no mesh vertex
    {0x10, 0, 0xA0, kWrongForPolyline},  // that of a polygon mesh neither 3D nor polyface
    {0x40, 0, 0x20, kWrongForPolyline},  // that of a polyface mesh not 3D
    {0x02, 0, 0x18, kWrongForPolyline},  // a curve-fit polyline has no spline vertices
    {0x04, 0, 0x03, kWrongForPolyline},  // a spline-fit polyline no curve-fit ones
};
// Over the vertex's visibility word, of which only bit 0 (invisible) is used.
constexpr FlagRule kVertexControlRules[4] = {
    {0x000E, 0, 0x000E, kUnusedBit},
    {0x00F0, 0, 0x00F0, kUnusedBit},
    {0x0F00, 0, 0x0F00, kUnusedBit},
    {0xF000, 0, 0xF000, kUnusedBit},
};

// The rules of one table; the last applying rule that found something gives the result.
template <size_t N>
int apply_rules(const FlagRule (&rules)[N], uint16_t trigger, uint16_t& target, bool fix, bool self_triggered) {
  int result = 0;
  for (const FlagRule& r : rules) {
    if (!((self_triggered ? target : trigger) & r.trigger)) continue;
    if ((target & r.required) != r.required) {
      if (fix) target = static_cast<uint16_t>(target | r.required);
      result = r.result;
    }
    if (target & r.forbidden) {
      if (fix) target = static_cast<uint16_t>(target & ~r.forbidden);
      result = r.result;
    }
  }
  return result;
}

const char* text(int id) { return lookup_message(kEntityGroup, id); }


std::string number_text(double v) {
  char out[40];
  std::snprintf(out, sizeof out, "%.10g", v);
  return out;
}
template <typename T>
std::string value_text(T v) {
  if constexpr (std::is_floating_point_v<T>) return number_text(v);
  else return std::to_string(v);
}

// One property that differs from the owner's: reported, and in fix mode copied from it.
template <typename T>
void compare(AuditContext& c, int label_id, T& value, T owner_value, bool* changed) {
  const bool differs = [&] {
    if constexpr (std::is_floating_point_v<T>) return !(std::fabs(value - owner_value) < kTolerance);
    else return value != owner_value;
  }();
  if (!differs) return;
  ++c.found;
  const std::string label = text(label_id);
  const std::string found = value_text(value), wanted = value_text(owner_value);
  const std::string explanation = std::string(text(kNotOwnersId)) + " " + label;
  audit_report_columns(c, label.c_str(), found.c_str(), explanation.c_str(), wanted.c_str());
  if (!c.fix) return;
  value = owner_value;
  ++c.fixed;
  *changed = true;
}

// The kind bits of a vertex against its polyline's kind.
void check_kind_bits(AuditContext& c, const SequenceOwnerState& owner, bool* changed) {
  EntityRecord& e = g_current_entity;
  const uint16_t flags = e.vertex_flags;
  uint16_t repaired = flags;
  int label = 0, explanation = 0;
  if (owner.polyline_flags & (k3dPolyline | kPolygonMesh | kPolyfaceMesh)) {
    if (flags & kKindBits) return;
    repaired = static_cast<uint16_t>(flags | ((owner.polyline_flags & k3dPolyline) ? k3dVertex : kMeshVertex));
    label = kKindBitsLabelId;
    explanation = kKindBitsMissingId;
  } else {
    if (!(flags & kKindBits)) return;
    repaired = static_cast<uint16_t>(flags & kLowBits);
    label = kFlatKindBitsLabelId;
    explanation = kKindBitsForbiddenId;
  }
  ++c.found;
  const std::string was = std::to_string(flags), now = std::to_string(repaired);
  audit_report_columns(c, text(label), was.c_str(), text(explanation), now.c_str());
  if (!c.fix) return;
  e.vertex_flags = repaired;
  ++c.fixed;
  *changed = true;
}

bool listed(const std::vector<ObjectId>& ids, ObjectId id) {
  for (ObjectId listed_id : ids)
    if (listed_id == id) return true;
  return false;
}

}  // namespace

void update_sequence_owner(SequenceOwnerState& owner, ObjectId id) {
  const EntityRecord& e = g_current_entity;
  auto become_header = [&](int type) {
    owner.header = id;
    owner.type = type;
    owner.polyline_flags = 0;
    owner.layer = owner.linetype = owner.colour = 0;
    owner.thickness = owner.elevation = 0.0;
    owner.has_elevation = false;
    owner.expects_end = type != kCoreBlockBegin && current_entity_sequence_kind() == 1;
  };
  switch (e.type) {
    case kCoreBlockBegin: become_header(kCoreBlockBegin); break;
    case kCoreBlockReference:
      become_header(kCoreBlockReference);
      owner.layer = e.layer;
      break;
    case kCorePolyline:
      become_header(kCorePolyline);
      owner.polyline_flags = e.polyline_flags;
      owner.layer = e.layer;
      owner.linetype = e.linetype;
      owner.colour = e.colour;
      owner.thickness = e.thickness;
      if (!(e.polyline_flags & kNot2d)) {
        owner.has_elevation = true;
        owner.elevation = e.elevation;
      }
      break;
    case kCoreSequenceEnd: owner.remembered_polyline_flags = 0; break;
    case kCoreVertex:
    case kCoreAttribute: break;
    default: end_sequence_owner(owner);
  }
}

void end_sequence_owner(SequenceOwnerState& owner) {
  owner.header = ObjectId();
  owner.type = 0;
  owner.expects_end = false;
}

int check_flag_rules(SequenceOwnerState& owner, bool fix) {
  EntityRecord& e = g_current_entity;
  if (e.type == kCorePolyline) {
    const int result = apply_rules(kPolylineRules, 0, e.polyline_flags, fix, true);
    owner.remembered_polyline_flags = e.polyline_flags;
    return result;
  }
  if (e.type != kCoreVertex) return 0;
  if (const int r = apply_rules(kVertexRules, 0, e.vertex_flags, fix, true)) return r;
  if (const int r = apply_rules(kVertexOfPolylineRules, owner.remembered_polyline_flags, e.vertex_flags, fix, false))
    return r;
  uint16_t control = static_cast<uint16_t>(e.visibility);
  const int r = apply_rules(kVertexControlRules, 0, control, fix, true);
  e.visibility = static_cast<int16_t>(control);
  return r;
}

int sequence_end_reached_from_owner(ObjectId end_id, ObjectId header) {
  const ObjectId owner = sequence_end_owner_id();
  if (owner.isNull() || owner != header) return 0;
  // Only a complex entity (one that keeps a list of entities) can be made current and walked.
  DbObjectFacade* owner_object = nullptr;
  if (resolve_id(owner.entry(), &owner_object) != StatusOk || !list_owner_of(owner_object)) return 0;
  SavedCursorState* saved = new_entity_walker();
  if (!saved) return 1;  // no memory to look: taken as right
  int right = 0;
  seek_current_entity(owner);
  if (current_entity_id() == owner && current_entity_sequence_kind() == 1) {
    while (next_entity_unskipped() == 0) {
      const int kind = current_entity_sequence_kind();
      if (kind == 2) continue;
      if (kind == 3) right = current_entity_id() == end_id ? 1 : 0;
      break;
    }
  }
  close_current_entity();
  delete_entity_walker(saved);
  return right;
}

int check_missing_sequence_end(AuditContext& c, SequenceOwnerState& owner) {
  if (!owner.expects_end) return 0;
  owner.expects_end = false;
  ++c.found;
  // The line names the complex entity, whose record is no longer the current one.
  char handle[24] = "?";
  if (IdEntry* entry = owner.header.isNull() ? nullptr : final_id_entry(owner.header.entry())) {
    const Handle64 h = id_entry_handle(entry);
    std::snprintf(handle, sizeof handle, "%llX",
                  static_cast<unsigned long long>((uint64_t{h.highWord()} << 32) | h.lowWord()));
  }
  char line[260];
  std::snprintf(line, sizeof line, "%-10s %-6d %s", handle, owner.type, text(kMissingEndId));
  audit_report_line(c, line, 1);
  return 1;
}

int check_entity_links(AuditContext& c, SequenceOwnerState& owner, ObjectId id, bool in_block, bool* changed) {
  EntityRecord& e = g_current_entity;
  const int found_before = c.found;
  if (const int rule = check_flag_rules(owner, c.fix)) {
    ++c.found;
    audit_entity_line(c, text(rule));
    if (c.fix) {
      ++c.fixed;
      *changed = true;
    }
  }
  // The object pass gives a sequence end that names another owner back to the object that
  // lists it; here it is reported, once per header.
  if (e.type == kCoreSequenceEnd) {
    const ObjectId header = owner.header;
    owner.expects_end = false;
    if (!listed(owner.wrong_end_headers, header) && !sequence_end_reached_from_owner(id, header)) {
      ++c.found;
      audit_entity_line(c, text(in_block ? kWrongEndInBlockId : kWrongEndId));
      owner.wrong_end_headers.push_back(header);
    }
  }
  const bool polyline_owned = owner.type == kCorePolyline;
  if (e.type == kCoreVertex && polyline_owned) check_kind_bits(c, owner, changed);
  if ((e.type == kCoreVertex || e.type == kCoreSequenceEnd) && polyline_owned) {
    const bool own_properties = (owner.polyline_flags & kPolyfaceMesh) && e.type == kCoreVertex &&
                                (e.vertex_flags & kFaceVertex);
    if (!own_properties) {
      compare(c, kLayerLabelId, e.layer, owner.layer, changed);
      compare(c, kLinetypeLabelId, e.linetype, owner.linetype, changed);
      compare(c, kColourLabelId, e.colour, owner.colour, changed);
      compare(c, kThicknessLabelId, e.thickness, owner.thickness, changed);
    }
  }
  // The vertices of a 2D polyline lie at its elevation.
  if (e.type == kCoreVertex && polyline_owned && owner.has_elevation &&
      !(std::fabs(e.elevation - owner.elevation) < kTolerance)) {
    ++c.found;
    char line[200];
    std::snprintf(line, sizeof line, text(kElevationId), e.elevation, owner.elevation);
    audit_entity_line(c, line);
    if (c.fix) {
      e.elevation = owner.elevation;
      ++c.fixed;
      *changed = true;
      std::snprintf(line, sizeof line, text(kElevationSetId), owner.elevation);
      audit_entity_line(c, line);
    }
  }
  // The header is done with after its sequence end.
  if (e.type == kCoreSequenceEnd) {
    owner.header = ObjectId();
    owner.type = 0;
  }
  return c.found != found_before ? 1 : 0;
}

}  // namespace tracery
