/*
 * Formats amounts as text and looks up currency symbols. The two public amount functions only
 * choose the scale, the number of decimals and the text around the number; formatDecimal does the
 * rounding, sign and grouping for both. It works on decimal digit strings instead of on the
 * double, so rounding carries from digit to digit as on paper. Symbols come from a fixed table
 * that is turned into a hash on first use.
 */
#include "ledger/util/currency.h"

#include <QHash>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace ledger {

namespace {

// Short symbols as US English texts write them. Qt's locale data gives only
// the symbol of a locale's own currency, so the table is ours; it covers
// every currency an account can be given.
struct SymbolRow
{
    const char16_t *code;
    const char16_t *symbol;
};

// Codes must be in capitals, since currencySymbolFor looks them up that way, and each should
// appear once: a later duplicate would replace the earlier row. Symbols do repeat ("$" stands for
// USD and ARS among others), so a symbol cannot be turned back into a code.
constexpr SymbolRow symbolRows[] = {
    {u"USD", u"$"},
    {u"EUR", u"€"},
    {u"AED", u"DH"},
    {u"AFN", u"Af."},
    {u"ALL", u"Lek"},
    {u"AMD", u"Dram"},
    {u"ANG", u"NAf."},
    {u"AOA", u"Kz"},
    {u"ARS", u"$"},
    {u"AUD", u"A$"},
    {u"AWG", u"Afl."},
    {u"AZN", u"man."},
    {u"BAM", u"KM"},
    {u"BBD", u"$"},
    {u"BDT", u"৳"},
    {u"BGN", u"lev"},
    {u"BHD", u"din"},
    {u"BIF", u"FBu"},
    {u"BMD", u"$"},
    {u"BND", u"$"},
    {u"BOB", u"Bs"},
    {u"BRL", u"R$"},
    {u"BSD", u"$"},
    {u"BTN", u"Nu."},
    {u"BWP", u"P"},
    {u"BYN", u"Br"},
    {u"BZD", u"$"},
    {u"CAD", u"CA$"},
    {u"CDF", u"FrCD"},
    {u"CHF", u"CHF"},
    {u"CLP", u"$"},
    {u"CNY", u"CN¥"},
    {u"COP", u"$"},
    {u"CRC", u"₡"},
    {u"CUC", u"$"},
    {u"CUP", u"$"},
    {u"CVE", u"CVE"},
    {u"CZK", u"Kč"},
    {u"DJF", u"Fdj"},
    {u"DKK", u"kr"},
    {u"DOP", u"$"},
    {u"DZD", u"din"},
    {u"EGP", u"E£"},
    {u"ERN", u"Nfk"},
    {u"ETB", u"Birr"},
    {u"FJD", u"$"},
    {u"FKP", u"£"},
    {u"GBP", u"£"},
    {u"GEL", u"GEL"},
    {u"GHS", u"GHS"},
    {u"GIP", u"£"},
    {u"GMD", u"GMD"},
    {u"GNF", u"FG"},
    {u"GTQ", u"Q"},
    {u"GYD", u"$"},
    {u"HKD", u"HK$"},
    {u"HNL", u"L"},
    {u"HRK", u"kn"},
    {u"HTG", u"HTG"},
    {u"HUF", u"Ft"},
    {u"IDR", u"Rp"},
    {u"ILS", u"₪"},
    {u"INR", u"₹"},
    {u"IQD", u"din"},
    {u"IRR", u"Rial"},
    {u"ISK", u"kr"},
    {u"JMD", u"$"},
    {u"JOD", u"din"},
    {u"JPY", u"¥"},
    {u"KES", u"Ksh"},
    {u"KGS", u"KGS"},
    {u"KHR", u"Riel"},
    {u"KMF", u"CF"},
    {u"KPW", u"₩"},
    {u"KRW", u"₩"},
    {u"KWD", u"din"},
    {u"KYD", u"$"},
    {u"KZT", u"₸"},
    {u"LAK", u"₭"},
    {u"LBP", u"L£"},
    {u"LKR", u"Rs"},
    {u"LRD", u"$"},
    {u"LSL", u"LSL"},
    {u"LYD", u"din"},
    {u"MAD", u"MAD"},
    {u"MDL", u"MDL"},
    {u"MGA", u"Ar"},
    {u"MKD", u"din"},
    {u"MMK", u"K"},
    {u"MNT", u"₮"},
    {u"MOP", u"MOP"},
    {u"MRU", u"MRU"},
    {u"MUR", u"Rs"},
    {u"MVR", u"Rf"},
    {u"MWK", u"MWK"},
    {u"MXN", u"MX$"},
    {u"MYR", u"RM"},
    {u"MZN", u"MTn"},
    {u"NAD", u"$"},
    {u"NGN", u"₦"},
    {u"NIO", u"C$"},
    {u"NOK", u"kr"},
    {u"NPR", u"Rs"},
    {u"NZD", u"NZ$"},
    {u"OMR", u"Rial"},
    {u"PAB", u"B/."},
    {u"PEN", u"S/"},
    {u"PGK", u"PGK"},
    {u"PHP", u"₱"},
    {u"PKR", u"Rs"},
    {u"PLN", u"zł"},
    {u"PYG", u"Gs."},
    {u"QAR", u"Rial"},
    {u"RON", u"RON"},
    {u"RSD", u"din"},
    {u"RUB", u"₽"},
    {u"RWF", u"RF"},
    {u"SAR", u"Rial"},
    {u"SBD", u"$"},
    {u"SCR", u"SCR"},
    {u"SDG", u"SDG"},
    {u"SEK", u"kr"},
    {u"SGD", u"$"},
    {u"SHP", u"£"},
    {u"SLL", u"SLL"},
    {u"SOS", u"SOS"},
    {u"SRD", u"$"},
    {u"SSP", u"£"},
    {u"STN", u"Db"},
    {u"SYP", u"£"},
    {u"SZL", u"SZL"},
    {u"THB", u"฿"},
    {u"TJS", u"Som"},
    {u"TMT", u"TMT"},
    {u"TND", u"din"},
    {u"TOP", u"T$"},
    {u"TRY", u"₺"},
    {u"TTD", u"$"},
    {u"TWD", u"NT$"},
    {u"TZS", u"TSh"},
    {u"UAH", u"₴"},
    {u"UGX", u"UGX"},
    {u"UYU", u"$"},
    {u"UZS", u"soʼm"},
    {u"VES", u"Bs.S"},
    {u"VND", u"₫"},
    {u"VUV", u"VUV"},
    {u"WST", u"WST"},
    {u"XAF", u"FCFA"},
    {u"XCD", u"EC$"},
    {u"XOF", u"CFA"},
    {u"XPF", u"CFPF"},
    {u"YER", u"Rial"},
    {u"ZAR", u"R"},
    {u"ZMW", u"ZK"},
    {u"ZWL", u"ZWL"},
    // Retired, but still found in older ledgers.
    {u"VEF", u"Bs"},
};

// The hash is built on the first call, which C++ guarantees happens once even with several
// threads, and is only read afterwards.
const QHash<QString, QString> &shortSymbols()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> hash;
        for (const SymbolRow &row : symbolRows) {
            hash.insert(QString::fromUtf16(row.code), QString::fromUtf16(row.symbol));
        }
        return hash;
    }();
    return table;
}

bool isThreeAsciiLetters(const QString &code)
{
    if (code.size() != 3) {
        return false;
    }
    // Compares ranges because QChar::isLetter() would also accept letters of other alphabets.
    for (const QChar c : code) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))) {
            return false;
        }
    }
    return true;
}

// Adds one to the last digit of an ASCII digit string, carrying leftwards;
// returns false when the carry runs off the front ("99" becomes "00").
bool incrementDigits(QString &digits)
{
    // "199" becomes "200": both nines turn to 0 and the 1 takes the carry. An empty string returns
    // false at once, which formatDecimal relies on to pass the carry on to the integer digits.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] == u'9') {
            digits[i] = u'0';
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            return true;
        }
    }
    return false;
}

bool hasFractionalPart(double amount)
{
    // fmod keeps the sign of the amount, so -12.25 gives -0.25, which is shifted to 0.75 before
    // the comparison.
    double remainder = std::fmod(amount, 1.0);
    if (remainder < 0) {
        remainder += 1.0;
    }
    // The tolerance works only from above: 3.0000000001 counts as whole, while 2.9999999999 has a
    // fractional part. NaN and infinities give a NaN remainder and so answer false.
    return remainder > 0.000000001;
}

} // namespace

namespace Internal {

// Expects digits without a sign, as "-123" would come out as "-,123"; formatDecimal puts the sign
// in front afterwards.
QString groupDigits(const QString &digits)
{
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        out.append(digits[i]);
        // Counts the digits still to come, so groups line up from the right: "1234567" gets its
        // commas after the 1 (6 left) and after the 4 (3 left).
        const qsizetype after = n - 1 - i;
        if (after > 0 && after % 3 == 0) {
            out.append(u',');
        }
    }
    return out;
}

QString formatDecimal(double amount, int maxDecimals, bool grouped, bool keepTrailingZeros)
{
    if (std::isnan(amount)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(amount)) {
        return amount < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");
    }
    // The value serves as an index and a length below, so a negative one is treated as 0.
    maxDecimals = std::max(0, maxDecimals);
    // True for -0.0 as well; the zero test further down keeps the sign out of that text.
    const bool negative = std::signbit(amount);

    // The shortest text that reads back as the same double, so 2.675 rounds
    // as the 2.675 people see rather than as its binary neighbour below.
    // QString::number ignores the process locale.
    const QString shortest =
        QString::number(std::fabs(amount), 'f', QLocale::FloatingPointShortest);
    // The 'f' format writes no exponent even for huge values, so splitting at the dot is enough. A
    // whole number has no dot and leaves the fraction empty.
    const qsizetype dot = shortest.indexOf(u'.');
    QString integerDigits = dot < 0 ? shortest : shortest.left(dot);
    QString fractionDigits = dot < 0 ? QString() : shortest.mid(dot + 1);

    if (fractionDigits.size() > maxDecimals) {
        // Only the first dropped digit decides. It has to be read before the truncation removes
        // it.
        const bool roundUp = fractionDigits[maxDecimals] >= u'5';
        fractionDigits.truncate(maxDecimals);
        // Each step runs only when the carry ran off the one before. 9.996 at two decimals: "99"
        // becomes "00", then "9" becomes "0", then a 1 goes in front, giving "10" and "00". With
        // no decimals the fraction is empty, so 1.5 carries straight into the integer and gives
        // "2".
        if (roundUp && !incrementDigits(fractionDigits) && !incrementDigits(integerDigits)) {
            integerDigits.prepend(u'1');
        }
    }
    if (keepTrailingZeros) {
        // Pads a short fraction as well as keeping its zeros: 2 at one decimal becomes "2.0".
        fractionDigits = fractionDigits.leftJustified(maxDecimals, u'0');
    } else {
        while (!fractionDigits.isEmpty() && fractionDigits.endsWith(u'0')) {
            fractionDigits.chop(1);
        }
    }

    // An empty string counts as zero, which covers numbers left without a fraction.
    const auto isZero = [](const QString &digits) {
        return std::all_of(digits.begin(), digits.end(), [](QChar c) { return c == u'0'; });
    };
    QString out;
    // Tested on the rounded digits, so -0.004 at two decimals gives "0" and not "-0".
    if (negative && !(isZero(integerDigits) && isZero(fractionDigits))) {
        out.append(u'-');
    }
    out.append(grouped ? groupDigits(integerDigits) : integerDigits);
    if (!fractionDigits.isEmpty()) {
        out.append(u'.');
        out.append(fractionDigits);
    }
    return out;
}

} // namespace Internal

QString formatCurrency(const QString &symbol, double amount)
{
    // The choice only sets an upper limit. 2.9999999999 asks for two decimals, rounds to "3.00"
    // and still comes out as "3".
    const int decimals = hasFractionalPart(amount) ? 2 : 0;
    return symbol + Internal::formatDecimal(amount, decimals, true);
}

QString currencySymbolFor(const QString &code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty() || !isThreeAsciiLetters(trimmed)) {
        return trimmed;
    }
    // Capitals are made only after the ASCII check, so the code keeps its three letters. A code
    // without a row serves as its own symbol.
    const QString upper = trimmed.toUpper();
    return shortSymbols().value(upper, upper);
}

QString formatAmountWithThousandsSeparator(double amount, int decimalDigits)
{
    // The limits are compared with the absolute value so that negative amounts are shortened
    // alike. The sign is added separately, because the scaled number is never negative.
    const double a = std::fabs(amount);
    const QString sign = amount < 0 ? QStringLiteral("-") : QString();
    const auto shortened = [&](double unit, QChar suffix) {
        const double q = a / unit;
        // Decides between no decimal and exactly one: 2,000,000 gives "2M", while 2,040,000 scales
        // to 2.04 and gives "2.0M", the kept zero showing that the amount was rounded.
        const bool whole = q == std::floor(q);
        return sign + Internal::formatDecimal(q, whole ? 0 : 1, false, true) + suffix;
    };
    // Billions must be tested first, as they would also pass the test for millions.
    if (a >= 1'000'000'000.0) {
        return shortened(1'000'000'000.0, u'B');
    }
    if (a >= 1'000'000.0) {
        return shortened(1'000'000.0, u'M');
    }
    // decimalDigits matters only for amounts below a million; zero or less rounds to a whole
    // number. 1234.567 with 2 gives "1,234.57".
    const int decimals = hasFractionalPart(amount) && decimalDigits > 0 ? decimalDigits : 0;
    return Internal::formatDecimal(amount, decimals, true);
}

} // namespace ledger
