#pragma once

#include <string>
#include <sys/types.h>

namespace halvex::test {

// A desktop session of the test's own, made before the application object:
// a private session bus and an X server without a screen (Xvfb), announced
// through DBUS_SESSION_BUS_ADDRESS and DISPLAY, with Qt set to draw through
// X as a desktop app does. Both programs end with the object.
class DesktopSession final
{
public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Empty when the session runs; otherwise why not.
    const std::string& problem() const { return m_problem; }
    const std::string& busAddress() const { return m_busAddress; }

private:
    // Starts `argv` with its descriptor 3 writing into a pipe and gives the
    // first line written there; 0 as pid when it could not.
    static pid_t startAnnouncing(const char* const argv[], std::string& line);
    static void end(pid_t pid);

    pid_t m_bus = 0;
    pid_t m_display = 0;
    std::string m_busAddress;
    std::string m_problem;
};

} // namespace halvex::test
