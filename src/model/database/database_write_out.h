#pragma once
// Writing part or all of a database out as a new database: the whole drawing, the entities of
// one block, or a list of entities. The new database starts with the standard contents of a new
// drawing; the source's added classes are registered in it under their own numbers, the
// source's symbol tables and main dictionary are merged into it by name (a record the new
// database has, such as layer 0 or the two spaces, is matched, every other record is copied,
// a block with its entities), and the chosen entities are cloned into its model space. Every
// reference of the copies is translated through one id map that drops what it does not know,
// so a reference to an object that did not come along becomes null. The source's header values
// come along (ids when what they name came along; not its handle seed or extents); the
// coordinate systems are the world axes and the insertion base point is the one given. Groups
// come along under their names: all of them with the whole drawing, otherwise those with a
// member that came along, holding only the members that came. Except for a block's entities,
// the copies are carried from the world into the source's current coordinate system of model
// space, which so becomes the world of the new drawing.
//
// Provisional: matched records (layer 0, the standard linetypes and style) keep the new
// database's own settings.
#include <vector>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class DatabaseFacade;
class IdMapFacade;
class Point3d;

// Told of a write-out, in this order: one of the three begins, beforeTranslation (the copies
// made, their references not yet translated), then endWriteOut. The bases do nothing.
class WriteOutListener {
 public:
  virtual ~WriteOutListener() = default;
  virtual void beginWriteOutDatabase(DatabaseFacade* written, DatabaseFacade* source);
  virtual void beginWriteOutBlock(DatabaseFacade* written, DatabaseFacade* source, ObjectId block);
  virtual void beginWriteOutObjects(DatabaseFacade* written, DatabaseFacade* source, const Point3d& base);
  virtual void beforeTranslation(DatabaseFacade* written, IdMapFacade* map, DatabaseFacade* source);
  virtual void endWriteOut(DatabaseFacade* written);
};
// The registered listener; null: write-outs run without notices.
extern WriteOutListener* g_write_out_listener;

// Each gives 0 with *out the new database (the caller deletes it), or a failure with *out null
// (nothing of the new database is left). 6 when the new database cannot be made.
// The whole drawing: both spaces' entities, base point the source's (in the current system).
Status write_out_database(DatabaseFacade* source, DatabaseFacade** out);
// The block's entities into the new model space, base point the block's origin: 46 when the id
// names no block record.
Status write_out_block(DatabaseFacade* source, DatabaseFacade** out, ObjectId block);
// The listed entities (of any block of the source) into the new model space: 21 for an id of an
// object that is no entity, the open's status for an id that cannot be opened (erased, null).
Status write_out_objects(DatabaseFacade* source, DatabaseFacade** out, const std::vector<ObjectId>& ids,
                         const Point3d& base);

// Saves a written-out database as a drawing file at path, through the safe replacement: the
// file appears only complete, and a failed save leaves what was at path (or nothing) as it was.
Status save_written_database(DatabaseFacade* written, const char* path);

void reset_database_write_out_state();

}  // namespace tracery
