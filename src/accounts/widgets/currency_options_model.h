#pragma once

#include "accounts/util/supported_currencies.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

// The options of the currency picker for the text in its field: every
// currency whose code or name contains the text, compared case-insensitively
// but with accents as they are, in the list's own order. An empty text
// offers every currency.
class CurrencyOptionsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(
        QString selectedCode READ selectedCode WRITE setSelectedCode NOTIFY selectedCodeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool hasCurrencies READ hasCurrencies NOTIFY currenciesChanged)
public:
    enum Role
    {
        CodeRole = Qt::UserRole + 1,
        LabelRole,
        // The first two letters of the code, shown in the row's badge.
        BadgeRole,
        SelectedRole,
        // The short symbol the label ends with, in its brackets.
        SymbolRole,
    };
    Q_ENUM(Role)

    explicit CurrencyOptionsModel(QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QString query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] QString selectedCode() const { return m_selectedCode; }
    void setSelectedCode(const QString &code);
    [[nodiscard]] int count() const { return int(m_options.size()); }
    // False when there is nothing to pick from: the field is then disabled.
    [[nodiscard]] bool hasCurrencies() const { return !m_currencies.isEmpty(); }

    // The currencies offered; supportedCurrencies() unless set.
    [[nodiscard]] const QList<CurrencyInfo> &currencies() const { return m_currencies; }
    void setCurrencies(const QList<CurrencyInfo> &currencies);

    // "USD - US Dollar ($)", with the name "Unknown" for a code the list lacks.
    Q_INVOKABLE QString labelFor(const QString &code) const;
    // The code of an option row, empty when out of range.
    Q_INVOKABLE QString codeAt(int row) const;

signals:
    void queryChanged();
    void selectedCodeChanged();
    void countChanged();
    void currenciesChanged();

private:
    void refilter();

    QList<CurrencyInfo> m_currencies;
    QString m_query;
    QString m_selectedCode;
    // Indexes into m_currencies.
    QList<qsizetype> m_options;
};

} // namespace app
