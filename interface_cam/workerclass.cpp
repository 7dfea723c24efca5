#include "workerclass.h"

#include "annotations/tsan.h"

// The pool's hand-overs, which ThreadSanitizer cannot see: what the window wrote before it
// started a task happens before the task's run, and what the run did happens before the
// window's end, which waits for the pool. The pool's own bookkeeping around the runs is left
// out of its view.
void Camconnect::run() {
    const TsanPoolTask task;
    tsanAcquire(this);
    parentwin->connect2cam();
    tsanRelease(parentwin);
}

void CamreadWorker::run() {
    const TsanPoolTask task;
    tsanAcquire(this);
    parentwin->camreadupdate();
    tsanRelease(parentwin);
}

void Lampconnect::run() {
    const TsanPoolTask task;
    tsanAcquire(this);
    parentwin->connect2com();
    tsanRelease(parentwin);
}
