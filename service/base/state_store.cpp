// The state kept between runs: secret, auto-connect, last document, resume flag.

#include "base/state_store.h"

#include "base/private_files.h"

namespace halvex::tessarine {

namespace {

// Strips only trailing newlines, carriage returns and spaces, so a file holding "true\r\n" still
// reads as "true"; leading whitespace is kept.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

StateStore::StateStore(ServicePaths paths)
    : m_paths(std::move(paths))
{
}

std::string StateStore::secret() const
{
    // Every accessor holds this object's one mutex, so reads and writes through the same
    // StateStore never interleave; other objects or processes using the same folder are not held
    // off.
    const std::lock_guard lock(m_mutex);
    return trimmed(readFileText(m_paths.secretFile(), 4096).value_or(std::string()));
}

void StateStore::setSecret(const std::string& secret)
{
    const std::lock_guard lock(m_mutex);
    // The state folder is made before every write, so any setter works even when nothing has
    // created the folder yet.
    ensurePrivateDirectory(m_paths.stateDir);
    writePrivateFile(m_paths.secretFile(), secret);
}

bool StateStore::autoConnect() const
{
    const std::lock_guard lock(m_mutex);
    // A missing file and any text other than "true" after trimming both mean off.
    return trimmed(readFileText(m_paths.autoConnectFile(), 64).value_or(std::string())) == "true";
}

void StateStore::setAutoConnect(bool enabled)
{
    const std::lock_guard lock(m_mutex);
    ensurePrivateDirectory(m_paths.stateDir);
    writePrivateFile(m_paths.autoConnectFile(), enabled ? "true\n" : "false\n");
}

std::optional<std::string> StateStore::lastDocument() const
{
    const std::lock_guard lock(m_mutex);
    // Returned as stored, untrimmed, unlike the other values.
    return readFileText(m_paths.lastDocumentFile());
}

void StateStore::setLastDocument(const std::string& document)
{
    const std::lock_guard lock(m_mutex);
    ensurePrivateDirectory(m_paths.stateDir);
    writePrivateFile(m_paths.lastDocumentFile(), document);
}

bool StateStore::takeResume()
{
    const std::lock_guard lock(m_mutex);
    // Only whether the file could be read counts, not what it holds. It is then removed, so a
    // resume request is reported once and later calls give false.
    const bool present = readFileText(m_paths.resumeFile(), 64).has_value();
    removeFileIfPresent(m_paths.resumeFile());
    return present;
}

void StateStore::setResume()
{
    const std::lock_guard lock(m_mutex);
    ensurePrivateDirectory(m_paths.stateDir);
    writePrivateFile(m_paths.resumeFile(), "1\n");
}

} // namespace halvex::tessarine
