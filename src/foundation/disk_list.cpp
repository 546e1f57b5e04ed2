#include "foundation/disk_list.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// ---- A small open-addressing map from non-zero integer keys to counts -------------------

// Keys are never 0 (the empty mark). A value that drops to 0 keeps its slot until the next
// growth, which drops such slots; lookups of an absent key give 0.
template <typename K>
class FlatMap {
 public:
  std::uint32_t get(K key) const {
    if (slots_.empty()) return 0;
    size_t mask = slots_.size() - 1;
    for (size_t i = mix(key) & mask;; i = (i + 1) & mask) {
      if (slots_[i].key == key) return slots_[i].value;
      if (slots_[i].key == 0) return 0;
    }
  }
  std::uint32_t& at(K key) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = mix(key) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.key == key) return slot.value;
      if (slot.key == 0) {
        slot.key = key;
        slot.value = 0;
        ++used_;
        return slot.value;
      }
    }
  }
  void clear() {
    slots_.clear();
    used_ = 0;
  }
  // Calls fn(key, value) for every key with a non-zero value.
  template <typename Fn>
  void forEach(Fn fn) const {
    for (const Slot& slot : slots_)
      if (slot.key != 0 && slot.value != 0) fn(slot.key, slot.value);
  }
  // Makes room for extra more keys at once, so that they go in without growing on the way.
  void reserve(size_t extra) {
    if ((used_ + extra + 1) * 2 > slots_.size()) grow(extra);
  }

 private:
  // A key and its value side by side: a look-up touches one cache line.
  struct Slot {
    K key;
    std::uint32_t value;
  };
  static std::uint64_t scramble(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
  }
  // Neighbouring keys go to neighbouring slots, so that a run of them (the ids of entities made
  // one after the other, or the key words given to them in turn) is looked up in a few cache
  // lines: key words by sixteens, addresses by 256-byte runs; the runs themselves are scattered.
  static size_t mix(K key) {
    const std::uint64_t x = static_cast<std::uint64_t>(key);
    if constexpr (sizeof(K) <= 4) return static_cast<size_t>((scramble(x >> 4) << 4) | (x & 15));
    else return static_cast<size_t>((scramble(x >> 8) << 4) | ((x >> 4) & 15));
  }
  void grow(size_t extra = 0) {
    std::vector<Slot> old;
    old.swap(slots_);
    size_t live = 0;
    for (const Slot& slot : old) live += slot.key != 0 && slot.value != 0;
    size_t size = 16;
    while (size < (live + extra + 1) * 2) size *= 2;
    slots_.assign(size, Slot{0, 0});
    used_ = 0;
    for (const Slot& slot : old)
      if (slot.key != 0 && slot.value != 0) at(slot.key) = slot.value;
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

constexpr std::uint32_t kFirstEntityKey = 7;

// Live entries per key word of one list. Key words are dense (7 + a position in the table of
// entity ids), so a list about to take many entries against the size of that table counts them
// in a plain array indexed by key word, a few bytes a word; a small list keeps a hash map.
class KeyCounts {
 public:
  std::uint32_t get(std::uint32_t key) const {
    if (dense_on_) return key < dense_.size() ? dense_[key] : 0;
    return sparse_.get(key);
  }
  std::uint32_t& at(std::uint32_t key) {
    if (!dense_on_) return sparse_.at(key);
    if (key >= dense_.size()) dense_.resize(std::max<size_t>(size_t{key} + 1, dense_.size() * 2), 0);
    return dense_[key];
  }
  void clear() {
    sparse_.clear();
    dense_.clear();
    dense_on_ = false;
    counted_ = 0;
  }
  // Makes room for extra more entries whose key words lie below key_limit.
  void reserve(size_t extra, size_t key_limit) {
    counted_ += extra;
    if (!dense_on_ && counted_ * 4 >= key_limit) {
      std::vector<std::uint32_t> dense(key_limit, 0);
      sparse_.forEach([&](std::uint32_t key, std::uint32_t n) {
        if (key >= dense.size()) dense.resize(size_t{key} + 1, 0);
        dense[key] = n;
      });
      sparse_.clear();
      dense_.swap(dense);
      dense_on_ = true;
    }
    if (dense_on_) {
      if (dense_.size() < key_limit) dense_.resize(key_limit, 0);
    } else {
      sparse_.reserve(extra);
    }
  }

 private:
  FlatMap<std::uint32_t> sparse_;
  std::vector<std::uint32_t> dense_;
  bool dense_on_ = false;
  size_t counted_ = 0;  // entries reserved for since the last clear
};


constexpr int kBlockBytes = kTempListBlockEntries * kTempListEntrySize;
constexpr int kParkedBlocks = kTempListCachedBlocks;
constexpr std::uint32_t kSeveralSlots = 0xFFFFFFFFu;
constexpr int kSpareSlots = 2;
constexpr char kListFilePrefix[] = "trlist";

// Shared slots held by all list records now. It counts memory the records hold, which their
// owners free, so the state reset leaves it alone.
int g_shared_blocks_held = 0;

}  // namespace


// The cached block of a list and its in-memory counts.
struct TempListCache {
  TempListCache() { restore_blocks(); }
  ~TempListCache() { free_shared_copies(); }
  TempListCache(const TempListCache&) = delete;
  TempListCache& operator=(const TempListCache&) = delete;

  std::uint8_t* block = storage[0];  // the working block's entries
  std::int32_t block_index = -1;  // which block the buffer holds, -1 none
  bool dirty = false;             // the buffer holds entries not yet in the file
  // Clean copies of the blocks the buffer held before, each as the file holds it below the
  // count: a block read again soon is taken from here without a file call. Never the buffered
  // block itself (taking a copy into the buffer parks the displaced one in its place), so every
  // change to an entry is made in the buffer alone. The list's own kParkedBlocks slots come
  // first; a block read from the file when all of them are taken gets a slot of the shared
  // budget (kTempListSharedBlocks for all lists) while there is one. Replaced in turn.
  struct Parked {
    std::int32_t index = -1;  // -1 unused
    std::uint8_t* bytes = nullptr;
  };
  std::vector<Parked> parked;
  std::vector<std::int32_t> parked_at;  // by block: its slot in parked, -1 (or beyond the end) none
  std::size_t next_parked = 0;
  // Memory of the shared slots; any of them may be the buffer or a parked slot at a time.
  std::vector<std::unique_ptr<std::uint8_t[]>> shared;
  // The memory of the working block and of the list's own parked ones, which trade places
  // with each other and with the shared slots by pointer.
  std::uint8_t storage[kParkedBlocks + 1][kBlockBytes];

  // The slot parked block is in, or -1.
  std::int32_t slot_of(std::int32_t block_number) const {
    return block_number >= 0 && static_cast<std::size_t>(block_number) < parked_at.size()
               ? parked_at[static_cast<std::size_t>(block_number)]
               : -1;
  }
  void note_parked(std::int32_t block_number, std::int32_t slot) {
    if (block_number < 0) return;
    const auto at = static_cast<std::size_t>(block_number);
    if (at >= parked_at.size()) {
      if (slot < 0) return;
      parked_at.resize(std::max(at + 1, parked_at.size() * 2), -1);
    }
    parked_at[at] = slot;
  }
  // No block parked and none buffered; the shared slots go back to the budget.
  void restore_blocks() {
    free_shared_copies();
    block = storage[0];
    parked.assign(kParkedBlocks, Parked{});
    for (int i = 0; i < kParkedBlocks; ++i) parked[static_cast<std::size_t>(i)].bytes = storage[i + 1];
    parked_at.clear();
    next_parked = 0;
    block_index = -1;
  }
  void free_shared_copies();

  bool failed = false;            // an operation on the file failed: never recycle it
  std::int32_t live = 0;          // live entries
  std::int32_t referenced = 0;    // live entries with a reference node
  KeyCounts keys;                 // live entries per key word
  // The one reference slot that every live entry with a reference names (0 while there is
  // none, kSeveralSlots once two differ): closing or clearing such a list releases that node
  // once an entry without reading the entries back.
  std::uint32_t reference_slot = 0;
  // The file position just after the block last written and flushed, while nothing else has
  // moved or read the file since; -1 otherwise. A block written there needs no seek (a seek
  // also makes the stream read ahead).
  long long write_end = -1;
  // The same after the block last read: the next block read from there needs no seek, and
  // the stream's read-ahead serves it.
  long long read_end = -1;
};

void TempListCache::free_shared_copies() {
  g_shared_blocks_held -= static_cast<int>(shared.size());
  shared.clear();
}

struct PickNode : ListNode {
  double key;
  PickRecord pick;
};

struct ReferenceNode {
  std::int32_t count;
  std::int32_t type;
  ReferenceNode* next;      // the live chain, newest first
  ReferenceNode* previous;
  std::uint32_t slot;       // position in the slot table that list files refer to
  bool data_set;
  ListNode* picks;          // types 1 to 4: PickNode, newest (type 4: smallest key) first
  ReferenceNode* base;      // type 7
  PairArray* path;          // type 7
  char* name;               // type 8
  std::int32_t integer;     // type 10
};

namespace {

// ---- Process-wide state ------------------------------------------------------------------

Stream* g_spares[kSpareSlots] = {nullptr, nullptr};
int g_open_lists = 0;

// Entity ids seen by open lists: the key word of an entity is kFirstEntityKey + its position.
std::vector<IdEntry*> g_ids;
FlatMap<std::uintptr_t> g_id_keys;

ReferenceNode* g_live_chain = nullptr;
ReferenceNode* g_shared_reference = nullptr;  // the one type-5 node
std::vector<ReferenceNode*> g_slots{nullptr};  // slot 0 is "no node"
std::vector<std::uint32_t> g_free_slots;
std::unordered_set<const ReferenceNode*> g_live_set;

ViewportSet* highlight_everywhere(ObjectId) { return viewport_set_of_all_views(); }
void no_draw(ObjectId) {}
void no_views_draw(ObjectId, ViewportSet*) {}
void no_views_flag_draw(ObjectId, ViewportSet*, int) {}

constexpr TempListDisplayHooks kDefaultHooks{no_draw, no_draw, highlight_everywhere, no_views_flag_draw,
                                            no_views_draw};
TempListDisplayHooks g_hooks = kDefaultHooks;

void no_filter_pass() {}
int every_entity_passes(int, int, ObjectId, int) { return 1; }
constexpr SelectionFilterHooks kNoSelectionFilters{no_filter_pass, every_entity_passes, no_filter_pass};
SelectionFilterHooks g_selection_filters = kNoSelectionFilters;

Stream* make_list_file() { return create_temp_file_in(nullptr, kListFilePrefix, kWorkStreamMode, 1); }
TempListStreamMaker g_stream_maker = nullptr;

void plan_view(PickView* out) {
  *out = PickView{};
  matrix_identity(out->display_to_world);
  out->view_direction = {0.0, 0.0, 1.0};
}
PickViewSource g_pick_view_source = nullptr;

const char* empty_name() { return ""; }
NameTextSource g_name_source = nullptr;

// ---- Messages ----------------------------------------------------------------------------

// A catalogue text with each %s filled by the next value in turn. Catalogue texts come from a
// file, so they are never used as a format.
std::string fill_text(int group, int id, const char* builtin, std::initializer_list<std::string> values) {
  const char* form = messages_available() ? lookup_message(group, id) : builtin;
  std::string text;
  auto value = values.begin();
  for (const char* p = form; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (value != values.end()) text += *value++;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      text += '%';
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

[[noreturn]] void list_failure(int code) {
  static const char* const kBuiltin[] = {
      "A list is used without its work file.",
      "Cannot read an entry of a list file.",
      "Cannot write an entry of a list file; the disk may be full.",
      "Cannot move to an entry of a list file.",
      "Cannot add an entry to a list file; the disk may be full.",
      "Cannot move within a list file while copying it.",
      "Cannot write a list file while copying it; the disk may be full.",
  };
  int id = code >= 0 && code <= 6 ? code : 0;
  std::string text = fill_text(221, 60 + id, kBuiltin[id], {});
  fatal_error("%s (%d)", text.c_str(), code);
}

// ---- Reference node lookup ---------------------------------------------------------------

// The node last found live: a window's objects share one node, asked about several times an
// entry. Cleared whenever a node leaves the live set.
const ReferenceNode* g_last_live = nullptr;

bool node_is_live(const ReferenceNode* node) {
  if (!node) return false;
  if (node == g_last_live) return true;
  if (g_live_set.count(node) == 0) return false;
  g_last_live = node;
  return true;
}

// retain_reference for a node known to be live.
void retain_live_reference(ReferenceNode* node) {
  TR_ASSERT(node->count > 0);
  if (node->count > 0) ++node->count;
}

// ---- Entry encoding ----------------------------------------------------------------------

// Little-endian words; on a little-endian machine these are plain copies of the four bytes.
void put_word(std::uint8_t* p, std::uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &w, sizeof w);
  } else {
    p[0] = static_cast<std::uint8_t>(w);
    p[1] = static_cast<std::uint8_t>(w >> 8);
    p[2] = static_cast<std::uint8_t>(w >> 16);
    p[3] = static_cast<std::uint8_t>(w >> 24);
  }
}

std::uint32_t get_word(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  } else {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
}

std::uint32_t find_id_key(ObjectId id) {
  return id.isNull() ? 0 : g_id_keys.get(reinterpret_cast<std::uintptr_t>(id.entry()));
}

std::uint32_t intern_id(ObjectId id) {
  std::uint32_t& key = g_id_keys.at(reinterpret_cast<std::uintptr_t>(id.entry()));
  if (key == 0) {
    g_ids.push_back(id.entry());
    key = kFirstEntityKey + static_cast<std::uint32_t>(g_ids.size() - 1);
  }
  return key;
}

// The key word of the id when it follows the entity of the key word after in the table of ids
// (a run of objects selected in the order they were first stored), else 0: a check of one slot
// of the table instead of a look-up in the map.
std::uint32_t key_following(std::uint32_t after, ObjectId id) {
  if (after < kFirstEntityKey) return 0;
  const std::uint32_t position = after + 1 - kFirstEntityKey;
  return position < g_ids.size() && g_ids[position] == id.entry() ? after + 1 : 0;
}

// The key word of an entry; 0 for a deleted entry. The id is taken into the table.
std::uint32_t key_word_of(const TempListEntry& e) {
  if (!e.id.isNull()) return intern_id(e.id);
  TR_ASSERT(e.marker >= 0 && e.marker < static_cast<int>(kFirstEntityKey));
  return e.marker >= 0 && e.marker < static_cast<int>(kFirstEntityKey) ? static_cast<std::uint32_t>(e.marker) : 0;
}

// The key word of an entry without adding to the table; 0 when its id was never stored.
std::uint32_t known_key_word(const TempListEntry& e) {
  if (!e.id.isNull()) return find_id_key(e.id);
  return e.marker > 0 && e.marker < static_cast<int>(kFirstEntityKey) ? static_cast<std::uint32_t>(e.marker) : 0;
}

// The entry as written, with its key word when the caller has it (else 0); the reference is
// named only when it is live.
void encode_entry(std::uint8_t* p, const TempListEntry& e, std::uint32_t key, ReferenceNode** stored_reference) {
  TR_ASSERT(e.reference == nullptr || node_is_live(e.reference));
  ReferenceNode* reference = node_is_live(e.reference) ? e.reference : nullptr;
  put_word(p, viewport_set_serial(e.highlight));
  put_word(p + 4, key ? key : key_word_of(e));
  put_word(p + 8, reference ? reference->slot : 0);
  put_word(p + 12, static_cast<std::uint32_t>(e.value));
  if (stored_reference) *stored_reference = reference;
}

void decode_entry(const std::uint8_t* p, TempListEntry* out) {
  TempListEntry e;
  int known_set = 0;
  e.highlight = viewport_set_by_serial(get_word(p), &known_set);
  TR_ASSERT(known_set);
  std::uint32_t key = get_word(p + 4);
  if (key >= kFirstEntityKey) {
    std::uint32_t position = key - kFirstEntityKey;
    TR_ASSERT(position < g_ids.size());
    if (position < g_ids.size()) e.id = ObjectId(g_ids[position]);
  } else {
    e.marker = static_cast<std::int32_t>(key);
  }
  std::uint32_t slot = get_word(p + 8);
  bool known_node = slot < g_slots.size() && (slot == 0 || g_slots[slot] != nullptr);
  TR_ASSERT(known_node);
  e.reference = known_node ? g_slots[slot] : nullptr;
  e.value = static_cast<std::int32_t>(get_word(p + 12));
  *out = e;
}

// ---- The block cache ---------------------------------------------------------------------

int block_of(int index) { return index / kTempListBlockEntries; }
int block_start(int block) { return block * kTempListBlockEntries; }

void require_file(const TempList* list) {
  if (!list->stream || !list->cache) list_failure(kListNoFile);
}

[[noreturn]] void file_failure(TempList* list, int code) {
  list->cache->failed = true;
  list_failure(code);
}

// Writes the cached block's entries that lie below the count.
void flush_block(TempList* list, int write_code) {
  TempListCache* cache = list->cache;
  if (!cache->dirty) return;
  int start = block_start(cache->block_index);
  int n = std::min(kTempListBlockEntries, list->count - start);
  if (n > 0) {
    const long long offset = static_cast<long long>(start) * kTempListEntrySize;
    const long long write_end = cache->write_end;
    cache->write_end = -1;
    cache->read_end = -1;
    if (write_end != offset && stream_seek(list->stream, offset, 0) != 0) file_failure(list, kListSeekFailed);
    size_t bytes = static_cast<size_t>(n) * kTempListEntrySize;
    if (write_records(cache->block, 1, bytes, list->stream) != bytes || stream_flush(list->stream) != 0)
      file_failure(list, write_code);
    cache->write_end = offset + static_cast<long long>(bytes);
  }
  cache->dirty = false;
}

// Brings the block into the buffer, writing the buffered one back first; the displaced block
// is parked. A block parked is taken from there; else a block read from the file goes into a
// new shared slot when the list's slots are all taken and the budget allows, or into the next
// slot in turn, which then parks the displaced block. A failing read leaves that slot empty and
// the buffer as it was.
void load_block(TempList* list, int block, int write_code) {
  TempListCache* cache = list->cache;
  if (cache->block_index == block) return;
  flush_block(list, write_code);
  int start = block_start(block);
  int n = std::max(0, std::min(kTempListBlockEntries, list->count - start));
  std::int32_t slot_number = cache->slot_of(block);
  if (slot_number < 0) {
    std::vector<TempListCache::Parked>& parked = cache->parked;
    if (n > 0 && parked[cache->next_parked].index >= 0 && g_shared_blocks_held < g_temp_list_shared_blocks) {
      cache->shared.push_back(std::make_unique<std::uint8_t[]>(kBlockBytes));
      ++g_shared_blocks_held;
      parked.push_back(TempListCache::Parked{-1, cache->shared.back().get()});
      slot_number = static_cast<std::int32_t>(parked.size() - 1);
    } else {
      slot_number = static_cast<std::int32_t>(cache->next_parked);
      cache->next_parked = (cache->next_parked + 1) % parked.size();
    }
    TempListCache::Parked* slot = &parked[static_cast<std::size_t>(slot_number)];
    cache->note_parked(slot->index, -1);
    slot->index = -1;
    if (n > 0) {
      const long long offset = static_cast<long long>(start) * kTempListEntrySize;
      const long long read_end = cache->read_end;
      cache->write_end = -1;
      cache->read_end = -1;
      if (read_end != offset && stream_seek(list->stream, offset, 0) != 0) file_failure(list, kListSeekFailed);
      size_t bytes = static_cast<size_t>(n) * kTempListEntrySize;
      if (read_records(slot->bytes, 1, bytes, list->stream) != bytes) file_failure(list, kListReadFailed);
      cache->read_end = offset + static_cast<long long>(bytes);
    }
  }
  TempListCache::Parked* slot = &cache->parked[static_cast<std::size_t>(slot_number)];
  std::swap(cache->block, slot->bytes);
  cache->note_parked(block, -1);
  slot->index = cache->block_index;
  cache->note_parked(slot->index, slot_number);
  if (n < kTempListBlockEntries)
    std::memset(cache->block + static_cast<size_t>(n) * kTempListEntrySize, 0,
                static_cast<size_t>(kTempListBlockEntries - n) * kTempListEntrySize);
  cache->block_index = block;
}

std::uint8_t* entry_bytes(TempList* list, int index, int write_code) {
  const int block = block_of(index);
  if (list->cache->block_index != block) load_block(list, block, write_code);
  return list->cache->block + static_cast<size_t>(index % kTempListBlockEntries) * kTempListEntrySize;
}

void read_entry(TempList* list, int index, TempListEntry* out) {
  // An entry below the count in a parked block is read where it is: the copy holds it as the
  // file does, and the buffer stays as it is.
  const int block = block_of(index);
  const TempListCache* cache = list->cache;
  if (block != cache->block_index && index < list->count) {
    const std::int32_t slot = cache->slot_of(block);
    if (slot >= 0) {
      decode_entry(cache->parked[static_cast<std::size_t>(slot)].bytes +
                       static_cast<size_t>(index % kTempListBlockEntries) * kTempListEntrySize,
                   out);
      return;
    }
  }
  decode_entry(entry_bytes(list, index, kListWriteFailed), out);
}

bool in_range(const TempList* list, int index) { return list && list->cache && index >= 0 && index < list->count; }

// ---- Bookkeeping of the in-memory counts -------------------------------------------------

// Notes that a live entry naming the reference slot was added.
void note_reference_slot(TempListCache* cache, std::uint32_t slot) {
  if (cache->reference_slot == 0) cache->reference_slot = slot;
  else if (cache->reference_slot != slot) cache->reference_slot = kSeveralSlots;
}

void count_entry(TempList* list, const std::uint8_t* bytes, int delta) {
  std::uint32_t key = get_word(bytes + 4);
  if (key == 0) return;
  TempListCache* cache = list->cache;
  cache->live += delta;
  if (const std::uint32_t slot = get_word(bytes + 8); slot != 0) {
    cache->referenced += delta;
    if (delta > 0) note_reference_slot(cache, slot);
    else if (cache->referenced <= 0) cache->reference_slot = 0;
  }
  std::uint32_t& n = cache->keys.at(key);
  n = delta > 0 ? n + 1 : (n > 0 ? n - 1 : 0);
}

void lower_first_free(TempList* list, int index) {
  if (list->first_free < 0 || index < list->first_free) list->first_free = index;
}

std::uint32_t live_with_key(const TempList* list, std::uint32_t key) {
  return key && list->cache ? list->cache->keys.get(key) : 0;
}

// Calls fn(entry, index) for every live entry; fn returns false to stop. The list may not
// change meanwhile.
template <typename Fn>
void for_each_live(TempList* list, Fn fn) {
  if (!list || !list->cache) return;
  for (int i = 0; i < list->count; ++i) {
    TempListEntry e;
    read_entry(list, i, &e);
    if (!temp_list_entry_is_deleted(e) && !fn(e, i)) return;
  }
}

// For a list about to be emptied: calls fn with the bytes of every entry, the buffered block
// first and then the others as they are in the file; the buffered block is not written back.
template <typename Fn>
void for_each_entry_discarding(TempList* list, Fn fn) {
  TempListCache* cache = list->cache;
  int buffered = cache->block_index;
  auto visit_block = [&](int block) {
    int start = block_start(block);
    int end = std::min(list->count, start + kTempListBlockEntries);
    for (int i = start; i < end; ++i) fn(cache->block + static_cast<size_t>(i - start) * kTempListEntrySize);
  };
  if (buffered >= 0) visit_block(buffered);
  // Neither written back nor parked: the file does not hold it.
  cache->dirty = false;
  cache->block_index = -1;
  int blocks = (list->count + kTempListBlockEntries - 1) / kTempListBlockEntries;
  for (int b = 0; b < blocks; ++b) {
    if (b == buffered) continue;
    load_block(list, b, kListWriteFailed);
    visit_block(b);
  }
}

// The same for every live entry, decoded.
template <typename Fn>
void for_each_live_discarding(TempList* list, Fn fn) {
  for_each_entry_discarding(list, [&](const std::uint8_t* bytes) {
    TempListEntry e;
    decode_entry(bytes, &e);
    if (!temp_list_entry_is_deleted(e)) fn(e);
  });
}

void reset_counts(TempList* list) {
  TempListCache* cache = list->cache;
  cache->restore_blocks();
  cache->dirty = false;
  cache->live = 0;
  cache->referenced = 0;
  cache->reference_slot = 0;
  cache->keys.clear();
  list->count = 0;
  list->sequential = 0;
  list->unique = 1;
  list->first_free = -1;
}

void forget_ids_when_unused() {
  if (g_open_lists > 0) return;
  g_ids.clear();
  g_id_keys.clear();
}

void give_back_stream(Stream* stream, bool failed) {
  if (!failed && stream_error(stream) == 0) {
    for (Stream*& slot : g_spares) {
      if (slot) continue;
      if (stream_truncate(stream) != 0) break;
      // Spares outlive every list; they are closed (and their files removed) at exit.
      static const bool closed_at_exit = std::atexit(close_spare_temp_lists) == 0;
      (void)closed_at_exit;
      slot = stream;
      return;
    }
  }
  close_temp_stream(stream);
}

// Appends the encoded entry and does the bookkeeping; the list is unchanged when the write of
// the block it displaces fails. key is the entry's key word when the caller has it, else 0.
int append_entry(TempList* list, const TempListEntry& entry, std::uint32_t key = 0) {
  require_file(list);
  TR_ASSERT(list->count < INT32_MAX);
  if (list->count == INT32_MAX) return -1;
  std::uint8_t bytes[kTempListEntrySize];
  ReferenceNode* reference = nullptr;
  encode_entry(bytes, entry, key, &reference);
  int index = list->count;
  std::uint8_t* slot = entry_bytes(list, index, kListAppendFailed);
  std::memcpy(slot, bytes, sizeof bytes);
  list->cache->dirty = true;
  list->count = index + 1;
  count_entry(list, bytes, +1);
  if (reference) retain_reference(reference);
  if (get_word(bytes + 4) == 0) lower_first_free(list, index);
  return index;
}

// append_entry for an entry already encoded, with its key word and stored reference known and
// the slot of its key in the list's counts (null for a deleted entry): the bulk append's step.
[[gnu::always_inline]] inline int append_encoded(TempList* list, const std::uint8_t* bytes, std::uint32_t* key_count,
                                                 ReferenceNode* reference) {
  TR_ASSERT(list->count < INT32_MAX);
  if (list->count == INT32_MAX) return -1;
  const int index = list->count;
  TempListCache* cache = list->cache;
  const int block = block_of(index);
  if (cache->block_index != block) load_block(list, block, kListAppendFailed);
  std::memcpy(cache->block + static_cast<size_t>(index - block_start(block)) * kTempListEntrySize, bytes,
              kTempListEntrySize);
  cache->dirty = true;
  list->count = index + 1;
  if (key_count) {
    ++cache->live;
    if (reference) {
      ++cache->referenced;
      note_reference_slot(cache, reference->slot);
    }
    ++*key_count;
  } else {
    lower_first_free(list, index);
  }
  if (reference) retain_live_reference(reference);
  return index;
}

// Removes the last entry (the file keeps its bytes) after its reference is released.
void drop_last_entry(TempList* list) {
  int index = list->count - 1;
  TempListEntry e;
  std::uint8_t* bytes = entry_bytes(list, index, kListWriteFailed);
  decode_entry(bytes, &e);
  count_entry(list, bytes, -1);
  list->count = index;
  if (list->first_free >= list->count) list->first_free = -1;
  if (list->sequential > list->count) list->sequential = list->count;
  release_reference(e.reference);
}

int find_equal_from_end(TempList* list, const TempListEntry& entry) {
  if (!list || !list->cache || live_with_key(list, known_key_word(entry)) == 0) return -1;
  for (int i = list->count - 1; i >= 0; --i) {
    TempListEntry e;
    read_entry(list, i, &e);
    if (!temp_list_entry_is_deleted(e) && temp_list_entries_equal(e, entry)) return i;
  }
  return -1;
}

void copy_list(TempList* destination, TempList* source, bool clear_highlight);
void release_reference_times(ReferenceNode* node, std::int32_t times);

// For a list about to be emptied whose live entries with a reference all name one node:
// releases that node once for each of them, as reading them back would, and gives true.
// False (nothing done) when they name several nodes.
bool release_the_one_reference(TempList* list) {
  const TempListCache* cache = list->cache;
  if (cache->referenced <= 0) return true;
  const std::uint32_t slot = cache->reference_slot;
  if (slot == 0 || slot == kSeveralSlots) return false;
  release_reference_times(slot < g_slots.size() ? g_slots[slot] : nullptr, cache->referenced);
  return true;
}

}  // namespace

// ---- Lists -------------------------------------------------------------------------------

TempList* new_temp_list() {
  auto* list = new TempList();
  open_temp_list(list);
  return list;
}

void delete_temp_list(TempList* list) {
  if (!list) return;
  close_temp_list(list);
  delete list;
}

int open_temp_list(TempList* list) {
  if (!list) return -1;
  TR_ASSERT(list->stream == nullptr);
  if (list->stream) close_temp_list(list);
  Stream* stream = nullptr;
  for (Stream*& slot : g_spares)
    if (!stream && slot) std::swap(stream, slot);
  if (!stream) stream = (g_stream_maker ? g_stream_maker : make_list_file)();
  if (!stream) list_failure(kListNoFile);
  delete list->cache;
  list->cache = new TempListCache();
  list->stream = stream;
  reset_counts(list);
  ++g_open_lists;
  return 0;
}

void close_temp_list(TempList* list) {
  if (!list) return;
  if (list->stream && list->cache) {
    // Only the reference slot of each entry is read: the entries are dropped.
    if (!release_the_one_reference(list))
      for_each_entry_discarding(list, [](const std::uint8_t* bytes) {
        const std::uint32_t key = get_word(bytes + 4);
        if (key == 0 || (key >= kFirstEntityKey && key - kFirstEntityKey >= g_ids.size())) return;
        const std::uint32_t slot = get_word(bytes + 8);
        if (slot != 0 && slot < g_slots.size()) release_reference(g_slots[slot]);
      });
    give_back_stream(list->stream, list->cache->failed);
    --g_open_lists;
  }
  delete list->cache;
  *list = TempList{};
  forget_ids_when_unused();
}

int temp_list_has_no_stream(const TempList* list) { return !list || !list->stream ? 1 : 0; }

void temp_list_move(TempList* destination, TempList* source) {
  if (!destination || !source || destination == source) return;
  if (destination->stream) close_temp_list(destination);
  delete destination->cache;
  *destination = *source;
  *source = TempList{};
}

void copy_temp_list(TempList* destination, TempList* source) { copy_list(destination, source, false); }

void copy_temp_list_unhighlighted(TempList* destination, TempList* source) {
  copy_list(destination, source, true);
}

namespace {

void copy_list(TempList* destination, TempList* source, bool clear_highlight) {
  if (!destination || !source) return;
  if (destination == source) {
    if (clear_highlight)
      for (int i = 0; i < source->count; ++i) {
        TempListEntry e;
        read_entry(source, i, &e);
        if (temp_list_entry_is_deleted(e) || !e.highlight) continue;
        e.highlight = nullptr;
        temp_list_write_at(source, i, e);
      }
    return;
  }
  if (!source->stream) {
    close_temp_list(destination);
    return;
  }
  if (destination->stream) clear_temp_list(destination, 0);
  else open_temp_list(destination);

  std::vector<ReferenceNode*> references;
  std::uint8_t buffer[kBlockBytes];
  int blocks = (source->count + kTempListBlockEntries - 1) / kTempListBlockEntries;
  for (int b = 0; b < blocks; ++b) {
    load_block(source, b, kListCopyWriteFailed);
    int start = block_start(b);
    int n = std::min(kTempListBlockEntries, source->count - start);
    size_t bytes = static_cast<size_t>(n) * kTempListEntrySize;
    std::memcpy(buffer, source->cache->block, bytes);
    for (int i = 0; i < n; ++i) {
      std::uint8_t* p = buffer + static_cast<size_t>(i) * kTempListEntrySize;
      if (get_word(p + 4) == 0) continue;
      if (clear_highlight) put_word(p, 0);
      TempListEntry e;
      decode_entry(p, &e);
      if (e.reference) references.push_back(e.reference);
      else put_word(p + 8, 0);
    }
    destination->cache->write_end = -1;
    destination->cache->read_end = -1;
    if (stream_seek(destination->stream, static_cast<long long>(start) * kTempListEntrySize, 0) != 0)
      file_failure(destination, kListCopySeekFailed);
    if (write_records(buffer, 1, bytes, destination->stream) != bytes) file_failure(destination, kListCopyWriteFailed);
  }
  if (stream_flush(destination->stream) != 0) file_failure(destination, kListCopyWriteFailed);

  destination->count = source->count;
  destination->sequential = source->sequential;
  destination->unique = source->unique;
  destination->first_free = source->first_free;
  destination->cache->live = source->cache->live;
  destination->cache->referenced = static_cast<std::int32_t>(references.size());
  destination->cache->keys = source->cache->keys;
  for (ReferenceNode* node : references) {
    retain_reference(node);
    note_reference_slot(destination->cache, node->slot);
  }
}

// Runs the set operation into a fresh list when the result is the second operand, which the
// copy of the first would overwrite.
template <typename Op>
void into_result(TempList* result, TempList* first, TempList* second, Op op) {
  if (result == second && result != first) {
    TempList scratch;
    op(&scratch, first, second);
    temp_list_move(result, &scratch);
    return;
  }
  op(result, first, second);
}

}  // namespace

void temp_list_union(TempList* result, TempList* first, TempList* second) {
  if (!result || !first || !second) return;
  into_result(result, first, second, [](TempList* out, TempList* a, TempList* b) {
    if (out != a) copy_temp_list(out, a);
    if (!out->stream) open_temp_list(out);
    // The first entry of each key whose reference is not nested, found in one pass; keys added
    // below are entered as they are appended.
    std::unordered_map<std::uint32_t, int> first_plain;
    for_each_live(out, [&](const TempListEntry& e, int i) {
      if (reference_type(e.reference) != 7) first_plain.emplace(known_key_word(e), i);
      return true;
    });
    if (b == out) return;
    for_each_live(b, [&](const TempListEntry& e, int) {
      if (e.id.isNull()) return true;
      auto found = first_plain.find(known_key_word(e));
      if (found != first_plain.end()) {
        TempListEntry existing;
        read_entry(out, found->second, &existing);
        TR_ASSERT(existing.highlight == e.highlight);
        return true;
      }
      TempListEntry added;
      added.highlight = e.highlight;
      added.id = e.id;
      int index = append_entry(out, added);
      first_plain.emplace(known_key_word(added), index);
      return true;
    });
  });
}

void temp_list_difference(TempList* result, TempList* first, TempList* second) {
  if (!result || !first || !second) return;
  into_result(result, first, second, [](TempList* out, TempList* a, TempList* b) {
    if (out != a) copy_temp_list(out, a);
    if (!out->stream) return;
    if (b == out) {
      clear_temp_list(out, 0);
      return;
    }
    TR_ASSERT(out->unique);
    // Live positions per key, in file order; each entry of the second list takes out the last
    // equal one, as temp_list_remove would.
    std::unordered_map<std::uint32_t, std::vector<int>> positions;
    for_each_live(out, [&](const TempListEntry& e, int i) {
      positions[known_key_word(e)].push_back(i);
      return true;
    });
    std::vector<TempListEntry> removals;
    for_each_live(b, [&](const TempListEntry& e, int) {
      removals.push_back(e);
      return true;
    });
    for (const TempListEntry& e : removals) {
      auto found = positions.find(known_key_word(e));
      if (found == positions.end()) continue;
      std::vector<int>& candidates = found->second;
      for (size_t k = candidates.size(); k-- > 0;) {
        TempListEntry existing;
        read_entry(out, candidates[k], &existing);
        if (!temp_list_entries_equal(existing, e)) continue;
        temp_list_delete_at(out, candidates[k], 0);
        candidates.erase(candidates.begin() + static_cast<long>(k));
        break;
      }
    }
  });
}

int temp_list_find_or_add(TempList* list, ObjectId id, ViewportSet* node, int draw) {
  if (!list) return -1;
  require_file(list);
  TempListEntry probe;
  probe.id = id;
  std::uint32_t key = key_word_of(probe);
  int found = -1;
  if (live_with_key(list, key) > 0)
    for_each_live(list, [&](const TempListEntry& e, int i) {
      if (e.id == id && e.marker == 0 && reference_type(e.reference) != 7) {
        found = i;
        TR_ASSERT(e.highlight == node);
        return false;
      }
      return true;
    });
  if (found >= 0) return found;
  if (draw && node) g_hooks.highlight_in_views(id, node, 0);
  probe.highlight = node;
  return append_entry(list, probe, key);
}

namespace {

// Room in the list's counts for extra more entries, of which at most new_ids bring ids the table
// does not hold yet, and room for those in the table.
void reserve_entries(TempList* list, size_t extra, size_t new_ids) {
  if (!list || !list->stream || !list->cache || extra == 0) return;
  list->cache->keys.reserve(extra, kFirstEntityKey + g_ids.size() + new_ids);
  if (new_ids == 0) return;
  g_id_keys.reserve(new_ids);
  g_ids.reserve(g_ids.size() + new_ids);
}

}  // namespace

void temp_list_reserve(TempList* list, int extra) {
  if (extra > 0) reserve_entries(list, static_cast<size_t>(extra), static_cast<size_t>(extra));
}

int temp_list_append(TempList* list, ObjectId id, ViewportSet* node, ReferenceNode* reference, int draw) {
  if (!list) return -1;
  require_file(list);
  TempListEntry e;
  e.highlight = node;
  e.id = id;
  e.reference = reference;
  std::uint32_t key = key_word_of(e);
  if (list->unique && live_with_key(list, key) > 0) TR_ASSERT(temp_list_find(list, e) < 0);
  if (draw && node) g_hooks.highlight_in_views(id, node, 0);
  return append_entry(list, e, key);
}

int temp_list_append_logged(TempList* list, TempList* log, ObjectId id, ViewportSet* node, ReferenceNode* reference,
                            int draw) {
  if (!list || !log) return -1;
  require_file(list);
  require_file(log);
  TempListEntry e;
  e.highlight = node;
  e.id = id;
  e.reference = reference;
  std::uint32_t key = key_word_of(e);
  if (list->unique && live_with_key(list, key) > 0) TR_ASSERT(temp_list_find(list, e) < 0);
  if (draw && node) g_hooks.highlight_in_views(id, node, 0);
  const int index = append_entry(list, e, key);
  append_entry(log, e, key);
  return index;
}

int temp_list_append_many(TempList* list, TempList* log, const TempListAppendItem* items, int count, int draw) {
  if (!list || count < 0 || (count > 0 && !items)) return -1;
  require_file(list);
  if (log) require_file(log);
  // The key words of the ids the table already holds, found first: room is then made for the
  // others only. The others are taken into the table below, in turn, as single appends would.
  std::vector<std::uint32_t> known_keys(static_cast<size_t>(count), 0);
  size_t new_ids = 0;
  std::uint32_t after = 0;
  for (int i = 0; i < count; ++i) {
    const ObjectId id = items[i].id;
    if (id.isNull()) continue;
    std::uint32_t key = key_following(after, id);
    if (key == 0) key = find_id_key(id);
    known_keys[static_cast<size_t>(i)] = key;
    if (key == 0) ++new_ids;
    after = key;
  }
  reserve_entries(list, static_cast<size_t>(count), new_ids);
  if (log) reserve_entries(log, static_cast<size_t>(count), new_ids);
  // Neighbouring items mostly share their node and reference: their words are worked out once.
  const ViewportSet* last_node = nullptr;
  std::uint32_t node_word = 0;
  const ReferenceNode* last_reference = nullptr;
  ReferenceNode* stored = nullptr;
  std::uint32_t reference_word = 0;
  std::uint32_t previous_key = 0;
  int appended = 0;
  for (int i = 0; i < count; ++i) {
    const TempListAppendItem& item = items[i];
    TempListEntry e;
    e.highlight = item.node;
    e.id = item.id;
    e.reference = item.reference;
    std::uint32_t key = known_keys[static_cast<size_t>(i)];
    if (key == 0 && !item.id.isNull()) key = key_following(previous_key, item.id);
    if (key == 0) key = key_word_of(e);
    previous_key = key;
    // A key's count slot stays put: nothing below adds a key to the list's counts.
    std::uint32_t* list_count = key ? &list->cache->keys.at(key) : nullptr;
    if (list->unique && list_count && *list_count > 0) TR_ASSERT(temp_list_find(list, e) < 0);
    if (draw && item.node) g_hooks.highlight_in_views(item.id, item.node, 0);
    if (i == 0 || item.node != last_node) {
      last_node = item.node;
      node_word = viewport_set_serial(item.node);
    }
    if (i == 0 || item.reference != last_reference) {
      last_reference = item.reference;
      stored = node_is_live(item.reference) ? item.reference : nullptr;
      reference_word = stored ? stored->slot : 0;
    }
    TR_ASSERT(item.reference == nullptr || stored != nullptr);  // a reference that is not live is not stored
    std::uint8_t bytes[kTempListEntrySize];
    put_word(bytes, node_word);
    put_word(bytes + 4, key);
    put_word(bytes + 8, reference_word);
    put_word(bytes + 12, 0);
    if (append_encoded(list, bytes, list_count, stored) >= 0) ++appended;
    if (log) append_encoded(log, bytes, key ? &log->cache->keys.at(key) : nullptr, stored);
  }
  return appended;
}

int temp_list_remove(TempList* list, const TempListEntry& entry, int unhighlight) {
  if (!list) return -1;
  TR_ASSERT(list->unique);
  int index = find_equal_from_end(list, entry);
  if (index >= 0) temp_list_delete_at(list, index, unhighlight);
  return index;
}

int temp_list_delete_at(TempList* list, int index, int unhighlight) {
  TR_ASSERT(in_range(list, index));
  if (!in_range(list, index)) return -1;
  TempListEntry e;
  read_entry(list, index, &e);
  if (temp_list_entry_is_deleted(e)) return -1;
  if (unhighlight && !e.id.isNull()) {
    ViewportSet* views = e.highlight;
    if (!list->unique && live_with_key(list, known_key_word(e)) > 1)
      for_each_live(list, [&](const TempListEntry& other, int i) {
        if (i != index && temp_list_entries_equal(other, e)) views = viewport_set_difference(views, other.highlight);
        return views != nullptr;
      });
    if (views && views->count > 0) g_hooks.unhighlight(e.id, views);
  }
  if (index == list->count - 1) drop_last_entry(list);
  else temp_list_write_at(list, index, TempListEntry{});
  return 0;
}

void clear_temp_list(TempList* list, int unhighlight) {
  if (!list) return;
  require_file(list);
  if (unhighlight || !release_the_one_reference(list))
    for_each_live_discarding(list, [&](const TempListEntry& e) {
      if (unhighlight && !e.id.isNull() && e.highlight && e.highlight->count > 0) g_hooks.unhighlight(e.id, e.highlight);
      release_reference(e.reference);
    });
  reset_counts(list);
  list->cache->write_end = -1;
  list->cache->read_end = -1;
  if (stream_seek(list->stream, 0, 0) != 0) file_failure(list, kListSeekFailed);
}

int temp_list_keep_filtered(TempList* list, int mask, int unhighlight) {
  if (!list || !list->cache) return 0;
  bool bracket = (mask & kFilterBracket) != 0;
  if (bracket) {
    mask = (mask & ~kFilterBracket) | kFilterCountRejects;
    g_selection_filters.begin_pass();
  }
  int passed = 0;
  for (int i = 0; i < list->count; ++i) {
    TempListEntry e;
    read_entry(list, i, &e);
    if (e.id.isNull()) continue;
    if (g_selection_filters.run(mask, 0, e.id, 0)) passed = 1;
    else temp_list_delete_at(list, i, unhighlight);
  }
  if (bracket) g_selection_filters.end_pass();
  return passed;
}

int temp_list_undo_group(TempList* list, TempList* journal, int draw) {
  TR_ASSERT(list != nullptr && journal != nullptr && list != journal);
  if (!list || !journal || list == journal || !journal->cache) return 1;
  enum { kOutside, kInGroup, kUndoingAdditions, kRedoingRemovals } state = kOutside;
  while (journal->count > 0) {
    int last = journal->count - 1;
    TempListEntry e;
    read_entry(journal, last, &e);
    bool group_ends = false;
    switch (e.marker) {
      case kJournalGroupStart:
        TR_ASSERT(state == kOutside);
        state = kInGroup;
        break;
      case kJournalAddedStart:
        TR_ASSERT(state == kInGroup);
        state = kUndoingAdditions;
        break;
      case kJournalAddedEnd:
        TR_ASSERT(state == kUndoingAdditions);
        state = kInGroup;
        break;
      case kJournalRemovedStart:
        TR_ASSERT(state == kInGroup);
        state = kRedoingRemovals;
        break;
      case kJournalRemovedEnd:
        TR_ASSERT(state == kRedoingRemovals);
        state = kInGroup;
        break;
      case kJournalGroupEnd:
        TR_ASSERT(state == kInGroup);
        group_ends = state == kInGroup;
        break;
      default:
        if (temp_list_entry_is_deleted(e)) break;
        if (state == kUndoingAdditions) {
          int index = find_equal_from_end(list, e);
          TR_ASSERT(index >= 0);
          if (index >= 0) {
            TempListEntry found;
            read_entry(list, index, &found);
            TR_ASSERT(found.highlight == e.highlight && found.value == e.value);
            temp_list_delete_at(list, index, draw);
          }
        } else if (state == kRedoingRemovals) {
          if (draw && e.highlight && !e.id.isNull()) g_hooks.highlight_in_views(e.id, e.highlight, 0);
          require_file(list);
          append_entry(list, e);
        } else {
          TR_ASSERT(state == kUndoingAdditions || state == kRedoingRemovals);
        }
        break;
    }
    drop_last_entry(journal);
    if (group_ends) return 0;
  }
  TR_ASSERT(state == kOutside);
  return 1;
}

void temp_list_make_unique(TempList* list) {
  if (!list || !list->stream || list->unique) return;
  TempList rebuilt;
  open_temp_list(&rebuilt);
  for_each_live(list, [&](const TempListEntry& e, int) {
    if (temp_list_find(&rebuilt, e) < 0) append_entry(&rebuilt, e);
    return true;
  });
  rebuilt.unique = 1;
  temp_list_move(list, &rebuilt);
}

int temp_list_entries_equal(const TempListEntry& a, const TempListEntry& b) {
  if (!(a.id == b.id) || a.marker != b.marker) return 0;
  if (a.reference == b.reference) return 1;
  int ta = reference_type(a.reference);
  int tb = reference_type(b.reference);
  if (!a.reference) return tb != 7;
  if (!b.reference) return ta != 7;
  if (ta != 7 && tb != 7) return 1;
  if (ta == 7 && tb == 7) return pair_arrays_equal(a.reference->path, b.reference->path);
  return 0;
}

int temp_list_contains(TempList* list, const TempListEntry& entry) { return temp_list_find(list, entry) >= 0 ? 1 : 0; }

int temp_list_find(TempList* list, const TempListEntry& entry) {
  if (!list || !list->cache || live_with_key(list, known_key_word(entry)) == 0) return -1;
  int found = -1;
  for_each_live(list, [&](const TempListEntry& e, int i) {
    if (!temp_list_entries_equal(e, entry)) return true;
    found = i;
    return false;
  });
  return found;
}

int temp_list_is_empty(const TempList* list) { return !list || !list->cache || list->cache->live == 0 ? 1 : 0; }

int temp_list_live_count(const TempList* list) { return list && list->cache ? list->cache->live : 0; }

int temp_list_nth(TempList* list, TempListEntry* out, int n) {
  if (!list || !list->cache || n < 0 || n >= list->cache->live) return -1;
  TempListEntry e;
  if (list->first_free < 0 || n < list->first_free) {
    read_entry(list, n, &e);
    TR_ASSERT(!temp_list_entry_is_deleted(e));
    if (out) *out = e;
    return n;
  }
  int seen = list->first_free;
  for (int i = list->first_free; i < list->count; ++i) {
    read_entry(list, i, &e);
    if (temp_list_entry_is_deleted(e)) continue;
    if (seen++ == n) {
      if (out) *out = e;
      return i;
    }
  }
  return -1;
}

int temp_list_for_each_display(TempList* list, int operation, int all_views) {
  TR_ASSERT(operation >= kListRedraw && operation <= kListUnhighlight);
  if (operation < kListRedraw || operation > kListUnhighlight || !list || !list->cache) return -1;
  ViewportSet* everywhere = all_views ? viewport_set_of_all_views() : nullptr;
  for (int i = 0; i < list->count; ++i) {
    TempListEntry e;
    read_entry(list, i, &e);
    if (e.id.isNull()) continue;
    bool changed = false;
    if (all_views && e.highlight != everywhere) {
      e.highlight = everywhere;
      changed = true;
    }
    switch (operation) {
      case kListRedraw:
        g_hooks.redraw(e.id);
        break;
      case kListErase:
        g_hooks.erase(e.id);
        break;
      case kListHighlight:
        if (e.highlight) {
          g_hooks.highlight_in_views(e.id, e.highlight, 0);
        } else {
          e.highlight = g_hooks.highlight(e.id);
          changed = true;
        }
        break;
      default:
        if (e.highlight) g_hooks.unhighlight(e.id, e.highlight);
        break;
    }
    if (changed) temp_list_write_at(list, i, e);
  }
  return 0;
}

int temp_list_refresh_for_view(TempList* list) {
  if (!list || !list->cache || !g_current_viewport) return 0;
  ViewportSet* current = viewport_set_of_current_view();
  int changed = 0;
  for (int i = 0; i < list->count; ++i) {
    TempListEntry e;
    read_entry(list, i, &e);
    if (e.id.isNull() || viewport_set_contains(e.highlight, g_current_viewport)) continue;
    e.highlight = viewport_set_add(e.highlight, g_current_viewport);
    g_hooks.highlight_in_views(e.id, current, 0);
    temp_list_write_at(list, i, e);
    changed = 1;
  }
  return changed;
}

int temp_list_step_next(TempList* list, int* index, TempListEntry* out) {
  if (!list || !index || !list->cache) return -1;
  for (int i = std::max(*index + 1, 0); i < list->count; ++i) {
    TempListEntry e;
    read_entry(list, i, &e);
    if (temp_list_entry_is_deleted(e)) continue;
    *index = i;
    if (out) *out = e;
    return 0;
  }
  *index = list->count;
  return -1;
}

int temp_list_step_prev(TempList* list, int* index, TempListEntry* out) {
  if (!list || !index || !list->cache) return -1;
  int from = *index < 0 || *index > list->count ? list->count : *index;
  for (int i = from - 1; i >= 0; --i) {
    TempListEntry e;
    read_entry(list, i, &e);
    if (temp_list_entry_is_deleted(e)) continue;
    *index = i;
    if (out) *out = e;
    return 0;
  }
  *index = -1;
  return -1;
}

int rewind_temp_list(TempList* list) {
  if (!list || !list->stream || list->count == 0) return -1;
  list->sequential = 0;
  return 0;
}

int next_temp_list_entry(TempList* list, TempListEntry* out) {
  if (!list || !list->cache) return -1;
  while (list->sequential < list->count) {
    TempListEntry e;
    read_entry(list, list->sequential++, &e);
    if (temp_list_entry_is_deleted(e)) continue;
    if (out) *out = e;
    return 0;
  }
  return -1;
}

int temp_list_read_at(TempList* list, int index, TempListEntry* out) {
  if (!in_range(list, index)) return -1;
  TempListEntry e;
  read_entry(list, index, &e);
  if (out) *out = e;
  return 0;
}

int temp_list_write_at(TempList* list, int index, const TempListEntry& entry) {
  TR_ASSERT(in_range(list, index));
  if (!in_range(list, index)) return -1;
  std::uint8_t bytes[kTempListEntrySize];
  ReferenceNode* reference = nullptr;
  encode_entry(bytes, entry, 0, &reference);
  std::uint8_t* slot = entry_bytes(list, index, kListWriteFailed);
  TempListEntry old;
  decode_entry(slot, &old);
  // The old word may name a node that is no longer live; it was counted by its word.
  count_entry(list, slot, -1);
  std::memcpy(slot, bytes, sizeof bytes);
  list->cache->dirty = true;
  count_entry(list, bytes, +1);
  if (reference) retain_reference(reference);
  release_reference(old.reference);
  if (get_word(bytes + 4) == 0) lower_first_free(list, index);
  return 0;
}

int temp_list_append_raw(TempList* list, const TempListEntry& entry) {
  if (!list) return -1;
  return append_entry(list, entry);
}

void empty_hook() {}
void empty_hook_2(void*, void*) {}

void close_spare_temp_lists() {
  for (Stream*& slot : g_spares) {
    close_temp_stream(slot);
    slot = nullptr;
  }
}

TempListDisplayHooks set_temp_list_display_hooks(const TempListDisplayHooks* hooks) {
  TempListDisplayHooks previous = g_hooks;
  g_hooks = hooks ? *hooks : kDefaultHooks;
  if (!g_hooks.redraw) g_hooks.redraw = no_draw;
  if (!g_hooks.erase) g_hooks.erase = no_draw;
  if (!g_hooks.highlight) g_hooks.highlight = highlight_everywhere;
  if (!g_hooks.highlight_in_views) g_hooks.highlight_in_views = no_views_flag_draw;
  if (!g_hooks.unhighlight) g_hooks.unhighlight = no_views_draw;
  return previous;
}

TempList g_current_selection;
TempList g_previous_selection;
int g_temp_list_shared_blocks = kTempListSharedBlocks;

SelectionFilterHooks set_selection_filter_hooks(const SelectionFilterHooks* hooks) {
  SelectionFilterHooks previous = g_selection_filters;
  g_selection_filters = hooks ? *hooks : kNoSelectionFilters;
  if (!g_selection_filters.begin_pass) g_selection_filters.begin_pass = no_filter_pass;
  if (!g_selection_filters.run) g_selection_filters.run = every_entity_passes;
  if (!g_selection_filters.end_pass) g_selection_filters.end_pass = no_filter_pass;
  return previous;
}

TempListStreamMaker set_temp_list_stream_maker(TempListStreamMaker maker) {
  TempListStreamMaker previous = g_stream_maker;
  g_stream_maker = maker;
  return previous;
}

// ---- Pair arrays -------------------------------------------------------------------------

int pair_array_count(const PairArray* array) { return array && array->count > 0 ? array->count : 0; }

PairArray* pair_array_copy(const PairArray* array) {
  if (!array) return nullptr;
  auto* copy = static_cast<PairArray*>(alloc_checked(sizeof(PairArray)));
  int n = pair_array_count(array);
  copy->count = n;
  copy->pairs = n ? static_cast<NestingPair*>(alloc_checked(sizeof(NestingPair) * static_cast<size_t>(n))) : nullptr;
  for (int i = 0; i < n; ++i) copy->pairs[i] = array->pairs[i];
  return copy;
}

void pair_array_free(PairArray* array) {
  if (!array) return;
  mem_free(array->pairs);
  mem_free(array);
}

int pair_arrays_equal(const PairArray* a, const PairArray* b) {
  int n = pair_array_count(a);
  if (n != pair_array_count(b)) return 0;
  for (int i = 0; i < n; ++i)
    if (!(a->pairs[i].first == b->pairs[i].first) || !(a->pairs[i].second == b->pairs[i].second)) return 0;
  return 1;
}

// ---- Reference nodes ---------------------------------------------------------------------

namespace {

bool type_is_known(int type) { return (type >= 1 && type <= 5) || (type >= 7 && type <= 10); }

// The node when it is live and of one of the types; reported otherwise.
ReferenceNode* checked_node(ReferenceNode* node, int type_a, int type_b) {
  bool live = node_is_live(node);
  TR_ASSERT(live);
  if (!live) return nullptr;
  bool type_ok = node->type == type_a || node->type == type_b;
  TR_ASSERT(type_ok);
  return type_ok ? node : nullptr;
}

void free_node_data(ReferenceNode* node, bool release_base) {
  switch (node->type) {
    case 1:
    case 2:
    case 3:
    case 4:
      list_free(&node->picks);
      break;
    case 7:
      if (release_base) release_reference(node->base);
      pair_array_free(node->path);
      break;
    case 8:
      mem_free(node->name);
      break;
    case 5:
    case 9:
    case 10:
      break;
    default:
      TR_ASSERT(type_is_known(node->type));
      break;
  }
}

void unlink_node(ReferenceNode* node) {
  if (node->previous) node->previous->next = node->next;
  else g_live_chain = node->next;
  if (node->next) node->next->previous = node->previous;
  g_slots[node->slot] = nullptr;
  g_free_slots.push_back(node->slot);
  g_live_set.erase(node);
  if (g_last_live == node) g_last_live = nullptr;
  if (g_shared_reference == node) g_shared_reference = nullptr;
}

PickNode* push_pick(ListNode** head, ListNode* after, const Point3& display_point, double key) {
  auto* node = static_cast<PickNode*>(list_insert_after(head, after, sizeof(PickNode)));
  PickView view;
  (g_pick_view_source ? g_pick_view_source : plan_view)(&view);
  make_pick_record(&node->pick, view, display_point);
  node->key = key;
  return node;
}

std::string describe_data(const ReferenceNode* node) {
  switch (node->type) {
    case 1:
    case 2:
    case 3:
    case 4:
      return fill_text(221, 69, "%s pick records", {std::to_string(list_count(node->picks))});
    case 7:
      return fill_text(221, 72, "nesting path of %s pairs", {std::to_string(pair_array_count(node->path))});
    case 8:
      if (node->name) return fill_text(221, 70, "name %s", {node->name});
      break;
    case 10:
      if (node->data_set) return fill_text(221, 71, "value %s", {std::to_string(node->integer)});
      break;
    default:
      break;
  }
  return fill_text(221, 73, "no data", {});
}

}  // namespace

ReferenceNode* new_reference(int type) {
  TR_ASSERT(type_is_known(type));
  if (!type_is_known(type)) return nullptr;
  if (type == 5 && g_shared_reference) {
    ++g_shared_reference->count;
    return g_shared_reference;
  }
  auto* node = new ReferenceNode{};
  node->count = 1;
  node->type = type;
  if (!g_free_slots.empty()) {
    node->slot = g_free_slots.back();
    g_free_slots.pop_back();
    g_slots[node->slot] = node;
  } else {
    node->slot = static_cast<std::uint32_t>(g_slots.size());
    g_slots.push_back(node);
  }
  node->next = g_live_chain;
  if (g_live_chain) g_live_chain->previous = node;
  g_live_chain = node;
  g_live_set.insert(node);
  if (type == 5) g_shared_reference = node;
  return node;
}

void retain_reference(ReferenceNode* node) {
  if (!node) return;
  bool live = node_is_live(node);
  TR_ASSERT(live);
  if (!live) return;
  TR_ASSERT(node->count > 0);
  if (node->count > 0) ++node->count;
}

void release_reference(ReferenceNode* node) {
  if (!node) return;
  bool live = node_is_live(node);
  TR_ASSERT(live);
  if (!live) return;
  TR_ASSERT(node->count > 0);
  if (node->count <= 0 || --node->count > 0) return;
  unlink_node(node);
  free_node_data(node, true);
  delete node;
}

namespace {

// release_reference called the given number of times; releases beyond the node's count do
// nothing, as they would once the node is gone.
void release_reference_times(ReferenceNode* node, std::int32_t times) {
  if (!node || times <= 0) return;
  const bool live = node_is_live(node);
  TR_ASSERT(live);
  if (!live) return;
  TR_ASSERT(node->count > 0);
  if (node->count <= 0) return;
  if (node->count > times) {
    node->count -= times;
    return;
  }
  node->count = 1;
  release_reference(node);
}

}  // namespace

int reference_type(const ReferenceNode* node) { return node_is_live(node) ? node->type : 0; }

int reference_count(const ReferenceNode* node) { return node_is_live(node) ? node->count : 0; }

ReferenceNode* nested_reference(ReferenceNode* node, const PairArray* path) {
  if (pair_array_count(path) < 2) return node;
  ReferenceNode* nested = new_reference(7);
  retain_reference(node);
  nested->base = node_is_live(node) ? node : nullptr;
  nested->path = pair_array_copy(path);
  nested->data_set = true;
  return nested;
}

const PairArray* reference_nesting_path(const ReferenceNode* node) {
  return node_is_live(node) && node->type == 7 ? node->path : nullptr;
}

ReferenceNode* reference_base(const ReferenceNode* node) {
  return node_is_live(node) && node->type == 7 ? node->base : nullptr;
}

void set_pick_reference(ReferenceNode* node, const Point3& display_point) {
  node = checked_node(node, 1, 1);
  if (!node) return;
  TR_ASSERT(!node->data_set);
  if (node->data_set) return;
  push_pick(&node->picks, nullptr, display_point, 0.0);
  node->data_set = true;
}

void add_pick_reference(ReferenceNode* node, const Point3& display_point) {
  node = checked_node(node, 2, 3);
  if (!node) return;
  push_pick(&node->picks, nullptr, display_point, 0.0);
  node->data_set = true;
}

void add_keyed_pick_reference(ReferenceNode* node, double key, const Point3& display_point) {
  node = checked_node(node, 4, 4);
  if (!node) return;
  auto* first = static_cast<PickNode*>(node->picks);
  push_pick(&node->picks, first && key > first->key ? first : nullptr, display_point, key);
  node->data_set = true;
}

void set_name_reference(ReferenceNode* node) {
  node = checked_node(node, 8, 8);
  if (!node) return;
  TR_ASSERT(!node->data_set);
  if (node->data_set) return;
  const char* text = (g_name_source ? g_name_source : empty_name)();
  node->name = static_cast<char*>(alloc_zeroed(1, kReferenceNameSize));
  copy_text_bounded(node->name, text ? text : "", kReferenceNameSize - 1);
  node->data_set = true;
}

void set_integer_reference(ReferenceNode* node, std::int32_t value) {
  node = checked_node(node, 10, 10);
  if (!node) return;
  TR_ASSERT(!node->data_set);
  if (node->data_set) return;
  node->integer = value;
  node->data_set = true;
}

int reference_picks(const ReferenceNode* node, PickRecord* out, double* keys, int max) {
  if (!node_is_live(node) || node->type < 1 || node->type > 4) return 0;
  int n = 0;
  for (const ListNode* p = node->picks; p; p = p->next, ++n) {
    if (n >= max) continue;
    const auto* pick = static_cast<const PickNode*>(p);
    if (out) out[n] = pick->pick;
    if (keys) keys[n] = pick->key;
  }
  return n;
}

const char* reference_name(const ReferenceNode* node) {
  return node_is_live(node) && node->type == 8 ? node->name : nullptr;
}

int reference_integer(const ReferenceNode* node, std::int32_t* out) {
  if (!node_is_live(node) || node->type != 10 || !node->data_set) return -1;
  if (out) *out = node->integer;
  return 0;
}

int compare_keyed_picks(const TempListEntry& a, const TempListEntry& b) {
  auto first_key = [](const ReferenceNode* node, double* key) {
    bool ok = node_is_live(node) && node->type == 4 && node->picks;
    TR_ASSERT(ok);
    *key = ok ? static_cast<const PickNode*>(node->picks)->key : 0.0;
  };
  double ka = 0.0;
  double kb = 0.0;
  first_key(a.reference, &ka);
  first_key(b.reference, &kb);
  return kb >= ka ? -1 : 1;
}

int reference_is_live(const ReferenceNode* node) { return !node || node_is_live(node) ? 1 : 0; }

int live_reference_count() { return static_cast<int>(g_live_set.size()); }

void report_reference_leaks() {
  if (g_shared_reference) release_reference(g_shared_reference);
  int leaked = 0;
  for (const ReferenceNode* node = g_live_chain; node; node = node->next, ++leaked) {
    std::string line = fill_text(221, 67, "Reference node %s (type %s, %s uses) was not released: %s",
                                 {std::to_string(node->slot), std::to_string(node->type),
                                  std::to_string(node->count), describe_data(node)});
    print_message("%s\n", line.c_str());
  }
  if (leaked > 0) {
    std::string line = fill_text(221, 68, "%s reference nodes were not released.", {std::to_string(leaked)});
    print_message("%s\n", line.c_str());
  }
  TR_ASSERT(g_live_chain == nullptr);
  // What is left is forgotten: the nodes go without releasing one another.
  while (g_live_chain) {
    ReferenceNode* node = g_live_chain;
    unlink_node(node);
    free_node_data(node, false);
    delete node;
  }
  g_slots.assign(1, nullptr);
  g_free_slots.clear();
}

// ---- Pick records ------------------------------------------------------------------------

void make_pick_record(PickRecord* out, const PickView& view, const Point3& display_point) {
  if (!out) return;
  Point3 on_screen{display_point.x, display_point.y, 0.0};
  Point3 picked;
  transform_point(picked, on_screen, view.display_to_world, 1);
  PickRecord record{0, picked, view.view_direction};
  if (view.perspective) {
    record.point = view.camera;
    Vector3 towards;
    if (vec_unit_between(towards, picked, view.camera) == 0) record.direction = towards;
    else vec_scale(record.direction, -1.0, view.view_direction);
  }
  double along = vec_dot(record.direction, view.view_direction);
  if ((view.front_clip || view.back_clip) && std::fabs(along) > 1e-12) {
    Vector3 offset;
    vec_sub(offset, record.point, view.target);
    double height = vec_dot(offset, view.view_direction);
    auto at_plane = [&](double distance) {
      Point3 p;
      vec_combine(p, 1.0, record.point, (distance - height) / along, record.direction);
      return p;
    };
    Point3 front = at_plane(view.front_distance);
    Point3 back = at_plane(view.back_distance);
    if (view.front_clip && view.back_clip) {
      record.kind = 2;
      vec_sub(record.direction, back, front);
      record.point = front;
    } else {
      // The ray runs from the clip plane into the part of the view that stays visible: away
      // from the viewer behind the front plane, towards the viewer before the back plane.
      record.kind = 1;
      bool away = view.front_clip != 0;
      if ((along < 0) != away) vec_scale(record.direction, -1.0, record.direction);
      record.point = away ? front : back;
    }
  }
  *out = record;
}

PickViewSource set_pick_view_source(PickViewSource source) {
  PickViewSource previous = g_pick_view_source;
  g_pick_view_source = source;
  return previous;
}

NameTextSource set_name_text_source(NameTextSource source) {
  NameTextSource previous = g_name_source;
  g_name_source = source;
  return previous;
}

void reset_disk_list_state() {
  close_spare_temp_lists();
  g_open_lists = 0;
  g_ids.clear();
  g_id_keys.clear();
  while (g_live_chain) {
    ReferenceNode* node = g_live_chain;
    unlink_node(node);
    free_node_data(node, false);
    delete node;
  }
  g_shared_reference = nullptr;
  g_slots.assign(1, nullptr);
  g_free_slots.clear();
  g_live_set.clear();
  g_last_live = nullptr;
  g_hooks = kDefaultHooks;
  g_stream_maker = nullptr;
  g_temp_list_shared_blocks = kTempListSharedBlocks;
  g_pick_view_source = nullptr;
  g_name_source = nullptr;
}
TR_REGISTER_STATE_RESET(reset_disk_list_state, kResetRankFoundation)

}  // namespace tracery
