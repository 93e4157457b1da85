// libFuzzer entry for the main window's text commands; see
// TextCommandFuzz.h.
#include "TextCommandFuzz.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_textcommand";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // The readers log what they refuse and what they take; not wanted here.
    static const QtMessageHandler quiet = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                                    const QString &) {});
    Q_UNUSED(quiet);
    TextCommandFuzz::run(data, size);
    return 0;
}
