#pragma once

#include <QRandomGenerator>
#include <QString>

namespace berthline {

// The characters a scrambled position may show, in this order, built once per
// process on first use.
const QString& scrambleAlphabet();

// Draws the characters that stand in for scrambled positions: each one
// uniformly from the alphabet, independently of the others. The default
// generator is seeded from the system's cryptographic source; a seed makes the
// sequence repeatable for tests.
class ScrambleDraw {
public:
    ScrambleDraw();
    explicit ScrambleDraw(quint32 seed);

    // A uniform value in [0, bound) for bound > 0. Rejection sampling keeps it
    // unbiased for bounds that do not divide 2^32.
    quint32 uniform(quint32 bound);

    // One character of the alphabet.
    QChar next();

private:
    QRandomGenerator _generator;
};

// The text shown at `progress` (0 to 1) through a scramble of `target`: the
// first floor(length × progress) characters are the target's own, every later
// one is drawn anew except the separators ":", "/" and ".". Length counts
// user-perceived characters, so an accented letter or an emoji is one
// position.
QString scrambled(const QString& target, double progress, ScrambleDraw& draw);

} // namespace berthline
