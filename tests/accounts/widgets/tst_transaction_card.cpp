/*
 * Checks what a transaction card shows for a ledger entry, and the colour lookup by metric name,
 * against literal expected values. Three of the tests are tables: a _data slot fills the columns
 * and the slot of the same name runs once per row. The presenters are built from makeEntry() and
 * read through their C++ getters, in the last test also through a QML binding, which they reach
 * inside a QVariant. The tests share no state, so their order does not matter.
 */
#include "accounts/util/metric_colors.h"
#include "accounts/widgets/transaction_card_presenter.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <memory>
#include <optional>

using app::TransactionCardPresenter;
using ledger::TransactionCategory;
using ledger::TransactionEntry;

// Lets the category travel in a QVariant, which is how the test tables store their cells.
Q_DECLARE_METATYPE(TransactionCategory)

namespace {

// Fixes the id, the title and the date, so that a row varies only what it checks; the same day
// serves as both dates of the entry.
TransactionEntry makeEntry(TransactionCategory category, double amount, const QString &note,
                           bool recurring = false, qint64 recurrenceDays = 30)
{
    const ledger::DateTime day = ledger::DateTime::startOfLocalDay(QDate(2025, 1, 5));
    return TransactionEntry(QStringLiteral("1"), category, amount, QStringLiteral("Rent"), note,
                            day, day, recurring, recurrenceDays);
}

} // namespace

class TestTransactionCard : public QObject
{
    Q_OBJECT

private slots:
    void colourAndIconFollowTheCategory_data()
    {
        QTest::addColumn<TransactionCategory>("category");
        QTest::addColumn<std::optional<QColor>>("given");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("icon");

        const std::optional<QColor> none;
        // The number carries no alpha bits, yet the colour is opaque: this constructor ignores
        // alpha.
        const std::optional<QColor> red = QColor(0xF44336);
        QTest::newRow("income") << TransactionCategory::Income << none << QColor(0x0ADD08)
                                << "south_west";
        QTest::newRow("spend") << TransactionCategory::Spend << none << QColor(0xF44336)
                               << "north_east";
        QTest::newRow("savings") << TransactionCategory::Savings << none << QColor(0x2196F3)
                                 << "savings";
        QTest::newRow("given colour keeps the spend icon")
            << TransactionCategory::Spend << std::optional<QColor>(QColor(Qt::blue))
            << QColor(Qt::blue) << "north_east";
        // Red is what a spend gets by default, so an income given red proves that the icon comes
        // from the category and not from the colour.
        QTest::newRow("given colour keeps the income icon")
            << TransactionCategory::Income << red << QColor(0xF44336) << "south_west";
    }

    void colourAndIconFollowTheCategory()
    {
        QFETCH(TransactionCategory, category);
        QFETCH(std::optional<QColor>, given);
        QFETCH(QColor, color);
        QFETCH(QString, icon);
        const TransactionCardPresenter card(makeEntry(category, 10, QString()),
                                            QStringLiteral("USD"), given);
        QCOMPARE(card.color(), color);
        QCOMPARE(card.iconName(), icon);
    }

    void showsTheEntryLines_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("recurring");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<bool>("hasNote");
        QTest::addColumn<QString>("recurrence");

        QTest::newRow("plain") << "" << false << qint64(30) << false << "";
        QTest::newRow("with note") << "for March" << false << qint64(30) << true << "";
        QTest::newRow("every 14 days") << "" << true << qint64(14) << false << "Every 14 days";
        // An interval of 0 days is not shown as it is: the text falls back to 30.
        QTest::newRow("interval below one repeats monthly")
            << "x" << true << qint64(0) << true << "Every 30 days";
    }

    void showsTheEntryLines()
    {
        QFETCH(QString, note);
        QFETCH(bool, recurring);
        QFETCH(qint64, days);
        QFETCH(bool, hasNote);
        QFETCH(QString, recurrence);
        const TransactionCardPresenter card(
            makeEntry(TransactionCategory::Income, 1234.5, note, recurring, days),
            QStringLiteral("EUR"));
        QCOMPARE(card.title(), QStringLiteral("Rent"));
        QCOMPARE(card.note(), note);
        QCOMPARE(card.hasNote(), hasNote);
        QCOMPARE(card.dateText(), QStringLiteral("Jan. 5, 2025"));
        QCOMPARE(card.recurring(), recurring);
        QCOMPARE(card.recurrenceText(), recurrence);
        // Grouped by thousands but not padded to two decimals: 1234.5 gives 1,234.5 and not
        // 1,234.50.
        QCOMPARE(card.amountText(), QStringLiteral("€1,234.5"));
    }

    void showsAmountsAsStored()
    {
        const TransactionCardPresenter card(makeEntry(TransactionCategory::Spend, 1'500'000, {}),
                                            QStringLiteral("USD"));
        // Millions are shortened, 1,500,000 to 1.5M, and a spend gets no minus sign.
        QCOMPARE(card.amountText(), QStringLiteral("$1.5M"));
        QCOMPARE(card.color(), QColor(0xF44336));
        // More than two decimals are rounded: 1234.567 becomes 1,234.57.
        QCOMPARE(app::summaryChipAmountText(QStringLiteral("GBP"), 1234.567),
                 QStringLiteral("£1,234.57"));
        // A code without a symbol of its own is written out in front, and the minus sign stands
        // between it and the digits.
        QCOMPARE(app::summaryChipAmountText(QStringLiteral("XYZ"), -5), QStringLiteral("XYZ-5"));
    }

    void metricColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("color");

        // The mixed spellings show that case does not count; an unknown and an empty name get the
        // same fallback colour.
        QTest::newRow("income") << "Income" << QColor(0x0ADD08);
        QTest::newRow("spend") << "spend" << QColor(0xF44336);
        QTest::newRow("savings") << "SAVINGS" << QColor(0x2196F3);
        QTest::newRow("net in capitals") << "NET" << QColor(0xFFC107);
        QTest::newRow("other") << "balance" << QColor(0x9E9E9E);
        QTest::newRow("empty") << "" << QColor(0x9E9E9E);
    }

    void metricColours()
    {
        QFETCH(QString, name);
        QFETCH(QColor, color);
        QCOMPARE(app::MetricColors::getColorForMetric(name), color);
    }

    // List models hand the card to QML as a value.
    void readsFromQml()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The binding depends on card, so setting that property evaluates line again; until then
        // card is undefined and the text is empty.
        component.setData("import QtQml\nimport Coinvale\nQtObject {\n"
                          "  property var card\n"
                          "  readonly property string line: card ? card.iconName + ' ' + "
                          "card.amountText + ' ' + card.recurrenceText : ''\n}\n",
                          QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // create() leaves the object to its caller. Declared after the engine, the pointer is
        // destroyed before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY(object);
        const TransactionCardPresenter card(
            makeEntry(TransactionCategory::Savings, 12, QString(), true, 7), QStringLiteral("USD"));
        object->setProperty("card", QVariant::fromValue(card));
        // No turn of the event loop is needed, since the property write above has already run the
        // binding.
        QCOMPARE(object->property("line").toString(), QStringLiteral("savings $12 Every 7 days"));
    }
};

QTEST_MAIN(TestTransactionCard)
#include "tst_transaction_card.moc"
