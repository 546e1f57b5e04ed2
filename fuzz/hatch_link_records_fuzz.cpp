// Fuzzes the readers of the hatch association and link records over item lists built from
// arbitrary bytes (as a damaged drawing file would give them), and the writers over what the
// readers accept: a record that reads is written again and reads back the same, and the link
// writers keep each hatch once.
//
// Input: a sequence of items, each a selector byte (its low three bits pick the group code:
// 1000, 1002, 1005, 1011, 1040, 1070, 1070 again, 1000 again; for a text the next bit picks one
// of the record markers or a text of the following bytes), then the value bytes the code needs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/create/hatch_link_records.h"

namespace {

using namespace tracery;

const char* const kTexts[] = {kHatchRecordMarker, kHatchGroupListMarker, kHatchLinkTag, kHatchSeedMarker, "U", "ANSI31"};

struct Bytes {
  const uint8_t* at;
  const uint8_t* end;
  bool take(void* out, size_t n) {
    if (static_cast<size_t>(end - at) < n) return false;
    std::memcpy(out, at, n);
    at += n;
    return true;
  }
};

std::vector<ExtDataItem> items_of(const uint8_t* data, size_t size) {
  static const int16_t kCodes[] = {1000, 1002, 1005, 1011, 1040, 1070, 1070, 1000};
  std::vector<ExtDataItem> items;
  Bytes b{data, data + size};
  uint8_t selector = 0;
  while (items.size() < 4096 && b.take(&selector, 1)) {
    ExtDataItem item;
    item.code = kCodes[selector & 7];
    switch (item.code) {
      case 1000: {
        uint8_t n = 0;
        if (!b.take(&n, 1)) return items;
        if (selector & 8) {
          item.text = kTexts[n % (sizeof kTexts / sizeof kTexts[0])];
        } else {
          n = static_cast<uint8_t>(n % 40);
          std::string t(n, '\0');
          if (!b.take(t.data(), n)) return items;
          item.text = t;
        }
        break;
      }
      case 1005: {
        const size_t n = (selector & 8) ? (selector >> 4) % 9 : 8;
        item.bytes.resize(n);
        if (n && !b.take(item.bytes.data(), n)) return items;
        break;
      }
      case 1011:
      case 1040: {
        if (!b.take(item.values, item.code == 1040 ? 8 : 24)) return items;
        break;
      }
      default: {
        int16_t v = 0;
        if (!b.take(&v, 2)) return items;
        item.integer = item.code == 1002 ? (v & 1) : (selector & 8) ? 19 : v;
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ExtDataItem> items = items_of(data, size);
  const int kind = classify_hatch_link(items);
  check(kind == 0 || kind == kHatchAssociative || kind == kHatchBoundaryLinked);
  HatchAssociation record;
  if (read_association_record(items, &record)) {
    std::vector<ExtDataItem> again;
    write_association_record(&again, record);
    HatchAssociation back;
    check(read_association_record(again, &back) == 1);
    check(back.groups.size() == record.groups.size() && back.pattern == record.pattern);
    adjust_association_value(&items, 9, 0.5);
    remove_association(&items);
  }
  const std::vector<LinkHandle> handles = link_record_handles(items);
  write_hatch_link(&items, handles.empty() ? 0 : handles.front(), 0x77);
  write_hatch_link(&items, 0, 0x77);
  const std::vector<LinkHandle> after = link_record_handles(items);
  check(std::count(after.begin(), after.end(), LinkHandle{0x77}) == 1);
  remove_hatch_link(&items, 0x77);
  remove_hatch_link(&items, 0);
  check(link_record_handles(items).empty());
  return 0;
}
