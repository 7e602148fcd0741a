// Letting the user pick one file or a folder. The desktop picker is the
// system's file dialog; flows take the interface so tests can script it.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace plugins {

class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // One existing file, limited to the given extensions ("json") when any
    // are given; std::nullopt when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList extensions) = 0;
    // One existing folder; std::nullopt when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickFolder(QString title) = 0;

    // The system's file dialog, modal to parent (or to the application),
    // opening in the documents folder (the home folder where there is none).
    static std::unique_ptr<FilePicker> desktop(QWidget *parent = nullptr);
};

} // namespace plugins
