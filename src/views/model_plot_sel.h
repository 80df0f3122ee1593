// The selection tables beside the result plots: one row per curve with its check box (whether the
// curve is shown) and its colour. ModelPlotSel is what the result plot works with;
// ModelPlotSelPos has one row per result channel (curves over frequency), ModelPlotSelFreq one row per
// frequency and harmonic (curves over position).
//
// GUI thread only. A refill (SetResult, SetFreqs) checks every row and resets the colours to the
// rainbow; it signals nothing: the owner announces it (layoutChanged, or a reset when the row count
// changes under views that check it).
#ifndef VEXA_VIEWS_MODEL_PLOT_SEL_H
#define VEXA_VIEWS_MODEL_PLOT_SEL_H

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <vector>

class CResult;
struct CsamtHarmEntry;

// Columns of the selection tables.
enum PlotSelCol { PLOT_SEL_CHECK = 0, PLOT_SEL_TEXT1 = 1, PLOT_SEL_TEXT2 = 2, PLOT_SEL_COLOR = 3, PLOT_SEL_COLS = 4 };

class ModelPlotSel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ModelPlotSel(QObject *parent = nullptr);

    // row must exist.
    virtual bool IsRowChecked(int row) const = 0;
    // Emits nothing.
    virtual void SetAllChecked(bool checked) = 0;
    virtual QColor GetRowColor(int row) const = 0;

    // Row i of n: red (hue 0) to blue (hue 240) in even integer steps; hue 0 below two rows.
    static QColor MakeRowColor(int i, int n);
    // Runs fill (a refill) announced to the views as a reset, as a change of row count must be.
    template <class F>
    void Refill(F fill)
    {
        beginResetModel();
        fill();
        endResetModel();
    }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The check of column 0 (checkChanged) and the colour of column 3 (dataChanged); anything else
    // is refused. The table model's own change signal is not emitted.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // These hide the table model's signals of the same names: connect with explicit signatures.
    void dataChanged();  // a row's colour changed
    void checkChanged(); // a row's check changed

protected:
    // What a row holds in common.
    struct Row {
        bool checked = true;
        QColor color;
    };
    virtual Row *RowAt(int row) = 0;
    virtual const Row *RowAt(int row) const = 0;
    // Display values of columns 1 and 2 of a row, and their headers.
    virtual QVariant RowText(int row, int col) const = 0;
    virtual QString HeaderText(int col) const = 0;
    bool IsRow(const QModelIndex &index) const;
};

class ModelPlotSelPos : public ModelPlotSel {
    Q_OBJECT
public:
    struct PosItem : Row {
        QString label; // station name
        int idx_dev = 0;
        int idx_dev_ch = 0;
        int site_no = 0;
    };

    explicit ModelPlotSelPos(QObject *parent = nullptr);

    // One row per channel of res, in channel order; none for a null result.
    void SetResult(CResult *res);
    const PosItem &GetItem(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    bool IsRowChecked(int row) const override;
    void SetAllChecked(bool checked) override;
    QColor GetRowColor(int row) const override;

protected:
    Row *RowAt(int row) override;
    const Row *RowAt(int row) const override;
    QVariant RowText(int row, int col) const override;
    QString HeaderText(int col) const override;

private:
    std::vector<PosItem> m_vt_items;
};

class ModelPlotSelFreq : public ModelPlotSel {
    Q_OBJECT
public:
    struct FreqItem : Row {
        int idx_freq = 0;
        int idx_harm = 0;
        float freq = 0.0f; // Hz
    };

    explicit ModelPlotSelFreq(QObject *parent = nullptr);

    // freq_num x harm_num rows, row h + f x harm_num for frequency f and harmonic h, its frequency
    // at the same place of vt_freq. The frequencies come from results, files included: counts that
    // are negative or a vector of another length are refused with a log line, leaving no rows.
    void SetFreqs(int freq_num, int harm_num, const std::vector<float> &vt_freq);
    // One row per entry of harms (the harmonics of a table that can be shown, in table order), the
    // counts kept as the table gives them: they tell later whether the rows still match a table.
    void SetHarms(int freq_num, int harm_num, const std::vector<CsamtHarmEntry> &harms);
    static int IndexOf(int idx_freq, int idx_harm, int harm_num) { return idx_harm + idx_freq * harm_num; }
    // The row's own frequency and harmonic; a row the model does not have is split into 0, 0.
    void SplitIndex(int row, int *idx_freq, int *idx_harm) const;
    // The row of (frequency, harmonic); the row must exist.
    int RowOf(int idx_freq, int idx_harm) const;
    const FreqItem &GetItem(int idx_freq, int idx_harm) const;
    int GetFreqNum() const { return m_freq_num; }
    int GetHarmNum() const { return m_harm_num; }
    // Whether the rows were made for these counts.
    bool IsSameCounts(int freq_num, int harm_num) const { return freq_num == m_freq_num && harm_num == m_harm_num; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    bool IsRowChecked(int row) const override;
    void SetAllChecked(bool checked) override;
    QColor GetRowColor(int row) const override;

protected:
    Row *RowAt(int row) override;
    const Row *RowAt(int row) const override;
    QVariant RowText(int row, int col) const override;
    QString HeaderText(int col) const override;

private:
    int m_freq_num = 0;
    int m_harm_num = 0;
    std::vector<FreqItem> m_vt_items;
};

#endif
