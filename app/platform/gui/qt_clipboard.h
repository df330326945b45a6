#pragma once

#include "platform/clipboard.h"

namespace halvex {

// QGuiApplication's clipboard; needs a GUI application object.
class QtClipboard final : public Clipboard
{
public:
    QCoro::Task<void> setText(QString text) override;
};

} // namespace halvex
