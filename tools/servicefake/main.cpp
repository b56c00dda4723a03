// servicefake --answers FOLDER [--port N] [--tls-cert PEM --tls-key PEM]:
// stands in for the outside web services on 127.0.0.1 (see ServiceFake.h
// for the answer files), over TLS with the certificate and key. Prints
// "servicefake listening on 127.0.0.1:PORT" once it listens, then serves
// until it is terminated or the process that started it ends.

#include "tools/servicefake/ServiceFake.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: servicefake --answers FOLDER [--port N] [--tls-cert PEM --tls-key PEM]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // A fake outliving the test that started it would keep that test's
    // descriptors (a death test's status pipe, say) and its port: it lets
    // go of what it inherited and ends with its parent.
    const pid_t parent = getppid();
    ::close_range(3, ~0U, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 0;
    QCoreApplication app(argc, argv);
    QString folder;
    QString certificate, key;
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--answers") && i + 1 < argc) {
            folder = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--tls-cert") && i + 1 < argc) {
            certificate = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--tls-key") && i + 1 < argc) {
            key = QString::fromLocal8Bit(argv[++i]);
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
    if (certificate.isEmpty() != key.isEmpty())
        return usage();
    QString tlsError;
    if (!certificate.isEmpty() && !fake.useTls(certificate, key, tlsError)) {
        std::fprintf(stderr, "servicefake: %s\n", qPrintable(tlsError));
        return 1;
    }
    if (!fake.listen(quint16(port))) {
        std::fprintf(stderr, "servicefake: cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    std::printf("servicefake listening on 127.0.0.1:%u\n", unsigned(fake.port()));
    std::fflush(stdout);
    return app.exec();
}
