#pragma once

#include <QWidget>

class QLineEdit;

namespace halvex {

class IconButton;

// The rounded search field of the log view: a search icon, a one-line field
// and, while it holds text, a clear icon.
class LogSearchBox final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 12;

    explicit LogSearchBox(QWidget* parent = nullptr);

    QString text() const;
    void clear();
    // Ctrl+F: the field gets the focus with its text marked.
    void focusField();

signals:
    // On every change of the text.
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    IconButton* m_clear;
};

// The look shared by the search box and the level menu button: black at 30 %
// with a faint white border.
void paintLogControlBox(QWidget& widget);

} // namespace halvex
