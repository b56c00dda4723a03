#pragma once
// Where the lift-watching animation flies the camera: an object of the
// vector layer. The default target is the lift itself; a route's target
// may be the lift's line extended by one vertex (the route's start or end
// location), which RoutingFlyToObject takes out again when it is deleted,
// so the extension shapes only the flight's target.
//
//   line->insertPoint(0, start);                       // extend the lift
//   std::unique_ptr<FlyToObject> target(new RoutingFlyToObject(lift, 0));
//   ... fly to target->object() ...
//   target.reset();                                    // the line as it was
//
// GUI thread only.

namespace shp {
class SHPObject;
}

namespace rtg {

class FlyToObject {
public:
    virtual shp::SHPObject* object() const = 0;
    virtual ~FlyToObject();
};

class DefaultFlyToObject : public FlyToObject {
public:
    explicit DefaultFlyToObject(shp::SHPObject* object)
        : m_object(object)
    {
    }
    shp::SHPObject* object() const override { return m_object; }

private:
    shp::SHPObject* m_object;
};

class RoutingFlyToObject : public DefaultFlyToObject {
public:
    // vertexIndex: the vertex of the object's geometry that was added for
    // the flight.
    RoutingFlyToObject(shp::SHPObject* object, int vertexIndex)
        : DefaultFlyToObject(object)
        , m_vertexIndex(vertexIndex)
    {
    }
    // Removes that vertex again (nothing when the index is no longer one
    // of the line's).
    ~RoutingFlyToObject() override;

    int vertexIndex() const { return m_vertexIndex; }

private:
    int m_vertexIndex;
};

} // namespace rtg
