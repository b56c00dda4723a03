/*
 * Tests for a non-empty file name before asking the registry; after false the caller must not use
 * the pointer again.
 */
#include "terrain/ui/UpdateJobRegistration.h"

#include "foundation/FileUpdateJob.h"

bool registerUpdateJob(FileUpdateJob* job)
{
    bool dependsOnAFile = false;
    for (const std::string& name : job->fileNames())
        dependsOnAFile = dependsOnAFile || !name.empty();
    if (dependsOnAFile && FileUpdateJobRegistry::instance()->submitJob(job))
        return true;
    delete job;
    return false;
}
