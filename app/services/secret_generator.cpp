#include "services/secret_generator.h"

#include <QRandomGenerator>

namespace halvex {

namespace {

constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr quint32 alphabetSize = sizeof(alphabet) - 1;
constexpr qsizetype secretLength = 32;

} // namespace

QString generateServiceSecret()
{
    // Rejection sampling keeps every character equally likely: bytes at or
    // above the largest multiple of the alphabet size would favour its start.
    constexpr quint32 acceptBelow = 256 - 256 % alphabetSize;
    QRandomGenerator* source = QRandomGenerator::system();
    QString secret;
    secret.reserve(secretLength);
    while (secret.size() < secretLength) {
        quint32 word = source->generate();
        for (int i = 0; i < 4 && secret.size() < secretLength; ++i, word >>= 8) {
            const quint32 byte = word & 0xffu;
            if (byte < acceptBelow) {
                secret.append(QLatin1Char(alphabet[byte % alphabetSize]));
            }
        }
    }
    return secret;
}

} // namespace halvex
