/*
 * Files the section directory and keeps the bytes of sections it does not interpret in memory
 * streams. A load runs readSection, which calls readBody; that creates the further entries with
 * empty stream slots, and loadExtraSection fills a slot on request. For a save, writeSection files
 * positions and sizes as they stand in memory, so they have to be set before it is called. Reading
 * a body frees the earlier further entries and streams, so loaded bytes do not survive a second
 * read. The running check value lives in the serializer's filing context, which both framed
 * methods borrow and put back.
 */
#include "model/file_layout/section_directory.h"

#include <cstring>
#include <new>

#include "store/interface_strings.h"
#include "foundation/base_services.h"
#include "drawing/header_section.h"
#include "platform/object_memory.h"
#include "platform/state_reset.h"
#include "serialization/block_memory_stream.h"
#include "serialization/serializer.h"

namespace tracery {

uint16_t g_debug_switches = 0;

void reset_section_directory_state() { g_debug_switches = 0; }
TR_REGISTER_STATE_RESET(reset_section_directory_state, kResetRankDataModel)

bool stored_check_values_verified() {
  // Either source is enough: the debug bit 8 or the general setting. With both off, readSection
  // still reads the stored value but does not compare it.
  return (g_debug_switches & kDebugVerifyCheckValues) != 0 || check_values_verified();
}

const uint8_t kSectionDirectorySentinel[kDirectorySentinelSize] = {
    0x5A, 0x3C, 0xE1, 0x07, 0x94, 0xB2, 0x6D, 0x18, 0xC7, 0x2F, 0x81, 0x4E, 0xD3, 0x69, 0x0B, 0xA5};

namespace {

// Keys are used directly as indices into kDrawingVersions, so the literal key in the header has to
// move together with the table's current index; this stops the build when they part.
static_assert(kCurrentVersionKey == kCurrentVersionIndex);

// The table index of a text, searched from the last version; -1 when absent.
int version_index_of_text(const char* text) {
  // A null text counts as absent here, so is_version_text can be asked about null without an
  // assertion.
  if (!text) return -1;
  // Running from the highest index down means that a text listed twice gives its later key.
  for (int i = kDrawingVersionCount; i-- > 0;) {
    // The comparison ends after 12 characters, so a full-length text needs no terminator. A
    // shorter table text has its terminator compared too and therefore does not match a longer
    // text that merely begins with it.
    if (std::strncmp(kDrawingVersions[i].text, text, kDirectoryVersionTextSize) == 0) return i;
  }
  return -1;
}

// The bytes between the serializer's position and the end of its data; -1 when the position
// or the end cannot be found. The position is kept.
int64_t bytes_remaining(Serializer* serializer) {
  const int32_t here = serializer->tell();
  // Origin 2 is the end of the data and origin 0 its start. With the position at 100 in 154 bytes
  // the result is 54. The -1 for failure is below every byte count, so callers that test
  // "remaining < needed" reject it without a separate check.
  if (here < 0 || serializer->seek(0, 2) != StatusOk) return -1;
  const int32_t end = serializer->tell();
  if (serializer->seek(here, 0) != StatusOk || end < here) return -1;
  return int64_t{end} - here;
}

RuntimeObject* create_section_directory() { return new_runtime_object<SectionDirectory>(0); }

}  // namespace

const char* version_text_of_key(int32_t key) {
  if (key >= 0 && key < kDrawingVersionCount) return kDrawingVersions[key].text;
  report_assertion("version key in the version table", __FILE__, __LINE__);
  return nullptr;
}

// Unknown text falls back to the current version after the report. Code that must tell unknown
// from current, as readBody must, asks is_version_text first.
int32_t version_key_of_text(const char* text) {
  const int index = version_index_of_text(text);
  if (index < 0) {
    report_assertion("version text in the version table", __FILE__, __LINE__);
    return kCurrentVersionKey;
  }
  return index;
}

int is_version_text(const char* text) { return version_index_of_text(text) >= 0 ? 1 : 0; }

ClassDescriptor* section_directory_class_desc() {
  // The static local registers the class on the first call; later calls return the same
  // descriptor.
  static ClassDescriptor* cls =
      register_runtime_class("SectionDirectory", "RuntimeObject", 0, create_section_directory, nullptr, nullptr);
  return cls;
}

RuntimeClass* SectionDirectory::isA() const { return section_directory_class_desc(); }

SectionDirectory::SectionDirectory(int /*unused*/) {
  // Each fixed entry starts with its own index as its kind. There is no setter for it; only
  // readBody replaces it, with the kind byte found in the file.
  for (int i = 0; i < kFixedSectionCount; ++i) fixed_[i].kind = i;
}

SectionDirectory::~SectionDirectory() { freeExtras(); }

// Shared by the destructor, by readBody before it takes new entries, and by readBody's
// out-of-memory path. Pointers and count are cleared at the end, so a repeated call does nothing.
void SectionDirectory::freeExtras() {
  for (int32_t i = 0; i < extraCount_; ++i) {
    if (extraEntries_ && extraEntries_[i]) object_delete(extraEntries_[i]);
    if (extraStreams_ && extraStreams_[i]) {
      // Streams were built by placement new in object_new memory, so the destructor has to be run
      // by hand before the memory goes back. SectionEntry holds only plain numbers and needs no
      // such call.
      extraStreams_[i]->~BlockMemoryStream();
      object_delete(extraStreams_[i]);
    }
  }
  if (extraEntries_) object_delete(extraEntries_);
  if (extraStreams_) object_delete(extraStreams_);
  extraEntries_ = nullptr;
  extraStreams_ = nullptr;
  extraCount_ = 0;
}

// ---- Filing -------------------------------------------------------------------------------

Status SectionDirectory::writeSection(Serializer* serializer) {
  FilingContext* context = serializer ? serializer->filingContext() : nullptr;
  if (!context) {
    report_assertion("serializer with a filing context", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  // A copy by value, because starting a check changes the context in place and the caller may have
  // a check of its own under way.
  const FilingContext saved = *context;
  context->startCheck();
  writeBody(serializer, 0);
  // The value is taken and the check stopped before the value itself is written, so it covers the
  // body alone. readSection keeps the same order, otherwise the two values could not agree.
  const uint16_t value = context->checkValue();
  context->stopCheck();
  serializer->writeUint16(value);
  const Status status = serializer->writeBytes(kSectionDirectorySentinel, kDirectorySentinelSize);
  context->restoreCheck(saved);
  return status;
}

Status SectionDirectory::readSection(Serializer* serializer) {
  FilingContext* context = serializer ? serializer->filingContext() : nullptr;
  if (!context) {
    report_assertion("serializer with a filing context", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  const FilingContext saved = *context;
  const bool verify = stored_check_values_verified();
  if (verify) context->startCheck();
  else context->stopCheck();
  auto restore = [&] { context->restoreCheck(saved); };
  Status status = readBody(serializer, 0);
  // A failed body ends the read here, so an unknown version text is returned before any check
  // value is looked at.
  if (status != StatusOk) {
    restore();
    return status;
  }
  const uint16_t running = context->checkValue();
  context->stopCheck();
  uint16_t stored = 0;
  const Status stored_status = serializer->readUint16(&stored);
  uint8_t sentinel[kDirectorySentinelSize] = {};
  status = serializer->readBytes(sentinel, kDirectorySentinelSize);
  restore();
  // The value and the sentinel are both read before either is judged, and the order of these tests
  // sets which failure wins: reading the value, a differing value, reading the sentinel, a
  // differing sentinel.
  if (stored_status != StatusOk) return stored_status;
  if (verify && stored != running) return StatusValueMismatch;
  if (status != StatusOk) return status;
  if (std::memcmp(sentinel, kSectionDirectorySentinel, kDirectorySentinelSize) != 0) return StatusSentinelMismatch;
  return stored_status;
}

Status SectionDirectory::writeBody(Serializer* serializer, int short_form) {
  if (!serializer) {
    report_assertion("serializer", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  const char* text = version_text_of_key(versionKey_);
  // A key without a text gives length 0 and so twelve zero bytes, after version_text_of_key has
  // reported it. strnlen keeps a 12-character text from being read past its field.
  const size_t length = text ? strnlen(text, kDirectoryVersionTextSize) : 0;
  for (size_t i = 0; i < static_cast<size_t>(kDirectoryVersionTextSize); ++i) {
    serializer->writeInt8(i < length ? static_cast<int8_t>(text[i]) : 0);
  }
  serializer->writeInt8(1);
  if (!short_form) serializer->writeUint32(previewPosition_);
  serializer->writeUint16(directoryWord_);
  serializer->writeUint8(static_cast<uint8_t>(codePage_));
  serializer->writeUint8(directoryByte_);
  serializer->writeUint32(static_cast<uint32_t>(kFixedSectionCount + extraCount_));
  auto write_entry = [serializer](const SectionEntry& entry) {
    // One byte is filed for the kind, so a kind has to lie in 0..255 to come back unchanged.
    serializer->writeUint8(static_cast<uint8_t>(entry.kind));
    serializer->writeUint32(entry.position);
    serializer->writeUint32(entry.size);
  };
  for (const SectionEntry& entry : fixed_) write_entry(entry);
  for (int32_t i = 0; i < extraCount_; ++i) write_entry(*extraEntries_[i]);
  return serializer->status();
}

Status SectionDirectory::readBody(Serializer* serializer, int short_form) {
  if (!serializer) {
    report_assertion("serializer", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  char area[kDirectoryVersionTextSize + 2] = {};
  // Thirteen reads, 0..12, take the text and the marker together, which leaves the serializer at
  // the preview position, or at directoryWord in the short form.
  for (int i = 0; i <= kDirectoryVersionTextSize; ++i) {
    int8_t c = 0;
    serializer->readInt8(&c);
    area[i] = static_cast<char>(c);
  }
  area[kDirectoryVersionTextSize] = '\0';  // the marker byte, or the end of a shorter text
  // Starting from the present value lets the short form, which has no such field, leave
  // previewPosition_ as it was.
  uint32_t preview = previewPosition_;
  if (!short_form) serializer->readUint32(&preview);
  uint16_t word = 0;
  uint8_t code_page = 0;
  uint8_t byte = 0;
  uint32_t count = 0;
  serializer->readUint16(&word);
  serializer->readUint8(&code_page);
  serializer->readUint8(&byte);
  // Up to here everything went into locals, so a failure while reading the leading fields leaves
  // the directory unchanged.
  if (serializer->readUint32(&count) != StatusOk) return serializer->status();
  previewPosition_ = preview;
  directoryWord_ = word;
  directoryByte_ = byte;

  freeExtras();
  if (count > static_cast<uint32_t>(kFixedSectionCount)) {
    const int64_t remaining = bytes_remaining(serializer);
    // Checked before anything is allocated, so a damaged count cannot ask for huge arrays. A count
    // of 6 needs 54 bytes and gives 2 further entries. The product is formed in 64 bits, since 9
    // times a large 32-bit count would wrap, and the limit also keeps extras within int32_t.
    if (remaining < int64_t{kSectionEntryFileSize} * count) return StatusBadRecordLength;
    const size_t extras = count - kFixedSectionCount;
    auto* entries = static_cast<SectionEntry**>(object_new(extras * sizeof(SectionEntry*)));
    auto* streams = static_cast<BlockMemoryStream**>(object_new(extras * sizeof(BlockMemoryStream*)));
    if (!entries || !streams) {
      if (entries) object_delete(entries);
      if (streams) object_delete(streams);
      return StatusOutOfMemory;
    }
    // Null slots mark what has not been created yet; freeExtras and hasExtraStream depend on that.
    std::memset(entries, 0, extras * sizeof(SectionEntry*));
    std::memset(streams, 0, extras * sizeof(BlockMemoryStream*));
    extraEntries_ = entries;
    extraStreams_ = streams;
    for (size_t i = 0; i < extras; ++i) {
      void* memory = object_new(sizeof(SectionEntry));
      if (!memory) {
        // Entries 0..i-1 exist at this point, so with the count set to i freeExtras releases
        // exactly those and both arrays.
        extraCount_ = static_cast<int32_t>(i);
        freeExtras();
        return StatusOutOfMemory;
      }
      entries[i] = new (memory) SectionEntry;
    }
    extraCount_ = static_cast<int32_t>(extras);
  }
  // A count below 4 fills only the first entries; the remaining fixed ones keep their earlier
  // values. Index 4 in the file is further entry 0.
  for (uint32_t i = 0; i < count; ++i) {
    SectionEntry& entry = i < static_cast<uint32_t>(kFixedSectionCount) ? fixed_[i] : *extraEntries_[i - kFixedSectionCount];
    uint8_t kind = 0;
    serializer->readUint8(&kind);
    serializer->readUint32(&entry.position);
    serializer->readUint32(&entry.size);
    entry.kind = kind;
    if (serializer->status() != StatusOk) break;
  }
  if (serializer->status() != StatusOk) return serializer->status();
  // Judged last, so a transfer failure is reported ahead of a bad text. By then the entries and
  // the other fields have been replaced; only versionKey_ and codePage_ still hold their old
  // values when this fails.
  if (!is_version_text(area)) return StatusNotVersionText;
  versionKey_ = version_key_of_text(area);
  codePage_ = code_page;
  return StatusOk;
}

// ---- Fields -------------------------------------------------------------------------------

char* SectionDirectory::versionText() const {
  const char* text = version_text_of_key(versionKey_);
  if (!text) return nullptr;
  char* copy = nullptr;
  const Status status = duplicate_interface_string(text, &copy);
  if (status != StatusOk) {
    check_call_result("duplicate_interface_string(text, &copy)", __FILE__, __LINE__, status_text(status));
    return nullptr;
  }
  return copy;
}

void SectionDirectory::setVersionFromText(const char* text) {
  // Without this test a null text would reach version_key_of_text and set the current version;
  // here the key stays as it was.
  if (!text) {
    report_assertion("text", __FILE__, __LINE__);
    return;
  }
  versionKey_ = version_key_of_text(text);
}

// The result argument is left empty in the setters, where the expansion becomes a plain return.
// Being a macro, it reports the line of the accessor that was called. It evaluates index twice, so
// pass a plain variable.
#define TR_CHECK_FIXED(index, result)                                       \
  if ((index) < 0 || (index) >= kFixedSectionCount) {                        \
    report_assertion("fixed section index 0..3", __FILE__, __LINE__);        \
    return result;                                                           \
  }

int32_t SectionDirectory::entryKind(int index) const {
  TR_CHECK_FIXED(index, 0);
  return fixed_[index].kind;
}
uint32_t SectionDirectory::entryPosition(int index) const {
  TR_CHECK_FIXED(index, 0);
  return fixed_[index].position;
}
void SectionDirectory::setEntryPosition(int index, uint32_t position) {
  TR_CHECK_FIXED(index, );
  fixed_[index].position = position;
}
uint32_t SectionDirectory::entrySize(int index) const {
  TR_CHECK_FIXED(index, 0);
  return fixed_[index].size;
}
void SectionDirectory::setEntrySize(int index, uint32_t size) {
  TR_CHECK_FIXED(index, );
  fixed_[index].size = size;
}

#undef TR_CHECK_FIXED

// Reports a bad index itself, so the accessors built on it just return 0 or do nothing.
bool SectionDirectory::validExtra(int index) const {
  if (index < 0 || index >= extraCount_ || !extraEntries_ || !extraEntries_[index]) {
    report_assertion("further section index below extraCount", __FILE__, __LINE__);
    return false;
  }
  return true;
}

int32_t SectionDirectory::extraKind(int index) const { return validExtra(index) ? extraEntries_[index]->kind : 0; }
void SectionDirectory::setExtraKind(int index, int32_t kind) {
  if (validExtra(index)) extraEntries_[index]->kind = kind;
}
uint32_t SectionDirectory::extraPosition(int index) const {
  return validExtra(index) ? extraEntries_[index]->position : 0;
}
void SectionDirectory::setExtraPosition(int index, uint32_t position) {
  if (validExtra(index)) extraEntries_[index]->position = position;
}
uint32_t SectionDirectory::extraSize(int index) const { return validExtra(index) ? extraEntries_[index]->size : 0; }
void SectionDirectory::setExtraSize(int index, uint32_t size) {
  if (validExtra(index)) extraEntries_[index]->size = size;
}

int SectionDirectory::hasExtraStream(int index) const {
  if (!validExtra(index)) return 0;
  if (!extraStreams_) {
    report_assertion("extraStreams_", __FILE__, __LINE__);
    return 0;
  }
  return extraStreams_[index] ? 1 : 0;
}

void SectionDirectory::dropExtraStream(int index) {
  // A slot without a stream is no error, which lets loadExtraSection call this unconditionally.
  // Clearing the slot afterwards keeps freeExtras from releasing the stream again.
  if (!validExtra(index) || !extraStreams_ || !extraStreams_[index]) return;
  extraStreams_[index]->~BlockMemoryStream();
  object_delete(extraStreams_[index]);
  extraStreams_[index] = nullptr;
}

Status SectionDirectory::loadExtraSection(int index, Serializer* serializer) {
  if (!validExtra(index)) return StatusInvalidInput;
  if (!extraStreams_ || !serializer) {
    report_assertion("extraStreams_ && serializer", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  dropExtraStream(index);
  const SectionEntry& entry = *extraEntries_[index];
  const int32_t back = serializer->tell();
  // The serializer seeks with a signed 32-bit offset, so a position from 0x80000000 upward would
  // turn negative in the cast.
  if (entry.position > 0x7FFFFFFFu) return StatusBadRecordLength;
  Status status = serializer->seek(static_cast<int32_t>(entry.position), 0);
  if (status != StatusOk) return status;
  const int64_t remaining = bytes_remaining(serializer);
  // A section at 1000 with size 500 in 1400 bytes of data leaves 400 and is refused before any
  // memory is taken. As the end itself fits in int32_t, a size that passes also fits the cast
  // given to fillFrom.
  if (remaining < int64_t{entry.size}) {
    serializer->seek(back, 0);
    return StatusBadRecordLength;
  }
  void* memory = object_new(sizeof(BlockMemoryStream));
  auto* stream = memory ? new (memory) BlockMemoryStream(nullptr, kBlockMemoryBlockSize, 1) : nullptr;
  // The stream's constructor cannot return a failure, so its own lack of memory shows in its
  // status; such a stream is destroyed here and the slot stays null.
  if (!stream || stream->status() == StatusOutOfMemory) {
    if (stream) {
      stream->~BlockMemoryStream();
      object_delete(stream);
    }
    serializer->seek(back, 0);
    return StatusOutOfMemory;
  }
  // The directory owns the stream from here on, so it is released with the others even when the
  // copy below fails.
  extraStreams_[index] = stream;
  const Status copied = stream->fillFrom(serializer, static_cast<int32_t>(entry.size));
  // The position is put back whether or not the copy succeeded, and a copy failure takes
  // precedence over one from this seek.
  status = serializer->seek(back, 0);
  return copied != StatusOk ? copied : status;
}

Status SectionDirectory::storeExtraSection(int index, Serializer* serializer) {
  if (!validExtra(index)) return StatusInvalidInput;
  if (!extraStreams_ || !extraStreams_[index] || !serializer) {
    report_assertion("a loaded further section and a serializer", __FILE__, __LINE__);
    return StatusMissingArgument;
  }
  BlockMemoryStream* stream = extraStreams_[index];
  // An empty stream is reported, but nothing is written and the result is StatusOk, so the
  // caller's save goes on.
  if (stream->length() == 0) {
    report_assertion("further section holds data", __FILE__, __LINE__);
    return StatusOk;
  }
  return stream->copyTo(serializer);
}

}  // namespace tracery
