#pragma once
// The viewport entity (core entity type 24): a rectangle of sheet space through which the model
// is shown. The entity keeps the rectangle (centre, width, height) and the id of its record in
// the viewport-entry table; the settings of the view it shows live in two places:
//   - while its database is the current one in sheet mode (tiled mode 0) and the display has a
//     live ViewportRecord whose number is the entity's entry index, that record is the truth:
//     the getters read it and the setters refuse (139);
//   - otherwise they are the view-data group of its extended data (foundation/view_data.h),
//     read on first need into a cache the entity owns; the setters change the cache, and a close
//     from write puts it back into the extended data.
// Erasing the entity erases its entry record and takes its live record off the screen (its view
// written into the entity first); unerasing it restores the entry record.
#include <cstdint>
#include <memory>

#include "api/facade.h"
#include "foundation/geometry_values.h"
#include "foundation/view_data.h"
#include "model/objects/entity_impl.h"

namespace tracery {

// The subclass marker of the viewport's tagged section.
extern const char* const kViewportSubclassMarker;
// The half-size factor of the extents: the box is centred on the centre point.
inline constexpr double kViewportHalfSize = 0.5;

// The display's services for viewport entities (installed with the sheet viewports):
//   status_of_entry: the entry's status in the tagged form: the place of its live record in the
//     view list (1 for the head), 0 when the entry is off, -1 when it is on but not shown. Null:
//     the place of the live record of that number, or -1;
//   live_fields: the view that the live record of the entry index shows, as the entity keeps it
//     (the whole rectangle's view of a viewport partly off the screen): 1, or 0 without one. Null:
//     the live record's own fields;
//   taken_off: the entity of the entry index was erased: its live record leaves the screen
//     (its view is in the entity already), the sheet view staying current for the sheet's own.
struct ViewportEntityHooks {
  int16_t (*status_of_entry)(int index) = nullptr;
  int (*live_fields)(int index, ViewFields* out) = nullptr;
  void (*taken_off)(int index) = nullptr;
};
extern ViewportEntityHooks g_viewport_entity_hooks;

// The settings kept by an entity while no live record stands for it: the 25 values of its
// view-data group.
struct ViewportSettings {
  ViewFields fields;
};

class ViewportImpl : public EntityImpl {
 public:
  // Centre (0, 0, 0), width and height 0, no entry, no cache.
  explicit ViewportImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
  ViewportImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}

  // The index of the entry in the viewport-entry table; 0 without one.
  int16_t entryIndex() const;
  // The entry of that index of the entity's database (none for 0 or below), stored unannounced.
  void setEntryIndex(int16_t index);
  void setEntryId(ObjectId id) { entry_ = id; }
  ObjectId entryId() const { return entry_; }
  // The live record that stands for the entity, or null (the cache is then built).
  ViewportRecord* viewportRecord();
  ViewportRecord* resolveSettings();
  // The live record's number; -1 without one.
  int viewportNumber();
  // 1 when a cache is held.
  int holdsCachedSettings() const { return cached_ ? 1 : 0; }

  // The rectangle. Getters report 44 when not open; setters announce a change and answer 139
  // while a live record stands for the entity.
  double height() const;
  Status setHeight(double value);
  double width() const;
  Status setWidth(double value);
  Point3d* center(Point3d* out) const;
  Status setCenter(const Point3d& point);
  // The rectangle as the display writes back the sheet view's window: announced and stored
  // whether or not a live record stands for the entity.
  Status storeRectangle(const Point3d& centre, double width, double height);

  // The view settings, through resolveSettings. Bit getters answer the masked bit.
  Point3d* viewTarget(Point3d* out);
  Status setViewTarget(const Point3d& point);
  Vector3d* viewDirection(Vector3d* out);
  Status setViewDirection(const Vector3d& direction);
  double viewHeight();
  Point2d* viewCenter(Point2d* out);
  double twistAngle();
  Status setTwistAngle(double value);
  double lensLength();
  Status setLensLength(double value);
  int isFrontClipOn();
  Status frontClipOn();
  Status frontClipOff();
  int isBackClipOn();
  Status backClipOn();
  Status backClipOff();
  int isFrontClipAtEye();
  Status frontClipAtEyeOn();
  Status frontClipAtEyeOff();
  double frontClipDistance();
  Status setFrontClipDistance(double value);
  double backClipDistance();
  Status setBackClipDistance(double value);
  int isPerspectiveOn();
  Status perspectiveOn();
  Status perspectiveOff();
  int isKeptModeFlagOn();
  Status keptModeFlagOn();
  Status keptModeFlagOff();
  int isAxisIndicatorOn();
  Status axisIndicatorOn();
  Status axisIndicatorOff();
  int isAxisIndicatorAtOrigin();
  Status axisIndicatorAtOriginOn();
  Status axisIndicatorAtOriginOff();
  int isFastZoomOn();
  Status fastZoomOn();
  Status fastZoomOff();
  int16_t zoomPercent();
  Status setZoomPercent(int16_t value);
  int isSnapOn();
  Status snapOn();
  Status snapOff();
  int isIsometricSnapOn();
  Status isometricSnapOn();
  Status isometricSnapOff();
  double snapAngle();
  Status setSnapAngle(double value);
  Point2d* snapBasePoint(Point2d* out);
  Status setSnapBasePoint(const Point2d& point);
  Point2d* snapSpacing(Point2d* out);
  Status setSnapSpacing(const Point2d& value);
  int16_t isometricPlane();
  Status setIsometricPlane(int16_t value);
  int isGridOn();
  Status gridOn();
  Status gridOff();
  Point2d* gridSpacing(Point2d* out);
  Status setGridSpacing(const Point2d& value);
  int isHiddenLinePlotOn();
  Status hiddenLinePlotOff();
  Status hiddenLinePlotOn();

  // Writes the current view's settings as the view-data group when the extended data holds
  // none (35 reported for a database that is not the current one, and it goes on).
  Status setSubclassDefaults(DatabaseFacade* database) override;
  // 136 for a matrix that is not uniformly scaled and orthogonal; else the centre transformed
  // and width and height scaled. The view settings stay.
  Status transformBy(const Matrix3d& matrix) override;
  // The rectangle, z 0.
  Status geomExtents(EntityExtents* out) const override;
  // Closing after an erase: the entry record is erased too and a live record is written into
  // the view group and leaves the screen; after an unerase the entry record is restored.
  // Otherwise, with a cache and write access: the cache goes into the extended data first. The
  // cache is dropped either way (it is made again from the extended data on the next need).
  Status close() override;
  void closeRun(PersistentObject* const* objects, size_t count, const PlainWritePass*, void (*failed)(Status)) override {
    closeEach(objects, count, failed);
  }

  // Record: centre, column_spacing the width, row_spacing the height, viewport_id the entry
  // index, sheet space; type 24.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the entity base: centre, width, height, the entry as a weak reference.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // A viewport read from the tagged form enters through the core's record: 0.
  Status readTaggedBody(TaggedSerializer* filer) override;
  // After the entity base: 100 marker, 10 centre, 40 width, 41 height, 68 the entry's status
  // (when every value is filed or the entity lies in sheet space), 69 the entry index.
  Status writeTaggedBody(TaggedSerializer* filer) override;

  // The view-data group of the extended data: 1 read whole, 0 its layer block damaged, -1 none,
  // -2 damaged (the fields read so far are in out).
  int readViewDataGroup(ViewDataGroup* out) const;
  // Replaces (or adds) the group in the program's application data; other data stays.
  Status writeViewDataGroup(const ViewDataGroup& group);

 private:
  void checkOpen() const { checkOpenAs("viewport open"); }
  // The field's value from the live record or the cache.
  ViewFieldValue field(int index);
  // Announces, refuses with 139 while live, else stores into the cache.
  Status setField(int index, const ViewFieldValue& value);
  Status setBits(int index, int16_t mask, int on);
  int lies_in_sheet_space() const;
  // The fields of the live record that stands for the entity, as the entity keeps them.
  void liveFields(const ViewportRecord& live, ViewFields* out) const;
  // The entry record erased (1) or restored (0); failures are reported and the close goes on.
  void eraseEntry(int flag);
  // The view group brought up to date from the live record that stands for the entity.
  void storeLiveView(const ViewportRecord& live);

  Point3d centre_;
  double width_ = 0.0;
  double height_ = 0.0;
  ObjectId entry_;
  std::unique_ptr<ViewportSettings> cached_;
};

class ViewportFacade : public EntityFacade {
 public:
  ViewportFacade();
  explicit ViewportFacade(void* impl_memory) : EntityFacade(0) { bind_impl(this, new (impl_memory) ViewportImpl(this)); }
  ViewportFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
    bind_impl(this, new (impl_memory) ViewportImpl(this, BuiltForReading{}));
  }
  RuntimeClass* isA() const override;
  ViewportImpl* viewportImpl() const;

  // The operations of the implementation of the same names (activeNumber is its
  // viewportNumber). Setters answer 139 while a live record stands for the viewport, getters
  // report 44 for a viewport that is not open and still answer; an unbound facade answers 0,
  // -1, the slot untouched or 20.
  double height() const;
  Status setHeight(double value);
  double width() const;
  Status setWidth(double value);
  Point3d* center(Point3d* out) const;
  Status setCenter(const Point3d& point);
  int16_t activeNumber() const;
  Point3d* viewTarget(Point3d* out) const;
  Status setViewTarget(const Point3d& point);
  Vector3d* viewDirection(Vector3d* out) const;
  Status setViewDirection(const Vector3d& direction);
  double viewHeight() const;
  Point2d* viewCenter(Point2d* out) const;
  double twistAngle() const;
  Status setTwistAngle(double value);
  double lensLength() const;
  Status setLensLength(double value);
  int isFrontClipOn() const;
  Status frontClipOn();
  Status frontClipOff();
  int isBackClipOn() const;
  Status backClipOn();
  Status backClipOff();
  int isFrontClipAtEye() const;
  Status frontClipAtEyeOn();
  Status frontClipAtEyeOff();
  double frontClipDistance() const;
  Status setFrontClipDistance(double value);
  double backClipDistance() const;
  Status setBackClipDistance(double value);
  int isPerspectiveOn() const;
  Status perspectiveOn();
  Status perspectiveOff();
  int isKeptModeFlagOn() const;
  Status keptModeFlagOn();
  Status keptModeFlagOff();
  int isAxisIndicatorOn() const;
  Status axisIndicatorOn();
  Status axisIndicatorOff();
  int isAxisIndicatorAtOrigin() const;
  Status axisIndicatorAtOriginOn();
  Status axisIndicatorAtOriginOff();
  int isFastZoomOn() const;
  Status fastZoomOn();
  Status fastZoomOff();
  int16_t zoomPercent() const;
  Status setZoomPercent(int16_t value);
  int isSnapOn() const;
  Status snapOn();
  Status snapOff();
  int isIsometricSnapOn() const;
  Status isometricSnapOn();
  Status isometricSnapOff();
  double snapAngle() const;
  Status setSnapAngle(double value);
  Point2d* snapBasePoint(Point2d* out) const;
  Status setSnapBasePoint(const Point2d& point);
  Point2d* snapSpacing(Point2d* out) const;
  Status setSnapSpacing(const Point2d& value);
  int16_t isometricPlane() const;
  Status setIsometricPlane(int16_t value);
  int isGridOn() const;
  Status gridOn();
  Status gridOff();
  Point2d* gridSpacing(Point2d* out) const;
  Status setGridSpacing(const Point2d& value);
  int isHiddenLinePlotOn() const;
  Status hiddenLinePlotOn();
  Status hiddenLinePlotOff();
};

// A new viewport facade with its implementation; null when out of memory.
RuntimeObject* create_viewport_facade();

void reset_viewport_entity_state();

}  // namespace tracery
