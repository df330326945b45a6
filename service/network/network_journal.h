// The journal of network changes not yet taken back, as a file.

#pragma once

#include "base/document.h"
#include "network/network_step.h"

#include <optional>
#include <string>
#include <vector>

namespace halvex::tessarine {

// The resolver file as it was before the service wrote its own.
struct ResolvConfBackup
{
    std::string path;
    bool existed = false;
    std::optional<std::string> linkTarget; // it was a symbolic link to this
    std::string content;                   // else its bytes, exactly

    bool operator==(const ResolvConfBackup&) const = default;
};

// What the service changed on the machine and has not yet taken back, kept
// in a file as each change is made, so a service that was killed takes it
// back at its next start.
struct NetworkJournal
{
    std::vector<Argv> undo; // in the order the changes were made
    std::optional<ResolvConfBackup> resolvConf;

    bool empty() const { return undo.empty() && !resolvConf; }
    bool operator==(const NetworkJournal&) const = default;

    // The file's text. The resolver file's bytes are kept as hexadecimal, so
    // text in any encoding comes back exactly.
    std::string toText() const;
    // Throws std::runtime_error for text that is not a journal.
    static NetworkJournal fromText(const std::string& text);
};

} // namespace halvex::tessarine
