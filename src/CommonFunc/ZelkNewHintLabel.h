#pragma once

#include "Base/ZelkCommonFuncGlobal.h"

#include <QLabel>

// A round red number badge, 20 x 20; invisible (transparent, empty) for a
// count that does not compare above "0" as text.
class ZELKCOMMONFUNC_EXPORT ZelkNewHintLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ZelkNewHintLabel(QWidget *parent = nullptr);
    virtual ~ZelkNewHintLabel();

public slots:
    void slotSetNumber(QString num);
    void slotSetNumber(int num);

private:
    Q_DISABLE_COPY(ZelkNewHintLabel)
};
