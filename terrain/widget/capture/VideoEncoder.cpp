/*
 * Turns a folder of numbered pictures into a video by running an outside encoder program.
 * arguments builds the command line, and acceptsFrameRate tells beforehand whether a rate fits the
 * container; both depend on their input alone. run blocks the calling thread while it starts the
 * program, waits for it and checks the outcome, and puts the reason for a failure into the
 * Result's message. start copies the job to a detached thread, calls run there and passes the
 * Result back to the thread start was called on, where the callback runs if the receiver still
 * exists.
 */
#include "terrain/widget/capture/VideoEncoder.h"

#include "foundation/ThreadHandover.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>

#include <thread>

namespace {

QString encoderText(const char* text)
{
    return QCoreApplication::translate("VideoEncoder", text);
}

// The last lines of what the encoder printed, for the message.
QString lastLines(const QByteArray& output, int count)
{
    // Trimming takes off the carriage return of Windows line ends and can leave a line empty,
    // hence the second removal. With 6 lines left and a count of 4, mid(2) keeps the last four.
    QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QStringList VideoEncoder::arguments(
    Container container, int framesPerSecond, const QString& framePattern, int firstNumber, const QString& videoFile)
{
    // ffmpeg applies an option to the file named after it: the frame rate and the start number
    // must stand before "-i", the codec options after it. "-nostdin" and "-y" keep it from waiting
    // for an answer, such as whether to overwrite the video.
    QStringList list { QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
        QStringLiteral("error"), QStringLiteral("-framerate"), QString::number(framesPerSecond),
        QStringLiteral("-start_number"), QString::number(firstNumber), QStringLiteral("-i"), framePattern };
    if (container == Avi)
        list << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-b:v") << QStringLiteral("10000k")
             << QStringLiteral("-g") << QStringLiteral("25") << QStringLiteral("-vtag") << QStringLiteral("DIVX")
             << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-f") << QStringLiteral("avi");
    else
        list << QStringLiteral("-c:v") << QStringLiteral("mpeg1video") << QStringLiteral("-q:v") << QStringLiteral("3")
             << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-f") << QStringLiteral("mpeg");
    // A name beginning with "-" would read as an option.
    list << (videoFile.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + videoFile : videoFile);
    return list;
}

bool VideoEncoder::acceptsFrameRate(Container container, int framesPerSecond)
{
    if (framesPerSecond < 1)
        return false;
    if (container == Avi)
        return true;
    // The whole-number rates of MPEG-1's frame rate table.
    return framesPerSecond == 24 || framesPerSecond == 25 || framesPerSecond == 30 || framesPerSecond == 50
        || framesPerSecond == 60;
}

VideoEncoder::Result VideoEncoder::run(const Job& job)
{
    Result result;
    if (job.program.isEmpty()) {
        result.message = encoderText("Es ist kein Video-Encoder eingestellt (VIDEO_RENDERING_BINARY).");
        return result;
    }
    QProcess process;
    process.setWorkingDirectory(job.folder);
    // Error output goes into the same stream, so readAll below also returns what the encoder
    // writes there.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(job.program, job.arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(10000)) {
        result.message = encoderText("Der Video-Encoder \"%1\" kann nicht gestartet werden: %2")
                             .arg(job.program, process.errorString());
        return result;
    }
    // The longest stay in run is about 10 s for the start, timeoutMs for the work and 5 s after
    // the kill: 45 s with the default 30000.
    if (!process.waitForFinished(job.timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.message = encoderText("Der Video-Encoder \"%1\" wurde nach %2 Sekunden abgebrochen; das Video ist "
                                     "unvollständig.")
                             .arg(job.program)
                             .arg(job.timeoutMs / 1000.0, 0, 'g', 3);
        return result;
    }
    const QString output = lastLines(process.readAll(), 4);
    // Asked before the exit code, which means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit) {
        result.message = encoderText("Der Video-Encoder \"%1\" ist abgestürzt.").arg(job.program);
    } else if (process.exitCode() != 0) {
        result.message = encoderText("Der Video-Encoder \"%1\" endete mit dem Status %2.")
                             .arg(job.program)
                             .arg(process.exitCode());
    } else {
        // A status of 0 is not enough: the video must also exist and have bytes in it. An empty
        // videoFile skips this check. A relative one is looked up from this program's directory,
        // not from job.folder.
        const QFileInfo video(job.videoFile);
        if (!job.videoFile.isEmpty() && (!video.isFile() || video.size() == 0))
            result.message
                = encoderText("Der Video-Encoder \"%1\" hat die Datei \"%2\" nicht geschrieben.")
                      .arg(job.program, QFileInfo(QDir::cleanPath(job.videoFile)).absoluteFilePath());
        else
            result.ok = true;
    }
    if (!result.ok && !output.isEmpty())
        result.message += QLatin1Char('\n') + output;
    return result;
}

void VideoEncoder::start(const Job& job, QObject* receiver, std::function<void(const Result&)> done)
{
    // The receiver is only looked at on its own thread; the result travels
    // through a handover made here, on that thread, which the encoder's
    // thread passes on inside the result's task (so that it goes there too,
    // once the task has run). Detached: a program that ends while an
    // encoder runs does not wait for it.
    auto handover = std::make_unique<ThreadHandover>();
    std::thread([job, target = QPointer<QObject>(receiver), done = std::move(done),
                    handover = std::move(handover)]() mutable {
        const Result result = run(job);
        if (!result.ok)
            logging::error() << "VideoEncoder: " << result.message.toStdString();
        // The raw pointer is fetched first because building the task moves the handover out of its
        // unique_ptr. The shared_ptr keeps the task copyable.
        ThreadHandover* through = handover.get();
        through->post([target = std::move(target), done = std::move(done), result,
                          handover = std::shared_ptr<ThreadHandover>(std::move(handover))] {
            if (target)
                done(result);
        });
    }).detach();
}
