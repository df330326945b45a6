#pragma once

#include <QLabel>
#include <QStringList>

namespace halvex {

// A label that wraps its text onto at most `maxLines` lines and cuts the
// last one with "…" when the text needs more. Assistive technology reads
// the whole text.
class ElidedLabel final : public QLabel
{
    Q_OBJECT

public:
    ElidedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    int maxLines() const { return m_maxLines; }
    // The lines as drawn in `width` units.
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_maxLines;
};

} // namespace halvex
