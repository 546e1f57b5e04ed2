/*
 * Prepares an entity for drawing and keeps track of where its output lies in each view's display
 * file. beginDraw resolves layer, linetype and colour into the shared draw state, announces the
 * output, chooses the views and clears the entity's old positions there. Positions are then set
 * and read per view through the entity's display link: in the link itself for the sheet viewport,
 * in the view's index slot otherwise. The surrounding display is reached through a table of hooks.
 */
#include "model/objects/entity_draw.h"

#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "model/values/core_record_services.h"
#include "model/objects/display_link.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/owned_object_iterator.h"
#include "platform/state_reset.h"

namespace tracery {

// Any hook may be null; each call tests its pointer first and has a fallback or is skipped.
EntityDrawHooks g_entity_draw_hooks;
EntityDrawState g_entity_draw_state;

namespace {

// Nested ownership deeper than this is a broken drawing, not a reason to run out of stack.
constexpr int kMaxOwnedDepth = 64;

int16_t inherited_layer() { return g_entity_draw_hooks.inherited_layer ? g_entity_draw_hooks.inherited_layer() : 0; }
int16_t inherited_colour() { return g_entity_draw_hooks.inherited_colour ? g_entity_draw_hooks.inherited_colour() : 0; }
int16_t inherited_linetype() {
  return g_entity_draw_hooks.inherited_linetype ? g_entity_draw_hooks.inherited_linetype() : kDrawLinetypeByBlock;
}
bool in_block_reference() { return g_entity_draw_hooks.in_block_reference && g_entity_draw_hooks.in_block_reference(); }

// The link that carries the entity's entries: made (long when the pool gives one, so that the
// spatial index can keep its words in it) when the entity has none.
DisplayLink* link_of(EntityImpl* entity) {
  // Attaching the new link makes later calls find the same one, and with it the same slots.
  if (DisplayLink* link = entity->displayEntry()) return link;
  DisplayLink* link = new_long_link();
  if (!link) link = new_short_link();
  if (link) entity->attachDisplayLink(link);
  return link;
}

// The view must not be null. Callers test this before touching a slot, since write_link_slot and
// read_link_slot assert on a view without a stream.
bool view_keeps_entries(const ViewportRecord* view) { return view == sheet_viewport() || view->entity_slot_stream; }

void clear_entries(EntityImpl* entity, ViewportRecord* views, int depth) {
  DisplayLink* link = link_of(entity);
  if (!link) return;
  for (ViewportRecord* v = views; v; v = v->next_work) {
    if (v == sheet_viewport()) link->sheet_position = 0;
    else if (v->entity_slot_stream) write_link_slot(link, v, 0);
  }
  if (!entity->isComplexEntity()) return;
  // The entity's own entries are already cleared at this point; only the descent stops. The
  // outermost entity has depth 0, so levels 0 to 64 are cleared and nothing below them.
  if (depth >= kMaxOwnedDepth) {
    report_assertion("owned entities nest within bounds", __FILE__, __LINE__);
    return;
  }
  OwnedObjectIteratorImpl owned(nullptr, entity->publicObject(), 1);
  for (ObjectId id = owned.currentId(); !owned.done() && !id.isNull(); id = owned.step(0, 1)) {
    // An owned object that does not resolve to an entity is passed over and the walk goes on.
    if (EntityImpl* sub = entity_of_id(id.entry())) clear_entries(sub, views, depth + 1);
  }
}

EntityImpl* entity_of(ObjectId id) { return id.isNull() ? nullptr : entity_of_id(id.entry()); }

}  // namespace

void EntityImpl::updateDisplayEntries(ViewportRecord* views) { clear_entries(this, views, 0); }

int EntityImpl::drawGeometry(const DrawContext&) const { return 0; }

int EntityImpl::commitAsCurrent(int argument) {
  const ObjectId id = idEntry() ? ObjectId(idEntry()) : ObjectId();
  // The shared record must hold this very entity: a type that is set and the same, non-null id.
  // Otherwise the store below would overwrite the record of another one.
  const bool current = g_current_entity.type != 0 && !id.isNull() && g_current_entity.id == id;
  TR_ASSERT(current);
  if (!current || !g_entity_draw_hooks.commit_current) return 0;
  // Comes before the hook, which is given the argument but not the entity.
  storeToCoreRecord();
  g_entity_draw_hooks.commit_current(argument);
  return 1;
}

ViewportRecord* EntityImpl::beginDraw(int keep_layer) {
  EntityDrawState& s = g_entity_draw_state;
  // With keep_layer set, the layer and the views of the previous call stay in the state, and those
  // views are returned again.
  if (!keep_layer) {
    ObjectId layer;
    layerId(&layer);
    int16_t index = core_table_index_of_id(layer, kCoreTableLayer);
    // -1 stands for "no inheriting layer" and matches no index. Layer 0 and the inheriting layer
    // both take the layer of the surroundings.
    const int16_t inheriting = g_entity_draw_hooks.inheriting_layer ? g_entity_draw_hooks.inheriting_layer() : -1;
    if (index == 0 || (inheriting >= 0 && index == inheriting)) index = inherited_layer();
    s.layer = index;
  }
  ObjectId linetype;
  linetypeId(&linetype);
  const int16_t lt = core_table_index_of_id(linetype, kCoreTableLinetype);
  // The by-layer case encodes the layer counted down from 0xffff: layer 3 becomes 65532. It reads
  // s.layer, so the layer has to be settled first.
  if (lt == kDrawLinetypeByBlock) s.linetype = static_cast<uint16_t>(inherited_linetype());
  else if (lt == kDrawLinetypeByLayer) s.linetype = static_cast<uint16_t>(0xffff - s.layer);
  else s.linetype = static_cast<uint16_t>(lt);
  int16_t colour = colourIndex();
  if (colour == kColourByBlock) {
    colour = inherited_colour();
    // A negative inherited colour carries its index in the magnitude: -5 draws as 5, and the hook
    // is told of it unless a drag is going on.
    if (colour < 0) {
      colour = static_cast<int16_t>(-colour);
      const bool dragging = g_entity_draw_hooks.drag_active && g_entity_draw_hooks.drag_active();
      if (!dragging && g_entity_draw_hooks.note_layer_colour) g_entity_draw_hooks.note_layer_colour();
    }
  }
  s.colour = colour;
  s.mode = in_block_reference() ? 13 : 1;
  ObjectId id;
  if (idEntry()) id = ObjectId(idEntry());
  // Called before the views are chosen, so output is announced even when no view is selected. An
  // entity without an id entry passes a null id.
  if (g_entity_draw_hooks.begin_output) g_entity_draw_hooks.begin_output(s.mode, s.layer, s.colour, id);
  if (!keep_layer) {
    ObjectId block;
    blockId(&block);
    const ObjectId sheet = core_sheet_space_block();
    // The null test keeps an entity without a block from counting as sheet space when the sheet
    // block's id is null too.
    const int sheet_space = !block.isNull() && block == sheet ? 1 : 0;
    s.views = g_entity_draw_hooks.select_views ? g_entity_draw_hooks.select_views(sheet_space, s.layer) : nullptr;
    const bool writer = g_entity_draw_hooks.display_writer_installed && g_entity_draw_hooks.display_writer_installed();
    // Old positions are dropped before the drawing that follows can record new ones. Inside a
    // block reference, or without a display writer, the stored positions stay as they are.
    if (s.views && writer && !in_block_reference()) updateDisplayEntries(s.views);
  }
  return s.views;
}

int clear_entity_display_entries(ObjectId id, ViewportRecord* views) {
  EntityImpl* entity = entity_of(id);
  if (!entity) return -1;
  entity->updateDisplayEntries(views);
  return 0;
}

int set_entity_display_position(ObjectId id, const ViewportRecord* view, uint32_t position) {
  EntityImpl* entity = entity_of(id);
  if (!entity || !view || !view_keeps_entries(view)) return -1;
  // Makes a link when there is none, unlike the read below, which leaves the entity untouched.
  DisplayLink* link = link_of(entity);
  if (!link) return -1;
  if (view == sheet_viewport()) link->sheet_position = position;
  else write_link_slot(link, view, position);
  return 0;
}

// 0 is returned both for a cleared position and for an entity, view or link that cannot be found;
// callers cannot tell these apart.
uint32_t entity_display_position(ObjectId id, const ViewportRecord* view) {
  EntityImpl* entity = entity_of(id);
  if (!entity || !view || !view_keeps_entries(view)) return 0;
  const DisplayLink* link = entity->displayEntry();
  if (!link) return 0;
  return view == sheet_viewport() ? link->sheet_position : read_link_slot(link, view);
}

void reset_entity_draw_state() {
  g_entity_draw_hooks = EntityDrawHooks{};
  g_entity_draw_state = EntityDrawState{};
}
TR_REGISTER_STATE_RESET(reset_entity_draw_state, kResetRankDataModel)

}  // namespace tracery
