#pragma once
// The facade pattern of the programming interface: a public object is a handle that holds one
// reference to its implementation, which belongs to the object database core, and forwards its
// operations to it. Implementations are made, bound and found again through the one process-wide
// implementation dispatcher; facades never name an implementation class themselves.
//
// Here: the class-level allocation of database-object facades, the common facade base, and the
// facade bases DbObjectFacade (identity, the open-mode protocol, erase, undo, filing and
// observers of every database object), EntityFacade, CurveFacade and DatabaseFacade.
#include <cstddef>
#include <cstdint>
#include <new>

#include "drawing/header_variable_list.h"
#include "foundation/base_services.h"
#include "platform/object_id.h"
#include "store/module_memory.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class PersistentObject;
class EntityImpl;
class Handle64;
class DatabaseImpl;
class ImplDispatcher;
class Facade;
class DatabaseFacade;
class EntityFacade;
class Serializer;
class UndoRecorder;
class ObjectObserver;
class ObserverArray;
class IdMapFacade;
class TaggedSerializer;
struct ApplicationFilter;
struct CheckReport;
struct TypedValue;
class OwningPointer;
class TextSource;
class Matrix3d;
class Vector3d;
class Point3d;
class Point2d;
class PairValue;
class Plane3d;
template <class T>
class ValueArray;
class SubentityPath;
class Point3d;
struct EntityExtents;
template <class T>
class ValueArray;

// Memory of database-object facades, from the object core's module heap; null when out of
// memory.
inline void* interface_alloc(size_t size) { return module_alloc(size); }
// Returns memory of interface_alloc; null does nothing.
void free_facade_memory(void* memory);

// Stores the implementation reference of a facade; what was held before is replaced, not
// destroyed.
inline void bind_impl(Facade* facade, RuntimeObject* impl);

// The base of every facade: the implementation reference and nothing else.
class Facade : public RuntimeObject {
 public:
  // The implementation bound last; null while the facade is unbound.
  RuntimeObject* heldImpl() const { return impl_; }

 protected:
  Facade() = default;
  RuntimeObject* impl_ = nullptr;

 private:
  friend void bind_impl(Facade* facade, RuntimeObject* impl);
};

inline void bind_impl(Facade* facade, RuntimeObject* impl) {
  TR_ASSERT(facade);
  if (facade) facade->impl_ = impl;
}

// The public base of every database object. Its implementation is a PersistentObject, which it
// owns: destroying the facade destroys the object's state. Every operation forwards to the
// implementation's operation of the same name and returns its result unchanged; an unbound
// facade is reported and answers 20 (null object).
class DbObjectFacade : public Facade {
 public:
  // The registering constructor: asks the dispatcher for a new PersistentObject and holds it.
  DbObjectFacade();
  // The plain constructor (callers pass 0): no implementation is made.
  explicit DbObjectFacade(int) {}
  ~DbObjectFacade() override;

  RuntimeClass* isA() const override;
  ClassDescriptor* classDesc() const { return isA(); }
  // The object as an entity facade, null when it is none: what a dynamic_cast would answer,
  // for the paths that ask it for every entity they touch.
  virtual EntityFacade* asEntityFacade() { return nullptr; }

  PersistentObject* persistentImpl() const;

  // ---- Identity ----------------------------------------------------------------------------

  // The object's id, read straight from the implementation's id entry; null until the object is
  // added to a database. Returns out.
  ObjectId* objectId(ObjectId* out) const;
  // The owner's id; null while the object has no owner. Returns out.
  ObjectId* ownerId(ObjectId* out) const;
  Status setOwnerId(ObjectId owner);
  // The object's 64-bit handle. Returns out.
  Handle64* getHandle(Handle64* out) const;
  // The database that holds the object; null when it is in none.
  DatabaseFacade* database() const;
  // The id of the object's own dictionary; null when it has none. Returns out.
  ObjectId* attachedDictionaryId(ObjectId* out) const;
  // Gives the object a dictionary of its own, added to the object's database and owned by the
  // object: 26 when it has one already.
  Status createAttachedDictionary();
  // Forgets the attached dictionary (the dictionary itself stays where it is).
  void releaseAttachedDictionary();

  // ---- Open mode ---------------------------------------------------------------------------

  // Read open to write open: 85 notifying, 84 undoing, 83 already write open, 94 not read open,
  // 82 while other readers hold the object.
  Status upgradeOpen();
  // Write open to read open (a close, then a read open); 100 when not open for write.
  Status downgradeOpen();
  // Notify open to write: 85 notifying, 2 when not open for notify; *was_writable tells
  // whether the object was write-enabled already.
  Status raiseNotifyToWrite(int* was_writable);
  // Announces the change and, with was_writable 0, goes back from write to notify.
  Status lowerWriteToNotify(int was_writable);
  // Closes and abandons the changes made since the object was opened.
  Status cancel();
  // Closes one open: 0 when not open, 124 when the object is in no database.
  Status close();
  // Gives this object's identity (its id entry) to another object: 36 when done, 39 when this
  // object has no id or the other has one, or the hand-over hook's refusal.
  Status transferIdentityTo(DbObjectFacade* other, int flag);
  Status handOverTo(DbObjectFacade* other, int flag) { return transferIdentityTo(other, flag); }
  // 1 erases, 0 restores; 0 when already in that state.
  Status erase(int flag);

  // 1 while the object is open in any mode (the implementation's open byte).
  int isOpen() const;
  int isWriteEnabled() const;
  int isErased() const;
  // Reports status 44 when the object is not open.
  void assertOpen() const;

  // ---- Modification ------------------------------------------------------------------------

  // Announces a change: (flag, flag, 64) to the implementation. 0, or 45 (reported) when the
  // object is not open for write.
  Status beginModify(int auto_undo, int record_modification);
  // The serializer that records undo for this open; null when there is none.
  UndoRecorder* undoRecorder() const;

  // ---- Filing ------------------------------------------------------------------------------

  // The whole object (the persistent-object header, then the class's fields).
  Status readBinary(Serializer* filer);
  Status writeBinary(Serializer* filer);
  // The group-coded form with the extended data around it; flag and the application filter go
  // on to the extended-data writer, which writes the groups of the applications the filter
  // selects (null: every application; serialization/tagged_serializer.h).
  Status readTagged(TaggedSerializer* filer);
  Status writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications);

  // ---- Extended data and reference marks ---------------------------------------------------

  // The items of one application (by name; null for all) as a new chain (app_list_free);
  // null when there are none or the application is not registered.
  TypedValue* extendedDataFor(const char* application) const;
  // Replaces the groups of the applications the chain names; 125 refused (nothing changes).
  Status setExtendedData(const TypedValue* items);
  // Replaces all extended data by a copy of the list (an extended-data list, or null for none).
  Status setExtendedDataList(const RuntimeObject* list);
  int isMarked() const;
  void setMarked(int flag);
  int isReferenceMarked() const;
  // 0 clears, 2 sets the referenced mark; 3 clears, 4 sets the walk guard; 1 marks the
  // application and layer records that the extended data name.
  void markReferences(int mode);

  // ---- State predicates --------------------------------------------------------------------
  // Named by their place; each answers one state of the implementation: A notifying, B open
  // for notify, C held by a transaction, D E F modified, G new, H being undone (the undo replay
  // restores without checks), I extended data modified, J graphics modified, K erase toggled.

  int statePredicateA() const;
  int statePredicateB() const;
  int statePredicateC() const;
  int statePredicateD() const;
  int statePredicateE() const;
  int statePredicateF() const;
  int statePredicateG() const;
  int statePredicateH() const;
  int statePredicateI() const;
  int statePredicateJ() const;
  int statePredicateK() const;

  // ---- Observers ---------------------------------------------------------------------------

  // A transient observer (kept in memory only); 0, or 6 when it cannot be kept.
  Status addObserver(ObjectObserver* observer);
  Status removeObserver(ObjectObserver* observer);
  // An observer that is itself a database object, by id (filed with the object).
  Status addPersistentObserver(ObjectId id);
  Status removePersistentObserver(ObjectId id);
  // The attached observers: object pointers, or ids tagged with bit 0; null when none.
  ObserverArray* observers() const;

  // ---- Copies ------------------------------------------------------------------------------

  // Marks a new copy: its closes call no close hook.
  void markCopy();
  int isMarkedCopy() const;

  // ---- Hooks -------------------------------------------------------------------------------
  // The implementation calls these on its public object; a non-zero status refuses the step.
  // The bases answer 0, except the hand-over hook, which asks the implementation (whose own
  // base answers 39), and the body filers, which file the implementation's own fields.

  virtual Status openHook(int mode);
  virtual Status cancelHook();
  // A refusal ends the close of a live object; an erased object closes and still answers it.
  virtual Status closeHook();
  virtual Status eraseHook(int flag);
  virtual Status identityTransferHook(DbObjectFacade* other);
  virtual Status readBinaryBody(Serializer* filer);
  virtual Status writeBinaryBody(Serializer* filer);
  // The object's part of the check pass: with a fixing report the change is announced, else
  // the object must be open (44 reported); 123 when the object's handle is null.
  virtual Status checkObject(const CheckReport* report);
  // Filing entries that classes with auxiliary filing override; the base reports the call and
  // answers 0.
  virtual Status auxiliaryFilingA(intptr_t word);
  virtual Status auxiliaryFilingB(intptr_t word);
  virtual Status auxiliaryFilingC(intptr_t word);
  virtual Status auxiliaryFilingD(intptr_t word);
  // Copies the object under a new owner in its database, recording old and new ids in the map
  // (flag 0 for the objects it owns in turn), or into another database (owner_or_database is
  // the new owner, or the database when the copy is not owned by a copied object). Both need
  // the deep clone of the object core (model/objects/deep_clone), reached through g_object_copy_hooks,
  // which the object module installs when it starts.
  virtual Status copyUnderOwner(DbObjectFacade* owner, DbObjectFacade** copy, IdMapFacade* map, int flag);
  virtual Status copyToOtherDatabase(RuntimeObject* owner_or_database, DbObjectFacade** copy, IdMapFacade* map,
                                     int flag);

  // ---- Notification handlers ---------------------------------------------------------------
  // Called when this object watches another as a persistent observer (by id), with the
  // arguments of ObjectObserver's handlers; the bases do nothing.

  virtual void onCancel(const DbObjectFacade* object);
  virtual void onCopied(const DbObjectFacade* object, const DbObjectFacade* copy);
  virtual void onEraseToggled(const DbObjectFacade* object, int erased);
  virtual void onGoingAway(const DbObjectFacade* object);
  virtual void onModifyBegin(const DbObjectFacade* object);
  virtual void onModified(const DbObjectFacade* object);
  virtual void onUndoEnd(const DbObjectFacade* object);
  virtual void onExtendedDataModified(const DbObjectFacade* object);
  virtual void onOtherNotice(const DbObjectFacade* object);
  virtual void onClosed(ObjectId notifier);

 protected:
  ReleaseRoutine releaseRoutine() const override { return free_facade_memory; }
};

// The abstract base of every entity facade; it reaches its EntityImpl through the dispatcher.
class EntityFacade : public DbObjectFacade {
 public:
  // The registering constructor: binds a new EntityImpl through the dispatcher.
  EntityFacade();
  explicit EntityFacade(int) : DbObjectFacade(0) {}

  RuntimeClass* isA() const override;
  EntityFacade* asEntityFacade() final { return this; }

  EntityImpl* entityImplForRead() const;
  EntityImpl* entityImplForWrite() const;

  // The display side of an erase: called with 1 before the entity's erase state changes, and
  // with 0 when the entity leaves an entity list. The base draws nothing.
  virtual void showErased(int flag);

  // ---- Common properties -------------------------------------------------------------------
  // Each forwards to the EntityImpl operation of the same name, resolved for reading or for
  // writing; an unbound facade answers 20 (or the empty value).

  ObjectId* blockId(ObjectId* out) const;
  // A copy of the layer's name; the caller frees it with free_interface_string.
  char* layerName() const;
  ObjectId* layerId(ObjectId* out) const;
  Status setLayerByName(const char* name);
  Status setLayerByName(const TextSource* name);
  Status setLayer(ObjectId layer);
  OwningPointer* colour(OwningPointer* out) const;
  // 0 by block, 256 by layer, 1..255 a colour (257 while none was given).
  int16_t colourIndex() const;
  Status setColourIndex(int16_t colour);
  Status setColour(const OwningPointer& value);
  char* linetypeName() const;
  ObjectId* linetypeId(ObjectId* out) const;
  Status setLinetypeByName(const char* name);
  Status setLinetypeByName(const TextSource* name);
  Status setLinetype(ObjectId linetype);
  double linetypeScale() const;
  Status setLinetypeScale(double scale);
  int visibility() const;
  Status setVisibility(int visibility);
  Status setPropertiesFrom(EntityFacade* other);

  // ---- Geometry ----------------------------------------------------------------------------

  virtual Status frameMatrix(Matrix3d* out) const;
  virtual Status geometricExtents(EntityExtents* out) const;
  // Does not forward: every entity answers 1.
  virtual int isEntity() const { return 1; }
  virtual Status highlight(const SubentityPath& path) const;
  virtual Status unhighlight(const SubentityPath& path) const;
  virtual Status transformBy(const Matrix3d& matrix);
  // 0 with the copy in *out; any other status leaves *out null.
  virtual Status transformedCopy(const Matrix3d& matrix, EntityFacade** out) const;
  virtual Status explode(void* list) const;
  // Delivers the one-word object hook to the implementation (read resolution; a class whose
  // hook changes what it holds resolves it for writing).
  virtual Status entityQueryB(intptr_t word) const;
  // Moves the chosen grip or stretch points by the offset (the base: the whole entity).
  virtual Status moveGripPoints(const void* indices, const Vector3d& offset);
  virtual Status moveStretchPoints(const void* indices, const Vector3d& offset);
  // The grip points with their snap modes and geometry ids (the base has none: 1), and the
  // stretch points (the grip points alone).
  virtual Status gripPoints(ValueArray<Point3d>* points, ValueArray<int>* snap_modes,
                            ValueArray<int>* geometry_ids) const;
  virtual Status stretchPoints(ValueArray<Point3d>* points) const;

  // The bridge calls it with 0 after it wrote back, erased or restored its current entity.
  Status changeNotice(int flag);
  // The current properties of the entity's own database (or of the given one) for what the
  // entity has not been given yet.
  Status setDatabaseDefaults();
  Status setDatabaseDefaults(DatabaseFacade* database);
};

// The abstract base of lines, arcs, circles, polylines and the other curves. It has no
// implementation of its own: derived classes bind theirs.
//
// The curve operations below answer 0 (the three tests) or 1 (every other one: not implemented
// by the class) here, without touching their arguments; each curve class overrides those its
// implementation answers. Statuses: 0 done, 1 not implemented, 2 unbounded that way (no such
// end, end parameter or area), 3 input refused, 6 no memory for a new curve, 44 not open.
// Object lists are run-time object lists to which new curve facades are appended.
class CurveFacade : public EntityFacade {
 public:
  explicit CurveFacade(int) : EntityFacade(0) {}
  RuntimeClass* isA() const override;

  virtual int isClosedCurve() const;
  virtual int hasPeriodicParameter() const;
  virtual int liesInPlane() const;
  // Kind 1: the curve lies in the plane; 2: it is straight and the plane is one containing it.
  virtual Status supportPlane(Plane3d* out, std::int32_t* kind) const;
  virtual Status parameterAtStart(double* out) const;
  virtual Status parameterAtEnd(double* out) const;
  virtual Status pointAtStart(Point3d* out) const;
  virtual Status pointAtEnd(Point3d* out) const;
  virtual Status pointForParameter(double parameter, Point3d* out) const;
  virtual Status parameterForPoint(const Point3d& point, double* out) const;
  // The length of the curve from its start to the parameter, and its inverse.
  virtual Status lengthToParameter(double parameter, double* out) const;
  virtual Status parameterForLength(double length, double* out) const;
  virtual Status lengthToPoint(const Point3d& point, double* out) const;
  virtual Status pointForLength(double length, Point3d* out) const;
  virtual Status derivativeForPoint(const Point3d& point, Vector3d* out) const;
  virtual Status derivativeForParameter(double parameter, Vector3d* out) const;
  virtual Status secondDerivativeForPoint(const Point3d& point, Vector3d* out) const;
  virtual Status secondDerivativeForParameter(double parameter, Vector3d* out) const;
  // The nearest point of the curve (extend 0: clamped to its ends; else the curve extended),
  // measured after projection along the direction for the first.
  virtual Status nearestPointAlong(const Point3d& point, const Vector3d& direction, Point3d* out,
                                   int extend) const;
  virtual Status nearestPoint(const Point3d& point, Point3d* out, int extend) const;
  virtual Status projectionAlong(const Plane3d& plane, const Vector3d& direction, EntityFacade** out) const;
  virtual Status projectionOnPlane(const Plane3d& plane, EntityFacade** out) const;
  virtual Status offsetCopies(double distance, void* list) const;
  virtual Status extraCurveQuery(void* out) const;
  virtual Status splitAtPoints(const ValueArray<Point3d>& points, void* list) const;
  virtual Status splitAtParameters(const ValueArray<double>& parameters, void* list) const;
  // Move an end out to the point (the start with a nonzero flag) or to the parameter.
  virtual Status extendToPoint(int at_start, const Point3d& point);
  virtual Status extendToParameter(double parameter);
  virtual Status enclosedArea(double* out) const;
};

// The public class of one drawing database; its implementation is a DatabaseImpl, which it
// owns. Made with object_new and freed with object_delete.
class DatabaseFacade : public Facade {
 public:
  // The registering constructor: a new DatabaseImpl from the dispatcher; with a non-zero flag
  // the new database is set up empty.
  explicit DatabaseFacade(int flag);
  ~DatabaseFacade() override;

  RuntimeClass* isA() const override;
  DatabaseImpl* databaseImpl() const;

  // These forward to the DatabaseImpl operation of the same name; an unbound facade answers 20.
  // Adds a non-entity object under the next handle: 34 for an entity or an object whose class
  // has no descriptor (the out id is not touched), else the implementation's status.
  Status addObject(ObjectId* out, DbObjectFacade* object);
  // Adds an object under the next handle without handing back its id (the copy code's path for
  // new copies): the implementation's status.
  Status addObjectWithoutId(DbObjectFacade* object);
  // The table getters in table-kind order, then the two dictionaries (out object, open mode).
  Status blockTable(DbObjectFacade** out, int mode);
  Status layerTable(DbObjectFacade** out, int mode);
  Status textStyleTable(DbObjectFacade** out, int mode);
  Status fontFileTable(DbObjectFacade** out, int mode);
  Status linetypeTable(DbObjectFacade** out, int mode);
  Status viewTable(DbObjectFacade** out, int mode);
  Status coordinateSystemTable(DbObjectFacade** out, int mode);
  Status viewportConfigTable(DbObjectFacade** out, int mode);
  Status appNameTable(DbObjectFacade** out, int mode);
  Status dimensionStyleTable(DbObjectFacade** out, int mode);
  Status viewportEntryTable(DbObjectFacade** out, int mode);
  Status groupDictionary(DbObjectFacade** out, int mode);
  Status multiLineStyleDictionary(DbObjectFacade** out, int mode);
  // The top-level dictionary, where further dictionaries are found by fixed keys.
  Status rootDictionary(DbObjectFacade** out, int mode);
  // The dictionary whose entries the object section of the interchange file reads and writes
  // and the drawing-file save walks: the top-level dictionary, as the save starts from it.
  Status objectSectionDictionary(DbObjectFacade** out, int mode);
  // A new text of the class's record name in this database's class registry, which the caller
  // deletes; null for a class the registry does not know.
  RuntimeString* classNameOf(ClassDescriptor* descriptor) const;
  // Opens a drawing file into this database, which must not be set up yet: 0, or 74 for every
  // failure (a null mode text, a file that cannot be opened or read). With repair set a damaged
  // drawing is read through the repairing reader. The name is kept in any case.
  Status readDrawingFile(const char* name, int repair, const char* mode);
  // A new database (without tables) read from the serializer by the plain reader (B: by the
  // repairing reader). 0 with *out the database; 6 and *out null when memory is short; a
  // reader's status with *out the database as far as it was read (the caller deletes it).
  static Status openFromSerializer(DatabaseFacade** out, Serializer* serializer);
  static Status openFromSerializerB(DatabaseFacade** out, Serializer* serializer);
  // The id of a handle (the last argument is 0): 0, or 13 when the handle has no id (out null);
  // with create set, an id is made for a handle not yet present.
  Status idFromHandle(ObjectId* out, int create, const Handle64& handle, int reserved);
  // The linetype scale of new entities (the header variable newEntityLinetypeScale); the other
  // current values for new entities are header-variable accessors below.
  double currentLinetypeScale() const;

  // ---- Header variables ---------------------------------------------------------------------
  // One getter and one setter per header variable, under the names of the variable list
  // (drawing/header_variable_list.h). Each forwards to the database's header-variable object,
  // whose rules decide (the core copy is the live value while the database is current). A value
  // that the variable's own storage cannot hold is refused with 3. An unbound facade answers 0,
  // a null id or leaves the out value as it is, and its setters answer 20. Texts come back as
  // new copies of the interface string heap.
#define TR_DBF_DECL_SCALAR(s, S, type) \
  type s() const;                      \
  Status set##S(type value);
#define TR_DBF_DECL_Int16(s, S) TR_DBF_DECL_SCALAR(s, S, int16_t)
#define TR_DBF_DECL_Int8(s, S) TR_DBF_DECL_SCALAR(s, S, int8_t)
#define TR_DBF_DECL_Flag(s, S) TR_DBF_DECL_SCALAR(s, S, int32_t)
#define TR_DBF_DECL_Real(s, S) TR_DBF_DECL_SCALAR(s, S, double)
#define TR_DBF_DECL_OUT(s, S, type) \
  type* s(type* out) const;         \
  Status set##S(const type& value);
#define TR_DBF_DECL_Text(s, S)      \
  Status s(char** out) const;       \
  Status set##S(const char* text);
#define TR_DBF_DECL_DateTime(s, S) TR_DBF_DECL_OUT(s, S, PairValue)
#define TR_DBF_DECL_Colour(s, S) TR_DBF_DECL_OUT(s, S, OwningPointer)
#define TR_DBF_DECL_Point3(s, S) TR_DBF_DECL_OUT(s, S, Point3d)
#define TR_DBF_DECL_Point2(s, S) TR_DBF_DECL_OUT(s, S, Point2d)
#define TR_DBF_DECL_Vector3(s, S) TR_DBF_DECL_OUT(s, S, Vector3d)
#define TR_DBF_DECL_Handle(s, S) TR_DBF_DECL_OUT(s, S, Handle64)
#define TR_DBF_DECL_RecordId(s, S)      \
  ObjectId* s(ObjectId* out) const; \
  Status set##S(ObjectId id);
#define TR_DBF_DECL_ObjectId(s, S) TR_DBF_DECL_RecordId(s, S)
#define TR_DBF_DECL(s, S, n, N, kind) TR_DBF_DECL_##kind(s, S)
  TR_HEADER_VARIABLES(TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP,
                      TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP,
                      TR_HEADER_SKIP, TR_DBF_DECL)
  // Part or all of this database as a new database (the caller deletes *out): the whole
  // drawing, the entities of one block (base point its origin), or the listed entities (base
  // point given). The records they need come along; references to what did not come become
  // null (model/database/database_write_out.h).
  Status writeOutDatabase(DatabaseFacade** out);
  Status writeOutBlock(DatabaseFacade** out, ObjectId block);
  Status writeOutObjects(DatabaseFacade** out, const ObjectId* ids, int count, const Point3d& base);
};

// The creator of a facade class's descriptor: one facade of interface_alloc built with its
// registering constructor; null when out of memory or when no implementation could be bound.
template <class T>
RuntimeObject* create_facade() {
  void* memory = interface_alloc(sizeof(T));
  if (!memory) return nullptr;
  T* facade = new (memory) T();
  if (!facade->heldImpl()) {
    facade->deleteObject(1);
    return nullptr;
  }
  return facade;
}

// The facades the data model hands out: the creators of the classes' descriptors, each making a
// new facade with its implementation bound (create_facade), null when out of memory. The data
// model reaches the facade classes only through this header.
RuntimeObject* create_dictionary_facade();
RuntimeObject* create_multi_line_style_facade();
RuntimeObject* create_packed_data_facade();
RuntimeObject* create_block_table_facade();
RuntimeObject* create_layer_table_facade();
RuntimeObject* create_text_style_table_facade();
RuntimeObject* create_font_file_table_facade();
RuntimeObject* create_linetype_table_facade();
RuntimeObject* create_view_table_base_facade();
RuntimeObject* create_view_table_facade();
RuntimeObject* create_coordinate_system_table_facade();
RuntimeObject* create_viewport_config_table_facade();
RuntimeObject* create_app_name_table_facade();
RuntimeObject* create_dimension_style_table_facade();
RuntimeObject* create_viewport_entity_table_facade();
RuntimeObject* create_table_record_facade();
RuntimeObject* create_block_record_facade();
RuntimeObject* create_layer_record_facade();
RuntimeObject* create_text_style_record_facade();
RuntimeObject* create_font_file_record_facade();
RuntimeObject* create_linetype_record_facade();
RuntimeObject* create_view_record_base_facade();
RuntimeObject* create_view_record_facade();
RuntimeObject* create_coordinate_system_record_facade();
RuntimeObject* create_viewport_config_record_facade();
RuntimeObject* create_app_name_record_facade();
RuntimeObject* create_dimension_style_record_facade();
RuntimeObject* create_viewport_entity_record_facade();

}  // namespace tracery
