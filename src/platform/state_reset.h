#pragma once
// The one reset of every unit's global state: each unit with namespace-scope state registers
// its reset_..._state() here, and reset_all_module_state() puts the whole program back as at
// start-up (tests call it between cases).
//
// A unit registers itself from its own source file, next to the state it owns (the
// TR_REGISTER_STATE_RESET line). That is what stays right in a static library: the linker drops
// an object file nobody references together with its registrar, but then its state is not in
// the program either, so every state that exists has its reset registered. A central list would
// instead pull every unit into every program and would have to be kept in step by hand.
//
// Resets run by rank, highest first: a unit's state may hold objects of the units below it (a
// database holds heap memory), so the upper layers let go before the lower ones are cleared.
// Within one rank, the later registered runs first.

namespace tracery {

using StateReset = void (*)();

// Ranks, one a layer of the house map, lowest layer lowest. A unit whose reset must run before
// another of its own layer adds a small offset (at most 9).
inline constexpr int kResetRankPlatform = 0;
inline constexpr int kResetRankFoundation = 10;
inline constexpr int kResetRankDataModel = 20;
inline constexpr int kResetRankEntities = 30;
inline constexpr int kResetRankBridge = 40;
inline constexpr int kResetRankProgram = 50;

// Registers a reset under a name (a static text). 1 when it was registered; 0 for a null reset
// or name, or a name registered already (the first registration stays).
int register_state_reset(const char* name, StateReset reset, int rank);

// Runs every registered reset, highest rank first.
void reset_all_module_state();

// The number of registered resets, and whether one of the name is registered.
int registered_state_reset_count();
int state_reset_registered(const char* name);

}  // namespace tracery

// Registers the unit's reset from its source file at start-up (before main runs).
#define TR_REGISTER_STATE_RESET(reset, rank)                                     \
  namespace {                                                                   \
  [[maybe_unused]] const int kStateResetRegistered_##reset =                    \
      ::tracery::register_state_reset(#reset, &::tracery::reset, rank);         \
  }
