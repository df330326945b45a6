#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace halvex {

// Who owns the sockets that listen on a loopback address and port: every one
// that a connection to that address would reach (the address itself, or the
// wildcard address it falls under). Anyone on the machine may listen on a
// free loopback port, so before something secret goes there the owner says
// whether it is the program meant.
struct LoopbackListeners
{
    // Set when the owners cannot be told; the list is then meaningless.
    QString problem;
    // The owners' user ids, one per listening socket; empty when nothing listens.
    QList<uint> owners;
};

LoopbackListeners loopbackListeners(const QHostAddress& address, quint16 port);

} // namespace halvex
