#pragma once
// What a reference option acts on: the references selected, the dependent blocks they brought,
// and the references nested in those, less what is still used from outside the selection. The
// marks hold one byte per block record: bit 0 (kInClosure) the record belongs to the closure of
// the selection, bit 1 (kUsedOutside) something outside the selection places it. After the
// trimming, bit 0 alone means: act on this record.
//
// The walks are iterative (a stack of records, each definition walked once per bit), so that
// deep nesting costs no call stack.
#include <cstdint>
#include <vector>

#include "platform/object_id.h"

namespace tracery {

class DbObjectFacade;

inline constexpr uint8_t kInClosure = 1;
inline constexpr uint8_t kUsedOutside = 2;
// compute_reference_closure flags: no messages, and a selected reference that is placed in the
// drawing counts as used from outside with everything it nests and brought along (the save and
// close housekeeping).
inline constexpr int kClosureQuiet = 4;

// The block a block reference entity places; null for any other entity.
ObjectId block_placed_by(DbObjectFacade* entity);
// The live entities of a block record, in order; none for a null or unreadable record.
std::vector<ObjectId> entities_of_record(ObjectId record_id);

// Sets the bit in the marks of the block record and of every record its definition places,
// directly or through the blocks it places (records that have the bit already are not walked
// again).
void mark_block_closure(int index, uint8_t bit, std::vector<uint8_t>* marks);
// The fixed point of the selection (indices, extended in place): the dependent blocks of its
// references, and every reference its closure reaches, all marked with the bit.
void close_reference_selection(std::vector<uint8_t>* marks, std::vector<int>* list, uint8_t bit);
// The closure of the selection, the marks of outside use, and the trimming with its messages
// (group 375: 84 a dependent block without the separator, 85 an ordinary block, 86 a reference
// still used from outside). One mark per block record.
std::vector<uint8_t> compute_reference_closure(const std::vector<int>& selection, int flags);

}  // namespace tracery
