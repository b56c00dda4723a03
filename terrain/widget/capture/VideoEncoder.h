#pragma once
// Joins the numbered frame pictures of a rendered flight into a video with
// the external encoder (VIDEO_RENDERING_BINARY, ffmpeg's command line):
//
//   VideoEncoder::Job job;
//   job.program = "ffmpeg";
//   job.folder = "/home/anna/.velmarok/flightrendering";  // the frames
//   job.arguments = VideoEncoder::arguments(VideoEncoder::Avi, 25, "image_%05d.jpg", 0, "/videos/summit.avi");
//   VideoEncoder::start(job, receiver, [](const VideoEncoder::Result& r) { ... });
//
// AVI: MPEG-4 part 2 at 10000 kbit/s, a key frame every 25 frames, tagged
// "DIVX"; MPEG: an MPEG-1 program stream (24, 25, 30, 50 or 60 frames per
// second only). The program is started with an argument list (no shell)
// in the frame folder; its exit status, its last lines of output and the
// written file decide the result. The frames stay where they are.
//
// start runs the encoder on a thread of its own and hands the result to
// the GUI thread (nothing when the receiver is gone by then); run does the
// same on the calling thread and returns it.

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

class VideoEncoder {
public:
    enum Container { Avi, Mpeg };

    struct Job {
        QString program;
        QStringList arguments;
        QString folder; // working directory: the frames
        QString videoFile; // checked after the run
        int timeoutMs = 30000;
    };

    struct Result {
        bool ok = false;
        // Why it failed, for the user: the program, the status or the
        // encoder's last output lines.
        QString message;
    };

    // The encoder's arguments: frames named by the printf pattern (relative
    // to the frame folder) from firstNumber on, at framesPerSecond.
    static QStringList arguments(Container container, int framesPerSecond, const QString& framePattern,
        int firstNumber, const QString& videoFile);
    // Whether the container takes that frame rate.
    static bool acceptsFrameRate(Container container, int framesPerSecond);

    static Result run(const Job& job);
    static void start(const Job& job, QObject* receiver, std::function<void(const Result&)> done);
};
