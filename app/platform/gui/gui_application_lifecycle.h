#pragma once

#include "platform/application_lifecycle.h"

namespace halvex {

// The GUI application's own state changes; silent without a GUI application.
class GuiApplicationLifecycle final : public ApplicationLifecycle
{
    Q_OBJECT

public:
    explicit GuiApplicationLifecycle(QObject* parent = nullptr);
};

} // namespace halvex
