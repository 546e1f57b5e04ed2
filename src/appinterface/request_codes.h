#pragma once
// The request codes served through the handler table, shared with the applications' side (the
// tests' peers read them from here). The codes the dispatcher serves itself are in
// appinterface/request_dispatcher.h.
#include <cstdint>

namespace tracery {

inline constexpr int16_t kRequestFreeSet = 24;
inline constexpr int16_t kRequestSetNth = 29;
inline constexpr int16_t kRequestSetLength = 30;
inline constexpr int16_t kRequestSelectObjects = 32;
inline constexpr int16_t kRequestSetAdd = 33;
inline constexpr int16_t kRequestSetDelete = 34;
inline constexpr int16_t kRequestSetMember = 35;
inline constexpr int16_t kRequestSelectionInfo = 37;
// The two sets of the selection options G (out) and S (in).
inline constexpr int16_t kRequestOptionSetsOut = 38;
inline constexpr int16_t kRequestOptionSetsIn = 39;
inline constexpr int16_t kRequestTranslatePoint = 45;
inline constexpr int16_t kRequestSubscribeEvent = 88;

// The largest code the handler table can hold.
inline constexpr int16_t kLargestTableCode = 613;

}  // namespace tracery
