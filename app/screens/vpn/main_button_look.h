#pragma once

#include "theme/material_icons.h"

#include <QString>

namespace halvex {

// The VPN tab's main button for the two connection flags: "Connect" only
// when neither is set; otherwise "Disconnect", which also cancels a connect
// under way.
struct MainButtonLook
{
    QString label;
    MaterialIcon icon;
    bool connects;
};

inline MainButtonLook mainButtonLook(bool connected, bool connecting)
{
    if (connecting) {
        return {QStringLiteral("Disconnect"), MaterialIcon::hourglassEmpty, false};
    }
    if (connected) {
        return {QStringLiteral("Disconnect"), MaterialIcon::stop, false};
    }
    return {QStringLiteral("Connect"), MaterialIcon::playArrow, true};
}

} // namespace halvex
