#pragma once

#include <QString>

namespace halvex {

// Quotes text for a POSIX shell so that no character in it is interpreted.
QString shellQuote(const QString& text);

// The two-line bash script that installs the service: the secret goes to the
// service binary's standard input through bash's own printf, so no process's
// command line (readable by every user) ever holds it.
QString installScriptContent(const QString& binaryPath, const QString& secret);

// A name nobody can guess beforehand: "install_tessarine_" + 32 random hex digits + ".sh".
QString randomInstallScriptName();

// Writes the install script as "<directory>/<name>", created exclusively (an
// existing file or link at that path is left alone and fails the call) and
// readable, writable and runnable by the owner only. The directory must be
// this user's own and closed to everyone else (the user's runtime folder),
// since the file holds the secret while it exists. Gives the path of the new
// file. Throws Exception on any failure, after removing what it created.
QString writeInstallScript(const QString& directory,
                           const QString& binaryPath,
                           const QString& secret,
                           const QString& name = randomInstallScriptName());

} // namespace halvex
