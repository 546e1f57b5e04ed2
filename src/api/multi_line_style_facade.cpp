/*
 * Forwards calls on the public style object to an implementation that is bound to it at
 * construction and looked up again in each method through styleImpl. With no implementation, the
 * status methods return StatusNullObject, the getters return zero or null, and the other setters
 * do nothing. Elements can be given by linetype id or by linetype name: the name forms first turn
 * the name into an id and then take the same implementation calls as the id forms. Copying works
 * between two implementations, reading one and setting the other.
 */
#include "api/multi_line_style_facade.h"

#include <vector>

#include "api/file_stream.h"
#include "store/interface_strings.h"
#include "model/database/multi_line_style.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"

namespace tracery {

// If there is no dispatcher, or it creates no implementation, nothing is bound here and the object
// is still constructed, so the methods below have to cope with a null styleImpl.
MultiLineStyleFacade::MultiLineStyleFacade() : DbObjectFacade(0) {
  if (ImplDispatcher* dispatcher = get_impl_dispatcher()) {
    if (MultiLineStyleImpl* impl = dispatcher->createMultiLineStyle(this)) dispatcher->bind(this, impl);
  }
}

RuntimeClass* MultiLineStyleFacade::isA() const { return g_multi_line_style_class_desc; }

MultiLineStyleImpl* MultiLineStyleFacade::styleImpl() const { return multi_line_style_impl_of(this); }

// Does not stop at a failure: later steps still run and the first bad status is returned, so a
// failed copy can leave the style partly changed. Elements are added to those already present,
// none being removed first; a style of two elements copied onto itself ends with four if each add
// succeeds.
Status MultiLineStyleFacade::copyFrom(MultiLineStyleFacade* other) {
  MultiLineStyleImpl* own = styleImpl();
  const MultiLineStyleImpl* source = other ? other->styleImpl() : nullptr;
  if (!own || !source) return StatusNullObject;
  Status first = StatusOk;
  // Later results never replace a failure: the sequence ok, A, ok, B returns A.
  auto keep = [&first](Status status) {
    if (first == StatusOk) first = status;
  };
  // The elements are taken first: a style copied onto itself grows while it is read.
  struct Element {
    // These defaults are what gets added if a read fails without writing its outputs, since the
    // second loop takes the whole vector.
    double offset = 0.0;
    int16_t colour = 0;
    ObjectId linetype;
  };
  std::vector<Element> elements(static_cast<size_t>(source->numElements()));
  for (size_t i = 0; i < elements.size(); ++i)
    keep(source->getElementById(static_cast<int>(i), &elements[i].offset, &elements[i].colour, &elements[i].linetype));
  // The null first argument drops the new element's index, which the copy has no use for.
  for (const Element& e : elements) keep(own->addElementById(nullptr, e.offset, e.colour, e.linetype));
  keep(own->setDescription(source->description()));
  keep(own->setName(source->name()));
  // The flag setters add nothing to the returned status; only calls wrapped in keep do.
  own->setShowJoints(source->showJoints());
  own->setStartLineCap(source->startLineCap());
  own->setStartOuterArc(source->startOuterArc());
  own->setStartInnerArcs(source->startInnerArcs());
  own->setEndLineCap(source->endLineCap());
  own->setEndOuterArc(source->endOuterArc());
  own->setEndInnerArcs(source->endInnerArcs());
  own->setFilled(source->filled());
  keep(own->setFillColour(source->fillColour()));
  keep(own->setStartAngle(source->startAngle()));
  keep(own->setEndAngle(source->endAngle()));
  return first;
}

void MultiLineStyleFacade::reset() {
  if (MultiLineStyleImpl* impl = styleImpl()) {
    // This comes before initialize because anything it records of the old state would be lost once
    // the fields are reset.
    impl->beginModify(1, 1, kUndoKindImage);
    impl->initialize();
  }
}

Status MultiLineStyleFacade::setDescription(const char* text) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->setDescription(text) : StatusNullObject;
}

// The caller receives the string handed out by duplicate_interface_string, not the
// implementation's own pointer. The result stays null when there is no implementation.
char* MultiLineStyleFacade::description() const {
  const MultiLineStyleImpl* impl = styleImpl();
  char* text = nullptr;
  if (impl) duplicate_interface_string(impl->description(), &text);
  return text;
}

Status MultiLineStyleFacade::setName(const char* text) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->setName(text) : StatusNullObject;
}

char* MultiLineStyleFacade::name() const {
  const MultiLineStyleImpl* impl = styleImpl();
  char* text = nullptr;
  if (impl) duplicate_interface_string(impl->name(), &text);
  return text;
}

// The flag pairs forward to the implementation's pair of the same bit.
#define TR_STYLE_FLAG(facade_setter, facade_getter, setter, getter) \
  void MultiLineStyleFacade::facade_setter(int on) {                \
    if (MultiLineStyleImpl* impl = styleImpl()) impl->setter(on);   \
  }                                                                 \
  int MultiLineStyleFacade::facade_getter() const {                 \
    const MultiLineStyleImpl* impl = styleImpl();                   \
    return impl ? impl->getter() : 0;                               \
  }

// This line defines both setFlag1 and flag1: setFlag1(1) calls setShowJoints(1), and flag1 returns
// showJoints, or 0 without an implementation. The pairs all have the same shape, so a setter
// matched with the wrong getter would probably still compile.
TR_STYLE_FLAG(setFlag1, flag1, setShowJoints, showJoints)
TR_STYLE_FLAG(setFlag16, flag16, setStartLineCap, startLineCap)
TR_STYLE_FLAG(setFlag32, flag32, setStartOuterArc, startOuterArc)
TR_STYLE_FLAG(setFlag64, flag64, setStartInnerArcs, startInnerArcs)
TR_STYLE_FLAG(setFlag256, flag256, setEndLineCap, endLineCap)
TR_STYLE_FLAG(setFlag512, flag512, setEndOuterArc, endOuterArc)
TR_STYLE_FLAG(setFlag1024, flag1024, setEndInnerArcs, endInnerArcs)
TR_STYLE_FLAG(setFlag2, flag2, setFilled, filled)
#undef TR_STYLE_FLAG

Status MultiLineStyleFacade::setFillColour(int16_t colour) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->setFillColour(colour) : StatusNullObject;
}

// A result of 0 can mean either a stored colour of 0 or no implementation.
int16_t MultiLineStyleFacade::fillColour() const {
  const MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->fillColour() : 0;
}

Status MultiLineStyleFacade::setFirstAngle(double angle) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->setStartAngle(angle) : StatusNullObject;
}

double MultiLineStyleFacade::firstAngle() const {
  const MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->startAngle() : 0.0;
}

Status MultiLineStyleFacade::setSecondAngle(double angle) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->setEndAngle(angle) : StatusNullObject;
}

double MultiLineStyleFacade::secondAngle() const {
  const MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->endAngle() : 0.0;
}

Status MultiLineStyleFacade::addElementById(int* out_index, double offset, int16_t colour, ObjectId linetype) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->addElementById(out_index, offset, colour, linetype) : StatusNullObject;
}

Status MultiLineStyleFacade::removeElement(int index) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->removeElement(index) : StatusNullObject;
}

int MultiLineStyleFacade::elementCount() const {
  const MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->numElements() : 0;
}

// The index pointer goes on as given; unlike setElement, this form leaves its checking to the
// implementation.
Status MultiLineStyleFacade::setElementById(int* in_out_index, double offset, int16_t colour, ObjectId linetype) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->setElementById(in_out_index, offset, colour, linetype) : StatusNullObject;
}

Status MultiLineStyleFacade::getElementById(int index, double* offset, int16_t* colour, ObjectId* linetype) const {
  const MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->getElementById(index, offset, colour, linetype) : StatusNullObject;
}

// The name is resolved before anything is added, so a failed lookup returns its own status and
// leaves the elements as they were.
Status MultiLineStyleFacade::addElement(int* out_index, double offset, int16_t colour, const char* linetype) {
  MultiLineStyleImpl* impl = styleImpl();
  if (!impl) return StatusNullObject;
  ObjectId id;
  const Status found = impl->linetypeIdOfName(linetype, &id);
  return found == StatusOk ? impl->addElementById(out_index, offset, colour, id) : found;
}

Status MultiLineStyleFacade::setElement(int* in_out_index, double offset, int16_t colour, const char* linetype) {
  MultiLineStyleImpl* impl = styleImpl();
  if (!impl) return StatusNullObject;
  // The null test must come first, as the later tests read through the pointer. With three
  // elements, 0 to 2 pass while -1 and 3 are refused, before any name lookup.
  if (!in_out_index || *in_out_index < 0 || *in_out_index >= impl->numElements()) return StatusInvalidInput;
  ObjectId id;
  const Status found = impl->linetypeIdOfName(linetype, &id);
  return found == StatusOk ? impl->setElementById(in_out_index, offset, colour, id) : found;
}

Status MultiLineStyleFacade::getElement(int index, double* offset, int16_t* colour, char** linetype) const {
  // Cleared before the first return, so a caller that passes a pointer finds null in it on every
  // path that yields no name.
  if (linetype) *linetype = nullptr;
  const MultiLineStyleImpl* impl = styleImpl();
  if (!impl) return StatusNullObject;
  ObjectId id;
  const Status status = impl->getElementById(index, offset, colour, &id);
  // A caller that passes no name pointer is done here, and no record is opened for it.
  if (status != StatusOk || !linetype) return status;
  DbObjectFacade* record = nullptr;
  // A null id, or a record that cannot be opened, leaves the name null but is not an error: the
  // offset and colour were read, and the result is still StatusOk.
  if (!id.isNull() && open_object(&record, id, 0, 0) == StatusOk) {
    const TableRecordImpl* named = table_record_impl_of(record);
    if (named && named->storedName()) duplicate_interface_string(named->storedName(), linetype);
    // The name is duplicated before this close, while the record it belongs to is still open. Only
    // a successful open reaches the close.
    record->close();
  }
  return StatusOk;
}

Status MultiLineStyleFacade::readFrom(TaggedSerializer* filer) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->readFrom(filer) : StatusNullObject;
}

Status MultiLineStyleFacade::writeTo(TaggedSerializer* filer) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->writeTo(filer) : StatusNullObject;
}

RuntimeObject* create_multi_line_style_facade() { return create_facade<MultiLineStyleFacade>(); }

// A null file becomes a null stream for the implementation. Otherwise the stream is only lent: the
// file object still owns it and must stay alive during the call.
Status MultiLineStyleFacade::readFrom(TaggedSerializer* filer, FileStreamBase* file) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->readFrom(filer, file ? file->stream() : nullptr) : StatusNullObject;
}

Status MultiLineStyleFacade::writeTo(TaggedSerializer* filer, FileStreamBase* file) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->writeTo(filer, file ? file->stream() : nullptr) : StatusNullObject;
}

Status MultiLineStyleFacade::writeToFile(const char* path) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->writeToFile(path) : StatusNullObject;
}

Status MultiLineStyleFacade::readFromFile(const char* path) {
  MultiLineStyleImpl* impl = styleImpl();
  return impl ? impl->readFromFile(path) : StatusNullObject;
}

}  // namespace tracery
