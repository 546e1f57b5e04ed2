#pragma once
// The single-line text (core entity type 7): one line of text in its own plane, with a position
// and a second alignment point (both kept in the plane of the normal, with one elevation), its
// height, width factor, rotation and obliquing angle, the text, a text-style record and the
// justification modes. TextImpl is the implementation, TextFacade the public class; attributes
// and attribute definitions build on it.
//
// The thickness and normal are kept as lines and circles keep them (extruded_entity.h).
//
// Measuring a text needs its style's font, which lives above the entities: the measuring, the
// style's vertical flag, the current font's descent and the text editor come through
// g_text_entity_services, which the program installs. Without it a text measures as empty.
#include <cstdint>

#include "api/facade.h"
#include "entities/extruded_entity.h"
#include "entities/stored_transform.h"
#include "platform/object_id.h"
#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

extern const char* const kTextSubclassMarker;
extern const char* const kTextSecondSubclassMarker;

// Generation flags.
inline constexpr int16_t kTextGenerationBackward = 2;
inline constexpr int16_t kTextGenerationUpsideDown = 4;
// Horizontal modes.
inline constexpr int16_t kTextLeft = 0;
inline constexpr int16_t kTextCentre = 1;
inline constexpr int16_t kTextRight = 2;
inline constexpr int16_t kTextAligned = 3;
inline constexpr int16_t kTextMiddle = 4;
inline constexpr int16_t kTextFitted = 5;
// Style flag bit of a vertical style.
inline constexpr int kTextStyleVertical = 4;
// The editing buffer of editText.
inline constexpr int kTextEditBufferSize = 512;

// Below these a width factor counts as 1.0 when filed, and a size is not scaled by a transform.
inline constexpr double kTextWidthFactorTolerance = 1e-10;
inline constexpr double kTextSmallTolerance = 1e-10;

// The box of a measured text: minimum x, maximum x, minimum y, maximum y (the order of the
// core's text box).
struct TextBox {
  double min_x = 1e10;
  double max_x = -1e10;
  double min_y = 1e10;
  double max_y = -1e10;
};

// What a text asks of the fonts above it. Each may be null.
struct TextEntityServices {
  // Measures the text in the style's fonts at rotation 0 about the origin, with the height,
  // width factor, obliquing angle and generation flags; trailing_space is 2 when the text ends
  // with a blank. 0 with the box; non-zero when the style's fonts cannot be had.
  int (*measure)(const char* text, ObjectId style, double height, double width_factor, double oblique,
                 int generation, int trailing_space, TextBox* box) = nullptr;
  // The style record's flag word; -1 when it cannot be read.
  int (*style_flags)(ObjectId style) = nullptr;
  // The descent of the style's main font as a fraction of the height.
  double (*font_descent)(ObjectId style) = nullptr;
  // The text editor: edits the buffer (size bytes, zero-terminated); -1 cancelled, 1 changed,
  // anything else unchanged.
  int (*edit)(char* buffer, int size) = nullptr;
  // The mirror-text setting: non-zero lets a mirroring transform mirror texts.
  int (*mirror_text)(DatabaseFacade* database) = nullptr;
  // Set while a drawing file loads or a drawing is brought in as a block: alignment is kept.
  int (*loading)() = nullptr;
  // The process-wide text converter: rewrites the zero-terminated text in a buffer of size
  // bytes in place (never past it); -1 failed, 1 changed, anything else unchanged.
  int (*convert)(char* buffer, size_t size) = nullptr;
};
extern TextEntityServices g_text_entity_services;
void reset_text_entity_services_state();

// The readability class of a text direction: 1 when a text at that angle reads upside down
// (the angle lies in (pi/2, 3pi/2] after normalisation).
int is_text_upside_down_angle(double angle);

class TextImpl : public ExtrudedEntityImpl {
 public:
  explicit TextImpl(DbObjectFacade* facade);
  ~TextImpl() override;

  // ---- Placement ---------------------------------------------------------------------------
  // The points in world coordinates: x and y as kept, the elevation as z, through the normal.
  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
  Point3d* alignmentPoint(Point3d* out) const;
  Status setAlignmentPoint(const Point3d& point);
  // Horizontal mode 4, or both modes 0: the alignment point does not follow transforms.
  int isDefaultAlignment() const;

  // ---- Sizes, angles, text and style -------------------------------------------------------
  double oblique() const;
  Status setOblique(double angle);
  double rotation() const;
  // Kept in [0, 2pi).
  Status setRotation(double angle);
  double height() const;
  Status setHeight(double height);
  double widthFactor() const;
  Status setWidthFactor(double factor);
  // A copy in an interface string (null when out of memory); the empty text when none is set.
  char* textString() const;
  Status setTextString(const char* text);
  const char* keptText() const { return text_; }
  ObjectId* textStyle(ObjectId* out) const;
  Status setTextStyle(ObjectId style);
  int isBackward() const;
  Status setBackward(int flag);
  int isUpsideDown() const;
  Status setUpsideDown(int flag);
  int16_t generationFlags() const { return generation_; }
  int16_t horizontalMode() const;
  Status setHorizontalMode(int16_t mode);
  int16_t verticalMode() const;
  Status setVerticalMode(int16_t mode);

  // Edits the text through the editor service: 1 when there is none or the edit was cancelled,
  // else 0 (the text replaced when the editor changed it). A text too long for the editing
  // buffer is not handed over (1).
  int editText();
  // Passes the text through the text converter service: 1 when there is none or it failed,
  // else 0 (the text replaced when the converter changed it). The converter gets a buffer the
  // size of the text, so a text of any length is handed over whole.
  Status applyTextConverter();
  // Measures the text in the text's own style: 0 with the box; 30 (a zero box) when nothing
  // was measured.
  Status measureText(const char* text, TextBox* box) const;
  // Places the text by its justification: the position from the alignment point, and for
  // aligned and fitted text the rotation and the height or width factor.
  Status adjustAlignment(const char* text);

  // ---- Entity operations ---------------------------------------------------------------------
  Status setSubclassDefaults(DatabaseFacade* database) override;
  // The box of the text's measured box in the world, with the thickness.
  Status geomExtents(EntityExtents* out) const override;
  // 136 for a matrix that does not rotate, move and scale uniformly. A mirror keeps the text
  // readable unless the mirror-text setting is on.
  Status transformBy(const Matrix3d& matrix) override;
  // The editing commands' transform of the stored fields (entities/stored_transform.h): the
  // position, alignment point and elevation through the frame mapping, the new normal, the
  // rotation turned, height and thickness scaled; width factor and obliquing angle kept. 0
  // (nothing changed or recorded) for generation bits or a style that the record does not carry
  // as they are; else the change is recorded for undo first and 1.
  int transformStored(StoredTransform& transform);

  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // ---- Filing ------------------------------------------------------------------------------
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 protected:
  // The entity base's pairs, the first marker, thickness, position, height and text.
  Status writeTaggedText(TaggedSerializer* filer);
  // Rotation, width factor, oblique, style, flags, horizontal mode, alignment point, normal.
  Status writeTaggedTextTail(TaggedSerializer* filer);
  // Moves, turns and scales the placement by the matrix (not the alignment point).
  void transformPlacement(const Matrix3d& matrix);
  // Stores the x and y of a world point in the text plane into the slot, its z as elevation.
  void keepPlanePoint(const Point3d& world, Point3d* slot);
  Point3d worldPoint(const Point3d& kept) const;
  int styleFlags() const;

  int16_t vertical_mode_ = 0;
  Point3d position_;   // x, y in the text plane (z unused)
  Point3d alignment_;  // x, y in the text plane (z unused)
  double elevation_ = 0.0;
  double oblique_ = 0.0;
  double rotation_ = 0.0;
  double height_ = 0.0;
  double width_factor_ = 1.0;
  char* text_ = nullptr;
  ObjectId style_;
  int16_t generation_ = 0;
  int16_t horizontal_mode_ = 0;
};

class TextFacade : public EntityFacade {
 public:
  TextFacade();
  RuntimeClass* isA() const override;
  TextImpl* textImpl() const;

  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
  Point3d* alignmentPoint(Point3d* out) const;
  Status setAlignmentPoint(const Point3d& point);
  int isDefaultAlignment() const;
  Vector3d* normal(Vector3d* out) const;
  Status setNormal(const Vector3d& normal);
  double thickness() const;
  Status setThickness(double thickness);
  double obliqueAngle() const;
  Status setObliqueAngle(double angle);
  double rotation() const;
  Status setRotation(double angle);
  double height() const;
  Status setHeight(double height);
  double widthFactor() const;
  Status setWidthFactor(double factor);
  // A copy the caller releases with free_interface_string; null when out of memory.
  char* textString() const;
  Status setTextString(const char* text);
  ObjectId* styleId(ObjectId* out) const;
  Status setStyle(ObjectId style);
  // Bit 2 (backward) and bit 4 (upside down) of the generation flags: the bit's value or 0.
  int generationFlag2() const;
  Status setGenerationFlag2(int flag);
  int generationFlag4() const;
  Status setGenerationFlag4(int flag);
  int16_t horizontalMode() const;
  Status setHorizontalMode(int16_t mode);
  int16_t verticalMode() const;
  Status setVerticalMode(int16_t mode);
  Status applyTextConverter();

 protected:
  // For the derived facades, which bind their own implementation.
  explicit TextFacade(int) : EntityFacade(0) {}
};

// A new text facade with its implementation; null when out of memory.
RuntimeObject* create_text_facade();
// A new text (outside any database, open for write); null when out of memory.
TextFacade* new_text(const Point3d& position, double height, const char* text);

}  // namespace tracery
