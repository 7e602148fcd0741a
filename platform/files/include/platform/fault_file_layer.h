// A file layer for tests: passes every call to a real one, except the calls
// a test asked to fail (with a full disk, unless told otherwise).
#pragma once

#include "platform/file_layer.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class FaultFileLayer final : public FileLayer
{
public:
    enum class Op
    {
        Create,
        Write,
        Flush,
        Sync,
        Close,
        Rename,
        SyncFolder
    };

    explicit FaultFileLayer(FileLayer &base = FileLayer::os());

    // The nth call of op from now on (1: the next one) fails, and so do the
    // times - 1 calls after it. A failing write first passes keepBytes of
    // its bytes on (a short write).
    void failNth(Op op, int nth, int times = 1, std::size_t keepBytes = 0);
    // The system code of injected failures; diskFullCode() by default.
    void setFailureCode(int code);
    void clearFaults();
    // Calls of op since construction or the last clearFaults().
    [[nodiscard]] int calls(Op op) const;

    std::unique_ptr<WritableFile> createNew(const QString &path,
                                            QFileDevice::Permissions permissions) override;
    void rename(const QString &from, const QString &to) override;
    void remove(const QString &path) noexcept override;
    void syncFolder(const QString &folder) override;

private:
    friend class FaultFile;

    struct Rule
    {
        Op op;
        int firstCall;
        int remaining;
        std::size_t keepBytes;
    };

    // Counts the call; answers the rule that makes it fail, if any.
    std::optional<Rule> nextCall(Op op);
    [[nodiscard]] StoredFileError injected(const QString &doing) const;

    FileLayer &m_base;
    mutable std::mutex m_mutex;
    int m_failureCode;
    std::vector<Rule> m_rules;
    std::map<Op, int> m_calls;
};

} // namespace platform
