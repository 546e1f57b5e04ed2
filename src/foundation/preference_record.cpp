#include "foundation/preference_record.h"

#include <cstring>

#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

PreferenceRecord g_preference_record;
char g_preference_name_cache[kPreferenceNameSize];
char g_default_user_name[kPreferenceNameSize];
PreferenceLayoutNotification g_preference_layout_notification = nullptr;

namespace {

int32_t get32(const PreferenceRecord& r, size_t at) {
  const uint8_t* b = r.bytes + at;
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

void put32(PreferenceRecord& r, size_t at, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) r.bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

int16_t get16(const PreferenceRecord& r, size_t at) {
  return static_cast<int16_t>(r.bytes[at] | r.bytes[at + 1] << 8);
}

void put16(PreferenceRecord& r, size_t at, int16_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  r.bytes[at] = static_cast<uint8_t>(v);
  r.bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

PreferenceLayout get_layout(size_t at) {
  const PreferenceRecord& r = g_preference_record;
  return {get32(r, at), get32(r, at + 4), get32(r, at + 8), get16(r, at + 12)};
}

void put_layout(PreferenceRecord& r, size_t at, const PreferenceLayout& layout) {
  put32(r, at, layout.first);
  put32(r, at + 4, layout.second);
  put32(r, at + 8, layout.third);
  put16(r, at + 12, layout.word);
}

// Fetch, change one field, store the whole record back.
template <typename Change>
void change_record(Change change) {
  PreferenceRecord copy;
  get_preference_record(&copy);
  change(copy);
  set_preference_record(&copy);
}

char* new_copy(const char* text) {
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(alloc_checked(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

// The name into the caller's buffer, or a new copy when none was given.
void deliver_name(char** text, const char* name) {
  if (*text) copy_text_bounded(*text, name, kPreferenceNameLimit);
  else *text = new_copy(name);
}

}  // namespace

int init_preference_record(int store, PreferenceRecord* record) {
  TR_ASSERT(record != nullptr);
  if (!record) return 0;
  std::memset(record->bytes + kPrefNameOffset, 0, kPrefLayout1Offset - kPrefNameOffset);
  std::memset(record->bytes + kPrefValue1Offset, 0, kPrefReservedAreaOffset + kPrefReservedAreaSize - kPrefValue1Offset);
  std::memset(record->bytes + kPrefReserved944Offset, 0, kPreferenceRecordSize - kPrefReserved944Offset);
  if (store) set_preference_record(record);
  return 0;
}

int get_preference_record(PreferenceRecord* out) {
  TR_ASSERT(out != nullptr);
  if (out) *out = g_preference_record;
  return 0;
}

void set_preference_record(const PreferenceRecord* record) {
  if (record) g_preference_record = *record;
}

int get_preference_head(uint8_t* out) {
  TR_ASSERT(out != nullptr);
  if (out) std::memcpy(out, g_preference_record.bytes, kPreferenceHeadSize);
  return 0;
}

void set_preference_name_text(const char* text) {
  change_record([text](PreferenceRecord& r) {
    char* name = reinterpret_cast<char*>(r.bytes + kPrefNameOffset);
    std::memset(name, 0, kPreferenceNameSize);
    if (text) copy_text_bounded(name, text, kPreferenceNameLimit);
  });
}

void get_preference_name_text(char** text) {
  if (!text) return;
  if (g_preference_name_cache[0]) return deliver_name(text, g_preference_name_cache);
  PreferenceRecord copy;
  get_preference_record(&copy);
  char name[kPreferenceNameSize];
  std::memcpy(name, copy.bytes + kPrefNameOffset, kPreferenceNameLimit);
  name[kPreferenceNameLimit] = '\0';
  if (name[0]) {
    copy_text_bounded(g_preference_name_cache, name, kPreferenceNameLimit);
    return deliver_name(text, name);
  }
  if (g_default_user_name[0] && std::strncmp(g_default_user_name, kPreferenceNamePlaceholder, 2) != 0)
    return deliver_name(text, g_default_user_name);
  if (*text) (*text)[0] = '\0';
}

PreferenceLayout get_preference_layout_1() { return get_layout(kPrefLayout1Offset); }

void set_preference_layout_1(const PreferenceLayout& layout) {
  if (g_preference_layout_notification) g_preference_layout_notification(layout);
  change_record([&layout](PreferenceRecord& r) { put_layout(r, kPrefLayout1Offset, layout); });
}

PreferenceLayout get_preference_layout_2() { return get_layout(kPrefLayout2Offset); }

void set_preference_layout_2(const PreferenceLayout& layout) {
  change_record([&layout](PreferenceRecord& r) { put_layout(r, kPrefLayout2Offset, layout); });
}

int32_t get_preference_value_1() { return get32(g_preference_record, kPrefValue1Offset); }
void set_preference_value_1(int32_t value) {
  change_record([value](PreferenceRecord& r) { put32(r, kPrefValue1Offset, value); });
}
int32_t get_preference_value_2() { return get32(g_preference_record, kPrefValue2Offset); }
void set_preference_value_2(int32_t value) {
  change_record([value](PreferenceRecord& r) { put32(r, kPrefValue2Offset, value); });
}

int32_t get_preference_table_1(int index) {
  TR_ASSERT(index >= 0 && index < kPreferenceTable1Size);
  if (index < 0 || index >= kPreferenceTable1Size) return 0;
  return get32(g_preference_record, kPrefTable1Offset + 4 * static_cast<size_t>(index));
}

void set_preference_table_1(int index, int32_t value) {
  TR_ASSERT(index >= 0 && index < kPreferenceTable1Size);
  if (index < 0 || index >= kPreferenceTable1Size) return;
  change_record([=](PreferenceRecord& r) { put32(r, kPrefTable1Offset + 4 * static_cast<size_t>(index), value); });
}

// The second table's bound protects the record's neighbours, so it is enforced too.
int32_t get_preference_table_2(int index) {
  if (index < 0 || index >= kPreferenceTable2Size) return 0;
  return get32(g_preference_record, kPrefTable2Offset + 4 * static_cast<size_t>(index));
}

void set_preference_table_2(int index, int32_t value) {
  if (index < 0 || index >= kPreferenceTable2Size) return;
  change_record([=](PreferenceRecord& r) { put32(r, kPrefTable2Offset + 4 * static_cast<size_t>(index), value); });
}

void set_preference_flag_1(int16_t value) {
  change_record([value](PreferenceRecord& r) { put16(r, kPrefFlag1Offset, value); });
}
int16_t get_preference_flag_2() { return get16(g_preference_record, kPrefFlag2Offset); }
void set_preference_flag_2(int16_t value) {
  change_record([value](PreferenceRecord& r) { put16(r, kPrefFlag2Offset, value); });
}

void reset_preference_record_state() {
  std::memset(&g_preference_record, 0, sizeof g_preference_record);
  g_preference_name_cache[0] = '\0';
  g_default_user_name[0] = '\0';
  g_preference_layout_notification = nullptr;
}
TR_REGISTER_STATE_RESET(reset_preference_record_state, kResetRankFoundation)

}  // namespace tracery
