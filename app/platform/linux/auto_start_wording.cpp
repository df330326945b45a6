#include "platform/auto_start_wording.h"

namespace halvex {

// Linux starts the app at login through an autostart entry.
AutoStartWording autoStartWording()
{
    return {QStringLiteral("Start at login"), QStringLiteral("Launch the app automatically when you log in")};
}

} // namespace halvex
