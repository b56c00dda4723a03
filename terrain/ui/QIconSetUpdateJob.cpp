/*
 * Assembles a QIcon from the image files configured for a key prefix and passes it to an action or
 * an image button. One table of suffixes drives both fileNames(), which reports the files the job
 * depends on, and buildIcon(), which loads them, so the two cover the same states. execute()
 * rebuilds the icon and leaves its delivery to the apply() of the subclass.
 */
#include "terrain/ui/QIconSetUpdateJob.h"
#include "terrain/base/QImageButton.h"

#include "config/INIFile.h"
#include "foundation/ImageLoader.h"

#include <QAction>
#include <QPixmap>

namespace {

struct IconState {
    const char* suffix;
    QIcon::Mode mode;
    QIcon::State state;
};

const IconState iconStates[] = {
    { "_ACTIVE", QIcon::Normal, QIcon::On },
    { "_NORMAL", QIcon::Normal, QIcon::Off },
    { "_PRESSED", QIcon::Active, QIcon::On },
    { "_HOVER", QIcon::Active, QIcon::Off },
};

} // namespace

int QIconSetUpdateJob::iconSetJobType()
{
    return FileUpdateJobRegistry::interfaceImageJobType();
}

QIconSetUpdateJob::QIconSetUpdateJob(std::string keyPrefix, int jobType)
    : FileUpdateJob(jobType)
    , m_keyPrefix(std::move(keyPrefix))
{
}

// The file name is ignored: whichever file was updated, the icon is rebuilt from all configured
// states.
void QIconSetUpdateJob::execute(const std::string&)
{
    apply(buildIcon());
}

std::set<std::string> QIconSetUpdateJob::fileNames() const
{
    // A set, so two states that share one image file yield a single name.
    std::set<std::string> names;
    const INIFile& ini = INIFile::instance();
    for (const IconState& s : iconStates) {
        const std::string key = m_keyPrefix + s.suffix;
        if (ini.hasKey(key))
            names.insert(FileUpdateJobRegistry::leafName(ini.getString(key)));
    }
    return names;
}

QIcon QIconSetUpdateJob::buildIcon() const
{
    QIcon icon;
    const INIFile& ini = INIFile::instance();
    for (const IconState& s : iconStates) {
        const std::string key = m_keyPrefix + s.suffix;
        if (!ini.hasKey(key))
            continue;
        const QPixmap pixmap = ImageLoader::loadPixmap(ini.getString(key));
        // A null pixmap is skipped, so that state stays unset and QIcon picks a substitute from
        // the pixmaps it has.
        if (!pixmap.isNull())
            icon.addPixmap(pixmap, s.mode, s.state);
    }
    return icon;
}

ActionIconSetUpdateJob::ActionIconSetUpdateJob(std::string keyPrefix, QAction* action)
    : QIconSetUpdateJob(std::move(keyPrefix), iconSetJobType())
    , m_action(action)
{
}

void ActionIconSetUpdateJob::apply(const QIcon& icon)
{
    // The QPointer becomes null when Qt destroys the action.
    if (m_action)
        m_action->setIcon(icon);
}

ImageButtonIconSetUpdateJob::ImageButtonIconSetUpdateJob(std::string keyPrefix, QImageButton* button)
    : QIconSetUpdateJob(std::move(keyPrefix), iconSetJobType())
    , m_button(button)
{
}

void ImageButtonIconSetUpdateJob::apply(const QIcon& icon)
{
    if (m_button)
        m_button->setImagesFromIcon(icon);
}
