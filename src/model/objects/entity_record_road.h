#pragma once
// The one road of an entity's drawing-file record body: the common fields and the run of reals a
// class's field table declares behind them, decoded together from the serializer's read road, the
// common fields stored straight into the entity; off the road the same fields through the
// general reads. Every entity class reads its common fields on it (an empty table); a class
// whose own fields are such a run reads, and writes, them through its table.
#include <bit>
#include <cstdint>
#include <typeinfo>

#include "api/facade.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/road_bit_decoding.h"

namespace tracery {

// The table of a class that reads its own fields otherwise: the common fields alone.
inline constexpr RecordRealFields kCommonFieldsOnly{};

// The fields of the table through the serializer's typed reads and writes, one by one.
template <RecordRealFields Fields>
void read_record_fields(Serializer* filer, double* reals) {
  int at = 0;
  for (int i = 0; i < Fields.fields; ++i) {
    switch (Fields.kinds[i]) {
      case RecordFieldKind::kReal: filer->readReal(reals + at); at += 1; break;
      case RecordFieldKind::kPoint3d: filer->readPoint3d(reals + at); at += 3; break;
      case RecordFieldKind::kVector3d: filer->readVector3d(reals + at); at += 3; break;
    }
  }
}
template <RecordRealFields Fields>
void write_record_fields(Serializer* filer, const double* reals) {
  int at = 0;
  for (int i = 0; i < Fields.fields; ++i) {
    switch (Fields.kinds[i]) {
      case RecordFieldKind::kReal: filer->writeReal(reals[at]); at += 1; break;
      case RecordFieldKind::kPoint3d: filer->writePoint3d(reals + at); at += 3; break;
      case RecordFieldKind::kVector3d: filer->writeVector3d(reals + at); at += 3; break;
    }
  }
}

// The linetype selector an entity read from a record takes, as storeLinetype leaves it: for the
// standard form, 0 with *linetype set to the by-layer linetype's entry (explicit when the database
// lacks it); otherwise the index of the standard linetype *linetype is, else explicit.
[[gnu::always_inline]] inline uint32_t read_linetype_selector(DatabaseImpl* database, bool standard,
                                                              IdEntry** linetype) {
  if (standard) {
    const ObjectId by_layer = database->standardLinetypeId(0);
    TR_ASSERT(!by_layer.isNull());
    *linetype = by_layer.entry();
    return *linetype ? 0 : kLinetypeSelectorExplicit;
  }
  if (*linetype)
    for (uint32_t i = 0; i < 3; ++i)
      if (database->standardLinetypeId(static_cast<int>(i)).entry() == *linetype) return i;
  return kLinetypeSelectorExplicit;
}

template <RecordRealFields Fields>
[[gnu::always_inline]] inline int EntityImpl::readRecordOnRoad(BlockMemorySerializer* body,
                                                               [[maybe_unused]] double* reals) {
  constexpr int N = Fields.reals();
  constexpr int kHead = Fields.usualCount > 0 ? Fields.usualAt : N;
  constexpr int kUsual = Fields.usualCount;
  constexpr int kRest = N - kHead - kUsual;
  static_assert(N >= 0 && N <= 16 && kUsual >= 0 && kRest >= 0 && kHead >= 0);
  // The fields: the standard-linetype and adjacency flags, colour, linetype scale, visibility,
  // then the reals; the references: layer, linetype unless standard, the links unless adjacent.
  constexpr int64_t kLongestFields = 2 + road_bits::kLongestCompact16 + road_bits::kLongestCompactReal +
                                     road_bits::kLongestCompact16 + N * road_bits::kLongestCompactReal;
  constexpr int64_t kLongestReferences = 4 * road_bits::kLongestShortReference;
  BlockMemorySerializer::RecordRoad road;
  // The entity as a read from a file leaves it: no packed block yet, its own id entry a cell of a
  // page of the serializer's table (set, since the road is given), which is its database's.
  if (words_) return 0;
  IdEntry* const own = idEntry();
  if (!own || (own->flags & kIdForwarded) || own->page_cell - 1u >= static_cast<uint32_t>(kIdPageEntries)) return 0;
  if (!body->recordRoad(kLongestFields, kLongestReferences, &road)) return 0;
  auto* const page = reinterpret_cast<IdPage*>(reinterpret_cast<uintptr_t>(own) & ~(uintptr_t{kIdPageAlignment} - 1));
  if (&page->cells[own->page_cell - 1] != own) return 0;
  HandleTable* const table = page->table;
  if (table != body->database()) return 0;
  const uint8_t* const base = road.base;
  int64_t bit = road.position;
  // The flags, the colour, the scale and the visibility in their short forms (24 bits at most)
  // and the first reals' prefixes all come from one window.
  uint64_t fields_window = road_bits::bits_at(base, bit);  // 57 bits valid
  const bool standard_linetype = (fields_window >> 63) != 0;
  const bool adjacent = ((fields_window >> 62) & 1) != 0;
  fields_window <<= 2;
  // The colour, each form with its own shift (a compact 16: 1 0 zero, 1 1 256, 0 1 and a byte,
  // 0 0 and both bytes low first).
  uint16_t colour_read = 0;
  switch (fields_window >> 62) {
    case road_bits::kPrefixZero:
      fields_window <<= 2;
      bit += 4;
      break;
    case road_bits::kPrefix256:
      colour_read = 256;
      fields_window <<= 2;
      bit += 4;
      break;
    case road_bits::kPrefixByte:
      colour_read = static_cast<uint16_t>((fields_window >> 54) & 0xFF);
      fields_window <<= 10;
      bit += 12;
      break;
    default:
      colour_read = __builtin_bswap16(static_cast<uint16_t>((fields_window >> 46) & 0xFFFF));
      fields_window <<= 18;
      bit += 20;
      break;
  }
  // 37 bits of the window are valid at least.
  double scale = 0.0;
  uint16_t visibility = 0;
  int64_t common_used = 0;
  bool scale_stored = false;  // a scale other than 1.0 takes a word
  [[maybe_unused]] uint64_t window = 0;  // the bits from the first real on
  // Most records give the scale and the visibility in their two-bit forms (1.0 or 0.0; visible),
  // the most a scale of 1.0 and visibility 0.
  const auto scale_prefix = fields_window >> 62;
  const auto visibility_prefix = (fields_window >> 60) & 3;
  if ((fields_window >> 60) == (road_bits::kPrefixByte << 2 | road_bits::kPrefixZero)) {
    scale = 1.0;
    bit += 4;
    window = fields_window << 4;
  } else if (scale_prefix != road_bits::kPrefixWide && visibility_prefix >= road_bits::kPrefixZero) {
    scale = scale_prefix == road_bits::kPrefixByte ? 1.0 : 0.0;
    scale_stored = scale_prefix != road_bits::kPrefixByte;
    visibility = visibility_prefix == road_bits::kPrefix256 ? 256 : 0;
    bit += 4;
    // The window's 33 bits left hold the prefixes of any run of short forms.
    window = fields_window << 4;
  } else {
    bit += road_bits::real_run<1>(base, bit, &scale);
    scale_stored = scale != 1.0;
    visibility = road_bits::compact16(base, &bit);
    window = road_bits::bits_at(base, bit);
  }
  common_used = bit - road.position;
  // The reals go straight to the caller's place for them (scratch until the read is taken). The
  // usual run is taken in one comparison of the prefixes the window holds (two bits for each real
  // of the run are valid in it: at least 33 at the start, 55 behind a full form, and the run has
  // 16 reals at most).
  if constexpr (kHead > 0) bit += road_bits::real_run_in_window<kHead>(base, bit, reals, &window);
  bool usual_as_given = false;
  if constexpr (kUsual > 0) {
    constexpr uint32_t kUsualMask = road_bits::short_reals_mask(kUsual, Fields.usualOnes);
    constexpr uint32_t kUsualValue = road_bits::short_reals_value(kUsual, Fields.usualOnes);
    if ((static_cast<uint32_t>(window >> (64 - 2 * kUsual)) & kUsualMask) == kUsualValue) {
      usual_as_given = true;
      bit += 2 * kUsual;
      window <<= 2 * kUsual;
    } else {
      bit += road_bits::real_run_in_window<kUsual>(base, bit, reals + kHead, &window);
    }
  }
  if constexpr (kRest > 0) bit += road_bits::real_run_in_window<kRest>(base, bit, reals + kHead + kUsual, &window);
  const int64_t used = bit - road.position;
  if (used > road.fieldsLeft) return 0;

  // The references, each looked up as soon as read (the look-ups change nothing, so a read that
  // is handed over later still leaves everything as it was).
  int64_t at = road.cursor;
  // A count of 0 is the null id; a handle the table lacks reads as null, as the serializer's
  // reads give it.
  auto entry_of = [table](uint64_t handle, int count) -> IdEntry* {
    return count > 0 ? table->find(Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle)))
                     : nullptr;
  };
  uint64_t handle = 0;
  int count = 0;
  if (!road_bits::short_weak_reference(base, &at, &handle, &count)) return 0;
  // The layer is mostly that of the entity before: one of the table's kept entries (the owner
  // the other).
  IdEntry* const layer = count > 0 ? table->findRepeated(handle) : nullptr;
  IdEntry* linetype = nullptr;
  if (!standard_linetype) {
    if (!road_bits::short_weak_reference(base, &at, &handle, &count)) return 0;
    linetype = entry_of(handle, count);
  }
  IdEntry* previous = nullptr;
  IdEntry* next = nullptr;
  // A link to the neighbouring entry of the page is implicit (no word); the neighbours found
  // beside the entity's own entry in its group are so by where they lie.
  bool links_known_implicit = false;
  if (adjacent) {
    // The neighbours by handle, as the database's id look-up without creation finds them. The
    // entries of eight handles in a row (a group) lie in a row in the page, so a neighbour in
    // the entity's own group is the entry beside its own, and it is the table's entry of its
    // handle when that handle was added. An entry that was never added keeps the state a page
    // gives its cells (resident, no target); one that holds a target or a stored state was added.
    // A full load in handle order finds both so (the one below loaded, the one above still in
    // the file); only where that does not tell is the table asked.
    auto surely_added = [](const IdEntry* entry) {
      return entry->target != nullptr || entry->flags != kIdResident;
    };
    const uint32_t in_group = (own->page_cell - 1) & (kIdGroupEntries - 1);
    if (in_group != 0 && in_group != kIdGroupEntries - 1 && surely_added(own - 1) && surely_added(own + 1)) {
      previous = own - 1;
      next = own + 1;
      links_known_implicit = true;
    } else {
      const uint64_t own_handle = ((uint64_t{page->base_high} << 32) | page->base_low) + own->handle_offset;
      table->findNeighbours(own_handle, &previous, &next);
    }
  } else {
    if (!road_bits::short_weak_reference(base, &at, &handle, &count)) return 0;
    previous = entry_of(handle, count);
    if (!road_bits::short_weak_reference(base, &at, &handle, &count)) return 0;
    next = entry_of(handle, count);
  }
  const int64_t references_used = at - road.cursor;
  if (references_used > road.referencesLeft) return 0;

  // The database only where a linetype asks for its standard ones: nothing is changed yet, so a
  // table that is not its database's still hands the read over.
  DatabaseImpl* database = nullptr;
  if (standard_linetype || linetype) {
    database = database_impl_of(table->database());
    if (!database || database->handleTable() != table) return 0;
  }
  // Taken.
  layer_ = ObjectId(layer);
  // The linetype's selector and word, as storeLinetype and the explicit null leave them.
  const uint32_t selector =
      database ? read_linetype_selector(database, standard_linetype, &linetype) : kLinetypeSelectorExplicit;

  // A scale of 1.0 and a standard linetype take no word either.
  const bool previous_stored =
      !links_known_implicit && !(previous && own->page_cell > 1 && previous == own - 1);
  const bool next_stored = !links_known_implicit && !(next && own->page_cell < static_cast<uint32_t>(kIdPageEntries) &&
                                                      next == own + 1);
  const bool linetype_stored = selector == kLinetypeSelectorExplicit;
  if (previous_stored || scale_stored || linetype_stored || next_stored) [[unlikely]] {
    uintptr_t values[4];
    int count = 0;
    if (previous_stored) values[count++] = reinterpret_cast<uintptr_t>(previous);
    if (scale_stored) values[count++] = std::bit_cast<uintptr_t>(scale);
    if (linetype_stored) values[count++] = reinterpret_cast<uintptr_t>(linetype);
    if (next_stored) values[count++] = reinterpret_cast<uintptr_t>(next);
    // One null word takes the shared block; the rest a block of their own of the final size.
    if (count == 1 && values[0] == 0) {
      words_ = const_cast<uintptr_t*>(kEntitySharedNullWord);
    } else if (!takeRecordWords(values, count)) {
      body->passRecordRoad(common_used, references_used);
      body->setStatus(StatusOutOfMemory);
      return -1;
    }
  }
  // A damaged image may carry a colour that no entity holds (above the unset 257): it reads as
  // by layer.
  uint32_t colour = colour_read & kEntityColourMask;
  if (colour > static_cast<uint32_t>(kEntityColourUnset)) colour = static_cast<uint32_t>(kEntityColourByLayer);
  uint32_t layout = layout_ & ~(kEntityColourMask | kEntityInvisible | kEntityRecoveryMark | kEntityPreviousLinkStored |
                                kEntityScaleStored | kEntityLinetypeSelectorMask | kEntityNextLinkStored);
  layout |= colour | ((static_cast<uint32_t>(visibility) & 3u) << 9);
  if (previous_stored) layout |= kEntityPreviousLinkStored;
  if (scale_stored) layout |= kEntityScaleStored;
  layout |= selector << kEntityLinetypeSelectorShift;
  if (next_stored) layout |= kEntityNextLinkStored;
  // What walks keep of the entry's links goes (dropWalkHint, on the page already found).
  clear_id_walk_hint_in(page, own);
  layout_ = layout;
  body->passRecordRoad(used, references_used);
  return usual_as_given ? 2 : 1;
}

template <RecordRealFields Fields>
[[gnu::always_inline]] inline int EntityImpl::readRecord(Serializer* filer, double* reals) {
  if (!filer) __builtin_unreachable();  // every read has its serializer (the general reads use it)
  // The record reader's body is a block memory serializer of that class itself (whose kind is
  // the drawing file's), told by its type without a call.
  if (g_entity_record_fast_reads && typeid(*filer) == typeid(BlockMemorySerializer)) {
    if (const int taken = readRecordOnRoad<Fields>(static_cast<BlockMemorySerializer*>(filer), reals)) {
      // An image put back by the undo replay changes what the entity shows.
      if (flags() & kObjUndoing) setFlags(kObjGraphicsModified);
      return taken < 0 ? 0 : taken;
    }
  }
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk || filer->kind() == kSerializerKindIdMapping) return 0;
  if constexpr (Fields.reals() > 0) {
    // In a block-memory image the reals follow each other in the same form: one pass when they
    // lie whole in the image, else field by field.
    BlockMemorySerializer* const body = filer->blockMemorySerializer();
    if (!body || !body->readRealRun(reals, Fields.reals())) read_record_fields<Fields>(filer, reals);
  }
  return filer->status() == StatusOk ? 1 : 0;
}

template <RecordRealFields Fields>
inline Status EntityImpl::writeRecordFields(Serializer* filer, const double* reals) {
  // On the write road the run goes in one pass: the same compact reals the field writes give.
  if (BlockMemorySerializer* body = filer->blockMemorySerializer(); body && body->writeRoad())
    return body->writeRealRun(reals, Fields.reals());
  write_record_fields<Fields>(filer, reals);
  return filer->status();
}

}  // namespace tracery
