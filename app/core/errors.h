#pragma once

#include <QString>

#include <exception>

namespace halvex {

// Every failure the app reports carries a kind label and a message and reads
// "kind: message" when shown to the user or written to a log.
class Error : public std::exception
{
public:
    explicit Error(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toStdString())
    {
    }

    virtual QString kind() const = 0;
    const QString& message() const { return m_message; }
    QString text() const { return kind() + QStringLiteral(": ") + m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// A failure raised by the app itself.
class Exception : public Error
{
public:
    using Error::Error;
    QString kind() const override { return QStringLiteral("Exception"); }
};

// Input that does not have the expected form (YAML, JSON, a configuration).
class FormatException : public Error
{
public:
    using Error::Error;
    QString kind() const override { return QStringLiteral("FormatException"); }
};

// Text of any failure caught as a std::exception, our own ones included.
inline QString errorText(const std::exception& e)
{
    if (const auto* error = dynamic_cast<const Error*>(&e)) {
        return error->text();
    }
    return QString::fromUtf8(e.what());
}

} // namespace halvex
