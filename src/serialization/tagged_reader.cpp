/*
 * Turns the pairs a derived reader fetches into a stream that halts at object boundaries, with
 * readPair as the single point where pairs advance. Its state is the current pair, the pending
 * flag and the held status: the flag says the current pair must be delivered again, and a non-zero
 * status blocks further fetching. The boundary queries peek by calling readPair without an output
 * node and pushing back whatever it delivered, then judge the stop by the code still in the
 * current pair. A caller can therefore ask atEndOfObject and atExtendedData in turn about one
 * stop, whereas expectSubclassMarker turns a mismatch into an error.
 */
#include "serialization/tagged_reader.h"

#include <cstring>

#include "store/interface_strings.h"
#include "store/typed_value_items.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "store/class_descriptors.h"
#include "serialization/group_codes.h"

namespace tracery {

namespace {

// Messages of group 674.
constexpr int kMessageNoSubclass = 1;      // the expected marker (one text)
constexpr int kMessageNoError = 3;         // the message buffer before any report
constexpr int kMessageBadHandle = 4;       // the handle text (one text)
constexpr int kMessageNextObject = 5;
constexpr int kMessageSubclass = 6;        // the marker met (one text)
constexpr int kMessageExtendedData = 7;
constexpr int kMessageHandleExpected = 8;

// Keeps a missing text from reaching a %s conversion, and from being taken by reportMessage for
// "no argument", which is what a null pointer means there.
const char* text_or_empty(const char* text) { return text ? text : ""; }

// Copies a text of the current pair into a captured text; a copy that cannot be had is
// reported, and the pair still counts as taken.
void capture_text(const char* text, char** holder) {
  const Status status = replace_interface_string(text, holder);
  if (status != StatusOk) check_call_result("replace_interface_string", __FILE__, __LINE__, status_text(status));
}

}  // namespace

TaggedTextSerializer::TaggedTextSerializer() {
  // The first readPair frees the current pair before anything has been fetched, so the pair must
  // start out as zeroes with the no-pair code instead of indeterminate contents.
  std::memset(static_cast<void*>(&current_pair_), 0, sizeof current_pair_);
  current_pair_.code = kCodeNoPair;
  copy_text_bounded(message_text_, lookup_message(kTaggedReaderMessageGroup, kMessageNoError),
                    sizeof message_text_ - 1);
}

TaggedTextSerializer::~TaggedTextSerializer() {
  // The last fetched value is still owned here, delivered or pending, because readPair frees a
  // value only when it moves on to the next one.
  free_group_value(&current_pair_);
  current_pair_.code = kCodeNoPair;
  freeCapturedTexts();
}

RuntimeClass* TaggedTextSerializer::isA() const { return tagged_text_reader_class_desc(); }

void TaggedTextSerializer::freeCapturedTexts() {
  free_interface_string(&record_name_);
  free_interface_string(&linetype_name_);
  free_interface_string(&layer_name_);
}

// Hides a stop from callers that only want to know about errors; readPair and reportErrorList
// answer the raw status, where a stop shows as 41.
Status TaggedTextSerializer::status() const { return status_ == StatusTaggedStopped ? StatusOk : status_; }

int TaggedTextSerializer::resetCapture() {
  // Clears a held error as well as a stop, but the message text stays until the next report
  // overwrites it.
  status_ = StatusOk;
  entity_name_ = kNullId;
  handle_ = g_null_handle;
  space_ = 0;
  linetype_scale_ = 0.0;
  capturing_ = 0;
  strict_order_ = 0;
  colour_ = kColourNotGiven;
  visibility_ = kVisibilityNotGiven;
  freeCapturedTexts();
  return 1;
}

Status TaggedTextSerializer::reportMessage(Status status, int message_id, const char* argument) {
  // Without an argument the catalogue text goes through "%s", so a percent sign in it is printed
  // and not interpreted. With an argument but no single %s in the catalogue text, the argument is
  // appended: "Bad value" and "XY" give "Bad value (XY)".
  const char* format = lookup_message(kTaggedReaderMessageGroup, message_id);
  // A catalogue text is used as a format only when it takes exactly the one text given.
  if (!argument) return reportError(status, "%s", format);
  if (format_has_one_conversion(format, 's')) return reportError(status, format, argument);
  return reportError(status, "%s (%s)", format, argument);
}

// An answer of 0 makes readPair deliver the pair to the caller, so a code without a case here
// reaches the entity's reader even while capturing.
int TaggedTextSerializer::capture() {
  TypedValue& pair = current_pair_;
  switch (pair.code) {
    case kCodeEntityName:
      entity_name_ = typed_value_id(&pair);
      return 1;
    case kCodeRecordName:
      if (kind() == 0) return 0;
      capture_text(pair.value.text, &record_name_);
      return 1;
    case kCodeHandle: {
      // Parsed into a local first, so a bad text leaves the previously captured handle untouched;
      // acceptHandlePair, in contrast, parses straight into the member.
      Handle64 handle;
      handle.setFromHex(pair.value.text);
      if (handle.isNull()) {
        // Delivered after the report: the error drops the pair, so no value reaches the caller.
        reportMessage(StatusTaggedBadHandle, kMessageBadHandle, text_or_empty(pair.value.text));
        return 0;
      }
      handle_ = handle;
      return 1;
    }
    case kCodeLinetypeName:
      capture_text(pair.value.text, &linetype_name_);
      return 1;
    case kCodeLayerName:
      capture_text(pair.value.text, &layer_name_);
      return 1;
    case kCodeElevation:
      elevation_ = pair.value.real;
      return 1;
    case kCodeThickness:
      thickness_ = pair.value.real;
      return 1;
    case kCodeLinetypeScale:
      linetype_scale_ = pair.value.real;
      return 1;
    case kCodeVisibility:
      visibility_ = pair.value.int16;
      return 1;
    case kCodeColour:
      colour_ = pair.value.int16;
      return 1;
    case kCodeSpace:
      space_ = pair.value.int16;
      return 1;
    default:
      return 0;
  }
}

Status TaggedTextSerializer::readPair(TypedValue* out) {
  // A stop or an error is sticky: repeated calls answer the same status without fetching, which
  // lets several boundary queries look at the same stop.
  if (status_ != StatusOk) {
    if (out) out->code = kCodeNoPair;
    return status_;
  }
  for (;;) {
    // A pending pair must survive this point, since fetchPair delivers that same value again.
    if (!pending_) {
      free_group_value(&current_pair_);
      current_pair_.code = kCodeNoPair;
    }
    if (!fetchPair()) {
      if (out) out->code = kCodeNoPair;
      return status_;
    }
    const int16_t code = current_pair_.code;
    // Tested before capturing, so under strict order a record name stops the reader and is not
    // captured, even with capturing on.
    if (strict_order_) {
      int stop = 1;
      switch (code) {
        case kCodeRecordName:
          TR_ASSERT(!pending_);
          pending_ = 1;
          reportMessage(StatusTaggedStopped, kMessageNextObject, nullptr);
          break;
        case kCodeSubclassMarker:
          TR_ASSERT(!pending_);
          // The marker is not made pending: its text stays in the current pair for
          // expectSubclassMarker to compare, and the next read after acceptance frees it.
          reportMessage(StatusTaggedStopped, kMessageSubclass, text_or_empty(current_pair_.value.text));
          break;
        case kCodeApplicationName:
          TR_ASSERT(!pending_);
          pending_ = 1;
          reportMessage(StatusTaggedStopped, kMessageExtendedData, nullptr);
          break;
        case kCodeExtendedDataMarker:
          TR_ASSERT(!pending_);
          reportMessage(StatusTaggedStopped, kMessageExtendedData, nullptr);
          break;
        default:
          stop = 0;
          break;
      }
      if (stop) {
        if (out) out->code = kCodeNoPair;
        return status_;
      }
    }
    // A taken pair sends the loop round again, so one call may consume several pairs. With
    // capturing on, a comment, a layer name and then an uncaptured pair yield just the last one.
    const int taken = code == kCodeComment || (capturing_ && capture());
    if (taken) continue;
    if (out) {
      // Read from the pair and not from the local copy, because a bad handle in capture drops the
      // pair: the caller then gets -9999 here together with the error status.
      out->code = current_pair_.code;
      out->value = current_pair_.value;
    }
    return status_;
  }
}

Status TaggedTextSerializer::pushBack() {
  if (status_ != StatusOk) return status_;
  TR_ASSERT(!pending_);
  if (pending_) return StatusTaggedWriteRefused;
  pending_ = 1;
  return StatusOk;
}

int TaggedTextSerializer::atEndOfObject() {
  // The peek still consumes comments and, while capturing, common properties; only the pair that
  // would have been delivered is pushed back.
  if (readPair(nullptr) == StatusOk) pushBack();
  if (status_ != StatusTaggedStopped) return 0;
  const int16_t code = current_pair_.code;
  switch (code) {
    case kCodeRecordName:
      // Strict order stays as it was, so reading on without switching it off, as resetCapture
      // does, would stop at the same pending record name again.
      status_ = StatusOk;
      TR_ASSERT(pending_);
      return 1;
    case kCodeExtendedDataMarker:
    case kCodeApplicationName:
      TR_ASSERT((pending_ != 0) == (code == kCodeApplicationName));
      // The stop is left in place, so a following atExtendedData finds it without reading any
      // further.
      return 0;
    case kCodeSubclassMarker:
      return 0;
    default:
      report_assertion("stopped at a record name, a subclass marker or extended data", __FILE__, __LINE__);
      return 0;
  }
}

int TaggedTextSerializer::atExtendedData() {
  if (readPair(nullptr) == StatusOk) pushBack();
  if (status_ != StatusTaggedStopped) return 0;
  switch (current_pair_.code) {
    case kCodeExtendedDataMarker:
      status_ = StatusOk;
      // The bare marker has served its purpose and is dropped by the next read, while an
      // application name stays pending because the caller still needs its text.
      TR_ASSERT(!pending_);
      return 1;
    case kCodeApplicationName:
      status_ = StatusOk;
      TR_ASSERT(pending_);
      return 1;
    default:
      return 0;
  }
}

// Suppose capturing and strict order are on and the source holds a layer name, then marker "A".
// Expecting "A" captures the layer, stops at the marker with 41, matches and returns the status to
// 0. Expecting "B" replaces the 41 with the no-subclass error and drops the marker.
int TaggedTextSerializer::expectSubclassMarker(const char* marker) {
  if (readPair(nullptr) == StatusOk) pushBack();
  if (status_ != StatusTaggedStopped) return 0;
  const char* text = current_pair_.value.text;
  if (current_pair_.code == kCodeSubclassMarker && text && marker && std::strcmp(text, marker) == 0) {
    status_ = StatusOk;
    TR_ASSERT(!pending_);
    return 1;
  }
  reportMessage(StatusTaggedNoSubclass, kMessageNoSubclass, text_or_empty(marker));
  return 0;
}

Status TaggedTextSerializer::reportErrorList(Status status, const char* text, va_list args) {
  TR_ASSERT(status != StatusOk);
  // A report of 0 would clear a stop or an error: it changes nothing.
  if (status == StatusOk) return status_;
  if (status_ == StatusOk || status_ == StatusTaggedStopped) {
    if (text) {
      // Bounded: an over-long message is cut at the buffer's end.
      format_text_v(message_text_, sizeof message_text_, text, args);
      message_text_[sizeof message_text_ - 1] = '\0';
    }
    status_ = status;
    // Dropping the pair must come after formatting, since the argument may point into its text, as
    // with a bad handle. A stop keeps the pair because the boundary queries need its code.
    if (status != StatusTaggedStopped) {
      free_group_value(&current_pair_);
      pending_ = 0;
      current_pair_.code = kCodeNoPair;
    }
  }
  return status_;
}

Status TaggedTextSerializer::acceptHandlePair(const TypedValue* node) {
  if (node && (node->code == kCodeHandle || node->code == kCodeStyleHandle)) {
    handle_.setFromHex(node->value.text);
    // A failed parse leaves the null handle in the member, and the report changes the status only
    // if no earlier error is held.
    if (handle_.isNull()) reportMessage(StatusTaggedBadHandle, kMessageBadHandle, text_or_empty(node->value.text));
  } else {
    reportMessage(StatusTaggedInvalid, kMessageHandleExpected, nullptr);
  }
  return status();
}

const char* TaggedTextSerializer::currentText() const {
  // The value member that is valid depends on the code, so the text is read only when the code's
  // type is text.
  return group_code_value_type(current_pair_.code) == kValueText ? current_pair_.value.text : nullptr;
}

// ---- Refused writes -----------------------------------------------------------------------

Status TaggedTextSerializer::refuseWrite(const char* operation) {
  check_call_result(operation, __FILE__, __LINE__, "a tagged reader does not write");
  return StatusTaggedWriteRefused;
}

Status TaggedTextSerializer::writeId(int16_t, const ObjectId*) { return refuseWrite("TaggedTextSerializer::writeId"); }
Status TaggedTextSerializer::writeInt8(int16_t, int8_t) { return refuseWrite("TaggedTextSerializer::writeInt8"); }
Status TaggedTextSerializer::writeText(int16_t, const char*) { return refuseWrite("TaggedTextSerializer::writeText"); }
Status TaggedTextSerializer::writeBytes(int16_t, const ByteBlock*) {
  return refuseWrite("TaggedTextSerializer::writeBytes");
}
Status TaggedTextSerializer::writeHandle(int16_t, const Handle64*) {
  return refuseWrite("TaggedTextSerializer::writeHandle");
}
Status TaggedTextSerializer::writeInt32(int16_t, int32_t) { return refuseWrite("TaggedTextSerializer::writeInt32"); }
Status TaggedTextSerializer::writeInt16(int16_t, int16_t) { return refuseWrite("TaggedTextSerializer::writeInt16"); }
Status TaggedTextSerializer::writeUint32(int16_t, uint32_t) { return refuseWrite("TaggedTextSerializer::writeUint32"); }
Status TaggedTextSerializer::writeUint16(int16_t, uint16_t) { return refuseWrite("TaggedTextSerializer::writeUint16"); }
Status TaggedTextSerializer::writeUint8(int16_t, uint8_t) { return refuseWrite("TaggedTextSerializer::writeUint8"); }
Status TaggedTextSerializer::writeBool(int16_t, int) { return refuseWrite("TaggedTextSerializer::writeBool"); }
Status TaggedTextSerializer::writeReal(int16_t, double, int) { return refuseWrite("TaggedTextSerializer::writeReal"); }
Status TaggedTextSerializer::writePoint2d(int16_t, const double*, int) {
  return refuseWrite("TaggedTextSerializer::writePoint2d");
}
Status TaggedTextSerializer::writePoint3d(int16_t, const double*, int) {
  return refuseWrite("TaggedTextSerializer::writePoint3d");
}
Status TaggedTextSerializer::writeVector2d(int16_t, const double*, int) {
  return refuseWrite("TaggedTextSerializer::writeVector2d");
}
Status TaggedTextSerializer::writeVector3d(int16_t, const double*, int) {
  return refuseWrite("TaggedTextSerializer::writeVector3d");
}
Status TaggedTextSerializer::writeScale3d(int16_t, const double*, int) {
  return refuseWrite("TaggedTextSerializer::writeScale3d");
}

}  // namespace tracery
