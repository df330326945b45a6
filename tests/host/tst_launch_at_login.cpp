/*
 * Tests turning launch at login on and off through a desktop entry under the autostart directory
 * of XDG_CONFIG_HOME. initTestCase points HOME and XDG_CONFIG_HOME into a temporary directory
 * once, and init builds a fresh XdgAutostartEntry with a LaunchAtLoginChannel over it before each
 * test. The tests then act on it through the static LaunchAtStartup calls, through a MethodChannel
 * reached by name, or through the channel's handle directly, and check the entry file on disk.
 * cleanup deletes the whole config tree, so each test starts with no entry.
 */
#include "launch_at_login_channel.h"
#include "xdg_autostart_entry.h"

#include "platform/launch_at_startup.h"
#include "platform/method_channel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace halvex;

namespace {

// Reads the whole file as UTF-8; returns an empty string when it cannot be opened, so a missing
// file and an empty file read alike here.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Creates missing parent directories, then replaces the file's contents. A failed open is recorded
// as a test failure and returns from this helper only.
void writeFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// Returns the text after the first line starting with "Exec=", whatever group it is in; returns
// empty when there is no such line.
QString execLineOf(const QString& entryText)
{
    const QStringList lines = entryText.split(u'\n');
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("Exec="))) {
            return line.mid(5);
        }
    }
    return {};
}

// A new channel under the name LaunchAtStartup publishes, so calls go by method name and arguments
// rather than to the handler object.
MethodChannel channel()
{
    return MethodChannel(QString::fromLatin1(LaunchAtStartup::channelName));
}

} // namespace

class TestLaunchAtLogin final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entryFollowsXdgConfigHome();
    void switchingOnWritesAnEntryThatRunsTheExecutableHidden();
    void switchingOnAgainRewritesAfresh();
    void switchingOffRemovesTheEntry();
    void isEnabledReadsWhatIsOnDisk_data();
    void isEnabledReadsWhatIsOnDisk();
    void argumentsThatAreNotAMapChangeNothing_data();
    void argumentsThatAreNotAMapChangeNothing();
    void otherMethodsAreNotImplemented();
    void failureToWriteIsNotReportedToTheApp();
    void execQuoting_data();
    void execQuoting();

private:
    // Holds every path the tests touch: home, config and the entry.
    QTemporaryDir m_home;
    std::unique_ptr<XdgAutostartEntry> m_entry;
    std::unique_ptr<LaunchAtLoginChannel> m_channel;
    // Where the entry must be while XDG_CONFIG_HOME is m_home/config, as initTestCase sets it.
    QString entryPath() const { return m_home.path() + QStringLiteral("/config/autostart/halvex-cloud.desktop"); }
};

void TestLaunchAtLogin::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Before anything reads it.
    qputenv("HOME", QFile::encodeName(m_home.path() + QStringLiteral("/home")));
    // An absolute config home, so entries land in m_home/config/autostart. HOME under m_home/home
    // is only the fallback checked by entryFollowsXdgConfigHome.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/config")));
}

void TestLaunchAtLogin::init()
{
    // Runs before every test, because some tests call setup with other programs; this restores
    // "/opt/halvex/bin/halvex_cloud --hidden".
    LaunchAtStartup::setup(QStringLiteral("/opt/halvex/bin/halvex_cloud"), {QStringLiteral("--hidden")});
    m_entry = std::make_unique<XdgAutostartEntry>();
    // The channel is given the entry, so the entry is built first and cleanup drops them in
    // reverse order.
    m_channel = std::make_unique<LaunchAtLoginChannel>(*m_entry);
}

void TestLaunchAtLogin::cleanup()
{
    m_channel.reset();
    m_entry.reset();
    // Also clears a plain file left at config/autostart by failureToWriteIsNotReportedToTheApp.
    QDir(m_home.path() + QStringLiteral("/config")).removeRecursively();
    QFile::remove(entryPath());
}

void TestLaunchAtLogin::entryFollowsXdgConfigHome()
{
    // path() follows the environment at each call: the same entry object gives three different
    // paths below.
    QCOMPARE(m_entry->path(), entryPath());

    // Unset or relative: the default under the home directory.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // A relative value is treated like an unset one, giving
    // HOME/.config/autostart/halvex-cloud.desktop.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(m_entry->path(), m_home.path() + QStringLiteral("/home/.config/autostart/halvex-cloud.desktop"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(m_entry->path(), m_home.path() + QStringLiteral("/home/.config/autostart/halvex-cloud.desktop"));
    // Puts the temporary config home back for the later tests.
    qputenv("XDG_CONFIG_HOME", saved);
}

void TestLaunchAtLogin::switchingOnWritesAnEntryThatRunsTheExecutableHidden()
{
    // cleanup removed any entry, so this starts from off.
    QVERIFY(!LaunchAtStartup::isEnabled());

    LaunchAtStartup::enable();

    QVERIFY(LaunchAtStartup::isEnabled());
    const QString text = readFile(entryPath());
    // Only the group header's place is fixed; the other keys are just required to be present.
    QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
    QVERIFY(text.contains(QStringLiteral("\nName=Halvex Cloud\n")));
    // The path has no blank or special character, so the Exec value is unquoted.
    QCOMPARE(execLineOf(text), QStringLiteral("/opt/halvex/bin/halvex_cloud --hidden"));
}

void TestLaunchAtLogin::switchingOnAgainRewritesAfresh()
{
    // An entry the user (or an older version) left disabled and pointing elsewhere.
    writeFile(entryPath(),
              QStringLiteral("[Desktop Entry]\nType=Application\nExec=/old/place\nHidden=true\nX-Extra=1\n"));
    // With Hidden=true, an existing file still counts as off.
    QVERIFY(!LaunchAtStartup::isEnabled());

    // A path with a blank, so the rewritten Exec value must be quoted.
    LaunchAtStartup::setup(QStringLiteral("/home/me/My Apps/halvex_cloud"), {QStringLiteral("--hidden")});
    LaunchAtStartup::enable();

    QVERIFY(LaunchAtStartup::isEnabled());
    const QString text = readFile(entryPath());
    // Enabling writes a whole new file rather than editing the old one, so Hidden and unknown keys
    // such as X-Extra disappear.
    QVERIFY(!text.contains(QStringLiteral("Hidden")));
    QVERIFY(!text.contains(QStringLiteral("X-Extra")));
    QCOMPARE(execLineOf(text), QStringLiteral("\"/home/me/My Apps/halvex_cloud\" --hidden"));

    // Enabling twice leaves the file byte for byte the same.
    LaunchAtStartup::enable();
    QVERIFY(LaunchAtStartup::isEnabled());
    QCOMPARE(readFile(entryPath()), text);
}

void TestLaunchAtLogin::switchingOffRemovesTheEntry()
{
    LaunchAtStartup::enable();
    QVERIFY(QFile::exists(entryPath()));

    LaunchAtStartup::disable();
    QVERIFY(!QFile::exists(entryPath()));
    QVERIFY(!LaunchAtStartup::isEnabled());

    // Off while already off: nothing happens, no value, no error.
    QCOMPARE(channel().invokeMethod(QStringLiteral("launchAtStartupSetEnabled"),
                                    QVariantMap{{QStringLiteral("setEnabledValue"), false}}),
             QVariant());
    QVERIFY(!LaunchAtStartup::isEnabled());
}

void TestLaunchAtLogin::isEnabledReadsWhatIsOnDisk_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");

    // Every row but the last adds one line to an entry that would otherwise count as on. An
    // existing file is off only when Hidden is true (blanks around the equals sign allowed) or
    // X-GNOME-Autostart-enabled is false, with the key matched exactly and only in the [Desktop
    // Entry] group. Even an empty file counts as on, unlike a missing one.
    const QString head = QStringLiteral("[Desktop Entry]\nType=Application\nExec=/x --hidden\n");
    QTest::newRow("plain entry") << head << true;
    QTest::newRow("Hidden=true") << head + QStringLiteral("Hidden=true\n") << false;
    QTest::newRow("Hidden = true, blanks around") << head + QStringLiteral("Hidden = true\n") << false;
    QTest::newRow("Hidden=false") << head + QStringLiteral("Hidden=false\n") << true;
    QTest::newRow("GNOME switch off") << head + QStringLiteral("X-GNOME-Autostart-enabled=false\n") << false;
    QTest::newRow("GNOME switch on") << head + QStringLiteral("X-GNOME-Autostart-enabled=true\n") << true;
    QTest::newRow("Hidden in another group does not count")
        << head + QStringLiteral("[Desktop Action Other]\nHidden=true\n") << true;
    QTest::newRow("a key that merely starts alike") << head + QStringLiteral("HiddenFoo=true\n") << true;
    QTest::newRow("empty file") << QString() << true;
}

void TestLaunchAtLogin::isEnabledReadsWhatIsOnDisk()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    writeFile(entryPath(), text);
    // Asked by method name through the channel; the reply is a bool QVariant.
    QCOMPARE(channel().invokeMethod(QStringLiteral("launchAtStartupIsEnabled")), QVariant(enabled));
}

void TestLaunchAtLogin::argumentsThatAreNotAMapChangeNothing_data()
{
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<QVariant>("arguments");

    // Six malformed arguments for each starting state. In the "on" rows the bare boolean and the
    // list carry false, so acting on them would switch the entry off.
    for (const bool before : {false, true}) {
        const char* state = before ? "on" : "off";
        QTest::addRow("%s, no arguments", state) << before << QVariant();
        QTest::addRow("%s, a bare boolean", state) << before << QVariant(!before);
        QTest::addRow("%s, a list", state) << before << QVariant(QVariantList{!before});
        QTest::addRow("%s, a string", state) << before << QVariant(QStringLiteral("setEnabledValue"));
        QTest::addRow("%s, a map without the key", state) << before << QVariant(QVariantMap{{QStringLiteral("x"), 1}});
        QTest::addRow("%s, a map with a non-boolean value", state)
            << before << QVariant(QVariantMap{{QStringLiteral("setEnabledValue"), QStringLiteral("yes")}});
    }
}

void TestLaunchAtLogin::argumentsThatAreNotAMapChangeNothing()
{
    QFETCH(bool, enabledBefore);
    QFETCH(QVariant, arguments);
    if (enabledBefore) {
        LaunchAtStartup::enable();
    }
    const QString before = readFile(entryPath());

    // The reply is an empty QVariant, the same as for a valid call.
    QCOMPARE(channel().invokeMethod(QStringLiteral("launchAtStartupSetEnabled"), arguments), QVariant());

    QCOMPARE(LaunchAtStartup::isEnabled(), enabledBefore);
    // For the "off" rows both reads are empty strings, since there is no file.
    QCOMPARE(readFile(entryPath()), before);
}

void TestLaunchAtLogin::otherMethodsAreNotImplemented()
{
    // handle answers an unknown name, even one close to a real one, with a not-implemented result
    // rather than throwing.
    const MethodResult result = m_channel->handle(MethodCall{QStringLiteral("launchAtStartupToggle"), {}});
    QVERIFY(result.isNotImplemented());
    // Through invokeMethod, the same answer arrives as a MissingPluginException.
    QVERIFY_THROWS_EXCEPTION(MissingPluginException, channel().invokeMethod(QStringLiteral("somethingElse")));
    QVERIFY(!m_channel->handle(MethodCall{QStringLiteral("launchAtStartupIsEnabled"), {}}).isNotImplemented());
    // None of these calls creates an entry.
    QVERIFY(!QFile::exists(entryPath()));
}

void TestLaunchAtLogin::failureToWriteIsNotReportedToTheApp()
{
    // A plain file where the autostart directory should be.
    writeFile(m_home.path() + QStringLiteral("/config/autostart"), QStringLiteral("in the way"));

    // The autostart directory cannot be created over the file. No error reaches the caller; only
    // isEnabled stays false.
    LaunchAtStartup::enable();
    QVERIFY(!LaunchAtStartup::isEnabled());

    // Disabling with no entry to remove passes just as quietly.
    LaunchAtStartup::disable();
    QVERIFY(!LaunchAtStartup::isEnabled());
}

void TestLaunchAtLogin::execQuoting_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");

    // Expected values as they stand in the file: Exec quoting first, then the
    // string escapes of desktop entries (a backslash doubles once more).
    QTest::newRow("plain") << QStringLiteral("/usr/bin/halvex_cloud")
                           << QStringLiteral("/usr/bin/halvex_cloud --hidden");
    QTest::newRow("blank") << QStringLiteral("/opt/Halvex Cloud/halvex_cloud")
                           << QStringLiteral("\"/opt/Halvex Cloud/halvex_cloud\" --hidden");
    // Example: a"b becomes \"b by Exec quoting, and then \\"b once the backslash is doubled, which
    // is five backslashes in this C++ literal.
    QTest::newRow("double quote") << QStringLiteral("/opt/a\"b/x") << QStringLiteral("\"/opt/a\\\\\"b/x\" --hidden");
    QTest::newRow("dollar and backquote")
        << QStringLiteral("/opt/$HOME`id`/x") << QStringLiteral("\"/opt/\\\\$HOME\\\\`id\\\\`/x\" --hidden");
    // One backslash becomes two by Exec quoting and four in the file, so eight appear in the C++
    // literal.
    QTest::newRow("backslash") << QStringLiteral("/opt/a\\b/x") << QStringLiteral("\"/opt/a\\\\\\\\b/x\" --hidden");
    // A percent sign is always doubled; alone it does not force quotes, while the blank in the
    // next row does.
    QTest::newRow("percent, unquoted") << QStringLiteral("/opt/100%/x") << QStringLiteral("/opt/100%%/x --hidden");
    QTest::newRow("percent, quoted") << QStringLiteral("/opt/100 %u/x")
                                     << QStringLiteral("\"/opt/100 %%u/x\" --hidden");
    QTest::newRow("single quote and semicolon")
        << QStringLiteral("/opt/it's;x/y") << QStringLiteral("\"/opt/it's;x/y\" --hidden");
    // A line feed and a tab force quotes and are stored as the escapes \n and \t, with no doubled
    // backslash.
    QTest::newRow("line feed and tab") << QStringLiteral("/opt/a\nb\tc/x")
                                       << QStringLiteral("\"/opt/a\\nb\\tc/x\" --hidden");
    QTest::newRow("non-ASCII") << QStringLiteral("/opt/Über/x") << QStringLiteral("/opt/Über/x --hidden");
}

void TestLaunchAtLogin::execQuoting()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    // execValue is static and depends only on its arguments; the lines below check that the same
    // value reaches the file through setup and enable.
    QCOMPARE(XdgAutostartEntry::execValue(program, {QStringLiteral("--hidden")}), exec);

    // And through the channel, into the file.
    LaunchAtStartup::setup(program, {QStringLiteral("--hidden")});
    LaunchAtStartup::enable();
    QCOMPARE(execLineOf(readFile(entryPath())), exec);
}

QTEST_GUILESS_MAIN(TestLaunchAtLogin)
#include "tst_launch_at_login.moc"
