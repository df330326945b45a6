// One nebula process: started, its output read line by line, ended.

#include "tunnel/nebula_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

// Output with no newline is passed on as one line once it grows past this many bytes, so a runaway
// line cannot grow the buffer without limit.
constexpr std::size_t maxLineBytes = 64 * 1024;

} // namespace

NebulaProcess::NebulaProcess(std::string program, std::filesystem::path configFile, Callbacks callbacks)
    : m_program(std::move(program))
    , m_configFile(std::move(configFile))
    , m_callbacks(std::move(callbacks))
{
}

NebulaProcess::~NebulaProcess()
{
    // stop() also joins the reader thread, which must not be left joinable when the std::thread
    // member is destroyed.
    if (m_pid > 0) {
        stop();
    }
}

void NebulaProcess::start()
{
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of executed programs. The dup2 copies made onto 1 and 2
    // in the child drop that flag, so nebula still inherits its output ends.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("Cannot start nebula: ") + std::strerror(errno));
    }
    const std::string configArgument = m_configFile.string();
    // Taken before fork so the child can tell whether the parent had already died before
    // PR_SET_PDEATHSIG was in place.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw std::runtime_error(std::string("Cannot start nebula: ") + std::strerror(error));
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended between fork and prctl, the death signal would never come, so the
        // child gives up at once.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // The child inherits the parent's blocked signals and ignored SIGPIPE. Both are reset so
        // nebula gets default handling, and setpgid puts it in a process group of its own.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::setpgid(0, 0);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        // Standard input comes from /dev/null. If that open fails, the inherited stdin stays.
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
        }
        ::close_range(3, ~0U, 0);
        // Only descriptors 0 to 2 survive close_range, and nebula is looked up on PATH by execvp.
        // Example: program "nebula" and file /x/n.yml give "nebula -config /x/n.yml".
        const char* argv[] = {m_program.c_str(), "-config", configArgument.c_str(), nullptr};
        ::execvp(m_program.c_str(), const_cast<char* const*>(argv));
        // Reached only when execvp failed. The line uses nebula's own log format with level=error,
        // so the reader passes it on like any nebula error, and 127 becomes the exit status.
        static const char message[] = "level=error msg=\"Cannot run nebula\"\n";
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent closes its write end so read() sees end of file once nebula and everything that
    // inherited the pipe have closed it.
    m_pid = pid;
    m_reader = std::thread([this, fd = pipeFds[0]] { readOutput(fd); });
}

void NebulaProcess::readOutput(int fd)
{
    std::string pending;
    char buffer[8192];
    while (true) {
        // A return of 0 (end of file) ends the loop, and so does any error other than EINTR.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        // Each complete line is handed over without its newline. Example: pending "a\nbc" yields
        // "a" and keeps "bc" for the next read.
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            if (m_callbacks.line) {
                m_callbacks.line(pending.substr(start, end - start));
            }
            start = end + 1;
        }
        pending.erase(0, start);
        if (pending.size() > maxLineBytes) {
            if (m_callbacks.line) {
                m_callbacks.line(pending);
            }
            pending.clear();
        }
    }
    ::close(fd);
    // A last line with no trailing newline is delivered once the pipe has closed.
    if (!pending.empty() && m_callbacks.line) {
        m_callbacks.line(pending);
    }
    int status = 0;
    // nebula is reaped only after its output has closed, and the wait is retried on EINTR. If
    // waitpid fails otherwise, status stays 0, which describeExit reports as "exited with status
    // 0".
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        const std::lock_guard lock(m_mutex);
        // Stored under the mutex and then notified, so the wait_for in stop() sees it.
        m_waitStatus = status;
    }
    m_changed.notify_all();
    // Runs on the reader thread after the status is stored, once per started process.
    if (m_callbacks.exited) {
        m_callbacks.exited(status);
    }
}

void NebulaProcess::stop(std::chrono::milliseconds grace)
{
    if (m_pid <= 0) {
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        // Once a status is recorded the process has been reaped, so no signal is sent to its pid.
        if (!m_waitStatus) {
            ::kill(m_pid, SIGTERM);
            // Waits up to grace for the reader to record the exit. On timeout SIGKILL follows, and
            // the join below then waits for the reader to reap nebula.
            if (!m_changed.wait_for(lock, grace, [this] { return m_waitStatus.has_value(); })) {
                ::kill(m_pid, SIGKILL);
            }
        }
    }
    if (m_reader.joinable()) {
        // The join happens after the lock is released, because the reader needs the mutex to store
        // the status.
        m_reader.join();
    }
    // Resetting to -1 makes a later stop() and the destructor do nothing.
    m_pid = -1;
}

std::string NebulaProcess::describeExit(int waitStatus)
{
    // Example: a child that called exit(1) gives "exited with status 1", and SIGKILL gives "was
    // killed by signal 9". Any other status gives "ended".
    if (WIFEXITED(waitStatus)) {
        return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
    }
    if (WIFSIGNALED(waitStatus)) {
        return "was killed by signal " + std::to_string(WTERMSIG(waitStatus));
    }
    return "ended";
}

} // namespace halvex::tessarine
