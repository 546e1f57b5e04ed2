// Ordinate dimensions: the X or Y coordinate of a feature in the current coordinate system, with
// a leader from the feature to a leader end; the kind follows the leader's direction unless a
// keyword chooses it.
#include <algorithm>
#include <cmath>
#include <string>

#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_work.h"
#include "commands/dimension/dim_commands.h"
#include "commands/dimension/dim_steps.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "drawing/header_globals.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

constexpr int kGroup = 117;
constexpr int kFeatureId = 1, kLeaderId = 2, kKeywordsId = 3, kLeaderOnlyId = 4, kSameId = 5;
constexpr int kKeywordY = 1, kKeywordX = 2, kKeywordText = 3;
constexpr int kOrdinateTextKind = 6;

}  // namespace

int make_ordinate_dimension(const Point3& feature, const Point3* given_end, int x_kind) {
  DimensionDraft draft;
  draft.type_word = 6;
  Point3 user_feature{};
  normal_to_user_point(feature, user_feature);
  Point3 end{};
  if (x_kind > 1) x_kind = 1;  // -1: by the leader's direction
  if (given_end) {
    end = *given_end;
  } else {
    for (;;) {
      g_last_point = feature;
      show_prompt(lookup_message(kGroup, x_kind < 0 ? kLeaderId : kLeaderOnlyId));
      InputRequest r{};
      r.flags = kInput3dPoint | kInputBasePointShown | kInputArbitraryText;
      if (x_kind < 0) {
        r.flags |= kInputKeywords;
        r.keywords = lookup_message(kGroup, kKeywordsId);
      }
      const int rc = get_point_from_base(&r, &end);
      if (rc == kInputValue) break;
      if (rc == kInputText) {
        set_dimension_variable_by_name(1);
        continue;
      }
      if (rc == kKeywordY || rc == kKeywordX) {
        x_kind = rc == kKeywordX;
        continue;
      }
      if (rc == kKeywordText) {
        const double value = std::fabs(user_feature.y);
        if (!ask_draft_text(&draft, kOrdinateTextKind, value, 1)) return 0;
        continue;
      }
      return 0;
    }
  }
  Point3 user_end{};
  normal_to_user_point(end, user_end);
  if (points_coincide_2d(user_end, user_feature)) {
    print_message("%s", lookup_message(kGroup, kSameId));
    return -1;
  }
  if (x_kind < 0) x_kind = std::fabs(user_end.x - user_feature.x) < std::fabs(user_end.y - user_feature.y);
  const double measured = std::fabs(x_kind ? user_feature.x : user_feature.y);
  if (x_kind) draft.type_word = static_cast<int16_t>(draft.type_word | kDimensionMeasuresXFlag);
  normal_to_world_point(feature, draft.points[0]);
  normal_to_world_point(end, draft.points[1]);
  Point3 origin{};
  user_to_normal_point(Point3{0.0, 0.0, 0.0}, origin);
  normal_to_world_point(origin, draft.points[3]);
  draft.direction = -coordinate_system_x_angle();
  draft.text_point = draft.points[1];
  if (!ask_draft_text(&draft, kOrdinateTextKind, measured, 0)) return 0;
  return finish_dimension(draft);
}

int make_chained_ordinate_dimension(const Point3& feature) {
  const DimensionChainBase& base = g_dimension_chain;
  const int x_kind = (base.type_word & kDimensionMeasuresXFlag) != 0;
  Point3 f{}, f0{}, e0{}, normal{};
  normal_to_user_point(feature, f);
  world_to_normal_point(base.points[0], normal);
  normal_to_user_point(normal, f0);
  world_to_normal_point(base.points[1], normal);
  normal_to_user_point(normal, e0);
  if (points_coincide_2d(f, f0)) {
    print_message("%s", lookup_message(kGroup, kSameId));
    return -1;
  }
  // Across is the measured coordinate (X for the X kind), the leader runs along the other one:
  // the new leader ends where the previous one did along the leader, its text the spacing
  // further on across, on the side the previous leader turned to (or towards the new feature
  // when it ran straight).
  auto across = [x_kind](Point3& p) -> double& { return x_kind ? p.x : p.y; };
  Point3 end = e0;
  if (!points_coincide_2d(f, e0)) {
    const double spacing = dimension_setting_real("BASELINE_SPACING") * dimension_scale_factor();
    double side = across(e0) - across(f0);
    if (side == 0.0) side = across(f) - across(f0);
    across(end) += side < 0.0 ? -spacing : spacing;
  }
  // A feature beyond the previous one and the new text runs its leader straight.
  const double at = across(f);
  if (at >= std::max(across(end), across(f0)) || at <= std::min(across(end), across(f0))) across(end) = at;
  Point3 end_normal{};
  user_to_normal_point(end, end_normal);
  return make_ordinate_dimension(feature, &end_normal, x_kind);
}

void ordinate_dimension_command() {
  record_dimension_undo();
  g_dimension_chain.previous_type = 6;
  Point3 feature{};
  if (get_dimension_point(lookup_message(kGroup, kFeatureId), &feature, kInput3dPoint) != kInputValue) {
    g_input_pending = 1;
    return;
  }
  make_ordinate_dimension(feature, nullptr);
}

}  // namespace tracery
