/*
 * Table-driven checks of two rules from ConnectionRules: how a status word from the service
 * changes a ConnectionState, and how service log lines change it given a ConnectionAttempt. Each
 * data function builds rows of a before-state, the inputs and the expected after-state. The
 * matching test function fetches one row, makes a single ConnectionRules call and compares the
 * whole resulting state. Log lines carry a leading UTC time field, so the rules can tell lines
 * written before an attempt from lines written after it. A last test checks that a
 * ConnectionAttempt drops its mark when the log is shorter than the mark.
 */
#include "controller/connection_rules.h"

#include <QTest>

using namespace halvex;

// Lets QTest::addColumn and QFETCH carry ConnectionState values through the test data table.
Q_DECLARE_METATYPE(halvex::ConnectionState)

namespace {

// Brace initialisation follows ConnectionState's member order, so the arguments must stay in the
// order connected, connecting, disconnecting, status word.
ConnectionState state(bool connected, bool connecting, bool disconnecting, const QString& word)
{
    return ConnectionState{connected, connecting, disconnecting, word};
}

// Prefixes a line with time="…" in UTC ISO form. Qt::ISODate drops milliseconds, so every time
// check in these rows works in whole seconds.
QString at(const QDateTime& time, const QString& rest)
{
    return u"time=\"" + time.toUTC().toString(Qt::ISODate) + u"\" " + rest;
}

// Has no time field. Rows use it raw to cover untimed lines, or wrapped by at() to give it a time.
const QString handshake = u"level=info msg=\"Handshake message received\" certName=lh"_qs;

} // namespace

class TestConnectionRules final : public QObject
{
    Q_OBJECT

private slots:
    void applyStatus_data()
    {
        QTest::addColumn<ConnectionState>("before");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("handshake");
        QTest::addColumn<ConnectionState>("after");

        // Every row built with this helper is disconnecting with the word "Disconnected"; only the
        // first two flags vary.
        const auto any = [](bool c, bool g) {
            return state(c, g, true, u"Disconnected"_qs);
        };
        // While disconnecting, a late "connected" with a handshake leaves the state exactly as it
        // was.
        QTest::newRow("disconnecting, late connected") << any(true, true) << u"connected"_qs << true << any(true, true);
        // Any other word ends the disconnect and clears all three flags, whatever they were.
        QTest::newRow("disconnecting, other word")
            << any(true, true) << u"disconnected"_qs << false << state(false, false, false, u"Disconnected"_qs);
        QTest::newRow("idle, other word") << state(true, false, false, u"Connected"_qs) << u"stopped"_qs << false
                                          << state(false, false, false, u"Stopped"_qs);
        // The connecting flag clears, yet the shown word stays "Connecting" instead of becoming
        // "Disconnected".
        QTest::newRow("connecting, other word keeps Connecting")
            << state(false, true, false, u"Connecting"_qs) << u"disconnected"_qs << false
            << state(false, false, false, u"Connecting"_qs);
        QTest::newRow("connected stays connected") << state(true, true, false, u"Connected"_qs) << u"connected"_qs
                                                   << false << state(true, false, false, u"Connected"_qs);
        // "CONNECTED" matches too, so the word is compared without regard to case; a handshake
        // sets connected.
        QTest::newRow("connected with handshake") << state(false, false, false, u"Disconnected"_qs) << u"CONNECTED"_qs
                                                  << true << state(true, false, false, u"Connected"_qs);
        // Without a handshake a "connected" word only means connecting, and it replaces an "Error"
        // word.
        QTest::newRow("connected without handshake while connecting")
            << state(false, true, false, u"Error"_qs) << u"connected"_qs << false
            << state(false, true, false, u"Connecting"_qs);
        QTest::newRow("connected without handshake while idle")
            << state(false, false, false, u"Disconnected"_qs) << u"connected"_qs << false
            << state(false, true, false, u"Connecting"_qs);
        // A null word is no report at all: even the connected state survives it.
        QTest::newRow("empty word changes nothing") << state(true, false, false, u"Connected"_qs) << QString() << false
                                                    << state(true, false, false, u"Connected"_qs);
        // Only the first letter is raised: "needs RESTART" becomes "Needs RESTART".
        QTest::newRow("capitalised keeps the rest")
            << state(false, false, false, u"Disconnected"_qs) << u"needs RESTART"_qs << false
            << state(false, false, false, u"Needs RESTART"_qs);
    }

    void applyStatus()
    {
        QFETCH(ConnectionState, before);
        QFETCH(QString, word);
        QFETCH(bool, handshake);
        QFETCH(ConnectionState, after);
        // The handshake is passed as a callable returning the row's flag, not as a bool.
        QCOMPARE(ConnectionRules::applyStatus(before, word, [handshake] { return handshake; }), after);
    }

    void detection_data()
    {
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("mark");
        QTest::addColumn<int>("secondsSinceAttempt"); // -1: no attempt time
        QTest::addColumn<ConnectionState>("before");
        QTest::addColumn<ConnectionState>("after");

        // All line times in these rows are offsets from this one moment.
        const QDateTime attempt = QDateTime::currentDateTime();
        const ConnectionState connecting = state(false, true, false, u"Connecting"_qs);
        const ConnectionState connected = state(true, false, false, u"Connected"_qs);
        const ConnectionState failed = state(false, false, false, u"Error"_qs);
        const QString old = at(attempt.addSecs(-60), handshake);

        // Mark 1 skips the old handshake; the only line after the mark is not a handshake, so the
        // attempt keeps waiting.
        QTest::newRow("handshake before the mark")
            << QStringList{old, at(attempt, u"level=info msg=starting"_qs)} << 1 << 0 << connecting << connecting;
        // Together with the next row, this shows a handshake logged a little before the attempt
        // still counts. The cut-off lies between 4 and 6 seconds.
        QTest::newRow("handshake 6 s before the attempt")
            << QStringList{at(attempt.addSecs(-6), handshake)} << 0 << 0 << connecting << connecting;
        QTest::newRow("handshake 4 s before the attempt")
            << QStringList{at(attempt.addSecs(-4), handshake)} << 0 << 0 << connecting << connected;
        // An untimed handshake cannot be ruled out by time, so it connects.
        QTest::newRow("handshake without a time field") << QStringList{handshake} << 0 << 0 << connecting << connected;
        // Idle, the service's word decides: a handshake left from an earlier
        // tunnel must not show one the service reports down.
        QTest::newRow("handshake while idle and down")
            << QStringList{at(attempt, handshake)} << 0 << -1 << ConnectionState() << ConnectionState();
        // The failed state is not connecting, so a handshake is not taken as the end of an
        // attempt.
        QTest::newRow("handshake after an error, no attempt under way")
            << QStringList{at(attempt, handshake)} << 0 << 0 << failed << failed;
        QTest::newRow("error line while connecting")
            << QStringList{at(attempt, u"level=error msg=\"no route\""_qs)} << 0 << 0 << connecting << failed;
        // Error lines only fail an attempt that is under way.
        QTest::newRow("error line while idle") << QStringList{at(attempt, u"level=error msg=\"no route\""_qs)} << 0 << 0
                                               << ConnectionState() << ConnectionState();
        QTest::newRow("outgoing packet error ignored")
            << QStringList{at(attempt, u"level=error msg=\"Failed to write outgoing packet\""_qs)} << 0 << 0
            << connecting << connecting;
        QTest::newRow("handshake send failure ignored")
            << QStringList{at(attempt, u"level=error msg=\"Failed to send handshake message\""_qs)} << 0 << 0
            << connecting << connecting;
        // The level match is case-sensitive: "LEVEL=ERROR" is not an error line.
        QTest::newRow("capital LEVEL is no error")
            << QStringList{at(attempt, u"LEVEL=ERROR msg=bad"_qs)} << 0 << 0 << connecting << connecting;
        // With both lines in one batch, the handshake decides.
        QTest::newRow("handshake wins over an error")
            << QStringList{at(attempt, u"level=error msg=x"_qs), at(attempt, handshake)} << 0 << 0 << connecting
            << connected;
        // Mark 10 exceeds the 2 lines, so the whole log is read. The handshake 60 s old is still
        // rejected by its time, and the fresh one connects.
        QTest::newRow("log shrank below the mark: whole log, still timed")
            << QStringList{at(attempt.addSecs(-60), handshake), at(attempt, handshake)} << 10 << 0 << connecting
            << connected;
        QTest::newRow("log shrank, only old lines") << QStringList{old} << 10 << 0 << connecting << connecting;
        // Mark 1 equals the log size: this means no new lines, not a shrunk log, so the untimed
        // handshake is not read.
        QTest::newRow("nothing after the mark") << QStringList{handshake} << 1 << 0 << connecting << connecting;
        // The -1 sets no attempt, and disconnecting wins over any line.
        QTest::newRow("disconnecting ignores everything")
            << QStringList{handshake} << 0 << -1 << state(false, true, true, u"Disconnecting"_qs)
            << state(false, true, true, u"Disconnecting"_qs);
    }

    void detection()
    {
        QFETCH(QStringList, log);
        QFETCH(int, mark);
        QFETCH(int, secondsSinceAttempt);
        QFETCH(ConnectionState, before);
        QFETCH(ConnectionState, after);

        // No attempt time: nothing was attempted since the app started.
        ConnectionAttempt attempt;
        // The attempt time is taken again here, a moment after the data's time. Offsets of whole
        // seconds leave room for that gap.
        if (secondsSinceAttempt >= 0) {
            attempt.mark(mark, QDateTime::currentDateTime().addSecs(-secondsSinceAttempt));
        }
        QCOMPARE(ConnectionRules::checkConnection(before, log, attempt), after);
    }

    void shrunkLogResetsTheMark()
    {
        ConnectionAttempt attempt;
        // A mark of 5 against a two-line log: the log must have been replaced.
        attempt.mark(5, QDateTime::currentDateTime());
        // All lines come back, and the mark falls to 0, so later reads count from the start of the
        // new log.
        QCOMPARE(attempt.linesSince({u"a"_qs, u"b"_qs}), (QStringList{u"a"_qs, u"b"_qs}));
        QCOMPARE(attempt.logMark(), 0);
    }
};

// The rules need no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestConnectionRules)
#include "tst_connection_rules.moc"
