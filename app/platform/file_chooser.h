#pragma once

#include <QCoroTask>
#include <QStringList>

namespace halvex {

// Lets the user pick one existing file.
class FileChooser
{
public:
    virtual ~FileChooser() = default;

    // Paths of the chosen files (one at most), empty when the user cancels.
    // Only files whose names end in one of `extensions` can be chosen.
    virtual QCoro::Task<QStringList> chooseFile(const QString& title, const QStringList& extensions) = 0;
};

} // namespace halvex
