/*
 * Starts a private session bus and an Xvfb server as child processes, each writing one announcing
 * line on its descriptor 3, then exports both to the process environment. A failure sets m_problem
 * and leaves the later programs unstarted.
 */
#include "support/desktop_session.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace halvex::test {

namespace {

// The longest wait for each read of the announcing pipe; a child that stays silent that long is
// treated as failed.
constexpr int announceLimitMs = 20000;

} // namespace

pid_t DesktopSession::startAnnouncing(const char* const argv[], std::string& line)
{
    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except the copy placed at descriptor 3,
    // which dup2 leaves open across exec.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return 0;
    }
    char buffer[512];
    std::string text;
    while (text.find('\n') == std::string::npos) {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (::poll(&readable, 1, announceLimitMs) <= 0) {
            break;
        }
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, std::size_t(n));
    }
    ::close(pipeEnds[0]);
    // Keeps the text before the first newline, or all of it when no newline came.
    line = text.substr(0, text.find('\n'));
    if (line.empty()) {
        // A child that announced nothing is ended so that no stray process stays behind.
        end(pid);
        return 0;
    }
    return pid;
}

void DesktopSession::end(pid_t pid)
{
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    // Sends SIGTERM first and polls every 20 ms for up to 2 s (100 tries), then sends SIGKILL and
    // waits blocking so that no zombie remains.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        ::usleep(20000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

DesktopSession::DesktopSession()
{
    const char* bus[] = {"dbus-daemon", "--session", "--nofork", "--print-address=3", nullptr};
    m_bus = startAnnouncing(bus, m_busAddress);
    if (!m_bus) {
        m_problem = "cannot start dbus-daemon";
        return;
    }
    std::string display;
    const char* xvfb[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr};
    // Xvfb writes only the display number, hence the colon added below.
    m_display = startAnnouncing(xvfb, display);
    if (!m_display) {
        m_problem = "cannot start Xvfb";
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.c_str(), 1);
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The generic desktop: no desktop's own theme plugin takes the tray over.
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("DESKTOP_SESSION");
    ::unsetenv("QT_QPA_PLATFORMTHEME");
}

DesktopSession::~DesktopSession()
{
    // end ignores pid 0, so a session that failed part way still tears down whatever did start.
    end(m_display);
    end(m_bus);
}

} // namespace halvex::test
