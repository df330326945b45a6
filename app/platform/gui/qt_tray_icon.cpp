#include "platform/gui/qt_tray_icon.h"

#include "core/errors.h"

#include "platform/gui/svg_icon_engine.h"

#include <QActionGroup>
#include <QFileInfo>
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
    m_pendingLimit.setSingleShot(true);
    m_pendingLimit.setInterval(openMenuPatience);
    connect(&m_pendingLimit, &QTimer::timeout, this, [this] {
        m_openMenus = 0;
        installPendingMenu();
    });
}

QtTrayIcon::~QtTrayIcon()
{
    m_icon.hide();
    m_icon.setContextMenu(nullptr);
}

QIcon QtTrayIcon::iconFor(const QString& imagePath)
{
    if (!imagePath.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        return QIcon(imagePath);
    }
    // Panels that draw themed icons by name get the name only where the
    // package put the picture into the theme.
    const QString name = QFileInfo(imagePath).completeBaseName();
    auto engine = std::make_unique<SvgIconEngine>(imagePath, QIcon::hasThemeIcon(name) ? name : QString());
    if (!engine->isValid()) {
        return QIcon();
    }
    return QIcon(engine.release());
}

void QtTrayIcon::setIcon(const QString& imagePath, bool isTemplate, int pointSize)
{
    // Panels here tint nothing themselves, so the template flag has no use.
    Q_UNUSED(isTemplate);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        throw Exception(QStringLiteral("No system tray is available"));
    }
    const QIcon icon = iconFor(imagePath);
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        throw Exception(u"Cannot read the tray image " + imagePath);
    }
    Q_UNUSED(pointSize); // the panel asks for its own size
    m_icon.setIcon(icon);
    m_icon.show();
}

void QtTrayIcon::setToolTip(const QString& text)
{
    m_icon.setToolTip(text);
}

void QtTrayIcon::setContextMenu(const QList<TrayMenuEntry>& entries)
{
    if (m_openMenus > 0) {
        m_pendingMenu = entries;
        if (!m_pendingLimit.isActive()) {
            m_pendingLimit.start();
        }
        return;
    }
    installMenu(entries);
}

void QtTrayIcon::installMenu(const QList<TrayMenuEntry>& entries)
{
    // The menu is refilled in place. A new menu would take the old one's bus
    // object away for a moment, and a panel reading the menu just then would
    // be told there is none.
    if (!m_menu) {
        m_menu = std::make_unique<QMenu>();
        m_menu->setObjectName(QStringLiteral("trayMenu"));
        watchOpening(m_menu.get());
        m_icon.setContextMenu(m_menu.get());
    } else {
        m_menu->clear();
        qDeleteAll(m_menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
        qDeleteAll(m_menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
    }
    fillMenu(m_menu.get(), entries);
    m_openMenus = 0;
}

void QtTrayIcon::watchOpening(QMenu* menu)
{
    connect(menu, &QMenu::aboutToShow, this, &QtTrayIcon::onMenuShown);
    connect(menu, &QMenu::aboutToHide, this, &QtTrayIcon::onMenuHidden);
}

void QtTrayIcon::fillMenu(QMenu* menu, const QList<TrayMenuEntry>& entries)
{
    QActionGroup* radios = nullptr;
    for (const TrayMenuEntry& entry : entries) {
        switch (entry.type) {
        case TrayMenuEntry::Type::Separator:
            menu->addSeparator();
            break;
        case TrayMenuEntry::Type::Submenu: {
            QMenu* submenu = menu->addMenu(entry.label);
            submenu->setObjectName(u"trayMenu_" + entry.key);
            submenu->setEnabled(entry.enabled);
            watchOpening(submenu);
            fillMenu(submenu, entry.children);
            break;
        }
        case TrayMenuEntry::Type::Normal: {
            QAction* action = menu->addAction(entry.label);
            action->setObjectName(u"trayEntry_" + entry.key);
            action->setEnabled(entry.enabled);
            if (entry.radio) {
                if (!radios) {
                    radios = new QActionGroup(menu);
                    radios->setExclusive(true);
                }
                action->setCheckable(true);
                action->setChecked(entry.checked);
                radios->addAction(action);
            }
            const QString key = entry.key;
            connect(action, &QAction::triggered, this, [this, key] { emit menuItemClicked(key); });
            break;
        }
        }
    }
}

void QtTrayIcon::onMenuShown()
{
    ++m_openMenus;
}

void QtTrayIcon::onMenuHidden()
{
    m_openMenus = std::max(0, m_openMenus - 1);
    if (m_openMenus == 0 && m_pendingMenu) {
        // Not from inside the menu's own signal: the menu is replaced.
        QMetaObject::invokeMethod(this, &QtTrayIcon::installPendingMenu, Qt::QueuedConnection);
    }
}

void QtTrayIcon::installPendingMenu()
{
    if (m_openMenus > 0 || !m_pendingMenu) {
        return;
    }
    m_pendingLimit.stop();
    const QList<TrayMenuEntry> entries = std::move(*m_pendingMenu);
    m_pendingMenu.reset();
    installMenu(entries);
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
