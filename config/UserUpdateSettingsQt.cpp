/*
 * Copies the update records between memory and the settings object. A record's version is stored
 * only as the name of its sub-group, so load parses it from there and save produces it with
 * versionText. Both methods move the settings object's current group, so each beginGroup must be
 * matched by an endGroup before they return.
 */
#include "config/UserUpdateSettingsQt.h"

#include "config/UserScopeSettings.h"
#include "foundation/Log.h"

UserUpdateSettingsQt::UserUpdateSettingsQt(UserScopeSettings& settings)
    : m_settings(settings)
{
}

void UserUpdateSettingsQt::load()
{
    clearUpdates();
    m_settings.beginGroup(QStringLiteral("Updates"));
    // Listed before any sub-group is entered, since childGroups answers for the current group.
    const QStringList groups = m_settings.childGroups();
    for (const QString& group : groups) {
        UpdateRecord record;
        // Skipping happens before the sub-group is entered, so the group nesting stays balanced.
        if (!record.setVersionText(group.toStdString())) {
            logging::warning(logging::Normal)
                << "UserUpdateSettingsQt::load: skipping update entry '" << group.toStdString() << "' (not a version)";
            continue;
        }
        m_settings.beginGroup(group);
        record.date = m_settings.value(QStringLiteral("Date")).toString().toStdString();
        {
            // Written as a whole number; older files may hold a floating-point one.
            const QVariant size = m_settings.value(QStringLiteral("Size"));
            bool whole = false;
            record.size = size.toULongLong(&whole);
            // Text such as "1.5e+06" fails as a whole number and is read as a double, giving
            // 1500000.
            if (!whole) {
                const double value = size.toDouble();
                // The upper bound lies just below 2^64 (about 1.845e19), past which the cast would
                // be undefined. Negative values and NaN give 0.
                record.size = value > 0 && value < 1.8e19 ? static_cast<unsigned long long>(value) : 0;
            }
        }
        record.name = m_settings.value(QStringLiteral("Name")).toString().toStdString();
        record.url = m_settings.value(QStringLiteral("Url")).toString().toStdString();
        record.downloaded = m_settings.value(QStringLiteral("Downloaded")).toBool();
        record.path = m_settings.value(QStringLiteral("Path")).toString().toStdString();
        record.sha256 = m_settings.value(QStringLiteral("Sha256")).toString().toStdString();
        m_settings.endGroup();
        addUpdate(record);
    }
    m_settings.endGroup();
}

void UserUpdateSettingsQt::save()
{
    // Clearing the group first drops records no longer in memory, and also an old "Sha256" key,
    // which is not written for an empty checksum.
    m_settings.remove(QStringLiteral("Updates"));
    m_settings.beginGroup(QStringLiteral("Updates"));
    for (const UpdateRecord& record : updates()) {
        m_settings.beginGroup(QString::fromStdString(record.versionText()));
        m_settings.setValue(QStringLiteral("Date"), QString::fromStdString(record.date));
        m_settings.setValue(QStringLiteral("Size"), static_cast<qulonglong>(record.size));
        m_settings.setValue(QStringLiteral("Name"), QString::fromStdString(record.name));
        m_settings.setValue(QStringLiteral("Url"), QString::fromStdString(record.url));
        m_settings.setValue(QStringLiteral("Downloaded"), record.downloaded);
        m_settings.setValue(QStringLiteral("Path"), QString::fromStdString(record.path));
        if (!record.sha256.empty())
            m_settings.setValue(QStringLiteral("Sha256"), QString::fromStdString(record.sha256));
        m_settings.endGroup();
    }
    m_settings.endGroup();
}
