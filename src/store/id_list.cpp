#include "store/id_list.h"

#include <cstring>
#include <utility>

#include "foundation/base_services.h"
#include "platform/state_reset.h"


namespace tracery {

namespace {

// A pair as it lies in a chunk: the id's pointer bytes, then the kind byte.
constexpr int kPairBytes = static_cast<int>(sizeof(IdEntry*)) + 1;
// A chunk holds one element less than its capacity.
constexpr int kChunkCapacity = kIdListChunkElements + 1;
// How full the list's last chunk is filled from an appended list before the rest of that list's
// chunks are linked in as they are.
constexpr double kAppendFill = 0.5;

ListChunk* g_free_chunks = nullptr;
int g_free_chunk_count = 0;

void encode(unsigned char* out, ObjectId id, int kind) {
  IdEntry* entry = id.entry();
  std::memcpy(out, &entry, sizeof entry);
  out[sizeof entry] = static_cast<unsigned char>(kind);
}

void decode(const unsigned char* in, ObjectId* out_id, int* out_kind) {
  IdEntry* entry = nullptr;
  std::memcpy(&entry, in, sizeof entry);
  if (out_id) *out_id = ObjectId(entry);
  if (out_kind) *out_kind = in[sizeof entry];
}

}  // namespace

int g_id_list_chunk_recycling = 0;

// ---- IdList -------------------------------------------------------------------------------

IdList::IdList() : ChunkedList(kPairBytes, kChunkCapacity) {}

// The base destructor reaches only the base deleteChunk: empty the list here.
IdList::~IdList() { ChunkedList::clear(); }

ListChunk* IdList::makeChunk() {
  if (ListChunk* chunk = g_free_chunks) {
    g_free_chunks = chunk->next;
    --g_free_chunk_count;
    chunk->reset();
    return chunk;
  }
  return ChunkedList::makeChunk();
}

void IdList::deleteChunk(ListChunk* chunk) {
  if (!chunk) return;
  if (g_id_list_chunk_recycling) {
    chunk->next = g_free_chunks;
    g_free_chunks = chunk;
    ++g_free_chunk_count;
    return;
  }
  ChunkedList::deleteChunk(chunk);
}

Status IdList::add(ObjectId id, int kind) {
  unsigned char pair[kPairBytes];
  encode(pair, id, kind);
  Status status = ChunkedList::append(pair);
  const int stored = kind & 0xFF;
  if (status == StatusOk && (stored == kReferenceOwningWeak || stored == kReferenceOwningStrong))
    has_owning_ = true;
  return status;
}

Status IdList::take(ObjectId* out_id, int* out_kind) {
  unsigned char pair[kPairBytes];
  if (!peekFront(pair)) return StatusEndOfList;
  decode(pair, out_id, out_kind);
  popFront();
  return StatusOk;
}

Status IdList::append(IdList* other) {
  if (!other || other == this) {
    report_assertion("other list distinct from this one", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  Status status = merge(other, kAppendFill);
  if (status != StatusOk) return status;
  has_owning_ = has_owning_ || other->has_owning_;
  other->has_owning_ = false;
  return StatusOk;
}

void IdList::swap(IdList* other) {
  if (!other || other == this) return;
  std::swap(head_, other->head_);
  std::swap(tail_, other->tail_);
  std::swap(has_owning_, other->has_owning_);
}

void IdList::clear() {
  if (head_) ChunkedList::clear();
  has_owning_ = false;
}

// ---- IdListIterator -----------------------------------------------------------------------

IdListIterator::IdListIterator(const IdList* list) : walk_(list) {}

Status IdListIterator::start() { return walk_.start(); }

Status IdListIterator::step() { return walk_.next(); }

Status IdListIterator::current(ObjectId* out_id, int* out_kind) const {
  const void* pair = walk_.current();
  if (!pair) return StatusEndOfList;
  decode(static_cast<const unsigned char*>(pair), out_id, out_kind);
  return StatusOk;
}

bool IdListIterator::done() const { return walk_.current() == nullptr; }

// ---- Chunk recycling ----------------------------------------------------------------------

void set_id_list_chunk_recycling(int on) { g_id_list_chunk_recycling = on ? 1 : 0; }

void free_recycled_id_list_chunks() {
  while (ListChunk* chunk = g_free_chunks) {
    g_free_chunks = chunk->next;
    // Any list of the same shape frees a chunk the way it was made.
    ChunkedList shape(kPairBytes, kChunkCapacity);
    shape.deleteChunk(chunk);
  }
  g_free_chunk_count = 0;
}

int recycled_id_list_chunk_count() { return g_free_chunk_count; }

void reset_id_list_state() {
  free_recycled_id_list_chunks();
  g_id_list_chunk_recycling = 0;
}
TR_REGISTER_STATE_RESET(reset_id_list_state, kResetRankDataModel + 1)

}  // namespace tracery
