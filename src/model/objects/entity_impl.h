#pragma once
// EntityImpl: the implementation base of every drawing entity. Besides what every persistent
// object has, an entity keeps its layer, colour, linetype, linetype scale and visibility, the
// two links that chain the entities of one owner, and its display link (the record the command
// core keeps for each entity of a drawing).
//
// Values that are usually absent or equal to a default cost no storage: they live only as bits
// of layoutFlags, and their words are kept in a small packed block that exists only while one
// of them is present. The block's words, in bit order: the previous link (bit 15), the linetype
// scale (bit 16, only when it is not 1.0), the explicit linetype id (selector 3), the next link
// (bit 19). The three standard linetypes of a database (0 by layer, 1 by block, 2 continuous)
// are kept as the selector alone. A link to the id entry right before (after) the entity's own
// one in its id page is implicit: entities made one after another get neighbouring entries, so
// most chains store no link word at all.
//
// Every setter announces the change before it checks its argument (a refused value has still
// been announced) and, when the object records undo, writes a partial undo record: the entity
// class word, a 16-bit selector and the old value. Cancel and undo replay these through the
// setters.
#include <cstdint>

#include "foundation/entity_record.h"
#include "platform/object_id.h"
#include "store/handle_table.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/persistent_object.h"

namespace tracery {

struct DisplayLink;
struct EntityCommonFields;
class BlockMemorySerializer;
struct ViewportRecord;
struct DrawContext;
class EntityFacade;
class EntityListOwner;
class OwningPointer;
class TextSource;
class Matrix3d;
class Vector3d;
class Point3d;
class SubentityPath;
class Plane3d;
template <class T>
class ValueArray;

// The kinds of field of a class's run of reals, each as the serializer's typed read and write of
// it file it: one compact real, or three (a point, or a vector, which a transforming serializer
// treats otherwise).
enum class RecordFieldKind : uint8_t { kReal, kPoint3d, kVector3d };

// A class's fields behind the common ones of its record: fields values of the given kinds, filed
// as one run of compact reals, of which the usualCount reals from usualAt on are, in most records,
// 0.0 or 1.0 (bit i of usualOnes set for 1.0 at the usual run's place i). Each class declares its
// table once; the write, the general read and the road all follow it.
struct RecordRealFields {
  RecordFieldKind kinds[8] = {};
  int fields = 0;
  int usualAt = 0;
  int usualCount = 0;
  uint32_t usualOnes = 0;

  constexpr int reals() const {
    int count = 0;
    for (int i = 0; i < fields; ++i) count += kinds[i] == RecordFieldKind::kReal ? 1 : 3;
    return count;
  }
};

// The redraw queue of the command core, which lives above the object model: an entity of the
// current database that closes changed is queued, and the queue is worked off at once on request.
// Installed by the program (bridge/pending_redraw); an empty entry does nothing.
struct EntityRedrawHooks {
  void (*queue)(EntityFacade* entity) = nullptr;
  void (*redraw_pending)() = nullptr;
};
extern EntityRedrawHooks g_entity_redraw_hooks;
// 1 (as at start-up): an entity read from a drawing-file record whose common fields the body
// decodes in one pass stores them straight into its fields, and the classes with a read of their
// own take that road for the whole record. 0 sends every record through the general reads, which
// give the same fields, words, flags and statuses (tests compare the two roads).
extern int g_entity_record_fast_reads;
// Empties the redraw hooks and turns the fast record reads back on.
void reset_entity_impl_state();

// Bits of layoutFlags.
inline constexpr uint32_t kEntityColourMask = 0x1FFu;  // 0 by block, 1..255, 256 by layer, 257 unset
inline constexpr int16_t kEntityColourUnset = 257;
inline constexpr int16_t kEntityColourByLayer = 256;
inline constexpr uint32_t kEntityInvisible = 1u << 9;
inline constexpr uint32_t kEntityRecoveryMark = 1u << 10;
// The entity has an owner object (ownerObject): kept in a table beside the entities, as few have
// one, instead of a word of every entity.
inline constexpr uint32_t kEntityOwnerObjectKept = 1u << 11;
inline constexpr uint32_t kEntityPreviousLinkStored = 1u << 15;
inline constexpr uint32_t kEntityScaleStored = 1u << 16;
inline constexpr int kEntityLinetypeSelectorShift = 17;
inline constexpr uint32_t kEntityLinetypeSelectorMask = 3u << kEntityLinetypeSelectorShift;
inline constexpr uint32_t kEntityNextLinkStored = 1u << 19;
inline constexpr uint32_t kEntitySubclassBits = 0x1Fu << 20;
// Selector value of an explicit linetype id.
inline constexpr int kLinetypeSelectorExplicit = 3;
// The block of an entity whose one packed word is an explicit null (as most lines read from a
// drawing are: no linetype, links to their neighbours by handle): shared read-only by all of
// them instead of one block each. It is never written nor freed; a write takes a block of the
// entity's own first.
inline constexpr uintptr_t kEntitySharedNullWord[1] = {0};

// The partial-undo selectors of the entity base.
inline constexpr int16_t kEntityUndoColour = 1;
inline constexpr int16_t kEntityUndoLayer = 2;
inline constexpr int16_t kEntityUndoLinetype = 3;
inline constexpr int16_t kEntityUndoLinetypeScale = 4;
inline constexpr int16_t kEntityUndoVisibility = 5;

// Messages of the tagged reader of the entity base.
inline constexpr int kEntityMessageGroup = 681;
inline constexpr int kEntityMessageBadLayer = 1;
inline constexpr int kEntityMessageBadColour = 3;
inline constexpr int kEntityMessageBadLinetype = 4;
inline constexpr int kEntityMessageBadLinetypeScale = 5;
inline constexpr int kEntityMessageBadVisibility = 6;

// The subclass marker text of the entity base's tagged section.
extern const char* const kEntitySubclassMarker;

// The geometric extents of an entity: the empty box has every minimum above every maximum.
struct EntityExtents {
  double min[3];
  double max[3];
};

class EntityImpl : public PersistentObject {
 public:
  // Colour not yet given; outside a read (g_objects_built_for_reading) the three explicit nulls
  // (previous link, linetype, next link) take their words. An entity made to be read sets all
  // four packed fields from its record, so it starts without a block.
  explicit EntityImpl(DbObjectFacade* public_object)
      : PersistentObject(public_object), layout_(static_cast<uint32_t>(kEntityColourUnset)) {
    if (g_objects_built_for_reading == 0) takeStartingWords();
    setFlags(kObjEntity | kObjGraphicsModified);
  }
  // As the constructor above while g_objects_built_for_reading is above 0.
  EntityImpl(DbObjectFacade* public_object, BuiltForReading)
      : PersistentObject(public_object, BuiltForReading{}), layout_(static_cast<uint32_t>(kEntityColourUnset)) {
    setFlags(kObjEntity | kObjGraphicsModified);
  }
  // Frees the display link and the packed block.
  ~EntityImpl() override;

  // ---- Common properties -------------------------------------------------------------------
  // Getters report 44 when the object is not open and answer all the same.

  // The block record that owns the entity (word 0 of the owner); asserted to be a block record.
  virtual ObjectId* blockId(ObjectId* out) const;
  virtual OwningPointer* colour(OwningPointer* out) const;
  virtual Status setColour(const OwningPointer& value);
  virtual int16_t colourIndex() const;
  // 24 above 256.
  virtual Status setColourIndex(int16_t colour);
  // A copy of the layer record's name (free_interface_string); null without a layer.
  virtual char* layerName() const;
  virtual ObjectId* layerId(ObjectId* out) const;
  // The layer as stored, for a reader that finds the entity in memory and reads it without
  // opening it (the spatial index's walks over whole nodes).
  ObjectId storedLayerId() const { return layer_; }
  // The open status when the id cannot be opened; 34 for another record class; 35 for a record
  // of another database.
  virtual Status setLayer(ObjectId layer);
  // 124 without any database; 22 no record of the name; 28 the record is erased.
  virtual Status setLayerByName(const char* name);
  virtual Status setLayerByNameObject(const TextSource* name);
  virtual char* linetypeName() const;
  virtual ObjectId* linetypeId(ObjectId* out) const;
  virtual Status setLinetype(ObjectId linetype);
  virtual Status setLinetypeByName(const char* name);
  virtual Status setLinetypeByNameObject(const TextSource* name);
  virtual double linetypeScale() const;
  // 29 below 0 (and for a scale that is no number or infinite).
  virtual Status setLinetypeScale(double scale);
  // 0 visible, 1 invisible.
  virtual int visibility() const;
  // 151 for anything but 0 and 1.
  virtual Status setVisibility(int visibility);
  // Colour, layer, linetype, linetype scale and visibility of the other entity, in that order;
  // a failing step is reported and the copy goes on. 0.
  virtual Status setPropertiesFrom(EntityFacade* other);

  // The current values of a database (null: the current database) for whatever has no value
  // yet, written without announcement; then setSubclassDefaults.
  virtual Status setDatabaseDefaults(DatabaseFacade* database);
  Status setDefaultsFromOwnDatabase() { return setDatabaseDefaults(database()); }
  // The classes' own defaults; the base has none.
  virtual Status setSubclassDefaults(DatabaseFacade* database);

  // ---- Geometry (the bases that entity classes override) -----------------------------------

  // The identity.
  virtual Status coordinateSystem(Matrix3d* out) const;
  // The empty box and 30.
  virtual Status geomExtents(EntityExtents* out) const;
  // 1 when the box of geomExtents holds everything the entity draws; 0 for an entity that runs
  // on without end, which the spatial index then files as reaching everywhere.
  virtual int hasBoundedExtents() const { return 1; }
  // Announces the change and answers 2: the class cannot be transformed.
  virtual Status transformBy(const Matrix3d& matrix);
  // 1 unless the matrix only rotates, moves and scales uniformly; else a copy transformed by the
  // matrix (deleted again when that fails, its status returned): the facade's clone when its
  // class copies itself, else a copy in no database (copy_object_detached; 1 for an entity that
  // owns sub-entities).
  virtual Status transformedCopy(const Matrix3d& matrix, EntityFacade** out) const;
  // 2: cannot be exploded.
  virtual Status explode(void* list) const;
  // Moves the chosen grip or stretch points (the indices) by the offset. The base announces a
  // full change and moves the whole entity: the facade's transformBy with the translation.
  virtual Status moveGripPoints(const void* indices, const Vector3d& offset);
  virtual Status moveStretchPoints(const void* indices, const Vector3d& offset);
  // The grip points with their snap modes and geometry ids, appended to the arrays. The base has
  // none: 1 (StatusNotImplemented).
  virtual Status gripPoints(ValueArray<Point3d>* points, ValueArray<int>* snap_modes,
                            ValueArray<int>* geometry_ids) const;
  // The stretch points: the facade's grip points, the snap modes and ids thrown away.
  virtual Status stretchPoints(ValueArray<Point3d>* points) const;
  // A whole-entity path highlights the entity; the base has no parts (2 for a part).
  virtual Status highlight(const SubentityPath& path) const;
  virtual Status unhighlight(const SubentityPath& path) const;
  // The snap points of a mode (1 end, 2 mid, 3 centre, 4 node, 5 quadrant, 8 perpendicular,
  // 9 tangent, 10 nearest) for the pick and the last point, the view matrix's third row giving
  // the view direction, appended to out. The base has none: 1 (StatusNotImplemented).
  virtual Status snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                            ValueArray<Point3d>* out) const;
  // The points where this entity meets the other, appended to points. Kind 0 takes both as they
  // are, 1 extends this entity, 2 the other, 3 both. The base cannot intersect: 1.
  virtual Status intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                               intptr_t marker2) const;
  // The same seen along the plane's normal: where the two appear to meet on the plane's view,
  // placed on this entity. The base: 1.
  virtual Status intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane, ValueArray<Point3d>* points,
                                        intptr_t marker1, intptr_t marker2) const;

  // ---- Links and owner ---------------------------------------------------------------------

  // The id entry of the next (previous) entity of the chain: the stored link or the adjacent
  // entry. With follow, erased entities are passed over (93 when an erased link is not an
  // entity); with mark, every candidate entry gets its changed-list bit.
  Status nextLink(IdEntry** out, int follow, int mark) const;
  Status previousLink(IdEntry** out, int follow, int mark) const;
  // The links as kept, erased entities included (null with no id entry).
  IdEntry* keptNextLink() const;
  IdEntry* keptPreviousLink() const;
  // The same inline for the walks over a list (direction 1 next, -1 previous): a link kept
  // implicit is the neighbouring entry; a stored one is its word of the packed block, the
  // previous link first and the next link behind the scale and linetype words present.
  IdEntry* keptLink(int direction) const { return idEntry() ? keptLink(direction, idEntry()) : nullptr; }
  // The same with the entity's own id entry given (own == idEntry(), not null): a walk that
  // stands on the entry takes its neighbour without waiting on the entity's load of it.
  IdEntry* keptLink(int direction, IdEntry* own) const {
    const uint32_t layout = layout_;
    if (direction < 0) {
      if (!(layout & kEntityPreviousLinkStored)) return neighbour_entry_of(own, -1);
      return words_ ? reinterpret_cast<IdEntry*>(words_[0]) : nullptr;
    }
    if (!(layout & kEntityNextLinkStored)) return neighbour_entry_of(own, 1);
    if (!words_) return nullptr;
    const int at = ((layout & kEntityPreviousLinkStored) ? 1 : 0) + ((layout & kEntityScaleStored) ? 1 : 0) +
                   ((layout & kEntityLinetypeSelectorMask) == kEntityLinetypeSelectorMask ? 1 : 0);
    return reinterpret_cast<IdEntry*>(words_[at]);
  }
  // Which links are kept implicit (the neighbouring entries): 1 the next, 2 the previous. A walk
  // keeps this in its entry's walk word (id_walk_hint); whatever may store a link clears it.
  uintptr_t implicitLinkBits() const {
    return ((layout_ & kEntityNextLinkStored) ? 0u : 1u) | ((layout_ & kEntityPreviousLinkStored) ? 0u : 2u);
  }
  // Write the optional fields directly (no announcement); a link that names the adjacent entry
  // is kept implicit.
  void storePreviousLink(IdEntry* entry);
  void storeNextLink(IdEntry* entry);
  // Both links at once, as the two stores leave them, with the packed block made (at most)
  // once: for an entity that takes its place in a list.
  // An entity without packed fields whose neighbours stand beside it in its id page (entities
  // filed in handle order mostly do) keeps both links implicit: nothing is stored.
  void storeLinks(IdEntry* previous, IdEntry* next) {
    constexpr uint32_t kStored = kEntityPreviousLinkStored | kEntityScaleStored | kEntityNextLinkStored;
    IdEntry* const own = idEntry();
    if (!words_ && !(layout_ & kStored) && (layout_ & kEntityLinetypeSelectorMask) != kEntityLinetypeSelectorMask &&
        own && own->page_cell - 2u < static_cast<uint32_t>(kIdPageEntries - 2) && previous == own - 1 &&
        next == own + 1) {
      dropWalkHint();
      return;
    }
    storeLinksApart(previous, next);
  }
  void storeLinetype(ObjectId linetype);
  void storeLinetypeScale(double scale);
  // Store a link (implicit when it is the adjacent entry) and mark the entity's id entry
  // modified unless it is erased. 0.
  Status setNextSubEntity(ObjectId id);
  Status setPreviousSubEntity(ObjectId id);
  // The in-memory chain of an entity that has no id entry yet.
  DbObjectFacade* nextObject() const;
  DbObjectFacade* previousObject() const;
  void setNextObject(DbObjectFacade* entity);
  void setPreviousObject(DbObjectFacade* entity);

  // The owner of an entity that lives outside a database (a vertex before its polyline is
  // added, a sequence end made for its owner).
  DbObjectFacade* ownerObject() const { return (layout_ & kEntityOwnerObjectKept) ? keptOwnerObject() : nullptr; }
  void setOwnerObject(DbObjectFacade* owner);

  // Moves the entity to a new id entry keeping its links (recomputed relative to the new entry)
  // and its linetype (matched against the standard linetypes of the new database).
  void moveToIdEntry(IdEntry* entry);

  // The other entity takes this entity's place: owner, links and display link go to it and
  // this entity is left without them. 39 unless the other object is an entity.
  Status identityTransferHook(DbObjectFacade* other) override;
  // Takes over what this object needs from an old object of another class that it replaces
  // (the core changed the entity's type). The base takes nothing.
  virtual Status takeOverFrom(DbObjectFacade* old_object);

  // Nonzero for an entity that owns a sequence of sub-entities. The base owns none.
  virtual int isComplexEntity() const;
  // The entity as the owner of its sequence, without a search of the class graph; null when its
  // class does not say (the base): list_owner_of then searches.
  virtual EntityListOwner* sequenceListOwner() { return nullptr; }

  // ---- The current-entity record -----------------------------------------------------------
  // The common part of the copies between the entity and g_current_entity; each class's own
  // copy runs it first. Storing gives type 26 (-26 erased), the handle, a copy of the extended
  // data, the layer and linetype as core table indices, colour, space flag, linetype scale and
  // visibility, and zeroes follow flag, elevation and thickness. Loading announces a change of
  // the whole object, takes layer and linetype back from their indices (the current database),
  // colour, linetype scale and visibility, and the extended data when the core changed it.
  void storeCommonToCore();
  [[gnu::always_inline]] Status loadCommonFromCore() {
    if (takeCommonFieldsAtOnce()) [[likely]]
      return StatusOk;
    return loadCommonFromCoreApart();
  }
  Status loadCommonFromCoreApart();
  // While an entity is given here, loadCommonFromCore takes layer, colour, visibility, linetype
  // and linetype scale from it instead of converting the record's indices (the record repeats
  // the one that entity was made from, in the same database): a run of entities made from one
  // record with other class fields. Null: from the record.
  static void setCommonFieldsSource(const EntityImpl* source) { common_fields_source_ = source; }
  // loadCommonFromCore's common case in a run, inline: a new entity (no id, open for write, no
  // transaction) with no extended data from the record, whose fields and those of the source
  // hold no linetype or scale word, announces its change and takes the source's fields: true;
  // false, with nothing changed, in any other case.
  [[gnu::always_inline]] bool takeCommonFieldsAtOnce() {
    const EntityImpl* const from = common_fields_source_;
    const EntityRecord& record = g_current_entity;
    const uint32_t f = flags();
    constexpr uint32_t kWords = kEntityScaleStored | kEntityLinetypeSelectorMask;
    if (!from || from == this || idEntry() || !(f & kObjEntity) || !isWriteEnabled() || (f & kObjTransactionHeld))
      return false;
    if ((record.extended_data_flags & kCoreExtendedDataChanged) && (record.extended_data || extendedData())) return false;
    if (holdsLinetypeOrScaleWord(from->layout_) || holdsLinetypeOrScaleWord(layout_)) return false;
    setFlags(kObjGraphicsModified);
    layer_ = from->layer_;
    constexpr uint32_t kBits = kEntityColourMask | kEntityInvisible | kWords;
    layout_ = (layout_ & ~kBits) | (from->layout_ & kBits);
    return true;
  }
  // An entity class without a record layout of its own stores the common part (type 26).
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // ---- Drawing -----------------------------------------------------------------------------

  // Drawing preparation (model/objects/entity_draw.h): the draw layer, linetype and colour with what
  // an enclosing block reference gives, the output hook told, and (unless keep_layer) the views
  // chosen, with the entity's entries there cleared when the display files take the output.
  // Fills g_entity_draw_state and returns its views.
  ViewportRecord* beginDraw(int keep_layer);
  // Clears the entity's entries of every view of the chain (through next_work) and those of the
  // entities it owns; the display link is made when the entity has none.
  void updateDisplayEntries(ViewportRecord* views);
  // Draws the entity's own geometry through the context (model/objects/entity_draw.h): 1 when it
  // drew itself, 0 when its class leaves the drawing to the display's record drawing (the
  // base).
  virtual int drawGeometry(const DrawContext& context) const;
  // The entity is the core's current entity: its object is copied into the current-entity
  // record and the record committed to the views (g_entity_draw_hooks.commit_current) with the
  // argument. 1; 0 without the hook or when the current entity is another one (asserted).
  // Complex entities commit their sub-entities and their sequence end after themselves.
  virtual int commitAsCurrent(int argument);

  // ---- Display link ------------------------------------------------------------------------

  DisplayLink* displayEntry() const { return display_link_; }
  // Replaces the display link, freeing the previous one when it differs.
  void attachDisplayLink(DisplayLink* link);
  void dropDisplayEntry() { attachDisplayLink(nullptr); }

  // ---- Notification ------------------------------------------------------------------------

  // 1 sets the graphics-modified bit; 0 tells the observers when it is set, then clears it.
  void setModifiedNotify(int flag) {
    // Without observers the bit is all there is to it.
    if (flag || (flags() & kObjHasObservers)) {
      setModifiedNotifyHeard(flag);
      return;
    }
    clearFlags(kObjGraphicsModified);
  }
  // Part of every close, before anything else: an entity open for notify, or open for write
  // (or being undone) with notifications not suspended, whose graphics changed is queued for
  // redraw when it belongs to the current database, and its entity observers hear of it. 0.
  Status closeNotify();
  // The same for an entity open for write whose graphics changed, which then counts as told
  // (the bit is cleared): 138 instead of the queuing when its database is not the current one.
  Status notifyModified();
  // notifyModified, then, when that answered 0, the queued entities are redrawn at once.
  Status notifyAndRedraw();
  // closeNotify, then the close of every object.
  Status close() override;
  // That close of each entity (a class that overrides close keeps its own by closeEach).
  void closeRun(PersistentObject* const* objects, size_t count, const PlainWritePass* pass,
                void (*failed)(Status)) override;
  // closeNotify, then the plain write close (see PersistentObject::openPlainWrite).
  Status closePlainWrite() {
    closeNotify();
    return PersistentObject::closePlainWrite();
  }
  Status closePlainWrite(const PlainWritePass& pass) {
    closeNotify();
    return PersistentObject::closePlainWrite(pass);
  }
  // Every recorded change of an entity changes what it shows.
  void recordModification(int auto_undo, int kind) override;

  int recoveryMark() const { return (layout_ & kEntityRecoveryMark) != 0; }
  void setRecoveryMark() { layout_ |= kEntityRecoveryMark; }
  void clearRecoveryMark() { layout_ &= ~kEntityRecoveryMark; }

  // ---- Packed optional fields --------------------------------------------------------------

  uint32_t layoutFlags() const { return layout_; }
  // The common properties as one value (layer, colour, visibility, linetype, linetype scale, as
  // stored): equal keys give equal common fields of the record, without reading one.
  struct CommonKey {
    IdEntry* layer = nullptr;
    uint32_t bits = 0;
    uintptr_t linetype = 0;
    uintptr_t scale = 0;
    bool operator==(const CommonKey&) const = default;
  };
  CommonKey commonKey() const {
    const uint32_t bits = layout_ & (kEntityColourMask | kEntityInvisible | kEntityLinetypeSelectorMask | kEntityScaleStored);
    return CommonKey{layer_.entry(), bits,
                     linetypeSelector() == kLinetypeSelectorExplicit ? wordAt(kEntityLinetypeSelectorMask) : 0,
                     (bits & kEntityScaleStored) ? wordAt(kEntityScaleStored) : 0};
  }
  int linetypeSelector() const { return static_cast<int>((layout_ & kEntityLinetypeSelectorMask) >> kEntityLinetypeSelectorShift); }
  // Words of the entity's packed block: previous link 1, linetype scale 1 (a double is one
  // 64-bit word), explicit linetype 1, next link 1, plus the subclass words.
  int entityWordCount() const;
  // The words a subclass keeps for its presence bits 20..24; the base keeps none.
  virtual int subclassWordCount() const;
  // The object's total: 1 (the owner word) + the base object's optional fields + the entity's.
  int optionalWordCount() const;
  // The packed block's word at a position (0-based, block order), as stored; 0 past its end.
  uintptr_t packedWord(int position) const;

  // ---- Stored fields read in place (for writers of the whole stored image) -----------------
  // True when neither link nor the linetype scale has a word: the links are the neighbouring
  // entries (neighbourEntry) and the scale is 1.0.
  bool keepsImplicitLinksAndScale() const {
    return (layout_ & (kEntityPreviousLinkStored | kEntityScaleStored | kEntityNextLinkStored)) == 0;
  }
  // The entry next to the entity's own in its id page (direction 1) or before it (-1), null
  // past the page's ends or without an entry: the link kept when none is stored.
  IdEntry* neighbourEntry(int direction) const { return idEntry() ? neighbour_entry_of(idEntry(), direction) : nullptr; }
  static IdEntry* neighbour_entry_of(IdEntry* own, int direction) { return id_page_neighbour(own, direction); }
  // The explicit linetype (selector 3) when keepsImplicitLinksAndScale: the block's first word.
  IdEntry* leadingLinetypeWord() const { return words_ ? reinterpret_cast<IdEntry*>(words_[0]) : nullptr; }

  // ---- Filing ------------------------------------------------------------------------------

  // The common part, after the object header, before the class's own fields.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTagged(TaggedSerializer* filer) override;
  Status writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) override;
  // The entity's tagged section (subclass marker and its pairs) without the object header.
  virtual Status readTaggedBody(TaggedSerializer* filer);
  virtual Status writeTaggedBody(TaggedSerializer* filer);

  // Replays one property change recorded by a setter; other classes' records go to the base.
  Status applyPartialUndo(Serializer* filer, ClassDescriptor* cls) override;
  // Refuses (87) to erase an entity on a locked layer.
  Status erase(int flag) override;

 protected:
  // Announces a change; with a selector (not 0) and undo recorded, the partial record is
  // started and the class word and the selector are written: the caller writes the old value.
  // Answers the recorder to write to, or null when no record is kept.
  UndoRecorder* announce(int16_t selector);
  // The subclass presence bits (20..24) of layoutFlags: the bits of mask become those of bits.
  // Forgets what walks keep of the entry's links (its walk word, a stored link its page keeps)
  // before a link may change or come to be stored.
  void dropWalkHint() const {
    if (IdEntry* entry = idEntry()) clear_id_walk_hint(entry);
  }
  void setSubclassBits(uint32_t mask, uint32_t bits) {
    mask &= kEntitySubclassBits;
    layout_ = (layout_ & ~mask) | (bits & mask);
  }
  // The common fields of a drawing-file record, decoded in one pass, stored at once, for a
  // class's own read of the whole record: what readBinaryBody's one pass answers and leaves. The
  // usual entity read from a file (no packed block yet, its own id entry in a page of its
  // database's handle table) has its block made once with its final size and its layout flags
  // set in one step; anything else goes through the general store.
  Status storeRecordCommon(Serializer* filer, const EntityCommonFields& common);
  // The whole read of a drawing-file record body of the common fields and the class's run of reals
  // (defined in entity_record_road.h): on the road when it can be taken, else the general read of
  // the common fields and the reals through the general reads. 1 with every real in reals; 2 with
  // the usual ones left unwritten as the table gives them; 0 when there is nothing to keep (a
  // status held, or an id-mapping filer, whose record holds the common references alone): the
  // caller answers filer->status().
  template <RecordRealFields Fields>
  int readRecord(Serializer* filer, double* reals);
  // The class's run of reals behind the common fields, as its table files them.
  template <RecordRealFields Fields>
  Status writeRecordFields(Serializer* filer, const double* reals);
  // The record body read in one pass on the serializer's read road: the common fields stored
  // straight into the entity and the reals decoded into reals (which is scratch until the read is
  // taken: it may be written when 0 is answered). 1 when taken; -1 when taken and failed (out of
  // memory: the status is held, the position behind the common fields, as the general store
  // leaves it); 0, with nothing read, moved or stored, when the general read must run: a packed
  // block exists already, the entity's own id entry does not lie in a page of the serializer's
  // handle table (its database's), references are not deferred, a reference is not a weak one of
  // up to six handle bytes, or the bits do not lie whole on the road and in the data. When the
  // prefixes of the usual run say its reals are the usual ones, they are taken in one comparison,
  // left unwritten in reals, and 2 is answered instead of 1.
  template <RecordRealFields Fields>
  int readRecordOnRoad(BlockMemorySerializer* body, double* reals);

 private:
  // The entity setCommonFieldsSource gives (set around one load at a time).
  static inline const EntityImpl* common_fields_source_ = nullptr;
  void takeStartingWords();
  // The position of a field's word in the packed block (0-based).
  int wordPosition(uint32_t bit) const;
  uintptr_t wordAt(uint32_t bit) const;
  // Sets (present) or removes (not present) the field's word.
  void putWord(uint32_t bit, bool present, uintptr_t value);
  // Replaces the whole packed block at once: the four fields in block order (previous link,
  // scale, linetype, next link), each present or not with its word, and the linetype selector
  // the layout keeps when the linetype has no word. False, with the entity as it was, when the
  // memory for a larger block cannot be had.
  bool setWordBlock(const bool present[4], const uintptr_t values[4], int linetype_selector);
  // The common fields of a drawing-file record, decoded in one pass, stored at once.
  Status storeReadCommon(Serializer* filer, const EntityCommonFields& common);
  // The packed block of a read record's common fields at its final size: the words of the fields
  // stored, in block order (a single null word takes the shared block). False, reported, when out
  // of memory (the entity as it was).
  bool takeRecordWords(const uintptr_t* values, int count);
  int blockWordCount() const;
  IdEntry* adjacentEntry(int direction) const;
  Status walkLink(IdEntry** out, int follow, int mark, bool forward) const;
  DatabaseFacade* databaseOrCurrent() const;
  Status setTableRecord(ObjectId id, int16_t selector, bool layer);
  Status setTableRecordByName(const char* name, int16_t selector, bool layer);
  void notifyObservers();
  // setModifiedNotify for a flag or an entity with observers.
  void setModifiedNotifyHeard(int flag);
  // Whether the layout has a word of an explicit linetype or of a scale stored.
  static bool holdsLinetypeOrScaleWord(uint32_t layout) {
    return (layout & kEntityScaleStored) || (layout & kEntityLinetypeSelectorMask) == kEntityLinetypeSelectorMask;
  }
  // storeLinks past its implicit case.
  void storeLinksApart(IdEntry* previous, IdEntry* next);

  DbObjectFacade* keptOwnerObject() const;

  DisplayLink* display_link_ = nullptr;
  ObjectId layer_;
  uintptr_t* words_ = nullptr;  // the packed block; null while no optional field is present
  // Last, so that a class's first small field takes the room behind it.
  uint32_t layout_;
};

// The three standard linetypes of a database (0 by layer, 1 by block, 2 continuous); null when
// the database has no linetype table yet.
ObjectId standard_linetype_id(DatabaseFacade* database, int index);

}  // namespace tracery
