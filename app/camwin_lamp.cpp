// The serial ports, the lamp and the mount row.

#include <QSerialPort>
#include <QSerialPortInfo>

#include "camwin.h"
#include "ui_camcom_gui.h"

void camwin::portscan() {
    QStringList names;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        names << port.portName();
    }
    ui->comboBox_lampport->clear();
    ui->comboBox_lampport->addItems(names);
    ui->comboBox_mountport->clear();
    ui->comboBox_mountport->addItems(names);
}

// Talking to the lamp comes with lamp support; until then no line goes out.
void camwin::launchcomconnect() {}

void camwin::connect2com() {}

void camwin::closecom() {}

void camwin::setillumode() {}

void camwin::setilluintens() {
    ui->label_bright_2->setText(QString::number(ui->horizontalSlider_lampinten->value()));
}

void camwin::mountconnect() { statusmessage(QStringLiteral("not yet implemented")); }

void camwin::setmountstepsize() {
    mountstepsize = ui->horizontalSlider_mountspeed->value();
    ui->label_mountspeed->setText(QString::number(mountstepsize));
}
