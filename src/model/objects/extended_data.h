#pragma once
// Extended data: values that applications attach to any database object, grouped by the
// registered application (a record of the application-name table) they belong to. An object's
// list keeps one entry per application, in the order the applications were added; an entry
// holds that application's items packed into one byte buffer.
//
// Items carry group codes from 1000 up. Packed, each item is a type byte (code - 1000) and its
// value, numbers little-endian:
//   1000 text       u16 length n, u8 code page, n bytes (no terminator)
//   1002 control    u8 code 0..2 (the opening, closing or separator text)
//   1003 layer      8 bytes: the layer record's handle, most significant byte first
//   1004 chunk      u8 length n, n bytes
//   1005 handle     8 bytes, most significant byte first
//   1010..1013      three doubles
//   1040..1042      a double
//   1070 / 1071     16-bit / 32-bit integer
// 1001 is not packed: it names the entry's application. Every other code is refused (3).
//
// Outside the list, items travel as chains of typed value nodes: 1001 and 1003 carry the
// record's name, 1002 its control text and 1005 the handle in hexadecimal; the other codes
// carry their value as above (1004 a chunk).
//
// Binary form (inside an object's filing): a u16 length L; while L is not 0: the application
// as a strong reference, L bytes of packed items, the next length. An object without extended
// data files the single u16 0. write_object_extended_data / read_object_extended_data are the
// whole field as a drawing-file record, a page file or an undo image carries it.
//
// Older drawing-file form (inside an entity record of the core's drawing file, through the
// checksummed record stream): per group the byte 1 and the application's u16 index in the
// application-name table; then its items as packed, except a text (type 0, one length byte,
// the text converted to the drawing's code page) and a layer (type 3, the layer's u16 index in
// the layer table). A text that does not fit one length byte is refused (3), never cut.
//
// Cloning: translateReferences maps the applications and the 1003 / 1005 handles through the
// clone's id map.
#include <cstdint>

#include "platform/object_id.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DatabaseFacade;
class DbObjectFacade;
class IdList;
class IdMapFacade;
class Serializer;
class TaggedSerializer;
struct ApplicationFilter;
struct Stream;
struct TypedValue;

// Statuses of the extended data.
inline constexpr Status StatusExtendedDataRefused = 125;   // setItems refused; the old groups stay
inline constexpr Status StatusUnknownApplication = 126;    // no application record of that name
inline constexpr Status StatusEndOfItems = 129;            // the iterator is past the last item

// The most bytes of the older drawing-file form that the groups of one list may take when they
// are set from an item chain.
inline constexpr int kMaxExtendedDataOlderFormSize = 16383;
// The most bytes of one application's packed items (the entry length is a signed 16-bit value).
inline constexpr int kMaxExtendedDataEntryLength = 32767;
// The longest text item (characters); longer texts are refused (3).
inline constexpr int kMaxExtendedDataTextLength = 2048;
// The longest text of the older form (its length is one byte).
inline constexpr int kMaxOlderFormTextLength = 255;
// The texts of the control items (codes 0, 1 and 2).
extern const char* const kExtendedDataControlTexts[3];

// Message group of the extended data: 1 a text changed when written in the older form (with
// the application's name, the text and its written form), 2 an unknown application in tagged
// input (with the name), 3 a bad item in tagged input (with the status and the code).
inline constexpr int kExtendedDataMessages = 563;

class ExtendedDataList;

// One application's entry; owned by its list.
struct ExtendedDataApplication {
  ExtendedDataApplication* next = nullptr;
  ExtendedDataList* list = nullptr;
  uint32_t capacity = 0;
  int16_t length = 0;
  int32_t olderFormSize = -1;  // cached; -1 until computed
  ObjectId application;
  uint8_t* buffer = nullptr;

  // Packs one item at the end (the node's external form: a 1003 layer as the record's name is
  // converted by ExtendedDataList::addItemTo before it gets here, as an id). 3 for a code
  // outside the table, a null layer, a chunk over 255 bytes or a text over 2048 characters,
  // 6 out of memory, 125 when the entry would pass its length limit.
  Status pack(int16_t code, const TypedValue* node, ObjectId layer);
  // Reserves n more bytes at the end: their address, or null when out of memory.
  uint8_t* reserve(int n);
  // Gives back unused buffer space of 128 bytes (a growth step) or more.
  void shrink();
  // The size of this group in the older drawing-file form.
  int32_t olderSize();
};

// A walk over a list's items: each application's 1001 item first (position -1), then its
// packed items.
class ExtendedDataIterator {
 public:
  explicit ExtendedDataIterator(const ExtendedDataList* list);
  void start();
  int done() const { return entry_ == nullptr; }
  // To the next item: 0, 129 past the last item of the list, 3 for a damaged buffer.
  Status next();
  // The current code: 1001 at an application, the item's code, -9999 when done.
  int16_t code() const;
  // The current item in its raw form (1001 and 1003 as ids in value.pointer, 1002 as its code,
  // 1005 as handle bytes); texts and chunks are new memory of the node. 124 without a database.
  Status rawItem(TypedValue* out) const;
  // The current item in its external form (names, control text, hexadecimal handle). 80 for a
  // layer whose record no longer exists (such items are passed over).
  Status convertedItem(TypedValue* out) const;
  // To the application's 1001 item: 0, or 126 when the list has no entry of it.
  Status seek(ObjectId application);
  const ExtendedDataApplication* entry() const { return entry_; }

 private:
  const ExtendedDataList* list_;
  const ExtendedDataApplication* entry_ = nullptr;
  int position_ = -1;
};

class ExtendedDataList : public RuntimeObject {
 public:
  ExtendedDataList() = default;
  explicit ExtendedDataList(DatabaseFacade* database) : database_(database) {}
  ~ExtendedDataList() override;

  RuntimeClass* isA() const override;
  RuntimeObject* clone() const override;

  // Clears this list, takes other's database and copies every entry (a failing copy is
  // reported and the next entry follows). Returns this.
  ExtendedDataList& assign(const ExtendedDataList& other);
  void copyFrom(const ExtendedDataList& other);
  // Binds an unbound list: 0 (also when bound to it already), 35 bound to another, 124 for null.
  Status bindDatabase(DatabaseFacade* database);
  DatabaseFacade* database() const { return database_; }
  int empty() const { return first_ == nullptr; }
  // Destroys every entry and unbinds the database. 0.
  Status clear();
  int packedSize() const;
  int olderFormSize() const;
  int applicationCount() const;
  const ExtendedDataApplication* firstEntry() const { return first_; }
  ExtendedDataApplication* entryOf(ObjectId application) const;

  // Appends an empty entry for the application: 3 when it has one, 6 out of memory, 35 when
  // the application lies in another database than the list's.
  Status addApplication(ObjectId application);
  // Unlinks the application's entry and hands it to *holder, or destroys it; nothing when absent.
  void removeApplication(ObjectId application, ExtendedDataApplication** holder);
  // One item of the external form: a 1001 starts the named application's entry (126 when no
  // record has that name); another item goes to the last entry (3 when there is none).
  Status addItem(const TypedValue* item, DatabaseFacade* database);
  // Converts a 1002 text to its code, a 1003 layer name to the layer's id (3 when there is no
  // such layer) and a 1005 hexadecimal text to handle bytes, and appends the item to the
  // application's entry (made when absent).
  Status addItemTo(ObjectId application, const TypedValue* item, DatabaseFacade* database);
  // Replaces the groups of the applications that the chain names (each group opened by its
  // 1001 item); the groups of other applications stay, and an application named without items
  // loses its group. 52 for a chain that does not start with
  // 1001; 125 when an item is refused or the groups would pass kMaxExtendedDataOlderFormSize
  // (the previous groups are then put back). object, when given, is marked as having changed
  // extended data.
  Status setItems(const TypedValue* chain, DatabaseFacade* database, DbObjectFacade* object);
  // New chains (app_list_free) of the external form: one application's items with its 1001
  // first, or every group. 6 out of memory; *out is null for none.
  Status itemsOf(TypedValue** out, ObjectId application) const;
  Status allItems(TypedValue** out) const;
  // Clears, takes other's database and copies the entries of every application not listed.
  Status copyExcept(const ExtendedDataList& other, const ObjectId* applications, int count);
  Status copyWithout(const ExtendedDataList& other, ObjectId application) {
    return copyExcept(other, &application, 1);
  }

  // The binary form after the leading length (read by read_object_extended_data). The
  // serializer's status; 3 for a damaged entry (a length past its limit, an unknown type byte,
  // or items that do not end where the entry does), 6 out of memory.
  Status readBinary(Serializer* filer, DbObjectFacade* object, int keep, int first_length);
  Status writeBinary(Serializer* filer) const;
  // Appends the objects the items refer to: layers (1003) with kind 0x50 unless erased,
  // handles (1005) with kind 0x40. Handles that name no object are passed over.
  Status collectReferences(IdList* ids) const;
  // Drops layer items whose handle names no object, then entries left without items.
  Status compact();
  // After a clone: each application id becomes its pair's value in the map (33 when the map
  // has none and drops unmapped ids); each 1003 / 1005 handle, looked up in the list's
  // database, becomes the handle of its mapped object, or the null handle when it names no
  // object, the map drops it, or it is unmapped and the copy lies in another database (an
  // unmapped handle is kept within one database). The list then belongs to the database of its
  // first application.
  Status translateReferences(const IdMapFacade* map);
  // Rewrites every non-zero handle item (1005) through rewrite, which gives the item's new
  // handle in out: 1 for a new handle, 0 to keep it, -1 for a failure. Every handle is asked
  // before any changes, so that a failure leaves the list as it was. The count of items
  // changed, or -1 after a failure or for a damaged buffer.
  int rewriteHandleItems(int (*rewrite)(const uint8_t old_handle[8], uint8_t out[8], void* context), void* context);
  // Gives back the last entry's unused space, or removes that entry when it has no items.
  void finishLastEntry();

 private:
  friend class ExtendedDataIterator;
  ExtendedDataApplication* appendEntry(ObjectId application);
  void unlink(ExtendedDataApplication* entry);

  DatabaseFacade* database_ = nullptr;
  ExtendedDataApplication* first_ = nullptr;
  ExtendedDataApplication* last_ = nullptr;
};

// The extended-data field of an object's binary filing. The reader takes the leading length:
// 0 deletes the held list; otherwise the list is made when none is held (6 out of memory) and
// filled. A list is marked on the object as changed unless keep is set.
Status read_object_extended_data(ExtendedDataList** holder, Serializer* filer, DbObjectFacade* object, int keep);
// The list's binary form, or the single u16 0 for a null or empty list.
Status write_object_extended_data(const ExtendedDataList* list, Serializer* filer);

// The tagged form: the reader takes the extended-data pairs from the serializer's current
// position (nothing when the serializer is not at extended data). An unknown application gives
// 126 and a refused item its status, each reported through the serializer with its message.
Status read_extended_data_tagged(ExtendedDataList* list, TaggedSerializer* filer, DatabaseFacade* database,
                                 DbObjectFacade* object, int keep);
Status write_extended_data_tagged(const ExtendedDataList* list, TaggedSerializer* filer);
// Only the groups of the applications the filter selects (their record positions in the
// application-name table), or every group without a filter.
Status write_extended_data_tagged_selected(const ExtendedDataList* list, TaggedSerializer* filer,
                                           const ApplicationFilter* applications);

// The older drawing-file form through the checksummed record stream (crc_write / crc_read;
// the caller opens and ends the section). Writing: 53 for a short write, 3 for a damaged buffer
// or a text longer than 255 characters in the drawing's code page, or the failure of finding an
// application's or layer's table index. Reading count bytes into the list (cleared first; it
// needs a database, 124): 53 for a short read, 3 for an item outside any group, an unknown type
// byte or a group that overruns the count; a layer or application index without a record
// drops its item or group. A group header in the last 3 bytes adds no entry.
Status write_extended_data_older_form(const ExtendedDataList* list, Stream* stream);
Status read_extended_data_older_form(ExtendedDataList* list, Stream* stream, int count);

// Looks an application up by name in the database's application-name table: 0, 22 when there
// is none, or the failure of opening the table.
Status find_application(DatabaseFacade* database, const char* name, ObjectId* out);

// Installs the list's filing and operations into the object core (object_header_filing.h,
// persistent_object.h); module start calls it.
void install_extended_data_filing();
// Frees the spare buffer that entries recycle.
void free_extended_data_spare();
// The spare buffer freed and the hooks as at start-up.
void reset_extended_data_state();

}  // namespace tracery
