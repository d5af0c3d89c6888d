#pragma once

#include <QString>

namespace Tessary::DeviceName {

// PRETTY_HOSTNAME from the contents of /etc/machine-info (an environment-style
// file: KEY=value, value optionally in single or double quotes, with backslash
// escapes); empty when absent.
QString prettyHostName(const QString &machineInfo);

// The name shown on the connect page: the pretty host name, else the host
// name, else "Ordinateur Linux".
QString choose(const QString &prettyHostName, const QString &hostName);

// choose() over /etc/machine-info and the system's host name.
QString current();

} // namespace Tessary::DeviceName
