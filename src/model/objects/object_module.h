#pragma once
// The object-model module: its start and end, the run-time class descriptors of the public
// classes, the opening helpers every subsystem calls, the conversion between object ids and the
// entity names handed to applications, the tagged-word helpers, the bulk-operation flag and two
// diagnostics.
#include <cstdint>

#include "store/class_descriptors.h"
#include "platform/object_id.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class ImplDispatcher;
class DatabaseFacade;
class DbObjectFacade;
struct AppEntityName;

// ---- Start and end ----------------------------------------------------------------------

// Registers the class descriptors, makes the process-wide implementation dispatcher and enters
// it in the class dictionary of the service registry. Called once at start-up, before any
// database exists; a second call before module_end is an assertion and does nothing.
void module_start();
// The packed-data classes' registration, which module_start runs (defined with packed data,
// model/objects/packed_data.cpp).
void register_packed_data_classes();
// Discards every database, takes the dispatcher out of the registry and destroys it.
// Descriptors stay: they live as long as the process.
void module_end();

// The one implementation dispatcher; null outside module_start .. module_end.
extern ImplDispatcher* g_dispatcher;

// Creators of the entity classes that the entity layer installs at start-up
// (install_entity_classes). A descriptor whose creator is not installed makes no object, as a
// class that is not built (230).
struct EntityClassCreators {
  ClassCreator line = nullptr;
  ClassCreator circle = nullptr;
  ClassCreator arc = nullptr;
  ClassCreator text = nullptr;
  ClassCreator sequence_end = nullptr;
  ClassCreator polyline_vertex = nullptr;
  ClassCreator polyline = nullptr;
  ClassCreator point = nullptr;
  ClassCreator block_reference = nullptr;
  ClassCreator block_array_reference = nullptr;
  ClassCreator attribute = nullptr;
  ClassCreator attribute_definition = nullptr;
  ClassCreator filled_quad = nullptr;
  ClassCreator filled_quad_variant = nullptr;
  ClassCreator face3d = nullptr;
  ClassCreator shape = nullptr;
  ClassCreator polyline3d = nullptr;
  ClassCreator polyline3d_vertex = nullptr;
  ClassCreator polygon_mesh = nullptr;
  ClassCreator polyface_mesh = nullptr;
  ClassCreator polygon_mesh_vertex = nullptr;
  ClassCreator polyface_mesh_vertex = nullptr;
  ClassCreator polyface_face_record = nullptr;
  ClassCreator paragraph_text = nullptr;
  ClassCreator ellipse = nullptr;
  ClassCreator unbounded_line = nullptr;
  ClassCreator unbounded_line_twin = nullptr;
  ClassCreator embedded_data_entity = nullptr;
  // The dimension base, then kinds 0..6.
  ClassCreator dimensions[8] = {};
  ClassCreator multi_line = nullptr;
  ClassCreator viewport = nullptr;
  ClassCreator leader = nullptr;
  ClassCreator styled_text = nullptr;
  ClassCreator spline = nullptr;
  ClassCreator planar_area = nullptr;
  ClassCreator area_entity = nullptr;
  ClassCreator additional_entity = nullptr;
};
extern EntityClassCreators g_entity_class_creators;
// 0 for a descriptor that has no creator, or whose entity-layer creator is not installed.
int class_has_creator(const ClassDescriptor* cls);
// The creator that makes the class's objects in the end: for an entity class of the entity
// layer the creator it installed (null while none is), for any other class its descriptor's
// own; null for a descriptor that has none. Descriptors make their objects through their creator.
ClassCreator class_maker(const ClassDescriptor* cls);
// No entity-layer creator installed.
void reset_entity_class_creators_state();
ImplDispatcher* get_impl_dispatcher();

// The scratch memory serializer of the module, made by module_start (null when out of memory).
extern RuntimeObject* g_scratch_serializer;
// The object the service dictionary's registry entry gives at start (null when there is none).
// The entry's owner keeps it: module_end only forgets it.
extern RuntimeObject* g_registry_object;

// Names in the service registry: the registry entry looked up at start, and the name under
// which the dispatcher is entered in the class dictionary.
extern const char* const kRegistryEntryName;
extern const char* const kDispatcherServiceName;

// The current database (null when none).
DatabaseFacade* current_database();

// A small run-time object that holds a database; the database implementation keeps one.
class DatabaseHolder : public RuntimeObject {
 public:
  explicit DatabaseHolder(DatabaseFacade* database = nullptr) : database_(database) {}
  DatabaseFacade* database() const { return database_; }
  void setDatabase(DatabaseFacade* database) { database_ = database; }
  RuntimeClass* isA() const override { return g_database_holder_class_desc; }

 private:
  DatabaseFacade* database_;
};

// ---- Opening objects by id --------------------------------------------------------------

// Opens the object of an id (mode 0 read, 1 write, 2 notify; flag allows an erased object).
// A null id gives 16 and leaves *out untouched.
Status open_object(DbObjectFacade** out, ObjectId id, int mode, int flag);
// The same for entities: an object that is not an entity is refused with 93.
Status open_object_live(DbObjectFacade** out, ObjectId id, int mode, int flag);
// Mode 1 opens for read and upgrades (with the internal-open mark set around the upgrade); a
// refused upgrade closes the object again and is returned (*out keeps the closed object). A
// failed read open sets *out to null. Other modes are open_object.
Status open_object_upgrading(DbObjectFacade** out, ObjectId id, int mode, int flag);
// Opens like open_object; while another opening holds the object (82 or 83), cancels that
// opening and tries again, at most 21 times. When the last attempt fails *out is null.
Status open_object_retrying(DbObjectFacade** out, ObjectId id, int mode, int flag);

// ---- Entity names for applications --------------------------------------------------------

// Seals an id into an application entity name; a null id gives 16.
Status id_to_app_name(AppEntityName* out, ObjectId id);
// The id of an application entity name: 31 when the name's check word does not verify (15 for
// a null name or out value).
Status app_name_to_id(ObjectId* out, const AppEntityName* name);

// ---- Tagged words -----------------------------------------------------------------------

// Elements of reference arrays: an even word points at a reference holder, an odd word is an id
// marked by bit 0.
inline int tagged_word_is_value(uintptr_t word) { return static_cast<int>(word & 1u); }
// The shared default that tagged_word_value gives for an even word.
extern uintptr_t g_tagged_word_default;
// *out = the word without bit 0 when bit 0 is set, else g_tagged_word_default; returns out.
uintptr_t* tagged_word_value(uintptr_t* out, uintptr_t word);

// ---- Bulk operations and diagnostics ----------------------------------------------------

void set_bulk_flag(int value);
int bulk_flag();

// Prints the handle of the object of an id through the formatted report.
void print_id_handle(ObjectId id);
// Reports an object error: the code with its text and, when given, the object and its class.
void report_object_error(Status code, const RuntimeObject* object);

// Puts the module's flags back as at start-up (the dispatcher and descriptors are module_end's).
void reset_object_module_state();

}  // namespace tracery
