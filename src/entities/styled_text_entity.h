#pragma once
// The framed annotation text of the object model: a short formatted text shown as a grid of
// framed boxes, rows of boxes, each box a paragraph text in a frame. Its sizes, colours and text
// style come from a dimension style with the entity's own overrides in its extended data; a
// leader may end at it. This unit keeps its fields, the structure of its text (rows, boxes, the
// symbol box two rows share) and both filing forms.
//
// It draws its rows of framed boxes (each box text a paragraph text), gives its frame corners as
// grips and end snaps, meets other entities along its outer frame and lists itself. A transform
// that scales keeps the looks in proportion through the overrides. A box is measured from its
// text as one line in the text style. The two colours are not filed.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "api/facade.h"
#include "foundation/geometry_values.h"
#include "model/objects/entity_impl.h"

namespace tracery {

extern const char* const kStyledTextSubclassMarker;

// The text's structure: rows end at a line feed, boxes of a row are parted by the box code; a
// box that holds only a blank is passed over; two rows that begin alike in their first
// kSymbolLength characters share one symbol box.
inline constexpr char kStyledTextRowSeparator = '\n';
inline constexpr const char* kStyledTextBoxCode = "%%v";
inline constexpr const char* kStyledTextSkippedBox = " ";
inline constexpr size_t kStyledTextSymbolLength = 9;
// The layout factors: of the gap on each side of a box, and of a row's height above the
// location to the first row's top.
inline constexpr double kStyledTextBoxGapFactor = 2.0;
inline constexpr double kStyledTextRowFactor = 0.5;

struct TypedValue;

// The values a framed text takes from the current dimension settings, its own style made the
// current one for the moment: the gap around the text and the text height (each times the
// dimension scale, made absolute), the text style's index, the text and dimension-line colours,
// and the override group of the settings that differ from the style (an item chain opened by
// its 1001 item, null when none differ), which the taker frees with app_list_free.
struct StyledTextSettings {
  double gap = 0.0;
  double height = 0.0;
  int16_t text_style = 0;
  int16_t text_colour = 0;
  int16_t frame_colour = 0;
  TypedValue* overrides = nullptr;
};

// What the framed text asks of the command core: its current dimension style's record, and the
// current settings against a style (1 when out was filled, 0 when they cannot be had).
struct StyledTextHooks {
  ObjectId (*current_style)() = nullptr;
  int (*current_settings)(ObjectId style, StyledTextSettings* out) = nullptr;
  // Prints the report of the style (the current one when null) with the overrides of the
  // entity's extended data; the current settings are as before afterwards.
  void (*report_style)(ObjectId style, const DbObjectFacade* entity) = nullptr;
  // The values of the style (the current one when null) with the overrides of the entity's
  // extended data, the current settings as before afterwards; 1 when out was filled.
  int (*own_settings)(ObjectId style, const DbObjectFacade* entity, StyledTextSettings* out) = nullptr;
  // The entity's overrides against its style with the text gap and text height multiplied by
  // the factor: an item chain opened by its 1001 item (null when none differ), which the taker
  // frees with app_list_free. The current settings are as before afterwards.
  TypedValue* (*scaled_overrides)(ObjectId style, const DbObjectFacade* entity, double factor) = nullptr;
};
extern StyledTextHooks g_styled_text_hooks;
void reset_styled_text_state();

// The styled-text module, an outside component to which a framed text is handed for its update;
// the word it answers goes back to the caller unchanged.
class StyledTextModule {
 public:
  virtual ~StyledTextModule() = default;
  virtual int update(DbObjectFacade* object) = 0;
  // The module's further routines (numbers 2 to 5), each handed what its operation passes: the
  // entity (null for routines 2 and 4) and the operation's argument words. What they compute
  // is the module's; one that has none answers 2 (StatusNotImplemented).
  virtual int routine(int number, DbObjectFacade* entity, const intptr_t* args, int count);
};
// The argument words each further routine takes, and whether the entity goes with them.
struct StyledTextRoutineShape {
  int number;
  int passes_entity;
  int arguments;
};
inline constexpr StyledTextRoutineShape kStyledTextRoutines[] = {{2, 0, 2}, {3, 1, 5}, {4, 0, 4}, {5, 1, 4}};
// The stand-in the program runs with while no module is present: it counts the objects handed
// to it and answers kStyledTextModuleWord for each.
inline constexpr int kStyledTextModuleWord = 1;
class CountingStyledTextModule : public StyledTextModule {
 public:
  int update(DbObjectFacade* object) override;
  int routine(int number, DbObjectFacade* entity, const intptr_t* args, int count) override;
  int calls() const { return calls_; }
  // The last further routine handed over: its number, entity and argument words.
  int lastRoutine() const { return last_routine_; }
  DbObjectFacade* lastRoutineEntity() const { return last_routine_entity_; }
  const std::vector<intptr_t>& lastArguments() const { return last_arguments_; }
  DbObjectFacade* last() const { return last_; }

 private:
  int calls_ = 0;
  DbObjectFacade* last_ = nullptr;
  int last_routine_ = 0;
  DbObjectFacade* last_routine_entity_ = nullptr;
  std::vector<intptr_t> last_arguments_;
};
extern CountingStyledTextModule g_counting_styled_text_module;
// The module in use; the counting stand-in at start-up.
extern StyledTextModule* g_styled_text_module;

// The next box of a row from the cursor into out: every other percent code passes through; 1
// when a box code ended it (more boxes follow), 0 at the end of the row. The cursor moves
// behind what was read.
int next_box_text(const std::string& row, size_t* cursor, std::string* out);

// The listing's helpers: a catalogue message with each %s replaced by the next argument, a
// distance in the current units, a world point in the user's frame.
std::string list_message(int group, int id, std::initializer_list<std::string> args);
std::string listed_distance(double value);
Point3d listed_user_point(const Point3d& world);

// The segment (index of its first point) of the polyline through the points whose nearest point
// to the given one is nearest; the earlier on equal distances. 0 with fewer than two points.
int closest_segment(const Point3d* points, int count, const Point3d& to, int* segment, Point3d* nearest);

struct DrawContext;

class StyledTextImpl : public EntityImpl {
 public:
  explicit StyledTextImpl(DbObjectFacade* facade);
  StyledTextImpl(DbObjectFacade* facade, BuiltForReading);

  ObjectId dimensionStyle() const { return style_; }
  void setDimensionStyle(ObjectId style);
  int16_t textStyleIndex() const { return text_style_; }
  void setTextStyleIndex(int16_t index);
  double height() const { return height_; }
  void setHeight(double height);
  double gap() const { return gap_; }
  void setGap(double gap);
  Point3d location() const { return location_; }
  void setLocation(const Point3d& point);
  Vector3d normal() const { return normal_; }
  Vector3d direction() const { return direction_; }
  int16_t textColour() const { return text_colour_; }
  void setTextColour(int16_t colour);
  int16_t frameColour() const { return frame_colour_; }
  void setFrameColour(int16_t colour);
  // An assertion when they are not perpendicular; both are stored.
  void setOrientation(const Vector3d& normal, const Vector3d& direction);
  // 0, or 6 when the copy cannot be made.
  Status setContents(const char* text);
  const std::string& contents() const { return text_; }

  // Row n of the text; 0 when the text has fewer rows or the row is empty.
  int rowText(int n, std::string* out) const;
  // The boxes of row n (the skipped short box left out).
  int boxCount(int n) const;
  int sharesSymbol() const;

  // The values of the current dimension settings against the entity's dimension style, the
  // overrides as its extended data when there are any (nothing is taken without the hook).
  void takeCurrentDimensionSettings();
  // The outer frame: the array set to the four corners, around the frame from the corner above
  // the location by half the first row's height; the frame is the widest row wide and all rows
  // high. A box is its text's measured width (the fonts' measuring service; none measures
  // empty) with the gap factor times the gap on each side, a row the height with the same gaps
  // above and below.
  void frameCorners(Point3dArray* out) const;
  // Begins a change and hands the entity to the styled-text module: its word.
  int moduleOperation();
  // Hands a further routine of the module (2 to 5) its arguments, with the entity for 3 and 5:
  // the module's result unchanged. 3 for another number or a wrong count of arguments.
  int moduleRoutine(int number, std::initializer_list<intptr_t> args) const;
  // The style-derived fields taken again from the entity's style and its own overrides (the
  // current settings against its style while that service is missing).
  void updateFromStyle();
  // The name of the kind, as the object's descriptions show it.
  const char* kindName() const;

  // The boxes of row n in order: with a symbol shared by rows 0 and 1 its 9 characters first
  // (*symbol set to 1), then the row's boxes (the skipped short box left out).
  std::vector<std::string> rowBoxes(int n, int* symbol) const;
  // The measured width of a box's text; a box is that with the gap factor times the gap on each
  // side, and every row the height with the same above and below.
  double boxTextWidth(const std::string& box) const;
  double boxWidth(const std::string& box) const;
  double rowHeight() const;
  double rowWidth(int n) const;
  // The top left corner of row n's frame.
  Point3d rowOrigin(int n) const;
  // The unit axes: along the rows, and up across them in the plane.
  Vector3d alongAxis() const;
  Vector3d upAxis() const;
  // The colours drawn: a stored 0 is the entity's own colour.
  int16_t drawnTextColour() const;
  int16_t drawnFrameColour() const;

  // The box's text as a paragraph text at its middle left point, in the text colour.
  void drawBoxText(const DrawContext& context, const std::string& box, const Point3d& at) const;
  // Each row's boxes, frames and separators, the symbol box once across rows 0 and 1. 1.
  int drawGeometry(const DrawContext& context) const override;
  // The location, then each row's four frame corners.
  Status gripPoints(ValueArray<Point3d>* points, ValueArray<int>* snap_modes,
                    ValueArray<int>* geometry_ids) const override;
  // Announces the change; nothing moves.
  Status moveGripPoints(const void* indices, const Vector3d& offset) override;
  // Mode 1: the nearer end of the grip polyline's segment nearest the pick (the second when
  // both are as near); 7: the location; other modes 3.
  Status snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                    ValueArray<Point3d>* out) const override;
  // The listing: location, text and the style report.
  void list() const;
  // A text read in the tagged form takes its style-derived fields before the close commits it.
  Status close() override;
  void closeRun(PersistentObject* const* objects, size_t count, const PlainWritePass*, void (*failed)(Status)) override {
    closeEach(objects, count, failed);
  }

  // Carries location, normal and direction (the normal reversed by a mirror while mirrored
  // texts are mirrored); a scale other than 1 multiplies the gap and text height of the
  // overrides, the fields following at the next update from the style.
  Status transformBy(const Matrix3d& matrix) override;
  // The points where the outer frame's four edges meet the other entity, each edge taken as a
  // line of the same extend kind: 0 when any edge met it, else 151.
  Status intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                       intptr_t marker2) const override;
  Status intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane, ValueArray<Point3d>* points,
                                intptr_t marker1, intptr_t marker2) const override;

  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // Groups 3 (style name), 10, 1, 210, 11; a style name the table does not hold reads as the
  // current style. 6 when the text cannot be kept, 50 for another group code (passed over).
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  int16_t text_style_ = 0;
  ObjectId style_;
  int16_t text_colour_ = 0;
  int16_t frame_colour_ = 0;
  double height_ = 0.0;
  double gap_ = 0.0;
  Point3d location_;
  Vector3d normal_{0.0, 0.0, 1.0};
  Vector3d direction_{1.0, 0.0, 0.0};
  std::string text_;
  int needs_update_ = 0;

  void takeSettings(StyledTextSettings* settings);
};

class StyledTextFacade : public EntityFacade {
 public:
  StyledTextFacade();
  explicit StyledTextFacade(void* impl_memory);
  StyledTextFacade(void* impl_memory, BuiltForReading);
  // Bound to a plain entity implementation first; with a text that one is destroyed and a new
  // framed text bound, which takes the current dimension settings, the text, the position and
  // the orientation. With a null text the plain implementation stays (not a framed text).
  StyledTextFacade(const char* text, const Point3d& position, const Vector3d& normal, const Vector3d& direction);
  RuntimeClass* isA() const override;
  // The implementation when it is a framed text's; null otherwise.
  StyledTextImpl* styledTextImpl() const;

  // Each reaches the implementation for write; an unbound facade or one bound to another kind
  // answers 20 (0 for the word), the slots untouched.
  Status setText(const char* text);
  Status setPosition(const Point3d& point);
  Status takeCurrentDimensionSettings();
  Point3d* position(Point3d* out) const;
  Status setNormalAndDirection(const Vector3d& normal, const Vector3d& direction);
  Vector3d* normal(Vector3d* out) const;
  Vector3d* direction(Vector3d* out) const;
  Status frameCorners(Point3dArray* out) const;
  // The distances from the first corner to the second and to the fourth; 0 without a frame.
  double frameWidth() const;
  double frameHeight() const;
  Status setDimensionStyleId(ObjectId style);
  ObjectId* dimensionStyleId(ObjectId* out) const;
  int moduleOperation();
  // A further routine of the styled-text module through the implementation (20 unbound).
  int moduleRoutine(int number, std::initializer_list<intptr_t> args);
};

RuntimeObject* create_styled_text_facade();

}  // namespace tracery
