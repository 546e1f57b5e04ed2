// The section table of the configuration store and the record descriptors of every id in use:
// which key holds an id, and how each record's bytes become named values of that key.
//
// Fields whose meaning the program does not interpret yet are filed as byte strings of their
// exact size, so that every byte of a record survives a save and a load.
//
// Every default of a value that may be missing is zero. A record at its defaults leaves no key in the file, and a missing key
// reads as zeros: with other defaults such a record would come back changed.
#include <cstring>

#include "foundation/base_services.h"
#include "foundation/config_store.h"

namespace tracery {

namespace {

constexpr uint32_t kNoBounds = kPropNoLowerBound | kPropNoUpperBound;

const ValueProperties kAnyValue = {0, 0, 0, nullptr, nullptr, nullptr, kNoBounds, nullptr, nullptr};
const ValueProperties kFlagValue = {0, 0, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
const ValueProperties kUnsignedWord = {0, 0, 0, nullptr, nullptr, nullptr, kPropUnsigned | kNoBounds, nullptr, nullptr};
const ValueProperties kSaveIncrement = {0, 0, 100, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
const ValueProperties kOptimisationLevel = {0, 0, 6, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
const ValueProperties kScaleReal = {0, 0, 0, nullptr, nullptr, nullptr, kNoBounds, nullptr, nullptr};
// The file holds the number of output configurations in use (1..29) and the 1-based number
// of the current one; the number in use must be there whenever the general settings are.
const ValueProperties kOutputCount = {1, 1, 29, nullptr, nullptr, nullptr, kPropRequired, nullptr, nullptr};
const ValueProperties kOutputCurrent = {1, 0, 29, nullptr, nullptr, nullptr, kPropLowerByCallback | kPropUpperByCallback,
                                        zero_or_bound_test, nullptr};
// No default letter: a record without one reads back without one.
const ValueProperties kAreaKind = {0, 0, 0, nullptr, nullptr, nullptr, kPropLowerByCallback | kPropNoUpperBound,
                                   option_letter_callback, "DELVW"};
const ValueProperties kPenCount = {0, 0, 255, nullptr, nullptr, nullptr, kPropUnsigned, nullptr, nullptr};

// ---- General settings (id 1, 1,420 bytes) -----------------------------------------------------
const DescriptorItem kSettingsItems[] = {
    {kRecordInt16, 0, "Options", &kUnsignedWord, 0, nullptr, 1},
    {kRecordInt16, 2, "Restart", &kAnyValue, 0, nullptr, 1},
    {kRecordBytes, 4, "Reserved4", nullptr, 2, nullptr, 1},
    {kRecordInt16, 6, "SlotDriver0", &kAnyValue, 0, nullptr, 32},
    {kRecordInt32, 70, "DisplayValue", &kAnyValue, 0, nullptr, 1},
    {kRecordBytes, 74, "Reserved74", nullptr, 60, nullptr, 1},
    {kRecordText, 134, "TempDirectory", nullptr, 64, nullptr, 1},
    {kRecordText, 198, "FileName1", nullptr, 64, nullptr, 1},
    {kRecordText, 262, "FileName2", nullptr, 64, nullptr, 1},
    {kRecordText, 326, "FileName3", nullptr, 36, nullptr, 1},
    {kRecordInt16, 362, "Setting362", &kAnyValue, 0, nullptr, 1},
    {kRecordInt16, 364, "Setting364", &kAnyValue, 0, nullptr, 1},
    {kRecordBytes, 366, "Reserved366", nullptr, 6, nullptr, 1},
    {kRecordInt16, 372, "OutputCount", &kOutputCount, 0, nullptr, 1},
    {kRecordInt16, 374, "CurrentOutput", &kOutputCurrent, 0, nullptr, 1},
    {kRecordBytes, 376, "Reserved376", nullptr, 8, nullptr, 1},
    {kRecordInt16, 384, "Beep", &kAnyValue, 0, nullptr, 1},
    {kRecordInt16, 386, "StatusColourFixed", &kAnyValue, 0, nullptr, 1},
    {kRecordText, 388, "ProgramText", nullptr, 1024, nullptr, 1},
    {kRecordInt16, 1412, "SaveIncrement", &kSaveIncrement, 0, nullptr, 1},
    {kRecordInt16, 1414, "Setting1414", &kAnyValue, 0, nullptr, 1},
    {kRecordInt16, 1416, "Setting1416", &kAnyValue, 0, nullptr, 1},
    {kRecordInt16, 1418, "Setting1418", &kAnyValue, 0, nullptr, 1},
};

// ---- Operating parameters (id 3, 2,088 bytes): not interpreted here --------------------------
const DescriptorItem kOperatingItems[] = {
    {kRecordBytes, 0, "Parameters1", nullptr, 522, nullptr, 4},
};

// ---- Plot settings (ids 4..33, 487 bytes); the area kind is filed first by the callback ----
#define TR_PLOT_HEAD                                                       \
  {kRecordByte, 0, "Units", &kFlagValue, 0, nullptr, 1},                    \
  {kRecordInt32, 1, "Flags", &kUnsignedWord, 0, nullptr, 1},                \
  {kRecordReal, 5, "PlotWidth", &kAnyValue, 0, nullptr, 1},                 \
  {kRecordReal, 13, "PlotHeight", &kAnyValue, 0, nullptr, 1},               \
  {kRecordReal, 21, "MaxWidth", &kAnyValue, 0, nullptr, 1},                 \
  {kRecordReal, 29, "MaxHeight", &kAnyValue, 0, nullptr, 1},                \
  {kRecordReal, 37, "StepsX", &kAnyValue, 0, nullptr, 1},                   \
  {kRecordReal, 45, "StepsY", &kAnyValue, 0, nullptr, 1},                   \
  {kRecordReal, 53, "OriginX", &kAnyValue, 0, nullptr, 1},                  \
  {kRecordReal, 61, "OriginY", &kAnyValue, 0, nullptr, 1},                  \
  {kRecordText, 69, "PaperName", nullptr, 9, nullptr, 1},                   \
  {kRecordReal, 78, "PenWidth", &kAnyValue, 0, nullptr, 1},                 \
  {kRecordReal, 86, "ScalePlotted", &kScaleReal, 0, nullptr, 1},            \
  {kRecordReal, 94, "ScaleDrawing", &kScaleReal, 0, nullptr, 1}

#define TR_PLOT_TAIL                                                       \
  {kRecordBytes, 135, "Reserved135", nullptr, 217, nullptr, 1},             \
  {kRecordByte, 352, "Optimisation", &kOptimisationLevel, 0, nullptr, 1},   \
  {kRecordBytes, 353, "Reserved353", nullptr, 4, nullptr, 1},               \
  {kRecordReal, 357, "UserWidth0", &kAnyValue, 0, nullptr, 5},              \
  {kRecordReal, 397, "UserHeight0", &kAnyValue, 0, nullptr, 5},             \
  {kRecordReal, 437, "SavedWidth", &kAnyValue, 0, nullptr, 1},              \
  {kRecordReal, 445, "SavedStepsX", &kAnyValue, 0, nullptr, 1},             \
  {kRecordReal, 453, "SavedStepsY", &kAnyValue, 0, nullptr, 1},             \
  {kRecordReal, 461, "StepFactor", &kScaleReal, 0, nullptr, 1},          \
  {kRecordByte, 469, "MaxOptimisation", &kOptimisationLevel, 0, nullptr, 1},\
  {kRecordBytes, 470, "Reserved470", nullptr, 7, nullptr, 1},               \
  {kRecordText, 477, "FileExtension", nullptr, 4, nullptr, 1},              \
  {kRecordBytes, 481, "Reserved481", nullptr, 6, nullptr, 1}

const DescriptorItem kPlotViewItems[] = {
    TR_PLOT_HEAD,
    {kRecordText, 103, "ViewName", nullptr, 32, nullptr, 1},
    TR_PLOT_TAIL,
};
const DescriptorItem kPlotWindowItems[] = {
    TR_PLOT_HEAD,
    {kRecordReal, 103, "WindowX1", &kAnyValue, 0, nullptr, 1},
    {kRecordReal, 111, "WindowY1", &kAnyValue, 0, nullptr, 1},
    {kRecordReal, 119, "WindowX2", &kAnyValue, 0, nullptr, 1},
    {kRecordReal, 127, "WindowY2", &kAnyValue, 0, nullptr, 1},
    TR_PLOT_TAIL,
};
#undef TR_PLOT_HEAD
#undef TR_PLOT_TAIL

// ---- Device slots (id 34: 32 records of 460 bytes) -------------------------------------------
const DescriptorItem kSlotItems[] = {
    {kRecordText, 0, "Description", nullptr, 84, nullptr, 1},
    {kRecordInt16, 84, "DriverCode", &kAnyValue, 0, nullptr, 1},
    {kRecordBytes, 86, "Reserved86", nullptr, 2, nullptr, 1},
    {kRecordInt32, 88, "RuntimeWord", &kAnyValue, 0, nullptr, 1},
    {kRecordText, 92, "DriverFile", nullptr, 262, nullptr, 1},
    {kRecordInt16, 354, "DriverWord", &kAnyValue, 0, nullptr, 1},
    {kRecordInt16, 356, "InUse", &kFlagValue, 0, nullptr, 1},
    {kRecordText, 358, "ConfigName", nullptr, 84, nullptr, 1},
    {kRecordByte, 442, "DriverByte", &kAnyValue, 0, nullptr, 1},
    {kRecordBytes, 443, "Reserved443", nullptr, 17, nullptr, 1},
};
const RecordDescriptor kSlotDescriptor = {kSlotItems, sizeof kSlotItems / sizeof kSlotItems[0], kDeviceSlotRecordSize};
const DescriptorItem kDeviceSlotsItems[] = {
    {kRecordNested, 0, "Slot0", nullptr, 0, &kSlotDescriptor, kDeviceSlotCount},
};

// ---- Device parameter blocks (ids 37..66, 3,347 bytes); the byte array of at most 50 bytes
// behind its length byte (+3196) is filed by the callback -------------------------------------
const DescriptorItem kParameterItems[] = {
    {kRecordBytes, 0, "Header", nullptr, 4, nullptr, 1},
    {kRecordBytes, 4, "PenStyles", nullptr, 256, nullptr, 1},
    {kRecordBytes, 260, "PenRates", nullptr, 256, nullptr, 1},
    {kRecordByte, 516, "PenCount", &kPenCount, 0, nullptr, 1},
    {kRecordByte, 517, "MaxPenRate", &kPenCount, 0, nullptr, 1},
    {kRecordByte, 518, "MaxPenStyle", &kPenCount, 0, nullptr, 1},
    {kRecordByte, 519, "PenCapabilities", &kPenCount, 0, nullptr, 1},
    {kRecordBytes, 520, "Reserved520", nullptr, 5, nullptr, 1},
    {kRecordBytes, 525, "PenNumbers", nullptr, 256, nullptr, 1},
    {kRecordBytes, 781, "Reserved781", nullptr, 4, nullptr, 1},
    {kRecordBytes, 785, "PenWidths", nullptr, 2048, nullptr, 1},
    {kRecordBytes, 2833, "Reserved2833", nullptr, 20, nullptr, 1},
    {kRecordText, 2853, "DeviceText1", nullptr, 80, nullptr, 1},
    {kRecordBytes, 2933, "DriverData", nullptr, 263, nullptr, 1},
    {kRecordText, 3247, "DeviceText2", nullptr, 80, nullptr, 1},
    {kRecordBytes, 3327, "Reserved3327", nullptr, 17, nullptr, 1},
    {kRecordInt16, 3344, "BlockWord", &kAnyValue, 0, nullptr, 1},
    {kRecordByte, 3346, "BlockByte", &kAnyValue, 0, nullptr, 1},
};

int16_t load_int16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
void store_int16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}

void shift_output_words(uint8_t* record, int delta) {
  for (size_t offset : {kSettingsOutputLastOffset, kSettingsOutputSlotOffset})
    store_int16(record + offset, static_cast<int16_t>(load_int16(record + offset) + delta));
}

int settings_callback(int direction, ConfigKey* key, void* buffer, size_t size) {
  uint8_t* record = static_cast<uint8_t*>(buffer);
  if (direction == 0) shift_output_words(record, 1);
  int ok = serialize_record(&kSettingsDescriptor, direction, key, size, buffer, 0);
  if (record) shift_output_words(record, -1);
  return ok;
}

int operating_callback(int direction, ConfigKey* key, void* buffer, size_t size) {
  return serialize_record(&kOperatingDescriptor, direction, key, size, buffer, 0);
}

const ValueProperties* area_kind_props() { return &kAreaKind; }

int plot_settings_callback(int direction, ConfigKey* key, void* buffer, size_t size) {
  uint8_t* record = static_cast<uint8_t*>(buffer);
  char kind[2] = {0, 0};
  if (direction == 1) {
    if (!read_config_value(key, "AreaKind", kConfigText, record ? kind : nullptr, record ? 2 : 0, 3, area_kind_props()))
      return 0;
    if (record) record[kPlotAreaKindOffset] = static_cast<uint8_t>(kind[0]);
  } else {
    kind[0] = static_cast<char>(record[kPlotAreaKindOffset]);
    write_config_value(key, "AreaKind", kConfigText, kind, 2, 4, area_kind_props());
  }
  const RecordDescriptor* descriptor = kind[0] == 'V' ? &kPlotViewDescriptor : &kPlotWindowDescriptor;
  if (direction == 1 && !record) {
    // A probe: both forms must be readable whatever the letter turns out to be.
    return serialize_record(&kPlotViewDescriptor, 1, key, 0, nullptr, 0) &&
           serialize_record(&kPlotWindowDescriptor, 1, key, 0, nullptr, 0);
  }
  return serialize_record(descriptor, direction, key, size, buffer, 0);
}

int device_slots_callback(int direction, ConfigKey* key, void* buffer, size_t size) {
  return serialize_record(&kDeviceSlotsDescriptor, direction, key, size, buffer, 0);
}

constexpr const char kBlobValueName[] = "ParameterData";

int parameter_block_callback(int direction, ConfigKey* key, void* buffer, size_t size) {
  uint8_t* record = static_cast<uint8_t*>(buffer);
  if (!serialize_record(&kParameterBlockDescriptor, direction, key, size, buffer, 0)) return 0;
  if (direction == 0) {
    size_t length = record[kParameterBlobLengthOffset];
    TR_ASSERT(length <= kParameterBlobLimit);
    if (length > kParameterBlobLimit) length = kParameterBlobLimit;
    // The length goes with the bytes: an empty array is no value at all.
    write_config_value(key, kBlobValueName, kConfigBytes, record + kParameterBlobOffset, length, 4, nullptr);
    return 1;
  }
  size_t length = 0;
  ConfigValue* value = nullptr;
  if (key && open_value(key, kBlobValueName, &value, 1) == 0) {
    if (convert_value(value, kConfigBytes) == 0 && (value->value_flags & kValueTypeMask) == kConfigBytes)
      length = value->data.size();
    else if ((value->value_flags & kValueTypeMask) != kConfigEmpty)
      length = kParameterBlobLimit + 1;  // not a byte array: refused below
    release_value(value);
  }
  // A probe checks only what a usable configuration needs; a bad array fails its own read.
  if (!record) return 1;
  if (length > kParameterBlobLimit) return 0;
  record[kParameterBlobLengthOffset] = static_cast<uint8_t>(length);
  if (length == 0) return 1;
  return read_config_value(key, kBlobValueName, kConfigBytes, record + kParameterBlobOffset, length, 3, nullptr);
}

}  // namespace

const RecordDescriptor kSettingsDescriptor = {kSettingsItems, sizeof kSettingsItems / sizeof kSettingsItems[0],
                                              kSettingsRecordSize};
const RecordDescriptor kOperatingDescriptor = {kOperatingItems, sizeof kOperatingItems / sizeof kOperatingItems[0],
                                               kOperatingRecordSize};
const RecordDescriptor kPlotViewDescriptor = {kPlotViewItems, sizeof kPlotViewItems / sizeof kPlotViewItems[0],
                                              kPlotSettingsSize};
const RecordDescriptor kPlotWindowDescriptor = {kPlotWindowItems, sizeof kPlotWindowItems / sizeof kPlotWindowItems[0],
                                                kPlotSettingsSize};
const RecordDescriptor kDeviceSlotsDescriptor = {kDeviceSlotsItems, 1, kDeviceSlotsSize};
const RecordDescriptor kParameterBlockDescriptor = {kParameterItems, sizeof kParameterItems / sizeof kParameterItems[0],
                                                    kParameterBlockSize};

// Ids 0 (the version text), 2 (platform settings), 35 and 36 (the own records of the display
// and pointer drivers) and the ids no record uses are filed raw; drivers may keep several
// records on their key.
const ConfigSection g_config_sections[kConfigSectionCount] = {
    {0, 1, 0, "General/Version", nullptr},
    {1, 1, 0, "General/Settings", settings_callback},
    {2, 1, kSectionManyRecords, "General/Platform", nullptr},
    {3, 1, 0, "General/Operating", operating_callback},
    {4, 29, 0, "Output/Config#1", plot_settings_callback},
    {33, 1, 0, "Output/Console", plot_settings_callback},
    {34, 1, 0, "Devices/Slots", device_slots_callback},
    {35, 1, kSectionManyRecords, "Devices/Display", nullptr},
    {36, 1, kSectionManyRecords, "Devices/Pointer", nullptr},
    {37, 30, 0, "Devices/Param#2", parameter_block_callback},
    {67, 8, kSectionManyRecords, "Spare/A#67", nullptr},
    {75, 8, kSectionManyRecords, "Spare/B#75", nullptr},
    {83, 8, kSectionManyRecords, "Spare/C#83", nullptr},
    {91, 7, kSectionManyRecords, "Spare/D#91", nullptr},
    {98, 1, kSectionManyRecords, "Spare/E98", nullptr},
};

}  // namespace tracery
