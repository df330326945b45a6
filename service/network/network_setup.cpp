// Carrying out the network plans on the machine, journalled, and taking them back.

#include "network/network_setup.h"

#include "base/host_port.h"
#include "base/private_files.h"
#include "base/run_program.h"
#include "network/dns_plan.h"
#include "network/exit_routes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace halvex::tessarine {

namespace {

// Every command this file runs, whether making or taking back a change, is stopped after ten
// seconds.
constexpr std::chrono::seconds commandLimit{10};

// Words are separated by single spaces with no quoting; the result is only used in logs and error
// texts.
std::string joined(const Argv& argv)
{
    std::string text;
    for (const std::string& word : argv) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// With no newline, find gives npos and the whole text is kept.
std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// The kernel's IPv6 address list is present only while IPv6 is enabled, so its existence stands
// for IPv6 running.
bool ipv6Runs()
{
    return ::access("/proc/net/if_inet6", F_OK) == 0;
}

// Writes in place rather than replacing the file: in a network namespace
// /etc/resolv.conf is a mount of the namespace's own file, which a rename
// cannot replace.
void writeInPlace(const std::filesystem::path& file, const std::string& content)
{
    // O_TRUNC makes shorter content leave no tail of the old file. O_NOFOLLOW makes the open fail
    // on a symbolic link, which is why writeResolvConfLocked removes a link before writing.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
    }
    std::size_t written = 0;
    // A short write continues from where it stopped; EINTR is retried, and a write of zero bytes
    // counts as failure so the loop cannot spin forever. errno is copied before close can
    // overwrite it.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace

NetworkSetup::NetworkSetup(ServiceLog& log, Places places)
    : m_log(log)
    , m_places(std::move(places))
{
}

// An empty journal deletes the file, so the next start finds nothing to take back. A write failure
// throws to the caller.
void NetworkSetup::saveLocked()
{
    if (m_journal.empty()) {
        removeFileIfPresent(m_places.journalFile);
    } else {
        writePrivateFile(m_places.journalFile, m_journal.toText());
    }
}

// The undo command is recorded and saved only after the change succeeded, so the journal never
// lists a change that was not made. A missing exit code, meaning the command did not finish,
// counts as failure. Returns an empty string on success.
std::string NetworkSetup::runStepLocked(const NetworkStep& step)
{
    const ProgramResult result = runProgram(step.apply, commandLimit);
    if (!result.exitCode || *result.exitCode != 0) {
        return joined(step.apply) +
               " failed: " + (result.output.empty() ? std::string("no answer") : firstLine(result.output));
    }
    if (!step.undo.empty()) {
        m_journal.undo.push_back(step.undo);
        saveLocked();
    }
    return {};
}

// Each host is resolved and each of its addresses asked of the kernel with `ip -j route get`,
// adding -6 for IPv6 addresses. A failed lookup passes empty text, which parseRouteGet turns into
// a path without device.
std::string NetworkSetup::addHostRoutesLocked(const std::vector<std::string>& hosts, bool blockIpv6)
{
    std::vector<UnderlayPath> paths;
    for (const std::string& host : hosts) {
        const std::vector<std::string> addresses = resolveHost(host);
        if (addresses.empty()) {
            m_log.warn("Exit node: cannot resolve a static host; its traffic may enter the tunnel", {{"host", host}});
        }
        for (const std::string& address : addresses) {
            Argv lookup{"ip"};
            if (isIpv6Address(address)) {
                lookup.push_back("-6");
            }
            lookup.insert(lookup.end(), {"-j", "route", "get", address});
            const ProgramResult result = runProgram(lookup, commandLimit);
            paths.push_back(parseRouteGet(address, result.exitCode == 0 ? result.output : std::string()));
        }
    }
    for (const NetworkStep& step : exitRouteSteps(paths, ipv6Runs())) {
        // A step counts as a host route when it has more than four words and its second-to-last
        // word is "dev"; every other step is an IPv6 block, which runs only when blockIpv6 is set.
        const bool hostRoute = step.apply.size() > 4 && step.apply[step.apply.size() - 2] == "dev";
        if (!blockIpv6 && !hostRoute) {
            continue;
        }
        std::string problem = runStepLocked(step);
        // Because runStepLocked returned before recording anything, the existing route gets no
        // undo entry and is never removed by undo.
        if (!problem.empty() && hostRoute && problem.find("File exists") != std::string::npos) {
            // The same route is there already (the user's own, or a name
            // listed twice): it stays, and stays theirs.
            continue;
        }
        // The first other failure stops the loop; routes made before it stay in the journal for
        // the caller to take back.
        if (!problem.empty()) {
            return problem;
        }
        m_log.info(hostRoute ? "Exit node: underlay kept outside the tunnel" : "Exit node: IPv6 blocked",
                   {{"route", joined(step.apply)}});
    }
    return {};
}

// On failure undoLocked takes back the whole journal, not only the routes this call made.
std::string NetworkSetup::prepareExitNode(const std::vector<std::string>& underlayHosts)
{
    const std::lock_guard lock(m_mutex);
    std::string problem = addHostRoutesLocked(underlayHosts, true);
    if (!problem.empty()) {
        m_log.error("Exit node: cannot set up the routes", {{"error", problem}});
        undoLocked();
    }
    return problem;
}

// Only host routes are added here (blockIpv6 false) and a failure takes nothing back: routes made
// before it stay and stay journalled.
void NetworkSetup::keepUnderlayDirect(const std::vector<std::string>& addresses)
{
    const std::lock_guard lock(m_mutex);
    if (const std::string problem = addHostRoutesLocked(addresses, false); !problem.empty()) {
        m_log.warn("Exit node: cannot keep a moved static host outside the tunnel", {{"error", problem}});
    }
}

// The backup is saved to the journal before the resolver file is touched, so a service killed
// mid-way still knows what to restore.
std::string NetworkSetup::writeResolvConfLocked(const std::vector<std::string>& servers)
{
    const std::filesystem::path& file = m_places.resolvConf;
    // No new backup is taken, since reading the file now would record the service's own content as
    // the original.
    if (m_journal.resolvConf) {
        // A backup that could not be put back yet holds the real original:
        // the file now holds what the service wrote.
        try {
            writeInPlace(file, managedResolvConf(servers));
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    ResolvConfBackup backup;
    backup.path = file.string();
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file, error);
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing. An error reading the status counts as no file.
    backup.existed = !error && std::filesystem::exists(status);
    if (backup.existed && std::filesystem::is_symlink(status)) {
        backup.linkTarget = std::filesystem::read_symlink(file, error).string();
        if (error) {
            return "cannot read " + file.string() + ": " + error.message();
        }
    } else if (backup.existed) {
        // Up to one mebibyte is read; when it cannot be read, nothing has been changed or
        // journalled yet, so returning is enough.
        const std::optional<std::string> content = readFileText(file, 1024 * 1024);
        if (!content) {
            return "cannot read " + file.string();
        }
        backup.content = *content;
    }
    m_journal.resolvConf = backup;
    try {
        saveLocked();
        // The link is removed first because writeInPlace refuses links; writing through it would
        // also change the file it points at. If a step here throws, the backup stays journalled
        // and the caller's undo puts the original back.
        if (backup.linkTarget && !std::filesystem::remove(file, error)) {
            throw std::runtime_error("cannot replace the link " + file.string() + ": " + error.message());
        }
        writeInPlace(file, managedResolvConf(servers));
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string NetworkSetup::applyDns(const std::string& device, const std::vector<std::string>& servers)
{
    const std::lock_guard lock(m_mutex);
    std::error_code error;
    // systemd-resolved counts as running when its io.systemd.Resolve entry exists in its run
    // directory. resolverKind also gets the resolver file's link target, if any, and its text,
    // empty when unreadable, and picks between per-link resolvectl steps and writing the file.
    const bool resolvedRuns = std::filesystem::exists(m_places.resolvedRunDir / "io.systemd.Resolve", error);
    std::optional<std::string> linkTarget;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(m_places.resolvConf, error))) {
        linkTarget = std::filesystem::read_symlink(m_places.resolvConf, error).string();
    }
    const ResolverKind kind =
        resolverKind(resolvedRuns, linkTarget, readFileText(m_places.resolvConf, 1024 * 1024).value_or(""));
    std::string problem;
    if (kind == ResolverKind::resolved) {
        for (const NetworkStep& step : resolvedSteps(device, servers)) {
            problem = runStepLocked(step);
            if (!problem.empty()) {
                break;
            }
        }
    } else {
        problem = writeResolvConfLocked(servers);
    }
    std::string list;
    for (const std::string& server : servers) {
        list += (list.empty() ? "" : ",") + server;
    }
    // A failure takes back the whole journal, exit-node routes included, not just the DNS steps.
    if (!problem.empty()) {
        m_log.error("DNS: cannot use the network's servers", {{"error", problem}});
        undoLocked();
        return problem;
    }
    m_log.info(kind == ResolverKind::resolved ? "DNS: the network's servers set on the interface"
                                              : "DNS: the network's servers written to the resolver file",
               {{"servers", list}, {"where", kind == ResolverKind::resolved ? device : m_places.resolvConf.string()}});
    return {};
}

// Removal errors are ignored through the error_code; create_symlink and writeInPlace throw, which
// leaves the backup for a later try. A file that did not exist before is removed again.
bool NetworkSetup::restoreResolvConfLocked(const ResolvConfBackup& backup)
{
    const std::filesystem::path file = backup.path;
    std::error_code error;
    try {
        if (backup.linkTarget) {
            std::filesystem::remove(file, error);
            std::filesystem::create_symlink(*backup.linkTarget, file);
        } else if (backup.existed) {
            writeInPlace(file, backup.content);
        } else {
            std::filesystem::remove(file, error);
        }
        m_log.info("DNS: the previous resolver configuration is back", {{"file", file.string()}});
        return true;
    } catch (const std::exception& e) {
        m_log.error("DNS: cannot put the previous resolver configuration back; trying again later",
                    {{"error", e.what()}});
        return false;
    }
}

// The resolver file is restored first, then the undo commands run newest first. Failed commands
// are inserted at the front as the loop moves backwards, so the original order holds: with [A, B,
// C] where B and C fail, C is kept first, then B goes before it, giving [B, C].
bool NetworkSetup::undoLocked()
{
    // What cannot be taken back now stays in the journal, to be tried again
    // at the next start or stop, the service's next start, or an uninstall.
    NetworkJournal remaining;
    if (m_journal.resolvConf && !restoreResolvConfLocked(*m_journal.resolvConf)) {
        remaining.resolvConf = m_journal.resolvConf;
    }
    for (auto step = m_journal.undo.rbegin(); step != m_journal.undo.rend(); ++step) {
        const ProgramResult result = runProgram(*step, commandLimit);
        // A route of nebula's interface or a setting of its link is gone with
        // the interface: nothing left to take back.
        if (result.exitCode == 0) {
            m_log.info("Network change taken back", {{"command", joined(*step)}});
        } else if (result.exitCode && (result.output.find("No such process") != std::string::npos ||
                                       result.output.find("not found") != std::string::npos ||
                                       result.output.find("Cannot find device") != std::string::npos)) {
            continue;
        } else {
            m_log.warn(
                "Cannot take a network change back; trying again later",
                {{"command", joined(*step)},
                 {"error", result.exitCode ? firstLine(result.output) : std::string("it did not run to its end")}});
            remaining.undo.insert(remaining.undo.begin(), *step);
        }
    }
    m_journal = remaining;
    // A failed save is only logged; the in-memory journal still holds what is left and is written
    // at the next save.
    try {
        saveLocked();
    } catch (const std::exception& e) {
        m_log.error("Cannot write the network journal", {{"error", e.what()}});
    }
    return m_journal.empty();
}

bool NetworkSetup::undo()
{
    const std::lock_guard lock(m_mutex);
    return undoLocked();
}

// A missing journal file means nothing to take back. An unreadable one is logged and deleted, and
// nothing is reported as left.
std::vector<Argv> NetworkSetup::undoLeftovers()
{
    const std::lock_guard lock(m_mutex);
    const std::optional<std::string> text = readFileText(m_places.journalFile);
    if (!text) {
        return {};
    }
    try {
        m_journal = NetworkJournal::fromText(*text);
    } catch (const std::exception& e) {
        m_log.error("Cannot read what the last run changed on the network", {{"error", e.what()}});
        removeFileIfPresent(m_places.journalFile);
        return {};
    }
    m_log.warn("The last run ended without taking its network changes back; taking them back now");
    undoLocked();
    std::vector<Argv> left = m_journal.undo;
    if (m_journal.resolvConf) {
        left.push_back({"restore", m_journal.resolvConf->path});
    }
    return left;
}

} // namespace halvex::tessarine
