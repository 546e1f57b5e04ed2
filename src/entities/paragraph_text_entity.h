#pragma once
// The paragraph text: a block of formatted text (entities/text_runs.h) placed at a location in
// its own plane, wrapped to a reference width or not, aligned to one of nine attachment points
// (rows top, middle, bottom; columns left, centre, right) and written in one of four drawing
// directions. It exists only in the object model. Its layout (entities/paragraph_layout.h) is a
// cache kept in the object: every setter it depends on lays the text out again.
#include <cstdint>
#include <string>

#include "api/facade.h"
#include "entities/paragraph_layout.h"
#include "entities/text_runs.h"
#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

extern const char* const kParagraphTextSubclassMarker;
// The tagged form cuts the contents into pieces of this many bytes.
inline constexpr size_t kParagraphTextPiece = 250;

// Check results: a fault found and left, a fault repaired.
inline constexpr Status StatusCheckFaultFound = 122;
inline constexpr Status StatusCheckFaultFixed = 120;

// One piece of a paragraph text handed to walkFragments: where it starts, its frame, its text and
// fonts (valid during the call), its measured size with blanks, its format and, by its flags, the
// upper or lower part of a stacked run and its underline or overline (a fraction's bar is the
// upper part's underline).
inline constexpr int kFragmentUpper = 1;
inline constexpr int kFragmentLower = 2;
inline constexpr int kFragmentUnderline = 4;
inline constexpr int kFragmentOverline = 8;
struct ParagraphFragment {
  Point3d position;
  Vector3d normal;
  Vector3d direction;
  const char* text = nullptr;
  const char* font_name = nullptr;
  const char* big_font_name = nullptr;
  double extents[2] = {0.0, 0.0};  // width and height
  double height = 0.0;
  double width_factor = 1.0;
  double oblique = 0.0;
  double tracking = 1.0;
  int16_t colour = 0;
  int flags = 0;
  Point3d underline[2];
  Point3d overline[2];
};
// Null for a paragraph break; 0 stops the walk.
using ParagraphFragmentCallback = int (*)(const ParagraphFragment* fragment, void* argument);

class ParagraphTextImpl : public EntityImpl {
 public:
  explicit ParagraphTextImpl(DbObjectFacade* facade);
  ParagraphTextImpl(DbObjectFacade* facade, BuiltForReading);

  // Getters report 44 when the object is not open and answer all the same; setters announce the
  // change first.
  Point3d* location(Point3d* out) const;
  Status setLocation(const Point3d& point);
  Vector3d* normal(Vector3d* out) const;
  // Kept unit length; the direction becomes that of rotation 0 in the plane.
  Status setNormal(const Vector3d& normal);
  Vector3d* direction(Vector3d* out) const;
  Status setDirection(const Vector3d& direction);
  // The direction's angle about the normal from the plane's X axis, in [0, 2pi).
  double rotation() const;
  Status setRotation(double angle);
  double width() const;
  // A negative width is kept as 0.
  Status setWidth(double width);
  ObjectId* textStyle(ObjectId* out) const;
  Status setTextStyle(ObjectId style);
  double height() const;
  // A height not above 0 is ignored.
  Status setHeight(double height);
  int attachment() const;
  Status setAttachment(int attachment);
  int drawingDirection() const;
  Status setDrawingDirection(int direction);
  // A copy in an interface string (the empty text when there are none); null when out of memory.
  char* contents() const;
  // The format error count of the new layout (0 for a null text, which clears the contents).
  // Character codes (\U+ and four digits, \M+ and five) become the drawing's characters where
  // its code page has them; an escaped backslash protects what follows.
  int setContents(const char* text);
  double layoutHeight() const;
  double layoutWidth() const;
  // Top left, top right, bottom left, bottom right.
  void boundaryPoints(Point3d out[4]) const;
  // Lays the text out again.
  int relayout();
  // Lays the text out and hands each of its pieces to the callback, a paragraph break as null:
  // 1 when every piece was handed, 0 when the callback stopped the walk.
  int walkFragments(ParagraphFragmentCallback callback, void* argument);
  // Edits the contents in the outside editor (g_paragraph_text_editor, or kDefaultParagraphEditor
  // when that is empty): the text goes to a new file of the private work directory, a paragraph a
  // line, the editor runs with the file as its one argument (no shell), and what it leaves
  // becomes the contents: lines are paragraphs again, but in a wrapped text a line ending in a
  // blank goes on with the next, and a backslash at a line's end joins the lines. 1 when the
  // contents were set from the file; 0 when anything failed (the contents stay as they were).
  int edit_text_externally();
  // Lets the user edit the contents by the editor setting: an application named before '#' (for
  // contents under 80 characters), the built-in editor (the setting is its name, message 58:119),
  // or the outside editor. 1 when new contents were taken.
  int editText();
  // Passes each text run of the contents through the text converter (TextEntityServices): 0 when
  // every run was handed over (and for empty contents); 1 when no converter is installed, the
  // converter stopped a run (-1) or no room could be had.
  int applyTextConverter();
  // Tabs become blanks and line breaks go, in the stored contents.
  void normalizeContents();
  const FormattedTextBuffer& formattedText() const { return text_; }

  Status setSubclassDefaults(DatabaseFacade* database) override;
  // The four corners of the box.
  Status geomExtents(EntityExtents* out) const override;
  // Moves, turns and scales the text; a mirror keeps it readable (its attachment's rows or
  // columns swapped) unless mirror text is on.
  Status transformBy(const Matrix3d& matrix) override;
  // Unwrapped: the location; wrapped: the four corners and, for an attachment that is no corner,
  // the location.
  Status gripPoints(ValueArray<Point3d>* points, ValueArray<int>* snap_modes, ValueArray<int>* geometry_ids) const override;
  // The indices (a ValueArray<int> of grip indices, as gripPoints gives them) moved by the
  // offset. Unwrapped, or with the location's grip: the text moves. A corner's grip moves the
  // box's edge along the text (the width changes; the location follows when it stands on that
  // edge). Stretch points are the grips and move the same way.
  Status moveGripPoints(const void* indices, const Vector3d& offset) override;
  // Snap mode 7 (the nearest end): the location; every other mode 3 and no point.
  Status snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                    ValueArray<Point3d>* out) const override;
  // Frame alone when the context asks for it and the text wraps; else each run's glyphs in its
  // colour, and the bars of stacked fractions. 1.
  int drawGeometry(const DrawContext& context) const override;
  // Into the list (a ValueArray<void*> of EntityFacade*, new, in no database): a single-line
  // text per run (two for a stacked run) and lines for underlines, overlines and fraction bars.
  // Stops at a text or line that cannot be made; what was made stays in the list. 0.
  Status explode(void* list) const override;
  // Every value checked; 122 for a fault left, 120 for a fault repaired in fix mode.
  Status checkObject(const CheckReport* report) override;

  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: the marker, 10 location, 40 height, 41 width, 71 attachment, 72 drawing
  // direction, the contents in pieces of 250 bytes (group 3, the last one group 1), 7 the style's
  // name unless it is the table's first and not every value is filed, 210 normal and 11 direction
  // unless they are the defaults. The reader joins every group 1 and 3 in order, with no bound.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  // Reports 44 when the object is not open.
  void checkOpen() const { checkOpenAs("paragraph text open"); }
  ParagraphFrame frame() const;
  void setRotationAngle(double angle);
  int wraps() const { return paragraph_wraps(width_, height_); }

  Point3d location_;
  Vector3d normal_{0.0, 0.0, 1.0};
  Vector3d direction_{1.0, 0.0, 0.0};
  double width_ = 0.0;
  double height_ = 0.0;
  int32_t attachment_ = 1;
  int32_t drawing_direction_ = 1;
  double layout_height_ = 0.0;
  double layout_width_ = 0.0;
  // The contents and layout fields; its style is the text's style.
  FormattedTextBuffer text_;
};

// The outside editor's program name (a settings text): looked up on the search path and run with
// the file to edit. A setting that begins with ':' names an application before '#' and the
// editor after it.
// Provisional: kept here until the settings variable that names the editor and the core's
// deferred actions reach the entities; until then the outside editor is run at once and waited
// for.
inline constexpr size_t kParagraphEditorSize = 256;
// Contents at least this long are not handed to an application.
inline constexpr size_t kParagraphApplicationEditLimit = 80;
// The built-in editor's name in the editor setting.
inline constexpr int kParagraphEditorMessageGroup = 58;
inline constexpr int kParagraphBuiltInEditorName = 119;

// Answers of ParagraphEditServices::ask_application.
inline constexpr int kApplicationEditAbsent = -1;  // no application link is open
inline constexpr int kApplicationEditOther = 0;    // a reply of another kind
inline constexpr int kApplicationEditText = 1;     // new contents in *text
inline constexpr int kApplicationEditInteger = 2;  // an integer in *integer

// What editText asks of the program above the entities. Each may be null.
struct ParagraphEditServices {
  // Hands the contents (backslashes doubled) to the named application and closes the exchange.
  int (*ask_application)(const char* application, const char* contents, std::string* text, long* integer) = nullptr;
  // The built-in editor: 1 with the edited contents (paragraph breaks as \P), 0 when nothing
  // was taken.
  int (*builtin_editor)(const char* contents, std::string* edited) = nullptr;
  // The editor's dialog alone: 1 with the edited contents, 0 when it was cancelled, -1 when no
  // dialog can be shown (the caller then asks on the command line its own way).
  int (*dialog_editor)(const char* contents, std::string* edited) = nullptr;
};
extern ParagraphEditServices g_paragraph_edit_services;
extern char g_paragraph_text_editor[kParagraphEditorSize];
extern const char* const kDefaultParagraphEditor;
void reset_paragraph_text_editor_state();

class ParagraphTextFacade : public EntityFacade {
 public:
  ParagraphTextFacade();
  explicit ParagraphTextFacade(void* impl_memory) : EntityFacade(0) {
    bind_impl(this, new (impl_memory) ParagraphTextImpl(this));
  }
  ParagraphTextFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
    bind_impl(this, new (impl_memory) ParagraphTextImpl(this, BuiltForReading{}));
  }
  RuntimeClass* isA() const override;
  ParagraphTextImpl* paragraphTextImpl() const;

  // Each forwards to the implementation (an unbound facade answers 20 or a zero value).
  Point3d* location(Point3d* out) const;
  Status setLocation(const Point3d& point);
  Vector3d* normal(Vector3d* out) const;
  Status setNormal(const Vector3d& normal);
  Vector3d* direction(Vector3d* out) const;
  Status setDirection(const Vector3d& direction);
  double rotation() const;
  Status setRotation(double angle);
  double width() const;
  Status setWidth(double width);
  int layoutCodeA() const;  // the attachment (group code 71)
  Status setLayoutCodeA(int code);
  int layoutCodeB() const;  // the drawing direction (group code 72)
  Status setLayoutCodeB(int code);
  ObjectId* textStyle(ObjectId* out) const;
  Status setTextStyle(ObjectId style);
  double textHeight() const;
  Status setTextHeight(double height);
  // A copy (freed with free_interface_string) after the stored contents lost their tabs and line
  // breaks; null when the copy cannot be made.
  char* contents() const;
  int setContents(const char* text);
  int editText();
  int applyTextConverter();
  // Appends the four corners of the laid-out block in world coordinates.
  Status boxCorners(Point3dArray* out) const;
  // 1 when the layout ran through (or there are no contents), 0 when the callback stopped it.
  int layoutFragments(ParagraphFragmentCallback callback, void* context);
  double layoutWidth() const;
  double layoutHeight() const;
};

// A new paragraph text facade with its implementation; null when out of memory.
RuntimeObject* create_paragraph_text_facade();

}  // namespace tracery
