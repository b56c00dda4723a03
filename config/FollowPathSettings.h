#pragma once
// How a camera flight along a path looks and moves: the view direction
// relative to the path, the speed or the full flight time, and the height
// above the path. One process-wide record that the follow-path navigation
// reads and the per-user settings keep. GUI thread only.

struct FollowPathSettings {
    float yaw = 0.0f; // degrees relative to the path direction
    float pitch = 0.0f; // degrees
    double speed = 300.0; // in the speed unit
    double fullFlightTime = 0.0; // seconds, used by speed type 1
    float heightOffset = 0.0f; // metres above the path
    int speedUnit = 0;
    int speedType = 0; // 0 speed, 1 full flight time

    // The record, created with the values above on first use.
    static FollowPathSettings& instance();
};
