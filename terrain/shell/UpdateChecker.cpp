#include "terrain/shell/UpdateChecker.h"

#include "foundation/Log.h"

bool downloadedUpdateWaiting()
{
    return false;
}

bool startUpdateChecker(bool background, QObject*)
{
    logging::message() << "update check (" << (background ? "background" : "foreground")
                       << "): there is no update service to ask";
    return true;
}
