// The demo ledger behind a scripted dialog host: its accounts by name and
// the messages shown so far. What the lock dialogs' tests start from.
#pragma once

#include "fixture/screen_fixture.h"
#include "kit/screen/app_services.h"
#include "kit/screen/message_area.h"
#include "ledger/store/accounts_store.h"
#include "scripted_dialog_host.h"

#include <QString>
#include <QStringList>

namespace testsupport {

struct DemoLedger
{
    ScriptedDialogHost *host = new ScriptedDialogHost;
    screens::ScreenFixture fixture{QStringLiteral("demo"), screens::ScreenFixture::defaultNow(),
                                   host};

    ledger::Account account(const char *name = "Private")
    {
        return *fixture.store().byId(fixture.accountId(QString::fromLatin1(name)));
    }
    QStringList messages() { return fixture.services().messages()->history(); }
};

} // namespace testsupport
