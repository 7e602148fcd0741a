// The account shell's behaviour: which tab shows, which page the page view
// holds, the sponsored-content ask after a swipe, back handling, and the way
// out when the account has gone from the store.
#pragma once

#include "accounts/view_model/account_view_model.h"

#include <QString>

namespace app {

class AccountShellModel : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // 0 entries, 1 analytics, 2 calendar, 3 savings, 4 settings.
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    // The page view's page (0 to 3); kept while the settings tab shows.
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountChanged)
    Q_PROPERTY(QString currency READ currency NOTIFY accountChanged)
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY accountChanged)
    // Why the shell cannot show the account (the error screen shows it):
    // a lookup that failed, or a page that could not be built. Empty
    // otherwise; an account that has gone from the store is no error.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    static constexpr int settingsTab = 4;
    static constexpr int pageCount = 4;

    explicit AccountShellModel(QObject *parent = nullptr);

    [[nodiscard]] int index() const { return m_index; }
    [[nodiscard]] int page() const { return m_page; }
    [[nodiscard]] QString accountName() const { return m_name; }
    [[nodiscard]] QString currency() const { return m_currency; }
    [[nodiscard]] bool darkMode() const { return m_darkMode; }
    [[nodiscard]] QString error() const { return m_error; }

    // A destination of the navigation bar: the tab, and for a page the page
    // view jumps there (which never asks for sponsored content).
    Q_INVOKABLE void selectTab(int tab);
    // The page view reports the page it settled on (after a swipe or a
    // jump). A page other than the selected tab selects it and asks for
    // sponsored content after the next frame.
    Q_INVOKABLE void pageShown(int page);
    // The page-snap rule for the drag handling of the page view.
    Q_INVOKABLE double dragOffset(double fingerDx) const;
    Q_INVOKABLE int settlePage(double fingerDx, double velocityX, double pageWidth) const;
    // The back button: pops the shell, or replaces the stack with a fresh
    // overview when nothing lies below.
    Q_INVOKABLE void back();
    // A page (or the settings tab) could not be built: the shell shows the
    // error screen instead. The first failure is the one shown.
    Q_INVOKABLE void pageFailed(const QString &message);

signals:
    void indexChanged();
    void pageChanged();
    void accountChanged();
    void errorChanged();

protected:
    void refresh() override;

private:
    void setIndex(int index);
    void setPage(int page);
    void setError(const QString &error);

    int m_index = 0;
    int m_page = 0;
    QString m_name;
    QString m_currency;
    bool m_darkMode = false;
    bool m_leaving = false;
    QString m_error;
};

} // namespace app
