#include "serialization/serializer.h"

#include <new>

#include "foundation/code_page.h"
#include "foundation/record_stream.h"
#include "objectdb/object_module.h"

namespace tracery {

// ---- SerializerContext --------------------------------------------------------------------

SerializerContext::SerializerContext() : codePage(g_drawing_code_page) {}

void SerializerContext::startCheck() {
  const uint16_t start = crc16_start_value();
  checkLow = start & 0xFF;
  checkHigh = start >> 8;
  checkEnabled = 1;
}

// ---- Serializer ---------------------------------------------------------------------------

Serializer::Serializer() {
  void* memory = object_new(sizeof(SerializerContext));
  context_ = memory ? new (memory) SerializerContext : nullptr;
}

Serializer::~Serializer() {
  if (context_) {
    context_->~SerializerContext();
    object_delete(context_);
  }
}

RuntimeClass* Serializer::isA() const { return serializer_class_desc(); }

Status Serializer::clearStatus() { return setStatus(StatusOk); }

Status Serializer::readVector2d(double* xy) { return readPoint2d(xy); }
Status Serializer::writeVector2d(const double* xy) { return writePoint2d(xy); }
Status Serializer::readVector3d(double* xyz) { return readPoint3d(xyz); }
Status Serializer::writeVector3d(const double* xyz) { return writePoint3d(xyz); }
Status Serializer::readScale3d(double* xyz) { return readPoint3d(xyz); }
Status Serializer::writeScale3d(const double* xyz) { return writePoint3d(xyz); }

Status Serializer::readWord(uint32_t* value) { return readUint32(value); }
Status Serializer::writeWord(uint32_t value) { return writeUint32(value); }

Status Serializer::mergeIdList(IdList*) { return StatusOk; }

SerializerContext* Serializer::filingContext() const { return context_; }

}  // namespace tracery
