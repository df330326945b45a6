#pragma once

#include <QObject>

namespace halvex {

// Tells when the program comes to the foreground or goes to the background,
// where the window system has such a notion.
class ApplicationLifecycle : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void stateChanged(Qt::ApplicationState state);
};

} // namespace halvex
