/*
 * Keeps hatches in step with the objects that bound them. A hatch's extended data names its
 * boundary objects in groups, with a seed point and pattern settings, while each boundary object's
 * data names its hatches; both sides are held as handles and are rewritten together when links are
 * made, moved or dropped. Copies and transforms are collected in one pending state until a
 * completion event mends the links and rebuilds what needs it. A rebuild traces the boundary again
 * from the seed, replaces the old hatch by a new one and swaps the handles. Single changed objects
 * are queued until the program waits for input.
 */
#include "commands/create/hatch_association.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "api/facade.h"
#include "bridge/current_entity_queries.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/group_access.h"
#include "bridge/table_buffers.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "commands/create/boundary_hatch.h"
#include "commands/create/boundary_trace.h"
#include "commands/create/polyline_command.h"
#include "commands/create/hatch_command.h"
#include "commands/create/hatch_generation.h"
#include "commands/create/hatch_patterns.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/text_screen.h"
#include "core/transform_context.h"
#include "display/entity_screen.h"
#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "foundation/edge_loops.h"
#include "foundation/frames.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "model/database/new_database_contents.h"
#include "model/objects/id_resolution.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/memory_services.h"
#include "platform/state_reset.h"
#include "selection/object_selection.h"
#include "store/typed_values.h"

namespace tracery {

// While this is non-zero, read_hatch_link reports no link, and copy, transform, erase and stretch
// events are ignored. The records in the objects' data stay as they are.
int32_t g_hatch_links_suspended = 0;
// Counts hatches rebuilt, restored or cut loose since the last report; report_hatch_updates prints
// it and sets it back to 0.
int g_hatch_update_count = 0;

namespace {

// Group 484.
constexpr int kMsgNonAssociative = 5, kMsgUpdateHeading = 6, kMsgUpdateCount = 7, kMsgHatchWord = 8;
constexpr int kMsgHatchesWord = 9, kMsgUpdating = 10, kMsgRestored = 11, kMsgLockedSkipped = 13;

constexpr uint8_t kLayerFrozen = 1;
constexpr uint8_t kLayerLocked = 4;
// The re-trace's tolerances in units of the hatch tolerance (a thousandth of a pixel).
constexpr double kLengthToleranceFactor = 10.0;
// Together with the factor above this makes the margin 50 length tolerances.
constexpr double kMarginFactor = 500.0;
// A moved seed lies this many length tolerances beside the reference point, across the piece.
constexpr double kSeedStepFactor = 50.0;
constexpr double kSeedTurn = 1.5707963267948966;  // across the piece, to its left first

const char* msg(int id) { return lookup_message(kHatchAssociationGroup, id); }

// ---- Items of entities ----------------------------------------------------------------------

PersistentObject* resolved(ObjectId id) {
  // Gives null for a null id or one that does not resolve. The object is not opened, so callers
  // have nothing to close. hatch_erase_event depends on this also reaching an object that has just
  // been erased.
  if (id.isNull()) return nullptr;
  DbObjectFacade* object = nullptr;
  if (resolve_id(id.entry(), &object) != StatusOk || !object) return nullptr;
  return persistent_impl_of(object);
}

// The text is copied with its terminator, so the node does not depend on the caller's buffer.
// write_program_items needs that, as it forms each handle in the same small array.
TypedValue* text_node(int16_t code, const char* text) {
  TypedValue* node = app_list_node_new(code);
  if (!node) return nullptr;
  const size_t n = std::strlen(text);
  node->value.text = static_cast<char*>(string_heap_alloc(n + 1));
  std::memcpy(node->value.text, text, n + 1);
  return node;
}

// A null id counts as erased, so callers can use this one test before touching an object.
bool is_erased(ObjectId id) { return id.isNull() || id_entry_is_erased(id.entry()); }

bool contains(const std::vector<ObjectId>& list, ObjectId id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}
void add_once(std::vector<ObjectId>* list, ObjectId id) {
  if (!id.isNull() && !contains(*list, id)) list->push_back(id);
}

}  // namespace

// Returns 0 only when the object cannot be resolved. An object without data gives 1 and an empty
// list, which lets callers add a first record to it and write it back.
int read_program_items(ObjectId id, std::vector<ExtDataItem>* items) {
  items->clear();
  PersistentObject* impl = resolved(id);
  if (!impl) return 0;
  if (!impl->extendedData()) return 1;
  TypedValue* chain = impl->extendedDataFor(kProgramAppName);
  for (const TypedValue* v = chain; v; v = v->next) {
    if (v->code == 1001) {
      // The first 1001 item is the name of the application asked for and is not passed on;
      // write_program_items puts it back.
      if (v == chain) continue;
      break;  // the next application's group
    }
    ExtDataItem item;
    item.code = v->code;
    switch (v->code) {
      case 1000:
      case 1003:
        item.text = v->value.text ? v->value.text : "";
        break;
      case 1002:
        // A brace is kept as a number: 1 for the closing one, 0 for the opening one. The writer
        // turns it back into text.
        item.integer = v->value.text && std::strcmp(v->value.text, "}") == 0 ? 1 : 0;
        break;
      case 1004:
        if (v->value.chunk.data)
          item.bytes.assign(static_cast<const uint8_t*>(v->value.chunk.data),
                            static_cast<const uint8_t*>(v->value.chunk.data) + v->value.chunk.length);
        break;
      case 1005: {
        // A handle arrives as hexadecimal text and is kept as eight bytes, highest first: "1A3"
        // becomes six zero bytes, then 01 and A3.
        const uint64_t h = v->value.text ? std::strtoull(v->value.text, nullptr, 16) : 0;
        item.bytes.resize(8);
        for (int i = 0; i < 8; ++i) item.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(h >> (8 * (7 - i)));
        break;
      }
      case 1070:
        item.integer = v->value.int16;
        break;
      case 1071:
        item.integer = v->value.int32;
        break;
      default:
        if ((v->code >= 1010 && v->code <= 1013) || (v->code >= 1040 && v->code <= 1042)) {
          if (v->code >= 1040) item.values[0] = v->value.real;
          else std::copy(v->value.point, v->value.point + 3, item.values);
        } else {
          continue;  // an item this record never holds
        }
    }
    items->push_back(std::move(item));
  }
  // The chain belongs to this function and is freed here; the items hold their own copies of texts
  // and bytes.
  app_list_free(chain);
  return 1;
}

// Builds a chain from the items, starting with the application name, and stores it on the object.
// Returns 0 on success, -1 when the first node cannot be made, and otherwise the status of the
// failed open or write.
int write_program_items(ObjectId id, const std::vector<ExtDataItem>& items) {
  TypedValue* first = text_node(1001, kProgramAppName);
  if (!first) return -1;
  TypedValue* last = first;
  auto add = [&](TypedValue* node) {
    if (!node) return;
    last->next = node;
    last = node;
  };
  char hex[24];
  for (const ExtDataItem& item : items) {
    TypedValue* node = nullptr;
    switch (item.code) {
      case 1000:
      case 1003:
        node = text_node(item.code, item.text.c_str());
        break;
      case 1002:
        node = text_node(1002, item.integer ? "}" : "{");
        break;
      case 1004:
        node = app_list_node_new(1004);
        if (node) {
          // At most 127 bytes of a chunk are written and the rest is cut off. An empty chunk still
          // gets one byte of storage.
          const size_t n = std::min<size_t>(item.bytes.size(), 127);
          node->value.chunk.length = static_cast<uint16_t>(n);
          node->value.chunk.data = string_heap_alloc(n ? n : 1);
          if (n) std::memcpy(node->value.chunk.data, item.bytes.data(), n);
        }
        break;
      case 1005: {
        uint64_t h = 0;
        // The bytes are joined highest first and the digits are then written from the right end of
        // the buffer. For 0x1A3 that is 3, A and 1, which leaves "1A3" starting at p.
        for (uint8_t b : item.bytes) h = (h << 8) | b;
        // Upper-case hex digits without leading zeros ("0" for none), as the handle's text is.
        static const char kDigits[] = "0123456789ABCDEF";
        char* end = hex + sizeof hex - 1;
        char* p = end;
        *p = '\0';
        do {
          *--p = kDigits[h & 0xF];
          h >>= 4;
        } while (h != 0);
        node = text_node(1005, p);
        break;
      }
      case 1070:
        node = app_list_node_new(1070);
        if (node) node->value.int16 = static_cast<int16_t>(item.integer);
        break;
      case 1071:
        node = app_list_node_new(1071);
        if (node) node->value.int32 = item.integer;
        break;
      default:
        node = app_list_node_new(item.code);
        if (node) {
          // Codes from 1040 up carry one real number, the lower ones left for this case carry a
          // point of three.
          if (item.code >= 1040) node->value.real = item.values[0];
          else std::copy(item.values, item.values + 3, node->value.point);
        }
        break;
    }
    add(node);
  }
  Status status = StatusOk;
  if (!id.isNull() && g_current_entity_id == id && g_current_entity.object) {
    // The cursor holds the entity (a command may keep it across its prompts): the write goes
    // through that hold, which a second open would be refused by, and leaves it as it was.
    DbObjectFacade* held = g_current_entity.object;
    // The state of the hold is remembered so that one that was already writable is not taken down
    // afterwards.
    const bool writable = held->isWriteEnabled() != 0;
    if (!writable) status = held->upgradeOpen();
    if (status == StatusOk) status = held->setExtendedData(first);
    if (!writable) held->downgradeOpen();
  } else {
    DbObjectFacade* object = nullptr;
    status = open_object(&object, id, 1, 0);
    if (status == StatusOk) {
      status = object->setExtendedData(first);
      object->close();
    }
  }
  // The chain is released after either way of writing and whatever the status, so no caller has to
  // free it.
  app_list_free(first);
  return status == StatusOk ? 0 : static_cast<int>(status);
}

// Packs the eight handle bytes, highest first, into one number. object_of_link_handle unpacks them
// in the same order, so both have to change together.
LinkHandle link_handle_of(ObjectId id) {
  uint8_t bytes[8];
  handle_of_id(id, bytes);
  LinkHandle h = 0;
  for (uint8_t b : bytes) h = (h << 8) | b;
  return h;
}

ObjectId object_of_link_handle(LinkHandle handle) {
  // Handle 0 stands for no object and is not looked up.
  if (handle == 0) return kNullId;
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(handle >> (8 * (7 - i)));
  ObjectId id;
  if (!id_from_handle(bytes, &id)) return kNullId;
  return id;
}

// Answers 0 for an object without a link, for one that cannot be read, and for every object while
// links are suspended.
int read_hatch_link(ObjectId id) {
  if (g_hatch_links_suspended) return 0;
  std::vector<ExtDataItem> items;
  if (!read_program_items(id, &items)) return 0;
  return classify_hatch_link(items);
}

// Returns 1 only when the record was read and each member it names is still live. With a member
// gone the result is 0 but the groups are filled all the same, so callers test the groups for
// being empty to learn whether there is an association at all.
int read_association(ObjectId hatch, HatchAssociation* out, std::vector<ObjectId>* members) {
  std::vector<ExtDataItem> items;
  if (members) members->clear();
  if (!read_program_items(hatch, &items) || !read_association_record(items, out)) return 0;
  int all = 1;
  // Members are listed once each: a boundary of many objects is looked up by a set, not by
  // walking the list for each.
  std::unordered_set<const void*> listed;
  for (const HatchLinkGroup& g : out->groups) {
    for (LinkHandle h : g.members) {
      const ObjectId id = object_of_link_handle(h);
      if (id.isNull() || is_erased(id)) {
        // A lost member does not end the walk: the live ones are still needed, for instance to
        // make them forget the hatch.
        all = 0;
        continue;
      }
      if (members && listed.insert(id.entry()).second) members->push_back(id);
    }
  }
  return all;
}

// Unlike read_hatch_link this does not look at the suspension. Handles of erased or unknown
// hatches are left out.
std::vector<ObjectId> linked_hatches_of(ObjectId object) {
  std::vector<ObjectId> out;
  std::vector<ExtDataItem> items;
  if (!read_program_items(object, &items)) return out;
  for (LinkHandle h : link_record_handles(items)) {
    const ObjectId id = object_of_link_handle(h);
    if (!id.isNull() && !is_erased(id)) add_once(&out, id);
  }
  return out;
}

// Writes both sides of the link. The hatch must already carry an association record, whose groups
// and seed are replaced here; without one, or with no usable member, the result is -1 and nothing
// is written.
int link_new_hatch(ObjectId hatch, const std::vector<HatchLinkGroupIds>& groups, const Point3& seed_world) {
  std::vector<ExtDataItem> items;
  HatchAssociation record;

  if (!read_program_items(hatch, &items) || !read_association_record(items, &record)) return -1;
  record.groups.clear();
  for (const HatchLinkGroupIds& g : groups) {
    HatchLinkGroup group;
    group.kind = g.kind;
    for (const ObjectId& id : g.members) {
      const LinkHandle h = link_handle_of(id);
      // An object without a handle cannot be named in a record, and one given twice within a group
      // is stored once.
      if (h && std::find(group.members.begin(), group.members.end(), h) == group.members.end())
        group.members.push_back(h);
    }
    if (!group.members.empty()) record.groups.push_back(std::move(group));
  }
  if (record.groups.empty()) return -1;
  record.seed[0] = seed_world.x;
  record.seed[1] = seed_world.y;
  record.seed[2] = seed_world.z;
  write_association_record(&items, record);
  // The hatch is written first, so when that fails no object is left naming a hatch that does not
  // name it.
  if (write_program_items(hatch, items) != 0) return -1;
  const LinkHandle self = link_handle_of(hatch);
  std::vector<ObjectId> done;
  for (const HatchLinkGroupIds& g : groups) {
    for (const ObjectId& id : g.members) {
      // An object may stand in several groups, but it needs only one link back to the hatch.
      if (contains(done, id)) continue;
      done.push_back(id);
      std::vector<ExtDataItem> own;
      if (!read_program_items(id, &own)) continue;
      // There is no earlier handle to replace, hence the 0; a rebuild passes the old hatch's
      // handle here instead.
      write_hatch_link(&own, 0, self);
      write_program_items(id, own);
    }
  }
  return 0;
}

namespace {

// The handle leaves the object's link record: 1 when it was there.
int drop_link(ObjectId object, LinkHandle hatch) {
  std::vector<ExtDataItem> items;
  if (!read_program_items(object, &items)) return 0;
  const std::vector<LinkHandle> before = link_record_handles(items);
  // Leaving before the write keeps an object that does not name this hatch from being modified.
  if (hatch != 0 && std::find(before.begin(), before.end(), hatch) == before.end()) return 0;
  if (before.empty()) return 0;
  remove_hatch_link(&items, hatch);
  write_program_items(object, items);
  return 1;
}

// The hatch's groups go: 1 when it had some.
int drop_groups(ObjectId hatch) {
  // Works on the hatch's side only. The boundary objects keep their links until drop_link is
  // called for them, which unlink_hatch does first.
  std::vector<ExtDataItem> items;
  HatchAssociation record;
  if (!read_program_items(hatch, &items) || !read_association_record(items, &record) || record.groups.empty())
    return 0;
  remove_association(&items);
  write_program_items(hatch, items);
  return 1;
}

}  // namespace

// Makes a hatch within the given objects and links it to them. Erased and repeated ids are dropped
// first; null comes back when no live object is left, no hatch is made or the linking fails.
ObjectId hatch_and_link_objects(const std::vector<ObjectId>& objects) {
  std::vector<ObjectId> live;
  for (const ObjectId& id : objects)
    if (!is_erased(id)) add_once(&live, id);
  if (live.empty()) return kNullId;
  reset_previous_selection();
  // The previous selection is how the boundary reaches hatch_command, so it is emptied before and
  // after to keep other objects out.
  for (const ObjectId& id : live) temp_list_find_or_add(&g_previous_selection, id, nullptr, 0);
  const int made = hatch_command(kHatchQuiet | kHatchBoundarySupplied | kHatchRecordSeed);
  reset_previous_selection();
  const ObjectId hatch = made == 1 ? last_generated_hatch() : kNullId;
  if (hatch.isNull()) return kNullId;
  Point3 seed_world{};
  // The record keeps its seed in world coordinates, so that it can be brought into whatever frame
  // is current at a later rebuild.
  normal_to_world_point(g_hatch_seed_point, seed_world);
  HatchLinkGroupIds group;
  // Kind 2 marks objects taken as they are: a rebuild selects them again instead of tracing a loop
  // through them.
  group.kind = 2;
  group.members = live;
  if (link_new_hatch(hatch, {group}, seed_world) != 0) return kNullId;
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return hatch;
}

// The pattern is asked first and the boundary afterwards: kind 8 has polylines drawn, kind 16 has
// objects selected. Any other kind gives null without a prompt.
ObjectId hatch_and_link(int kind) {
  if (kind != 8 && kind != 16) return kNullId;
  const int asked = ask_hatch_pattern(kHatchInteractive | kHatchBoundarySupplied);
  if (asked != 1) {
    // The pattern table has to be freed on this early way out as well as at the end.
    free_hatch_pattern_table();
    return kNullId;
  }
  const HatchSettings chosen = current_hatch_settings();
  std::vector<ObjectId> objects;
  if (kind == 8) {
    // Polylines are drawn one after the other until one is not begun.
    for (;;) {
      const ObjectId drawn = polyline_command(0);
      if (drawn.isNull() || is_erased(drawn)) break;
      objects.push_back(drawn);
    }
  } else if (select_objects_default(0, nullptr) > 0) {
    int index = -1;
    TempListEntry e;
    while (temp_list_step_next(&g_previous_selection, &index, &e) == 0) objects.push_back(e.id);
  }
  // The drawing and the selection may have asked for other settings meanwhile.
  put_hatch_settings(chosen);
  const ObjectId hatch = hatch_and_link_objects(objects);
  free_hatch_pattern_table();
  return hatch;
}

// Adds a point entity at the hatch's seed and links it to the hatch. The link is written on the
// point alone; the hatch's groups are not extended by it.
ObjectId mark_seed_point(ObjectId hatch) {
  HatchAssociation record;
  read_association(hatch, &record, nullptr);
  if (record.groups.empty()) return kNullId;
  Point3 seed{};
  world_to_normal_point(Point3{record.seed[0], record.seed[1], record.seed[2]}, seed);
  begin_entity(kCorePoint);
  g_entity_point1 = seed;
  // The point is turned to the viewport's snap angle, or left at 0 without a viewport.
  g_current_entity.point_angle = g_current_viewport ? g_current_viewport->snap_angle : 0.0;
  if (commit_new_entity() != 0) return kNullId;
  const ObjectId point = g_current_entity_id;
  close_current_entity();
  std::vector<ExtDataItem> items;
  if (point.isNull() || !read_program_items(point, &items)) return kNullId;
  write_hatch_link(&items, 0, link_handle_of(hatch));
  if (write_program_items(point, items) != 0) return kNullId;
  return point;
}

// Takes the link off both sides and returns 1 when either held one. An erased hatch is not written
// to; only the objects forget it then.
int unlink_hatch(ObjectId hatch, const std::vector<ObjectId>& objects) {
  const LinkHandle self = link_handle_of(hatch);
  int changed = 0;
  for (const ObjectId& id : objects)
    if (self && drop_link(id, self)) changed = 1;
  if (!is_erased(hatch) && drop_groups(hatch)) changed = 1;
  return changed;
}

int make_hatch_non_associative(ObjectId hatch) {
  HatchAssociation record;
  std::vector<ObjectId> members;
  read_association(hatch, &record, &members);
  if (record.groups.empty()) return 0;
  // Members that no longer resolve as live are left alone; the others forget the hatch.
  unlink_hatch(hatch, members);
  return 1;
}

// Observers count as a link even while the hatch links are suspended. Only after that is the
// extended data consulted, which spares objects without data the full read.
int hatch_is_linked(ObjectId id) {
  PersistentObject* impl = resolved(id);
  if (!impl) return 0;
  if (impl->flags() & kObjHasObservers) return 1;
  if (!impl->extendedData() || g_hatch_links_suspended) return 0;
  return read_hatch_link(id) != 0 ? 1 : 0;
}

namespace {

// The layer record of an entity's layer: 1 read (g_layer_record), 0 no such layer.
int layer_of(ObjectId id, int16_t* index) {
  // On success the entity stays current and its layer record stays loaded. The caller reads both
  // and must then close the current entity.
  seek_current_entity(id);
  if (g_current_entity_id != id) return 0;
  *index = g_current_entity.layer;
  return get_layer_record(*index) ? 1 : 0;
}

// 1 when every object lies on a layer that exists and has none of the flags. Each layer is
// read once (the objects of a boundary mostly share a few).
int all_on_layers_without(const std::vector<ObjectId>& objects, uint8_t flags) {
  // A layer's verdict is kept under its index, so 500 objects on two layers cause two reads. A
  // layer that cannot be read fails, and an empty list passes.
  std::vector<std::pair<int16_t, bool>> seen;  // layer index, whether it passes
  int all = 1;
  for (const ObjectId& id : objects) {
    // Only the layer is read: the entity is made current without placing the walk at it.
    make_entity_current(id);
    if (g_current_entity_id != id) {
      all = 0;
      break;
    }
    const int16_t index = g_current_entity.layer;
    auto known = std::find_if(seen.begin(), seen.end(), [index](const auto& s) { return s.first == index; });
    if (known == seen.end()) {
      seen.emplace_back(index, get_layer_record(index) && !(g_layer_record.flags & flags));
      known = seen.end() - 1;
    }
    if (!known->second) {
      all = 0;
      break;
    }
  }
  // Reached from each way out of the loop, so no entity stays held. The global layer record may by
  // now be that of another layer.
  close_current_entity();
  return all;
}

}  // namespace

void collect_hatch_boundary_objects(std::vector<ObjectId>* list) {
  // The list grows while it is walked, so the walk runs over a copy.
  const std::vector<ObjectId> given = *list;
  for (const ObjectId& id : given) {
    if (read_hatch_link(id) != kHatchAssociative) continue;
    HatchAssociation record;
    std::vector<ObjectId> members;
    read_association(id, &record, &members);
    // One member on a frozen or locked layer keeps the whole boundary out, so a hatch never gets
    // just part of its boundary added here.
    if (!all_on_layers_without(members, kLayerFrozen | kLayerLocked)) continue;
    for (const ObjectId& m : members) add_once(list, m);
  }
}

int check_boundary_layers(ObjectId hatch) {
  HatchAssociation record;
  std::vector<ObjectId> members;
  read_association(hatch, &record, &members);
  // A hatch without live members passes, as there is no layer to object to.
  return all_on_layers_without(members, kLayerFrozen | kLayerLocked);
}

// ---- Re-trace and rebuild ----------------------------------------------------------------------

namespace {

// A hatch passed over because its own layer was locked, kept with that layer's index so that
// unlocking the layer can find it.
struct DeferredHatch {
  ObjectId hatch;
  int16_t layer;
};
std::vector<DeferredHatch> g_hatches_on_locked_layers;
// Set when a rebuild passes over something locked, so that rebuild_hatches_of can say so once for
// the whole list.
bool g_locked_skipped = false;

// With a hatch tolerance of a thousandth of a pixel this is a hundredth of a pixel.
double length_tolerance() { return hatch_tolerance() * kLengthToleranceFactor; }

// The middle of the piece and the angle of its chord.
void piece_reference(const BoundarySegment* b, Point3* middle, double* chord_angle) {
  *chord_angle = std::atan2(b->end.y - b->start.y, b->end.x - b->start.x);
  if (b->kind == kSegmentLine) {
    *middle = Point3{(b->start.x + b->end.x) / 2.0, (b->start.y + b->end.y) / 2.0, 0.0};
    return;
  }
  // The middle of an arc lies half the sweep on from its start: a start at 0 and a sweep of 90
  // degrees give 45 degrees. A negative sweep goes the other way round.
  const double a = std::atan2(b->start.y - b->centre.y, b->start.x - b->centre.x) + b->sweep / 2.0;
  *middle = Point3{b->centre.x + b->radius * std::cos(a), b->centre.y + b->radius * std::sin(a), 0.0};
  // A whole circle has no chord: its tangent at the middle stands for it.
  if (std::hypot(b->end.x - b->start.x, b->end.y - b->start.y) <= 0.0) *chord_angle = a + kSeedTurn;
}

// Overwrites the global hatch settings with those of a record, so the caller has to save them
// before and put them back afterwards.
void use_settings(const HatchAssociation& a) {
  std::snprintf(g_hatch_pattern_name, kHatchNameFieldSize, "%s", a.pattern.c_str());
  const bool user = is_user_pattern_name(a.pattern) != 0;
  // For a user pattern the record's scale field holds the line spacing, and only such a pattern
  // can be doubled.
  if (user) g_hatch_spacing = a.scale;
  else g_hatch_scale = a.scale;
  g_hatch_angle = a.angle;
  g_hatch_double = static_cast<int16_t>(user ? a.doubled : 0);
  set_hatch_style(hatch_style_of_name(a.pattern.c_str()));
}

void count_unlinked(bool tell) {
  ++g_hatch_update_count;
  if (tell && messages_shown()) print_text(msg(kMsgNonAssociative));
}

}  // namespace

// Finds one closed loop through the objects, starting at the seed. On success the loop is added to
// made and belongs to the caller; otherwise it is freed here. The seed may have been moved, and
// the caller keeps the moved one for the new record.
int retrace_link_group(const std::vector<ObjectId>& objects, Point3* seed, bool last, double tolerance,
                       std::vector<EdgeLoop*>* made, int* attempts) {
  if (attempts) *attempts = 0;
  SegmentSet set;
  convert_objects_to_segments(objects, &set, tolerance / kLengthToleranceFactor * kMarginFactor, nullptr);
  if (set.segments.empty()) return kTraceNoBoundary;
  EdgeLoop* loop = nullptr;
  int rc = kTraceNoBoundary;
  Point3 reference{};
  double direction = 0.0;
  double step = tolerance * kSeedStepFactor;
  bool have_reference = false;
  for (int attempt = 0; attempt < kMaxSeedAttempts; ++attempt) {
    // Each attempt starts with an empty loop, and the one from the attempt before is released
    // here.
    free_edge_loop(&loop);
    loop = new_edge_loop();
    rc = trace_boundary(*seed, Vector3{0, 0, 0}, set, loop, kTraceSkipEnclosure, tolerance);
    if (attempts) *attempts = attempt + 1;
    // With these results another attempt is not worth making, so the search ends.
    if (rc == kTraceNotClosed || rc == kTraceNoBoundary) break;
    if (rc != kTraceClosed) continue;
    // Only the last group has to enclose the seed. For the others any closed loop will do, and
    // their trace leaves the seed where it is.
    if (!last || point_in_boundary(*seed, loop, set)) break;
    // After the last attempt the seed is not moved again, so it does not end up at a place that
    // was never tried.
    if (attempt + 1 == kMaxSeedAttempts) break;
    // The seed lies outside the loop it found: it moves beside the loop's first piece, to one
    // side and then the other.
    if (!have_reference && loop->first) {
      // For a piece from (0,0) to (10,0) the first new seed is (5, step), on its left. If that
      // fails too, the sign of step changes and the next is (5, -step). The reference stays that
      // of the first loop found.
      piece_reference(loop->first, &reference, &direction);
      direction += kSeedTurn;
      have_reference = true;
    } else {
      step = -step;
    }
    *seed = Point3{reference.x + step * std::cos(direction), reference.y + step * std::sin(direction), seed->z};
  }
  // A closed loop of fewer than two segments is not accepted and is reported as no boundary.
  if (rc == kTraceClosed && loop_segment_count(loop) >= 2) {
    made->push_back(loop);
    return rc;
  }
  if (rc == kTraceClosed) rc = kTraceNoBoundary;
  free_edge_loop(&loop);
  return rc;
}

// Replaces a hatch by a new one in its boundary's present shape. Layers, members, pattern and
// traces are all checked while the old hatch is still in place, so failures up to there leave it
// drawn. Erasing comes after that, and if no new hatch results the old one is restored. made
// receives the new id only when the result is kRebuildDone.
int rebuild_associative_hatch(ObjectId hatch, const HatchRebuildRequest& request, ObjectId* made) {
  if (made) *made = kNullId;
  HatchAssociation record;
  std::vector<ObjectId> members;
  if (is_erased(hatch)) return kRebuildUnlinked;
  // A missing member is only noted here, because the layer tests below come first and may leave
  // the hatch untouched.
  const int resolved_all = read_association(hatch, &record, &members);
  if (record.groups.empty()) return kRebuildUnlinked;
  // A hatch or boundary on a locked layer is left as it is (or waits for the layer).
  int16_t hatch_layer = 0;
  if (!layer_of(hatch, &hatch_layer)) {
    close_current_entity();
    return kRebuildSkipped;
  }
  const int16_t hatch_colour = g_current_entity.colour;
  // Colour and frozen flag are taken now, since the check of the members' layers replaces both the
  // current entity and the global layer record.
  const bool hatch_frozen = (g_layer_record.flags & kLayerFrozen) != 0;
  if (g_layer_record.flags & kLayerLocked) {
    close_current_entity();
    // With handling 4 the hatch is queued, once, until hatch_layer_unlocked is called for its
    // layer; with other settings it is only reported as skipped.
    if (g_locked_layer_hatch_handling == 4) {
      bool listed = false;
      for (const DeferredHatch& d : g_hatches_on_locked_layers) listed = listed || d.hatch == hatch;
      if (!listed) g_hatches_on_locked_layers.push_back(DeferredHatch{hatch, hatch_layer});
    } else {
      g_locked_skipped = true;
    }
    return kRebuildSkipped;
  }
  close_current_entity();
  if (!all_on_layers_without(members, kLayerLocked)) {
    g_locked_skipped = true;
    return kRebuildSkipped;
  }
  // A request may bring its own pattern settings; without them the hatch's own record supplies
  // them.
  const HatchAssociation& pattern = request.pattern ? *request.pattern : record;
  // A boundary that is no longer complete, a frozen hatch layer or a pattern name that cannot be
  // classified ends the association. The hatch stays as a plain one.
  if (!resolved_all || hatch_frozen || classify_pattern_name(pattern.pattern.c_str()) < 0) {
    if (unlink_hatch(hatch, members)) count_unlinked(true);
    return kRebuildUnlinked;
  }

  // The groups traced again from the seed, in their order; the last holds the seed.
  Point3 seed{};
  world_to_normal_point(Point3{record.seed[0], record.seed[1], record.seed[2]}, seed);
  const double tol = length_tolerance();
  std::vector<EdgeLoop*> traced;
  std::vector<ObjectId> selected;
  // Both the abandoned way out and the normal one must free the traced loops.
  auto free_traced = [&traced] {
    for (EdgeLoop*& loop : traced) free_edge_loop(&loop);
    traced.clear();
  };
  std::vector<HatchLinkGroupIds> groups;
  bool abandoned = false;
  for (size_t g = 0; g < record.groups.size() && !abandoned; ++g) {
    HatchLinkGroupIds ids;
    ids.kind = record.groups[g].kind;
    for (LinkHandle h : record.groups[g].members) ids.members.push_back(object_of_link_handle(h));
    if (ids.kind == 2) {
      for (const ObjectId& id : ids.members) add_once(&selected, id);
    } else {
      // The seed goes in by address because the trace of the last group may move it; the moved
      // seed is stored with the new hatch.
      const int rc = retrace_link_group(ids.members, &seed, g + 1 == record.groups.size(), tol, &traced, nullptr);
      if (rc != kTraceClosed) abandoned = true;
    }
    groups.push_back(std::move(ids));
  }
  if (abandoned) {
    free_traced();
    // Nothing has been erased yet, so the hatch keeps its old shape and just stops following the
    // boundary.
    if (unlink_hatch(hatch, members)) count_unlinked(true);
    return kRebuildUnlinked;
  }

  // The old hatch goes; a new one is made within the traced loops and the selected objects.
  const std::vector<ObjectId> in_groups = [&] {
    std::vector<ObjectId> out;
    // The named groups are read before the erase, while the hatch is still a live member of them.
    groups_of_entity(hatch, &out, true);
    return out;
  }();
  seek_current_entity(hatch);
  erase_current_entity_dropping_display_1();
  close_current_entity();
  reset_previous_selection();
  for (const ObjectId& id : selected) temp_list_find_or_add(&g_previous_selection, id, nullptr, 0);
  for (const EdgeLoop* loop : traced) {
    // A loop all the way round one curve is bounded by the curve itself, as when it was made.
    const ObjectId curve = whole_curve_of_loop(loop);
    if (curve.isNull()) add_hatch_boundary_loop(loop);
    else temp_list_find_or_add(&g_previous_selection, curve, nullptr, 0);
  }
  free_traced();
  // hatch_command works from the global settings, so the user's own are set aside here and put
  // back whether or not a hatch results.
  const HatchSettings saved = current_hatch_settings();
  use_settings(pattern);
  const int result = hatch_command(kHatchQuiet | kHatchBoundarySupplied | kHatchNoUndoRecord |
                                   (request.associative ? 0 : kHatchNotAssociative));
  clear_hatch_boundary_loops();
  const ObjectId fresh = result == 1 ? last_generated_hatch() : kNullId;
  put_hatch_settings(saved);
  reset_previous_selection();

  // The members still name the erased hatch by this handle, and it is the key for finding the
  // entry to replace or drop.
  const LinkHandle old_handle = link_handle_of(hatch);
  if (fresh.isNull()) {
    // Nothing was made: the old hatch comes back, no longer following its boundary.
    seek_current_entity(hatch);
    // A negative type marks the entity as erased; only then is there something to restore.
    if (g_current_entity.type < 0) restore_current_entity();
    draw_current_object_into_views();
    close_current_entity();
    unlink_hatch(hatch, members);
    if (messages_shown()) {
      print_text(msg(kMsgRestored));
      print_text(msg(kMsgNonAssociative));
    }
    ++g_hatch_update_count;
    return kRebuildRestored;
  }
  // The new hatch takes the old one's layer, colour and named groups.
  seek_current_entity(fresh);
  if (g_current_entity.layer != hatch_layer) set_current_entity_layer_index(hatch_layer);
  if (g_current_entity.colour != hatch_colour) set_current_entity_colour(hatch_colour);
  close_current_entity();
  for (const ObjectId& group : in_groups) add_group_members(group, {fresh}, nullptr);
  const LinkHandle new_handle = link_handle_of(fresh);
  if (request.associative) {
    std::vector<ExtDataItem> items;
    HatchAssociation now;
    if (read_program_items(fresh, &items) && read_association_record(items, &now)) {
      // The boundary objects are the same as before, so the old groups are taken over unchanged.
      // Pattern settings stay those the new hatch was made with.
      now.groups = record.groups;
      Point3 seed_world{};
      normal_to_world_point(seed, seed_world);
      now.seed[0] = seed_world.x;
      now.seed[1] = seed_world.y;
      now.seed[2] = seed_world.z;
      write_association_record(&items, now);
      write_program_items(fresh, items);
    }
    for (const ObjectId& id : members) {
      std::vector<ExtDataItem> own;
      if (!read_program_items(id, &own)) continue;
      // The new handle takes the place of the old one in each member, and links to other hatches
      // on the same object are not named here.
      write_hatch_link(&own, old_handle, new_handle);
      write_program_items(id, own);
    }
  } else {
    for (const ObjectId& id : members) drop_link(id, old_handle);
    if (messages_shown()) print_text(msg(kMsgNonAssociative));
  }
  ++g_hatch_update_count;
  // Drawn only now, after layer and colour have been set, so that it appears with its final
  // properties.
  seek_current_entity(fresh);
  draw_current_object_into_views();
  close_current_entity();
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  if (made) *made = fresh;
  return kRebuildDone;
}

namespace {

// True while a list is being worked through. Rebuilding edits entities itself, and a nested call
// from such an edit has to return at once.
bool g_rebuilding = false;

// The hatches to rebuild for a list: the associative hatches in it and those its boundary
// objects name, each once, in list order.
std::vector<ObjectId> hatches_for(const std::vector<ObjectId>& list) {
  // Two sides of the same rectangle lead to one entry when both name the same hatch, so it is
  // rebuilt once.
  std::vector<ObjectId> out;
  for (const ObjectId& id : list) {
    const int kind = read_hatch_link(id);
    if (kind == kHatchAssociative) add_once(&out, id);
    else if (kind == kHatchBoundaryLinked)
      for (const ObjectId& h : linked_hatches_of(id))
        if (read_hatch_link(h) == kHatchAssociative) add_once(&out, h);
  }
  return out;
}

}  // namespace

int rebuild_hatches_of(const std::vector<ObjectId>& list) {
  if (g_rebuilding) return 0;
  // The hatches are gathered before the first rebuild, as rebuilding replaces the handles the
  // objects name.
  const std::vector<ObjectId> hatches = hatches_for(list);
  if (hatches.empty()) return 0;
  g_rebuilding = true;
  g_locked_skipped = false;
  if (messages_shown()) print_text(msg(kMsgUpdating));
  int rebuilt = 0;
  HatchRebuildRequest request;
  for (const ObjectId& hatch : hatches)
    if (rebuild_associative_hatch(hatch, request, nullptr) == kRebuildDone) ++rebuilt;
  report_hatch_updates(0);
  if (g_locked_skipped && messages_shown()) print_text(msg(kMsgLockedSkipped));
  g_locked_skipped = false;
  g_rebuilding = false;
  return rebuilt;
}

// Prints the count in the singular or plural form. It is set to 0 even when nothing is printed, so
// updates made while messages are off do not show up in a later report.
void report_hatch_updates(int with_heading) {
  if (g_hatch_update_count > 0 && messages_shown()) {
    if (with_heading) print_text(msg(kMsgUpdateHeading));
    char line[160];
    std::snprintf(line, sizeof line, msg(kMsgUpdateCount), g_hatch_update_count,
                  msg(g_hatch_update_count == 1 ? kMsgHatchWord : kMsgHatchesWord));
    print_text(line);
  }
  g_hatch_update_count = 0;
}

// ---- Events ------------------------------------------------------------------------------------

namespace {

// A hatch and the copy made of it, matched up when the command completes.
struct CopyPair {
  ObjectId source, copy;
};
// One entry for each hatch a copied object names: an object bounding two hatches gives two
// entries.
struct CopyMember {
  LinkHandle hatch = 0;  // the source hatch the copied object's record names
  ObjectId source, copy;
};

// What one command has announced and done so far. It lasts until a completion or report event, the
// start of a rotate, scale or mirror, or a stretch, and is then replaced by an empty one.
struct EventState {
  bool rotation_pending = false, scale_pending = false;
  double rotation = 0.0, scale = 1.0;
  bool have_matrix = false;
  TransformMatrix matrix{};
  TransformMatrix announced{};  // the matrix of the rotate or scale announced
  std::vector<ObjectId> transformed_hatches;
  std::vector<ObjectId> transformed_objects;
  std::vector<CopyPair> copy_pairs;
  std::vector<CopyMember> copy_members;
};
EventState g_events;
// Hatches and boundary objects reported as changed, each once, waiting for hatch_input_wait_event.
std::vector<ObjectId> g_hatches_to_rebuild;

// The allowed difference grows with the entry: about 1e-12 near zero and about 1e-9 for an entry
// of 1000, so large translations are not told apart by rounding.
bool same_matrix(const TransformMatrix& a, const TransformMatrix& b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      if (std::fabs(a.m[i][j] - b.m[i][j]) > 1e-12 * (1.0 + std::fabs(b.m[i][j]))) return false;
  return true;
}

Point3 carried(const TransformMatrix& m, const double p[3]) {
  Point3 q;
  transform_point(q, Point3{p[0], p[1], p[2]}, m, 1);
  return q;
}

// Takes the transform's effect into a hatch's record: the seed follows the boundary, a rotation
// turns the angle and a scale multiplies the scale or spacing. 1 when a rebuild must follow.
int carry_record(ObjectId hatch, const EventState& e) {
  // A record at angle 30 degrees and scale 2 becomes 45 degrees after a rotation by 15, and scale
  // 6 after scaling by 3. For a plain move or a mirror only the seed changes and the result is 0.
  std::vector<ExtDataItem> items;
  HatchAssociation record;
  if (!read_program_items(hatch, &items) || !read_association_record(items, &record)) return 0;
  if (e.have_matrix) {
    const Point3 q = carried(e.matrix, record.seed);
    record.seed[0] = q.x;
    record.seed[1] = q.y;
    record.seed[2] = q.z;
  }
  if (e.rotation_pending) record.angle += e.rotation;
  if (e.scale_pending) record.scale *= e.scale;
  write_association_record(&items, record);
  write_program_items(hatch, items);
  return e.rotation_pending || e.scale_pending ? 1 : 0;
}

// A copied hatch still names the source's boundary objects. Each handle is exchanged for that of
// the object's copy, and the exchange is written only when a copy was found for every one.
void finish_copies(EventState& e) {
  for (const CopyPair& pair : e.copy_pairs) {
    std::vector<ExtDataItem> items;
    HatchAssociation record;
    if (!read_program_items(pair.copy, &items) || !read_association_record(items, &record)) continue;
    const LinkHandle source = link_handle_of(pair.source);
    const LinkHandle copy = link_handle_of(pair.copy);
    bool whole = true;
    std::vector<ObjectId> copied;
    for (HatchLinkGroup& g : record.groups) {
      for (LinkHandle& h : g.members) {
        const auto m = std::find_if(e.copy_members.begin(), e.copy_members.end(), [&](const CopyMember& c) {
          // Both the hatch and the object must match, because the same source object can be listed
          // for several hatches.
          return c.hatch == source && link_handle_of(c.source) == h;
        });
        if (m == e.copy_members.end()) {
          whole = false;
          continue;
        }
        h = link_handle_of(m->copy);
        copied.push_back(m->copy);
      }
    }
    if (whole) {
      write_association_record(&items, record);
      write_program_items(pair.copy, items);
      // This reads the record from the copy again, so it has to come after the write above.
      carry_record(pair.copy, e);
      // The copied objects follow the copied hatch instead of the source.
      for (const ObjectId& id : copied) {
        std::vector<ExtDataItem> own;
        if (!read_program_items(id, &own)) continue;
        write_hatch_link(&own, source, copy);
        write_program_items(id, own);
      }
    } else {
      // Not every boundary object came along: the copy is a plain hatch.
      drop_groups(pair.copy);
      count_unlinked(true);
    }
  }
  // Copied objects whose hatch stayed behind (or lost its association) forget the source hatch.
  for (const CopyMember& m : e.copy_members) drop_link(m.copy, m.hatch);
}

// Separates hatches that moved with their whole boundary, hatches that moved without it and
// boundaries whose hatch stayed. The first carry the transform in their record, the second lose
// the association, and the third are rebuilt.
void finish_transforms(EventState& e) {
  std::vector<ObjectId> rebuild;
  for (const ObjectId& hatch : e.transformed_hatches) {
    HatchAssociation record;
    std::vector<ObjectId> members;
    read_association(hatch, &record, &members);
    bool with_all = !record.groups.empty();
    // One live member left out of the transform is enough to count as separated.
    for (const ObjectId& m : members) with_all = with_all && contains(e.transformed_objects, m);
    if (!with_all) {
      // The hatch moved away from its boundary: it no longer follows it.
      if (make_hatch_non_associative(hatch)) count_unlinked(true);
      continue;
    }
    if (carry_record(hatch, e)) add_once(&rebuild, hatch);
  }
  for (const ObjectId& id : e.transformed_objects)
    for (const ObjectId& h : linked_hatches_of(id))
      if (!contains(e.transformed_hatches, h)) add_once(&rebuild, h);
  // One call for all keeps a hatch reached through several objects from being rebuilt more than
  // once, and gives a single report.
  if (!rebuild.empty()) rebuild_hatches_of(rebuild);
}

}  // namespace

// Kinds 8, 9 and 10 announce a scale, a rotation and a mirror. Kind 13 carries the steps of an
// edit in sub_kind: 1 an object copied from first to second, 4 first transformed, 2 the command
// complete, 8 a report with the pending state dropped, and 16 a changed object. Other kinds are
// ignored.
void hatch_edit_event(int kind, int sub_kind, ObjectId first, ObjectId second, const TransformMatrix* matrix) {
  if (kind == 8 || kind == 9 || kind == 10) {
    // A rotate, scale or mirror begins: whatever a command before it left pending goes.
    g_events = EventState{};
    EventState& e = g_events;
    if (!matrix) return;
    e.announced = *matrix;
    // The first column shows where the x axis goes. For a rotation by 30 degrees it is (0.866,
    // 0.5), whose angle is 30 degrees; for a uniform scale of 2 its length is 2.
    const double x = matrix->m[0][0], y = matrix->m[1][0];
    if (kind == 10) {
      // A mirror's matrix carries the seed points of what it copies or moves.
      e.matrix = *matrix;
      e.have_matrix = true;
    } else if (kind == 9) {
      e.rotation = std::atan2(y, x);
      e.rotation_pending = true;
    } else {
      e.scale = std::hypot(x, y);
      e.scale_pending = true;
    }
    return;
  }
  if (kind != 13 || g_hatch_links_suspended) return;
  EventState& e = g_events;
  // A rotation or scale announced for a command that changed nothing linked (so that its pass
  // ended without the completion event) does not belong to this transform.
  if ((e.rotation_pending || e.scale_pending) && (sub_kind == 1 || sub_kind == 4) && transform_context_open() &&
      !same_matrix(compose_transform_context(), e.announced)) {
    // Only the announced angle or scale is dropped; objects already collected for this command
    // stay.
    e.rotation_pending = e.scale_pending = false;
  }
  // The transform of the running command carries the seed points along.
  if (!e.have_matrix && (sub_kind == 1 || sub_kind == 4)) {
    // A matrix passed with the event goes before the open transform context. The first one found
    // is kept for the rest of the command.
    if (matrix) {
      e.matrix = *matrix;
      e.have_matrix = true;
    } else if (transform_context_open()) {
      e.matrix = compose_transform_context();
      e.have_matrix = true;
    }
  }
  switch (sub_kind) {
    case 1: {
      // The copy is asked, not the source: its data came along with it and still holds the
      // source's handles.
      const int linked = read_hatch_link(second);
      if (linked == kHatchAssociative) {
        e.copy_pairs.push_back(CopyPair{first, second});
      } else if (linked == kHatchBoundaryLinked) {
        std::vector<ExtDataItem> items;
        read_program_items(second, &items);
        for (LinkHandle h : link_record_handles(items)) e.copy_members.push_back(CopyMember{h, first, second});
      }
      break;
    }
    case 4: {
      const int linked = read_hatch_link(first);
      if (linked == kHatchAssociative) add_once(&e.transformed_hatches, first);
      else if (linked == kHatchBoundaryLinked) add_once(&e.transformed_objects, first);
      break;
    }
    case 2: {
      // The state is taken out and cleared before the work starts, so events raised by that work
      // collect in a fresh one.
      EventState done = std::move(g_events);
      g_events = EventState{};
      if (!done.copy_pairs.empty() || !done.copy_members.empty()) finish_copies(done);
      if (!done.transformed_hatches.empty() || !done.transformed_objects.empty()) finish_transforms(done);
      break;
    }
    case 8:
      report_hatch_updates(1);
      g_events = EventState{};
      break;
    case 16:
      // The object is only queued here. The rebuild waits for the next input, by which time
      // several changes to one object have become a single entry.
      if (!is_erased(first) && read_hatch_link(first) != 0) add_once(&g_hatches_to_rebuild, first);
      break;
    default:
      break;
  }
}

void hatch_erase_event(ObjectId erased) {
  // Must be called after the erase has happened; an object that is still live is left alone.
  if (g_hatch_links_suspended || erased.isNull() || !is_erased(erased)) return;
  std::vector<ExtDataItem> items;
  if (!read_program_items(erased, &items)) return;
  const int kind = classify_hatch_link(items);
  if (kind == kHatchAssociative) {
    // An erased hatch is forgotten by its boundary objects.
    HatchAssociation record;
    read_association_record(items, &record);
    // The erased hatch keeps its own record; only the surviving boundary objects are written to.
    const LinkHandle self = link_handle_of(erased);
    for (const HatchLinkGroup& g : record.groups)
      for (LinkHandle h : g.members) {
        const ObjectId id = object_of_link_handle(h);
        if (!id.isNull() && !is_erased(id)) drop_link(id, self);
      }
  } else if (kind == kHatchBoundaryLinked) {
    // A hatch whose boundary object is gone no longer follows its boundary.
    for (const ObjectId& hatch : linked_hatches_of(erased))
      if (make_hatch_non_associative(hatch)) count_unlinked(true);
    report_hatch_updates(0);
  }
}

// A stretch changes the boundary in place, so there is no transform to carry into the records and
// the hatches are rebuilt directly.
void hatch_stretch_event(const std::vector<ObjectId>& members) {
  if (g_hatch_links_suspended) return;
  // Whatever a transform announced before belongs to no stretch.
  g_events = EventState{};
  rebuild_hatches_of(members);
}

void hatch_object_changed(ObjectId object) { hatch_edit_event(13, 16, object, object, nullptr); }

void hatch_input_wait_event() {
  if (g_hatches_to_rebuild.empty()) return;
  std::vector<ObjectId> list;
  // The queue is emptied before the rebuild, so changes reported meanwhile are kept for the next
  // wait instead of altering the list in use.
  list.swap(g_hatches_to_rebuild);
  rebuild_hatches_of(list);
}

// Takes up the hatches that were put off because of this layer; those waiting for other layers
// stay queued.
void hatch_layer_unlocked(int layer_index) {
  if (g_locked_layer_hatch_handling != 4) return;
  std::vector<ObjectId> waiting;
  std::vector<DeferredHatch> rest;
  for (const DeferredHatch& d : g_hatches_on_locked_layers) {
    if (d.layer == layer_index) waiting.push_back(d.hatch);
    else rest.push_back(d);
  }
  // The shortened queue is in place before the rebuild, which may put a hatch back on it if its
  // layer is still locked.
  g_hatches_on_locked_layers.swap(rest);
  if (!waiting.empty()) rebuild_hatches_of(waiting);
}

void rebuild_hatches_of_polyline(ObjectId polyline) {
  // Only a polyline that bounds a hatch leads to a rebuild; others cost just the reading of their
  // link.
  if (read_hatch_link(polyline) == kHatchBoundaryLinked) rebuild_hatches_of({polyline});
}

// Clears queues, pending events and flags together, since the ids in them are of no use once the
// program state starts afresh.
void reset_hatch_association_state() {
  g_hatch_links_suspended = 0;
  g_hatch_update_count = 0;
  g_hatches_on_locked_layers.clear();
  g_locked_skipped = false;
  g_events = EventState{};
  g_hatches_to_rebuild.clear();
  g_rebuilding = false;
}
TR_REGISTER_STATE_RESET(reset_hatch_association_state, kResetRankProgram)

}  // namespace tracery
