#pragma once
// The implementation dispatcher: the one process-wide object through which a facade gets its
// implementation made, reads it before reading or modifying, binds it and deletes it. Also the
// class map from the core's entity type numbers to the classes that represent them, and the
// bridge operations built on it.
#include "platform/object_id.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class Facade;
class DbObjectFacade;
class EntityFacade;
class DatabaseFacade;
class PersistentObject;
class EntityImpl;
class DatabaseImpl;
class DateTimeImpl;
class TableImpl;
class MultiLineStyleImpl;
class PackedDataImpl;
class PackedValueReader;
class TableRecordImpl;
class BlockRecordImpl;
class LayerRecordImpl;
class TextStyleRecordImpl;
class FontFileRecordImpl;
class LinetypeRecordImpl;
class ViewRecordBaseImpl;
class ViewRecordImpl;
class CoordinateSystemRecordImpl;
class ViewportConfigRecordImpl;
class AppNameRecordImpl;
class DimensionStyleRecordImpl;
class ViewportEntityRecordImpl;

class ImplDispatcher : public RuntimeObject {
 public:
  // The facade's implementation, before an operation that changes the object.
  virtual RuntimeObject* implOfForWrite(Facade* facade);
  // The same reference, before an operation that only reads.
  virtual RuntimeObject* implOf(Facade* facade);
  // Stores the implementation in the facade; the one held before is replaced, not destroyed.
  virtual void bind(Facade* facade, RuntimeObject* impl);
  // Destroys an implementation through its deleting destructor; nothing for null.
  virtual void deleteImpl(RuntimeObject* impl);

  // Factories: a new implementation constructed with the facade as its public object, or null
  // when out of memory. Implementations of database objects come from the object heap, the
  // database's from the run-time object allocation. The factories of the other implementation
  // classes come with those classes.
  virtual PersistentObject* createDbObject(DbObjectFacade* facade);
  virtual EntityImpl* createEntity(EntityFacade* facade);
  virtual DatabaseImpl* createDatabase(DatabaseFacade* facade);
  // The multi-line style's factory (defined with the style, entities/multi_line_style.cpp).
  virtual MultiLineStyleImpl* createMultiLineStyle(DbObjectFacade* facade);
  // The tables' factories (defined with the tables, model/objects/symbol_table.cpp).
  virtual TableImpl* createTable(DbObjectFacade* facade);
  virtual TableImpl* createBlockTable(DbObjectFacade* facade);
  virtual TableImpl* createLayerTable(DbObjectFacade* facade);
  virtual TableImpl* createTextStyleTable(DbObjectFacade* facade);
  virtual TableImpl* createFontFileTable(DbObjectFacade* facade);
  virtual TableImpl* createLinetypeTable(DbObjectFacade* facade);
  virtual TableImpl* createViewTableBase(DbObjectFacade* facade);
  virtual TableImpl* createViewTable(DbObjectFacade* facade);
  virtual TableImpl* createCoordinateSystemTable(DbObjectFacade* facade);
  virtual TableImpl* createViewportConfigTable(DbObjectFacade* facade);
  virtual TableImpl* createAppNameTable(DbObjectFacade* facade);
  virtual TableImpl* createDimensionStyleTable(DbObjectFacade* facade);
  virtual TableImpl* createViewportEntityTable(DbObjectFacade* facade);
  // The table records' factories (defined with the record facades, api/table_record_facade.cpp).
  virtual TableRecordImpl* createTableRecord(DbObjectFacade* facade);
  virtual BlockRecordImpl* createBlockRecord(DbObjectFacade* facade);
  virtual LayerRecordImpl* createLayerRecord(DbObjectFacade* facade);
  virtual TextStyleRecordImpl* createTextStyleRecord(DbObjectFacade* facade);
  virtual FontFileRecordImpl* createFontFileRecord(DbObjectFacade* facade);
  virtual LinetypeRecordImpl* createLinetypeRecord(DbObjectFacade* facade);
  virtual ViewRecordBaseImpl* createViewRecordBase(DbObjectFacade* facade);
  virtual ViewRecordImpl* createViewRecord(DbObjectFacade* facade);
  virtual CoordinateSystemRecordImpl* createCoordinateSystemRecord(DbObjectFacade* facade);
  virtual ViewportConfigRecordImpl* createViewportConfigRecord(DbObjectFacade* facade);
  virtual AppNameRecordImpl* createAppNameRecord(DbObjectFacade* facade);
  virtual DimensionStyleRecordImpl* createDimensionStyleRecord(DbObjectFacade* facade);
  virtual ViewportEntityRecordImpl* createViewportEntityRecord(DbObjectFacade* facade);
  // The packed-data object's and its item reader's factories (defined with them,
  // model/objects/packed_data.cpp); the reader reads the facade's object.
  virtual PackedDataImpl* createPackedData(DbObjectFacade* facade);
  virtual PackedValueReader* createPackedValueReader(DbObjectFacade* facade);
  // The date-time value's factory (defined with the value, model/values/date_time_value.cpp).
  virtual DateTimeImpl* createDateTime();

  // The names the programming interface uses for the two resolve operations.
  RuntimeObject* implForWrite(Facade* facade) { return implOfForWrite(facade); }
  RuntimeObject* implForRead(Facade* facade) { return implOf(facade); }
};

// The implementation a facade holds (null for null).
RuntimeObject* impl_of(const Facade* facade);
// bind_impl, which stores a facade's implementation reference, is defined with the facades
// (api/facade.h).

// The class that represents the current-entity record by its core type (with the flag and
// sub-type refinements); null when the type has no class.
ClassDescriptor* class_for_core_type();

// A new entity object of the current record's core type, filled from the record: 21 (reported)
// when the type has no class or the class makes no entity, 230 (reported) when the class has no
// implementation in this build, 6 when none could be made.
Status new_entity_object(EntityFacade** out);
// The same for an entity that a list insertion links as soon as it has its id (its two links
// are stored then): made as a loader makes objects, without the construction block and the
// starting words, which it would give up at its first close and its linking.
Status new_list_member_object(EntityFacade** out);
// A run of list members made one after another (begin to end; runs nest, the outermost
// counts): the class checks of a member (a creator in this build, an entity class, an entity
// facade made) are made once for the last class that passed them and not again for the next
// members of that class while the run lasts: those are made straight by the class's maker
// (class_maker), found once. Classes and their creators do not change within a run.
void begin_list_member_run();
void end_list_member_run();

// Makes the object in the holder fit the record's core type: when the type's class differs from
// the object's, a new object of that class takes over the old one's identity and replaces it
// (the old facade is deleted). Then the object takes the record's fields; their status is the
// result. Without an object, 16 is reported and returned. When no new object can be made or the
// hand-over is refused the old object stays in the holder, usable, and the failure is returned.
Status update_entity_object_class(DbObjectFacade** holder);

// Copies the object into the current-entity record; the object's result (its core type).
int load_core_record_from_object(DbObjectFacade* object);

// Kind tests by descriptor: a plain or 3D polyline or a mesh; an entity that lives in an
// owner's sequence (vertices, face records, attributes); a sequence end or block marker.
int is_polyline_kind(const RuntimeObject* facade);
int is_subentity_kind(const RuntimeObject* facade);
int is_marker_entity(const RuntimeObject* facade);

// A new, empty database; null when out of memory.
DatabaseFacade* new_database_facade();

// Opens the object whose id an owner keeps in a cell, making it first when the cell is empty:
// 124 for a null owner id, 133 / 134 when the owner is not open (for write), 15 for a cell
// marked 1; otherwise the status of open_object_live on the cell's id.
Status open_or_create_owned(DbObjectFacade** out, ObjectId* cell, DbObjectFacade* owner, ObjectId owner_id,
                            ClassDescriptor* cls, int mode);

}  // namespace tracery
