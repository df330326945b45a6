// The supervisor that keeps the service running where systemd does not.

#include "install/supervisor.h"

#include "base/private_files.h"
#include "base/service_log.h"
#include "install/service_program.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

// How long stopChild waits after SIGTERM before it sends SIGKILL.
constexpr std::chrono::seconds stopServiceLimit{20};
// Cap for the doubling restart delay: 1, 2, 4, 8, 16, 30, 30 seconds and so on.
constexpr std::chrono::seconds longestRestartDelay{30};
// A child that ran longer than this is taken as healthy, and the delay before the next start drops
// back to one second.
constexpr std::chrono::seconds healthyRun{60};

// Forks and runs the service program's "run" in the child; returns -1 with errno set when fork
// fails, which runSupervisor logs.
pid_t startService(const ServicePaths& paths)
{
    const std::string program = serviceProgram(paths).string();
    // Taken before fork so the child can tell whether the supervisor already died before prctl
    // armed the parent-death signal; then getppid differs and the child exits.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(1);
        }
        // The child inherits the supervisor's blocked mask and execv keeps it, so it is cleared
        // here or the service would never receive SIGTERM.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::close_range(3, ~0U, 0);
        const char* argv[] = {program.c_str(), "run", nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    return pid;
}

// Waits for one of the blocked signals for at most `limit`; 0 on time-out.
int waitForSignal(const sigset_t& signals, std::chrono::milliseconds limit)
{
    // Splits milliseconds into seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns.
    const timespec timeout{static_cast<time_t>(limit.count() / 1000),
                           static_cast<long>(limit.count() % 1000) * 1000000};
    while (true) {
        // Takes one pending signal of the set; any error other than EAGAIN, such as EINTR, retries
        // with the whole timeout.
        const int signal = ::sigtimedwait(&signals, nullptr, &timeout);
        if (signal >= 0) {
            return signal;
        }
        if (errno == EAGAIN) {
            return 0;
        }
    }
}

// Returns true when the child ended within stopServiceLimit after SIGTERM, false when it had to be
// killed.
bool stopChild(pid_t child, const sigset_t& signals)
{
    ::kill(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + stopServiceLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            return true;
        }
        // Doubles as a 200 ms sleep that SIGCHLD cuts short; any signal taken here, a further
        // SIGTERM included, is consumed without other effect.
        waitForSignal(signals, std::chrono::milliseconds(200));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return false;
}

} // namespace

int runSupervisor(const ServicePaths& paths)
{
    ensurePrivateDirectory(paths.stateDir);
    // O_NOFOLLOW refuses a symlink at the pid-file path; the lock lives as long as pidFd stays
    // open, and supervisorRuns detects it.
    const int pidFd = ::open(paths.pidFile().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The non-blocking exclusive lock makes a second supervisor fail at once with exit code 1
    // instead of waiting.
    if (pidFd < 0 || ::flock(pidFd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "Another Tessarine supervisor is running (%s)\n", paths.pidFile().c_str());
        return 1;
    }
    const std::string pidText = std::to_string(::getpid()) + "\n";
    // Truncating first keeps a shorter pid from leaving digits of an older, longer one behind.
    if (::ftruncate(pidFd, 0) != 0 || ::pwrite(pidFd, pidText.data(), pidText.size(), 0) < 0) {
        return 1;
    }

    // These signals stay blocked and arrive only through sigtimedwait; SIGCHLD is blocked too so a
    // child's exit stays pending and wakes the wait instead of being discarded.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);

    ServiceLog log(paths.logFile());
    auto delay = std::chrono::seconds(1);
    while (true) {
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = startService(paths);
        if (child < 0) {
            log.error("The supervisor cannot start the service", {{"error", std::strerror(errno)}});
            return 1;
        }
        int status = 0;
        while (true) {
            // Wakes at least every second to poll the child, so its exit is seen even when its
            // SIGCHLD was consumed elsewhere.
            const int signal = waitForSignal(signals, std::chrono::seconds(1));
            if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) {
                stopChild(child, signals);
                ::unlink(paths.pidFile().c_str());
                return 0;
            }
            if (::waitpid(child, &status, WNOHANG) == child) {
                break;
            }
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == restartExitCode) {
            // The service program was replaced: become the new version.
            ::close(pidFd);
            ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
            // Resolved again, so the new supervisor runs whichever program is current now, the
            // packaged one or the copy.
            const std::string program = serviceProgram(paths).string();
            const char* argv[] = {program.c_str(), "supervise", nullptr};
            ::execv(program.c_str(), const_cast<char* const*>(argv));
            log.error("The supervisor cannot start the new version", {{"error", std::strerror(errno)}});
            return 1;
        }
        // For example, with the delay at 8 s and a child that ran 90 s, the next start waits 1 s.
        if (std::chrono::steady_clock::now() - started > healthyRun) {
            delay = std::chrono::seconds(1);
        }
        log.warn("The service ended; starting it again",
                 {{"status",
                   WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                     : "signal " + std::to_string(WTERMSIG(status))},
                  {"delaySeconds", std::to_string(delay.count())}});
        // Waits out the delay in 200 ms steps so a stop signal during the back-off ends the
        // supervisor at once; no child runs then, so only the pid file is removed.
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
            const int signal = waitForSignal(signals, std::chrono::milliseconds(200));
            if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) {
                ::unlink(paths.pidFile().c_str());
                return 0;
            }
        }
        delay = std::min<std::chrono::seconds>(delay * 2, longestRestartDelay);
    }
}

// Double fork: the first child becomes a session leader and forks again, so the supervisor is not
// a session leader and is reparented once the first child exits.
void startSupervisor(const ServicePaths& paths)
{
    const std::string program = serviceProgram(paths).string();
    const pid_t first = ::fork();
    if (first < 0) {
        throw std::runtime_error(std::string("Cannot start the service: ") + std::strerror(errno));
    }
    if (first == 0) {
        ::setsid();
        if (::fork() != 0) {
            ::_exit(0);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Standard input, output and error go to /dev/null; descriptors from 3 up are closed.
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        ::close_range(3, ~0U, 0);
        // Leaves the caller's working directory, and umask 077 keeps files the supervisor creates
        // private to its user.
        if (::chdir("/") != 0) {
            ::_exit(1);
        }
        ::umask(077);
        const char* argv[] = {program.c_str(), "supervise", nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    // Reaps only the intermediate child, so the caller returns promptly; an execv failure in the
    // grandchild is not seen here.
    int status = 0;
    ::waitpid(first, &status, 0);
}

bool supervisorRuns(const ServicePaths& paths)
{
    // No pid file means no supervisor runs.
    const int fd = ::open(paths.pidFile().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The shared lock fails with EWOULDBLOCK only while a supervisor holds its exclusive one; a
    // lock that succeeds is dropped by close, and any other failure also reads as not running.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

bool stopSupervisor(const ServicePaths& paths, std::chrono::milliseconds limit)
{
    if (!supervisorRuns(paths)) {
        return true;
    }
    // Reads at most 64 bytes; text atoi cannot read gives 0, and a pid of 0 or 1 is never
    // signalled, so then only waiting for the lock remains.
    const std::optional<std::string> text = readFileText(paths.pidFile(), 64);
    const pid_t pid = text ? static_cast<pid_t>(std::atoi(text->c_str())) : 0;
    if (pid > 1) {
        ::kill(pid, SIGTERM);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls the lock every 50 ms; the supervisor first stops its service, which can take up to
    // stopServiceLimit.
    while (supervisorRuns(paths)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // After the deadline SIGKILL goes to the supervisor, its service then gets SIGTERM
            // through the parent-death signal, and one check 200 ms later decides the result.
            if (pid > 1) {
                ::kill(pid, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return !supervisorRuns(paths);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace halvex::tessarine
