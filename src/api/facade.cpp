/*
 * Forwards the calls made on public facade objects to the implementations they hold. The
 * constructors get an implementation from the process-wide dispatcher, and the destructors detach
 * it and delete it. Database-object calls go straight to the held implementation, entity calls are
 * resolved through the dispatcher for reading or writing, and the curve operations are plain
 * defaults for derived classes to override. A constructor can leave a facade unbound, so the
 * forwarders test for null and answer a fallback. Code that creates a facade has to check
 * heldImpl() before relying on it.
 */
#include "api/facade.h"

#include "store/handle64.h"
#include "model/objects/entity_impl.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"

namespace tracery {

// DbObjectFacade::releaseRoutine hands out this function, so it has to stay the counterpart of
// interface_alloc: memory from module_alloc goes back through module_free. A database-object
// facade placed in memory from another heap would be released to the wrong one.
void free_facade_memory(void* memory) { module_free(memory); }

namespace {

// Facades made before module_start (or after module_end) have no dispatcher to ask.
ImplDispatcher* dispatcher() {
  ImplDispatcher* d = get_impl_dispatcher();
  // The pointer is returned even when it is null, so each caller still tests it; the constructors
  // then leave their facade unbound.
  TR_ASSERT(d);
  return d;
}

// The implementation of a bound facade; an unbound one is reported (calling it is a caller
// error) and the operation answers 20 instead of touching null.
PersistentObject* bound(const DbObjectFacade* facade) {
  PersistentObject* impl = facade->persistentImpl();
  // Callers test the result again and choose the fallback themselves, because it differs by return
  // type: a status, a null id, a null pointer or 0.
  TR_ASSERT(impl);
  return impl;
}

}  // namespace

// ---- DbObjectFacade ---------------------------------------------------------------------

DbObjectFacade::DbObjectFacade() {
  // A constructor has no status to return, so a failure shows only as impl_ staying null;
  // create_facade tests heldImpl() for this reason. The facade is still under construction when it
  // is passed on, so a virtual call made on it from createDbObject would reach the DbObjectFacade
  // versions, not those of a derived class.
  if (ImplDispatcher* d = dispatcher()) impl_ = d->createDbObject(this);
}

// Runs for derived facades too, after their own parts are gone, so a virtual call that comes back
// to this object now reaches the DbObjectFacade versions. Derived classes must not delete the
// implementation themselves, or it would be deleted twice.
DbObjectFacade::~DbObjectFacade() {
  RuntimeObject* impl = impl_;
  // Detached before the delete, so that code running during the implementation's destruction finds
  // an unbound facade instead of a pointer to a half-destroyed object.
  impl_ = nullptr;
  if (impl) impl->deleteObject(1);
}

RuntimeClass* DbObjectFacade::isA() const { return g_db_object_class_desc; }

// The cast is unchecked: whatever is bound to a database-object facade must be a PersistentObject.
// No assertion is made here, which lets objectId and isOpen ask an unbound facade without a
// report.
PersistentObject* DbObjectFacade::persistentImpl() const { return static_cast<PersistentObject*>(impl_); }

ObjectId* DbObjectFacade::objectId(ObjectId* out) const {
  // Uses persistentImpl rather than bound, so asking an unbound facade for its id is not reported;
  // it gives an id built from a null entry, as for an object that is not yet in a database.
  PersistentObject* impl = persistentImpl();
  *out = ObjectId(impl ? impl->idEntry() : nullptr);
  return out;
}

// The id and handle getters write *out on both paths, so out must not be null, and after a call on
// an unbound facade it holds a null value rather than whatever the caller had there.
ObjectId* DbObjectFacade::ownerId(ObjectId* out) const {
  if (PersistentObject* impl = bound(this)) return impl->ownerId(out);
  *out = kNullId;
  return out;
}

Status DbObjectFacade::setOwnerId(ObjectId owner) {
  PersistentObject* impl = bound(this);
  return impl ? impl->setOwnerId(owner) : StatusNullObject;
}

Handle64* DbObjectFacade::getHandle(Handle64* out) const {
  if (PersistentObject* impl = bound(this)) return impl->getHandle(out);
  *out = Handle64();
  return out;
}

// Null has two meanings here: the facade is unbound, which is also reported, or the object is in
// no database.
DatabaseFacade* DbObjectFacade::database() const {
  PersistentObject* impl = bound(this);
  return impl ? impl->database() : nullptr;
}

ObjectId* DbObjectFacade::attachedDictionaryId(ObjectId* out) const {
  if (PersistentObject* impl = bound(this)) return impl->ownDictionaryId(out);
  *out = kNullId;
  return out;
}

Status DbObjectFacade::createAttachedDictionary() {
  PersistentObject* impl = bound(this);
  return impl ? impl->createOwnDictionary() : StatusNullObject;
}

void DbObjectFacade::releaseAttachedDictionary() {
  if (PersistentObject* impl = bound(this)) impl->releaseOwnDictionary();
}

Status DbObjectFacade::upgradeOpen() {
  PersistentObject* impl = bound(this);
  return impl ? impl->upgradeOpen() : StatusNullObject;
}

Status DbObjectFacade::downgradeOpen() {
  PersistentObject* impl = bound(this);
  return impl ? impl->downgradeOpen() : StatusNullObject;
}

// On an unbound facade *was_writable is not written, so check the status before reading it. The
// value is meant to be handed to lowerWriteToNotify afterwards: if 0 came back, passing 0 returns
// the object to notify; if 1 came back, the object was writable before and stays so.
Status DbObjectFacade::raiseNotifyToWrite(int* was_writable) {
  PersistentObject* impl = bound(this);
  return impl ? impl->notifyToWrite(was_writable) : StatusNullObject;
}

Status DbObjectFacade::lowerWriteToNotify(int was_writable) {
  PersistentObject* impl = bound(this);
  return impl ? impl->writeToNotify(was_writable) : StatusNullObject;
}

Status DbObjectFacade::cancel() {
  PersistentObject* impl = bound(this);
  return impl ? impl->cancel() : StatusNullObject;
}

Status DbObjectFacade::close() {
  PersistentObject* impl = bound(this);
  return impl ? impl->close() : StatusNullObject;
}

// The status comes back unchanged, and success is not StatusOk here: the header gives 36 for a
// completed transfer. A caller that tests for 0 would take a finished transfer for a failure.
Status DbObjectFacade::transferIdentityTo(DbObjectFacade* other, int flag) {
  PersistentObject* impl = bound(this);
  return impl ? impl->handOverTo(other, flag, 1) : StatusNullObject;
}

Status DbObjectFacade::erase(int flag) {
  PersistentObject* impl = bound(this);
  return impl ? impl->erase(flag) : StatusNullObject;
}

int DbObjectFacade::isOpen() const {
  // Being unbound counts as not open and is not reported, unlike in isWriteEnabled and isErased,
  // which go through bound. The flag test is reduced to exactly 1 or 0, so the raw bit value does
  // not reach callers.
  PersistentObject* impl = persistentImpl();
  return impl && (impl->flags() & kObjOpenByte) ? 1 : 0;
}

int DbObjectFacade::isWriteEnabled() const {
  PersistentObject* impl = bound(this);
  return impl ? impl->isWriteEnabled() : 0;
}

int DbObjectFacade::isErased() const {
  PersistentObject* impl = bound(this);
  return impl ? impl->isErased() : 0;
}

// Reports and returns; it does not stop the caller or hand back a status. An unbound facade is
// reported as not open too, because isOpen answers 0 for it.
void DbObjectFacade::assertOpen() const {
  if (!isOpen()) check_call_result("assertOpen()", __FILE__, __LINE__, status_text(StatusNotOpen));
}

// The undo kind is fixed to kUndoKindImage here; code that needs another kind has to call the
// implementation's beginModify directly.
Status DbObjectFacade::beginModify(int auto_undo, int record_modification) {
  PersistentObject* impl = bound(this);
  return impl ? impl->beginModify(auto_undo, record_modification, kUndoKindImage) : StatusNullObject;
}

UndoRecorder* DbObjectFacade::undoRecorder() const {
  PersistentObject* impl = bound(this);
  return impl ? impl->undoRecorder() : nullptr;
}

Status DbObjectFacade::readBinary(Serializer* filer) {
  PersistentObject* impl = bound(this);
  return impl ? impl->readBinary(filer) : StatusNullObject;
}

Status DbObjectFacade::writeBinary(Serializer* filer) {
  PersistentObject* impl = bound(this);
  return impl ? impl->writeBinary(filer) : StatusNullObject;
}

Status DbObjectFacade::readTagged(TaggedSerializer* filer) {
  PersistentObject* impl = bound(this);
  return impl ? impl->readTagged(filer) : StatusNullObject;
}

Status DbObjectFacade::writeTagged(TaggedSerializer* filer, int flag, const ApplicationFilter* applications) {
  PersistentObject* impl = bound(this);
  return impl ? impl->writeTagged(filer, flag, applications) : StatusNullObject;
}

// Null covers an unbound facade as well as an object without matching data. A chain that does come
// back is new and belongs to the caller.
TypedValue* DbObjectFacade::extendedDataFor(const char* application) const {
  PersistentObject* impl = bound(this);
  return impl ? impl->extendedDataFor(application) : nullptr;
}

Status DbObjectFacade::setExtendedData(const TypedValue* items) {
  PersistentObject* impl = bound(this);
  return impl ? impl->setExtendedDataItems(items) : StatusNullObject;
}

Status DbObjectFacade::setExtendedDataList(const RuntimeObject* list) {
  PersistentObject* impl = bound(this);
  return impl ? impl->setExtendedDataList(list) : StatusNullObject;
}

int DbObjectFacade::isMarked() const {
  PersistentObject* impl = bound(this);
  return impl ? impl->isMarked() : 0;
}

void DbObjectFacade::setMarked(int flag) {
  if (PersistentObject* impl = bound(this)) impl->setMarked(flag);
}

int DbObjectFacade::isReferenceMarked() const {
  PersistentObject* impl = bound(this);
  return impl ? impl->isReferenceMarked() : 0;
}

void DbObjectFacade::markReferences(int mode) {
  if (PersistentObject* impl = bound(this)) impl->markReferences(mode);
}

// Makes one predicate per line of the table below. The query is pasted in as a member call without
// arguments, so it must name such an operation of PersistentObject whose result fits an int; an
// unbound facade answers 0.
#define STATE_PREDICATE(name, query)                \
  int DbObjectFacade::name() const {                \
    PersistentObject* impl = bound(this);           \
    return impl ? impl->query() : 0;                \
  }
// D, E and F all ask isModified, so a change to that query shows in three predicates at once. The
// letters follow the declarations in the header, and callers know the states only by them, so
// reordering the pairs would silently change what callers are told.
STATE_PREDICATE(statePredicateA, isNotifying)
STATE_PREDICATE(statePredicateB, isOpenForNotify)
STATE_PREDICATE(statePredicateC, isTransactionHeld)
STATE_PREDICATE(statePredicateD, isModified)
STATE_PREDICATE(statePredicateE, isModified)
STATE_PREDICATE(statePredicateF, isModified)
STATE_PREDICATE(statePredicateG, isNew)
STATE_PREDICATE(statePredicateH, isUndoing)
STATE_PREDICATE(statePredicateI, isModifiedExtendedData)
STATE_PREDICATE(statePredicateJ, isModifiedGraphics)
STATE_PREDICATE(statePredicateK, isEraseToggled)
#undef STATE_PREDICATE

Status DbObjectFacade::addObserver(ObjectObserver* observer) {
  // Observers are handled by free functions that take the implementation, not by its members. A
  // transient observer goes in as the word made by observer_word, and removeObserver has to build
  // its word the same way to name the same entry.
  PersistentObject* impl = bound(this);
  return impl ? add_observer(impl, observer_word(observer)) : StatusNullObject;
}

Status DbObjectFacade::removeObserver(ObjectObserver* observer) {
  PersistentObject* impl = bound(this);
  return impl ? remove_observer(impl, observer_word(observer)) : StatusNullObject;
}

Status DbObjectFacade::addPersistentObserver(ObjectId id) {
  PersistentObject* impl = bound(this);
  return impl ? add_persistent_observer(impl, id) : StatusNullObject;
}

Status DbObjectFacade::removePersistentObserver(ObjectId id) {
  PersistentObject* impl = bound(this);
  return impl ? remove_persistent_observer(impl, id) : StatusNullObject;
}

ObserverArray* DbObjectFacade::observers() const {
  PersistentObject* impl = bound(this);
  return impl ? observers_of(impl) : nullptr;
}

void DbObjectFacade::markCopy() {
  // The mark is simply the kObjNoCloseHook flag, and isMarkedCopy reads that same flag. Any other
  // code that sets it therefore also makes the object count as a marked copy.
  if (PersistentObject* impl = bound(this)) impl->setFlags(kObjNoCloseHook);
}

int DbObjectFacade::isMarkedCopy() const {
  PersistentObject* impl = bound(this);
  return impl && (impl->flags() & kObjNoCloseHook) ? 1 : 0;
}

// This hook and the next three answer StatusOk because any other status refuses the step. An
// override that has nothing to object to must answer StatusOk as well.
Status DbObjectFacade::openHook(int) { return StatusOk; }

Status DbObjectFacade::cancelHook() { return StatusOk; }

Status DbObjectFacade::closeHook() { return StatusOk; }

Status DbObjectFacade::eraseHook(int) { return StatusOk; }

Status DbObjectFacade::identityTransferHook(DbObjectFacade* other) {
  PersistentObject* impl = bound(this);
  // An unbound facade answers the refusal status rather than StatusNullObject, so the caller of
  // the hook sees an ordinary refused hand-over.
  return impl ? impl->identityTransferHook(other) : StatusHandOverRefused;
}

// The virtual counterpart of readBinary: that one files the whole object, this one only the
// class's fields. A derived class that overrides it and writeBinaryBody must keep both in the same
// field order, or what is written cannot be read back.
Status DbObjectFacade::readBinaryBody(Serializer* filer) {
  PersistentObject* impl = bound(this);
  return impl ? impl->readBinaryBody(filer) : StatusNullObject;
}

Status DbObjectFacade::writeBinaryBody(Serializer* filer) {
  PersistentObject* impl = bound(this);
  return impl ? impl->writeBinaryBody(filer) : StatusNullObject;
}

Status DbObjectFacade::checkObject(const CheckReport* report) {
  PersistentObject* impl = bound(this);
  return impl ? impl->checkObject(report) : StatusNullObject;
}

namespace {

// The report carries the file and line of this helper, the same for all four entries, so the name
// passed in which is what tells them apart. StatusOk is returned despite the report, so filing
// goes on for classes without auxiliary data.
Status report_auxiliary_filing(const char* which) {
  check_call_result(which, __FILE__, __LINE__, status_text(StatusNotImplemented));
  return StatusOk;
}

}  // namespace

Status DbObjectFacade::auxiliaryFilingA(intptr_t) { return report_auxiliary_filing("auxiliaryFilingA"); }
Status DbObjectFacade::auxiliaryFilingB(intptr_t) { return report_auxiliary_filing("auxiliaryFilingB"); }
Status DbObjectFacade::auxiliaryFilingC(intptr_t) { return report_auxiliary_filing("auxiliaryFilingC"); }
Status DbObjectFacade::auxiliaryFilingD(intptr_t) { return report_auxiliary_filing("auxiliaryFilingD"); }

Status DbObjectFacade::copyUnderOwner(DbObjectFacade* owner, DbObjectFacade** copy, IdMapFacade* map, int flag) {
  PersistentObject* impl = bound(this);
  // Cleared before the implementation is tried, so that an unbound facade cannot leave a stale
  // pointer in *copy. Passing null for copy is allowed at this point; it is handed on as it is.
  if (copy) *copy = nullptr;
  return impl ? impl->copyUnderOwner(owner, copy, map, flag) : StatusNullObject;
}

// The first argument is a RuntimeObject because it may be either the new owner or the target
// database, and DatabaseFacade does not derive from DbObjectFacade.
Status DbObjectFacade::copyToOtherDatabase(RuntimeObject* owner_or_database, DbObjectFacade** copy,
                                           IdMapFacade* map, int flag) {
  PersistentObject* impl = bound(this);
  if (copy) *copy = nullptr;
  return impl ? impl->copyToOtherDatabase(owner_or_database, copy, map, flag) : StatusNullObject;
}

// The handlers are empty so that a watching class overrides only the notices it needs. onClosed is
// the odd one: it gets the id of the object that was closed and no pointer to it.
void DbObjectFacade::onCancel(const DbObjectFacade*) {}
void DbObjectFacade::onCopied(const DbObjectFacade*, const DbObjectFacade*) {}
void DbObjectFacade::onEraseToggled(const DbObjectFacade*, int) {}
void DbObjectFacade::onGoingAway(const DbObjectFacade*) {}
void DbObjectFacade::onModifyBegin(const DbObjectFacade*) {}
void DbObjectFacade::onModified(const DbObjectFacade*) {}
void DbObjectFacade::onUndoEnd(const DbObjectFacade*) {}
void DbObjectFacade::onExtendedDataModified(const DbObjectFacade*) {}
void DbObjectFacade::onOtherNotice(const DbObjectFacade*) {}
void DbObjectFacade::onClosed(ObjectId) {}

// ---- EntityFacade and CurveFacade -------------------------------------------------------

EntityFacade::EntityFacade() : DbObjectFacade(0) {
  // The base is built with its plain constructor, so no PersistentObject is made first; binding
  // the EntityImpl over one would drop it without destroying it. Here the dispatcher does the
  // binding, where DbObjectFacade stores the pointer itself.
  if (ImplDispatcher* d = dispatcher()) d->bind(this, d->createEntity(this));
}

RuntimeClass* EntityFacade::isA() const { return g_entity_class_desc; }

// Asks the dispatcher each time instead of using impl_, so it decides which implementation serves
// a read. Without a dispatcher the held one is used, with no assertion. The casts are unchecked: a
// class derived from EntityFacade must bind an EntityImpl or a class derived from it.
EntityImpl* EntityFacade::entityImplForRead() const {
  ImplDispatcher* d = get_impl_dispatcher();
  RuntimeObject* impl = d ? d->implForRead(const_cast<EntityFacade*>(this)) : heldImpl();
  return static_cast<EntityImpl*>(static_cast<PersistentObject*>(impl));
}

// Same as entityImplForRead, but tells the dispatcher that a change will follow. Operations that
// alter the entity have to come through here; resolving them for reading would hide the change
// from the dispatcher.
EntityImpl* EntityFacade::entityImplForWrite() const {
  ImplDispatcher* d = get_impl_dispatcher();
  RuntimeObject* impl = d ? d->implForWrite(const_cast<EntityFacade*>(this)) : heldImpl();
  return static_cast<EntityImpl*>(static_cast<PersistentObject*>(impl));
}

void EntityFacade::showErased(int) {}

// The forwarders: read or write resolution, then the implementation's operation.
#define TR_ENTITY_READ(expr, fallback)          \
  const EntityImpl* impl = entityImplForRead(); \
  return impl ? impl->expr : fallback
// Resolves for reading like TR_ENTITY_READ but keeps the pointer non-const, so that expr may name
// a non-const operation. All three macros expand to a declaration and a return, so they can only
// stand at the end of a function body.
#define TR_ENTITY_READ_MUTABLE(expr, fallback) \
  EntityImpl* impl = entityImplForRead();       \
  return impl ? impl->expr : fallback
#define TR_ENTITY_WRITE(expr)             \
  EntityImpl* impl = entityImplForWrite(); \
  return impl ? impl->expr : StatusNullObject

// The null id is stored first because the fallback just returns out: without an implementation the
// caller gets a null id and not its old value. layerId and linetypeId do the same.
ObjectId* EntityFacade::blockId(ObjectId* out) const {
  *out = kNullId;
  TR_ENTITY_READ(blockId(out), out);
}
char* EntityFacade::layerName() const { TR_ENTITY_READ(layerName(), nullptr); }
ObjectId* EntityFacade::layerId(ObjectId* out) const {
  *out = kNullId;
  TR_ENTITY_READ(layerId(out), out);
}
// The two overloads go to differently named operations. Both take a pointer, so a bare nullptr
// argument is ambiguous and does not compile.
Status EntityFacade::setLayerByName(const char* name) { TR_ENTITY_WRITE(setLayerByName(name)); }
Status EntityFacade::setLayerByName(const TextSource* name) { TR_ENTITY_WRITE(setLayerByNameObject(name)); }
Status EntityFacade::setLayer(ObjectId layer) { TR_ENTITY_WRITE(setLayer(layer)); }
OwningPointer* EntityFacade::colour(OwningPointer* out) const { TR_ENTITY_READ(colour(out), out); }
// The fallback is typed so that both branches of the conditional are int16_t. A 0 from an unbound
// facade looks the same as the real index 0, which means by block.
int16_t EntityFacade::colourIndex() const { TR_ENTITY_READ(colourIndex(), int16_t{0}); }
Status EntityFacade::setColourIndex(int16_t colour) { TR_ENTITY_WRITE(setColourIndex(colour)); }
Status EntityFacade::setColour(const OwningPointer& value) { TR_ENTITY_WRITE(setColour(value)); }
char* EntityFacade::linetypeName() const { TR_ENTITY_READ(linetypeName(), nullptr); }
ObjectId* EntityFacade::linetypeId(ObjectId* out) const {
  *out = kNullId;
  TR_ENTITY_READ(linetypeId(out), out);
}
Status EntityFacade::setLinetypeByName(const char* name) { TR_ENTITY_WRITE(setLinetypeByName(name)); }
Status EntityFacade::setLinetypeByName(const TextSource* name) { TR_ENTITY_WRITE(setLinetypeByNameObject(name)); }
Status EntityFacade::setLinetype(ObjectId linetype) { TR_ENTITY_WRITE(setLinetype(linetype)); }
// Falls back to 1.0 and not 0, since multiplying a pattern length by 1.0 leaves it unchanged while
// 0 would collapse it.
double EntityFacade::linetypeScale() const { TR_ENTITY_READ(linetypeScale(), 1.0); }
Status EntityFacade::setLinetypeScale(double scale) { TR_ENTITY_WRITE(setLinetypeScale(scale)); }
int EntityFacade::visibility() const { TR_ENTITY_READ(visibility(), 0); }
Status EntityFacade::setVisibility(int visibility) { TR_ENTITY_WRITE(setVisibility(visibility)); }
Status EntityFacade::setPropertiesFrom(EntityFacade* other) { TR_ENTITY_WRITE(setPropertiesFrom(other)); }

Status EntityFacade::entityQueryB(intptr_t word) const { TR_ENTITY_READ_MUTABLE(objectHook(word), StatusNullObject); }
Status EntityFacade::frameMatrix(Matrix3d* out) const { TR_ENTITY_READ(coordinateSystem(out), StatusNullObject); }
Status EntityFacade::geometricExtents(EntityExtents* out) const {
  TR_ENTITY_READ(geomExtents(out), StatusNullObject);
}
Status EntityFacade::highlight(const SubentityPath& path) const { TR_ENTITY_READ(highlight(path), StatusNullObject); }
Status EntityFacade::unhighlight(const SubentityPath& path) const {
  TR_ENTITY_READ(unhighlight(path), StatusNullObject);
}
Status EntityFacade::transformBy(const Matrix3d& matrix) { TR_ENTITY_WRITE(transformBy(matrix)); }
// *out is cleared before the implementation is resolved, so out must not be null and an unbound
// facade leaves no stale pointer. The source is resolved for reading only, since the matrix is
// applied to the copy.
Status EntityFacade::transformedCopy(const Matrix3d& matrix, EntityFacade** out) const {
  *out = nullptr;
  TR_ENTITY_READ(transformedCopy(matrix, out), StatusNullObject);
}
Status EntityFacade::explode(void* list) const { TR_ENTITY_READ(explode(list), StatusNullObject); }
Status EntityFacade::moveGripPoints(const void* indices, const Vector3d& offset) {
  TR_ENTITY_WRITE(moveGripPoints(indices, offset));
}
Status EntityFacade::moveStretchPoints(const void* indices, const Vector3d& offset) {
  TR_ENTITY_WRITE(moveStretchPoints(indices, offset));
}

Status EntityFacade::gripPoints(ValueArray<Point3d>* points, ValueArray<int>* snap_modes,
                                ValueArray<int>* geometry_ids) const {
  TR_ENTITY_READ(gripPoints(points, snap_modes, geometry_ids), StatusNullObject);
}
Status EntityFacade::stretchPoints(ValueArray<Point3d>* points) const {
  TR_ENTITY_READ(stretchPoints(points), StatusNullObject);
}

Status EntityFacade::changeNotice(int flag) {
  EntityImpl* impl = entityImplForWrite();
  if (!impl) return StatusNullObject;
  // Written out instead of using TR_ENTITY_WRITE because the answer is StatusOk once the notice is
  // delivered, not a result of setModifiedNotify.
  impl->setModifiedNotify(flag);
  return StatusOk;
}
Status EntityFacade::setDatabaseDefaults() { TR_ENTITY_WRITE(setDefaultsFromOwnDatabase()); }
Status EntityFacade::setDatabaseDefaults(DatabaseFacade* database) { TR_ENTITY_WRITE(setDatabaseDefaults(database)); }

#undef TR_ENTITY_READ
#undef TR_ENTITY_WRITE

RuntimeClass* CurveFacade::isA() const { return g_curve_class_desc; }

// The three tests have no status to return, so 0 means both no and not answered by this class. A
// curve class whose curves can be closed, periodic or planar has to override them.
int CurveFacade::isClosedCurve() const { return 0; }
int CurveFacade::hasPeriodicParameter() const { return 0; }
int CurveFacade::liesInPlane() const { return 0; }
Status CurveFacade::supportPlane(Plane3d*, std::int32_t*) const { return StatusNotImplemented; }
// From here on the defaults answer StatusNotImplemented and leave the out arguments untouched, so
// callers must check the status before reading a result. They do not use the implementation
// either, so they give the same answer on an unbound curve.
Status CurveFacade::parameterAtStart(double*) const { return StatusNotImplemented; }
Status CurveFacade::parameterAtEnd(double*) const { return StatusNotImplemented; }
Status CurveFacade::pointAtStart(Point3d*) const { return StatusNotImplemented; }
Status CurveFacade::pointAtEnd(Point3d*) const { return StatusNotImplemented; }
Status CurveFacade::pointForParameter(double, Point3d*) const { return StatusNotImplemented; }
Status CurveFacade::parameterForPoint(const Point3d&, double*) const { return StatusNotImplemented; }
Status CurveFacade::lengthToParameter(double, double*) const { return StatusNotImplemented; }
Status CurveFacade::parameterForLength(double, double*) const { return StatusNotImplemented; }
Status CurveFacade::lengthToPoint(const Point3d&, double*) const { return StatusNotImplemented; }
Status CurveFacade::pointForLength(double, Point3d*) const { return StatusNotImplemented; }
Status CurveFacade::derivativeForPoint(const Point3d&, Vector3d*) const { return StatusNotImplemented; }
Status CurveFacade::derivativeForParameter(double, Vector3d*) const { return StatusNotImplemented; }
Status CurveFacade::secondDerivativeForPoint(const Point3d&, Vector3d*) const { return StatusNotImplemented; }
Status CurveFacade::secondDerivativeForParameter(double, Vector3d*) const { return StatusNotImplemented; }
Status CurveFacade::nearestPointAlong(const Point3d&, const Vector3d&, Point3d*, int) const {
  return StatusNotImplemented;
}
Status CurveFacade::nearestPoint(const Point3d&, Point3d*, int) const { return StatusNotImplemented; }
Status CurveFacade::projectionAlong(const Plane3d&, const Vector3d&, EntityFacade**) const {
  return StatusNotImplemented;
}
Status CurveFacade::projectionOnPlane(const Plane3d&, EntityFacade**) const { return StatusNotImplemented; }
Status CurveFacade::offsetCopies(double, void*) const { return StatusNotImplemented; }
Status CurveFacade::extraCurveQuery(void*) const { return StatusNotImplemented; }
Status CurveFacade::splitAtPoints(const ValueArray<Point3d>&, void*) const { return StatusNotImplemented; }
Status CurveFacade::splitAtParameters(const ValueArray<double>&, void*) const { return StatusNotImplemented; }
Status CurveFacade::extendToPoint(int, const Point3d&) { return StatusNotImplemented; }
Status CurveFacade::extendToParameter(double) { return StatusNotImplemented; }
Status CurveFacade::enclosedArea(double*) const { return StatusNotImplemented; }

// ---- DatabaseFacade ---------------------------------------------------------------------

DatabaseFacade::DatabaseFacade(int flag) {
  ImplDispatcher* d = dispatcher();
  DatabaseImpl* impl = d ? d->createDatabase(this) : nullptr;
  // Stored before the set-up runs, so that code reached from setUpNewDatabase that comes back
  // through this facade finds it bound.
  impl_ = impl;
  if (impl && flag) {
    Status status = impl->setUpNewDatabase(1);
    // A failed set-up is only reported: the implementation stays bound, so a non-null heldImpl()
    // proves that a database was made, not that its set-up succeeded.
    if (status != StatusOk) check_call_result("setUpNewDatabase(1)", __FILE__, __LINE__, status_text(status));
  }
}

DatabaseFacade::~DatabaseFacade() {
  RuntimeObject* impl = impl_;
  impl_ = nullptr;
  if (impl) impl->deleteObject(1);
}

RuntimeClass* DatabaseFacade::isA() const { return g_database_class_desc; }

// The cast is unchecked, so only a DatabaseImpl may be bound here. The database forwarders use
// this directly and answer their fallback for an unbound facade without an assertion.
DatabaseImpl* DatabaseFacade::databaseImpl() const { return static_cast<DatabaseImpl*>(impl_); }

// ---- Database facade: dictionaries, class names and reading ---------------------------------

Status DatabaseFacade::addObjectWithoutId(DbObjectFacade* object) {
  DatabaseImpl* impl = databaseImpl();
  return impl ? impl->addObject(object) : StatusNullObject;
}

Status DatabaseFacade::rootDictionary(DbObjectFacade** out, int mode) {
  DatabaseImpl* impl = databaseImpl();
  return impl ? impl->mainDictionary(out, mode) : StatusNullObject;
}

Status DatabaseFacade::objectSectionDictionary(DbObjectFacade** out, int mode) { return rootDictionary(out, mode); }

RuntimeString* DatabaseFacade::classNameOf(ClassDescriptor* descriptor) const {
  DatabaseImpl* impl = databaseImpl();
  return impl ? impl->recordNameOf(descriptor) : nullptr;
}

Status DatabaseFacade::readDrawingFile(const char* name, int repair, const char* mode) {
  DatabaseImpl* impl = databaseImpl();
  // The fallback is the file status rather than StatusNullObject, in line with the header's rule
  // that every failure to open a drawing gives the same code.
  return impl ? impl->openFile(name, repair, mode) : StatusFileNotAvailable;
}

namespace {

// Shared by both public readers. Whether the caller has something to delete is told by *out, not
// by the status: when memory is short, *out is null; when the reader fails halfway, the status is
// an error but *out holds the partly read database, which the caller must delete.
Status open_database_from(DatabaseFacade** out, Serializer* serializer, int repair) {
  *out = nullptr;
  void* memory = object_new(sizeof(DatabaseFacade));
  if (!memory) return StatusOutOfMemory;
  // Flag 0 skips the set-up of an empty database, because the reader is to fill this one.
  auto* database = new (memory) DatabaseFacade(0);
  // The constructor cannot report that no implementation was made, so this test does. The facade
  // is deleted before *out is set, so the caller never sees it.
  if (!database->heldImpl()) {
    database->deleteObject(1);
    return StatusOutOfMemory;
  }
  *out = database;
  DatabaseImpl* impl = database->databaseImpl();
  return repair ? impl->readWithRepair(serializer) : impl->readFromFile(serializer);
}

}  // namespace

Status DatabaseFacade::openFromSerializer(DatabaseFacade** out, Serializer* serializer) {
  return open_database_from(out, serializer, 0);
}

// Differs from openFromSerializer only in the repair argument: 1 selects readWithRepair, 0 selects
// readFromFile. The rules for *out are the same.
Status DatabaseFacade::openFromSerializerB(DatabaseFacade** out, Serializer* serializer) {
  return open_database_from(out, serializer, 1);
}

}  // namespace tracery
