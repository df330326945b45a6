#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace halvex {

// Desktop notifications about the connection. Operations throw an Error
// when the platform's notification service is missing or refuses.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    struct Reactions
    {
        std::function<void()> shown;
        // The user clicked the notification (its default action).
        std::function<void()> clicked;
        std::function<void(const QString& reason)> closed;
    };

    // Set up once with the name notifications are shown under.
    virtual QCoro::Task<void> setUp(QString appName) = 0;
    virtual QCoro::Task<void> show(QString title, QString body, Reactions reactions) = 0;
};

} // namespace halvex
