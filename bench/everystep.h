#pragma once

#include <QCheckBox>

#include "ui_camcom_gui.h"

// Ticks both mirrors, every processing step, the gray-scale step and the overlay's info
// block: the loop's heaviest case.
inline void tickEveryStep(Ui_camcom_mainwin& u) {
    for (QCheckBox* box :
         {u.checkBox_flipx, u.checkBox_flipy, u.checkBox_applyimageman, u.checkBox_ace,
          u.checkBox_autostretch, u.checkBox_invert, u.checkBox_grayscale, u.checkBox_imginfo}) {
        box->setChecked(true);
    }
}
