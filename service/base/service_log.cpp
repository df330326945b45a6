// The service's log file: kept lines, trimming and reading for the app.

#include "base/service_log.h"

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

// Implements ServiceLog. appendRaw, under one mutex, sends each non-blank line to the file, to the
// optional mirror and to a deque trimmed to the line and byte limits, and numbers it with m_next.
// Readers copy under the same mutex. after and hasLinesAfter compare the caller's log name and
// last line number with the kept range, and waitForLinesAfter sleeps on m_grew, which appendRaw
// signals after it releases the lock. The file is moved to a ".1" sibling before a write would
// pass maxFileBytes.
int openLogFile(const std::filesystem::path& path, std::size_t& size)
{
    // O_APPEND puts every write at the end, fstat starts the size count at the existing content,
    // and fchmod narrows the mode of a file that already existed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat info
    {
    };
    size = fd >= 0 && ::fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    if (fd >= 0) {
        ::fchmod(fd, 0600);
    }
    return fd;
}

bool isBlank(const std::string& line)
{
    // Space and tab through carriage return count as blank, and so does an empty line.
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Tells one run's log from the next: an app that held lines of the last run
// asks for them by the old name and is given the whole new log.
std::string freshName()
{
    // A random 64-bit number, written in decimal.
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> pick;
    return std::to_string(pick(device));
}

} // namespace

ServiceLog::ServiceLog(std::filesystem::path file)
    : ServiceLog(std::move(file), Limits{})
{
}

ServiceLog::ServiceLog(std::filesystem::path file, Limits limits)
    : m_path(std::move(file))
    , m_limits(limits)
    , m_name(freshName())
{
    // With an empty path m_fd stays -1, and appendToFile writes nothing.
    if (!m_path.empty()) {
        m_fd = openLogFile(m_path, m_fileBytes);
    }
}

ServiceLog::~ServiceLog()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void ServiceLog::setMirror(std::function<void(const std::string&)> mirror)
{
    const std::lock_guard lock(m_mutex);
    m_mirror = std::move(mirror);
}

void ServiceLog::appendRaw(std::string line)
{
    // Trailing CR and LF are removed, so each kept line ends with just the one line feed that text
    // and the file add.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (isBlank(line)) {
        return;
    }
    {
        // The file write and the mirror run under the lock, so a mirror that wrote to this log
        // would block on the mutex it already holds.
        const std::lock_guard lock(m_mutex);
        appendToFile(line);
        if (m_mirror) {
            m_mirror(line);
        }
        // The +1 counts the line feed that text() adds, so m_bytes matches the size text()
        // returns.
        m_bytes += line.size() + 1;
        m_lines.push_back(std::move(line));
        ++m_next;
        while (!m_lines.empty() && (m_lines.size() > m_limits.maxLines || m_bytes > m_limits.maxBytes)) {
            m_bytes -= m_lines.front().size() + 1;
            m_lines.pop_front();
        }
    }
    // Notifying after the lock is released lets the woken waiters take the mutex at once.
    m_grew.notify_all();
}

void ServiceLog::write(LogLevel level, std::string_view message, const LogFields& fields)
{
    appendRaw(formatLogLine(std::chrono::system_clock::now(), level, message, fields));
}

void ServiceLog::appendToFile(const std::string& line)
{
    if (m_fd < 0) {
        return;
    }
    // Rotation happens only when the file already holds something, so one line longer than the
    // limit is still written to a fresh file. The rename replaces any older ".1", and its result
    // is not checked.
    if (m_fileBytes + line.size() + 1 > m_limits.maxFileBytes && m_fileBytes > 0) {
        ::close(m_fd);
        const std::filesystem::path previous = m_path.string() + ".1";
        ::rename(m_path.c_str(), previous.c_str());
        m_fd = openLogFile(m_path, m_fileBytes);
        if (m_fd < 0) {
            return;
        }
    }
    std::string withEnd = line + '\n';
    const ssize_t written = ::write(m_fd, withEnd.data(), withEnd.size());
    // Only bytes actually written are counted; a failed write is not retried.
    if (written > 0) {
        m_fileBytes += static_cast<std::size_t>(written);
    }
}

std::string ServiceLog::text() const
{
    const std::lock_guard lock(m_mutex);
    std::string text;
    text.reserve(m_bytes);
    for (const std::string& line : m_lines) {
        text.append(line);
        text.push_back('\n');
    }
    return text;
}

std::size_t ServiceLog::lineCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_lines.size();
}

ServiceLog::Slice ServiceLog::sliceLocked(std::optional<std::uint64_t> after, const std::string& name) const
{
    Slice slice;
    slice.name = m_name;
    slice.next = m_next;
    // Example: with m_next 101 and 40 lines kept, first is 61.
    slice.first = m_next - m_lines.size();
    // With first 61 and next 101: after 60 gives from 61; after 100 gives from 101 and no text;
    // after 30, after 150, no number or another name give the whole log.
    const bool continues = after && name == m_name && *after + 1 >= slice.first && *after < m_next;
    slice.from = continues ? *after + 1 : slice.first;
    for (std::uint64_t number = slice.from; number < m_next; ++number) {
        slice.text.append(m_lines[number - slice.first]);
        slice.text.push_back('\n');
    }
    return slice;
}

ServiceLog::Slice ServiceLog::after(std::optional<std::uint64_t> after, const std::string& name) const
{
    const std::lock_guard lock(m_mutex);
    return sliceLocked(after, name);
}

std::uint64_t ServiceLog::nextNumber() const
{
    const std::lock_guard lock(m_mutex);
    return m_next;
}

bool ServiceLog::hasLinesAfter(std::uint64_t after, const std::string& name) const
{
    const std::lock_guard lock(m_mutex);
    return hasLinesAfterLocked(after, name);
}

bool ServiceLog::hasLinesAfterLocked(std::uint64_t after, const std::string& name) const
{
    // Another log's name always counts as having lines after; for this log, line after + 1 must
    // already exist.
    return name != m_name || after + 1 < m_next;
}

bool ServiceLog::waitForLinesAfter(std::uint64_t after,
                                   const std::string& name,
                                   std::chrono::steady_clock::time_point until) const
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked before sleeping and after each wake, so spurious wakeups are
    // absorbed; false means the time ran out with no new line.
    return m_grew.wait_until(lock, until, [&] { return hasLinesAfterLocked(after, name); });
}

} // namespace halvex::tessarine
