#pragma once

#include "base/service_paths.h"

#include <mutex>
#include <optional>
#include <string>

namespace halvex::tessarine {

// What the service keeps between runs, each in a root-only file of its state
// folder: the pairing secret, the auto-connect setting, the last document it
// started and whether a tunnel was up when the service was last restarted on
// purpose (an update). Writes throw std::runtime_error with the reason.
class StateStore final
{
public:
    explicit StateStore(ServicePaths paths);

    const ServicePaths& paths() const { return m_paths; }

    std::string secret() const;
    void setSecret(const std::string& secret);

    bool autoConnect() const;
    void setAutoConnect(bool enabled);

    std::optional<std::string> lastDocument() const;
    void setLastDocument(const std::string& document);

    // Set just before a restart that should bring the tunnel back.
    bool takeResume();
    void setResume();

private:
    ServicePaths m_paths;
    mutable std::mutex m_mutex;
};

} // namespace halvex::tessarine
