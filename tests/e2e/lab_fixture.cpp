#include "lab_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace halvex::test {

CommandRun
runCommand(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment, int limitMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    CommandRun run;
    if (!process.waitForStarted(10000)) {
        run.err = process.errorString();
        return run;
    }
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList existingNetns()
{
    QStringList names;
    const CommandRun list = runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
    for (const QString& line : list.out.split(u'\n', Qt::SkipEmptyParts)) {
        names.append(line.section(u' ', 0, 0));
    }
    return names;
}

QProcessEnvironment appUserEnvironment(const QString& root, const QString& name)
{
    const QDir dir(root);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = dir.filePath(name);
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("TESSARINE_STATE_DIR"), dir.filePath(QStringLiteral("service-state")));
    environment.insert(QStringLiteral("TESSARINE_INSTALL_DIR"), dir.filePath(QStringLiteral("service-bin")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("HALVEX_SERVICE_URL"));
    // The suite hides the service binary from the app; in a lab the app is
    // meant to install the real one.
    environment.remove(QStringLiteral("HALVEX_SERVICE_BINARY_DIR"));
    return environment;
}

QString Lab::unavailableReason()
{
    if (::geteuid() != 0) {
        return QStringLiteral("the lab needs root (network namespaces, tun devices)");
    }
    if (!QFileInfo::exists(QStringLiteral("/dev/net/tun"))) {
        return QStringLiteral("/dev/net/tun is missing");
    }
    for (const char* program : {"ip", "nebula", "nebula-cert", "nats-server"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty() &&
            !QFileInfo::exists(QStringLiteral("/usr/sbin/") + QLatin1String(program))) {
            return QLatin1String(program) + QStringLiteral(" is not installed");
        }
    }
    const QString probe = QStringLiteral("hxprobe-%1").arg(::getpid());
    const CommandRun add = runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), probe});
    runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), probe});
    if (add.exitCode != 0) {
        return QStringLiteral("network namespaces cannot be made here: ") + add.err.trimmed();
    }
    return {};
}

QString Lab::script(const QString& name)
{
    return QDir::cleanPath(QStringLiteral(HALVEX_TESTS_DIR "/../lab/") + name);
}

Lab::Lab(const QString& name)
    : m_name(name)
{
}

Lab::~Lab()
{
    down();
}

QProcessEnvironment Lab::environment(const QProcessEnvironment& extra) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LAB_NAME"), m_name);
    environment.insert(QStringLiteral("LAB_HELPER"), QStringLiteral(HALVEX_BINARY_DIR "/bin/halvex_lab_helper"));
    environment.remove(QStringLiteral("LAB_DIR"));
    for (const QString& key : extra.keys()) {
        environment.insert(key, extra.value(key));
    }
    return environment;
}

bool Lab::up(const QProcessEnvironment& extra)
{
    const CommandRun run = runCommand(script(QStringLiteral("up")), {}, environment(extra), 120000);
    m_lastOutput = run.out + run.err;
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    if (run.exitCode != 0 || lines.size() < 2) {
        return false;
    }
    const QString netnsLine = lines.at(lines.size() - 2);
    const QString configLine = lines.last();
    if (!netnsLine.startsWith(QLatin1String("client-netns=")) ||
        !configLine.startsWith(QLatin1String("client-config="))) {
        return false;
    }
    m_clientNetns = netnsLine.section(u'=', 1);
    m_clientConfig = configLine.section(u'=', 1);
    return true;
}

void Lab::down()
{
    runCommand(script(QStringLiteral("down")), {}, environment({}), 60000);
}

CommandRun
Lab::inNetns(const QString& node, const QStringList& command, const QProcessEnvironment& environment, int limitMs) const
{
    return runCommand(QStringLiteral("ip"),
                      QStringList{QStringLiteral("netns"), QStringLiteral("exec"), netns(node)} + command,
                      environment,
                      limitMs);
}

} // namespace halvex::test
