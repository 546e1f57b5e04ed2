/*
 * Copies fixed-size records between a caller's buffer and the configuration store, and shifts two
 * of them down a place. Both public exchanges check their slot against its own range, turn it into
 * a store id and hand over to one shared helper, which refuses a null buffer or an unknown
 * operation. The shift is built from those same exchanges, as a get followed by a set for each of
 * its two records.
 */
#include "output/output_record_exchange.h"

#include <vector>

#include "foundation/config_store.h"
#include "platform/state_reset.h"

namespace tracery {

std::int16_t g_shown_output_config = 0;

namespace {

constexpr int kOutputSlots = 29;
constexpr int kFirstDeviceOutputSlot = 2;

bool output_slot_valid(int slot) { return slot >= 0 && slot < kOutputSlots; }
bool parameter_slot_valid(int slot) { return slot >= kFirstDeviceOutputSlot && slot < kDeviceSlotCount; }

int exchange(int operation, std::uint8_t* record, int id, size_t size) {
  if (!record) return 0;
  if (operation == kExchangeGet) {
    config_get(id, record, size);
    return 1;
  }
  if (operation == kExchangeSet) {
    config_put(id, record, size);
    return 1;
  }
  return 0;
}

}  // namespace

int exchange_output_record(int operation, std::uint8_t* record, int output_slot) {
  if (!output_slot_valid(output_slot)) return 0;
  return exchange(operation, record, kConfigFirstOutputId + output_slot, kPlotSettingsSize);
}

int exchange_parameter_block(int operation, std::uint8_t* block, int device_slot) {
  if (!parameter_slot_valid(device_slot)) return 0;
  return exchange(operation, block, kConfigFirstParameterId + device_slot, kParameterBlockSize);
}

int shift_output_configuration(int device_slot) {
  const int from_output = device_slot - 1;
  // The slot itself needs no test: the three tests together already hold it between 2 and 29. They
  // come before any copy, so a refused shift moves nothing.
  if (!output_slot_valid(from_output) || !output_slot_valid(device_slot - 2) ||
      !parameter_slot_valid(device_slot + 1)) {
    return 0;
  }
  // With device slot 5, the settings of output slot 4 go to output slot 3, and the block of device
  // slot 6 goes to device slot 5.
  std::vector<std::uint8_t> record(kPlotSettingsSize);
  exchange_output_record(kExchangeGet, record.data(), from_output);
  exchange_output_record(kExchangeSet, record.data(), device_slot - 2);
  std::vector<std::uint8_t> block(kParameterBlockSize);
  exchange_parameter_block(kExchangeGet, block.data(), device_slot + 1);
  exchange_parameter_block(kExchangeSet, block.data(), device_slot);
  return 1;
}

void reset_output_record_exchange_state() { g_shown_output_config = 0; }
TR_REGISTER_STATE_RESET(reset_output_record_exchange_state, kResetRankProgram)

}  // namespace tracery
