#pragma once

#include <QString>

namespace halvex {

// How the auto-start switch reads on this platform.
struct AutoStartWording
{
    QString title;
    QString line;
};

AutoStartWording autoStartWording();

} // namespace halvex
