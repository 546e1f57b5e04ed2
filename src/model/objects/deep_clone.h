#pragma once
// Copying objects through an id map. A deep clone copies an object and, once each, every
// object it owns: each object files itself into a serializer that collects the ids it owns and
// a new object of its class reads the record back, and the pair (source id, copy id) goes into
// the map. When the whole set is copied, each copy translates the ids it holds through the map
// (translate_object_references), so that references among the copied objects name the copies;
// an id the map does not know stays as it is, or becomes null when the map drops unmapped ids.
//
// A clone into another database follows the hard references (owning and strong) instead of
// the owned ones only, so that what a copy needs comes along; soft references to objects that
// were not copied are left to the map's drops-unmapped rule.
//
// With the map's clone kind 6 an object that only the clone holds open moves into the other
// database instead of being copied: it leaves its database (an entity leaves its owner's list
// unless that owner moves or is copied too), is added to the destination under a new id, and
// its old id is forwarded to the new one. The moved object is its own copy (the caller closes it
// once). The source database must then not outlive the destination while the forwarded ids are
// used: they name entries of the destination. What the source still holds by id (a table's
// record names) keeps naming the forwarded ids; the kind is meant for a source dropped after.
#include <vector>

#include "platform/object_id.h"
#include "model/objects/id_map.h"
#include "store/status.h"

namespace tracery {

class DatabaseFacade;
class DbObjectFacade;
class PersistentObject;
class RuntimeObject;
class Serializer;

// Anonymous name under which deepCloneObjects stores copies in a dictionary owner.
extern const char* const kAnonymousCopyName;

// Copies one object. owner is a database, or a database object whose database receives the
// copy. Nothing is made (0, *copy null) when the map pairs the source already. A primary copy
// into a block record must be an entity (21) and is appended to it; a copy that is not primary
// is given the owner object, or the source's owner when owner is a database. The copy comes
// back open for write, marked to skip its close hook until the clone ends. 221 for an owner
// that is neither; 6 when no object of the class can be made. In the move form (above) the
// copy is the source itself, and a moved object that is not primary keeps its owner id for the
// translation to map.
Status clone_one_object(DbObjectFacade* source, RuntimeObject* owner, DbObjectFacade** copy, IdMapFacade* map,
                        Serializer* collector, int primary);
// The object and everything it owns (each owned object cloned with the copy as its owner).
Status deep_clone_object(DbObjectFacade* source, DbObjectFacade* owner, DbObjectFacade** copy, IdMapFacade* map,
                         int primary);
// The object and what it holds hard references to, within the source's database.
Status clone_object_into_database(DbObjectFacade* source, RuntimeObject* owner_or_database, DbObjectFacade** copy,
                                  IdMapFacade* map, int primary);
// Translates every id the write-open object holds through the map. Unless keep_owner or
// owner_given, the owner is translated too (222 when the map has no pair for it). A copy that
// was not appended by its owner (not primary) also has its entity links translated.
Status translate_object_references(PersistentObject* object, IdMapFacade* map, int keep_owner, int translate_extended,
                                   int owner_given);
// Overwrites the write-open object with the contents of another of exactly its class (any
// other does nothing); the other's observers hear onCopied.
void copy_object_from(PersistentObject* object, DbObjectFacade* other);

// A copy of the object in no database, made as a clone copies it: a new object of its class
// reads back the source's binary image (fields, references and extended data as they are). The
// copy is open for write; the caller deletes it. 6 when no object of the class can be made, or
// the filing's status.
Status copy_object_detached(DbObjectFacade* source, DbObjectFacade** copy);

// A deep clone through a database: begin (220 while the map is in use or holds pairs), the
// copies, then end, which translates every copy's references; abandon drops the clone (the
// copies made so far stay). kind is stored in the map.
Status begin_deep_clone(DatabaseFacade* database, IdMapFacade* map, int kind);
void abandon_deep_clone(DatabaseFacade* database, IdMapFacade* map);
Status end_deep_clone(DatabaseFacade* database, IdMapFacade* map, int translate_extended);
// Clones the objects into the owner (a block record, whose entities they become, or a
// dictionary, which stores them under kAnonymousCopyName): 221 for another owner, 21 for a
// copy into a block record that is not an entity. Without keep_open the clone is ended here.
Status deep_clone_objects(DatabaseFacade* database, const std::vector<ObjectId>& ids, ObjectId owner, IdMapFacade* map,
                          int keep_open);

// Installs the object copy hooks (the persistent objects' copyUnderOwner and
// copyToOtherDatabase); module_start calls it.
void install_object_copy();

}  // namespace tracery
