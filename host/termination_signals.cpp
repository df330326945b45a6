/*
 * Turns SIGTERM and SIGINT into a normal end of the Qt event loop with status 0. The signal
 * handler only writes one byte into a socket pair; a QSocketNotifier on the other end wakes the
 * event loop, which drains the bytes and calls exit. The constructor installs the handlers only
 * after the pair and notifier exist, and the destructor restores the default handlers before
 * closing the sockets. The pair is file-scope because a handler cannot reach an object.
 */
#include "termination_signals.h"

#include "core/console.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace halvex {

namespace {

// The same list is used to install the handler and to restore the defaults, so both always cover
// the same signals.
constexpr std::array handledSignals{SIGTERM, SIGINT};

// [0] is written by the handler, [1] read by the event loop.
int signalPipe[2] = {-1, -1};

extern "C" void writeSignalToPipe(int signalNumber)
{
    // The handler may interrupt code that is about to read errno, so the handler's write must not
    // leave its own errno behind.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // The socket is non-blocking, so if the buffer is full the write fails at once instead of
    // hanging inside the handler; one pending byte is enough to wake the loop.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        consoleLine(QStringLiteral("[Host] Cannot watch for termination signals"));
        return;
    }
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onSignalReceived);

    struct sigaction action = {};
    action.sa_handler = writeSignalToPipe;
    sigemptyset(&action.sa_mask);
    // Calls interrupted by the signal elsewhere in the program resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handledSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (m_notifier == nullptr) {
        return;
    }
    // Defaults go back before the sockets close, so a late signal cannot reach the handler and
    // write to a closed or reused descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : handledSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    delete m_notifier;
    m_notifier = nullptr;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TerminationSignals::onSignalReceived()
{
    char byte = 0;
    // The socket is non-blocking, so the loop ends when read fails with nothing left. Several
    // signals that arrive close together therefore lead to a single exit call.
    while (::read(signalPipe[1], &byte, 1) == 1) {
    }
    // exit() rather than quit(): quit() first asks the windows to close, and
    // the main window refuses while it only hides on close.
    QCoreApplication::exit(0);
}

} // namespace halvex
