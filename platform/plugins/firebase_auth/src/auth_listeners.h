// The listeners of an auth client's state: added with a handle that removes
// them, told of every change, and a new one told of the current state on the
// next turn of the event loop.
#pragma once

#include "plugins/firebase_auth.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

namespace plugins::internal {

class AuthListeners
{
public:
    // `current` gives the state when a delayed first call runs; `announce`
    // says whether the state is known yet (else the first change tells it).
    ListenerHandle add(AuthStateListener listener, QObject *context, bool announce,
                       std::function<std::optional<FirebaseUser>()> current)
    {
        const quint64 id = m_nextId++;
        m_list->push_back({id, std::move(listener)});
        if (announce) {
            std::weak_ptr<std::vector<Entry>> weak = m_list;
            QTimer::singleShot(0, context, [weak, id, current = std::move(current)] {
                if (auto list = weak.lock()) {
                    callIfPresent(*list, id, current());
                }
            });
        }
        std::weak_ptr<std::vector<Entry>> weak = m_list;
        return ListenerHandle([weak, id] {
            if (auto list = weak.lock()) {
                std::erase_if(*list, [id](const Entry &e) { return e.id == id; });
            }
        });
    }

    void notify(const std::optional<FirebaseUser> &user)
    {
        // By id over a copy: a listener may add or cancel others while called.
        std::vector<quint64> ids;
        for (const auto &e : *m_list) {
            ids.push_back(e.id);
        }
        for (quint64 id : ids) {
            callIfPresent(*m_list, id, user);
        }
    }

private:
    struct Entry
    {
        quint64 id;
        AuthStateListener callback;
    };
    static void callIfPresent(const std::vector<Entry> &list, quint64 id,
                              const std::optional<FirebaseUser> &user)
    {
        const auto it =
            std::find_if(list.begin(), list.end(), [id](const Entry &e) { return e.id == id; });
        if (it != list.end()) {
            const AuthStateListener callback = it->callback; // may cancel itself
            callback(user);
        }
    }

    std::shared_ptr<std::vector<Entry>> m_list = std::make_shared<std::vector<Entry>>();
    quint64 m_nextId = 1;
};

} // namespace plugins::internal
