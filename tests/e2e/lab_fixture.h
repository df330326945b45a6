#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace halvex::test {

struct CommandRun
{
    int exitCode = -1; // -1: did not end in time or crashed
    QString out;
    QString err;
};

// Runs a program and waits at most limitMs for it.
CommandRun runCommand(const QString& program,
                      const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                      int limitMs = 120000);

// One lab (lab/up) under its own name, so parallel tests never meet. Taken
// down when the object goes, whatever happened before.
class Lab final
{
public:
    // Why no lab can run here (not root, no tun device, no namespaces), or empty.
    static QString unavailableReason();

    explicit Lab(const QString& name);
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Runs lab/up; false with its output in lastOutput() when it failed.
    bool up(const QProcessEnvironment& extra = {});
    void down();

    const QString& name() const { return m_name; }
    const QString& clientNetns() const { return m_clientNetns; }
    const QString& clientConfig() const { return m_clientConfig; }
    const QString& lastOutput() const { return m_lastOutput; }
    QString directory() const { return QStringLiteral("/tmp/halvex-lab-") + m_name; }
    QString netns(const QString& node) const { return m_name + u'-' + node; }

    // Runs a program inside one of the lab's namespaces.
    CommandRun inNetns(const QString& node,
                       const QStringList& command,
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                       int limitMs = 120000) const;

    static QString script(const QString& name);

private:
    QProcessEnvironment environment(const QProcessEnvironment& extra) const;

    QString m_name;
    QString m_clientNetns;
    QString m_clientConfig;
    QString m_lastOutput;
};

// The namespaces that exist now.
QStringList existingNetns();

// The environment of one user of the app in a lab, everything under root: a
// home, settings and runtime folder of their own (and so their own secret),
// and the service's state and install folders, which every user there shares
// as they would on one machine.
QProcessEnvironment appUserEnvironment(const QString& root, const QString& name);

} // namespace halvex::test
