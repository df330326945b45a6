// Running a helper program without a shell, with a time limit.

#include "base/run_program.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a helper in a forked child, with its stdout and stderr joined on one pipe and its stdin
// from /dev/null. The parent reads that pipe until it closes or the deadline passes, then reaps
// the child. Without a descriptor, the child searches PATH for argv[0]; with one, it runs that
// open file through execveat. An exit code is set only for a normal exit before the deadline.
extern char** environ;

namespace halvex::tessarine {

ProgramResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit, int executable)
{
    ProgramResult result;
    // An empty argv, or a failure of pipe or fork, returns with no exit code and no output.
    if (argv.empty()) {
        return result;
    }
    int pipeFds[2];
    // O_CLOEXEC keeps these pipe ends out of any other program started; the dup2 copies on
    // descriptors 1 and 2 do not carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return result;
    }
    // The argument array is built before fork, so the child does not allocate; its pointers stay
    // valid because argv outlives the call.
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return result;
    }
    if (pid == 0) {
        // The child inherits the parent's blocked signals across exec, so the mask is cleared
        // first.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
        }
        if (executable >= 0) {
            // Kept as descriptor 3 alone, closed on exec: the kernel has
            // read what it runs by then.
            if (executable != 3 && ::dup2(executable, 3) < 0) {
                ::_exit(127);
            }
            ::fcntl(3, F_SETFD, FD_CLOEXEC);
            ::close_range(4, ~0U, 0);
            ::execveat(3, "", arguments.data(), environ, AT_EMPTY_PATH);
            ::_exit(127);
        }
        ::close_range(3, ~0U, 0);
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The steady clock keeps changes to the wall clock from moving the deadline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool timedOut = false;
    char buffer[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        // poll waits only for the time still left: with a limit of 5000 ms and 1200 ms spent, it
        // waits at most 3800 ms.
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 means the deadline passed; other poll errors stop reading without counting
        // as a timeout.
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // Output past the cap is dropped, but the pipe is still drained so the child does not
        // block on a full pipe.
        if (result.output.size() < 64 * 1024) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(pipeFds[0]);
    // The kill comes only on timeout; the waitpid below then reaps the child either way.
    if (timedOut) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timeout or a death by signal leaves exitCode empty; 127 means the child could not start
    // the program.
    if (!timedOut && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

} // namespace halvex::tessarine
