#include "document/yaml_to_json.h"

#include "core/errors.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <unordered_map>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

namespace halvex {

namespace {

bool isDigits(std::string_view text, int base)
{
    if (text.empty()) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [base](char c) {
        if (base == 8) {
            return c >= '0' && c <= '7';
        }
        if (base == 16) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }
        return c >= '0' && c <= '9';
    });
}

bool isNullWord(std::string_view s)
{
    return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> boolWord(std::string_view s)
{
    if (s == "true" || s == "True" || s == "TRUE") {
        return true;
    }
    if (s == "false" || s == "False" || s == "FALSE") {
        return false;
    }
    return std::nullopt;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isFloatSpelling(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        ++i;
    }
    const std::size_t intStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
    }
    const bool hasInteger = i > intStart;
    bool hasFraction = false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t fractionStart = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
        }
        hasFraction = i > fractionStart;
    }
    if (!hasInteger && !hasFraction) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
            ++i;
        }
        if (!isDigits(s.substr(i), 10)) {
            return false;
        }
        i = s.size();
    }
    return i == s.size();
}

bool isSpecialFloat(std::string_view s)
{
    std::string_view body = s;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        body.remove_prefix(1);
    }
    if (body == ".inf" || body == ".Inf" || body == ".INF") {
        return true;
    }
    return s == ".nan" || s == ".NaN" || s == ".NAN";
}

std::optional<Json> integerValue(std::string_view s)
{
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
        const int base = s[1] == 'o' ? 8 : 16;
        const std::string_view digits = s.substr(2);
        std::uint64_t value = 0;
        if (!isDigits(digits, base)) {
            return std::nullopt;
        }
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (error != std::errc{} || end != digits.data() + digits.size()) {
            return std::nullopt;
        }
        return Json(value);
    }
    std::string_view body = s;
    const bool negative = !body.empty() && body[0] == '-';
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        body.remove_prefix(1);
    }
    if (!isDigits(body, 10)) {
        return std::nullopt;
    }
    if (negative) {
        std::int64_t value = 0;
        const std::string_view signedText = s; // from_chars takes the minus sign itself
        const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
        if (error == std::errc{} && end == signedText.data() + signedText.size()) {
            return Json(value);
        }
    } else {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
        if (error == std::errc{} && end == body.data() + body.size()) {
            return Json(value);
        }
    }
    // Too large for 64 bits: keep the magnitude as a float, as JSON readers do.
    double value = 0;
    std::from_chars(body.data(), body.data() + body.size(), value);
    return Json(negative ? -value : value);
}

std::optional<Json> floatValue(std::string_view s)
{
    if (isSpecialFloat(s)) {
        throw FormatException(QStringLiteral("The value ") + QString::fromUtf8(s.data(), qsizetype(s.size())) +
                              QStringLiteral(" cannot be stored as JSON"));
    }
    if (!isFloatSpelling(s)) {
        return std::nullopt;
    }
    std::string_view body = s;
    if (!body.empty() && body[0] == '+') {
        body.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error == std::errc::result_out_of_range) {
        throw FormatException(QStringLiteral("The value ") + QString::fromUtf8(s.data(), qsizetype(s.size())) +
                              QStringLiteral(" cannot be stored as JSON"));
    }
    if (error != std::errc{} || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return Json(value);
}

constexpr std::string_view coreTagPrefix = "tag:yaml.org,2002:";

QString invalidYaml(const QString& message)
{
    return QStringLiteral("Invalid YAML: ") + message;
}

class Converter final
{
public:
    Converter(const YamlExpansionLimits& limits, std::size_t sourceSize)
        : m_maxValues(limits.extraValues + sourceSize)
        , m_maxTextBytes(limits.extraTextBytes + sourceSize)
        , m_maxDepth(limits.maxDepth)
    {
    }

    Json convert(const YAML::Node& node, int depth)
    {
        if (++m_values > m_maxValues) {
            throw FormatException(invalidYaml(QStringLiteral("the document expands to more than ") +
                                              QString::number(m_maxValues) + QStringLiteral(" values")));
        }
        if (depth > m_maxDepth) {
            throw FormatException(invalidYaml(QStringLiteral("the document nests deeper than ") +
                                              QString::number(m_maxDepth) + QStringLiteral(" levels")));
        }
        switch (node.Type()) {
        case YAML::NodeType::Undefined:
        case YAML::NodeType::Null:
            return node.Tag() == std::string(coreTagPrefix) + "str" ? Json("") : Json(nullptr);
        case YAML::NodeType::Scalar:
            return scalar(node);
        case YAML::NodeType::Sequence:
        case YAML::NodeType::Map:
            return collection(node, depth);
        }
        return Json(nullptr);
    }

private:
    Json scalar(const YAML::Node& node)
    {
        const std::string& text = node.Scalar();
        countText(text.size());
        const std::string& tag = node.Tag();
        if (tag == "?") {
            return resolvePlainScalar(text);
        }
        if (tag.rfind(coreTagPrefix, 0) != 0) {
            // Quoted ("!") or carrying a tag of its own: the text as written.
            return Json(text);
        }
        const std::string_view kind = std::string_view(tag).substr(coreTagPrefix.size());
        std::optional<Json> value;
        if (kind == "str") {
            return Json(text);
        }
        if (kind == "null" && isNullWord(text)) {
            value = Json(nullptr);
        } else if (kind == "bool") {
            if (const auto flag = boolWord(text)) {
                value = Json(*flag);
            }
        } else if (kind == "int") {
            value = integerValue(text);
        } else if (kind == "float") {
            value = integerValue(text);
            if (!value) {
                value = floatValue(text);
            }
        } else {
            return Json(text);
        }
        if (!value) {
            throw FormatException(invalidYaml(QStringLiteral("\"") + QString::fromStdString(text) +
                                              QStringLiteral("\" is not a valid !!") +
                                              QString::fromUtf8(kind.data(), qsizetype(kind.size()))));
        }
        return *value;
    }

    Json collection(const YAML::Node& node, int depth)
    {
        // Aliases share their node: meeting one of our own ancestors again
        // means the document contains itself.
        const int position = node.Mark().pos;
        const auto range = m_path.equal_range(position);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.is(node)) {
                throw FormatException(invalidYaml(QStringLiteral("an alias refers to a node that contains it")));
            }
        }
        const auto onPath = m_path.emplace(position, node);
        Json result = node.IsMap() ? mapping(node, depth) : sequence(node, depth);
        m_path.erase(onPath);
        return result;
    }

    Json sequence(const YAML::Node& node, int depth)
    {
        Json result = Json::array();
        for (const YAML::Node& element : node) {
            result.push_back(convert(element, depth + 1));
        }
        return result;
    }

    Json mapping(const YAML::Node& node, int depth)
    {
        Json result = Json::object();
        for (const auto& member : node) {
            const Json key = convert(member.first, depth + 1);
            if (!key.is_string()) {
                throw FormatException(QStringLiteral("Mapping key is not a text: ") +
                                      QString::fromStdString(key.dump(-1, ' ', false, Json::error_handler_t::replace)));
            }
            result[key.get<std::string>()] = convert(member.second, depth + 1);
        }
        return result;
    }

    void countText(std::size_t bytes)
    {
        m_textBytes += bytes;
        if (m_textBytes > m_maxTextBytes) {
            throw FormatException(invalidYaml(QStringLiteral("the document expands to more than ") +
                                              QString::number(m_maxTextBytes) + QStringLiteral(" bytes of text")));
        }
    }

    const std::size_t m_maxValues;
    const std::size_t m_maxTextBytes;
    const int m_maxDepth;
    std::size_t m_values = 0;
    std::size_t m_textBytes = 0;
    std::unordered_multimap<int, YAML::Node> m_path;
};

// Counts the documents of a stream without building them. yaml-cpp 0.7 never
// finishes a stream where text follows a top-level flow collection ("[a],b"):
// it reports an empty document at the same place over and over, so LoadAll
// runs until memory is gone. A document that starts where the one before it
// started is that text, and it is refused.
class DocumentCounter final : public YAML::EventHandler
{
public:
    int documents() const { return m_documents; }

    void OnDocumentStart(const YAML::Mark& mark) override
    {
        if (m_documents > 0 && mark.pos == m_lastStart) {
            throw FormatException(invalidYaml(
                QStringLiteral("unexpected text at line %1, column %2").arg(mark.line + 1).arg(mark.column + 1)));
        }
        m_lastStart = mark.pos;
        ++m_documents;
    }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}

private:
    int m_documents = 0;
    int m_lastStart = -1;
};

int countDocuments(const std::string& text)
{
    std::istringstream stream(text);
    YAML::Parser parser(stream);
    DocumentCounter counter;
    while (parser.HandleNextDocument(counter)) {
    }
    return counter.documents();
}

} // namespace

Json resolvePlainScalar(const std::string& scalar)
{
    if (isNullWord(scalar)) {
        return Json(nullptr);
    }
    if (const auto flag = boolWord(scalar)) {
        return Json(*flag);
    }
    if (auto integer = integerValue(scalar)) {
        return std::move(*integer);
    }
    if (auto number = floatValue(scalar)) {
        return std::move(*number);
    }
    return Json(scalar);
}

Json yamlToJson(const std::string& text, const YamlExpansionLimits& limits)
{
    YAML::Node document;
    try {
        const int documents = countDocuments(text);
        if (documents > 1) {
            throw FormatException(
                invalidYaml(QStringLiteral("expected one document, found ") + QString::number(documents)));
        }
        if (documents == 0) {
            return Json(nullptr);
        }
        document = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        throw FormatException(invalidYaml(QString::fromStdString(e.what())));
    }
    Converter converter(limits, text.size());
    try {
        return converter.convert(document, 0);
    } catch (const YAML::Exception& e) {
        throw FormatException(invalidYaml(QString::fromStdString(e.what())));
    }
}

} // namespace halvex
