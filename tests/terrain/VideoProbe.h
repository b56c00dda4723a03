#pragma once
// What ffprobe, an encoder's own reader, says of a written video's first
// video stream: its codec, its tag, its size, its rate and the frames it
// decodes. Tests check the videos the program writes with it rather than
// with numbers of their own.
//
//   const videoprobe::Stream s = videoprobe::probe("/tmp/summit.avi");
//   EXPECT_EQ(s.codec, "mpeg4");

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <map>
#include <string>

namespace videoprobe {

struct Stream {
    bool read = false;
    std::string codec, tag, rate, error;
    int width = 0, height = 0, frames = -1;
};

// Whether ffmpeg and ffprobe are on the PATH (scripts/install-deps adds them).
inline bool encoderAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

inline Stream probe(const QString& file)
{
    Stream stream;
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"), QStringLiteral("-select_streams"),
            QStringLiteral("v:0"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames"),
            QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), file });
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        stream.error = process.readAllStandardError().toStdString();
        return stream;
    }
    std::map<std::string, std::string> fields;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            fields[line.left(eq).trimmed().toStdString()] = line.mid(eq + 1).trimmed().toStdString();
    }
    stream.read = fields.count("codec_name") > 0;
    stream.codec = fields["codec_name"];
    stream.tag = fields["codec_tag_string"];
    stream.rate = fields["r_frame_rate"];
    stream.width = std::atoi(fields["width"].c_str());
    stream.height = std::atoi(fields["height"].c_str());
    stream.frames = fields.count("nb_read_frames") ? std::atoi(fields["nb_read_frames"].c_str()) : -1;
    return stream;
}

} // namespace videoprobe
