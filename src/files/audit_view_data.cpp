/*
 * Checks the program's view data, a tagged group of items in an entity's extended data, against a
 * fixed template and repairs it. audit_view_data walks a plain item list: single bad values get
 * defaults, bad layer items are dropped, and a group whose structure is wrong is rebuilt whole.
 * audit_current_view_data wraps it for the current entity: it turns the stored chain into items,
 * picks the fields for a rebuild, and in fix mode turns the changed items back into a chain set on
 * a copy of the extended data. That copy then becomes the current entity's, through the shared
 * g_current_entity.
 */
#include "files/audit_view_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "api/facade.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/settings/sheet_viewports.h"
#include "drawing/table_kinds.h"
#include "files/audit_report.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "model/database/new_database_contents.h"
#include "model/objects/current_database.h"
#include "model/objects/extended_data.h"
#include "model/objects/object_header_filing.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/runtime_objects.h"
#include "store/interface_strings.h"
#include "store/typed_values.h"

namespace tracery {

namespace {

constexpr int kViewportGroup = 43;
constexpr int kNoViewDataId = 9, kSecondApplicationId = 10, kUnexpectedCodeId = 11, kTooManyItemsId = 12,
              kItemDroppedId = 13, kRebuiltId = 14, kEndsEarlyId = 19, kBadValueId = 20, kDefaultSetId = 21,
              kLayerErasedId = 24, kLayerMissingId = 25, kLayerUnnamedId = 26, kLayerItemCodeId = 27;
constexpr int16_t kApplicationCode = 1001, kTextCode = 1000, kControlCode = 1002, kLayerCode = 1003;

// None passes any value of the right code. Control is stricter than the others: a mismatch there
// breaks the group, while a failed Finite, Positive or Version only costs the item its value.
enum class Check : uint8_t { None, Finite, Positive, Version, Control };

// One entry of the template: the item's code, how its value is tested, and its default.
struct TemplateEntry {
  int16_t code;
  Check check;
  // For a control entry the integer here is also the value demanded: 0 opens a list, 1 closes it.
  ViewDataItem fallback;
};

ViewDataItem control_item(int close) {
  ViewDataItem item;
  item.code = kControlCode;
  item.integer = close;
  return item;
}

// The template of the group, its defaults those of a new view.
std::vector<TemplateEntry> make_template() {
  // The order of the entries is the order the items must have in the group: tag, opening, version,
  // the view fields, then an empty layer list and the closing. The layer names have no entries,
  // since their number varies; audit_view_data handles them apart.
  std::vector<TemplateEntry> t;
  ViewDataItem tag;
  tag.code = kTextCode;
  tag.text = kViewDataTag;
  t.push_back({kTextCode, Check::None, tag});
  t.push_back({kControlCode, Check::Control, control_item(0)});
  ViewDataItem version;
  version.code = 1070;
  version.integer = kViewDataVersion;
  t.push_back({1070, Check::Version, version});
  const ViewFields defaults = default_view_fields();
  for (int i = 0; i < kViewFieldCount; ++i) {
    const ViewFieldValue& v = defaults.values[i];
    ViewDataItem item;
    item.code = static_cast<int16_t>(1000 + kViewFieldDescriptors[i].kind);
    for (int k = 0; k < 3; ++k) item.values[k] = v.reals[k];
    item.integer = v.integer;
    Check check = Check::Finite;
    // Any 16-bit integer is accepted, so these fields are never reported for their value.
    if (kViewFieldDescriptors[i].kind == kViewItemInt16) check = Check::None;
    // Comes last so that it overrides Finite: a height or lens length of 0 is finite but fails.
    if (i == kViewFieldHeight || i == kViewFieldLensLength) check = Check::Positive;
    t.push_back({item.code, check, item});
  }
  t.push_back({kControlCode, Check::Control, control_item(0)});  // the frozen-layer list
  t.push_back({kControlCode, Check::Control, control_item(1)});  // its end
  t.push_back({kControlCode, Check::Control, control_item(1)});  // the group's end
  return t;
}

const std::vector<TemplateEntry>& view_template() {
  // Built on the first call and shared afterwards, so the defaults are those in force at that
  // moment.
  static const std::vector<TemplateEntry> t = make_template();
  return t;
}

bool passes(const TemplateEntry& entry, const ViewDataItem& item) {
  // Only a point item uses all three values; for the rest the second and third are not looked at.
  const int count = item.code == 1010 ? 3 : 1;
  switch (entry.check) {
    case Check::None: return true;
    case Check::Control: return item.integer == entry.fallback.integer;
    case Check::Version: return item.integer == kViewDataVersion;
    case Check::Finite:
    case Check::Positive:
      for (int k = 0; k < count; ++k)
        if (!std::isfinite(item.values[k])) return false;
      return entry.check == Check::Finite || item.values[0] > 0.0;
  }
  return true;
}

// Carries the report target and the counts through one audit. It holds a reference to the result,
// so the result must outlive it.
struct Walk {
  ViewDataAudit& result;
  bool fix;
  ViewDataReportLine report;
  void* context;

  template <typename... Args>
  void line(int id, Args... args) {
    char text_line[200];
    // Without arguments the message is printed as data, so a percent sign in it does no harm. With
    // arguments it is the format itself, and its conversions must match what the caller passes: an
    // int for a code, a string for a layer name.
    if constexpr (sizeof...(args) == 0) std::snprintf(text_line, sizeof text_line, "%s", lookup_message(kViewportGroup, id));
    else std::snprintf(text_line, sizeof text_line, lookup_message(kViewportGroup, id), args...);
    if (report) report(context, text_line);
  }
  // A problem; in fix mode its repair is counted and said.
  template <typename... Args>
  bool problem(int repair_id, int id, Args... args) {
    // The problem is reported and counted in both modes, but true comes back only in fix mode.
    // Callers use that to decide whether to replace or drop the item.
    line(id, args...);
    ++result.found;
    if (!fix) return false;
    ++result.fixed;
    result.changed = true;
    line(repair_id);
    return true;
  }
};

}  // namespace

ViewDataAudit audit_view_data(const std::vector<ViewDataItem>& items, bool fix, const ViewFields& rebuild_from,
                              ViewDataLayerState layer_state, ViewDataReportLine report, void* context) {
  ViewDataAudit result;
  Walk w{result, fix, report, context};
  const std::vector<TemplateEntry>& t = view_template();
  // The states run from before the tag, through the group, into the layer list and back, to after
  // the group. The variable entry is the template position; it moves with each accepted item
  // except layer names.
  enum { kBefore, kInside, kLayers, kDone } state = kBefore;
  // Starting second_application at the end means that a rebuild keeps the whole list unless a
  // second application name is met.
  size_t entry = 0, at = 0, second_application = items.size();
  int broken_id = 0, broken_code = 0;
  for (; at < items.size(); ++at) {
    const ViewDataItem& item = items[at];
    // Items before the tag and after the group are other data and are copied untouched. The tag
    // itself falls through, to be matched as entry 0.
    if (state == kDone || (state == kBefore && !(item.code == kTextCode && item.text == kViewDataTag))) {
      // An application name ahead of the tag is copied like any other item; after the group it
      // ends the walk.
      if (item.code == kApplicationCode && state != kBefore) {
        broken_id = kSecondApplicationId;
        second_application = at;
        break;
      }
      result.items.push_back(item);
      continue;
    }
    if (state == kBefore) state = kInside;
    if (item.code == kApplicationCode) {
      broken_id = kSecondApplicationId;
      second_application = at;
      break;
    }
    if (state == kLayers && item.code != kControlCode) {
      // The layer is looked up only when the item is a named layer. Without a callback live stays
      // 0, and the layer is reported as missing.
      const int live = item.code == kLayerCode && !item.text.empty() && layer_state ? layer_state(item.text.c_str()) : 0;
      bool dropped = false;
      // One problem at most is reported for an item, the first that applies. Outside fix mode
      // dropped stays false and the item is kept.
      if (item.code != kLayerCode) dropped = w.problem(kItemDroppedId, kLayerItemCodeId, static_cast<int>(item.code));
      else if (item.text.empty()) dropped = w.problem(kItemDroppedId, kLayerUnnamedId);
      else if (live == 0) dropped = w.problem(kItemDroppedId, kLayerMissingId, item.text.c_str());
      else if (live < 0) dropped = w.problem(kItemDroppedId, kLayerErasedId, item.text.c_str());
      if (!dropped) result.items.push_back(item);
      // Leaves entry where it is, still at the list's closing, so any number of layers can pass.
      continue;
    }
    if (entry >= t.size()) {
      broken_id = kTooManyItemsId;
      break;
    }
    const TemplateEntry& e = t[entry];
    // A wrong code or a wrong opening or closing shifts everything after it, so the walk stops
    // here instead of setting a default.
    if (item.code != e.code || (e.check == Check::Control && item.integer != e.fallback.integer)) {
      broken_id = kUnexpectedCodeId;
      broken_code = item.code;
      break;
    }
    // The default goes in only in fix mode; otherwise problem returns false and the item is kept
    // as it is.
    if (!passes(e, item) && w.problem(kDefaultSetId, kBadValueId, static_cast<int>(item.code)))
      result.items.push_back(e.fallback);
    else
      result.items.push_back(item);
    if (state == kLayers) state = kInside;
    else if (item.code == kControlCode && item.integer == 0 && entry > 1) state = kLayers;
    if (++entry == t.size()) state = kDone;
  }
  // The walk ran to the end without a break, so the state tells what is lacking: no tag at all, or
  // a group that stopped short.
  if (!broken_id && state == kBefore) broken_id = kNoViewDataId;
  else if (!broken_id && state != kDone) broken_id = kEndsEarlyId;
  if (broken_id) {
    result.broken = true;
    // Only this message takes an argument, the code that was met.
    if (broken_id == kUnexpectedCodeId) w.line(broken_id, broken_code);
    else w.line(broken_id);
    ++result.found;
    if (fix) {
      // The damaged group gives way to a whole group of the given view; other items stay.
      // What follows a second application name belongs to no group of this one.
      result.items.assign(items.begin(), items.begin() + static_cast<long>(second_application));
      ViewDataGroup group;
      // Only the fields are handed over, so layers read from the damaged group are not carried
      // along. Starting again from the input also drops the defaults set during the walk, though
      // their counts stay.
      group.fields = rebuild_from;
      write_view_data_group(&result.items, group);
      ++result.fixed;
      result.changed = true;
      w.line(kRebuiltId);
    }
  }
  if (!fix) {
    // Without fix mode the caller gets its input back, whatever the walk collected.
    result.items = items;
    result.changed = false;
  }
  return result;
}

}  // namespace tracery

// ---- The current entity's view data ----

namespace tracery {

namespace {

int drawing_layer_state(const char* name) {
  const ObjectId* table = current_table_id(kTableKindLayer);
  if (!table || table->isNull()) return 0;
  CoreLayerRecord layer;
  // Zeroed first because the flags are read even when the search fails: a record left untouched
  // then reads as missing, not as erased.
  std::memset(static_cast<void*>(&layer), 0, sizeof layer);
  if (find_table_record(table, name, &layer) >= 0) return 1;
  // A failed search that still delivered a record with bit 0x80 set means an erased layer, -1;
  // audit_view_data has a message of its own for it.
  return (layer.flags & 0x80) ? -1 : 0;
}

std::vector<ViewDataItem> program_items_of(const RuntimeObject* list, DatabaseFacade* db) {
  std::vector<ViewDataItem> out;
  if (!list || !g_extended_data_operations.items_for) return out;
  TypedValue* chain = g_extended_data_operations.items_for(list, db, kProgramAppName);
  for (const TypedValue* node = chain; node; node = node->next) {
    ViewDataItem item;
    item.code = node->code;
    switch (node->code) {
      case 1000:
      case 1001:
      case 1003: item.text = node->value.text ? node->value.text : ""; break;
      case 1002:
        // Only the exact closing text gives 1; any other text, or none, counts as an opening.
        item.integer = node->value.text && std::strcmp(node->value.text, kExtendedDataControlTexts[1]) == 0 ? 1 : 0;
        break;
      case 1010: std::memcpy(item.values, node->value.point, sizeof item.values); break;
      case 1040: item.values[0] = node->value.real; break;
      case 1070: item.integer = node->value.int16; break;
      default: break;
    }
    // The chain's own application item leads it.
    if (node == chain && node->code == 1001) continue;
    out.push_back(item);
  }
  // The chain is the caller's to free; the items hold their own copies.
  app_list_free(chain);
  return out;
}

// The chain of the program's application: its 1001 item, then the items; null when memory runs out.
TypedValue* program_chain_of(const std::vector<ViewDataItem>& items) {
  TypedValue* head = app_list_node_new(1001);
  if (!head || duplicate_interface_string(kProgramAppName, &head->value.text) != StatusOk) {
    app_list_free(head);
    return nullptr;
  }
  TypedValue* last = head;
  for (const ViewDataItem& item : items) {
    TypedValue* node = app_list_node_new(item.code);
    if (!node) {
      app_list_free(head);
      return nullptr;
    }
    // The node is linked before its value is filled, so freeing from the head also releases it
    // when a copy below fails.
    last->next = node;
    last = node;
    Status s = StatusOk;
    switch (item.code) {
      case 1000:
      case 1001:
      case 1003: s = duplicate_interface_string(item.text.c_str(), &node->value.text); break;
      // The reverse of the reading in program_items_of: 0 becomes the first control text, any
      // other integer the second.
      case 1002: s = duplicate_interface_string(kExtendedDataControlTexts[item.integer ? 1 : 0], &node->value.text); break;
      case 1010: std::memcpy(node->value.point, item.values, sizeof item.values); break;
      case 1040: node->value.real = item.values[0]; break;
      case 1070: node->value.int16 = static_cast<int16_t>(item.integer); break;
      default: break;
    }
    if (s != StatusOk) {
      app_list_free(head);
      return nullptr;
    }
  }
  return head;
}

struct ReportTarget {
  AuditContext* context;
  ViewDataReportLine report;
};

}  // namespace

// True when a problem was found, repaired or not; false also when there is no current object.
// *changed is only ever set to true, so the caller must clear it first.
bool audit_current_view_data(AuditContext& c, bool overall, bool* changed, ViewDataReportLine report) {
  DbObjectFacade* object = g_current_entity.object;
  PersistentObject* impl = object ? object->persistentImpl() : nullptr;
  if (!impl) return false;
  DatabaseFacade* db = current_database();
  const RuntimeObject* list = impl->extendedData();
  // The overall sheet viewport is rebuilt from the sheet's defaults (its view fitted to the
  // sheet's limits; the sheet view itself is left as it is), any other from the current view.
  ViewFields rebuild = default_view_fields();
  if (overall) {
    ViewportRecord sheet = g_sheet_viewport;
    set_sheet_view_defaults(sheet);
    view_fields_of(sheet, &rebuild);
  } else if (g_current_viewport) {
    view_fields_of(*g_current_viewport, &rebuild);
  }
  // The audit context doubles as the callback's context, so report must expect an AuditContext
  // there.
  const ViewDataAudit a = audit_view_data(program_items_of(list, db), c.fix, rebuild, drawing_layer_state, report, &c);
  c.found += a.found;
  c.fixed += a.fixed;
  // Nothing is written back unless fix mode really altered the items.
  if (!c.fix || !a.changed) return a.found > 0;
  RuntimeObject* copy = nullptr;
  // The repaired items go into a copy, so the object's own list stays whole if a later step fails.
  // An object without extended data gets a new, empty holder.
  if (list && g_extended_data_filing.copy) copy = g_extended_data_filing.copy(list);
  else if (g_extended_data_operations.make) copy = g_extended_data_operations.make(db);
  TypedValue* chain = copy ? program_chain_of(a.items) : nullptr;
  // On failure the chain and the copy are both released and the audit is told to stop; *changed
  // stays as it was.
  if (!chain || !g_extended_data_operations.set_items ||
      g_extended_data_operations.set_items(copy, chain, db, nullptr) != StatusOk) {
    app_list_free(chain);
    if (copy) delete_runtime_object(copy);
    c.stop = true;  // memory ran out
    return true;
  }
  app_list_free(chain);
  // The old data is deleted before the pointer is replaced, and from then on g_current_entity owns
  // the copy, so it must not be deleted here.
  if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
  g_current_entity.extended_data = copy;
  // The two bits must change together: the entity now has extended data, and it differs from what
  // was stored.
  g_current_entity.extended_data_flags =
      static_cast<int16_t>((g_current_entity.extended_data_flags & ~kCoreNoExtendedData) | kCoreExtendedDataChanged);
  *changed = true;
  return true;
}

}  // namespace tracery
