#pragma once

#include "base/document.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace halvex::test {

// A small overlay network on the loopback: a certificate authority made by
// nebula-cert, a lighthouse nebula running with its tunnel device switched
// off, and client documents shaped as the app sends them (inline pki,
// static host map to the lighthouse). Needs no root. Everything it starts
// or writes goes away with it.
class LoopbackOverlay final
{
public:
    static constexpr const char* lighthouseIp = "10.77.0.1";
    static constexpr const char* clientIp = "10.77.0.2";

    LoopbackOverlay();
    ~LoopbackOverlay();
    LoopbackOverlay(const LoopbackOverlay&) = delete;
    LoopbackOverlay& operator=(const LoopbackOverlay&) = delete;

    // Empty when the overlay is ready; otherwise why not (for QSKIP/QFAIL).
    const QString& problem() const { return m_problem; }

    bool startLighthouse();
    void stopLighthouse();

    // The client's document as compact JSON text.
    tessarine::Json clientDocument() const;
    std::string clientDocumentText() const { return clientDocument().dump(); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    static std::uint16_t freeUdpPort();
    static std::uint16_t freeTcpPort();

private:
    bool sign(const QString& name, const QString& ip);
    QString readText(const QString& name) const;

    QTemporaryDir m_dir;
    QString m_problem;
    std::uint16_t m_lighthousePort = 0;
    std::unique_ptr<QProcess> m_lighthouse;
};

} // namespace halvex::test
