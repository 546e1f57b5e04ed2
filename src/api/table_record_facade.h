#pragma once
// The public classes of the table records, one per record class. Each facade's registering
// constructor has the dispatcher make its implementation (model/objects/table_record.h,
// model/objects/block_record.h) and owns it; the plain constructor (callers pass 0) makes none.
// The hooks of the object base forward to the record, and the accessors below forward to the
// implementation's fields after the open check (reading) or the announcement (writing).
#include "api/facade.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {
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

class TableRecordFacade : public DbObjectFacade {
 public:
  TableRecordFacade();
  explicit TableRecordFacade(int);
  RuntimeClass* isA() const override;
  TableRecordImpl* recordImpl() const;

  // A new copy of the name (module_free); null when unnamed.
  Status getName(char** out) const;
  Status setName(const char* name);
  Status lookupName(char** out) const;
  int isDependent() const;
  int isResolved() const;
  int isReferenced() const;
  ObjectId associatedId() const;
  void setAssociatedId(ObjectId id);

  Status closeHook() override;
  Status eraseHook(int flag) override;
};

class BlockRecordFacade : public TableRecordFacade {
 public:
  BlockRecordFacade();
  explicit BlockRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  BlockRecordImpl* impl() const;
};

class LayerRecordFacade : public TableRecordFacade {
 public:
  LayerRecordFacade();
  explicit LayerRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  LayerRecordImpl* impl() const;
};

class TextStyleRecordFacade : public TableRecordFacade {
 public:
  TextStyleRecordFacade();
  explicit TextStyleRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  TextStyleRecordImpl* impl() const;
};

class FontFileRecordFacade : public TableRecordFacade {
 public:
  FontFileRecordFacade();
  explicit FontFileRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  FontFileRecordImpl* impl() const;
};

class LinetypeRecordFacade : public TableRecordFacade {
 public:
  LinetypeRecordFacade();
  explicit LinetypeRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  LinetypeRecordImpl* impl() const;
};

class ViewRecordBaseFacade : public TableRecordFacade {
 public:
  ViewRecordBaseFacade();
  explicit ViewRecordBaseFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  ViewRecordBaseImpl* impl() const;
};

class ViewRecordFacade : public ViewRecordBaseFacade {
 public:
  ViewRecordFacade();
  explicit ViewRecordFacade(int flag) : ViewRecordBaseFacade(flag) {}
  RuntimeClass* isA() const override;
  ViewRecordImpl* impl() const;
};

class CoordinateSystemRecordFacade : public TableRecordFacade {
 public:
  CoordinateSystemRecordFacade();
  explicit CoordinateSystemRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  CoordinateSystemRecordImpl* impl() const;
};

class ViewportConfigRecordFacade : public ViewRecordBaseFacade {
 public:
  ViewportConfigRecordFacade();
  explicit ViewportConfigRecordFacade(int flag) : ViewRecordBaseFacade(flag) {}
  RuntimeClass* isA() const override;
  ViewportConfigRecordImpl* impl() const;
};

class AppNameRecordFacade : public TableRecordFacade {
 public:
  AppNameRecordFacade();
  explicit AppNameRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  AppNameRecordImpl* impl() const;
};

class DimensionStyleRecordFacade : public TableRecordFacade {
 public:
  DimensionStyleRecordFacade();
  explicit DimensionStyleRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  DimensionStyleRecordImpl* impl() const;
};

class ViewportEntityRecordFacade : public TableRecordFacade {
 public:
  ViewportEntityRecordFacade();
  explicit ViewportEntityRecordFacade(int flag) : TableRecordFacade(flag) {}
  RuntimeClass* isA() const override;
  ViewportEntityRecordImpl* impl() const;
};

// The creators of the record classes' descriptors are declared in api/facade.h.

}  // namespace tracery
