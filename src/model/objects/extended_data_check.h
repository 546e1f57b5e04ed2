#pragma once
// The check of an object's extended data during the object check pass. The list is unpacked
// into its item chain (the external form: 1001 and 1002 carry texts), and
//  1. a structure machine walks the chain and accepts only well-formed sequences: an
//     application name first, then its items, with the opening and closing control items
//     balanced; in fix mode the repair table inserts or removes items;
//  2. every item's value is checked by its group code (points, directions, reals, distances,
//     scales); a bad value is reported with what is valid and, in fix mode, replaced.
// In fix mode the chain, repaired, is stored back into the list.
//
// The separator control item ("|", which the packed form also carries) is neither an opening
// nor a closing item: it counts as an ordinary item of the structure.
#include <cstdint>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

struct CheckReport;
class ExtendedDataList;
struct TypedValue;

inline constexpr Status StatusBadControlText = 51;         // a 1002 item with another text
inline constexpr Status StatusRepairActionInvalid = 192;  // a repair entry with an unknown action
inline constexpr Status StatusStructureEventInvalid = 193;  // an event outside the machine

// Texts of the check's report lines: the valid-values texts and the item names.
inline constexpr int kCheckMessages = 698;
inline constexpr int kCheckMessagePointValid = 1;
inline constexpr int kCheckMessageDirectionValid = 2;
inline constexpr int kCheckMessageRealValid = 3;
inline constexpr int kCheckMessageProgress = 4;
inline constexpr int kCheckMessageDistanceValid = 5;
inline constexpr int kCheckMessageRangeSeparator = 6;
inline constexpr int kCheckMessageNoDefault = 7;
inline constexpr int kCheckMessagePointName = 8;
inline constexpr int kCheckMessageDirectionName = 9;
inline constexpr int kCheckMessageRealName = 10;
inline constexpr int kCheckMessageDistanceName = 11;
inline constexpr int kCheckMessageScaleName = 12;

// ---- Value checkers ---------------------------------------------------------------------------

// The real test: a finite number.
int check_real_acceptable(double value);

enum class ValueKind { Real, Scale, Distance, Point, Direction, UnitDirection };

// One checker over the value it points at (one real, or three for the point kinds).
class ValueChecker {
 public:
  // valid and name are the texts of the report line; fallback the default real of a repair
  // (null: the kind's own default), shown as the line's default text.
  ValueChecker(ValueKind kind, double* value, const char* name, const char* valid, const double* fallback)
      : kind_(kind), value_(value), name_(name), valid_(valid), fallback_(fallback) {}

  int isValid() const;
  // Puts the default in place: the fallback real (reals), 0.0 (Real, Distance), 1.0 (Scale),
  // (0, 0, 0) (Point), (0, 0, 1) (the directions). 0.
  Status repair();
  // The value as text (three reals separated by commas for the point kinds).
  void valueText(char* out, int size) const;
  Status reportError(const CheckReport* report) const;
  // 0 for a valid value; else one error counted and reported, and in fix mode repaired and the
  // fix counted.
  Status check(const CheckReport* report);

 private:
  ValueKind kind_;
  double* value_;
  const char* name_;
  const char* valid_;
  const double* fallback_;
};

// The check of one item by its group code (the table of the check); other codes pass. 51 for a
// 1002 item whose text is not a control text.
Status check_xdata_item_value(TypedValue* item, const CheckReport* report);

// ---- Structure ------------------------------------------------------------------------------

// 1 when a 1002 item holds the opening or the closing control text.
int is_control_text(const TypedValue* item);
// Unlinks item from the chain at *head (also the first item) and frees it.
void unlink_xdata_item(TypedValue** head, TypedValue* item);
// A new 1002 item after `after` (at the front when after is null); null when out of memory.
TypedValue* insert_closing_control_item(TypedValue** head, TypedValue* after);
TypedValue* insert_opening_control_item(TypedValue** head, TypedValue* after);

class XdataStructureMachine {
 public:
  static constexpr int kStates = 6;
  static constexpr int kEvents = 16;
  // The error marker of a state reached by an event that state does not accept.
  static constexpr int kErrorMarker = 0x100;

  XdataStructureMachine();
  int state() const { return state_; }
  int depth() const { return depth_; }
  // One item (null for the end of the chain): 0, 193 for an event outside the table, or the
  // repair's failure. An error is counted; in fix mode it is repaired and the fix counted.
  Status step(TypedValue** head, TypedValue* item, const CheckReport* report);
  // Runs the repair entries of (event, state) in order. 0 or 192.
  Status repair(TypedValue** head, TypedValue* item, int event);
  // The event of an item after its depth update (1..15).
  int eventOf(const TypedValue* item);
  // 1 when the last step's repair removed (and freed) its item.
  int removed() const { return removed_ ? 1 : 0; }

 private:
  int next(int event) const;  // the next state, marked when the event is an error

  int state_ = 0;
  int depth_ = 0;
  TypedValue* last_application_ = nullptr;
  TypedValue* first_opening_ = nullptr;
  TypedValue* last_item_ = nullptr;  // the item before the end of the chain
  bool removed_ = false;
};

// One repair entry: in (event, state) take the action, then the next state.
struct XdataRepairEntry {
  int8_t event;
  int8_t state;
  int8_t action;  // 0 nothing, 1 insert closing items, 2 insert opening items, 3 remove the item
  int8_t next;
};
inline constexpr int kXdataRepairEntries = 18;
extern const XdataRepairEntry kXdataRepairTable[kXdataRepairEntries];

// ---- The list's check -------------------------------------------------------------------------

// The check of an object's list, as the check pass calls it: 0, or the first failure of the
// structure or of an item (which ends this list's check). In fix mode the repaired chain is
// stored back (a list whose every item was removed becomes empty).
Status check_extended_data_list(ExtendedDataList* list, const CheckReport* report, ObjectId object);

}  // namespace tracery
