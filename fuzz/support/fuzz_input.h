#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace halvex::fuzz {

// The fuzzer's bytes as Qt sees a file or a reply: copied, never shared.
inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Several inputs in one: the parts are separated by NUL bytes, so seeds stay
// readable and the fuzzer can grow each part on its own. Missing parts are empty.
inline QList<QByteArray> parts(const QByteArray& input, qsizetype count)
{
    QList<QByteArray> result = input.split('\0');
    while (result.size() > count) {
        result[count - 1] += '\0' + result.takeLast();
    }
    while (result.size() < count) {
        result.append(QByteArray());
    }
    return result;
}

// Some targets need an application object (timers, sockets, the event loop);
// it lives for the whole run and is created before the first input.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "halvex_fuzz";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QCoreApplication(argc, argv);
    }
}

// A broken invariant: stop the run so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what)
{
    qFatal("fuzz invariant broken: %s", what);
    std::abort();
}

} // namespace halvex::fuzz
