// The recurring log: the account's recurring templates, newest first, each
// edited through the entry editor. Occurrences the store generates are not
// recurring and never show here.
#pragma once

#include "accounts/view_model/account_view_model.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

Q_MOC_INCLUDE("kit/screen/scheme_colors.h")
Q_MOC_INCLUDE("accounts/widgets/entries_list_model.h")

namespace app {

class EntriesListModel;
class SchemeColors;

class RecurringLogModel : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::EntriesListModel *templates READ templates CONSTANT)
    Q_PROPERTY(app::SchemeColors *colors READ colors WRITE setColors NOTIFY colorsChanged)
public:
    explicit RecurringLogModel(QObject *parent = nullptr);

    [[nodiscard]] EntriesListModel *templates() const { return m_templates; }
    [[nodiscard]] SchemeColors *colors() const { return m_colors; }
    void setColors(SchemeColors *colors);

    // A tap on a template: the editor, then the store.
    Q_INVOKABLE void tapTemplate(int row);
    QCoro::Task<void> editFlow(QString entryId);
    // The app bar's back arrow.
    Q_INVOKABLE void back();

signals:
    void colorsChanged();

protected:
    void refresh() override;

private:
    EntriesListModel *m_templates;
    QPointer<SchemeColors> m_colors;
};

} // namespace app
