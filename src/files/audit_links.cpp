#include "files/audit_links.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>

#include "foundation/entity_record.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

constexpr int kEntityGroup = 36;
constexpr int kLayerLabelId = 70, kLinetypeLabelId = 71, kColourLabelId = 72, kThicknessLabelId = 73,
              kNotOwnersId = 74, kKindBitsLabelId = 75, kKindBitsMissingId = 77, kKindBitsForbiddenId = 81;
constexpr double kTolerance = 1e-10;
constexpr uint16_t k3dPolyline = 0x08, kPolygonMesh = 0x10, kPolyfaceMesh = 0x40;
constexpr uint16_t k3dVertex = 0x20, kMeshVertex = 0x40, kFaceVertex = 0x80, kKindBits = 0xE0, kLowBits = 0x1F;

const char* text(int id) { return lookup_message(kEntityGroup, id); }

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
  const std::string found = std::to_string(value), wanted = std::to_string(owner_value);
  const std::string explanation = std::string(text(kNotOwnersId)) + " " + label;
  audit_report_columns(c, label.c_str(), found.c_str(), explanation.c_str(), wanted.c_str());
  if (!c.fix) return;
  value = owner_value;
  ++c.fixed;
  *changed = true;
}

}  // namespace

void update_sequence_owner(SequenceOwnerState& owner, ObjectId id) {
  const EntityRecord& e = g_current_entity;
  switch (e.type) {
    case kCoreBlockBegin:
      owner = SequenceOwnerState{};
      owner.header = id;
      owner.type = kCoreBlockBegin;
      break;
    case kCoreBlockReference:
      owner = SequenceOwnerState{};
      owner.header = id;
      owner.type = kCoreBlockReference;
      owner.layer = e.layer;
      break;
    case kCorePolyline:
      owner.header = id;
      owner.type = kCorePolyline;
      owner.polyline_flags = e.polyline_flags;
      owner.layer = e.layer;
      owner.linetype = e.linetype;
      owner.colour = e.colour;
      owner.thickness = e.thickness;
      break;
    case kCoreVertex:
    case kCoreAttribute:
    case kCoreSequenceEnd:
      break;
    default: owner = SequenceOwnerState{};
  }
}

int check_entity_links(AuditContext& c, const SequenceOwnerState& owner, bool* changed) {
  EntityRecord& e = g_current_entity;
  if ((e.type != kCoreVertex && e.type != kCoreSequenceEnd) || owner.type != kCorePolyline) return 0;
  const int found_before = c.found;
  if (e.type == kCoreVertex) {
    const uint16_t flags = e.vertex_flags;
    if (owner.polyline_flags & (k3dPolyline | kPolygonMesh | kPolyfaceMesh)) {
      if (!(flags & kKindBits)) {
        const uint16_t repaired = static_cast<uint16_t>(flags | ((owner.polyline_flags & k3dPolyline) ? k3dVertex
                                                                                                   : kMeshVertex));
        ++c.found;
        const std::string was = std::to_string(flags), now = std::to_string(repaired);
        audit_report_columns(c, text(kKindBitsLabelId), was.c_str(), text(kKindBitsMissingId), now.c_str());
        if (c.fix) {
          e.vertex_flags = repaired;
          ++c.fixed;
          *changed = true;
        }
      }
    } else if (flags & kKindBits) {
      const uint16_t repaired = static_cast<uint16_t>(flags & kLowBits);
      ++c.found;
      const std::string was = std::to_string(flags), now = std::to_string(repaired);
      audit_report_columns(c, text(kKindBitsLabelId), was.c_str(), text(kKindBitsForbiddenId), now.c_str());
      if (c.fix) {
        e.vertex_flags = repaired;
        ++c.fixed;
        *changed = true;
      }
    }
  }
  const bool own_properties = (owner.polyline_flags & kPolyfaceMesh) && e.type == kCoreVertex &&
                              (e.vertex_flags & kFaceVertex);
  if (!own_properties) {
    compare(c, kLayerLabelId, e.layer, owner.layer, changed);
    compare(c, kLinetypeLabelId, e.linetype, owner.linetype, changed);
    compare(c, kColourLabelId, e.colour, owner.colour, changed);
    compare(c, kThicknessLabelId, e.thickness, owner.thickness, changed);
  }
  return c.found != found_before ? 1 : 0;
}

}  // namespace tracery
