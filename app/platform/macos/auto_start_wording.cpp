/*
 * Supplies the macOS label and longer description for the automatic-start option.
 */
#include "platform/auto_start_wording.h"

namespace halvex {

AutoStartWording autoStartWording()
{
    return {QStringLiteral("Start with macOS"), QStringLiteral("Launch the app automatically when macOS starts")};
}

} // namespace halvex
