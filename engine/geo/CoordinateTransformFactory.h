#pragma once
// CoordinateTransformFactory: creates the coordinate transform for a
// descriptor by its kind:
//   None -> CoordinateTransform (converts nothing)
//   Geographic, Composed -> LatLonCoordinateTransform
//   UTM -> UTMCoordinateTransform
//   any other kind -> OGRSRSCoordinateTransform
//
// The process-wide instance is created on first use (during single-threaded
// start-up or dataset loading) and only read afterwards. A factory can also
// be built locally with the same registrations.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class CoordinateTransform;
struct trProjection;

class CoordinateTransformFactory {
public:
    using Creator = std::function<std::unique_ptr<CoordinateTransform>(const trProjection&)>;

    // Registers the default creators.
    CoordinateTransformFactory();
    ~CoordinateTransformFactory();

    static CoordinateTransformFactory& instance();

    void registerCreator(std::uint32_t kind, Creator creator);
    // A new transform for the descriptor, owned by the caller.
    std::unique_ptr<CoordinateTransform> create(const trProjection& projection) const;

private:
    std::map<std::uint32_t, Creator> m_creators;
};

std::unique_ptr<CoordinateTransform> makeOGRSRSCoordinateTransform(const trProjection& projection);
