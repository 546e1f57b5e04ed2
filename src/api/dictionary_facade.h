#pragma once
// DictionaryFacade: the public class of a dictionary; its implementation is a DictionaryImpl,
// which it owns. The operations forward to the implementation's operations of the same name.
#include "api/facade.h"
#include "platform/object_id.h"
#include "model/objects/observers.h"
#include "store/status.h"

namespace tracery {

class DictionaryImpl;
class DictionaryIterator;
class TextSource;

// A dictionary observes the objects it holds: the erase of one drops its entry.
class DictionaryFacade : public DbObjectFacade, public ExtendedObserverBase {
 public:
  // Binds a new DictionaryImpl; heldImpl() is null when memory is short.
  DictionaryFacade();
  RuntimeClass* isA() const override;

  DictionaryImpl* dictionaryImpl() const;

  // Stores the object under the name; its id goes to *out_id when given.
  Status setAt(const char* name, DbObjectFacade* object, ObjectId* out_id);
  // 22 when absent.
  Status getAt(const char* name, int mode, DbObjectFacade** out);
  Status getIdAt(const char* name, ObjectId* out);
  // A copy of the name of the first entry holding the id, which the caller releases with
  // free_interface_string; 22 (and null) when no entry holds it.
  Status nameOf(ObjectId id, char** out);
  Status remove(const char* name);
  // As remove, the id that was stored going to *out.
  Status removeWithId(const char* name, ObjectId* out);
  Status rename(const char* old_name, const char* new_name);
  // The name forms above taking the name from a text object (a null one, or one that gives no
  // text, names nothing: 22, or 33 where the plain form refuses a null name).
  Status getAtByText(const TextSource* name, int mode, DbObjectFacade** out);
  Status getIdAtByText(const TextSource* name, ObjectId* out);
  Status removeByText(const TextSource* name);
  Status renameByText(const TextSource* old_name, const TextSource* new_name);
  // 1 when an entry stands at the position (counted from 1), else 0.
  int entryQueryA(int position);
  // 1 when the name is present; 0 for an absent, null or invalid name.
  int entryQueryB(const char* name);
  int numEntries();
  // Removes the entry at the position (counted from 1): 24 when there is none.
  Status removeEntry(int position);
  // Erases (flag 1) or unerases every held object; the erased ones leave the dictionary.
  Status changeA(int flag);
  // Null when memory is short.
  DictionaryIterator* newIterator(int flag);

  // The erase notice of a held object.
  void onEraseToggled(const DbObjectFacade* object, int erased) override;
};

// The creator of the dictionary class's descriptor is declared in api/facade.h.

}  // namespace tracery
