// Reading what comes back from a ping: the ping program's lines, their
// order as records, and raw ICMP datagrams.
#include "platform/linux/icmp_packet.h"
#include "platform/ping_output.h"

#include <QTest>
#include <QtEndian>

using namespace halvex;
using namespace std::chrono_literals;
using Kind = PingOutputLine::Kind;

// Registers these types with Qt's metatype system so that QTest data columns can hold them and
// QFETCH can read them back out of each row.
Q_DECLARE_METATYPE(halvex::PingOutputLine::Kind)
Q_DECLARE_METATYPE(QList<halvex::PingRecord>)
Q_DECLARE_METATYPE(halvex::PingRecord)

namespace {

// Builds the record a ping reply should turn into; the address text is parsed by QHostAddress, and
// a missing TTL or time stays empty rather than zero.
PingRecord reply(int seq, const char* ip, std::optional<int> ttl, std::optional<std::chrono::microseconds> time)
{
    return PingRecord::reply({seq, QHostAddress(QString::fromLatin1(ip)), ttl, time});
}

// A reply record that has only its sequence number, with no address, TTL or time, which is the
// form a request that was never answered takes.
PingRecord timedOut(int seq)
{
    return PingRecord::reply({seq, std::nullopt, std::nullopt, std::nullopt});
}

// Builds a 20-byte IPv4 header with no options. 0x45 means version 4 with a length of five 32-bit
// words. The total length at offset 2 covers the header plus the payload, so an 8-byte ICMP
// message gives 28. The TTL goes at offset 8 and protocol 1 (ICMP) at offset 9, and both addresses
// are stored big-endian at 12 and 16. The checksum stays zero.
QByteArray ipv4Header(quint8 ttl, const char* source, const char* destination, int payload)
{
    QByteArray header(20, '\0');
    header[0] = 0x45;
    qToBigEndian<quint16>(static_cast<quint16>(20 + payload), header.data() + 2);
    header[8] = static_cast<char>(ttl);
    header[9] = 1;
    qToBigEndian<quint32>(QHostAddress(QString::fromLatin1(source)).toIPv4Address(), header.data() + 12);
    qToBigEndian<quint32>(QHostAddress(QString::fromLatin1(destination)).toIPv4Address(), header.data() + 16);
    return header;
}

// Builds a fixed 40-byte IPv6 header. The payload length at offset 4 leaves out the header itself,
// next header 58 is ICMPv6, and the hop limit is 64. The 16-byte addresses are copied to offsets 8
// and 24.
QByteArray ipv6Header(const char* source, const char* destination, int payload)
{
    QByteArray header(40, '\0');
    header[0] = 0x60;
    qToBigEndian<quint16>(static_cast<quint16>(payload), header.data() + 4);
    header[6] = 58;
    header[7] = 64;
    const Q_IPV6ADDR from = QHostAddress(QString::fromLatin1(source)).toIPv6Address();
    const Q_IPV6ADDR to = QHostAddress(QString::fromLatin1(destination)).toIPv6Address();
    std::memcpy(header.data() + 8, &from, 16);
    std::memcpy(header.data() + 24, &to, 16);
    return header;
}

// Builds a bare 8-byte ICMP header: type, code, a zero checksum at 2–3, then the identifier at 4
// and the sequence at 6, both big-endian, with no payload after them.
QByteArray icmpMessage(quint8 type, quint8 code, quint16 id, quint16 seq)
{
    QByteArray message(8, '\0');
    message[0] = static_cast<char>(type);
    message[1] = static_cast<char>(code);
    qToBigEndian(id, message.data() + 4);
    qToBigEndian(seq, message.data() + 6);
    return message;
}

} // namespace

// Each *_data slot fills the table that the slot of the same name runs once per row.
class TestPingRecords final : public QObject
{
    Q_OBJECT

private slots:
    void programLine_data();
    void programLine();
    void programRun_data();
    void programRun();
    void echoRequestChecksum();
    void datagram_data();
    void datagram();
    void replyTimes_data();
    void replyTimes();
};

// Each row pairs one line of ping output with the fields it should yield. Times are given in
// milliseconds and come back in microseconds: "0.046 ms" gives 46 and "12.5 ms" gives 12500. A
// missing TTL reads as 0, a missing time as -1, and a missing address or error text as empty.
void TestPingRecords::programLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("seq");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<qint64>("microseconds");
    QTest::addColumn<QString>("error");

    QTest::newRow("IPv4 reply") << u"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.046 ms"_qs << Kind::reply << 1
                                << u"127.0.0.1"_qs << 64 << qint64(46) << QString();
    QTest::newRow("IPv6 reply") << u"64 bytes from fd00::1: icmp_seq=3 ttl=63 time=12.5 ms"_qs << Kind::reply << 3
                                << u"fd00::1"_qs << 63 << qint64(12500) << QString();
    QTest::newRow("whole milliseconds") << u"64 bytes from 10.0.0.1: icmp_seq=2 ttl=255 time=15 ms"_qs << Kind::reply
                                        << 2 << u"10.0.0.1"_qs << 255 << qint64(15000) << QString();
    // A second answer to sequence 2, marked DUP, is read as "other", so it never counts as a reply
    // a second time.
    QTest::newRow("duplicate reply") << u"64 bytes from 10.0.0.1: icmp_seq=2 ttl=64 time=1.00 ms (DUP!)"_qs
                                     << Kind::other << 0 << QString() << 0 << qint64(-1) << QString();
    QTest::newRow("no answer yet") << u"no answer yet for icmp_seq=2"_qs << Kind::noAnswer << 2 << QString() << 0
                                   << qint64(-1) << QString();
    QTest::newRow("IPv4 unreachable") << u"From 10.0.0.254 icmp_seq=1 Destination Host Unreachable"_qs << Kind::error
                                      << 1 << u"10.0.0.254"_qs << 0 << qint64(-1) << u"Destination Host Unreachable"_qs;
    QTest::newRow("IPv6 no route") << u"From ::1 icmp_seq=2 Destination unreachable: No route"_qs << Kind::error << 2
                                   << u"::1"_qs << 0 << qint64(-1) << u"Destination unreachable: No route"_qs;
    QTest::newRow("header") << u"PING 10.0.0.1 (10.0.0.1) 56(84) bytes of data."_qs << Kind::other << 0 << QString()
                            << 0 << qint64(-1) << QString();
    QTest::newRow("round trip line") << u"rtt min/avg/max/mdev = 0.1/0.2/0.3/0.0 ms"_qs << Kind::other << 0 << QString()
                                     << 0 << qint64(-1) << QString();
}

// For lines of kind "other" only the kind is compared, so the row's remaining columns do not
// matter for them.
void TestPingRecords::programLine()
{
    QFETCH(QString, line);
    QFETCH(Kind, kind);
    QFETCH(int, seq);
    QFETCH(QString, from);
    QFETCH(int, ttl);
    QFETCH(qint64, microseconds);
    QFETCH(QString, error);

    const PingOutputLine parsed = parsePingOutputLine(line);
    QCOMPARE(parsed.kind, kind);
    if (kind == Kind::other) {
        return;
    }
    QCOMPARE(parsed.seq, seq);
    QCOMPARE(parsed.from.has_value(), !from.isEmpty());
    if (parsed.from) {
        QCOMPARE(*parsed.from, QHostAddress(from));
    }
    QCOMPARE(parsed.ttl.value_or(0), ttl);
    QCOMPARE(parsed.time ? parsed.time->count() : qint64(-1), microseconds);
    QCOMPARE(parsed.errorText, error);
}

// Each row feeds its lines in order and expects one record per request in sequence order, followed
// by a closing summary of transmitted, received and elapsed time. When the statistics line
// arrives, every request still open becomes timed out. In "late and lost replies" three were sent
// and only 1 and 2 answered, so timedOut(3) comes just before closing({3, 2, 2010ms}). The header,
// the blank line and the statistics banner yield nothing.
void TestPingRecords::programRun_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<PingRecord>>("records");

    QTest::newRow("all answered") << QStringList{
        u"PING 10.0.0.1 (10.0.0.1) 56(84) bytes of data."_qs,
        u"64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=12.0 ms"_qs,
        u"64 bytes from 10.0.0.1: icmp_seq=2 ttl=64 time=15.0 ms"_qs,
        u"64 bytes from 10.0.0.1: icmp_seq=3 ttl=64 time=0.4 ms"_qs,
        u""_qs,
        u"--- 10.0.0.1 ping statistics ---"_qs,
        u"3 packets transmitted, 3 received, 0% packet loss, time 2003ms"_qs,
    } << QList<PingRecord>{
        reply(1, "10.0.0.1", 64, 12000us),
        reply(2, "10.0.0.1", 64, 15000us),
        reply(3, "10.0.0.1", 64, 400us),
        PingRecord::closing({3, 3, 2003ms}),
    };
    // A reply that arrives after "no answer yet" still counts; the last
    // request's silence shows only in the statistics.
    QTest::newRow("late and lost replies") << QStringList{
        u"64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=12.0 ms"_qs,
        u"no answer yet for icmp_seq=2"_qs,
        u"64 bytes from 10.0.0.1: icmp_seq=2 ttl=64 time=1500 ms"_qs,
        u"3 packets transmitted, 2 received, 33.3333% packet loss, time 2010ms"_qs,
    } << QList<PingRecord>{
        reply(1, "10.0.0.1", 64, 12000us),
        reply(2, "10.0.0.1", 64, 1500000us),
        timedOut(3),
        PingRecord::closing({3, 2, 2010ms}),
    };
    // A later request settled early waits for the earlier ones.
    QTest::newRow("records stay in request order") << QStringList{
        u"no answer yet for icmp_seq=1"_qs,
        u"64 bytes from fd00::1: icmp_seq=2 ttl=64 time=3.0 ms"_qs,
        u"3 packets transmitted, 1 received, 66% packet loss, time 2004ms"_qs,
    } << QList<PingRecord>{
        timedOut(1),
        reply(2, "fd00::1", 64, 3000us),
        timedOut(3),
        PingRecord::closing({3, 1, 2004ms}),
    };
    // Each "From …" error line becomes a failure record holding the text after the sequence
    // number. The "+3 errors" in the statistics leaves the closing counts at 3 sent and 0
    // received.
    QTest::newRow("errors") << QStringList{
        u"From ::1 icmp_seq=1 Destination unreachable: No route"_qs,
        u"From ::1 icmp_seq=2 Destination unreachable: No route"_qs,
        u"From ::1 icmp_seq=3 Destination unreachable: No route"_qs,
        u"3 packets transmitted, 0 received, +3 errors, 100% packet loss, time 2030ms"_qs,
    } << QList<PingRecord>{
        PingRecord::failure(u"Destination unreachable: No route"_qs),
        PingRecord::failure(u"Destination unreachable: No route"_qs),
        PingRecord::failure(u"Destination unreachable: No route"_qs),
        PingRecord::closing({3, 0, 2030ms}),
    };
    // Once the statistics line has closed request 1 as timed out, a reply for it that comes later
    // is ignored.
    QTest::newRow("nothing after the statistics") << QStringList{
        u"1 packets transmitted, 0 received, 100% packet loss, time 0ms"_qs,
        u"64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=12.0 ms"_qs,
    } << QList<PingRecord>{timedOut(1), PingRecord::closing({1, 0, 0ms})};
}

// Collects whatever each feed() call returns and compares it entry by entry, printing both records
// with toString() when they differ.
void TestPingRecords::programRun()
{
    QFETCH(QStringList, lines);
    QFETCH(QList<PingRecord>, records);

    PingOutputReader reader;
    QList<PingRecord> read;
    for (const QString& line : std::as_const(lines)) {
        read += reader.feed(line);
    }
    QCOMPARE(read.size(), records.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        QVERIFY2(read[i] == records[i], qPrintable(read[i].toString() + u" != " + records[i].toString()));
    }
    QVERIFY(reader.hasSummary());
}

// An echo request is an 8-byte header plus the payload, so 56 bytes give 64. Its type is 8 for
// IPv4 and 128 for ICMPv6, and the sequence is stored at offset 6. In the odd-length case, 00 01
// f2 is summed as 0x0001 + 0xf200 = 0xf201, whose complement is 0x0dfe.
void TestPingRecords::echoRequestChecksum()
{
    const QByteArray packet = icmp::echoRequest(icmp::Family::v4, 0x1234, 7, QByteArray(56, 'x'));
    QCOMPARE(packet.size(), 64);
    QCOMPARE(quint8(packet[0]), quint8(8));
    // A packet with its checksum in place sums to zero.
    QCOMPARE(icmp::checksum(packet), quint16(0));
    QCOMPARE(qFromBigEndian<quint16>(packet.constData() + 6), quint16(7));
    QCOMPARE(quint8(icmp::echoRequest(icmp::Family::v6, 1, 1, {})[0]), quint8(128));
    // Odd lengths are padded with a zero byte.
    QCOMPARE(icmp::checksum(QByteArray::fromHex("0001f2")), quint16(~quint16(0x0001 + 0xf200)));
}

// kind is -1 when parse must return nothing, 0 for an echo reply and 1 for an error. ttl is -1
// whenever no IP header is passed, since the TTL can only come from that header. Every accepted
// row carries identifier 0x4242, whether in the reply itself or in the request an error quotes.
void TestPingRecords::datagram_data()
{
    QTest::addColumn<bool>("v6");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("withIpHeader");
    QTest::addColumn<int>("kind"); // -1: ignored, 0: reply, 1: error
    QTest::addColumn<int>("seq");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<QString>("text");

    // Type 0 with code 0 is an IPv4 echo reply.
    const QByteArray v4Reply = icmpMessage(0, 0, 0x4242, 9);
    QTest::newRow("IPv4 reply with its header")
        << false << ipv4Header(61, "10.0.0.1", "10.0.0.2", 8) + v4Reply << true << 0 << 9 << 61 << QString();
    QTest::newRow("IPv4 reply alone") << false << v4Reply << false << 0 << 9 << -1 << QString();
    QTest::newRow("IPv6 reply") << true << icmpMessage(129, 0, 0x4242, 5) << false << 0 << 5 << -1 << QString();
    const QByteArray quotedV4 = ipv4Header(255, "10.0.0.2", "10.0.0.9", 8) + icmpMessage(8, 0, 0x4242, 3);
    QTest::newRow("IPv4 host unreachable")
        << false << ipv4Header(64, "10.0.0.254", "10.0.0.2", 8 + 28) + icmpMessage(3, 1, 0, 0) + quotedV4 << true << 1
        << 3 << -1 << u"Destination Host Unreachable"_qs;
    // The same quoted request under type 11, given without an outer IP header, so no TTL can be
    // read.
    QTest::newRow("IPv4 time exceeded") << false << icmpMessage(11, 0, 0, 0) + quotedV4 << false << 1 << 3 << -1
                                        << u"Time to live exceeded"_qs;
    const QByteArray quotedV6 = ipv6Header("fd00::1", "fd00:201::2", 8) + icmpMessage(128, 0, 0x4242, 4);
    QTest::newRow("IPv6 no route") << true << icmpMessage(1, 0, 0, 0) + quotedV6 << false << 1 << 4 << -1
                                   << u"Destination unreachable: No route"_qs;
    // An echo request (type 8) is neither a reply nor an error, so parse ignores it.
    QTest::newRow("someone's echo request") << false << icmpMessage(8, 0, 1, 1) << false << -1 << 0 << -1 << QString();
    // The quoted header's protocol byte is changed from 1 (ICMP) to 17 (UDP), so the error does
    // not concern an echo request and parse ignores it.
    QTest::newRow("error about another protocol")
        << false
        << icmpMessage(3, 3, 0, 0) + ipv4Header(64, "10.0.0.2", "10.0.0.9", 8).replace(9, 1, "\x11", 1) +
               QByteArray(8, '\0')
        << false << -1 << 0 << -1 << QString();
    // 0x45 announces a 20-byte header, but only 12 bytes are present.
    QTest::newRow("truncated header") << false << QByteArray(12, '\x45') << true << -1 << 0 << -1 << QString();
    // Five bytes are too short even for the 8-byte ICMP header.
    QTest::newRow("truncated message") << true << QByteArray(5, '\0') << false << -1 << 0 << -1 << QString();
    // An ICMPv6 error whose quote holds 20 bytes, too few for the 40-byte IPv6 header it must
    // contain.
    QTest::newRow("truncated quote") << true << icmpMessage(1, 0, 0, 0) + QByteArray(20, '\0') << false << -1 << 0 << -1
                                     << QString();
}

// For error rows, also checks that the destination is taken from the quoted request's header.
void TestPingRecords::datagram()
{
    QFETCH(bool, v6);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, withIpHeader);
    QFETCH(int, kind);
    QFETCH(int, seq);
    QFETCH(int, ttl);
    QFETCH(QString, text);

    const std::optional<icmp::Message> message =
        icmp::parse(v6 ? icmp::Family::v6 : icmp::Family::v4, bytes, withIpHeader);
    if (kind < 0) {
        QVERIFY(!message);
        return;
    }
    QVERIFY(message);
    QCOMPARE(message->kind == icmp::Message::Kind::error, kind == 1);
    QCOMPARE(message->identifier, quint16(0x4242));
    QCOMPARE(int(message->sequence), seq);
    QCOMPARE(message->ttl.value_or(-1), ttl);
    QCOMPARE(message->errorText, text);
    if (kind == 1) {
        QVERIFY(message->originalDestination);
        QCOMPARE(*message->originalDestination, QHostAddress(v6 ? u"fd00:201::2"_qs : u"10.0.0.9"_qs));
    }
}

// replyMilliseconds() truncates rather than rounds: 1999 µs gives 1 and 64 400 µs gives 64.
// Anything under a millisecond, including 0, gives 0, shown as "<1ms". Timed-out, failure and
// summary records have no reply time at all.
void TestPingRecords::replyTimes_data()
{
    QTest::addColumn<PingRecord>("record");
    QTest::addColumn<qint64>("milliseconds"); // -1: no reply
    QTest::addColumn<QString>("shown");

    QTest::newRow("under a millisecond") << reply(1, "10.0.0.1", 64, 572us) << qint64(0) << u"<1ms"_qs;
    QTest::newRow("no time at all") << reply(1, "10.0.0.1", 64, 0us) << qint64(0) << u"<1ms"_qs;
    QTest::newRow("truncated") << reply(1, "10.0.0.1", 64, 1999us) << qint64(1) << u"1ms"_qs;
    QTest::newRow("far") << reply(1, "10.0.0.1", 64, 64'400us) << qint64(64) << u"64ms"_qs;
    QTest::newRow("timed out") << timedOut(2) << qint64(-1) << QString();
    QTest::newRow("error") << PingRecord::failure(u"Network is unreachable"_qs) << qint64(-1) << QString();
    QTest::newRow("summary") << PingRecord::closing({3, 3, 2s}) << qint64(-1) << QString();
}

// latencyText is checked only for rows that have a reply time.
void TestPingRecords::replyTimes()
{
    QFETCH(PingRecord, record);
    QFETCH(qint64, milliseconds);
    QFETCH(QString, shown);

    QCOMPARE(record.replyMilliseconds().value_or(-1), milliseconds);
    if (milliseconds >= 0) {
        QCOMPARE(latencyText(milliseconds), shown);
    }
}

// Generates a main() that uses QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestPingRecords)
#include "tst_ping_records.moc"
