#include "workerclass.h"

#include "devices/handoff.h"

// Each task first takes over what its window published for it before the pool took it, and
// at its end publishes what it did to the window, which waits for the pool before it goes.
void Camconnect::run() {
    devices::takeover(this);
    parentwin->connect2cam();
    devices::publish(parentwin);
}

void CamreadWorker::run() {
    devices::takeover(this);
    parentwin->camreadupdate();
    devices::publish(parentwin);
}

void Lampconnect::run() {
    devices::takeover(this);
    parentwin->connect2com();
    devices::publish(parentwin);
}
