// The service's log file: kept lines, trimming and reading for the app.

#include "base/service_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

int openLogFile(const std::filesystem::path& path, std::size_t& size)
{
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

} // namespace

ServiceLog::ServiceLog(std::filesystem::path file)
    : ServiceLog(std::move(file), Limits{})
{
}

ServiceLog::ServiceLog(std::filesystem::path file, Limits limits)
    : m_path(std::move(file))
    , m_limits(limits)
{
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
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (line.empty()) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    appendToFile(line);
    if (m_mirror) {
        m_mirror(line);
    }
    m_bytes += line.size() + 1;
    m_lines.push_back(std::move(line));
    while (!m_lines.empty() && (m_lines.size() > m_limits.maxLines || m_bytes > m_limits.maxBytes)) {
        m_bytes -= m_lines.front().size() + 1;
        m_lines.pop_front();
    }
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

} // namespace halvex::tessarine
