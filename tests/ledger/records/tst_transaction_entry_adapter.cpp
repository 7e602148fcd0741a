/*
 * Checks the binary form of TransactionEntry: an entry is written as one exact byte sequence and
 * reads back equal, incomplete or odd records load with fallbacks, and broken ones are refused
 * with a given message. The table-driven tests alter the same seven hand-written fields and encode
 * them with record(). readRecord() decodes through the adapter that initTestCase() puts in the
 * shared registry before any test runs.
 */
#include "binary/binary_reader_impl.h"
#include "binary/binary_writer_impl.h"
#include "ledger/records/transaction_entry_adapter.h"
#include "registry/type_registry.h"

#include <QTest>
#include <burrow/burrow_error.h>
#include <ctime>
#include <functional>
#include <limits>

using burrow::BoxValue;
using ledger::DateTime;
using ledger::TransactionCategory;
using ledger::TransactionEntry;

namespace {

QByteArray bytesOf(std::span<const std::uint8_t> span)
{
    return QByteArray(reinterpret_cast<const char *>(span.data()), qsizetype(span.size()));
}

// A view, not a copy: the array must outlive the span and stay unchanged while a reader uses it.
std::span<const std::uint8_t> spanOf(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())};
}

using Field = std::pair<int, BoxValue>;

// A record written by hand: type byte 33, the given count, then the fields.
QByteArray record(const std::vector<Field> &fields, int count = -1)
{
    // An empty registry is enough, since the fields hold only text, numbers and booleans.
    burrow::TypeRegistryImpl none;
    burrow::BinaryWriterImpl writer(none);
    writer.writeByte(33);
    // A negative count stands for the real number of fields; any other is written as given, so a
    // record can announce more than it holds.
    writer.writeByte(count < 0 ? int(fields.size()) : count);
    for (const auto &[index, value] : fields) {
        writer.writeByte(index);
        writer.write(value);
    }
    return bytesOf(writer.toBytes());
}

// Each field sits at the position equal to its index, so a row can alter fields[5] to change the
// creation time. Indexes 7 (update time) and 8 (recurrence days) are absent.
std::vector<Field> firstSevenFields()
{
    return {{0, "17"}, {1, std::int64_t(2)},           {2, 12.5}, {3, "Pay"},
            {4, "n"},  {5, "2024-01-02T00:00:00.000"}, {6, true}};
}

} // namespace

class TestTransactionEntryAdapter : public QObject
{
    Q_OBJECT

private:
    burrow::TypeRegistryImpl m_registry;

    TransactionEntry readRecord(const QByteArray &bytes)
    {
        burrow::BinaryReaderImpl reader(spanOf(bytes), m_registry);
        const BoxValue value = reader.read();
        const auto *entry = value.recordIf<TransactionEntry>();
        if (!entry) {
            throw std::runtime_error("not an entry record");
        }
        // The pointer refers to the record inside value, so the entry is copied out before value
        // goes away.
        return *entry;
    }

private slots:
    void initTestCase()
    {
        // Dates without a zone are local times; fixing the zone first keeps them independent of
        // the machine.
        qputenv("TZ", "UTC");
        tzset();
        m_registry.registerDefaultAdapters();
        m_registry.registerAdapter(ledger::TransactionEntryAdapter());
    }

    void writesItsRecordAndReadsItBack()
    {
        const TransactionEntry entry("17", TransactionCategory::Income, 12.5, "Pay", "n",
                                     *DateTime::parse(u"2024-01-02T00:00:00.000"),
                                     *DateTime::parse(u"2024-01-02T10:00:00.000Z"), true, 14);
        burrow::BinaryWriterImpl writer(m_registry);
        writer.write(BoxValue::record(entry));
        const QByteArray bytes = bytesOf(writer.toBytes());
        // The round trip below would still pass if writer and reader changed together; the fixed
        // bytes catch that. They open with 21 09: type byte 33 and nine fields.
        QCOMPARE(bytes.toHex(),
                 QByteArray("2109000402000000313701010000000000000000020200000000000029400304"
                            "030000005061790404010000006e050417000000323032342d30312d30325430"
                            "303a30303a30302e303030060301070418000000323032342d30312d30325431"
                            "303a30303a30302e3030305a08010000000000002c40"));

        const TransactionEntry back = readRecord(bytes);
        QCOMPARE(back.toJson().dump(), entry.toJson().dump());
        QVERIFY(back.updatedAt().isUtc());
    }

    void readsOlderAndOddRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // canonical JSON of the entry read

        // With 7 and 8 absent, the update time takes the creation time and the recurrence days
        // become 30.
        QTest::newRow("seven fields")
            << record(firstSevenFields())
            << R"({"id":"17","category":"savings","amount":12.5,"title":"Pay","tag":"n",)"
               R"("createdAt":"2024-01-02T00:00:00.000","updatedAt":"2024-01-02T00:00:00.000",)"
               R"("recurring":true,"recurrenceDays":30})";

        // After the reversal index 12 comes first and the id last, so the unknown value must be
        // consumed for the rest to be read. 14.9 days are cut to 14, not rounded to 15, and the
        // second title replaces the first.
        auto fields = firstSevenFields();
        fields.push_back({8, 14.9});
        fields.push_back({12, "unknown index"});
        std::reverse(fields.begin(), fields.end());
        fields.push_back({3, "Later title wins"});
        QTest::newRow("any order, double days, unknown index")
            << record(fields)
            << R"({"id":"17","category":"savings","amount":12.5,"title":"Later title wins",)"
               R"("tag":"n","createdAt":"2024-01-02T00:00:00.000",)"
               R"("updatedAt":"2024-01-02T00:00:00.000","recurring":true,"recurrenceDays":14})";

        // Unusable values fall back instead of failing: NaN becomes 0.0, the bad update time
        // becomes the creation time, and 1e300 days become 30.
        fields = firstSevenFields();
        fields[2].second = std::numeric_limits<double>::quiet_NaN();
        fields.push_back({7, "not a date"});
        fields.push_back({8, 1e300});
        QTest::newRow("non-finite amount, bad update time, huge days")
            << record(fields)
            << R"({"id":"17","category":"savings","amount":0.0,"title":"Pay","tag":"n",)"
               R"("createdAt":"2024-01-02T00:00:00.000","updatedAt":"2024-01-02T00:00:00.000",)"
               R"("recurring":true,"recurrenceDays":30})";
    }

    void readsOlderAndOddRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(readRecord(bytes).toJson().dump()), expected);
    }

    void refusesBrokenRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");

        auto fields = firstSevenFields();
        fields[1].second = std::int64_t(3);
        QTest::newRow("category 3") << record(fields) << "RangeError: Entry record category 3";

        // Unlike the update time, the creation time has no fallback, so a bad one refuses the
        // whole record.
        fields = firstSevenFields();
        fields[5].second = "someday";
        QTest::newRow("creation time not a date")
            << record(fields) << "FormatException: Entry record createdAt is not a date";

        fields = firstSevenFields();
        fields.erase(fields.begin());
        QTest::newRow("no id") << record(fields) << "TypeError: Entry record has no id";

        fields = firstSevenFields();
        fields[3].second = std::int64_t(5);
        QTest::newRow("numeric title") << record(fields) << "TypeError: Entry record field title";

        // Seven fields plus the update time make eight, so the reader runs out of bytes looking
        // for the ninth.
        fields = firstSevenFields();
        fields.push_back({7, "2024-01-03T00:00:00.000"});
        QTest::newRow("announces nine, holds eight")
            << record(fields, 9) << "RangeError: Not enough bytes available.";
    }

    void refusesBrokenRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        try {
            readRecord(bytes);
            QFAIL("the record was read");
        } catch (const burrow::BurrowException &e) {
            // Only the start of the message is compared, so further detail may follow it.
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestTransactionEntryAdapter)
#include "tst_transaction_entry_adapter.moc"
