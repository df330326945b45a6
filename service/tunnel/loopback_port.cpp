// A free TCP port on 127.0.0.1 for nebula's admin console.

#include "tunnel/loopback_port.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace halvex::tessarine {

// Binds port 0 on the loopback address so the kernel picks an unused port, then reads the chosen
// number back with getsockname and closes the socket. The port is free only at that moment:
// another process may take it before nebula binds it.
std::uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("Cannot find a free loopback port: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error(std::string("Cannot find a free loopback port: ") + std::strerror(error));
    }
    ::close(fd);
    // sin_port is in network byte order, and ntohs turns it into the host-order number.
    return ntohs(address.sin_port);
}

} // namespace halvex::tessarine
