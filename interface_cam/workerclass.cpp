#include "workerclass.h"

#include "devices/handoff.h"

// Each task first takes over what its window published for it before the pool took it.
void Camconnect::run() {
    devices::takeover(this);
    parentwin->connect2cam();
}

void CamreadWorker::run() {
    devices::takeover(this);
    parentwin->camreadupdate();
}

void Lampconnect::run() {
    devices::takeover(this);
    parentwin->connect2com();
}
