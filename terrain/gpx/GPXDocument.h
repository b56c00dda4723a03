#pragma once
// A small GPS document in memory, as the GPX writer writes it: waypoints
// and tracks made of segments of points. Each holder owns what its lists
// point to and deletes it with itself; the lists are filled by assigning
// whole lists of pointers.

#include <limits>
#include <string>
#include <vector>

class GPXPoint {
public:
    // Latitude and longitude in degrees; no elevation.
    GPXPoint(double latitude, double longitude)
        : m_latitude(latitude)
        , m_longitude(longitude)
    {
    }
    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    // Positive infinity means none.
    double getElevation() const { return m_elevation; }
    void setElevation(double elevation) { m_elevation = elevation; }
    bool hasElevation() const { return m_elevation != std::numeric_limits<double>::infinity(); }

    // Kept with the point, not written.
    std::string name;

private:
    double m_latitude;
    double m_longitude;
    double m_elevation = std::numeric_limits<double>::infinity();
};

class GPXTrackSegment {
public:
    GPXTrackSegment() = default;
    GPXTrackSegment(const GPXTrackSegment&) = delete;
    GPXTrackSegment& operator=(const GPXTrackSegment&) = delete;
    ~GPXTrackSegment();
    const std::vector<GPXPoint*>& getPoints() const { return m_points; }
    // The segment owns the points from now on.
    void setPoints(const std::vector<GPXPoint*>& points) { m_points = points; }

private:
    std::vector<GPXPoint*> m_points;
};

class GPXTrack {
public:
    GPXTrack() = default;
    GPXTrack(const GPXTrack&) = delete;
    GPXTrack& operator=(const GPXTrack&) = delete;
    ~GPXTrack();
    const std::wstring& getName() const { return name; }
    const std::vector<GPXTrackSegment*>& getSegments() const { return m_segments; }
    // The track owns the segments from now on.
    void setSegments(const std::vector<GPXTrackSegment*>& segments) { m_segments = segments; }

    std::wstring name;

private:
    std::vector<GPXTrackSegment*> m_segments;
};

class GPXDocument {
public:
    GPXDocument() = default;
    GPXDocument(const GPXDocument&) = delete;
    GPXDocument& operator=(const GPXDocument&) = delete;
    ~GPXDocument();
    const std::string& getCreator() const { return creator; }
    const std::vector<GPXTrack*>& getTracks() const { return m_tracks; }
    const std::vector<GPXPoint*>& getWaypoints() const { return m_waypoints; }
    // The document owns the tracks and the waypoints from now on.
    void setTracks(const std::vector<GPXTrack*>& tracks) { m_tracks = tracks; }
    void setWaypoints(const std::vector<GPXPoint*>& waypoints) { m_waypoints = waypoints; }

    // Empty: the writer names the program.
    std::string creator;
    // Kept for the building code; not written.
    std::vector<GPXPoint*> others;

private:
    std::vector<GPXTrack*> m_tracks;
    std::vector<GPXPoint*> m_waypoints;
};
