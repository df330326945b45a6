/*
 * Checks the configuration import path: yamlToJson turns YAML text into JSON, setYAMLDefaults
 * completes it, ConfigService stores it, and loadSavedConfig reads it back as compact JSON. Other
 * cases drive uploadConfigFile through a scripted chooser and through the real file dialog, and
 * check how mergeResyncedConfig folds freshly fetched YAML into the stored JSON. Failures are
 * matched on how the exception text starts. FormatException::message() holds the bare reason,
 * while Error::text() puts the exception's name in front of it. Tests that store anything create a
 * test::TempSettings for their whole body before the first ConfigService call.
 */
#include "config_manip.h"
#include "core/errors.h"
#include "document/json_text.h"
#include "document/resync_merge.h"
#include "document/yaml_to_json.h"
#include "support/await_task.h"
#include "support/temp_settings.h"

#include "platform/gui/dialog_file_chooser.h"
#include "services/config_service.h"

#include <QApplication>
#include <QCoroTask>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace halvex;

namespace {

// Reads a fixture below the directory the build supplies in HALVEX_TESTS_DIR. If the file cannot
// be opened, qFatal ends the whole run, so a missing fixture never reads as an empty document.
QString fixture(const QString& name)
{
    QFile file(QStringLiteral(HALVEX_TESTS_DIR "/config/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture");
    }
    return QString::fromUtf8(file.readAll());
}

QString compact(const char* json)
{
    // Parses and dumps again, so expected JSON can be written with spaces and line breaks. Keys
    // come out in the order they are written, which the ordering checks depend on.
    return QString::fromStdString(Json::parse(json).dump());
}

// Answers the file chooser from the test: the paths it was told to pick.
class ScriptedFileChooser final : public FileChooser
{
public:
    explicit ScriptedFileChooser(QStringList answer)
        : m_answer(std::move(answer))
    {
    }

    // Records the offered extensions on every call, a cancelled one included, so the filter can be
    // checked even when no file comes back. An empty answer list is how a test says the user
    // cancelled.
    QCoro::Task<QStringList> chooseFile(const QString&, const QStringList& extensions) override
    {
        offered = extensions;
        co_return m_answer;
    }

    QStringList offered;

private:
    QStringList m_answer;
};

// A "billion laughs" document: each level refers ten times to the one below.
std::string laughs(int levels)
{
    // Level 0 is one anchored string, and level n is a flow list of ten aliases to level n-1. For
    // example, laughs(2) gives three lines: l0, l1 holding ten *l0, and l2 holding ten *l1. Fully
    // expanding level n yields 10^n copies of the string.
    std::string text = "l0: &l0 \"lol\"\n";
    for (int level = 1; level <= levels; ++level) {
        const std::string below = "*l" + std::to_string(level - 1);
        text += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) {
            // The separator is left out before the first alias, so the list reads [*l0, *l0, ...]
            // with no leading comma.
            text += (i > 0 ? ", " : "") + below;
        }
        text += "]\n";
    }
    return text;
}

} // namespace

class ConfigImportTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a bare YAML value with the compact JSON it must become. true, True and FALSE
    // are booleans, while yes and on stay text. 017 stays decimal 17, 0o17 is octal 15 and 0x1F is
    // 31. A dotted address or a duration such as 10m stays a string.
    void plainScalarsFollowTheCoreSchema_data()
    {
        QTest::addColumn<QString>("yaml");
        QTest::addColumn<QString>("json");
        QTest::newRow("port number") << "4242"
                                     << "4242";
        QTest::newRow("quoted number stays text") << "\"4242\""
                                                  << "\"4242\"";
        QTest::newRow("single-quoted number") << "'4242'"
                                              << "\"4242\"";
        QTest::newRow("negative") << "-12"
                                  << "-12";
        QTest::newRow("explicit plus") << "+12"
                                       << "12";
        QTest::newRow("leading zero is decimal") << "017"
                                                 << "17";
        QTest::newRow("octal") << "0o17"
                               << "15";
        QTest::newRow("hex") << "0x1F"
                             << "31";
        QTest::newRow("float") << "1.5"
                               << "1.5";
        // A value with an exponent is a float even when it is whole, so its dump shows 1000.0
        // rather than 1000.
        QTest::newRow("exponent") << "1e3"
                                  << "1000.0";
        QTest::newRow("leading dot") << ".5"
                                     << "0.5";
        // 2^64 does not fit in an unsigned 64-bit integer, so it is kept as the nearest double
        // instead of being refused or wrapped.
        QTest::newRow("beyond 64 bits") << "18446744073709551616"
                                        << "1.8446744073709552e+19";
        QTest::newRow("true") << "true"
                              << "true";
        QTest::newRow("True") << "True"
                              << "true";
        QTest::newRow("FALSE") << "FALSE"
                               << "false";
        QTest::newRow("yes is text in YAML 1.2") << "yes"
                                                 << "\"yes\"";
        QTest::newRow("on is text") << "on"
                                    << "\"on\"";
        QTest::newRow("null") << "null"
                              << "null";
        QTest::newRow("tilde") << "~"
                               << "null";
        // An empty value after the key is null, not an empty string.
        QTest::newRow("empty") << ""
                               << "null";
        QTest::newRow("IPv4 address") << "192.168.201.1"
                                      << "\"192.168.201.1\"";
        QTest::newRow("duration") << "10m"
                                  << "\"10m\"";
        QTest::newRow("quoted true") << "\"true\""
                                     << "\"true\"";
        QTest::newRow("str tag") << "!!str 123"
                                 << "\"123\"";
        // An explicit !!int tag converts even a quoted scalar, while an unknown local tag such as
        // !secret leaves the value as text.
        QTest::newRow("int tag") << "!!int \"7\""
                                 << "7";
        QTest::newRow("own tag keeps text") << "!secret 7"
                                            << "\"7\"";
    }

    void plainScalarsFollowTheCoreSchema()
    {
        QFETCH(QString, yaml);
        QFETCH(QString, json);
        // Each value is placed under the key v so it is parsed as a mapping value. For example,
        // 0x1F becomes v: 0x1F, which yields {"v":31}, and only the dump of v, 31, is compared.
        const Json document = yamlToJson(QString(QStringLiteral("v: ") + yaml).toStdString());
        QCOMPARE(QString::fromStdString(document.at("v").dump()), json);
    }

    void mappingsKeepTheirOrderAndAliasesExpand()
    {
        // The expected output keeps zeta before alpha and b before a, so keys follow the document
        // instead of being sorted. The alias *b is written out as a second full copy of the
        // anchored list.
        const Json document = yamlToJson("zeta: 1\nalpha: {b: 2, a: 1}\nbase: &b [x, y]\ncopy: *b\n");
        QCOMPARE(QString::fromStdString(document.dump()),
                 compact(R"({"zeta":1,"alpha":{"b":2,"a":1},"base":["x","y"],"copy":["x","y"]})"));
    }

    // Rows whose expected message ends right after "Invalid YAML: " accept any parser detail that
    // follows, because only the start of the message is compared.
    void badDocumentsAreRefused_data()
    {
        QTest::addColumn<QString>("yaml");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("two documents") << "a: 1\n---\nb: 2\n"
                                       << "Invalid YAML: expected one document, found 2";
        // yaml-cpp 0.7 alone never finishes reading these.
        QTest::newRow("text after a flow list") << "[a],b"
                                                << "Invalid YAML: unexpected text at line 1, column 4";
        QTest::newRow("text after a flow mapping") << "{\"\"},y\":{\"e.nen01.9\"}"
                                                   << "Invalid YAML: unexpected text at line 1, column 5";
        QTest::newRow("unclosed flow") << "a: [1, 2\n"
                                       << "Invalid YAML: ";
        QTest::newRow("bad indentation") << "a:\n  b: 1\n c: 2\n"
                                         << "Invalid YAML: ";
        // Nine levels would expand to 10^9 strings, so the converter has to stop at its expansion
        // bound before building them.
        QTest::newRow("billion laughs") << QString::fromStdString(laughs(9))
                                        << "Invalid YAML: the document expands to more than";
        // JSON keys can only be text. A YAML key that resolves to an integer or to null is refused
        // rather than turned into a string, and this applies at any depth.
        QTest::newRow("number key") << "1: one\n"
                                    << "Mapping key is not a text: 1";
        QTest::newRow("nested null key") << "a:\n  ~: x\n"
                                         << "Mapping key is not a text: null";
        // JSON has no infinity, so .inf is an error instead of being written as a number or as
        // null.
        QTest::newRow("infinity") << "a: .inf\n"
                                  << "The value .inf cannot be stored as JSON";
        QTest::newRow("bad int tag") << "a: !!int abc\n"
                                     << "Invalid YAML: \"abc\" is not a valid !!int";
    }

    void badDocumentsAreRefused()
    {
        QFETCH(QString, yaml);
        QFETCH(QString, messageStart);
        // Reaching QFAIL means the document was converted, which counts as a failure for every
        // row. On a prefix mismatch, the actual message is printed with the failure.
        try {
            yamlToJson(yaml.toStdString());
            QFAIL("accepted");
        } catch (const FormatException& e) {
            QVERIFY2(e.message().startsWith(messageStart), qPrintable(e.message()));
        }
    }

    void aSelfReferringAliasIsRefused()
    {
        // yaml-cpp builds a real cycle for an anchor used inside itself.
        try {
            // The anchor x is used inside its own list, so expanding it would never end. The
            // converter must notice the cycle instead of recursing.
            yamlToJson("a: &x [1, *x]\n");
            QFAIL("accepted");
        } catch (const FormatException& e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid YAML: an alias refers to a node that contains it"));
        }
    }

    void textThatIsNotUtf8IsNeverWritten()
    {
        try {
            // The value's two bytes are not a valid UTF-8 sequence. encodeJson must throw instead
            // of emitting them or replacing them.
            encodeJson(Json{{"key", "\xff\xfe"}});
            QFAIL("encoded");
        } catch (const FormatException& e) {
            QCOMPARE(e.message(), QStringLiteral("The document holds text that is not valid UTF-8"));
        }
    }

    void moderateAliasUseStaysWithinTheBound()
    {
        // Five levels of ten-fold expansion are 100 000 values: well inside.
        const Json document = yamlToJson(laughs(5));
        // l5 is a list of ten aliases to l4, so its own size is 10 even though it expands to 10^5
        // strings.
        QCOMPARE(document.at("l5").size(), 10u);
    }

    void defaultsAreAppendedInOrder()
    {
        // The completed fixture is compared as text against the dump. Both the added sections and
        // their order after the input's own keys must therefore match.
        const Json parsed = yamlToJson(fixture(QStringLiteral("pki_only.yaml")).toStdString());
        QCOMPARE(QString::fromStdString(setYAMLDefaults(parsed).dump()),
                 fixture(QStringLiteral("pki_only_completed.json")));
        // The check is made on a section the input lacks, so a default written into parsed itself
        // would show up here.
        QVERIFY(!parsed.contains("logging")); // the input stays as it was
    }

    void defaultsRespectPresentSections_data()
    {
        QTest::addColumn<QString>("yaml");
        QTest::addColumn<QString>("firewall");
        // A firewall set to null counts as missing and receives the whole default section. That
        // section has conntrack timeouts, one any/any/any rule in each direction, and drop for
        // both actions.
        QTest::newRow("null firewall gets the default")
            << "firewall: null\n"
            << compact(R"({"conntrack":{"default_timeout":"10m","tcp_timeout":"12m","udp_timeout":"3m"},
                "inbound":[{"host":"any","port":"any","proto":"any"}],"inbound_action":"drop",
                "outbound":[{"host":"any","port":"any","proto":"any"}],"outbound_action":"drop"})");
        // A present firewall is taken as it is: default keys are not merged into it, so only
        // inbound_action remains.
        QTest::newRow("present firewall is not filled in") << "firewall:\n  inbound_action: allow\n"
                                                           << compact(R"({"inbound_action":"allow"})");
    }

    void defaultsRespectPresentSections()
    {
        QFETCH(QString, yaml);
        QFETCH(QString, firewall);
        const Json completed = setYAMLDefaults(yamlToJson(yaml.toStdString()));
        QCOMPARE(QString::fromStdString(completed.at("firewall").dump()), firewall);
        // The first key must still be firewall, so defaults are added after the existing keys and
        // never reorder them.
        QCOMPARE(QString::fromStdString(completed.begin().key()), QStringLiteral("firewall"));
    }

    void saveConfigStoresCompactJson()
    {
        test::TempSettings settings;
        // saveConfig takes YAML text. What it stores is the converted, default-filled document in
        // compact form, identical to the completed fixture.
        ConfigService::saveConfig(fixture(QStringLiteral("pki_only.yaml")));
        QCOMPARE(ConfigService::loadSavedConfig(), fixture(QStringLiteral("pki_only_completed.json")));
    }

    void refusedImportsKeepTheStoredDocument_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // how the failure's text starts
        // Empty text parses as null and a lone word as a string. Only a top-level mapping is
        // accepted, and the message names the kind of value that was found.
        QTest::newRow("empty text") << ""
                                    << "FormatException: The configuration must be a mapping, not null";
        QTest::newRow("single word") << "hello"
                                     << "FormatException: The configuration must be a mapping, not string";
        QTest::newRow("list") << "- a\n- b\n"
                              << "FormatException: The configuration must be a mapping, not array";
        QTest::newRow("two documents") << "a: 1\n---\nb: 2\n"
                                       << "FormatException: Invalid YAML: expected one document, found 2";
        // A lone high-surrogate escape has no UTF-8 form, so the YAML reader refuses it.
        QTest::newRow("surrogate escape") << "a: \"\\ud800\"\n"
                                          << "FormatException: Invalid YAML: ";
    }

    void refusedImportsKeepTheStoredDocument()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        test::TempSettings settings;
        // The stored document is written directly, without conversion, so the final check can tell
        // whether the refused import wrote anything over it.
        ConfigService::updateConfigDirectly(QStringLiteral("{\"kept\":true}"));
        try {
            ConfigService::saveConfig(text);
            QFAIL("accepted");
        } catch (const Error& e) {
            // Error::text() starts with the exception's class name, which is why the expected
            // messages begin with "FormatException: ".
            QVERIFY2(e.text().startsWith(message), qPrintable(e.text()));
        }
        QCOMPARE(ConfigService::loadSavedConfig(), QStringLiteral("{\"kept\":true}"));
    }

    void uploadReadsTheChosenFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // null: the user cancels
        QTest::addColumn<QString>("result");
        // The chosen file's text is returned unchanged, so JSON is neither converted nor compacted
        // here. The extension check ignores case, as the capitalised .YML row shows.
        QTest::newRow("yaml file") << "device.yaml" << QByteArray("a: 1\n") << "a: 1\n";
        QTest::newRow("yml file in capitals") << "DEVICE.YML" << QByteArray("a: 1\n") << "a: 1\n";
        QTest::newRow("json file") << "device.json" << QByteArray("{\"a\": 1}") << "{\"a\": 1}";
        // A null content means no file is chosen: the chooser answers with an empty list, and
        // uploadConfigFile reports that as a cancellation.
        QTest::newRow("cancelled") << "device.yaml" << QByteArray() << "Exception: File upload cancelled";
        // A file that exists but holds no bytes gets the same message as one that cannot be read.
        QTest::newRow("empty file") << "device.yaml" << QByteArray("")
                                    << "Exception: File is empty or could not be read";
        // A chooser without a filter (or a typed name) can hand over anything.
        QTest::newRow("text file") << "device.txt" << QByteArray("a: 1\n")
                                   << "Exception: Choose a .yaml, .yml or .json file, not device.txt";
        // A file named just yaml has no extension at all. The name must end in a dotted extension,
        // not merely contain the word.
        QTest::newRow("no extension") << "yaml" << QByteArray("a: 1\n")
                                      << "Exception: Choose a .yaml, .yml or .json file, not yaml";
        QTest::newRow("invalid UTF-8") << "device.yaml" << QByteArray("pki:\n  key: \"\xff\xfe\"\n")
                                       << "Exception: File is not UTF-8 text";
        // A file that ends in the middle of a multi-byte sequence is refused like any other
        // invalid byte.
        QTest::newRow("truncated UTF-8 sequence")
            << "device.yaml" << QByteArray("name: caf\xc3") << "Exception: File is not UTF-8 text";
    }

    void uploadReadsTheChosenFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, result);
        // The file is written even for the cancelled row, so every row is set up the same way; the
        // chooser just never names it.
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        ScriptedFileChooser chooser(content.isNull() ? QStringList() : QStringList{path});
        QString outcome;
        try {
            // Any Error raised while the task runs is replaced by its text, so success rows and
            // failure rows compare against the same result column.
            outcome = test::awaitTask(ConfigService::uploadConfigFile(chooser));
        } catch (const Error& e) {
            outcome = e.text();
        }
        QCOMPARE(outcome, result);
        // Every row, cancelled ones included, must have asked for exactly yaml, yml and json, in
        // that order.
        QCOMPARE(chooser.offered, (QStringList{QStringLiteral("yaml"), QStringLiteral("yml"), QStringLiteral("json")}));
    }

    void theDialogOffersOnlyConfigurationFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("device.yml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a: 1\n");
        file.close();

        QStringList filters;
        // The zero-delay timer runs once control returns to the event loop. Its callback answers
        // any visible QFileDialog it finds: it records the dialog's filters, selects the prepared
        // file and accepts.
        QTimer::singleShot(0, this, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                    filters = dialog->nameFilters();
                    dialog->selectFile(path);
                    // Accept is queued rather than called directly, so the dialog closes only
                    // after this callback has returned.
                    QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
                }
            }
        });
        DialogFileChooser chooser;
        QCOMPARE(test::awaitTask(ConfigService::uploadConfigFile(chooser)), QStringLiteral("a: 1\n"));
        // Exactly one filter entry is allowed, and it must end with all three patterns, so no
        // second entry such as an all-files choice may be offered.
        QCOMPARE(filters.size(), 1);
        QVERIFY2(filters.first().endsWith(QStringLiteral("(*.yaml *.yml *.json)")), qPrintable(filters.first()));
    }

    void resyncTakesOnlyTheTopology_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<QStringList>("updated");

        // Only static_host_map is taken from the incoming document, and the old map is replaced
        // rather than merged. pki and tun keep their stored values even though the incoming ones
        // differ.
        QTest::newRow("new map, old pki and tun")
            << compact(R"({"pki":{"cert":"old"},"tun":{"mtu":"1300"},"static_host_map":{"10.0.0.1":["a:4242"]}})")
            << "pki: {cert: new}\ntun: {mtu: 1400}\nstatic_host_map: {\"10.0.0.2\": [\"b:4242\"]}\n"
            << compact(R"({"pki":{"cert":"old"},"tun":{"mtu":"1300"},"static_host_map":{"10.0.0.2":["b:4242"]}})")
            << QStringList{QStringLiteral("static_host_map")};
        // When the stored document has no relay section, one is created that holds only relays;
        // the incoming am_relay is left out.
        QTest::newRow("relays into a document without relay")
            << compact(R"({"pki":{}})") << "relay: {am_relay: true, relays: [10.0.0.5]}\n"
            << compact(R"({"pki":{},"relay":{"relays":["10.0.0.5"]}})") << QStringList{QStringLiteral("relay.relays")};
        // The am_relay and use_relays switches stay as stored. Only the relays list is replaced,
        // and only it is logged.
        QTest::newRow("relay switches stay")
            << compact(R"({"relay":{"am_relay":false,"relays":["1"],"use_relays":false}})")
            << "relay: {am_relay: true, relays: [\"2\"], use_relays: true}\n"
            << compact(R"({"relay":{"am_relay":false,"relays":["2"],"use_relays":false}})")
            << QStringList{QStringLiteral("relay.relays")};
        // A key missing from the incoming document keeps its stored value, while an explicit null
        // replaces it. New keys are appended after the stored ones. The expected log names the
        // updated keys alphabetically, not in their incoming order.
        QTest::newRow("missing DNS keeps the stored one, null is taken")
            << compact(R"({"tsrn_dns_addresses":"10.0.0.9","tsrn_ip_range":"10.0.0.0/24"})")
            << "tsrn_ip_range: null\ntsrn_https_insecure: true\nlighthouse: {hosts: [10.0.0.1]}\n"
            << compact(R"({"tsrn_dns_addresses":"10.0.0.9","tsrn_ip_range":null,"lighthouse":{"hosts":["10.0.0.1"]},
                           "tsrn_https_insecure":true})")
            << QStringList{QStringLiteral("lighthouse"),
                           QStringLiteral("tsrn_https_insecure"),
                           QStringLiteral("tsrn_ip_range")};
    }

    void resyncTakesOnlyTheTopology()
    {
        QFETCH(QString, stored);
        QFETCH(QString, incoming);
        QFETCH(QString, merged);
        QFETCH(QStringList, updated);
        QStringList log;
        // The callback gathers every log line, so the whole sequence can be compared, including
        // the opening and closing lines.
        QCOMPARE(mergeResyncedConfig(stored, incoming, [&](const QString& line) { log.append(line); }), merged);
        QStringList expectedLog{QStringLiteral("Merging new config with existing config...")};
        for (const QString& key : updated) {
            expectedLog.append(QStringLiteral("Updated property: ") + key);
        }
        expectedLog.append(QStringLiteral("Config merge completed"));
        QCOMPARE(log, expectedLog);
    }

    void resyncRefusesANonMapping()
    {
        // An incoming list is refused with a FormatException, while stored text that is not JSON
        // only has to raise some std::exception.
        QVERIFY_THROWS_EXCEPTION(
            FormatException, mergeResyncedConfig(QStringLiteral("{}"), QStringLiteral("- a\n"), [](const QString&) {}));
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            mergeResyncedConfig(QStringLiteral("not json"), QStringLiteral("a: 1\n"), [](const QString&) {}));
    }
};

QTEST_MAIN(ConfigImportTest)
#include "tst_config_import.moc"
