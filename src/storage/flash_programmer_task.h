// The FlashProgrammer task and the drive manager's jobs: the long drive work
// (format, erase, rename, label, streamed writing, copying) that the Flash
// task and CopyFile queue runs here one job at a time, in queue order, at a
// lower priority than the Flash task so that requests are answered at once.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "kernel/mail.h"

class tFileStream;
class tFileWriter;

// A copy job: the open source stream, the created destination writer and the
// mailbox progress goes to.
class tCopyJobMail final : public tMail {
public:
    tCopyJobMail();
    ~tCopyJobMail() override;
    tFileStream* source = nullptr;
    tFileWriter* destination = nullptr;
    tMailboxHandle progress;
};

// Progress of a copy is posted each time this many bytes were copied, and at
// the end.
constexpr int32_t kCopyProgressStep = 32768;
// Streamed-write acknowledgements are held back once this many jobs wait.
constexpr int16_t kJobThrottle = 5;
// Open writers the Flash task keeps at once.
constexpr int kOpenWriterCapacity = 10;

// Task entry (from the task table): runs queued jobs for ever.
void FlashProgrammerTask(int32_t arg);

// Appends a job under the object mutex and wakes the worker.
void QueueFlashJob(tSharedRef<tMail> job);
// Jobs waiting now.
int16_t FlashJobCount();
// Runs every queued job (and those queued meanwhile), releasing held
// acknowledgements after each. Answers the number of jobs run.
int32_t RunFlashJobs();

// Streamed writing. The writer list holds a reference to each writer the
// Flash task opened for a requester; a job that writes through one holds a
// reference of its own while it runs, so a media check that takes a drive's
// writers out of the list never ends a writer under a running job (the last
// holder closes it). HoldWriteAcknowledgement queues a reply for the waiter
// release.
bool AddOpenWriter(tSharedRef<tFileWriter> writer, tMailboxHandle requester);
bool HasOpenWriter(int32_t fileId);
void ForgetOpenWriters(int16_t drive);
void HoldWriteAcknowledgement(tMailboxHandle reply, int32_t fileId);

// Copies a catalogued file to a drive as a job; 0 with the new file id, 3 no
// readable source, 1 no destination drive, 2 volume not ready, 4 not enough
// room, 5 destination not created.
int32_t DriveManagerCopyFile(int32_t sourceFileId, int16_t destinationDrive, tMailboxHandle progress,
                             int32_t& newFileId);

// Forgets every job, held acknowledgement and open writer (tests).
void ResetFlashJobs();
