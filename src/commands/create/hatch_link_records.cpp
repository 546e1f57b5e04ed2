/*
 * Reads, writes and edits two kinds of bracketed record inside a flat list of typed extended-data
 * items: the association record of a hatch and the link record of a boundary object. The readers
 * walk the items in a fixed order and give up at the first one that does not fit. The writers
 * build the whole record anew and put it where the old one stood, so every edit is a read, a
 * change and a write back. The item order in writers and readers must stay in step.
 */
#include "commands/create/hatch_link_records.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "commands/create/hatch_patterns.h"

namespace tracery {

namespace {

ExtDataItem text_item(const char* text) {
  ExtDataItem item;
  item.code = 1000;
  item.text = text;
  return item;
}
// The value 0 opens a record and 1 closes it, which is what the readers test for.
ExtDataItem control_item(int close) {
  ExtDataItem item;
  item.code = 1002;
  item.integer = close;
  return item;
}
ExtDataItem int_item(int value) {
  ExtDataItem item;
  item.code = 1070;
  item.integer = value;
  return item;
}
ExtDataItem real_item(double value) {
  ExtDataItem item;
  item.code = 1040;
  item.values[0] = value;
  return item;
}
// Filled from the last byte backwards, so the most significant byte comes first: 0x1A2 gives six
// zero bytes, then 01 and A2. handle_of reads the bytes in the same order.
ExtDataItem handle_item(LinkHandle handle) {
  ExtDataItem item;
  item.code = 1005;
  item.bytes.resize(8);
  for (int i = 7; i >= 0; --i) {
    item.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(handle & 0xFF);
    handle >>= 8;
  }
  return item;
}
// Only an item of exactly eight bytes counts as a handle; otherwise the output is left untouched
// and the caller drops its whole record.
bool handle_of(const ExtDataItem& item, LinkHandle* out) {
  if (item.code != 1005 || item.bytes.size() != 8) return false;
  LinkHandle h = 0;
  for (uint8_t b : item.bytes) h = (h << 8) | b;
  *out = h;
  return true;
}

bool is_text(const ExtDataItem& item, const char* text) { return item.code == 1000 && item.text == text; }
// Versions 17 and 18 are read like 19, but a record that is rewritten always gets
// kHatchRecordVersion, so any edit lifts an older record to 19.
bool is_version(const ExtDataItem& item) {
  return item.code == 1070 && (item.integer == 17 || item.integer == 18 || item.integer == 19);
}

// The index of the first text item that is one of the recognised record texts, with the text.
size_t find_record(const std::vector<ExtDataItem>& items, const char* marker) {
  for (size_t i = 0; i < items.size(); ++i)
    if (is_text(items[i], marker)) return i;
  return items.size();
}

// The end (one past the closing brace) of a record opened at items[at + 1]; items.size() + 1
// when it is not closed.
size_t record_end(const std::vector<ExtDataItem>& items, size_t at) {
  for (size_t i = at + 1; i < items.size(); ++i)
    if (items[i].code == 1002 && items[i].integer == 1) return i + 1;
  // One more than the size, so that an unclosed record differs from one whose brace is the very
  // last item. Whoever erases with this value must clamp it first.
  return items.size() + 1;
}

// The style suffix after the comma is dropped before the test, and what is left must be the user
// letter or meet the rule for pattern file names.
bool bare_pattern_name(const std::string& name) {
  if (name.empty()) return false;
  const std::string base = name.substr(0, name.find(','));
  return is_user_pattern_name(name) || pattern_file_name_allowed(base.c_str());
}

}  // namespace

// Case does not matter and the style suffix is ignored: "u", "U,O" and "_U" all count, while "_UX"
// does not because the underscore is dropped only before a single letter.
int is_user_pattern_name(const std::string& name) {
  std::string base = name.substr(0, name.find(','));
  // The generator records the letter after an underscore.
  if (base.size() == 2 && base[0] == '_') base.erase(0, 1);
  return base.size() == 1 && std::toupper(static_cast<unsigned char>(base[0])) == kUserPatternLetter ? 1 : 0;
}

// On a 0 the output may already hold the fields read before the mismatch, so it is meaningful only
// after a 1.
int read_association_record(const std::vector<ExtDataItem>& items, HatchAssociation* out) {
  *out = HatchAssociation{};
  const size_t at = find_record(items, kHatchRecordMarker);
  const size_t n = items.size();
  size_t i = at + 1;
  // Gives null past the last item, so each step below tests for a truncated list and for the wrong
  // item type in one condition.
  auto item = [&](size_t k) -> const ExtDataItem* { return k < n ? &items[k] : nullptr; };
  if (at >= n) return 0;
  const ExtDataItem* it = item(i++);
  if (!it || it->code != 1002 || it->integer != 0) return 0;
  if (!(it = item(i++)) || !is_version(*it)) return 0;
  if (!(it = item(i++)) || it->code != 1000 || !bare_pattern_name(it->text)) return 0;
  out->pattern = it->text;
  if (!(it = item(i++)) || it->code != 1040) return 0;
  out->scale = it->values[0];
  if (!(it = item(i++)) || it->code != 1040) return 0;
  out->angle = it->values[0];
  // The double flag is present only for the user-defined pattern; the writer makes the same test,
  // and the two must agree or the items after it are misread.
  if (is_user_pattern_name(out->pattern)) {
    if (!(it = item(i++)) || it->code != 1070) return 0;
    out->doubled = it->integer ? 1 : 0;
  }
  if (!(it = item(i++))) return 0;
  if (it->code == 1002 && it->integer == 1) return 1;  // not associative
  if (!is_text(*it, kHatchGroupListMarker)) return 0;
  if (!(it = item(i++)) || it->code != 1070 || it->integer < 1) return 0;
  // With 3 groups announced and 5 items left, 6 > 5 refuses the record before anything is stored.
  const long groups = it->integer;
  // Each group takes at least two items: a count beyond what is left cannot be right.
  if (static_cast<size_t>(groups) * 2 > n - i) return 0;
  for (long g = 0; g < groups; ++g) {
    HatchLinkGroup group;
    if (!(it = item(i++)) || it->code != 1070 || (it->integer != 1 && it->integer != 2)) return 0;
    group.kind = it->integer;
    if (!(it = item(i++)) || it->code != 1070 || it->integer < 0) return 0;
    const size_t members = static_cast<size_t>(it->integer);
    // This bound also keeps the unchecked items[i++] in the member loop inside the list.
    if (members > n - i) return 0;
    for (size_t m = 0; m < members; ++m) {
      LinkHandle h = 0;
      if (!handle_of(items[i++], &h)) return 0;
      group.members.push_back(h);
    }
    out->groups.push_back(std::move(group));
  }
  if (!(it = item(i++)) || !is_text(*it, kHatchSeedMarker)) return 0;
  if (!(it = item(i++)) || it->code != 1011) return 0;
  std::copy(it->values, it->values + 3, out->seed);
  if (!(it = item(i++)) || it->code != 1002 || it->integer != 1) return 0;
  return 1;
}

std::vector<LinkHandle> link_record_handles(const std::vector<ExtDataItem>& items) {
  std::vector<LinkHandle> out;
  const size_t at = find_record(items, kHatchLinkTag);
  // Also catches a missing record, since find_record then gives the size of the list.
  if (at + 2 >= items.size()) return out;
  if (items[at + 1].code != 1002 || items[at + 1].integer != 0 || !is_version(items[at + 2])) return out;
  size_t i = at + 3;
  for (; i < items.size() && items[i].code == 1005; ++i) {
    LinkHandle h = 0;
    if (!handle_of(items[i], &h)) return {};
    if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
  }
  // A foreign item among the handles or a missing brace voids the whole list, not just the rest of
  // it.
  if (i >= items.size() || items[i].code != 1002 || items[i].integer != 1) return {};
  return out;
}

int classify_hatch_link(const std::vector<ExtDataItem>& items) {
  // The first of the recognised texts decides which record is meant.
  for (const ExtDataItem& item : items) {
    if (item.code != 1000) continue;
    // A link record emptied of its handles, or a malformed one, answers 0 here, and later records
    // in the list are not tried.
    if (item.text == kHatchLinkTag) return link_record_handles(items).empty() ? 0 : kHatchBoundaryLinked;
    if (item.text == kHatchRecordMarker) {
      HatchAssociation record;
      return read_association_record(items, &record) && !record.groups.empty() ? kHatchAssociative : 0;
    }
  }
  return 0;
}

namespace {

// Removes the record that begins with the marker (up to its closing brace); its position, or
// the end when there was none (a record without its close is removed to the end).
size_t erase_record(std::vector<ExtDataItem>* items, const char* marker) {
  const size_t at = find_record(*items, marker);
  if (at >= items->size()) return items->size();
  // The record ends at the first closing brace after its marker, so these records cannot hold
  // nested braces.
  const size_t end = std::min(record_end(*items, at), items->size());
  items->erase(items->begin() + static_cast<long>(at), items->begin() + static_cast<long>(end));
  // The items before the record have not moved, so this index is where the replacement goes in.
  // With no old record it is the end, and the insertion appends.
  return at;
}

}  // namespace

void write_association_record(std::vector<ExtDataItem>* items, const HatchAssociation& record) {
  const size_t at = erase_record(items, kHatchRecordMarker);
  std::vector<ExtDataItem> r;
  r.push_back(text_item(kHatchRecordMarker));
  r.push_back(control_item(0));
  r.push_back(int_item(kHatchRecordVersion));
  r.push_back(text_item(record.pattern.c_str()));
  r.push_back(real_item(record.scale));
  r.push_back(real_item(record.angle));
  if (is_user_pattern_name(record.pattern)) r.push_back(int_item(record.doubled));
  // Without groups the record closes right after the angle or double flag, and the reader takes
  // that early brace as "not associative". With groups the seed is required as well.
  if (!record.groups.empty()) {
    r.push_back(text_item(kHatchGroupListMarker));
    r.push_back(int_item(static_cast<int>(record.groups.size())));
    for (const HatchLinkGroup& g : record.groups) {
      r.push_back(int_item(g.kind));
      r.push_back(int_item(static_cast<int>(g.members.size())));
      // The three extra places are for the seed marker, the seed and the closing brace that follow
      // the last group.
      r.reserve(r.size() + g.members.size() + 3);
      for (LinkHandle h : g.members) r.push_back(handle_item(h));
    }
    r.push_back(text_item(kHatchSeedMarker));
    ExtDataItem seed;
    seed.code = 1011;
    std::copy(record.seed, record.seed + 3, seed.values);
    r.push_back(seed);
  }
  r.push_back(control_item(1));
  items->insert(items->begin() + static_cast<long>(at), std::make_move_iterator(r.begin()),
                std::make_move_iterator(r.end()));
}

namespace {

void put_link_record(std::vector<ExtDataItem>* items, const std::vector<LinkHandle>& handles) {
  const size_t at = erase_record(items, kHatchLinkTag);
  std::vector<ExtDataItem> r = {text_item(kHatchLinkTag), control_item(0), int_item(kHatchRecordVersion)};
  for (LinkHandle h : handles) r.push_back(handle_item(h));
  r.push_back(control_item(1));
  items->insert(items->begin() + static_cast<long>(at), std::make_move_iterator(r.begin()),
                std::make_move_iterator(r.end()));
}

}  // namespace

int write_hatch_link(std::vector<ExtDataItem>* items, LinkHandle old_hatch, LinkHandle hatch) {
  if (hatch == 0) return -1;
  // A malformed link record reads as empty here, so the rewritten record then holds just the new
  // hatch.
  std::vector<LinkHandle> handles = link_record_handles(*items);
  const auto old = old_hatch ? std::find(handles.begin(), handles.end(), old_hatch) : handles.end();
  if (old != handles.end()) {
    *old = hatch;
    // The new hatch is listed once even when it was linked already.
    std::vector<LinkHandle> once;
    // Linked hatches {5, 7} with 5 replaced by 7 become {7, 7} and are stored as {7}.
    for (LinkHandle h : handles)
      if (std::find(once.begin(), once.end(), h) == once.end()) once.push_back(h);
    handles.swap(once);
  } else if (std::find(handles.begin(), handles.end(), hatch) == handles.end()) {
    handles.push_back(hatch);
  }
  put_link_record(items, handles);
  return 0;
}

void remove_hatch_link(std::vector<ExtDataItem>* items, LinkHandle hatch) {
  // Without this test put_link_record would start an empty record on an object that never had one.
  if (find_record(*items, kHatchLinkTag) >= items->size()) return;
  std::vector<LinkHandle> handles = link_record_handles(*items);
  if (hatch == 0) handles.clear();
  else handles.erase(std::remove(handles.begin(), handles.end(), hatch), handles.end());
  put_link_record(items, handles);
}

void remove_association(std::vector<ExtDataItem>* items) {
  HatchAssociation record;
  if (!read_association_record(*items, &record)) return;
  // Clearing the groups is enough, because the writer leaves out the seed when there are none;
  // pattern, scale, angle and double flag stay.
  record.groups.clear();
  write_association_record(items, record);
}

void adjust_association_value(std::vector<ExtDataItem>* items, int kind, double value) {
  HatchAssociation record;
  if (!read_association_record(*items, &record)) return;
  // Any other kind returns before the write, so the items stay exactly as they were.
  if (kind == 9) record.angle += value;
  else if (kind == 8) record.scale *= value;
  else return;
  write_association_record(items, record);
}

}  // namespace tracery
