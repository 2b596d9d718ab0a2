// A scrolling, non-wrapping edit box for long listings.
//
// The text is held as one string per line, or made a line at a time by a line source, and only
// the lines in view are laid out and drawn, so a listing of a million lines opens at once. It edits
// like a multi-line edit box in a dialog: arrows, Home/End, Page Up/Down (with Shift to select),
// the mouse, the clipboard keys and a context menu. Enter and Escape are left to the dialog
// (Ctrl+Enter breaks the line), and Tab moves the focus. Lines are measured with the widget's font,
// which should be fixed-pitch: the horizontal scroll range counts characters.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include <QAbstractScrollArea>
#include <QString>
#include <QStringView>

namespace platform {

class MultiLineEdit : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit MultiLineEdit(QWidget* parent = nullptr);

    // Replaces the text and puts the caret at its start. Lines end at "\n" or "\r\n"; a line
    // end at the very end leaves an empty last line.
    void SetText(QStringView text);
    // The same for a string the view may share: its lines are views into it, copied only when
    // edited.
    void SetText(const QString& text);

    // Lines made when they are needed: count lines (at least one), none longer than longest
    // characters, line(i) making line i without its line end. Only the lines in view are made,
    // so a listing that is never held whole as text shows at once; the first edit makes every
    // line, to be edited as any text. line must stay callable until the text is replaced.
    struct LineSource {
        qsizetype count = 1;
        qsizetype longest = 0;
        std::function<QString(qsizetype)> line;
    };
    // Replaces the text by the source's lines and puts the caret at its start.
    void SetLines(LineSource source);

    // The text with lineEnd between lines: Text(u"\r\n") gives back what SetText was given
    // with CRLF line ends.
    QString Text(QStringView lineEnd = u"\n") const;

    qsizetype LineCount() const;
    QString Line(qsizetype index) const;

    // Caret as a line index and a column (characters before it in its line).
    qsizetype CursorLine() const { return m_cursor.line; }
    qsizetype CursorColumn() const { return m_cursor.column; }

    QString SelectedText() const;
    void SelectAll();

    // The first line in view.
    qsizetype FirstVisibleLine() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    struct Pos {
        qsizetype line = 0;
        qsizetype column = 0;
        bool operator==(const Pos&) const = default;
        bool operator<(const Pos& o) const {
            return line != o.line ? line < o.line : column < o.column;
        }
    };

    bool HasSelection() const { return m_cursor != m_anchor; }
    Pos SelectionStart() const { return std::min(m_cursor, m_anchor); }
    Pos SelectionEnd() const { return std::max(m_cursor, m_anchor); }

    struct Split {
        std::vector<QString> lines;
        qsizetype longest = 0;
    };
    static Split SplitLines(const QString& text);
    void Reset();
    void MakeLinesEditable();
    void MoveCursor(Pos to, bool select);
    void InsertText(QStringView text);
    void RemoveSelection();
    void CopySelection() const;
    Pos WordLeft(Pos from) const;
    Pos WordRight(Pos from) const;
    Pos PosAt(QPoint viewportPoint) const;
    qsizetype ColumnAt(qsizetype line, int x) const;  // x in content pixels
    int XOf(Pos pos) const;  // in content pixels, from the left text margin
    int VisibleLines() const;
    void LineLengthChanged(qsizetype oldLength, qsizetype newLength);
    void UpdateMetrics();
    void UpdateScrollBars();
    void EnsureCursorVisible();

    QString m_source;  // the text last set, shared: unedited lines point into it
    std::vector<QString> m_lines{QString()};  // never empty, unless m_lineSource makes the lines
    LineSource m_lineSource;                  // in use while its line is set
    Pos m_cursor, m_anchor;
    int m_preferredX = -1;  // kept while moving up and down
    int m_lineHeight = 1;
    int m_ascent = 0;
    int m_charWidth = 1;
    qsizetype m_longestLine = 0;  // characters
    bool m_longestStale = false;
};

}  // namespace platform
