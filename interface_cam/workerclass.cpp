#include "workerclass.h"

#include "annotations/tsan.h"

// The pool's hand-overs, which ThreadSanitizer cannot see: what the window wrote before it
// started a task happens before the task's run, and what the run did happens before the
// window's end, which waits for the pool.
void Camconnect::run() {
    tsanAcquire(this);
    parentwin->connect2cam();
    tsanRelease(parentwin);
}

void CamreadWorker::run() {
    tsanAcquire(this);
    parentwin->camreadupdate();
    tsanRelease(parentwin);
}

void Lampconnect::run() {
    tsanAcquire(this);
    parentwin->connect2com();
    tsanRelease(parentwin);
}
