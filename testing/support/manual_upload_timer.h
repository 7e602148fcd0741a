// The cloud copy's upload timer, fired only when a test says so.
#pragma once

#include "ledger/store/cloud_clients.h"

#include <functional>
#include <utility>

namespace testsupport {

class ManualUploadTimer final : public ledger::UploadTimer
{
public:
    // Called with the delay of each start, before the timer runs.
    std::function<void(int milliseconds)> onStart;

    void start(int milliseconds, std::function<void()> fire) override
    {
        if (onStart) {
            onStart(milliseconds);
        }
        m_fire = std::move(fire);
    }
    void cancel() override { m_fire = {}; }
    [[nodiscard]] bool isActive() const override { return bool(m_fire); }
    // Runs the upload now, once; nothing when the timer is not running.
    void fire()
    {
        if (auto f = std::exchange(m_fire, {})) {
            f();
        }
    }

private:
    std::function<void()> m_fire;
};

} // namespace testsupport
