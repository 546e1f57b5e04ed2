#pragma once
// The interchange file's encoding: the physical value type of every group code, the fixed
// words of the format, the text form's line formats (codes, integers, trimmed reals, caret
// escapes) and the binary form (sentinel, 2-byte codes, little-endian values).
//
// InterchangeGroupWriter writes groups in either form to a stream. It is also a
// TaggedSerializer, so that database objects file themselves into the interchange file through
// their own tagged writers: ids go out as handles, angles are turned from radians into the
// file's degrees, directions (210..239) take 16 decimal places, and the ids of owned objects
// (codes 350..369) are collected for the objects section.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object_id.h"
#include "serialization/tagged_serializer.h"

namespace tracery {

struct Stream;

// Physical value types of the interchange groups.
enum InterchangeValueType : int {
  kIxInvalid = 0,
  kIxText = 1,
  kIxReal = 2,
  kIxInt16 = 3,
  kIxInt32 = 4,
  kIxChunk = 5,
  kIxComment = 6,  // text form only
};

// The value type of a code (by its decade; codes -9..-1 fall into decade 0).
int interchange_value_type(int code);

// Fixed words of the format.
extern const char* const kIxSectionStart;  // group 0
extern const char* const kIxSectionEnd;
extern const char* const kIxEndOfFile;
extern const char* const kIxTableStart;
extern const char* const kIxTableEnd;
extern const char* const kIxHeaderSection;  // group 2 names
extern const char* const kIxClassesSection;
extern const char* const kIxTablesSection;
extern const char* const kIxBlocksSection;
extern const char* const kIxEntitiesSection;
extern const char* const kIxObjectsSection;

// The binary form's sentinel; a reader compares the first kIxSentinelCompared bytes.
inline constexpr int kIxSentinelSize = 22;
inline constexpr int kIxSentinelCompared = 18;
extern const uint8_t kIxSentinel[kIxSentinelSize];

// Precision: kIxBinary selects the binary form; 0..16 the text form's decimal places.
inline constexpr int kIxBinary = -1;
inline constexpr int kIxMaxPrecision = 16;
inline constexpr int kIxDefaultPrecision = 6;
// The longest line the text form's reader takes; texts are cut before it.
inline constexpr int kIxLineLimit = 2050;
// Interchange angles are degrees; the object model keeps radians.
extern const double kIxDegreesPerRadian;

// Formats a real with the precision's decimal places, then drops trailing zeros after the
// point, keeping one digit after it; a text with an exponent or without a point stays as
// formatted. Answers the length; out needs at least 352 bytes.
int format_interchange_real(double value, int precision, char* out, size_t size);
// Appends the text form of a text: bytes below 32 as '^' and the byte plus 64, '^' as "^ ".
void escape_interchange_text(const char* text, std::vector<char>* out);
// The text form's code line: the code right-aligned in three columns.
int format_interchange_code(int code, char* out, size_t size);

class InterchangeGroupWriter : public TaggedSerializer {
 public:
  // precision: kIxBinary or 0..16 (clamped).
  InterchangeGroupWriter(Stream* stream, int precision);
  ~InterchangeGroupWriter() override;

  int precision() const { return precision_; }
  void setPrecision(int precision);
  int binary() const { return precision_ == kIxBinary; }
  // 0, or the first failure: 53 after a write error of the stream, 52 for a code of no type.
  Status status() const override { return status_; }

  // The binary sentinel (binary form only; nothing in the text form).
  Status writeSentinel();
  // The group writers of the format.
  Status putText(int code, const char* text);
  Status putReal(int code, double value);
  Status putInt(int code, int32_t value);
  Status putChunk(int code, const uint8_t* bytes, int length);
  Status putHandleText(int code, const ObjectId& id);
  // Hands the gathered output to the stream: the status.
  Status flush();
  // Holds what follows back from the stream until the record is kept or dropped: a record its
  // writer leaves out (96) leaves none of its groups behind.
  void holdRecord();
  Status keepRecord();
  void dropRecord();
  // Section start and name, section end, end of file (which flushes).
  Status beginSection(const char* name);
  Status endSection();
  Status endOfFile();

  // When set, the next record name (group 0) an object writes is replaced by the word, and a
  // group 2 with the name follows it (a table object filed as the format's table start).
  void replaceNextRecordName(const char* word, const char* name);
  // Turns the collection of owned ids on or off; collected ids are taken by takeCollected.
  void setCollecting(int on) { collecting_ = on; }
  std::vector<ObjectId> takeCollected();

  // TaggedSerializer writers.
  TR_TAGGED_WRITER_OVERRIDES
  int fileEveryValue() const override { return 0; }
  // The sheet-space block of the database being written, found once for the whole file.
  void setSheetSpaceBlock(ObjectId id) {
    sheetSpaceBlock_ = id;
    sheetSpaceKnown_ = 1;
  }
  int knownSheetSpaceBlock(ObjectId* out) const override {
    if (sheetSpaceKnown_) *out = sheetSpaceBlock_;
    return sheetSpaceKnown_;
  }
  // The name of the record last named (entities come in runs on one layer); records are not
  // renamed while a file is written.
  const char* keptRecordName(ObjectId id) const override {
    return !keptNameId_.isNull() && keptNameId_ == id ? keptName_.c_str() : nullptr;
  }
  void keepRecordName(ObjectId id, const char* name) override {
    keptNameId_ = id;
    keptName_ = name;
  }
  // The name of a core table record by its table kind and index, kept for the file being
  // written (entities written from their records come in runs on one layer and linetype): null
  // when another index of the kind was named last.
  const char* keptIndexName(int table_kind, int index) const {
    for (const KeptIndexName& kept : keptIndexNames_)
      if (kept.kind == table_kind) return kept.index == index ? kept.name.c_str() : nullptr;
    return nullptr;
  }
  void keepIndexName(int table_kind, int index, const std::string& name) {
    for (KeptIndexName& kept : keptIndexNames_)
      if (kept.kind == table_kind || kept.kind < 0) {
        kept.kind = table_kind;
        kept.index = index;
        kept.name = name;
        return;
      }
  }
  // Objects write what a drawing file holds of them.
  int kind() const override;

 private:
  Status putCode(int code);
  // The code line of a code whose value type the caller has checked (not 999 in binary form).
  Status putCheckedCode(int code);
  Status putLine(const char* text, size_t length);
  // The text form's code line of a checked code written straight into the output, with room
  // for value_room more bytes after it; where the value goes. endGroup counts the value's
  // bytes and its line end in.
  char* beginTextGroup(int code, size_t value_room);
  Status endTextGroup(char* end);
  // Room for length more bytes at the end of the gathered output.
  char* room(size_t length);
  Status putBytes(const void* data, size_t length);
  Status fail(Status status);
  Status realWithPrecision(int code, double value, int precision);

  Stream* stream_;
  int precision_;
  Status status_ = StatusOk;
  const char* record_word_ = nullptr;
  const char* record_word_name_ = nullptr;
  const char* skip_name_ = nullptr;
  int collecting_ = 0;
  std::vector<ObjectId> collected_;
  std::vector<char> scratch_;
  std::vector<char> pending_;  // the output not yet handed to the stream: its first used_ bytes
  size_t used_ = 0;
  size_t held_ = 0;  // where the held record starts in the gathered output
  int holding_ = 0;
  ObjectId sheetSpaceBlock_;
  int sheetSpaceKnown_ = 0;
  ObjectId keptNameId_;
  std::string keptName_;
  struct KeptIndexName {
    int kind = -1;
    int index = 0;
    std::string name;
  };
  KeptIndexName keptIndexNames_[2];  // the layer and the linetype
};

}  // namespace tracery
