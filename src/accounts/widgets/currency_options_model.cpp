/*
 * Offers a list of currencies to a picker, narrowed by a typed text. The full list stays in
 * m_currencies, and m_options holds positions in it, so a row is read through both. refilter()
 * rebuilds the positions and has to run whenever the text or the list changes. The selection is
 * kept as a code, not a row, so it survives filtering and may name a currency that is not shown.
 */
#include "accounts/widgets/currency_options_model.h"

#include "ledger/util/currency.h"

namespace app {

CurrencyOptionsModel::CurrencyOptionsModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_currencies(supportedCurrencies())
{
    // The query is still empty here, so the model starts with the whole list as its options.
    refilter();
}

int CurrencyOptionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_options.size());
}

QVariant CurrencyOptionsModel::data(const QModelIndex &index, int role) const
{
    // Refuses indexes of another model and rows past the end, which keeps both at() calls below in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const CurrencyInfo &currency = m_currencies.at(m_options.at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        return currencyLabelFor(currency.code, m_currencies);
    case CodeRole:
        return currency.code;
    case BadgeRole:
        return currency.code.left(2);
    case SelectedRole:
        return currency.code == m_selectedCode;
    case SymbolRole: {
        // The symbol at the label's end, which rows keep when they cut the name.
        const QString symbol = ledger::currencySymbolFor(currency.code);
        // A currency without a symbol shows its code, so the end of the row is not left blank.
        return symbol.isEmpty() ? currency.code : symbol;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> CurrencyOptionsModel::roleNames() const
{
    return {
        {CodeRole, "code"},         {LabelRole, "label"},   {BadgeRole, "badge"},
        {SelectedRole, "selected"}, {SymbolRole, "symbol"},
    };
}

void CurrencyOptionsModel::setQuery(const QString &query)
{
    if (query == m_query) {
        return;
    }
    m_query = query;
    refilter();
    emit queryChanged();
}

void CurrencyOptionsModel::setSelectedCode(const QString &code)
{
    if (code == m_selectedCode) {
        return;
    }
    // The old code is needed after the change: going from USD to EUR, both rows must be redrawn,
    // one to lose its mark and one to gain it.
    const QString previous = m_selectedCode;
    m_selectedCode = code;
    for (qsizetype row = 0; row < m_options.size(); ++row) {
        const QString &rowCode = m_currencies.at(m_options.at(row)).code;
        if (rowCode == previous || rowCode == code) {
            const QModelIndex changed = index(int(row));
            emit dataChanged(changed, changed, {SelectedRole});
        }
    }
    emit selectedCodeChanged();
}

void CurrencyOptionsModel::setCurrencies(const QList<CurrencyInfo> &currencies)
{
    // Until refilter() has run, m_options still holds positions in the old list, so nothing may
    // read rows between these two steps.
    m_currencies = currencies;
    refilter();
    emit currenciesChanged();
}

QString CurrencyOptionsModel::labelFor(const QString &code) const
{
    return currencyLabelFor(code, m_currencies);
}

QString CurrencyOptionsModel::codeAt(int row) const
{
    if (row < 0 || row >= m_options.size()) {
        return {};
    }
    return m_currencies.at(m_options.at(row)).code;
}

void CurrencyOptionsModel::refilter()
{
    // A match may start anywhere: "us" finds the code USD and also the name "Australian Dollar".
    const QString q = m_query.toLower();
    QList<qsizetype> options;
    for (qsizetype i = 0; i < m_currencies.size(); ++i) {
        const CurrencyInfo &currency = m_currencies.at(i);
        // The name is compared as written: "colon" does not find "Colón".
        if (q.isEmpty() || currency.code.toLower().contains(q) ||
            currency.name.toLower().contains(q)) {
            options.append(i);
        }
    }
    const int before = count();
    beginResetModel();
    m_options = std::move(options);
    endResetModel();
    if (count() != before) {
        emit countChanged();
    }
}

} // namespace app
