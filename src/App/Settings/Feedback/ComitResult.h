#pragma once

#include <QMetaType>

// Outcome of a suggestion upload, carried by a queued signal.
enum ComitResult {
    ComitSucceeded = 0,
    ComitFailed = 1,
};
Q_DECLARE_METATYPE(ComitResult)
