/*
 * Ties a view model to the live state of the account its id names. New services, a new id, a
 * replaced state and the end of QML creation lead to resolve(), which looks the state up afresh,
 * reconnects and refreshes. A change within the same state only refreshes.
 */
#include "account_view_model.h"

#include "ledger/records/account_state.h"
#include "kit/screen/app_services.h"
#include "kit/screen/providers.h"
#include "kit/screen/qml_app_services.h"
#include "ledger/util/errors.h"

namespace app {

AccountViewModel::AccountViewModel(QObject *parent)
    : QObject(parent)
{
    // Made from C++ (tests, other models): nothing waits for QML.
    m_complete = true;
}

AccountViewModel::~AccountViewModel() = default;

void AccountViewModel::setServices(AppServices *services)
{
    if (m_services == services) {
        return;
    }
    m_services = services;
    // Otherwise the previous container could still trigger lookups here.
    disconnect(m_replacedConnection);
    if (ProviderContainer *p = providers()) {
        m_replacedConnection =
            connect(p, &ProviderContainer::accountStateReplaced, this, [this](const QString &id) {
                if (id == m_accountId) {
                    resolve();
                }
            });
    }
    emit servicesChanged();
    resolve();
}

void AccountViewModel::setAccountId(const QString &id)
{
    if (m_accountId == id) {
        return;
    }
    m_accountId = id;
    emit accountIdChanged();
    resolve();
}

ProviderContainer *AccountViewModel::providers() const
{
    return m_services ? m_services->providers() : nullptr;
}

void AccountViewModel::componentComplete()
{
    m_complete = true;
    if (!m_services) {
        if (AppServices *services = qmlAppServices(this)) {
            setServices(services);
            // setServices() has already resolved.
            return;
        }
    }
    resolve();
}

void AccountViewModel::classBegin()
{
    // QML assigns the properties between this call and componentComplete(), so resolve() waits
    // until both services and id can be set, in either order.
    m_complete = false;
}

void AccountViewModel::resolve()
{
    if (!m_complete) {
        return;
    }
    // Taken before m_state is cleared, as found() reads it.
    const bool wasFound = found();
    disconnect(m_stateConnection);
    m_state = nullptr;
    ProviderContainer *p = providers();
    if (p && !m_accountId.isEmpty()) {
        try {
            m_state = &p->accountState(m_accountId);
            m_stateConnection = connect(m_state, &ledger::AccountState::changed, this,
                                        &AccountViewModel::stateChanged);
        } catch (const ledger::StateError &) {
            // A StateError counts as "not found": refresh() still runs, with a null state.
            m_state = nullptr;
        }
    }
    refresh();
    // Comes after refresh(), so handlers see recomputed values. Swapping one state for another
    // emits nothing.
    if (wasFound != found()) {
        emit foundChanged();
    }
}

void AccountViewModel::stateChanged()
{
    refresh();
}

} // namespace app
