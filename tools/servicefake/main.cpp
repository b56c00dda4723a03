// servicefake --answers FOLDER [--port N]: stands in for the outside web
// services on 127.0.0.1 (see ServiceFake.h for the answer files). Prints
// "servicefake listening on 127.0.0.1:PORT" once it listens, then serves
// until it is terminated.

#include "tools/servicefake/ServiceFake.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: servicefake --answers FOLDER [--port N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString folder;
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--answers") && i + 1 < argc) {
            folder = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end || port < 0 || port > 65535)
                return usage();
        } else {
            return usage();
        }
    }
    if (folder.isEmpty())
        return usage();
    ServiceFake fake(folder);
    if (!fake.listen(quint16(port))) {
        std::fprintf(stderr, "servicefake: cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    std::printf("servicefake listening on 127.0.0.1:%u\n", unsigned(fake.port()));
    std::fflush(stdout);
    return app.exec();
}
