// The serial ports, the lamp and the mount row.

#include <QSerialPortInfo>
#include <QSignalBlocker>
#include <QStringDecoder>
#include <QThread>

#include "camwin.h"
#include "devices/lampprotocol.h"
#include "ui_camcom_gui.h"

namespace {

QByteArray bytes(const std::string& line) { return QByteArray::fromStdString(line); }

// Whether the bytes are UTF-8 through and through.
bool validutf8(const QByteArray& text) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(text);
    return !decoder.hasError();
}

}  // namespace

void camwin::portscan() {
    // A simulated lamp's port comes first, so it is the one chosen from the start.
    QStringList names = devicefactory->lampports();
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        names << port.portName();
    }
    ui->comboBox_lampport->clear();
    ui->comboBox_lampport->addItems(names);
    ui->comboBox_mountport->clear();
    ui->comboBox_mountport->addItems(names);
}

void camwin::launchcomconnect() {
    if (ui->pushButton_lampconnect->text() == QStringLiteral("disconnect")) {
        closecom([this] {
            ui->pushButton_lampconnect->setText(QStringLiteral("connect"));
            ui->comboBox_illumode->setEnabled(false);
            ui->horizontalSlider_lampinten->setEnabled(false);
            ui->pushButton_lampconnect->setEnabled(true);
            ui->pushButton_lamprefresh->setEnabled(true);
        });
        return;
    }
    messageemitter->sendmessage(QStringLiteral("connecting to lamp"));
    lampbusy = LampBusy::connecting;
    ui->pushButton_lampconnect->setEnabled(false);
    ui->pushButton_lamprefresh->setEnabled(false);
    lampportname = ui->comboBox_lampport->currentText();
    comlaunchworker = new Lampconnect(this);  // the pool deletes it once it has run
    starttask(comlaunchworker);
}

void camwin::connect2com() {
    // Device errors end the attempt without a message; the port is let go either way.
    auto giveup = [this] {
        ser->close();
        ingui([this] {
            lampbusy = LampBusy::no;
            ui->pushButton_lampconnect->setEnabled(true);
        });
    };
    if (!ser->open(lampportname, lamp::baudrate)) return giveup();
    // The controller restarts when its port opens; give it time to come up.
    QThread::msleep(2000);
    if (!ser->write(bytes(lamp::questionline()))) return giveup();
    QThread::msleep(150);
    const std::optional<QByteArray> reply = ser->readline(lamp::replylimit, 3000);
    if (!reply) return giveup();
    QThread::msleep(150);
    if (!validutf8(*reply)) return giveup();

    const std::string_view expected = lamp::identificationreply;
    if (*reply == QByteArrayView(expected.data(), static_cast<qsizetype>(expected.size()))) {
        // From here on nothing reads the port; a lamp that goes away is reported.
        if (!ser->hold(*guihandoff, [this] { lamplost(); })) return giveup();
        ingui([this] {
            ui->pushButton_lampconnect->setText(QStringLiteral("disconnect"));
            // From index 0 this runs setillumode, which switches the lamp to brightfield.
            ui->comboBox_illumode->setCurrentIndex(1);
            ui->comboBox_illumode->setEnabled(true);
            ui->horizontalSlider_lampinten->setEnabled(true);
        });
        messageemitter->sendmessage(QStringLiteral("lamp connected"));
    } else {
        ingui([this] {
            ui->pushButton_lamprefresh->setEnabled(true);
            ui->comboBox_illumode->setEnabled(false);
            ui->horizontalSlider_lampinten->setEnabled(false);
        });
        ser->close();
        messageemitter->sendmessage(QStringLiteral("lamp connection failed"));
    }
    ingui([this] {
        lampbusy = LampBusy::no;
        ui->pushButton_lampconnect->setEnabled(true);
        // A lamp that went before the row showed it connected was not reported then.
        if (!ser->isopen()) lamplost();
    });
}

void camwin::closecom(std::function<void()> then) {
    // The GUI goes on while the lamp's thread waits; nothing here may start a second
    // sequence or send beside it meanwhile.
    lampbusy = LampBusy::disconnecting;
    ui->pushButton_lampconnect->setEnabled(false);
    ui->comboBox_illumode->setEnabled(false);
    ui->horizontalSlider_lampinten->setEnabled(false);

    ser->pause(200);
    ser->send(bytes(lamp::modeline(0)));
    ser->pause(500);
    ser->report(*guihandoff, [this, then = std::move(then)](bool ok) {
        lampbusy = LampBusy::no;
        if (ok) {
            // From another index this runs setillumode: the lamp hears "off" twice.
            ui->comboBox_illumode->setCurrentIndex(0);
            ui->pushButton_lampconnect->setText(QStringLiteral("connect"));
            messageemitter->sendmessage(QStringLiteral("lamp disconnected"));
            ui->comboBox_illumode->setEnabled(false);
            ui->horizontalSlider_lampinten->setEnabled(false);
            ser->pause(250);
        } else {
            // The lamp is gone. The selector still goes back to "off", silently, so that
            // the next connect's switch to brightfield is a change and reaches the lamp.
            const QSignalBlocker quiet(ui->comboBox_illumode);
            ui->comboBox_illumode->setCurrentIndex(0);
        }
        ser->closelater();
        if (then) then();
    });
}

void camwin::lamplost() {
    // Only a lamp shown as connected and left alone: a disconnect or connect under way, and
    // the exit, deal with a failing lamp themselves.
    if (leaving || lampbusy != LampBusy::no ||
        ui->pushButton_lampconnect->text() != QStringLiteral("disconnect")) {
        return;
    }
    {
        // Back to "off" silently, so that the next connect's brightfield is a change.
        const QSignalBlocker quiet(ui->comboBox_illumode);
        ui->comboBox_illumode->setCurrentIndex(0);
    }
    ui->pushButton_lampconnect->setText(QStringLiteral("connect"));
    ui->comboBox_illumode->setEnabled(false);
    ui->horizontalSlider_lampinten->setEnabled(false);
    ui->pushButton_lampconnect->setEnabled(true);
    ui->pushButton_lamprefresh->setEnabled(true);
    // The port went with the lamp: the lists show what is there now, so that the next
    // connect does not go to the vanished port first.
    portscan();
    messageemitter->sendmessage(QStringLiteral("lamp lost"));
}

void camwin::leave() {
    // The port goes first, then the window; a connect still under way opens nothing more.
    ser->retire();
    ser->report(*guihandoff, [this](bool) { close(); });
}

void camwin::setillumode() {
    const int mode = ui->comboBox_illumode->currentIndex();
    if (mode >= 0 && mode < lamp::modecount) ser->send(bytes(lamp::modeline(mode)));
}

void camwin::setilluintens() {
    const int s = ui->horizontalSlider_lampinten->value();
    ui->label_bright_2->setText(QString::number(s));
    ser->send(bytes(lamp::intensityline(lamp::intensityvalue(s))));
}

void camwin::mountconnect() { statusmessage(QStringLiteral("not yet implemented")); }

void camwin::setmountstepsize() {
    mountstepsize = ui->horizontalSlider_mountspeed->value();
    ui->label_mountspeed->setText(QString::number(mountstepsize));
}
