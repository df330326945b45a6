#include "platform/gui/dialog_file_chooser.h"

#include "core/pending_work.h"

#include <QCoroSignal>
#include <QFileDialog>

#include <memory>

namespace halvex {

QCoro::Task<QStringList> DialogFileChooser::chooseFile(const QString& title, const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns.append(QStringLiteral("*.") + extension);
    }
    // Without a parent the dialog belongs to this coroutine alone: no window
    // closing underneath can delete it while we wait for its answer.
    auto dialog = std::make_unique<QFileDialog>(nullptr, title);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(title + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")"));
    dialog->open();
    const PendingOperation pending([chooser = dialog.get()] { chooser->reject(); });
    const auto result = co_await qCoro(dialog.get(), &QFileDialog::finished);
    pending.throwIfCancelled();
    if (result != QDialog::Accepted) {
        co_return {};
    }
    co_return dialog->selectedFiles().mid(0, 1);
}

} // namespace halvex
