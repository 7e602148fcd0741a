/*
 * Builds the currency list once from a constant table and words the label of a single currency.
 * supportedCurrencies() turns the table's UTF-16 literals into strings on its first call and hands
 * out the same list by reference from then on. currencyLabelFor() searches whatever list its
 * caller passes, not the table, and gets the symbol separately from the ledger's currency helper.
 */
#include "accounts/util/supported_currencies.h"

#include "ledger/util/currency.h"

namespace app {

namespace {

// Pointers to literals let the whole table be constexpr, so no strings are built until the list is
// first asked for.
struct CurrencyRow
{
    // Both texts must end in a zero, as the conversion below is given no length.
    const char16_t *code;
    // Kept as UTF-16, so names with accents, such as "Costa Rican Colón", need no decoding from
    // another encoding.
    const char16_t *name;
};

// The order of the rows is the order of the finished list, as nothing sorts it later: USD and EUR
// lead, and a new row belongs at its alphabetical place among the others. Each code should stand
// here once, because a label takes the first match and the name of a second row would not show.
constexpr CurrencyRow currencyRows[] = {
    {u"USD", u"US Dollar"},
    {u"EUR", u"Euro"},
    {u"AED", u"UAE Dirham"},
    {u"AFN", u"Afghan Afghani"},
    {u"ALL", u"Albanian Lek"},
    {u"AMD", u"Armenian Dram"},
    {u"ANG", u"Netherlands Antillean Guilder"},
    {u"AOA", u"Angolan Kwanza"},
    {u"ARS", u"Argentine Peso"},
    {u"AUD", u"Australian Dollar"},
    {u"AWG", u"Aruban Florin"},
    {u"AZN", u"Azerbaijani Manat"},
    {u"BAM", u"Bosnia and Herzegovina Convertible Mark"},
    {u"BBD", u"Barbadian Dollar"},
    {u"BDT", u"Bangladeshi Taka"},
    {u"BGN", u"Bulgarian Lev"},
    {u"BHD", u"Bahraini Dinar"},
    {u"BIF", u"Burundian Franc"},
    {u"BMD", u"Bermudan Dollar"},
    {u"BND", u"Brunei Dollar"},
    {u"BOB", u"Bolivian Boliviano"},
    {u"BRL", u"Brazilian Real"},
    {u"BSD", u"Bahamian Dollar"},
    {u"BTN", u"Bhutanese Ngultrum"},
    {u"BWP", u"Botswanan Pula"},
    {u"BYN", u"Belarusian Ruble"},
    {u"BZD", u"Belize Dollar"},
    {u"CAD", u"Canadian Dollar"},
    {u"CDF", u"Congolese Franc"},
    {u"CHF", u"Swiss Franc"},
    {u"CLP", u"Chilean Peso"},
    {u"CNY", u"Chinese Yuan"},
    {u"COP", u"Colombian Peso"},
    {u"CRC", u"Costa Rican Colón"},
    {u"CUC", u"Cuban Convertible Peso"},
    {u"CUP", u"Cuban Peso"},
    {u"CVE", u"Cape Verdean Escudo"},
    {u"CZK", u"Czech Koruna"},
    {u"DJF", u"Djiboutian Franc"},
    {u"DKK", u"Danish Krone"},
    {u"DOP", u"Dominican Peso"},
    {u"DZD", u"Algerian Dinar"},
    {u"EGP", u"Egyptian Pound"},
    {u"ERN", u"Eritrean Nakfa"},
    {u"ETB", u"Ethiopian Birr"},
    {u"FJD", u"Fijian Dollar"},
    {u"FKP", u"Falkland Islands Pound"},
    {u"GBP", u"British Pound"},
    {u"GEL", u"Georgian Lari"},
    {u"GHS", u"Ghanaian Cedi"},
    {u"GIP", u"Gibraltar Pound"},
    {u"GMD", u"Gambian Dalasi"},
    {u"GNF", u"Guinean Franc"},
    {u"GTQ", u"Guatemalan Quetzal"},
    {u"GYD", u"Guyanaese Dollar"},
    {u"HKD", u"Hong Kong Dollar"},
    {u"HNL", u"Honduran Lempira"},
    {u"HRK", u"Croatian Kuna"},
    {u"HTG", u"Haitian Gourde"},
    {u"HUF", u"Hungarian Forint"},
    {u"IDR", u"Indonesian Rupiah"},
    {u"ILS", u"Israeli New Shekel"},
    {u"INR", u"Indian Rupee"},
    {u"IQD", u"Iraqi Dinar"},
    {u"IRR", u"Iranian Rial"},
    {u"ISK", u"Icelandic Króna"},
    {u"JMD", u"Jamaican Dollar"},
    {u"JOD", u"Jordanian Dinar"},
    {u"JPY", u"Japanese Yen"},
    {u"KES", u"Kenyan Shilling"},
    {u"KGS", u"Kyrgystani Som"},
    {u"KHR", u"Cambodian Riel"},
    {u"KMF", u"Comorian Franc"},
    {u"KPW", u"North Korean Won"},
    {u"KRW", u"South Korean Won"},
    {u"KWD", u"Kuwaiti Dinar"},
    {u"KYD", u"Cayman Islands Dollar"},
    {u"KZT", u"Kazakhstani Tenge"},
    {u"LAK", u"Laotian Kip"},
    {u"LBP", u"Lebanese Pound"},
    {u"LKR", u"Sri Lankan Rupee"},
    {u"LRD", u"Liberian Dollar"},
    {u"LSL", u"Lesotho Loti"},
    {u"LYD", u"Libyan Dinar"},
    {u"MAD", u"Moroccan Dirham"},
    {u"MDL", u"Moldovan Leu"},
    {u"MGA", u"Malagasy Ariary"},
    {u"MKD", u"Macedonian Denar"},
    {u"MMK", u"Myanmar Kyat"},
    {u"MNT", u"Mongolian Tugrik"},
    {u"MOP", u"Macanese Pataca"},
    {u"MRU", u"Mauritanian Ouguiya"},
    {u"MUR", u"Mauritian Rupee"},
    {u"MVR", u"Maldivian Rufiyaa"},
    {u"MWK", u"Malawian Kwacha"},
    {u"MXN", u"Mexican Peso"},
    {u"MYR", u"Malaysian Ringgit"},
    {u"MZN", u"Mozambican Metical"},
    {u"NAD", u"Namibian Dollar"},
    {u"NGN", u"Nigerian Naira"},
    {u"NIO", u"Nicaraguan Córdoba"},
    {u"NOK", u"Norwegian Krone"},
    {u"NPR", u"Nepalese Rupee"},
    {u"NZD", u"New Zealand Dollar"},
    {u"OMR", u"Omani Rial"},
    {u"PAB", u"Panamanian Balboa"},
    {u"PEN", u"Peruvian Sol"},
    {u"PGK", u"Papua New Guinean Kina"},
    {u"PHP", u"Philippine Peso"},
    {u"PKR", u"Pakistani Rupee"},
    {u"PLN", u"Polish Złoty"},
    {u"PYG", u"Paraguayan Guarani"},
    {u"QAR", u"Qatari Riyal"},
    {u"RON", u"Romanian Leu"},
    {u"RSD", u"Serbian Dinar"},
    {u"RUB", u"Russian Ruble"},
    {u"RWF", u"Rwandan Franc"},
    {u"SAR", u"Saudi Riyal"},
    {u"SBD", u"Solomon Islands Dollar"},
    {u"SCR", u"Seychellois Rupee"},
    {u"SDG", u"Sudanese Pound"},
    {u"SEK", u"Swedish Krona"},
    {u"SGD", u"Singapore Dollar"},
    {u"SHP", u"Saint Helena Pound"},
    {u"SLL", u"Sierra Leonean Leone"},
    {u"SOS", u"Somali Shilling"},
    {u"SRD", u"Surinamese Dollar"},
    {u"SSP", u"South Sudanese Pound"},
    {u"STN", u"São Tomé and Príncipe Dobra"},
    {u"SYP", u"Syrian Pound"},
    {u"SZL", u"Swazi Lilangeni"},
    {u"THB", u"Thai Baht"},
    {u"TJS", u"Tajikistani Somoni"},
    {u"TMT", u"Turkmenistani Manat"},
    {u"TND", u"Tunisian Dinar"},
    {u"TOP", u"Tongan Pa'anga"},
    {u"TRY", u"Turkish Lira"},
    {u"TTD", u"Trinidad and Tobago Dollar"},
    {u"TWD", u"New Taiwan Dollar"},
    {u"TZS", u"Tanzanian Shilling"},
    {u"UAH", u"Ukrainian Hryvnia"},
    {u"UGX", u"Ugandan Shilling"},
    {u"UYU", u"Uruguayan Peso"},
    {u"UZS", u"Uzbekistani Som"},
    {u"VES", u"Venezuelan Bolívar Soberano"},
    {u"VND", u"Vietnamese Dong"},
    {u"VUV", u"Vanuatu Vatu"},
    {u"WST", u"Samoan Tala"},
    {u"XAF", u"Central African CFA Franc"},
    {u"XCD", u"East Caribbean Dollar"},
    {u"XOF", u"West African CFA Franc"},
    {u"XPF", u"CFP Franc"},
    {u"YER", u"Yemeni Rial"},
    {u"ZAR", u"South African Rand"},
    {u"ZMW", u"Zambian Kwacha"},
    {u"ZWL", u"Zimbabwean Dollar"},
};

} // namespace

// The reference stays good until the program's statics are destroyed. A copy is cheap too, since
// QList shares its data until one side changes it.
const QList<CurrencyInfo> &supportedCurrencies()
{
    // A local static is initialised once, even when several threads make the first call together.
    // The lambda allows the list to be filled in a loop and still be const afterwards.
    static const QList<CurrencyInfo> list = [] {
        QList<CurrencyInfo> out;
        // The row count comes from the array itself, so the reserved space fits after rows are
        // added or removed and the appends need not reallocate.
        out.reserve(std::size(currencyRows));
        for (const CurrencyRow &row : currencyRows) {
            out.append({QString::fromUtf16(row.code), QString::fromUtf16(row.name)});
        }
        return out;
    }();
    return list;
}

// Needs no valid code to give a readable text: if "ABC" is neither in the list nor known to have a
// symbol, the result is "ABC - Unknown (ABC)".
QString currencyLabelFor(const QString &code, const QList<CurrencyInfo> &currencies)
{
    // Stays in place when the loop finds nothing, which includes an empty list.
    QString name = QStringLiteral("Unknown");
    for (const CurrencyInfo &currency : currencies) {
        // The match is exact, case included: "usd" does not find the "USD" row and would be
        // labelled "Unknown".
        if (currency.code == code) {
            name = currency.name;
            break;
        }
    }
    // The symbol depends on the code alone, so a currency missing from the list can still show
    // one.
    QString symbol = ledger::currencySymbolFor(code);
    // Repeating the code keeps the brackets from being empty when there is no symbol.
    if (symbol.isEmpty()) {
        symbol = code;
    }
    return code + QStringLiteral(" - ") + name + QStringLiteral(" (") + symbol + u')';
}

} // namespace app
