#pragma once
// One message of a satellite tracker as the tracker panel keeps it, the
// ordered set of them, and a configured tracker.
//
// A set holds at most one record per date and minute: records are ordered
// by date, then by first time (a null date and a null time come first), and
// inserting a record whose date and first time equal those of a held one
// keeps the held one.
//
// Plain data; GUI thread only.

#include "foundation/Vector.h"

#include <QDate>
#include <QTime>

#include <set>
#include <string>

struct SpotRecord {
    std::string esn; // the tracker's serial number
    std::string esnName; // the tracker's name
    double latitude = 0.0; // degrees
    double longitude = 0.0; // degrees
    QDate date;
    // The message's time; the panel widens the range when it merges records.
    QTime firstTime;
    QTime lastTime;
    std::string messageDetail;

    bool operator<(const SpotRecord& other) const;
};

using SpotRecordSet = std::set<SpotRecord>;

// A tracker of the list SPOTFINDER/ID with its name, colour and page.
struct SpotTrackerEntry {
    std::string name;
    std::string identifier;
    Vector3f color { 1.0f, 1.0f, 0.0f }; // red, green, blue
    std::string page;
};
