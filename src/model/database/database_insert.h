#pragma once
// Inserting one database into another: the source's symbol tables are merged into the
// target's by name (a record the target has by name is used in place of the source's, any other
// is copied), and the entities of the source's model space are copied either into a block of
// the target (the source's base point becoming the block's origin) or into the target's model
// space under a transform. Every reference of the copies is translated through one id map that
// drops what it does not know. By default the source database is left as it was; an insertion
// that does not keep it moves what only it holds open out of the source instead of copying
// (the move form of the deep clone), and the source is meant to be dropped after it.
//
// The source's groups all go into the target's group dictionary once the entity copies exist
// (under their own names where the target has none of that name, else under an anonymous name),
// each holding the copies of its members; of the source's main
// dictionary only the entries whose names the target lacks are copied, the others are matched.
//
// Provisional: shape-file text styles are matched by name (not by their file name), the
// target's sheet space is never chosen, and the copies are moved by their own transform
// operation rather than through the command core.
#include <string>
#include <vector>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DatabaseFacade;
class DbObjectFacade;
class IdMapFacade;
class Matrix3d;

// Messages of the insertion (the dictionary tagged form uses 1 and 2 of the group).
inline constexpr int kInsertMessageGroup = 678;
inline constexpr int kInsertMessageOwnBlockName = 3;
inline constexpr int kInsertMessageBlockKept = 4;

// Told of an insertion, in this order: one of the two begins, objectsCloned (before the
// references are translated), then endInsert, or abortInsert after a failure that followed a
// begin. The bases do nothing.
class InsertListener {
 public:
  virtual ~InsertListener() = default;
  virtual void beginInsertWithTransform(DatabaseFacade* target, const Matrix3d& transform, DatabaseFacade* source);
  virtual void beginInsertAsBlock(DatabaseFacade* target, const char* block_name, DatabaseFacade* source);
  virtual void objectsCloned(DatabaseFacade* target, IdMapFacade* map, DatabaseFacade* source);
  virtual void abortInsert(DatabaseFacade* target);
  virtual void endInsert(DatabaseFacade* target);
};
// The registered listener; null: insertions run without notices.
extern InsertListener* g_insert_listener;

// With a block name: the source's model space becomes the block of that name in the target
// (made, or redefined when it exists: its entities are erased first) and *out_block its id;
// 97 when the source itself defines a block of that name, before anything is done. Without a
// block name: the entities go into the target's model space, moved by the transform, which must
// only rotate, move and scale uniformly (3, checked before anything is copied). Objects copied
// before a later failure stay in the target. With keep_source 0 the source's entities, the
// records the target lacks and what they own move into the target (their source ids forward to
// the moved objects); the source must not outlive the target while those ids are used.
Status insert_database(DatabaseFacade* target, ObjectId* out_block, const char* block_name,
                       const Matrix3d& transform, DatabaseFacade* source, int keep_source = 1);

// How a referenced drawing is taken into the reference's block record (insert_database_as_reference).
// Its records become dependent records of the reference, named prefix|name and owned by it: a
// record of that name that is there already (an earlier resolution) is used as it is. Layer 0,
// the standard linetypes, the two spaces and the application names are matched by their own
// names. The referenced drawing's own references come along as reference records of their own
// (matched by name when the target has a reference of that name), empty until they are
// resolved; what it took over from them (dependent records and their contents) is left out, and
// so are its overlays, and every nested reference when skip_nested is set, together with the
// block references that place them.
struct ReferenceInsertion {
  const char* prefix = nullptr;  // the reference's name
  ObjectId owner;                // the reference's block record in the target
  bool skip_nested = false;
  // The block a block reference entity places (null for any other entity): the entities that
  // place a nested reference left out are left out too. Null: every entity is copied.
  ObjectId (*placed_block)(DbObjectFacade* entity) = nullptr;
  // Filled by the insertion: the target records of the nested references carried (with their
  // paths), and the name of an ordinary block of the target that a nested reference's name meets
  // (the insertion then fails with StatusDuplicateName before anything was copied).
  std::vector<ObjectId> nested;
  std::vector<std::string> nested_paths;
  std::string clash;
  // The records copied (the insertion's own bookkeeping).
  std::vector<ObjectId> copied;
  // Told of every source record matched with a target record (local, referenced) and of every
  // record copied into the target (its new id), when given.
  void (*matched)(ObjectId local, ObjectId referenced) = nullptr;
  void (*added)(ObjectId record) = nullptr;
};

// The source's model space becomes the contents of the reference's block record (its entities
// before are erased), moved by the source's base point; its records are taken over as described
// above. The source is left as it was. 3 for a dependent name longer than a record holds.
Status insert_database_as_reference(DatabaseFacade* target, DatabaseFacade* source, ReferenceInsertion* how);

// One table of the source (a table kind, or the main dictionary) merged into the target's within
// a deep clone begun on the target with the map, as insert_database merges it: a record or
// main-dictionary entry the target has by name is matched, any other copied (a block with its
// entities). The group dictionary is refused (3): its groups go by copy_groups.
Status merge_table_by_name(DatabaseFacade* source, DatabaseFacade* target, int kind, IdMapFacade* map);

// The groups of the source into the target's group dictionary, after the deep clone has ended:
// every group when whole, otherwise those with a member that came along, each holding the copies
// of the members that came (the map pairs each source id with its copy). A group's name the
// target uses already takes an anonymous name. The groups are built anew: a group keeps its
// members by handle, which names nothing in another database.
Status copy_groups(DatabaseFacade* source, DatabaseFacade* target, IdMapFacade* map, bool whole);

// The id the map pairs with a source id; null when the object did not come along.
ObjectId mapped_id(IdMapFacade* map, ObjectId id);
// The entities of a block record in list order, erased ones left out.
std::vector<ObjectId> entities_of(ObjectId block);

void reset_database_insert_state();

}  // namespace tracery
