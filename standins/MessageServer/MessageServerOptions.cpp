/*
 * Reads the command line into an options record, from left to right, and stops at the first bad
 * option. Fields are set as their options are met, so after a failure the record may be partly
 * changed. A repeated option replaces the earlier value, except for rosters, which add up.
 */
#include "MessageServerOptions.h"

bool MessageServerOptions::parse(const QStringList &arguments, MessageServerOptions *o, QString *error)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        // Captures i by reference: taking a value also moves the loop past it. The next argument
        // is taken whatever it looks like, so "--trace --version" names a trace file called
        // "--version".
        auto value = [&](QString *out) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            *out = arguments.at(++i);
            return true;
        };
        QString v;
        if (arg == QLatin1String("--listen")) {
            if (!value(&v))
                return false;
            // An IPv6 address has colons of its own, so the last one separates the port, and
            // brackets around the host are removed for setAddress. Without a colon the index is
            // -1, which the check below refuses along with an empty host.
            const int colon = v.lastIndexOf(QLatin1Char(':'));
            QString host = v.left(colon);
            if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
                host = host.mid(1, host.size() - 2);
            bool ok = false;
            const uint port = v.mid(colon + 1).toUInt(&ok);
            if (colon <= 0 || !ok || port > 65535 || !o->address.setAddress(host)) {
                *error = QStringLiteral("--listen wants ADDR:PORT, got \"%1\"").arg(v);
                return false;
            }
            o->port = quint16(port);
        } else if (arg == QLatin1String("--trace")) {
            if (!value(&o->tracePath))
                return false;
        } else if (arg == QLatin1String("--version")) {
            if (!value(&o->version))
                return false;
            // The last of --version and --no-version wins: after "--version 2 --no-version" the
            // text is still "2", but sendVersion is false.
            o->sendVersion = true;
        } else if (arg == QLatin1String("--no-version")) {
            o->sendVersion = false;
        } else if (arg == QLatin1String("--verify")) {
            if (!value(&v))
                return false;
            if (v == QLatin1String("strict")) {
                o->verify = Verify::Strict;
            } else if (v == QLatin1String("any")) {
                o->verify = Verify::Any;
            } else {
                *error = QStringLiteral("--verify wants strict or any, got \"%1\"").arg(v);
                return false;
            }
        } else if (arg == QLatin1String("--roster")) {
            if (!value(&v))
                return false;
            // Split at the first "=", so the file name may contain more of them: "A=b=c.json"
            // gives company "A" and file "b=c.json". An empty company or file is refused.
            const int eq = v.indexOf(QLatin1Char('='));
            if (eq <= 0 || eq == v.size() - 1) {
                *error = QStringLiteral("--roster wants COMPANY=FILE, got \"%1\"").arg(v);
                return false;
            }
            o->rosters.append(qMakePair(v.left(eq), v.mid(eq + 1)));
        } else if (arg == QLatin1String("--idle-timeout")) {
            if (!value(&v))
                return false;
            bool ok = false;
            o->idleTimeoutSeconds = v.toDouble(&ok);
            if (!ok || !(o->idleTimeoutSeconds > 0) || o->idleTimeoutSeconds > 7 * 24 * 3600) {
                *error = QStringLiteral("--idle-timeout wants a positive number of seconds, got \"%1\"").arg(v);
                return false;
            }
        } else if (arg == QLatin1String("--relay-delay-ms")) {
            if (!value(&v))
                return false;
            bool ok = false;
            o->relayDelayMs = v.toInt(&ok);
            // toInt gives 0 for text that is not a number, and 0 is within the range, so ok has to
            // be checked as well.
            if (!ok || o->relayDelayMs < 0 || o->relayDelayMs > 600000) {
                *error = QStringLiteral("--relay-delay-ms wants 0 to 600000, got \"%1\"").arg(v);
                return false;
            }
        } else if (arg == QLatin1String("--no-status-push")) {
            o->statusPush = false;
        } else {
            *error = QStringLiteral("unknown option \"%1\"").arg(arg);
            return false;
        }
    }
    return true;
}

QString MessageServerOptions::usage()
{
    return QStringLiteral(
        "usage: ZelkMessageServer [--listen ADDR:PORT] [--trace FILE] [--version TEXT | --no-version]\n"
        "                         [--verify strict|any] [--roster COMPANY=FILE]... [--idle-timeout SECONDS]\n"
        "                         [--relay-delay-ms N] [--no-status-push]\n");
}
