#include "workerclass.h"

void Camconnect::run() { parentwin->connect2cam(); }

void CamreadWorker::run() { parentwin->camreadupdate(); }

void Lampconnect::run() { parentwin->connect2com(); }
