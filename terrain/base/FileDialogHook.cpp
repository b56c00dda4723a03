#include "terrain/base/FileDialogHook.h"

#include <QFileDialog>

namespace {

FileDialogFunction& fileDialogHook()
{
    static FileDialogFunction hook;
    return hook;
}

} // namespace

void setFileDialogHook(FileDialogFunction hook)
{
    fileDialogHook() = std::move(hook);
}

QString chooseFile(
    FileDialogKind kind, QWidget* parent, const QString& caption, const QString& filter, const QString& startPath)
{
    if (fileDialogHook())
        return fileDialogHook()(kind, parent, caption, filter);
    return kind == FileDialogKind::Save ? QFileDialog::getSaveFileName(parent, caption, startPath, filter)
                                        : QFileDialog::getOpenFileName(parent, caption, startPath, filter);
}
