#include "config/json_text.h"
#include "config/yaml_to_json.h"
#include "config_manip.h"
#include "core/console.h"
#include "core/errors.h"

#include "platform/file_chooser.h"
#include "services/config_service.h"

#include <QFile>

namespace halvex {

void ConfigService::saveConfig(const QString& text)
{
    const Json parsed = yamlToJson(text.toStdString());
    consoleLine(QStringLiteral("YAML Doc type: ") + jsonKindName(parsed));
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
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        throw Exception(QStringLiteral("File upload cancelled"));
    }
    QFile file(chosen.first());
    if (!file.open(QIODevice::ReadOnly)) {
        throw Exception(file.errorString());
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (text.isEmpty()) {
        throw Exception(QStringLiteral("File is empty or could not be read"));
    }
    co_return text;
}

} // namespace halvex
