// A station's settings in a file, so that its command line need not hold
// them: the ports, the sequence, the station's name, the journal, where the
// records go. An INI file as Qt's QSettings reads it:
//
//     # the fixture bench at the end of line 2
//     port = /dev/ttyUSB0, /dev/ttyUSB1
//     sequence = board.seq
//     station = line2-end
//     each = true
//     results = postgresql://station@db/line
//     publish = mqtts://station@broker/lumaport
//     publish-ca = line-ca.pem
//     pictures = /srv/lumaport/pictures
//
//     [video]
//     usb-FTDI_FT232R_A10K1234-if00-port0 = "v4l2src device=/dev/v4l/by-id/usb-...-index0"
//
// The [video] section pairs each fixture, by its port's by-id name, with its
// grabber, as run's --video PORT=DESC does (a description with a comma in
// double quotes);
// each other key is the long name of the option it stands for; paths are relative
// to the file's folder. An option on the command line wins over the file's.
// The file is --settings FILE's, else $XDG_CONFIG_HOME/lumaport/station.ini
// when there is one.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace lumaport::cli {

struct StationSettings
{
    QString file; // the file they were read from; empty: none
    // Option names and values, in the file's order; paths made absolute.
    std::vector<std::pair<QString, QString>> values;
    QStringList ports; // port = ..., a list

    // The value of key, when the file gives it.
    std::optional<QString> value(const QString &key) const;

    // Reads given (--settings FILE), else the default file when it exists.
    // Throws UsageError for a file that cannot be read or parsed, a key the
    // file may not hold (naming the file and the key), or a value that
    // cannot be one (a list for a single value, a flag that is not true or
    // false).
    static StationSettings read(const std::optional<QString> &given);
    // $XDG_CONFIG_HOME/lumaport/station.ini.
    static QString defaultPath();
};

} // namespace lumaport::cli
