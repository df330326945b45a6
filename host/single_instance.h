#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace halvex {

// One running program per user session. The first launch takes a lock file
// and listens on a local socket in the user's runtime directory; a later
// launch finds the lock taken and asks the running one, over that socket, to
// bring its window forward. A crashed instance leaves a stale lock, which the
// lock file recognises, and a stale socket, which the new owner replaces.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class Role
    {
        Primary,          // this process runs the program and listens for reopen requests
        ReopenedOther,    // the running instance was asked to come forward
        OtherUnreachable, // another instance holds the lock but does not answer
    };

    static constexpr const char* reopenRequest = "reopen\n";
    static constexpr const char* reopenAnswer = "ok\n";
    // How long a second launch keeps trying to reach an instance that is still
    // starting up.
    static constexpr std::chrono::milliseconds connectPatience{5000};
    static constexpr std::chrono::milliseconds answerPatience{3000};

    // `runtimeDirectory` defaults to the user's runtime directory
    // ($XDG_RUNTIME_DIR).
    explicit SingleInstance(QString runtimeDirectory = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    Role claim();

    QString lockPath() const;
    QString socketPath() const;

signals:
    void reopenRequested();

private:
    bool listen();
    bool askRunningInstanceToReopen() const;
    void onNewConnection();

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace halvex
