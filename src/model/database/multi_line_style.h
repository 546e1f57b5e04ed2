#pragma once
// MultiLineStyleImpl: the database object that describes how a multi-element parallel line
// looks: a table of elements, each a line at a signed offset from the path with its own colour
// and linetype, kept sorted by offset (largest first), caps at the two ends, joint lines, an
// optional fill, a name and a description. Styles live in the database's dictionary of
// multi-line styles; multi-lines refer to them by id.
//
// Every setter announces the modification (a full undo image) before it changes anything;
// every getter reports status 44 when the style is not open and still answers.
//
// The linetype table-index forms, and the loading of a linetype the table lacks, go through the
// services that the command core's side installs (g_multi_line_style_services).
//
// Provisional: the binary form files the linetype as a reference in every serializer kind (the
// drawing file keeps the reference rather than a table index).
#include <cstdint>

#include "platform/object_id.h"
#include "model/objects/persistent_object.h"
#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class DatabaseFacade;
class DbObjectFacade;
class Serializer;
class TaggedSerializer;
struct Stream;

// What the style asks of the command core's side, installed by it: the conversions between
// linetype ids and the core's linetype table indices, and the loading of a linetype by name from
// the default linetype definition file (its new table index, or 0 or less when it cannot be
// loaded). Without them an index converts to the id of the table's record at that position and
// back, and a linetype name that is not in the table takes index 0 with a message.
struct MultiLineStyleServices {
  Status (*id_of_table_index)(ObjectId* out, int index, int code, DatabaseFacade* database) = nullptr;
  Status (*table_index_of_object)(int16_t* out, ObjectId id, int code) = nullptr;
  int (*load_linetype)(const char* name) = nullptr;
};
extern MultiLineStyleServices g_multi_line_style_services;
void reset_multi_line_style_services_state();

// The core table-type code of the linetype table.
inline constexpr int kStyleLinetypeTableCode = 23;
// The linetype indices that stand for by block and by layer.
inline constexpr int kStyleLinetypeByBlock = 32766;
inline constexpr int kStyleLinetypeByLayer = 32767;

// The style definition file: lines of at most this many bytes (the terminator included); a style
// record begins on a line whose text, after blanks and tabs, starts with the marker word.
inline constexpr int kStyleFileLineBuffer = 2049;
extern const char* const kStyleFileMarkerWord;
// The words that stand for the by-block and by-layer linetypes in the file.
extern const char* const kStyleFileByBlockWord;
extern const char* const kStyleFileByLayerWord;

// The subclass marker of the style's tagged form.
extern const char* const kMultiLineStyleSubclassMarker;
// The tagged reader accepts a style with a name and 1..16 elements.
inline constexpr int kMaxTaggedStyleElements = 16;
// Messages of the tagged reader's error reports (each with one %s for the value read).
inline constexpr int kStyleMessageGroup = 682;
inline constexpr int kStyleMessageBadName = 1;
inline constexpr int kStyleMessageBadDescription = 2;
inline constexpr int kStyleMessageBadAngle = 3;
inline constexpr int kStyleMessageBadColour = 4;
inline constexpr int kStyleMessageBadElement = 5;
inline constexpr int kStyleMessageIncomplete = 6;

// Bits of the style flag word (in memory and in the binary form).
inline constexpr uint16_t kStyleShowJoints = 0x01;
inline constexpr uint16_t kStyleFilled = 0x02;
inline constexpr uint16_t kStyleStartLineCap = 0x10;
inline constexpr uint16_t kStyleStartOuterArc = 0x20;
inline constexpr uint16_t kStyleStartInnerArcs = 0x40;
inline constexpr uint16_t kStyleEndLineCap = 0x100;
inline constexpr uint16_t kStyleEndOuterArc = 0x200;
inline constexpr uint16_t kStyleEndInnerArcs = 0x400;

// The cap angles a style accepts, in radians, both bounds included (10 and 170 degrees).
inline constexpr double kMinCapAngle = 0.17453292519943295;
inline constexpr double kMaxCapAngle = 2.9670597283903604;
inline constexpr double kDefaultCapAngle = 1.5707963267948966;

// Field sizes: at most 31 characters of name and 255 of description.
inline constexpr int kStyleNameLength = 31;
inline constexpr int kStyleDescriptionLength = 255;
// The binary form counts elements in a signed byte.
inline constexpr int kMaxFiledStyleElements = 127;

// The flag word as the group-coded form files it (code 70), and back.
uint16_t filed_style_flags(uint16_t flags);
uint16_t style_flags_from_filed(uint16_t filed);

// One element of a style: a line at an offset from the path.
class MultiLineStyleElement : public RuntimeObject {
 public:
  MultiLineStyleElement(double offset, int16_t colour, ObjectId linetype)
      : linetype(linetype), colour(colour), offset(offset) {}
  RuntimeClass* isA() const override;

  ObjectId linetype;
  int16_t colour;  // 256 by layer, 0 by block
  double offset;
};

class MultiLineStyleImpl : public PersistentObject {
 public:
  // Only the base and an empty element table; the other fields take their values from
  // initialize, which the creator of a style calls before use.
  explicit MultiLineStyleImpl(DbObjectFacade* facade);
  ~MultiLineStyleImpl() override;

  // Flags and fill colour 0, both angles pi/2, empty name and description, no elements.
  virtual void initialize();

  // Bounded copies (31 and 255 characters); the name is stored upper-cased. Null is empty. 0.
  virtual Status setDescription(const char* text);
  virtual const char* description() const;
  virtual Status setName(const char* text);
  virtual const char* name() const;

  // The flag pairs: a setter sets the bit for non-zero and clears it for zero; a getter 0 or 1.
  virtual void setShowJoints(int on) { setFlag(kStyleShowJoints, on); }
  virtual int showJoints() const { return flag(kStyleShowJoints); }
  virtual void setStartLineCap(int on) { setFlag(kStyleStartLineCap, on); }
  virtual int startLineCap() const { return flag(kStyleStartLineCap); }
  virtual void setStartOuterArc(int on) { setFlag(kStyleStartOuterArc, on); }
  virtual int startOuterArc() const { return flag(kStyleStartOuterArc); }
  virtual void setStartInnerArcs(int on) { setFlag(kStyleStartInnerArcs, on); }
  virtual int startInnerArcs() const { return flag(kStyleStartInnerArcs); }
  virtual void setEndLineCap(int on) { setFlag(kStyleEndLineCap, on); }
  virtual int endLineCap() const { return flag(kStyleEndLineCap); }
  virtual void setEndOuterArc(int on) { setFlag(kStyleEndOuterArc, on); }
  virtual int endOuterArc() const { return flag(kStyleEndOuterArc); }
  virtual void setEndInnerArcs(int on) { setFlag(kStyleEndInnerArcs, on); }
  virtual int endInnerArcs() const { return flag(kStyleEndInnerArcs); }
  // Stored as it is (no range test). 0.
  virtual Status setFillColour(int16_t colour);
  virtual int16_t fillColour() const;
  virtual void setFilled(int on) { setFlag(kStyleFilled, on); }
  virtual int filled() const { return flag(kStyleFilled); }
  // 0 for kMinCapAngle <= angle <= kMaxCapAngle, else 3 and the angle stays.
  virtual Status setStartAngle(double angle);
  virtual double startAngle() const;
  virtual Status setEndAngle(double angle);
  virtual double endAngle() const;

  // A new element, inserted before the first element whose offset is not greater than its
  // own (among equal offsets the newest comes first); its index goes to *out_index when given.
  // 6 when out of memory (the table is unchanged).
  Status addElementById(int* out_index, double offset, int16_t colour, ObjectId linetype);
  // 3 for an index outside the table; else the element is removed and freed.
  virtual Status removeElement(int index);
  virtual int numElements() const;
  // Changes an element: 3 for an index outside the table. When the offset changes the element
  // moves behind every element whose offset is equal or larger, and its new index is written
  // back.
  Status setElementById(int* in_out_index, double offset, int16_t colour, ObjectId linetype);
  // 3 (reported as a caller error) for an index outside the table; the out values are left.
  Status getElementById(int index, double* offset, int16_t* colour, ObjectId* linetype) const;
  // The table-index forms: the index is turned into a linetype id (and back) in the style's
  // database, or the current one when the style is in none; a failing conversion's status is
  // returned unchanged and nothing changes.
  virtual Status addElement(int* out_index, double offset, int16_t colour, int linetype_index);
  virtual Status setElement(int* in_out_index, double offset, int16_t colour, int linetype_index);
  virtual Status getElement(int index, double* offset, int16_t* colour, int* linetype_index) const;
  // The id of the linetype record of that name in the style's database (the current database
  // when the style is in none): 124 without a database, 22 when the table has no such record,
  // or the failure to open the table.
  Status linetypeIdOfName(const char* name, ObjectId* out) const;

  // After the object header: name, description, flags, fill colour, the two angles, the element
  // count (8-bit), then offset, colour and linetype of each element. The read starts from
  // initialize and cuts texts to their fields.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;

  // The group-coded form: the object header, the subclass marker, then name (2), filed flags
  // (70), description (3), fill colour (62), the angles (51, 52), the element count (71) and per
  // element offset (49), colour (62) and linetype name (6).
  Status writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) override;
  // Reads that form (readFrom) and answers the reader's status; a style that ends up without a
  // name or with an element count outside 1..16 is reported to the reader with status 50.
  Status readTagged(TaggedSerializer* filer) override;
  // The pairs after the header: 40 when they end with a complete style, 50 for a style without a
  // name or with an element count outside 1..16, 41 for a code that is no part of the form (the
  // pair is handed back), or a refusing setter's status.
  Status readFrom(TaggedSerializer* filer);
  Status writeTo(TaggedSerializer* filer);
  // The same from and to the style definition file (exactly one of the two sources is given;
  // another combination is a caller error: 3). Reading from a file: 41 when no line holds the
  // marker word or a line cannot be read, 3 for a malformed number or a refused angle, 50 for a
  // style without a name or with an element count outside 1..16 (or more than 16 offsets given),
  // else 40. Whatever fails, the style is left as it was.
  Status readFrom(TaggedSerializer* filer, Stream* file);
  Status writeTo(TaggedSerializer* filer, Stream* file);
  // Writes the style definition file at the path through a new file renamed over it: a failed
  // write leaves the old file as it was (0, or 3 when the file could not be replaced).
  Status writeToFile(const char* path);
  // Reads the first style record of the file at the path (41 when it cannot be opened).
  Status readFromFile(const char* path);

  // A style open for write or erased is no longer held by the style cache.
  Status open(int mode, int open_erased, int internal) override;
  Status upgradeOpen() override;
  Status erase(int flag) override;

  uint16_t flagWord() const { return flags_; }

 private:
  void setFlag(uint16_t bit, int on);
  int flag(uint16_t bit) const;
  // Reports status 44 when the style is not open.
  void checkReadable() const;
  void announce();
  // Inserts at index (0 <= index <= count): 6 when the table cannot grow.
  Status insertAt(int index, MultiLineStyleElement* element);
  void deleteElements();
  // The file form's reading after the marker line's search (readFrom with a file).
  Status readStyleFile(Stream* file);
  // Where an element of the offset goes: before the first whose offset is <= it (strict:
  // before the first whose offset is < it).
  int insertionIndex(double offset, bool after_equal) const;
  // The linetype of a name in the style's database (the current one when it has none): the
  // record of that name, else the linetype at index 0; null without a linetype table.
  ObjectId linetypeByName(const char* name) const;
  // The linetype of a name read from a style file: the table's record, else the one loaded from
  // the linetype file, else (with a message) the linetype at index 0.
  ObjectId linetypeForFile(const char* name) const;

  uint16_t flags_ = 0;
  int16_t fillColour_ = 0;
  double startAngle_ = kDefaultCapAngle;
  double endAngle_ = kDefaultCapAngle;
  char name_[kStyleNameLength + 1] = {};
  char description_[kStyleDescriptionLength + 1] = {};
  MultiLineStyleElement** elements_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
};

// One process-wide cache that keeps a single style open for read with the id it was opened for:
// the multi-line drawing and queries read their style through it. A style is let go of when
// another one is asked for, when it is opened for write or erased, when its database goes, and
// when the operation that used it ends (CachedStyleUse): no style stays open between commands,
// where an open style would stand in the way of its own write, its erase or its database's close.
// Null for an id that opens no style (reported as a caller error).
MultiLineStyleImpl* open_cached_style(ObjectId id);
// The style held open (null when none), the id it was opened for, and the operations using it.
extern DbObjectFacade* g_cached_style;
extern ObjectId g_cached_style_id;
extern int g_cached_style_uses;
void close_cached_style();
// The id held (the null id when none).
ObjectId cached_style_id();
void reset_cached_style_state();
// Marks one operation that reads styles through the cache; the outermost one lets go of the
// cached style when it ends.
class CachedStyleUse {
 public:
  CachedStyleUse();
  ~CachedStyleUse();
  CachedStyleUse(const CachedStyleUse&) = delete;
  CachedStyleUse& operator=(const CachedStyleUse&) = delete;
};

// The style implementation of a facade; null for null or another class.
MultiLineStyleImpl* multi_line_style_impl_of(const DbObjectFacade* object);

}  // namespace tracery
