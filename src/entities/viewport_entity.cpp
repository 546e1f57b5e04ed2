/*
 * Keeps a viewport's rectangle and a weak reference to its table entry, and gives access to the
 * view settings, which live in the program's extended data. Settings calls go through
 * resolveSettings, which finds the live view record of a shown viewport or else fills a cache from
 * the extended data. The field setters change that cache and refuse a live viewport; close()
 * writes the cache back and carries an erase or unerase over to the entry. The body and
 * core-record methods move the rectangle and the entry, and the facade at the end forwards to the
 * implementation when one is bound.
 */
#include "entities/viewport_entity.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "drawing/header_globals.h"
#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "model/database/new_database_contents.h"
#include "model/objects/current_database.h"
#include "model/objects/extended_data.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"
#include "model/values/core_record_services.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/interface_strings.h"
#include "store/typed_values.h"

// A macro rather than a function so that __FILE__ and __LINE__ name the place that reports. It
// does not test the status itself; the callers decide when there is something to report.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// Written by writeTaggedBody under the marker group, between the common entity groups and the
// viewport's own.
const char* const kViewportSubclassMarker = "Viewport";

// The three hooks used here, live_fields, status_of_entry and taken_off, are optional: the code
// tests them for null before a call, and the first two have a fallback.
ViewportEntityHooks g_viewport_entity_hooks;

namespace {

// Group codes of the tagged form, in the order writeTaggedBody files them.
constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupCentre = 10;
constexpr int16_t kGroupWidth = 40;
constexpr int16_t kGroupHeight = 41;
// Filed under a condition, unlike the index that follows it: see writeTaggedBody.
constexpr int16_t kGroupStatus = 68;
constexpr int16_t kGroupIndex = 69;

// View-mode bits and axis-indicator bits of the settings.
constexpr int16_t kModePerspective = 1;
// The mode bits share one integer and combine freely: a mode of 6 has front and back clipping on
// and perspective off.
constexpr int16_t kModeFrontClip = 2;
constexpr int16_t kModeBackClip = 4;
constexpr int16_t kModeBit8 = 8;
// The sense is inverted: the bit set means the front clip is not at the eye, so a mode of 0
// answers isFrontClipAtEye with 1.
constexpr int16_t kModeFrontClipAwayFromEye = 16;
constexpr int16_t kIndicatorOn = 1;
constexpr int16_t kIndicatorBit2 = 2;

// The place of the live record of the number in the view list (1 for the head), or -1.
int16_t default_status_of_entry(int index) {
  // Zero stands for a viewport without an entry, which differs from the -1 of an entry that has no
  // live record.
  if (index <= 0) return 0;
  // The place is counted from 1 and is not the view number: in a list numbered 1, 3, 2 the index 3
  // gives place 2, and the index 7 gives -1.
  int16_t place = 1;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport, ++place)
    if (v->view_number == index) return place;
  return -1;
}

// ---- Extended data in the neutral item form ----------------------------------------------

DatabaseFacade* items_database(const ViewportImpl* impl) {
  // An object without an id entry is not asked for its database; the current one is used for it,
  // as it is when database() answers null.
  DatabaseFacade* db = impl->idEntry() ? impl->database() : nullptr;
  return db ? db : current_database();
}

// The program's application items of the list (without its 1001 item).
std::vector<ViewDataItem> program_items(const ViewportImpl* impl) {
  // No list, or no items_for operation installed, gives an empty vector, so a caller sees both as
  // a viewport without items.
  std::vector<ViewDataItem> out;
  const RuntimeObject* list = impl->extendedData();
  if (!list || !g_extended_data_operations.items_for) return out;
  // The chain belongs to this function and is freed below. Its texts are copied into the items'
  // strings first, so the items outlive it.
  TypedValue* chain = g_extended_data_operations.items_for(list, items_database(impl), kProgramAppName);
  for (const TypedValue* node = chain; node; node = node->next) {
    // program_chain puts its own 1001 item in front, so keeping this one would double it when the
    // items are written back.
    if (node->code == 1001) continue;
    ViewDataItem item;
    item.code = node->code;
    switch (node->code) {
      case 1000:
      // A null text is taken as an empty one, since a std::string cannot be assigned from a null
      // pointer.
      case 1003: item.text = node->value.text ? node->value.text : ""; break;
      case 1002:
        // The control text is reduced to its index: the text at index 1 gives 1, and another or a
        // null text gives 0. program_chain turns the index back into the text.
        item.integer = node->value.text && std::strcmp(node->value.text, kExtendedDataControlTexts[1]) == 0 ? 1 : 0;
        break;
      case 1010: std::memcpy(item.values, node->value.point, sizeof item.values); break;
      case 1040: item.values[0] = node->value.real; break;
      case 1070: item.integer = node->value.int16; break;
      default: break;  // other kinds are carried by their code alone; the group has none
    }
    out.push_back(item);
  }
  app_list_free(chain);
  return out;
}

// A chain of the program's application: its 1001 item, then the items. Null when memory runs out.
TypedValue* program_chain(const std::vector<ViewDataItem>& items) {
  TypedValue* head = app_list_node_new(1001);
  // The name is copied only once the node exists, because the first test ends the condition when
  // the node is null.
  if (!head || duplicate_interface_string(kProgramAppName, &head->value.text) != StatusOk) {
    app_list_free(head);
    return nullptr;
  }
  TypedValue* last = head;
  for (const ViewDataItem& item : items) {
    TypedValue* node = app_list_node_new(item.code);
    if (!node) {
      app_list_free(head);
      return nullptr;
    }
    // The node is linked before its value is filled, so freeing the chain from the head on a later
    // failure takes this node with it.
    last->next = node;
    last = node;
    Status s = StatusOk;
    switch (item.code) {
      case 1000:
      case 1003: s = duplicate_interface_string(item.text.c_str(), &node->value.text); break;
      // A nonzero integer selects the text at index 1 and zero the text at index 0, the reverse of
      // the reading in program_items.
      case 1002: s = duplicate_interface_string(kExtendedDataControlTexts[item.integer ? 1 : 0], &node->value.text); break;
      case 1010: std::memcpy(node->value.point, item.values, sizeof item.values); break;
      case 1040: node->value.real = item.values[0]; break;
      // The item's integer is narrowed to 16 bits here, the width in which program_items reads it.
      case 1070: node->value.int16 = static_cast<int16_t>(item.integer); break;
      default: break;
    }
    // One failed copy gives up the whole chain, so a caller gets a complete list or null and
    // cannot store a cut one.
    if (s != StatusOk) {
      app_list_free(head);
      return nullptr;
    }
  }
  return head;
}

// The values of the current view, or of a new view when the display has none.
ViewFields current_view_fields() {
  // These values seed a view group that is missing: setSubclassDefaults writes them, and
  // resolveSettings falls back on them.
  ViewFields fields;
  if (g_current_viewport) view_fields_of(*g_current_viewport, &fields);
  else fields = default_view_fields();
  return fields;
}

// Gives the masked bit itself and not 1: with a mode of 6 and the mask 4 the answer is 4. Callers
// must test for nonzero and not compare with 1.
int field_bit(const ViewFieldValue& v, int16_t mask) { return v.integer & mask; }

}  // namespace

// ---- The entry ------------------------------------------------------------------------------

int16_t ViewportImpl::entryIndex() const {
  // A null entry and a lookup that gives zero or less both come back as 0, so callers need no
  // separate test for a failed lookup.
  if (entry_.isNull()) return 0;
  const int16_t index = core_table_index_of_id(entry_, kCoreTableViewportEntry);
  return index > 0 ? index : 0;
}

void ViewportImpl::setEntryIndex(int16_t index) {
  // An index of zero or less, or a missing database, leaves the id null, and storing that null id
  // clears the entry.
  DatabaseFacade* db = database();
  TR_ASSERT(db);
  ObjectId id;
  if (index > 0 && db) id = core_id_of_table_index(index, kCoreTableViewportEntry, db);
  setEntryId(id);
}

// ---- Settings -------------------------------------------------------------------------------

ViewportRecord* ViewportImpl::resolveSettings() {
  // The answer has two forms: a live record, or null with cached_ filled. Callers rely on this and
  // use cached_ without a test after a null answer.
  DatabaseFacade* db = idEntry() ? database() : nullptr;
  // A live record counts only when the tiled mode is 0 and the viewport is in the current
  // database. The test that there is a current database also keeps two null pointers from
  // matching.
  if (g_current_database && g_tiled_mode == 0 && db == g_current_database) {
    const int16_t index = entryIndex();
    // A viewport without an entry has index 0 and is not looked for. An index that no record in
    // the list carries falls through to the cache as well.
    if (index > 0)
      for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport)
        if (v->view_number == index) return v;
  }
  // Once filled, the cache serves until close() or loadFromCoreRecord drops it, so repeated calls
  // do not parse the extended data again.
  if (cached_) return nullptr;
  cached_ = std::make_unique<ViewportSettings>();
  // Files a group of current-view values when there is none, so the read below normally finds one.
  // Its status is not used: if the group is still missing, the same values are taken directly.
  setSubclassDefaults(db);
  ViewDataGroup group;
  const int read = readViewDataGroup(&group);
  // A group that cannot be read is answered with the values read so far over the defaults.
  if (read == kViewDataMissing) group.fields = current_view_fields();
  // Only the fields are cached, not the frozen layers. That is why close() reads the group again
  // before it writes the fields back.
  cached_->fields = group.fields;
  return nullptr;
}

// Null means that no live record shows the viewport; the call has then filled the cache as a side
// effect.
ViewportRecord* ViewportImpl::viewportRecord() { return resolveSettings(); }

int ViewportImpl::viewportNumber() {
  checkOpen();
  ViewportRecord* live = resolveSettings();
  // This is the number of the live record. A viewport that has an entry but is not shown gives -1
  // here, while entryIndex still gives its index.
  return live ? live->view_number : -1;
}

// The index is not checked and must be one of the kViewField constants. The caller must also know
// whether that field uses the reals or the integer.
ViewFieldValue ViewportImpl::field(int index) {
  checkOpen();
  // For a live viewport the fields are collected anew on each call, so the answer follows the
  // display and not the copy in the extended data.
  if (ViewportRecord* live = resolveSettings()) {
    ViewFields fields;
    liveFields(*live, &fields);
    return fields.values[index];
  }
  return cached_->fields.values[index];
}

Status ViewportImpl::setField(int index, const ViewFieldValue& value) {
  // The modification is begun before the live test, so a setter that is then refused has passed
  // through beginModify too.
  beginModify(1, 1, kUndoKindImage);
  // While a live record exists, field() reads from it and not from the cache, so a value stored in
  // the cache would not be seen. The change is refused instead.
  if (resolveSettings()) return StatusViewportActive;
  // The change reaches the cache alone; close() carries it into the extended data.
  cached_->fields.values[index] = value;
  return StatusOk;
}

Status ViewportImpl::setBits(int index, int16_t mask, int on) {
  beginModify(1, 1, kUndoKindImage);
  if (resolveSettings()) return StatusViewportActive;
  int16_t& bits = cached_->fields.values[index].integer;
  // Only the masked bits change. From a mode of 5, switching the mask 4 off gives 1 and switching
  // the mask 2 on gives 7. The cast undoes the promotion to int.
  bits = static_cast<int16_t>(on ? (bits | mask) : (bits & ~mask));
  return StatusOk;
}

// The result code matters to callers: kViewDataMissing asks for defaults, while for other results
// the values in the group are used.
int ViewportImpl::readViewDataGroup(ViewDataGroup* out) const {
  return read_view_data_group(program_items(this), out);
}

Status ViewportImpl::writeViewDataGroup(const ViewDataGroup& group) {
  // The present items are the starting point, so the group is written into the existing list
  // rather than into an empty one.
  std::vector<ViewDataItem> items = program_items(this);
  write_view_data_group(&items, group);
  TypedValue* chain = program_chain(items);
  // Without a chain the stored list is left as it was, because nothing has been set yet.
  if (!chain) return StatusOutOfMemory;
  const Status status = setExtendedDataItems(chain);
  // The chain still belongs to this method after the call, whether or not the items were taken.
  app_list_free(chain);
  return status;
}

// ---- The rectangle --------------------------------------------------------------------------

double ViewportImpl::height() const {
  // The rectangle is read from the entity's own members whether or not a live record shows the
  // viewport; only the view settings have two sources.
  checkOpen();
  return height_;
}
double ViewportImpl::width() const {
  checkOpen();
  return width_;
}
Point3d* ViewportImpl::center(Point3d* out) const {
  checkOpen();
  *out = centre_;
  return out;
}

Status ViewportImpl::setHeight(double value) {
  beginModify(1, 1, kUndoKindImage);
  // Besides the live test, this fills the cache when there is no live record, so close() files the
  // view group even if only the rectangle changed. The width and centre setters do the same.
  if (resolveSettings()) return StatusViewportActive;
  height_ = value;
  return StatusOk;
}
Status ViewportImpl::setWidth(double value) {
  beginModify(1, 1, kUndoKindImage);
  if (resolveSettings()) return StatusViewportActive;
  width_ = value;
  return StatusOk;
}
Status ViewportImpl::setCenter(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  if (resolveSettings()) return StatusViewportActive;
  centre_ = point;
  return StatusOk;
}

// Stores the three values together without the live test, so it also works on a viewport for which
// setCenter, setWidth and setHeight give StatusViewportActive.
Status ViewportImpl::storeRectangle(const Point3d& centre, double width, double height) {
  beginModify(1, 1, kUndoKindImage);
  centre_ = centre;
  width_ = width;
  height_ = height;
  return StatusOk;
}

// ---- The view settings ----------------------------------------------------------------------

namespace {
// A field value has a part for reals and a part for an integer. This and real_value fill the
// reals, int_value the integer, and the getter of a field must read the same part.
ViewFieldValue point_value(double x, double y, double z) {
  ViewFieldValue v;
  v.reals[0] = x;
  v.reals[1] = y;
  v.reals[2] = z;
  return v;
}
// A single real sits in reals[0], with the other two zero, which is where the scalar getters look.
ViewFieldValue real_value(double r) { return point_value(r, 0.0, 0.0); }
ViewFieldValue int_value(int16_t i) {
  ViewFieldValue v;
  v.integer = i;
  return v;
}
}  // namespace

Point3d* ViewportImpl::viewTarget(Point3d* out) {
  // One call fetches the whole point, so its three coordinates come from the same reading of the
  // settings.
  const ViewFieldValue v = field(kViewFieldTarget);
  *out = Point3d(v.reals[0], v.reals[1], v.reals[2]);
  return out;
}
Status ViewportImpl::setViewTarget(const Point3d& p) { return setField(kViewFieldTarget, point_value(p.x, p.y, p.z)); }
Vector3d* ViewportImpl::viewDirection(Vector3d* out) {
  const ViewFieldValue v = field(kViewFieldDirection);
  *out = Vector3d(v.reals[0], v.reals[1], v.reals[2]);
  return out;
}
Status ViewportImpl::setViewDirection(const Vector3d& d) {
  return setField(kViewFieldDirection, point_value(d.x, d.y, d.z));
}
double ViewportImpl::viewHeight() { return field(kViewFieldHeight).reals[0]; }
Point2d* ViewportImpl::viewCenter(Point2d* out) {
  // The centre is kept as two scalar fields, so it takes two field() calls, unlike the target and
  // the direction, which are one field of three reals.
  out->set(field(kViewFieldCentreX).reals[0], field(kViewFieldCentreY).reals[0]);
  return out;
}
double ViewportImpl::twistAngle() { return field(kViewFieldTwist).reals[0]; }
Status ViewportImpl::setTwistAngle(double value) { return setField(kViewFieldTwist, real_value(value)); }
double ViewportImpl::lensLength() { return field(kViewFieldLensLength).reals[0]; }
Status ViewportImpl::setLensLength(double value) { return setField(kViewFieldLensLength, real_value(value)); }

// The switches of the mode field answer with their bit, here 2 when on, because field_bit does not
// reduce it to 1.
int ViewportImpl::isFrontClipOn() { return field_bit(field(kViewFieldMode), kModeFrontClip); }
Status ViewportImpl::frontClipOn() { return setBits(kViewFieldMode, kModeFrontClip, 1); }
Status ViewportImpl::frontClipOff() { return setBits(kViewFieldMode, kModeFrontClip, 0); }
int ViewportImpl::isBackClipOn() { return field_bit(field(kViewFieldMode), kModeBackClip); }
Status ViewportImpl::backClipOn() { return setBits(kViewFieldMode, kModeBackClip, 1); }
Status ViewportImpl::backClipOff() { return setBits(kViewFieldMode, kModeBackClip, 0); }
// Turns the inverted bit around and answers a plain 0 or 1. The matching On call therefore clears
// the bit and the Off call sets it.
int ViewportImpl::isFrontClipAtEye() { return field_bit(field(kViewFieldMode), kModeFrontClipAwayFromEye) ? 0 : 1; }
Status ViewportImpl::frontClipAtEyeOn() { return setBits(kViewFieldMode, kModeFrontClipAwayFromEye, 0); }
Status ViewportImpl::frontClipAtEyeOff() { return setBits(kViewFieldMode, kModeFrontClipAwayFromEye, 1); }
double ViewportImpl::frontClipDistance() { return field(kViewFieldFrontClip).reals[0]; }
Status ViewportImpl::setFrontClipDistance(double value) { return setField(kViewFieldFrontClip, real_value(value)); }
double ViewportImpl::backClipDistance() { return field(kViewFieldBackClip).reals[0]; }
Status ViewportImpl::setBackClipDistance(double value) { return setField(kViewFieldBackClip, real_value(value)); }
int ViewportImpl::isPerspectiveOn() { return field_bit(field(kViewFieldMode), kModePerspective); }
Status ViewportImpl::perspectiveOn() { return setBits(kViewFieldMode, kModePerspective, 1); }
Status ViewportImpl::perspectiveOff() { return setBits(kViewFieldMode, kModePerspective, 0); }
int ViewportImpl::isKeptModeFlagOn() { return field_bit(field(kViewFieldMode), kModeBit8); }
Status ViewportImpl::keptModeFlagOn() { return setBits(kViewFieldMode, kModeBit8, 1); }
Status ViewportImpl::keptModeFlagOff() { return setBits(kViewFieldMode, kModeBit8, 0); }

// The two indicator switches are separate bits of one field: 3 has both on, and turning this one
// off leaves 2.
int ViewportImpl::isAxisIndicatorOn() { return field_bit(field(kViewFieldAxisIndicator), kIndicatorOn); }
Status ViewportImpl::axisIndicatorOn() { return setBits(kViewFieldAxisIndicator, kIndicatorOn, 1); }
Status ViewportImpl::axisIndicatorOff() { return setBits(kViewFieldAxisIndicator, kIndicatorOn, 0); }
int ViewportImpl::isAxisIndicatorAtOrigin() { return field_bit(field(kViewFieldAxisIndicator), kIndicatorBit2); }
Status ViewportImpl::axisIndicatorAtOriginOn() { return setBits(kViewFieldAxisIndicator, kIndicatorBit2, 1); }
Status ViewportImpl::axisIndicatorAtOriginOff() { return setBits(kViewFieldAxisIndicator, kIndicatorBit2, 0); }

// This switch has a field to itself, so the integer is answered as stored and the setters replace
// it whole, with no mask. Snap, isometric snap, grid and hidden-line plotting work the same way.
int ViewportImpl::isFastZoomOn() { return field(kViewFieldFastZoom).integer; }
Status ViewportImpl::fastZoomOn() { return setField(kViewFieldFastZoom, int_value(1)); }
Status ViewportImpl::fastZoomOff() { return setField(kViewFieldFastZoom, int_value(0)); }
int16_t ViewportImpl::zoomPercent() { return field(kViewFieldResolution).integer; }
Status ViewportImpl::setZoomPercent(int16_t value) { return setField(kViewFieldResolution, int_value(value)); }

int ViewportImpl::isSnapOn() { return field(kViewFieldSnapOn).integer; }
Status ViewportImpl::snapOn() { return setField(kViewFieldSnapOn, int_value(1)); }
Status ViewportImpl::snapOff() { return setField(kViewFieldSnapOn, int_value(0)); }
int ViewportImpl::isIsometricSnapOn() { return field(kViewFieldSnapStyle).integer; }
Status ViewportImpl::isometricSnapOn() { return setField(kViewFieldSnapStyle, int_value(1)); }
Status ViewportImpl::isometricSnapOff() { return setField(kViewFieldSnapStyle, int_value(0)); }
double ViewportImpl::snapAngle() { return field(kViewFieldSnapAngle).reals[0]; }
Status ViewportImpl::setSnapAngle(double value) { return setField(kViewFieldSnapAngle, real_value(value)); }

Point2d* ViewportImpl::snapBasePoint(Point2d* out) {
  out->set(field(kViewFieldSnapBaseX).reals[0], field(kViewFieldSnapBaseY).reals[0]);
  return out;
}
Status ViewportImpl::setSnapBasePoint(const Point2d& p) {
  // A live viewport is refused at the first coordinate, and the second is then not tried, so a
  // refusal does not leave half a point. The snap and grid spacings follow the same pattern.
  const Status s = setField(kViewFieldSnapBaseX, real_value(p.x));
  return s != StatusOk ? s : setField(kViewFieldSnapBaseY, real_value(p.y));
}
Point2d* ViewportImpl::snapSpacing(Point2d* out) {
  out->set(field(kViewFieldSnapSpacingX).reals[0], field(kViewFieldSnapSpacingY).reals[0]);
  return out;
}
Status ViewportImpl::setSnapSpacing(const Point2d& v) {
  const Status s = setField(kViewFieldSnapSpacingX, real_value(v.x));
  return s != StatusOk ? s : setField(kViewFieldSnapSpacingY, real_value(v.y));
}
int16_t ViewportImpl::isometricPlane() { return field(kViewFieldIsometricPlane).integer; }
Status ViewportImpl::setIsometricPlane(int16_t value) { return setField(kViewFieldIsometricPlane, int_value(value)); }
int ViewportImpl::isGridOn() { return field(kViewFieldGridOn).integer; }
Status ViewportImpl::gridOn() { return setField(kViewFieldGridOn, int_value(1)); }
Status ViewportImpl::gridOff() { return setField(kViewFieldGridOn, int_value(0)); }
Point2d* ViewportImpl::gridSpacing(Point2d* out) {
  out->set(field(kViewFieldGridSpacingX).reals[0], field(kViewFieldGridSpacingY).reals[0]);
  return out;
}
Status ViewportImpl::setGridSpacing(const Point2d& v) {
  const Status s = setField(kViewFieldGridSpacingX, real_value(v.x));
  return s != StatusOk ? s : setField(kViewFieldGridSpacingY, real_value(v.y));
}
int ViewportImpl::isHiddenLinePlotOn() { return field(kViewFieldPlotFlag).integer; }
Status ViewportImpl::hiddenLinePlotOff() { return setField(kViewFieldPlotFlag, int_value(0)); }
Status ViewportImpl::hiddenLinePlotOn() { return setField(kViewFieldPlotFlag, int_value(1)); }

// ---- Entity operations ----------------------------------------------------------------------

Status ViewportImpl::setSubclassDefaults(DatabaseFacade* database) {
  // Another database is reported because the values used below come from the current display. A
  // null database passes without a report.
  if (database && database != g_current_database) TR_REPORT_STATUS("viewport defaults", StatusWrongDatabase);
  ViewDataGroup group;
  // Only a missing group is filled in. A group that is there but cannot be read in full is left
  // alone, so its data is not replaced by defaults.
  if (readViewDataGroup(&group) != kViewDataMissing) return StatusOk;
  group.fields = current_view_fields();
  // Makes sure that the new group freezes no layers, whatever the read above left in it.
  group.frozen_layers.clear();
  return writeViewDataGroup(group);
}

Status ViewportImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  // The entity keeps just a centre, a width and a height, so a matrix with skew or unequal scales
  // has no rectangle to map to. The test comes before the first change, and a refusal leaves the
  // values as they were.
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  centre_.transformBy(matrix);
  // Both sizes go through the scale alone. A rotation moves the centre but is not kept, and
  // geomExtents goes on laying the sides along the axes.
  width_ = matrix_scale_factor(matrix, width_);
  height_ = matrix_scale_factor(matrix, height_);
  return StatusOk;
}

Status ViewportImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  // The two points are opposite corners. With a width of 4 and a height of 2, the second lies 4 to
  // the left of the first and 2 below it. The z is 0, not the centre's.
  const Point3d a(centre_.x + kViewportHalfSize * width_, centre_.y + kViewportHalfSize * height_, 0.0);
  const Point3d b(a.x - width_, a.y - height_, 0.0);
  *out = empty_extents();
  extents_add_point(a, out);
  extents_add_point(b, out);
  return StatusOk;
}

void ViewportImpl::liveFields(const ViewportRecord& live, ViewFields* out) const {
  // The hook may be absent or may decline by answering false; the fields then come from the record
  // itself.
  if (!g_viewport_entity_hooks.live_fields || !g_viewport_entity_hooks.live_fields(live.view_number, out))
    view_fields_of(live, out);
}

void ViewportImpl::storeLiveView(const ViewportRecord& live) {
  ViewDataGroup group;
  // The group is read first so that its frozen layers survive; only the fields are replaced by the
  // live ones.
  readViewDataGroup(&group);
  liveFields(live, &group.fields);
  const Status status = writeViewDataGroup(group);
  if (status != StatusOk) TR_REPORT_STATUS("writeViewDataGroup(live view)", status);
}

// Carries the viewport's own state over to its entry: close() passes 1 after an erase and 0 after
// an unerase.
void ViewportImpl::eraseEntry(int flag) {
  if (entry_.isNull()) return;
  DbObjectFacade* record = nullptr;
  Status status = open_object(&record, entry_, 1, 1);
  // A null record is treated as a failure even with a good status, since the calls below go
  // through the pointer.
  if (status != StatusOk || !record) {
    TR_REPORT_STATUS("open_object(viewport entry)", status);
    return;
  }
  status = record->erase(flag);
  if (status != StatusOk) TR_REPORT_STATUS("record->erase(flag)", status);
  // The record is closed even when the erase failed; otherwise it would stay open after this
  // method returns.
  status = record->close();
  if (status != StatusOk) TR_REPORT_STATUS("record->close()", status);
}

Status ViewportImpl::close() {
  if (isWriteEnabled() && justErased()) {
    // The index is taken before the entry is erased, because the hook below still needs it
    // afterwards.
    const int16_t index = entryIndex();
    if (index != 0) {
      // The live record is looked up before the erase too, since resolveSettings finds it through
      // the entry.
      ViewportRecord* live = resolveSettings();
      eraseEntry(1);
      if (live) {
        // The shown view is copied into the extended data before the hook is told, so the settings
        // are kept with the erased viewport and are there if it is unerased.
        storeLiveView(*live);
        if (g_viewport_entity_hooks.taken_off) g_viewport_entity_hooks.taken_off(index);
      }
    }
  } else if (isWriteEnabled() && justUnerased()) {
    eraseEntry(0);
  }
  // A cache filled by a getter is written as well, as long as the object is open for writing. An
  // erased viewport is skipped; its live view, if it had one, was stored above.
  if (cached_ && isWriteEnabled() && !isErased()) {
    ViewDataGroup group;
    // The group is read again for its frozen layers, which the cache does not hold.
    readViewDataGroup(&group);
    group.fields = cached_->fields;
    const Status status = writeViewDataGroup(group);
    if (status != StatusOk) TR_REPORT_STATUS("viewport settings kept", status);
  }
  // Dropped on read closes too, so the next use reads the settings afresh. The base close comes
  // last because the writes above need the object still open for writing.
  cached_.reset();
  return EntityImpl::close();
}

int ViewportImpl::storeToCoreRecord() {
  storeCommonToCore();
  // The record is a shared global: the common part is filled in first, the viewport's values are
  // added here, and the caller finds the result there.
  EntityRecord& record = g_current_entity;
  record.centre = centre_.toPoint3();
  // The record has no width or height of its own for this use: the width travels as the column
  // spacing and the height as the row spacing, and loadFromCoreRecord reads them back the same
  // way.
  record.column_spacing = width_;
  record.row_spacing = height_;
  record.viewport_id = entryIndex();
  record.extrusion = Vector3{0.0, 0.0, 1.0};
  // The sign carries the erased state: an erased viewport has the negative of its type, and the
  // method returns that signed value.
  record.type = isErased() ? static_cast<int16_t>(-kCoreViewport) : kCoreViewport;
  return record.type;
}

Status ViewportImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  centre_ = Point3d::fromPoint3(record.centre);
  width_ = record.column_spacing;
  height_ = record.row_spacing;
  ObjectId id;
  // An id of zero or less leaves the reference null, so an old entry is cleared rather than kept.
  if (record.viewport_id > 0) {
    DatabaseFacade* db = idEntry() ? database() : nullptr;
    id = core_id_of_table_index(record.viewport_id, kCoreTableViewportEntry, db ? db : current_database());
  }
  setEntryId(id);
  // The record may carry another view group: the cache is read again on the next need.
  cached_.reset();
  return StatusOk;
}

Status ViewportImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  // An id-mapping filer gets the references without the rectangle. readBinaryBody must make the
  // same test, or the two would go out of step in the stream.
  if (filer->kind() != kSerializerKindIdMapping) {
    const double centre[3] = {centre_.x, centre_.y, centre_.z};
    filer->writePoint3d(centre);
    filer->writeReal(width_);
    filer->writeReal(height_);
  }
  // Written for all filer kinds, id mapping included, since the entry is a reference.
  filer->writeWeakRef(&entry_);
  return filer->status();
}

Status ViewportImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  // The filer's own failure is preferred; the base status is returned when the filer reports none.
  if (base != StatusOk) return filer->status() != StatusOk ? filer->status() : base;
  // Every value is read before any is kept: a cut image leaves the viewport as it was.
  double centre[3] = {centre_.x, centre_.y, centre_.z};
  // The locals start from the present values, so under an id-mapping filer, which has no
  // rectangle, the stores at the end put the same values back.
  double width = width_, height = height_;
  if (filer->kind() != kSerializerKindIdMapping) {
    if (filer->readPoint3d(centre) != StatusOk || filer->readReal(&width) != StatusOk ||
        filer->readReal(&height) != StatusOk)
      return filer->status() != StatusOk ? filer->status() : StatusInvalidInput;
  }
  ObjectId entry;
  if (filer->readWeakRef(&entry) != StatusOk) return filer->status() != StatusOk ? filer->status() : StatusInvalidInput;
  // From here on nothing can fail, so the rectangle and the entry change together.
  centre_ = Point3d::fromXyz(centre);
  width_ = width;
  height_ = height;
  entry_ = entry;
  return StatusOk;
}

Status ViewportImpl::readTaggedBody(TaggedSerializer*) { return StatusOk; }

int ViewportImpl::lies_in_sheet_space() const {
  // An object without an id entry has no owning block to compare, so the core's present space
  // answers for it.
  if (!idEntry()) return core_in_sheet_space();
  ObjectId block;
  blockId(&block);
  // The null test is needed because a null block would equal a null sheet-space block and be taken
  // as lying in it.
  return !block.isNull() && block == core_sheet_space_block() ? 1 : 0;
}

Status ViewportImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kViewportSubclassMarker);
  // Taken once and used twice, so the status and the index groups speak of the same entry.
  const int16_t index = entryIndex();
  const double centre[3] = {centre_.x, centre_.y, centre_.z};
  filer->writePoint3d(kGroupCentre, centre, -1);
  filer->writeReal(kGroupWidth, width_, -1);
  filer->writeReal(kGroupHeight, height_, -1);
  // The status is left out for a viewport outside sheet space unless the filer asks for all
  // values. Bringing the view group up to date changes the extended data, so it needs the object
  // open for writing.
  if (filer->fileEveryValue() || lies_in_sheet_space()) {
    // In sheet mode the view group first takes the view that the live record shows.
    if (isWriteEnabled())
      if (ViewportRecord* live = resolveSettings()) storeLiveView(*live);
    // Without a hook the status is the place in the view list, 0 for no entry and -1 for an entry
    // that is not shown.
    const int16_t status = g_viewport_entity_hooks.status_of_entry ? g_viewport_entity_hooks.status_of_entry(index)
                                                                   : default_status_of_entry(index);
    filer->writeInt16(kGroupStatus, status);
  }
  filer->writeInt16(kGroupIndex, index);
  return filer->status();
}

// ---- The facade ---------------------------------------------------------------------------

ViewportFacade::ViewportFacade() : EntityFacade(0) {
  // When memory runs out the facade is left with no implementation bound; the forwarding methods
  // below test for that.
  void* memory = object_alloc(sizeof(ViewportImpl));
  if (memory) bind_impl(this, new (memory) ViewportImpl(this));
}

RuntimeClass* ViewportFacade::isA() const { return g_viewport_class_desc; }

// The cast is unchecked and rests on the constructor, which binds a ViewportImpl or nothing.
ViewportImpl* ViewportFacade::viewportImpl() const { return static_cast<ViewportImpl*>(heldImpl()); }

// The pattern for the forwarding methods: without an implementation a getter answers a neutral
// value, here 0.0, and a setter answers StatusNullObject.
double ViewportFacade::height() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->height() : 0.0;
}
Status ViewportFacade::setHeight(double value) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setHeight(value) : StatusNullObject;
}
double ViewportFacade::width() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->width() : 0.0;
}
Status ViewportFacade::setWidth(double value) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setWidth(value) : StatusNullObject;
}
// Without an implementation the pointer comes back with its contents untouched, so the caller sees
// whatever it had put there. The other getters that fill a point or vector do the same.
Point3d* ViewportFacade::center(Point3d* out) const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->center(out) : out;
}
Status ViewportFacade::setCenter(const Point3d& point) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setCenter(point) : StatusNullObject;
}
// The same -1 stands for no implementation and for a viewport that is not live. The number is
// narrowed to 16 bits.
int16_t ViewportFacade::activeNumber() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? static_cast<int16_t>(impl->viewportNumber()) : -1;
}
Point3d* ViewportFacade::viewTarget(Point3d* out) const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->viewTarget(out) : out;
}
Status ViewportFacade::setViewTarget(const Point3d& point) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setViewTarget(point) : StatusNullObject;
}
Vector3d* ViewportFacade::viewDirection(Vector3d* out) const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->viewDirection(out) : out;
}
Status ViewportFacade::setViewDirection(const Vector3d& direction) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setViewDirection(direction) : StatusNullObject;
}
double ViewportFacade::viewHeight() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->viewHeight() : 0.0;
}
Point2d* ViewportFacade::viewCenter(Point2d* out) const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->viewCenter(out) : out;
}
double ViewportFacade::twistAngle() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->twistAngle() : 0.0;
}
Status ViewportFacade::setTwistAngle(double value) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setTwistAngle(value) : StatusNullObject;
}
double ViewportFacade::lensLength() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->lensLength() : 0.0;
}
Status ViewportFacade::setLensLength(double value) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setLensLength(value) : StatusNullObject;
}
// Passes the masked bit on unchanged, so an enabled front clip reads as 2 here as well.
int ViewportFacade::isFrontClipOn() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isFrontClipOn() : 0;
}
Status ViewportFacade::frontClipOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->frontClipOn() : StatusNullObject;
}
Status ViewportFacade::frontClipOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->frontClipOff() : StatusNullObject;
}
int ViewportFacade::isBackClipOn() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isBackClipOn() : 0;
}
Status ViewportFacade::backClipOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->backClipOn() : StatusNullObject;
}
Status ViewportFacade::backClipOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->backClipOff() : StatusNullObject;
}
// Without an implementation the answer is 0, although an implementation with the bit clear answers
// 1.
int ViewportFacade::isFrontClipAtEye() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isFrontClipAtEye() : 0;
}
Status ViewportFacade::frontClipAtEyeOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->frontClipAtEyeOn() : StatusNullObject;
}
Status ViewportFacade::frontClipAtEyeOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->frontClipAtEyeOff() : StatusNullObject;
}
double ViewportFacade::frontClipDistance() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->frontClipDistance() : 0.0;
}
Status ViewportFacade::setFrontClipDistance(double value) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setFrontClipDistance(value) : StatusNullObject;
}
double ViewportFacade::backClipDistance() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->backClipDistance() : 0.0;
}
Status ViewportFacade::setBackClipDistance(double value) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setBackClipDistance(value) : StatusNullObject;
}
int ViewportFacade::isPerspectiveOn() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isPerspectiveOn() : 0;
}
Status ViewportFacade::perspectiveOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->perspectiveOn() : StatusNullObject;
}
Status ViewportFacade::perspectiveOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->perspectiveOff() : StatusNullObject;
}
int ViewportFacade::isKeptModeFlagOn() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isKeptModeFlagOn() : 0;
}
Status ViewportFacade::keptModeFlagOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->keptModeFlagOn() : StatusNullObject;
}
Status ViewportFacade::keptModeFlagOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->keptModeFlagOff() : StatusNullObject;
}
int ViewportFacade::isAxisIndicatorOn() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isAxisIndicatorOn() : 0;
}
Status ViewportFacade::axisIndicatorOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->axisIndicatorOn() : StatusNullObject;
}
Status ViewportFacade::axisIndicatorOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->axisIndicatorOff() : StatusNullObject;
}
int ViewportFacade::isAxisIndicatorAtOrigin() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isAxisIndicatorAtOrigin() : 0;
}
Status ViewportFacade::axisIndicatorAtOriginOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->axisIndicatorAtOriginOn() : StatusNullObject;
}
Status ViewportFacade::axisIndicatorAtOriginOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->axisIndicatorAtOriginOff() : StatusNullObject;
}
int ViewportFacade::isFastZoomOn() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isFastZoomOn() : 0;
}
Status ViewportFacade::fastZoomOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->fastZoomOn() : StatusNullObject;
}
Status ViewportFacade::fastZoomOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->fastZoomOff() : StatusNullObject;
}
// A 0 can mean a missing implementation as well as a stored 0; the setter's status tells the two
// apart.
int16_t ViewportFacade::zoomPercent() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->zoomPercent() : 0;
}
Status ViewportFacade::setZoomPercent(int16_t value) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setZoomPercent(value) : StatusNullObject;
}
int ViewportFacade::isSnapOn() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isSnapOn() : 0;
}
Status ViewportFacade::snapOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->snapOn() : StatusNullObject;
}
Status ViewportFacade::snapOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->snapOff() : StatusNullObject;
}
int ViewportFacade::isIsometricSnapOn() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isIsometricSnapOn() : 0;
}
Status ViewportFacade::isometricSnapOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isometricSnapOn() : StatusNullObject;
}
Status ViewportFacade::isometricSnapOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isometricSnapOff() : StatusNullObject;
}
double ViewportFacade::snapAngle() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->snapAngle() : 0.0;
}
Status ViewportFacade::setSnapAngle(double value) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setSnapAngle(value) : StatusNullObject;
}
Point2d* ViewportFacade::snapBasePoint(Point2d* out) const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->snapBasePoint(out) : out;
}
// The status separates two refusals: StatusNullObject for a missing implementation and
// StatusViewportActive for a viewport that a live record shows.
Status ViewportFacade::setSnapBasePoint(const Point2d& point) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setSnapBasePoint(point) : StatusNullObject;
}
Point2d* ViewportFacade::snapSpacing(Point2d* out) const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->snapSpacing(out) : out;
}
Status ViewportFacade::setSnapSpacing(const Point2d& value) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setSnapSpacing(value) : StatusNullObject;
}
int16_t ViewportFacade::isometricPlane() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isometricPlane() : 0;
}
Status ViewportFacade::setIsometricPlane(int16_t value) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setIsometricPlane(value) : StatusNullObject;
}
int ViewportFacade::isGridOn() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isGridOn() : 0;
}
Status ViewportFacade::gridOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->gridOn() : StatusNullObject;
}
Status ViewportFacade::gridOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->gridOff() : StatusNullObject;
}
Point2d* ViewportFacade::gridSpacing(Point2d* out) const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->gridSpacing(out) : out;
}
Status ViewportFacade::setGridSpacing(const Point2d& value) {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->setGridSpacing(value) : StatusNullObject;
}
int ViewportFacade::isHiddenLinePlotOn() const {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->isHiddenLinePlotOn() : 0;
}
Status ViewportFacade::hiddenLinePlotOn() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->hiddenLinePlotOn() : StatusNullObject;
}
Status ViewportFacade::hiddenLinePlotOff() {
  ViewportImpl* impl = viewportImpl();
  return impl ? impl->hiddenLinePlotOff() : StatusNullObject;
}

RuntimeObject* create_viewport_facade() { return create_entity_facade<ViewportFacade, ViewportImpl>(); }

// Puts the hooks back to their initial state, dropping what was installed; whoever needs hooks
// must install them again after a reset.
void reset_viewport_entity_state() { g_viewport_entity_hooks = ViewportEntityHooks{}; }

TR_REGISTER_STATE_RESET(reset_viewport_entity_state, kResetRankEntities)

}  // namespace tracery
