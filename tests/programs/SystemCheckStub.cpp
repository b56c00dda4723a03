// A system check program for the shell's tests. Its one argument names a
// file of lines:
//   exit=N        the exit code (default 0)
//   hang=1        never end
//   fill=N        write N bytes of 'x' with no zero byte after them
//   anything else one line of INI text written into the segment "TQSMem"
#include <QCoreApplication>
#include <QFile>
#include <QSharedMemory>
#include <QThread>

#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 99;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 98;
    int exitCode = 0;
    bool hang = false;
    int fill = -1;
    QByteArray text;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("exit="))
            exitCode = line.mid(5).toInt();
        else if (line.startsWith("hang="))
            hang = true;
        else if (line.startsWith("fill="))
            fill = line.mid(5).toInt();
        else if (!line.isEmpty())
            text += line + '\n';
    }
    QSharedMemory segment(QStringLiteral("TQSMem"));
    if (segment.attach()) {
        segment.lock();
        char* data = static_cast<char*>(segment.data());
        if (fill >= 0) {
            std::memset(data, 'x', std::size_t(std::min(fill, segment.size())));
        } else {
            const int length = std::min(int(text.size()), segment.size() - 1);
            std::memcpy(data, text.constData(), std::size_t(length));
            data[length] = '\0';
        }
        segment.unlock();
        segment.detach();
    }
    while (hang)
        QThread::sleep(1);
    return exitCode;
}
