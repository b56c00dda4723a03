#pragma once
// How a camera flight along a path looks and moves: the view direction
// relative to the path, the speed (constant, as a total flight time, or
// growing with the height) and the camera's height offset. One
// process-wide record that the follow-path navigation and the fly-through
// read and the settings pages and the per-user settings write. GUI thread
// only.

struct FollowPathSettings {
    enum SpeedType { ConstantSpeed = 0, TotalDuration = 1, HeightDependentSpeed = 2 };
    enum SpeedUnit { MetresPerSecond = 0, KilometresPerHour = 1, MilesPerHour = 2, Knots = 3 };

    float viewYaw = 0.0f; // degrees, to the left of the path direction
    float viewPitch = 0.0f; // degrees, upward
    double flightSpeed = 300.0; // in speedUnit
    double flightDuration = 60.0; // seconds, a fly-through's total time (speed type 1)
    double minFlightSpeed = 100.0; // in speedUnit, at and below minSpeedHeight (speed type 2)
    double maxFlightSpeed = 1000.0; // in speedUnit, at and above maxSpeedHeight
    double minSpeedHeight = 0.0; // metres
    double maxSpeedHeight = 4000.0; // metres
    float cameraHeightOffset = 0.0f; // metres added to a fly-through's points
    int speedUnit = MetresPerSecond;
    int speedType = ConstantSpeed;

    // The record, created with the values above on first use.
    static FollowPathSettings& instance();

    // The flight speed at a height in metres per second. A speed that is
    // not above 0, or a unit outside 0..3, gives the default 300 m/s with a
    // warning: a path is never flown at no or negative speed.
    float speedAtHeight(double height) const;

    // FOLLOW_PATH/MIN_FLIGHT_HEIGHT and FOLLOW_PATH/VIEW_DISTANCE of the
    // configuration: every later path and follow flight reads them.
    static float flightHeight();
    static void setFlightHeight(float height);
    static double viewDistance();
    static void setViewDistance(double distance);
};
