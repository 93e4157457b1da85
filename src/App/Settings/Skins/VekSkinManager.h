#pragma once

#include "CommonFunc/ZelkBaseDialog.h"

class QScrollArea;
class VekSkinBody;

// The skin gallery: every skin of the registry as a tile in a scrolling
// grid; a click applies the skin. Run modally; closing it never waits for
// a download.
class VekSkinManager : public ZelkBaseDialog
{
    Q_OBJECT

public:
    explicit VekSkinManager(QWidget *parent = nullptr);
    ~VekSkinManager() override;

    VekSkinBody *body() const { return m_pBody; }

private:
    Q_DISABLE_COPY(VekSkinManager)

    VekSkinBody *m_pBody = nullptr;
    QScrollArea *m_pScrollArea = nullptr;
};
