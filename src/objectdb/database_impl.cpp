#include "objectdb/database_impl.h"

#include "objectdb/object_module.h"

namespace tracery {

DatabaseImpl::DatabaseImpl(DatabaseFacade* facade)
    : facade_(facade), holder_(new_runtime_object<DatabaseHolder>(facade)) {}

DatabaseImpl::~DatabaseImpl() { delete_runtime_object(holder_); }

Status DatabaseImpl::setUpNewDatabase(int) { return StatusOk; }

}  // namespace tracery
