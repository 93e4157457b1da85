#pragma once

#include <QObject>

class NpSignonIntf;
class QLibrary;

// Holds the single-sign-on component: loaded once from the install tree's
// Service folder, initialised with the installation's application
// credentials, and given the program's current proxy before every use. A
// missing library, export or object leaves the feature off quietly.
class VekSSOUtils : public QObject
{
    Q_OBJECT
public:
    // The component with the current proxy applied; null without one.
    static NpSignonIntf *instance();

    // config.ini keys of the application credentials (never logged).
    static const char *const AppIdKey;
    static const char *const AppKeyKey;
    static const char *const AppIdDefault;
    static const char *const AppKeyDefault;

    ~VekSSOUtils() override;

private:
    VekSSOUtils();
    Q_DISABLE_COPY(VekSSOUtils)
    void loadLibrary();
    void applyProxy();

    QLibrary *m_module = nullptr;
    NpSignonIntf *m_component = nullptr;
};
