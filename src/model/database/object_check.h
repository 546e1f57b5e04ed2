#pragma once
// The object check pass of a database: every object in handle order is opened (erased ones
// too; for write in fix mode) and its extended data checked, and in fix mode repaired, through
// the report; a progress message goes out every 100 objects. Objects whose id does not resolve
// are passed over without a line.
//
// Each object's references are checked as well: a reference that names no object of the
// drawing is reported (and in fix mode becomes null), and so is an owner that is gone or that
// is not the object listing it among its own (owning references, extension dictionaries, entity
// lists); in fix mode the owner becomes the object that lists it, or none when nothing does.
//
// Also the database acceptance filter: one callback that an add-on may register and that the
// drawing open consults for each database it opens.
#include "store/status.h"

namespace tracery {

class DatabaseFacade;
struct CheckReport;

// 0; failures of single objects do not stop the pass (they are counted by the checks).
Status check_database_objects(DatabaseFacade* database, const CheckReport* report);

class DatabaseFilter {
 public:
  virtual ~DatabaseFilter() = default;
  // Non-zero refuses the database.
  virtual int refuses(DatabaseFacade* database) = 0;
};
extern DatabaseFilter* g_database_filter;
// 0; the filter stays registered until it is cleared.
Status register_database_filter(DatabaseFilter* filter);
Status clear_database_filter();
// 1 when no filter is registered or the filter takes the database, 0 when it refuses it.
int database_filter_accepts(DatabaseFacade* database);

void reset_object_check_state();

}  // namespace tracery
