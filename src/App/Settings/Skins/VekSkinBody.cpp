/*
 * Lays out one tile per skin that has a thumbnail and keeps the selection mark on the current one.
 * The grid is built once, in the constructor, from the registry's list at that moment. Later only
 * the marks change, driven by the registry's signal, so it does not matter who switched the skin.
 */
#include "App/Settings/Skins/VekSkinBody.h"

#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkinItemWidget.h"
#include "App/Settings/Skins/VekSkins.h"

#include <QFileInfo>
#include <QGridLayout>

// Index 7 lies in band 1 at position 2: the odd table gives row 1, column 0, and the two rows of
// band 0 move it to row 3. The index must not be negative.
VekSkinBody::Place VekSkinBody::place(int index)
{
    const int band = index / 5;
    const int first = 2 * band;
    const int position = index % 5;
    // Even bands put the large tile on the left, odd bands on the right.
    static const Place even[5] = {{0, 0, 2, 2}, {0, 2, 1, 1}, {0, 3, 1, 1}, {1, 2, 1, 1}, {1, 3, 1, 1}};
    static const Place odd[5] = {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}, {0, 2, 2, 2}};
    Place p = band % 2 == 0 ? even[position] : odd[position];
    p.row += first;
    return p;
}

// Two rows for each band begun: 5 skins give 2 rows, 6 give 4. For 0 the division -1 / 5 truncates
// to 0, so an empty list still gets 2 rows.
int VekSkinBody::rowCount(int n)
{
    return 2 * ((n - 1) / 5) + 2;
}

VekSkinBody::VekSkinBody(QWidget *parent)
    : QWidget(parent)
{
    buildGrid();
    connect(VekSkins::instance(), &VekSkins::signalCurSkinChanged, this, &VekSkinBody::slotCurSkinChanged);
}

VekSkinBody::~VekSkinBody()
{
    qDeleteAll(m_tiles);
    m_tiles.clear();
}

void VekSkinBody::buildGrid()
{
    m_pGridLayout = new QGridLayout(this);
    m_pGridLayout->setHorizontalSpacing(12);
    m_pGridLayout->setVerticalSpacing(12);
    m_pGridLayout->setContentsMargins(0, 0, 12, 0);

    VekSkins *skins = VekSkins::instance();
    const QList<VekSkinInfo *> list = skins->skinList();
    for (int c = 0; c < Columns; ++c)
        m_pGridLayout->setColumnStretch(c, 1);
    const int rows = rowCount(list.size());
    for (int r = 0; r < rows; ++r) {
        m_pGridLayout->setRowStretch(r, 1);
        // A large tile spans two rows and the gap between them, so it gets at least 115 + 12 + 115
        // = 242 pixels.
        m_pGridLayout->setRowMinimumHeight(r, 115);
    }

    for (int i = 0; i < list.size(); ++i) {
        VekSkinInfo *info = list.at(i);
        // The place follows the index, so a skin without thumbnail leaves
        // a gap and the others keep their places.
        if (!QFileInfo::exists(info->strThumbnail))
            continue;
        auto *tile = new VekSkinItemWidget(info, this);
        tile->setSelectedShown(info == skins->currentSkin());
        m_tiles.append(tile);
        const Place p = place(i);
        m_pGridLayout->addWidget(tile, p.row, p.column, p.rowSpan, p.columnSpan);
    }
}

void VekSkinBody::slotCurSkinChanged()
{
    VekSkinInfo *current = VekSkins::instance()->currentSkin();
    // Records are compared by address, so the tiles must hold the registry's own records and not
    // copies.
    for (VekSkinItemWidget *tile : qAsConst(m_tiles))
        tile->setSelectedShown(tile->skinInfo() == current);
}
