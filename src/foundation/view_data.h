#pragma once
// The view-data group: the settings of the model view that a sheet viewport entity shows (its
// 3D view, zoom, snap, grid, fast-zoom and axis-indicator settings) and the layers frozen in it,
// kept in the entity's extended data under the program's own application. The same 25 values
// travel between a live ViewportRecord, the viewport entity's own copy while it is not on the
// screen, and the extended data; the descriptor table below is the one map of them.
//
// In the program's application group the view data reads, item by item:
//   1000 tag, 1002 open, 1070 version (16), the 25 field items in table order,
//   1002 open, one 1003 item per frozen layer, 1002 close, 1002 close.
// The group is input read from a file: every reader checks it and answers a damaged group as
// such (the caller repairs it); nothing here ends the program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/viewport_record.h"

namespace tracery {

// The text item that opens the view data inside the program's application group.
extern const char* const kViewDataTag;
inline constexpr int16_t kViewDataVersion = 16;
inline constexpr int kViewFieldCount = 25;

// Item kinds (the group code less 1000).
inline constexpr uint8_t kViewItemPoint = 10;
inline constexpr uint8_t kViewItemReal = 40;
inline constexpr uint8_t kViewItemInt16 = 70;

// One entry of the descriptor table: the item kind and the ViewportRecord field it maps.
struct ViewFieldDescriptor {
  uint8_t kind;
  std::size_t offset;  // place of the field in ViewportRecord
};
// Entries 1..25 of the view data, in table order (index 0 here is entry 1).
extern const ViewFieldDescriptor kViewFieldDescriptors[kViewFieldCount];

// Entry numbers (0-based positions in kViewFieldDescriptors) that callers address by name.
enum ViewField : int {
  kViewFieldTarget = 0,
  kViewFieldDirection,
  kViewFieldTwist,
  kViewFieldHeight,
  kViewFieldCentreX,
  kViewFieldCentreY,
  kViewFieldLensLength,
  kViewFieldFrontClip,
  kViewFieldBackClip,
  kViewFieldMode,
  kViewFieldResolution,
  kViewFieldFastZoom,
  kViewFieldAxisIndicator,
  kViewFieldSnapOn,
  kViewFieldGridOn,
  kViewFieldSnapStyle,
  kViewFieldIsometricPlane,
  kViewFieldSnapAngle,
  kViewFieldSnapBaseX,
  kViewFieldSnapBaseY,
  kViewFieldSnapSpacingX,
  kViewFieldSnapSpacingY,
  kViewFieldGridSpacingX,
  kViewFieldGridSpacingY,
  kViewFieldPlotFlag,
};

// One field's value: three doubles for a point, the first for a real, the integer for kind 70.
struct ViewFieldValue {
  double reals[3] = {0.0, 0.0, 0.0};
  int16_t integer = 0;
};
// The 25 values, in table order.
struct ViewFields {
  ViewFieldValue values[kViewFieldCount];
};

// The 25 values of a view, and a view given them (only those fields change).
void view_fields_of(const ViewportRecord& view, ViewFields* out);
void apply_view_fields(const ViewFields& fields, ViewportRecord* view);
// The default values of a new view (the ViewportRecord defaults).
ViewFields default_view_fields();

// One extended-data item in a neutral form: the group code, the point or real values, the
// integer (control 0 open / 1 close, or the 16-bit value) and the text (1000 text, 1003 layer
// name).
struct ViewDataItem {
  int16_t code = 0;
  double values[3] = {0.0, 0.0, 0.0};
  int32_t integer = 0;
  std::string text;
};

// The view data read from an application's items: the fields and the frozen layers' names.
struct ViewDataGroup {
  ViewFields fields;
  std::vector<std::string> frozen_layers;
};

// Results of reading a group.
enum ViewDataRead : int {
  kViewDataWhole = 1,        // fields and frozen layers read
  kViewDataLayersDamaged = 0,  // all 25 fields read, the frozen-layer block malformed
  kViewDataMissing = -1,     // no tag in the items
  kViewDataDamaged = -2,     // a tag, but the head or the fields malformed
};

// Reads the view data from the items of the program's application group (the application item
// itself not among them). The fields are read (and kept in out) as far as they are well formed;
// the frozen layers only from a whole block.
int read_view_data_group(const std::vector<ViewDataItem>& items, ViewDataGroup* out);
// Replaces the view data in the items with a whole group of the given values, or appends one
// when there is none; the other items stay as they were, in their order. A damaged group is
// replaced from its tag up to where its structure ends (at most to the end of the items).
void write_view_data_group(std::vector<ViewDataItem>* items, const ViewDataGroup& group);

// The frozen-layer edits on a group: 1 when the list changed, 0 when not. Freezing appends a
// layer that is not yet there (the block keeps the order of freezing); names compare without
// regard to case.
int freeze_layer_in_group(ViewDataGroup* group, const char* layer);
int thaw_layer_in_group(ViewDataGroup* group, const char* layer);
int thaw_all_layers_in_group(ViewDataGroup* group);
// 1 when the layer is frozen in the group.
int layer_frozen_in_group(const ViewDataGroup& group, const char* layer);

}  // namespace tracery
