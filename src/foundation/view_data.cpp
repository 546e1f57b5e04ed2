#include "foundation/view_data.h"

#include <cstring>

#include "foundation/text_utils.h"

namespace tracery {

const char* const kViewDataTag = "VIEWDATA";

#define TR_VIEW_FIELD(kind, field) ViewFieldDescriptor{kind, offsetof(ViewportRecord, field)}

const ViewFieldDescriptor kViewFieldDescriptors[kViewFieldCount] = {
    TR_VIEW_FIELD(kViewItemPoint, target),
    TR_VIEW_FIELD(kViewItemPoint, view_direction),
    TR_VIEW_FIELD(kViewItemReal, twist_angle),
    TR_VIEW_FIELD(kViewItemReal, view_height),
    TR_VIEW_FIELD(kViewItemReal, view_centre[0]),
    TR_VIEW_FIELD(kViewItemReal, view_centre[1]),
    TR_VIEW_FIELD(kViewItemReal, lens_length),
    TR_VIEW_FIELD(kViewItemReal, front_clip),
    TR_VIEW_FIELD(kViewItemReal, back_clip),
    TR_VIEW_FIELD(kViewItemInt16, view_mode),
    TR_VIEW_FIELD(kViewItemInt16, resolution),
    TR_VIEW_FIELD(kViewItemInt16, fast_zoom),
    TR_VIEW_FIELD(kViewItemInt16, axis_indicator_mode),
    TR_VIEW_FIELD(kViewItemInt16, snap_on),
    TR_VIEW_FIELD(kViewItemInt16, grid_on),
    TR_VIEW_FIELD(kViewItemInt16, snap_style),
    TR_VIEW_FIELD(kViewItemInt16, isometric_plane),
    TR_VIEW_FIELD(kViewItemReal, snap_angle),
    TR_VIEW_FIELD(kViewItemReal, snap_base[0]),
    TR_VIEW_FIELD(kViewItemReal, snap_base[1]),
    TR_VIEW_FIELD(kViewItemReal, snap_spacing[0]),
    TR_VIEW_FIELD(kViewItemReal, snap_spacing[1]),
    TR_VIEW_FIELD(kViewItemReal, grid_spacing[0]),
    TR_VIEW_FIELD(kViewItemReal, grid_spacing[1]),
    TR_VIEW_FIELD(kViewItemInt16, plot_flag),
};

#undef TR_VIEW_FIELD

namespace {

constexpr int16_t kCodeText = 1000;
constexpr int16_t kCodeControl = 1002;
constexpr int16_t kCodeLayer = 1003;
constexpr int kOpen = 0, kClose = 1;

int value_count(uint8_t kind) { return kind == kViewItemPoint ? 3 : kind == kViewItemReal ? 1 : 0; }

bool is_control(const ViewDataItem& item, int which) { return item.code == kCodeControl && item.integer == which; }
bool is_tag(const ViewDataItem& item) { return item.code == kCodeText && item.text == kViewDataTag; }

ViewDataItem control(int which) {
  ViewDataItem item;
  item.code = kCodeControl;
  item.integer = which;
  return item;
}

// The items of a whole group of the values.
std::vector<ViewDataItem> group_items(const ViewDataGroup& group) {
  std::vector<ViewDataItem> out;
  ViewDataItem tag;
  tag.code = kCodeText;
  tag.text = kViewDataTag;
  out.push_back(tag);
  out.push_back(control(kOpen));
  ViewDataItem version;
  version.code = 1000 + kViewItemInt16;
  version.integer = kViewDataVersion;
  out.push_back(version);
  for (int i = 0; i < kViewFieldCount; ++i) {
    const ViewFieldDescriptor& d = kViewFieldDescriptors[i];
    const ViewFieldValue& v = group.fields.values[i];
    ViewDataItem item;
    item.code = static_cast<int16_t>(1000 + d.kind);
    for (int k = 0; k < value_count(d.kind); ++k) item.values[k] = v.reals[k];
    item.integer = v.integer;
    out.push_back(item);
  }
  out.push_back(control(kOpen));
  for (const std::string& name : group.frozen_layers) {
    ViewDataItem layer;
    layer.code = kCodeLayer;
    layer.text = name;
    out.push_back(layer);
  }
  out.push_back(control(kClose));
  out.push_back(control(kClose));
  return out;
}

// Where the group that starts at the tag ends (one past its last item), as far as its
// structure can be followed.
std::size_t group_end(const std::vector<ViewDataItem>& items, std::size_t tag) {
  std::size_t at = tag + 1;
  const std::size_t n = items.size();
  if (at < n && is_control(items[at], kOpen)) ++at;
  else return at;
  if (at < n && items[at].code == 1000 + kViewItemInt16) ++at;
  for (int i = 0; i < kViewFieldCount && at < n; ++i, ++at)
    if (items[at].code != 1000 + kViewFieldDescriptors[i].kind) return at;
  if (at < n && is_control(items[at], kOpen)) ++at;
  else return at;
  while (at < n && items[at].code == kCodeLayer) ++at;
  if (at < n && is_control(items[at], kClose)) ++at;
  else return at;
  if (at < n && is_control(items[at], kClose)) ++at;
  return at;
}

std::size_t find_tag(const std::vector<ViewDataItem>& items) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (is_tag(items[i])) return i;
  return items.size();
}

}  // namespace

void view_fields_of(const ViewportRecord& view, ViewFields* out) {
  const auto* base = reinterpret_cast<const unsigned char*>(&view);
  for (int i = 0; i < kViewFieldCount; ++i) {
    const ViewFieldDescriptor& d = kViewFieldDescriptors[i];
    ViewFieldValue& v = out->values[i];
    v = ViewFieldValue{};
    if (d.kind == kViewItemInt16) std::memcpy(&v.integer, base + d.offset, sizeof v.integer);
    else std::memcpy(v.reals, base + d.offset, sizeof(double) * static_cast<std::size_t>(value_count(d.kind)));
  }
}

void apply_view_fields(const ViewFields& fields, ViewportRecord* view) {
  auto* base = reinterpret_cast<unsigned char*>(view);
  for (int i = 0; i < kViewFieldCount; ++i) {
    const ViewFieldDescriptor& d = kViewFieldDescriptors[i];
    const ViewFieldValue& v = fields.values[i];
    if (d.kind == kViewItemInt16) std::memcpy(base + d.offset, &v.integer, sizeof v.integer);
    else std::memcpy(base + d.offset, v.reals, sizeof(double) * static_cast<std::size_t>(value_count(d.kind)));
  }
}

ViewFields default_view_fields() {
  ViewFields fields;
  view_fields_of(ViewportRecord{}, &fields);
  return fields;
}

int read_view_data_group(const std::vector<ViewDataItem>& items, ViewDataGroup* out) {
  const std::size_t n = items.size();
  std::size_t at = find_tag(items);
  if (at == n) return kViewDataMissing;
  ++at;
  if (at >= n || !is_control(items[at], kOpen)) return kViewDataDamaged;
  ++at;
  // The version item: another version is read all the same, its fields in this order.
  if (at >= n || items[at].code != 1000 + kViewItemInt16) return kViewDataDamaged;
  ++at;
  for (int i = 0; i < kViewFieldCount; ++i, ++at) {
    const ViewFieldDescriptor& d = kViewFieldDescriptors[i];
    if (at >= n || items[at].code != 1000 + d.kind) return kViewDataDamaged;
    ViewFieldValue& v = out->fields.values[i];
    v = ViewFieldValue{};
    for (int k = 0; k < value_count(d.kind); ++k) v.reals[k] = items[at].values[k];
    if (d.kind == kViewItemInt16) v.integer = static_cast<int16_t>(items[at].integer);
  }
  out->frozen_layers.clear();
  if (at >= n || !is_control(items[at], kOpen)) return kViewDataLayersDamaged;
  std::vector<std::string> layers;
  for (++at; at < n && items[at].code == kCodeLayer; ++at) layers.push_back(items[at].text);
  if (at >= n || !is_control(items[at], kClose)) return kViewDataLayersDamaged;
  out->frozen_layers = std::move(layers);
  return kViewDataWhole;
}

void write_view_data_group(std::vector<ViewDataItem>* items, const ViewDataGroup& group) {
  const std::vector<ViewDataItem> fresh = group_items(group);
  const std::size_t tag = find_tag(*items);
  if (tag == items->size()) {
    items->insert(items->end(), fresh.begin(), fresh.end());
    return;
  }
  const std::size_t end = group_end(*items, tag);
  items->erase(items->begin() + static_cast<long>(tag), items->begin() + static_cast<long>(end));
  items->insert(items->begin() + static_cast<long>(tag), fresh.begin(), fresh.end());
}

int layer_frozen_in_group(const ViewDataGroup& group, const char* layer) {
  if (!layer) return 0;
  for (const std::string& name : group.frozen_layers)
    if (compare_nocase(name.c_str(), layer) == 0) return 1;
  return 0;
}

int freeze_layer_in_group(ViewDataGroup* group, const char* layer) {
  if (!layer || !*layer || layer_frozen_in_group(*group, layer)) return 0;
  group->frozen_layers.emplace_back(layer);
  return 1;
}

int thaw_layer_in_group(ViewDataGroup* group, const char* layer) {
  if (!layer) return 0;
  auto& names = group->frozen_layers;
  const std::size_t before = names.size();
  for (std::size_t i = names.size(); i-- > 0;)
    if (compare_nocase(names[i].c_str(), layer) == 0) names.erase(names.begin() + static_cast<long>(i));
  return names.size() != before ? 1 : 0;
}

int thaw_all_layers_in_group(ViewDataGroup* group) {
  if (group->frozen_layers.empty()) return 0;
  group->frozen_layers.clear();
  return 1;
}

}  // namespace tracery
