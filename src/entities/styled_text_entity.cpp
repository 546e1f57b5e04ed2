/*
 * Implements a framed annotation text whose boxes, drawing, grips, frame and intersections are
 * worked out anew from the stored string, location and axes at each call, with nothing cached.
 * Rows come from rowText, boxes from next_box_text, and rowBoxes joins the two for the layout,
 * drawing and grip code. Height, gap, text style and colours reach the entity through the global
 * hooks and takeSettings, which also stores the overrides as extended data. The facade forwards to
 * the implementation through for_write. The tagged form carries no sizes, so reading it sets a
 * flag that close() answers by asking the style again, before the base close runs.
 */
#include "entities/styled_text_entity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "entities/entity_facade_making.h"
#include "entities/line_entity.h"
#include "drawing/header_globals.h"
#include "entities/paragraph_text_entity.h"
#include "entities/text_entity.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "foundation/units.h"
#include "model/objects/entity_draw.h"
#include "model/objects/impl_dispatcher.h"
#include "model/values/core_record_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "platform/reports.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/class_descriptors.h"
#include "store/module_memory.h"
#include "store/typed_values.h"

namespace tracery {

const char* const kStyledTextSubclassMarker = "StyledText";
StyledTextHooks g_styled_text_hooks;

namespace {
constexpr int kSnapModeEnd = 1, kSnapModeInsertion = 7;
constexpr int kStyledTextBoxAttachment = 4;  // middle left
constexpr int kKindNameId = 2, kListLocationId = 6, kListTextId = 10, kListEndId = 11;
constexpr int kListGroup = 659;
constexpr int16_t kGroupMarker = 100, kGroupText = 1, kGroupStyle = 3, kGroupLocation = 10, kGroupDirection = 11;
constexpr int16_t kGroupNormal = 210;
constexpr Status kStatusUnexpectedGroup = 50;
}  // namespace

CountingStyledTextModule g_counting_styled_text_module;
StyledTextModule* g_styled_text_module = &g_counting_styled_text_module;

// The answer for a module that has no further routines; the counting module also ends here after
// recording the call.
int StyledTextModule::routine(int, DbObjectFacade*, const intptr_t*, int) { return StatusNotImplemented; }

// The argument words are copied into a vector, because the caller's list ends with its call while
// lastArguments() may be asked later. The call counter is shared with update().
int CountingStyledTextModule::routine(int number, DbObjectFacade* entity, const intptr_t* args, int count) {
  ++calls_;
  last_routine_ = number;
  last_routine_entity_ = entity;
  last_arguments_.assign(args, args + count);
  return StyledTextModule::routine(number, entity, args, count);
}

int CountingStyledTextModule::update(DbObjectFacade* object) {
  ++calls_;
  last_ = object;
  return kStyledTextModuleWord;
}

// Puts back the start-up state: null hooks, zeroed counts and the counting module in use. The
// module pointer is not owning, so another module installed there is simply let go, not destroyed.
void reset_styled_text_state() {
  g_styled_text_hooks = StyledTextHooks{};
  g_counting_styled_text_module = CountingStyledTextModule{};
  g_styled_text_module = &g_counting_styled_text_module;
}
TR_REGISTER_STATE_RESET(reset_styled_text_state, kResetRankEntities)

int next_box_text(const std::string& row, size_t* cursor, std::string* out) {
  // With "ab%%vcd" and the cursor at 0, the first call gives "ab", moves the cursor to 5 and
  // returns 1; the second gives "cd" and returns 0. A row that ends in the box code therefore has
  // one more, empty box after it.
  out->clear();
  size_t at = *cursor;
  while (at < row.size()) {
    // This test must come before the general percent branch, which would otherwise copy the box
    // code into the text as an ordinary three-character code.
    if (row.compare(at, 3, kStyledTextBoxCode) == 0) {
      *cursor = at + 3;
      return 1;
    }
    // Any other percent code passes through whole: "%x" as two characters, "%%x" as three.
    if (row[at] == '%' && at + 1 < row.size()) {
      // Copying the code as a unit keeps its last characters from being read as the start of
      // another. In "%%%%v" the first three characters pass together and "%v" follows, so the row
      // is not split there. A "%%" that ends the row has no third character and passes as two.
      const size_t length = row[at + 1] == '%' && at + 2 < row.size() ? 3 : 2;
      out->append(row, at, length);
      at += length;
      continue;
    }
    // Ordinary characters land here, and so does a single percent sign at the very end of the row.
    out->push_back(row[at++]);
  }
  *cursor = at;
  return 0;
}

// A new entity starts on the current dimension style when the hook is set, but its height, gap and
// colours stay 0 until settings are taken.
StyledTextImpl::StyledTextImpl(DbObjectFacade* facade) : EntityImpl(facade) {
  if (g_styled_text_hooks.current_style) style_ = g_styled_text_hooks.current_style();
}
// Does not ask for the current style, since the read that follows supplies the reference.
StyledTextImpl::StyledTextImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}

// Changes the reference alone: height, gap, text style and colours keep their values until
// updateFromStyle or takeCurrentDimensionSettings runs. As in the other setters, beginModify comes
// first so that the change is announced while the old value still stands.
void StyledTextImpl::setDimensionStyle(ObjectId style) {
  beginModify(1, 1, kUndoKindImage);
  style_ = style;
}
void StyledTextImpl::setTextStyleIndex(int16_t index) {
  beginModify(1, 1, kUndoKindImage);
  text_style_ = index;
}
void StyledTextImpl::setHeight(double height) {
  beginModify(1, 1, kUndoKindImage);
  height_ = height;
}
void StyledTextImpl::setGap(double gap) {
  beginModify(1, 1, kUndoKindImage);
  gap_ = gap;
}
void StyledTextImpl::setLocation(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  location_ = point;
}
void StyledTextImpl::setTextColour(int16_t colour) {
  beginModify(1, 1, kUndoKindImage);
  text_colour_ = colour;
}
void StyledTextImpl::setFrameColour(int16_t colour) {
  beginModify(1, 1, kUndoKindImage);
  frame_colour_ = colour;
}
void StyledTextImpl::setOrientation(const Vector3d& normal, const Vector3d& direction) {
  beginModify(1, 1, kUndoKindImage);
  TR_ASSERT(normal.isPerpendicularTo(direction));
  normal_ = normal;
  direction_ = direction;
}
// A null text is stored as an empty one, which has no rows and so nothing to draw.
Status StyledTextImpl::setContents(const char* text) {
  beginModify(1, 1, kUndoKindImage);
  text_ = text ? text : "";
  return StatusOk;
}

// Steps over n separators and takes what lies before the next one. In "a\nbc", row 1 starts at
// index 2 and gives "bc", while row 2 finds no second separator and gives 0. An empty row also
// gives 0, so a caller cannot tell it from a missing one by the result.
int StyledTextImpl::rowText(int n, std::string* out) const {
  out->clear();
  if (n < 0) return 0;
  size_t at = 0;
  for (int skipped = 0; skipped < n; ++skipped) {
    const size_t next = text_.find(kStyledTextRowSeparator, at);
    if (next == std::string::npos) return 0;
    at = next + 1;
  }
  const size_t end = text_.find(kStyledTextRowSeparator, at);
  *out = text_.substr(at, end == std::string::npos ? std::string::npos : end - at);
  return out->empty() ? 0 : 1;
}

// Counts by box codes alone: "ab%%v %%vcd" gives 2, the blank between being passed over. A shared
// symbol is not counted apart here, whereas rowBoxes returns it as a box of its own.
int StyledTextImpl::boxCount(int n) const {
  std::string row;
  if (!rowText(n, &row)) return 0;
  int count = 0;
  size_t cursor = 0;
  std::string box;
  // The box that comes back together with a 0 is still a real one, the last of the row, so the
  // test for more comes after it has been counted.
  for (int more = 1; more;) {
    more = next_box_text(row, &cursor, &box);
    if (box != kStyledTextSkippedBox) ++count;
  }
  return count;
}

// A plain comparison of characters, without looking at what they mean. Both rows must be at least
// nine characters long; a row of exactly nine qualifies and then consists of the symbol alone.
int StyledTextImpl::sharesSymbol() const {
  std::string first, second;
  if (!rowText(0, &first) || !rowText(1, &second)) return 0;
  if (first.size() < kStyledTextSymbolLength || second.size() < kStyledTextSymbolLength) return 0;
  return first.compare(0, kStyledTextSymbolLength, second, 0, kStyledTextSymbolLength) == 0 ? 1 : 0;
}

// Expects the caller to have begun the change. The override chain belongs to this call: it is
// freed once handed over, and the pointer is cleared so that the settings no longer refer to
// released memory. A null chain leaves the entity's present extended data as it is.
void StyledTextImpl::takeSettings(StyledTextSettings* settings) {
  if (settings->overrides) {
    const Status stored = setExtendedDataItems(settings->overrides);
    if (stored != StatusOk) check_call_result("setExtendedDataItems", __FILE__, __LINE__, status_text(stored));
    app_list_free(settings->overrides);
    settings->overrides = nullptr;
  }
  gap_ = settings->gap;
  height_ = settings->height;
  text_style_ = settings->text_style;
  text_colour_ = settings->text_colour;
  frame_colour_ = settings->frame_colour;
}

// The change is begun before the hook is looked at, so it is announced even when the hook is
// missing or answers 0 and the fields stay as they were.
void StyledTextImpl::takeCurrentDimensionSettings() {
  beginModify(1, 1, kUndoKindImage);
  if (!g_styled_text_hooks.current_settings) return;
  StyledTextSettings settings;
  if (!g_styled_text_hooks.current_settings(style_, &settings)) return;
  takeSettings(&settings);
}

void StyledTextImpl::updateFromStyle() {
  // The entity's own overrides stand: the current settings of whoever reads or restyles the
  // drawing must not replace them.
  if (!g_styled_text_hooks.own_settings) {
    takeCurrentDimensionSettings();
    return;
  }
  beginModify(1, 1, kUndoKindImage);
  StyledTextSettings settings;
  // The public object goes along so that the service can reach the overrides in this entity's
  // extended data.
  if (!g_styled_text_hooks.own_settings(style_, publicObject(), &settings)) return;
  takeSettings(&settings);
}

const char* StyledTextImpl::kindName() const { return lookup_message(kListGroup, kKindNameId); }

// The source of boxes for measuring, drawing and grips. Rows "123456789ab%%vcd" and "123456789ef"
// give {"123456789", "ab", "cd"} and {"123456789", "ef"}, with *symbol 1 for both. An empty result
// is what the loops over rows take as the end of the text.
std::vector<std::string> StyledTextImpl::rowBoxes(int n, int* symbol) const {
  std::vector<std::string> boxes;
  *symbol = 0;
  std::string row;
  // An empty first row is let through while the text has more in it. For "\nabc" row 0 becomes one
  // empty box, and the row loops go on to row 1 instead of stopping at once.
  if (!rowText(n, &row) && !(n == 0 && !text_.empty())) return boxes;
  size_t cursor = 0;
  if ((n == 0 || n == 1) && sharesSymbol()) {
    boxes.push_back(row.substr(0, kStyledTextSymbolLength));
    cursor = kStyledTextSymbolLength;
    *symbol = 1;
    // A row made of the symbol alone ends here; reading on from the end of the row would add an
    // empty box behind the symbol.
    if (cursor >= row.size()) return boxes;
  }
  std::string box;
  for (int more = 1; more;) {
    more = next_box_text(row, &cursor, &box);
    if (box != kStyledTextSkippedBox) boxes.push_back(box);
  }
  return boxes;
}

// A width of 0 stands for text that cannot be measured: an empty box, no measuring service, or a
// failed call. Such a box still gets its side gaps from boxWidth.
double StyledTextImpl::boxTextWidth(const std::string& box) const {
  if (box.empty() || !g_text_entity_services.measure) return 0.0;
  const ObjectId text_style = core_id_of_table_index(text_style_, kCoreTableTextStyle, database());
  TextBox measured;
  // The extent test is written as a negated comparison so that it also turns away values that are
  // not numbers, for which any ordering test is false.
  if (g_text_entity_services.measure(box.c_str(), text_style, height_, 1.0, 0.0, 0, 0, &measured) != 0 ||
      !(measured.max_x >= measured.min_x))
    return 0.0;
  return measured.max_x - measured.min_x;
}
// With a gap of 0.5, a text 10 wide makes a box of 10 + 2 * 2.0 * 0.5 = 12.
double StyledTextImpl::boxWidth(const std::string& box) const {
  return boxTextWidth(box) + 2.0 * kStyledTextBoxGapFactor * gap_;
}
// The same for all rows, whatever they hold: height 3 and gap 0.5 give 3 + 2 = 5. Row positions
// are plain multiples of this value.
double StyledTextImpl::rowHeight() const { return height_ + 2.0 * kStyledTextBoxGapFactor * gap_; }
// A shared symbol counts in the width of both rows, since rowBoxes returns it for each of them
// although it is drawn once.
double StyledTextImpl::rowWidth(int n) const {
  int symbol = 0;
  double width = 0.0;
  for (const std::string& box : rowBoxes(n, &symbol)) width += boxWidth(box);
  return width;
}
// A zero direction falls back to the x axis, so the layout always has a unit vector to work along.
Vector3d StyledTextImpl::alongAxis() const {
  return direction_.isZeroLength() ? Vector3d(1.0, 0.0, 0.0) : direction_.normal();
}
// Normal cross direction: (0,0,1) with (1,0,0) gives (0,1,0). If the two are parallel the product
// vanishes and the y axis stands in.
Vector3d StyledTextImpl::upAxis() const {
  const Vector3d up = normal_.cross(alongAxis());
  return up.isZeroLength() ? Vector3d(0.0, 1.0, 0.0) : up.normal();
}
// The location is the middle of the first row's left edge. With a row height of 5 the tops lie at
// +2.5, -2.5 and -7.5 along the up axis for rows 0, 1 and 2, so each row begins where the one
// above ends.
Point3d StyledTextImpl::rowOrigin(int n) const {
  const double row_height = rowHeight();
  return location_ + upAxis().times(kStyledTextRowFactor * row_height - n * row_height);
}
int16_t StyledTextImpl::drawnTextColour() const { return text_colour_ ? text_colour_ : colourIndex(); }
int16_t StyledTextImpl::drawnFrameColour() const { return frame_colour_ ? frame_colour_ : colourIndex(); }

// The corner order is top left, top right, bottom right, bottom left; frameWidth, frameHeight and
// the edge intersections depend on it. Without rows the four corners all fall on the location.
void StyledTextImpl::frameCorners(Point3dArray* out) const {
  double width = 0.0;
  int rows = 0;
  for (int symbol = 0; !rowBoxes(rows, &symbol).empty(); ++rows) width = std::max(width, rowWidth(rows));
  const Vector3d along = alongAxis(), up = upAxis();
  const Point3d first = rows ? rowOrigin(0) : location_;
  const Point3d second = first + along.times(width);
  const Point3d third = second - up.times(rows * rowHeight());
  const Point3d fourth = first - up.times(rows * rowHeight());
  if (!out->setLength(4)) return;
  (*out)[0] = first;
  (*out)[1] = second;
  (*out)[2] = third;
  (*out)[3] = fourth;
}

namespace {

Point3 p3(const Point3d& p) { return p.toPoint3(); }

// The closed outline of a rectangle from its top left corner along and down.
void draw_rectangle(const DrawContext& context, const Point3d& corner, const Vector3d& along, const Vector3d& down) {
  if (!context.line) return;
  const Vector3 none{0.0, 0.0, 0.0};
  const Point3d c[4] = {corner, corner + along, corner + along + down, corner + down};
  for (int i = 0; i < 4; ++i) context.line(p3(c[i]), p3(c[(i + 1) % 4]), none);
}

}  // namespace

// Builds a paragraph text for the length of the call, gives it this entity's plane, style and
// height, lets it draw itself and destroys it again. The point passed in is the middle of the
// text's left side, matching the attachment set below.
void StyledTextImpl::drawBoxText(const DrawContext& context, const std::string& box, const Point3d& at) const {
  if (box.empty()) return;
  auto* facade = static_cast<ParagraphTextFacade*>(create_paragraph_text_facade());
  if (!facade) return;
  if (ParagraphTextImpl* paragraph = facade->paragraphTextImpl()) {
    paragraph->setNormal(normal_);
    paragraph->setDirection(alongAxis());
    paragraph->setLocation(at);
    ObjectId text_style = core_id_of_table_index(text_style_, kCoreTableTextStyle, database());
    // Without the core's table the drawing's current text style.
    if (text_style.isNull() && database()) database_impl_of(database())->currentTextStyleId(&text_style);
    if (!text_style.isNull()) paragraph->setTextStyle(text_style);
    // A height of 0, as before any settings were taken, is not passed on, so the paragraph keeps
    // its own.
    if (height_ > 0.0) paragraph->setHeight(height_);
    paragraph->setAttachment(kStyledTextBoxAttachment);
    // The text colour as the base format of the box's runs.
    const std::string contents = "\\C" + std::to_string(drawnTextColour()) + ";" + box;
    // With colour 3 and box "ab" the contents become "\C3;ab". Colour codes inside the box come
    // later in the string and so can still change it for their part.
    paragraph->setContents(contents.c_str());
    paragraph->drawGeometry(context);
  }
  // Stands outside the test for the implementation so that the facade is released even when it has
  // none.
  delete_runtime_object(facade);
}

// Walks the rows from the top and, within a row, moves box_origin to the right by each box's
// width. With row height 5 and boxes 12 and 8 wide, a separator is drawn at 12 and the row's
// rectangle is 20 by 5.
int StyledTextImpl::drawGeometry(const DrawContext& context) const {
  const Vector3d along = alongAxis(), up = upAxis();
  const double row_height = rowHeight();
  const double inset = kStyledTextBoxGapFactor * gap_;
  const Vector3 none{0.0, 0.0, 0.0};
  std::vector<std::string> boxes;
  int symbol = 0;
  for (int r = 0; !(boxes = rowBoxes(r, &symbol)).empty(); ++r) {
    Point3d box_origin = rowOrigin(r);
    size_t first = 0;
    if (symbol) {
      // One symbol box spans rows 0 and 1; both rows' boxes start after it.
      const double width = boxWidth(boxes[0]);
      if (r == 0) {
        if (context.colour) context.colour(drawnFrameColour());
        draw_rectangle(context, box_origin, along.times(width), up.times(-2.0 * row_height));
        // One full row height below the top is the middle of the two-row symbol box; the ordinary
        // boxes below use half a row height.
        drawBoxText(context, boxes[0], box_origin - up.times(row_height) + along.times(inset));
      }
      box_origin = box_origin + along.times(width);
      first = 1;
    }
    const Point3d row_start = box_origin;
    for (size_t i = first; i < boxes.size(); ++i) {
      // The first box needs no separator, as the rectangle's left side serves it. The frame colour
      // is set again each time because the box text drawn in between carries a colour of its own.
      if (i > first && context.line) {
        if (context.colour) context.colour(drawnFrameColour());
        context.line(p3(box_origin), p3(box_origin - up.times(row_height)), none);
      }
      drawBoxText(context, boxes[i], box_origin - up.times(row_height * 0.5) + along.times(inset));
      box_origin = box_origin + along.times(boxWidth(boxes[i]));
    }
    // The row's rectangle can be drawn only now that its widths are added up. The length is zero
    // when the row holds just the shared symbol, whose frame is already drawn.
    const Vector3d row_along = box_origin - row_start;
    if (!row_along.isZeroLength()) {
      if (context.colour) context.colour(drawnFrameColour());
      draw_rectangle(context, row_start, row_along, up.times(-row_height));
    }
  }
  return 1;
}

// Gives 1 + 4 points per row, nine for two rows. snapPoints joins these points in this order, so a
// change of order also moves its end snaps. The two other arrays are not touched and may be null.
Status StyledTextImpl::gripPoints(ValueArray<Point3d>* points, ValueArray<int>*, ValueArray<int>*) const {
  points->append(location_);
  const Vector3d along = alongAxis(), up = upAxis();
  int symbol = 0;
  for (int r = 0; !rowBoxes(r, &symbol).empty(); ++r) {
    const Point3d corner = rowOrigin(r);
    const Vector3d width = along.times(rowWidth(r)), down = up.times(-rowHeight());
    points->append(corner);
    points->append(corner + width);
    points->append(corner + width + down);
    points->append(corner + down);
  }
  return StatusOk;
}

Status StyledTextImpl::moveGripPoints(const void*, const Vector3d&) {
  beginModify(1, 1, kUndoKindImage);
  return StatusOk;
}

// Projects the point on each segment and clamps the foot to its ends. For (0,0) to (10,0) and the
// point (12,3), t is 120 / 100 = 1.2, cut to 1, so the foot is (10,0). With fewer than two points
// neither output is written.
int closest_segment(const Point3d* points, int count, const Point3d& to, int* segment, Point3d* nearest) {
  double best = -1.0;
  for (int i = 0; i + 1 < count; ++i) {
    const Point3d& a = points[i];
    const Vector3d ab = points[i + 1] - a;
    const double length2 = ab.lengthSquared();
    // A segment of no length would divide by zero; its first point serves as the foot instead. The
    // grips contain such segments where one row's lower left corner is the next row's upper left.
    double t = length2 > 0.0 ? (to - a).dot(ab) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const Point3d foot = a + ab.times(t);
    const double distance = foot.distanceTo(to);
    // A negative best means nothing has been found yet. The strict comparison keeps the earlier
    // segment when distances are equal.
    if (best < 0.0 || distance < best) {
      best = distance;
      *segment = i;
      *nearest = foot;
    }
  }
  return best < 0.0 ? 0 : 1;
}

Status StyledTextImpl::snapPoints(int mode, const Point3d& pick, const Point3d&, const Matrix3d&,
                                  ValueArray<Point3d>* out) const {
  if (mode == kSnapModeEnd) {
    ValueArray<Point3d> grips;
    gripPoints(&grips, nullptr, nullptr);
    std::vector<Point3d> points;
    for (int i = 0; i < grips.length(); ++i) points.push_back(grips[i]);
    int segment = 0;
    Point3d nearest;
    // A text without rows has the location as its single grip, hence no segment, and the location
    // itself becomes the snap point.
    if (!closest_segment(points.data(), static_cast<int>(points.size()), pick, &segment, &nearest)) {
      out->append(location_);
      return StatusOk;
    }
    const Point3d& a = points[segment];
    const Point3d& b = points[segment + 1];
    out->append(pick.distanceTo(a) < pick.distanceTo(b) ? a : b);
    return StatusOk;
  }
  if (mode == kSnapModeInsertion) {
    out->append(location_);
    return StatusOk;
  }
  return StatusInvalidInput;
}

int StyledTextImpl::moduleOperation() {
  beginModify(1, 1, kUndoKindImage);
  return g_styled_text_module ? g_styled_text_module->update(publicObject()) : 0;
}

// Checks the call against kStyledTextRoutines before it leaves: number 3 needs five argument words
// and gets the entity, number 2 needs two and gets null. Unlike moduleOperation it begins no
// change on the entity.
int StyledTextImpl::moduleRoutine(int number, std::initializer_list<intptr_t> args) const {
  const StyledTextRoutineShape* found = nullptr;
  for (const StyledTextRoutineShape& shape : kStyledTextRoutines)
    if (shape.number == number) found = &shape;
  const bool fits = found && static_cast<int>(args.size()) == found->arguments;
  TR_ASSERT(fits);
  // Repeats the asserted condition as a plain test, so a call of the wrong shape is refused even
  // if execution goes on past the assertion.
  if (!fits) return StatusInvalidInput;
  if (!g_styled_text_module) return StatusNotImplemented;
  DbObjectFacade* entity = found->passes_entity ? publicObject() : nullptr;
  return g_styled_text_module->routine(number, entity, args.begin(), static_cast<int>(args.size()));
}

// Inserted arguments are not scanned again, so a percent code inside one stays as written. A %s
// beyond the last argument vanishes, surplus arguments are ignored, and a missing message gives an
// empty string.
std::string list_message(int group, int id, std::initializer_list<std::string> args) {
  const char* format = lookup_message(group, id);
  std::string out;
  auto next = args.begin();
  for (const char* p = format ? format : ""; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next != args.end()) out += *next++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Leading blanks are dropped from the formatted number. The result is built as a string before the
// local buffer ends.
std::string listed_distance(double value) {
  char buffer[64];
  format_real(kFormatDistance, buffer, sizeof buffer, &value, 16);
  const char* p = buffer;
  while (*p == ' ') ++p;
  return p;
}

Point3d listed_user_point(const Point3d& world) {
  Point3 normal{}, user{};
  world_to_normal_point(world.toPoint3(), normal);
  normal_to_user_point(normal, user);
  return Point3d::fromPoint3(user);
}

void StyledTextImpl::list() const {
  if (!isOpen()) check_call_result("framed text open", __FILE__, __LINE__, status_text(StatusNotOpen));
  const Point3d at = listed_user_point(location_);
  print_message("%s\n", list_message(kListGroup, kListLocationId,
                                     {listed_distance(at.x), listed_distance(at.y), listed_distance(at.z)})
                            .c_str());
  // The contents may hold percent codes such as the box code, so they are printed as an argument
  // of "%s\n" and never as the format itself.
  print_message("%s\n", list_message(kListGroup, kListTextId, {text_}).c_str());
  if (g_styled_text_hooks.report_style) g_styled_text_hooks.report_style(style_, publicObject());
  print_message("%s\n", list_message(kListGroup, kListEndId, {}).c_str());
}

Status StyledTextImpl::close() {
  // The flag is cleared only when the update really runs; a close without write access or during
  // undo leaves it set for a later one. The update has to come before the base close because it
  // begins a change on the entity.
  if (needs_update_ && isWriteEnabled() && !isUndoing()) {
    needs_update_ = 0;
    updateFromStyle();
  }
  return EntityImpl::close();
}

// Moves the location and axes but leaves height_ and gap_ alone; for a scale of 2 it is the stored
// overrides that are doubled.
Status StyledTextImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  const MatrixAnalysis analysis(matrix);
  // The sign is dropped because the factor multiplies sizes; mirroring is handled apart through
  // mirrors().
  const double scale = std::fabs(analysis.scaleFactor());
  TR_ASSERT(scale > 0.0);
  location_.transformBy(matrix);
  Vector3d n = normal_, d = direction_;
  n.transformBy(matrix);
  d.transformBy(matrix);
  // A scaling matrix stretches the axes too, (1,0,0) becoming (2,0,0), so they are brought back to
  // unit length. An axis the matrix reduces to nothing keeps its former value.
  if (!n.isZeroLength()) normal_ = n.normal();
  if (!d.isZeroLength()) direction_ = d.normal();
  // Reversing the normal turns upAxis round as well, since that is computed from the normal and
  // the direction.
  if (analysis.mirrors() && g_mirror_text) normal_ = -normal_;
  if (nearly_equal(scale, 1.0) || !(scale > 0.0) || !g_styled_text_hooks.scaled_overrides) return StatusOk;
  if (TypedValue* overrides = g_styled_text_hooks.scaled_overrides(style_, publicObject(), scale)) {
    const Status stored = setExtendedDataItems(overrides);
    if (stored != StatusOk) check_call_result("setExtendedDataItems", __FILE__, __LINE__, status_text(stored));
    app_list_free(overrides);
  }
  return StatusOk;
}

namespace {

// Each edge of the outer frame as a temporary line asked for the other entity.
template <typename Ask>
Status intersect_frame_edges(const Point3dArray& corners, ValueArray<Point3d>* points, Ask ask) {
  if (corners.length() < 4) return StatusOutOfRange151;
  int met = 0;
  for (int i = 0; i < 4; ++i) {
    const Point3d& from = corners[i];
    const Point3d& to = corners[(i + 1) % 4];
    // Edges without length are passed over. A frame without rows has nothing else, so it reports
    // that nothing was met.
    if (from.isEqualTo(to)) continue;
    LineFacade* edge = new_line(from, to);
    if (!edge) return StatusOutOfMemory;
    LineImpl* line = edge->lineImpl();
    if (line && ask(line, points) == StatusOk) met = 1;
    delete_runtime_object(edge);
  }
  return met ? StatusOk : StatusOutOfRange151;
}

}  // namespace

Status StyledTextImpl::intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                                     intptr_t marker2) const {
  if (!other) return StatusNullObject;
  Point3dArray corners(4);
  frameCorners(&corners);
  return intersect_frame_edges(corners, points, [&](LineImpl* line, ValueArray<Point3d>* out) {
    return line->intersectWith(other, kind, out, marker1, marker2);
  });
}

Status StyledTextImpl::intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane,
                                              ValueArray<Point3d>* points, intptr_t marker1, intptr_t marker2) const {
  if (!other) return StatusNullObject;
  Point3dArray corners(4);
  frameCorners(&corners);
  return intersect_frame_edges(corners, points, [&](LineImpl* line, ValueArray<Point3d>* out) {
    return line->intersectWithProjected(other, kind, plane, out, marker1, marker2);
  });
}

// The order of fields is the format: readBinaryBody must read the same sequence. Height and gap
// are filed here, so unlike the tagged form this one needs no update from the style afterwards.
Status StyledTextImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  filer->writeInt16(text_style_);
  filer->writeWeakRef(&style_);
  // Id mapping is concerned with references, so the stream ends after the style reference; the
  // reader stops at the same place.
  if (filer->kind() == kSerializerKindIdMapping) return filer->status();
  filer->writeReal(height_);
  filer->writeReal(gap_);
  const double location[3] = {location_.x, location_.y, location_.z};
  const double direction[3] = {direction_.x, direction_.y, direction_.z};
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  filer->writePoint3d(location);
  filer->writeVector3d(direction);
  filer->writeVector3d(normal);
  filer->writeString(text_.c_str());
  return filer->status();
}

// Reads into locals first and assigns after the status check, so a failed read of the full form
// leaves this class's fields as they were.
Status StyledTextImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  int16_t text_style = 0;
  ObjectId style;
  filer->readInt16(&text_style);
  filer->readWeakRef(&style);
  if (filer->kind() == kSerializerKindIdMapping) {
    style_ = style;
    return filer->status();
  }
  double height = 0.0, gap = 0.0, location[3] = {}, direction[3] = {}, normal[3] = {};
  filer->readReal(&height);
  filer->readReal(&gap);
  filer->readPoint3d(location);
  filer->readVector3d(direction);
  filer->readVector3d(normal);
  char* text = nullptr;
  filer->readString(&text);
  if (filer->status() != StatusOk) {
    // The string handed out by the filer is this method's to release, on the failing path as well
    // as after the copy below.
    module_free(text);
    return filer->status();
  }
  text_style_ = text_style;
  style_ = style;
  height_ = height;
  gap_ = gap;
  location_ = Point3d::fromXyz(location);
  direction_ = Vector3d::fromXyz(direction);
  normal_ = Vector3d::fromXyz(normal);
  text_ = text ? text : "";
  module_free(text);
  return StatusOk;
}

// The style goes out by name, so its record is opened for a moment. If it cannot be opened or
// named, the method returns after the subclass marker without writing the remaining groups.
Status StyledTextImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(kGroupMarker, kStyledTextSubclassMarker);
  DbObjectFacade* record = nullptr;
  const Status opened = open_object(&record, style_, 0, 0);
  if (opened != StatusOk) return opened;
  char* name = nullptr;
  TableRecordImpl* impl = table_record_impl_of(record);
  const Status named = impl ? impl->getName(&name) : StatusWrongClass;
  // Closed before the name's status is looked at, so the record does not stay open on the failing
  // path.
  record->close();
  if (named != StatusOk) return named;
  filer->writeText(kGroupStyle, name);
  module_free(name);
  const double location[3] = {location_.x, location_.y, location_.z};
  filer->writePoint3d(kGroupLocation, location, -1);
  filer->writeText(kGroupText, text_.c_str());
  const bool all = filer->fileEveryValue() != 0;
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  const double direction[3] = {direction_.x, direction_.y, direction_.z};
  // Normal and direction are left out when they equal the values a new entity starts with, so a
  // reader that meets no such group ends up with the same axes.
  if (all || normal_.notEqual(Vector3d(0.0, 0.0, 1.0))) filer->writeVector3d(kGroupNormal, normal, -1);
  if (all || direction_.notEqual(Vector3d(1.0, 0.0, 0.0))) filer->writeVector3d(kGroupDirection, direction, -1);
  return filer->status();
}

Status StyledTextImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  if (!take_subclass_marker(filer, kStyledTextSubclassMarker)) return filer->status();
  beginModify(1, 1, kUndoKindImage);
  Status result = StatusOk;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // These codes end this body. The pair is pushed back so that whoever reads next still finds
    // it.
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupText: text_ = pair.value.text ? pair.value.text : ""; break;
      case kGroupStyle: {
        ObjectId found;
        DbObjectFacade* table = nullptr;
        DatabaseFacade* db = database();
        // The name is looked up in the entity's own database. Without a database, a name or a
        // match, found stays null and the current style is tried; without that hook the style
        // reference is null.
        if (db && pair.value.text && database_impl_of(db)->dimensionStyleTable(&table, 0) == StatusOk) {
          if (table_impl_of(table)->getIdByName(pair.value.text, &found, 0, 0) != StatusOk) found = ObjectId();
          table->close();
        }
        if (found.isNull() && g_styled_text_hooks.current_style) found = g_styled_text_hooks.current_style();
        style_ = found;
        break;
      }
      case kGroupLocation: location_ = Point3d::fromXyz(pair.value.point); break;
      case kGroupDirection: direction_ = Vector3d::fromXyz(pair.value.point); break;
      case kGroupNormal: normal_ = Vector3d::fromXyz(pair.value.point); break;
      // The code is remembered, not acted on at once: the remaining groups are still read, and the
      // status is returned at the end with the entity filled in.
      default: result = kStatusUnexpectedGroup; break;
    }
  }
  if (filer->status() != StatusOk) return filer->status();
  // Checked after the loop because the two groups may arrive in either order or not at all, and a
  // check in between could compare a new axis with an old one.
  TR_ASSERT(normal_.isPerpendicularTo(direction_));
  // Height, gap, text style and colours are not among the tagged groups; the flag makes close()
  // fetch them.
  needs_update_ = 1;
  return result;
}

StyledTextFacade::StyledTextFacade() : EntityFacade(0) {
  void* memory = object_alloc(sizeof(StyledTextImpl));
  // If memory runs out the facade stays unbound, and its forwarding methods answer
  // StatusNullObject.
  if (memory) bind_impl(this, new (memory) StyledTextImpl(this));
}
// Builds in memory the caller provides, which must be large enough and suitably aligned for a
// StyledTextImpl.
StyledTextFacade::StyledTextFacade(void* impl_memory) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) StyledTextImpl(this));
}
StyledTextFacade::StyledTextFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) StyledTextImpl(this, BuiltForReading{}));
}
StyledTextFacade::StyledTextFacade(const char* text, const Point3d& position, const Vector3d& normal,
                                   const Vector3d& direction)
    : EntityFacade() {
  if (!text) return;
  // Allocated before the plain implementation is given up, so a failure here leaves the facade
  // bound to that one.
  void* memory = object_alloc(sizeof(StyledTextImpl));
  if (!memory) return;
  // The plain implementation is this facade's own: it goes before the framed text is bound.
  if (RuntimeObject* plain = heldImpl()) {
    // Unbinding first keeps the facade from pointing at an object that is being destroyed.
    bind_impl(this, nullptr);
    plain->deleteObject(1);
  }
  bind_impl(this, new (memory) StyledTextImpl(this));
  // The calls from here on reach the implementation through for_write, so they have to follow the
  // binding above.
  takeCurrentDimensionSettings();
  setText(text);
  setPosition(position);
  setNormalAndDirection(normal, direction);
}
RuntimeClass* StyledTextFacade::isA() const { return g_styled_text_class_desc; }
StyledTextImpl* StyledTextFacade::styledTextImpl() const {
  return dynamic_cast<StyledTextImpl*>(static_cast<PersistentObject*>(heldImpl()));
}

namespace {
// The one way from the facade's methods to the implementation, for getters too, hence the
// const_cast. Without a dispatcher the held implementation is used directly. An implementation of
// another kind fails the cast and gives null, which callers treat like an unbound facade.
StyledTextImpl* for_write(const StyledTextFacade* facade) {
  ImplDispatcher* d = get_impl_dispatcher();
  RuntimeObject* impl = d ? d->implForWrite(const_cast<StyledTextFacade*>(facade)) : facade->heldImpl();
  return impl ? dynamic_cast<StyledTextImpl*>(static_cast<PersistentObject*>(impl)) : nullptr;
}
}  // namespace

Status StyledTextFacade::setText(const char* text) {
  StyledTextImpl* impl = for_write(this);
  return impl ? impl->setContents(text) : StatusNullObject;
}
Status StyledTextFacade::setPosition(const Point3d& point) {
  StyledTextImpl* impl = for_write(this);
  if (!impl) return StatusNullObject;
  impl->setLocation(point);
  return StatusOk;
}
Status StyledTextFacade::takeCurrentDimensionSettings() {
  StyledTextImpl* impl = for_write(this);
  if (!impl) return StatusNullObject;
  impl->takeCurrentDimensionSettings();
  return StatusOk;
}
// The slot is written only when there is a framed text behind the facade; otherwise the caller
// gets back whatever it held.
Point3d* StyledTextFacade::position(Point3d* out) const {
  StyledTextImpl* impl = for_write(this);
  if (impl) {
    const Point3d point = impl->location();
    *out = point;
  }
  return out;
}
Status StyledTextFacade::setNormalAndDirection(const Vector3d& normal, const Vector3d& direction) {
  StyledTextImpl* impl = for_write(this);
  if (!impl) return StatusNullObject;
  impl->setOrientation(normal, direction);
  return StatusOk;
}
Vector3d* StyledTextFacade::normal(Vector3d* out) const {
  if (StyledTextImpl* impl = for_write(this)) *out = impl->normal();
  return out;
}
Vector3d* StyledTextFacade::direction(Vector3d* out) const {
  if (StyledTextImpl* impl = for_write(this)) *out = impl->direction();
  return out;
}
Status StyledTextFacade::frameCorners(Point3dArray* out) const {
  StyledTextImpl* impl = for_write(this);
  if (!impl) return StatusNullObject;
  impl->frameCorners(out);
  return StatusOk;
}
// Measures between the top corners, so the result is the widest row: boxes of 12 and 8 give 20.
// The array's starting size does not matter, as frameCorners sets its length to four.
double StyledTextFacade::frameWidth() const {
  Point3dArray corners(8);
  if (frameCorners(&corners) != StatusOk || corners.length() < 4) return 0.0;
  return corners[0].distanceTo(corners[1]);
}
// Top left to bottom left, which is the number of rows times the row height: two rows of 5 give
// 10.
double StyledTextFacade::frameHeight() const {
  Point3dArray corners(8);
  if (frameCorners(&corners) != StatusOk || corners.length() < 4) return 0.0;
  return corners[0].distanceTo(corners[3]);
}
Status StyledTextFacade::setDimensionStyleId(ObjectId style) {
  StyledTextImpl* impl = for_write(this);
  if (!impl) return StatusNullObject;
  impl->setDimensionStyle(style);
  return StatusOk;
}
ObjectId* StyledTextFacade::dimensionStyleId(ObjectId* out) const {
  if (StyledTextImpl* impl = for_write(this)) *out = impl->dimensionStyle();
  return out;
}
int StyledTextFacade::moduleOperation() {
  StyledTextImpl* impl = for_write(this);
  return impl ? impl->moduleOperation() : 0;
}

// The status and the module's own result share one return value, so an unbound facade's
// StatusNullObject looks the same as that number coming from the module.
int StyledTextFacade::moduleRoutine(int number, std::initializer_list<intptr_t> args) {
  StyledTextImpl* impl = for_write(this);
  return impl ? impl->moduleRoutine(number, args) : StatusNullObject;
}

RuntimeObject* create_styled_text_facade() { return create_entity_facade<StyledTextFacade, StyledTextImpl>(); }

}  // namespace tracery
