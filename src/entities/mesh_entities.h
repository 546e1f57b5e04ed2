#pragma once
// The meshes (core entity type 19): the polygon mesh (polyline flag 16), a grid of M by N
// vertices (vertex flag 64) row after row, closed in M (flag 1) or N (flag 32), with a smooth
// surface type and densities; and the polyface mesh (polyline flag 64), a list of vertices
// (vertex flags 64 + 128) followed by face records (vertex flag 128), each naming up to four of
// the vertices by number from 1 (0 ends the corners; -n names vertex n with the edge from that
// corner invisible). Both are chains of sub-entities in space (polyline3d_entity.h): their
// sub-entities enter the drawing with them, and a transform moves every vertex or none.
#include <cstdint>

#include "api/facade.h"
#include "entities/polyline3d_entity.h"
#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

inline constexpr uint8_t kVertexMesh = 64;
inline constexpr uint8_t kVertexPolyface = 128;
inline constexpr int16_t kPolygonMeshFlag = 16;
inline constexpr int16_t kPolygonMeshClosedM = 1;
inline constexpr int16_t kPolygonMeshClosedN = 32;
// The mesh shows a fitted surface (its control vertices are the frame behind it).
inline constexpr int16_t kPolygonMeshSmoothed = 4;
inline constexpr int16_t kPolyfaceMeshFlag = 64;

extern const char* const kPolygonMeshSubclassMarker;
extern const char* const kPolyfaceMeshSubclassMarker;
extern const char* const kPolygonMeshVertexSubclassMarker;
extern const char* const kPolyfaceMeshVertexSubclassMarker;
extern const char* const kPolyfaceFaceRecordSubclassMarker;

// The mesh vertices behave as the 3D polyline's with their own kind bits: 64, or 192 for a
// polyface vertex.
class PolygonMeshVertexImpl : public Polyline3dVertexImpl {
 public:
  explicit PolygonMeshVertexImpl(DbObjectFacade* facade) : Polyline3dVertexImpl(facade) {}
  PolygonMeshVertexImpl(DbObjectFacade* facade, BuiltForReading) : Polyline3dVertexImpl(facade, BuiltForReading{}) {}

 protected:
  uint8_t kindFlags() const override { return kVertexMesh; }
  const char* subclassMarker() const override { return kPolygonMeshVertexSubclassMarker; }
};

class PolyfaceMeshVertexImpl : public Polyline3dVertexImpl {
 public:
  explicit PolyfaceMeshVertexImpl(DbObjectFacade* facade) : Polyline3dVertexImpl(facade) {}
  PolyfaceMeshVertexImpl(DbObjectFacade* facade, BuiltForReading) : Polyline3dVertexImpl(facade, BuiltForReading{}) {}

 protected:
  uint8_t kindFlags() const override { return kVertexMesh | kVertexPolyface; }
  const char* subclassMarker() const override { return kPolyfaceMeshVertexSubclassMarker; }
};

// A face of a polyface mesh: four vertex numbers.
class PolyfaceFaceRecordImpl : public EntityImpl {
 public:
  explicit PolyfaceFaceRecordImpl(DbObjectFacade* facade) : EntityImpl(facade) {}

  // An index above 3 answers 55 and reads or changes nothing; the setters announce first.
  Status vertexAt(uint16_t index, int16_t* out) const;
  Status setVertexAt(uint16_t index, int16_t number);
  // 1 when the number is above 0.
  Status isEdgeVisible(uint16_t index, int* out) const;
  // Visible makes a negative number positive, invisible a positive one negative; 0 stays 0.
  Status setEdgeVisible(uint16_t index, int visible);

  // The owning mesh's implementation; null without one. The block of the owning mesh.
  EntityImpl* ownerEntity() const;
  ObjectId* blockId(ObjectId* out) const override;

  // The record: face_vertices the numbers, vertex_flags 128, point2 the origin; type 20.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the entity base (nothing more for kind 4): the four numbers. A cut image changes
  // nothing.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: the face marker, 10 (0, 0, 0), 70 128 always, 71..74 the numbers
  // unless 0; with every value filed 40, 41, 42 before 70 and 50 after it, all 0. The tagged
  // form is not read here: 0, nothing read.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  void checkOpen() const { checkOpenAs("face record open"); }

  int16_t numbers_[4] = {};
};

class PolygonMeshImpl : public VertexChainImpl {
 public:
  explicit PolygonMeshImpl(DbObjectFacade* facade) : VertexChainImpl(facade) {}

  // Getters report 44 when the mesh is not open; setters announce and store as given.
  int16_t surfaceType() const;
  // A type whose low four bits are all 0 is reported, and stored all the same.
  Status setSurfaceType(int16_t type);
  int16_t mCount() const;
  Status setMCount(int16_t count);
  int16_t nCount() const;
  Status setNCount(int16_t count);
  int16_t mDensity() const;
  Status setMDensity(int16_t density);
  int16_t nDensity() const;
  Status setNDensity(int16_t density);
  int isClosedInM() const;
  Status closeInM();
  Status openInM();
  int isClosedInN() const;
  Status closeInN();
  Status openInN();
  int16_t flags() const;

  // The counts are not consulted. Before the mesh has an id entry the vertex is kept in its
  // list as an object (0, the out id null) and enters the drawing with the mesh.
  Status appendVertexWithId(ObjectId* out, DbObjectFacade* vertex);
  Status appendVertex(DbObjectFacade* vertex);

  // The record: polyline_flags, fit_type the surface type, mesh_counts M and N, mesh_densities;
  // follow flag 1; type 19.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the entity base, for every kind: flags, surface type, M, N, M density, N density
  // (int16 each), the vertex list and the sequence end.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 66 1, 10 (0, 0, 0), 70 the flags always; with every value
  // filed 40, 41 and 210 with their defaults; 71..74 the counts and densities and 75 the surface
  // type, each unless 0. The tagged form is not read here: 0, nothing read.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  int16_t flags_ = kPolygonMeshFlag;
  int16_t surface_ = 0;
  int16_t m_ = 0, n_ = 0, m_density_ = 0, n_density_ = 0;
};

class PolyfaceMeshImpl : public VertexChainImpl {
 public:
  explicit PolyfaceMeshImpl(DbObjectFacade* facade) : VertexChainImpl(facade) {}

  int16_t vertexCount() const;
  int16_t faceCount() const;
  // 54 once the mesh has a face (nothing appended); else the vertex is appended (kept as an
  // object before the mesh has an id entry) and counted.
  Status appendVertexWithId(ObjectId* out, DbObjectFacade* vertex);
  Status appendVertex(DbObjectFacade* vertex);
  // 56 when a corner before the first 0 names a vertex number (either sign) above the vertex
  // count (nothing appended); else the face is appended and counted.
  Status appendFaceRecordWithId(ObjectId* out, DbObjectFacade* face);
  Status appendFaceRecord(DbObjectFacade* face);

  // The record: polyline_flags 64, mesh_counts the vertex and face counts; follow flag 1;
  // type 19.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the entity base, for every kind: the two counts (int16), the list and the sequence end.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 66 1, 10 (0, 0, 0), 70 64 always; with every value filed
  // 40, 41, 210; 71 and 72 the counts unless 0; with every value filed 73, 74, 75 with 0. The
  // tagged form is not read here: 0, nothing read.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  Status appendChecked(ObjectId* out, DbObjectFacade* sub_entity);

  int16_t vertices_ = 0;
  int16_t faces_ = 0;
};

class OwnedObjectIteratorFacade;

class PolygonMeshFacade : public EntityFacade {
 public:
  PolygonMeshFacade();
  RuntimeClass* isA() const override;
  PolygonMeshImpl* meshImpl() const;
  Status closeHook() override;

  int16_t surfaceType() const;
  Status setSurfaceType(int16_t type);
  int16_t mSize() const;
  Status setMSize(int16_t count);
  int16_t nSize() const;
  Status setNSize(int16_t count);
  int isClosedInM() const;
  Status closeInM();
  Status openInM();
  int isClosedInN() const;
  Status closeInN();
  Status openInN();
  int16_t mDensity() const;
  Status setMDensity(int16_t density);
  int16_t nDensity() const;
  Status setNDensity(int16_t density);
  Status appendVertex(DbObjectFacade* vertex);
  // 124 while the mesh is in no database.
  Status appendVertexWithId(ObjectId* out, DbObjectFacade* vertex);
  // 16 for a null id; an erased vertex only when the flag allows one.
  Status openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag);
  Status openSequenceEnd(DbObjectFacade** out, int mode);
  // A new iterator over the vertices; the caller deletes it.
  OwnedObjectIteratorFacade* newVertexIterator() const;
};

class PolyfaceMeshFacade : public EntityFacade {
 public:
  PolyfaceMeshFacade();
  RuntimeClass* isA() const override;
  PolyfaceMeshImpl* meshImpl() const;
  Status closeHook() override;

  int16_t vertexCount() const;
  int16_t faceCount() const;
  // 54 once the mesh has a face record.
  Status appendVertex(DbObjectFacade* vertex);
  Status appendVertexWithId(ObjectId* out, DbObjectFacade* vertex);
  // 56 when a corner names a vertex number beyond the vertex count.
  Status appendFaceRecord(DbObjectFacade* face);
  Status appendFaceRecordWithId(ObjectId* out, DbObjectFacade* face);
  Status openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag);
  Status openSequenceEnd(DbObjectFacade** out, int mode);
  // A new iterator over the vertices and face records; the caller deletes it.
  OwnedObjectIteratorFacade* newVertexIterator() const;
};

// The mesh vertices answer as the 3D polyline's: kind 1 frame control, 2 spline fit, else 0;
// positions in world coordinates.
class PolygonMeshVertexFacade : public VertexFacade {
 public:
  PolygonMeshVertexFacade();
  // Bind a new PolygonMeshVertexImpl built in impl_memory (object_alloc memory of its size); the second as
  // the first does while g_objects_built_for_reading is above 0.
  explicit PolygonMeshVertexFacade(void* impl_memory);
  PolygonMeshVertexFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  PolygonMeshVertexImpl* vertexImpl() const;
  int vertexKind() const;
  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
};

class PolyfaceMeshVertexFacade : public VertexFacade {
 public:
  PolyfaceMeshVertexFacade();
  // Bind a new PolyfaceMeshVertexImpl built in impl_memory (object_alloc memory of its size); the second as
  // the first does while g_objects_built_for_reading is above 0.
  explicit PolyfaceMeshVertexFacade(void* impl_memory);
  PolyfaceMeshVertexFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  PolyfaceMeshVertexImpl* vertexImpl() const;
  int vertexKind() const;
  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
};

// Corners 0..3 (55 for any other index, nothing changed); a vertex number's sign is the
// visibility of the edge that starts at that corner.
class PolyfaceFaceRecordFacade : public VertexFacade {
 public:
  PolyfaceFaceRecordFacade();
  RuntimeClass* isA() const override;
  PolyfaceFaceRecordImpl* faceImpl() const;
  Status vertexAt(uint16_t index, int16_t* out) const;
  Status setVertexAt(uint16_t index, int16_t number);
  Status isEdgeVisible(uint16_t index, int* out) const;
  Status makeEdgeVisible(uint16_t index);
  Status makeEdgeInvisible(uint16_t index);
};

// New facades with their implementation, outside any database; null when out of memory.
RuntimeObject* create_polygon_mesh_facade();
RuntimeObject* create_polyface_mesh_facade();
RuntimeObject* create_polygon_mesh_vertex_facade();
RuntimeObject* create_polyface_mesh_vertex_facade();
RuntimeObject* create_polyface_face_record_facade();

}  // namespace tracery
