#pragma once

#include <QString>

namespace halvex {

// Quotes text for a POSIX shell so that no character in it is interpreted.
QString shellQuote(const QString& text);

// The two-line bash script that installs the service with the secret.
QString installScriptContent(const QString& binaryPath, const QString& secret);

// Writes the install script as "<directory>/install_tessarine_<timestampMs>.sh",
// created exclusively (an existing file or link at that path is left alone and
// fails the call) and readable, writable and runnable by the owner only.
// Gives the path of the new file. Throws Exception on any failure, after
// removing what it created.
QString
writeInstallScript(const QString& directory, const QString& binaryPath, const QString& secret, qint64 timestampMs);

} // namespace halvex
