// Numbers whose seventh significant digit matters, for the round trips of the values a page shows and
// reads back (fields and cells the program fills from a station, a file or a table): drawn from a
// seeded generator, each with a fraction and never one that six digits carry, and the check that a
// text reads back as the very float. Header-only.
#pragma once

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include "core/text_forms.h"

namespace digits_test {

// The seed of a test's draws: VEXA_DIGITS_SEED when set, else the test's own; printed by the caller
// (SCOPED_TRACE) so that a failure can be drawn again.
inline unsigned Seed(unsigned own)
{
    const QByteArray env = qgetenv("VEXA_DIGITS_SEED");
    return env.isEmpty() ? own : env.toUInt();
}

// A float of seven significant digits with int_digits of them before the point (1 to 6, so that a
// fraction is left), of the sign asked; six significant digits never read back as it.
inline float SevenDigits(std::mt19937 &rng, int int_digits, bool negative = false)
{
    std::uniform_int_distribution<int> mantissa(1000000, 9999999);
    for (;;) {
        int m = mantissa(rng);
        if (m % 10 == 0)
            ++m;
        const double v = m / std::pow(10.0, 7 - int_digits);
        const float f = static_cast<float>(negative ? -v : v);
        float six = 0.0f;
        if (!TextToFloat(QString::number(double(f), 'g', 6), &six) || six != f)
            return f;
    }
}

// Whether text reads (as a page reads its fields back) as the very float v.
inline ::testing::AssertionResult ReadsBackAs(const QString &text, float v)
{
    float back = 0.0f;
    if (!TextToFloat(text, &back))
        return ::testing::AssertionFailure() << "\"" << text.toStdString() << "\" is no number, not " << v;
    if (back != v)
        return ::testing::AssertionFailure() << "\"" << text.toStdString() << "\" reads as "
                                             << QString::number(double(back), 'g', 9).toStdString() << ", not "
                                             << QString::number(double(v), 'g', 9).toStdString();
    return ::testing::AssertionSuccess();
}

// The float as text for a message, every digit.
inline std::string Text(float v)
{
    return QString::number(double(v), 'g', 9).toStdString();
}

} // namespace digits_test
