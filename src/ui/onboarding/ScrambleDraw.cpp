/*
 * Builds the partly scrambled form of a text: scrambled() splits it into graphemes, keeps the
 * leading share and the separators, and fills the other positions from next(), which indexes the
 * alphabet through uniform(). The generator advances with each draw, so a seed repeats a result
 * only when the calls before it are the same too.
 */
#include "ui/onboarding/ScrambleDraw.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <limits>

namespace berthline {

const QString& scrambleAlphabet() {
    static const QString alphabet = QStringLiteral("0123456789abcdefABCDEF!@#$%&*?<>{}[]|~");
    return alphabet;
}

ScrambleDraw::ScrambleDraw()
    : _generator(QRandomGenerator::securelySeeded()) {}

ScrambleDraw::ScrambleDraw(quint32 seed)
    : _generator(seed) {}

quint32 ScrambleDraw::uniform(quint32 bound) {
    Q_ASSERT(bound > 0);
    // Words at or above the largest multiple of `bound` would favour the
    // low residues; draw again instead.
    const quint64 range = quint64(std::numeric_limits<quint32>::max()) + 1;
    // For the alphabet's 38 characters, 2^32 % 38 is 6, so the limit is 4294967290 and the top 6
    // words are redrawn. A power of two rejects nothing: its limit is 2^32 itself, which needs the
    // 64-bit type.
    const quint64 limit = range - range % bound;
    for (;;) {
        const quint32 word = _generator.generate();
        if (word < limit) {
            return word % bound;
        }
    }
}

QChar ScrambleDraw::next() {
    const QString& alphabet = scrambleAlphabet();
    return alphabet.at(qsizetype(uniform(quint32(alphabet.size()))));
}

namespace {

QStringList graphemes(const QString& text) {
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) {
            parts.append(text.mid(start, end - start));
        }
        start = end;
    }
    return parts;
}

bool isSeparator(const QString& character) {
    return character == QLatin1String(":") || character == QLatin1String("/") ||
           character == QLatin1String(".");
}

} // namespace

QString scrambled(const QString& target, double progress, ScrambleDraw& draw) {
    const QStringList characters = graphemes(target);
    // Truncation toward zero: a progress of 13/14 on 14 characters keeps 13.
    const auto kept = static_cast<qsizetype>(double(characters.size()) * progress);
    QString result;
    result.reserve(target.size());
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString& character = characters.at(i);
        // With "a:b.c" at 0.5, 5 × 0.5 truncates to 2: "a:" is kept, "b" and "c" are drawn and "."
        // stays.
        if (i < kept || isSeparator(character)) {
            result += character;
        } else {
            // A single UTF-16 unit replaces the whole grapheme, so a scrambled emoji makes the
            // result shorter than the target.
            result += draw.next();
        }
    }
    return result;
}

} // namespace berthline
