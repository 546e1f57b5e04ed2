#pragma once
// Table records: the entries of the symbol tables (model/objects/symbol_table.h). Every record
// is a database object of one of thirteen classes. TableRecordImpl holds what all share: the
// name (owned, upper-cased, at most 248 characters), the record's cached position in its table,
// the referenced / resolved / dependent states that the command core sees as the record's flag
// byte, and an associated id. The derived classes add the data of their table kind: layer
// colour and linetype, text style fonts and sizes, linetype dash patterns, view geometry,
// coordinate-system axes, viewport-configuration settings, dimension-style variables and the
// data of the two internal tables. Block records are in model/objects/block_record.h.
//
// Renaming (setName) applies the naming rules of each class: the length limit (160), the
// upper-casing, duplicate and character checks (95, 3) and the fixed names that cannot change.
// The tagged readers store names as read, after their own character test, and the completion
// pass (finish) resolves what they left pending.
#include <cstdint>

#include "model/values/dimension_variables.h"
#include "model/values/colour_value.h"
#include "platform/object_id.h"
#include "model/objects/persistent_object.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DbObjectFacade;
class Serializer;
class TaggedSerializer;
class TableImpl;
class DatabaseFacade;

// ---- Statuses of the records ------------------------------------------------------------------
inline constexpr Status StatusRecordNameInUse = 23;        // restore refused: the name is taken
inline constexpr Status StatusRecordTaggedError = 32;      // a tagged name refused; bad anonymous name
inline constexpr Status StatusBlockMarkersMissing = 47;    // a block without its marker entities
inline constexpr Status StatusRecordNameTaken = 95;        // duplicate name; fixed linetype names
inline constexpr Status StatusRecordLeftOut = 96;          // a writer leaves a dependent record out
inline constexpr Status StatusIteratorPastEnd = 129;
inline constexpr Status StatusEntityNotInBlock = 131;
inline constexpr Status StatusRecordNameTooLong = StatusTextTooLong;
inline constexpr Status StatusDependentFlagDropped = 161;
inline constexpr Status StatusShapeStyleNamed = 163;
inline constexpr Status StatusTooFewDashes = 164;
inline constexpr Status StatusTooManyDashes = 165;
inline constexpr Status StatusDashCountTooLarge = 166;
inline constexpr Status StatusBadAxes = 168;
inline constexpr Status StatusNotPlanView = 169;
inline constexpr Status StatusTextStyleUnresolved = 172;
inline constexpr Status StatusLinetypeUnresolved = 173;

// Message group of the record readers and completion passes.
inline constexpr int kRecordMessageGroup = 676;

// Limits of names.
inline constexpr int kMaxRecordNameLength = 248;
inline constexpr int kRecordNameBufferSize = 252;
// Longest text the tagged writers give for a linked name, a font file or a comment.
inline constexpr int kMaxWrittenNameLength = 249;

// Bits of the core flag byte.
inline constexpr uint8_t kCoreFlagReferenced = 0x40;
inline constexpr uint8_t kCoreFlagResolved = 0x20;
inline constexpr uint8_t kCoreFlagDependent = 0x10;

// Fixed positions of records in their tables.
inline constexpr int16_t kModelSpaceIndex = -3;
inline constexpr int16_t kSheetSpaceIndex = -2;
inline constexpr int16_t kByBlockLinetypeIndex = 32766;
inline constexpr int16_t kByLayerLinetypeIndex = 32767;
inline constexpr int16_t kIndexNotComputed = -1;

// The fixed names.
extern const char* const kLayerZeroName;          // the layer at index 0
extern const char* const kSpecialLayerName;       // the layer that sets the special-layer flag
extern const char* const kContinuousLinetypeName; // the linetype at index 0, the default one
extern const char* const kByBlockLinetypeName;
extern const char* const kByLayerLinetypeName;
extern const char* const kDependentLayerLinetypeName;  // written for dependent layers
extern const char* const kActiveViewportConfigName;
// The text the binary writers file for a missing name or text.
extern const char* const kRecordDefaultText;

// Table kinds of the record classes (0 for the record base and the view base).
enum class RecordKind : int {
  Base = 0,
  Block = 1,
  Layer = 2,
  TextStyle = 3,
  FontFile = 4,
  Linetype = 5,
  View = 6,
  CoordinateSystem = 7,
  ViewportConfig = 8,
  AppName = 9,
  DimensionStyle = 10,
  ViewportEntity = 11,
};

class TableRecordImpl : public PersistentObject {
 public:
  explicit TableRecordImpl(DbObjectFacade* facade);
  ~TableRecordImpl() override;

  virtual RecordKind recordKind() const { return RecordKind::Base; }
  // The text passed with the missing-group messages of the tagged reader.
  virtual const char* kindText() const;

  // ---- Name ------------------------------------------------------------------------------
  // A new copy of the name (module_free), null when unnamed; 6 when no copy can be made.
  virtual Status getName(char** out) const;
  // Renames under the class's naming rules (see the header comment).
  virtual Status setName(const char* text);
  // The name that name look-ups compare.
  virtual Status lookupName(char** out) const;
  // The stored name; null when unnamed. Valid until the name changes.
  const char* storedName() const { return name_; }
  // Stores the text upper-cased as the name, no rules (the tagged readers, the tables' fixed
  // records): 160 when too long, 6 out of memory. Null unnames. Does not re-sort.
  Status storeName(const char* text);
  // The name rules: duplicate check in the owning table (46 not a table, 95 taken) and the
  // character test (3).
  Status validateName(const char* name, int check_duplicate, int check_characters);
  // Asks the owning table to re-sort this record in its name index; 0 without owner.
  Status reindexInOwner();

  // ---- States ------------------------------------------------------------------------------
  int16_t resolved() const { return resolved_; }
  void setResolved(int16_t value);
  int isResolved() const { return resolved_ == 1; }
  int referenced() const { return referenced_ != 0; }
  void setReferenced(int flag);
  int dependent() const { return dependent_ != 0; }
  void setDependent(int flag);
  ObjectId associatedId() const { return associatedId_; }
  void setAssociatedId(ObjectId id);

  int16_t cachedIndex() const { return cachedIndex_; }
  // -1 is refused by assertion (stored anyway).
  void setCachedIndex(int16_t index);
  uint16_t classFlags() const { return 0xE042; }

  // Completes a record read from a file; the base does nothing.
  virtual Status finish();
  // Called by the facade's hooks.
  virtual Status eraseHook(int erasing);
  virtual Status closeHook();
  // Undo and cancel replay the record's image: the change count moves (block records excepted).
  Status applyUndo(UndoRecorder* filer) override;

  // ---- Filing ------------------------------------------------------------------------------
  Status readBinary(Serializer* filer) override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // The header pairs, then the class's body.
  Status readTagged(TaggedSerializer* filer) override;
  Status writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) override;
  // The base marker; derived classes then their own marker and pairs.
  virtual Status readTaggedBody(TaggedSerializer* filer);
  virtual Status writeTaggedBody(TaggedSerializer* filer);

 protected:
  // The shared start of setName: the announcement, the null and the length checks, the
  // upper-cased copy into buffer. 0 to go on.
  Status prepareName(const char* text, char* buffer);
  // Stores the prepared name and re-sorts.
  Status commitName(const char* buffer);
  // Group 2 of the tagged readers: the character test (with or without separator) unless
  // accepted; a refusal is reported with the message id and not stored.
  Status readTaggedName(TaggedSerializer* filer, const char* text, int allow_separator, int message_id,
                        int accepted);
  // The start of every class's tagged body after the base marker: the class's marker, group 2
  // (the name; null writes the stored name) and group 70 (the core flags with the class's own
  // bits).
  void writeTaggedStart(TaggedSerializer* filer, const char* marker, int class_flags, const char* name = nullptr);
  // The start as above after the writers' checks: the open check, and 96 (nothing written) for a
  // record the interchange file leaves out.
  Status beginInterchangeBody(TaggedSerializer* filer, const char* marker, int class_flags);
  // Group 70 core bits (0x20 cleared).
  void readTaggedCoreFlags(int flags);
  // Rule 4 of the tagged readers: 676:22 without a name, 676:23 without flags.
  Status checkTaggedEnd(TaggedSerializer* filer, int had_name, int had_flags);
  // The open check of the writers (44 reported when not open).
  int checkOpen() const;
  // The writers' leave-out rule for interchange files.
  int leftOutOfInterchange(const TaggedSerializer* filer) const;

  char* name_ = nullptr;
  int16_t cachedIndex_ = kIndexNotComputed;
  int32_t referenced_ = 0;
  int16_t resolved_ = 0;
  ObjectId associatedId_;
  int32_t dependent_ = 0;
};

// The count of changes to the symbol tables other than the block table: a table or a record of
// one opened for write, closed after a write, read from a filer (an undo, a copy, a page), undone
// or cancelled, and a database made or freed. A copy of a record taken while the count stands
// is the record still. The block table and its records are left out, as every appended entity
// changes a block record.
uint64_t table_change_count();
void note_table_change();

// The cached index, computed through the owning table when -1; -1 without owner.
int16_t table_record_index(TableRecordImpl* record);
// The core flag byte: 0x40 referenced, 0x20 resolved, 0x10 dependent.
uint8_t table_record_core_flags(const TableRecordImpl* record);
void set_table_record_core_flags(TableRecordImpl* record, uint8_t flags);
// The record implementation of a facade; null for null or for another class.
TableRecordImpl* table_record_impl_of(const DbObjectFacade* object);

// ---- Layers ----------------------------------------------------------------------------------

inline constexpr int16_t kDefaultLayerColour = 7;

class LayerRecordImpl : public TableRecordImpl {
 public:
  explicit LayerRecordImpl(DbObjectFacade* facade);
  ~LayerRecordImpl() override;
  RecordKind recordKind() const override { return RecordKind::Layer; }
  const char* kindText() const override;

  Status setName(const char* text) override;
  // Opens the linetype (46 not a database object, 35 other database) and stores its id.
  Status setLinetypeId(ObjectId id);
  Status finish() override;
  Status closeHook() override;

  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

  int32_t frozen = 0;
  int32_t off = 0;
  int32_t frozenInNewViewports = 0;
  int32_t locked = 0;
  int32_t specialLayer = 0;
  OwningPointer colour;  // the colour value; colour 7 at construction
  ObjectId linetypeId;
  char* pendingLinetypeName = nullptr;
};

// ---- Text styles -------------------------------------------------------------------------------

class TextStyleRecordImpl : public TableRecordImpl {
 public:
  explicit TextStyleRecordImpl(DbObjectFacade* facade);
  ~TextStyleRecordImpl() override;
  RecordKind recordKind() const override { return RecordKind::TextStyle; }
  const char* kindText() const override;

  Status setName(const char* text) override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

  int32_t shapeFile = 0;
  int32_t vertical = 0;
  double fixedHeight = 0.0;
  double widthFactor = 1.0;
  double obliqueAngle = 0.0;
  uint8_t generationFlags = 0;
  double lastHeight = 0.0;
  char* fontFileName = nullptr;
  char* bigFontFileName = nullptr;
};

// ---- Font files (internal table) ---------------------------------------------------------------

class FontFileRecordImpl : public TableRecordImpl {
 public:
  explicit FontFileRecordImpl(DbObjectFacade* facade);
  ~FontFileRecordImpl() override;
  RecordKind recordKind() const override { return RecordKind::FontFile; }

  Status setName(const char* text) override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // No tagged form: both file nothing and answer 1.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

  int32_t flags[8] = {};
  double reals[2] = {};
  uint16_t shorts[2] = {};
  uint32_t word = 0;
  char* text = nullptr;
};

// ---- Linetypes ---------------------------------------------------------------------------------

inline constexpr int kMaxDashes = 12;
inline constexpr int kDashTextAreaSize = 256;
inline constexpr int16_t kDashTypeText = 2;

struct LinetypeDash {
  double length = 0.0;
  ObjectId shapeStyleId;
  int16_t shapeOrOffset = 0;
  double offset[2] = {0.0, 0.0};
  double scale = 1.0;
  double rotation = 0.0;
  int16_t typeFlags = 0;
};

class LinetypeRecordImpl : public TableRecordImpl {
 public:
  explicit LinetypeRecordImpl(DbObjectFacade* facade);
  ~LinetypeRecordImpl() override;
  RecordKind recordKind() const override { return RecordKind::Linetype; }
  const char* kindText() const override;

  Status setName(const char* text) override;
  // Replaces the dash array with count fresh dashes: a negative count is reported as 3 and
  // leaves no dashes, 6 when no array can be made. The text area keeps its contents.
  Status setDashCount(int count);
  int dashCount() const { return dashCount_; }
  LinetypeDash* dash(int index) const { return index >= 0 && index < dashCount_ ? &dashes_[index] : nullptr; }
  // The text of a text dash; null for a dash without text or an offset outside the area.
  const char* dashText(int index) const;
  // Appends a text to the text area after the texts already there; its offset, or -1 when it
  // does not fit.
  int appendDashText(const char* text);
  const char* textArea() const { return textArea_; }

  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

  char* comments = nullptr;
  double patternLength = 0.0;
  uint8_t alignment = 65;

 private:
  Status readTaggedDash(TaggedSerializer* filer, LinetypeDash* dash);
  void freeDashes();

  int8_t dashCount_ = 0;
  LinetypeDash* dashes_ = nullptr;
  char textArea_[kDashTextAreaSize] = {};
};

// ---- Views and viewport configurations ---------------------------------------------------------

inline constexpr double kStandardLensLength = 50.0;

class ViewRecordBaseImpl : public TableRecordImpl {
 public:
  explicit ViewRecordBaseImpl(DbObjectFacade* facade);
  Status closeHook() override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // 1 perspective, 2 front clip, 4 back clip, 16 while front clipping is not at the eye.
  int16_t viewMode() const;
  void setViewMode(int16_t mode);
  virtual int paperSpaceView() const { return 0; }

  double height = 0.0;
  double width = 0.0;
  double centre[2] = {0.0, 0.0};
  double target[3] = {0.0, 0.0, 0.0};
  double direction[3] = {0.0, 0.0, 0.0};
  double twist = 0.0;
  double lensLength = kStandardLensLength;
  double frontClip = 0.0;
  double backClip = 0.0;
  int32_t perspective = 0;
  int32_t frontClipOn = 0;
  int32_t backClipOn = 0;
  int32_t frontClipAtEye = 0;
};

// The default view of the drawing limits kept by the core (the model space's) on the display's
// aspect ratio, which is the current view's (1 without a current view): height the larger of
// limits width / aspect and limits height, width height x aspect, the centre half the current
// view's height (the new height without a view) up and half its width across from the limits'
// lower-left corner. Limits that give no positive height give the header's default view height.
struct DefaultView {
  double height = 0.0;
  double width = 0.0;
  double centre[2] = {0.0, 0.0};
};
DefaultView default_view_of_limits();

class ViewRecordImpl : public ViewRecordBaseImpl {
 public:
  explicit ViewRecordImpl(DbObjectFacade* facade);
  RecordKind recordKind() const override { return RecordKind::View; }
  const char* kindText() const override;
  int paperSpaceView() const override { return paperSpace != 0; }
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

  int32_t paperSpace = 0;
};

class ViewportConfigRecordImpl : public ViewRecordBaseImpl {
 public:
  explicit ViewportConfigRecordImpl(DbObjectFacade* facade);
  RecordKind recordKind() const override { return RecordKind::ViewportConfig; }
  const char* kindText() const override;
  Status setName(const char* text) override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

  double lowerLeft[2] = {0.0, 0.0};
  double upperRight[2] = {1.0, 1.0};
  int32_t extraFlag = 0;
  uint16_t circleZoom = 100;
  int32_t fastZoom = 1;
  int32_t iconOn = 1;
  int32_t iconAtOrigin = 0;
  int32_t gridOn = 0;
  double gridSpacing[2] = {0.0, 0.0};
  int32_t snapOn = 0;
  int32_t snapStyle = 0;
  int16_t isometricPlane = 0;
  double snapRotation = 0.0;
  double snapBase[2] = {0.0, 0.0};
  double snapSpacing[2] = {1.0, 1.0};
};

// ---- Coordinate systems, application names ------------------------------------------------------

class CoordinateSystemRecordImpl : public TableRecordImpl {
 public:
  explicit CoordinateSystemRecordImpl(DbObjectFacade* facade);
  RecordKind recordKind() const override { return RecordKind::CoordinateSystem; }
  const char* kindText() const override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

  double origin[3] = {0.0, 0.0, 0.0};
  double xAxis[3] = {1.0, 0.0, 0.0};
  double yAxis[3] = {0.0, 1.0, 0.0};
};

inline constexpr uint8_t kAppNameTransient = 1;

class AppNameRecordImpl : public TableRecordImpl {
 public:
  explicit AppNameRecordImpl(DbObjectFacade* facade);
  RecordKind recordKind() const override { return RecordKind::AppName; }
  const char* kindText() const override;
  int transient() const { return (flagByte & kAppNameTransient) != 0; }
  // Not announced; clears the two state bits of the id entry.
  void setTransient(int flag);
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

  uint8_t flagByte = 0;
};

// ---- Dimension styles ---------------------------------------------------------------------------

inline constexpr int kAnonymousStylePrefixLength = 3;

class DimensionStyleRecordImpl : public TableRecordImpl {
 public:
  explicit DimensionStyleRecordImpl(DbObjectFacade* facade);
  RecordKind recordKind() const override { return RecordKind::DimensionStyle; }
  const char* kindText() const override;
  // Opens the text style (46, 35 as for the layer's linetype) and stores it in the variables.
  Status setTextStyleId(ObjectId id);
  // The stored prefix followed by the index (32 on a wrong length), and back.
  Status expandAnonymousName();
  Status trimAnonymousName();
  Status finish() override;

  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

  int32_t anonymous = 0;
  DimensionVariables variables;
  int32_t hasPendingTextStyle = 0;
  ObjectId pendingTextStyle;
};

// ---- Viewport entities (internal table) ---------------------------------------------------------

class ViewportEntityRecordImpl : public TableRecordImpl {
 public:
  explicit ViewportEntityRecordImpl(DbObjectFacade* facade);
  RecordKind recordKind() const override { return RecordKind::ViewportEntity; }
  Status setName(const char* text) override;
  Status eraseHook(int erasing) override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;

  int32_t flag = 0;
  ObjectId firstId;
  ObjectId secondId;
};

// The subclass markers of the tagged form.
extern const char* const kTableRecordSubclassMarker;

// Services of other units the records use; each may be null (then 0 / nothing).
struct RecordHooks {
  // The database's header flag that keeps the properties of dependent layers.
  int (*keep_dependent_layer_properties)(DatabaseFacade* database) = nullptr;
  // The core's special-layer index changes (-1 when the special layer is gone).
  void (*set_special_layer_index)(int index) = nullptr;
};
extern RecordHooks g_record_hooks;

// Helpers of the record filers: the catalogue text of a record message (never null), and the
// subclass marker of a tagged reader whether or not the reader keeps strict order (1 when
// consumed).
const char* record_message(int id);
int take_subclass_marker(TaggedSerializer* filer, const char* marker);
// A copy of the text in module memory (module_free); null for null or when out of memory.
char* copy_record_text(const char* text);
// The stored form of a record name: refused with StatusRecordNameTooLong above the length limit,
// else copied into buffer (kRecordNameBufferSize bytes) and upper-cased.
Status upcase_record_name(const char* text, char* buffer);
void reset_table_record_state();

}  // namespace tracery
