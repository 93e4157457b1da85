#pragma once

#include <QObject>

// Base of work moved into a thread owned by somebody else: the owner
// connects its thread's started() to slotThreadExecute after moveToThread.
// A fault inside execute is caught (processor faults and exceptions) and
// logged once; the owning thread's event loop goes on.
class VekThreadExecutor : public QObject
{
    Q_OBJECT

public:
    explicit VekThreadExecutor(QObject *parent = nullptr);
    ~VekThreadExecutor() override;

protected:
    virtual void execute() = 0;

public slots:
    void slotThreadExecute();

private:
    Q_DISABLE_COPY(VekThreadExecutor)
};
