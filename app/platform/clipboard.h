#pragma once

#include <QCoroTask>
#include <QString>

namespace halvex {

// The system clipboard.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    virtual QCoro::Task<void> setText(QString text) = 0;

protected:
    Clipboard() = default;
};

// QGuiApplication's clipboard; needs a GUI application object.
class QtClipboard final : public Clipboard
{
public:
    QCoro::Task<void> setText(QString text) override;
};

} // namespace halvex
