/*
 * Checks how amounts become text and how amount fields rewrite themselves during typing, along
 * with currency symbols and name parts for export files. Apart from the permission check, the
 * tests come in pairs: a _data slot fills a table, and the slot of the same name runs once per row
 * with a single comparison. The typing tests carry text and caret together in TextEditValue, so a
 * row fails if the text is right but the caret lands elsewhere. The default locale is German for
 * the whole run, so the expected commas and points hold only for code that ignores it.
 */
#include "ledger/util/currency.h"
#include "ledger/util/export_utils.h"
#include "ledger/util/number_input_formatters.h"
#include "ledger/util/thousands_separator_input_formatter.h"
#include "ledger/util/wait_for_task.h"

#include <QLocale>
#include <QTest>
#include <limits>

using ledger::TextEditValue;

Q_DECLARE_METATYPE(TextEditValue)

namespace QTest {
// QCOMPARE picks this specialisation to print both values when a row fails, so it has to stand
// before the first comparison of this type. The text is allocated by the inner toString and freed
// by QTest.
template<> char *toString(const TextEditValue &value)
{
    return QTest::toString(QStringLiteral("\"%1\" caret %2").arg(value.text).arg(value.caret));
}
} // namespace QTest

class TestAmountFormatting : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this once before the first test. German swaps the two separators, so formatting
    // by the default locale would give 1.234,5 where the tables expect 1,234.5.
    void initTestCase()
    {
        // Amount texts must not follow the process locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // decimalDigits is an upper limit, not a fixed width: 1234.5 with two digits gains no trailing
    // zero. From one million on, the amount is divided and gets a letter instead of full grouping.
    void formatsAmounts_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("decimalDigits");
        QTest::addColumn<QString>("expected");

        QTest::newRow("one decimal") << 1234.5 << 2 << "1,234.5";
        QTest::newRow("rounded to two") << 1234.567 << 2 << "1,234.57";
        QTest::newRow("rounded to whole") << 1234.567 << 0 << "1,235";
        QTest::newRow("millions") << 1'500'000.0 << 2 << "1.5M";
        QTest::newRow("whole millions") << 2'000'000.0 << 2 << "2M";
        QTest::newRow("negative billions") << -2'500'000'000.0 << 2 << "-2.5B";
        // Divided by a million this is 999.9999999, which one decimal rounds to 1000.0. The letter
        // follows the amount before rounding, so it stays M and does not become 1B, and the .0
        // stays because the quotient is not whole, unlike 2M above.
        QTest::newRow("millions round up") << 999'999'999.9 << 2 << "1000.0M";
        // The same order at the lower limit: the amount is still below a million, so it is grouped
        // in full although rounding takes it to 1,000,000.
        QTest::newRow("rounds into a million") << 999'999.999 << 2 << "1,000,000";
        QTest::newRow("negative grouped") << -1234.5 << 2 << "-1,234.5";
        QTest::newRow("zero") << 0.0 << 2 << "0";
        QTest::newRow("tiny remainder is whole") << 5.0000000001 << 2 << "5";
        QTest::newRow("small negative rounds to zero") << -0.001 << 2 << "0";
        // The double nearest to 2.675 lies slightly below it, so rounding the stored binary value
        // would give 2.67. Getting 2.68 needs rounding by the decimal digits as written.
        QTest::newRow("tie rounds up as written") << 2.675 << 2 << "2.68";
        // A negative count works like zero, and the tie at 12.5 goes up to 13; rounding half to
        // even would give 12.
        QTest::newRow("negative decimals count as none") << 12.5 << -1 << "13";
        QTest::newRow("many decimals") << 0.123456 << 5 << "0.12346";
    }

    void formatsAmounts()
    {
        QFETCH(double, amount);
        QFETCH(int, decimalDigits);
        QFETCH(QString, expected);
        QCOMPARE(ledger::formatAmountWithThousandsSeparator(amount, decimalDigits), expected);
    }

    // The symbol goes directly before the number, sign included, with at most two decimals. Large
    // values are not shortened to M or B, which is the difference from
    // formatAmountWithThousandsSeparator.
    void formatsCurrency_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");

        QTest::newRow("whole") << "$" << 1234.0 << "$1,234";
        QTest::newRow("fraction") << "$" << 1234.5 << "$1,234.5";
        QTest::newRow("negative after symbol") << "$" << -12.5 << "$-12.5";
        QTest::newRow("no symbol") << "" << 0.1 << "0.1";
        QTest::newRow("at most two decimals") << "€" << 0.129 << "€0.13";
        QTest::newRow("large stays long") << "£" << 12'345'678.0 << "£12,345,678";
    }

    void formatsCurrency()
    {
        QFETCH(QString, symbol);
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(ledger::formatCurrency(symbol, amount), expected);
    }

    // Codes are trimmed and matched without regard to case. Without a known symbol the shape
    // decides: three ASCII letters come back in capitals, the other shapes in these rows come back
    // trimmed but otherwise as given, and blank text gives an empty result.
    void looksUpSymbols_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");

        QTest::newRow("usd with spaces") << "  usd "
                                         << "$";
        QTest::newRow("euro") << "EUR"
                              << "€";
        QTest::newRow("pound") << "GBP"
                               << "£";
        QTest::newRow("yen") << "JPY"
                             << "¥";
        QTest::newRow("afghani") << "AFN"
                                 << "Af.";
        QTest::newRow("pa'anga") << "TOP"
                                 << "T$";
        QTest::newRow("baht") << "THB"
                              << "฿";
        QTest::newRow("balboa") << "PAB"
                                << "B/.";
        QTest::newRow("birr") << "ETB"
                              << "Birr";
        QTest::newRow("boliviano") << "BOB"
                                   << "Bs";
        QTest::newRow("retired bolivar") << "VEF"
                                         << "Bs";
        QTest::newRow("cordoba") << "NIO"
                                 << "C$";
        QTest::newRow("denar") << "MKD"
                               << "din";
        QTest::newRow("cedi is its code") << "GHS"
                                          << "GHS";
        QTest::newRow("dalasi is its code") << "GMD"
                                            << "GMD";
        QTest::newRow("australian dollar") << "AUD"
                                           << "A$";
        QTest::newRow("canadian dollar") << "CAD"
                                         << "CA$";
        QTest::newRow("rupee") << "inr"
                               << "₹";
        QTest::newRow("unknown code in capitals") << "xyz"
                                                  << "XYZ";
        QTest::newRow("two letters unchanged") << "US"
                                               << "US";
        QTest::newRow("digit unchanged") << "US1"
                                         << "US1";
        QTest::newRow("four letters trimmed") << " USDT "
                                              << "USDT";
        QTest::newRow("non-ascii letters unchanged") << "ÜSD"
                                                     << "ÜSD";
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void looksUpSymbols()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(ledger::currencySymbolFor(code), expected);
    }

    // formatEditUpdate gets the field before and after the edit and returns what it should hold.
    // The caret keeps its place among the digits and the point, not its raw offset, so separators
    // before it are counted anew. Characters that do not fit are dropped and the rest of the edit
    // is kept.
    void formatsFreeAmountsWhileTyping_data()
    {
        QTest::addColumn<TextEditValue>("oldValue");
        QTest::addColumn<TextEditValue>("newValue");
        QTest::addColumn<TextEditValue>("expected");

        QTest::newRow("typed digits")
            << TextEditValue{"1,234,56", 8} << TextEditValue{"1,234,567", 9}
            << TextEditValue{"1,234,567", 9};
        QTest::newRow("grouped on the fly")
            << TextEditValue{"123", 3} << TextEditValue{"1234", 4} << TextEditValue{"1,234", 5};
        // Before the caret in 1,9234 stand the digits 1 and 9. In 19,234 the place after two
        // digits is offset 2, so the caret moves back by one.
        QTest::newRow("digit inserted in the middle")
            << TextEditValue{"1,234", 5} << TextEditValue{"1,9234", 3}
            << TextEditValue{"19,234", 2};
        // The commas are discarded and the digits grouped again as 1,234. The first point starts
        // the decimals; the second one and the 6 after it are dropped.
        QTest::newRow("pasted points and commas")
            << TextEditValue{"", 0} << TextEditValue{"1,2,3,4.5.6", 11}
            << TextEditValue{"1,234.5", 7};
        // Digits are grouped as text, not as a number, so zeros at the front survive.
        QTest::newRow("leading zeros stay")
            << TextEditValue{"001", 3} << TextEditValue{"0012", 4} << TextEditValue{"0,012", 5};
        QTest::newRow("letters dropped")
            << TextEditValue{"12", 2} << TextEditValue{"12a", 3} << TextEditValue{"12", 2};
        // The added character is an Arabic-Indic three, which a general Unicode digit test would
        // accept.
        QTest::newRow("non-ascii digits dropped")
            << TextEditValue{"12", 2} << TextEditValue{"12٣", 3} << TextEditValue{"12", 2};
        QTest::newRow("empty accepted")
            << TextEditValue{"1", 1} << TextEditValue{"", 0} << TextEditValue{"", 0};
        QTest::newRow("trailing point kept")
            << TextEditValue{"12", 2} << TextEditValue{"12.", 3} << TextEditValue{"12.", 3};
        QTest::newRow("digit after the point")
            << TextEditValue{"12.", 3} << TextEditValue{"12.5", 4} << TextEditValue{"12.5", 4};
        QTest::newRow("point alone")
            << TextEditValue{"", 0} << TextEditValue{".", 1} << TextEditValue{"0.", 2};
        QTest::newRow("point after thousands")
            << TextEditValue{"1,234", 5} << TextEditValue{"1,234.", 6}
            << TextEditValue{"1,234.", 6};
        // The point leaves four whole digits, so the comma moves. Before the caret stand 1234 and
        // the point, five kept characters, and one comma in the new text makes that offset 6.
        QTest::newRow("point typed before digits")
            << TextEditValue{"12,345", 5} << TextEditValue{"12,34.5", 6}
            << TextEditValue{"1,234.5", 6};
        QTest::newRow("digit inserted among decimals")
            << TextEditValue{"1,234.56", 7} << TextEditValue{"1,234.576", 8}
            << TextEditValue{"1,234.576", 8};
        QTest::newRow("decimals not limited")
            << TextEditValue{"0.12", 4} << TextEditValue{"0.123", 5} << TextEditValue{"0.123", 5};
        // With no digit left of the caret there is nothing to count from, and the caret goes to
        // the end. The negative caret in the next row ends up there too.
        QTest::newRow("first digit deleted puts caret at end")
            << TextEditValue{"1,234", 1} << TextEditValue{",234", 0} << TextEditValue{"234", 3};
        QTest::newRow("negative caret")
            << TextEditValue{"1", 1} << TextEditValue{"12", -1} << TextEditValue{"12", 2};
    }

    void formatsFreeAmountsWhileTyping()
    {
        QFETCH(TextEditValue, oldValue);
        QFETCH(TextEditValue, newValue);
        QFETCH(TextEditValue, expected);
        QCOMPARE(ledger::ThousandsSeparatorInputFormatter::formatEditUpdate(oldValue, newValue),
                 expected);
    }

    // This formatter judges the new text as one whole number. Text it cannot read is refused by
    // returning the old value, caret included; accepted text gets the caret at its end, even if
    // the edit was in the middle as in the first row.
    void formatsWholeAmountsWhileTyping_data()
    {
        QTest::addColumn<TextEditValue>("oldValue");
        QTest::addColumn<TextEditValue>("newValue");
        QTest::addColumn<TextEditValue>("expected");

        QTest::newRow("grouped, caret at end")
            << TextEditValue{"1,234", 5} << TextEditValue{"12345", 2} << TextEditValue{"12,345", 6};
        QTest::newRow("letter refused")
            << TextEditValue{"12", 2} << TextEditValue{"12a", 3} << TextEditValue{"12", 2};
        QTest::newRow("decimal refused")
            << TextEditValue{"1", 1} << TextEditValue{"1.5", 3} << TextEditValue{"1", 1};
        QTest::newRow("spaces ignored")
            << TextEditValue{"", 0} << TextEditValue{"1 234", 5} << TextEditValue{"1,234", 5};
        QTest::newRow("sign kept")
            << TextEditValue{"", 0} << TextEditValue{"-1234", 5} << TextEditValue{"-1,234", 6};
        QTest::newRow("sign alone refused")
            << TextEditValue{"", 0} << TextEditValue{"-", 1} << TextEditValue{"", 0};
        QTest::newRow("leading zeros dropped")
            << TextEditValue{"0", 1} << TextEditValue{"007", 3} << TextEditValue{"7", 1};
        // Twenty nines exceed the range of a 64-bit integer, so the old value comes back instead
        // of a wrapped number.
        QTest::newRow("too large refused")
            << TextEditValue{"9", 1} << TextEditValue{"99999999999999999999", 20}
            << TextEditValue{"9", 1};
        // Empty text is no number either, yet it must pass, or the field could not be cleared.
        QTest::newRow("empty accepted")
            << TextEditValue{"1", 1} << TextEditValue{"", 0} << TextEditValue{"", 0};
    }

    void formatsWholeAmountsWhileTyping()
    {
        QFETCH(TextEditValue, oldValue);
        QFETCH(TextEditValue, newValue);
        QFETCH(TextEditValue, expected);
        QCOMPARE(ledger::WholeNumberInputFormatter::formatEditUpdate(oldValue, newValue), expected);
    }

    // A run of unsuitable characters becomes one underscore, a run of spaces one space, and the
    // result is trimmed and cut to 60 characters. The fallback name is used for empty or blank
    // input only, so *** gives _ and not Account.
    void makesSafeFileComponents_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        QTest::newRow("punctuation") << "  Home: Rent/2024 "
                                     << "Home_ Rent_2024";
        QTest::newRow("only unsafe") << "***"
                                     << "_";
        QTest::newRow("empty") << ""
                               << "Account";
        QTest::newRow("blank") << " \t "
                               << "Account";
        QTest::newRow("kept as is") << "My savings_2024-01"
                                    << "My savings_2024-01";
        QTest::newRow("spaces collapsed") << "a    b"
                                          << "a b";
        // The six characters ../../ form one run and shrink to a single underscore, so neither a
        // separator nor a parent step is left in the name.
        QTest::newRow("path parts") << "../../etc/passwd"
                                    << "_etc_passwd";
        QTest::newRow("accents") << "Café Ünd"
                                 << "Caf_ _nd";
        QTest::newRow("80 letters") << QString(80, u'x') << QString(60, u'x');
        // The cut at 60 characters falls right after the space, so trimming has to follow the cut;
        // in the other order the name would end in a space.
        QTest::newRow("cut before a space")
            << QString(59, u'a') + QStringLiteral(" bcd") << QString(59, u'a');
    }

    void makesSafeFileComponents()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ledger::safeFileComponent(input, QStringLiteral("Account")), expected);
    }

    void exportNeedsNoPermission()
    {
        QVERIFY(ledger::waitForTask(ledger::ensureExportStoragePermission()));
    }
};

// The generated moc code is included below because the Q_OBJECT class is defined in this source
// and not in a header; without it the meta-object would be undefined at link time.
QTEST_GUILESS_MAIN(TestAmountFormatting)
#include "tst_amount_formatting.moc"
