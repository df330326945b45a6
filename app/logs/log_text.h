#pragma once

#include "logs/log_level_fields.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace halvex {

// The lines of a log held as UTF-8 text in blocks of 64 KiB, each line ended
// by a line feed, with where each line starts and what it carries (its level
// fields, whether it is plain ASCII). A hundred thousand lines cost their
// bytes and five more a line, not an object each, and a search runs over a
// few large stretches of contiguous text.
//
// Copies share the blocks. Full blocks never change; the last one is copied
// before an append when a copy of the log still reads it, so a copy handed to
// another thread stays as it was, and a new line costs at most a block's copy.
// Lines may be dropped at the front; a block goes once all its lines have.
class LogText final
{
public:
    static constexpr qsizetype blockBytes = 64 * 1024;

    LogText();
    ~LogText();
    LogText(const LogText&);
    LogText& operator=(const LogText&);
    LogText(LogText&&) noexcept;
    LogText& operator=(LogText&&) noexcept;

    static LogText fromLines(const QStringList& lines);

    qsizetype size() const { return m_end - m_first; }
    bool isEmpty() const { return size() == 0; }

    // One line, without its line feed.
    QByteArrayView utf8(qsizetype i) const;
    QString line(qsizetype i) const;
    LogLevelFields levelFields(qsizetype i) const;
    bool isAscii(qsizetype i) const;

    // Appends one line; a line feed in it would split it, so it is cut there.
    void append(QByteArrayView utf8Line);
    void append(QStringView line);
    void removeFirst(qsizetype count);
    void clear();

    // A stretch of lines that lie one after the other in one block: their
    // text, each line ended by a line feed, and where each starts in it.
    struct Stretch
    {
        QByteArrayView text;
        // Line `firstLine` + k starts at starts[k] - starts[0] in text.
        const quint32* starts = nullptr;
        const quint8* flags = nullptr;
        qsizetype firstLine = 0;
        qsizetype lineCount = 0;

        qsizetype lineStart(qsizetype k) const { return starts[k] - starts[0]; }
        bool isAscii(qsizetype k) const;
        LogLevelFields levelFields(qsizetype k) const;
        // The line of this stretch whose text holds byte `offset`; lines
        // from `hint` on are looked at first.
        qsizetype lineAtOffset(qsizetype offset, qsizetype hint) const;
    };
    // The lines from `fromLine` on, stretch by stretch.
    std::vector<Stretch> stretches(qsizetype fromLine = 0) const;

    // Whether `text` begins with the lines from `fromLine` on, each ended by
    // a line feed; gives the number of bytes they take, or -1.
    qsizetype prefixLengthIn(QByteArrayView text, qsizetype fromLine = 0) const;

    QStringList toStringList() const;
    bool operator==(const LogText& other) const;

    // Bytes held, for measurements.
    qsizetype heldBytes() const;

private:
    struct Block;
    // The block holding line `i` and the line's index in it.
    std::pair<const Block*, qsizetype> locate(qsizetype i) const;
    Block& writableLastBlock(qsizetype lineBytes);

    std::vector<std::shared_ptr<Block>> m_blocks;
    // The number of each block's first line; lines are numbered from the
    // first ever appended, dropped ones included.
    std::vector<qsizetype> m_blockFirst;
    qsizetype m_first = 0;
    qsizetype m_end = 0;
};

} // namespace halvex
