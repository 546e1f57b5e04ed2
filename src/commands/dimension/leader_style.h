#pragma once
// The dimension-style services the annotations of the object model (leaders and framed texts)
// ask of the command core: the looks their style gives them (with the overrides of their
// extended data), the current style's record, and their style and overrides set from the
// current dimension settings; and the roads the dimension style and editing commands take for
// them.
#include "annotation/dimension_styles.h"
#include "platform/object_id.h"

namespace tracery {

class DbObjectFacade;

// The annotations of the object model that take their looks from a dimension style.
inline constexpr int kStyledNone = 0, kStyledLeader = 1, kStyledFramedText = 2;
// Which of them the object is (kStyledNone for any other or one that cannot be opened).
int styled_annotation_kind(ObjectId id);

// The annotation of the object id (a leader or a framed text) takes the current style and the
// overrides of the current settings against it, and the looks they give: 0, the status of the
// failing open, or 3 when there is no current style or the object is neither.
int set_annotation_style_from_current(ObjectId annotation);
// The annotation's style loaded with its overrides, the edit list applied, and its overrides
// written anew (none with apply_all 0); then its looks evaluated. 0, or the failing status.
int update_annotation_style(ObjectId annotation, const DimensionOverrideList& edits, int apply_all);
// The annotation's style with its overrides made the current values, the parent of its style
// the current style: 1 when it has a style.
int restore_style_from_annotation(ObjectId annotation);
// Its looks evaluated again from its style and own overrides (after its style changed).
void reevaluate_annotation(ObjectId annotation);

void install_leader_style_hooks();

}  // namespace tracery
