#pragma once
// DatabaseImpl: the implementation of one drawing database. Provisional: the least database
// that the object model needs so far (its facade and the database holder it keeps); tables,
// handles, header variables and files come with the database implementation proper.
#include "objectdb/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DatabaseFacade;
class DatabaseHolder;

class DatabaseImpl : public RuntimeObject {
 public:
  explicit DatabaseImpl(DatabaseFacade* facade);
  ~DatabaseImpl() override;

  DatabaseFacade* facade() const { return facade_; }
  // The holder object that names this database to the run-time library; null when it could not
  // be made.
  DatabaseHolder* holder() const { return holder_; }

  // Sets a new database up empty. Provisional: a new database has no contents yet (the tables
  // and their default records come with the database set-up); answers 0.
  Status setUpNewDatabase(int flag);

 private:
  DatabaseFacade* facade_;
  DatabaseHolder* holder_;
};

}  // namespace tracery
