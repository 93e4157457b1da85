#pragma once

#include <QVector>
#include <QWidget>

class QGridLayout;
class VekSkinItemWidget;

// The gallery's grid: one tile per skin of the registry, in bands of five
// (one large tile and four small ones), the large tile alternating from the
// left to the right. A skin without thumbnail keeps its place empty.
class VekSkinBody : public QWidget
{
    Q_OBJECT

public:
    // Place of the skin at a list index in the grid.
    struct Place
    {
        int row = 0;
        int column = 0;
        int rowSpan = 1;
        int columnSpan = 1;
        bool operator==(const Place &o) const
        {
            return row == o.row && column == o.column && rowSpan == o.rowSpan && columnSpan == o.columnSpan;
        }
    };
    static constexpr int Columns = 4;
    static Place place(int index);
    // Rows of a grid of n skins.
    static int rowCount(int n);

    explicit VekSkinBody(QWidget *parent = nullptr);
    ~VekSkinBody() override;

    QVector<VekSkinItemWidget *> tiles() const { return m_tiles; }
    QGridLayout *gridLayout() const { return m_pGridLayout; }

public slots:
    void slotCurSkinChanged();

private:
    Q_DISABLE_COPY(VekSkinBody)
    void buildGrid();

    QGridLayout *m_pGridLayout = nullptr;
    QVector<VekSkinItemWidget *> m_tiles;
};
