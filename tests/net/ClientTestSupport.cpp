/*
 * Gives the client tests a loopback port without a listener and a dataset that an external program
 * builds. The dataset belongs to a static object, so its folder is made on first use and removed
 * at exit.
 */
#include "tests/net/ClientTestSupport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace clienttest {

int closedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    // sin_port stays zero, so bind picks a free port and getsockname reports which one.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

namespace {

// The dataset's folder, removed when the test program ends.
struct DatasetFolder {
    std::string folder = testing::TempDir() + "velmarok-net-" + std::to_string(::getpid());
    std::string dataset = folder + "/small";
    DatasetFolder()
    {
        std::filesystem::create_directories(folder);
        const int status = runProgram({ VELMAROK_MAKEDATASET, "--quiet", "--relief", "--tile-edge", "16",
            "--pixel-size", "200", "--threads", "1", dataset });
        EXPECT_EQ(status, 0) << "makedataset failed";
    }
    ~DatasetFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

} // namespace

const std::string& smallDataset()
{
    static const DatasetFolder made;
    return made.dataset;
}

} // namespace clienttest
