/*
 * Injects failures by counting: the layer and the files it creates report creates, writes,
 * flushes, syncs, closes, renames and folder syncs to nextCall(), which answers with a rule if the
 * call has to fail. Without a rule the call goes on to the base layer; with one it ends in the
 * error built by injected(). Rules, counts and the failure code sit behind one mutex, so all files
 * of a layer share one numbering per operation.
 */
#include "platform/fault_file_layer.h"

#include <algorithm>

namespace platform {

class FaultFile final : public WritableFile
{
public:
    // Keeps a reference to the layer, which must therefore outlive the file.
    FaultFile(FaultFileLayer &layer, std::unique_ptr<WritableFile> inner, QString path)
        : m_layer(layer)
        , m_inner(std::move(inner))
        , m_path(std::move(path))
    {
    }

    void write(std::string_view bytes) override
    {
        if (const auto rule = m_layer.nextCall(FaultFileLayer::Op::Write)) {
            const std::size_t keep = std::min(rule->keepBytes, bytes.size());
            if (keep > 0) {
                m_inner->write(bytes.substr(0, keep));
                // The inner file may buffer, so the kept bytes are pushed on before the throw.
                // With keepBytes 10, a write of 4 bytes passes on all 4 and still fails.
                m_inner->flush();
            }
            throw m_layer.injected(QStringLiteral("Cannot write %1").arg(m_path));
        }
        m_inner->write(bytes);
    }

    void flush() override
    {
        if (m_layer.nextCall(FaultFileLayer::Op::Flush)) {
            throw m_layer.injected(QStringLiteral("Cannot write %1").arg(m_path));
        }
        m_inner->flush();
    }

    void sync() override
    {
        if (m_layer.nextCall(FaultFileLayer::Op::Sync)) {
            throw m_layer.injected(QStringLiteral("Cannot sync %1").arg(m_path));
        }
        m_inner->sync();
    }

    void close() override
    {
        if (m_layer.nextCall(FaultFileLayer::Op::Close)) {
            // The real file is closed first, so its handle is released even though the caller is
            // told that closing failed.
            m_inner->close();
            throw m_layer.injected(QStringLiteral("Cannot close %1").arg(m_path));
        }
        m_inner->close();
    }

private:
    FaultFileLayer &m_layer;
    std::unique_ptr<WritableFile> m_inner;
    QString m_path;
};

FaultFileLayer::FaultFileLayer(FileLayer &base)
    : m_base(base)
    , m_failureCode(diskFullCode())
{
}

void FaultFileLayer::failNth(Op op, int nth, int times, std::size_t keepBytes)
{
    std::lock_guard lock(m_mutex);
    // Turns the relative nth into an absolute call number: after 4 writes, failNth(Op::Write, 2,
    // 3) stores firstCall 6, and writes 6, 7 and 8 fail.
    m_rules.push_back({op, m_calls[op] + nth, times, keepBytes});
}

void FaultFileLayer::setFailureCode(int code)
{
    std::lock_guard lock(m_mutex);
    m_failureCode = code;
}

void FaultFileLayer::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_rules.clear();
    m_calls.clear();
}

int FaultFileLayer::calls(Op op) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_calls.find(op);
    return it == m_calls.end() ? 0 : it->second;
}

std::optional<FaultFileLayer::Rule> FaultFileLayer::nextCall(Op op)
{
    std::lock_guard lock(m_mutex);
    const int call = ++m_calls[op];
    // The earliest added rule that matches takes the call; an overlapping later one keeps its
    // remaining failures for the calls that follow.
    for (Rule &rule : m_rules) {
        if (rule.op == op && rule.remaining > 0 && call >= rule.firstCall) {
            --rule.remaining;
            return rule;
        }
    }
    return std::nullopt;
}

StoredFileError FaultFileLayer::injected(const QString &doing) const
{
    // The mutex is not recursive, so this may run only after nextCall() has returned and released
    // it.
    std::lock_guard lock(m_mutex);
    return StoredFileError::fromSystem(m_failureCode, doing);
}

std::unique_ptr<WritableFile> FaultFileLayer::createNew(const QString &path,
                                                        QFileDevice::Permissions permissions)
{
    if (nextCall(Op::Create)) {
        throw injected(QStringLiteral("Cannot create %1").arg(path));
    }
    return std::make_unique<FaultFile>(*this, m_base.createNew(path, permissions), path);
}

void FaultFileLayer::rename(const QString &from, const QString &to)
{
    if (nextCall(Op::Rename)) {
        throw injected(QStringLiteral("Cannot replace %1").arg(to));
    }
    m_base.rename(from, to);
}

void FaultFileLayer::remove(const QString &path) noexcept
{
    // Neither counted nor made to fail, so a test's cleanup still reaches the base layer.
    m_base.remove(path);
}

void FaultFileLayer::syncFolder(const QString &folder)
{
    if (nextCall(Op::SyncFolder)) {
        throw injected(QStringLiteral("Cannot sync %1").arg(folder));
    }
    m_base.syncFolder(folder);
}

} // namespace platform
