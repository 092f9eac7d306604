// The PlotterDrawing task takes jobs queued before it first waits, and wakes
// for every job queued later, however the two tasks interleave.
#include <gtest/gtest.h>

#include "plotter/plotter.h"
#include "plotter/plotter_drawing_task.h"
#include "support/task_harness.h"

namespace {

// Asks for layer 1 (which draws nothing) answered to box.
void QueueJob(uint16_t job, tMailboxHandle box)
{
    tSharedRef<tDrawLayerMail> mail = tSharedRef<tDrawLayerMail>::New();
    mail->jobNumber = job;
    mail->layer = 1;
    mail->replyMailbox = box;
    Plotter().QueueLayerJob(*mail);
}

TEST(PlotterDrawingStart, JobsQueuedBeforeAndAfterTheTaskStartsAreAllAnswered)
{
    Plotter().Reset();
    tMailbox answers;
    ASSERT_TRUE(InTask([&] { QueueJob(1, answers.Handle()); }));
    StartTask("PlotterDrawing", 30, [] { PlotterDrawingTask(0); });
    ASSERT_TRUE(WaitUntil([&] { return MailboxPendingCount(answers.Handle()) == 1; }));
    for (uint16_t job = 2; job < 40; ++job) {
        ASSERT_TRUE(InTask([&] { QueueJob(job, answers.Handle()); }, 125));
    }
    ASSERT_TRUE(WaitUntil([&] { return MailboxPendingCount(answers.Handle()) == 39; }));
    std::vector<tSharedRef<tMail>> got = Drain(answers);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(static_cast<tLayerDrawnMail&>(*got[i]).jobNumber, i + 1);
    }
    Plotter().Reset();
}

}  // namespace
