#pragma once

#include "theme/text_styles.h"

#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace halvex {

// The app's one look: a dark palette, the text styles' family as the
// default font, and one style sheet for the parts that Qt draws itself
// (tooltips, scroll bars, drop-downs, selectable text).
class HalvexTheme final
{
public:
    static HalvexTheme darkTheme();

    const QPalette& palette() const { return m_palette; }
    const QFont& font() const { return m_font; }
    const QString& styleSheet() const { return m_styleSheet; }

    // Gives `root` and everything inside it this theme.
    void applyTo(QWidget& root) const;

private:
    HalvexTheme() = default;

    QPalette m_palette;
    QFont m_font;
    QString m_styleSheet;
};

} // namespace halvex
