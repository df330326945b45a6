#include "document/json_text.h"

#include "core/errors.h"

namespace halvex {

Json decodeJson(const QString& text)
{
    return Json::parse(text.toStdString());
}

QString encodeJson(const Json& value)
{
    try {
        return QString::fromStdString(value.dump());
    } catch (const Json::type_error&) {
        // dump() only throws when a text holds bytes that are not UTF-8.
        throw FormatException(QStringLiteral("The document holds text that is not valid UTF-8"));
    }
}

Json decodeDocument(const QString& text)
{
    Json document = decodeJson(text);
    requireMapping(document, QStringLiteral("The configuration"));
    return document;
}

namespace {

void requireKind(bool matches, const Json& value, const QString& what, const char* kind)
{
    if (!matches) {
        throw FormatException(what + QStringLiteral(" must be ") + QString::fromUtf8(kind) + QStringLiteral(", not ") +
                              jsonKindName(value));
    }
}

} // namespace

void requireMapping(const Json& value, const QString& what)
{
    requireKind(value.is_object(), value, what, "a mapping");
}

void requireList(const Json& value, const QString& what)
{
    requireKind(value.is_array(), value, what, "a list");
}

void requireText(const Json& value, const QString& what)
{
    requireKind(value.is_string(), value, what, "a text");
}

QString jsonAsText(const Json& value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get_ref<const std::string&>());
    }
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString jsonKindName(const Json& value)
{
    return QString::fromUtf8(value.type_name());
}

QString memberText(const Json& object, const char* key)
{
    const Json* member = memberOrNull(object, key);
    return member == nullptr ? QString() : jsonAsText(*member);
}

const Json* memberOrNull(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

} // namespace halvex
