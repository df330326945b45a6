#pragma once

#include "config_manip.h"

#include <QByteArray>

namespace halvex {

// The datagram that makes a Nebula node answer: a packet header of version 0,
// type 1, subtype 1, remote index 0, message counter 1, and one byte of payload.
QByteArray nebulaProbeDatagram();

// Up to `options.attempts` pings one after the other, each cut off after
// `options.attemptLimit`. Never fails: any failure only means unreachable.
QCoro::Task<bool> probeStaticHost(QString endpoint, StaticHostOptions options = {});

} // namespace halvex
