#pragma once

#include "theme/material_icons.h"

#include <QWidget>

namespace halvex {

// A plain page for a tab whose screen is not there yet.
class PlaceholderPage final : public QWidget
{
    Q_OBJECT

public:
    PlaceholderPage(const QString& title, MaterialIcon icon, QWidget* parent = nullptr);
};

} // namespace halvex
