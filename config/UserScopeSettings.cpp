/*
 * Ties a per-user settings object to its file permissions, which are set again after each explicit
 * sync and at destruction.
 */
#include "config/UserScopeSettings.h"

#include <QFile>

UserScopeSettings::UserScopeSettings(const std::string& organisation, const std::string& application)
    : QSettings(QSettings::UserScope, QString::fromUtf8(organisation.c_str()), QString::fromUtf8(application.c_str()))
{
}

UserScopeSettings::~UserScopeSettings()
{
    // The base destructor would write pending changes too, but without setting the permissions.
    syncPrivate();
}

bool UserScopeSettings::syncPrivate()
{
    sync();
    const QString file = fileName();
    // With nothing ever written there may be no file yet.
    if (QFile::exists(file))
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return status() == QSettings::NoError;
}
