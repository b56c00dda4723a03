#pragma once
// The file dialogs of the main window's commands go through one replaceable
// function, so that tests can answer them without a nested event loop.
//
//   const QString path = chooseFile(FileDialogKind::Save, this,
//       tr("Kameraposition speichern..."), tr("KML-Dateien (*.kml)"));
//   if (path.isEmpty()) return;   // cancelled
//
// The default shows the toolkit's open- or save-file dialog, opened on the
// start path when one is given (a folder or a proposed file name), else in
// the folder of the last file chosen, else in the user's home. A name saved
// without extension gets the first one the filter names. The hook is not
// told the start path. A folder chosen becomes the last folder itself.
// GUI thread only.

#include <QString>

#include <functional>

class QWidget;

// Directory chooses an existing folder (the filter is not used).
enum class FileDialogKind { Open, Save, Directory };

using FileDialogFunction
    = std::function<QString(FileDialogKind kind, QWidget* parent, const QString& caption, const QString& filter)>;

// The process-wide function; an empty one restores the default.
void setFileDialogHook(FileDialogFunction hook);

QString chooseFile(FileDialogKind kind, QWidget* parent, const QString& caption, const QString& filter,
    const QString& startPath = QString());

// Where the default dialog opens for the given start path.
QString fileDialogStartPath(const QString& startPath);

// path with the first extension of filter ("KML-Dateien (*.kml)") when it
// has none of its own.
QString withFilterSuffix(const QString& path, const QString& filter);
