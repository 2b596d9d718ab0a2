// The picture control: shows a picture from its top-left corner, scrolling when the picture is
// larger than the room it has, and zooming nearest-neighbour from "the whole picture" to 16×.
//
// The control takes the size of the picture it shows (at the zoom in use) as long as that fits
// its room, which runs from its template position to the window's right and bottom margins; a
// larger picture fills the room and scrolls. At 1× a picture that fits is drawn one screen
// pixel per picture pixel, exactly where a plain picture control would draw it.
//
// The view itself takes no clicks: the mouse over the picture goes to the window, which asks
// PixelAt what lies under the pointer.
//
// Drawing and picking share one mapping, in device pixels: a device pixel shows the picture
// pixel under its centre, through scroll and zoom, and the pointer over a device pixel picks
// that same picture pixel. That holds at every zoom (below 1× and "fit" included) and at
// every scale factor, where one window pixel may be a fraction of a device pixel or several. The
// wheel scrolls; Ctrl+wheel, Ctrl+plus and Ctrl+minus zoom and Ctrl+0 goes back to 1×, as long as
// the window is active. With the keyboard's focus (for a window that gives it a focus policy),
// the arrow and page keys scroll and a focus frame is drawn.
#pragma once

#include <optional>

#include <QAbstractScrollArea>
#include <QImage>

namespace platform {

class PictureView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit PictureView(QWidget* parent = nullptr);

    // The largest rectangle the control may take, in its parent's coordinates; its top-left
    // corner is where the picture starts.
    void SetRoom(const QRect& room);

    // Shows picture at 1×, scrolled to its top-left corner; a null picture shows nothing.
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return m_picture; }
    // Shows picture in place of one of the same size at the same zoom and scroll (another size
    // is shown as SetPicture shows it).
    void ReplacePicture(const QImage& picture);

    // Screen pixels per picture pixel.
    double Zoom() const { return m_zoom; }
    // The zoom that shows the whole picture in the room, at most 1×: the smallest zoom offered.
    double FitZoom() const;
    // Sets the zoom, kept between FitZoom() and 16×, keeping the picture point under anchor (a
    // viewport point; the viewport's top-left corner when none is given) where it is.
    void SetZoom(double zoom, std::optional<QPoint> anchor = std::nullopt);
    void ZoomIn(std::optional<QPoint> anchor = std::nullopt);
    void ZoomOut(std::optional<QPoint> anchor = std::nullopt);

    // The picture pixel drawn on the device pixel under a point of the viewport (in window
    // pixels, as a pointer event gives it, fractions included); none where no picture pixel is
    // drawn there (the right and bottom edge lines are off it).
    std::optional<QPoint> PixelAt(QPointF viewportPoint) const;

    static constexpr double kMaxZoom = 16.0;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // Sizes the control to the picture at the zoom, within the room, and sets the scroll ranges.
    void Layout();
    QSize ScaledSize() const;
    // The picture column (row) drawn on the device pixel whose centre lies 'centre' device
    // pixels right of (below) the viewport's top-left corner; may be off the picture.
    long long ColumnAt(double centre, double ratio) const;
    long long RowAt(double centre, double ratio) const;
    long long IndexAt(double centre, double ratio, int scroll, int size) const;

    QImage m_picture;
    QRect m_room;
    double m_zoom = 1.0;
};

}  // namespace platform
