#pragma once
// The records of the output configurations as a configuration run works on them: each output
// configuration's plot settings (store id 4 + output slot) and each device slot's parameter
// block (store id 35 + device slot), handed between a driver's or console's own copy and the
// configuration in memory, and moved down one place when a configuration before them is deleted.
// The configuration in memory is written to its file only when the run is saved.
#include <cstddef>
#include <cstdint>

namespace tracery {

// The exchanges' operations: get the working record into the caller's, or set it from there.
inline constexpr int kExchangeGet = 5;
inline constexpr int kExchangeSet = 6;

// The output configuration the console is showing or configuring (0-based output slot).
extern std::int16_t g_shown_output_config;

// Copies the 487-byte plot settings record of the output slot (0 .. 28) between the caller's
// record and the configuration: 1 when copied; 0 for another operation, a slot out of range or
// no record (nothing is touched).
int exchange_output_record(int operation, std::uint8_t* record, int output_slot);
// The same for the 3,347-byte parameter block of a device slot (2 .. 31).
int exchange_parameter_block(int operation, std::uint8_t* block, int device_slot);
// Moves the plot settings record of output slot s - 1 into output slot s - 2, and the parameter
// block of device slot s + 1 into device slot s (device slot s is output slot s - 2): the records
// of the configuration after s take its place. 1 when moved, 0 when s is out of range.
int shift_output_configuration(int device_slot);

void reset_output_record_exchange_state();

}  // namespace tracery
