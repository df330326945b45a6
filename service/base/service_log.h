#pragma once

#include "base/log_line.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace halvex::tessarine {

// The service's log: nebula's lines and the service's own, in arrival order.
// The newest lines stay in memory for "/logs" (at most `maxLines` lines and
// `maxBytes` bytes, so a fetch stays cheap however long the service runs),
// and every line is appended to the log file, which is rotated once it passes
// `maxFileBytes` (the previous file is kept as log.txt.1), so weeks of
// running never fill the disk. Safe to use from any thread.
//
// The kept lines are numbered from 1 in the order they came, within a log
// that has a name of its own for each run of the service, so an app can ask
// for the lines after the last one it holds, and wait for them. A line of
// nothing but white space is not kept: numbered lines are never blank.
class ServiceLog final
{
public:
    // Lines `from` to `next` - 1 of log `name`, each ended by a line feed;
    // the log keeps lines `first` to `next` - 1.
    struct Slice
    {
        std::string name;
        std::string text;
        std::uint64_t first = 1;
        std::uint64_t next = 1;
        std::uint64_t from = 1;
    };

    struct Limits
    {
        std::size_t maxLines = 5000;
        std::size_t maxBytes = 1024 * 1024;
        std::size_t maxFileBytes = 8 * 1024 * 1024;
    };

    // An empty path keeps the log in memory only.
    explicit ServiceLog(std::filesystem::path file = {});
    ServiceLog(std::filesystem::path file, Limits limits);
    ~ServiceLog();
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    // Appends one line as it is (a line of nebula's).
    void appendRaw(std::string line);
    // Appends one line of the service's own, stamped now.
    void write(LogLevel level, std::string_view message, const LogFields& fields = {});
    void info(std::string_view message, const LogFields& fields = {}) { write(LogLevel::info, message, fields); }
    void warn(std::string_view message, const LogFields& fields = {}) { write(LogLevel::warn, message, fields); }
    void error(std::string_view message, const LogFields& fields = {}) { write(LogLevel::error, message, fields); }

    // The kept lines, each ended by a line feed.
    std::string text() const;
    std::size_t lineCount() const;

    const std::string& name() const { return m_name; }
    // The number the next line will get.
    std::uint64_t nextNumber() const;
    // Whether there are lines after line `after` of log `name` (always for
    // another log).
    bool hasLinesAfter(std::uint64_t after, const std::string& name) const;
    // The lines after line `after` of log `name`; the whole log when there is
    // no such line (another log, or lines no longer kept).
    Slice after(std::optional<std::uint64_t> after, const std::string& name) const;
    // Waits until lines come after line `after` of log `name` (at once for
    // another log), or until `until`; true when they came.
    bool
    waitForLinesAfter(std::uint64_t after, const std::string& name, std::chrono::steady_clock::time_point until) const;

    // Called with each line as it is added (outside the log's lock is not
    // promised: keep it short and never write to the log from it).
    void setMirror(std::function<void(const std::string&)> mirror);

private:
    void appendToFile(const std::string& line);
    Slice sliceLocked(std::optional<std::uint64_t> after, const std::string& name) const;
    bool hasLinesAfterLocked(std::uint64_t after, const std::string& name) const;

    mutable std::mutex m_mutex;
    std::filesystem::path m_path;
    Limits m_limits;
    std::deque<std::string> m_lines;
    std::size_t m_bytes = 0;
    int m_fd = -1;
    std::size_t m_fileBytes = 0;
    std::function<void(const std::string&)> m_mirror;
    const std::string m_name;
    // The number the next line gets.
    std::uint64_t m_next = 1;
    mutable std::condition_variable m_grew;
};

} // namespace halvex::tessarine
