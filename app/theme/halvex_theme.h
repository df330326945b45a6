#pragma once

#include "theme/text_styles.h"

#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

namespace halvex {

// The app's one look: a dark palette, the text styles' family as the
// default font, and one style sheet for the parts that Qt draws itself
// (tooltips, menus, scroll bars, drop-downs, selectable text). It is the
// application's look, so every window of the app wears it.
class HalvexTheme final
{
public:
    static HalvexTheme darkTheme();

    const QPalette& palette() const { return m_palette; }
    const QFont& font() const { return m_font; }
    const QString& styleSheet() const { return m_styleSheet; }

    // Gives the application this theme, and `root` its black background.
    void applyTo(QWidget& root) const;
    void applyToApplication() const;

private:
    HalvexTheme() = default;

    QPalette m_palette;
    QFont m_font;
    QString m_styleSheet;
};

} // namespace halvex
