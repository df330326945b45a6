#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>

namespace halvex::tessarine {

// One run of nebula with a configuration file. Its standard output and error
// arrive line by line on a thread of its own; when it ends, `exited` is
// called once with its wait status (also after stop()). nebula dies with the
// service: it gets SIGTERM if the service's thread that started it ends.
class NebulaProcess final
{
public:
    struct Callbacks
    {
        std::function<void(std::string line)> line;
        std::function<void(int waitStatus)> exited;
    };

    NebulaProcess(std::string program, std::filesystem::path configFile, Callbacks callbacks);
    ~NebulaProcess();
    NebulaProcess(const NebulaProcess&) = delete;
    NebulaProcess& operator=(const NebulaProcess&) = delete;

    // Throws std::runtime_error when nebula cannot be started.
    void start();

    // Asks nebula to end (SIGTERM), and kills it when it has not ended within
    // `grace`. Returns once it has ended and its output is read.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

    pid_t pid() const { return m_pid; }

    // Describes a wait status: "exited with status 1", "was killed by signal 9".
    static std::string describeExit(int waitStatus);

private:
    void readOutput(int fd);

    std::string m_program;
    std::filesystem::path m_configFile;
    Callbacks m_callbacks;
    pid_t m_pid = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<int> m_waitStatus;
};

} // namespace halvex::tessarine
