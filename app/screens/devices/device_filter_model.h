#pragma once

#include <QSortFilterProxyModel>

namespace halvex {

class DeviceListModel;

// The devices whose name, overlay address or user holds the typed text, in
// any letter case, in the fetched order.
class DeviceFilterModel final : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit DeviceFilterModel(DeviceListModel& devices, QObject* parent = nullptr);

    void setFilterText(const QString& text);
    const QString& filterText() const { return m_text; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    DeviceListModel& m_devices;
    QString m_text;
};

} // namespace halvex
