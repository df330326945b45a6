/*
 * Imports a configuration. saveConfig turns YAML (JSON included) into JSON, fills in defaults and
 * stores the encoded result through updateConfigDirectly. uploadConfigFile asks a FileChooser for
 * one file and returns its checked UTF-8 text, which a caller can then pass to saveConfig. Every
 * failure is reported as a thrown exception.
 */
#include "config_manip.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/utf8_text.h"
#include "document/json_text.h"
#include "document/yaml_to_json.h"

#include "platform/file_chooser.h"
#include "services/config_service.h"

#include <QFile>
#include <QFileInfo>

namespace halvex {

void ConfigService::saveConfig(const QString& text)
{
    // A throw here or in setYAMLDefaults happens before updateConfigDirectly, so the stored
    // document stays unchanged.
    const Json parsed = yamlToJson(text.toStdString());
    consoleLine(QStringLiteral("YAML Doc type: ") + jsonKindName(parsed));
    // The length logged is in UTF-16 units of the compact JSON, not of the input text.
    consoleLine(
        QStringLiteral("YAML Doc length: ") +
        QString::number(QString::fromStdString(parsed.dump(-1, ' ', false, Json::error_handler_t::replace)).size()));
    const Json completed = setYAMLDefaults(parsed);
    updateConfigDirectly(encodeJson(completed));
}

QCoro::Task<QString> ConfigService::uploadConfigFile(FileChooser& chooser)
{
    // JSON files parse as YAML too.
    QStringList extensions;
    extensions << QStringLiteral("yaml") << QStringLiteral("yml") << QStringLiteral("json");
    const QStringList chosen = co_await chooser.chooseFile(QStringLiteral("Nebula configuration"), extensions);
    // An empty result or an empty first path counts as cancelled; only the first path is used.
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        throw Exception(QStringLiteral("File upload cancelled"));
    }
    // The dialog's filter is a convenience, not a guarantee: a typed name or
    // another chooser can hand over anything.
    const QFileInfo info(chosen.first());
    // The suffix check ignores case, so "site.YML" passes.
    if (!extensions.contains(info.suffix(), Qt::CaseInsensitive)) {
        throw Exception(QStringLiteral("Choose a .yaml, .yml or .json file, not ") + info.fileName());
    }
    QFile file(chosen.first());
    if (!file.open(QIODevice::ReadOnly)) {
        throw Exception(file.errorString());
    }
    // nullopt means the bytes are not valid UTF-8, and the file is rejected rather than decoded
    // with replacements.
    const std::optional<QString> text = strictUtf8(file.readAll());
    if (!text) {
        throw Exception(QStringLiteral("File is not UTF-8 text"));
    }
    // A zero-byte file is rejected here.
    if (text->isEmpty()) {
        throw Exception(QStringLiteral("File is empty or could not be read"));
    }
    co_return *text;
}

} // namespace halvex
