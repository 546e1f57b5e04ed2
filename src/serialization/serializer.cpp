/*
 * Keeps the running check value right across copies, restarts and restores, and supplies the base
 * behaviour that serializers inherit. A serializer may hold bytes back from the check value, so
 * the context settles them before its value is read or replaced. The base serializer makes its
 * context on construction and frees it on destruction.
 */
#include "serialization/serializer.h"

#include <new>

#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/record_stream.h"
#include "store/class_descriptors.h"

namespace tracery {

// ---- FilingContext ------------------------------------------------------------------------

FilingContext::FilingContext() : codePage(g_drawing_code_page) {}

FilingContext::FilingContext(const FilingContext& other)
    : classWord(other.classWord), flags(other.flags), codePage(other.codePage) {
  // The check fields are copied here and not in the initializer list because they are current only
  // once the source has settled.
  other.settleCheck();
  checkLow = other.checkLow;
  checkHigh = other.checkHigh;
  checkEnabled = other.checkEnabled;
}

FilingContext& FilingContext::operator=(const FilingContext& other) {
  if (this == &other) return *this;
  other.settleCheck();
  // The target settles while its old value is still in place; otherwise its serializer would later
  // add those held bytes to the new value.
  settleCheck();
  classWord = other.classWord;
  flags = other.flags;
  codePage = other.codePage;
  checkLow = other.checkLow;
  checkHigh = other.checkHigh;
  checkEnabled = other.checkEnabled;
  return *this;
}

// Reads the fields of saved without settling it, which is enough for a copy, since a copy has no
// pending bytes.
void FilingContext::restoreCheck(const FilingContext& saved) {
  settleCheck();
  checkEnabled = saved.checkEnabled;
  checkLow = saved.checkLow;
  checkHigh = saved.checkHigh;
}

void FilingContext::startCheck() {
  settleCheck();
  // This equals a zero value after one byte of 1: the index is 1 ^ 0 = 1, and the high byte xored
  // in is 0.
  checkLow = kCrcLowTable[1];
  checkHigh = kCrcHighTable[1];
  checkEnabled = 1;
}

// The byte-wise update is index = b ^ low, low = lowTable[index] ^ high, high = highTable[index];
// crc16_continue runs the same update over the same table several bytes a step.
void crc16_block(FilingContext* context, const void* data, int32_t length) {
  // A negative length must stop here, as the cast to size_t would turn it into a huge count.
  // checkEnabled is not consulted, so testing it is up to the caller.
  if (!context || length <= 0 || !data) return;
  // checkValue settles first, so bytes held earlier are counted ahead of these. A result of 0x1234
  // is stored as low 0x34 and high 0x12.
  const uint16_t value = crc16_continue(context->checkValue(), data, static_cast<size_t>(length));
  context->checkLow = value & 0xFF;
  context->checkHigh = value >> 8;
}

bool check_values_verified() { return (check_options() & kCheckOptionVerify) != 0; }

// ---- Serializer ---------------------------------------------------------------------------

Serializer::Serializer() {
  void* memory = object_new(sizeof(FilingContext));
  context_ = memory ? new (memory) FilingContext : nullptr;
}

Serializer::~Serializer() {
  if (context_) {
    // The context was built in place in object_new memory, so its destructor is called by hand
    // before object_delete takes the memory back.
    context_->~FilingContext();
    object_delete(context_);
  }
}

RuntimeClass* Serializer::isA() const { return serializer_class_desc(); }

Status Serializer::clearStatus() { return setStatus(StatusOk); }

// Vectors and scales go through the point transfers, so a serializer that overrides just those
// handles all three alike.
Status Serializer::readVector2dGeneral(double* xy) { return readPoint2d(xy); }
Status Serializer::writeVector2d(const double* xy) { return writePoint2d(xy); }
Status Serializer::readVector3dGeneral(double* xyz) { return readPoint3d(xyz); }
Status Serializer::writeVector3d(const double* xyz) { return writePoint3d(xyz); }
Status Serializer::readScale3dGeneral(double* xyz) { return readPoint3d(xyz); }
Status Serializer::writeScale3d(const double* xyz) { return writePoint3d(xyz); }

// Only the page-file serializer carries raw ids; elsewhere a filer that asks for one has taken
// the wrong branch on kind(), which the status check reports.
Status Serializer::readRawId(ObjectId*) {
  check_call_result("readRawId", __FILE__, __LINE__, "raw ids are not supported by this serializer");
  return StatusOk;
}

Status Serializer::writeRawId(ObjectId) {
  check_call_result("writeRawId", __FILE__, __LINE__, "raw ids are not supported by this serializer");
  return StatusOk;
}

Status Serializer::mergeIdList(IdList*) { return StatusOk; }

FilingContext* Serializer::filingContext() const { return context_; }

// count is written unconditionally and must not be null; a caller that looks at it alone sees 0
// bytes.
const uint8_t* Serializer::bytesAhead(int32_t* count) const {
  *count = 0;
  return nullptr;
}

}  // namespace tracery
