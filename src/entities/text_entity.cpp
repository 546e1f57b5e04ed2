/*
 * Keeps a line of text lying in a plane and carries it between memory, the current-entity record
 * and the binary and tagged filings. The two placing points are held as plane x and y with one
 * shared elevation; worldPoint and keepPlanePoint convert them on the way out and in with the
 * stored normal. Setters call beginModify before they change a field. Measuring, editing and
 * converting go through hooks in g_text_entity_services, which may be unset, so calls to them are
 * guarded. The facade forwards to the bound implementation and answers with a neutral value or
 * StatusNullObject when there is none.
 */
#include "entities/text_entity.h"

#include <cmath>
#include <cstring>
#include <new>

#include "store/interface_strings.h"
#include "api/table_facade.h"
#include "entities/entity_geometry.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"
#include "model/values/core_record_services.h"
#include "model/objects/database_impl.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "store/typed_values.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"

#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

const char* const kTextSubclassMarker = "Text";
const char* const kTextSecondSubclassMarker = "TextJustification";

TextEntityServices g_text_entity_services;
// The whole table is replaced by a fresh value, so hooks installed earlier are dropped together
// and none is left over from a previous state.
void reset_text_entity_services_state() { g_text_entity_services = TextEntityServices{}; }
TR_REGISTER_STATE_RESET(reset_text_entity_services_state, kResetRankEntities)

namespace {

// These codes are shared by the tagged writers and readTaggedBody, so a number changed here
// changes both directions, and texts filed under the old number are no longer matched.
constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupText = 1;
constexpr int16_t kGroupStyle = 7;
constexpr int16_t kGroupPosition = 10;
constexpr int16_t kGroupAlignment = 11;
constexpr int16_t kGroupThickness = 39;
constexpr int16_t kGroupHeight = 40;
constexpr int16_t kGroupWidthFactor = 41;
constexpr int16_t kGroupRotation = 50;
constexpr int16_t kGroupOblique = 51;
constexpr int16_t kGroupGeneration = 71;
constexpr int16_t kGroupHorizontal = 72;
constexpr int16_t kGroupVertical = 73;
constexpr int16_t kGroupNormal = 210;

// Besides bounding the upside-down range, this is the turn from the base line to the up direction
// of the text, used wherever a point moves across the line.
constexpr double kQuarterTurn = kPi / 2.0;

// A copy of the text on the module heap (null for null); *failed when out of memory.
char* copy_text(const char* text, bool* failed) {
  *failed = false;
  // Null in gives null out without setting the flag, so callers must look at *failed and not at
  // the returned pointer.
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(module_alloc(n + 1));
  if (!copy) {
    *failed = true;
    return nullptr;
  }
  // The count of n + 1 takes the terminator along.
  std::memcpy(copy, text, n + 1);
  return copy;
}

// The backward flag disagrees with the sign of the width factor: the box reads the other way.
bool box_runs_backward(int16_t generation, double width_factor) {
  // The answer is an exclusive or. With the flag and factor 1.0 the box runs backward; with the
  // flag and -1.0 the two cancel; without the flag -1.0 alone turns it. The negated comparison
  // makes a factor of zero or not-a-number count as not negative.
  const bool backward = (generation & kTextGenerationBackward) != 0;
  return backward ? !(width_factor < 0.0) : width_factor < 0.0;
}

// The point moved by the distance in the direction, in the text plane.
void move_along(Point3d* p, double angle, double distance) {
  // A negative distance moves the opposite way, and z is left alone. A distance of 2 at a quarter
  // turn adds 2 to y and practically nothing to x.
  p->x += distance * std::cos(angle);
  p->y += distance * std::sin(angle);
}

}  // namespace

int is_text_upside_down_angle(double angle) {
  // Tested first because the normalisation does not end for a value that is not finite; such an
  // angle counts as upright.
  if (!std::isfinite(angle)) return 0;
  const double a = normalize_angle(angle);
  // The range is open below and closed above, shifted by a small tolerance. Exactly a quarter turn
  // answers 0, a half turn 1 and exactly three quarter turns 1, so rounding noise does not flip a
  // text that stands on end.
  return a > kQuarterTurn + 1e-10 && a <= 3.0 * kQuarterTurn + 1e-10 ? 1 : 0;
}

// ---- Construction -------------------------------------------------------------------------

TextImpl::TextImpl(DbObjectFacade* facade) : ExtrudedEntityImpl(facade, "text") {}

TextImpl::~TextImpl() {
  // The text belongs to this object and comes from the module heap, so it has to go back through
  // module_free.
  module_free(text_);
  text_ = nullptr;
}

Point3d TextImpl::worldPoint(const Point3d& kept) const {
  // The z of a kept point is ignored: both points take their height from elevation_.
  Point3d p(kept.x, kept.y, elevation_);
  plane_to_world_point(storedNormal(), &p);
  return p;
}

// Converts with the normal stored at the time of the call, so a caller that changes the normal
// must store the new one first. Since elevation_ is shared, keeping one point also sets the height
// of the other: the last point kept decides for both.
void TextImpl::keepPlanePoint(const Point3d& world, Point3d* slot) {
  Point3d p = world;
  world_to_plane_point(storedNormal(), &p);
  slot->x = p.x;
  slot->y = p.y;
  slot->z = 0.0;
  elevation_ = p.z;
}

// ---- Placement ----------------------------------------------------------------------------

Point3d* TextImpl::position(Point3d* out) const {
  checkOpen();
  *out = worldPoint(position_);
  return out;
}

Status TextImpl::setPosition(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  keepPlanePoint(point, &position_);
  return StatusOk;
}

Point3d* TextImpl::alignmentPoint(Point3d* out) const {
  checkOpen();
  *out = worldPoint(alignment_);
  return out;
}

Status TextImpl::setAlignmentPoint(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  keepPlanePoint(point, &alignment_);
  return StatusOk;
}

int TextImpl::isDefaultAlignment() const {
  // Middle answers 1 whatever the vertical mode is, while horizontal mode 0 needs vertical mode 0
  // as well: modes 0 and 1 answer 0. transformBy uses the answer to decide whether the alignment
  // point is carried along.
  return horizontal_mode_ == kTextMiddle || (horizontal_mode_ == 0 && vertical_mode_ == 0) ? 1 : 0;
}

// ---- Sizes, angles, text and style --------------------------------------------------------

double TextImpl::oblique() const {
  checkOpen();
  return oblique_;
}

Status TextImpl::setOblique(double angle) {
  beginModify(1, 1, kUndoKindImage);
  // Kept exactly as given; unlike the rotation, the slant is not normalised.
  oblique_ = angle;
  return StatusOk;
}

double TextImpl::rotation() const {
  checkOpen();
  return rotation_;
}

Status TextImpl::setRotation(double angle) {
  beginModify(1, 1, kUndoKindImage);
  // Not a number stays so: the normalisation would not end.
  rotation_ = std::isfinite(angle) ? normalize_angle(angle) : angle;
  return StatusOk;
}

double TextImpl::height() const {
  checkOpen();
  return height_;
}

Status TextImpl::setHeight(double height) {
  beginModify(1, 1, kUndoKindImage);
  // No range is checked. A height near zero is accepted here and is replaced by the drawing's text
  // height if setSubclassDefaults runs later with a database.
  height_ = height;
  return StatusOk;
}

double TextImpl::widthFactor() const {
  checkOpen();
  return width_factor_;
}

Status TextImpl::setWidthFactor(double factor) {
  beginModify(1, 1, kUndoKindImage);
  width_factor_ = factor;
  return StatusOk;
}

char* TextImpl::textString() const {
  checkOpen();
  char* out = nullptr;
  // Missing text is handed out as an empty string, so a caller cannot tell null from empty. A
  // failure is reported, since the return type has no room for a status.
  if (replace_interface_string(text_ ? text_ : "", &out) != StatusOk)
    TR_REPORT_STATUS("copy the text", StatusOutOfMemory);
  return out;
}

Status TextImpl::setTextString(const char* text) {
  beginModify(1, 1, kUndoKindImage);
  bool failed = false;
  // The copy is made before the old text is released. Running out of memory then leaves the old
  // text in place, and the argument may even point into text_ itself.
  char* copy = copy_text(text, &failed);
  if (failed) {
    TR_REPORT_STATUS("keep the text", StatusOutOfMemory);
    return StatusOutOfMemory;
  }
  module_free(text_);
  // A null argument arrives here as a null copy and clears the text; the readers of text_ in this
  // class treat that as an empty string.
  text_ = copy;
  return StatusOk;
}

ObjectId* TextImpl::textStyle(ObjectId* out) const {
  checkOpen();
  *out = style_;
  return out;
}

Status TextImpl::setTextStyle(ObjectId style) {
  beginModify(1, 1, kUndoKindImage);
  style_ = style;
  return StatusOk;
}

int TextImpl::isBackward() const {
  checkOpen();
  // Answers the masked bit, not 1, so callers should test for nonzero.
  return generation_ & kTextGenerationBackward;
}

Status TextImpl::setBackward(int flag) {
  beginModify(1, 1, kUndoKindImage);
  // The other generation bits are kept. The bit operations work in int, hence the cast back to 16
  // bits.
  generation_ = static_cast<int16_t>(flag ? generation_ | kTextGenerationBackward : generation_ & ~kTextGenerationBackward);
  return StatusOk;
}

int TextImpl::isUpsideDown() const {
  checkOpen();
  return generation_ & kTextGenerationUpsideDown;
}

Status TextImpl::setUpsideDown(int flag) {
  beginModify(1, 1, kUndoKindImage);
  generation_ =
      static_cast<int16_t>(flag ? generation_ | kTextGenerationUpsideDown : generation_ & ~kTextGenerationUpsideDown);
  return StatusOk;
}

int16_t TextImpl::horizontalMode() const {
  checkOpen();
  return horizontal_mode_;
}

Status TextImpl::setHorizontalMode(int16_t mode) {
  beginModify(1, 1, kUndoKindImage);
  horizontal_mode_ = mode;
  return StatusOk;
}

int16_t TextImpl::verticalMode() const {
  checkOpen();
  return vertical_mode_;
}

Status TextImpl::setVerticalMode(int16_t mode) {
  beginModify(1, 1, kUndoKindImage);
  vertical_mode_ = mode;
  return StatusOk;
}

int TextImpl::editText() {
  // The result 1 means that no edit took place: no editor is installed, the text does not fit, or
  // the editor answered -1. Other answers of the editor end in 0.
  if (!g_text_entity_services.edit) return 1;
  beginModify(1, 1, kUndoKindImage);
  const char* current = text_ ? text_ : "";
  // The editor works on a fixed buffer: a text that does not fit is not cut behind the user's
  // back, it is left as it is.
  if (std::strlen(current) >= static_cast<size_t>(kTextEditBufferSize)) return 1;
  char buffer[kTextEditBufferSize];
  copy_text_bounded(buffer, current, sizeof buffer - 1);
  const int answer = g_text_entity_services.edit(buffer, static_cast<int>(sizeof buffer));
  if (answer == -1) return 1;
  // The editor may have filled the whole buffer, so the last byte is ended again before the buffer
  // is read as a string.
  buffer[sizeof buffer - 1] = '\0';
  // An answer other than 1 or -1 keeps the old text but still counts as a finished edit.
  if (answer == 1) setTextString(buffer);
  return 0;
}

Status TextImpl::applyTextConverter() {
  if (!g_text_entity_services.convert) return StatusNotImplemented;
  beginModify(1, 1, kUndoKindImage);
  const char* current = text_ ? text_ : "";
  // The converter works on a copy exactly the size of the text, so no text is cut to fit.
  const size_t size = std::strlen(current) + 1;
  auto* buffer = static_cast<char*>(module_alloc(size));
  if (!buffer) return StatusOutOfMemory;
  std::memcpy(buffer, current, size);
  // The size handed over includes the terminator, so the converted text can be at most as long as
  // the old one.
  const int answer = g_text_entity_services.convert(buffer, size);
  buffer[size - 1] = '\0';
  Status result = StatusOk;
  // An answer of -1 is reported like a missing converter. An answer of 1 stores the buffer, and
  // other answers leave the text unchanged with StatusOk.
  if (answer == -1)
    result = StatusNotImplemented;
  else if (answer == 1)
    result = setTextString(buffer);
  // setTextString keeps its own copy, so the buffer is released here whatever the converter
  // answered.
  module_free(buffer);
  return result;
}

int TextImpl::styleFlags() const {
  // Without a hook the answer is 0, which has no vertical bit, so the text is laid out
  // horizontally. A negative answer is taken by geomExtents and transformBy as a style that cannot
  // be read.
  return g_text_entity_services.style_flags ? g_text_entity_services.style_flags(style_) : 0;
}

Status TextImpl::measureText(const char* text, TextBox* box) const {
  TR_ASSERT(text != nullptr);
  *box = TextBox{};
  if (text && g_text_entity_services.measure) {
    const size_t n = std::strlen(text);
    // Tells the measuring service whether the text ends in a space: "abc " passes 2, while "abc"
    // and an empty text pass 1. The test of n comes first so that an empty text does not read
    // before its start.
    const int trailing = n > 0 && text[n - 1] == ' ' ? 2 : 1;
    g_text_entity_services.measure(text, style_, height_, width_factor_, oblique_, generation_, trailing, box);
  }
  // A box whose right edge lies left of its left edge counts as not measured. It is replaced by
  // zeros, so a caller that does not look at the status works with an empty box at the origin.
  if (box->max_x >= box->min_x) return StatusOk;
  *box = TextBox{0.0, 0.0, 0.0, 0.0};
  return StatusInvalidExtents;
}

// Works out the dependent placement from the modes. Aligned and fitted text gets its rotation and
// its height or width factor from the two points; other modes get position_ by stepping back from
// alignment_. The string to measure is the argument and not text_, so the two may differ.
Status TextImpl::adjustAlignment(const char* text) {
  if (!text) return StatusOk;
  // While loading, the values are left as they were filed and nothing is recomputed.
  if (g_text_entity_services.loading && g_text_entity_services.loading()) return StatusOk;
  const bool vertical = (styleFlags() & kTextStyleVertical) != 0;
  beginModify(1, 1, kUndoKindImage);
  // For plain left text on the base line position_ is the leading point, so it stays and the
  // unused alignment point is cleared.
  if (horizontal_mode_ == 0 && vertical_mode_ == 0) {
    alignment_ = Point3d(0.0, 0.0, 0.0);
    return StatusOk;
  }
  const bool stretched = horizontal_mode_ == kTextAligned || horizontal_mode_ == kTextFitted;
  if (stretched) {
    // A vertical column runs a quarter turn clockwise from its rotation, so that turn is added
    // back. With alignment_ straight below position_ the line angle is three quarter turns, and
    // the sum is a full turn, the same direction as 0.
    const double a = vertical ? kQuarterTurn : 0.0;
    const double angle = angle_of_xy(position_.x, position_.y, alignment_.x, alignment_.y);
    rotation_ = normalize_angle(angle + a);
    // Measuring at height 1 makes the box width a width per unit of height, so the ratio taken
    // further down is the height itself.
    if (horizontal_mode_ == kTextAligned) height_ = 1.0;
  }
  TextBox box{1e10, 1e-10, 1e10, 1e-10};
  if (horizontal_mode_ != 0 || vertical_mode_ == 2) {
    // measureText reads oblique_ from the object, so the slant is taken out for the call to keep
    // it from widening the box. It has to be put back before any way out.
    const double kept_oblique = oblique_;
    oblique_ = 0.0;
    measureText(text, &box);
    oblique_ = kept_oblique;
    if (box_runs_backward(generation_, width_factor_)) {
      std::swap(box.min_x, box.max_x);
      // A backward run extends away from its rotation, so a half turn is needed for it to lead
      // from position_ to alignment_.
      if (stretched) rotation_ = normalize_angle(rotation_ + kPi);
    }
    if (generation_ & kTextGenerationUpsideDown) std::swap(box.min_y, box.max_y);
    if (vertical) {
      // The run of a vertical text lies along y. After both swaps min_x holds the old top and
      // max_x the old bottom, so the code below can work along the column under the same names: x
      // 0 to 1 with y -6 to 0 ends with min_x 0 and max_x -6.
      std::swap(box.min_x, box.max_y);
      std::swap(box.max_x, box.min_y);
    }
  }
  if (stretched) {
    // A text without extent cannot be stretched; the ratio would divide by zero.
    if (box.max_x == 0.0) return StatusOk;
    // The absolute value is needed because a backward or vertical run can end at a negative edge.
    // Aligned: points 10 apart and a width of 4 at height 1 give height 2.5. Fitted: the same
    // points and a measured width of 20 halve the width factor and keep the height.
    const double ratio = distance_2d(Point3{position_.x, position_.y, 0}, Point3{alignment_.x, alignment_.y, 0}) /
                         std::fabs(box.max_x);
    if (horizontal_mode_ == kTextAligned) height_ *= ratio;
    else width_factor_ *= ratio;
    return StatusOk;
  }
  switch (horizontal_mode_) {
    case kTextLeft: position_ = alignment_; break;
    case kTextCentre:
    case kTextMiddle:
    case kTextRight: {
      // From here max_x is the distance from the start of the text to its alignment point. A box
      // from 0 to 8 gives 4 for centre and middle and stays 8 for right; position_ is then moved
      // back by it.
      if (horizontal_mode_ != kTextRight) box.max_x = (box.min_x + box.max_x) / 2.0;
      position_ = alignment_;
      move_along(&position_, vertical ? rotation_ + kQuarterTurn : rotation_, -box.max_x);
      break;
    }
    default: break;
  }
  // A column is aligned along its run only; the offset across the base line below is for
  // horizontal text.
  if (vertical) return StatusOk;
  double d = 0.0;
  if (horizontal_mode_ == kTextMiddle) {
    // Middle centres the measured box and not the nominal height, so parts below the base line
    // count: a box from -1 to 3 gives 1.
    d = (box.min_y + box.max_y) / 2.0;
  } else {
    double c = 0.0;
    switch (vertical_mode_) {
      // The sign makes the base line rise above the alignment point. A descent of 0.25 at height 4
      // gives d = -1, and the move by -d lifts the text by 1.
      case 1: c = -(g_text_entity_services.font_descent ? g_text_entity_services.font_descent(style_) : 0.0); break;
      case 2: c = 0.5; break;
      case 3: c = 1.0; break;
      default: c = 0.0; break;  // the base line, and modes that have no factor
    }
    // Upside-down text extends to the other side of its base line, so the offset changes sides
    // too.
    if (generation_ & kTextGenerationUpsideDown) c = -c;
    d = height_ * c;
  }
  move_along(&position_, rotation_ + kQuarterTurn, -d);
  return StatusOk;
}

// ---- Entity operations --------------------------------------------------------------------

Status TextImpl::setSubclassDefaults(DatabaseFacade* database) {
  DatabaseImpl* impl = database ? database->databaseImpl() : nullptr;
  // Without a database there is nothing to take defaults from, and that is not an error.
  if (!impl) return StatusOk;
  if (style_.isNull()) impl->currentTextStyleId(&style_);
  // Only missing values are filled in: a style or height set beforehand survives.
  if (nearly_equal(height_, 0.0)) height_ = impl->headerVariables()->textHeight();
  return StatusOk;
}

Status TextImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  *out = empty_extents();
  if (g_text_entity_services.style_flags && g_text_entity_services.style_flags(style_) < 0) return StatusInvalidExtents;
  TextBox box;
  // Missing text is measured as an empty string.
  if (measureText(text_ ? text_ : "", &box) != StatusOk) return StatusInvalidExtents;
  // The measured box is at rotation 0 about the origin; the text lies rotated about its
  // position in the text plane.
  const double c = std::cos(rotation_), s = std::sin(rotation_);
  const Vector3d n = storedNormal();
  const Vector3d lift = n.times(storedThickness());
  // Text with thickness adds the four corners lifted along the normal, so its extents enclose both
  // faces.
  const bool thick = std::fabs(storedThickness()) > kTextSmallTolerance;
  const double corners[4][2] = {{box.min_x, box.min_y}, {box.max_x, box.min_y}, {box.max_x, box.max_y},
                                {box.min_x, box.max_y}};
  for (const auto& corner : corners) {
    // Rotated in the plane before it is taken to world coordinates. With position 10,10 and a
    // quarter turn, the box corner 4,0 lands on 10,14.
    Point3d p(position_.x + corner[0] * c - corner[1] * s, position_.y + corner[0] * s + corner[1] * c, elevation_);
    plane_to_world_point(n, &p);
    extents_add_point(p, out);
    if (thick) extents_add_point(p + lift, out);
  }
  return StatusOk;
}

void TextImpl::transformPlacement(const Matrix3d& matrix) {
  // The direction is carried as two points, a tip and an origin. Both take the same translation,
  // so it cancels when they are subtracted and the turn alone remains.
  Point3d direction(std::cos(rotation_), std::sin(rotation_), 0.0);
  plane_to_world_point(storedNormal(), &direction);
  Point3d origin(0.0, 0.0, 0.0);
  direction.transformBy(matrix);
  origin.transformBy(matrix);
  // Has to be read before the new normal is stored, because worldPoint works with the stored one.
  Point3d at = worldPoint(position_);
  at.transformBy(matrix);
  Vector3d moved;
  storeNormal(*transformed_normal(&moved, matrix, storedNormal()));
  // Runs after storeNormal so that the point is expressed in the new plane; it also renews
  // elevation_.
  keepPlanePoint(at, &position_);
  // The direction in the new plane.
  world_to_plane_point(storedNormal(), &direction);
  world_to_plane_point(storedNormal(), &origin);
  const double angle = std::atan2(direction.y - origin.y, direction.x - origin.x);
  // When the matrix gives no usable direction, the old rotation is kept.
  rotation_ = std::isfinite(angle) ? normalize_angle(angle) : rotation_;
  const double t = storedThickness();
  if (std::fabs(t) > kTextSmallTolerance) storeThickness(matrix_scale_factor(matrix, t));
  if (std::fabs(height_) > kTextSmallTolerance) height_ = matrix_scale_factor(matrix, height_);
  if (std::fabs(width_factor_) > kTextSmallTolerance) width_factor_ = matrix_scale_factor(matrix, width_factor_);
}

Status TextImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  // A text has one height, one width factor and one rotation, which cannot express an arbitrary
  // shear or uneven stretch, so such a matrix is refused.
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  const bool mirrors = matrix.scaleFactor() < 0.0 || matrix.det3() < 0.0;
  // A text that is not yet in a database follows the settings of the current one.
  DatabaseFacade* db = database() ? database() : current_database();
  const int mirror_text = g_text_entity_services.mirror_text ? g_text_entity_services.mirror_text(db) : 0;
  if (!mirrors || mirror_text) {
    if (isDefaultAlignment()) {
      transformPlacement(matrix);
    } else {
      // Taken to world coordinates before transformPlacement replaces the normal and the
      // elevation, and put back afterwards in the new plane.
      Point3d align = worldPoint(alignment_);
      transformPlacement(matrix);
      align.transformBy(matrix);
      keepPlanePoint(align, &alignment_);
    }
    if (mirrors) {
      rotation_ = normalize_angle(rotation_ + kPi);
      // An exclusive or, so a second mirror takes the flag away again.
      generation_ = static_cast<int16_t>(generation_ ^ kTextGenerationBackward);
    }
    return StatusOk;
  }
  // A mirror that keeps the text readable: the text is placed where the mirrored text would
  // lie, reading the usual way.
  const int old_class = is_text_upside_down_angle(rotation_);
  double align_distance = 0.0, align_angle = 0.0, old_rotation = rotation_;
  const bool keep_alignment = !isDefaultAlignment();
  if (keep_alignment) {
    // The offset between the points is taken in the old plane, before position_ and the normal
    // change, so the alignment point can be rebuilt at the end.
    align_distance = distance_2d(Point3{position_.x, position_.y, 0}, Point3{alignment_.x, alignment_.y, 0});
    align_angle = angle_of_xy(position_.x, position_.y, alignment_.x, alignment_.y);
  }
  transformPlacement(matrix);
  TextBox box;
  const double kept_oblique = oblique_;
  oblique_ = 0.0;
  measureText(text_ ? text_ : "", &box);
  oblique_ = kept_oblique;
  if (is_text_upside_down_angle(rotation_) == old_class) {
    // The mirrored text covers the box reflected in its base line. A box from -1 to 3 is reflected
    // to -3 to 1, which is the same box moved down by 3 + -1 = 2.
    move_along(&position_, rotation_ - kQuarterTurn, box.max_y + box.min_y);
  } else {
    const int flags = g_text_entity_services.style_flags ? g_text_entity_services.style_flags(style_) : 0;
    if (flags < 0) return StatusTextStyleUnreadable;
    if (!(flags & kTextStyleVertical) && box_runs_backward(generation_, width_factor_)) std::swap(box.min_x, box.max_x);
    // Here the run has changed direction. The start moves to the far end of the box, 8 along for x
    // from 0 to 8, and the half turn below makes the text read back over the same stretch. A
    // backward box has its edges swapped first, so it moves the other way.
    move_along(&position_, rotation_, box.max_x - box.min_x);
  }
  // rotation_ has not changed since the same test above, so the half turn happens exactly in the
  // case that moved along the base line.
  if (is_text_upside_down_angle(rotation_) != old_class) rotation_ = normalize_angle(rotation_ + kPi);
  if (keep_alignment) {
    alignment_ = position_;
    // The offset turns by as much as the text did: an offset at angle 0.5 with a rotation going
    // from 0 to 1 ends at 1.5.
    move_along(&alignment_, normalize_angle(rotation_ - old_rotation + align_angle), align_distance);
  }
  return StatusOk;
}

// ---- The current-entity record ------------------------------------------------------------

int TextImpl::transformStored(StoredTransform& transform) {
  // The record keeps three generation bits and the style as its table index.
  if (generation_ & ~0x7) return 0;
  DatabaseFacade* db = database() ? database() : current_database();
  // The style makes the round trip through its one-byte index. An index of 300 would be cut to 44
  // and come back as a different id, so the text is refused instead of changing its style.
  if (core_id_of_table_index(core_table_index_of_id(style_, kCoreTableTextStyle) & 0xff, kCoreTableTextStyle, db) != style_)
    return 0;
  // The frame is set from the old normal before any point is mapped.
  transform.setFrame(storedNormal().toVector3());
  const Point3 position = transform.mapFrame(Point3{position_.x, position_.y, elevation_});
  const Point3 alignment = transform.mapFrame(Point3{alignment_.x, alignment_.y, elevation_});
  // The elevation is the height of the new plane: the image of any point of the old one.
  const double elevation = transform.mapFrame(Point3{0.0, 0.0, elevation_}).z;
  const double turned = rotation_ + transform.rotation();
  // The refusals and the reads of old values come before this call, so a result of 0 leaves the
  // text unmodified, and the mapping sees one consistent old state.
  transform.beginModify(this);
  position_ = Point3d(position.x, position.y, 0.0);
  alignment_ = Point3d(alignment.x, alignment.y, 0.0);
  elevation_ = elevation;
  storeNormal(Vector3d::fromVector3(transform.newNormal()));
  storeThickness(storedThickness() * transform.scale());
  height_ *= transform.scale();
  rotation_ = std::isfinite(turned) ? normalize_angle(turned) : turned;
  return 1;
}

int TextImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  record.text_point = Point3{position_.x, position_.y, 0.0};
  record.align_point = Point3{alignment_.x, alignment_.y, 0.0};
  record.elevation = elevation_;
  record.thickness = storedThickness();
  record.extrusion = storedNormal().toVector3();
  record.text_height = height_;
  record.text_rotation = rotation_;
  record.width_factor = width_factor_;
  record.oblique_angle = oblique_;
  record.text_generation = static_cast<uint16_t>(generation_);
  record.horizontal_justification = horizontal_mode_;
  record.vertical_justification = vertical_mode_;
  record.text_style = core_table_index_of_id(style_, kCoreTableTextStyle);
  // The record gets an empty string for missing text, and loadFromCoreRecord likewise turns a null
  // record text into an empty one.
  set_entity_text(record.text, text_ ? text_ : "");
  // An erased text is marked by the negated type, which is also the return value, so callers must
  // expect a negative number.
  record.type = isErased() ? static_cast<int16_t>(-kCoreText) : kCoreText;
  return record.type;
}

Status TextImpl::loadFromCoreRecord() {
  const EntityRecord& record = g_current_entity;
  bool failed = false;
  // The one allocation here is made first, so running out of memory returns before any field has
  // been touched.
  char* copy = copy_text(record.text ? record.text : "", &failed);
  if (failed) return StatusOutOfMemory;
  const Status status = loadCommonFromCore();
  if (status != StatusOk) {
    module_free(copy);
    return status;
  }
  position_ = Point3d(record.text_point.x, record.text_point.y, 0.0);
  alignment_ = Point3d(record.align_point.x, record.align_point.y, 0.0);
  elevation_ = record.elevation;
  storeThicknessAndNormal(record.thickness, Vector3d::fromVector3(record.extrusion));
  height_ = record.text_height;
  rotation_ = record.text_rotation;
  width_factor_ = record.width_factor;
  oblique_ = record.oblique_angle;
  // The low three bits are the ones the record carries for generation; higher ones are dropped.
  // transformStored refuses texts that have such bits set.
  generation_ = static_cast<int16_t>(record.text_generation & 0x7);
  horizontal_mode_ = record.horizontal_justification;
  vertical_mode_ = record.vertical_justification;
  // Bits above the index carry extra generation bits: the index is the low byte.
  style_ = core_id_of_table_index(record.text_style & 0xff, kCoreTableTextStyle, database() ? database() : current_database());
  module_free(text_);
  text_ = copy;
  return StatusOk;
}

// ---- Filing -------------------------------------------------------------------------------

Status TextImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  // An id-mapping pass is concerned with references alone, and the style is the one this body
  // files, so the plain values are skipped. The reading side branches the same way.
  if (filer->kind() == kSerializerKindIdMapping) {
    filer->writeWeakRef(&style_);
    return filer->status();
  }
  // The values carry no tags, so their order and types are the format: readBinaryBody must read
  // the same sequence, and a change here needs the same change there.
  filer->writeReal(elevation_);
  const double position[2] = {position_.x, position_.y};
  const double alignment[2] = {alignment_.x, alignment_.y};
  filer->writePoint2d(position);
  filer->writePoint2d(alignment);
  const Vector3d n = storedNormal();
  const double normal[3] = {n.x, n.y, n.z};
  filer->writeVector3d(normal);
  filer->writeReal(storedThickness());
  filer->writeReal(oblique_);
  filer->writeReal(rotation_);
  filer->writeReal(height_);
  filer->writeReal(width_factor_);
  filer->writeString(text_ ? text_ : "");
  filer->writeWeakRef(&style_);
  filer->writeInt16(generation_);
  filer->writeInt16(horizontal_mode_);
  filer->writeInt16(vertical_mode_);
  return filer->status();
}

Status TextImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  if (filer->kind() == kSerializerKindIdMapping) {
    // Read straight into the field, because the other values are not part of this pass.
    filer->readWeakRef(&style_);
    return filer->status();
  }
  // Every field is read before any is kept: a cut image leaves the text as it was.
  double elevation = 0.0, position[2] = {}, alignment[2] = {}, normal[3] = {0.0, 0.0, 1.0};
  double thickness = 0.0, oblique = 0.0, rotation = 0.0, height = 0.0, width = 1.0;
  char* text = nullptr;
  ObjectId style;
  int16_t generation = 0, horizontal = 0, vertical = 0;
  filer->readReal(&elevation);
  filer->readPoint2d(position);
  filer->readPoint2d(alignment);
  filer->readVector3d(normal);
  filer->readReal(&thickness);
  filer->readReal(&oblique);
  filer->readReal(&rotation);
  filer->readReal(&height);
  filer->readReal(&width);
  filer->readString(&text);
  filer->readWeakRef(&style);
  filer->readInt16(&generation);
  filer->readInt16(&horizontal);
  filer->readInt16(&vertical);
  // One test after the last read covers all of them. The string is the one local that holds
  // memory, so it is released before leaving.
  if (filer->status() != StatusOk) {
    module_free(text);
    return filer->status();
  }
  elevation_ = elevation;
  position_ = Point3d(position[0], position[1], 0.0);
  alignment_ = Point3d(alignment[0], alignment[1], 0.0);
  storeNormal(Vector3d::fromXyz(normal));
  storeThickness(thickness);
  oblique_ = oblique;
  rotation_ = rotation;
  height_ = height;
  width_factor_ = width;
  module_free(text_);
  // The string that was read is taken over, not copied; from here the destructor or the next
  // change of text releases it.
  text_ = text;
  style_ = style;
  generation_ = generation;
  horizontal_mode_ = horizontal;
  vertical_mode_ = vertical;
  return StatusOk;
}

Status TextImpl::writeTaggedText(TaggedSerializer* filer) {
  filer->writeText(kGroupMarker, kTextSubclassMarker);
  const double t = storedThickness();
  // Left out at zero, which is what the reader assumes for an absent group.
  if (t != 0.0) filer->writeReal(kGroupThickness, t, -1);
  // The third coordinate carries elevation_, and the reader takes the elevation back from this
  // point.
  const double position[3] = {position_.x, position_.y, elevation_};
  filer->writePoint3d(kGroupPosition, position, -1);
  filer->writeReal(kGroupHeight, height_, -1);
  filer->writeText(kGroupText, text_ ? text_ : "");
  return filer->status();
}

Status TextImpl::writeTaggedTextTail(TaggedSerializer* filer) {
  const bool every = filer->fileEveryValue() != 0;
  if (every || rotation_ != 0.0) filer->writeReal(kGroupRotation, rotation_, -1);
  // Other values are compared with their defaults exactly; here a factor close enough to 1 is left
  // out and reads back as exactly 1.0.
  if (every || std::fabs(width_factor_ - 1.0) >= kTextWidthFactorTolerance)
    filer->writeReal(kGroupWidthFactor, width_factor_, -1);
  if (every || oblique_ != 0.0) filer->writeReal(kGroupOblique, oblique_, -1);
  if (!style_.isNull()) {
    DbObjectFacade* record = nullptr;
    // The style is filed by name, which means opening its record. After this succeeds, the paths
    // below must reach close() before returning.
    const Status opened = open_object(&record, style_, 0, 0);
    if (opened != StatusOk || !record) return opened != StatusOk ? opened : StatusNullObject;
    Status result = StatusOk;
    const int16_t index = core_table_index_of_id(style_, kCoreTableTextStyle);
    // Index 0 is left out unless every value is wanted, so reading such a text keeps the style it
    // already had.
    if (every || index != 0) {
      char* name = nullptr;
      TableRecordImpl* impl = table_record_impl_of(record);
      result = impl ? impl->getName(&name) : StatusNullObject;
      if (result == StatusOk) filer->writeText(kGroupStyle, name ? name : "");
      // The name is released here even when getName failed after setting it.
      if (name) module_free(name);
    }
    record->close();
    if (result != StatusOk) return result;
  }
  if (every || generation_ != 0) filer->writeInt16(kGroupGeneration, generation_);
  if (every || horizontal_mode_ != 0) filer->writeInt16(kGroupHorizontal, horizontal_mode_);
  // Goes by the modes even when every value is wanted: with both at 0 the point has no meaning,
  // and adjustAlignment clears it.
  if (horizontal_mode_ != 0 || vertical_mode_ != 0) {
    const double alignment[3] = {alignment_.x, alignment_.y, elevation_};
    filer->writePoint3d(kGroupAlignment, alignment, -1);
  }
  const Vector3d n = storedNormal();
  if (every || !is_default_normal(n)) {
    const double normal[3] = {n.x, n.y, n.z};
    filer->writeVector3d(kGroupNormal, normal, -1);
  }
  return filer->status();
}

Status TextImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  Status status = writeTaggedText(filer);
  if (status != StatusOk) return status;
  status = writeTaggedTextTail(filer);
  if (status != StatusOk) return status;
  filer->writeText(kGroupMarker, kTextSecondSubclassMarker);
  // The vertical mode stands alone behind a second marker, so the reader has to pass that marker
  // to find it.
  if (filer->fileEveryValue() || vertical_mode_ != 0) filer->writeInt16(kGroupVertical, vertical_mode_);
  return filer->status();
}

// The tagged form is read back whole, so that a text filed in it keeps its geometry; groups that
// are absent keep their defaults. A style name that the database does not know leaves the style
// as it was.
Status TextImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  // Without the marker there is no text section to read: the fields stay as they are and the state
  // of the filer is the answer.
  if (!take_subclass_marker(filer, kTextSubclassMarker)) return filer->status();
  double thickness = 0.0, height = 0.0, rotation = 0.0, width = 1.0, oblique = 0.0;
  double position[3] = {}, alignment[3] = {}, normal[3] = {0.0, 0.0, 1.0};
  int16_t generation = 0, horizontal = 0, vertical = 0;
  char style_name[256] = "";
  char* text = nullptr;
  bool text_failed = false;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // Such a pair belongs to whatever follows this section, so it is pushed back for the next
    // reader.
    if (pair.code == 0 || pair.code == -9999 || pair.code == kGroupMarker) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupThickness: thickness = pair.value.real; break;
      case kGroupPosition: std::memcpy(position, pair.value.point, sizeof position); break;
      case kGroupAlignment: std::memcpy(alignment, pair.value.point, sizeof alignment); break;
      case kGroupHeight: height = pair.value.real; break;
      case kGroupWidthFactor: width = pair.value.real; break;
      case kGroupRotation: rotation = pair.value.real; break;
      case kGroupOblique: oblique = pair.value.real; break;
      case kGroupNormal: std::memcpy(normal, pair.value.point, sizeof normal); break;
      case kGroupGeneration: generation = pair.value.int16; break;
      case kGroupHorizontal: horizontal = pair.value.int16; break;
      case kGroupVertical: vertical = pair.value.int16; break;
      case kGroupText:
        // A repeated text group replaces the earlier one, whose copy is released first.
        module_free(text);
        text = copy_text(pair.value.text ? pair.value.text : "", &text_failed);
        break;
      // Cut to 255 characters, which leaves room for the terminator.
      case kGroupStyle: copy_text_bounded(style_name, pair.value.text ? pair.value.text : "", sizeof style_name - 1); break;
      default: break;
    }
  }
  // The second section carries the vertical mode.
  if (filer->status() == StatusOk && !text_failed && take_subclass_marker(filer, kTextSecondSubclassMarker)) {
    while (filer->readPair(&pair) == StatusOk) {
      if (pair.code == 0 || pair.code == -9999 || pair.code == kGroupMarker) {
        filer->pushBack();
        break;
      }
      if (pair.code == kGroupVertical) vertical = pair.value.int16;
    }
  }
  // The values are still in locals here, so a failed read leaves the text's own fields unchanged
  // apart from what the base class read.
  if (filer->status() != StatusOk || text_failed) {
    module_free(text);
    return text_failed ? StatusOutOfMemory : filer->status();
  }
  beginModify(1, 1, kUndoKindImage);
  storeThickness(thickness);
  storeNormal(Vector3d::fromXyz(normal));
  position_ = Point3d(position[0], position[1], 0.0);
  alignment_ = Point3d(alignment[0], alignment[1], 0.0);
  // The elevation comes from the position alone; the z of the alignment point is dropped, since
  // the two share one height.
  elevation_ = position[2];
  height_ = height;
  width_factor_ = width;
  // A rotation that is not finite becomes 0 here, whereas setRotation keeps it as given.
  rotation_ = std::isfinite(rotation) ? normalize_angle(rotation) : 0.0;
  oblique_ = oblique;
  generation_ = generation;
  horizontal_mode_ = horizontal;
  vertical_mode_ = vertical;
  module_free(text_);
  text_ = text;
  if (style_name[0]) {
    DatabaseFacade* db = database() ? database() : current_database();
    DbObjectFacade* opened = nullptr;
    if (db && db->textStyleTable(&opened, 0) == StatusOk && opened) {
      if (auto* table = dynamic_cast<TableFacade*>(opened)) {
        ObjectId id;
        // style_ is replaced only by a style that was found, and the table is closed below in
        // either case.
        if (table->getIdByName(style_name, &id, 1) == StatusOk && !id.isNull()) style_ = id;
      }
      opened->close();
    }
  }
  return StatusOk;
}

// ---- The facade ---------------------------------------------------------------------------

TextFacade::TextFacade() : EntityFacade(0) {
  void* memory = object_alloc(sizeof(TextImpl));
  // A constructor cannot return a failure, so a lack of memory leaves the facade without an
  // implementation; create_text_facade looks for that.
  if (memory) bind_impl(this, new (memory) TextImpl(this));
}

RuntimeClass* TextFacade::isA() const { return g_text_class_desc; }

// The unchecked cast relies on the constructor, which binds a TextImpl. The result is null when
// nothing is bound, which the forwarding methods test for.
TextImpl* TextFacade::textImpl() const { return static_cast<TextImpl*>(heldImpl()); }

// Without an implementation, out is returned with its content untouched, so the caller sees
// whatever it put there.
Point3d* TextFacade::position(Point3d* out) const { return textImpl() ? textImpl()->position(out) : out; }
Status TextFacade::setPosition(const Point3d& point) {
  return textImpl() ? textImpl()->setPosition(point) : StatusNullObject;
}
Point3d* TextFacade::alignmentPoint(Point3d* out) const {
  return textImpl() ? textImpl()->alignmentPoint(out) : out;
}
Status TextFacade::setAlignmentPoint(const Point3d& point) {
  return textImpl() ? textImpl()->setAlignmentPoint(point) : StatusNullObject;
}
int TextFacade::isDefaultAlignment() const { return textImpl() ? textImpl()->isDefaultAlignment() : 0; }
Vector3d* TextFacade::normal(Vector3d* out) const { return textImpl() ? textImpl()->normal(out) : out; }
Status TextFacade::setNormal(const Vector3d& normal) {
  return textImpl() ? textImpl()->setNormal(normal) : StatusNullObject;
}
double TextFacade::thickness() const { return textImpl() ? textImpl()->thickness() : 0.0; }
Status TextFacade::setThickness(double thickness) {
  return textImpl() ? textImpl()->setThickness(thickness) : StatusNullObject;
}
double TextFacade::obliqueAngle() const { return textImpl() ? textImpl()->oblique() : 0.0; }
Status TextFacade::setObliqueAngle(double angle) {
  return textImpl() ? textImpl()->setOblique(angle) : StatusNullObject;
}
double TextFacade::rotation() const { return textImpl() ? textImpl()->rotation() : 0.0; }
Status TextFacade::setRotation(double angle) {
  return textImpl() ? textImpl()->setRotation(angle) : StatusNullObject;
}
double TextFacade::height() const { return textImpl() ? textImpl()->height() : 0.0; }
Status TextFacade::setHeight(double height) { return textImpl() ? textImpl()->setHeight(height) : StatusNullObject; }
// The fallback is 0.0 and not the neutral factor 1.0.
double TextFacade::widthFactor() const { return textImpl() ? textImpl()->widthFactor() : 0.0; }
Status TextFacade::setWidthFactor(double factor) {
  return textImpl() ? textImpl()->setWidthFactor(factor) : StatusNullObject;
}
char* TextFacade::textString() const { return textImpl() ? textImpl()->textString() : nullptr; }
Status TextFacade::setTextString(const char* text) {
  return textImpl() ? textImpl()->setTextString(text) : StatusNullObject;
}
ObjectId* TextFacade::styleId(ObjectId* out) const { return textImpl() ? textImpl()->textStyle(out) : out; }
Status TextFacade::setStyle(ObjectId style) { return textImpl() ? textImpl()->setTextStyle(style) : StatusNullObject; }
int TextFacade::generationFlag2() const {
  return textImpl() && textImpl()->isBackward() ? kTextGenerationBackward : 0;
}
Status TextFacade::setGenerationFlag2(int flag) {
  return textImpl() ? textImpl()->setBackward(flag) : StatusNullObject;
}
int TextFacade::generationFlag4() const {
  return textImpl() && textImpl()->isUpsideDown() ? kTextGenerationUpsideDown : 0;
}
Status TextFacade::setGenerationFlag4(int flag) {
  return textImpl() ? textImpl()->setUpsideDown(flag) : StatusNullObject;
}
int16_t TextFacade::horizontalMode() const { return textImpl() ? textImpl()->horizontalMode() : 0; }
Status TextFacade::setHorizontalMode(int16_t mode) {
  return textImpl() ? textImpl()->setHorizontalMode(mode) : StatusNullObject;
}
int16_t TextFacade::verticalMode() const { return textImpl() ? textImpl()->verticalMode() : 0; }
Status TextFacade::setVerticalMode(int16_t mode) {
  return textImpl() ? textImpl()->setVerticalMode(mode) : StatusNullObject;
}
Status TextFacade::applyTextConverter() { return textImpl() ? textImpl()->applyTextConverter() : StatusNullObject; }

RuntimeObject* create_text_facade() {
  void* memory = interface_alloc(sizeof(TextFacade));
  if (!memory) return nullptr;
  auto* text = new (memory) TextFacade();
  // A facade without an implementation is deleted instead of handed out, so callers need to test
  // only the returned pointer.
  if (!text->heldImpl()) {
    text->deleteObject(1);
    return nullptr;
  }
  return text;
}

TextFacade* new_text(const Point3d& position, double height, const char* text) {
  auto* facade = static_cast<TextFacade*>(create_text_facade());
  if (!facade) return nullptr;
  // Used without a null test because create_text_facade returns no facade that lacks an
  // implementation.
  TextImpl* impl = facade->textImpl();
  impl->setPosition(position);
  impl->setHeight(height);
  // Of the three setters this is the one that can fail, when the copy finds no memory; the facade
  // is then deleted, so no half-filled text gets out.
  if (impl->setTextString(text) != StatusOk) {
    facade->deleteObject(1);
    return nullptr;
  }
  return facade;
}

}  // namespace tracery
