#pragma once
// A drawing of plain entity records searched by the object snap: a plan view of 100 x 100 units
// over 100 x 100 pixels (one unit a pixel), the entities handed to the search by a walk over the
// records, and the printed output captured.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "display/view_frames.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/viewport_record.h"
#include "selection/object_snap.h"
#include "selection/snap_points.h"
#include "support/tracery_test.h"

namespace tracery::testing {

class SnapTest : public TraceryTest {
 protected:
  static inline SnapTest* self_ = nullptr;
  std::vector<EntityRecord> entities_;
  std::string printed_;
  ViewportRecord view_{};
  int visits_ = 0;

  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    self_ = this;
    view_.view_left = -50.0;
    view_.view_right = 50.0;
    view_.view_lower = -50.0;
    view_.view_upper = 50.0;
    view_.view_height = 100.0;
    view_.pixel_box[0] = view_.pixel_box[1] = 0;
    view_.pixel_box[2] = view_.pixel_box[3] = 99;
    g_current_viewport = &view_;
    g_viewport_list = &view_;
    g_snap_aperture_size = 3;
    set_output_sink([](const char* text) { self_->printed_ += text; });
    set_snap_entity_walk(walk);
  }
  void TearDown() override {
    set_output_sink(nullptr);
    g_current_viewport = nullptr;
    g_viewport_list = nullptr;
    self_ = nullptr;
    TraceryTest::TearDown();
  }

  // The id of the i-th entity (never dereferenced).
  static ObjectId idOf(size_t i) { return ObjectId(reinterpret_cast<IdEntry*>(0x1000 + 0x10 * (i + 1))); }

  static void walk(const double box[4], SnapEntityVisit visit) {
    for (size_t i = 0; i < self_->entities_.size(); ++i) {
      g_current_entity = self_->entities_[i];
      if (!current_entity_shows_in_box(box)) continue;
      ++self_->visits_;
      if (visit(idOf(i))) break;
    }
    g_current_entity = EntityRecord{};
  }

  EntityRecord& line(Point3 a, Point3 b, double thickness = 0.0) {
    EntityRecord e;
    e.type = kCoreLine;
    e.point1 = a;
    e.point2 = b;
    e.thickness = thickness;
    entities_.push_back(e);
    return entities_.back();
  }
  EntityRecord& circle(Point3 centre, double radius) {
    EntityRecord e;
    e.type = kCoreCircle;
    e.centre = {centre.x, centre.y, 0.0};
    e.elevation = centre.z;
    e.radius = radius;
    entities_.push_back(e);
    return entities_.back();
  }
  EntityRecord& arc(Point3 centre, double radius, double start_degrees, double end_degrees) {
    EntityRecord& e = circle(centre, radius);
    e.type = kCoreArc;
    e.start_angle = start_degrees * M_PI / 180.0;
    e.end_angle = end_degrees * M_PI / 180.0;
    return e;
  }

  // One search at the pick: 1 found with the point in *out.
  int snapAt(uint32_t mode, Point3 pick, Point3* out, Point3 last = {0.0, 0.0, 0.0}) {
    *out = pick;
    return snap_candidates(mode, out, last, nullptr, 0);
  }
};

}  // namespace tracery::testing
