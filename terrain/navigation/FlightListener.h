#pragma once
// Told once when the temporary mode of a flight ends: true when the flight
// was cut short (input, a new command or a mode switch popped it), false
// when it ended by itself. GUI thread only.

class FlightListener {
public:
    virtual ~FlightListener() = default;
    virtual void flightFinished(bool popTemporaries) = 0;
};
