#pragma once
// Hands a file-update job to the process-wide registry. A job that depends
// on no file could never run again: it is deleted at once instead of being
// handed over, as is a job the registry refuses.
//
// GUI thread only (callers have just run the job once themselves).

class FileUpdateJob;

// True when the registry took the job; otherwise the job is deleted.
bool registerUpdateJob(FileUpdateJob* job);
