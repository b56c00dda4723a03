/*
 * Keeps a label's picture current by loading it through the image loader, once at set-up and again
 * whenever the registered job is executed.
 */
#include "terrain/ui/LabelImageUpdateJob.h"

#include "foundation/ImageLoader.h"
#include "terrain/ui/UpdateJobRegistration.h"

#include <QLabel>
#include <QPixmap>

int LabelImageUpdateJob::labelImageJobType()
{
    return FileUpdateJobRegistry::interfaceImageJobType();
}

LabelImageUpdateJob::LabelImageUpdateJob(QLabel* label, std::string imageName)
    : FileUpdateJob(labelImageJobType())
    , m_label(label)
    , m_imageName(std::move(imageName))
{
}

// The file name passed in is ignored; the image is loaded by the name given at construction.
void LabelImageUpdateJob::execute(const std::string&)
{
    if (!m_label)
        return;
    m_label->setPixmap(ImageLoader::loadPixmap(m_imageName));
}

std::set<std::string> LabelImageUpdateJob::fileNames() const
{
    return { FileUpdateJobRegistry::leafName(m_imageName) };
}

void setLabelImageWithUpdateJob(QLabel* label, const std::string& imageName)
{
    auto* job = new LabelImageUpdateJob(label, imageName);
    // Run once by hand so that the label has its picture before the job is registered.
    job->execute(imageName);
    registerUpdateJob(job);
}
