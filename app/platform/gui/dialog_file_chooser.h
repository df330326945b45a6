/*
 * Runs the file picker as an application-modal QFileDialog limited to existing files.
 */
#pragma once

#include "platform/file_chooser.h"

namespace halvex {

// An application-modal QFileDialog.
class DialogFileChooser final : public FileChooser
{
public:
    QCoro::Task<QStringList> chooseFile(const QString& title, const QStringList& extensions) override;
};

} // namespace halvex
