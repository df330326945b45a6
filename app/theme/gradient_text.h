#pragma once

#include "theme/text_styles.h"

#include <QWidget>

namespace halvex {

// Text filled with the accent gradient, spread over the text's own bounds.
// The style gives the font only: its colour is replaced by the gradient.
class GradientText final : public QWidget
{
    Q_OBJECT

public:
    GradientText(const QString& text, TextStyle style, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    TextStyle textStyle() const { return m_style; }
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    TextStyle m_style;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace halvex
