/*
 * Stores log lines in shared, fixed-capacity blocks of UTF-8 bytes, keeping a start offset and a
 * flag byte for each line. Line numbers are absolute: m_first and m_end bound the held range and
 * m_blockFirst holds each block's first number, so locate finds a line's block by binary search.
 * Appends go through writableLastBlock, which opens a new block when the line does not fit and
 * copies the last block when another LogText still shares it. stretches exposes each block's
 * remaining lines as contiguous text for searching, and removeFirst drops a block only after all
 * of its lines are gone.
 */
#include "logs/log_text.h"

#include <algorithm>
#include <cstring>

namespace halvex {

namespace {

// Set beside the level fields in the same flag byte; readers either mask it off with
// allLogLevelFields or test it on its own.
constexpr quint8 nonAsciiFlag = 0x80;

bool hasNonAscii(QByteArrayView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

} // namespace

struct LogText::Block
{
    // Capacity is reserved here, so writableLastBlock can test a fit against capacity and the
    // bytes are not reallocated while appends still fit.
    explicit Block(qsizetype capacity) { bytes.reserve(static_cast<std::size_t>(capacity)); }

    qsizetype lineCount() const { return static_cast<qsizetype>(starts.size()); }
    qsizetype capacity() const { return static_cast<qsizetype>(bytes.capacity()); }
    // A line ends where the next one starts, or at the end of the bytes for the last line; the
    // range includes the line feed.
    qsizetype lineEnd(qsizetype k) const
    {
        return k + 1 < lineCount() ? starts[static_cast<std::size_t>(k + 1)] : static_cast<qsizetype>(bytes.size());
    }

    // Reserved once: an append never moves the bytes of a block.
    std::vector<char> bytes;
    std::vector<quint32> starts;
    // One byte per line, holding its level fields and nonAsciiFlag.
    std::vector<quint8> flags;
};

bool LogText::Stretch::isAscii(qsizetype k) const
{
    return (flags[k] & nonAsciiFlag) == 0;
}

LogLevelFields LogText::Stretch::levelFields(qsizetype k) const
{
    return flags[k] & allLogLevelFields;
}

qsizetype LogText::Stretch::lineAtOffset(qsizetype offset, qsizetype hint) const
{
    // offset counts from the stretch text, which starts at starts[0]; adding starts[0] gives a
    // block offset that can be compared with starts.
    const quint32 absolute = static_cast<quint32>(starts[0] + offset);
    const quint32* const end = starts + lineCount;
    // Matches of a search come in order, mostly a line or a few apart.
    const quint32* at = starts + std::clamp<qsizetype>(hint, 0, lineCount - 1);
    if (*at <= absolute) {
        for (int step = 0; step < 8; ++step) {
            const quint32* next = at + 1;
            if (next == end || *next > absolute) {
                return at - starts;
            }
            at = next;
        }
    }
    // upper_bound finds the first line starting after the offset, and the line before it holds the
    // offset.
    return (std::upper_bound(starts, end, absolute) - starts) - 1;
}

LogText::LogText() = default;
LogText::~LogText() = default;
LogText::LogText(const LogText&) = default;
LogText& LogText::operator=(const LogText&) = default;
LogText::LogText(LogText&&) noexcept = default;
LogText& LogText::operator=(LogText&&) noexcept = default;

LogText LogText::fromLines(const QStringList& lines)
{
    LogText text;
    for (const QString& line : lines) {
        text.append(QStringView(line));
    }
    return text;
}

// Example: with blocks first numbered 0 and 900, m_first 850 and i 60, the absolute number 910
// falls in the second block at index 10.
std::pair<const LogText::Block*, qsizetype> LogText::locate(qsizetype i) const
{
    const qsizetype number = m_first + i;
    const auto after = std::upper_bound(m_blockFirst.begin(), m_blockFirst.end(), number);
    const std::size_t block = static_cast<std::size_t>(after - m_blockFirst.begin()) - 1;
    return {m_blocks[block].get(), number - m_blockFirst[block]};
}

QByteArrayView LogText::utf8(qsizetype i) const
{
    const auto [block, k] = locate(i);
    const qsizetype start = block->starts[static_cast<std::size_t>(k)];
    // Subtracting one leaves out the line feed.
    return QByteArrayView(block->bytes.data() + start, block->lineEnd(k) - start - 1);
}

QString LogText::line(qsizetype i) const
{
    const QByteArrayView bytes = utf8(i);
    // An ASCII line takes the cheaper Latin-1 decode, which gives the same text for bytes below
    // 0x80.
    return isAscii(i) ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

LogLevelFields LogText::levelFields(qsizetype i) const
{
    const auto [block, k] = locate(i);
    return block->flags[static_cast<std::size_t>(k)] & allLogLevelFields;
}

bool LogText::isAscii(qsizetype i) const
{
    const auto [block, k] = locate(i);
    return (block->flags[static_cast<std::size_t>(k)] & nonAsciiFlag) == 0;
}

LogText::Block& LogText::writableLastBlock(qsizetype lineBytes)
{
    // The line must fit within the reserved capacity so the bytes never reallocate; a line longer
    // than blockBytes gets a block of exactly its own size.
    const bool fits = !m_blocks.empty() &&
                      static_cast<qsizetype>(m_blocks.back()->bytes.size()) + lineBytes <= m_blocks.back()->capacity();
    if (!fits) {
        // The new block's first number is m_end, which is the number the line about to be appended
        // will get.
        m_blockFirst.push_back(m_end);
        m_blocks.push_back(std::make_shared<Block>(std::max(blockBytes, lineBytes)));
    } else if (m_blocks.back().use_count() > 1) {
        // A copy of the log reads this block: it keeps the block as it is.
        const Block& shared = *m_blocks.back();
        // The copy reserves the full capacity again, so later appends to it still fit without
        // moving bytes.
        auto copy = std::make_shared<Block>(shared.capacity());
        copy->bytes.assign(shared.bytes.begin(), shared.bytes.end());
        copy->starts = shared.starts;
        copy->flags = shared.flags;
        m_blocks.back() = std::move(copy);
    }
    return *m_blocks.back();
}

void LogText::append(QByteArrayView utf8Line)
{
    if (const qsizetype feed = utf8Line.indexOf('\n'); feed >= 0) {
        utf8Line = utf8Line.first(feed);
    }
    // Level fields and ASCII-ness are worked out once per line here, so searches never rescan the
    // line for them.
    quint8 flags = logLevelFields(utf8Line);
    if (hasNonAscii(utf8Line)) {
        flags |= nonAsciiFlag;
    }
    // The extra byte is for the line feed that ends every stored line.
    Block& block = writableLastBlock(utf8Line.size() + 1);
    block.starts.push_back(static_cast<quint32>(block.bytes.size()));
    block.flags.push_back(flags);
    block.bytes.insert(block.bytes.end(), utf8Line.begin(), utf8Line.end());
    block.bytes.push_back('\n');
    ++m_end;
}

void LogText::append(QStringView line)
{
    const QByteArray bytes = line.toUtf8();
    append(QByteArrayView(bytes));
}

void LogText::removeFirst(qsizetype count)
{
    if (count <= 0) {
        return;
    }
    // A count above size() is capped, so removing too many lines empties the log while line
    // numbering carries on.
    m_first += std::min(count, size());
    std::size_t gone = 0;
    // A block goes only once its last line number is below m_first; a partly dropped block stays,
    // and locate skips its dropped lines by number.
    while (gone < m_blocks.size() && m_blockFirst[gone] + m_blocks[gone]->lineCount() <= m_first) {
        ++gone;
    }
    m_blocks.erase(m_blocks.begin(), m_blocks.begin() + static_cast<std::ptrdiff_t>(gone));
    m_blockFirst.erase(m_blockFirst.begin(), m_blockFirst.begin() + static_cast<std::ptrdiff_t>(gone));
}

void LogText::clear()
{
    m_blocks.clear();
    m_blockFirst.clear();
    // m_first moves to m_end rather than back to zero, so numbers given to later appends stay
    // above every earlier number.
    m_first = m_end;
}

std::vector<LogText::Stretch> LogText::stretches(qsizetype fromLine) const
{
    std::vector<Stretch> result;
    const qsizetype from = m_first + std::clamp<qsizetype>(fromLine, 0, size());
    for (std::size_t b = 0; b < m_blocks.size(); ++b) {
        const Block& block = *m_blocks[b];
        const qsizetype blockEnd = m_blockFirst[b] + block.lineCount();
        if (blockEnd <= from) {
            continue;
        }
        const qsizetype k = std::max<qsizetype>(0, from - m_blockFirst[b]);
        Stretch stretch;
        const qsizetype start = block.starts[static_cast<std::size_t>(k)];
        stretch.text = QByteArrayView(block.bytes.data() + start, static_cast<qsizetype>(block.bytes.size()) - start);
        stretch.starts = block.starts.data() + k;
        stretch.flags = block.flags.data() + k;
        // firstLine is made relative to the held lines again, which is how callers index.
        stretch.firstLine = m_blockFirst[b] + k - m_first;
        stretch.lineCount = block.lineCount() - k;
        result.push_back(stretch);
    }
    return result;
}

qsizetype LogText::prefixLengthIn(QByteArrayView text, qsizetype fromLine) const
{
    qsizetype matched = 0;
    for (const Stretch& stretch : stretches(fromLine)) {
        // Each stretch must equal the next bytes of text exactly, line feeds included; held lines
        // "a" and "b" match "a\nb\nc\n" and give 4. With no lines held, the result is 0.
        const QByteArrayView rest = text.sliced(matched);
        if (rest.size() < stretch.text.size() ||
            std::memcmp(rest.data(), stretch.text.data(), static_cast<std::size_t>(stretch.text.size())) != 0) {
            return -1;
        }
        matched += stretch.text.size();
    }
    return matched;
}

QStringList LogText::toStringList() const
{
    QStringList lines;
    lines.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        lines.append(line(i));
    }
    return lines;
}

bool LogText::operator==(const LogText& other) const
{
    if (size() != other.size()) {
        return false;
    }
    for (qsizetype i = 0; i < size(); ++i) {
        // Compares line bytes only, so how the lines are split across blocks does not matter.
        if (utf8(i) != other.utf8(i)) {
            return false;
        }
    }
    return true;
}

qsizetype LogText::heldBytes() const
{
    qsizetype bytes = 0;
    for (const auto& block : m_blocks) {
        // Counts reserved capacity rather than used bytes, plus a start offset and a flag byte for
        // each line.
        bytes += block->capacity() + block->lineCount() * qsizetype(sizeof(quint32) + 1);
    }
    return bytes;
}

} // namespace halvex
