#pragma once
// The audit of a viewport entity's view data (the program's application group of its extended
// data): each item of the group against the template of what it must be, the values tested and
// set to their defaults, the frozen-layer list cleared of items that name no live layer, and a
// group whose structure is broken rebuilt from the given view.
#include <vector>

#include "foundation/view_data.h"

namespace tracery {

// The items the template describes: the tag, the opening control, the version, the fields, the
// frozen-layer list's opening and closing controls and the group's closing control.
inline constexpr int kViewDataTemplateSize = 3 + kViewFieldCount + 3;

// What a frozen-layer name names: 1 a live layer, 0 no layer, -1 an erased layer.
using ViewDataLayerState = int (*)(const char* name);
// Receives each problem and repair line.
using ViewDataReportLine = void (*)(void* context, const char* line);

struct ViewDataAudit {
  int found = 0;
  int fixed = 0;
  bool broken = false;                // the structure is broken: the group was (or must be) rebuilt
  bool changed = false;               // in fix mode: items differs from the items audited
  std::vector<ViewDataItem> items;    // in fix mode: the repaired items
};

// Audits the items of the program's application group (its application item not among them).
// In fix mode a bad value takes its default, a bad frozen-layer item is dropped and a broken
// group is replaced by a whole group of rebuild_from (no frozen layers), the other items kept.
ViewDataAudit audit_view_data(const std::vector<ViewDataItem>& items, bool fix,
                              const ViewFields& rebuild_from, ViewDataLayerState layer_state,
                              ViewDataReportLine report, void* context);

}  // namespace tracery

namespace tracery {
struct AuditContext;
// Audits the view data of the current entity (a viewport entity of the drawing) and, in fix
// mode, puts the repaired list into the record, so that its write-back stores it. The lines go
// through the report; the counts join the context's. true when a problem was found.
bool audit_current_view_data(AuditContext& c, bool overall, bool* changed, ViewDataReportLine report);
}  // namespace tracery
