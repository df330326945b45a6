#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

namespace halvex::test {

// A TCP connection to 127.0.0.1 driven byte by byte, the way a hostile local
// user would talk to the service: partial lines, endless headers, bodies the
// server refuses. Never blocks for long; every wait has a limit.
class RawConnection final
{
public:
    // Connects without waiting for the server to accept: a flood of these
    // sits in the server's queue as a real one would.
    explicit RawConnection(std::uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_fd >= 0; }

    // Sends all of it; false once the server has closed, or has taken
    // nothing for two seconds.
    bool sendSome(const QByteArray& bytes);

    // Sends `head`, then the pieces `more` gives (until it gives an empty
    // one), reading whatever the server answers meanwhile; then reads until
    // the server closes. Gives everything the server sent.
    QByteArray exchange(const QByteArray& head, const std::function<QByteArray()>& more, int limitMs = 15000);

    // Waits until the server closes the connection; false after limitMs.
    bool closedByServer(int limitMs);

private:
    bool readAvailable(QByteArray& into, bool& closed);

    int m_fd = -1;
};

// The status code of an HTTP reply's first line; none when there is none.
std::optional<int> httpStatusOf(const QByteArray& reply);
// The body after the header block.
QByteArray httpBodyOf(const QByteArray& reply);

} // namespace halvex::test
