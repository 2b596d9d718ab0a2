// The Palettes window: with several palettes it stands beside the generator window and shows
// every palette as four swatches, palette 1 (the generator window's own four) first. A click on a
// swatch begins picking its colour from the picture, as a Pick Color button does; a double click
// edits its palette's colours, and a right click opens the window menu on it.
//
// The swatches take the keyboard too: Tab and the arrow keys move between them (the focused one
// framed), Space begins picking its colour as it presses a Pick Color button, Enter edits its
// palette's colours as a double click does, and the Menu key or Shift+F10 opens the window menu
// on it.
#pragma once

#include <vector>

#include <QPointer>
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
    // Shows the owner's colours again: the swatches, their accessible descriptions.
    void ShowColours();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;  // the swatches' tooltips: their colour values
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The swatch with the keyboard focus, as palette · 4 + index, or -1.
    int FocusedSwatch() const;
    CCorvaneDlg* m_owner;
    // A stand-in a swatch, palette by palette: they take the keyboard focus and carry the
    // swatches' names and values for the accessibility tree; the window draws the swatches and
    // takes the mouse.
    std::vector<QPointer<QWidget>> m_swatches;
};
