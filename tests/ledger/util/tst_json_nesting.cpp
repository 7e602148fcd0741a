// The nesting limit that every JSON reader shares: texts just under, at and
// far past it, brackets inside strings, and the readers built on it.
#include "platform/json_nesting.h"
#include "ledger/util/errors.h"
#include "ledger/util/json.h"

#include <QTest>
#include <string>

using namespace ledger;
using platform::json::kMaxNestingDepth;

namespace {

// depth levels of arrays, or of objects {"k":...}, around a number.
std::string nested(int depth, bool objects)
{
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += objects ? "{\"k\":" : "[";
    }
    text += "1";
    text.append(std::size_t(depth), objects ? '}' : ']');
    return text;
}

} // namespace

class TestJsonNesting : public QObject
{
    Q_OBJECT

private slots:
    void parseRefusesTextsNestedPastTheLimit_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("objects");
        QTest::addColumn<bool>("refused");
        for (const bool objects : {false, true}) {
            const char *kind = objects ? "objects" : "arrays";
            QTest::addRow("%s just under", kind) << kMaxNestingDepth - 1 << objects << false;
            QTest::addRow("%s at the limit", kind) << kMaxNestingDepth << objects << false;
            QTest::addRow("%s one past", kind) << kMaxNestingDepth + 1 << objects << true;
            QTest::addRow("%s 50,000 deep", kind) << 50'000 << objects << true;
        }
    }

    void parseRefusesTextsNestedPastTheLimit()
    {
        QFETCH(int, depth);
        QFETCH(bool, objects);
        QFETCH(bool, refused);
        const std::string text = nested(depth, objects);
        QCOMPARE(platform::json::nestsTooDeep(text), refused);
        QCOMPARE(platform::json::parseOrDiscarded<Json>(text).is_discarded(), refused);
        try {
            const Json value = json::parse(text);
            QVERIFY(!refused);
            // What the program does with a tree it has read: write it out again.
            QCOMPARE(json::dump(value).toStdString(), text);
        } catch (const FormatError &e) {
            QVERIFY(refused);
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Invalid JSON: nested more than 512 levels deep"));
        }
    }

    // Only brackets outside strings count; escaped quotes do not end a string.
    void bracketsInStringsDoNotCount_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("tooDeep");
        const QByteArray many(2000, '[');
        QTest::newRow("in a string") << "[\"" + many + "\"]" << false;
        QTest::newRow("after an escaped quote") << "[\"\\\"" + many + "\"]" << false;
        QTest::newRow("after an escaped backslash") << "[\"\\\\\"," + many << true;
        QTest::newRow("in a key") << "{\"" + many + "\":1}" << false;
        QTest::newRow("unclosed string") << "[\"" + many << false;
    }

    void bracketsInStringsDoNotCount()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, tooDeep);
        QCOMPARE(platform::json::nestsTooDeep(std::string_view(text)), tooDeep);
    }
};

QTEST_GUILESS_MAIN(TestJsonNesting)
#include "tst_json_nesting.moc"
