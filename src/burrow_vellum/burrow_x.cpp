/*
 * Picks the folder for the store, from the custom provider if one is set and otherwise from the
 * platform, and initialises the store there.
 */
#include "burrow_vellum/burrow_x.h"

#include "burrow/burrow_error.h"

#include <QStandardPaths>
#include <filesystem>

namespace burrow {

namespace {

// A function-local static is built on first use, so it is ready whenever a provider is set.
BurrowX::FolderProvider &provider()
{
    static BurrowX::FolderProvider instance;
    return instance;
}

QString documentsFolder()
{
    // An empty std::function tests false, which selects the platform folder.
    if (const auto &custom = provider()) {
        return custom();
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

void BurrowX::initVellum(BurrowInterface &store)
{
    const QString folder = documentsFolder();
    if (folder.isEmpty()) {
        throw BurrowError("The documents folder is not available.");
    }
    // UTF-16 in, the platform's own path encoding out (wide on Windows, UTF-8 elsewhere).
    store.init(std::filesystem::path(folder.toStdU16String()));
}

void BurrowX::setDocumentsFolderProvider(FolderProvider newProvider)
{
    provider() = std::move(newProvider);
}

} // namespace burrow
