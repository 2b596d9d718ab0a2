/*
 * Holds text as lines with a caret and an anchor, and paints just the lines in view. Lines come
 * from m_lines or, while its line function is set, from m_lineSource; LineCount and Line hide the
 * difference. Edits go through InsertText, which first stores a source's lines and removes the
 * selection. InsertText and MoveCursor end in EnsureCursorVisible, which renews the scroll ranges
 * before it scrolls. The scroll bars hold the view position: the vertical one counts lines, the
 * horizontal one pixels.
 */
#include "platform/multi_line_edit.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace platform {

namespace {

constexpr int kMargin = 2;  // pixels between the frame and the text

bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

}  // namespace

MultiLineEdit::MultiLineEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    UpdateMetrics();
}

void MultiLineEdit::SetText(QStringView text) {
    // The copy owns its characters, so the lines can point into it after the caller's buffer is
    // gone.
    SetText(text.toString());
}

void MultiLineEdit::SetText(const QString& text) {
    Split split = SplitLines(text);
    m_source = text;  // shared, never changed in place: the lines point into it
    m_lines = std::move(split.lines);
    m_lineSource = {};
    m_longestLine = split.longest;
    Reset();
}

void MultiLineEdit::SetLines(LineSource source) {
    m_source = QString();
    m_lines.clear();
    m_lineSource = std::move(source);
    // The caret needs a line to sit on, and LineCount() - 1 is used as the last valid index.
    m_lineSource.count = std::max<qsizetype>(1, m_lineSource.count);
    m_longestLine = m_lineSource.longest;
    Reset();
}

// Runs after the lines and m_longestLine are replaced, since the scroll ranges are worked out from
// them.
void MultiLineEdit::Reset() {
    m_longestStale = false;
    m_cursor = m_anchor = Pos{};
    m_preferredX = -1;
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

qsizetype MultiLineEdit::LineCount() const {
    return m_lineSource.line ? m_lineSource.count : static_cast<qsizetype>(m_lines.size());
}

// index must lie between 0 and LineCount() - 1; it is not checked. A source makes the line on each
// call.
QString MultiLineEdit::Line(qsizetype index) const {
    return m_lineSource.line ? m_lineSource.line(index) : m_lines[static_cast<size_t>(index)];
}

// Does nothing once the lines are stored. The caret and selection stay valid, as the lines keep
// their numbers. m_longestLine keeps the source's figure, which at worst leaves the horizontal
// range too wide.
void MultiLineEdit::MakeLinesEditable() {
    if (!m_lineSource.line) return;
    std::vector<QString> lines;
    lines.reserve(static_cast<size_t>(m_lineSource.count));
    for (qsizetype i = 0; i < m_lineSource.count; ++i) lines.push_back(m_lineSource.line(i));
    m_lines = std::move(lines);
    m_lineSource = {};
}

// Cuts at each "\n" and drops one "\r" just before it. "ab\r\nc" is cut at index 3, stop moves
// back to 2, and the lines are "ab" and "c". Empty text gives one empty line.
MultiLineEdit::Split MultiLineEdit::SplitLines(const QString& text) {
    // Each line is a view into text's characters, which stay where they are for as long as a
    // copy of text holds them; a line that is edited makes its own copy first.
    const QChar* const chars = text.constData();
    const QStringView view(text);
    Split split;
    split.lines.reserve(static_cast<size_t>(view.count(u'\n')) + 1);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = view.indexOf(u'\n', start);
        qsizetype stop = end < 0 ? view.size() : end;
        // Without stop > start, an empty first line would read the character at index -1.
        if (end >= 0 && stop > start && view[stop - 1] == u'\r') --stop;
        split.lines.push_back(QString::fromRawData(chars + start, stop - start));
        split.longest = std::max(split.longest, stop - start);
        if (end < 0) break;
        start = end + 1;
    }
    return split;
}

// Puts lineEnd before each line but the first, so the lines "a" and "" with "\r\n" give "a\r\n".
QString MultiLineEdit::Text(QStringView lineEnd) const {
    if (m_lineSource.line) {
        QString text;
        text.reserve(m_lineSource.count * (m_lineSource.longest + lineEnd.size()));
        for (qsizetype i = 0; i < m_lineSource.count; ++i) {
            if (i) text += lineEnd;
            text += m_lineSource.line(i);
        }
        return text;
    }
    qsizetype size = 0;
    for (const QString& line : m_lines) size += line.size() + lineEnd.size();
    QString text;
    text.reserve(size);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (i) text += lineEnd;
        text += m_lines[i];
    }
    return text;
}

// Joins lines with "\n", whatever line ends the text came with. From column 1 of "abc" to column 2
// of a following "def" gives "bc\nde".
QString MultiLineEdit::SelectedText() const {
    const Pos s = SelectionStart(), e = SelectionEnd();
    if (s.line == e.line) return Line(s.line).mid(s.column, e.column - s.column);
    QString text = Line(s.line).mid(s.column);
    for (qsizetype i = s.line + 1; i < e.line; ++i) text += u'\n' + Line(i);
    text += u'\n' + Line(e.line).left(e.column);
    return text;
}

void MultiLineEdit::SelectAll() {
    m_anchor = Pos{};
    m_cursor = Pos{LineCount() - 1, Line(LineCount() - 1).size()};
    viewport()->update();
}

qsizetype MultiLineEdit::FirstVisibleLine() const {
    return verticalScrollBar()->value();
}

// Counts whole lines only: a height of 100 with 16 per line gives 98 / 16 = 6. At least 1, so that
// paging still moves in a tiny view.
int MultiLineEdit::VisibleLines() const {
    return std::max(1, (viewport()->height() - kMargin) / m_lineHeight);
}

void MultiLineEdit::UpdateMetrics() {
    const QFontMetrics metrics(font());
    // At least 1, since VisibleLines and PosAt divide by it.
    m_lineHeight = std::max(1, metrics.lineSpacing());
    m_ascent = metrics.ascent();
    m_charWidth = std::max(1, metrics.horizontalAdvance(u'0'));
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(m_charWidth);
    UpdateScrollBars();
}

void MultiLineEdit::UpdateScrollBars() {
    if (m_longestStale) {
        m_longestLine = 0;
        for (const QString& line : m_lines) m_longestLine = std::max(m_longestLine, line.size());
        m_longestStale = false;
    }
    const int visible = VisibleLines();
    QScrollBar* vbar = verticalScrollBar();
    vbar->setRange(0, static_cast<int>(std::max<qsizetype>(0, LineCount() - visible)));
    vbar->setPageStep(visible);
    // The extra character leaves room for the caret after the longest line. 80 characters of 8
    // pixels make 640 + 8 + 4 = 652, so a viewport 400 wide scrolls from 0 to 252. The clamp keeps
    // the range within an int.
    const qsizetype contentWidth = m_longestLine * m_charWidth + m_charWidth + 2 * kMargin;
    QScrollBar* hbar = horizontalScrollBar();
    hbar->setRange(
        0, static_cast<int>(std::clamp<qsizetype>(contentWidth - viewport()->width(), 0, 1 << 30)));
    hbar->setPageStep(viewport()->width());
}

// Spares a scan of the text on each edit. When a line of the longest length shrinks, another may
// be just as long, so a flag leaves the scan to UpdateScrollBars. With a longest of 10, going from
// 10 to 7 sets the flag; from 8 to 7 changes nothing.
void MultiLineEdit::LineLengthChanged(qsizetype oldLength, qsizetype newLength) {
    if (newLength > m_longestLine)
        m_longestLine = newLength;
    else if (oldLength == m_longestLine && newLength < oldLength)
        m_longestStale = true;
}

int MultiLineEdit::XOf(Pos pos) const {
    return QFontMetrics(font()).horizontalAdvance(Line(pos.line), static_cast<int>(pos.column));
}

MultiLineEdit::Pos MultiLineEdit::PosAt(QPoint point) const {
    const qsizetype row = FirstVisibleLine() + std::max(0, point.y() - kMargin) / m_lineHeight;
    const qsizetype line = std::clamp<qsizetype>(row, 0, LineCount() - 1);
    return {line, ColumnAt(line, point.x() - kMargin + horizontalScrollBar()->value())};
}

qsizetype MultiLineEdit::ColumnAt(qsizetype lineIndex, int x) const {
    const QString& line = Line(lineIndex);
    const QFontMetrics metrics(font());
    // The column whose left edge lies nearest to x: binary search over prefix widths.
    qsizetype lo = 0, hi = line.size();
    while (lo < hi) {
        // Rounding up makes mid greater than lo, so lo = mid shrinks the range and the loop ends.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (metrics.horizontalAdvance(line, static_cast<int>(mid)) <= x)
            lo = mid;
        else
            hi = mid - 1;
    }
    // The search stops at the last column whose left edge is not past x; here the nearer edge
    // wins. With 8-pixel characters x = 13 gives lo = 1, and 13 - 8 = 5 exceeds 16 - 13 = 3, so
    // the result is 2.
    if (lo < line.size()) {
        const int left = metrics.horizontalAdvance(line, static_cast<int>(lo));
        const int right = metrics.horizontalAdvance(line, static_cast<int>(lo + 1));
        if (x - left > right - x) ++lo;
    }
    return lo;
}

void MultiLineEdit::EnsureCursorVisible() {
    // A scroll bar limits setValue to its range, so after an added line the old range could stop
    // the view short of the caret.
    UpdateScrollBars();
    QScrollBar* vbar = verticalScrollBar();
    const int visible = VisibleLines();
    if (m_cursor.line < vbar->value())
        vbar->setValue(static_cast<int>(m_cursor.line));
    else if (m_cursor.line >= vbar->value() + visible)
        vbar->setValue(static_cast<int>(m_cursor.line - visible + 1));
    QScrollBar* hbar = horizontalScrollBar();
    const int x = XOf(m_cursor);
    // Sideways scrolling goes a quarter of the room further than needed, so that the next
    // characters do not each scroll again. With room 400, x = 500 and the bar at 0, the bar moves
    // to 500 - 400 + 100 = 200.
    const int room = viewport()->width() - 2 * kMargin - 1;
    if (x < hbar->value())
        hbar->setValue(std::max(0, x - room / 4));
    else if (x > hbar->value() + room)
        hbar->setValue(x - room + room / 4);
}

// With select the anchor stays and the selection stretches to the caret; otherwise both meet.
// m_preferredX is left alone, for the callers to reset.
void MultiLineEdit::MoveCursor(Pos to, bool select) {
    m_cursor = to;
    if (!select) m_anchor = to;
    EnsureCursorVisible();
    viewport()->update();
}

void MultiLineEdit::RemoveSelection() {
    if (!HasSelection()) return;
    MakeLinesEditable();
    const Pos s = SelectionStart(), e = SelectionEnd();
    QString& first = m_lines[static_cast<size_t>(s.line)];
    const qsizetype oldLength = first.size();
    first = first.left(s.column) + Line(e.line).mid(e.column);
    if (e.line > s.line) {
        for (qsizetype i = s.line + 1; i <= e.line; ++i)
            if (Line(i).size() == m_longestLine) m_longestStale = true;
        m_lines.erase(m_lines.begin() + s.line + 1, m_lines.begin() + e.line + 1);
    }
    // first is still valid here, because erasing from a vector leaves references to earlier
    // elements intact.
    LineLengthChanged(oldLength, first.size());
    m_cursor = m_anchor = s;
}

// Replaces the selection with text, or just deletes it when text is empty, and puts the caret
// after the insertion. "x\r\ny" at column 2 of "abcd" makes "abx" and "ycd", with the caret before
// the "c".
void MultiLineEdit::InsertText(QStringView text) {
    MakeLinesEditable();
    RemoveSelection();
    // Taken after RemoveSelection, which moves the caret and may erase lines.
    QString& line = m_lines[static_cast<size_t>(m_cursor.line)];
    const qsizetype oldLength = line.size();
    const QString tail = line.mid(m_cursor.column);
    line.truncate(m_cursor.column);
    // Split the inserted text into lines; "\r\n", "\n" and a lone "\r" each end one.
    std::vector<QString> pieces(1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    line += pieces.front();
    if (pieces.size() == 1) {
        m_cursor.column = line.size();
        line += tail;
        LineLengthChanged(oldLength, line.size());
    } else {
        // line must not be used after the insert below, which may move the vector's storage.
        LineLengthChanged(oldLength, line.size());
        pieces.back() += tail;
        const qsizetype lastColumn = pieces.back().size() - tail.size();
        for (size_t i = 1; i < pieces.size(); ++i) LineLengthChanged(0, pieces[i].size());
        m_lines.insert(m_lines.begin() + m_cursor.line + 1,
                       std::make_move_iterator(pieces.begin() + 1),
                       std::make_move_iterator(pieces.end()));
        m_cursor = Pos{m_cursor.line + static_cast<qsizetype>(pieces.size()) - 1, lastColumn};
    }
    m_anchor = m_cursor;
    m_preferredX = -1;
    EnsureCursorVisible();
    viewport()->update();
}

void MultiLineEdit::CopySelection() const {
    if (HasSelection()) QApplication::clipboard()->setText(SelectedText());
}

// Skips what is not part of a word, then the word itself: in "foo bar" column 7 gives 4, and 4
// gives 0. Column 0 leads to the end of the previous line, if there is one.
MultiLineEdit::Pos MultiLineEdit::WordLeft(Pos from) const {
    if (from.column == 0)
        return from.line > 0 ? Pos{from.line - 1, Line(from.line - 1).size()} : from;
    const QString& line = Line(from.line);
    qsizetype c = from.column;
    while (c > 0 && !IsWordChar(line[c - 1])) --c;
    while (c > 0 && IsWordChar(line[c - 1])) --c;
    return {from.line, c};
}

// Skips the word first and then the gap, so it too stops where a word starts: in "foo bar" column
// 0 gives 4.
MultiLineEdit::Pos MultiLineEdit::WordRight(Pos from) const {
    const QString& line = Line(from.line);
    if (from.column >= line.size())
        return from.line + 1 < LineCount() ? Pos{from.line + 1, 0} : from;
    qsizetype c = from.column;
    while (c < line.size() && IsWordChar(line[c])) ++c;
    while (c < line.size() && !IsWordChar(line[c])) ++c;
    return {from.line, c};
}

void MultiLineEdit::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers();
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A dialog's edit box leaves Enter to the dialog's default button.
        if (mods & Qt::ControlModifier)
            InsertText(u"\n");
        else
            event->ignore();
        return;
    }
    if (key == Qt::Key_Escape) {
        event->ignore();
        return;
    }

    const auto lineLength = [this](qsizetype line) { return Line(line).size(); };
    const auto vertical = [&](qsizetype lines, bool select) {
        // Taken from the caret only at the first of a run of vertical moves, so a short line on
        // the way does not lose the place: from column 10 across a 3-character line, the caret
        // returns to column 10 in a fixed-pitch font.
        if (m_preferredX < 0) m_preferredX = XOf(m_cursor);
        const qsizetype target = std::clamp<qsizetype>(m_cursor.line + lines, 0, LineCount() - 1);
        const int keepX = m_preferredX;
        MoveCursor({target, ColumnAt(target, keepX)}, select);
        m_preferredX = keepX;
    };

    struct Move {
        QKeySequence::StandardKey move, select;
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    };
    for (const Move& m : moves) {
        const bool select = event->matches(m.select);
        if (!select && !event->matches(m.move)) continue;
        const Pos c = m_cursor;
        switch (m.move) {
            case QKeySequence::MoveToNextChar:
                // Without Shift, an arrow key collapses a selection to the end it points to
                // instead of moving on from the caret.
                if (!select && HasSelection())
                    MoveCursor(SelectionEnd(), false);
                else if (c.column < lineLength(c.line))
                    MoveCursor({c.line, c.column + 1}, select);
                else if (c.line + 1 < LineCount())
                    MoveCursor({c.line + 1, 0}, select);
                else
                    MoveCursor(c, select);
                break;
            case QKeySequence::MoveToPreviousChar:
                if (!select && HasSelection())
                    MoveCursor(SelectionStart(), false);
                else if (c.column > 0)
                    MoveCursor({c.line, c.column - 1}, select);
                else if (c.line > 0)
                    MoveCursor({c.line - 1, lineLength(c.line - 1)}, select);
                else
                    MoveCursor(c, select);
                break;
            case QKeySequence::MoveToNextWord:
                MoveCursor(WordRight(c), select);
                break;
            case QKeySequence::MoveToPreviousWord:
                MoveCursor(WordLeft(c), select);
                break;
            case QKeySequence::MoveToNextLine:
                // The vertical cases return instead of breaking, which skips the reset of
                // m_preferredX below.
                vertical(1, select);
                return;
            case QKeySequence::MoveToPreviousLine:
                vertical(-1, select);
                return;
            case QKeySequence::MoveToNextPage:
                // The view scrolls by as many lines as the caret moves, so a visible caret keeps
                // its row except near the text's ends.
                verticalScrollBar()->setValue(verticalScrollBar()->value() + VisibleLines());
                vertical(VisibleLines(), select);
                return;
            case QKeySequence::MoveToPreviousPage:
                verticalScrollBar()->setValue(verticalScrollBar()->value() - VisibleLines());
                vertical(-VisibleLines(), select);
                return;
            case QKeySequence::MoveToStartOfLine:
                MoveCursor({c.line, 0}, select);
                break;
            case QKeySequence::MoveToEndOfLine:
                MoveCursor({c.line, lineLength(c.line)}, select);
                break;
            case QKeySequence::MoveToStartOfDocument:
                MoveCursor({}, select);
                break;
            case QKeySequence::MoveToEndOfDocument:
                MoveCursor({LineCount() - 1, lineLength(LineCount() - 1)}, select);
                break;
            default:
                break;
        }
        m_preferredX = -1;
        return;
    }

    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        CopySelection();
    } else if (event->matches(QKeySequence::Cut)) {
        CopySelection();
        InsertText(u"");
    } else if (event->matches(QKeySequence::Paste)) {
        InsertText(QApplication::clipboard()->text());
    } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        // With no selection, moving the anchor makes one of what is to go, and the empty
        // InsertText removes it. Backspace at column 0 reaches the end of the previous line, which
        // joins the two lines.
        if (!HasSelection()) {
            const bool back = key == Qt::Key_Backspace;
            const bool word = mods & Qt::ControlModifier;
            Pos to = m_cursor;
            if (back)
                to = word ? WordLeft(m_cursor)
                          : (m_cursor.column > 0 ? Pos{m_cursor.line, m_cursor.column - 1}
                             : m_cursor.line > 0
                                 ? Pos{m_cursor.line - 1, lineLength(m_cursor.line - 1)}
                                 : m_cursor);
            else
                to = word ? WordRight(m_cursor)
                          : (m_cursor.column < lineLength(m_cursor.line)
                                 ? Pos{m_cursor.line, m_cursor.column + 1}
                             : m_cursor.line + 1 < LineCount() ? Pos{m_cursor.line + 1, 0}
                                                               : m_cursor);
            m_anchor = to;
        }
        InsertText(u"");
    } else {
        const QString text = event->text();
        if (!text.isEmpty() && text.front().isPrint() &&
            !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            InsertText(text);
        else
            event->ignore();
    }
}

void MultiLineEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_preferredX = -1;
    MoveCursor(PosAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

// The anchor stays where the press left it. Dragging below the view gives a later line, and
// MoveCursor scrolls to it.
void MultiLineEdit::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) MoveCursor(PosAt(event->position().toPoint()), true);
}

void MultiLineEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const Pos at = PosAt(event->position().toPoint());
    const QString& line = Line(at.line);
    // Both ends start at the clicked column and spread over word characters: column 5 of "foo bar"
    // selects 4 to 7. Away from a word the selection is empty.
    qsizetype s = at.column, e = at.column;
    while (s > 0 && IsWordChar(line[s - 1])) --s;
    while (e < line.size() && IsWordChar(line[e])) ++e;
    m_anchor = {at.line, s};
    m_cursor = {at.line, e};
    viewport()->update();
}

void MultiLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const bool selection = HasSelection();
    const bool canPaste = !QApplication::clipboard()->text().isEmpty();
    menu.addAction(tr("Cu&t"), this,
                   [this] {
                       CopySelection();
                       InsertText(u"");
                   })
        ->setEnabled(selection);
    menu.addAction(tr("&Copy"), this, [this] { CopySelection(); })->setEnabled(selection);
    menu.addAction(tr("&Paste"), this, [this] { InsertText(QApplication::clipboard()->text()); })
        ->setEnabled(canPaste);
    menu.addAction(tr("&Delete"), this, [this] { InsertText(u""); })->setEnabled(selection);
    menu.addSeparator();
    menu.addAction(tr("Select &All"), this, [this] { SelectAll(); });
    menu.exec(event->globalPos());
}

void MultiLineEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) InsertText(event->commitString());
    event->accept();
}

QVariant MultiLineEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle: {
            // XOf counts from the text margin, so the scroll offset comes off and the margin goes
            // on: 80 with the bar at 30 gives 52. mapTo then turns viewport coordinates into the
            // widget's own.
            const int x = XOf(m_cursor) - horizontalScrollBar()->value() + kMargin;
            const int y =
                static_cast<int>(m_cursor.line - FirstVisibleLine()) * m_lineHeight + kMargin;
            return QRect(viewport()->mapTo(this, QPoint(x, y)), QSize(1, m_lineHeight));
        }
        case Qt::ImSurroundingText:
            return Line(m_cursor.line);
        case Qt::ImCursorPosition:
            return static_cast<int>(m_cursor.column);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// The caret is painted only while the widget has focus, so gaining or losing it needs a repaint.
void MultiLineEdit::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void MultiLineEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void MultiLineEdit::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void MultiLineEdit::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) UpdateMetrics();
}

// The vertical bar moves in lines, not pixels, so its delta is no distance to shift the picture
// by; the view is painted anew from the bars' values.
void MultiLineEdit::scrollContentsBy(int, int) {
    viewport()->update();
}

// Selected text is painted twice: the whole line in the normal colour, then the same line again
// over the highlight, clipped to the band. Starting both at x0 keeps the letters in place.
void MultiLineEdit::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(viewport()->rect(), pal.base());
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int x0 = kMargin - horizontalScrollBar()->value();
    const Pos s = SelectionStart(), e = SelectionEnd();
    const bool selection = HasSelection();
    int y = kMargin;
    for (qsizetype i = FirstVisibleLine(); i < LineCount() && y < viewport()->height();
         ++i, y += m_lineHeight) {
        const QString& line = Line(i);
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(x0, y + m_ascent, line);
        if (selection && i >= s.line && i <= e.line) {
            const qsizetype from = i == s.line ? s.column : 0;
            const qsizetype to = i == e.line ? e.column : line.size();
            const int left = x0 + metrics.horizontalAdvance(line, static_cast<int>(from));
            // A selected line end shows as a sliver, as in other edit boxes.
            const int right = x0 + metrics.horizontalAdvance(line, static_cast<int>(to)) +
                              (i < e.line ? m_charWidth / 2 : 0);
            const QRect band(left, y, right - left, m_lineHeight);
            painter.fillRect(band, pal.brush(QPalette::Highlight));
            painter.save();
            painter.setClipRect(band);
            painter.setPen(pal.color(QPalette::HighlightedText));
            painter.drawText(x0, y + m_ascent, line);
            painter.restore();
        }
        // Painted after the highlight, which would otherwise cover it.
        if (i == m_cursor.line && hasFocus())
            painter.fillRect(x0 + XOf(m_cursor), y, 1, m_lineHeight, pal.color(QPalette::Text));
    }
}

}  // namespace platform
