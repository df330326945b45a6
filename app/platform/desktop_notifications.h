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
        // A button of its own on the notification, where the desktop shows
        // buttons: its label, and what it does when pressed.
        QString actionLabel;
        std::function<void()> action;
    };

    // Set up once with the name notifications are shown under.
    virtual QCoro::Task<void> setUp(QString appName) = 0;
    virtual QCoro::Task<void> show(QString title, QString body, Reactions reactions) = 0;
};

} // namespace halvex
