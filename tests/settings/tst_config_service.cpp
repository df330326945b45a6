/*
 * Exercises ConfigService's persistent settings against a temporary INI file from TempSettings. It
 * covers allowed devices in JSON form and their migration from a legacy list, cached public device
 * lists and the service secret. It also covers per-write error reporting, malformed or forged
 * lines, file permissions, site-name parsing, what clearing keeps, and auto-start through a method
 * channel. Most tests write through ConfigService, then read through it or straight from the file
 * with fileLines() or readRaw(), checking both the API and what lands on disk. setStorePath() is
 * called on the same path before several reads, so those reads use a store pointed at that file
 * afresh.
 */
#include "core/errors.h"
#include "support/temp_settings.h"

#include "platform/launch_at_startup.h"
#include "platform/method_channel.h"
#include "services/config_service.h"
#include "services/secret_generator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace halvex;
using halvex::test::TempSettings;

namespace {

// Returns the permission bits of path as a mode such as 0600, or -1 when stat fails, for instance
// when the file does not exist.
int modeOf(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

using Entries = QList<AllowedDevices::Entry>;

// The file's own lines: another settings object on the same file would
// share the store's unwritten changes.
QStringList fileLines(const QString& path)
{
    // Gives an empty list when the file cannot be opened, so a contains() check on it simply
    // fails.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n') : QStringList();
}

} // namespace

class ConfigServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void allowedDevicesFromJson_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<Entries>("expected");

        // Entries keep the order of the stored object, not alphabetical order.
        QTest::newRow("booleans in order")
            << R"({"laptop":true,"phone":false})" << Entries{{u"laptop"_qs, true}, {u"phone"_qs, false}};
        // Only a JSON boolean true or the exact text "true" marks a device allowed; 1 and "TRUE"
        // both read as false.
        QTest::newRow("text true counts, number 1 does not")
            << R"({"a":"true","b":1,"c":"TRUE"})" << Entries{{u"a"_qs, true}, {u"b"_qs, false}, {u"c"_qs, false}};
        // Anything that is not a JSON object yields no entries instead of an error.
        QTest::newRow("array gives an empty map") << "[]" << Entries{};
        QTest::newRow("not JSON gives an empty map") << "{laptop" << Entries{};
    }

    void allowedDevicesFromJson()
    {
        QFETCH(QString, stored);
        QFETCH(Entries, expected);
        TempSettings settings;
        settings.writeRaw(u"allowed_devices_json"_qs, stored);
        // A legacy list beside the JSON form is never consulted.
        settings.writeRaw(u"allowed_devices"_qs, QStringList{u"legacy:true"_qs, u"other:false"_qs});

        // When a JSON form is stored, the result comes from it alone and the legacy key stays in
        // the file untouched.
        QCOMPARE(ConfigService::loadAllowedDevices().entries(), expected);
        QVERIFY(settings.readRaw(u"allowed_devices"_qs).isValid());
    }

    void legacyAllowedDevicesMigrate()
    {
        TempSettings settings;
        // Legacy entries are name:value, split at the last colon. laptop:true and phone:false are
        // read; tv:maybe is dropped because its value is neither true nor false; :true has no name
        // and printer: has no value, so both go. a:b:true gives device a:b. The final laptop:false
        // overrides the first laptop entry but keeps its first position.
        settings.writeRaw(u"allowed_devices"_qs,
                          QStringList{u"laptop:true"_qs,
                                      u"phone:false"_qs,
                                      u"tv:maybe"_qs,
                                      u":true"_qs,
                                      u"printer:"_qs,
                                      u"a:b:true"_qs,
                                      u"laptop:false"_qs});

        const Entries expected{{u"laptop"_qs, false}, {u"phone"_qs, false}, {u"a:b"_qs, true}};
        QCOMPARE(ConfigService::loadAllowedDevices().entries(), expected);
        // Migration writes the JSON form and removes the legacy key, so later loads never parse
        // the list again.
        QCOMPARE(settings.readRaw(u"allowed_devices_json"_qs).toString(),
                 uR"({"laptop":false,"phone":false,"a:b":true})"_qs);
        QVERIFY(!settings.readRaw(u"allowed_devices"_qs).isValid());
        // The next load reads the migrated form.
        QCOMPARE(ConfigService::loadAllowedDevices().entries(), expected);
    }

    void singleLegacyEntryMigrates()
    {
        TempSettings settings;
        // A legacy list with a single entry must migrate the same way as a longer one.
        settings.writeRaw(u"allowed_devices"_qs, QStringList{u"laptop:true"_qs});
        QCOMPARE(ConfigService::loadAllowedDevices().entries(), (Entries{{u"laptop"_qs, true}}));
    }

    void allowedDevicesRoundTrip()
    {
        TempSettings settings;
        AllowedDevices devices;
        devices.set(u"zeta"_qs, true);
        devices.set(u"alpha"_qs, false);
        // Setting zeta again changes its value but keeps it ahead of alpha, and that order
        // survives a save and reload.
        devices.set(u"zeta"_qs, false);
        ConfigService::saveAllowedDevices(devices);
        QCOMPARE(ConfigService::loadAllowedDevices(), devices);
        QCOMPARE(ConfigService::loadAllowedDevices().entries().first().first, u"zeta"_qs);
    }

    void cachedDevices_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");

        // Array items that are not objects are dropped; kept objects retain every member,
        // including unknown ones such as extra.
        QTest::newRow("objects kept, others dropped")
            << R"([{"name":"b","ip":"10.0.0.2","extra":[1]},3,"x",{"name":"a"}])"
            << R"([{"name":"b","ip":"10.0.0.2","extra":[1]},{"name":"a"}])";
        // A top-level object, an array of strings, malformed JSON and empty text all load as an
        // empty list.
        QTest::newRow("an object is no list") << R"({"data":[{"name":"a"}]})"
                                              << "[]";
        QTest::newRow("texts only") << R"(["a","b"])"
                                    << "[]";
        QTest::newRow("not JSON") << "[{"
                                  << "[]";
        QTest::newRow("empty text") << ""
                                    << "[]";
    }

    void cachedDevices()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        TempSettings settings;
        settings.writeRaw(u"cached_public_devices"_qs, stored);
        QCOMPARE(QString::fromStdString(Json(ConfigService::loadCachedPublicDevices()).dump()), expected);
    }

    void cachedDevicesRoundTripKeepsUnknownMembers()
    {
        TempSettings settings;
        const DeviceList devices{Json::parse(R"({"zz":1,"name":"lh","ip":"10.0.0.1","isLighthouse":true})"),
                                 Json::parse(R"({"name":"a,b","publicHostname":"x.example,y.example"})")};
        ConfigService::saveCachedPublicDevices(devices);
        ConfigService::setStorePath(settings.path());
        QCOMPARE(ConfigService::loadCachedPublicDevices(), devices);
    }

    void secretIsCreatedOnceAndSurvivesClearing()
    {
        TempSettings settings;
        // The secret is 32 characters long, and a second call returns the same one instead of
        // generating another.
        const QString secret = ConfigService::getOrGenerateSecret();
        QCOMPARE(secret.size(), 32);
        QCOMPARE(ConfigService::getOrGenerateSecret(), secret);

        // Neither a direct config update nor clearConfig() replaces the secret.
        ConfigService::updateConfigDirectly(u"{}"_qs);
        ConfigService::clearConfig();
        ConfigService::setStorePath(settings.path());
        QCOMPARE(ConfigService::getOrGenerateSecret(), secret);
    }

    // Qt keeps a settings object's first error for good; each write must
    // still report what happened to it.
    void eachWriteReportsItsOwnOutcome()
    {
        // Each step checks the file itself, so a write reported as done must really be there.
        TempSettings settings;
        // A folder in the file's place: the write cannot happen, and says so.
        QVERIFY(QDir().mkpath(settings.path()));
        // A write into a path occupied by a folder throws instead of silently doing nothing.
        QVERIFY_THROWS_EXCEPTION(Exception, ConfigService::updateConfigDirectly(u"{\"first\":1}"_qs));

        QVERIFY(QDir(settings.path()).removeRecursively());
        // Once the folder is gone, the next write succeeds and reaches the file even though an
        // earlier write on the same store failed.
        ConfigService::saveUseRelays(false);
        QVERIFY(fileLines(settings.path()).contains(u"use_relays=false"_qs));
        QVERIFY(!ConfigService::loadSavedConfig()); // the failed write is not carried along
        // Text that is not JSON is still stored as given, under nebula_yaml.
        ConfigService::updateConfigDirectly(u"second"_qs);
        QVERIFY(fileLines(settings.path()).contains(u"nebula_yaml=second"_qs));
    }

    void aMalformedLineFailsNoWrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        // A section header missing its closing bracket.
        QTest::newRow("unclosed section") << QByteArray("[General\nuse_relays=true\n");
        // A line that has no key=value form.
        QTest::newRow("line without a value") << QByteArray("[General]\nleft over by hand\n");
    }

    // On a first run the secret that is paired must be the one on disk.
    void aMalformedLineFailsNoWrite()
    {
        QFETCH(QByteArray, file);
        TempSettings settings;
        QVERIFY(QDir().mkpath(QFileInfo(settings.path()).path()));
        QFile ini(settings.path());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(file);
        ini.close();
        ConfigService::setStorePath(settings.path());

        // Despite the broken line, the new secret reaches the file.
        const QString secret = ConfigService::getOrGenerateSecret();
        QVERIFY(fileLines(settings.path()).contains(u"service_secret=" + secret));
        // Two writes in a row; the second value, false, must be the one on disk.
        ConfigService::saveAutoConnectIntent(true);
        ConfigService::saveAutoConnectIntent(false);
        QVERIFY(fileLines(settings.path()).contains(u"auto_connect_intent=false"_qs));
        // Reading the secret again returns the one already written, not a new one.
        QCOMPARE(ConfigService::getOrGenerateSecret(), secret);
    }

    void aForgedSerializedValueIsLeftOut_data()
    {
        QTest::addColumn<QByteArray>("forged");
        QTest::newRow("found by fuzzing")
            << QByteArray::fromBase64("W0dlbmVyYWxdCmFsbG93ZWRfZGV2aWNlcz1sYXB0b3A6dHJ1ZSwgcGhvbmU6fAAAAGUsIGJyb2tlbiwg"
                                      "OnRydWUKbmVidWxhX2NvbmZpZz1ub3QganNvbgp1c2VfZXJsYXlzPUBWYXJpYW50KFwwXDBcMEdlbmVy"
                                      "MSkK");
        // A serialized-value line on its own, under a misspelled key.
        QTest::newRow("alone") << QByteArray("use_erlays=@Variant(\\0\\0\\0Gener1)");
        // The serialized form placed as the second item of a list value.
        QTest::newRow("in a list") << QByteArray("use_relays=true, @Variant(\\0\\0\\0\\x7f)");
        // A quoted value whose escape turns into the @ that starts a serialized value.
        QTest::newRow("quoted, as an escape") << QByteArray("use_relays=\"\\x40Variant(\\0\\0\\0\\x7f)\"");
    }

    // Qt would deserialize such a value (a forged one allocates without
    // bound); the app never writes one, and every other line stays.
    void aForgedSerializedValueIsLeftOut()
    {
        QFETCH(QByteArray, forged);
        TempSettings settings;
        QVERIFY(QDir().mkpath(QFileInfo(settings.path()).path()));
        QFile ini(settings.path());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The forged line sits between two ordinary settings. The second is in a repeated
        // [General] section, and its quoted value holds @Variant( as plain text that must be kept.
        ini.write("[General]\nselected_exit_node=10.0.0.1\n" + forged +
                  "\n[General]\nnebula_yaml=\"keep, @Variant( me\"\n");
        ini.close();
        ConfigService::setStorePath(settings.path());

        // The quoted value comes back without its quotes and with its @Variant( text intact.
        QCOMPARE(ConfigService::loadSavedConfig(), std::optional<QString>(u"keep, @Variant( me"_qs));
        QCOMPARE(ConfigService::loadSelectedExitNode(), std::optional<QString>(u"10.0.0.1"_qs));
        // After loading, no line in the file still holds a serialized value.
        QVERIFY(!fileLines(settings.path()).join(u'\n').contains(u"Variant(\\"_qs));
    }

    void aWriteThatChangesNothingSucceeds_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("nothing stored yet") << false;
        QTest::newRow("the same value stored") << true;
    }

    // Nothing new reaches the file then; that is no failure (choosing "no
    // exit node" twice, clearing a cleared configuration).
    void aWriteThatChangesNothingSucceeds()
    {
        // Neither branch adds anything new to the file, yet each must raise no error and leave the
        // store able to write.
        QFETCH(bool, stored);
        TempSettings settings;
        if (stored) {
            // The second save stores the same value that is already there.
            ConfigService::saveSelectedExitNode(u"10.0.0.7"_qs);
            ConfigService::saveSelectedExitNode(u"10.0.0.7"_qs);
            QCOMPARE(ConfigService::loadSelectedExitNode(), std::optional<QString>(u"10.0.0.7"_qs));
        } else {
            // Saving no exit node, then clearing twice, while nothing is stored.
            ConfigService::saveSelectedExitNode(std::nullopt);
            ConfigService::clearConfig();
            ConfigService::clearConfig();
            QCOMPARE(ConfigService::loadSelectedExitNode(), std::nullopt);
        }
        // A later real write lands in the file, so the writes that changed nothing left no failure
        // behind.
        ConfigService::saveUseRelays(false);
        QVERIFY(fileLines(settings.path()).contains(u"use_relays=false"_qs));
    }

    void secretCharactersAreUniform()
    {
        // A modulo over random bytes would favour the first eight characters
        // by a quarter; uniform draws keep every character near the mean.
        const QString alphabet = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"_qs;
        // Counts how often each alphabet character appears across all secrets: 4000 secrets of 32
        // characters give 128000 characters, about 2064 per character.
        QList<int> counts(alphabet.size(), 0);
        const int secrets = 4000;
        for (int i = 0; i < secrets; ++i) {
            const QString secret = generateServiceSecret();
            QCOMPARE(secret.size(), 32);
            for (QChar c : secret) {
                const qsizetype index = alphabet.indexOf(c);
                // Any character outside the 62-character alphabet fails the test and prints the
                // secret that contained it.
                QVERIFY2(index >= 0, qPrintable(secret));
                ++counts[index];
            }
        }
        double head = 0;
        double tail = 0;
        // Splits the counts between the first 8 alphabet characters and the other 54.
        for (qsizetype i = 0; i < counts.size(); ++i) {
            (i < 8 ? head : tail) += counts[i];
        }
        // Compares the mean count of the first eight with the mean of the rest. With a modulo over
        // a byte, 256 = 4 x 62 + 8, so the first eight get 5 chances in 256 against 4 for the
        // others. That ratio of 1.25 lies well outside the 0.93 to 1.07 band.
        const double ratio = (head / 8) / (tail / (counts.size() - 8));
        QVERIFY2(ratio > 0.93 && ratio < 1.07, qPrintable(QString::number(ratio)));
    }

    void siteName_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected");

        // The site name is the first key of static_host_map in document order.
        QTest::newRow("first static host")
            << R"({"static_host_map":{"192.168.201.1":["a:4242"],"192.168.201.5":["b:4242"]}})"
            << "192.168.201.1";
        QTest::newRow("order kept, not sorted") << R"({"static_host_map":{"192.168.201.5":[],"192.168.201.1":[]}})"
                                                << "192.168.201.5";
        // A missing, empty or null map gives "Unknown Site"; a map of the wrong type, a document
        // that is not an object, or text that is not JSON gives "Invalid Config".
        QTest::newRow("no map") << R"({"pki":{}})"
                                << "Unknown Site";
        QTest::newRow("empty map") << R"({"static_host_map":{}})"
                                   << "Unknown Site";
        QTest::newRow("null map") << R"({"static_host_map":null})"
                                  << "Unknown Site";
        QTest::newRow("map of the wrong kind") << R"({"static_host_map":[1]})"
                                               << "Invalid Config";
        QTest::newRow("not an object") << "[1,2]"
                                       << "Invalid Config";
        QTest::newRow("not JSON") << "static_host_map: {}"
                                  << "Invalid Config";
    }

    void siteName()
    {
        QFETCH(QString, document);
        QFETCH(QString, expected);
        QCOMPARE(ConfigService::parseSiteName(document), expected);
    }

    void clearingKeepsSecretAndAutoStart()
    {
        TempSettings settings;
        // A handler on the launch-at-startup channel answers every call with success, so
        // setAutoStartWithOS() below does not throw.
        MethodChannel channel(QString::fromLatin1(LaunchAtStartup::channelName));
        channel.setMethodCallHandler([](const MethodCall&) { return MethodResult::success(); });
        const QString secret = ConfigService::getOrGenerateSecret();
        ConfigService::updateConfigDirectly(uR"({"a":1})"_qs);
        AllowedDevices devices;
        devices.set(u"laptop"_qs, true);
        ConfigService::saveAllowedDevices(devices);
        ConfigService::saveCachedPublicDevices({Json::parse(R"({"name":"x"})")});
        ConfigService::saveUseRelays(false);
        ConfigService::saveSelectedExitNode(u"10.0.0.7"_qs);
        ConfigService::saveAutoConnectIntent(true);
        ConfigService::setAutoStartWithOS(true);
        // Legacy keys written directly must be removed by clearing as well.
        settings.writeRaw(u"nebula_config"_qs, u"old"_qs);
        settings.writeRaw(u"allowed_devices"_qs, QStringList{u"a:true"_qs, u"b:false"_qs});

        ConfigService::clearConfig();
        // Detaches the handler so no later test finds a host answering the channel.
        channel.setMethodCallHandler({});

        const QSettings raw(settings.path(), QSettings::IniFormat);
        // Only the auto-start flag and the secret remain in the file.
        QCOMPARE(raw.allKeys(), (QStringList{u"auto_start_with_os"_qs, u"service_secret"_qs}));
        QCOMPARE(ConfigService::loadSavedConfig(), std::nullopt);
        QVERIFY(ConfigService::loadAllowedDevices().isEmpty());
        QVERIFY(ConfigService::loadCachedPublicDevices().empty());
        // With its key gone, use relays reads back as true.
        QCOMPARE(ConfigService::loadUseRelays(), true);
        QCOMPARE(ConfigService::loadSelectedExitNode(), std::nullopt);
        QCOMPARE(ConfigService::loadAutoConnectIntent(), std::nullopt);
        QCOMPARE(ConfigService::getAutoStartWithOS(), true);
        QCOMPARE(ConfigService::getOrGenerateSecret(), secret);
    }

    void exitNodeEmptyRemovesKey()
    {
        TempSettings settings;
        ConfigService::saveSelectedExitNode(u"10.0.0.7"_qs);
        QCOMPARE(ConfigService::loadSelectedExitNode(), std::optional<QString>(u"10.0.0.7"_qs));
        // An empty string removes the key, just as nullopt does below.
        ConfigService::saveSelectedExitNode(QString());
        QVERIFY(!settings.readRaw(u"selected_exit_node"_qs).isValid());
        ConfigService::saveSelectedExitNode(u"10.0.0.8"_qs);
        ConfigService::saveSelectedExitNode(std::nullopt);
        QCOMPARE(ConfigService::loadSelectedExitNode(), std::nullopt);
    }

    void storeFileIsOwnerOnly()
    {
        TempSettings settings;
        ConfigService::getOrGenerateSecret();
        ConfigService::updateConfigDirectly(uR"({"pki":{"key":"private"}})"_qs);
        // The store file is readable and writable by its owner only, and its folder is owner-only
        // too.
        QCOMPARE(modeOf(settings.path()), 0600);
        QCOMPARE(modeOf(QFileInfo(settings.path()).absolutePath()), 0700);

        // A file left readable by others is tightened on the next write.
        ::chmod(QFile::encodeName(settings.path()).constData(), 0644);
        ConfigService::setStorePath(settings.path());
        ConfigService::saveUseRelays(true);
        // The next write restores 0600 on the file.
        QCOMPARE(modeOf(settings.path()), 0600);
    }

    void documentTextSurvivesVerbatim()
    {
        TempSettings settings;
        // Characters that mean something in an INI file must come back as written.
        Json document;
        document["a"] = "x,y;z=\"q\"";
        document["b"] = {1, 2};
        document["c"] = "\\n \u00e9 @Variant(";
        document["d"] = "#comment";
        const QString text = QString::fromStdString(document.dump());
        ConfigService::updateConfigDirectly(text);
        ConfigService::setStorePath(settings.path());
        QCOMPARE(ConfigService::loadSavedConfig(), std::optional<QString>(text));
    }

    void autoStartGoesThroughTheChannel()
    {
        TempSettings settings;
        MethodChannel channel(QString::fromLatin1(LaunchAtStartup::channelName));
        QVariantList received;
        // Records the setEnabledValue argument of every call, in order.
        channel.setMethodCallHandler([&](const MethodCall& call) {
            received.append(call.arguments.toMap().value(u"setEnabledValue"_qs));
            return MethodResult::success();
        });
        ConfigService::setAutoStartWithOS(true);
        ConfigService::setAutoStartWithOS(false);
        channel.setMethodCallHandler({});
        // Each setAutoStartWithOS() call reached the channel with its value, and the stored flag
        // follows the last one.
        QCOMPARE(received, (QVariantList{true, false}));
        QCOMPARE(ConfigService::getAutoStartWithOS(), false);
    }

    void autoStartFailureKeepsStoredValue()
    {
        TempSettings settings;
        try {
            // No handler is attached, so the channel call fails and the error text carries the
            // MissingPluginException from it.
            ConfigService::setAutoStartWithOS(true);
            QFAIL("expected a failure without a host to answer");
        } catch (const Exception& e) {
            QVERIFY2(e.message().startsWith(u"Failed to set auto-start: MissingPluginException: "_qs),
                     qPrintable(e.message()));
        }
        // The value is stored even though telling the platform failed.
        QCOMPARE(ConfigService::getAutoStartWithOS(), true);
    }

    void launchAtStartupRegistersHiddenStart()
    {
        // Registers the app for launch at startup with --hidden and the canonical path of the
        // running executable.
        ConfigService::initializeLaunchAtStartup();
        QCOMPARE(LaunchAtStartup::arguments(), QStringList{u"--hidden"_qs});
        QCOMPARE(LaunchAtStartup::appPath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    }
};

QTEST_GUILESS_MAIN(ConfigServiceTest)
#include "tst_config_service.moc"
