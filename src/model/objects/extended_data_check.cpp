/*
 * Walks an object's extended data item by item, counts what is out of order or out of range, and
 * in fix mode mends the chain and stores it back. check_extended_data_list unpacks the list into a
 * chain it owns and gives each node first to the structure machine, then to the value check,
 * because the machine may free the node. The machine makes an event from the item and the nesting
 * depth, looks it up in the state table and turns to the repair table when the state does not
 * accept it. A last step with a null item must follow the walk, as it finds groups left open.
 */
#include "model/objects/extended_data_check.h"

#include <cmath>
#include <cstring>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "store/check_report.h"
#include "model/objects/id_resolution.h"
#include "model/objects/persistent_object.h"
#include "store/typed_values.h"
#include "platform/runtime_objects.h"
#include "model/objects/extended_data.h"

namespace tracery {

namespace {

const char* opening_text() { return kExtendedDataControlTexts[0]; }
const char* closing_text() { return kExtendedDataControlTexts[1]; }

// The whole text must match; a 1002 item without a text is neither an opening nor a closing item.
int is_opening(const TypedValue* item) {
  return item && item->code == 1002 && item->value.text && std::strcmp(item->value.text, opening_text()) == 0;
}
int is_closing(const TypedValue* item) {
  return item && item->code == 1002 && item->value.text && std::strcmp(item->value.text, closing_text()) == 0;
}

// Six significant digits: 1234567.0 comes out as 1.23457e+06. The longest result, such as
// -1.23457e-308, has 13 characters.
void format_real(char* out, int size, double value) { format_text(out, static_cast<size_t>(size), "%.6g", value); }

// The table of accepted events: for each state the (event, next state) pairs; the rest are
// errors.
struct Transition {
  int8_t event;
  int8_t next;
};
struct StateRow {
  // Seven is the length of the longest row, that of state 4. Shorter rows leave zeroed pairs
  // behind count, which next does not read.
  Transition accepted[7];
  int count;
};
// The row index is the state: 0 before any application name, 1 just after one, 2 after an item or
// a closed group at depth 0, 3 just after an opening item, 4 among the items of an open group, 5
// at the end. Events are numbered by eventOf. For the chain name, opening, real, closing, end the
// events are 2, 9, 12, 5, 14 and the states reached are 1, 3, 4, 2, 5.
const StateRow kStateTable[XdataStructureMachine::kStates] = {
    {{{2, 1}}, 1},
    {{{8, 3}, {9, 3}, {11, 2}}, 3},
    {{{2, 1}, {9, 3}, {11, 2}, {14, 5}}, 4},
    {{{5, 2}, {8, 3}, {9, 3}, {12, 4}, {14, 5}}, 5},
    {{{5, 2}, {6, 4}, {8, 4}, {9, 4}, {11, 4}, {12, 4}, {14, 5}}, 7},
    {{{15, 5}}, 1},
};

// The item gets its own copy of the text with its terminator, since app_list_free later releases
// it along with the rest of the chain. If the text cannot be allocated, the node is freed again
// and null is returned.
TypedValue* new_control_item(const char* text) {
  TypedValue* node = app_list_node_new(1002);
  if (!node) return nullptr;
  const size_t length = std::strlen(text);
  node->value.text = static_cast<char*>(string_heap_alloc(length + 1));
  if (!node->value.text) {
    app_list_free(node);
    return nullptr;
  }
  std::memcpy(node->value.text, text, length + 1);
  return node;
}

// A null node is what a failed allocation hands in: it is passed on as null and the chain stays as
// it was. A null after puts the node at the front, so *head changes.
TypedValue* insert_after(TypedValue** head, TypedValue* after, TypedValue* node) {
  if (!node) return nullptr;
  if (after) {
    node->next = after->next;
    after->next = node;
  } else {
    node->next = *head;
    *head = node;
  }
  return node;
}

// Null for the first node, which insert_after in turn reads as the front of the chain. The chain
// is linked one way, so each call walks it from the head.
TypedValue* previous_of(TypedValue* head, const TypedValue* item) {
  TypedValue* previous = nullptr;
  for (TypedValue* node = head; node && node != item; node = node->next) previous = node;
  return previous;
}

}  // namespace

// The repair table. Items before the first application name are removed, as are closing
// items that would take the depth below 0; an application name alone (or followed at once by
// another) is kept and counted (storing the chain drops a group without items); a group still
// open when the next application starts or the chain ends is closed with as many closing items
// as it needs, put after the last item of that group.
const XdataRepairEntry kXdataRepairTable[kXdataRepairEntries] = {
    {4, 0, 3, 0},  {5, 0, 3, 0},  {6, 0, 3, 0},  {7, 0, 3, 0},  {8, 0, 3, 0},  {9, 0, 3, 0},
    {10, 0, 3, 0}, {11, 0, 3, 0}, {12, 0, 3, 0}, {14, 0, 0, 5}, {2, 1, 0, 1},  {4, 1, 3, 1},
    {14, 1, 0, 5}, {4, 2, 3, 2},  {3, 3, 1, 1},  {3, 4, 1, 1},  {15, 3, 1, 5}, {15, 4, 1, 5},
};

// A finite value passes at once; real_is_valid is asked about infinities and NaNs alone.
int check_real_acceptable(double value) { return std::isfinite(value) || real_is_valid(value); }

// ---- Value checkers ---------------------------------------------------------------------------

int ValueChecker::isValid() const {
  switch (kind_) {
    case ValueKind::Real:
    case ValueKind::Scale:
      return check_real_acceptable(value_[0]);
    case ValueKind::Distance:
      // Zero is a valid distance; a value below it is refused.
      return check_real_acceptable(value_[0]) && !(value_[0] < 0.0);
    case ValueKind::Point:
    case ValueKind::Direction:
    case ValueKind::UnitDirection: {
      for (int i = 0; i < 3; ++i)
        if (!check_real_acceptable(value_[i])) return 0;
      // The sum of squares stands in for the length, so no root is needed. (3, 4, 0) gives 25,
      // which is good for a Direction but not for a UnitDirection; (0, 0, 0) fails both.
      const double squares = value_[0] * value_[0] + value_[1] * value_[1] + value_[2] * value_[2];
      if (kind_ == ValueKind::Direction) return squares > 0.0;
      if (kind_ == ValueKind::UnitDirection) return nearly_equal(squares, 1.0);
      return 1;
    }
  }
  return 0;
}

// The fallback applies to the one-real kinds; the three-real kinds have fixed defaults and ignore
// it. (0, 0, 1) has a sum of squares of 1, so after a repair it passes isValid for both direction
// kinds.
Status ValueChecker::repair() {
  switch (kind_) {
    case ValueKind::Real:
    case ValueKind::Distance:
      value_[0] = fallback_ ? *fallback_ : 0.0;
      break;
    case ValueKind::Scale:
      value_[0] = fallback_ ? *fallback_ : 1.0;
      break;
    case ValueKind::Point:
      value_[0] = value_[1] = value_[2] = 0.0;
      break;
    case ValueKind::Direction:
    case ValueKind::UnitDirection:
      value_[0] = value_[1] = 0.0;
      value_[2] = 1.0;
      break;
  }
  return StatusOk;
}

void ValueChecker::valueText(char* out, int size) const {
  if (kind_ == ValueKind::Real || kind_ == ValueKind::Scale || kind_ == ValueKind::Distance) {
    format_real(out, size, value_[0]);
    return;
  }
  char parts[3][40];
  // Three texts of at most 13 characters and two commas make 41 characters, which fits the 160
  // bytes reportError supplies.
  for (int i = 0; i < 3; ++i) format_real(parts[i], sizeof parts[i], value_[i]);
  format_text(out, static_cast<size_t>(size), "%s,%s,%s", parts[0], parts[1], parts[2]);
}

Status ValueChecker::reportError(const CheckReport* report) const {
  if (!report) return StatusNullArgument;
  char value[160];
  valueText(value, sizeof value);
  char fallback[40];
  // Without a fallback, as for points and directions, the line carries the no-default text,
  // although repair still has a value of its own for the kind.
  if (fallback_)
    format_real(fallback, sizeof fallback, *fallback_);
  else
    format_text(fallback, sizeof fallback, "%s", lookup_message(kCheckMessages, kCheckMessageNoDefault));
  report->printError(name_, value, valid_, fallback);
  return StatusOk;
}

// The error is counted and printed before the repair, so the printed line shows the bad value and
// not its replacement. A report that fails prevents the repair, and with a null report a bad value
// ends in StatusNullArgument.
Status ValueChecker::check(const CheckReport* report) {
  if (isValid()) return StatusOk;
  if (report) report->addErrorsFound(1);
  const Status reported = reportError(report);
  if (!report || !report->fixMode() || reported != StatusOk) return reported;
  const Status repaired = repair();
  if (repaired == StatusOk) report->addErrorsFixed(1);
  return repaired;
}

Status check_xdata_item_value(TypedValue* item, const CheckReport* report) {
  if (!item) return StatusOk;
  const int code = item->code;
  // Control items are judged by their text alone and are not repaired here: a text that is none of
  // the three control texts, or no text at all, gives StatusBadControlText in fix mode too, which
  // ends the check of the list.
  if (code == 1002) return is_control_text(item) || (item->value.text && std::strcmp(item->value.text, kExtendedDataControlTexts[2]) == 0)
                                ? StatusOk
                                : StatusBadControlText;
  static const double kZero = 0.0;
  static const double kOne = 1.0;
  // The range text of a scale: "0 to 1".
  char range[64];
  format_text(range, sizeof range, "%.6g %s %.6g", 0.0, lookup_message(kCheckMessages, kCheckMessageRangeSeparator),
              1.0);
  const auto text = [](int id) { return lookup_message(kCheckMessages, id); };
  ValueKind kind;
  const char* name = nullptr;
  const char* valid = nullptr;
  const double* fallback = &kZero;
  if (code == 1010 || code == 1011 || code == 1012) {
    kind = ValueKind::Point;
    name = text(kCheckMessagePointName);
    valid = text(kCheckMessagePointValid);
  } else if (code == 1013) {
    kind = ValueKind::Direction;
    name = text(kCheckMessageDirectionName);
    valid = text(kCheckMessageDirectionValid);
  } else if (code == 1040) {
    kind = ValueKind::Real;
    name = text(kCheckMessageRealName);
    valid = text(kCheckMessageRealValid);
  } else if (code == 1041) {
    kind = ValueKind::Distance;
    name = text(kCheckMessageDistanceName);
    valid = text(kCheckMessageDistanceValid);
  } else if (code == 1042) {
    kind = ValueKind::Scale;
    name = text(kCheckMessageScaleName);
    valid = range;
    fallback = &kOne;
  } else {
    // Codes without a rule here pass as they are, application names (1001) among them.
    return StatusOk;
  }
  // The point kinds file their default as three reals; the report names no single default.
  if (kind == ValueKind::Point || kind == ValueKind::Direction) fallback = nullptr;
  // The checker writes a repair straight into the item. For the one-real codes it touches
  // value_[0] alone, so this relies on the single real being stored where the first coordinate of
  // point is.
  ValueChecker checker(kind, item->value.point, name, valid, fallback);
  return checker.check(report);
}

// ---- Structure ------------------------------------------------------------------------------

int is_control_text(const TypedValue* item) { return is_opening(item) || is_closing(item); }

void unlink_xdata_item(TypedValue** head, TypedValue* item) {
  if (!head || !item) return;
  if (*head == item) {
    *head = item->next;
  } else {
    TypedValue* previous = previous_of(*head, item);
    if (!previous) return;  // not in this chain
    previous->next = item->next;
  }
  // app_list_free releases a whole chain, as the list's check uses it, so the item is cut off
  // first; otherwise the items behind it would be freed too.
  item->next = nullptr;
  app_list_free(item);
}

TypedValue* insert_closing_control_item(TypedValue** head, TypedValue* after) {
  return insert_after(head, after, new_control_item(closing_text()));
}
TypedValue* insert_opening_control_item(TypedValue** head, TypedValue* after) {
  return insert_after(head, after, new_control_item(opening_text()));
}

XdataStructureMachine::XdataStructureMachine() = default;

// The depth is updated before the event is formed, so the event tells the depth after the item.
// Closing a group at depth 1 gives depth 0 and event 1 * 3 + 2 = 5; opening one at depth 0 gives 2
// * 3 + 3 = 9; the end of the chain inside an open group gives 4 * 3 + 3 = 15. As the call changes
// the depth, it must run once for each item.
int XdataStructureMachine::eventOf(const TypedValue* item) {
  int row = 0;
  if (!item) {
    row = 4;
  } else if (item->code == 1001) {
    last_application_ = const_cast<TypedValue*>(item);
    first_opening_ = nullptr;
    row = 0;
  } else if (is_opening(item)) {
    if (!first_opening_) first_opening_ = const_cast<TypedValue*>(item);
    ++depth_;
    row = 2;
  } else if (is_closing(item)) {
    --depth_;
    row = 1;
  } else {
    row = 3;
  }
  // Column 1 means more closings than openings so far, 2 a balanced depth, 3 a group still open.
  const int column = depth_ < 0 ? 1 : depth_ == 0 ? 2 : 3;
  return row * 3 + column;
}

// An event that the row lacks keeps the state and adds the marker: event 3 in state 3 gives 0x103,
// from which step can get back the 3.
int XdataStructureMachine::next(int event) const {
  const StateRow& row = kStateTable[state_];
  for (int i = 0; i < row.count; ++i)
    if (row.accepted[i].event == event) return row.accepted[i].next;
  return state_ | kErrorMarker;
}

// Without fix mode an error leaves state, chain and depth as they are and the walk goes on, so one
// stray closing item can count several times: name, closing, real, end gives events 2, 4, 10, 13
// and three errors, as the depth stays at -1.
Status XdataStructureMachine::step(TypedValue** head, TypedValue* item, const CheckReport* report) {
  removed_ = false;
  const int event = eventOf(item);
  if (event < 1 || event >= kEvents) return StatusStructureEventInvalid;
  const int reached = next(event);
  if (reached & kErrorMarker) {
    if (report) report->addErrorsFound(1);
    if (report && report->fixMode()) {
      const Status repaired = repair(head, item, event);
      if (repaired != StatusOk) return repaired;
      report->addErrorsFixed(1);
      // The repair entries have set the state.
      if (item && !removed_) last_item_ = item;
      return StatusOk;
    }
  }
  state_ = reached & ~kErrorMarker;
  if (item) last_item_ = item;
  return StatusOk;
}

// The state is compared anew for each entry, after an earlier match may have changed it. With the
// present table at most one entry runs in a step; a new entry placed behind another of the same
// event could run in the same step if its state is the other's next state. An event without an
// entry changes nothing and returns 0.
Status XdataStructureMachine::repair(TypedValue** head, TypedValue* item, int event) {
  Status result = StatusOk;
  for (const XdataRepairEntry& entry : kXdataRepairTable) {
    if (entry.event != event || entry.state != state_) continue;
    switch (entry.action) {
      case 0:
        break;
      case 1:
      case 2: {
        // Closing items end the open group: after the last item before the application name
        // that starts the next group, or after the chain's last item at its end.
        TypedValue* after = item ? (item->code == 1001 ? previous_of(*head, item) : item) : last_item_;
        const int step = entry.action == 1 ? -1 : 1;
        // At least one item is inserted, then more until the depth is 0. An application name met
        // at depth 2 gets two closing items before it, and the depth goes 2, 1, 0. Each new item
        // goes behind the last, so the order holds.
        do {
          TypedValue* made = entry.action == 1 ? insert_closing_control_item(head, after)
                                               : insert_opening_control_item(head, after);
          if (!made) return StatusOutOfMemory;
          after = made;
          depth_ += step;
        } while (depth_ != 0 && (entry.action == 1 ? depth_ > 0 : depth_ < 0));
        if (!item) last_item_ = after;
        break;
      }
      case 3:
        // eventOf has already counted this item, so its effect on the depth is taken back before
        // it is freed, and the stored pointers to it are dropped. item is then set to null so that
        // a later entry cannot reach freed memory.
        if (item) {
          // The item leaves: so does its part of the depth.
          if (is_opening(item)) --depth_;
          if (is_closing(item)) ++depth_;
          if (item == last_application_) last_application_ = nullptr;
          if (item == first_opening_) first_opening_ = nullptr;
          removed_ = true;
          unlink_xdata_item(head, item);
          item = nullptr;
        }
        break;
      default:
        result = StatusRepairActionInvalid;
        break;
    }
    // The next state is taken for an unknown action as well; the status alone tells of it.
    state_ = entry.next;
  }
  return result;
}

// ---- The list's check -------------------------------------------------------------------------

Status check_extended_data_list(ExtendedDataList* list, const CheckReport* report, ObjectId object) {
  if (!list) return StatusOk;
  TypedValue* chain = nullptr;
  const Status unpacked = list->allItems(&chain);
  if (unpacked != StatusOk) return unpacked;
  if (!chain) return StatusOk;
  // A report without a record still counts here, so that a repair is known to have happened.
  AuditReportRecord local;
  CheckReport counting;
  if (report && !report->record) {
    // The local record takes over the fix mode of the report it replaces, or repairs would be
    // switched off here.
    local.flags = report->fixing ? kAuditFixMode : 0;
    counting.attach(&local);
    report = &counting;
  }
  XdataStructureMachine machine;
  // The count may already hold repairs made before this call, so the difference shows whether this
  // list was changed.
  const int fixed_before = report ? report->errorsFixed() : 0;
  Status status = StatusOk;
  for (TypedValue* node = chain; node && status == StatusOk;) {
    // Taken before the step, because a repair may free the node.
    TypedValue* following = node->next;
    status = machine.step(&chain, node, report);
    if (status != StatusOk) break;
    if (machine.removed()) {
      node = following;
      continue;
    }
    status = check_xdata_item_value(node, report);
    node = node->next;
  }
  // The null item stands for the end of the chain: here a group still open gets its closing items,
  // and a chain that ends on a bare application name is counted.
  if (status == StatusOk) status = machine.step(&chain, nullptr, report);
  if (status == StatusOk && report && report->fixMode() && report->errorsFixed() != fixed_before) {
    // The repaired chain replaces the list; the object announces the change first, so that it
    // is recorded for undo and saved. A chain the list refuses leaves the list as it was.
    DatabaseFacade* database = list->database();
    DbObjectFacade* facade = nullptr;
    resolve_id(object.entry(), &facade);
    if (PersistentObject* impl = persistent_impl_of(facade)) impl->beginModify(1, 1, kUndoKindImage);
    ExtendedDataList before;
    before.assign(*list);
    list->clear();
    if (chain)
      status = list->setItems(chain, database, facade);
    else
      list->bindDatabase(database);
    if (status != StatusOk) list->assign(before);
  }
  // The chain is freed here also after setItems was given it, so the list must not hold on to its
  // nodes.
  app_list_free(chain);
  return status;
}

}  // namespace tracery
