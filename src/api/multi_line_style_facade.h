#pragma once
// MultiLineStyleFacade: the public class of a multi-line style; its implementation is a
// MultiLineStyleImpl (model/database/multi_line_style.h), which it owns. Every operation forwards to
// the implementation's operation of the same meaning; an unbound facade answers 20 (null
// object) or an empty value.
//
// addElement and setElement by name refuse a linetype name that the linetype table does not have
// (22); the style definition file's reader loads such a linetype from the linetype file instead.
#include <cstdint>

#include "api/facade.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class MultiLineStyleImpl;
class TaggedSerializer;
class FileStreamBase;

class MultiLineStyleFacade : public DbObjectFacade {
 public:
  // The registering constructor: the implementation comes from the dispatcher's
  // createMultiLineStyle; heldImpl() is null when it could not be made.
  MultiLineStyleFacade();
  RuntimeClass* isA() const override;

  MultiLineStyleImpl* styleImpl() const;

  // Adds each of the other style's elements (the own are kept), then takes its description,
  // name, flags, fill colour and angles. The first failing status, else 0.
  Status copyFrom(MultiLineStyleFacade* other);
  // Flags and fill colour 0, empty name and description, both angles pi/2, no elements.
  void reset();

  // Texts are copied in (31 and 255 characters at most; the name upper-cased) and handed out as
  // new texts of the interface string heap (null when out of memory or unbound).
  Status setDescription(const char* text);
  char* description() const;
  Status setName(const char* text);
  char* name() const;

  // The flag bits by their values: a setter sets for non-zero, a getter answers 0 or 1.
  void setFlag1(int on);
  int flag1() const;
  void setFlag16(int on);
  int flag16() const;
  void setFlag32(int on);
  int flag32() const;
  void setFlag64(int on);
  int flag64() const;
  void setFlag256(int on);
  int flag256() const;
  void setFlag512(int on);
  int flag512() const;
  void setFlag1024(int on);
  int flag1024() const;
  Status setFillColour(int16_t colour);
  int16_t fillColour() const;
  void setFlag2(int on);
  int flag2() const;
  // 3 outside the allowed range (the angle stays).
  Status setFirstAngle(double angle);
  double firstAngle() const;
  Status setSecondAngle(double angle);
  double secondAngle() const;

  // The element table, kept in decreasing order of offset.
  Status addElementById(int* out_index, double offset, int16_t colour, ObjectId linetype);
  // 3 for an index outside the table.
  Status removeElement(int index);
  int elementCount() const;
  Status setElementById(int* in_out_index, double offset, int16_t colour, ObjectId linetype);
  Status getElementById(int index, double* offset, int16_t* colour, ObjectId* linetype) const;
  // The same by linetype name, looked up in the linetype table of the style's database (the
  // current database when the style is in none): 22 for a name the table does not have, 124
  // without a database; nothing changes then.
  Status addElement(int* out_index, double offset, int16_t colour, const char* linetype);
  Status setElement(int* in_out_index, double offset, int16_t colour, const char* linetype);
  // The linetype's name comes as a new text of the interface string heap in *linetype (null
  // when the linetype cannot be read).
  Status getElement(int index, double* offset, int16_t* colour, char** linetype) const;

  // The group-coded form (MultiLineStyleImpl::readFrom and writeTo).
  Status readFrom(TaggedSerializer* filer);
  Status writeTo(TaggedSerializer* filer);
  // The same with exactly one of a tagged serializer and a style definition file stream given
  // (MultiLineStyleImpl::readFrom and writeTo): reading a file that fails (41 without a style
  // section, 3 for an over-long line or a bad value, 50 for an incomplete style) leaves the
  // style as it was.
  Status readFrom(TaggedSerializer* filer, FileStreamBase* file);
  Status writeTo(TaggedSerializer* filer, FileStreamBase* file);
  // Writes the style definition file at the path through a new file put in its place: a write
  // that fails leaves the old file as it was (3). Reads the file's first style record (41 when
  // it cannot be opened).
  Status writeToFile(const char* path);
  Status readFromFile(const char* path);
};

// The creator of the multi-line style class's descriptor is declared in api/facade.h.

}  // namespace tracery
