// Writing export files. A file is written to a temporary file beside it and
// renamed over the old one, so a failed export never leaves half a file; it
// is readable by its owner alone, and so are the folders made for it.
// A write that fails is an ExportWriteError, which the export flows answer
// by sharing the file instead; a folder that cannot be made is a plain
// error, which ends the flow.
#pragma once

#include "ledger/util/errors.h"

#include <QString>
#include <functional>

namespace app {

class ExportWriteError : public ledger::Error
{
public:
    using Error::Error;
};

// The sub-folder exports are written to inside a chosen folder.
inline const QString kExportSubFolder = QStringLiteral("Ledgerwick");

// Writes text (UTF-8) to folder/fileName, replacing a file of that name; the
// folder must exist. fileName must be a plain name: no folder part. Answers
// the file's path; throws ExportWriteError when the file cannot be written.
QString writeExportFile(const QString &folder, const QString &fileName, const QString &text);

// The same, with a last word: once every byte is in the temporary file,
// mayReplace is asked whether it may take the old file's place. When it
// answers false the temporary file is deleted, nothing else changes, and the
// answer is an empty path. Safe on any thread.
QString writeExportFile(const QString &folder, const QString &fileName, const QString &text,
                        const std::function<bool()> &mayReplace);

// Makes parent/"Ledgerwick" with any missing parents and answers its path;
// ledger::Error when it cannot be made. It is made (or made again) owner-only.
QString makeExportFolder(const QString &parent);

// Makes the folder and any missing parents, each one made owner-only;
// ledger::Error when it cannot be made.
void makeFolder(const QString &path);
// makeFolder, and an existing folder of this user that others can enter is
// made owner-only.
void makePrivateFolder(const QString &path);

} // namespace app
