#pragma once
// Recorded flights: the camera states a flight recorder samples while the
// user navigates, and the recorded-flight text file (".path") through which
// they are saved and opened.
//
// The file: a header of five lines (sample count, frame interval, easting
// and northing offsets, UTM zone), then one line per written frame:
//   angle ; axisX ; axisY ; axisZ ; [x,y,z] ; frameIndex
// The orientation is an angle (degrees) and an axis in a local frame tilted
// so that the vertical points up the z axis; x and y are UTM easting and
// northing minus the offsets (the smallest of the flight), z the height
// above the sphere; a frame's time is frameIndex x interval. saveFlight
// resamples the flight to frames one interval apart: each frame takes the
// sample nearest its time within half an interval; frames without one get
// no line.
//
// Both conversions use the sphere of radius 6378137 m. Writer and reader
// are not exact inverses: the frame tilts stop within 0.1 rad of the
// vertical and the two orientation conventions differ.
//
// GUI thread only.

#include "foundation/Vector.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

struct FlightSample {
    float t = 0.0f; // seconds since the start of the recording
    Vector3d position; // eye, scene cartesian space
    Vector3d direction; // unit viewing direction
    Vector3d up; // unit up vector
};

// An ordered list of owned samples in increasing time.
class RecordedFlight {
public:
    void clear() { m_samples.clear(); }
    void append(std::unique_ptr<FlightSample> sample) { m_samples.push_back(std::move(sample)); }
    void append(const FlightSample& sample) { m_samples.push_back(std::make_unique<FlightSample>(sample)); }
    std::size_t count() const { return m_samples.size(); }
    bool empty() const { return m_samples.empty(); }
    const FlightSample& at(std::size_t index) const { return *m_samples[index]; }
    FlightSample& at(std::size_t index) { return *m_samples[index]; }
    void swap(RecordedFlight& other) { m_samples.swap(other.m_samples); }

private:
    std::vector<std::unique_ptr<FlightSample>> m_samples;
};

// Writes the flight resampled to frames interval seconds apart, with 12
// significant digits. Writes nothing and answers false (logged) for an
// empty flight, an interval that is not above 0, a flight that gives no
// offsets (one sample, or all within half an interval of the first), a
// position that has no UTM coordinates, or times that the frame count
// cannot follow.
bool saveFlight(const RecordedFlight& flight, std::ostream& out, float interval);

// Replaces the flight with the one in the stream. A header that cannot be
// read, an interval that is not above 0, a zone outside 1-60, or a line that
// is cut short or does not parse refuses the file (logged, error set): the
// flight then stays as it was.
bool loadFlight(RecordedFlight& flight, std::istream& in, std::string* error = nullptr);
