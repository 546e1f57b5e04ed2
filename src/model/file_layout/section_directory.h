#pragma once
// SectionDirectory: the directory at the start of a drawing file's object part. It names the
// file's version text and the code page of its stored texts, the position of the preview
// section, and a list of sections (kind, position, size). Entries 0..3 are fixed: the header
// variables, the class section, the object map and the free-space state. Further entries
// describe sections this version does not interpret; their bytes are carried through a load
// and a save unchanged in memory streams.
//
// Body, in filing order (through the binary Serializer):
//   version text      12 bytes, zero padded
//   marker            1 byte, the value 1
//   previewPosition   4 bytes (long form only)
//   directoryWord     2
//   codePage          1
//   directoryByte     1
//   entry count n     4   (4 + extraCount)
//   entries           9 each: kind (1), position (4), size (4); fixed entries first
// The framed section is the long body, its 16-bit check value (writeUint16) and the 16-byte
// sentinel: 43 + 9 * (4 + extraCount) bytes.
#include <cstdint>

#include "store/status.h"
#include "platform/runtime_objects.h"

namespace tracery {

class BlockMemoryStream;
class Serializer;

// Debugging switches of the object core. With kDebugVerifyCheckValues set, readers of the
// object map and of the section directory compare stored 16-bit check values; the check_options
// setting's verification bit turns the comparison on as well.
extern uint16_t g_debug_switches;
inline constexpr uint16_t kDebugVerifyCheckValues = 8;
bool stored_check_values_verified();
// Clears the debugging switches, as at start-up.
void reset_section_directory_state();

// The version table is the drawing file's list of versions (drawing/header_section.h): the
// key of a version is its index there, and its text has at most kDirectoryVersionTextSize
// characters.
inline constexpr int kDirectoryVersionTextSize = 12;
// The key of the version this program writes; a new directory has it.
inline constexpr int32_t kCurrentVersionKey = 19;

// The text of a key; an unknown key is an assertion failure and gives null.
const char* version_text_of_key(int32_t key);
// The key of a text (compared over at most kDirectoryVersionTextSize characters); an unknown or null
// text is an assertion failure and gives kCurrentVersionKey.
int32_t version_key_of_text(const char* text);
// 1 when the text (over at most kDirectoryVersionTextSize characters) is in the table, else 0.
int is_version_text(const char* text);

inline constexpr int kFixedSectionCount = 4;
inline constexpr int32_t kSectionEntryFileSize = 9;
// Bytes of the framed section without entries: the long body's 25 bytes before the entries,
// the check value and the sentinel.
inline constexpr int32_t kDirectorySectionBaseSize = 43;
inline constexpr int kDirectorySentinelSize = 16;
extern const uint8_t kSectionDirectorySentinel[kDirectorySentinelSize];

struct SectionEntry {
  int32_t kind = 0;       // one byte in the file
  uint32_t position = 0;  // file offset of the section
  uint32_t size = 0;      // bytes
};

class SectionDirectory : public RuntimeObject {
 public:
  // The argument is not used.
  explicit SectionDirectory(int unused = 0);
  // Frees every further entry and every loaded stream.
  ~SectionDirectory() override;

  RuntimeClass* isA() const override;

  int32_t sectionSize() const { return kDirectorySectionBaseSize + kSectionEntryFileSize * (kFixedSectionCount + extraCount_); }

  // The framed section: the long body with the serializer's check value running over it, the
  // value and the sentinel. The status of the last transfer. The serializer's check state is
  // put back as it was.
  Status writeSection(Serializer* serializer);
  // Reads the framed section: the body's failure; 65 when the stored check value differs (only
  // with the verification switch); 66 when the sentinel differs; else the status of reading the
  // check value.
  Status readSection(Serializer* serializer);
  // The body; the short form leaves previewPosition out. The serializer's status.
  Status writeBody(Serializer* serializer, int short_form);
  // 67 when fewer bytes remain than the entries announced, 6 out of memory, the serializer's
  // failure, 37 when the text read is not a version text, else 0.
  Status readBody(Serializer* serializer, int short_form);

  int32_t versionKey() const { return versionKey_; }
  void setVersionKey(int32_t key) { versionKey_ = key; }
  // A copy of the key's text in the interface string heap (free_interface_string); null when
  // the key has no text or no memory (reported).
  char* versionText() const;
  // versionKey becomes the key of the text; a null text is an assertion failure.
  void setVersionFromText(const char* text);
  int32_t codePage() const { return codePage_; }
  void setCodePage(int32_t code_page) { codePage_ = code_page; }
  uint32_t previewPosition() const { return previewPosition_; }
  void setPreviewPosition(uint32_t position) { previewPosition_ = position; }
  uint16_t directoryWord() const { return directoryWord_; }
  void setDirectoryWord(uint16_t value) { directoryWord_ = value; }
  uint8_t directoryByte() const { return directoryByte_; }
  void setDirectoryByte(uint8_t value) { directoryByte_ = value; }

  // Fixed entries 0..3: an index outside is an assertion failure (0 is read, nothing stored).
  int32_t entryKind(int index) const;
  uint32_t entryPosition(int index) const;
  void setEntryPosition(int index, uint32_t position);
  uint32_t entrySize(int index) const;
  void setEntrySize(int index, uint32_t size);

  // Further entries 0..extraCount - 1, with the same rule for indices.
  int32_t extraCount() const { return extraCount_; }
  int32_t extraKind(int index) const;
  void setExtraKind(int index, int32_t kind);
  uint32_t extraPosition(int index) const;
  void setExtraPosition(int index, uint32_t position);
  uint32_t extraSize(int index) const;
  void setExtraSize(int index, uint32_t size);
  // 1 when the further section's bytes are loaded.
  int hasExtraStream(int index) const;
  void dropExtraStream(int index);
  // Copies the further section's bytes from its position into a new memory stream; the
  // serializer's position is kept. 67 when the section reaches past the end of the data, 6
  // without memory, else the status of the copy or of the seeks.
  Status loadExtraSection(int index, Serializer* serializer);
  // Writes the loaded bytes at the serializer's position (the caller records the position
  // with setExtraPosition first). The status.
  Status storeExtraSection(int index, Serializer* serializer);

 private:
  bool validExtra(int index) const;
  void freeExtras();

  int32_t versionKey_ = kCurrentVersionKey;
  int32_t codePage_ = 0;
  uint32_t previewPosition_ = 0;
  uint16_t directoryWord_ = 0;
  uint8_t directoryByte_ = 0;
  SectionEntry fixed_[kFixedSectionCount];
  int32_t extraCount_ = 0;
  SectionEntry** extraEntries_ = nullptr;
  BlockMemoryStream** extraStreams_ = nullptr;
};

// The run-time class of the directory.
ClassDescriptor* section_directory_class_desc();

}  // namespace tracery
