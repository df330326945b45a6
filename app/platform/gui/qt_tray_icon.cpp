#include "platform/gui/qt_tray_icon.h"

#include "core/errors.h"

#include <QIcon>

namespace halvex {

namespace {

// Often enough for an icon to follow a panel that starts late by a moment;
// each look is one question on the session bus.
constexpr std::chrono::seconds availabilityCheckPeriod{3};

} // namespace

QtTrayIcon::QtTrayIcon(QObject* parent)
    : TrayIcon(parent)
    , m_available(QSystemTrayIcon::isSystemTrayAvailable())
{
    connect(&m_icon, &QSystemTrayIcon::activated, this, &QtTrayIcon::onActivated);
    m_availabilityCheck.setTimerType(Qt::VeryCoarseTimer);
    m_availabilityCheck.setInterval(availabilityCheckPeriod);
    connect(&m_availabilityCheck, &QTimer::timeout, this, &QtTrayIcon::checkAvailability);
    m_availabilityCheck.start();
}

QtTrayIcon::~QtTrayIcon()
{
    m_icon.hide();
    m_icon.setContextMenu(nullptr);
}

void QtTrayIcon::setIcon(const QString& imagePath, bool isTemplate, int pointSize)
{
    // Panels here tint nothing themselves, so the template flag has no use.
    Q_UNUSED(isTemplate);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        throw Exception(QStringLiteral("No system tray is available"));
    }
    QIcon icon(imagePath);
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        throw Exception(u"Cannot read the tray image " + imagePath);
    }
    Q_UNUSED(pointSize); // the panel scales the icon to its own size
    m_icon.setIcon(icon);
    m_icon.show();
}

void QtTrayIcon::setToolTip(const QString& text)
{
    m_icon.setToolTip(text);
}

void QtTrayIcon::setContextMenu(const QList<TrayMenuEntry>& entries)
{
    auto menu = std::make_unique<QMenu>();
    for (const TrayMenuEntry& entry : entries) {
        if (entry.type == TrayMenuEntry::Type::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.label);
        action->setEnabled(entry.enabled);
        const QString key = entry.key;
        connect(action, &QAction::triggered, this, [this, key] { emit menuItemClicked(key); });
    }
    m_icon.setContextMenu(menu.get());
    m_menu = std::move(menu);
}

void QtTrayIcon::popUpContextMenu()
{
    // QSystemTrayIcon opens the menu installed with setContextMenu on a right
    // press by itself (through the panel's own menu for a StatusNotifierItem);
    // opening it here as well would show it twice.
}

bool QtTrayIcon::isAvailable() const
{
    return m_available;
}

void QtTrayIcon::checkAvailability()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available != m_available) {
        m_available = available;
        emit availableChanged();
    }
}

void QtTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        emit leftButtonPressed();
        break;
    case QSystemTrayIcon::Context:
        emit rightButtonPressed();
        break;
    default:
        break;
    }
}

} // namespace halvex
