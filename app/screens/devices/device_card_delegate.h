#pragma once

#include "screens/devices/device_card_layout.h"

#include <QElapsedTimer>
#include <QStyledItemDelegate>

#include <functional>

namespace halvex {

// Paints one device card and turns presses on it into the list's two
// actions: the allow/block switch and the tap that copies the address.
class DeviceCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The card of the row an index of the view stands for.
    using CardOf = std::function<DeviceCard(const QModelIndex&)>;

    explicit DeviceCardDelegate(CardOf cardOf, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event,
                     QAbstractItemModel* model,
                     const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    DeviceCardLayout layoutFor(const QModelIndex& index, const QRect& row) const;

signals:
    void switchToggled(const QModelIndex& index, bool allowed);
    void tapped(const QModelIndex& index);

private:
    void paintCard(QPainter& painter, const DeviceCard& card, const DeviceCardLayout& layout) const;
    void paintMarker(QPainter& painter, const DeviceCard& card, const DeviceCardLayout& layout) const;
    void paintSwitch(QPainter& painter, const DeviceCard& card, const DeviceCardLayout& layout) const;

    CardOf m_cardOf;
    DeviceCardFonts m_fonts;
    // Drives the spinning marker of rows being pinged.
    QElapsedTimer m_clock;
};

} // namespace halvex
