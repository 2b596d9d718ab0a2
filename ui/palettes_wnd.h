// The Palettes window: with several palettes it stands beside the generator window and shows
// every palette as four swatches, palette 1 (the generator window's own four) first. A click on a
// swatch begins picking its colour from the picture, as a Pick Color button does.
#pragma once

#include <QRect>
#include <QWidget>

class CCorvaneDlg;

class CPalettesWnd : public QWidget {
    Q_OBJECT
  public:
    explicit CPalettesWnd(CCorvaneDlg* owner);

    // Palettes stand in columns of up to kRows, each a row of its number and four swatches.
    static constexpr int kRows = 16;
    static constexpr int kRowHeight = 20;
    static constexpr int kColumnWidth = 110;
    static constexpr int kSwatchSize = 15;
    // Where swatch index (0 to 3) of palette (0 for palette 1) stands in the window.
    static QRect SwatchRect(int palette, int index);
    // The swatch at point, as palette · 4 + index, or -1.
    int SwatchAt(QPoint point) const;

    // Takes the size the owner's palettes need, stands beside it and shows them again.
    void Refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;  // the swatches' tooltips: their colour values
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    CCorvaneDlg* m_owner;
};
