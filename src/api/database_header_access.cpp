// The database facade's header-variable accessors, made from the variable list: each forwards
// to the database's header-variable object.
#include <type_traits>

#include "api/facade.h"
#include "api/pair_value.h"
#include "foundation/geometry_values.h"
#include "model/objects/database_impl.h"
#include "model/objects/header_variables.h"
#include "model/values/colour_value.h"
#include "model/values/date_time_value.h"
#include "store/handle64.h"

namespace tracery {

namespace {

// Takes a const facade but gives a mutable header, so getters and setters can share it. Null when
// the facade has no implementation or the implementation has no header object; the setters below
// then return StatusNullObject.
HeaderVariables* header_of(const DatabaseFacade* database) {
  DatabaseImpl* impl = database->databaseImpl();
  return impl ? impl->headerVariables() : nullptr;
}

// A value of the interface's type stored in the variable's own type, or 3 when that type
// cannot hold it (an interface type wider than the variable's).
template <class Stored, class Given, class Setter>
Status store_scalar(Given value, Setter set) {
  // Narrows, widens back and compares, so a lost bit shows up as a difference. For an int32_t
  // given to an int16_t variable, 70000 narrows to 4464 and is refused, while 300 comes back
  // unchanged and is stored.
  const Stored stored = static_cast<Stored>(value);
  // For a bool variable this accepts 0 and 1 but refuses 2, which would come back as 1. The test
  // stands before the setter call, so a refused value leaves the variable as it was.
  if (static_cast<Given>(stored) != value) return StatusInvalidInput;
  // The setter's own status is passed on, so a refusal by the variable itself also reaches the
  // caller.
  return set(stored);
}

}  // namespace

// s and S name the facade's getter and setter, n and N those of the header. Stored is deduced from
// the header getter, so the range test follows the variable's type without an edit here. That
// getter has to return by value, because remove_cv_t does not strip a reference. Without a header
// the getter gives type{}, which a caller cannot tell from a stored zero.
#define TR_DBF_IMPL_SCALAR(s, S, n, N, type)                                                 \
  type DatabaseFacade::s() const {                                                            \
    const HeaderVariables* header = header_of(this);                                          \
    return header ? static_cast<type>(header->n()) : type{};                                  \
  }                                                                                           \
  Status DatabaseFacade::set##S(type value) {                                                 \
    HeaderVariables* header = header_of(this);                                                \
    if (!header) return StatusNullObject;                                                     \
    using Stored = std::remove_cv_t<decltype(header->n())>;                                   \
    return store_scalar<Stored>(value, [header](Stored stored) { return header->set##N(stored); }); \
  }
#define TR_DBF_IMPL_Int16(s, S, n, N) TR_DBF_IMPL_SCALAR(s, S, n, N, int16_t)
// Over an unsigned 8-bit variable the bits survive both ways: -1 is stored as 255, converts back
// to -1 and so passes the test in store_scalar.
#define TR_DBF_IMPL_Int8(s, S, n, N) TR_DBF_IMPL_SCALAR(s, S, n, N, int8_t)
// Flags are 32 bits wide at the interface whatever the variable's own type is, so the round-trip
// test matters for a narrower variable.
#define TR_DBF_IMPL_Flag(s, S, n, N) TR_DBF_IMPL_SCALAR(s, S, n, N, int32_t)
// Passes the double straight to the header's setter. The round trip of store_scalar would refuse a
// NaN, which is unequal to itself; here that decision is left to the header.
#define TR_DBF_IMPL_Real(s, S, n, N)                                     \
  double DatabaseFacade::s() const {                                      \
    const HeaderVariables* header = header_of(this);                      \
    return header ? header->n() : 0.0;                                    \
  }                                                                       \
  Status DatabaseFacade::set##S(double value) {                           \
    HeaderVariables* header = header_of(this);                            \
    return header ? header->set##N(value) : StatusNullObject;             \
  }
// The getter returns a status instead of the text. Without a header *out is not written, so the
// caller must look at the status before using the pointer.
#define TR_DBF_IMPL_Text(s, S, n, N)                                      \
  Status DatabaseFacade::s(char** out) const {                            \
    const HeaderVariables* header = header_of(this);                      \
    return header ? header->n(out) : StatusNullObject;                    \
  }                                                                       \
  Status DatabaseFacade::set##S(const char* text) {                       \
    HeaderVariables* header = header_of(this);                            \
    return header ? header->set##N(text) : StatusNullObject;              \
  }
// Values handed out through the caller's slot, in the variable's own type.
#define TR_DBF_IMPL_OUT(s, S, n, N, type)                                 \
  type* DatabaseFacade::s(type* out) const {                              \
    if (const HeaderVariables* header = header_of(this)) header->n(out);  \
    return out;                                                           \
  }                                                                       \
  Status DatabaseFacade::set##S(const type& value) {                      \
    HeaderVariables* header = header_of(this);                            \
    return header ? header->set##N(value) : StatusNullObject;             \
  }
// The geometry kinds and the handle share one generator and differ only in the value type. The
// caller's slot goes directly to the header's getter; without a header it keeps its earlier
// contents, and the returned pointer, which is the slot itself, does not reveal that.
#define TR_DBF_IMPL_Point3(s, S, n, N) TR_DBF_IMPL_OUT(s, S, n, N, Point3d)
#define TR_DBF_IMPL_Point2(s, S, n, N) TR_DBF_IMPL_OUT(s, S, n, N, Point2d)
#define TR_DBF_IMPL_Vector3(s, S, n, N) TR_DBF_IMPL_OUT(s, S, n, N, Vector3d)
#define TR_DBF_IMPL_Handle(s, S, n, N) TR_DBF_IMPL_OUT(s, S, n, N, Handle64)
// The date-time value carries the day number and the milliseconds of the stored value.
#define TR_DBF_IMPL_DateTime(s, S, n, N)                                        \
  PairValue* DatabaseFacade::s(PairValue* out) const {                    \
    if (const HeaderVariables* header = header_of(this)) {                \
      DateTimeImpl value;                                                 \
      header->n(&value);                                                  \
      out->set(value.day(), value.milliseconds());                        \
    }                                                                     \
    return out;                                                           \
  }                                                                       \
  Status DatabaseFacade::set##S(const PairValue& value) {                 \
    HeaderVariables* header = header_of(this);                            \
    if (!header) return StatusNullObject;                                 \
    return header->set##N(DateTimeImpl(value.dayNumber(), value.milliseconds())); \
  }
// A colour value carries the variable's colour number.
#define TR_DBF_IMPL_Colour(s, S, n, N)                                                  \
  OwningPointer* DatabaseFacade::s(OwningPointer* out) const {                       \
    if (const HeaderVariables* header = header_of(this)) out->setColourIndex(header->n()); \
    return out;                                                                      \
  }                                                                                  \
  Status DatabaseFacade::set##S(const OwningPointer& colour) {                       \
    HeaderVariables* header = header_of(this);                                       \
    return header ? header->set##N(colour.colourIndex()) : StatusNullObject;         \
  }
// Unlike the kinds that leave the slot alone, this one nulls it first, so a caller without a
// header reads a null id and not whatever the slot held before.
#define TR_DBF_IMPL_RecordId(s, S, n, N)                                       \
  ObjectId* DatabaseFacade::s(ObjectId* out) const {                      \
    *out = kNullId;                                                       \
    if (const HeaderVariables* header = header_of(this)) header->n(out);  \
    return out;                                                           \
  }                                                                       \
  Status DatabaseFacade::set##S(ObjectId id) {                            \
    HeaderVariables* header = header_of(this);                            \
    return header ? header->set##N(id) : StatusNullObject;                \
  }
// The list tells the two id kinds apart, but the facade gives them identical accessors.
#define TR_DBF_IMPL_ObjectId(s, S, n, N) TR_DBF_IMPL_RecordId(s, S, n, N)
// The kind is pasted onto the macro name, so Real selects TR_DBF_IMPL_Real. A kind newly used in
// the list therefore needs a macro of that name here, taking the same four arguments.
#define TR_DBF_IMPL(s, S, n, N, kind) TR_DBF_IMPL_##kind(s, S, n, N)

// The list macro takes its callbacks by position: thirteen are skipped and the last is the
// generator, so the order of the arguments decides which entries become facade accessors. This
// expansion defines them, which means a variable added to that group gets its getter and setter
// without a line written here.
TR_HEADER_VARIABLES(TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP,
                    TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP, TR_HEADER_SKIP,
                    TR_HEADER_SKIP, TR_DBF_IMPL)

}  // namespace tracery
