/*
 * Checks the list of currencies a user can choose from, the model that filters it and the QML
 * dropdown built on top. The list comes from supportedCurrencies(), and currencyLabelFor() turns a
 * code and a list into the text shown; the model starts with the full list and must give the same
 * labels. A query narrows the model's rows, which optionCodes() reads back in row order, while the
 * selected code marks a row. Each test creates its own model, so no query or selection carries
 * over from one to the next.
 */
#include "accounts/util/supported_currencies.h"
#include "accounts/widgets/currency_options_model.h"
#include "quick_test_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using app::CurrencyOptionsModel;
using testsupport::findItem;

namespace {

// Reads the codes through index() and data() as a view would, so the comparisons cover the order
// of the rows as well as their content.
QStringList optionCodes(const CurrencyOptionsModel &model)
{
    QStringList codes;
    for (int row = 0; row < model.rowCount(); ++row) {
        codes.append(model.data(model.index(row), CurrencyOptionsModel::CodeRole).toString());
    }
    return codes;
}

} // namespace

class TestCurrencyPicker : public QObject
{
    Q_OBJECT

private slots:
    void listsTheSupportedCurrencies()
    {
        const auto &list = app::supportedCurrencies();
        // The same number is expected of an unfiltered model in offersEverythingForAnEmptyField,
        // so adding or removing a currency means changing both tests.
        QCOMPARE(list.size(), 156);
        QCOMPARE(list.at(0).code, QStringLiteral("USD"));
        QCOMPARE(list.at(0).name, QStringLiteral("US Dollar"));
        QCOMPARE(list.at(1).code, QStringLiteral("EUR"));
        QCOMPARE(list.at(1).name, QStringLiteral("Euro"));
        QSet<QString> seen;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString &code = list.at(i).code;
            QVERIFY2(!seen.contains(code), qPrintable(code));
            seen.insert(code);
            QVERIFY2(!list.at(i).name.isEmpty(), qPrintable(code));
            QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]{3}$")).match(code).hasMatch(),
                     qPrintable(code));
            // Every code has a symbol of its own or stands for itself.
            QVERIFY(!app::currencyLabelFor(code, list).contains(QStringLiteral("Unknown")));
            // USD and EUR are pinned to the first two places and the rest is sorted by code. The
            // first pair compared is therefore rows 2 and 3; comparing row 2 with EUR would break
            // on a code such as AED.
            if (i > 2) {
                QVERIFY2(list.at(i - 1).code < code, qPrintable(code));
            }
        }
    }

    void namesTheCurrencies_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");

        // QtTest converts a plain literal for a QString column from UTF-8, so the accented names
        // below compare correctly as long as this source stays in UTF-8.
        QTest::newRow("AED") << "AED"
                             << "UAE Dirham";
        QTest::newRow("BAM") << "BAM"
                             << "Bosnia and Herzegovina Convertible Mark";
        QTest::newRow("CRC") << "CRC"
                             << "Costa Rican Colón";
        QTest::newRow("ISK") << "ISK"
                             << "Icelandic Króna";
        QTest::newRow("NIO") << "NIO"
                             << "Nicaraguan Córdoba";
        QTest::newRow("PLN") << "PLN"
                             << "Polish Złoty";
        QTest::newRow("STN") << "STN"
                             << "São Tomé and Príncipe Dobra";
        QTest::newRow("VES") << "VES"
                             << "Venezuelan Bolívar Soberano";
        QTest::newRow("TOP") << "TOP"
                             << "Tongan Pa'anga";
        QTest::newRow("XAF") << "XAF"
                             << "Central African CFA Franc";
        QTest::newRow("XOF") << "XOF"
                             << "West African CFA Franc";
        QTest::newRow("GBP") << "GBP"
                             << "British Pound";
        QTest::newRow("AFN") << "AFN"
                             << "Afghan Afghani";
        QTest::newRow("ZWL") << "ZWL"
                             << "Zimbabwean Dollar";
    }

    void namesTheCurrencies()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        const auto &list = app::supportedCurrencies();
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const app::CurrencyInfo &c) { return c.code == code; });
        // A failed QVERIFY returns from the test, so the end iterator is not dereferenced below.
        QVERIFY(it != list.end());
        QCOMPARE(it->name, name);
    }

    void labelsCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");

        QTest::newRow("dollar") << "USD"
                                << "USD - US Dollar ($)";
        QTest::newRow("pa'anga") << "TOP"
                                 << "TOP - Tongan Pa'anga (T$)";
        // A currency without a symbol of its own shows its code in the brackets.
        QTest::newRow("cedi") << "GHS"
                              << "GHS - Ghanaian Cedi (GHS)";
        // The name and the symbol are looked up separately: VEF is not in the list, so its name is
        // Unknown, yet it still has a symbol.
        QTest::newRow("not in the list") << "VEF"
                                         << "VEF - Unknown (Bs)";
        QTest::newRow("unknown code") << "ABC"
                                      << "ABC - Unknown (ABC)";
    }

    void labelsCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QCOMPARE(app::currencyLabelFor(code, app::supportedCurrencies()), label);
        // A model nobody has configured must label codes from the full list, just as the free
        // function does with that list passed in.
        CurrencyOptionsModel model;
        QCOMPARE(model.labelFor(code), label);
    }

    void searches_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("codes");

        QTest::newRow("eur") << "eur" << QStringList{"EUR"};
        // Only USD contains "us" in its code; the other three match by name, as in "Russian
        // Ruble". The results keep the order of the list, so USD leads and the rest follow by
        // code.
        QTest::newRow("us, code or name") << "us" << QStringList{"USD", "AUD", "BYN", "RUB"};
        QTest::newRow("capitals") << "US" << QStringList{"USD", "AUD", "BYN", "RUB"};
        QTest::newRow("cfa") << "cfa" << QStringList{"XAF", "XOF"};
        QTest::newRow("nothing") << "xyz" << QStringList{};
        QTest::newRow("accented") << "colón" << QStringList{"CRC"};
        // Accents are not folded: "colon" does not find "Colón", although upper and lower case
        // make no difference.
        QTest::newRow("accent as written") << "colon" << QStringList{};
        QTest::newRow("apostrophe") << "pa'a" << QStringList{"TOP"};
        // The query is matched against the code and the name, not against the whole label, so the
        // text left in the field after a pick would empty the list if it were used as a query.
        QTest::newRow("a picked label finds nothing") << "USD - US Dollar ($)" << QStringList{};
    }

    void searches()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, codes);
        CurrencyOptionsModel model;
        QSignalSpy countSpy(&model, &CurrencyOptionsModel::countChanged);
        model.setQuery(query);
        QCOMPARE(optionCodes(model), codes);
        QCOMPARE(model.count(), codes.size());
        // One change of the query gives one signal, however many rows come or go.
        QCOMPARE(countSpy.count(), 1);
    }

    void offersEverythingForAnEmptyField()
    {
        CurrencyOptionsModel model;
        QCOMPARE(model.count(), 156);
        // The list is narrowed first, so that the empty query has something to restore.
        model.setQuery(QStringLiteral("eur"));
        model.setQuery(QString());
        QCOMPARE(optionCodes(model).first(), QStringLiteral("USD"));
        QCOMPARE(model.count(), 156);
        QCOMPARE(model.codeAt(1), QStringLiteral("EUR"));
        // Rows run from 0 to 155, so 156 is one past the end and gives an empty code.
        QCOMPARE(model.codeAt(156), QString());
    }

    void marksTheSelectedCode()
    {
        CurrencyOptionsModel model;
        model.setQuery(QStringLiteral("us"));
        // USD is selected before the spy exists, so the spy counts just the move from USD to RUB.
        model.setSelectedCode(QStringLiteral("USD"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setSelectedCode(QStringLiteral("RUB"));
        // USD loses the mark, RUB gets it.
        QCOMPARE(changed.count(), 2);
        // Under the query "us" the rows are USD, AUD, BYN and RUB, which puts USD at 0 and RUB at
        // 3.
        const QModelIndex usd = model.index(0);
        const QModelIndex rub = model.index(3);
        QCOMPARE(model.data(usd, CurrencyOptionsModel::SelectedRole).toBool(), false);
        QCOMPARE(model.data(rub, CurrencyOptionsModel::SelectedRole).toBool(), true);
        // The badge is the first two letters of the code: RUB gives "RU" here and XOF gives "XO"
        // in worksFromQml.
        QCOMPARE(model.data(rub, CurrencyOptionsModel::BadgeRole).toString(), QStringLiteral("RU"));
        QCOMPARE(model.data(rub, CurrencyOptionsModel::LabelRole).toString(),
                 QStringLiteral("RUB - Russian Ruble (₽)"));
    }

    void emptyListOffersNothing()
    {
        CurrencyOptionsModel model;
        QSignalSpy spy(&model, &CurrencyOptionsModel::currenciesChanged);
        model.setCurrencies({});
        QCOMPARE(spy.count(), 1);
        QVERIFY(!model.hasCurrencies());
        QCOMPARE(model.count(), 0);
        // The name comes from the list that was set, now empty, and falls back to Unknown; the
        // dollar sign does not depend on that list and stays.
        QCOMPARE(model.labelFor(QStringLiteral("USD")), QStringLiteral("USD - Unknown ($)"));
    }

    void worksFromQml()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The usd property calls labelFor() from a QML binding, so the test fails if the method
        // cannot be reached from QML.
        component.setData("import QtQml\nimport Coinvale\n"
                          "CurrencyOptionsModel { query: \"cfa\"; selectedCode: \"XOF\"\n"
                          "  property string usd: labelFor(\"USD\") }\n",
                          QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        auto *model = qobject_cast<CurrencyOptionsModel *>(object.get());
        QVERIFY(model != nullptr);
        QCOMPARE(model->property("count").toInt(), 2);
        QCOMPARE(model->property("usd").toString(), QStringLiteral("USD - US Dollar ($)"));
        // Delegates use roles by name, so the role numbers are looked up from their names here.
        // The query "cfa" leaves XAF at row 0 and the selected XOF at row 1.
        const QHash<int, QByteArray> roles = model->roleNames();
        QCOMPARE(model->data(model->index(1), roles.key("selected")).toBool(), true);
        QCOMPARE(model->data(model->index(1), roles.key("badge")).toString(), QStringLiteral("XO"));
    }

    // A picked label too long for the field shows its start and is cut at
    // its end; typing shows the field's own text again.
    void aLongPickIsCutAtTheEnd()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The alias lets the test reach the picker from C++. The width of 300 is what makes the
        // long label too wide for the field.
        component.setData("import QtQuick\nimport Coinvale\n"
                          "Item { width: 300; height: 200\n"
                          "  property alias picker: picker\n"
                          "  SearchableCurrencyDropdown { id: picker; width: 300 } }\n",
                          QUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY(root);
        auto *picker = root->property("picker").value<QQuickItem *>();
        QVERIFY(picker);
        // pick() is a QML function, whose untyped parameters are QVariant when called through the
        // meta-object, hence the wrapped argument.
        QMetaObject::invokeMethod(picker, "pick", Q_ARG(QVariant, QStringLiteral("BAM")));

        QQuickItem *field = findItem(picker, QStringLiteral("currencyField"));
        QQuickItem *shown = findItem(picker, QStringLiteral("currencyFieldText"));
        QVERIFY(field && shown);
        const QString label = QStringLiteral("BAM - Bosnia and Herzegovina Convertible Mark (KM)");
        // The field must hold the full label even though the text drawn over it is cut: shortening
        // is a matter of display alone.
        QCOMPARE(field->property("text").toString(), label);
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->property("text").toString(), label);
        QCOMPARE(shown->property("elide").toInt(), int(Qt::ElideRight));
        QVERIFY2(shown->property("truncated").toBool(), "the label should not fit in 300");
        // The field's own, scrolled text is not drawn under it.
        QCOMPARE(field->property("color").value<QColor>().alpha(), 0);
        // The label stays above the text.
        QQuickItem *fieldLabel = findItem(field, QStringLiteral("fieldLabel"));
        QVERIFY(fieldLabel && fieldLabel->isVisible());
        QCOMPARE(fieldLabel->property("text").toString(), QStringLiteral("Currency"));
        // The label must end above the top padding where the text begins. This is polled because
        // it may not have reached its place right after the pick.
        QTRY_VERIFY_WITH_TIMEOUT(
            fieldLabel->y() + fieldLabel->height() <= field->property("topPadding").toReal(), 2000);
    }

    void rowsKeepTheSymbol()
    {
        CurrencyOptionsModel model;
        model.setQuery(QStringLiteral("bam"));
        QCOMPARE(model.count(), 1);
        const QHash<int, QByteArray> roles = model.roleNames();
        const QString label = model.data(model.index(0), roles.key("label")).toString();
        const QString symbol = model.data(model.index(0), roles.key("symbol")).toString();
        // The symbol closes the label and also has a role of its own, so a row that cuts a long
        // label can still show the symbol in full.
        QCOMPARE(symbol, QStringLiteral("KM"));
        QVERIFY(label.endsWith(QStringLiteral(" (KM)")));
    }
};

QTEST_MAIN(TestCurrencyPicker)
#include "tst_currency_picker.moc"
