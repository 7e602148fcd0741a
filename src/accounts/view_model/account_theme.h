// An account's colours for QML: the scheme of its seed colour in its
// brightness, following changes of either at once. Pages and dialogs of one
// account bind their colours to it.
#pragma once

#include "account_view_model.h"

Q_MOC_INCLUDE("kit/screen/scheme_colors.h")

namespace app {

class SchemeColors;

class AccountTheme : public AccountViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::SchemeColors *colors READ colors CONSTANT)
public:
    explicit AccountTheme(QObject *parent = nullptr);
    [[nodiscard]] SchemeColors *colors() const { return m_colors; }

protected:
    void refresh() override;

private:
    SchemeColors *m_colors;
};

} // namespace app
