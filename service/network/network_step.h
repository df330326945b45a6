#pragma once

#include <string>
#include <vector>

namespace halvex::tessarine {

using Argv = std::vector<std::string>;

// One change the service makes to the machine's network, as the command that
// makes it and the command that takes exactly that change back. An empty
// `undo` means the change goes away by itself (with nebula's interface).
struct NetworkStep
{
    Argv apply;
    Argv undo;

    bool operator==(const NetworkStep&) const = default;
};

} // namespace halvex::tessarine
