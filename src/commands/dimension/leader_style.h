#pragma once
// The dimension-style services leaders of the object model ask of the command core: the looks
// their style gives them (with the overrides of their extended data), the current style's
// record, and their style and overrides set from the current dimension settings.
#include "annotation/dimension_styles.h"
#include "platform/object_id.h"

namespace tracery {

class DbObjectFacade;

// The leader of the object id takes the current style and the overrides of the current settings
// against it, and the looks they give: 0, or the status of the failing open.
int set_leader_style_from_current(ObjectId leader);
// The leader's style loaded with its overrides, the edit list applied, and its overrides written
// anew (none with apply_all 0); then its looks evaluated. 0, or the failing status.
int update_leader(ObjectId leader, const DimensionOverrideList& edits, int apply_all);
// The leader's style with its overrides made the current values, the parent of its style the
// current style: 1 when it has a style.
int restore_style_from_leader(ObjectId leader);
// Its looks evaluated again (after its style changed).
void reevaluate_leader(ObjectId leader);
// 1 when the object is a leader of the object model.
int object_is_leader(ObjectId id);

void install_leader_style_hooks();

}  // namespace tracery
